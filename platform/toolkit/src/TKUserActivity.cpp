/*
 * Keeps the activities of the process: one current activity and a list of those that became
 * current, oldest first. Those eligible for search are also written to an index file as an XML
 * property list. _setIndexFile chooses the file and loads what it holds; becomeCurrent and
 * invalidate write it again. Changing user info does not write by itself, so the change reaches
 * the file with the next save.
 */
#include "TKUserActivity.h"

#include "BSFileManager.h"
#include "BSLog.h"

#include <algorithm>

namespace {
// What the system keeps: the current activity and every activity that became current, newest
// last (a script continues them by title).
std::shared_ptr<TKUserActivity>& current()
{
    // A static inside the function is built on first use, so it is ready even for code that runs
    // during static initialization.
    static std::shared_ptr<TKUserActivity> activity;
    return activity;
}
std::vector<std::shared_ptr<TKUserActivity>>& kept()
{
    static std::vector<std::shared_ptr<TKUserActivity>> activities;
    return activities;
}
std::filesystem::path& indexFile()
{
    static std::filesystem::path file;
    return file;
}

void saveIndex()
{
    // Without an index file, activities live in memory only.
    if (indexFile().empty()) return;
    BSValue list = BSValue::array();
    for (auto& a : kept()) {
        if (!a->isEligibleForSearch()) continue;
        BSValue keywords = BSValue::array(), required = BSValue::array();
        for (auto& k : a->keywords()) keywords.requireArray().push_back(BSValue(k));
        for (auto& k : a->requiredUserInfoKeys()) required.requireArray().push_back(BSValue(k));
        list.requireArray().push_back(
            BSValue::dictionary({{"type", BSValue(a->activityType())}, {"title", BSValue(a->title())},
                {"keywords", keywords}, {"requiredKeys", required}, {"userInfo", a->userInfo()}}));
    }
    auto data = list.toPropertyList(BSPropertyListXMLFormat);
    if (!data) return; // user info that is no property list stays in this process only
    auto& fm = BSFileManager::defaultManager();
    // Best effort: the activities stay in this process, and the next change writes the index again.
    (void)fm.createDirectory(indexFile().parent_path(), true, 0700);
    (void)fm.writeAtomically(indexFile(), std::span<const uint8_t>(data->data(), data->size()), 0600);
}

} // namespace

void TKUserActivity::_setIndexFile(const std::filesystem::path& file)
{
    // Set before reading, so that later saves go to this file even when it does not exist yet or
    // cannot be parsed.
    indexFile() = file;
    // Kept activities are a few kilobytes; a file past this bound is not ours.
    const auto bytes = BSFileManager::defaultManager().contentsOfRegularFile(file, 8 * 1024 * 1024);
    if (!bytes) return;
    auto list = BSValue::fromPropertyList(*bytes);
    if (!list || !list->isArray()) return;
    // Entries are appended in file order, which keeps the newest last. They are added to whatever
    // is already kept, without a check for duplicates, and none becomes current.
    for (const auto& entry : list->requireArray()) {
        const auto* d = entry.dictionaryPointer();
        if (!d) continue;
        auto activity = std::make_shared<TKUserActivity>(d->get("type").stringValue());
        activity->setTitle(d->get("title").stringValue());
        std::set<std::string> keywords, required;
        if (const auto* k = d->get("keywords").arrayPointer())
            for (auto& v : *k) keywords.insert(v.stringValue());
        if (const auto* k = d->get("requiredKeys").arrayPointer())
            for (auto& v : *k) required.insert(v.stringValue());
        activity->setKeywords(keywords);
        activity->setRequiredUserInfoKeys(required);
        activity->setUserInfo(d->get("userInfo"));
        // saveIndex writes only eligible activities, so the flag is not stored and is set again
        // here.
        activity->setEligibleForSearch(true);
        kept().push_back(activity);
    }
}

TKUserActivity::TKUserActivity(std::string activityType)
    : _activityType(std::move(activityType))
    , _userInfo(BSValue::dictionary())
{
}

void TKUserActivity::setUserInfo(BSValue userInfo)
{
    // Anything but a dictionary becomes an empty one, so the entries added later have a dictionary
    // to go into.
    _userInfo = userInfo.isDictionary() ? std::move(userInfo) : BSValue::dictionary();
}

void TKUserActivity::addUserInfoEntriesFromDictionary(const BSValue& entries)
{
    // Entries are merged into the present ones; a value that is not a dictionary changes nothing.
    if (const auto* d = entries.dictionaryPointer()) {
        for (const auto& entry : *d) _userInfo.set(entry.first, entry.second);
    }
}

void TKUserActivity::becomeCurrent()
{
    if (!_valid) return;
    // The activity must be owned by a shared_ptr, since the list and the current slot share
    // ownership of it.
    auto self = shared_from_this();
    current() = self;
    auto& list = kept();
    // Removing before appending keeps each activity in the list once and moves it to the newest
    // place: with A, B, C kept, A becoming current gives B, C, A.
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    list.push_back(self);
    if (_search) saveIndex();
}

void TKUserActivity::resignCurrent()
{
    // Does nothing when another activity has taken over. The activity stays in the kept list, so
    // it can still be found by title.
    if (current().get() == this) current().reset();
}

void TKUserActivity::invalidate()
{
    // From here becomeCurrent returns early, so the activity cannot put itself back in the list.
    _valid = false;
    resignCurrent();
    auto& list = kept();
    list.erase(std::remove_if(list.begin(), list.end(), [this](auto& a) { return a.get() == this; }), list.end());
    if (_search) saveIndex();
}

bool TKUserActivity::hasRequiredUserInfo() const
{
    const auto* d = _userInfo.dictionaryPointer();
    for (const auto& key : _requiredKeys) {
        // A key only has to be present; its value is not looked at. With no required keys the
        // answer is true.
        if (!d || !d->contains(key)) return false;
    }
    return true;
}

std::shared_ptr<TKUserActivity> TKUserActivity::currentActivity() { return current(); }

std::vector<std::shared_ptr<TKUserActivity>> TKUserActivity::indexedActivities()
{
    std::vector<std::shared_ptr<TKUserActivity>> result;
    for (auto& a : kept())
        if (a->isEligibleForSearch()) result.push_back(a);
    return result;
}

std::shared_ptr<TKUserActivity> TKUserActivity::_findKeptActivity(const std::string& titleOrType)
{
    // Searches from the newest back, all titles before any type. An old activity titled "edit"
    // therefore wins over a newer one whose type is "edit".
    auto& list = kept();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if ((*it)->title() == titleOrType) return *it;
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if ((*it)->activityType() == titleOrType) return *it;
    return nullptr;
}

void TKUserActivity::_resetSystemState()
{
    current().reset();
    kept().clear();
    // Only the path is forgotten; the file stays on disk and can be loaded again through
    // _setIndexFile.
    indexFile().clear();
}
