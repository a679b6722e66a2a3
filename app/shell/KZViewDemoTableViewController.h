#pragma once

#include "TKTableViewController.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class KZControllerManager;

// What every demonstration screen adopts, so that the list can make it from its class name.
using KZViewDemoVCProtocol
    = std::function<std::shared_ptr<TKViewController>(const std::shared_ptr<KZControllerManager>& controllerManager)>;

// Demonstration screens register under their class names; the subsystem that builds one
// registers it. Choosing an entry whose screen is not registered opens nothing.
void KZRegisterViewDemoScreenClass(const std::string& className, KZViewDemoVCProtocol initWithControllerManager);

// The list of demonstration screens; a row pushes its screen.
class KZViewDemoTableViewController final : public TKTableViewController {
public:
    explicit KZViewDemoTableViewController(std::shared_ptr<KZControllerManager> controllerManager);

    void viewDidLoad() override;
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;

    // The demonstration list and the screen class of each entry.
    [[nodiscard]] static const std::vector<std::string>& demonstrationList();
    [[nodiscard]] static const std::map<std::string, std::string>& screenClassByEntry();

    [[nodiscard]] const std::shared_ptr<KZControllerManager>& controllerManager() const { return _controllerManager; }
    void setControllerManager(std::shared_ptr<KZControllerManager> controllerManager)
    {
        _controllerManager = std::move(controllerManager);
    }

private:
    std::shared_ptr<KZControllerManager> _controllerManager;
};
