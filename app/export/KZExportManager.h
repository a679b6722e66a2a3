#pragma once

#include "BSDate.h"
#include "BSError.h"
#include "BSURL.h"
#include "BSValue.h"
#include "QSActivitySummary.h"
#include "QSObjectType.h"
#include "QSSample.h"
#include "QSUnit.h"
#include "_QSDateRangeQuery.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class DQQueue;
class DQSemaphore;
class KZExportCDAWriter;
class KZExportDateFormats;
class KZExportXMLWriter;
class QSCDADocumentSample;
class QSDataUnitController;
class QSHealthStore;
class QSQuery;
class QSUnitController;
class _QSArchiveCreator;

// Errors of the export, handed to the caller's completion.
inline constexpr char KZExportErrorDomain[] = "HealthExport";
enum KZExportErrorCode : int64_t {
    // The export files could not be made in the documents directory.
    KZExportErrorFilesNotCreated = 100,
    // Another export is running; this request was not started.
    KZExportErrorInProgress = 101,
    // The user cancelled.
    KZExportErrorCancelled = 102,
    // Reading the store, writing a file or the archive failed (the underlying error says which).
    KZExportErrorFailed = 103,
};

// Name of the folder inside the documents directory and at the top of the archive.
inline constexpr char KZExportDirectoryName[] = "vornik_health_export";

// Exports every sample, characteristic and stored clinical document of the health store into
// one zip archive in the application's documents directory. One export at a time; owned by a
// std::shared_ptr (the export thread keeps the manager alive while it runs).
class KZExportManager final : public std::enable_shared_from_this<KZExportManager> {
public:
    // Archive URL (none unless the archive was made) and error (none on success).
    using Completion = std::function<void(const std::optional<BSURL>& archiveURL, const BSErrorRef& error)>;

    // Takes from the KZControllerManager what the export reads: the health store, the data-unit
    // controller and the unit controller. Any type with those three accessors serves, so the
    // application's controller manager is not needed to build the export.
    template <class ControllerManager>
    explicit KZExportManager(const std::shared_ptr<ControllerManager>& controllerManager)
        : KZExportManager(controllerManager->healthStore(), controllerManager->dataUnitController(),
            controllerManager->unitController())
    {
    }
    KZExportManager(std::shared_ptr<QSHealthStore> healthStore,
        std::shared_ptr<QSDataUnitController> dataUnitController, std::shared_ptr<QSUnitController> unitController);
    ~KZExportManager();
    KZExportManager(const KZExportManager&) = delete;
    KZExportManager& operator=(const KZExportManager&) = delete;

    // Starts an export on a background thread. The completion is called exactly once: on the
    // export thread with the archive's file URL, or with none and the reason (cancelled or
    // failed; a store without samples still gives an archive); at once on the calling thread with
    // KZExportErrorInProgress while another export runs.
    void createExportFileWithCompletion(Completion completion);
    // Ends a running export at its next check (between batches of 2000 samples and while it
    // waits for the store); it then ends with KZExportErrorCancelled. Idle: nothing happens.
    void cancelCurrentExport();
    // Removes the export folder and the archive if they exist. The argument is not read.
    void cleanupExportFilesWithError(const BSErrorRef& error = nullptr);

    [[nodiscard]] bool exportInProgress() const { return _exportInProgress.load(); }
    void setExportInProgress(bool value) { _exportInProgress.store(value); }
    [[nodiscard]] bool exportFailed() const { return _exportFailed.load(); }
    void setExportFailed(bool value) { _exportFailed.store(value); }

    [[nodiscard]] const std::string& documentsPath() const { return _documentsPath; }
    [[nodiscard]] const std::string& exportPath() const { return _exportPath; }
    [[nodiscard]] const std::string& filePath() const { return _filePath; }
    [[nodiscard]] const std::string& CDAFilePath() const { return _CDAFilePath; }
    [[nodiscard]] const std::string& archivePath() const { return _archivePath; }

    // Reads the activity summaries instead of the store's query (tests: a store that never
    // answers, to exercise the bounded waits).
    using ActivitySummaryFetcher = std::function<void(
        std::function<void(const std::optional<std::vector<QSActivitySummary>>& summaries, const BSErrorRef& error)>
            handler)>;
    void _setActivitySummaryFetcher(ActivitySummaryFetcher fetcher) { _activitySummaryFetcher = std::move(fetcher); }
    // Also write the workout routes (`LocationSeries` with their `Location` elements, after the
    // workouts). Off by default: the document type definition does not declare those elements,
    // so a file with them no longer validates.
    void _setWritesLocationSeries(bool value) { _writesLocationSeries = value; }
    // Longest wait for one answer of the store before the export fails (seconds; default 300).
    void _setStoreWaitTimeout(double seconds) { _storeWaitTimeout = seconds; }

    // The exported types of a kind (quantity, category or correlation), ascending code.
    [[nodiscard]] static std::vector<QSSampleTypeRef> _getAllDataTypesOfClass(QSObjectTypeKind kind);
    // 0 vital signs, 1 results, 2 others (exported quantity types only).
    [[nodiscard]] static std::vector<QSQuantityTypeRef> _getAllDataTypesOfCategory(int64_t category);

private:
    struct QuantityTypeState;

    void _runExport(const Completion& completion);
    [[nodiscard]] bool _createExportFiles();
    void _queryForDateRanges();
    void _openDocuments();
    void _writeCharacteristicsAndMedicalID();
    void _writeQuantityType(const QSQuantityTypeRef& type);
    // Calls the batch handler for every batch of up to 2000 added samples; false on a failure.
    bool _queryForSamplesOfType(
        const QSQuantityTypeRef& type, const std::function<void(const std::vector<QSSampleRef>&)>& batchHandler);
    // One sample query of a type, sorted by end date; its results go to `completedRecords` and
    // `writeRecords` writes them on the writer queue.
    void _runSampleStage(const QSSampleTypeRef& type, const char* what, void (KZExportManager::*writeRecords)());
    void _writeCategoryType(const QSSampleTypeRef& type);
    void _writeDataForCompletedCategoryType();
    void _writeCorrelationType(const QSSampleTypeRef& type);
    void _writeWorkoutType();
    void _writeLocationSeriesType();
    void _writeActivitySummaries();
    void _completeAndCloseStreamingXML();
    void _exportHealthRecords();
    void _writeHealthRecord(const std::shared_ptr<QSCDADocumentSample>& document, const std::string& documentDirectory,
        std::set<std::string>& fileNamesInUse);
    [[nodiscard]] bool _archiveExportDirectory(const std::string& directory, const std::string& archiveFile);
    [[nodiscard]] bool _writeArchive(const std::string& directory, const std::string& archiveFile);
    [[nodiscard]] bool _addSourceDirectory(
        const std::string& directory, const std::string& pathInArchive, _QSArchiveCreator& archive);
    [[nodiscard]] QSUnit _preferredUnitForObjectType(const QSObjectTypeRef& type) const;

    // Writer-queue operations of the quantity stage.
    void _outputSerialQueue_beginWritingQuantityType(
        const QSQuantityTypeRef& type, const std::optional<BSDate>& startDate, const std::optional<BSDate>& endDate);
    void _outputSerialQueue_writeSamples(const std::vector<QSSampleRef>& samples, const QSQuantityTypeRef& type);
    void _outputSerialQueue_finishWritingQuantityType(const QSQuantityTypeRef& type, int64_t count);
    // Gives the allocator's free pages back to the system every 10,000 written samples.
    void _outputSerialQueue_releaseWrittenSamples(int64_t count);

    void _writeXMLMemberRecord(const QSSample& member);
    void _writeDataForCategoryType(const QSSampleTypeRef& type);
    void _writeDataForCorrelationType(const QSSampleTypeRef& type);
    void _writeDataForWorkoutType();
    void _writeDataForLocationSeriesType();
    void _writeDataForActivitySummaries();

    // Waits for a store answer in short slices; false on a cancel or when the store does not
    // answer within the time-out (the export then fails).
    [[nodiscard]] bool _waitForStore(const std::shared_ptr<DQSemaphore>& semaphore, const char* what);
    void _runQueryAndWait(
        const std::shared_ptr<QSQuery>& query, const std::shared_ptr<DQSemaphore>& semaphore, const char* what);
    void _failWithError(const BSErrorRef& error);

    std::shared_ptr<QSHealthStore> _healthStore;
    std::shared_ptr<QSDataUnitController> _dataUnitController;
    std::shared_ptr<QSUnitController> _unitController;
    ActivitySummaryFetcher _activitySummaryFetcher;
    std::shared_ptr<DQQueue> outputSerialQueue;
    // Writes the clinical document's samples while the writer queue writes the export XML.
    std::shared_ptr<DQQueue> _cdaWriterQueue;

    // Touched on the writer queue only (the export thread reaches them through sync blocks);
    // they exist from the opening of the documents to their closing.
    std::unique_ptr<KZExportXMLWriter> writer;
    std::unique_ptr<KZExportCDAWriter> writerCDA;
    std::vector<QSSampleRef> completedRecords;
    QSSampleTypeRef _completedType; // the category type whose records `completedRecords` holds
    std::vector<QSActivitySummary> _completedSummaries;
    int64_t _samplesSinceRelease = 0;

    std::shared_ptr<DQSemaphore> sem;
    std::vector<QSQuantityTypeRef> resultsTypes;
    std::vector<QSQuantityTypeRef> vitalsTypes;
    std::string _documentsPath;
    std::string _exportPath;
    std::string _filePath;
    std::string _CDAFilePath;
    std::string _archivePath;
    // The export's date texts, made anew by every export.
    std::shared_ptr<const KZExportDateFormats> _dateFormats;
    _QSDateRangeQuery::DateRanges timePeriodsBySampleType;
    std::optional<BSDate> _dateOfBirth;
    int64_t _biologicalSex = 0;

    std::atomic<bool> _exportInProgress{false};
    std::atomic<bool> _exportFailed{false};
    std::atomic<bool> _cancelled{false};
    // Answers that cannot be stopped (Medical ID, activity summaries) check it, so one that
    // arrives after its export ended never writes into the next one.
    std::atomic<uint64_t> _exportGeneration{0};
    std::mutex _errorMutex;
    BSErrorRef _failureError; // the first failure of the running export
    double _storeWaitTimeout = 300.0;
    bool _writesLocationSeries = false;
};
