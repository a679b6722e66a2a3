/*
 * Runs the tab bar, records tab switches as user activities and leads the user through exporting
 * data. An export goes from verifyExportWithPresentingViewController to _beginExport, then through
 * _exportDidComplete to the share sheet, and ends in _endExport or _cleanUpExport. _exportResult
 * steers the steps between: 0 while no result is in, 1 once the export has finished, 2 after a
 * cancel. Tab changes, whether tapped or restored, pass through _addActivityForSwitchToIndex,
 * which stores the tab index that applyTransitionActivity later reads.
 */
#include "KZTabBarController.h"

#include "DQQueue.h"
#include "KZControllerManager.h"
#include "KZExportService.h"
#include "KZExportSource.h"
#include "KZRireriZataTabRootViewController.h"
#include "KZShellBundle.h"
#include "KZShellLog.h"
#include "KZTabBarTapObserver.h"
#include "KZUserActivityManager.h"
#include "TKActivityViewController.h"
#include "TKAlertController.h"
#include "TKNavigationController.h"

const std::string KZUserActivityRestorationIdentifier = "KZUserActivityRestorationIdentifier";
const std::string KZTabBarSetTabActivityKey = "_TabBarSetTabActivityKey";

namespace {

constexpr char KZExportSiblingShareExtension[] = "com.vornik.Zovida.Brevisk";

} // namespace

// The parameter has been moved from by the time the export service is made, so that initializer
// reads the member. _controllerManager therefore has to stay declared before _exportManager.
KZTabBarController::KZTabBarController(std::shared_ptr<KZControllerManager> controllerManager)
    : _controllerManager(std::move(controllerManager))
    , _exportManager(KZMakeExportService(_controllerManager))
{
    setUnownedDelegate(this);
    setRestorationIdentifier(KZUserActivityRestorationIdentifier);
}

void KZTabBarController::viewDidAppear(bool animated)
{
    _updateActivityForViewDidAppear();
    QSTabBarController::viewDidAppear(animated);
    _controllerManager->userActivityManager()->setRecordActivities(true);
    // Remembers the tab on show, so that a first tap on it already counts as a repeated tap in
    // didSelectViewController.
    setPreviousViewController(selectedViewController());
}

void KZTabBarController::verifyExportWithPresentingViewController(
    const std::shared_ptr<TKViewController>& presentingViewController)
{
    // The weak presenter doubles as the busy mark: while it is set and alive, further requests are
    // ignored. Each path that ends the dialogs must reset it, or no new prompt appears for as long
    // as that controller lives.
    if (!presentingViewController || _exportPresentingViewController.lock()) {
        return;
    }
    std::weak_ptr<KZTabBarController> weakSelf = std::static_pointer_cast<KZTabBarController>(shared_from_this());
    auto alert = TKAlertController::alertControllerWithTitle(
        KZLocalizedString("EXPORT_TITLE"), KZLocalizedString("EXPORT_PROMPT"), TKAlertControllerStyleAlert);
    alert->addAction(
        TKAlertAction::actionWithTitle(KZLocalizedString("CANCEL"), TKAlertActionStyleCancel, [weakSelf](const auto&) {
            if (auto self = weakSelf.lock()) self->_exportPresentingViewController.reset();
        }));
    alert->addAction(TKAlertAction::actionWithTitle(
        KZLocalizedString("EXPORT_YES"), TKAlertActionStyleDefault, [weakSelf](const auto&) {
            if (auto self = weakSelf.lock()) self->_beginExport();
        }));
    _exportPresentingViewController = presentingViewController;
    presentingViewController->presentViewController(alert, true);
}

void KZTabBarController::_beginExport()
{
    auto presenting = _exportPresentingViewController.lock();
    std::weak_ptr<KZTabBarController> weakSelf = std::static_pointer_cast<KZTabBarController>(shared_from_this());
    _isExporting = true;
    auto progress = TKAlertController::alertControllerWithTitle(KZLocalizedString("EXPORT_PREPARING_TITLE"),
        KZLocalizedString("EXPORT_PREPARING_MESSAGE"), TKAlertControllerStyleAlert);
    progress->addAction(
        TKAlertAction::actionWithTitle(KZLocalizedString("CANCEL"), TKAlertActionStyleCancel, [weakSelf](const auto&) {
            if (auto self = weakSelf.lock()) self->_progressCancelTapped();
        }));
    _progressAlert = progress;
    if (presenting) {
        presenting->presentViewController(progress, true);
    }
    // If the time runs out, the handler ends the task itself and marks it invalid, which keeps
    // _endExport from ending it a second time. The export is not cancelled here.
    _backgroundTask = TKApplication::sharedApplication()->beginBackgroundTaskWithName("Export", [weakSelf] {
        QSLogDefault().log("Background handler called. Not running background tasks anymore.");
        if (auto self = weakSelf.lock()) {
            TKApplication::sharedApplication()->endBackgroundTask(self->_backgroundTask);
            self->_backgroundTask = TKBackgroundTaskInvalid;
        }
    });
    // The error is not looked at; a missing archive URL is what stands for failure. The result
    // moves to the main queue because the completion handling changes alerts and export state.
    _exportManager->createExportFileWithCompletion(
        [weakSelf](const std::optional<BSURL>& archiveURL, const BSErrorRef&) {
            DQQueue::main()->async([weakSelf, archiveURL] {
                if (auto self = weakSelf.lock()) self->_exportDidComplete(archiveURL);
            });
        });
}

void KZTabBarController::_progressCancelTapped()
{
    // In state 1 the export is already finished, so the tap leads to sharing. In state 2 a cancel
    // is under way and another tap does nothing.
    switch (_exportResult) {
    case 1: _shareExportFileAndCleanUp(); break;
    case 0: {
        // Set before the cancel so that _exportDidComplete takes its cancel branch, even if the
        // archive was finished just before the tap.
        _exportResult = 2;
        _exportManager->cancelCurrentExport();
        // This alert has no actions, so the user cannot close it; _exportDidComplete takes it down
        // when the export reports back.
        auto cancelling = TKAlertController::alertControllerWithTitle(
            KZLocalizedString("EXPORT_CANCELING_TITLE"), "", TKAlertControllerStyleAlert);
        _cancellingAlert = cancelling;
        if (auto presenting = _exportPresentingViewController.lock()) {
            presenting->presentViewController(cancelling, true);
        }
        break;
    }
    default: break;
    }
}

void KZTabBarController::_exportDidComplete(const std::optional<BSURL>& archiveURL)
{
    std::weak_ptr<KZTabBarController> weakSelf = std::static_pointer_cast<KZTabBarController>(shared_from_this());
    switch (_exportResult) {
    case 2: {
        // A request that ended without an archive made no files to remove (the export removes
        // its own on failure; a request refused while another runs must not touch that one's).
        if (archiveURL) {
            _cleanUpExport();
        } else {
            _endExport();
        }
        auto cancelling = _cancellingAlert.lock();
        // Runs after the alert is dismissed, so a new prompt cannot start while the old alert is
        // still on screen.
        auto clear = [weakSelf] {
            if (auto self = weakSelf.lock()) self->_exportPresentingViewController.reset();
        };
        if (cancelling && cancelling->presentingViewController()) {
            cancelling->dismissViewControllerAnimated(true, clear);
        } else {
            clear();
        }
        break;
    }
    case 0: {
        // State and URL are stored before the dismissal, since _shareExportFileAndCleanUp reads
        // the URL only once the animation has ended.
        _exportResult = 1;
        _exportFileURL = archiveURL;
        // With the progress alert still up, share once it is gone; with nothing up any more,
        // share at once rather than wait for a tap on an alert that is not there.
        auto progress = _progressAlert.lock();
        if (progress && progress->presentingViewController()) {
            progress->dismissViewControllerAnimated(true, [weakSelf] {
                if (auto self = weakSelf.lock()) self->_shareExportFileAndCleanUp();
            });
        } else {
            _shareExportFileAndCleanUp();
        }
        break;
    }
    default: break;
    }
}

// With an archive and a presenter, the export state stays set until the sheet's handler runs.
// Without a presenter nobody can receive the archive, so it is removed at once. Without an archive
// the user gets the no-data alert, and the state is reset straight away as there are no files to
// remove.
void KZTabBarController::_shareExportFileAndCleanUp()
{
    auto presenting = _exportPresentingViewController.lock();
    std::weak_ptr<KZTabBarController> weakSelf = std::static_pointer_cast<KZTabBarController>(shared_from_this());
    auto clear = [weakSelf] {
        if (auto self = weakSelf.lock()) self->_exportPresentingViewController.reset();
    };
    if (_exportFileURL) {
        auto source = std::make_shared<KZExportSource>();
        source->setUrl(*_exportFileURL);
        source->setSubject(KZLocalizedString("EXPORT_SUBJECT"));
        auto share = std::make_shared<TKActivityViewController>(
            std::vector<TKActivityItemOrSource>{TKActivityItemOrSource(source)});
        share->setExcludedActivityTypes({KZExportSiblingShareExtension, TKActivityTypePostToFacebook,
            TKActivityTypePostToTwitter, TKActivityTypePostToWeibo, TKActivityTypePrint, TKActivityTypeAssignToContact,
            TKActivityTypeSaveToCameraRoll, TKActivityTypeAddToReadingList, TKActivityTypePostToFlickr,
            TKActivityTypePostToVimeo, TKActivityTypePostToTencentWeibo});
        // A share that failed keeps the archive (the sheet has told why); any other answer is done with it.
        share->setCompletionWithItemsHandler(
            [weakSelf](const TKActivityType&, bool, const std::vector<TKActivityItem>&, const BSErrorRef& error) {
                auto self = weakSelf.lock();
                if (!self) return;
                if (error) {
                    self->_endExport();
                } else {
                    self->_cleanUpExport();
                }
            });
        if (presenting) {
            presenting->presentViewController(share, true, clear);
        } else {
            _cleanUpExport();
        }
        return;
    }
    auto alert = TKAlertController::alertControllerWithTitle(
        KZLocalizedString("EXPORT_TITLE"), KZLocalizedString("EXPORT_NO_DATA"), TKAlertControllerStyleAlert);
    alert->addAction(TKAlertAction::actionWithTitle(KZLocalizedString("OK"), TKAlertActionStyleCancel, nullptr));
    if (presenting) {
        presenting->presentViewController(alert, true, clear);
    } else {
        clear();
    }
    _endExport();
}

// Ends the export and removes its files, whereas _endExport alone leaves them in place.
void KZTabBarController::_cleanUpExport()
{
    _endExport();
    _exportManager->cleanupExportFilesWithError(nullptr);
}

// _beginExport does not set _exportResult itself and relies on the 0 written here; a leftover 1
// would make the next completion fall through to the default case.
void KZTabBarController::_endExport()
{
    _isExporting = false;
    _exportResult = 0;
    _exportFileURL.reset();
    if (_backgroundTask != TKBackgroundTaskInvalid) {
        TKApplication::sharedApplication()->endBackgroundTask(_backgroundTask);
    }
    _backgroundTask = TKBackgroundTaskInvalid;
}

bool KZTabBarController::shouldSelectViewController(
    TKTabBarController&, const std::shared_ptr<TKViewController>& viewController)
{
    // Refuses only a tap on _noDoubleTapViewController while it is selected. Coming to it from
    // another tab is allowed, and other tabs can be tapped again.
    return !(
        viewController && viewController == _noDoubleTapViewController && viewController == selectedViewController());
}

void KZTabBarController::didSelectViewController(
    TKTabBarController&, const std::shared_ptr<TKViewController>& viewController)
{
    _addActivityForSwitchToIndex(selectedIndex());
    // Must be compared before the previous controller is updated below, or every tap would look
    // like a repeated one.
    if (viewController && viewController == previousViewController()) {
        if (auto observer = std::dynamic_pointer_cast<KZTabBarTapObserver>(viewController)) {
            observer->didTapTabBarIcon();
        }
    }
    setPreviousViewController(viewController);
}

// For a navigation controller this is the bottom of its stack, not the screen on top; an empty
// stack gives null.
std::shared_ptr<TKViewController> KZTabBarController::_rootScreenOfTab(
    const std::shared_ptr<TKViewController>& tab) const
{
    if (auto navigation = std::dynamic_pointer_cast<TKNavigationController>(tab)) {
        const auto& stack = navigation->viewControllers();
        return stack.empty() ? nullptr : stack.front();
    }
    return tab;
}

void KZTabBarController::_updateActivityForViewDidAppear()
{
    _controllerManager->userActivityManager()->changeActivityForResponder(this, BSValue(), std::nullopt, std::nullopt);
    _addActivityForSwitchToIndex(selectedIndex());
}

void KZTabBarController::_addActivityForSwitchToIndex(uint64_t index)
{
    const auto& tabs = viewControllers();
    // Guards the access below: index 0 with no tabs yet, for example, records nothing.
    if (index >= tabs.size()) {
        return;
    }
    auto responder = KZUserActivityResponderForController(_rootScreenOfTab(tabs[index]));
    _controllerManager->userActivityManager()->transitionActivityForResponder(
        this, responder, BSValue::dictionary({{KZTabBarSetTabActivityKey, BSValue(index)}}));
}

void KZTabBarController::applyChangeActivity(const BSValue&) { }

KZUserActivityResponderRef KZTabBarController::applyTransitionActivity(const BSValue& activity)
{
    if (!activity.contains(KZTabBarSetTabActivityKey)) {
        return nullptr;
    }
    auto index = activity.get(KZTabBarSetTabActivityKey).asUInt64();
    // The index comes from a stored activity and may not fit the present tabs. With four tabs, 3
    // is accepted and 4 returns null without changing the selection.
    if (!index || *index >= viewControllers().size()) {
        return nullptr;
    }
    setSelectedIndex(*index);
    auto responder = KZUserActivityResponderForController(_rootScreenOfTab(selectedViewController()));
    _addActivityForSwitchToIndex(*index);
    return responder;
}

void KZTabBarController::encodeRestorableStateWithCoder(TKCoder& coder)
{
    QSTabBarController::encodeRestorableStateWithCoder(coder);
    _controllerManager->userActivityManager()->encodeRestorableStateWithCoder(coder);
}

void KZTabBarController::decodeRestorableStateWithCoder(const TKCoder& coder)
{
    QSTabBarController::decodeRestorableStateWithCoder(coder);
    _controllerManager->userActivityManager()->decodeRestorableStateWithCoder(coder);
}

// Each locator level adds two entries, an empty dictionary and then the tab index, the same order
// of change and transition as in _updateActivityForViewDidAppear. For a single locator 2 at
// startAt 0 the result is an empty dictionary followed by one holding index 2. Later locators are
// handed to the tab's root controller class.
BSValueArray KZTabBarController::activitiesForLevelLocators(const BSValueArray& locators, uint64_t startAt)
{
    if (startAt >= locators.size()) {
        return {};
    }
    BSValueArray tail;
    if (startAt + 1 < locators.size()) {
        tail = KZRireriZataTabRootViewController::activitiesForLevelLocators(locators, startAt + 1);
    }
    // Inserted at the front one after the other, so the entry put in last comes first.
    tail.insert(tail.begin(), BSValue::dictionary({{KZTabBarSetTabActivityKey, locators[startAt]}}));
    tail.insert(tail.begin(), BSValue::dictionary());
    return tail;
}
