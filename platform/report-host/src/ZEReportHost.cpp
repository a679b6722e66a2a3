/*
 * Runs an extension program as a child process, asks it over a socket for attachments and copies
 * the files it lists into the output folder. run() opens the folder, forks, sends the request,
 * reads messages until a list, a fault, the end of the stream or the deadline, and reaps the
 * child. One deadline covers both the talk and the child's exit; copying comes afterwards under
 * limits of its own. _copyAttachments fills in files, warnings and copyFailure, and run() picks a
 * single failure reason at the end, with the child's fate ranked above faults in the copying.
 */
#include "ZEReportHost.h"

#include "ZEAttachmentGroup.h"
#include "ZEError.h"
#include "ZEOutputDirectory.h"
#include "ZEProtocol.h"

#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double secondsUntil(Clock::time_point deadline)
{
    return std::chrono::duration<double>(deadline - Clock::now()).count();
}

// Waits for the child to end until the deadline; true when it was reaped (status filled in).
bool waitForChild(pid_t pid, Clock::time_point deadline, int* status)
{
    // A process descriptor becomes readable when the child ends, so poll can wait for that and a
    // deadline together. Where the kernel lacks the call it is -1 and the loop falls back to short
    // sleeps.
    const int pidDescriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        // Asked before the deadline is checked, so a child that has already ended is reaped even
        // when no time is left.
        const pid_t reaped = ::waitpid(pid, status, WNOHANG);
        if (reaped == pid) {
            if (pidDescriptor >= 0) {
                ::close(pidDescriptor);
            }
            return true;
        }
        if (reaped < 0 && errno != EINTR) {
            if (pidDescriptor >= 0) {
                ::close(pidDescriptor);
            }
            *status = 0;
            return true; // not our child any more; nothing left to wait for
        }
        const double left = secondsUntil(deadline);
        if (left <= 0) {
            if (pidDescriptor >= 0) {
                ::close(pidDescriptor);
            }
            return false;
        }
        if (pidDescriptor >= 0) {
            // Waits about a second at most, then asks waitpid again. The extra millisecond makes
            // up for the cut to whole ones: 0.0004 s left gives 1 ms where 0 would spin, and 0.25
            // s gives 251 ms.
            pollfd descriptor{pidDescriptor, POLLIN, 0};
            (void)::poll(&descriptor, 1, static_cast<int>(std::min(left, 1.0) * 1000) + 1);
        } else {
            // Without process descriptors, look again shortly.
            ::usleep(10000);
        }
    }
}

std::string describeSignal(int signalNumber)
{
    const char* name = ::strsignal(signalNumber);
    return "signal " + std::to_string(signalNumber) + (name != nullptr ? std::string(", ") + name : std::string());
}

// A name that stays one path component inside the output directory.
std::string safeComponent(const std::string& name, const std::string& fallback)
{
    // Separators are replaced, not dropped: "../a.txt" becomes ".._a.txt", a single file name.
    std::string safe;
    for (const char c : name) {
        safe += (c == '/' || c == '\0') ? '_' : c;
    }
    if (safe.empty() || safe == "." || safe == "..") {
        return fallback;
    }
    return safe;
}

// Relative path of `path` below `root`, or empty when it is not below it.
fs::path pathBelowRoot(const fs::path& path, const fs::path& root)
{
    // Works on the text of the paths and does not ask the disk, so links are not followed:
    // "/data/x/../b.txt" below "/data" gives "b.txt", while "/etc/b.txt" gives "../etc/b.txt" and
    // is turned away. To judge where links lead, a caller has to pass resolved paths.
    const fs::path relative = path.lexically_normal().lexically_relative(root.lexically_normal());
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") {
        return {};
    }
    for (const auto& component : relative) {
        if (component == "..") {
            return {};
        }
    }
    return relative;
}

bool writeAll(int descriptor, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// What the copy stage may still spend.
struct CopyLimits {
    Clock::time_point deadline;
    // Counts bytes read from the sources, before compression, and is shared by the whole list, not
    // set anew per file.
    std::uintmax_t bytesLeft = 0;
};

enum class CopyOutcome { Copied, Failed, OverLimit };

// Copies `source` into the new file `destination` (gzip-compressed when asked), counting the
// bytes read and the time against the limits; `error` says why when it did not copy.
[[nodiscard]] CopyOutcome copyFile(
    int source, int destination, bool compress, CopyLimits& limits, const fs::path& destinationPath, BSErrorRef* error)
{
    gzFile compressed = nullptr;
    if (compress) {
        // gzclose closes the descriptor it was given. Handing it a duplicate leaves `destination`
        // open for the caller, who still measures and closes it.
        const int handed = ::fcntl(destination, F_DUPFD_CLOEXEC, 0);
        compressed = handed >= 0 ? ::gzdopen(handed, "wb9") : nullptr;
        if (compressed == nullptr) {
            if (handed >= 0) {
                ::close(handed);
            }
            ZESetError(error, ZEErrorCodeCannotWrite, "cannot write " + destinationPath.string());
            return CopyOutcome::Failed;
        }
    }
    std::vector<char> buffer(65536);
    CopyOutcome outcome = CopyOutcome::Copied;
    for (;;) {
        if (Clock::now() > limits.deadline) {
            ZESetError(error, ZEErrorCodeOverLimit, "the copy stage ran out of time");
            outcome = CopyOutcome::OverLimit;
            break;
        }
        const ssize_t count = ::read(source, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            ZESetError(error, ZEErrorCodeCannotRead,
                "cannot read the attachment for " + destinationPath.string() + ": " + std::strerror(errno));
            outcome = CopyOutcome::Failed;
            break;
        }
        if (count == 0) {
            break;
        }
        // The chunk is refused before any of it is written: with 100 bytes left, a read of 4096
        // stops the stage, a read of exactly 100 passes.
        if (static_cast<std::uintmax_t>(count) > limits.bytesLeft) {
            ZESetError(error, ZEErrorCodeOverLimit, "the attachments exceed the copy stage's byte limit");
            outcome = CopyOutcome::OverLimit;
            break;
        }
        limits.bytesLeft -= static_cast<std::uintmax_t>(count);
        const bool written = compressed != nullptr
            ? ::gzwrite(compressed, buffer.data(), static_cast<unsigned>(count)) == static_cast<int>(count)
            : writeAll(destination, buffer.data(), static_cast<std::size_t>(count));
        if (!written) {
            ZESetError(error, ZEErrorCodeCannotWrite, "cannot write " + destinationPath.string());
            outcome = CopyOutcome::Failed;
            break;
        }
    }
    // gzclose stands before the test of `outcome` because it must run after failures too, to free
    // the stream and its descriptor. It also writes out what zlib still holds, so a full disk may
    // show only here. An earlier error is kept.
    if (compressed != nullptr && ::gzclose(compressed) != Z_OK && outcome == CopyOutcome::Copied) {
        ZESetError(error, ZEErrorCodeCannotWrite, "cannot write " + destinationPath.string());
        outcome = CopyOutcome::Failed;
    }
    return outcome;
}

} // namespace

ZEReportHostResult ZEReportHost::run()
{
    ZEReportHostResult result;
    BSErrorRef outputError;
    // Opened before anything is started: with a refused folder the extension never runs.
    const auto output = ZEOutputDirectory::open(_options.outputDirectory, &outputError);
    if (!output) {
        result.failureReason = outputError->localizedDescription();
        return result;
    }

    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        result.failureReason = std::string("cannot make the extension's connection: ") + std::strerror(errno);
        return result;
    }
    // Tells a failed exec from a running program: a successful execv closes the write end and the
    // parent reads 0 bytes, a failed one sends its errno.
    int execStatus[2];
    if (::pipe2(execStatus, O_CLOEXEC) != 0) {
        result.failureReason = std::string("cannot start the extension: ") + std::strerror(errno);
        ::close(sockets[0]);
        ::close(sockets[1]);
        return result;
    }

    // Everything the child needs is made before fork: after it, only async-signal-safe calls.
    const std::string path = _options.extensionPath.string();
    const std::string descriptorText = std::to_string(ZEExtensionHostDescriptor);
    std::vector<char*> argv{const_cast<char*>(path.c_str()), const_cast<char*>(ZEExtensionHostDescriptorArgument),
        const_cast<char*>(descriptorText.c_str()), nullptr};

    const auto deadline = Clock::now()
        + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(_options.timeoutSeconds));
    const pid_t pid = ::fork();
    if (pid < 0) {
        result.failureReason = std::string("cannot start the extension: ") + std::strerror(errno);
        ::close(sockets[0]);
        ::close(sockets[1]);
        ::close(execStatus[0]);
        ::close(execStatus[1]);
        return result;
    }
    if (pid == 0) {
        // Its own process group, so that a time-out ends whatever the extension started too.
        ::setpgid(0, 0);
        // dup2 gives a copy without close-on-exec. If the socket already has the wanted number,
        // dup2 would do nothing and exec would close it, so the flag is cleared by hand.
        if (sockets[1] == ZEExtensionHostDescriptor) {
            ::fcntl(sockets[1], F_SETFD, 0);
        } else {
            ::dup2(sockets[1], ZEExtensionHostDescriptor);
        }
        ::execv(path.c_str(), argv.data());
        const int failure = errno;
        (void)!::write(execStatus[1], &failure, sizeof failure);
        ::_exit(127);
    }
    ::close(sockets[1]);
    ::close(execStatus[1]);
    const int connection = sockets[0];

    // This read can end after a successful exec only because the parent has closed its own write
    // end above; with that one open it would wait for ever. Closing sockets[1] does the same for
    // the end of the message stream.
    int execFailure = 0;
    const bool execFailed
        = ::read(execStatus[0], &execFailure, sizeof execFailure) == static_cast<ssize_t>(sizeof execFailure);
    ::close(execStatus[0]);
    if (execFailed) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(connection);
        result.failureReason = "cannot start the extension " + path + ": " + std::strerror(execFailure);
        return result;
    }

    BSValue request = BSValue::dictionary();
    request.set(ZEMessageKey, ZEMessageAttachmentsRequest);
    request.set("parameters", _options.parameters);
    std::string protocolFault;
    // An extension that is gone already is judged by its exit status below.
    const bool requestSent = ZESendMessage(connection, request);

    std::optional<BSValue> attachments;
    bool timedOut = false;
    ZEMessageReader reader(connection);
    // Goes on past a hello; the first list or fault ends it, and messages after that are not read.
    while (requestSent && protocolFault.empty() && !attachments) {
        BSErrorRef readError;
        // Clamped because next() takes a negative timeout as no limit: a deadline just missed
        // would otherwise turn into an endless wait.
        const auto message = reader.next(std::max(0.0, secondsUntil(deadline)), &timedOut, &readError);
        if (!message) {
            // No time-out and no error means the stream ended, which the child's exit status
            // explains better below.
            if (!timedOut && readError) {
                protocolFault = "protocol error: " + readError->localizedDescription();
            }
            break;
        }
        const std::string kind = (*message)[ZEMessageKey].stringValue();
        if (kind == ZEMessageHello) {
            result.loggingConsent = (*message)["loggingConsent"].stringValue();
        } else if (kind == ZEMessageAttachments) {
            attachments = (*message)["attachments"];
        } else if (kind == ZEMessageFailure) {
            protocolFault = "the extension failed: " + ZEEscapedText((*message)["reason"].stringValue());
        } else {
            protocolFault = "the extension sent an unknown message '" + ZEEscapedText(kind) + "'";
        }
    }
    ::close(connection);

    int status = 0;
    // Time left over from the talk is all the child gets to exit. Minus `pid` names its process
    // group; the second kill reaches the child even if it has no group of its own.
    if (!waitForChild(pid, deadline, &status)) {
        timedOut = true;
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }

    // A list that arrived is copied whatever became of the child, so a failed run can still bring
    // files and warnings.
    if (attachments) {
        _copyAttachments(*attachments, *output, result);
    }

    // The order matters: the SIGKILL sent above also makes WIFSIGNALED true, so a time-out tested
    // later would be told as a crash. A fault from the talk is added to a non-zero exit status,
    // and counts by itself only when the exit status is 0.
    if (timedOut) {
        result.failureReason = "the extension did not finish within "
            + std::to_string(static_cast<long long>(_options.timeoutSeconds)) + " seconds and was stopped";
    } else if (WIFSIGNALED(status)) {
        result.failureReason = "the extension crashed (" + describeSignal(WTERMSIG(status)) + ")";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        result.failureReason = "the extension exited with status " + std::to_string(WEXITSTATUS(status))
            + (protocolFault.empty() ? std::string() : "; " + protocolFault);
    } else if (!protocolFault.empty()) {
        result.failureReason = protocolFault;
    } else if (!attachments) {
        result.failureReason = "the extension ended without sending attachments";
    } else if (!result.copyFailure.empty()) {
        result.failureReason = result.copyFailure;
    }
    result.succeeded = result.failureReason.empty();
    return result;
}

namespace {

// Opens an attachment to read; -1 unless it is a regular file (the caller says which attachment).
int openSource(const fs::path& path)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer. The type is then asked of
    // the open descriptor, not of the path, which might name another file by that time.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info { };
    if (descriptor < 0 || ::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        return -1;
    }
    return descriptor;
}

} // namespace

// Each trouble adds a warning, while copyFailure keeps one reason, which run() reports if nothing
// ranked above it happened. Bad attachments are left out and the rest go on; only a limit ends the
// loop early. Files already copied stay in `result` either way.
void ZEReportHost::_copyAttachments(
    const BSValue& attachmentsValue, ZEOutputDirectory& output, ZEReportHostResult& result)
{
    BSErrorRef listError;
    std::vector<std::string> refused;
    const auto attachments = ZEAttachmentListFromRepresentation(attachmentsValue, &listError, &refused);
    if (!attachments) {
        const std::string reason = listError->localizedDescription();
        result.warnings.push_back("the attachments could not be read: " + reason);
        result.copyFailure = "the extension's attachment list was refused: " + reason;
        return;
    }
    for (const auto& why : refused) {
        result.warnings.push_back("left out: " + ZEEscapedText(why));
    }
    if (!refused.empty()) {
        // The others are still copied, but the run did not deliver what the extension listed.
        result.copyFailure
            = "the extension listed " + std::to_string(refused.size()) + " attachment(s) that were refused";
    }
    // The clock starts here, after the wait for the child, so a slow extension does not use up
    // copying time.
    CopyLimits limits{Clock::now()
            + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(_options.copyTimeoutSeconds)),
        _options.copyByteLimit};
    // An attachment left out: said, and the run did not deliver what the extension listed.
    const auto dropped = [&](const std::string& why) {
        result.warnings.push_back(why);
        if (result.copyFailure.empty()) {
            result.copyFailure = "an attachment was left out: " + why;
        }
    };
    // Copies one item from the file it resolves to; false once a limit ends the copy stage.
    const auto copyItem = [&](const ZEAttachmentItem& item, const fs::path& source, const fs::path& directory,
                              const std::string& name, const std::string& groupName) {
        const int input = openSource(source);
        if (input < 0) {
            dropped("not a file: " + item.pathURL().string());
            return true;
        }
        fs::path destination;
        BSErrorRef failure;
        const int outputFile
            = output.createFile(directory, item.shouldCompress() ? name + ".gz" : name, &destination, &failure);
        if (outputFile < 0) {
            ::close(input);
            dropped(failure->localizedDescription());
            return true;
        }
        const CopyOutcome outcome = copyFile(input, outputFile, item.shouldCompress(), limits, destination, &failure);
        struct stat written { };
        // Taken after copyFile has flushed the gzip stream, so this is the size on disk,
        // compressed or not.
        const bool measured = ::fstat(outputFile, &written) == 0;
        ::close(input);
        ::close(outputFile);
        if (outcome != CopyOutcome::Copied) {
            ::unlink(destination.c_str());
            if (outcome == CopyOutcome::OverLimit) {
                result.warnings.push_back(failure->localizedDescription());
                // Overwrites an earlier reason, unlike dropped(): the limit is why everything
                // after it is missing.
                result.copyFailure = failure->localizedDescription();
                return false;
            }
            dropped(failure->localizedDescription());
            return true;
        }
        result.files.push_back({groupName, item.pathURL(), destination, item.shouldCompress(),
            measured ? static_cast<std::uintmax_t>(written.st_size) : 0});
        return true;
    };

    for (const auto& attachment : *attachments) {
        if (const auto* item = dynamic_cast<const ZEAttachmentItem*>(attachment.get())) {
            // A path ending in "/" has an empty file name and falls back to "attachment"; a usable
            // display name wins over both.
            const std::string fallback = safeComponent(item->pathURL().filename().string(), "attachment");
            if (!copyItem(
                    *item, item->pathURL(), {}, safeComponent(item->displayName().value_or(fallback), fallback), "")) {
                return;
            }
        } else if (const auto* group = dynamic_cast<const ZEAttachmentGroup*>(attachment.get())) {
            // A folder of its own: a name already taken (by a link planted there, or a group of
            // the same name) gets the next "-N", as a file's does.
            BSErrorRef failure;
            const std::string groupFolder = output.createDirectory(safeComponent(group->name(), "group"), &failure);
            if (groupFolder.empty()) {
                dropped(failure->localizedDescription());
                continue;
            }
            const fs::path groupDirectory = groupFolder;
            std::error_code error;
            // canonical gives an empty path on failure, which the test below catches: a root that
            // cannot be resolved drops each item of the group with a warning.
            const fs::path root = fs::canonical(group->rootURL(), error);
            for (const auto& groupItem : group->attachmentItems()) {
                // Below the root as named and as resolved: a link inside the root may point anywhere.
                const fs::path relative = pathBelowRoot(groupItem->pathURL(), group->rootURL());
                const fs::path resolved = fs::canonical(groupItem->pathURL(), error);
                if (relative.empty() || root.empty() || resolved.empty() || pathBelowRoot(resolved, root).empty()) {
                    dropped("outside its group's root: " + groupItem->pathURL().string());
                    continue;
                }
                // Reads the resolved path but keeps the place under the root as named: root /w and
                // item /w/inner/data.db in group folder G give the folder G/inner and the name
                // data.db.
                if (!copyItem(*groupItem, resolved, (groupDirectory / relative).parent_path(),
                        relative.filename().string(), group->name())) {
                    return;
                }
            }
        }
    }
}
