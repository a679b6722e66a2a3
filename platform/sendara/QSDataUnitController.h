#pragma once

#include "BSNotificationCenter.h"
#include "QSDataUnit.h"
#include "_QSWheelchairUseCharacteristicCache.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class QSDataUnitCatalogue;

// Posted (default centre, sender the controller) when names of data units changed, e.g. after
// the wheelchair-use characteristic changed.
inline constexpr char QSDataUnitControllerDataUnitStringValuesChangedNotification[]
    = "QSDataUnitControllerDataUnitStringValuesChangedNotification";

// The process-wide look-up of data units by identifier, type and category. Immutable after
// construction apart from the wheelchair wording, so it may be read from any queue.
class QSDataUnitController final : public std::enable_shared_from_this<QSDataUnitController> {
public:
    [[nodiscard]] static std::shared_ptr<QSDataUnitController> sharedInstance();
    explicit QSDataUnitController(std::shared_ptr<const QSDataUnitCatalogue> catalogue);

    // Ascending identifier.
    [[nodiscard]] const std::vector<QSDataUnitRef>& allDataUnits() const { return _allDataUnits; }
    [[nodiscard]] std::vector<QSDataUnitRef> dataUnitsForCategoryIdentifier(int64_t categoryIdentifier) const;
    // nullptr when no data unit shows the type.
    [[nodiscard]] QSDataUnitRef dataUnitForType(const QSObjectTypeRef& type) const;
    [[nodiscard]] QSDataUnitRef dataUnitWithIdentifier(int64_t dataUnitIdentifier) const;
    // As dataUnitForType, with the systolic and diastolic types answered by the blood-pressure data unit.
    [[nodiscard]] QSDataUnitRef dataUnitForTypeUnifyingBloodPressureTypes(const QSObjectTypeRef& type) const;

    // Hands over the store's wheelchair-use cache: the controller observes it from now on.
    void setWheelchairUseCharacteristicCache(const std::shared_ptr<_QSWheelchairUseCharacteristicCache>& cache);
    [[nodiscard]] std::shared_ptr<_QSWheelchairUseCharacteristicCache> wheelchairUseCharacteristicCache() const;
    // The walking types switch to their wheelchair names; observers hear of it once per change.
    void wheelchairUsageDidChange(bool isWheelchairUser);
    [[nodiscard]] bool isWheelchairUser() const { return _isWheelchairUser.load(); }

private:
    std::shared_ptr<const QSDataUnitCatalogue> _catalogue;
    std::vector<QSDataUnitRef> _allDataUnits;
    std::unordered_map<int64_t, QSDataUnitRef> _dataUnitsByIdentifier;
    std::unordered_map<int64_t, QSDataUnitRef> _dataUnitsByTypeCode;
    std::map<int64_t, std::vector<QSDataUnitRef>> _dataUnitsByCategory;
    mutable std::mutex _cacheMutex;
    std::shared_ptr<_QSWheelchairUseCharacteristicCache> _wheelchairUseCharacteristicCache;
    std::shared_ptr<_QSWheelchairUseCharacteristicCacheObserver> _wheelchairObserver;
    std::atomic<bool> _isWheelchairUser{false};
};
