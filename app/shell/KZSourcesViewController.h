#pragma once

#include "KZTableViewController.h"
#include "KZUserActivityResponder.h"
#include "QSDataUnit.h"

#include <functional>
#include <memory>
#include <vector>

class KZControllerManager;
class TKViewController;

// The sources tab's root screen: the apps section and the devices section, which the sources
// subsystem registers (KZSourcesViewController::_setSectionClasses); without them it is empty.
class KZSourcesViewController : public KZHealthTableViewController, public KZUserActivityResponder {
public:
    explicit KZSourcesViewController(std::shared_ptr<KZControllerManager> controllerManager);
    [[nodiscard]] std::vector<SectionClass> tableViewSectionClasses() const override;
    void viewDidAppear(bool animated) override;
    void _updateActivityForViewDidAppear();
    void applyChangeActivity(const BSValue& activity) override;
    KZUserActivityResponderRef applyTransitionActivity(const BSValue& activity) override;

    static void _setSectionClasses(std::vector<SectionClass> sectionClasses);
};

// The data sources and access of one data type (the sources subsystem registers it; the detail
// screen of a data type opens it). Null while none is registered.
using KZDataUnitDataSourcesViewControllerFactory = std::function<std::shared_ptr<TKViewController>(
    const QSDataUnitRef& dataUnit, const std::shared_ptr<KZControllerManager>& controllerManager)>;
void KZSetDataUnitDataSourcesViewControllerFactory(KZDataUnitDataSourcesViewControllerFactory factory);
[[nodiscard]] std::shared_ptr<TKViewController> KZMakeDataUnitDataSourcesViewController(
    const QSDataUnitRef& dataUnit, const std::shared_ptr<KZControllerManager>& controllerManager);
