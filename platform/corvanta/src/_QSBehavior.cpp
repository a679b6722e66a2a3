/*
 * Answers on/off questions from a JSON file in the profile directory, with overrides held in
 * memory taking precedence. The file is read on first need and then cached until _reset, so later
 * edits on disk go unnoticed before that. One mutex guards both the cache and the overrides.
 */
#include "_QSBehavior.h"

#include "BSFileManager.h"
#include "JMHealthProfile.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::filesystem::path behaviorFilePath()
{
    return std::filesystem::path(JMHealthProfileDirectoryPath()) / _QSBehaviorFileName;
}

} // namespace

_QSBehavior& _QSBehavior::sharedBehavior()
{
    static _QSBehavior behavior;
    return behavior;
}

// The caller must hold _mutex. A missing, unparsable or non-dictionary file is cached as an empty
// dictionary, so defaults apply and the file is not tried again until _reset.
void _QSBehavior::_loadIfNeeded() const
{
    if (_settings) {
        return;
    }
    std::ifstream file(behaviorFilePath(), std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    auto parsed = file ? BSValue::fromJSON(contents.str()) : std::nullopt;
    _settings = parsed && parsed->isDictionary() ? *parsed : BSValue::dictionary();
}

bool _QSBehavior::_flag(const char* key, bool defaultValue) const
{
    std::lock_guard lock(_mutex);
    if (auto overridden = _overrides.get(key).asBool()) {
        return *overridden;
    }
    _loadIfNeeded();
    return _settings->get(key).asBool().value_or(defaultValue);
}

// forcePallow beats skipPallow, which beats shouldShowPallow. Each flag takes the lock separately,
// so this must not be called with _mutex held.
bool _QSBehavior::shouldShowPallow() const
{
    if (_flag("forcePallow", false)) {
        return true;
    }
    return !_flag("skipPallow", false) && _flag("shouldShowPallow", true);
}

// Acts on the file's settings only, so an override for the same key still wins in _flag. A switch
// that is absent or already false causes no write.
void _QSBehavior::_clearSwitch(const char* key)
{
    std::lock_guard lock(_mutex);
    _loadIfNeeded();
    if (!_settings->get(key).boolValue(false)) {
        return;
    }
    _settings->set(key, BSValue(false));
    if (auto json = _settings->toJSON(BSJSONPrettyPrinted)) {
        // Best effort: the switch stays cleared in this process whatever the disk says.
        (void)BSFileManager::defaultManager().writeAtomically(behaviorFilePath(), *json, 0600);
    }
}

void _QSBehavior::_setOverride(const std::string& key, std::optional<bool> value)
{
    std::lock_guard lock(_mutex);
    if (value) {
        _overrides.set(key, BSValue(*value));
    } else {
        _overrides.remove(key);
    }
}

void _QSBehavior::_reset()
{
    std::lock_guard lock(_mutex);
    _settings.reset();
    _overrides = BSValue::dictionary();
}
