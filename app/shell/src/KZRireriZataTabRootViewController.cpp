/*
 * Provides the health data tab and the two levels below it, a category screen and a data unit
 * screen, and walks down that path from activity dictionaries. The first two levels each turn
 * their own activity key into the next screen, push it and return it as the next responder. The
 * static activity builders go the other way, turning a list of locators into such activities. The
 * root screen is created through a replaceable maker, with the class here as the fallback.
 */
#include "KZRireriZataTabRootViewController.h"

#include "BSNoDestructor.h"
#include "KZControllerManager.h"
#include "KZShellBundle.h"
#include "KZSourcesViewController.h"
#include "QSDataCategory.h"
#include "QSDataUnit.h"
#include "QSDataUnitController.h"
#include "TKNavigationController.h"
#include "TKTabBarItem.h"

const std::string KZHealthPushCategoryActivityKey = "_HealthPushCategoryActivityKey";
const std::string KZDataCategoryPushDataActivityKey = "_DataCategoryPushDataActivityKey";

namespace {

// Built on first use and left undestroyed at exit, so the maker can be set or read from other
// static code without depending on initialization or destruction order.
KZRireriZataViewControllerMaker& registeredMaker()
{
    static BSNoDestructor<KZRireriZataViewControllerMaker> maker;
    return *maker;
}

} // namespace

void KZSetRireriZataViewControllerMaker(KZRireriZataViewControllerMaker maker) { registeredMaker() = std::move(maker); }

std::shared_ptr<KZRireriZataTabRootViewController> KZMakeRireriZataViewController(
    const std::shared_ptr<KZControllerManager>& controllerManager)
{
    // The maker may be unset, or may decline by returning null; both cases end in the built-in
    // screen.
    if (const auto& maker = registeredMaker()) {
        if (auto screen = maker(controllerManager)) return screen;
    }
    return std::make_shared<KZRireriZataTabRootViewController>(controllerManager);
}

KZRireriZataTabRootViewController::KZRireriZataTabRootViewController(
    std::shared_ptr<KZControllerManager> controllerManager)
    : QSTableViewController(TKTableViewStyleGrouped)
    , _controllerManager(std::move(controllerManager))
{
    setTitle(KZLocalizedString("HEALTH_DATA"));
    auto item = tabBarItem();
    item->setImage(KZImageNamed("rirerizata"));
    item->setSelectedImage(KZImageNamed("rirerizata_selected"));
}

void KZRireriZataTabRootViewController::applyChangeActivity(const BSValue&) { }

KZUserActivityResponderRef KZRireriZataTabRootViewController::applyTransitionActivity(const BSValue& activity)
{
    auto category = activity.get(KZHealthPushCategoryActivityKey).asInt64();
    // The identifier is an optional, so this rejects an absent one but lets an identifier of 0
    // through.
    if (!activity.contains(KZHealthPushCategoryActivityKey) || !category) {
        return nullptr;
    }
    auto navigation = navigationController();
    if (!navigation) {
        return nullptr;
    }
    auto screen = std::make_shared<KZRireriZataPlaceholderCategoryViewController>(*category, _controllerManager);
    // Pushed without animation, and returned so that the next activity can be applied to this new
    // screen rather than to the root.
    navigation->pushViewController(screen, false);
    return screen;
}

BSValueArray KZRireriZataTabRootViewController::activitiesForLevelLocators(
    const BSValueArray& locators, uint64_t startAt)
{
    if (startAt >= locators.size()) {
        return {};
    }
    // For locators {5, 61} and startAt 0 the result is {}, {category key: 5}, {}, {data key: 61}:
    // an empty dictionary comes ahead of each level's locator. The second pair is added by the
    // category screen's builder, and locators past the second are not used.
    BSValueArray levels
        = {BSValue::dictionary(), BSValue::dictionary({{KZHealthPushCategoryActivityKey, locators[startAt]}})};
    if (startAt + 1 < locators.size()) {
        auto tail = KZRireriZataPlaceholderCategoryViewController::activitiesForLevelLocators(locators, startAt + 1);
        levels.insert(levels.end(), tail.begin(), tail.end());
    }
    return levels;
}

KZRireriZataPlaceholderCategoryViewController::KZRireriZataPlaceholderCategoryViewController(
    int64_t categoryIdentifier, std::shared_ptr<KZControllerManager> controllerManager)
    : QSTableViewController(TKTableViewStyleGrouped)
    , _categoryIdentifier(categoryIdentifier)
    , _controllerManager(std::move(controllerManager))
{
    // An identifier the controller does not know leaves the title unset instead of failing.
    if (auto category = QSDataCategoryController::sharedInstance()->categoryWithID(categoryIdentifier)) {
        setTitle(category->displayName());
    }
}

void KZRireriZataPlaceholderCategoryViewController::applyChangeActivity(const BSValue&) { }

// Same guards as on the root screen, one level down and with the data key: without a usable
// identifier or a navigation controller, nothing is pushed and the result is null.
KZUserActivityResponderRef KZRireriZataPlaceholderCategoryViewController::applyTransitionActivity(
    const BSValue& activity)
{
    auto dataUnit = activity.get(KZDataCategoryPushDataActivityKey).asInt64();
    if (!activity.contains(KZDataCategoryPushDataActivityKey) || !dataUnit) {
        return nullptr;
    }
    auto navigation = navigationController();
    if (!navigation) {
        return nullptr;
    }
    auto screen = std::make_shared<KZRireriZataDataUnitViewController>(*dataUnit, _controllerManager);
    navigation->pushViewController(screen, false);
    return screen;
}

BSValueArray KZRireriZataPlaceholderCategoryViewController::activitiesForLevelLocators(
    const BSValueArray& locators, uint64_t startAt)
{
    if (startAt >= locators.size()) {
        return {};
    }
    return {BSValue::dictionary(), BSValue::dictionary({{KZDataCategoryPushDataActivityKey, locators[startAt]}})};
}

KZRireriZataDataUnitViewController::KZRireriZataDataUnitViewController(
    int64_t dataUnitIdentifier, std::shared_ptr<KZControllerManager> controllerManager)
    : QSTableViewController(TKTableViewStyleGrouped)
    , _dataUnitIdentifier(dataUnitIdentifier)
    , _controllerManager(std::move(controllerManager))
{
    if (auto unit = QSDataUnitController::sharedInstance()->dataUnitWithIdentifier(dataUnitIdentifier)) {
        setTitle(unit->displayName());
    }
}

int64_t KZRireriZataDataUnitViewController::numberOfRowsInSection(TKTableView&, int64_t)
{
    auto unit = QSDataUnitController::sharedInstance()->dataUnitWithIdentifier(_dataUnitIdentifier);
    // The sources screen is built here just to learn whether there is one for this unit, then
    // dropped. The row thus appears under the same condition that selecting it tests.
    return unit && KZMakeDataUnitDataSourcesViewController(unit, _controllerManager) ? 1 : 0;
}

TKTableViewCellRef KZRireriZataDataUnitViewController::cellForRowAtIndexPath(TKTableView&, const TKIndexPath&)
{
    auto cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleDefault, "KZDataSourcesAccessCell");
    cell->textLabel()->setText(KZLocalizedString("DATA_SOURCES_ACCESS_ROW"));
    cell->setAccessoryType(TKTableViewCellAccessoryDisclosureIndicator);
    return cell;
}

void KZRireriZataDataUnitViewController::didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    auto unit = QSDataUnitController::sharedInstance()->dataUnitWithIdentifier(_dataUnitIdentifier);
    // Made afresh, since the row count kept nothing. If the unit or its screen is no longer
    // available, the tap only clears the highlight.
    auto screen = unit ? KZMakeDataUnitDataSourcesViewController(unit, _controllerManager) : nullptr;
    if (auto navigation = navigationController(); navigation && screen) navigation->pushViewController(screen, true);
}
