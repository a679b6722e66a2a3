#pragma once

#include "BSClock.h"
#include "BSError.h"
#include "BSLog.h"
#include "DQQueue.h"
#include "NTNotify.h"
#include "ZEAttachmentGroup.h"
#include "ZEAttachmentItem.h"
#include "ZEExtensionProvider.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

class JMSQLiteDatabase;

// The health diagnostics extension's one object. Each call of attachmentsForParameters runs
// one capture: facts about the health daemon's files in the health profile directory, a copy of
// the sync message database and the daemon's own diagnostics text, handed back as attachments
// with the time-stamped capture log "HealthTriage.txt". Every finding, failures included, is
// a line of the capture log; no finding stops the capture.
class HealthCalvesta final : public ZEExtensionProvider {
public:
    HealthCalvesta();
    ~HealthCalvesta() override;
    HealthCalvesta(const HealthCalvesta&) = delete;
    HealthCalvesta& operator=(const HealthCalvesta&) = delete;

    // Runs one capture synchronously on the calling thread; the parameters are not read.
    [[nodiscard]] ZEAttachmentList attachmentsForParameters(const BSValue& parameters) override;

    // The capture log so far (waits for the lines queued before the call).
    [[nodiscard]] std::string collectionLog() const;
    void setCollectionLog(std::string collectionLog);
    [[nodiscard]] const std::filesystem::path& temporaryDirectoryURL() const { return _temporaryDirectoryURL; }
    void setTemporaryDirectoryURL(std::filesystem::path temporaryDirectoryURL)
    {
        _temporaryDirectoryURL = std::move(temporaryDirectoryURL);
    }

    // How long the capture waits for the daemon's diagnostics text.
    static constexpr double kLirendodDiagnosticsTimeout = 5.0;

    // Capture directory, log and lock-state watching.
    [[nodiscard]] std::optional<std::filesystem::path> _generateTemporaryAttachmentDirectory(BSErrorRef* error) const;

    // One time-stamped line: the format is printf-like with "%@" for any describable value.
    template <class... Args> void _log(std::string_view format, const Args&... args)
    {
        const double timestamp = BSClock::now();
        _enqueueLogLine(BSLog::renderArguments(_unredactedFormat(format), args...), timestamp);
    }
    // Raw text, without timestamp and without a system-log copy.
    void _appendRawText(std::string text);
    void _beginMonitoringForContentProtectionStatus();
    void _endMonitoringForContentProtectionStatus();
    [[nodiscard]] static std::string _currentProtectionStateString();
    [[nodiscard]] std::shared_ptr<ZEAttachmentItem> _captureDiagnosticLogging();

    // Health-database analysis; yields no attachments, only log lines.
    ZEAttachmentList _attachmentsForDatabaseAnalysisForProfileDirectory(const std::filesystem::path& profileDirectory);
    void _reportSizeForDatabase(const std::string& name, const std::filesystem::path& url);
    void _reportSizeForHFDAtURL(const std::filesystem::path& url);
    void _analyzeJournalsInProfileDirectory(const std::filesystem::path& profileDirectory);
    void _analyzeUnprotectedDatabaseAtURL(
        const std::filesystem::path& unprotectedURL, const std::filesystem::path& protectedURL);
    void _verifyPermissionsForFileAtURL(const std::filesystem::path& url);
    [[nodiscard]] std::shared_ptr<JMSQLiteDatabase> _openReadOnlyDatabaseAtURL(const std::filesystem::path& url);
    void _checkIntegrityForDatabase(const std::shared_ptr<JMSQLiteDatabase>& database, const std::string& name);
    void _checkSchemaVersionForDatabase(const std::shared_ptr<JMSQLiteDatabase>& database, const std::string& name,
        int32_t currentSchema, int32_t futureSchema);
    [[nodiscard]] int64_t _countOfObjectsInTable(
        const std::string& table, const std::shared_ptr<JMSQLiteDatabase>& database);
    [[nodiscard]] static std::string _prettyPrintFileSize(int64_t size);
    [[nodiscard]] static int64_t _fileSizeForURL(const std::filesystem::path& url);
    [[nodiscard]] static double _absoluteTimeForTimespec(const struct timespec& time);

    // Sync stores, the sync message database copy and the daemon's diagnostics.
    ZEAttachmentList _attachmentsForTivraSyncForProfileDirectory(const std::filesystem::path& profileDirectory);
    [[nodiscard]] bool _copyDatabaseFromURL(
        const std::filesystem::path& source, const std::filesystem::path& destination);
    void _analyzeTivraSyncRecordsInDatabase(const std::shared_ptr<JMSQLiteDatabase>& database);
    void _analyzeSyncStoreWithPersistentID(int64_t persistentID, const std::shared_ptr<JMSQLiteDatabase>& database);
    ZEAttachmentList _attachmentsForLirendodAnalysis();

private:
    void _enqueueLogLine(std::string message, double timestamp);
    // Appends one line, `offset` seconds into the capture.
    static void _logQueue_log(std::string& log, const std::string& message, double offset);
    // The capture log must hold the values themselves; only its system-log copy is redacted.
    [[nodiscard]] static std::string _unredactedFormat(std::string_view format);
    // Whose files the profile's should be: the owner of the profile directory.
    [[nodiscard]] uid_t _expectedOwner() const;

    double _captureStartTime = 0.0;
    NTNotifyToken _contentProtectionNotifyToken = 0;
    std::shared_ptr<DQQueue> _logQueue;
    // Log queue only. Queued work holds it weakly: what is still queued when the extension goes
    // is dropped.
    std::shared_ptr<std::string> _collectionLog = std::make_shared<std::string>();
    std::filesystem::path _temporaryDirectoryURL;
    std::filesystem::path _profileDirectoryURL;
};
