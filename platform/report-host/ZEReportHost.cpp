/*
 * Runs one extension process and collects the files it names into the output directory. run()
 * forks the child with one end of a socket pair, sends it the request, then reads messages until
 * attachments, a fault or the deadline ends the exchange. Only after the child has been reaped
 * does _copyAttachments copy the files, and the failure reason is settled last, from the time-out
 * flag, exit status and protocol fault in that order. One deadline, fixed before the fork, bounds
 * both the message loop and the wait for exit. Problems with single files become warnings and
 * leave the verdict alone.
 */
#include "ZEReportHost.h"

#include "ZEAttachmentGroup.h"
#include "ZEProtocol.h"

#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Negative once the deadline has passed, so callers have to clamp or test the result.
double secondsUntil(Clock::time_point deadline)
{
    return std::chrono::duration<double>(deadline - Clock::now()).count();
}

// Waits for the child to end until the deadline; true when it was reaped (status filled in).
bool waitForChild(pid_t pid, Clock::time_point deadline, int* status)
{
    // The process descriptor turns readable when the child ends, which lets poll wake at once. If
    // the kernel refuses one, this is -1 and the loop sleeps 10 ms a round instead.
    const int pidDescriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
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
            // A wait is capped at one second, and the added millisecond keeps a tiny remainder
            // from becoming a busy loop: 0.0004 s left gives 0 + 1 = 1 ms, 5 s left gives 1001 ms.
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
    std::string safe;
    for (const char c : name) {
        // Separators are replaced, not dropped: "a/b" becomes "a_b" and "../x" becomes ".._x".
        // Only a result that is empty, "." or ".." as a whole needs the fallback.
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
    // Both sides are normalised first, so "/a/x/../b" below "/a" gives "b", while "/ab" gives
    // "../ab" and is turned down.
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

bool copyPlain(const fs::path& source, const fs::path& destination, std::string* reason)
{
    std::ifstream input(source, std::ios::binary);
    if (!input) {
        *reason = "cannot read " + source.string();
        return false;
    }
    std::ofstream output(destination, std::ios::binary | std::ios::trunc);
    if (!output) {
        *reason = "cannot write " + destination.string();
        return false;
    }
    output << input.rdbuf();
    // Flushing brings a late write error into the stream state while it can still be tested; the
    // destructor would drop it.
    output.flush();
    if (!output) {
        *reason = "cannot write " + destination.string();
        return false;
    }
    return true;
}

bool copyCompressed(const fs::path& source, const fs::path& destination, std::string* reason)
{
    std::ifstream input(source, std::ios::binary);
    if (!input) {
        *reason = "cannot read " + source.string();
        return false;
    }
    gzFile output = ::gzopen(destination.c_str(), "wb9");
    if (output == nullptr) {
        *reason = "cannot write " + destination.string();
        return false;
    }
    char buffer[65536];
    bool ok = true;
    while (input) {
        input.read(buffer, sizeof buffer);
        // The last read usually comes up short and puts the stream in a failed state, yet its
        // bytes count. A 100000-byte file is written as 65536 and then 34464 bytes before the loop
        // condition ends it.
        const auto count = static_cast<unsigned>(input.gcount());
        if (count > 0 && ::gzwrite(output, buffer, count) != static_cast<int>(count)) {
            ok = false;
            break;
        }
    }
    // gzclose writes out what zlib still holds and the gzip trailer, so a full disk may show only
    // here. It must run after a failed write too, to release the handle.
    if (::gzclose(output) != Z_OK) {
        ok = false;
    }
    if (!ok) {
        *reason = "cannot write " + destination.string();
    }
    return ok;
}

// A destination not used yet in this run: "name", then "name-2", "name-3", ...
fs::path uniqueDestination(const fs::path& directory, const std::string& name, std::set<fs::path>& used)
{
    fs::path candidate = directory / name;
    for (int counter = 2; used.contains(candidate); ++counter) {
        candidate = directory / (name + "-" + std::to_string(counter));
    }
    used.insert(candidate);
    return candidate;
}

} // namespace

ZEReportHostResult ZEReportHost::run()
{
    ZEReportHostResult result;
    std::error_code error;
    fs::create_directories(_options.outputDirectory, error);
    if (error || !fs::is_directory(_options.outputDirectory)) {
        result.failureReason = "cannot make the output directory " + _options.outputDirectory.string()
            + (error ? ": " + error.message() : std::string());
        return result;
    }
    // Reports hold health data: keep them to their owner.
    fs::permissions(_options.outputDirectory, fs::perms::owner_all, fs::perm_options::replace, error);

    // Both ends are close-on-exec, so the extension inherits just the copy placed at
    // ZEExtensionHostDescriptor.
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        result.failureReason = std::string("cannot make the extension's connection: ") + std::strerror(errno);
        return result;
    }
    // Tells a failed exec from a started extension: a successful exec closes the write end and the
    // host reads zero bytes, while a failed one sends its errno through the pipe.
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
    // The array borrows the buffers of `path` and `descriptorText`, so both must stay alive and
    // unchanged until exec. execv needs the null entry at the end.
    std::vector<char*> argv{const_cast<char*>(path.c_str()), const_cast<char*>(ZEExtensionHostDescriptorArgument),
        const_cast<char*>(descriptorText.c_str()), nullptr};

    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(_options.timeoutSeconds));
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
        // dup2 onto the same number does nothing and would leave close-on-exec set, so that case
        // clears the flag by hand. Otherwise the copy made by dup2 starts without the flag.
        if (sockets[1] == ZEExtensionHostDescriptor) {
            ::fcntl(sockets[1], F_SETFD, 0);
        } else {
            ::dup2(sockets[1], ZEExtensionHostDescriptor);
        }
        ::execv(path.c_str(), argv.data());
        // errno is saved before the write can change it. _exit then ends the child without running
        // the host's exit handlers or flushing its copied stdio buffers.
        const int failure = errno;
        (void)!::write(execStatus[1], &failure, sizeof failure);
        ::_exit(127);
    }
    ::close(sockets[1]);
    ::close(execStatus[1]);
    const int connection = sockets[0];

    // The host's own write end has to be closed by now, or this read would never see the end of
    // the pipe after a successful exec.
    int execFailure = 0;
    const bool execFailed = ::read(execStatus[0], &execFailure, sizeof execFailure) == static_cast<ssize_t>(sizeof execFailure);
    ::close(execStatus[0]);
    if (execFailed) {
        // The child is already on its way out through _exit, so a wait without a limit is enough
        // to reap it.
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
    while (requestSent && protocolFault.empty() && !attachments) {
        std::string reason;
        // Clamped at zero because the reader takes a negative time-out as no limit, which would
        // hang the host once the deadline has passed.
        const auto message = reader.next(std::max(0.0, secondsUntil(deadline)), &timedOut, &reason);
        if (!message) {
            // A stream that simply ends sets no reason; the exit status then explains what
            // happened.
            if (!timedOut && !reason.empty()) {
                protocolFault = "protocol error: " + reason;
            }
            break;
        }
        const std::string kind = (*message)[ZEMessageKey].stringValue();
        if (kind == ZEMessageHello) {
            result.loggingConsent = (*message)["loggingConsent"].stringValue();
        } else if (kind == ZEMessageAttachments) {
            attachments = (*message)["attachments"];
        } else if (kind == ZEMessageFailure) {
            protocolFault = "the extension failed: " + (*message)["reason"].stringValue();
        } else {
            protocolFault = "the extension sent an unknown message '" + kind + "'";
        }
    }
    ::close(connection);

    int status = 0;
    // After a time-out in the loop the deadline is already past, so this checks the child once and
    // goes on to the kill. The negative pid reaches the extension's whole process group, and the
    // last waitpid collects the child so that no zombie stays.
    if (!waitForChild(pid, deadline, &status)) {
        timedOut = true;
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }

    // Does not depend on how the child ended: an extension that sent its list and then crashed
    // yields both files and a failure reason.
    if (attachments) {
        _copyAttachments(*attachments, result);
    }

    // Tested first because the host's own SIGKILL would otherwise be reported as a crash of the
    // extension.
    if (timedOut) {
        result.failureReason = "the extension did not finish within " + std::to_string(static_cast<long long>(_options.timeoutSeconds))
            + " seconds and was stopped";
    } else if (WIFSIGNALED(status)) {
        result.failureReason = "the extension crashed (" + describeSignal(WTERMSIG(status)) + ")";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        // The fault adds the cause to a bare number, as in "the extension exited with status 1;
        // the extension failed: gathering failed: ...".
        result.failureReason = "the extension exited with status " + std::to_string(WEXITSTATUS(status))
            + (protocolFault.empty() ? std::string() : "; " + protocolFault);
    } else if (!protocolFault.empty()) {
        result.failureReason = protocolFault;
    } else if (!attachments) {
        result.failureReason = "the extension ended without sending attachments";
    }
    result.succeeded = result.failureReason.empty();
    return result;
}

void ZEReportHost::_copyAttachments(const BSValue& attachmentsValue, ZEReportHostResult& result)
{
    std::string reason;
    const auto attachments = ZEAttachmentListFromRepresentation(attachmentsValue, &reason);
    if (!attachments) {
        result.warnings.push_back("the attachments could not be read: " + reason);
        return;
    }
    // Shared by single items and groups, so two groups named "logs" that both hold "a.txt" end up
    // with "logs/a.txt.gz" and "logs/a.txt.gz-2".
    std::set<fs::path> used;
    const auto copyItem = [&](const ZEAttachmentItem& item, const fs::path& directory, const std::string& name, const std::string& groupName) {
        std::error_code error;
        if (!fs::is_regular_file(item.pathURL(), error)) {
            result.warnings.push_back("not a file: " + item.pathURL().string());
            return;
        }
        fs::create_directories(directory, error);
        // The suffix is added before the name is made unique, so a compressed "a" and a plain "a"
        // become "a.gz" and "a" without a counter.
        const fs::path destination = uniqueDestination(directory, item.shouldCompress() ? name + ".gz" : name, used);
        std::string copyFailure;
        const bool copied = item.shouldCompress() ? copyCompressed(item.pathURL(), destination, &copyFailure)
                                                  : copyPlain(item.pathURL(), destination, &copyFailure);
        if (!copied) {
            result.warnings.push_back(copyFailure);
            return;
        }
        fs::permissions(destination, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, error);
        // The size is taken after the copy has been closed, so for a compressed item it is the
        // gzip size.
        result.files.push_back({groupName, item.pathURL(), destination, item.shouldCompress(), fs::file_size(destination, error)});
    };

    for (const auto& attachment : *attachments) {
        if (const auto* item = dynamic_cast<const ZEAttachmentItem*>(attachment.get())) {
            // Names fall back in steps: the display name, then the file's own name, then
            // "attachment". A display name of ".." therefore gives the file's own name.
            const std::string fallback = safeComponent(item->pathURL().filename().string(), "attachment");
            copyItem(*item, _options.outputDirectory, safeComponent(item->displayName().value_or(fallback), fallback), "");
        } else if (const auto* group = dynamic_cast<const ZEAttachmentGroup*>(attachment.get())) {
            const fs::path groupDirectory = _options.outputDirectory / safeComponent(group->name(), "group");
            for (const auto& groupItem : group->attachmentItems()) {
                // The folders between root and file are kept: with root "/var/app" and group
                // "App", "/var/app/logs/x.log" goes to "App/logs/x.log.gz" when compressed.
                const fs::path relative = pathBelowRoot(groupItem->pathURL(), group->rootURL());
                if (relative.empty()) {
                    result.warnings.push_back("outside its group's root: " + groupItem->pathURL().string());
                    continue;
                }
                copyItem(*groupItem, (groupDirectory / relative).parent_path(), relative.filename().string(), group->name());
            }
        }
    }
}
