#include "KZDocumentImportManager.h"
#include "KZFitnessDiagnosticsRequestViewController.h"
#include "KZMedicalIDViewController.h"
#include "KZPallowFlowOnboardingViewController.h"
#include "KZProfileTableViewController.h"
#include "KZSourcesViewController.h"

#include "BSUserDefaults.h"
#include "KZAppDelegate.h"
#include "KZControllerManager.h"
#include "KZShellBundle.h"
#include "OBProfileConnection.h"
#include "TKAlertController.h"
#include "TKApplication.h"
#include "TKButton.h"
#include "TKNavigationItem.h"
#include "TKTabBarItem.h"
#include "TKView.h"

#include "KZUserActivityManager.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

std::mutex sourcesRegistrationMutex;
std::vector<KZTableViewController::SectionClass>& sourcesSectionClasses()
{
    static std::vector<KZTableViewController::SectionClass> classes;
    return classes;
}
KZDataUnitDataSourcesViewControllerFactory& dataSourcesFactory()
{
    static KZDataUnitDataSourcesViewControllerFactory factory;
    return factory;
}

} // namespace

KZSourcesViewController::KZSourcesViewController(std::shared_ptr<KZControllerManager> controllerManager)
    : KZHealthTableViewController(TKTableViewStyleGrouped, std::move(controllerManager))
{
    setTitle(KZLocalizedString("SOURCES"));
    auto item = tabBarItem();
    item->setImage(KZImageNamed("sources"));
    item->setSelectedImage(KZImageNamed("sources_selected"));
}

std::vector<KZTableViewController::SectionClass> KZSourcesViewController::tableViewSectionClasses() const
{
    std::lock_guard lock(sourcesRegistrationMutex);
    return sourcesSectionClasses();
}

void KZSourcesViewController::_setSectionClasses(std::vector<SectionClass> sectionClasses)
{
    std::lock_guard lock(sourcesRegistrationMutex);
    sourcesSectionClasses() = std::move(sectionClasses);
}

void KZSourcesViewController::viewDidAppear(bool animated)
{
    _updateActivityForViewDidAppear();
    KZHealthTableViewController::viewDidAppear(animated);
}

void KZSourcesViewController::_updateActivityForViewDidAppear()
{
    if (auto manager = controllerManager(); manager && manager->userActivityManager()) {
        manager->userActivityManager()->changeActivityForResponder(this, BSValue(), title(), std::nullopt);
    }
}

void KZSourcesViewController::applyChangeActivity(const BSValue&) { }
KZUserActivityResponderRef KZSourcesViewController::applyTransitionActivity(const BSValue&) { return nullptr; }

void KZSetDataUnitDataSourcesViewControllerFactory(KZDataUnitDataSourcesViewControllerFactory factory)
{
    std::lock_guard lock(sourcesRegistrationMutex);
    dataSourcesFactory() = std::move(factory);
}

std::shared_ptr<TKViewController> KZMakeDataUnitDataSourcesViewController(const QSDataUnitRef& dataUnit,
    const std::shared_ptr<KZControllerManager>& controllerManager)
{
    KZDataUnitDataSourcesViewControllerFactory factory;
    {
        std::lock_guard lock(sourcesRegistrationMutex);
        factory = dataSourcesFactory();
    }
    return factory && dataUnit ? factory(dataUnit, controllerManager) : nullptr;
}

KZMedicalIDViewController::KZMedicalIDViewController(std::shared_ptr<QSHealthStore> healthStore,
    std::shared_ptr<KZControllerManager> controllerManager)
    : _healthStore(std::move(healthStore))
    , _controllerManager(std::move(controllerManager))
{
    setTitle(KZLocalizedString("MEDICAL_ID"));
    auto item = tabBarItem();
    item->setImage(KZImageNamed("medical_ID"));
    item->setSelectedImage(KZImageNamed("medical_ID_selected"));
}

void KZMedicalIDViewController::applyChangeActivity(const BSValue&) { }
KZUserActivityResponderRef KZMedicalIDViewController::applyTransitionActivity(const BSValue&) { return nullptr; }

KZProfileTableViewController::KZProfileTableViewController(std::shared_ptr<KZControllerManager> controllerManager)
    : QSTableViewController(TKTableViewStyleGrouped)
    , _controllerManager(std::move(controllerManager))
    , _healthStore(_controllerManager ? _controllerManager->healthStore() : nullptr)
{
    setTitle(KZLocalizedString("PROFILE"));
}

void KZProfileTableViewController::applyChangeActivity(const BSValue&) { }
KZUserActivityResponderRef KZProfileTableViewController::applyTransitionActivity(const BSValue&) { return nullptr; }

KZPallowFlowOnboardingViewController::KZPallowFlowOnboardingViewController(std::shared_ptr<KZControllerManager> controllerManager)
    : _controllerManager(std::move(controllerManager))
{
    setTitle(KZLocalizedString("PALLOW_WELCOME_TITLE"));
    navigationItem()->setHidesBackButton(true);
}

void KZPallowFlowOnboardingViewController::viewDidLoad()
{
    QSViewController::viewDidLoad();
    _continueButton = TKButton::buttonWithType(TKButtonTypeSystem);
    _continueButton->setTitle(KZLocalizedString("PALLOW_CONTINUE"), TKControlStateNormal);
    const TKRect bounds = view()->bounds();
    _continueButton->setFrame({{20, bounds.size.height - 120}, {bounds.size.width - 40, 50}});
    _continueButton->setAutoresizingMask(TKViewAutoresizingFlexibleWidth | TKViewAutoresizingFlexibleTopMargin);
    std::weak_ptr<TKViewController> weakSelf = shared_from_this();
    _continueButton->addAction([weakSelf](const std::shared_ptr<TKControl>&) {
        if (auto self = std::static_pointer_cast<KZPallowFlowOnboardingViewController>(weakSelf.lock())) self->_continueTapped();
    },
        TKControlEventTouchUpInside);
    view()->addSubview(_continueButton);
}

void KZPallowFlowOnboardingViewController::_continueTapped()
{
    if (auto delegate = std::dynamic_pointer_cast<KZAppDelegate>(TKApplication::sharedApplication()->delegate())) {
        delegate->dismissPallow();
    }
}

namespace {

constexpr char KZDiagnosticsDomain[] = "com.vornik.Zovida.diagnostics";
constexpr char KZHealthDataSubmissionKey[] = "HealthDataSubmissionAllowed";

BSUserDefaults& diagnosticsDefaults()
{
    static BSUserDefaults defaults(KZDiagnosticsDomain);
    return defaults;
}

bool deviceManagementAllowsDiagnostics() { return OBProfileConnection::sharedConnection().isDiagnosticSubmissionAllowed(); }

} // namespace

bool KZFitnessDiagnosticsRequestViewController::needsRequestedPermission()
{
    if (TKApplication::sharedApplication()->isRunningInStoreDemoMode()) return false;
    if (!deviceManagementAllowsDiagnostics()) return false;
    return !_hasHealthDataSubmissionSetting();
}

std::shared_ptr<TKAlertController> KZFitnessDiagnosticsRequestViewController::fitnessDiagnosticsRequestViewController()
{
    auto alert = TKAlertController::alertControllerWithTitle(KZLocalizedString("DATA_COLLECTION_TITLE"),
        KZLocalizedString("DATA_COLLECTION_MESSAGE"), TKAlertControllerStyleAlert);
    alert->addAction(TKAlertAction::actionWithTitle(KZLocalizedString("DATA_COLLECTION_DONT_ALLOW"), TKAlertActionStyleCancel,
        [](const auto&) { _setHealthDataSubmissionAllowed(false); }));
    alert->addAction(TKAlertAction::actionWithTitle(KZLocalizedString("DATA_COLLECTION_ALLOW"), TKAlertActionStyleDefault,
        [](const auto&) { _setHealthDataSubmissionAllowed(true); }));
    return alert;
}

bool KZFitnessDiagnosticsRequestViewController::_hasHealthDataSubmissionSetting()
{
    return !diagnosticsDefaults().objectForKey(KZHealthDataSubmissionKey).isNull();
}

void KZFitnessDiagnosticsRequestViewController::_setHealthDataSubmissionAllowed(bool allowed)
{
    diagnosticsDefaults().setBool(allowed, KZHealthDataSubmissionKey);
}

namespace {
std::atomic<KZDocumentImportManager::Importer> gImporter{nullptr};
}

bool KZDocumentImportManager::importDocumentWithURL(const BSURL& url, const std::shared_ptr<TKViewController>& rootViewController,
    const std::shared_ptr<KZControllerManager>& controllerManager)
{
    auto importer = gImporter.load();
    return importer ? importer(url, rootViewController, controllerManager) : false;
}

void KZDocumentImportManager::_setImporter(Importer importer)
{
    gImporter = importer;
}
