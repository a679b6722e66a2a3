#pragma once

#include <cstdint>
#include <string>

// The kind of thing one sync anchor counts. Each sync entity type number names one class of
// synchronised entity; only its name and number are needed outside the daemon.
class JMSyncEntityClass final {
public:
    constexpr JMSyncEntityClass(int64_t syncEntityType, const char* name)
        : _syncEntityType(syncEntityType)
        , _name(name)
    {
    }

    [[nodiscard]] constexpr int64_t syncEntityType() const { return _syncEntityType; }
    [[nodiscard]] std::string name() const { return _name; }

private:
    int64_t _syncEntityType;
    const char* _name;
};

// Sync entity type numbers.
enum JMSyncEntityType : int64_t {
    JMSyncEntityTypeSource = 1,
    JMSyncEntityTypeDevice = 2,
    JMSyncEntityTypeQuantitySample = 3,
    JMSyncEntityTypeCategorySample = 4,
    JMSyncEntityTypeCorrelation = 5,
    JMSyncEntityTypeWorkout = 6,
    JMSyncEntityTypeDataSeries = 7,
    JMSyncEntityTypeDeletedObject = 8,
    JMSyncEntityTypeActivityCache = 9,
    JMSyncEntityTypeAuthorization = 10,
    JMSyncEntityTypeKeyValue = 11,
    JMSyncEntityTypeProtectedKeyValue = 12,
    JMSyncEntityTypeMedicalID = 13,
};

// The class of a sync entity type number; nullptr for a number no class has.
[[nodiscard]] const JMSyncEntityClass* JMSyncEntityClassForType(int64_t syncEntityType);
