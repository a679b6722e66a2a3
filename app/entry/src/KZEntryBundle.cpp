#include "KZEntryBundle.h"

#include "BSBundle.h"
#include "BSLocalizedString.h"
#include "KZShellBundle.h"

#ifndef KZ_ENTRY_RESOURCE_DIR
#define KZ_ENTRY_RESOURCE_DIR ""
#endif

std::string KZEntryLocalizedString(const std::string& key)
{
    // The application's bundle is looked in first, so its own texts stay as they are.
    static const auto application = KZApplicationBundle();
    static const std::shared_ptr<BSBundle> bundle = BSBundle::registerBundle("ZovidaEntry", KZ_ENTRY_RESOURCE_DIR);
    return BSLocalizedString(key, KZTellavoreLocalizableTable);
}
