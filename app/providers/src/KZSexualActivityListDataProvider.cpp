/*
 * Fills a data list with sexual activity samples and words each row from the protection entry in
 * the sample's metadata.
 */
#include "KZSexualActivityListDataProvider.h"

#include "KZFormatting.h"
#include "KZShellBundle.h"
#include "QSMetadata.h"

std::vector<QSSampleTypeRef> KZSexualActivityListDataProvider::sampleTypes() const
{
    return {QSObjectType::categoryTypeForIdentifier(QSCategoryTypeIdentifierSexualActivity)};
}

std::string KZSexualActivityListDataProvider::textForObject(KZDataListViewController*, const KZDataListObject& object)
{
    const auto* sample = std::get_if<QSSampleRef>(&object);
    if (!sample || !*sample || !(*sample)->metadata().isDictionary()) return KZNoDataString();
    const BSValue& used = (*sample)->metadata().get(QSMetadataKeySexualActivityProtectionUsed);
    // An absent entry is kept apart from a stored false: absent gives the no-data text, false
    // gives PROTECTION_NOT_USED.
    if (used.isNull()) return KZNoDataString();
    return KZLocalizedString(used.boolValue() ? "PROTECTION_USED" : "PROTECTION_NOT_USED");
}
