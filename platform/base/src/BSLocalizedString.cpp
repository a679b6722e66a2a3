/*
 * Looks up text by key and table in one given bundle or, without one, in each bundle of
 * allBundles() until the first hit, falling back to the key.
 */
#include "BSLocalizedString.h"

std::string BSLocalizedString(const std::string& key, const std::string& table)
{
    for (const auto& bundle : BSBundle::allBundles()) {
        if (auto text = bundle->stringForKey(key, table)) {
            return *text;
        }
    }
    return key;
}

std::string BSLocalizedStringFromTableInBundle(
    const std::string& key, const std::string& table, const std::shared_ptr<const BSBundle>& bundle)
{
    if (!bundle) {
        return BSLocalizedString(key, table);
    }
    return bundle->localizedStringForKey(key, std::string(), table);
}
