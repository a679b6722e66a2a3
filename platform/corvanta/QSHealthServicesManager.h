#pragma once

#include "BSError.h"
#include "BSUUID.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSHealthStore;

// A health-service accessory paired with this device (type 0: a Bluetooth LE health service).
struct QSHealthServicePairing {
    int64_t type = 0;
    BSUUID identifier;
};

// The accessory pairings the health store keeps, in its settings under "QSHealthServicePairings"
// (an array of {"type": integer, "identifier": UUID string}).
class QSHealthServicesManager final {
public:
    using PairingsHandler = std::function<void(
        const std::optional<std::vector<QSHealthServicePairing>>& pairings, const BSErrorRef& error)>;
    explicit QSHealthServicesManager(std::shared_ptr<QSHealthStore> healthStore);

    // On a queue of the store. Entries that are not pairings are skipped.
    void healthServicePairingsWithHandler(PairingsHandler handler);
    // Records a pairing (tools and tests pair accessories this way).
    void addPairing(
        const QSHealthServicePairing& pairing, std::function<void(bool success, const BSErrorRef& error)> completion);

private:
    std::shared_ptr<QSHealthStore> _healthStore;
};
