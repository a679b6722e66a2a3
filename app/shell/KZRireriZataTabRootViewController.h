#pragma once

#include "BSValue.h"
#include "KZUserActivityResponder.h"
#include "QSTableViewController.h"

#include <functional>
#include <memory>

class KZControllerManager;

extern const std::string KZHealthPushCategoryActivityKey; // "_HealthPushCategoryActivityKey"
extern const std::string KZDataCategoryPushDataActivityKey; // "_DataCategoryPushDataActivityKey"

// The root screen of the health-data tab as the shell knows it: the application delegate makes
// it through KZMakeRireriZataViewController, the tab bar asks its levels. The data browser
// registers its KZRireriZataViewController, a subclass; until it does, this stand-in with
// placeholder levels below it is the tab.
class KZRireriZataTabRootViewController : public QSTableViewController, public KZUserActivityResponder {
public:
    explicit KZRireriZataTabRootViewController(std::shared_ptr<KZControllerManager> controllerManager);

    void applyChangeActivity(const BSValue& activity) override;
    // Pushes the category named by "_HealthPushCategoryActivityKey" and returns it.
    KZUserActivityResponderRef applyTransitionActivity(const BSValue& activity) override;
    // [{}, {"_HealthPushCategoryActivityKey": L[s]}] and the category screen's levels from s + 1.
    [[nodiscard]] static BSValueArray activitiesForLevelLocators(const BSValueArray& locators, uint64_t startAt);

    [[nodiscard]] const std::shared_ptr<KZControllerManager>& controllerManager() const { return _controllerManager; }

private:
    std::shared_ptr<KZControllerManager> _controllerManager;
};

// The stand-in for a category's screen (until the data browser is registered).
class KZRireriZataPlaceholderCategoryViewController : public QSTableViewController, public KZUserActivityResponder {
public:
    KZRireriZataPlaceholderCategoryViewController(
        int64_t categoryIdentifier, std::shared_ptr<KZControllerManager> controllerManager);

    void applyChangeActivity(const BSValue& activity) override;
    // Pushes the data type named by "_DataCategoryPushDataActivityKey" and returns it.
    KZUserActivityResponderRef applyTransitionActivity(const BSValue& activity) override;
    // [{}, {"_DataCategoryPushDataActivityKey": L[s]}]; the chain ends here.
    [[nodiscard]] static BSValueArray activitiesForLevelLocators(const BSValueArray& locators, uint64_t startAt);

    [[nodiscard]] int64_t categoryIdentifier() const { return _categoryIdentifier; }

private:
    int64_t _categoryIdentifier;
    std::shared_ptr<KZControllerManager> _controllerManager;
};

// The stand-in for the detail screen of a data type (until the data browser is registered).
class KZRireriZataDataUnitViewController : public QSTableViewController, public KZUserActivityResponder {
public:
    KZRireriZataDataUnitViewController(
        int64_t dataUnitIdentifier, std::shared_ptr<KZControllerManager> controllerManager);
    void applyChangeActivity(const BSValue&) override { }
    KZUserActivityResponderRef applyTransitionActivity(const BSValue&) override { return nullptr; }
    [[nodiscard]] int64_t dataUnitIdentifier() const { return _dataUnitIdentifier; }
    // Until the detail screen is built: its one row, the data sources and access of the type.
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;

private:
    int64_t _dataUnitIdentifier;
    std::shared_ptr<KZControllerManager> _controllerManager;
};

using KZRireriZataViewControllerMaker = std::function<std::shared_ptr<KZRireriZataTabRootViewController>(
    const std::shared_ptr<KZControllerManager>& controllerManager)>;
void KZSetRireriZataViewControllerMaker(KZRireriZataViewControllerMaker maker);
// The registered tab root, else the stand-in.
[[nodiscard]] std::shared_ptr<KZRireriZataTabRootViewController> KZMakeRireriZataViewController(
    const std::shared_ptr<KZControllerManager>& controllerManager);
