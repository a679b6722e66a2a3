/*
 * Runs the import of clinical documents from a local file, one import at a time. The file is read
 * and its documents validated on a background queue; the main queue then shows an alert, a picker
 * or both, and the chosen documents are saved to the health store. A shared record holds the
 * running session and keeps it alive while alerts and picker refer to it weakly. A path that
 * finishes must therefore reach _endImport, or later imports are refused.
 */
#include "KZDocumentImportSession.h"

#include "BSNoDestructor.h"
#include "BSStringWithFormat.h"
#include "DQQueue.h"
#include "KZControllerManager.h"
#include "KZRecordsSupport.h"
#include "KZShellLog.h"
#include "KZUsageCounters.h"
#include "KZUserActivityManager.h"
#include "QSDocumentPickerViewController.h"
#include "QSFormatting.h"
#include "QSHealthStore.h"
#include "QSNavigationController.h"
#include "QSSource.h"
#include "TKAlertController.h"
#include "TKBarButtonItem.h"
#include "TKNavigationItem.h"
#include "_QSUserActivity.h"

#include <mutex>

namespace {

// The usage counters of clinical-document imports.
constexpr char kCounterImported[] = "com.vornik.health.cda.import.documents";
// Counts the documents that became samples, while the counter above takes all that were found.
// With 5 found, 4 valid and 3 chosen and saved, imported grows by 5, validated by 4, accepted by 3
// and saved by 3.
constexpr char kCounterValidated[] = "com.vornik.health.cda.import.validated";
// Grows by one for an import with no usable document, not by a number of documents.
constexpr char kCounterEmpty[] = "com.vornik.health.cda.import.empty";
constexpr char kCounterAccepted[] = "com.vornik.health.cda.import.accepted";
constexpr char kCounterSaved[] = "com.vornik.health.cda.import.saved";
// Grows by the whole chosen count, since the documents are saved in one call with one result.
constexpr char kCounterFailed[] = "com.vornik.health.cda.import.failed";

// A counter without a value starts from 0. Reading and writing are separate calls, so additions
// from two threads could overwrite each other; keep the calls on the main queue.
void KZAddToUsageCounter(const char* name, int64_t amount)
{
    KZUsageCounterSetValue(name, KZUsageCounterValue(name).value_or(0) + amount);
}

// The mutex guards both fields. The limits outlive a session: ending an import clears only the
// session.
struct KZRunningImport {
    std::mutex mutex;
    std::shared_ptr<KZDocumentImportSession> session;
    std::optional<_QSCDADocumentCollectionImporter::Limits> limits;
};

KZRunningImport& runningImport()
{
    static BSNoDestructor<KZRunningImport> running;
    return *running;
}

} // namespace

// True means only that the import has started; its outcome reaches the person through alerts and
// the picker. False means the URL was refused or another import is still running.
bool KZDocumentImportSession::importDocumentWithURL(const BSURL& url,
    const std::shared_ptr<TKViewController>& rootViewController,
    const std::shared_ptr<KZControllerManager>& controllerManager)
{
    // Only a local file is read: anything else would be fetched or guessed at.
    if (!url.isFileURL() || url.path().empty()) {
        QSLogTellavore().error("Refusing to import %@: only files can be imported", url.absoluteString());
        return false;
    }
    std::shared_ptr<KZDocumentImportSession> session;
    {
        auto& running = runningImport();
        std::lock_guard lock(running.mutex);
        // Checked and set under one lock, so of two simultaneous calls only one can start.
        if (running.session) return false;
        session = std::make_shared<KZDocumentImportSession>(rootViewController, controllerManager);
        running.session = session;
    }
    // Called after the lock is released, because the reading takes the same mutex to fetch the
    // limits.
    session->_importDocumentWithURL(url);
    return true;
}

std::shared_ptr<KZDocumentImportSession> KZDocumentImportSession::_runningImport()
{
    auto& running = runningImport();
    std::lock_guard lock(running.mutex);
    return running.session;
}

// Takes effect for readings that start afterwards, as each copies the limits first; an empty value
// brings back the importer's defaults.
void KZDocumentImportSession::_setImporterLimits(std::optional<_QSCDADocumentCollectionImporter::Limits> limits)
{
    auto& running = runningImport();
    std::lock_guard lock(running.mutex);
    running.limits = limits;
}

// Clears whichever session is registered, without checking who calls, so call it once, at the end
// of an import. It also drops the reference that kept the session alive: a block that still needs
// the session must hold its own.
void KZDocumentImportSession::_endImport()
{
    auto& running = runningImport();
    std::lock_guard lock(running.mutex);
    running.session = nullptr;
}

KZDocumentImportSession::KZDocumentImportSession(
    std::shared_ptr<TKViewController> rootViewController, std::shared_ptr<KZControllerManager> controllerManager)
    : _rootViewController(std::move(rootViewController))
    , _controllerManager(std::move(controllerManager))
{
}

// The total counts each document the importer hands over, the list only those that became samples,
// so their difference is the number of invalid ones.
KZDocumentImportSession::Reading KZDocumentImportSession::_readDocumentsAtPath(const std::string& path, BSDate now)
{
    _QSCDADocumentCollectionImporter::Limits limits;
    {
        auto& running = runningImport();
        std::lock_guard lock(running.mutex);
        if (running.limits) limits = *running.limits;
    }
    Reading reading;
    _QSCDADocumentCollectionImporter importer(path, limits);
    reading.error = importer.enumerateDocumentsUsingBlock([&](const BSData& data, bool&) {
        ++reading.total;
        // The import moment, not a date of the document, is the sample's time.
        if (auto sample = QSCDADocumentSample::CDADocumentSampleWithData(data, now, now, BSValue(), nullptr))
            reading.documents.push_back(sample);
    });
    reading.passwordProtected = importer.archiveIsPasswordProtected();
    return reading;
}

void KZDocumentImportSession::_importDocumentWithURL(const BSURL& url)
{
    // Reading and validating may take a while on a large archive: off the main thread.
    auto self = shared_from_this();
    const std::string path = url.path();
    DQQueue::global(DQQueuePriorityHigh)->async([self, path] {
        // The time is taken once per file, so the samples from one archive share the same moment.
        Reading reading = _readDocumentsAtPath(path, BSDate::now());
        // The block is mutable so that the reading can be moved on; in a const capture the move
        // would turn into a copy of the document list.
        DQQueue::main()->async(
            [self, reading = std::move(reading)]() mutable { self->_didReadDocuments(std::move(reading)); });
    });
}

// The order of the cases matters. Nothing found comes first, then nothing valid, and both end the
// import once the alert is confirmed. Damage is tested before invalid documents: with 3 valid of
// 5, a damaged archive reports the 3, an intact one reports 2 of 5. Both then go on to the picker
// with the valid documents.
void KZDocumentImportSession::_didReadDocuments(Reading reading)
{
    if (reading.error) QSLogTellavore().error("Clinical-document import: %@", reading.error->description());
    _documents = std::move(reading.documents);
    const auto total = reading.total;
    const auto valid = static_cast<int64_t>(_documents.size());
    KZAddToUsageCounter(kCounterImported, total);
    KZAddToUsageCounter(kCounterValidated, valid);
    // Runs when the alert is confirmed, so a new import is refused for as long as the alert is
    // open.
    auto end = [] { _endImport(); };
    if (total == 0) {
        KZAddToUsageCounter(kCounterEmpty, 1);
        _importAlertWithMessage(KZRecordsLocalizedString(reading.passwordProtected ? "CDA_IMPORT_PASSWORD_PROTECTED"
                                                                                   : "CDA_IMPORT_NO_DOCUMENTS"),
            end);
    } else if (valid == 0) {
        KZAddToUsageCounter(kCounterEmpty, 1);
        _importAlertWithMessage(KZRecordsLocalizedString("CDA_IMPORT_NO_VALID_DOCUMENTS"), end);
    } else if (reading.incomplete()) {
        // A weak reference is enough, as the running-import record owns the session until
        // _endImport.
        std::weak_ptr<KZDocumentImportSession> weakSelf = weak_from_this();
        _importAlertWithMessage(BSStringWithFormat(KZRecordsLocalizedString("CDA_IMPORT_DAMAGED_ARCHIVE %@"),
                                    QSLocalizedStringForNumberWithTemplate(static_cast<double>(valid), 1)),
            [weakSelf] {
                if (auto self = weakSelf.lock()) self->_importPicker();
            });
    } else if (valid < total) {
        std::weak_ptr<KZDocumentImportSession> weakSelf = weak_from_this();
        _importAlertWithMessage(BSStringWithFormat(KZRecordsLocalizedString("CDA_IMPORT_SOME_INVALID_DOCUMENTS %@ %@"),
                                    QSLocalizedStringForNumberWithTemplate(static_cast<double>(total - valid), 1),
                                    QSLocalizedStringForNumberWithTemplate(static_cast<double>(total), 1)),
            [weakSelf] {
                if (auto self = weakSelf.lock()) self->_importPicker();
            });
    } else {
        _importPicker();
    }
}

// The handler runs only when the person confirms. If there is no controller to present on, it
// never runs and the import ends here instead.
void KZDocumentImportSession::_importAlertWithMessage(const std::string& message, std::function<void()> doneHandler)
{
    auto alert = TKAlertController::alertControllerWithTitle(
        KZRecordsLocalizedString("CDA_IMPORT_ALERT_TITLE"), message, TKAlertControllerStyleAlert);
    alert->addAction(TKAlertAction::actionWithTitle(KZRecordsLocalizedString("OK"), TKAlertActionStyleDefault,
        [doneHandler = std::move(doneHandler)](const std::shared_ptr<TKAlertAction>&) {
            if (doneHandler) doneHandler();
        }));
    if (auto top = _topmostViewController()) {
        top->presentViewController(alert, true);
    } else {
        _endImport(); // nothing to show it on
    }
}

// Opens with the valid documents only. The import stays registered while the picker is open, until
// cancelling or saving ends it.
void KZDocumentImportSession::_importPicker()
{
    auto picker = std::make_shared<QSDocumentPickerViewController>(_documents, 2);
    picker->setSource(QSSource::defaultSource());
    std::weak_ptr<KZDocumentImportSession> weakSelf = weak_from_this();
    auto item = picker->navigationItem();
    item->setLeftBarButtonItem(std::make_shared<TKBarButtonItem>(
        TKBarButtonSystemItemCancel, [weakSelf](const std::shared_ptr<TKBarButtonItem>&) {
            if (auto self = weakSelf.lock()) self->_dismiss();
        }));
    auto importButton = std::make_shared<TKBarButtonItem>(KZRecordsLocalizedString("CDA_IMPORT_DOCUMENT_IMPORT"),
        TKBarButtonItemStylePlain, [weakSelf](const std::shared_ptr<TKBarButtonItem>&) {
            if (auto self = weakSelf.lock()) self->_addAction();
        });
    // With exactly 1 document the button starts enabled; with 3 it starts disabled until the
    // picker reports a choice.
    importButton->setEnabled(_documents.size() == 1);
    item->setRightBarButtonItem(importButton);
    picker->setTitle(KZRecordsLocalizedString("CDA_IMPORT_DOCUMENT_TITLE"));
    // The button follows the person's choice in the picker.
    std::weak_ptr<TKBarButtonItem> weakButton = importButton;
    picker->setEnabledSamplesChangedHandler([weakButton](QSDocumentPickerViewController& changed) {
        if (auto button = weakButton.lock()) button->setEnabled(!changed.enabledSamples().empty());
    });
    // The session keeps only a weak reference; the navigation controller made below holds the
    // picker, so it goes away with the screen.
    _documentPickerViewController = picker;
    auto navigation = std::make_shared<QSNavigationController>(picker);
    if (auto top = _topmostViewController()) {
        top->presentViewController(navigation, true);
    } else {
        _endImport();
    }
}

// An empty choice, or a picker that is already gone, closes the import without counting anything
// as accepted.
void KZDocumentImportSession::_addAction()
{
    auto picker = _documentPickerViewController.lock();
    const auto chosen = picker ? picker->enabledSamples() : std::vector<std::shared_ptr<QSCDADocumentSample>>{};
    if (chosen.empty()) {
        _dismiss();
        return;
    }
    const auto count = static_cast<int64_t>(chosen.size());
    KZAddToUsageCounter(kCounterAccepted, count);
    std::vector<QSObjectRef> objects(chosen.begin(), chosen.end());
    // Held strongly, unlike in the button handlers, so the session lasts until the store has
    // answered.
    auto self = shared_from_this();
    _controllerManager->healthStore()->saveObjects(objects, [self, count](bool success, const BSErrorRef& error) {
        DQQueue::main()->async([self, count, success, error] {
            if (success) {
                KZAddToUsageCounter(kCounterSaved, count);
                // The import is over once the data is saved, so another may start while the picker
                // is still closing. The block's own reference keeps the session usable below.
                _endImport();
                auto top = self->_topmostViewController();
                auto presenter = top ? top->presentingViewController() : nullptr;
                if (!presenter) return;
                // Copied out so that the completion works without the session, which may be gone
                // when the dismissal finishes.
                auto root = self->_rootViewController;
                auto manager = self->_controllerManager;
                presenter->dismissViewControllerAnimated(true, [presenter, root, manager] {
                    // The jump to the documents happens only if the picker was presented directly
                    // on the root; over another screen, that screen just stays.
                    if (presenter != root || !manager->userActivityManager()) return;
                    manager->userActivityManager()->restoreFromUserActivity(
                        _QSCreateActivityForSampleType(KZCDADocumentType()));
                });
                return;
            }
            KZAddToUsageCounter(kCounterFailed, count);
            // Without an error there is no message to show, so the picker simply closes.
            if (!error) {
                self->_dismiss();
                return;
            }
            // The import is still registered here, so the session lives until the alert is
            // confirmed and _dismiss ends it.
            std::weak_ptr<KZDocumentImportSession> weakSelf = self;
            self->_importAlertWithMessage(error->localizedDescription(), [weakSelf] {
                if (auto session = weakSelf.lock()) session->_dismiss();
            });
        });
    });
}

void KZDocumentImportSession::_dismiss()
{
    auto self = shared_from_this();
    // Queued even when already on the main queue, so the button or alert handler that called
    // returns first.
    DQQueue::main()->async([self] {
        // With nothing presented the topmost controller is the root itself, which must stay; the
        // import still ends below.
        if (auto top = self->_topmostViewController(); top && top != self->_rootViewController)
            top->dismissViewControllerAnimated(true);
        _endImport();
    });
}

// Follows the chain of presented controllers to its end, so a new one lands on top of whatever is
// open. Without a root the result is null, and the presenting methods then end the import.
std::shared_ptr<TKViewController> KZDocumentImportSession::_topmostViewController() const
{
    auto top = _rootViewController;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    return top;
}
