#pragma once

#include "BSError.h"
#include "QSObject.h"
#include "QSObjectType.h"
#include "_QSAuthorizationRecord.h"

#include <optional>
#include <string>
#include <vector>

class JMDatabaseConnection;
class QSStoreBackend;

// The checks behind app-scoped stores, for the store's read and write paths. Every check reads
// the authorisation table at the moment of the call, so a change of the user shows at once.

// The record of one app for one type (a record without a row: not determined).
[[nodiscard]] std::optional<_QSAuthorizationRecord> QSAuthorizationRecordForApplication(
    JMDatabaseConnection& connection, const std::string& bundleIdentifier, int64_t typeCode, BSErrorRef* error);
// Null when the app may read (writing: write) the type; an authorisation error otherwise.
// No bundle identifier means the privileged client, which may do everything.
[[nodiscard]] BSErrorRef QSAuthorizationErrorForApplication(JMDatabaseConnection& connection,
    const std::optional<std::string>& bundleIdentifier, const QSObjectTypeRef& type, bool writing);
[[nodiscard]] BSErrorRef QSAuthorizationErrorForApplication(QSStoreBackend& backend,
    const std::optional<std::string>& bundleIdentifier, const QSObjectTypeRef& type, bool writing);

// The write check for every object to save (a correlation's members included).
[[nodiscard]] BSErrorRef QSAuthorizationErrorForObjects(JMDatabaseConnection& connection,
    const std::optional<std::string>& bundleIdentifier, const std::vector<std::shared_ptr<QSObject>>& objects);

// The per-object status an app has for one object (0 when none was set).
[[nodiscard]] int64_t QSObjectAuthorizationStatus(
    JMDatabaseConnection& connection, const BSUUID& objectUUID, const std::string& bundleIdentifier, BSErrorRef* error);
