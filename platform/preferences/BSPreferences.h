#pragma once

#include "BSValue.h"

#include <string>
#include <vector>

// Preferences domains: one property-list file per domain and scope under
// $XDG_CONFIG_HOME/preferences/ (~/.config/preferences), private to the user (0600, folder
// 0700), read once into a cache and written back by `BSPreferencesSynchronize`, which writes a
// temporary file and renames it over the old one, so a crash never leaves half a domain.
//
// "Any host" domains are "<domain>.plist"; "current host" domains live in "ByHost/" as
// "<domain>.<host id>.plist". A domain whose file exists but cannot be read is left untouched:
// its values can still be set in memory, but it is never written (see BSPreferencesDomainState).

enum BSPreferencesScope : int {
    BSPreferencesCurrentUserAnyHost = 0,
    BSPreferencesCurrentUserCurrentHost = 1,
};

enum BSPreferencesDomainState : int {
    BSPreferencesDomainAbsent = 0, // no file yet
    BSPreferencesDomainLoaded = 1, // read from its file
    BSPreferencesDomainUnreadable = 2, // a file is there but is not a property-list dictionary
    BSPreferencesDomainInvalidName = 3,
};

// Null value when absent.
[[nodiscard]] BSValue BSPreferencesCopyValue(
    const std::string& key, const std::string& domain, BSPreferencesScope scope);
[[nodiscard]] std::vector<std::string> BSPreferencesCopyKeyList(const std::string& domain, BSPreferencesScope scope);
// A null value removes the key.
void BSPreferencesSetValue(
    const std::string& key, const BSValue& value, const std::string& domain, BSPreferencesScope scope);
void BSPreferencesSetMultiple(const BSValueDictionary& keysToSet, const std::vector<std::string>& keysToRemove,
    const std::string& domain, BSPreferencesScope scope);
// Writes pending changes, or re-reads the file when there are none. False when the domain
// could not be written (or may not be: an unreadable file or an invalid name).
bool BSPreferencesSynchronize(const std::string& domain, BSPreferencesScope scope);
[[nodiscard]] BSPreferencesDomainState BSPreferencesCopyDomainState(
    const std::string& domain, BSPreferencesScope scope);

// A domain name is one file-name component: no '/', not empty, not starting with '.'.
[[nodiscard]] bool BSPreferencesIsValidDomainName(const std::string& domain);
// The file that backs a domain (for tests and diagnostics); empty for an invalid name.
[[nodiscard]] std::string BSPreferencesCopyDomainPath(const std::string& domain, BSPreferencesScope scope);
// Drops every cached domain, so the next access reads the files again (what a new process sees).
void BSPreferencesResetCache();
