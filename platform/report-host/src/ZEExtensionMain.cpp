/*
 * Drives an extension process through one exchange with its host: request in, hello out, then one
 * reply. Gathering runs on a worker thread that fills `reply` and raises `finished`, while the
 * main thread keeps the run loop going and sends the reply after the join. Failures once the
 * request has been read are told to the host where the socket still works, and the exit status
 * repeats the outcome.
 */
#include "ZEExtensionMain.h"

#include "BSRunLoop.h"
#include "DQThread.h"
#include "ZEProtocol.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <unistd.h>

namespace {

// Takes the first well-formed value after the flag: a whole decimal number from 0 to 1023. "3x" or
// "-1" is passed over and the search goes on; -1 means none was found.
int hostDescriptorFromArguments(int argc, char** argv)
{
    for (int index = 1; index + 1 < argc; ++index) {
        if (std::strcmp(argv[index], ZEExtensionHostDescriptorArgument) == 0) {
            char* end = nullptr;
            const long descriptor = std::strtol(argv[index + 1], &end, 10);
            if (end != argv[index + 1] && *end == '\0' && descriptor >= 0 && descriptor < 1024) {
                return static_cast<int>(descriptor);
            }
        }
    }
    return -1;
}

BSValue failureMessage(const std::string& reason)
{
    BSValue message = BSValue::dictionary();
    message.set(ZEMessageKey, ZEMessageFailure);
    message.set("reason", reason);
    return message;
}

} // namespace

int ZEExtensionMain(int argc, char** argv, const ZEPrincipalClassFactory& principalClass)
{
    const int descriptor = hostDescriptorFromArguments(argc, argv);
    if (descriptor < 0) {
        std::fprintf(stderr,
            "%s is a diagnostic-report extension; run it with: report-host --extension %s --output DIR\n",
            argc > 0 ? argv[0] : "extension", argc > 0 ? argv[0] : "PATH");
        return 64;
    }

    ZEMessageReader reader(descriptor);
    bool timedOut = false;
    BSErrorRef readError;
    // Waits without a limit, since -1 switches the reader's time-out off.
    const auto request = reader.next(-1, &timedOut, &readError);
    if (!request || (*request)[ZEMessageKey].stringValue() != ZEMessageAttachmentsRequest) {
        const std::string reason = readError ? readError->localizedDescription() : std::string();
        std::fprintf(stderr, "extension: no attachments request from the host%s%s\n", reason.empty() ? "" : ": ",
            reason.c_str());
        ::close(descriptor);
        return 1;
    }
    const BSValue parameters
        = (*request)["parameters"].isDictionary() ? (*request)["parameters"] : BSValue::dictionary();

    std::shared_ptr<ZEExtensionProvider> provider;
    try {
        provider = principalClass ? principalClass() : nullptr;
    } catch (const std::exception& exception) {
        (void)ZESendMessage(
            descriptor, failureMessage(std::string("the principal object could not be made: ") + exception.what()));
        ::close(descriptor);
        return 1;
    }
    if (!provider) {
        (void)ZESendMessage(descriptor, failureMessage("the extension has no principal object"));
        ::close(descriptor);
        return 1;
    }

    BSValue hello = BSValue::dictionary();
    hello.set(ZEMessageKey, ZEMessageHello);
    // The consent text is read once, before gathering, so the principal object must have set it by
    // the time the factory returns.
    hello.set("loggingConsent", provider->loggingConsent());
    if (!ZESendMessage(descriptor, hello)) {
        ::close(descriptor);
        return 1;
    }

    std::atomic<bool> finished = false;
    BSValue reply;
    DQThread worker = DQStartThread("ze.gather", [&] {
        try {
            const ZEAttachmentList attachments = provider->attachmentsForParameters(parameters);
            reply = BSValue::dictionary();
            reply.set(ZEMessageKey, ZEMessageAttachments);
            reply.set("attachments", ZEAttachmentListRepresentation(attachments));
        } catch (const std::exception& exception) {
            reply = failureMessage(std::string("gathering failed: ") + exception.what());
        }
        // `reply` must be complete before this store, and the wake-up must follow it, so that the
        // run loop tests its condition again and finds it true.
        finished = true;
        BSRunLoop::main().wakeUp();
    });
    // The host's time limit bounds the whole run; the loop only has to outlive the capture.
    while (!BSRunLoop::main().runUntil([&] { return finished.load(); }, 3600.0)) { }
    // After the join the worker no longer touches `reply`, and the main thread may use it.
    worker.join();

    // A failure message that was sent still counts as not delivered, so the process exits with 1.
    const bool delivered
        = ZESendMessage(descriptor, reply) && reply[ZEMessageKey].stringValue() == ZEMessageAttachments;
    ::close(descriptor);
    return delivered ? 0 : 1;
}
