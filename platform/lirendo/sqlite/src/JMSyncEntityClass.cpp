/*
 * Maps a numeric sync entity type to a constant descriptor holding that type and a class name. The
 * lookup walks the table from the start and returns the first match, or null for a type that has
 * no entry.
 */
#include "JMSyncEntityClass.h"

#include <array>

namespace {

constexpr std::array<JMSyncEntityClass, 13> kClasses{{
    {JMSyncEntityTypeSource, "JMSourceSyncEntity"},
    {JMSyncEntityTypeDevice, "JMDeviceSyncEntity"},
    {JMSyncEntityTypeQuantitySample, "JMQuantitySampleSyncEntity"},
    {JMSyncEntityTypeCategorySample, "JMCategorySampleSyncEntity"},
    {JMSyncEntityTypeCorrelation, "JMCorrelationSyncEntity"},
    {JMSyncEntityTypeWorkout, "JMWorkoutSyncEntity"},
    {JMSyncEntityTypeDataSeries, "JMDataSeriesSyncEntity"},
    {JMSyncEntityTypeDeletedObject, "JMDeletedObjectSyncEntity"},
    {JMSyncEntityTypeActivityCache, "JMActivityCacheSyncEntity"},
    {JMSyncEntityTypeAuthorization, "JMAuthorizationSyncEntity"},
    {JMSyncEntityTypeKeyValue, "JMKeyValueSyncEntity"},
    {JMSyncEntityTypeProtectedKeyValue, "JMProtectedKeyValueSyncEntity"},
    {JMSyncEntityTypeMedicalID, "JMMedicalIDSyncEntity"},
}};

} // namespace

const JMSyncEntityClass* JMSyncEntityClassForType(int64_t syncEntityType)
{
    for (const auto& entityClass : kClasses) {
        if (entityClass.syncEntityType() == syncEntityType) {
            // Points into the constant table, which lives as long as the program, so callers may
            // keep the pointer and must not free it.
            return &entityClass;
        }
    }
    return nullptr;
}
