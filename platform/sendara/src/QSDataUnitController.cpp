/*
 * Indexes the catalogue's data units by identifier, type code and category in the constructor, and
 * answers lookups from those maps. Wheelchair use arrives separately:
 * setWheelchairUseCharacteristicCache attaches an observer to a cache, and both the initial state
 * and later changes pass through wheelchairUsageDidChange. That method updates the units and posts
 * a notification if some unit's wording depends on the setting. The controller must be owned by a
 * shared_ptr for the observer and the notification to work.
 */
#include "QSDataUnitController.h"

#include "BSNoDestructor.h"
#include "QSDataUnitCatalogue.h"

#include <algorithm>

std::shared_ptr<QSDataUnitController> QSDataUnitController::sharedInstance()
{
    // A function-local static is built once, on the first call, even when several threads arrive
    // together.
    static const BSNoDestructor<std::shared_ptr<QSDataUnitController>> controller(
        std::make_shared<QSDataUnitController>(QSDataUnitCatalogue::sharedCatalogue()));
    return *controller;
}

QSDataUnitController::QSDataUnitController(std::shared_ptr<const QSDataUnitCatalogue> catalogue)
    : _catalogue(std::move(catalogue))
{
    _allDataUnits = _catalogue->dataUnits();
    // Sorting before indexing gives the category lists identifier order and decides which unit
    // wins a shared type code.
    std::sort(_allDataUnits.begin(), _allDataUnits.end(), [](const QSDataUnitRef& a, const QSDataUnitRef& b) {
        return a->dataUnitIdentifier() < b->dataUnitIdentifier();
    });
    for (const auto& dataUnit : _allDataUnits) {
        _dataUnitsByIdentifier.emplace(dataUnit->dataUnitIdentifier(), dataUnit);
        if (dataUnit->objectType()) {
            // emplace keeps the first entry, so the unit with the lowest identifier answers for a
            // type code; later ones can still be found by identifier or category.
            _dataUnitsByTypeCode.emplace(dataUnit->objectType()->code(), dataUnit);
        }
        _dataUnitsByCategory[dataUnit->categoryIdentifier()].push_back(dataUnit);
    }
}

std::vector<QSDataUnitRef> QSDataUnitController::dataUnitsForCategoryIdentifier(int64_t categoryIdentifier) const
{
    const auto found = _dataUnitsByCategory.find(categoryIdentifier);
    return found == _dataUnitsByCategory.end() ? std::vector<QSDataUnitRef>{} : found->second;
}

QSDataUnitRef QSDataUnitController::dataUnitForType(const QSObjectTypeRef& type) const
{
    if (!type) {
        return nullptr;
    }
    const auto found = _dataUnitsByTypeCode.find(type->code());
    return found == _dataUnitsByTypeCode.end() ? nullptr : found->second;
}

QSDataUnitRef QSDataUnitController::dataUnitWithIdentifier(int64_t dataUnitIdentifier) const
{
    const auto found = _dataUnitsByIdentifier.find(dataUnitIdentifier);
    return found == _dataUnitsByIdentifier.end() ? nullptr : found->second;
}

QSDataUnitRef QSDataUnitController::dataUnitForTypeUnifyingBloodPressureTypes(const QSObjectTypeRef& type) const
{
    if (type
        && (type->identifier() == QSQuantityTypeIdentifierBloodPressureSystolic
            || type->identifier() == QSQuantityTypeIdentifierBloodPressureDiastolic)) {
        // Both pressure readings lead to the data unit of the blood pressure correlation, so they
        // are presented as one.
        return dataUnitForType(QSObjectType::dataTypeForIdentifier(QSCorrelationTypeIdentifierBloodPressure));
    }
    return dataUnitForType(type);
}

namespace {

// Relays the cache's changes to the controller, which it holds weakly.
class QSDataUnitControllerWheelchairObserver final : public _QSWheelchairUseCharacteristicCacheObserver {
public:
    explicit QSDataUnitControllerWheelchairObserver(std::weak_ptr<QSDataUnitController> controller)
        : _controller(std::move(controller))
    {
    }
    void wheelchairUseCharacteristicCache(_QSWheelchairUseCharacteristicCache&, bool isWheelchairUser) override
    {
        if (auto controller = _controller.lock()) {
            controller->wheelchairUsageDidChange(isWheelchairUser);
        }
    }

private:
    std::weak_ptr<QSDataUnitController> _controller;
};

} // namespace

void QSDataUnitController::setWheelchairUseCharacteristicCache(
    const std::shared_ptr<_QSWheelchairUseCharacteristicCache>& cache)
{
    {
        std::lock_guard lock(_cacheMutex);
        // The old observer has to leave the old cache before both fields are overwritten, or that
        // cache could go on reporting to this controller.
        if (_wheelchairUseCharacteristicCache && _wheelchairObserver) {
            _wheelchairUseCharacteristicCache->removeObserver(_wheelchairObserver.get());
        }
        _wheelchairUseCharacteristicCache = cache;
        // The weak reference keeps the cache's observer from extending the controller's life.
        _wheelchairObserver
            = cache ? std::make_shared<QSDataUnitControllerWheelchairObserver>(weak_from_this()) : nullptr;
        if (cache) {
            cache->addObserver(_wheelchairObserver);
        }
    }
    // The observer hears of later changes, so the present state is carried over here; a null cache
    // counts as false. The lock is already released when the notification goes out.
    wheelchairUsageDidChange(cache && cache->isWheelchairUser());
}

std::shared_ptr<_QSWheelchairUseCharacteristicCache> QSDataUnitController::wheelchairUseCharacteristicCache() const
{
    std::lock_guard lock(_cacheMutex);
    return _wheelchairUseCharacteristicCache;
}

void QSDataUnitController::wheelchairUsageDidChange(bool isWheelchairUser)
{
    // The exchange is atomic, so of several calls reporting the same new value one does the work
    // and the others return.
    if (_isWheelchairUser.exchange(isWheelchairUser) == isWheelchairUser) {
        return;
    }
    bool anyChanged = false;
    for (const auto& dataUnit : _allDataUnits) {
        dataUnit->_setWheelchairUser(isWheelchairUser);
        // The short circuit skips only the wording question; the setting still reaches each unit
        // before the notification is posted.
        anyChanged = anyChanged || dataUnit->_hasWheelchairWording();
    }
    if (anyChanged) {
        BSNotificationCenter::defaultCenter().post(
            QSDataUnitControllerDataUnitStringValuesChangedNotification, shared_from_this());
    }
}
