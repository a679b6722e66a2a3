#include "KZAppDelegate.h"
#include "KZControllerManager.h"
#include "KZDocumentImportManager.h"
#include "KZProfileScreens.h"
#include "KZShellBundle.h"
#include "KZSourcesViewController.h"
#include "KZUserActivityManager.h"
#include "TKAlertController.h"
#include "TKApplication.h"
#include "TKButton.h"
#include "TKNavigationItem.h"
#include "TKTabBarItem.h"
#include "TKView.h"

#include <atomic>
#include <mutex>
#include <string>

namespace {

// Guards both statics below. The accessors return references to shared storage, so a caller has to
// hold this lock for as long as it uses the reference.
std::mutex sourcesRegistrationMutex;
std::vector<KZTableViewController::SectionClass>& sourcesSectionClasses()
{
    // Built on first use, so registering classes works even while other files' statics are still
    // being initialized.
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
    // The return value is copied while the lock is held. viewDidLoad in the base class reads the
    // list once, so a controller that has already loaded keeps the sections it built.
    std::lock_guard lock(sourcesRegistrationMutex);
    return sourcesSectionClasses();
}

// Replaces the whole list for Sources controllers that load afterwards, since the storage belongs
// to the process and not to one controller.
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
    // Passing the title makes the manager also publish a searchable activity under it; the empty
    // value carries no state of this screen.
    if (auto manager = controllerManager(); manager && manager->userActivityManager()) {
        manager->userActivityManager()->changeActivityForResponder(this, BSValue(), title(), std::nullopt);
    }
}

void KZSourcesViewController::applyChangeActivity(const BSValue&) { }
// Null tells the activity manager that nothing lies below this screen, so a restoration chain that
// goes further stops here.
KZUserActivityResponderRef KZSourcesViewController::applyTransitionActivity(const BSValue&) { return nullptr; }

void KZSetDataUnitDataSourcesViewControllerFactory(KZDataUnitDataSourcesViewControllerFactory factory)
{
    std::lock_guard lock(sourcesRegistrationMutex);
    dataSourcesFactory() = std::move(factory);
}

std::shared_ptr<TKViewController> KZMakeDataUnitDataSourcesViewController(
    const QSDataUnitRef& dataUnit, const std::shared_ptr<KZControllerManager>& controllerManager)
{
    KZDataUnitDataSourcesViewControllerFactory factory;
    {
        // The lock covers only the copy. The factory runs unlocked because it may come back into
        // this registry, and std::mutex cannot be locked twice by one thread.
        std::lock_guard lock(sourcesRegistrationMutex);
        factory = dataSourcesFactory();
    }
    // Callers must expect null, both when no factory is registered and when the data unit is null.
    return factory && dataUnit ? factory(dataUnit, controllerManager) : nullptr;
}

namespace {

std::mutex profileScreensMutex;
KZProfileScreens& profileScreens()
{
    static KZProfileScreens screens;
    return screens;
}

// A titled empty screen (the Medical ID tab keeps its tab images).
class KZProfileStandInViewController final : public QSViewController {
public:
    explicit KZProfileStandInViewController(const std::string& titleKey) { setTitle(KZLocalizedString(titleKey)); }
};

// The first-run flow's stand-in: one button that ends the flow.
class KZPallowFlowStandInViewController final : public QSViewController {
public:
    KZPallowFlowStandInViewController()
    {
        setTitle(KZLocalizedString("PALLOW_WELCOME_TITLE"));
        // Without a back button, the continue button is the way out that this screen offers.
        navigationItem()->setHidesBackButton(true);
    }
    void viewDidLoad() override
    {
        QSViewController::viewDidLoad();
        auto button = TKButton::buttonWithType(TKButtonTypeSystem);
        button->setTitle(KZLocalizedString("PALLOW_CONTINUE"), TKControlStateNormal);
        const TKRect bounds = view()->bounds();
        // In a view of 375 by 667 the button sits at x 20, y 547, is 335 wide and 50 high, and
        // leaves 70 points below it. The mask keeps the side and bottom margins when the view is
        // resized.
        button->setFrame({{20, bounds.size.height - 120}, {bounds.size.width - 40, 50}});
        button->setAutoresizingMask(TKViewAutoresizingFlexibleWidth | TKViewAutoresizingFlexibleTopMargin);
        button->addAction(
            [](const std::shared_ptr<TKControl>&) {
                // The cast gives null when the application delegate is of another class, and the
                // tap then does nothing.
                if (auto delegate
                    = std::dynamic_pointer_cast<KZAppDelegate>(TKApplication::sharedApplication()->delegate())) {
                    delegate->dismissPallow();
                }
            },
            TKControlEventTouchUpInside);
        view()->addSubview(button);
    }
};

} // namespace

void KZSetProfileScreens(KZProfileScreens screens)
{
    std::lock_guard lock(profileScreensMutex);
    profileScreens() = std::move(screens);
}

// Hands out a copy, so the factories in it can be called without the lock and may themselves set
// or read the screens.
KZProfileScreens KZCurrentProfileScreens()
{
    std::lock_guard lock(profileScreensMutex);
    return profileScreens();
}

std::shared_ptr<TKViewController> KZMakePallowFlowOnboardingViewController(
    const std::shared_ptr<KZControllerManager>& controllerManager)
{
    auto screens = KZCurrentProfileScreens();
    if (screens.pallowFlowOnboardingViewController)
        return screens.pallowFlowOnboardingViewController(controllerManager);
    return std::make_shared<KZPallowFlowStandInViewController>();
}

std::shared_ptr<TKViewController> KZMakeProfileTableViewController(
    const std::shared_ptr<KZControllerManager>& controllerManager)
{
    auto screens = KZCurrentProfileScreens();
    if (screens.profileTableViewController) return screens.profileTableViewController(controllerManager);
    return std::make_shared<KZProfileStandInViewController>("PROFILE");
}

std::shared_ptr<TKViewController> KZMakeMedicalIDViewController(
    const std::shared_ptr<QSHealthStore>& healthStore, const std::shared_ptr<KZControllerManager>& controllerManager)
{
    auto screens = KZCurrentProfileScreens();
    if (screens.medicalIDViewController) return screens.medicalIDViewController(healthStore, controllerManager);
    auto screen = std::make_shared<KZProfileStandInViewController>("MEDICAL_ID");
    auto item = screen->tabBarItem();
    item->setImage(KZImageNamed("medical_ID"));
    item->setSelectedImage(KZImageNamed("medical_ID_selected"));
    return screen;
}

bool KZFitnessDiagnosticsNeedsRequestedPermission()
{
    auto screens = KZCurrentProfileScreens();
    // The answer is true only if a request screen factory is set too, so a caller is not told to
    // ask with nothing to present. The check itself runs last, once both are known to be set.
    return screens.needsRequestedPermission && screens.fitnessDiagnosticsRequestViewController
        && screens.needsRequestedPermission();
}

std::shared_ptr<TKViewController> KZMakeFitnessDiagnosticsRequestViewController()
{
    auto screens = KZCurrentProfileScreens();
    return screens.fitnessDiagnosticsRequestViewController ? screens.fitnessDiagnosticsRequestViewController()
                                                           : nullptr;
}

namespace {
std::atomic<KZDocumentImportManager::Importer> gImporter{nullptr};
}

bool KZDocumentImportManager::importDocumentWithURL(const BSURL& url,
    const std::shared_ptr<TKViewController>& rootViewController,
    const std::shared_ptr<KZControllerManager>& controllerManager)
{
    // Loaded once, so the null test and the call use the same importer even if _setImporter runs
    // in between.
    auto importer = gImporter.load();
    // False also stands for having no importer installed.
    return importer ? importer(url, rootViewController, controllerManager) : false;
}

void KZDocumentImportManager::_setImporter(Importer importer) { gImporter = importer; }
