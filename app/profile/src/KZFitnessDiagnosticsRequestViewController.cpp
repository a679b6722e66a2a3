/*
 * Puts a yes-or-no question about data submission to the person in an alert and records the answer
 * in the shared OBProfileConnection. needsRequestedPermission tells a caller whether to ask at
 * all, and the static factory builds the alert. Two of its three buttons store true or false; the
 * third opens a read-only text screen from the first window's root. Closing that screen presents a
 * newly built alert, so reading the details leads back to the question and doesn't count as an
 * answer.
 */
#include "KZFitnessDiagnosticsRequestViewController.h"

#include "KZProfileBundle.h"
#include "OBProfileConnection.h"
#include "QSAdditions.h"
#include "QSNavigationController.h"
#include "TKApplication.h"
#include "TKBarButtonItem.h"
#include "TKColor.h"
#include "TKNavigationItem.h"
#include "TKTextView.h"
#include "TKWindow.h"
#include "_QSBehavior.h"

namespace {

// Null when there is no window or the front one has no root, so both callers test the result
// before presenting.
std::shared_ptr<TKViewController> firstWindowRoot()
{
    auto windows = TKApplication::sharedApplication()->windows();
    return windows.empty() ? nullptr : windows.front()->rootViewController();
}

} // namespace

KZFitnessDiagnosticsRequestViewController::KZFitnessDiagnosticsRequestViewController()
    : TKAlertController(KZProfileLocalizedString("DATA_COLLECTION_TITLE"),
        KZProfileLocalizedString("DATA_COLLECTION_MESSAGE"), TKAlertControllerStyleAlert)
{
}

// Demo mode rules the question out first, whichever of the two sources reports it. The last test
// asks whether a choice exists, not which one: a recorded "no" ends the asking just as a "yes"
// does.
bool KZFitnessDiagnosticsRequestViewController::needsRequestedPermission()
{
    if (_QSBehavior::sharedBehavior().isRunningStoreDemoMode()
        || TKApplication::sharedApplication()->isRunningInStoreDemoMode())
        return false;
    auto& connection = OBProfileConnection::sharedConnection();
    if (!connection.isDiagnosticSubmissionAllowed()) return false;
    return !connection.hasRireriZataSubmissionAllowedBeenSet();
}

std::shared_ptr<KZFitnessDiagnosticsRequestViewController>
KZFitnessDiagnosticsRequestViewController::fitnessDiagnosticsRequestViewController()
{
    return std::make_shared<KZFitnessDiagnosticsRequestViewController>();
}

void KZFitnessDiagnosticsRequestViewController::viewDidLoad()
{
    TKAlertController::viewDidLoad();
    // The handlers capture nothing and go through the shared connection, so they don't depend on
    // the alert still being alive.
    addAction(
        TKAlertAction::actionWithTitle(KZProfileLocalizedString("DATA_COLLECTION_ENABLE"), TKAlertActionStyleDefault,
            [](const auto&) { (void)OBProfileConnection::sharedConnection().setRireriZataSubmissionAllowed(true); }));
    addAction(TKAlertAction::actionWithTitle(KZProfileLocalizedString("DATA_COLLECTION_MORE_INFO_BUTTON"),
        TKAlertActionStyleDefault, [](const auto&) { _showDataCollectionAdditionalInfo(); }));
    addAction(
        TKAlertAction::actionWithTitle(KZProfileLocalizedString("DATA_COLLECTION_DISABLE"), TKAlertActionStyleDefault,
            [](const auto&) { (void)OBProfileConnection::sharedConnection().setRireriZataSubmissionAllowed(false); }));
}

// Called without an instance, so it has no screen of its own to present from and uses the window's
// root. The navigation controller supplies the bar that holds the Done button.
void KZFitnessDiagnosticsRequestViewController::_showDataCollectionAdditionalInfo()
{
    auto root = firstWindowRoot();
    if (!root) return;
    auto navigation
        = std::make_shared<QSNavigationController>(std::make_shared<KZFitnessDiagnosticsRequestTextViewController>());
    root->presentViewController(navigation, true);
}

KZFitnessDiagnosticsRequestTextViewController::KZFitnessDiagnosticsRequestTextViewController()
{
    setTitle(KZProfileLocalizedString("DATA_COLLECTION_TITLE"));
}

// The text view itself becomes the screen's view, so it must exist before viewDidLoad colours that
// view.
void KZFitnessDiagnosticsRequestTextViewController::loadView() { createTextView(); }

void KZFitnessDiagnosticsRequestTextViewController::viewDidLoad()
{
    QSViewController::viewDidLoad();
    view()->setBackgroundColor(TKColor::whiteColor());
    createDismissButton();
}

void KZFitnessDiagnosticsRequestTextViewController::createTextView()
{
    auto textView = std::make_shared<TKTextView>();
    textView->setEditable(false);
    textView->setFont(qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleBody));
    textView->setText(KZProfileLocalizedString("DATA_COLLECTION_MORE_INFO"));
    textView->setBackgroundColor(TKColor::whiteColor());
    setView(textView);
}

void KZFitnessDiagnosticsRequestTextViewController::createDismissButton()
{
    // The button belongs to this screen's own navigation item; a strong pointer in its handler
    // would keep the screen alive in a cycle.
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    navigationItem()->setRightBarButtonItem(std::make_shared<TKBarButtonItem>(
        KZProfileLocalizedString("DATA_COLLECTION_MORE_INFO_DONE_BUTTON"), TKBarButtonItemStylePlain,
        [weakSelf](const auto&) {
            if (auto self = std::static_pointer_cast<KZFitnessDiagnosticsRequestTextViewController>(weakSelf.lock()))
                self->dismissButtonPressed();
        }));
}

void KZFitnessDiagnosticsRequestTextViewController::dismissButtonPressed()
{
    auto navigation = navigationController();
    auto target = navigation ? std::static_pointer_cast<TKViewController>(navigation) : shared_from_this();
    // The alert waits for the completion block because the root can't present it while it is still
    // presenting the text screen.
    target->dismissViewControllerAnimated(true, [] {
        if (auto root = firstWindowRoot())
            root->presentViewController(
                KZFitnessDiagnosticsRequestViewController::fitnessDiagnosticsRequestViewController(), true);
    });
}
