#pragma once

#include "BSNotificationCenter.h"
#include "QSDataUnit.h"
#include "QSUnit.h"
#include "QSValueRange.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QSHealthStore;

// Posted on the default centre (sender the controller) after a preferred unit changed. The user
// info holds, under QSUnitControllerUnitPreferenceChangedKey, the identifiers of the sample
// types whose unit changed (an array of strings).
inline constexpr char QSUnitControllerUnitPreferencesDidChangeNotification[]
    = "QSUnitControllerUnitPreferencesDidChangeNotification";
inline constexpr char QSUnitControllerUnitPreferenceChangedKey[] = "QSUnitControllerUnitPreferenceChangedKey";

// The key of the health store's settings under which the choices are kept: a dictionary of
// type identifier to unit string.
inline constexpr char QSUnitControllerPreferredUnitsDefaultsKey[] = "QSUnitControllerPreferredUnits";

// The units the user prefers for each data unit: a stored choice, else the catalogue's default
// for the current locale's region. Choices are kept in the health store's settings, so every
// store on that profile (in this process or a later one) sees them. Thread-safe; the store is
// read when the controller is made and written when a choice changes (both wait for the store,
// never on the store's own queue).
class QSUnitController final : public std::enable_shared_from_this<QSUnitController> {
public:
    [[nodiscard]] static std::shared_ptr<QSUnitController> create(std::shared_ptr<QSHealthStore> healthStore);
    ~QSUnitController();

    [[nodiscard]] const std::shared_ptr<QSHealthStore>& healthStore() const { return _healthStore; }

    // nullopt for data units without a unit (categories, workouts, characteristics).
    [[nodiscard]] std::optional<QSUnit> unitForDataUnit(const QSDataUnitRef& dataUnit) const;
    // Keeps the unit for every type of the data unit and announces the change. Throws
    // std::invalid_argument for a unit that does not fit the data unit's type.
    void updatePreferredUnit(const QSUnit& unit, const QSDataUnitRef& dataUnit);

    // Unit names: short ("kg"), long ("kilograms") and number-agreeing ("1 kilogram"'s "kilogram").
    [[nodiscard]] std::string localizedDisplayNameForUnit(const QSUnit& unit) const;
    [[nodiscard]] std::string localizedLongDisplayNameForUnit(const QSUnit& unit) const;
    [[nodiscard]] std::string localizedDisplayNameForUnit(const QSUnit& unit, double value) const;
    // The names of the data unit's preferred unit; data units counting things name them ("steps").
    [[nodiscard]] std::string localizedDisplayNameForDataUnit(const QSDataUnitRef& dataUnit) const;
    [[nodiscard]] std::string localizedDisplayNameForDataUnit(const QSDataUnitRef& dataUnit, double value) const;
    [[nodiscard]] std::string localizedLongDisplayNameForDataUnit(const QSDataUnitRef& dataUnit) const;

    [[nodiscard]] std::optional<QSValueRange<QSQuantity>> displayRangeForDataUnit(const QSDataUnitRef& dataUnit) const;
    // What stored values are multiplied by for axis labels (percentages stored as fractions: 100).
    [[nodiscard]] double scaleFactorForYAxisLabeling(const QSDataUnitRef& dataUnit) const;

private:
    explicit QSUnitController(std::shared_ptr<QSHealthStore> healthStore);
    void _load();
    void _handleOtherControllerChange(const BSNotification& notification);

    std::shared_ptr<QSHealthStore> _healthStore;
    mutable std::mutex _mutex;
    std::map<std::string, QSUnit> _preferredUnitsByType;
    BSNotificationObserverToken _observerToken{};
};

// The units offered for the data unit (the catalogue's list, else the type's allowed units).
[[nodiscard]] std::vector<QSUnit> QSUnitControllerAvailableUnitsForDataUnit(const QSDataUnitRef& dataUnit);

// The name of the data unit's preferred unit as it reads next to the number.
[[nodiscard]] inline std::string QSUIUnitDisplayName(
    const std::shared_ptr<const QSUnitController>& unitController, const QSDataUnitRef& dataUnit, double number)
{
    return unitController ? unitController->localizedDisplayNameForDataUnit(dataUnit, number) : std::string();
}
