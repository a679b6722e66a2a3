// The first run's information screen and its Medical ID and organ-donation offers.
#include "BSNotificationCenter.h"
#include "DQQueue.h"
#include "KZControllerManager.h"
#include "KZPallowFlowContinueFooterView.h"
#include "KZPallowFlowGetStartedViewController.h"
#include "KZPallowFlowMedicalIDViewController.h"
#include "KZPallowFlowOrganDonationViewController.h"
#include "KZPallowFlowUserInfo.h"
#include "KZPallowFlowUserInfoViewController.h"
#include "KZProfileAvatarView.h"
#include "KZProfileBundle.h"
#include "KZShellPlatform.h"
#include "PCContactStore.h"
#include "QSDemographicsInformation.h"
#include "QSHealthStore.h"
#include "QSNavigationController.h"
#include "QSOrganDonationConnectionManager.h"
#include "QSOrganDonationViewControllers.h"
#include "QSSendaraFrameworkBundle.h"
#include "QSSimpleDataEntryItem.h"
#include "QSTitledPallowViewController.h"
#include "QSUIFunctions.h"
#include "TKApplication.h"
#include "TKButton.h"
#include "TKColor.h"
#include "TKGestureRecognizer.h"
#include "TKImage.h"
#include "TKNavigationBar.h"
#include "TKNavigationItem.h"

#include <algorithm>

namespace {

// Gives the offer screens a white, translucent bar in which only the tint differs. The bar is
// shared by the whole stack, so the screens call this from viewWillAppear and not just once;
// without a navigation controller it does nothing.
void styleBar(TKViewController& screen, const TKColorRef& tint)
{
    if (auto navigation = screen.navigationController()) {
        auto bar = navigation->navigationBar();
        bar->setBarStyle(TKBarStyleDefault);
        bar->setTintColor(tint);
        bar->setBarTintColor(TKColor::whiteColor());
        bar->setTranslucent(true);
    }
}

} // namespace

// The health store is taken from the member and not from the parameter, which has been moved from
// by then. This relies on _controllerManager being declared before _healthStore. Without a manager
// the store is null.
KZPallowFlowUserInfoViewController::KZPallowFlowUserInfoViewController(
    std::shared_ptr<KZControllerManager> controllerManager)
    : QSTableViewController(TKTableViewStylePlain)
    , _controllerManager(std::move(controllerManager))
    , _healthStore(_controllerManager ? _controllerManager->healthStore() : nullptr)
{
    navigationItem()->setHidesBackButton(true);
}

// The empty model has to come first, since the rows are built from it. Loading comes last, when
// header, footer and rows are all in place for the answer.
void KZPallowFlowUserInfoViewController::viewDidLoad()
{
    QSTableViewController::viewDidLoad();
    // The rows exist at once; the store's answer fills them in.
    _userInfo = KZPallowFlowUserInfo::pallowFlowUserInfoWithDemographicsInformation(std::nullopt);
    _createTableHeaderView();
    _createTableFooterView();
    _loadData();
}

void KZPallowFlowUserInfoViewController::_createTableHeaderView()
{
    const TKFloat width = view()->bounds().size.width;
    const double topInset = std::max(150.0, (view()->bounds().size.height + view()->frame().origin.y) * 0.33 - 64);
    // The taller inset of larger screens leaves no room for the rows on a 4.7-inch one.
    _headerView = QSTitledContactPallowHeaderView::initWithTopInset(std::min(topInset, 40.0), shared_from_this());
    _headerView->setTitleText(KZProfileLocalizedString("MY_INFO"));
    // The person's own card, when there is one: its picture or initials over the title.
    if (auto contact
        = PCContactStore().unifiedMeContactWithKeysToFetch(KZProfileAvatarView::descriptorForRequiredKeys(), nullptr)) {
        auto avatar = std::make_shared<KZProfileAvatarView>();
        avatar->setContact(contact);
        _headerView->setContactView(avatar);
    }
    // A table doesn't measure its header, so the frame is set here, after the title and avatar
    // that determine the height and before the header is handed over.
    _headerView->setFrame({{0, 0}, _headerView->sizeThatFits({width, 1e6})});
    // A tap beside the rows closes an open picker, as Return does.
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    _headerView->addGestureRecognizer(TKTapGestureRecognizer([weakSelf](TKGestureRecognizer&) {
        if (auto self = std::static_pointer_cast<KZPallowFlowUserInfoViewController>(weakSelf.lock()))
            self->_endEditing();
    }));
    tableView()->setTableHeaderView(_headerView);
}

void KZPallowFlowUserInfoViewController::_createTableFooterView()
{
    const TKFloat width = view()->bounds().size.width;
    // The screen owns the footer and the footer owns this handler, so the screen is captured
    // weakly to avoid a cycle.
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    _footerView = KZPallowFlowContinueFooterView::initWithTarget(
        [weakSelf] {
            if (auto self = std::static_pointer_cast<KZPallowFlowUserInfoViewController>(weakSelf.lock()))
                self->continueButtonTapped();
        },
        40, width);
    tableView()->setTableFooterView(_footerView);
}

void KZPallowFlowUserInfoViewController::viewWillAppear(bool animated)
{
    QSTableViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) {
        // Shows the bar without animation in case the screen before had hidden it.
        navigation->setNavigationBarHidden(false, false);
        navigation->navigationBar()->_setHidesShadow(true);
        navigation->navigationBar()->setBarTintColor(TKColor::whiteColor());
    }
}

// Starts two independent fetches whose answers may come in either order, or after Continue was
// tapped. The demographics fill the rows; the Medical ID is only kept for _saveData and the next
// screen. It is fetched just on devices with telephony, the same condition under which
// continueButtonTapped goes on to the Medical ID offer.
void KZPallowFlowUserInfoViewController::_loadData()
{
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    qs_fetchExistingDemographicInformationWithCompletion(
        _healthStore, [weakSelf](const std::optional<QSDemographicsInformationWrapper>& information) {
            DQQueue::main()->async([weakSelf, information] {
                auto self = std::static_pointer_cast<KZPallowFlowUserInfoViewController>(weakSelf.lock());
                if (!self) return;
                // The answer merges into the model: what the person typed before it came stays.
                auto merged = KZPallowFlowUserInfo::pallowFlowUserInfoWithDemographicsInformation(information);
                for (const auto& item : self->_dataEntryItems) {
                    // If "Ann" was typed as the first name before the answer came, firstName is
                    // among the edited keys and "Ann" is copied from its row into the new model. A
                    // key that wasn't edited keeps the store's value.
                    if (self->_userInfo->editedKeys().count(item->registrantModelKey())) {
                        merged->setValueForKey(
                            item->registrantModelKey(), item->formattedKeyAndValue().get(item->registrantModelKey()));
                    }
                }
                self->_userInfo = merged;
                // The old rows are tied to the model just replaced. They may be dropped only after
                // the loop above has read the typed values from them; the reload then builds new
                // ones through dataEntryItems.
                self->_dataEntryItems.clear();
                self->_hasLoadedDemographics = true;
                self->tableView()->reloadData();
            });
        });
    if (KZShellPlatform::hasTelephonyCapability() && _healthStore) {
        _healthStore->fetchMedicalIDDataWithCompletion(
            [weakSelf](const std::optional<_QSMedicalIDData>& data, const BSErrorRef&) {
                DQQueue::main()->async([weakSelf, data] {
                    auto self = std::static_pointer_cast<KZPallowFlowUserInfoViewController>(weakSelf.lock());
                    // An empty answer, with or without an error, leaves the member unset, and
                    // _saveData then has no stored record to update.
                    if (self && data) self->_medicalIDData = data;
                });
            });
    }
}

// Builds the rows on first use and again after _loadData has cleared them; an empty list means
// "not built yet". It returns a reference to the member, so a caller must not hold on to it or its
// elements past that clearing. Row count, cells and taps all index this one list, which keeps them
// consistent.
const std::vector<std::shared_ptr<QSSimpleDataEntryItem>>& KZPallowFlowUserInfoViewController::dataEntryItems()
{
    if (_dataEntryItems.empty() && _userInfo) _dataEntryItems = _userInfo->defaultDataEntryItems();
    return _dataEntryItems;
}

int64_t KZPallowFlowUserInfoViewController::numberOfRowsInSection(TKTableView&, int64_t)
{
    return int64_t(dataEntryItems().size());
}

TKTableViewCellRef KZPallowFlowUserInfoViewController::cellForRowAtIndexPath(TKTableView&, const TKIndexPath& indexPath)
{
    return dataEntryItems().at(size_t(indexPath.row))->cell();
}

void KZPallowFlowUserInfoViewController::didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath)
{
    // The selection is cleared at once because a tap only serves to start editing the row's value.
    tableView.deselectRowAtIndexPath(indexPath, true);
    dataEntryItems().at(size_t(indexPath.row))->beginEditing();
}

// Hands the entered values back through its parameter, replacing what the caller passed in, and
// saves them to the health store. A Medical ID fetched earlier is then updated field by field, so
// the details this screen doesn't ask for survive.
void KZPallowFlowUserInfoViewController::_saveData(_QSMedicalIDData& representation)
{
    representation = _userInfo->medicalIDRepresentation();
    _userInfo->saveChangesToHealthStore(_healthStore, representation);
    if (_medicalIDData && _healthStore) {
        // The stored name changes only when the person gave or kept one.
        if (representation.name || _userInfo->editedKeys().count("firstName")
            || _userInfo->editedKeys().count("lastName")) {
            _medicalIDData->name = representation.name;
        }
        // These three are overwritten only when a value was given. With a height entered and the
        // weight left blank, the stored weight stays.
        if (representation.gregorianBirthday) _medicalIDData->gregorianBirthday = representation.gregorianBirthday;
        if (representation.height) _medicalIDData->height = representation.height;
        if (representation.weight) _medicalIDData->weight = representation.weight;
        _healthStore->updateMedicalIDData(*_medicalIDData);
    }
}

// The rows don't report which of them is being edited, so it searches for the field with the
// focus. An accessory view need not be a responder, hence the checked cast; with no field active
// nothing happens.
void KZPallowFlowUserInfoViewController::_endEditing()
{
    for (const auto& item : dataEntryItems()) {
        if (auto cell = item->cell(); cell && cell->accessoryView()) {
            if (auto field = std::dynamic_pointer_cast<TKResponder>(cell->accessoryView());
                field && field->isFirstResponder())
                field->resignFirstResponder();
        }
    }
}

// Editing has to end before the save, or the text of the active row could be missing from the
// saved values. The save also takes place before the navigation controller is looked up, so it
// doesn't depend on there being a next screen.
void KZPallowFlowUserInfoViewController::continueButtonTapped()
{
    // A row still being typed in gives up its text.
    _endEditing();
    _QSMedicalIDData representation;
    _saveData(representation);
    auto navigation = navigationController();
    if (!navigation) return;
    if (KZShellPlatform::hasTelephonyCapability()) {
        // The merged stored record goes on if the fetch has delivered one; otherwise the next
        // screen starts from what was entered here.
        navigation->pushViewController(std::make_shared<KZPallowFlowMedicalIDViewController>(
                                           _controllerManager, _medicalIDData ? *_medicalIDData : representation),
            true);
    } else {
        navigation->pushViewController(
            std::make_shared<KZPallowFlowGetStartedViewController>(_controllerManager), true);
    }
}

// This screen keeps two records. The one passed in fills the editor; the one fetched or saved
// later sets the button title and goes on to the organ-donation offer.
KZPallowFlowMedicalIDViewController::KZPallowFlowMedicalIDViewController(
    std::shared_ptr<KZControllerManager> controllerManager, std::optional<_QSMedicalIDData> medicalIDData)
    : _controllerManager(std::move(controllerManager))
    , _pallowMedicalIDData(std::move(medicalIDData))
{
    navigationItem()->setHidesBackButton(true);
}

KZPallowFlowMedicalIDViewController::~KZPallowFlowMedicalIDViewController()
{
    if (_foregroundObserver) BSNotificationCenter::defaultCenter().removeObserver(_foregroundObserver);
}

std::shared_ptr<TKImage> KZPallowFlowMedicalIDViewController::titleImage() const
{
    // A missing glyph gives a null image, so it is checked before being tinted.
    auto glyph = QSSendaraImageNamed("medicalid_introscreen_glyph");
    return glyph ? glyph->imageWithTintColor(QSMedicalIDKeyColor()) : nullptr;
}

std::string KZPallowFlowMedicalIDViewController::titleText() const { return KZProfileLocalizedString("MEDICAL_ID"); }
std::string KZPallowFlowMedicalIDViewController::bodyText() const
{
    return KZProfileLocalizedString("MEDICAL_ID_DESCRIPTION");
}

// The order is tied to buttonAtIndexTapped: index 0 opens the editor, index 1 skips the offer. The
// first title reflects what is known when the buttons are made; later changes go through
// _showMedicalIDButton.
std::vector<std::string> KZPallowFlowMedicalIDViewController::bottomAnchoredButtons() const
{
    return {KZProfileLocalizedString(_medicalIDIsNew ? "CREATE_MEDICAL_ID" : "UPDATE_MEDICAL_ID"),
        QSSendaraLocalizedString("OD_NOT_NOW")};
}

void KZPallowFlowMedicalIDViewController::viewDidLoad()
{
    // The screen exists as a shared object only now: the answer can find it.
    _fetchMedicalIDData();
    QSTitledPallowViewController::viewDidLoad();
    // The button can be remembered only after the base class has loaded the view. The fetch's
    // answer is queued on the main queue, so it can't run in the middle of this method and miss
    // the button.
    if (!buttons().empty()) _showMedicalIDButton = buttons().front();
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    _foregroundObserver = BSNotificationCenter::defaultCenter().addWeakObserver(weakSelf,
        TKApplicationWillEnterForegroundNotification, nullptr, DQQueue::main(), [weakSelf](const BSNotification&) {
            // A record created while the app was in the background turns the Create button into
            // Update when the person comes back.
            if (auto self = std::static_pointer_cast<KZPallowFlowMedicalIDViewController>(weakSelf.lock()))
                self->_fetchMedicalIDData();
        });
}

void KZPallowFlowMedicalIDViewController::viewWillAppear(bool animated)
{
    QSTitledPallowViewController::viewWillAppear(animated);
    styleBar(*this, QSMedicalIDKeyColor());
}

void KZPallowFlowMedicalIDViewController::_fetchMedicalIDData()
{
    if (!_controllerManager || !_controllerManager->healthStore()) return;
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    _controllerManager->healthStore()->fetchMedicalIDDataWithCompletion(
        [weakSelf](const std::optional<_QSMedicalIDData>& data, const BSErrorRef&) {
            // A failure and a missing record are treated alike: the button keeps its present
            // title.
            if (!data) return;
            DQQueue::main()->async([weakSelf, data] {
                if (auto self = std::static_pointer_cast<KZPallowFlowMedicalIDViewController>(weakSelf.lock()))
                    self->_saveFetchedMedicalIDAndUpdateButtonTitle(*data);
            });
        });
}

// Used for a fetched record and for one just saved. The flag changes along with the title, because
// it also decides on the editor's Delete button; with no button yet, the flag alone gives the
// right title later.
void KZPallowFlowMedicalIDViewController::_saveFetchedMedicalIDAndUpdateButtonTitle(const _QSMedicalIDData& data)
{
    _fetchedMedicalIDData = data;
    _medicalIDIsNew = false;
    if (_showMedicalIDButton)
        _showMedicalIDButton->setTitle(KZProfileLocalizedString("UPDATE_MEDICAL_ID"), TKControlStateNormal);
}

void KZPallowFlowMedicalIDViewController::buttonAtIndexTapped(int64_t index)
{
    if (index == 0) showMedicalIDButtonTapped();
    if (index == 1) notNowButtonTapped();
}

void KZPallowFlowMedicalIDViewController::showMedicalIDButtonTapped()
{
    auto editor = std::make_shared<QSMedicalIDViewController>(true, true, false);
    editor->setHealthStore(_controllerManager ? _controllerManager->healthStore() : nullptr);
    editor->setDelegate(std::static_pointer_cast<KZPallowFlowMedicalIDViewController>(shared_from_this()));
    editor->setMedicalID(_pallowMedicalIDData.value_or(_QSMedicalIDData()));
    // Delete appears only once a fetch or a save has shown that a stored record exists.
    editor->setShowsDeleteButton(!_medicalIDIsNew);
    presentViewController(std::make_shared<QSNavigationController>(editor), true);
}

void KZPallowFlowMedicalIDViewController::notNowButtonTapped() { _pushNextViewControllerAnimated(true); }

// Cancelling closes just the editor and leaves the person on the offer, where Not Now is still
// available.
void KZPallowFlowMedicalIDViewController::medicalIDViewControllerDidCancel(QSMedicalIDViewController&)
{
    dismissViewControllerAnimated(true);
}

void KZPallowFlowMedicalIDViewController::medicalIDViewControllerDidSave(QSMedicalIDViewController& controller)
{
    // The record must be stored before the push, because the next screen is constructed with
    // _fetchedMedicalIDData.
    _saveFetchedMedicalIDAndUpdateButtonTitle(controller.medicalID());
    dismissViewControllerAnimated(true);
    // The push isn't animated since it happens beneath the closing editor: the next step is in
    // place when the editor is gone.
    _pushNextViewControllerAnimated(false);
}

// Moves on as after a save but takes no record from the editor, so the next screen gets the one
// already known, if there is one.
void KZPallowFlowMedicalIDViewController::medicalIDViewControllerDidFinish(QSMedicalIDViewController&)
{
    dismissViewControllerAnimated(true);
    _pushNextViewControllerAnimated(false);
}

// The donation offer comes next only if registration is available and no registrant is stored.
// Where it isn't available, or for someone already registered, the flow goes straight to the Get
// Started screen. The skip, save and finish paths all end here.
void KZPallowFlowMedicalIDViewController::_pushNextViewControllerAnimated(bool animated)
{
    auto navigation = navigationController();
    if (!navigation) return;
    if (!QSOrganDonationConnectionManager::isOrganDonationRegistrationAvailable()
        || QSOrganDonationConnectionManager::hasStoredRegistrant()) {
        navigation->pushViewController(
            std::make_shared<KZPallowFlowGetStartedViewController>(_controllerManager), animated);
    } else {
        navigation->pushViewController(
            std::make_shared<KZPallowFlowOrganDonationViewController>(_controllerManager, _fetchedMedicalIDData),
            animated);
    }
}

// The Medical ID is optional: a person who skipped the step before, with none stored, arrives here
// without one, and it is passed on in that form to the registration screens.
KZPallowFlowOrganDonationViewController::KZPallowFlowOrganDonationViewController(
    std::shared_ptr<KZControllerManager> controllerManager, std::optional<_QSMedicalIDData> medicalIDData)
    : _controllerManager(std::move(controllerManager))
    , _medicalIDData(std::move(medicalIDData))
{
    navigationItem()->setHidesBackButton(true);
}

std::shared_ptr<TKImage> KZPallowFlowOrganDonationViewController::titleImage() const
{
    return QSSendaraImageNamed("donate_life_logo");
}
std::string KZPallowFlowOrganDonationViewController::titleText() const { return QSSendaraLocalizedString("OD_TITLE"); }
std::string KZPallowFlowOrganDonationViewController::bodyText() const { return QSSendaraLocalizedString("OD_BODY"); }
std::string KZPallowFlowOrganDonationViewController::linkButtonTitle() const
{
    return QSSendaraLocalizedString("OD_LEARN_MORE");
}

// The positions matter: buttonAtIndexTapped maps 0 to signing up, 1 to being a donor already and 2
// to skipping, so a change of order here needs the same change there.
std::vector<std::string> KZPallowFlowOrganDonationViewController::bottomAnchoredButtons() const
{
    return {QSSendaraLocalizedString("OD_SIGN_UP"), QSSendaraLocalizedString("OD_ALREADY_DONOR"),
        QSSendaraLocalizedString("OD_NOT_NOW")};
}

void KZPallowFlowOrganDonationViewController::viewWillAppear(bool animated)
{
    QSTitledPallowViewController::viewWillAppear(animated);
    styleBar(*this, QSHealthKeyColor());
}

void KZPallowFlowOrganDonationViewController::viewDidAppear(bool animated)
{
    QSTitledPallowViewController::viewDidAppear(animated);
    // Sent on appearing and not on loading, so coming back to this screen from a registration
    // screen counts as another impression.
    QSOrganDonationSubmitImpressionMetric(0);
}

void KZPallowFlowOrganDonationViewController::buttonAtIndexTapped(int64_t index)
{
    if (index == 0) signupButtonTapped();
    if (index == 1) alreadyButtonTapped();
    if (index == 2) notNowButtonTapped();
}

void KZPallowFlowOrganDonationViewController::linkButtonTapped() { learnMoreButtonTapped(); }

void KZPallowFlowOrganDonationViewController::learnMoreButtonTapped()
{
    QSOrganDonationConnectionManager::openDonorRegistryMicroSiteInNivalo();
}

// Registration is pushed onto the flow's own stack and not presented, so finishing it needs no
// dismissal: the completion handler simply pushes the next step on top.
void KZPallowFlowOrganDonationViewController::signupButtonTapped()
{
    auto registration = std::make_shared<QSOrganDonationRegisterViewController>();
    registration->setMedicalIDData(_medicalIDData);
    registration->setCompletionButtonTitle(QSSendaraLocalizedString("OD_NEXT"));
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    registration->setRegistrationCompletionHandler([weakSelf] {
        if (auto self = std::static_pointer_cast<KZPallowFlowOrganDonationViewController>(weakSelf.lock()))
            self->_advanceToNextStep();
    });
    if (auto navigation = navigationController()) navigation->pushViewController(registration, true);
}

void KZPallowFlowOrganDonationViewController::alreadyButtonTapped()
{
    auto already = std::make_shared<QSOrganDonationAlreadyDonorViewController>(std::nullopt);
    already->setMedicalIDData(_medicalIDData);
    already->setCompletionButtonTitle(QSSendaraLocalizedString("OD_NEXT"));
    // The handler is kept by the pushed screen and may outlive this one. If this screen is gone,
    // completing does nothing.
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    already->setRegistrationCompletionHandler([weakSelf] {
        if (auto self = std::static_pointer_cast<KZPallowFlowOrganDonationViewController>(weakSelf.lock()))
            self->_advanceToNextStep();
    });
    if (auto navigation = navigationController()) navigation->pushViewController(already, true);
}

void KZPallowFlowOrganDonationViewController::notNowButtonTapped() { _advanceToNextStep(); }

// Signing up, already being a donor and skipping all meet here, so a change to what follows the
// donation offer belongs in this one place. With no navigation controller the step is dropped
// silently.
void KZPallowFlowOrganDonationViewController::_advanceToNextStep()
{
    if (auto navigation = navigationController())
        navigation->pushViewController(
            std::make_shared<KZPallowFlowGetStartedViewController>(_controllerManager), true);
}
