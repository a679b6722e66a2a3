#pragma once

#include "BSError.h"

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QSHealthStore;
class QSOutstandingFetchOperationManager;
class QSQuery;

// One unit of fetching work run by a QSOutstandingFetchOperationManager. Whoever has the final
// result reports it with `completedWithResults`; the completion then runs exactly once, on the
// reporting thread, and the manager's slot is freed. Later reports are ignored.
class QSFetchOperation : public std::enable_shared_from_this<QSFetchOperation> {
public:
    using Completion = std::function<void(
        const std::shared_ptr<QSFetchOperation>& operation, const std::any& result, const BSErrorRef& error)>;

    explicit QSFetchOperation(Completion completion);
    virtual ~QSFetchOperation();
    QSFetchOperation(const QSFetchOperation&) = delete;
    QSFetchOperation& operator=(const QSFetchOperation&) = delete;

    // Larger runs first: the client priority, then the operation priority; equal ones in order.
    [[nodiscard]] int64_t clientPriority() const { return _clientPriority.load(); }
    void setClientPriority(int64_t priority) { _clientPriority.store(priority); }
    [[nodiscard]] int64_t operationPriority() const { return _operationPriority.load(); }
    void setOperationPriority(int64_t priority) { _operationPriority.store(priority); }

    void completedWithResults(const std::any& result, const BSErrorRef& error);
    [[nodiscard]] bool isExecuting() const { return _executing.load(); }
    [[nodiscard]] bool isFinished() const { return _finished.load(); }

    [[nodiscard]] virtual std::string description() const;

    // Called by the manager when a slot is free; `done` frees it.
    void _startWithManager(std::function<void()> done);

protected:
    // Starts the work; runs on a queue of the manager.
    virtual void main() = 0;
    // After the completion ran (stops what is still running).
    virtual void didComplete() { }

private:
    std::mutex _mutex;
    Completion _completion;
    std::function<void()> _done;
    std::atomic<int64_t> _clientPriority{0};
    std::atomic<int64_t> _operationPriority{0};
    std::atomic<bool> _executing{false};
    std::atomic<bool> _finished{false};
};

// A fetch over health-store queries: when started it runs its queries on the store; the
// queries' handlers report the result with `completedWithResults`. Without queries it completes
// at once with no result. Its queries are stopped once it completes.
class QSHealthQueryFetchOperation final : public QSFetchOperation {
public:
    QSHealthQueryFetchOperation(std::shared_ptr<QSHealthStore> healthStore, Completion completion);

    [[nodiscard]] std::vector<std::shared_ptr<QSQuery>> queries() const;
    void setQueries(std::vector<std::shared_ptr<QSQuery>> queries);
    [[nodiscard]] const std::shared_ptr<QSHealthStore>& healthStore() const { return _healthStore; }

    [[nodiscard]] std::string description() const override;

protected:
    void main() override;
    void didComplete() override;

private:
    std::shared_ptr<QSHealthStore> _healthStore;
    mutable std::mutex _queriesMutex;
    std::vector<std::shared_ptr<QSQuery>> _queries;
};
