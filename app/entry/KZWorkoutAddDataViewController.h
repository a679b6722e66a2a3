#pragma once

#include "BSNotificationCenter.h"
#include "KZAddDataViewController.h"
#include "QSObjectType.h"
#include "QSQuantity.h"
#include "QSSample.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QSWorkout;

// Workouts: an activity type from a sorted list, the active energy, the distance for activities
// that measure one, start and end. Saves the workout, then attaches an energy and a distance
// sample. Only the distance row shown counts, a distance follows a change of its unit, a workout
// must end after it starts, and a workout whose samples could not be attached is taken back
// (the screen stays as typed; the next Add saves what it shows then).
class KZWorkoutAddDataViewController final : public KZAddDataViewController,
                                             public KZAddDataManualEntrySpinnerDataSource {
public:
    KZWorkoutAddDataViewController(QSDataUnitRef dataUnit, std::shared_ptr<KZControllerManager> controllerManager,
        std::shared_ptr<QSUnitController> unitController, std::optional<BSDate> initialStartDate);
    ~KZWorkoutAddDataViewController() override;

    void viewDidLoad() override;
    void saveQSObjectWithCompletion(SaveCompletion completion) override;
    void validateDataWithCompletion(ValidationCompletion completion) override;
    // The workout as it would be saved now.
    [[nodiscard]] std::vector<QSObjectRef> generateQSObjects() override;
    [[nodiscard]] int64_t numberOfSections() override { return 2; }
    [[nodiscard]] std::vector<KZAddDataManualEntryItemRef> manualEntryItemsForSection(int64_t section) override;
    void manualEntryItemDidUpdate(KZAddDataManualEntryItem& item) override;
    void unitPreferencesDidChange(const BSNotification& notification);

    int64_t numberOfRowsInManualEntrySpinner(KZAddDataManualEntrySpinner&) override;
    std::string titleForRow(KZAddDataManualEntrySpinner& spinner, int64_t row) override;

    [[nodiscard]] const std::vector<std::pair<uint64_t, std::string>>& workoutActivityTypePairs() const
    {
        return _workoutActivityTypePairs;
    }
    [[nodiscard]] const QSQuantityTypeRef& distanceType() const { return _distanceType; }
    [[nodiscard]] const std::vector<std::vector<KZAddDataManualEntryItemRef>>& sectionsWithDistance() const
    {
        return _sectionsWithDistance;
    }
    [[nodiscard]] const std::vector<std::vector<KZAddDataManualEntryItemRef>>& sectionsWithoutDistance() const
    {
        return _sectionsWithoutDistance;
    }
    [[nodiscard]] const std::shared_ptr<KZAddDataManualEntrySpinner>& activityTypeEntryItem() const
    {
        return _activityTypeEntryItem;
    }
    [[nodiscard]] const KZAddDataManualEntryItemRef& distanceEntryItem() const { return _distanceEntryItem; }
    [[nodiscard]] const KZAddDataManualEntryItemRef& activeEnergyEntryItem() const { return _activeEnergyEntryItem; }
    [[nodiscard]] const KZAddDataManualEntryItemRef& dateRangeEntryItem() const { return _dateRangeEntryItem; }
    [[nodiscard]] int64_t _indexOfActivityType(uint64_t activityType) const;
    [[nodiscard]] uint64_t _selectedActivityType();
    // The distance entered while its row is shown, in the distance unit.
    [[nodiscard]] std::optional<QSQuantity> _totalDistance();
    [[nodiscard]] std::optional<QSQuantity> _totalEnergyBurned();

private:
    void _createEntryItems();
    void _generateSortedActivityTypes();
    [[nodiscard]] uint64_t _activityTypeForIndex(int64_t index) const;
    [[nodiscard]] std::string _activityTypeDescriptionForIndex(int64_t index) const;
    [[nodiscard]] const std::vector<std::vector<KZAddDataManualEntryItemRef>>& _sections() const;
    void _updateCurrentDistanceTypeWithActivityType(uint64_t activityType);
    [[nodiscard]] QSDataUnitRef _dataUnitForIdentifier(int64_t identifier) const;
    [[nodiscard]] QSDataUnitRef _dataUnitForDistanceType(const QSQuantityTypeRef& distanceType) const;
    [[nodiscard]] std::optional<QSUnit> _unitForDistanceType(const QSQuantityTypeRef& distanceType) const;
    [[nodiscard]] std::optional<std::string> _distanceDisplayName() const;
    // The typed distance, meant in the old unit, rewritten in the new one.
    void _readTypedDistanceInUnit(const std::optional<QSUnit>& oldUnit, const std::optional<QSUnit>& newUnit);
    [[nodiscard]] static std::optional<QSQuantity> _quantityFromEntryItem(
        const KZAddDataManualEntryItemRef& item, const std::optional<QSUnit>& unit);
    void _evaluateSavingEnabled();
    void _saveWorkoutAndSamples(SaveCompletion completion);
    void _attachSamplesToWorkout(
        const std::shared_ptr<QSWorkout>& workout, std::vector<QSSampleRef> samples, SaveCompletion completion);

    std::vector<std::pair<uint64_t, std::string>> _workoutActivityTypePairs;
    QSQuantityTypeRef _distanceType;
    std::vector<std::vector<KZAddDataManualEntryItemRef>> _sectionsWithDistance;
    std::vector<std::vector<KZAddDataManualEntryItemRef>> _sectionsWithoutDistance;
    std::shared_ptr<KZAddDataManualEntrySpinner> _activityTypeEntryItem;
    KZAddDataManualEntryItemRef _distanceEntryItem;
    KZAddDataManualEntryItemRef _activeEnergyEntryItem;
    KZAddDataManualEntryItemRef _dateRangeEntryItem;
    // The unit the typed distance is in, so that a change of the preferred unit converts it.
    std::optional<QSUnit> _distanceEntryUnit;
    // A workout stored whose samples could not be attached and that could not be taken back
    // either: the next Add deletes it first.
    std::shared_ptr<QSWorkout> _workoutWithoutSamples;
    BSNotificationObserverToken _unitObserver = 0;
};
