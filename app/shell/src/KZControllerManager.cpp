/*
 * Builds and wires together the shell's shared controllers around a single health store. A data
 * cache controller comes from a factory registered through KZSetDataCacheControllerFactory, which
 * has to happen before the manager is constructed because the factory is consulted just once, in
 * the constructor. The constructor body then hands the wheelchair-use cache to the shared data
 * unit controller.
 */
#include "KZControllerManager.h"

#include "BSCalendar.h"
#include "KZDataProviderOrderController.h"
#include "KZFavoriteDataUnitsController.h"
#include "KZSampleTypeDateRangeController.h"
#include "KZSelectedTimeScopeController.h"
#include "KZShellLog.h"
#include "KZStoreDataProvider.h"
#include "KZUpdateController.h"
#include "KZUserActivityManager.h"
#include "KZUserDefaults.h"
#include "QSDataCategory.h"
#include "QSDataUnitController.h"
#include "QSDateCache.h"
#include "QSHealthStore.h"
#include "QSManualEntryValidationController.h"
#include "QSOutstandingFetchOperationManager.h"
#include "QSUnitController.h"
#include "_QSWheelchairUseCharacteristicCache.h"

#include <mutex>

namespace {
constexpr int64_t KZMaxConcurrentFetchOperations = 5;

// Guards the factory slot. Both are function-local statics, so they are created on first use and
// work even if a factory is registered during static initialization.
std::mutex& dataCacheFactoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

KZDataCacheControllerFactory& dataCacheFactory()
{
    static KZDataCacheControllerFactory factory;
    return factory;
}

// Copies the factory under the lock and calls it after the lock is released, so a factory that
// itself registers another one does not deadlock. With no factory registered the result is null,
// and users of the data cache controller must allow for that.
std::shared_ptr<KZDataCacheController> makeDataCacheController(
    KZControllerManager& manager, const std::shared_ptr<KZUpdateController>& updateController)
{
    KZDataCacheControllerFactory factory;
    {
        std::lock_guard lock(dataCacheFactoryMutex());
        factory = dataCacheFactory();
    }
    return factory ? factory(manager, updateController) : nullptr;
}
} // namespace

void KZSetDataCacheControllerFactory(KZDataCacheControllerFactory factory)
{
    std::lock_guard lock(dataCacheFactoryMutex());
    dataCacheFactory() = std::move(factory);
}

// Members are initialized in the order the class declares them, not the order written here, so
// _healthStore, _userDefaults and _updateController must be declared ahead of the members that
// take them. The factory receives *this while construction is still under way and must not use
// members declared after _dataCacheController.
KZControllerManager::KZControllerManager()
    : _healthStore(_createHealthStore())
    , _dataCategoryController(QSDataCategoryController::sharedInstance())
    , _dataUnitController(QSDataUnitController::sharedInstance())
    , _unitController(QSUnitController::create(_healthStore))
    , _manualEntryValidationController(std::make_shared<QSManualEntryValidationController>())
    , _userDefaults(std::make_shared<KZUserDefaults>(_healthStore))
    , _dataProviderOrderController(std::make_shared<KZDataProviderOrderController>(_healthStore))
    , _favoriteDataUnitsController(KZFavoriteDataUnitsController::create(_userDefaults))
    , _selectedTimeScopeController(std::make_shared<KZSelectedTimeScopeController>())
    , _dateCache(QSDateCache::create(BSCalendar::currentCalendar()))
    , _outstandingFetchOperationManager(
          QSOutstandingFetchOperationManager::initWithMaxConcurrentFetchOperations(KZMaxConcurrentFetchOperations))
    , _updateController(std::make_shared<KZUpdateController>(_healthStore))
    , _dataCacheController(makeDataCacheController(*this, _updateController))
    , _sampleTypeDateRangeController(KZSampleTypeDateRangeController::create(_healthStore))
    , _userActivityManager(std::make_shared<KZUserActivityManager>())
    , _storeDataProvider(KZStoreDataProvider::sharedInstance())
    , _wheelchairUseCharacteristicCache(_QSWheelchairUseCharacteristicCache::cacheWithHealthStore(_healthStore))
{
    _dataUnitController->setWheelchairUseCharacteristicCache(_wheelchairUseCharacteristicCache);
}

std::shared_ptr<QSHealthStore> KZControllerManager::_createHealthStore()
{
    QSLogDefault().debug("KZControllerManager: Using default healthstore");
    return std::make_shared<QSHealthStore>();
}
