#pragma once

#include "BSError.h"
#include "QSObjectType.h"
#include "QSSource.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSHealthStore;

class KZDataProviderOrderObserver {
public:
    virtual ~KZDataProviderOrderObserver() = default;
    virtual void dataProviderOrderUpdatedWithOrder(
        const std::vector<QSSource>& sources, const QSObjectTypeRef& dataType)
        = 0;
};

// Reads and writes the user's ranking of the sources of a data type in the health store, and
// tells observers (held weakly) of every order the store took.
class KZDataProviderOrderController final : public std::enable_shared_from_this<KZDataProviderOrderController> {
public:
    using Completion
        = std::function<void(const std::optional<std::vector<QSSource>>& sources, const QSObjectTypeRef& dataType)>;

    explicit KZDataProviderOrderController(std::shared_ptr<QSHealthStore> healthStore);
    KZDataProviderOrderController() = delete;

    // On a queue of the store; no store call without a completion. A read error gives no sources.
    void getOrderedDataProviderSourcesForDataType(const QSObjectTypeRef& dataType, Completion completion);
    // Observers hear of the order on the main queue once the store took it; a refused write
    // is logged and announced to no one. The completion (main queue) gets the store's error.
    void setOrderedDataProviderSources(const std::vector<QSSource>& sources, const QSObjectTypeRef& dataType,
        std::function<void(const BSErrorRef& error)> completion = nullptr);
    void addObserver(const std::shared_ptr<KZDataProviderOrderObserver>& observer);
    void removeObserver(const std::shared_ptr<KZDataProviderOrderObserver>& observer);

private:
    void _notifyObserversForDataType(const QSObjectTypeRef& dataType, const std::vector<QSSource>& providers);

    std::shared_ptr<QSHealthStore> _healthStore;
    std::vector<std::weak_ptr<KZDataProviderOrderObserver>> _observers;
};
