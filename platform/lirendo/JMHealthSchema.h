#pragma once

#include "JMMigrator.h"

#include <cstdint>

// Schema of the two health databases and of the sync message database
// (docs/health-profile-schema.md).
inline constexpr int64_t JMUnprotectedSchemaVersion = 10001;
inline constexpr int64_t JMProtectedSchemaVersion = 10207;

[[nodiscard]] const JMMigrator& JMUnprotectedDatabaseMigrator();
[[nodiscard]] const JMMigrator& JMProtectedDatabaseMigrator();
[[nodiscard]] const JMMigrator& JMSyncMessageDatabaseMigrator();

// Kinds of rows of the protected "objects" table.
enum JMObjectKind : int64_t {
    JMObjectKindTombstone = 0,
    JMObjectKindQuantitySample = 1,
    JMObjectKindCategorySample = 2,
    JMObjectKindCorrelation = 3,
    JMObjectKindWorkout = 4,
    JMObjectKindDocument = 5,
    JMObjectKindSeries = 6,
};

// Kinds of metadata_values.value_type.
enum JMMetadataValueType : int64_t {
    JMMetadataValueTypeString = 0,
    JMMetadataValueTypeNumber = 1,
    JMMetadataValueTypeDate = 2,
    JMMetadataValueTypeOther = 3,
};
