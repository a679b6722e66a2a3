/*
 * Hands out an export service from a registered factory, or a built-in one that answers each
 * accepted export request with an error. The factory is read when a service is made, so
 * registering a new one does not affect services already handed out.
 */
#include "KZExportService.h"

#include "DQQueue.h"

#include <atomic>
#include <mutex>

namespace {

constexpr char KZExportServiceErrorDomain[] = "KZExportServiceErrorDomain";

class KZUnavailableExportService final : public KZExportService {
public:
    void createExportFileWithCompletion(Completion completion) override
    {
        // exchange sets the flag and reads its old value in one step, so of two simultaneous calls
        // one proceeds. The other returns without its completion being called.
        if (_running->exchange(true)) {
            return;
        }
        // The block holds the shared flag and not the service, so it stays valid if the service is
        // destroyed first. Clearing the flag before the completion lets that completion start
        // another export.
        DQQueue::global(DQQueuePriorityHigh)->async([running = _running, completion = std::move(completion)] {
            *running = false;
            if (completion) {
                completion(std::nullopt,
                    BSError::withDescription(KZExportServiceErrorDomain, 1, "Export is not available in this build"));
            }
        });
    }
    void cancelCurrentExport() override { }
    void cleanupExportFilesWithError(BSErrorRef* error) override
    {
        if (error) *error = nullptr;
    }

private:
    std::shared_ptr<std::atomic<bool>> _running = std::make_shared<std::atomic<bool>>(false);
};

std::mutex& factoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

KZExportServiceFactory& factory()
{
    static KZExportServiceFactory f;
    return f;
}

} // namespace

void KZSetExportServiceFactory(KZExportServiceFactory f)
{
    std::lock_guard lock(factoryMutex());
    factory() = std::move(f);
}

std::shared_ptr<KZExportService> KZMakeExportService(const std::shared_ptr<KZControllerManager>& controllerManager)
{
    KZExportServiceFactory f;
    {
        std::lock_guard lock(factoryMutex());
        f = factory();
    }
    // A factory may decline by returning null, so the caller still gets a usable service.
    if (f) {
        if (auto service = f(controllerManager)) {
            return service;
        }
    }
    return std::make_shared<KZUnavailableExportService>();
}
