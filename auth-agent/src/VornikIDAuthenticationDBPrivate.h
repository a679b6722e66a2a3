#pragma once

// Shared by the account database's parts (the store, its fix-ups and migration, the
// person-search cache); not for other files.

#include "BSPreferences.h"
#include "BSValue.h"

#include <functional>
#include <optional>
#include <string>

namespace VornikIDDBDetail {

// Both domains, the store's and the cache's, are per user and per host.
inline constexpr BSPreferencesScope kStoreScope = BSPreferencesCurrentUserCurrentHost;

// The dictionary a part holds, made empty when it holds anything else.
BSValue::Dictionary& dictionaryOf(BSValue& value);
// The record stored under the name, when it is a dictionary.
[[nodiscard]] BSValue* recordFor(BSValue& part, const std::optional<std::string>& name);
// Every record of the part that is a dictionary, by name.
void forEachRecord(BSValue& part, const std::function<void(const std::string&, BSValue&)>& body);

// Fix-ups and migration of stores that older agents wrote (VornikIDAuthenticationDBFixUps.cpp).

// Gives a new, empty domain its "Version" and "CreationDate"; stamps a stored one that has no
// usable "Version", keeping its records.
void prepareDomain(const std::string& domain);
// One part of the domain: its dictionary entries, and with `keepNonDictionaries` its other
// values too.
[[nodiscard]] BSValue readPart(const std::string& domain, const char* key, bool keepNonDictionaries);
// Gives the record an "AccountUUID" and, with a "UserUUID", the "AccountStableUUID" derived
// from the account name. Returns whether the record changed.
bool fixAccountUUIDs(BSValue& record, const std::string& accountName, const BSValue& metaInfo);
// The passes for the agent versions that opened the store before, and this version's entry in
// their list. Returns whether a change must be written at once.
[[nodiscard]] bool runFixUpPasses(BSValue& accounts, BSValue& metaInfo, const std::string& domain);
// Moves clear-text passwords of older agents into the keychain. Returns whether any moved.
[[nodiscard]] bool movePasswordsIntoKeychain(BSValue& accounts);

} // namespace VornikIDDBDetail
