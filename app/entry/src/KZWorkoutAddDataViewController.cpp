/*
 * Builds the form for a workout and saves the workout together with its energy and distance
 * samples. The chosen activity sets _distanceType, which decides whether the distance row is
 * shown, while _distanceEntryUnit remembers the unit the typed distance is in. Row edits end in
 * _evaluateSavingEnabled. Saving stores the workout first, then adds the samples, and deletes the
 * workout again if that fails; one that could not be deleted waits in _workoutWithoutSamples for
 * the next Add. Store callbacks return to the main queue before they touch the screen.
 */
#include "KZWorkoutAddDataViewController.h"

#include "BSStringCompare.h"
#include "BSStringWithFormat.h"
#include "DQQueue.h"
#include "KZControllerManager.h"
#include "KZEntrySupport.h"
#include "KZFormatting.h"
#include "QSDataUnitController.h"
#include "QSFormatting.h"
#include "QSHealthStore.h"
#include "QSManualEntryValidationController.h"
#include "QSQuantitySample.h"
#include "QSUnitController.h"
#include "QSWorkout.h"
#include "QSWorkoutActivityType.h"

#include <algorithm>

namespace {

constexpr uint64_t KZWorkoutDefaultActivityType = 37; // running
constexpr uint64_t KZWorkoutOtherActivityType = 3000;
constexpr int64_t KZActiveEnergyDataUnitIdentifier = 8;
// Walking and running distance: the distance of activities whose own distance has no data type.
constexpr int64_t KZWalkingRunningDistanceDataUnitIdentifier = 85;

} // namespace

KZWorkoutAddDataViewController::KZWorkoutAddDataViewController(QSDataUnitRef dataUnit,
    std::shared_ptr<KZControllerManager> controllerManager, std::shared_ptr<QSUnitController> unitController,
    std::optional<BSDate> initialStartDate)
    : KZAddDataViewController(
        std::move(dataUnit), std::move(controllerManager), std::move(unitController), std::move(initialStartDate))
{
    // The order matters: the rows look up the default activity in the sorted list, and the
    // sections copy pointers to the finished rows.
    _generateSortedActivityTypes();
    _createEntryItems();
    // Both layouts hold the same row objects, so what was typed survives a switch between them.
    _sectionsWithDistance
        = {{_activityTypeEntryItem, _activeEnergyEntryItem, _distanceEntryItem}, {_dateRangeEntryItem}};
    _sectionsWithoutDistance = {{_activityTypeEntryItem, _activeEnergyEntryItem}, {_dateRangeEntryItem}};
    // Gives the distance row its title and unit for the preselected activity, before any edit
    // reports one.
    _updateCurrentDistanceTypeWithActivityType(KZWorkoutDefaultActivityType);
    // On the main queue: after the screen removed itself (main thread) no call starts again.
    _unitObserver = BSNotificationCenter::defaultCenter().addObserver(
        QSUnitControllerUnitPreferencesDidChangeNotification, nullptr, DQQueue::main(),
        [this](const BSNotification& notification) { unitPreferencesDidChange(notification); });
}

KZWorkoutAddDataViewController::~KZWorkoutAddDataViewController()
{
    // The observer's block holds a plain this, so it must not outlive the screen.
    BSNotificationCenter::defaultCenter().removeObserver(_unitObserver);
}

void KZWorkoutAddDataViewController::_generateSortedActivityTypes()
{
    // The range includes the last defined type. Numbers in it that are not valid types, and
    // deprecated ones, are left out of the list.
    for (uint64_t type = _QSWorkoutActivityFirstType(); type <= _QSWorkoutActivityLastDefinedType(); ++type) {
        if (_QSWorkoutActivityTypeIsValid(type) && !_QSWorkoutActivityTypeIsDeprecated(type)) {
            _workoutActivityTypePairs.emplace_back(type, QSUILocalizedWorkoutTypeName(type));
        }
    }
    // Sorted by the localized name regardless of case; the stable sort keeps types with equal
    // names in numeric order.
    std::stable_sort(_workoutActivityTypePairs.begin(), _workoutActivityTypePairs.end(),
        [](const auto& a, const auto& b) { return BSLocalizedCaseInsensitiveCompare(a.second, b.second) < 0; });
    // Added after the sort so that it stays at the end whatever its name is in the current
    // language.
    _workoutActivityTypePairs.emplace_back(
        KZWorkoutOtherActivityType, QSUILocalizedWorkoutTypeName(KZWorkoutOtherActivityType));
}

void KZWorkoutAddDataViewController::_createEntryItems()
{
    _dateRangeEntryItem = KZAddDataManualEntryItem::twoPartDateRangeItemWithMaximumEndDate(
        oneMinuteBeforeEndOfDayMidnight(*controllerManager()->dateCache()));
    _dateRangeEntryItem->setUnownedDelegate(this);
    _activityTypeEntryItem = std::make_shared<KZAddDataManualEntrySpinner>();
    _activityTypeEntryItem->setTitle(_localizedString("WORKOUT_ACTIVITY_TYPE"));
    _activityTypeEntryItem->setUnownedDataSource(this);
    // -1 (no such activity) marks the first row.
    _activityTypeEntryItem->setValue(_indexOfActivityType(KZWorkoutDefaultActivityType));
    // Set only after the first selection: an update reported earlier would reach
    // _evaluateSavingEnabled, which reads energy and distance rows that do not exist yet.
    _activityTypeEntryItem->setUnownedDelegate(this);
    _activeEnergyEntryItem = KZAddDataManualEntryItem::numericItemWithManualEntryType(
        KZManualDataEntryTypeDecimal, KZNumberFormatterWithTwoDecimals());
    _activeEnergyEntryItem->setTitle(_localizedString("WORKOUT_TOTAL_CALORIES"));
    _activeEnergyEntryItem->setUnownedDelegate(this);
    _distanceEntryItem = KZAddDataManualEntryItem::numericItemWithManualEntryType(
        KZManualDataEntryTypeDecimal, KZNumberFormatterWithTwoDecimals());
    // The title needs the distance type, so _updateCurrentDistanceTypeWithActivityType fills it
    // in.
    _distanceEntryItem->setTitle("");
    _distanceEntryItem->setUnownedDelegate(this);
}

int64_t KZWorkoutAddDataViewController::_indexOfActivityType(uint64_t activityType) const
{
    for (size_t index = 0; index < _workoutActivityTypePairs.size(); ++index) {
        if (_workoutActivityTypePairs[index].first == activityType) return static_cast<int64_t>(index);
    }
    return -1;
}

uint64_t KZWorkoutAddDataViewController::_activityTypeForIndex(int64_t index) const
{
    // A row outside the list, such as -1, stands for the default activity here, while
    // _activityTypeDescriptionForIndex answers with an empty text.
    if (index < 0 || index >= static_cast<int64_t>(_workoutActivityTypePairs.size()))
        return KZWorkoutDefaultActivityType;
    return _workoutActivityTypePairs[static_cast<size_t>(index)].first;
}

std::string KZWorkoutAddDataViewController::_activityTypeDescriptionForIndex(int64_t index) const
{
    if (index < 0 || index >= static_cast<int64_t>(_workoutActivityTypePairs.size())) return {};
    return _workoutActivityTypePairs[static_cast<size_t>(index)].second;
}

uint64_t KZWorkoutAddDataViewController::_selectedActivityType()
{
    const auto row = _activityTypeEntryItem->numberValue();
    return row ? _activityTypeForIndex(static_cast<int64_t>(*row)) : KZWorkoutDefaultActivityType;
}

int64_t KZWorkoutAddDataViewController::numberOfRowsInManualEntrySpinner(KZAddDataManualEntrySpinner&)
{
    return static_cast<int64_t>(_workoutActivityTypePairs.size());
}

std::string KZWorkoutAddDataViewController::titleForRow(KZAddDataManualEntrySpinner&, int64_t row)
{
    return _activityTypeDescriptionForIndex(row);
}

const std::vector<std::vector<KZAddDataManualEntryItemRef>>& KZWorkoutAddDataViewController::_sections() const
{
    return _distanceType ? _sectionsWithDistance : _sectionsWithoutDistance;
}

std::vector<KZAddDataManualEntryItemRef> KZWorkoutAddDataViewController::manualEntryItemsForSection(int64_t section)
{
    const auto& sections = _sections();
    if (section < 0 || section >= static_cast<int64_t>(sections.size())) return {};
    return sections[static_cast<size_t>(section)];
}

void KZWorkoutAddDataViewController::_updateCurrentDistanceTypeWithActivityType(uint64_t activityType)
{
    auto type = _QSWorkoutDistanceTypeForActivityType(activityType);
    // Nothing to do for two activities with the same distance type, or for two without any.
    if (type == _distanceType) return;
    // A number typed for another distance keeps its meaning: it is read in that type's unit.
    const auto oldUnit = _distanceEntryUnit;
    _distanceType = std::move(type);
    // The typed number and its unit stay as they are while the row is hidden. If 5 was typed in
    // km, then an activity without distance is chosen and after it one shown in miles, the old
    // unit is still km and the row reads 3.11.
    if (!_distanceType) return;
    _distanceEntryItem->setTitle(_distanceDisplayName().value_or(""));
    _readTypedDistanceInUnit(oldUnit, _unitForDistanceType(_distanceType));
}

// Rewrites the typed number so that it means the same distance in the new unit: 10 in km becomes
// about 6.21 in miles. If the units are equal the number is left alone, which avoids needless
// rounding, and with an empty field only the remembered unit changes.
void KZWorkoutAddDataViewController::_readTypedDistanceInUnit(
    const std::optional<QSUnit>& oldUnit, const std::optional<QSUnit>& newUnit)
{
    if (const auto value = _distanceEntryItem->numberValue(); value && oldUnit && newUnit && !(*oldUnit == *newUnit)) {
        _distanceEntryItem->setValue(QSQuantity::quantityWithUnit(*oldUnit, *value).doubleValueForUnit(*newUnit));
    }
    // Without a new unit the old one is kept, so the number stays tied to the unit it was typed
    // in.
    if (newUnit) _distanceEntryUnit = newUnit;
}

QSDataUnitRef KZWorkoutAddDataViewController::_dataUnitForIdentifier(int64_t identifier) const
{
    return controllerManager()->dataUnitController()->dataUnitWithIdentifier(identifier);
}

QSDataUnitRef KZWorkoutAddDataViewController::_dataUnitForDistanceType(const QSQuantityTypeRef& distanceType) const
{
    // The data type that shows this distance (cycling, swimming, wheelchair, snow sports ...).
    if (distanceType) {
        if (auto dataUnit = controllerManager()->dataUnitController()->dataUnitForType(distanceType)) return dataUnit;
    }
    return _dataUnitForIdentifier(KZWalkingRunningDistanceDataUnitIdentifier);
}

std::optional<QSUnit> KZWorkoutAddDataViewController::_unitForDistanceType(const QSQuantityTypeRef& distanceType) const
{
    // Follows the data unit that displays the distance, including its fallback, so the title and
    // the number use the same unit.
    auto dataUnit = _dataUnitForDistanceType(distanceType);
    return dataUnit ? unitController()->unitForDataUnit(dataUnit) : std::nullopt;
}

std::optional<std::string> KZWorkoutAddDataViewController::_distanceDisplayName() const
{
    auto dataUnit = _dataUnitForDistanceType(_distanceType);
    if (!dataUnit) return std::nullopt;
    return BSStringWithFormat(_localizedString("WORKOUT_TOTAL_DISTANCE_WITH_UNIT %@"),
        unitController()->localizedDisplayNameForDataUnit(dataUnit));
}

void KZWorkoutAddDataViewController::unitPreferencesDidChange(const BSNotification&)
{
    _distanceEntryItem->setTitle(_distanceDisplayName().value_or(""));
    // While the activity has no distance, the number and _distanceEntryUnit both stay in the old
    // unit; the next activity with a distance converts them together.
    if (_distanceType) _readTypedDistanceInUnit(_distanceEntryUnit, _unitForDistanceType(_distanceType));
}

std::optional<QSQuantity> KZWorkoutAddDataViewController::_quantityFromEntryItem(
    const KZAddDataManualEntryItemRef& item, const std::optional<QSUnit>& unit)
{
    const auto value = item->numberValue();
    // An empty row gives nullopt, which the callers take as not stated; a typed 0 is a real
    // quantity of 0.
    if (!value || !unit) return std::nullopt;
    return QSQuantity::quantityWithUnit(*unit, *value);
}

std::optional<QSQuantity> KZWorkoutAddDataViewController::_totalEnergyBurned()
{
    // The typed energy is read as kilocalories, whatever unit the person prefers for energy
    // elsewhere.
    return _quantityFromEntryItem(_activeEnergyEntryItem, QSUnit::unitFromString("kcal"));
}

std::optional<QSQuantity> KZWorkoutAddDataViewController::_totalDistance()
{
    // A hidden distance row keeps its number, so without this check it would be saved with an
    // activity that has no distance.
    if (!_distanceType) return std::nullopt;
    // The remembered unit comes first because the number was typed in it or converted to it; the
    // preferred unit is only the fallback.
    return _quantityFromEntryItem(
        _distanceEntryItem, _distanceEntryUnit ? _distanceEntryUnit : _unitForDistanceType(_distanceType));
}

void KZWorkoutAddDataViewController::manualEntryItemDidUpdate(KZAddDataManualEntryItem& item)
{
    if (&item == _activityTypeEntryItem.get()) {
        const bool hadDistance = _distanceType != nullptr;
        _updateCurrentDistanceTypeWithActivityType(_selectedActivityType());
        // The table is rebuilt only if the distance row appears or disappears; between two kinds
        // of distance the new title is enough. Before the view is loaded there is nothing to
        // rebuild.
        if (isViewLoaded() && hadDistance != (_distanceType != nullptr)) {
            reloadManualEntryItems();
            // Puts the spinner back into editing after the rebuild, so that the person can go on
            // choosing.
            _activityTypeEntryItem->beginEditing();
        }
    }
    _evaluateSavingEnabled();
}

void KZWorkoutAddDataViewController::viewDidLoad()
{
    KZAddDataViewController::viewDidLoad();
    // The form opens with start and end at the same minute: a workout that has not lasted yet.
    _evaluateSavingEnabled();
}

void KZWorkoutAddDataViewController::_evaluateSavingEnabled()
{
    const auto& validation = *controllerManager()->manualEntryValidationController();
    const auto energy = _totalEnergyBurned();
    const auto distance = _totalDistance();
    // Energy and distance are optional, so an empty row does not stand in the way. Implausible
    // values pass here and are raised by validateDataWithCompletion.
    const bool savable
        = (!energy || validation.validateWorkoutEnergyBurned(*energy) != QSManualEntryValidationResultInvalid)
        && (!distance || validation.validateWorkoutDistance(*distance) != QSManualEntryValidationResultInvalid);
    std::optional<std::string> refusal;
    // The start has to lie strictly before the end: 10:00 to 10:00 is refused, 10:00 to 10:01 is
    // not. The refusal is handed on separately from the rating of the numbers.
    if (const auto range = _dateRangeEntryItem->dateRangeValue();
        range && range->minValue() && range->maxValue() && !(*range->minValue() < *range->maxValue())) {
        refusal = _localizedString("WORKOUT_ENDS_AFTER_START");
    }
    _updateSavingEnabled(savable, refusal);
}

void KZWorkoutAddDataViewController::validateDataWithCompletion(ValidationCompletion completion)
{
    const auto& validation = *controllerManager()->manualEntryValidationController();
    // A text is filled in only for a value that rates as implausible, so the two optionals also
    // select the message: both, one or none. The completion is called exactly once in each case.
    std::optional<std::string> distanceText, energyText;
    if (const auto distance = _totalDistance();
        distance && validation.validateWorkoutDistance(*distance) == QSManualEntryValidationResultImplausible) {
        distanceText = _formattedValue(
            _dataUnitForDistanceType(_distanceType), distance->unit(), distance->doubleValueForUnit(distance->unit()));
    }
    if (const auto energy = _totalEnergyBurned();
        energy && validation.validateWorkoutEnergyBurned(*energy) == QSManualEntryValidationResultImplausible) {
        energyText = _formattedValue(_dataUnitForIdentifier(KZActiveEnergyDataUnitIdentifier), energy->unit(),
            energy->doubleValueForUnit(energy->unit()));
    }
    // The format for two items takes the distance first and the energy second.
    if (distanceText && energyText) {
        completion(false,
            BSStringWithFormat(
                _localizedString("OUT_OF_RANGE_ALERT_TWO_ITEMS_FORMAT_%@_%@"), *distanceText, *energyText));
    } else if (distanceText || energyText) {
        completion(false,
            BSStringWithFormat(
                _localizedString("OUT_OF_RANGE_ALERT_ONE_ITEM_FORMAT_%@"), distanceText ? *distanceText : *energyText));
    } else {
        completion(true, std::nullopt);
    }
}

std::vector<QSObjectRef> KZWorkoutAddDataViewController::generateQSObjects()
{
    const auto range = _dateRangeEntryItem->dateRangeValue();
    // Both ends are dereferenced below. _saveWorkoutAndSamples turns the empty list into a failed
    // save.
    if (!range || !range->minValue() || !range->maxValue()) return {};
    return {QSWorkout::workoutWithActivityType(static_cast<QSWorkoutActivityType>(_selectedActivityType()),
        *range->minValue(), *range->maxValue(), 0, _totalEnergyBurned(), _totalDistance(), defaultMetadata())};
}

void KZWorkoutAddDataViewController::saveQSObjectWithCompletion(SaveCompletion completion)
{
    if (!_workoutWithoutSamples) {
        _saveWorkoutAndSamples(std::move(completion));
        return;
    }
    // A workout an earlier Add stored but could not take back: it goes before the form is saved
    // as it is now, so that no workout of what the form said before stays.
    std::weak_ptr<KZWorkoutAddDataViewController> weakSelf
        = std::static_pointer_cast<KZWorkoutAddDataViewController>(shared_from_this());
    controllerManager()->healthStore()->deleteObject(_workoutWithoutSamples, QSDeletionOptionDeleteAssociatedObjects,
        [weakSelf, completion](bool success, const BSErrorRef& error) {
            // _workoutWithoutSamples is kept if the deletion fails, so the next Add tries it again
            // before saving anything new.
            if (!success) {
                completion(false, error);
                return;
            }
            // Saving reads the rows and changes the screen's state, so it goes on from the main
            // queue.
            DQQueue::main()->async([weakSelf, completion] {
                auto self = weakSelf.lock();
                if (!self) return;
                // Cleared before the new save, so that a later Add does not delete the same
                // workout twice.
                self->_workoutWithoutSamples = nullptr;
                self->_saveWorkoutAndSamples(completion);
            });
        });
}

void KZWorkoutAddDataViewController::_saveWorkoutAndSamples(SaveCompletion completion)
{
    auto objects = generateQSObjects();
    // The static cast relies on generateQSObjects of this class putting a workout first in the
    // list; any other object there would be misread.
    auto workout = objects.empty()
        ? nullptr
        : std::static_pointer_cast<QSWorkout>(std::const_pointer_cast<QSObject>(objects.front()));
    if (!workout) {
        completion(false, nullptr);
        return;
    }
    std::vector<QSSampleRef> samples;
    const auto energy = _totalEnergyBurned();
    const auto distance = _totalDistance();
    // Each stated total becomes one sample over the whole workout: 300 kcal from 10:00 to 11:00 is
    // a single sample with those two times.
    if (energy) {
        samples.push_back(QSQuantitySample::quantitySampleWithType(
            QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierActiveEnergyBurned), *energy,
            workout->startDate(), workout->endDate()));
    }
    if (distance && _distanceType) {
        samples.push_back(QSQuantitySample::quantitySampleWithType(
            _distanceType, *distance, workout->startDate(), workout->endDate()));
    }
    // The callbacks hold the screen weakly, so a save in progress does not keep it alive.
    std::weak_ptr<KZWorkoutAddDataViewController> weakSelf
        = std::static_pointer_cast<KZWorkoutAddDataViewController>(shared_from_this());
    auto store = controllerManager()->healthStore();
    // The workout has to be in the store before samples can be attached to it. If saving it fails
    // or there are no samples, this result is already the final one.
    store->saveObjects({workout}, [weakSelf, workout, samples, completion](bool success, const BSErrorRef& error) {
        if (!success || samples.empty()) {
            completion(success, error);
            return;
        }
        DQQueue::main()->async([weakSelf, workout, samples, completion] {
            auto self = weakSelf.lock();
            if (!self) return;
            self->_attachSamplesToWorkout(workout, samples, completion);
        });
    });
}

void KZWorkoutAddDataViewController::_attachSamplesToWorkout(
    const std::shared_ptr<QSWorkout>& workout, std::vector<QSSampleRef> samples, SaveCompletion completion)
{
    std::weak_ptr<KZWorkoutAddDataViewController> weakSelf
        = std::static_pointer_cast<KZWorkoutAddDataViewController>(shared_from_this());
    auto store = controllerManager()->healthStore();
    // The store is captured as well, so that the workout can be deleted again even if the screen
    // has gone by then.
    store->addSamples(samples, workout, [weakSelf, store, workout, completion](bool success, const BSErrorRef& error) {
        if (success) {
            completion(true, nullptr);
            return;
        }
        // The entry is saved whole or not at all: the workout goes again, and the person, told
        // that nothing was saved, adds the form as it is then.
        store->deleteObject(workout, QSDeletionOptionDeleteAssociatedObjects,
            [weakSelf, workout, completion, error](bool deleted, const BSErrorRef&) {
                // The person is told why the samples failed: the completion gets the error from
                // addSamples, not one from the deletion. It runs even without the screen, which is
                // needed only to remember a workout that is still stored.
                DQQueue::main()->async([weakSelf, workout, completion, error, deleted] {
                    if (auto self = weakSelf.lock(); self && !deleted) self->_workoutWithoutSamples = workout;
                    completion(false, error);
                });
            });
    });
}
