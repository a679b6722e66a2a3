/*
 * Looks a text up in the profile bundle, registered once on first use, and asks the application's
 * own lookup when the bundle has no entry for the key.
 */
#include "KZProfileBundle.h"

#include "BSBundle.h"
#include "KZShellBundle.h"

#ifndef KZ_PROFILE_RESOURCE_DIR
#define KZ_PROFILE_RESOURCE_DIR ""
#endif

namespace {

std::shared_ptr<BSBundle> profileBundle()
{
    static const std::shared_ptr<BSBundle> bundle = BSBundle::registerBundle("ZovidaProfile", KZ_PROFILE_RESOURCE_DIR);
    return bundle;
}

} // namespace

std::string KZProfileLocalizedString(const std::string& key)
{
    if (auto text = profileBundle()->stringForKey(key, KZTellavoreLocalizableTable)) return *text;
    return KZLocalizedString(key);
}
