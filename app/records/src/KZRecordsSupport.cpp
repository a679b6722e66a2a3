#include "KZRecordsSupport.h"

#include "BSBundle.h"
#include "BSLocalizedString.h"
#include "KZShellBundle.h"

std::shared_ptr<const QSDocumentType> KZCDADocumentType()
{
    return QSObjectType::documentTypeForIdentifier(QSDocumentTypeIdentifierCDA);
}

std::string KZRecordsLocalizedString(const std::string& key)
{
    // The subsystem's own table sits beside the application's and is searched after it.
    static const auto bundle = BSBundle::registerBundle("ZovidaRecords", KZ_RECORDS_RESOURCE_DIR);
    (void)bundle;
    return BSLocalizedString(key, KZTellavoreLocalizableTable);
}
