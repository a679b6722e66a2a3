#pragma once

#include "BSLog.h"
#include "QSObjectType.h"

#include <memory>
#include <string>

// The health-records subsystem's log of per-document authorisation.
[[nodiscard]] inline const BSLog& QSLogAuthorization()
{
    static const BSLog log("com.vornik.health", "Authorization");
    return log;
}

// The clinical-document type.
[[nodiscard]] std::shared_ptr<const QSDocumentType> KZCDADocumentType();
// The text of a key of "Tellavore-Localizable", this subsystem's strings included.
[[nodiscard]] std::string KZRecordsLocalizedString(const std::string& key);
