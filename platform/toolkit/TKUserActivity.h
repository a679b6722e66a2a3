#pragma once

#include "BSValue.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

// A piece of user state handed to the system: what the user is doing, with enough user info
// to continue it later. The system keeps every activity made current and eligible for
// search, so that search or a script can hand one back through the application delegate.
class TKUserActivity final : public std::enable_shared_from_this<TKUserActivity> {
public:
    explicit TKUserActivity(std::string activityType);

    [[nodiscard]] const std::string& activityType() const { return _activityType; }
    [[nodiscard]] const std::string& title() const { return _title; }
    void setTitle(std::string title) { _title = std::move(title); }
    [[nodiscard]] const std::set<std::string>& keywords() const { return _keywords; }
    void setKeywords(std::set<std::string> keywords) { _keywords = std::move(keywords); }
    // A dictionary (property-list values).
    [[nodiscard]] const BSValue& userInfo() const { return _userInfo; }
    void setUserInfo(BSValue userInfo);
    void addUserInfoEntriesFromDictionary(const BSValue& entries);
    [[nodiscard]] const std::set<std::string>& requiredUserInfoKeys() const { return _requiredKeys; }
    void setRequiredUserInfoKeys(std::set<std::string> keys) { _requiredKeys = std::move(keys); }

    [[nodiscard]] bool isEligibleForHandoff() const { return _handoff; }
    void setEligibleForHandoff(bool eligible) { _handoff = eligible; }
    [[nodiscard]] bool isEligibleForSearch() const { return _search; }
    void setEligibleForSearch(bool eligible) { _search = eligible; }
    [[nodiscard]] bool isEligibleForPublicIndexing() const { return _publicIndexing; }
    void setEligibleForPublicIndexing(bool eligible) { _publicIndexing = eligible; }

    // Makes this the current activity; the system keeps it (and, when eligible for search,
    // indexes it by title).
    void becomeCurrent();
    void resignCurrent();
    void invalidate();
    [[nodiscard]] bool isValid() const { return _valid; }
    // Whether every required user-info key is present (an activity missing one cannot be
    // continued).
    [[nodiscard]] bool hasRequiredUserInfo() const;

    // What the system holds.
    [[nodiscard]] static std::shared_ptr<TKUserActivity> currentActivity();
    [[nodiscard]] static std::vector<std::shared_ptr<TKUserActivity>> indexedActivities();
    // The newest kept activity with this title (or, when none has it, this type).
    [[nodiscard]] static std::shared_ptr<TKUserActivity> _findKeptActivity(const std::string& titleOrType);
    static void _resetSystemState();
    // The search index outlives the process: activities eligible for search are kept in this
    // property-list file (set by the application at launch) and read back from it.
    static void _setIndexFile(const std::filesystem::path& file);

private:
    std::string _activityType;
    std::string _title;
    std::set<std::string> _keywords;
    BSValue _userInfo;
    std::set<std::string> _requiredKeys;
    bool _handoff = false;
    bool _search = false;
    bool _publicIndexing = false;
    bool _valid = true;
};

using TKUserActivityRef = std::shared_ptr<TKUserActivity>;
