#pragma once

#include "BSError.h"
#include "QSObject.h"
#include "QSPredicate.h"
#include "QSSample.h"
#include "QSSource.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class JMDatabaseConnection;
class QSStoreBackend;
class QSWorkout;

// Saving and deleting inside one write transaction of the backend.

// Everything that makes an object unsavable, before anything is written: null when all are fine.
[[nodiscard]] BSErrorRef QSValidateObjectsForSaving(const std::vector<QSObjectRef>& objects);

// Inserts the objects (a correlation with its members; an object whose UUID is stored already is
// kept as it is). Returns the data IDs of `objects`, in order; nullopt on error.
[[nodiscard]] std::optional<std::vector<int64_t>> QSInsertObjects(QSStoreBackend& backend,
    JMDatabaseConnection& connection, const std::vector<QSObjectRef>& objects, const QSSource& source,
    BSErrorRef* error);

// The data ID of a stored live object, or 0.
[[nodiscard]] int64_t QSDataIDForUUID(JMDatabaseConnection& connection, const BSUUID& uuid, BSErrorRef* error);

// Attaches stored children to a parent (workout samples).
[[nodiscard]] bool QSAssociate(
    JMDatabaseConnection& connection, int64_t parentID, const std::vector<int64_t>& childIDs, BSErrorRef* error);

// Data IDs of the samples of a type matching a predicate, optionally of one source only.
[[nodiscard]] std::optional<std::vector<int64_t>> QSDataIDsMatching(JMDatabaseConnection& connection,
    const QSSampleTypeRef& type, const QSPredicateRef& predicate, const std::optional<std::string>& bundleIdentifier,
    BSErrorRef* error);

// Deletes objects, leaving a tombstone for each so change queries report it. With
// QSDeletionOptionDeleteAssociatedObjects the objects' members and attached samples go too.
// Returns how many objects were deleted; nullopt on error.
[[nodiscard]] std::optional<uint64_t> QSDeleteDataIDs(
    JMDatabaseConnection& connection, std::vector<int64_t> dataIDs, uint64_t options, BSErrorRef* error);
