/*
 * Keeps the set of favorite data units in memory, loads it from user defaults and writes back each
 * change. Changes made before the first successful load wait in a queue and are applied on top of
 * the loaded set. Later changes show at once and are persisted in the background, with numbered
 * writes so that a failed latest write can be undone. Observers hear about readiness, updates,
 * failures and completed writes. Read and write results are handled on the main queue and no lock
 * is used, so callers belong on that queue too.
 */
#include "KZFavoriteDataUnitsController.h"

#include "DQQueue.h"
#include "KZShellLog.h"
#include "KZUsageCounters.h"
#include "KZUserDefaults.h"
#include "QSDataUnitController.h"

#include <algorithm>

const std::string KZFavoriteDataUnitsKey = "FavoriteDataUnits";

namespace {
constexpr char KZNumberOfFavoritesCounter[] = "com.vornik.Zovida.numberOfFavorites";
constexpr int64_t KZNumberOfFavoritesCap = 20;
} // namespace

// Loading starts here and not in the constructor, because shared_from_this works only once a
// shared_ptr owns the object. Instances made without create do not start loading by themselves.
std::shared_ptr<KZFavoriteDataUnitsController> KZFavoriteDataUnitsController::create(
    std::shared_ptr<KZUserDefaults> userDefaults)
{
    auto controller = std::make_shared<KZFavoriteDataUnitsController>(std::move(userDefaults));
    controller->_fetchUserDefaultsIfNecessary();
    return controller;
}

KZFavoriteDataUnitsController::KZFavoriteDataUnitsController(std::shared_ptr<KZUserDefaults> userDefaults)
    : _userDefaults(std::move(userDefaults))
{
}

// More than a getter: when recovery is enabled, asking may start a new fetch after a failure. The
// answer stays false until that fetch has been handled on the main queue.
bool KZFavoriteDataUnitsController::hasLoadedInitialState()
{
    _recoverFromFailureStateIfNecessary();
    return _state == KZFavoriteDataUnitsLoadStateLoaded;
}

// Returns false while the set is not loaded, so false alone does not prove that the unit is no
// favorite.
bool KZFavoriteDataUnitsController::dataUnitIsFavorited(const QSDataUnitRef& dataUnit)
{
    _recoverFromFailureStateIfNecessary();
    return dataUnit && _favoritedDataUnits && _favoritedDataUnits->count(dataUnit->dataUnitIdentifier());
}

// nullopt means not loaded yet, while an empty vector means loaded without favorites. Identifiers
// that no longer resolve to a data unit are skipped.
std::optional<std::vector<QSDataUnitRef>> KZFavoriteDataUnitsController::favoritedDataUnits()
{
    _recoverFromFailureStateIfNecessary();
    if (!_favoritedDataUnits) {
        return std::nullopt;
    }
    std::vector<QSDataUnitRef> units;
    auto controller = QSDataUnitController::sharedInstance();
    for (int64_t identifier : *_favoritedDataUnits) {
        if (auto unit = controller->dataUnitWithIdentifier(identifier)) {
            units.push_back(unit);
        }
    }
    return units;
}

void KZFavoriteDataUnitsController::setIsFavorited(bool favorited, const QSDataUnitRef& dataUnit)
{
    if (!dataUnit) return;
    _change({favorited ? Change::Add : Change::Remove, {dataUnit}});
}

// The whole list becomes one change, so it costs one write and one update alert however many units
// it holds.
void KZFavoriteDataUnitsController::setIsFavorited(bool favorited, const std::vector<QSDataUnitRef>& dataUnits)
{
    _change({favorited ? Change::Add : Change::Remove, dataUnits});
}

void KZFavoriteDataUnitsController::removeAllFavorites() { _change({Change::RemoveAll, {}}); }

void KZFavoriteDataUnitsController::_change(Change change)
{
    // This check can itself trigger a retry of a failed load, so a change made after a failure may
    // start the fetch that later applies it.
    if (!hasLoadedInitialState() || !_favoritedDataUnits) {
        // Held until the first read succeeds, then applied and written.
        _pendingChanges.push_back(std::move(change));
        return;
    }
    _applyChange(change);
    _persistFavoritedDataUnits();
    _alertObserversDidUpdate();
}

// Touches just the in-memory set; writing and alerting are left to the caller, which lets
// _handleFetchSuccess replay several changes and write once. Null units are ignored, and adding a
// favorite twice has no further effect.
void KZFavoriteDataUnitsController::_applyChange(const Change& change)
{
    if (!_favoritedDataUnits) {
        _favoritedDataUnits.emplace();
    }
    switch (change.kind) {
    case Change::Add:
        for (const auto& unit : change.dataUnits) {
            if (unit) _favoritedDataUnits->insert(unit->dataUnitIdentifier());
        }
        break;
    case Change::Remove:
        for (const auto& unit : change.dataUnits) {
            if (unit) _favoritedDataUnits->erase(unit->dataUnitIdentifier());
        }
        break;
    case Change::RemoveAll: _favoritedDataUnits->clear(); break;
    }
}

void KZFavoriteDataUnitsController::addObserver(const std::shared_ptr<KZFavoriteDataUnitsControllerObserver>& observer)
{
    if (!observer) return;
    for (const auto& existing : _observers) {
        if (existing.lock() == observer) return;
    }
    _observers.push_back(observer);
}

void KZFavoriteDataUnitsController::removeObserver(
    const std::shared_ptr<KZFavoriteDataUnitsControllerObserver>& observer)
{
    std::erase_if(_observers, [&](const auto& weak) {
        auto strong = weak.lock();
        return !strong || strong == observer;
    });
}

// Fetching and Loaded both answer false, which prevents a second read during the first and a
// reload over newer changes.
bool KZFavoriteDataUnitsController::_needsFetch() const
{
    return _state == KZFavoriteDataUnitsLoadStateNotLoaded || _state == KZFavoriteDataUnitsLoadStateFailed;
}

void KZFavoriteDataUnitsController::_recoverFromFailureStateIfNecessary()
{
    if (_shouldRecoverFromErrors) {
        _fetchUserDefaultsIfNecessary();
    }
}

void KZFavoriteDataUnitsController::_fetchUserDefaultsIfNecessary()
{
    if (!_needsFetch()) {
        return;
    }
    QSLogTellavore().debug("Fetching user defaults");
    // Set before the request goes out, so calls arriving in the meantime do not start another
    // fetch.
    _state = KZFavoriteDataUnitsLoadStateFetching;
    // The strong reference keeps the controller alive until the read is answered. Writes use a
    // weak one instead.
    _userDefaults->valueForKey(KZFavoriteDataUnitsKey,
        [self = shared_from_this()](const std::optional<BSValue>& value, const BSErrorRef& error) {
            DQQueue::main()->async([self, value, error] {
                if (error) {
                    self->_handleFetchError(error);
                } else {
                    self->_handleFetchSuccess(value);
                }
            });
        });
}

void KZFavoriteDataUnitsController::_handleFetchError(const BSErrorRef& error)
{
    QSLogTellavore().fault("Error fetching user defaults %{public}@", error);
    // Failed counts as needing a fetch, so a later query can retry. Queued changes are kept for
    // that attempt.
    _state = KZFavoriteDataUnitsLoadStateFailed;
    _alertObserversDidFail();
}

// Takes over the stored set, replays queued changes in their original order, then informs
// observers. A missing or malformed value counts as an empty set, not as a failure. With 5 and 8
// stored and a queued removal of 5, observers see just 8, and that set is then written.
void KZFavoriteDataUnitsController::_handleFetchSuccess(const std::optional<BSValue>& value)
{
    _state = KZFavoriteDataUnitsLoadStateLoaded;
    DataUnitSet loaded;
    auto controller = QSDataUnitController::sharedInstance();
    if (value && value->isDictionary()) {
        // The array sits in a dictionary under the same key that names the default itself,
        // matching what _persistFavoritedDataUnits writes.
        if (const auto* identifiers = value->get(KZFavoriteDataUnitsKey).arrayPointer()) {
            for (const auto& identifier : *identifiers) {
                auto number = identifier.asInt64();
                // Entries that are not integers or match no data unit are dropped, so the next
                // write leaves them out.
                if (number && controller->dataUnitWithIdentifier(*number)) {
                    loaded.insert(*number);
                }
            }
        }
    }
    _favoritedDataUnits = loaded;
    // Records what the store holds before the queued changes are applied, so a failed write can
    // return to it.
    _storedDataUnits = loaded;
    // The queue is emptied before observers run. They may change favorites from their callbacks,
    // and since the state is already Loaded, those changes are applied directly.
    auto pending = std::move(_pendingChanges);
    _pendingChanges.clear();
    for (const auto& change : pending) {
        _applyChange(change);
    }
    _reportFavoritedDataUnits();
    _alertObserversControllerReady();
    _alertObserversDidUpdate();
    if (!pending.empty()) {
        _persistFavoritedDataUnits();
    }
}

void KZFavoriteDataUnitsController::_persistFavoritedDataUnits()
{
    if (!hasLoadedInitialState() || !_favoritedDataUnits) {
        return;
    }
    // The set is copied because _favoritedDataUnits may change again before this write is
    // answered.
    const DataUnitSet written = *_favoritedDataUnits;
    // Each write gets a higher number, which lets its result be compared with newer writes.
    const uint64_t generation = ++_writeGeneration;
    BSValue stored
        = BSValue::dictionary({{KZFavoriteDataUnitsKey, BSValue(_dataUnitIdentifiersFromDataUnits(written))}});
    std::weak_ptr<KZFavoriteDataUnitsController> weakSelf = shared_from_this();
    _userDefaults->setValue(
        stored, KZFavoriteDataUnitsKey, [weakSelf, generation, written](bool success, const BSErrorRef& error) {
            if (!success) {
                QSLogTellavore().fault("Error persisting data units: %{public}@", error);
            }
            // The result handler tells success from failure by the error alone, so a failure
            // without an error is given one.
            DQQueue::main()->async(
                [weakSelf, generation, written,
                    error = success ? nullptr : (error ? error : BSError::make("KZFavoriteDataUnitsErrorDomain", 1))] {
                    if (auto self = weakSelf.lock()) self->_handlePersistResult(generation, written, error);
                });
        });
    _reportFavoritedDataUnits();
}

void KZFavoriteDataUnitsController::_handlePersistResult(
    uint64_t generation, const DataUnitSet& written, const BSErrorRef& error)
{
    if (!error) {
        // Results may arrive out of order. If write 2 succeeds before write 1, the later answer
        // for 1 fails this test and does not replace the record of 2.
        if (generation > _storedGeneration) {
            _storedGeneration = generation;
            _storedDataUnits = written;
        }
        _alertObserversDidSuccessfullyPersist();
        return;
    }
    // The store keeps what it had: unless a later write is still on its way, show that again.
    if (generation == _writeGeneration) {
        // If write 1 succeeded and write 2, the latest, fails, the set returns to what write 1
        // stored. If write 1 fails while 2 is pending, the set on display stays.
        _favoritedDataUnits = _storedDataUnits;
        _reportFavoritedDataUnits();
    }
    _alertObserversDidFail();
    // Checked again because an observer may have changed favorites during the failure alert. That
    // change raised the write number and sent its own update.
    if (generation == _writeGeneration) {
        _alertObserversDidUpdate();
    }
}

BSValueArray KZFavoriteDataUnitsController::_dataUnitIdentifiersFromDataUnits(const DataUnitSet& dataUnits)
{
    BSValueArray identifiers;
    for (int64_t identifier : dataUnits) {
        identifiers.emplace_back(identifier);
    }
    return identifiers;
}

void KZFavoriteDataUnitsController::_reportFavoritedDataUnits()
{
    const int64_t count = _favoritedDataUnits ? static_cast<int64_t>(_favoritedDataUnits->size()) : 0;
    // The reported count stops at the cap, so 25 favorites are reported as 20.
    KZUsageCounterSetValue(KZNumberOfFavoritesCounter, std::min(count, KZNumberOfFavoritesCap));
}

// Returns strong references in a separate list. Observers therefore stay alive during an alert
// round and may add or remove observers in it; one removed midway is still called in that round.
std::vector<std::shared_ptr<KZFavoriteDataUnitsControllerObserver>> KZFavoriteDataUnitsController::_liveObservers()
{
    std::vector<std::shared_ptr<KZFavoriteDataUnitsControllerObserver>> live;
    for (const auto& weak : _observers) {
        if (auto strong = weak.lock()) live.push_back(strong);
    }
    return live;
}

void KZFavoriteDataUnitsController::_alertObserversControllerReady()
{
    for (const auto& observer : _liveObservers()) observer->favoriteDataUnitsControllerReady(*this);
}

void KZFavoriteDataUnitsController::_alertObserversDidUpdate()
{
    for (const auto& observer : _liveObservers()) observer->favoriteDataUnitsControllerDidUpdate(*this);
}

// Used for failed reads and failed writes alike; the call carries no error to tell them apart.
void KZFavoriteDataUnitsController::_alertObserversDidFail()
{
    for (const auto& observer : _liveObservers()) observer->favoriteDataUnitsControllerDidFail(*this);
}

void KZFavoriteDataUnitsController::_alertObserversDidSuccessfullyPersist()
{
    for (const auto& observer : _liveObservers()) observer->favoriteDataUnitsControllerDidSuccessfullyPersist(*this);
}
