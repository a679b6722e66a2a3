/*
 * Gathers everything a health store holds into a zip archive: one streamed XML file, one clinical
 * document and a folder of separate clinical documents. An export runs on a global queue thread
 * that asks the store for one type after another and waits on a semaphore for each answer. Query
 * handlers pass the samples to a serial queue, where both writers are used, so records keep their
 * order without locks around the writers. The first error is kept and a shared flag makes the
 * remaining stages stop. The writers are closed before the folder is either zipped or removed.
 */
#include "KZExportManager.h"

#include "BSBundle.h"
#include "BSCalendar.h"
#include "BSFileManager.h"
#include "BSLocale.h"
#include "BSLocalizedString.h"
#include "BSTimeZone.h"
#include "DQQueue.h"
#include "DQSemaphore.h"
#include "DQThread.h"
#include "KZExportCDAWriter.h"
#include "KZExportDateFormats.h"
#include "KZExportFormatting.h"
#include "KZExportInternal.h"
#include "KZExportXMLWriter.h"
#include "QSActivitySummaryQuery.h"
#include "QSAnchoredObjectQuery.h"
#include "QSCDADocumentSample.h"
#include "QSCorrelationQuery.h"
#include "QSDataUnitController.h"
#include "QSDocumentQuery.h"
#include "QSHealthStore.h"
#include "QSSampleQuery.h"
#include "QSUnitController.h"
#include "_QSArchiveCreator.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kApplicationID[] = "com.vornik.Zovida";
constexpr char kStringTable[] = "Tellavore-Localizable";
// Upper limit of samples asked for in one anchored query.
constexpr uint64_t kBatchLimit = 2000;
// Samples that may wait for the writer before the reader is held back; the same number decides how
// often free memory is returned.
constexpr int64_t kPendingLimit = 10000;
// Waiting is cut into steps of this length so that a cancellation is noticed between two steps.
constexpr double kWaitSlice = 0.05;
// Health data: readable by the owner only ("complete" protection of this platform).
constexpr mode_t kProtectedFileMode = 0600;
// Directories need the execute bit as well, otherwise not even the owner could open the files
// inside.
constexpr mode_t kProtectedDirectoryMode = 0700;

// Type codes that the enumeration of data types skips. Workouts, routes and documents are not
// enumerated but asked for directly, so this list has no effect on those stages.
const int64_t kExcludedCodes[]
    = {6, 11, 59, 67, 68, 69, 74, 76, 77, 82, 84, 85, 86, 93, 94, 98, 101, 102, 103, 104, 105, 106, 107, 108, 109, 112};
// Inclusive upper bound of the enumeration; a type with a higher code is not exported until this
// is raised.
constexpr int64_t kLastTypeCode = 113;

// Taking the array by reference lets the compiler deduce its length, so the list can grow without
// a separate count.
template <size_t N> bool contains(const int64_t (&codes)[N], int64_t code)
{
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

std::shared_ptr<BSBundle> exportBundle()
{
    // The static local registers the bundle once, even when several threads arrive together; later
    // calls return the same object.
    static const std::shared_ptr<BSBundle> bundle = BSBundle::registerBundle("ZovidaExport", KZ_EXPORT_RESOURCE_DIR);
    return bundle;
}

// Returns a name without an extension; the constructor appends it. The fallback goes to the same
// function that makes the localized text fit for a file name.
std::string localizedFileName(const char* key, const char* fallback)
{
    // Called for its side effect: the resource bundle has to be registered before the string table
    // is looked up.
    exportBundle();
    return KZExportSafeFileName(BSLocalizedString(key, kStringTable), fallback);
}

BSErrorRef exportError(KZExportErrorCode code, const std::string& description, const BSErrorRef& underlying = nullptr)
{
    return BSError::withDescription(KZExportErrorDomain, code, description, underlying);
}

// Leaves an empty file that only the owner can read and write, and returns false if it cannot be
// opened or its mode cannot be set. An existing file loses its content.
bool createProtectedFile(const std::string& path)
{
    // O_NOFOLLOW makes the call fail when the last path component is a symbolic link, so a link is
    // never truncated through to its target.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, kProtectedFileMode);
    if (fd < 0) {
        return false;
    }
    // The mode given to open counts only for a newly created file and is reduced by the umask.
    // Setting it on the descriptor covers a file that existed before with wider permissions.
    const bool ok = ::fchmod(fd, kProtectedFileMode) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// Bookkeeping for one quantity type, shared by the store's handler, which adds to it, and the
// writer's blocks, which take from it. It is held through a shared_ptr because the queued blocks
// keep using it on another thread.
struct KZExportManager::QuantityTypeState {
    // Samples received so far, whether written or not; zero at the end means that no element was
    // begun and none has to be finished.
    std::atomic<int64_t> total{0};
    std::mutex mutex;
    std::condition_variable written;
    int64_t pending = 0; // samples queued for the writer, under `mutex`
    bool begun = false; // writer queue only
};

KZExportManager::KZExportManager(std::shared_ptr<QSHealthStore> healthStore,
    std::shared_ptr<QSDataUnitController> dataUnitController, std::shared_ptr<QSUnitController> unitController)
    : _healthStore(std::move(healthStore))
    , _dataUnitController(std::move(dataUnitController))
    , _unitController(std::move(unitController))
    , outputSerialQueue(DQQueue::createSerial("com.vornik.health.export"))
    , _cdaWriterQueue(DQQueue::createSerial("com.vornik.health.export.cda"))
{
    // Only the paths are worked out here; nothing on disk changes until an export starts.
    const std::filesystem::path documents = BSFileManager::defaultManager().documentsDirectory(kApplicationID);
    _documentsPath = documents.string();
    _exportPath = (documents / KZExportDirectoryName).string();
    _filePath
        = (documents / KZExportDirectoryName / (localizedFileName("EXPORT_DATA_FILE_XML", "export") + ".xml")).string();
    _CDAFilePath
        = (documents / KZExportDirectoryName / (localizedFileName("EXPORT_DATA_FILE_CDA", "export_cda") + ".xml"))
              .string();
    // The archive lies beside the export folder, not in it, so zipping the folder cannot pick up
    // the archive itself.
    _archivePath = (documents / (localizedFileName("EXPORT_DATE_FILE_ZIP", "export") + ".zip")).string();
}

// Defined here because destroying the writers held by unique_ptr needs their complete types, which
// this file includes.
KZExportManager::~KZExportManager() = default;

// Starts an export and returns at once. The completion runs on the calling thread if another
// export is active, otherwise later on the export's thread. The manager must be owned by a
// shared_ptr, since shared_from_this throws without one.
void KZExportManager::createExportFileWithCompletion(Completion completion)
{
    bool expected = false;
    // Test and claim are one atomic step, so of two callers arriving together only one gets past
    // this point.
    if (!_exportInProgress.compare_exchange_strong(expected, true)) {
        if (completion) {
            completion(std::nullopt, exportError(KZExportErrorInProgress, "An export is already in progress."));
        }
        return;
    }
    // The new number lets handlers left over from an earlier export recognise that their answer is
    // no longer wanted.
    ++_exportGeneration;
    _exportFailed.store(false);
    _cancelled.store(false);
    {
        std::lock_guard lock(_errorMutex);
        _failureError = nullptr;
    }
    _dateFormats = std::make_shared<const KZExportDateFormats>();

    // The captured pointer keeps the manager alive until the export has ended, even if the caller
    // lets go of it.
    auto self = shared_from_this();
    DQQueue::global(DQQueuePriorityHigh)->async([self, completion = std::move(completion)] {
        self->_runExport(completion);
    });
}

// Only sets flags and does not wait; the export ends at its next check or waiting step and then
// reports the cancellation through its completion. Without a running export it does nothing.
void KZExportManager::cancelCurrentExport()
{
    if (_exportInProgress.load()) {
        // Both flags are needed: this one ends the waits and selects the error that is reported,
        // the failure flag makes the remaining stages skip.
        _cancelled.store(true);
        _exportFailed.store(true);
    }
}

// Removes the folder with both documents and the archive next to it. The error is not read, so
// callers may pass null.
void KZExportManager::cleanupExportFilesWithError(const BSErrorRef&)
{
    // Best-effort clean-up: the export has failed already, and what stays is replaced next time.
    const BSFileManager& files = BSFileManager::defaultManager();
    if (files.fileExists(_exportPath)) {
        (void)files.removeItem(_exportPath);
    }
    if (files.fileExists(_archivePath)) {
        (void)files.removeItem(_archivePath);
    }
}

// Can be called from any thread and more than once. The first error is kept because later ones are
// often only its consequences; it is stored before the flag is raised, so whoever sees the flag
// set by this call also finds the error.
void KZExportManager::_failWithError(const BSErrorRef& error)
{
    {
        std::lock_guard lock(_errorMutex);
        if (!_failureError) {
            _failureError = error;
        }
    }
    _exportFailed.store(true);
}

// Returns true once the semaphore is signalled, false on cancellation or when the time limit is
// reached. Only the time limit records an error, as a cancellation gets its own at the end.
bool KZExportManager::_waitForStore(const std::shared_ptr<DQSemaphore>& semaphore, const char* what)
{
    double waited = 0.0;
    while (!semaphore->wait(kWaitSlice)) {
        if (_cancelled.load()) {
            return false;
        }
        // Time is counted in whole steps, not read from a clock. With a limit of 0.1 the first
        // empty step gives 0.05 and goes on, the second gives 0.1 and ends the wait.
        waited += kWaitSlice;
        if (waited >= _storeWaitTimeout) {
            _failWithError(exportError(
                KZExportErrorFailed, std::string("The health store did not answer in time: ") + what + "."));
            return false;
        }
    }
    return true;
}

bool KZExportManager::_createExportFiles()
{
    // The checks of the files at the end decide whether the folder is usable.
    const BSFileManager& files = BSFileManager::defaultManager();
    // Files left by an earlier export would otherwise be zipped along with the new ones.
    if (files.fileExists(_exportPath)) {
        (void)files.removeItem(_exportPath);
    }
    (void)files.createDirectory(_exportPath, true, kProtectedDirectoryMode);
    (void)files.setPermissions(_exportPath, kProtectedDirectoryMode);
    // The files exist with their narrow permissions before any health data is written to them.
    createProtectedFile(_filePath);
    createProtectedFile(_CDAFilePath);
    createProtectedFile(_archivePath);
    // Only the two documents are required here; whether the archive can be made is decided by the
    // archiving step at the end.
    return files.fileExists(_filePath) && files.fileExists(_CDAFilePath);
}

// Runs the whole export on the calling thread and blocks until it is over. Each stage checks the
// failure flag first, but closing the writers happens in every case once they could have been
// opened.
void KZExportManager::_runExport(const Completion& completion)
{
    if (!_createExportFiles()) {
        QSLogLegacy().error("File(s) not created: %@; %@", _filePath, _CDAFilePath);
        cleanupExportFilesWithError(nullptr);
        if (completion) {
            completion(std::nullopt, exportError(KZExportErrorFilesNotCreated, "Export file(s) could not be created."));
        }
        // The flags can be cleared directly because this export has not queued anything for the
        // writer yet.
        _exportFailed.store(false);
        _exportInProgress.store(false);
        return;
    }
    sem = std::make_shared<DQSemaphore>(0);
    _queryForDateRanges();
    _openDocuments();
    _writeCharacteristicsAndMedicalID();

    // Both lists are kept as members because the stage for a quantity type compares itself with
    // their last entries to know when a clinical section is complete.
    resultsTypes = _getAllDataTypesOfCategory(1);
    vitalsTypes = _getAllDataTypesOfCategory(0);
    // The types of one clinical section must follow each other without a gap, since the section is
    // closed after its last type. With results A and B and a vital sign C the order is A, B, C,
    // then the rest; the results section closes after B, the vital signs after C.
    std::vector<QSQuantityTypeRef> quantityOrder = resultsTypes;
    quantityOrder.insert(quantityOrder.end(), vitalsTypes.begin(), vitalsTypes.end());
    for (const QSQuantityTypeRef& type : _getAllDataTypesOfCategory(2)) {
        quantityOrder.push_back(type);
    }
    for (const QSQuantityTypeRef& type : quantityOrder) {
        if (_exportFailed.load()) {
            break;
        }
        _writeQuantityType(type);
    }
    for (const QSSampleTypeRef& type : _getAllDataTypesOfClass(QSObjectTypeKindCategory)) {
        if (_exportFailed.load()) {
            break;
        }
        _writeCategoryType(type);
    }
    for (const QSSampleTypeRef& type : _getAllDataTypesOfClass(QSObjectTypeKindCorrelation)) {
        if (_exportFailed.load()) {
            break;
        }
        _writeCorrelationType(type);
    }
    if (!_exportFailed.load()) {
        _writeWorkoutType();
    }
    if (_writesLocationSeries && !_exportFailed.load()) {
        _writeLocationSeriesType();
    }
    if (!_exportFailed.load()) {
        _writeActivitySummaries();
    }
    // Runs after a failure too: it lets the queued blocks finish and closes the writers, so the
    // clean-up below does not remove files that are still being written.
    _completeAndCloseStreamingXML();
    // Adds further files to the export folder and therefore has to come before the folder is
    // zipped.
    _exportHealthRecords();

    BSErrorRef error;
    // Cancelling also raises the failure flag, so it has to be tested first or it would be
    // reported as an ordinary failure. The archive is only attempted when neither is set.
    if (_cancelled.load()) {
        error = exportError(KZExportErrorCancelled, "The export was cancelled.");
    } else if (_exportFailed.load()) {
        std::lock_guard lock(_errorMutex);
        error = exportError(KZExportErrorFailed, "The health data could not be exported.", _failureError);
    } else if (!_archiveExportDirectory(_exportPath, _archivePath)) {
        error = exportError(KZExportErrorFailed, "The export archive could not be made.");
    }
    if (error) {
        cleanupExportFilesWithError(nullptr);
        if (completion) {
            completion(std::nullopt, error);
        }
    } else if (completion) {
        completion(BSURL::fileURLWithPath(_archivePath), nullptr);
    }
    auto self = shared_from_this();
    // Resetting the flags on the writer's queue places it behind every block already queued there,
    // so the next export cannot begin while one of them is pending.
    outputSerialQueue->async([self] {
        self->_exportInProgress.store(false);
        self->_exportFailed.store(false);
    });
}

// Fetches the earliest and latest dates for the sample types, which later head each quantity type.
// Without a result the export counts as failed, even if the store named no error.
void KZExportManager::_queryForDateRanges()
{
    auto semaphore = std::make_shared<DQSemaphore>(0);
    std::optional<_QSDateRangeQuery::DateRanges> result;
    BSErrorRef resultError;
    bool answered = false;
    // The handler writes to local variables by reference, so the query has to be stopped before
    // this function returns, also when the wait gave up.
    auto query = std::make_shared<_QSDateRangeQuery>(
        [&](const std::shared_ptr<_QSDateRangeQuery>&, const std::optional<_QSDateRangeQuery::DateRanges>& ranges,
            const BSErrorRef& error) {
            if (answered) {
                return; // a running query reports again after changes; the first answer counts
            }
            answered = true;
            result = ranges;
            resultError = error;
            semaphore->signal();
        });
    _healthStore->executeQuery(query);
    const bool ok = _waitForStore(semaphore, "date ranges");
    _healthStore->stopQuery(query);
    if (!ok) {
        return;
    }
    if (result) {
        timePeriodsBySampleType = std::move(*result);
    } else {
        QSLogTellavore().error("Failed to retrieve date ranges during export: %{public}@",
            resultError ? resultError->localizedDescription() : std::string("(null)"));
        _failWithError(resultError ? resultError : exportError(KZExportErrorFailed, "No date ranges."));
    }
}

// Lists the exported types of one kind in ascending code order. That order is stable between calls
// and so fixes which type is the last of a section.
std::vector<QSSampleTypeRef> KZExportManager::_getAllDataTypesOfClass(QSObjectTypeKind kind)
{
    std::vector<QSSampleTypeRef> types;
    for (int64_t code = 0; code <= kLastTypeCode; ++code) {
        if (contains(kExcludedCodes, code)) {
            continue;
        }
        const QSObjectTypeRef type = QSObjectType::dataTypeWithCode(code);
        // A code without a type yields null and is passed over.
        if (type && type->kind() == kind) {
            if (auto sampleType = std::dynamic_pointer_cast<const QSSampleType>(type)) {
                types.push_back(std::move(sampleType));
            }
        }
    }
    return types;
}

// Category 0 selects vital signs, 1 results and 2 the quantity types that are neither; any other
// number gives an empty list.
std::vector<QSQuantityTypeRef> KZExportManager::_getAllDataTypesOfCategory(int64_t category)
{
    std::vector<QSQuantityTypeRef> types;
    for (const QSSampleTypeRef& type : _getAllDataTypesOfClass(QSObjectTypeKindQuantity)) {
        const bool vital = KZExportIsVitalSignsType(type->code());
        const bool result = KZExportIsResultsType(type->code());
        if ((category == 0 && vital) || (category == 1 && result) || (category == 2 && !vital && !result)) {
            // The static cast is valid because the list holds only types whose kind is quantity.
            types.push_back(std::static_pointer_cast<const QSQuantityType>(type));
        }
    }
    return types;
}

// Prefers the unit chosen for display, then the stored unit of a quantity type, and finally a
// plain count for types that are no quantity. Either controller may be null.
QSUnit KZExportManager::_preferredUnitForObjectType(const QSObjectTypeRef& type) const
{
    if (_dataUnitController && _unitController) {
        if (const QSDataUnitRef dataUnit = _dataUnitController->dataUnitForTypeUnifyingBloodPressureTypes(type)) {
            if (std::optional<QSUnit> unit = _unitController->unitForDataUnit(dataUnit)) {
                // A unit that cannot express the type is refused, for example a length for a type
                // stored as a mass; converting the samples would not be possible. Types that are
                // no quantity have nothing to check against.
                if (const auto quantityType = std::dynamic_pointer_cast<const QSQuantityType>(type);
                    !quantityType || quantityType->isCompatibleWithUnit(*unit)) {
                    return *unit;
                }
            }
        }
    }
    // A type no data unit shows keeps the unit it is stored in, so its values stay exact.
    if (const auto quantityType = std::dynamic_pointer_cast<const QSQuantityType>(type)) {
        return quantityType->canonicalUnit();
    }
    return QSUnit::countUnit();
}

// Writes the personal data that comes before all records. A value that cannot be read is logged
// and does not fail the export.
void KZExportManager::_writeCharacteristicsAndMedicalID()
{
    BSErrorRef error;
    std::optional<BSDate> dateOfBirth;
    if (std::optional<BSDateComponents> components = _healthStore->dateOfBirthComponentsWithError(&error)) {
        BSCalendar calendar = BSCalendar::calendarWithIdentifier(BSCalendarIdentifierGregorian);
        // The components name a calendar day without a zone; reading them in the local zone keeps
        // the birthday from shifting to a neighbouring day.
        calendar.setTimeZone(BSTimeZone::localTimeZone());
        dateOfBirth = calendar.dateFromComponents(*components);
    } else if (error) {
        QSLogLegacy().error("Error getting birth date: %@", error->localizedDescription());
    }
    // The variable is shared by the reads below, so it is cleared before each one; otherwise an
    // earlier error would be reported again for the next value.
    error = nullptr;
    const int64_t sex = _healthStore->biologicalSexWithError(&error);
    if (error) {
        QSLogLegacy().error("Error getting biological sex: %@", error->localizedDescription());
    }
    error = nullptr;
    const int64_t bloodType = _healthStore->bloodTypeWithError(&error);
    if (error) {
        QSLogLegacy().error("Error getting blood type: %@", error->localizedDescription());
    }
    error = nullptr;
    const int64_t skinType = _healthStore->fitzpatrickSkinTypeWithError(&error);
    if (error) {
        QSLogLegacy().error("Error getting fitzpatrick skin type: %@", error->localizedDescription());
    }
    _dateOfBirth = dateOfBirth;
    _biologicalSex = sex;
    // Running synchronously makes the captures by reference valid and puts the person ahead of all
    // samples, which are queued later.
    outputSerialQueue->sync([&] {
        if (writer) {
            writer->_writeXMLPersonWithDateOfBirth(dateOfBirth, sex, bloodType, skinType);
        }
    });

    // The header goes first in the clinical document; it waits for the Medical ID's name.
    auto headerWritten = std::make_shared<DQSemaphore>(0);
    // The answer may arrive long after the wait has ended, so the callback holds only a weak
    // reference and does not prolong the manager's life.
    std::weak_ptr<KZExportManager> weakSelf = weak_from_this();
    const uint64_t generation = _exportGeneration.load();
    // Runs on the writer's queue both for an answer and for the fallback, so the two cannot
    // overlap. The generation check drops an answer meant for an earlier export, and the header
    // check drops one that comes after the fallback.
    auto writeHeader = [weakSelf, dateOfBirth, sex, headerWritten, generation](const std::optional<std::string>& name) {
        if (auto self = weakSelf.lock(); self && self->_exportGeneration.load() == generation && self->writerCDA
            && !self->writerCDA->headerWritten()) {
            self->writerCDA->_writeCDAHeaderWithName(name, dateOfBirth, sex);
        }
        // Signalled even when nothing was written, so the waiting thread is released in every
        // case.
        headerWritten->signal();
    };
    auto queue = outputSerialQueue;
    _healthStore->fetchMedicalIDDataWithCompletion(
        [queue, writeHeader](const std::optional<_QSMedicalIDData>& data, const BSErrorRef&) {
            // A failed fetch is treated like a missing name: the header is written without one and
            // the export continues.
            std::optional<std::string> name = data ? data->name : std::nullopt;
            queue->async([writeHeader, name] { writeHeader(name); });
        });
    if (!_waitForStore(headerWritten, "Medical ID")) {
        // Without an answer the header still precedes every section, with an empty name.
        outputSerialQueue->sync([&] { writeHeader(std::nullopt); });
    }
}

// Streams one quantity type: the store's handler queues each batch, the writer's queue writes it,
// and the closing element follows once the number of samples is known. Returns when everything
// queued for the type has been written.
void KZExportManager::_writeQuantityType(const QSQuantityTypeRef& type)
{
    auto state = std::make_shared<QuantityTypeState>();
    std::optional<BSDate> startDate;
    std::optional<BSDate> endDate;
    // A type without a known range is still exported, with both dates empty.
    if (auto found = timePeriodsBySampleType.find(type); found != timePeriodsBySampleType.end()) {
        startDate = found->second.startDate;
        endDate = found->second.endDate();
    }
    auto self = shared_from_this();
    const bool ok = _queryForSamplesOfType(type, [&](const std::vector<QSSampleRef>& batch) {
        const auto count = static_cast<int64_t>(batch.size());
        state->total += count;
        {
            std::lock_guard lock(state->mutex);
            state->pending += count;
        }
        outputSerialQueue->async([self, state, type, batch, startDate, endDate, count] {
            // The element is begun with the first batch, so a type without samples leaves no trace
            // in the documents.
            if (!state->begun) {
                state->begun = true;
                self->_outputSerialQueue_beginWritingQuantityType(type, startDate, endDate);
            }
            self->_outputSerialQueue_writeSamples(batch, type);
            self->_outputSerialQueue_releaseWrittenSamples(count);
            std::lock_guard lock(state->mutex);
            state->pending -= count;
            state->written.notify_one();
        });
        // Back-pressure: the store is not read further ahead than the writer can follow, but
        // the writer is never left idle waiting for the next read.
        std::unique_lock lock(state->mutex);
        // With full batches of 2000, four unwritten ones give 8000 and reading continues; the
        // fifth gives 10000 and blocks until one is written. The writer does not depend on the
        // reader, so the count keeps falling and the wait ends.
        state->written.wait(lock, [&] { return state->pending < kPendingLimit; });
    });
    (void)ok;
    const int64_t total = state->total.load();
    // Queued behind all batches of the type, so the element ends after its last sample. After a
    // failure the files are discarded and the step is left out.
    if (total != 0 && !_exportFailed.load()) {
        outputSerialQueue->async(
            [self, type, total] { self->_outputSerialQueue_finishWritingQuantityType(type, total); });
    }
    const bool lastResults = !resultsTypes.empty() && resultsTypes.back() == type;
    const bool lastVitals = !vitalsTypes.empty() && vitalsTypes.back() == type;
    // The section is closed by position in the list, not by content, so it also ends when its last
    // type has no samples.
    if (lastResults || lastVitals) {
        outputSerialQueue->async([self, lastResults] {
            if (self->writerCDA) {
                self->writerCDA->closeSection(
                    lastResults ? KZExportCDAWriter::SectionResults : KZExportCDAWriter::SectionVitalSigns);
            }
        });
    }
    // An empty block run synchronously returns only after all earlier blocks, which keeps the next
    // type from starting before this one is written.
    outputSerialQueue->sync([] {});
}

void KZExportManager::_outputSerialQueue_releaseWrittenSamples(int64_t count)
{
    // The store reads each batch on a thread of its own pool, so the samples lie in as many
    // allocator arenas as threads took part; each arena would keep the pages of its largest
    // moment for the rest of the process, and together they grow with the profile. Handing
    // the free pages back every few batches keeps the export's memory at what is in flight.
    _samplesSinceRelease += count;
    // Small batches add up across types. With full batches the limit is reached at every fifth
    // one. The counter needs no lock because it is changed on the writer's queue only.
    if (_samplesSinceRelease >= kPendingLimit) {
        _samplesSinceRelease = 0;
        malloc_trim(0);
    }
}

// Reads a type page by page, each query starting at the anchor the previous one returned, until an
// answer holds neither additions nor deletions. If the store fills its pages, 4500 samples arrive
// as 2000, 2000 and 500, and a fourth, empty answer ends the loop.
bool KZExportManager::_queryForSamplesOfType(
    const QSQuantityTypeRef& type, const std::function<void(const std::vector<QSSampleRef>&)>& batchHandler)
{
    std::optional<QSQueryAnchor> anchor;
    bool done = false;
    bool failed = false;
    while (!done) {
        QSLogTellavore().log("Querying for %@ starting with anchor: %@", type->identifier(),
            anchor ? anchor->description() : std::string("(null)"));
        auto semaphore = std::make_shared<DQSemaphore>(0);
        auto query = std::make_shared<QSAnchoredObjectQuery>(type, nullptr, anchor, kBatchLimit,
            [&](const std::shared_ptr<QSAnchoredObjectQuery>&, const std::vector<QSSampleRef>& added,
                const std::vector<QSDeletedObjectRef>& deleted, const std::optional<QSQueryAnchor>& newAnchor,
                const BSErrorRef& error) {
                QSLogTellavore().log("Got %lld samples with anchor: %@", static_cast<long long>(added.size()),
                    newAnchor ? newAnchor->description() : std::string("(null)"));
                if (error) {
                    QSLogDefault().error("Query for '%@' failed during export attempt: %{public}@", type->identifier(),
                        error->localizedDescription());
                    done = true;
                    failed = true;
                    _failWithError(error);
                } else {
                    anchor = newAnchor;
                    if (!added.empty()) {
                        // The handler runs before the semaphore is signalled, so when it blocks on
                        // a full writer the next page is not requested either.
                        batchHandler(added);
                    } else if (deleted.empty()) {
                        // A batch of deletions only is not the end: later rows may follow it.
                        done = true;
                    }
                }
                // Must stay the last step: after it the waiting thread reads the anchor and the
                // flags set above.
                semaphore->signal();
            });
        _healthStore->executeQuery(query);
        const bool answered = _waitForStore(semaphore, "samples");
        _healthStore->stopQuery(query);
        if (!answered) {
            return false;
        }
        // A failure raised elsewhere, such as a cancellation, ends the paging early although this
        // query itself succeeded.
        if (!done && _exportFailed.load()) {
            break;
        }
    }
    if (failed) {
        _exportFailed.store(true);
    }
    return !failed;
}

// Common end of the stages that use a single query. The result of the wait is not needed, because
// a timeout or cancellation has already set the flags that the next stage checks.
void KZExportManager::_runQueryAndWait(
    const std::shared_ptr<QSQuery>& query, const std::shared_ptr<DQSemaphore>& semaphore, const char* what)
{
    _healthStore->executeQuery(query);
    (void)_waitForStore(semaphore, what);
    // After this no handler of the query runs again; blocks it queued are written before closing.
    _healthStore->stopQuery(query);
}

// Fetches all samples of a type in one query, oldest end date first, and has the given member
// function write them on the writer's queue. The samples are handed over in completedRecords, so
// such stages must not overlap.
void KZExportManager::_runSampleStage(
    const QSSampleTypeRef& type, const char* what, void (KZExportManager::*writeRecords)())
{
    sem = std::make_shared<DQSemaphore>(0);
    // The member is replaced by the next stage; the local copy makes sure that a late handler
    // signals the semaphore of its own stage.
    auto semaphore = sem;
    auto self = shared_from_this();
    auto query = std::make_shared<QSSampleQuery>(type, nullptr, QSObjectQueryNoLimit,
        std::vector<QSSortDescriptor>{QSSortDescriptor::sortDescriptorWithKey(QSSampleSortIdentifierEndDate, true)},
        [self, semaphore, writeRecords](
            const std::shared_ptr<QSSampleQuery>&, const std::vector<QSSampleRef>& results, const BSErrorRef& error) {
            // No block is queued in this case, so the handler has to release the waiting thread
            // itself.
            if (error) {
                self->_failWithError(error);
                semaphore->signal();
                return;
            }
            self->outputSerialQueue->async([self, results, semaphore, writeRecords] {
                self->completedRecords = results;
                ((*self).*writeRecords)();
                // Signalled after writing, not after reading, so the next stage does not replace
                // the records while they are in use.
                semaphore->signal();
            });
        });
    _runQueryAndWait(query, semaphore, what);
}

void KZExportManager::_writeCategoryType(const QSSampleTypeRef& type)
{
    // The writing function takes no arguments, so the type travels through this member and has to
    // be set before the query starts.
    _completedType = type;
    _runSampleStage(type, "category samples", &KZExportManager::_writeDataForCompletedCategoryType);
}

void KZExportManager::_writeDataForCompletedCategoryType() { _writeDataForCategoryType(_completedType); }

// Correlations have their own query class and result type but follow the same sequence: queue the
// records, write them, then signal.
void KZExportManager::_writeCorrelationType(const QSSampleTypeRef& type)
{
    sem = std::make_shared<DQSemaphore>(0);
    auto semaphore = sem;
    auto self = shared_from_this();
    auto query = std::make_shared<QSCorrelationQuery>(std::static_pointer_cast<const QSCorrelationType>(type), nullptr,
        QSCorrelationQuery::SamplePredicates{},
        [self, type, semaphore](const std::shared_ptr<QSCorrelationQuery>&,
            const std::vector<std::shared_ptr<QSCorrelation>>& results, const BSErrorRef& error) {
            if (error) {
                self->_failWithError(error);
                semaphore->signal();
                return;
            }
            // The shared record list holds general samples, so the correlations are converted to
            // base pointers first.
            std::vector<QSSampleRef> samples(results.begin(), results.end());
            self->outputSerialQueue->async([self, type, samples = std::move(samples), semaphore] {
                self->completedRecords = samples;
                self->_writeDataForCorrelationType(type);
                semaphore->signal();
            });
        });
    _runQueryAndWait(query, semaphore, "correlations");
}

void KZExportManager::_writeWorkoutType()
{
    _runSampleStage(QSObjectType::workoutType(), "workouts", &KZExportManager::_writeDataForWorkoutType);
}

void KZExportManager::_writeLocationSeriesType()
{
    // If the platform offers no route type the stage is skipped without failing the export.
    if (const auto routeType = _QSSeriesType::seriesTypeForIdentifier(QSSeriesTypeIdentifierWorkoutRoute)) {
        _runSampleStage(routeType, "workout routes", &KZExportManager::_writeDataForLocationSeriesType);
    }
}

void KZExportManager::_writeActivitySummaries()
{
    sem = std::make_shared<DQSemaphore>(0);
    auto semaphore = sem;
    auto self = shared_from_this();
    const uint64_t generation = _exportGeneration.load();
    auto handler = [self, semaphore, generation](
                       const std::optional<std::vector<QSActivitySummary>>& summaries, const BSErrorRef& error) {
        // A late answer is dropped without a signal, as nobody waits on this semaphore any more.
        if (self->_exportGeneration.load() != generation || !self->_exportInProgress.load()) {
            return;
        }
        if (!summaries) {
            self->_failWithError(
                error ? error : exportError(KZExportErrorFailed, "Activity summaries could not be read."));
            semaphore->signal();
            return;
        }
        self->outputSerialQueue->async([self, summaries = *summaries, semaphore, generation] {
            // Checked again because the export may have moved on between queueing and running this
            // block; without a writer there is nothing left to write to.
            if (self->_exportGeneration.load() != generation || !self->writer) {
                return;
            }
            self->_completedSummaries = summaries;
            self->_writeDataForActivitySummaries();
            semaphore->signal();
        });
    };
    // A fetcher that has been set replaces the store's query. It cannot be stopped like a query,
    // which is why the handler checks the generation itself.
    if (_activitySummaryFetcher) {
        _activitySummaryFetcher(handler);
        (void)_waitForStore(semaphore, "activity summaries");
        return;
    }
    auto query = std::make_shared<QSActivitySummaryQuery>(nullptr,
        [handler](const std::shared_ptr<QSActivitySummaryQuery>&,
            const std::optional<std::vector<QSActivitySummary>>& summaries,
            const BSErrorRef& error) { handler(summaries, error); });
    _runQueryAndWait(query, semaphore, "activity summaries");
}

// Creates the writers on the queue that uses them. If either file cannot be opened both writers
// are dropped, so later blocks find a complete pair or none.
void KZExportManager::_openDocuments()
{
    outputSerialQueue->sync([&] {
        writer = std::make_unique<KZExportXMLWriter>(_dateFormats);
        writerCDA = std::make_unique<KZExportCDAWriter>(_dateFormats);
        if (!writer->open(_filePath, BSLocale::currentLocale().localeIdentifier()) || !writerCDA->open(_CDAFilePath)) {
            _failWithError(exportError(KZExportErrorFilesNotCreated, "Export file(s) could not be created."));
            writer.reset();
            writerCDA.reset();
        }
    });
}

void KZExportManager::_completeAndCloseStreamingXML()
{
    // Every block a handler queued is written before the documents end.
    outputSerialQueue->sync([&] {
        bool writeFailed = false;
        if (writer) {
            // Closing can still report a write error; either failure fails the export, and the
            // second writer is closed regardless of the first.
            writeFailed |= !writer->close();
            writer.reset();
        }
        if (writerCDA) {
            writeFailed |= !writerCDA->close();
            writerCDA.reset();
        }
        // Lets go of the last samples and summaries, which would otherwise stay in memory as long
        // as the manager.
        completedRecords.clear();
        _completedSummaries.clear();
        if (writeFailed) {
            _failWithError(exportError(KZExportErrorFailed, "The export files could not be written."));
        }
    });
}

// Saves the stored clinical documents as separate files in a subfolder of the export. The
// subfolder is created even when there are no documents.
void KZExportManager::_exportHealthRecords()
{
    const std::string documentDirectory = (std::filesystem::path(_exportPath) / "documents").string();
    BSErrorRef error;
    if (!BSFileManager::defaultManager().createDirectory(documentDirectory, true, kProtectedDirectoryMode, &error)) {
        QSLogDefault().error(
            "Unable to create document directory: %{public}@", error ? error->localizedDescription() : std::string());
        _failWithError(error ? error : exportError(KZExportErrorFailed, "Unable to create document directory."));
        return;
    }
    if (_cancelled.load()) {
        return; // the folder goes away with the rest; reading documents would only delay that
    }
    // Lives across all calls of the handler, since the documents may come in several portions and
    // their names must be unique among all of them.
    std::set<std::string> fileNamesInUse;
    sem = std::make_shared<DQSemaphore>(0);
    auto semaphore = sem;
    const QSSampleTypeRef documentType = std::dynamic_pointer_cast<const QSSampleType>(
        QSObjectType::documentTypeForIdentifier(QSDocumentTypeIdentifierCDA));
    if (!documentType) {
        return;
    }
    auto query = std::make_shared<QSDocumentQuery>(documentType, nullptr, QSObjectQueryNoLimit,
        std::vector<QSSortDescriptor>{}, true,
        [&](const std::shared_ptr<QSDocumentQuery>&, const std::vector<std::shared_ptr<QSCDADocumentSample>>& documents,
            bool done, const BSErrorRef& queryError) {
            if (queryError) {
                QSLogDefault().error(
                    "Query for health record documents failed: %{public}@", queryError->localizedDescription());
                _failWithError(queryError);
                semaphore->signal();
                return;
            }
            for (const auto& document : documents) {
                // Written directly in the handler: each document is a file of its own and does not
                // touch the writers on the serial queue.
                _writeHealthRecord(document, documentDirectory, fileNamesInUse);
            }
            // Portions before the last one do not signal, so the wait covers the complete set.
            if (done) {
                semaphore->signal();
            }
        });
    _healthStore->executeQuery(query);
    (void)_waitForStore(semaphore, "clinical documents");
    // The handler refers to local variables, so it must not run after this function has returned.
    _healthStore->stopQuery(query);
}

void KZExportManager::_writeHealthRecord(const std::shared_ptr<QSCDADocumentSample>& document,
    const std::string& documentDirectory, std::set<std::string>& fileNamesInUse)
{
    BSCalendar calendar = BSCalendar::calendarWithIdentifier(BSCalendarIdentifierGregorian);
    calendar.setTimeZone(BSTimeZone::localTimeZone());
    // The day is taken in the local time zone, so the same document can get another name on a
    // device set to a different zone.
    const BSDateComponents day = calendar.components(
        BSCalendarUnitEra | BSCalendarUnitYear | BSCalendarUnitMonth | BSCalendarUnitDay, document->endDate());
    char name[96];
    std::snprintf(name, sizeof name, "cda_%ld%02ld%02ld.xml", static_cast<long>(day.year()),
        static_cast<long>(day.month()), static_cast<long>(day.day()));
    // Documents of the same day are numbered from the second on: for 5 March 2021 the names are
    // cda_20210305.xml, cda_20210305_01.xml and cda_20210305_02.xml.
    for (long counter = 1; fileNamesInUse.count(name) != 0; ++counter) {
        std::snprintf(name, sizeof name, "cda_%ld%02ld%02ld_%02ld.xml", static_cast<long>(day.year()),
            static_cast<long>(day.month()), static_cast<long>(day.day()), counter);
    }
    // The name is reserved before the content is looked at, so a document without content still
    // uses up its number.
    fileNamesInUse.insert(name);
    if (!document->document()) {
        return;
    }
    const BSData& data = document->document()->documentData;
    BSErrorRef error;
    if (!BSFileManager::defaultManager().writeAtomically(std::filesystem::path(documentDirectory) / name,
            std::span<const uint8_t>(data.data(), data.size()), kProtectedFileMode, &error)) {
        _failWithError(error ? error : exportError(KZExportErrorFailed, "A clinical document could not be written."));
        return;
    }
}

bool KZExportManager::_archiveExportDirectory(const std::string& directory, const std::string& archiveFile)
{
    // The zip writer's random file names leave per-thread state in the crypto library until the
    // thread ends; a thread of its own gives it back at once instead of keeping it in the pool.
    bool made = false;
    // The worker writes its result by reference; joining it before the return keeps the variable
    // alive and makes the value visible here.
    DQThread worker = DQStartThread("kz.archive", [&] { made = _writeArchive(directory, archiveFile); });
    worker.join();
    return made;
}

bool KZExportManager::_writeArchive(const std::string& directory, const std::string& archiveFile)
{
    _QSArchiveCreator archive(archiveFile, _QSArchiveTypeZip);
    // The folder's own name becomes the top level in the archive, so unpacking yields one folder
    // and not loose files.
    bool added = _addSourceDirectory(directory, std::filesystem::path(directory).filename().string(), archive);
    if (!added) {
        QSLogDefault().error("Failed to generate archive for export data");
    }
    // The archive is closed even if adding files failed; success needs both steps.
    const bool closed = archive.closeArchive();
    if (closed) {
        (void)::chmod(archiveFile.c_str(), kProtectedFileMode);
    }
    return added && closed;
}

// Adds a folder recursively and stops at the first error. A file x in a subfolder documents of E
// is stored as E/documents/x. Only files are added, so an empty folder leaves no entry.
bool KZExportManager::_addSourceDirectory(
    const std::string& directory, const std::string& pathInArchive, _QSArchiveCreator& archive)
{
    const BSFileManager& files = BSFileManager::defaultManager();
    BSErrorRef error;
    const std::optional<std::vector<std::string>> entries = files.contentsOfDirectory(directory, &error);
    if (!entries) {
        QSLogDefault().error(
            "Unable to list archive directory: %{public}@", error ? error->localizedDescription() : std::string());
        return false;
    }
    for (const std::string& entry : *entries) {
        const std::string entryPath = (std::filesystem::path(directory) / entry).string();
        const std::string entryPathInArchive = pathInArchive + "/" + entry;
        bool isDirectory = false;
        // An entry that has disappeared since the listing is skipped and not treated as an error.
        if (!files.fileExists(entryPath, &isDirectory)) {
            continue;
        }
        if (isDirectory) {
            if (!_addSourceDirectory(entryPath, entryPathInArchive, archive)) {
                return false;
            }
        } else if (!archive.addFileToArchive(entryPath, entryPathInArchive) || !archive.archiveIsValid()) {
            return false;
        }
    }
    return true;
}
