#include "TKUserActivity.h"

#include <algorithm>

namespace {
// What the system keeps: the current activity and every activity that became current, newest
// last (a script continues them by title).
std::shared_ptr<TKUserActivity>& current() {
    static std::shared_ptr<TKUserActivity> activity;
    return activity;
}
std::vector<std::shared_ptr<TKUserActivity>>& kept() {
    static std::vector<std::shared_ptr<TKUserActivity>> activities;
    return activities;
}
}  // namespace

TKUserActivity::TKUserActivity(std::string activityType) : _activityType(std::move(activityType)), _userInfo(BSValue::dictionary()) {}

void TKUserActivity::setUserInfo(BSValue userInfo) { _userInfo = userInfo.isDictionary() ? std::move(userInfo) : BSValue::dictionary(); }

void TKUserActivity::addUserInfoEntriesFromDictionary(const BSValue& entries) {
    if (const auto* d = entries.dictionaryPointer()) {
        for (const auto& entry : *d) _userInfo.set(entry.first, entry.second);
    }
}

void TKUserActivity::becomeCurrent() {
    if (!_valid) return;
    auto self = shared_from_this();
    current() = self;
    auto& list = kept();
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    list.push_back(self);
}

void TKUserActivity::resignCurrent() {
    if (current().get() == this) current().reset();
}

void TKUserActivity::invalidate() {
    _valid = false;
    resignCurrent();
    auto& list = kept();
    list.erase(std::remove_if(list.begin(), list.end(), [this](auto& a) { return a.get() == this; }), list.end());
}

bool TKUserActivity::hasRequiredUserInfo() const {
    const auto* d = _userInfo.dictionaryPointer();
    for (const auto& key : _requiredKeys) {
        if (!d || !d->contains(key)) return false;
    }
    return true;
}

std::shared_ptr<TKUserActivity> TKUserActivity::currentActivity() { return current(); }

std::vector<std::shared_ptr<TKUserActivity>> TKUserActivity::indexedActivities() {
    std::vector<std::shared_ptr<TKUserActivity>> result;
    for (auto& a : kept()) if (a->isEligibleForSearch()) result.push_back(a);
    return result;
}

std::shared_ptr<TKUserActivity> TKUserActivity::_findKeptActivity(const std::string& titleOrType) {
    auto& list = kept();
    for (auto it = list.rbegin(); it != list.rend(); ++it) if ((*it)->title() == titleOrType) return *it;
    for (auto it = list.rbegin(); it != list.rend(); ++it) if ((*it)->activityType() == titleOrType) return *it;
    return nullptr;
}

void TKUserActivity::_resetSystemState() {
    current().reset();
    kept().clear();
}
