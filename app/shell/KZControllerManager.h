/*
 * Gathers the shared services in one object, so a screen needs only the manager to reach the
 * health store, the unit controllers, the favourites and the rest. The constructor takes no
 * arguments, and the fields have getters but no setters, so callers can use the services but
 * cannot swap them. The data cache is the exception in how it is made: a factory registered from
 * outside builds it, which lets this header do without the cache's full type. Services that depend
 * on one another make the order of creation matter.
 */
#pragma once

#include <functional>
#include <memory>

// Forward declarations are enough here, because a shared_ptr may hold an incomplete type. Code
// that calls a method on one of these services has to include that service's own header.
class KZControllerManager;
class KZDataCacheController;
class KZDataProviderOrderController;
class KZFavoriteDataUnitsController;
class KZSampleTypeDateRangeController;
class KZSelectedTimeScopeController;
class KZStoreDataProvider;
class KZUpdateController;
class KZUserActivityManager;
class KZUserDefaults;
class QSDataCategoryController;
class QSDataUnitController;
class QSDateCache;
class QSHealthStore;
class QSManualEntryValidationController;
class QSOutstandingFetchOperationManager;
class QSUnitController;
class _QSWheelchairUseCharacteristicCache;

// Makes the provider cache. Its class belongs to a later subsystem (app/chart-views), which
// registers it (KZRegisterDataCacheController); without one the manager has no data cache. The
// manager hands itself while its later fields are still empty: keep it, read it later.
using KZDataCacheControllerFactory = std::function<std::shared_ptr<KZDataCacheController>(
    KZControllerManager& controllerManager, const std::shared_ptr<KZUpdateController>& updateController)>;
// A free function, so it can be called before any manager exists. Register the factory before
// constructing the manager: the class has no setter through which a finished cache could be added
// later.
void KZSetDataCacheControllerFactory(KZDataCacheControllerFactory factory);

// The application's one service locator: the health store and every controller that several
// screens share, made once in a fixed order and kept for the life of the process. Main thread.
class KZControllerManager final : public std::enable_shared_from_this<KZControllerManager> {
public:
    // shared_from_this throws std::bad_weak_ptr while the constructor runs, because no shared_ptr
    // owns the manager yet. That is why the cache factory receives a plain reference to it.
    KZControllerManager();
    // A copy would be a second locator pointing at the same services. Deleting the copy operations
    // also leaves the class without implicit moves, so it is passed on by shared_ptr or reference.
    KZControllerManager(const KZControllerManager&) = delete;
    KZControllerManager& operator=(const KZControllerManager&) = delete;

    // Like the other getters, it returns a reference to the field without touching the reference
    // count. Copy the pointer to keep the service beyond the manager's life. The service itself is
    // not const, even when reached through a const manager.
    [[nodiscard]] const std::shared_ptr<QSHealthStore>& healthStore() const { return _healthStore; }
    [[nodiscard]] const std::shared_ptr<QSDataCategoryController>& dataCategoryController() const
    {
        return _dataCategoryController;
    }
    [[nodiscard]] const std::shared_ptr<QSDataUnitController>& dataUnitController() const
    {
        return _dataUnitController;
    }
    [[nodiscard]] const std::shared_ptr<QSUnitController>& unitController() const { return _unitController; }
    [[nodiscard]] const std::shared_ptr<QSManualEntryValidationController>& manualEntryValidationController() const
    {
        return _manualEntryValidationController;
    }
    [[nodiscard]] const std::shared_ptr<KZDataProviderOrderController>& dataProviderOrderController() const
    {
        return _dataProviderOrderController;
    }
    [[nodiscard]] const std::shared_ptr<KZFavoriteDataUnitsController>& favoriteDataUnitsController() const
    {
        return _favoriteDataUnitsController;
    }
    [[nodiscard]] const std::shared_ptr<KZSelectedTimeScopeController>& selectedTimeScopeController() const
    {
        return _selectedTimeScopeController;
    }
    [[nodiscard]] const std::shared_ptr<QSDateCache>& dateCache() const { return _dateCache; }
    [[nodiscard]] const std::shared_ptr<QSOutstandingFetchOperationManager>& outstandingFetchOperationManager() const
    {
        return _outstandingFetchOperationManager;
    }
    // nullptr until the provider cache's subsystem registered its factory.
    [[nodiscard]] const std::shared_ptr<KZDataCacheController>& dataCacheController() const
    {
        return _dataCacheController;
    }
    [[nodiscard]] const std::shared_ptr<KZUpdateController>& updateController() const { return _updateController; }
    [[nodiscard]] const std::shared_ptr<KZSampleTypeDateRangeController>& sampleTypeDateRangeController() const
    {
        return _sampleTypeDateRangeController;
    }
    [[nodiscard]] const std::shared_ptr<KZUserActivityManager>& userActivityManager() const
    {
        return _userActivityManager;
    }
    [[nodiscard]] const std::shared_ptr<KZStoreDataProvider>& storeDataProvider() const { return _storeDataProvider; }
    [[nodiscard]] const std::shared_ptr<KZUserDefaults>& userDefaults() const { return _userDefaults; }
    [[nodiscard]] const std::shared_ptr<_QSWheelchairUseCharacteristicCache>& wheelchairUseCharacteristicCache() const
    {
        return _wheelchairUseCharacteristicCache;
    }

private:
    // Static, so it can run before any field is set and cannot depend on one.
    [[nodiscard]] static std::shared_ptr<QSHealthStore> _createHealthStore();

    // Fields are initialised in declaration order and destroyed in reverse, so the manager lets go
    // of the health store last, after the services declared below it. Keep a service below those
    // it needs.
    std::shared_ptr<QSHealthStore> _healthStore;
    std::shared_ptr<QSDataCategoryController> _dataCategoryController;
    std::shared_ptr<QSDataUnitController> _dataUnitController;
    std::shared_ptr<QSUnitController> _unitController;
    std::shared_ptr<QSManualEntryValidationController> _manualEntryValidationController;
    // Has to exist before the favourites controller, whose create function takes it and starts
    // reading from it at once.
    std::shared_ptr<KZUserDefaults> _userDefaults;
    std::shared_ptr<KZDataProviderOrderController> _dataProviderOrderController;
    std::shared_ptr<KZFavoriteDataUnitsController> _favoriteDataUnitsController;
    std::shared_ptr<KZSelectedTimeScopeController> _selectedTimeScopeController;
    std::shared_ptr<QSDateCache> _dateCache;
    std::shared_ptr<QSOutstandingFetchOperationManager> _outstandingFetchOperationManager;
    // Stands above the data cache because the cache's factory takes it as an argument.
    std::shared_ptr<KZUpdateController> _updateController;
    std::shared_ptr<KZDataCacheController> _dataCacheController;
    std::shared_ptr<KZSampleTypeDateRangeController> _sampleTypeDateRangeController;
    std::shared_ptr<KZUserActivityManager> _userActivityManager;
    std::shared_ptr<KZStoreDataProvider> _storeDataProvider;
    std::shared_ptr<_QSWheelchairUseCharacteristicCache> _wheelchairUseCharacteristicCache;
};
