#pragma once

#include "BSError.h"
#include "BSValue.h"
#include "QSDataUnit.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class KZFavoriteDataUnitsController;
class KZUserDefaults;

extern const std::string KZFavoriteDataUnitsKey; // "FavoriteDataUnits"

// Every operation is optional; all run on the main queue.
class KZFavoriteDataUnitsControllerObserver {
public:
    virtual ~KZFavoriteDataUnitsControllerObserver() = default;
    virtual void favoriteDataUnitsControllerReady(KZFavoriteDataUnitsController&) { }
    virtual void favoriteDataUnitsControllerDidUpdate(KZFavoriteDataUnitsController&) { }
    virtual void favoriteDataUnitsControllerDidFail(KZFavoriteDataUnitsController&) { }
    virtual void favoriteDataUnitsControllerDidSuccessfullyPersist(KZFavoriteDataUnitsController&) { }
};

enum KZFavoriteDataUnitsLoadState : int64_t {
    KZFavoriteDataUnitsLoadStateNotLoaded = 0,
    KZFavoriteDataUnitsLoadStateFetching = 1,
    KZFavoriteDataUnitsLoadStateLoaded = 2,
    KZFavoriteDataUnitsLoadStateFailed = 3,
};

// The user's favourite data units, read once from the store's defaults, written back after
// every change. Changes made before the first load are held and applied when it succeeds; a
// write the store refuses puts the stored favourites back and tells the observers it failed.
// Main thread only.
class KZFavoriteDataUnitsController final : public std::enable_shared_from_this<KZFavoriteDataUnitsController> {
public:
    // Starts the first read at once.
    [[nodiscard]] static std::shared_ptr<KZFavoriteDataUnitsController> create(
        std::shared_ptr<KZUserDefaults> userDefaults);

    [[nodiscard]] bool hasLoadedInitialState();
    [[nodiscard]] bool dataUnitIsFavorited(const QSDataUnitRef& dataUnit);
    // Null before the first load.
    [[nodiscard]] std::optional<std::vector<QSDataUnitRef>> favoritedDataUnits();
    void setIsFavorited(bool favorited, const QSDataUnitRef& dataUnit);
    void setIsFavorited(bool favorited, const std::vector<QSDataUnitRef>& dataUnits);
    void removeAllFavorites();
    // Held weakly.
    void addObserver(const std::shared_ptr<KZFavoriteDataUnitsControllerObserver>& observer);
    void removeObserver(const std::shared_ptr<KZFavoriteDataUnitsControllerObserver>& observer);
    [[nodiscard]] bool shouldRecoverFromErrors() const { return _shouldRecoverFromErrors; }
    void setShouldRecoverFromErrors(bool recover) { _shouldRecoverFromErrors = recover; }

    [[nodiscard]] KZFavoriteDataUnitsLoadState _loadState() const { return _state; }
    explicit KZFavoriteDataUnitsController(std::shared_ptr<KZUserDefaults> userDefaults);

private:
    struct Change {
        enum Kind { Add, Remove, RemoveAll } kind;
        std::vector<QSDataUnitRef> dataUnits;
    };
    using DataUnitSet = std::set<int64_t>; // by data-unit identifier

    [[nodiscard]] bool _needsFetch() const;
    void _recoverFromFailureStateIfNecessary();
    void _fetchUserDefaultsIfNecessary();
    void _handleFetchError(const BSErrorRef& error);
    void _handleFetchSuccess(const std::optional<BSValue>& value);
    void _persistFavoritedDataUnits();
    [[nodiscard]] static BSValueArray _dataUnitIdentifiersFromDataUnits(const DataUnitSet& dataUnits);
    void _reportFavoritedDataUnits();
    void _alertObserversControllerReady();
    void _alertObserversDidUpdate();
    void _alertObserversDidFail();
    void _alertObserversDidSuccessfullyPersist();
    void _applyChange(const Change& change);
    void _change(Change change);
    void _handlePersistResult(uint64_t generation, const DataUnitSet& written, const BSErrorRef& error);
    [[nodiscard]] std::vector<std::shared_ptr<KZFavoriteDataUnitsControllerObserver>> _liveObservers();

    std::vector<std::weak_ptr<KZFavoriteDataUnitsControllerObserver>> _observers;
    std::optional<DataUnitSet> _favoritedDataUnits;
    KZFavoriteDataUnitsLoadState _state = KZFavoriteDataUnitsLoadStateNotLoaded;
    std::shared_ptr<KZUserDefaults> _userDefaults;
    bool _shouldRecoverFromErrors = true;
    // Changes asked for before the first successful read.
    std::vector<Change> _pendingChanges;
    // What the store holds as far as we know, and which write was the last one sent.
    DataUnitSet _storedDataUnits;
    uint64_t _writeGeneration = 0;
    uint64_t _storedGeneration = 0;
};
