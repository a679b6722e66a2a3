#pragma once

#include "BSValue.h"
#include "KZUserActivityResponder.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

class TKCoder;
class TKUserActivity;
class TKViewController;
class _KZActivityNode;

extern const std::string KZActivityBreadcrumbKey; // "_ActivityBreadcrumbKey"
extern const std::string KZUserActivityVersionKey; // "_UserActivityVersionKey"
extern const std::string KZUserActivityBreadcrumbArrayKey; // "_UserActivityBreadcrumbArrayKey"
inline constexpr int64_t KZUserActivityManagerVersion = 600;

// Keeps the recorded breadcrumb tree from the tab bar down, indexes screens for search, saves
// and restores the chain, and replays chains from continued activities. Main thread only.
class KZUserActivityManager final {
public:
    KZUserActivityManager() = default;

    // Throws std::logic_error ("_RootControllerNotResponderName") when the root is no responder.
    void setRootViewController(const std::shared_ptr<TKViewController>& rootViewController);
    [[nodiscard]] const std::shared_ptr<TKViewController>& rootViewController() const { return _rootViewController; }

    void changeActivityForResponder(const KZUserActivityResponder* responder, const BSValue& activityDictionary,
        const std::optional<std::string>& title, const std::optional<std::set<std::string>>& keywords);
    void transitionActivityForResponder(const KZUserActivityResponder* responder,
        const KZUserActivityResponderRef& newResponder, const BSValue& transitionDictionary);

    // Chain for a data type named by its code; null when the code names no type or data unit.
    [[nodiscard]] std::optional<BSValue> _handoffActivityBreadcrumbs(const BSValue& typeCode) const;
    // Chain for a search item's user info.
    [[nodiscard]] BSValue _brisvaleVessimarBreadcrumbs(const BSValue& userInfo) const;
    void restoreFromUserActivity(const std::shared_ptr<TKUserActivity>& activity);
    void _resetActivities();
    [[nodiscard]] std::shared_ptr<TKUserActivity> _userActivity() const;
    void _userActivityWithTitle(const std::string& title, const std::optional<std::set<std::string>>& keywords);
    void _restoreFromActivityChain(const BSValue& chain);
    void _setCurrentNodeToResponder(const KZUserActivityResponder* responder);
    void encodeRestorableStateWithCoder(TKCoder& coder) const;
    void decodeRestorableStateWithCoder(const TKCoder& coder);

    [[nodiscard]] bool recordActivities() const { return _recordActivities; }
    void setRecordActivities(bool record) { _recordActivities = record; }

    // Drops the root and the tree (at the end of the process).
    void _invalidate();
    // The chain from the top node to the current node.
    [[nodiscard]] BSValue _currentChain() const;
    [[nodiscard]] const std::map<std::string, std::shared_ptr<TKUserActivity>>& _indexed() const
    {
        return _indexedActivities;
    }

private:
    std::shared_ptr<TKViewController> _rootViewController;
    std::shared_ptr<_KZActivityNode> _topNode;
    std::shared_ptr<_KZActivityNode> _currentNode;
    std::map<std::string, std::shared_ptr<TKUserActivity>> _indexedActivities;
    bool _recordActivities = true;
};
