/*
 * Keeps the user's preferred unit for each type and supplies units, their localized names and axis
 * factors for data units. Preferences live in a mutex-guarded map that is filled from the health
 * store on construction. An update changes the map, writes it to the store and then posts a
 * notification, on which other controllers reload from the store. Lookups try the map first and
 * fall back to a default for the current locale. Store calls answer through callbacks, and loading
 * and updating block the calling thread until the answer or a time limit.
 */
#include "QSUnitController.h"

#include "BSLocale.h"
#include "QSHealthStore.h"
#include "QSSendaraFrameworkBundle.h"
#include "QSSendaraLog.h"
#include "QSUnitNames.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <stdexcept>

namespace {

constexpr auto storeWaitLimit = std::chrono::seconds(5);

// The first quantity type among the data unit's types decides. Types of other kinds are skipped,
// and a data unit without a quantity type fits no unit.
bool unitFitsDataUnit(const QSUnit& unit, const QSDataUnit& dataUnit)
{
    for (const auto& type : dataUnit.unitPreferenceTypes()) {
        if (const auto quantityType = std::dynamic_pointer_cast<const QSQuantityType>(type)) {
            return quantityType->isCompatibleWithUnit(unit);
        }
    }
    return false;
}

// Builds a string table key from the unit's name and the suffix: "kg" with "_SHORT" gives
// "UNIT_KILOGRAM_SHORT".
std::string unitText(const QSUnit& unit, const char* suffix)
{
    const std::string name = _QSUnitNameKey(unit.unitString());
    if (name.empty()) {
        // Units without a name of their own are written as their symbol.
        return std::string(suffix) == "_SHORT" || unit.unitString() != "count" ? unit.unitString() : std::string();
    }
    return QSSendaraLocalizedString("UNIT_" + name + suffix);
}

// Minus one counts as one too, and the small tolerance absorbs rounding from unit conversion.
bool isOne(double value) { return std::fabs(std::fabs(value) - 1.0) < 1e-9; }

} // namespace

std::shared_ptr<QSUnitController> QSUnitController::create(std::shared_ptr<QSHealthStore> healthStore)
{
    std::shared_ptr<QSUnitController> controller(new QSUnitController(std::move(healthStore)));
    const std::weak_ptr<QSUnitController> weakController = controller;
    // Registered here and not in the constructor, because the weak pointer needs an owning shared
    // pointer first. Preferences are already loaded by then.
    controller->_observerToken
        = BSNotificationCenter::defaultCenter().addObserver(QSUnitControllerUnitPreferencesDidChangeNotification,
            nullptr, [weakController](const BSNotification& notification) {
                if (auto strongController = weakController.lock()) {
                    strongController->_handleOtherControllerChange(notification);
                }
            });
    return controller;
}

QSUnitController::QSUnitController(std::shared_ptr<QSHealthStore> healthStore)
    : _healthStore(std::move(healthStore))
{
    _load();
}

QSUnitController::~QSUnitController() { BSNotificationCenter::defaultCenter().removeObserver(_observerToken); }

// Replaces the whole map with what the store holds. With no store, a timeout, an error or a value
// that is not a dictionary, the map ends up empty and lookups use locale defaults.
void QSUnitController::_load()
{
    std::map<std::string, QSUnit> loaded;
    if (_healthStore) {
        std::mutex mutex;
        std::condition_variable condition;
        bool answered = false;
        std::optional<BSValue> stored;
        BSErrorRef readError;
        _healthStore->getDefaultValueForKey(QSUnitControllerPreferredUnitsDefaultsKey,
            [&](const std::optional<BSValue>& value, const BSErrorRef& error) {
                std::lock_guard lock(mutex);
                stored = value;
                readError = error;
                answered = true;
                condition.notify_all();
            });
        std::unique_lock lock(mutex);
        // The predicate covers an answer that came before the wait began. The lock is taken after
        // the store call, so a callback that runs at once on this thread can take the mutex
        // itself.
        if (!condition.wait_for(lock, storeWaitLimit, [&] { return answered; })) {
            QSSendaraLog().error("QSUnitController: the health store did not answer for the unit preferences");
        } else if (readError) {
            QSSendaraLog().error("QSUnitController: could not read the unit preferences: %{public}@", readError);
        } else if (stored && stored->isDictionary()) {
            for (const auto& [identifier, unitValue] : stored->requireDictionary()) {
                // An entry whose text does not parse as a unit is skipped, and the remaining
                // entries are still loaded.
                if (const auto unit = QSUnit::tryUnitFromString(unitValue.stringValue())) {
                    loaded.emplace(identifier, *unit);
                }
            }
        }
    }
    // The shared mutex is held just for the swap, so lookups on other threads are not blocked
    // while the store is being read.
    std::lock_guard lock(_mutex);
    _preferredUnitsByType = std::move(loaded);
}

void QSUnitController::_handleOtherControllerChange(const BSNotification& notification)
{
    // The sender has already changed its own map, so it skips its own notification and is spared
    // another read from the store.
    if (notification.object().get() != this) {
        _load();
    }
}

// Gives no unit for a null data unit or one without preference types.
std::optional<QSUnit> QSUnitController::unitForDataUnit(const QSDataUnitRef& dataUnit) const
{
    if (!dataUnit || dataUnit->unitPreferenceTypes().empty()) {
        return std::nullopt;
    }
    {
        std::lock_guard lock(_mutex);
        for (const auto& type : dataUnit->unitPreferenceTypes()) {
            const auto found = _preferredUnitsByType.find(type->identifier());
            // Takes the first type whose preference exists and fits. A stored unit of the wrong
            // dimension, such as a length for a mass, is passed over instead of being returned.
            if (found != _preferredUnitsByType.end() && unitFitsDataUnit(found->second, *dataUnit)) {
                return found->second;
            }
        }
    }
    const BSLocale locale = BSLocale::currentLocale();
    return dataUnit->defaultUnitForLocaleRegion(locale.regionCode(), locale.usesMetricSystem());
}

// Throws std::invalid_argument before changing anything when the data unit is null or the unit
// does not fit it. The choice is recorded under each of the data unit's types.
void QSUnitController::updatePreferredUnit(const QSUnit& unit, const QSDataUnitRef& dataUnit)
{
    if (!dataUnit || !unitFitsDataUnit(unit, *dataUnit)) {
        throw std::invalid_argument(
            "The unit " + unit.unitString() + " does not fit " + (dataUnit ? dataUnit->description() : "no data unit"));
    }
    BSValue changedTypes = BSValue::array();
    BSValue stored = BSValue::dictionary();
    {
        std::lock_guard lock(_mutex);
        for (const auto& type : dataUnit->unitPreferenceTypes()) {
            _preferredUnitsByType.insert_or_assign(type->identifier(), unit);
            changedTypes.append(BSValue(type->identifier()));
        }
        // One store key holds all preferences, so the complete map is written, not just the
        // changed types. The copy is made under the lock and sent after its release.
        for (const auto& [identifier, preferred] : _preferredUnitsByType) {
            stored.set(identifier, BSValue(preferred.unitString()));
        }
    }
    if (_healthStore) {
        std::mutex mutex;
        std::condition_variable condition;
        bool answered = false;
        BSErrorRef writeError;
        _healthStore->setDefaultValue(
            stored, QSUnitControllerPreferredUnitsDefaultsKey, [&](bool success, const BSErrorRef& error) {
                std::lock_guard lock(mutex);
                // A failure reported without an error gets a generic one, so that a non-null error
                // is enough to detect failure below.
                writeError = success ? nullptr : (error ? error : BSError::make("com.vornik.sendara", 4));
                answered = true;
                condition.notify_all();
            });
        std::unique_lock lock(mutex);
        if (!condition.wait_for(lock, storeWaitLimit, [&] { return answered; })) {
            QSSendaraLog().error("QSUnitController: the health store did not answer when keeping the unit preferences");
        } else if (writeError) {
            // The choice stays in effect for this process.
            QSSendaraLog().error("QSUnitController: could not keep the unit preferences: %{public}@", writeError);
        }
    }
    // Posted after the write, because other controllers reload from the store when they receive
    // it, and outside the lock, because observers may call back into lookups that take the mutex.
    // It goes out even when the write failed.
    BSValue userInfo = BSValue::dictionary();
    userInfo.set(QSUnitControllerUnitPreferenceChangedKey, std::move(changedTypes));
    BSNotificationCenter::defaultCenter().post(
        QSUnitControllerUnitPreferencesDidChangeNotification, shared_from_this(), std::move(userInfo));
}

std::string QSUnitController::localizedDisplayNameForUnit(const QSUnit& unit) const { return unitText(unit, "_SHORT"); }

std::string QSUnitController::localizedLongDisplayNameForUnit(const QSUnit& unit) const
{
    return unitText(unit, "_LONG");
}

std::string QSUnitController::localizedDisplayNameForUnit(const QSUnit& unit, double value) const
{
    // Chooses the singular text for 1 and -1 and the plain long text for other values, so 1 kg
    // uses "UNIT_KILOGRAM_LONG_ONE" and 2 kg "UNIT_KILOGRAM_LONG".
    return unitText(unit, isOne(value) ? "_LONG_ONE" : "_LONG");
}

std::string QSUnitController::localizedDisplayNameForDataUnit(const QSDataUnitRef& dataUnit) const
{
    // A data unit's own name key takes precedence over the preferred unit's name. With neither,
    // the result is empty.
    if (dataUnit && !dataUnit->unitNameKey().empty()) {
        return QSSendaraLocalizedString(dataUnit->unitNameKey());
    }
    const auto unit = unitForDataUnit(dataUnit);
    return unit ? localizedDisplayNameForUnit(*unit) : std::string();
}

std::string QSUnitController::localizedDisplayNameForDataUnit(const QSDataUnitRef& dataUnit, double value) const
{
    if (dataUnit && !dataUnit->unitNameKey().empty()) {
        return QSSendaraLocalizedString(dataUnit->unitNameKey() + (isOne(value) ? "_ONE" : ""));
    }
    // Next to a number the short symbol reads best; it does not change with the number.
    const auto unit = unitForDataUnit(dataUnit);
    return unit ? localizedDisplayNameForUnit(*unit) : std::string();
}

std::string QSUnitController::localizedLongDisplayNameForDataUnit(const QSDataUnitRef& dataUnit) const
{
    if (dataUnit && !dataUnit->unitNameKey().empty()) {
        return QSSendaraLocalizedString(dataUnit->unitNameKey());
    }
    const auto unit = unitForDataUnit(dataUnit);
    return unit ? localizedLongDisplayNameForUnit(*unit) : std::string();
}

std::optional<QSValueRange<QSQuantity>> QSUnitController::displayRangeForDataUnit(const QSDataUnitRef& dataUnit) const
{
    return dataUnit ? dataUnit->displayRange() : std::nullopt;
}

double QSUnitController::scaleFactorForYAxisLabeling(const QSDataUnitRef& dataUnit) const
{
    // Converting 1.0 yields the factor itself: if a stored 1.0 is shown as 100, the factor is 100.
    // Without a data unit, values stay unscaled.
    return dataUnit ? dataUnit->adjustedValueForDaemonValue(1.0) : 1.0;
}

std::vector<QSUnit> QSUnitControllerAvailableUnitsForDataUnit(const QSDataUnitRef& dataUnit)
{
    return dataUnit ? dataUnit->availableUnits() : std::vector<QSUnit>{};
}
