/*
 * Runs one diagnostic capture on the calling thread and collects its findings as time-stamped
 * lines in one text. Lines are formatted by the caller and appended on a serial queue, so the log
 * keeps the order in which they were queued. The capture sets its start time, makes a private
 * directory, watches the lock state while the analysis stages run, and stops watching before the
 * log is written. Writing the log comes last because it copies what is queued by then; a later
 * line would miss the file.
 */
#include "HealthCalvesta.h"

#include "BSDate.h"
#include "BSFileManager.h"
#include "JMHealthProfile.h"
#include "LVLockState.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr char kLogQueueLabel[] = "com.vornik.health.diagnostics.logging-queue";
constexpr char kLoggingConsent[] = "The attached logs may contain some of your personal information, including "
                                   "sensitive health information from Corvanta.";
// mkdtemp replaces the six X's, which must stay at the very end of the name.
constexpr char kCaptureDirectoryTemplate[] = "CorvantaDiagnostics.XXXXXX";
constexpr char kCaptureLogFileName[] = "HealthTriage.txt";

// The health store's default log; its lines keep the capture's values private.
const BSLog& QSLogDefault()
{
    static const BSLog log("com.vornik.health", "default");
    return log;
}

} // namespace

HealthCalvesta::HealthCalvesta()
    : _logQueue(DQQueue::createSerial(kLogQueueLabel))
{
    setLoggingConsent(kLoggingConsent);
}

HealthCalvesta::~HealthCalvesta()
{
    // Zero means no registration. The registered block holds a bare this, so a registration must
    // not outlive the object; after a finished capture the token is already zero.
    if (_contentProtectionNotifyToken != 0) {
        NTNotifyCancel(_contentProtectionNotifyToken);
    }
    // Lines still queued find the log gone and are dropped.
}

ZEAttachmentList HealthCalvesta::attachmentsForParameters(const BSValue&)
{
    // Must be set before the first _log call, since every line's offset is counted from it.
    _captureStartTime = BSClock::now();
    // Each capture's log holds that capture's lines only.
    _logQueue->async([log = std::weak_ptr<std::string>(_collectionLog)] {
        if (const auto text = log.lock()) {
            text->clear();
        }
    });

    BSErrorRef directoryError;
    const auto directory = _generateTemporaryAttachmentDirectory(&directoryError);
    setTemporaryDirectoryURL(directory.value_or(fs::path()));
    _log("Beginning diagnostic capture at %@", BSDate(_captureStartTime));
    if (directory) {
        QSLogDefault().info("Writing diagnostics to '%@'", directory->string());
    } else {
        _log("Failed to create a capture directory: %@; collecting only what needs no files.", directoryError);
    }
    _beginMonitoringForContentProtectionStatus();

    ZEAttachmentList attachments;
    _profileDirectoryURL = fs::path(JMHealthProfileDirectoryPath());
    const auto append
        = [&attachments](ZEAttachmentList more) { attachments.insert(attachments.end(), more.begin(), more.end()); };
    if (directory) {
        // Needs the directory as the place for its files. The database analysis below yields only
        // log lines, so it runs without one.
        append(_attachmentsForTivraSyncForProfileDirectory(_profileDirectoryURL));
    }
    append(_attachmentsForDatabaseAnalysisForProfileDirectory(_profileDirectoryURL));
    if (directory) {
        append(_attachmentsForLirendodAnalysis());
    }
    // Ends before the log is read, so that the line with the final state still gets into the file.
    _endMonitoringForContentProtectionStatus();

    if (directory) {
        if (auto item = _captureDiagnosticLogging()) {
            attachments.push_back(std::move(item));
        }
    } else {
        // Nothing to write into; still wait until every line reached the system log.
        _logQueue->sync([] {});
    }
    return attachments;
}

std::string HealthCalvesta::collectionLog() const
{
    return _logQueue->sync([this] { return *_collectionLog; });
}

void HealthCalvesta::setCollectionLog(std::string collectionLog)
{
    // The replacement takes its turn in the queue: lines queued before it are overwritten, lines
    // queued after it are appended to the new text.
    _logQueue->async(
        [log = std::weak_ptr<std::string>(_collectionLog), collectionLog = std::move(collectionLog)]() mutable {
            if (const auto text = log.lock()) {
                *text = std::move(collectionLog);
            }
        });
}

std::optional<fs::path> HealthCalvesta::_generateTemporaryAttachmentDirectory(BSErrorRef* error) const
{
    // The process's temporary directory: TMPDIR as the environment gives it, else /tmp.
    const char* environment = std::getenv("TMPDIR");
    const fs::path temporary
        = environment != nullptr && environment[0] != '\0' ? fs::path(environment) : fs::path("/tmp");
    std::string pattern = (temporary / kCaptureDirectoryTemplate).string();
    // mkdtemp writes the chosen name over its argument, so it gets a writable, null-terminated
    // copy; the pattern stays intact for the error.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp makes the directory with owner-only access.
    if (::mkdtemp(buffer.data()) == nullptr) {
        if (error != nullptr) {
            *error = BSError::posix(errno, pattern);
        }
        return std::nullopt;
    }
    return fs::path(buffer.data());
}

void HealthCalvesta::_enqueueLogLine(std::string message, double timestamp)
{
    // The offset is taken now: the capture's start time belongs to the calling thread.
    _logQueue->async([log = std::weak_ptr<std::string>(_collectionLog), message = std::move(message),
                         offset = timestamp - _captureStartTime] {
        if (const auto text = log.lock()) {
            _logQueue_log(*text, message, offset);
        }
    });
}

void HealthCalvesta::_logQueue_log(std::string& log, const std::string& message, double offset)
{
    char prefix[64];
    // An offset of 2.5 seconds gives "[2.500] " before the message.
    std::snprintf(prefix, sizeof prefix, "[%0.3lf] ", offset);
    log += prefix;
    log += message;
    log += '\n';
    // The message is passed as an argument and not as the format, so a percent sign in a path or
    // schema text is not taken for a placeholder.
    QSLogDefault().info("%@", message);
}

void HealthCalvesta::_appendRawText(std::string text)
{
    // Adds no newline; the caller's text must bring its own line ends.
    _logQueue->async([log = std::weak_ptr<std::string>(_collectionLog), text = std::move(text)] {
        if (const auto current = log.lock()) {
            *current += text;
        }
    });
}

// Marks "%@" and "%s" as public and copies the rest: "%@ is %d" becomes "%{public}@ is %d". Only
// the character right after the percent sign is looked at, so a form with a width, such as "%5s",
// stays as it is.
std::string HealthCalvesta::_unredactedFormat(std::string_view format)
{
    std::string result;
    result.reserve(format.size() + 16);
    for (std::size_t index = 0; index < format.size(); ++index) {
        const char c = format[index];
        if (c == '%' && index + 1 < format.size()) {
            const char next = format[index + 1];
            // An escaped percent sign is copied as a pair. Otherwise the second sign of "%%@"
            // would be read as the start of a placeholder.
            if (next == '%') {
                result += "%%";
                ++index;
                continue;
            }
            if (next == '@' || next == 's') {
                result += "%{public}";
                result += next;
                ++index;
                continue;
            }
        }
        result += c;
    }
    return result;
}

void HealthCalvesta::_beginMonitoringForContentProtectionStatus()
{
    _log("Device %s been unlocked since boot.", LVDeviceUnlockedSinceBoot() ? "has" : "has not");
    // Leaving here keeps the token at zero, so the matching end call logs the final state and has
    // nothing to cancel.
    if (!LVDeviceFormattedForContentProtection()) {
        _log("Content protection not enabled on this device.");
        return;
    }
    // There is room for one token, so each registration has to be ended before the next begin call
    // overwrites it.
    _contentProtectionNotifyToken = NTNotifyRegisterDispatch(kLockvaneLockStatusNotifyToken, DQQueue::main(),
        [this](NTNotifyToken) { _log("Content protection state changed: %@", _currentProtectionStateString()); });
    _log("Current content protection state is: %@", _currentProtectionStateString());
}

void HealthCalvesta::_endMonitoringForContentProtectionStatus()
{
    _log("Ending content protection state monitoring; final state is %@", _currentProtectionStateString());
    if (_contentProtectionNotifyToken != 0) {
        NTNotifyCancel(_contentProtectionNotifyToken);
        _contentProtectionNotifyToken = 0;
    }
}

std::string HealthCalvesta::_currentProtectionStateString()
{
    const int state = LVGetDeviceLockState();
    switch (state) {
    case LVDeviceLockStateUnlocked: return "Unlocked";
    case LVDeviceLockStateLocked: return "Locked";
    case LVDeviceLockStateLocking: return "Locking";
    case LVDeviceLockStateDisabled: return "Disabled";
    case LVDeviceLockStateUnlockInProgress: return "Unlock In Progress";
    case LVDeviceLockStateGracePeriod: return "Grace Period";
    case LVDeviceLockStateAssertDelay: return "Assert Delay";
    case LVDeviceLockStateBioUnlock: return "Bio Unlock";
    // A state without a name here keeps its number, so the log still shows what was returned.
    default: return "Unknown (" + std::to_string(state) + ")";
    }
}

std::shared_ptr<ZEAttachmentItem> HealthCalvesta::_captureDiagnosticLogging()
{
    // Waits for the lines queued so far and copies the text, so the file is written from a fixed
    // state while the queue stays free.
    const std::string text = _logQueue->sync([this] { return *_collectionLog; });
    const fs::path path = _temporaryDirectoryURL / kCaptureLogFileName;
    // The log holds unredacted values, hence read and write access for the owner only. If writing
    // fails, the capture still returns its other attachments.
    if (!BSFileManager::defaultManager().writeAtomically(path, text, 0600)) {
        return nullptr;
    }
    auto item = ZEAttachmentItem::attachmentWithPathURL(path);
    item->setShouldCompress(false);
    item->setDisplayName(kCaptureLogFileName);
    return item;
}
