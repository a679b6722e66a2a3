/*
 * Exports a clinical document for the share sheet as a zip archive with its XML and a PDF made
 * from it. item() blocks its caller: it starts a chain of fetching the data, making a folder and
 * generating the PDF, waits for that up to _timeout, then writes the archive on its own thread.
 * The steps pass their results through a shared Build record, while _mutex guards the data,
 * archive URL, error and folder list kept between calls. Folders go at the next export or on
 * destruction.
 */
#include "QSCDADocumentShareItemSource.h"

#include "DQSemaphore.h"
#include "QSDocumentQuery.h"
#include "QSError.h"
#include "QSHealthStore.h"
#include "_QSArchiveCreator.h"

#include <cstdlib>
#include <filesystem>

namespace {

constexpr char kArchiveName[] = "health_report.zip";

// A null sample, a sample without a document and a document with empty data all count as having
// none.
bool KZHasDocumentData(const std::shared_ptr<const QSCDADocumentSample>& sample)
{
    return sample && sample->document() && !sample->document()->documentData.empty();
}

} // namespace

void QSCDAFetchDetailedReport(const std::shared_ptr<const QSCDADocumentSample>& sample,
    const std::shared_ptr<QSHealthStore>& healthStore,
    std::function<void(const std::optional<BSData>& data, const BSErrorRef& error)> reportDataBlock)
{
    // With data at hand the block runs before this function returns, so callers must be ready for
    // both an immediate and a later answer.
    if (KZHasDocumentData(sample)) {
        reportDataBlock(sample->document()->documentData, nullptr);
        return;
    }
    // A query needs the sample's UUID and a store to run on; without either the error is reported
    // at once.
    if (!sample || !healthStore) {
        reportDataBlock(std::nullopt, qs_error(100, "CDA sample missing document"));
        return;
    }
    // The query's handlers run one at a time, in order, on its queue.
    auto kept = std::make_shared<std::shared_ptr<QSCDADocumentSample>>();
    auto query = std::make_shared<QSDocumentQuery>(QSObjectType::documentTypeForIdentifier(QSDocumentTypeIdentifierCDA),
        QSQuery::predicateForObjectWithUUID(sample->UUID()), 0, std::vector<QSSortDescriptor>{}, true,
        [kept, reportDataBlock = std::move(reportDataBlock)](const std::shared_ptr<QSDocumentQuery>&,
            const std::vector<std::shared_ptr<QSCDADocumentSample>>& documents, bool done, const BSErrorRef& error) {
            if (error) {
                reportDataBlock(std::nullopt, error);
                return;
            }
            if (!done) {
                // One identifier names one document; a batch of any other size is not it.
                if (documents.size() == 1) *kept = documents.front();
                return;
            }
            // The last call only delivers what an earlier batch left in kept. That may still be
            // null, which KZHasDocumentData accepts.
            if (KZHasDocumentData(*kept)) {
                reportDataBlock((*kept)->document()->documentData, nullptr);
            } else {
                reportDataBlock(std::nullopt, qs_error(100, "CDA sample missing document"));
            }
        });
    healthStore->executeQuery(query);
}

QSCDADocumentShareItemSource::QSCDADocumentShareItemSource(
    std::shared_ptr<const QSCDADocumentSample> documentSample, std::shared_ptr<QSHealthStore> healthStore)
    : _documentSample(std::move(documentSample))
    , _healthStore(std::move(healthStore))
{
    // Filled here, the data makes _loadShareDataWithHealthStore skip the store altogether.
    if (KZHasDocumentData(_documentSample)) _shareData = _documentSample->document()->documentData;
}

QSCDADocumentShareItemSource::~QSCDADocumentShareItemSource() { _removeArchives(); }

std::optional<BSData> QSCDADocumentShareItemSource::shareData() const
{
    // Copied out under the lock, since a fetch may store the data from the query's queue at the
    // same moment.
    std::lock_guard lock(_mutex);
    return _shareData;
}

std::optional<BSURL> QSCDADocumentShareItemSource::exportArchiveURL() const
{
    std::lock_guard lock(_mutex);
    return _exportArchiveURL;
}

TKActivityItem QSCDADocumentShareItemSource::activityViewControllerPlaceholderItem(TKActivityViewController&)
{
    // Only a zip file's URL is given; the export does not start until the item itself is asked
    // for.
    return *BSURL::fileURLWithPath("/var/tmp/sample.zip");
}

TKActivityItem QSCDADocumentShareItemSource::itemForActivityType(TKActivityViewController&, const TKActivityType&)
{
    // Blocks until the archive is written, has failed or has timed out.
    if (auto url = item()) return *url;
    return TKActivityItem{}; // nothing to share
}

std::string QSCDADocumentShareItemSource::activityViewControllerDataTypeIdentifierForActivityType(
    TKActivityViewController&, const TKActivityType&) const
{
    return "public.zip-archive";
}

BSErrorRef QSCDADocumentShareItemSource::_simpleError(const std::string& message)
{
    return BSError::withDescription(QSCDAExportHealthReportErrorDomain, 100, message);
}

void QSCDADocumentShareItemSource::_removeArchives()
{
    // The list is swapped out under the lock and deleted after its release, so slow disk work does
    // not hold up other threads.
    std::vector<std::string> folders;
    {
        std::lock_guard lock(_mutex);
        folders.swap(_folders);
        _exportArchiveURL.reset();
    }
    for (const auto& folder : folders) {
        // With an error code remove_all reports failure instead of throwing, which matters because
        // the destructor comes through here.
        std::error_code code;
        std::filesystem::remove_all(folder, code); // the archive, a PDF left by a failed build, the folder
    }
}

std::optional<std::string> QSCDADocumentShareItemSource::_makeTemporaryFolder()
{
    std::error_code code;
    const std::filesystem::path base = _temporaryDirectory.empty() ? std::filesystem::temp_directory_path(code)
                                                                   : std::filesystem::path(_temporaryDirectory);
    const std::string pattern = (base / "ccd_export_dir_XXXXXX").string();
    // The buffer holds 1024 characters with the closing null, so 1023 is the longest pattern that
    // fits.
    if (pattern.size() > 1023) return std::nullopt;
    char buffer[1024];
    pattern.copy(buffer, pattern.size());
    buffer[pattern.size()] = '\0';
    // mkdtemp overwrites the six X characters in place, so it needs the writable buffer; the name
    // returned is the folder it created.
    if (!mkdtemp(buffer)) return std::nullopt; // 0700
    return std::string(buffer);
}

std::optional<BSURL> QSCDADocumentShareItemSource::item()
{
    // A new archive replaces the one shared before.
    _removeArchives();
    // The data and the PDF come from other queues; the archive is written here, on the
    // share sheet's thread, once they are ready.
    struct Build {
        DQSemaphore done{0};
        std::mutex mutex;
        bool success = false;
        BSErrorRef error;
        BSData xml;
        std::optional<BSURL> pdf;
        std::string folder;
    };
    // The callbacks share ownership, so one that comes after a time-out still has a record to
    // write to rather than a finished stack frame.
    auto build = std::make_shared<Build>();
    std::weak_ptr<QSCDADocumentShareItemSource> weakSelf = weak_from_this();
    // The result is stored before the signal, so the waiting thread wakes to a complete one.
    auto finish = [build](bool success, const BSErrorRef& error) {
        {
            std::lock_guard lock(build->mutex);
            build->success = success;
            build->error = error;
        }
        build->done.signal();
    };
    _loadShareDataWithHealthStore(_healthStore, [weakSelf, build, finish](bool loaded, const BSErrorRef& error) {
        auto self = weakSelf.lock();
        if (!self || !loaded) {
            finish(false, error);
            return;
        }
        auto folder = self->_makeTemporaryFolder();
        if (!folder) {
            finish(false, _simpleError("Unable to create temporary directory for exported Zovida Report."));
            return;
        }
        {
            std::lock_guard lock(self->_mutex);
            // Registered before the PDF is begun, so _removeArchives also clears the folder of an
            // export that fails or times out.
            self->_folders.push_back(*folder);
        }
        // Loading reports success only with the share data set, which is why the value is taken
        // without a test.
        const BSData xml = *self->shareData();
        self->_generatePDFforCDA(xml, *folder,
            [weakSelf, build, finish, xml, folder = *folder](
                bool generated, const std::optional<BSURL>& pdf, const BSErrorRef& pdfError) {
                if (!weakSelf.lock()) {
                    // Released meanwhile: what was made here goes too.
                    std::error_code code;
                    // The destructor may already have deleted the folder while the generator was
                    // still writing; remove_all accepts a path that is gone.
                    std::filesystem::remove_all(folder, code);
                    finish(false, pdfError);
                    return;
                }
                {
                    std::lock_guard lock(build->mutex);
                    build->xml = xml;
                    build->pdf = pdf;
                    build->folder = folder;
                }
                // Success requires the PDF's URL as well, which is what permits the dereference
                // before the archive is built.
                finish(generated && pdf, pdfError);
            });
    });
    BSErrorRef error;
    bool ready = build->done.wait(_timeout);
    BSData xml;
    std::optional<BSURL> pdf;
    std::string folder;
    {
        std::lock_guard lock(build->mutex);
        // After a time-out this stays false even if the build succeeds a moment later. The
        // time-out message also stands in for a failure that brought no error.
        ready = ready && build->success;
        error = ready ? nullptr
                      : (build->error ? build->error : _simpleError("The health report was not ready in time."));
        xml = build->xml;
        pdf = build->pdf;
        folder = build->folder;
    }
    // Capturing locals by reference works because _buildZipArchiveWithCDA calls its completion
    // before it returns.
    if (ready) {
        // The build goes on after a time-out and removes or registers what it makes.
        _buildZipArchiveWithCDA(xml, *pdf, folder, [&](bool success, const BSErrorRef& archiveError) {
            ready = success;
            error = archiveError;
        });
    }
    {
        std::lock_guard lock(_mutex);
        // A successful export stores null and so clears the error of an earlier one.
        _error = error;
    }
    if (!ready) return std::nullopt;
    return exportArchiveURL();
}

void QSCDADocumentShareItemSource::_loadShareDataWithHealthStore(
    const std::shared_ptr<QSHealthStore>& healthStore, Completion completion)
{
    // Data from the constructor or an earlier share completes at once, on the caller's thread.
    if (shareData()) {
        completion(true, nullptr);
        return;
    }
    std::weak_ptr<QSCDADocumentShareItemSource> weakSelf = weak_from_this();
    QSCDAFetchDetailedReport(_documentSample, healthStore,
        [weakSelf, completion = std::move(completion)](const std::optional<BSData>& data, const BSErrorRef& error) {
            auto self = weakSelf.lock();
            if (!self || !data) {
                completion(false, error);
                return;
            }
            {
                std::lock_guard lock(self->_mutex);
                self->_shareData = *data; // kept for every later share
            }
            completion(true, nullptr);
        });
}

void QSCDADocumentShareItemSource::_generatePDFforCDA(const BSData& xml, const std::string& folder,
    std::function<void(bool, const std::optional<BSURL>&, const BSErrorRef&)> completion)
{
    // The output folder is set on a copy, so _generator keeps its own settings from one export to
    // the next.
    QSCDAPDFGenerator generator = _generator;
    generator.setOutputDirectory(folder);
    generator.generatePDFForCDAXML(xml, std::move(completion));
}

void QSCDADocumentShareItemSource::_buildZipArchiveWithCDA(
    const BSData& xml, const BSURL& generatedPDF, const std::string& folder, Completion completion)
{
    const std::string archivePath = (std::filesystem::path(folder) / kArchiveName).string();
    {
        std::lock_guard lock(_mutex);
        // Set before the archive exists; item() returns it only once the build has reported
        // success.
        _exportArchiveURL = BSURL::fileURLWithPath(archivePath);
    }
    _QSArchiveCreator archive(archivePath, _QSArchiveTypeZip);
    if (!archive.archiveIsValid()) {
        completion(false, _simpleError("Unable to create archive for Zovida Record export."));
        return;
    }
    archive.addDataToArchive(xml, "health_report/report.xml");
    archive.addFileToArchive(generatedPDF.path(), "health_report/report.pdf");
    // The results of the two additions are not looked at, so validity is tested again here; the
    // archive is closed only if it still holds.
    const bool written = archive.archiveIsValid() && archive.closeArchive();
    // The PDF lives on inside the archive only.
    std::error_code code;
    // Runs after the archive is closed, and whether or not writing succeeded.
    std::filesystem::remove(generatedPDF.path(), code);
    if (!written) {
        completion(false, _simpleError("Unable to add files to archive for Zovida Record export"));
        return;
    }
    completion(true, nullptr);
}
