/*
 * Keeps the list of health service pairings as a single default value of the store: an array of
 * dictionaries, each with a type and an identifier. Reading decodes that array, and adding reads
 * it, rebuilds it with the new pairing and writes it back whole.
 */
#include "QSHealthServicesManager.h"

#include "QSHealthStore.h"

namespace {

constexpr char QSHealthServicePairingsKey[] = "QSHealthServicePairings";

std::vector<QSHealthServicePairing> pairingsFromValue(const std::optional<BSValue>& value)
{
    std::vector<QSHealthServicePairing> pairings;
    // A missing value or one that is not an array reads as no pairings.
    if (!value || !value->arrayPointer()) return pairings;
    for (const auto& entry : *value->arrayPointer()) {
        auto type = entry.get("type").asInt64();
        auto identifier = BSUUID::fromString(entry.get("identifier").stringValue());
        // An entry without an integer type or a parsable UUID is dropped, and so is not written
        // back by the next addPairing.
        if (type && identifier) pairings.push_back({*type, *identifier});
    }
    return pairings;
}

} // namespace

QSHealthServicesManager::QSHealthServicesManager(std::shared_ptr<QSHealthStore> healthStore)
    : _healthStore(std::move(healthStore))
{
}

void QSHealthServicesManager::healthServicePairingsWithHandler(PairingsHandler handler)
{
    _healthStore->getDefaultValueForKey(
        QSHealthServicePairingsKey, [handler](const std::optional<BSValue>& value, const BSErrorRef& error) {
            if (error) {
                handler(std::nullopt, error);
                return;
            }
            handler(pairingsFromValue(value), nullptr);
        });
}

void QSHealthServicesManager::addPairing(
    const QSHealthServicePairing& pairing, std::function<void(bool success, const BSErrorRef& error)> completion)
{
    // The callbacks hold the store themselves, so they do not depend on this manager still
    // existing.
    auto store = _healthStore;
    store->getDefaultValueForKey(QSHealthServicePairingsKey,
        [store, pairing, completion](const std::optional<BSValue>& value, const BSErrorRef& error) {
            if (error) {
                if (completion) completion(false, error);
                return;
            }
            BSValue list = BSValue::array();
            for (const auto& existing : pairingsFromValue(value)) {
                // An identifier occurs once: adding A with type 3 to [A type 1, B type 2] gives [B
                // type 2, A type 3].
                if (existing.identifier == pairing.identifier) continue;
                BSValue entry = BSValue::dictionary();
                entry.set("type", BSValue(existing.type));
                entry.set("identifier", BSValue(existing.identifier.UUIDString()));
                list.append(entry);
            }
            BSValue entry = BSValue::dictionary();
            entry.set("type", BSValue(pairing.type));
            entry.set("identifier", BSValue(pairing.identifier.UUIDString()));
            list.append(entry);
            store->setDefaultValue(
                list, QSHealthServicePairingsKey, [completion](bool success, const BSErrorRef& error) {
                    if (completion) completion(success, error);
                });
        });
}

std::shared_ptr<QSHealthServicesManager> QSHealthStore::healthServicesManager()
{
    return std::make_shared<QSHealthServicesManager>(shared_from_this());
}
