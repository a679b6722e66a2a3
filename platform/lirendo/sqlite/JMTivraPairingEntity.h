#pragma once

#include "BSError.h"
#include "JMTivraPairing.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class JMSQLiteDatabase;

// The pairings of the sync stores ("tivra_pairings"), each belonging to one store.
class JMTivraPairingEntity final {
public:
    JMTivraPairingEntity() = delete;

    [[nodiscard]] static const std::string& databaseTable();
    // The store's pairings in the order they were made; true when the table could be read.
    [[nodiscard]] static bool enumeratePairingsForStoreIdentifier(int64_t storeIdentifier,
        const std::shared_ptr<JMSQLiteDatabase>& database, BSErrorRef* error,
        const std::function<void(const JMTivraPairing& pairing)>& handler);
};
