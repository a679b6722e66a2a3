/*
 * Shows a plain table of demo entries and pushes the screen that belongs to the tapped one. An
 * entry leads to a class name through a fixed map, and the class name to a maker through a
 * registry filled by KZRegisterViewDemoScreenClass. A class without a maker is logged and the list
 * stays in front.
 */
#include "KZViewDemoTableViewController.h"

#include "KZShellLog.h"
#include "TKLabel.h"
#include "TKNavigationController.h"
#include "TKTableViewCell.h"

#include <mutex>

namespace {

const char KZViewDemoReuseIdentifier[] = "reuseIdenfier";

// Makers by class name. Both registration and lookup hold the mutex while they touch the map.
struct KZViewDemoScreenClasses {
    std::mutex mutex;
    std::map<std::string, KZViewDemoVCProtocol> makers;
};

KZViewDemoScreenClasses& screenClasses()
{
    // Built on first use, so a registration made during another file's static initialization still
    // finds a constructed map.
    static KZViewDemoScreenClasses classes;
    return classes;
}

} // namespace

void KZRegisterViewDemoScreenClass(const std::string& className, KZViewDemoVCProtocol initWithControllerManager)
{
    auto& classes = screenClasses();
    std::lock_guard lock(classes.mutex);
    // Registering a name a second time replaces its maker.
    classes.makers[className] = std::move(initWithControllerManager);
}

const std::vector<std::string>& KZViewDemoTableViewController::demonstrationList()
{
    static const std::vector<std::string> list{"KZCurrentValueTableViewCell"};
    return list;
}

const std::map<std::string, std::string>& KZViewDemoTableViewController::screenClassByEntry()
{
    static const std::map<std::string, std::string> classes{
        {"KZCurrentValueTableViewCell", "KZCurrentValueTVCDemoViewController"}};
    return classes;
}

KZViewDemoTableViewController::KZViewDemoTableViewController(std::shared_ptr<KZControllerManager> controllerManager)
    : TKTableViewController(TKTableViewStylePlain)
    , _controllerManager(std::move(controllerManager))
{
}

void KZViewDemoTableViewController::viewDidLoad()
{
    TKTableViewController::viewDidLoad();
    tableView()->registerClass<TKTableViewCell>(KZViewDemoReuseIdentifier);
}

int64_t KZViewDemoTableViewController::numberOfRowsInSection(TKTableView&, int64_t)
{
    return static_cast<int64_t>(demonstrationList().size());
}

TKTableViewCellRef KZViewDemoTableViewController::cellForRowAtIndexPath(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier(KZViewDemoReuseIdentifier, indexPath);
    cell->textLabel()->setText(demonstrationList().at(static_cast<size_t>(indexPath.row)));
    return cell;
}

void KZViewDemoTableViewController::didSelectRowAtIndexPath(TKTableView&, const TKIndexPath& indexPath)
{
    const std::string& entry = demonstrationList().at(static_cast<size_t>(indexPath.row));
    // at() throws for an entry the map lacks, so a new name in demonstrationList needs a row in
    // screenClassByEntry too.
    const std::string& className = screenClassByEntry().at(entry);
    // The maker is copied under the lock and called after its release, so a maker that registers a
    // class itself does not block on the same mutex.
    KZViewDemoVCProtocol make;
    {
        auto& classes = screenClasses();
        std::lock_guard lock(classes.mutex);
        if (auto found = classes.makers.find(className); found != classes.makers.end()) make = found->second;
    }
    // A missing maker and a maker that returns null end in the same branch.
    auto screen = make ? make(_controllerManager) : nullptr;
    if (!screen) {
        QSLogTellavore().error("View demo: %{public}@ is not built yet", className);
        return;
    }
    if (auto navigation = navigationController()) navigation->pushViewController(screen, true);
}
