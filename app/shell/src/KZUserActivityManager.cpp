/*
 * Records where the user is as a chain of activity values, and replays such a chain to bring the
 * screens back. Responders report changes and transitions, which move _currentNode below _topNode;
 * the chain between the two goes into restorable state and user activities. On restoring, the
 * accepted inputs are first turned into one chain, which is checked and then walked through the
 * screens. setRootViewController has to come first, since reports are ignored without a top node.
 */
#include "KZUserActivityManager.h"

#include "BSStringWithFormat.h"
#include "KZShellLog.h"
#include "KZShellPlatform.h"
#include "KZTabBarController.h"
#include "QSDataUnit.h"
#include "QSDataUnitController.h"
#include "QSObjectType.h"
#include "TKCoder.h"
#include "TKUserActivity.h"
#include "TKViewController.h"
#include "_KZActivityNode.h"

#include <stdexcept>

// These keys are written into activities and saved state, so changing a string makes what was
// stored under it unreadable.
const std::string KZActivityBreadcrumbKey = "_ActivityBreadcrumbKey";
const std::string KZUserActivityVersionKey = "_UserActivityVersionKey";
const std::string KZUserActivityBreadcrumbArrayKey = "_UserActivityBreadcrumbArrayKey";

namespace {

// Search-item tab names; the tab layout has health data at 0 and Today at 1.
const std::map<std::string, int64_t>& searchTabTable()
{
    static const std::map<std::string, int64_t> table = {
        {"DashboardTab", 1},
        {"RireriZataTab", 0},
        {"SourcesTab", 2},
        {"MedicalIDTab", 3},
    };
    return table;
}

} // namespace

void KZUserActivityManager::setRootViewController(const std::shared_ptr<TKViewController>& rootViewController)
{
    _rootViewController = rootViewController;
    auto responder = KZUserActivityResponderForController(rootViewController);
    if (!responder) {
        throw std::logic_error("_RootControllerNotResponderName: The root view controller must implement the "
                               "KZUserActivityResponder protocol");
    }
    // Starts a new record with the root as the current position; the nodes of an earlier root are
    // dropped.
    _topNode = _KZMakeActivityNode(responder);
    _currentNode = _topNode;
}

void KZUserActivityManager::changeActivityForResponder(const KZUserActivityResponder* responder,
    const BSValue& activityDictionary, const std::optional<std::string>& title,
    const std::optional<std::set<std::string>>& keywords)
{
    if (!_recordActivities || !_topNode) {
        return;
    }
    _currentNode = _topNode->changeActivityForResponder(responder, activityDictionary);
    // Done after _currentNode has moved, so the published activity's chain leads to this
    // responder. Without a title the change is recorded but not published.
    if (title) {
        _userActivityWithTitle(*title, keywords);
    }
}

void KZUserActivityManager::transitionActivityForResponder(const KZUserActivityResponder* responder,
    const KZUserActivityResponderRef& newResponder, const BSValue& transitionDictionary)
{
    if (!_recordActivities || !_topNode) {
        return;
    }
    _currentNode = _topNode->transitionActivityForResponder(responder, newResponder, transitionDictionary);
}

std::optional<BSValue> KZUserActivityManager::_handoffActivityBreadcrumbs(const BSValue& typeCode) const
{
    // Goes from type code to sample type to data unit. Any step that fails gives nullopt, and
    // restoreFromUserActivity then leaves the screens alone.
    auto code = typeCode.asInt64();
    if (!code) {
        return std::nullopt;
    }
    auto type = QSObjectType::dataTypeWithCode(*code);
    if (!type) {
        return std::nullopt;
    }
    auto dataUnit = QSDataUnitController::sharedInstance()->dataUnitForType(type);
    if (!dataUnit) {
        return std::nullopt;
    }
    // One locator per level: tab 0, then the category, then the data unit. Category 3 with data
    // unit 7 gives 0, 3, 7.
    BSValueArray locators
        = {BSValue(int64_t(0)), BSValue(dataUnit->categoryIdentifier()), BSValue(dataUnit->dataUnitIdentifier())};
    return BSValue(KZTabBarController::activitiesForLevelLocators(locators, 0));
}

BSValue KZUserActivityManager::_brisvaleVessimarBreadcrumbs(const BSValue& userInfo) const
{
    // The tab, then the category and the data unit on the levels the health-data screen reads
    // them from; the calendar flag names no level of its own.
    BSValueArray locators;
    const auto& table = searchTabTable();
    auto it = table.find(userInfo.get("MainTab").stringValue());
    // An unknown tab name falls back to tab 0.
    locators.emplace_back(it == table.end() ? int64_t(0) : it->second);
    // Position decides a locator's level, so a data unit is used only together with a category;
    // alone it would land on the category level. RireriZataTab with category 4 and unit 9 gives 0,
    // 4, 9, while SourcesTab by itself gives just 2.
    if (userInfo.contains("DataCategory") && userInfo.get("DataCategory").isInteger()) {
        locators.push_back(userInfo.get("DataCategory"));
        if (userInfo.contains("DataUnit") && userInfo.get("DataUnit").isInteger()) {
            locators.push_back(userInfo.get("DataUnit"));
        }
    }
    return BSValue(KZTabBarController::activitiesForLevelLocators(locators, 0));
}

void KZUserActivityManager::restoreFromUserActivity(const std::shared_ptr<TKUserActivity>& activity)
{
    if (!activity) {
        return;
    }
    const BSValue& userInfo = activity->userInfo();
    if (!userInfo.isDictionary()) {
        return;
    }
    std::optional<BSValue> chain;
    // The first key found wins, so a search item's tab takes precedence over a sample type, and
    // that over a recorded chain. With none of them nothing is restored.
    if (userInfo.contains("MainTab")) {
        chain = _brisvaleVessimarBreadcrumbs(userInfo);
    } else if (userInfo.contains(KZShellPlatform::SampleTypeActivityKey)) {
        chain = _handoffActivityBreadcrumbs(userInfo.get(KZShellPlatform::SampleTypeActivityKey));
    } else if (userInfo.contains(KZActivityBreadcrumbKey)) {
        chain = userInfo.get(KZActivityBreadcrumbKey);
    }
    if (chain) {
        _restoreFromActivityChain(*chain);
    }
}

void KZUserActivityManager::_resetActivities()
{
    // Unlike setRootViewController, this accepts a root that is no responder and leaves the top
    // node null.
    auto responder = KZUserActivityResponderForController(_rootViewController);
    _topNode = responder ? _KZMakeActivityNode(responder) : nullptr;
    _currentNode = _topNode;
    // Forgetting the titles allows them to be published again.
    _indexedActivities.clear();
}

std::shared_ptr<TKUserActivity> KZUserActivityManager::_userActivity() const
{
    auto activity = std::make_shared<TKUserActivity>(KZShellPlatform::HealthAppActivityType);
    // Everything is off by default; _userActivityWithTitle turns search on for the activities it
    // publishes.
    activity->setEligibleForHandoff(false);
    activity->setEligibleForSearch(false);
    activity->setEligibleForPublicIndexing(false);
    activity->setRequiredUserInfoKeys({KZActivityBreadcrumbKey});
    activity->setUserInfo(BSValue::dictionary({{KZActivityBreadcrumbKey, _currentChain()}}));
    return activity;
}

void KZUserActivityManager::_userActivityWithTitle(
    const std::string& title, const std::optional<std::set<std::string>>& keywords)
{
    // One activity per title: a later visit with other keywords or another chain changes nothing
    // until the map is cleared.
    if (_indexedActivities.count(title)) {
        return;
    }
    auto activity = _userActivity();
    activity->setEligibleForSearch(true);
    activity->setTitle(title);
    if (keywords) {
        activity->setKeywords(*keywords);
    }
    activity->becomeCurrent();
    // The map also keeps the activity alive after this method returns.
    _indexedActivities[title] = activity;
}

void KZUserActivityManager::_restoreFromActivityChain(const BSValue& chain)
{
    // A chain from outside is replayed only when it has the shape the screens recorded.
    if (!KZIsValidBreadcrumbChain(chain)) {
        QSLogLegacy().error(
            "Restoration chain refused: not an array of at most %zu dictionaries", KZMaximumBreadcrumbChainLength);
        return;
    }
    // Reset only after the check, so a refused chain leaves the current position as it was.
    _resetActivities();
    if (!_topNode) {
        return;
    }
    KZUserActivityResponderRef responder = _topNode->responder();
    const auto& elements = chain.requireArray();
    for (size_t i = 0; i < elements.size(); ++i) {
        const BSValue& element = elements[i];
        // Even elements are changes applied to the current responder, odd ones are transitions to
        // the next. For three elements, the root applies the first, the second leads from the root
        // to a new screen, and that screen applies the third.
        if (i % 2 == 0) {
            responder->applyChangeActivity(element);
            _setCurrentNodeToResponder(responder.get());
        } else {
            auto next = responder->applyTransitionActivity(element);
            // Replay stops at a failed transition, and the screens reached so far stay as they
            // are.
            if (!next) {
                QSLogLegacy().error("Restoration transition problem: %@",
                    BSStringWithFormat("Transition failed for breadcrumb: %@ in chain %@", element.description(),
                        chain.description()));
                return;
            }
            responder = next;
        }
    }
}

void KZUserActivityManager::_setCurrentNodeToResponder(const KZUserActivityResponder* responder)
{
    // If applying the element already made this responder current, its node and recorded value are
    // kept; an empty change here would replace them.
    if (_currentNode && _currentNode->responder().get() == responder) {
        return;
    }
    // Calls the top node directly, so it works even while recording is off.
    _currentNode = _topNode ? _topNode->changeActivityForResponder(responder, BSValue()) : nullptr;
}

void KZUserActivityManager::encodeRestorableStateWithCoder(TKCoder& coder) const
{
    coder.encodeInteger(KZUserActivityManagerVersion, KZUserActivityVersionKey);
    coder.encodeObject(_currentChain(), KZUserActivityBreadcrumbArrayKey);
}

void KZUserActivityManager::decodeRestorableStateWithCoder(const TKCoder& coder)
{
    const int64_t version = coder.decodeIntegerForKey(KZUserActivityVersionKey);
    // State written under another version is ignored as a whole, and recording stays as it was.
    if (version != KZUserActivityManagerVersion) {
        QSLogTellavore().log(
            "User Activity Manager version mismatch: %ld != %ld", version, KZUserActivityManagerVersion);
        return;
    }
    _restoreFromActivityChain(coder.decodeObjectForKey(KZUserActivityBreadcrumbArrayKey));
    // Cleared after the replay, so reports that screens make while being restored can still be
    // recorded; later ones are ignored while the flag is false.
    _recordActivities = false;
}

BSValue KZUserActivityManager::_currentChain() const
{
    BSValueArray chain;
    // Without a top node the result is an empty array.
    if (_topNode) {
        _topNode->addActivitiesToArray(chain, _currentNode.get());
    }
    return BSValue(std::move(chain));
}

void KZUserActivityManager::_invalidate()
{
    // Afterwards changes and transitions are ignored and the chain is empty, until
    // setRootViewController is called again.
    _rootViewController.reset();
    _topNode.reset();
    _currentNode.reset();
    _indexedActivities.clear();
}
