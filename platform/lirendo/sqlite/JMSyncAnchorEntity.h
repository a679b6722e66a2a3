#pragma once

#include "BSError.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class JMSQLiteDatabase;

// Given (sync entity type, next, acknowledged, received, expected) of one anchor.
using JMSyncAnchorHandler
    = std::function<void(int64_t type, int64_t next, int64_t acknowledged, int64_t received, int64_t expected)>;

// The sync anchors of the sync stores ("sync_anchors"): per store and sync entity type, how far
// sending and receiving have got.
class JMSyncAnchorEntity final {
public:
    JMSyncAnchorEntity() = delete;

    [[nodiscard]] static const std::string& databaseTable();
    // The store's anchors in type order; true when the table could be read.
    [[nodiscard]] static bool enumerateSyncAnchorsForStoreID(int64_t storeID,
        const std::shared_ptr<JMSQLiteDatabase>& database, BSErrorRef* error, const JMSyncAnchorHandler& handler);
};
