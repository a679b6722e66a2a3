/*
 * Shows the stored Medical ID, or a table that offers to create one and, where registration is
 * available, to sign up as an organ donor. A fetch starts when the screen appears or the app
 * returns to the foreground; a record found pushes a viewer over the table, otherwise the
 * introduction row leads to an editor. Viewer and editor report back through the same delegate
 * methods, which keep the record in memory and the flag for an unsaved one in step. Table rows are
 * worked out afresh from that state on a reload, so state has to change before the table is
 * reloaded.
 */
#include "KZMedicalIDViewController.h"

#include "BSNotificationCenter.h"
#include "DQQueue.h"
#include "KZControllerManager.h"
#include "KZProfileBundle.h"
#include "KZShellBundle.h"
#include "KZShellLog.h"
#include "KZUserActivityManager.h"
#include "PCContactStore.h"
#include "QSAdditions.h"
#include "QSHealthStore.h"
#include "QSNavigationController.h"
#include "QSOrganDonationConnectionManager.h"
#include "QSOrganDonationViewControllers.h"
#include "QSPersonNameComponents.h"
#include "QSSendaraFrameworkBundle.h"
#include "QSUIFunctions.h"
#include "TKApplication.h"
#include "TKAttributedString.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKImage.h"
#include "TKLabel.h"
#include "TKNavigationBar.h"
#include "TKNavigationItem.h"
#include "TKTabBarItem.h"

namespace {

std::string S(const std::string& key) { return QSSendaraLocalizedString(key); }

// The Medical ID keys a card fills.
std::vector<std::string> contactKeysToLoadForMedicalID()
{
    return {PCContactGivenNameKey, PCContactFamilyNameKey, PCContactBirthdayKey, PCContactPhoneNumbersKey};
}

} // namespace

// Fills in only what the card can supply and leaves the other fields of the record as they were.
// No card at all changes nothing.
void loadDataFromContact(_QSMedicalIDData& medicalID, const std::optional<PCContact>& contact)
{
    if (!contact) return;
    const std::string name = QSLocalizedStringFromPersonNameComponents(
        {contact->givenName, contact->familyName}, QSPersonNameComponentsFormatterStyleMedium);
    if (!name.empty()) medicalID.name = name;
    // A contact's birthday may lack a year, and no age follows from such a date. A card with a
    // name and 14 March without a year therefore fills the name only.
    if (contact->birthday && contact->birthday->year() != BSDateComponentUndefined)
        medicalID.gregorianBirthday = contact->birthday;
}

KZMedicalIDViewController::KZMedicalIDViewController(
    std::shared_ptr<QSHealthStore> healthStore, std::shared_ptr<KZControllerManager> controllerManager)
    : _healthStore(std::move(healthStore))
    , _controllerManager(std::move(controllerManager))
{
    // Title and tab images are set here and not in viewDidLoad because the tab bar shows them
    // before this screen's view is loaded. The title is used again for the viewer and for the
    // recorded activity.
    setTitle(KZProfileLocalizedString("MEDICAL_ID"));
    auto item = tabBarItem();
    item->setImage(KZImageNamed("medical_ID"));
    item->setSelectedImage(KZImageNamed("medical_ID_selected"));
}

KZMedicalIDViewController::~KZMedicalIDViewController()
{
    // The observer exists only once viewDidLoad has run; a screen that was never shown has nothing
    // to remove.
    if (_foregroundObserver) BSNotificationCenter::defaultCenter().removeObserver(_foregroundObserver);
}

void KZMedicalIDViewController::viewDidLoad()
{
    QSViewController::viewDidLoad();
    // The title: the framework's glyph, a space and "Medical ID", in white.
    auto titleLabel = std::make_shared<TKLabel>();
    TKTextAttributes attributes(
        qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleHeadline), TKColor::whiteColor());
    const auto glyph = QSSendaraImageNamed("medicalid_header_glyph");
    // Without the glyph the title falls back to the text alone, with the same font and colour and
    // no leading space.
    auto text = std::make_shared<TKAttributedString>(glyph
            ? qs_attributedStringPrefixedWithImage(" " + S("medical_id_title"),
                glyph->imageWithTintColor(TKColor::whiteColor()), QSUIRoundToScreenScale(-3.5), attributes)
            : TKAttributedString(S("medical_id_title"), attributes));
    titleLabel->setAttributedText(text);
    // Sizing comes after the text is set, since the label takes its size from it.
    titleLabel->sizeToFit();
    navigationItem()->setTitleView(titleLabel);

    _tableView = std::make_shared<TKTableView>(view()->bounds(), TKTableViewStyleGrouped);
    _tableView->setAutoresizingMask(TKViewAutoresizingFlexibleWidth | TKViewAutoresizingFlexibleHeight);
    _tableView->setEstimatedRowHeight(240);
    // shared_from_this works only once a shared_ptr owns the object, so this can't move into the
    // constructor.
    auto self = std::static_pointer_cast<KZMedicalIDViewController>(shared_from_this());
    _tableView->setDataSource(self);
    _tableView->setDelegate(self);
    view()->addSubview(_tableView);
    view()->setTintColor(QSMedicalIDKeyColor());

    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    // Coming back from the background doesn't run viewWillAppear, so a record that was stored
    // meanwhile would otherwise go unnoticed while this screen stays in front.
    _foregroundObserver = BSNotificationCenter::defaultCenter().addWeakObserver(weakSelf,
        TKApplicationWillEnterForegroundNotification, nullptr, DQQueue::main(), [weakSelf](const BSNotification&) {
            if (auto self = std::static_pointer_cast<KZMedicalIDViewController>(weakSelf.lock()))
                self->_reloadMedicalIDDataIfNecessary();
        });
}

void KZMedicalIDViewController::viewWillAppear(bool animated)
{
    QSViewController::viewWillAppear(animated);
    // The bar belongs to the navigation controller and is shared with the other screens on its
    // stack, so its look is set again whenever this one appears.
    if (auto navigation = navigationController()) {
        auto bar = navigation->navigationBar();
        bar->setBarStyle(TKBarStyleBlack);
        bar->setBarTintColor(QSMedicalIDKeyColor());
        bar->setTranslucent(false);
        bar->setTintColor(TKColor::whiteColor());
    }
    _reloadMedicalIDDataIfNecessary();
}

void KZMedicalIDViewController::viewDidAppear(bool animated)
{
    QSViewController::viewDidAppear(animated);
    _recordActivity();
}

void KZMedicalIDViewController::_recordActivity()
{
    // Shared by this screen's own appearance, the viewer's or editor's appearance and
    // applyChangeActivity. Without a controller manager or an activity manager nothing is
    // recorded.
    if (_controllerManager && _controllerManager->userActivityManager()) {
        _controllerManager->userActivityManager()->changeActivityForResponder(this, BSValue(), title(), std::nullopt);
    }
}

void KZMedicalIDViewController::applyChangeActivity(const BSValue&) { _recordActivity(); }

KZUserActivityResponderRef KZMedicalIDViewController::applyTransitionActivity(const BSValue&) { return nullptr; }

// Does nothing when a record is in memory, a fetch is running or there is no store, so an
// appearance and a foreground notice close together start one fetch. After a failed or empty
// answer the record is still missing, and the next appearance tries again.
void KZMedicalIDViewController::_reloadMedicalIDDataIfNecessary()
{
    if (_medicalIDData || _loadingMedicalID || !_healthStore) return;
    // The flag goes up before the reload because numberOfSectionsInTableView returns 0 while it is
    // set. The table is then blank during the fetch and doesn't offer to create a record that may
    // already exist.
    _loadingMedicalID = true;
    if (_tableView) _tableView->reloadData();
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    _healthStore->fetchMedicalIDDataWithCompletion(
        [weakSelf](const std::optional<_QSMedicalIDData>& data, const BSErrorRef& error) {
            // The state and the table are touched on the main queue only. Data and error are
            // copied into the block because the references may not outlive the completion call,
            // and the screen is looked up inside it since it can disappear in between.
            DQQueue::main()->async([weakSelf, data, error] {
                auto self = std::static_pointer_cast<KZMedicalIDViewController>(weakSelf.lock());
                if (!self) return;
                // Must be cleared before the reload below, or the table would still report no
                // sections.
                self->_loadingMedicalID = false;
                self->_medicalIDData = data;
                // A stored Medical ID that cannot be read is not the same as none.
                self->_medicalIDUnreadable = error != nullptr;
                if (error) QSLogTellavore().error("The Medical ID cannot be read: %@", error->description());
                // With a record the viewer covers the table, so the reload is needed only when
                // there is none.
                if (data) {
                    self->_showMedicalIDView();
                } else if (self->_tableView) {
                    self->_tableView->reloadData();
                }
            });
        });
}

// Puts the viewer on the stack so that it passes for this screen: no animation, no back button,
// and the same title, title view and tab images.
void KZMedicalIDViewController::_showMedicalIDView()
{
    auto viewer = std::make_shared<QSMedicalIDViewController>(false, false, true);
    viewer->setHealthStore(_healthStore);
    viewer->setAllowsEditing(true);
    viewer->setDelegate(std::static_pointer_cast<KZMedicalIDViewController>(shared_from_this()));
    viewer->setMedicalID(_medicalIDData.value_or(_QSMedicalIDData()));
    // Delete is offered only for a record that isn't waiting for its first save.
    viewer->setShowsDeleteButton(!_medicalIDIsNew);
    viewer->setTitle(title());
    viewer->tabBarItem()->setImage(tabBarItem()->image());
    viewer->tabBarItem()->setSelectedImage(tabBarItem()->selectedImage());
    viewer->navigationItem()->setTitleView(navigationItem()->titleView());
    viewer->navigationItem()->setHidesBackButton(true);
    if (auto navigation = navigationController()) navigation->pushViewController(viewer, false);
}

void KZMedicalIDViewController::_createMedicalIDDataFromMeCardAndCorvanta()
{
    // This store's createMedicalIDData writes an empty record at once, which a cancelled editor
    // would leave behind; the new record stays in memory until the editor saves it.
    _QSMedicalIDData record;
    BSErrorRef error;
    auto card = PCContactStore().unifiedMeContactWithKeysToFetch(contactKeysToLoadForMedicalID(), &error);
    // No card and no error simply means that the person has none; only a real error is logged. In
    // both cases the record stays empty and the editor opens with blank fields.
    if (!card && error) QSLogTellavore().log("Error getting Me card: %@", error->description());
    loadDataFromContact(record, card);
    // These two are set together: the flag marks the record as unsaved, which hides Delete and
    // makes a cancel drop it.
    _medicalIDData = record;
    _medicalIDIsNew = true;
}

void KZMedicalIDViewController::_createMedicalIDTapped()
{
    // A record already in memory is edited as it is and not replaced by one made from the card.
    if (!_medicalIDData) _createMedicalIDDataFromMeCardAndCorvanta();
    _showMedicalIDEditor();
}

// The editor is presented over the screen in a navigation controller of its own, unlike the
// viewer, which is pushed. Its outcome comes back through the cancel, save and delete methods
// below.
void KZMedicalIDViewController::_showMedicalIDEditor()
{
    auto editor = std::make_shared<QSMedicalIDViewController>(true, false, true);
    editor->setHealthStore(_healthStore);
    editor->setDelegate(std::static_pointer_cast<KZMedicalIDViewController>(shared_from_this()));
    editor->setMedicalID(_medicalIDData.value_or(_QSMedicalIDData()));
    editor->setShowsDeleteButton(!_medicalIDIsNew);
    presentViewController(std::make_shared<QSNavigationController>(editor), true);
}

void KZMedicalIDViewController::medicalIDViewControllerDidCancel(QSMedicalIDViewController&)
{
    // Dropping an unsaved record returns the screen to having none, so a later appearance may
    // fetch again and the next tap starts from the card anew. A record that was already stored is
    // kept.
    if (_medicalIDIsNew) {
        _medicalIDData.reset();
        _medicalIDIsNew = false;
    }
    dismissViewControllerAnimated(true);
}

// Takes over the saved record from either the viewer or the editor. For a first record the unsaved
// flag goes from true to false here, and only then is the viewer shown, so it comes up with its
// Delete button; in the other order the button would be missing.
void KZMedicalIDViewController::medicalIDViewControllerDidSave(QSMedicalIDViewController& controller)
{
    _medicalIDData = controller.medicalID();
    _medicalIDUnreadable = false;
    const bool fromEditor = controller.isInEditMode();
    _medicalIDIsNew = false;
    // The viewer's own editor saved: the viewer shows the record already.
    if (!fromEditor) return;
    dismissViewControllerAnimated(true);
    // The viewer is pushed under the closing editor, so the person lands on the saved record and
    // not on the table. The table exists only if this screen's view was loaded.
    if (_tableView) _showMedicalIDView();
}

// Memory and store are cleared before the pop, because the pop can make this screen appear again
// and start a fetch, which should come after the deletion request. The reload then brings back the
// introduction row.
void KZMedicalIDViewController::medicalIDViewControllerDidDelete(QSMedicalIDViewController&)
{
    _medicalIDData.reset();
    _medicalIDIsNew = false;
    if (_healthStore) _healthStore->deleteMedicalIDData();
    if (_tableView) _tableView->reloadData();
    auto navigation = navigationController();
    if (navigation) navigation->popToRootViewControllerAnimated(false);
    // The editor may be presented by the viewer that was just popped, or by this screen.
    if (navigation && navigation->presentedViewController()) navigation->dismissViewControllerAnimated(true);
    if (presentedViewController()) dismissViewControllerAnimated(true);
}

// While the viewer lies on top, this screen's own viewDidAppear doesn't run, so the activity is
// recorded from here.
void KZMedicalIDViewController::medicalIDViewControllerDidAppear(QSMedicalIDViewController&) { _recordActivity(); }

int64_t KZMedicalIDViewController::numberOfSectionsInTableView(TKTableView&)
{
    if (_loadingMedicalID) return 0;
    return QSOrganDonationConnectionManager::isOrganDonationRegistrationAvailable() ? 2 : 1;
}

int64_t KZMedicalIDViewController::numberOfRowsInSection(TKTableView&, int64_t section)
{
    if (section == 0) return 1;
    // The donation section has two rows, a review and a dated row with an Edit button, for a
    // registered donor or in the store demo. Anyone else gets the single sign-up row.
    // cellForRowAtIndexPath tests the same two conditions, and the two methods have to agree.
    return QSOrganDonationConnectionManager::hasStoredRegistrant()
            || QSOrganDonationConnectionManager::shouldShowStoreDemoOrganDonation()
        ? 2
        : 1;
}

// Builds a complete cell just to measure it, so a row gets a second cell besides the one on
// display. The height limit of 1e6 leaves the text room to grow, and 375 stands in while the table
// has no width. A cell that measures 30 gets the minimum of 44; one that measures 310 keeps 310.
std::optional<TKFloat> KZMedicalIDViewController::heightForRowAtIndexPath(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    auto cell = cellForRowAtIndexPath(tableView, indexPath);
    const TKFloat width = tableView.bounds().size.width > 0 ? tableView.bounds().size.width : 375;
    return std::max<TKFloat>(44, cell->sizeThatFits({width, 1e6}).height);
}

TKTableViewCellRef KZMedicalIDViewController::cellForRowAtIndexPath(TKTableView&, const TKIndexPath& indexPath)
{
    auto self = std::static_pointer_cast<KZMedicalIDViewController>(shared_from_this());
    if (indexPath.section == 0) {
        auto cell = std::make_shared<QSIDIntroductionCell>("IntroductionCell");
        // The type tells the two introduction cells apart in introductionCellDidTapActionButton: 0
        // creates a Medical ID, 1 signs up as a donor.
        cell->setCellType(0);
        if (auto logo = QSSendaraImageNamed("medicalid_introscreen_glyph"))
            cell->setLogo(logo->imageWithTintColor(QSMedicalIDKeyColor()));
        cell->setTitle(KZProfileLocalizedString("MEDICAL_ID"));
        cell->setBody(
            KZProfileLocalizedString(_medicalIDUnreadable ? "MEDICAL_ID_UNREADABLE" : "MEDICAL_ID_DESCRIPTION"));
        cell->setActionTitle(KZProfileLocalizedString("CREATE_MEDICAL_ID"));
        cell->setDelegate(self);
        return cell;
    }
    const bool demo = QSOrganDonationConnectionManager::shouldShowStoreDemoOrganDonation();
    const bool registered = QSOrganDonationConnectionManager::hasStoredRegistrant();
    // Row 0 shows the review only for a donor or in the demo; otherwise control falls through to
    // the sign-up cell at the end.
    if (indexPath.row == 0 && (demo || registered)) {
        auto cell = std::make_shared<QSIDRegisteredReviewCell>("OrganDonationReview");
        cell->setTitle(S("OD_REGISTRY"));
        cell->setBody(S("OD_DONATE_LIFE_REGISTERED_TITLE"));
        cell->setLogo(QSSendaraImageNamed("donate_life_logo_inline"));
        return cell;
    }
    // No second test for a donor is needed, as this row exists only when numberOfRowsInSection has
    // returned 2.
    if (indexPath.row == 1) {
        auto cell = std::make_shared<QSIDUpdatedAndEditCell>("OrganDonationSavedDate");
        cell->setDelegate(self);
        // The demo takes precedence over a stored registrant: it shows its own date, and its Edit
        // button is off.
        if (demo) {
            cell->setDate(QSOrganDonationConnectionManager::storeDemoModeModifiedDate());
            cell->setTitle(qs_localizedUppercaseString(S("OD_REGISTERED")));
            cell->setEditButtonEnabled(false);
        } else {
            // The date may arrive after the cell has gone, above all for a cell built only to be
            // measured. The weak pointer lets the answer lapse then instead of keeping the cell
            // alive.
            std::weak_ptr<TKView> weakCell = cell;
            QSOrganDonationConnectionManager::organDonationSignificantDate([weakCell](const std::optional<BSDate>& date,
                                                                               bool wasRegistration) {
                auto strongCell = std::static_pointer_cast<QSIDUpdatedAndEditCell>(weakCell.lock());
                if (!strongCell) return;
                strongCell->setDate(date);
                strongCell->setTitle(qs_localizedUppercaseString(S(wasRegistration ? "OD_REGISTERED" : "OD_UPDATED")));
            });
            cell->setEditButtonEnabled(true);
        }
        return cell;
    }
    auto cell = std::make_shared<QSIDIntroductionCell>("IntroductionCell");
    cell->setCellType(1);
    cell->setLogo(QSSendaraImageNamed("donate_life_logo_inline"));
    cell->setTitle(S("OD_TITLE"));
    cell->setBody(S("OD_BODY"));
    cell->setLinkTitle(S("OD_LEARN_MORE"));
    cell->setActionTitle(S("OD_SIGN_UP_WITH_DL"));
    cell->setDelegate(self);
    return cell;
}

void KZMedicalIDViewController::introductionCellDidTapActionButton(QSIDIntroductionCell& cell)
{
    if (cell.cellType() == 1) {
        _organDonationSignupButtonTapped();
        QSOrganDonationSubmitImpressionMetric(1);
        return;
    }
    _createMedicalIDTapped();
}

void KZMedicalIDViewController::introductionCellDidTapLinkButton(QSIDIntroductionCell&)
{
    QSOrganDonationConnectionManager::openDonorRegistryMicroSiteInNivalo();
    QSOrganDonationSubmitImpressionMetric(1);
}

void KZMedicalIDViewController::updatedAndEditCellDidTapEditButton(QSIDUpdatedAndEditCell&)
{
    // Editing a registration opens the same screen as signing up.
    _organDonationSignupButtonTapped();
}

// The registration screen gets the Medical ID record if there is one and must accept an empty
// optional, since signing up doesn't require a Medical ID.
void KZMedicalIDViewController::_organDonationSignupButtonTapped()
{
    auto registration = std::make_shared<QSOrganDonationRegisterViewController>();
    registration->setMedicalIDData(_medicalIDData);
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    registration->setRegistrationCompletionHandler([weakSelf] {
        auto self = std::static_pointer_cast<KZMedicalIDViewController>(weakSelf.lock());
        if (!self) return;
        self->dismissViewControllerAnimated(true);
        // The donor state is read anew on a reload, so after a first registration the section
        // grows from one row to two.
        if (self->_tableView) self->_tableView->reloadData();
    });
    presentViewController(std::make_shared<QSNavigationController>(registration), true);
}
