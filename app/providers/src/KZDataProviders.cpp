/*
 * Chooses and builds the list provider and the add-data screen for a data unit. This takes two
 * steps: a switch on the unit's identifier gives a class name, and a mutex-guarded map turns that
 * name into a maker function. The list map starts with built-in providers, while the add-data map
 * starts empty, so its screens must be registered before they are requested. A null unit or an
 * unregistered name gives null.
 */
#include "KZDataProviders.h"

#include "KZBloodPressureListDataProvider.h"
#include "KZCategoryListDataProvider.h"
#include "KZMindfulSessionListDataProvider.h"
#include "KZQuantityListDataProvider.h"
#include "KZSampleListStatisticsDataProvider.h"
#include "KZSexualActivityListDataProvider.h"
#include "KZSleepListDataProvider.h"
#include "KZVornikStandHourStatisticsListDataProvider.h"
#include "KZWorkoutListDataProvider.h"

#include <map>
#include <mutex>

namespace {

// Wraps a provider class in a function of one common signature, so that different classes fit in
// one map. Each call of the maker creates a new provider.
template <class Provider> KZListDataProviderMaker makerOf()
{
    return [](const QSDataUnitRef& dataUnit, const std::shared_ptr<KZControllerManager>& controllerManager) {
        return std::make_shared<Provider>(dataUnit, controllerManager);
    };
}

// One mutex guards both maps; hold it for any lookup or change.
struct KZClassTables {
    std::mutex mutex;
    std::map<std::string, KZListDataProviderMaker> listProviders{
        {"KZBloodPressureListDataProvider", makerOf<KZBloodPressureListDataProvider>()},
        {"KZSleepListDataProvider", makerOf<KZSleepListDataProvider>()},
        {"KZWorkoutListDataProvider", makerOf<KZWorkoutListDataProvider>()},
        {"KZVornikStandHourStatisticsListDataProvider", makerOf<KZVornikStandHourStatisticsListDataProvider>()},
        {"KZSexualActivityListDataProvider", makerOf<KZSexualActivityListDataProvider>()},
        {"KZMindfulSessionListDataProvider", makerOf<KZMindfulSessionListDataProvider>()},
        {"KZCategoryListDataProvider", makerOf<KZCategoryListDataProvider>()},
        {"KZQuantityListStatisticsDataProvider", makerOf<KZQuantityListStatisticsDataProvider>()},
        {"KZQuantityListDataProvider", makerOf<KZQuantityListDataProvider>()},
    };
    std::map<std::string, KZAddDataViewControllerMaker> addDataScreens;
};

KZClassTables& classTables()
{
    // Being local to the function, the tables are constructed on first use, even when a
    // registration runs during static initialisation.
    static KZClassTables tables;
    return tables;
}

} // namespace

void KZRegisterListDataProviderClass(const std::string& className, KZListDataProviderMaker maker)
{
    auto& tables = classTables();
    std::lock_guard lock(tables.mutex);
    // Assigning by key means a later registration replaces an earlier or built-in maker of the
    // same name.
    tables.listProviders[className] = std::move(maker);
}

void KZRegisterAddDataViewControllerClass(const std::string& className, KZAddDataViewControllerMaker maker)
{
    auto& tables = classTables();
    std::lock_guard lock(tables.mutex);
    tables.addDataScreens[className] = std::move(maker);
}

KZDataListViewControllerDataProviderRef kz_listViewControllerDataProviderWithControllerManager(
    const QSDataUnitRef& dataUnit, const std::shared_ptr<KZControllerManager>& controllerManager,
    const std::shared_ptr<QSUnitController>& unitController)
{
    // The hierarchy choice comes from the unit itself. The null test is needed here because the
    // argument is evaluated before the other overload can turn a null unit away.
    return kz_listViewControllerDataProviderWithControllerManager(
        dataUnit, controllerManager, unitController, dataUnit && dataUnit->showAllDataHierarchically());
}

KZDataListViewControllerDataProviderRef kz_listViewControllerDataProviderWithControllerManager(
    const QSDataUnitRef& dataUnit, const std::shared_ptr<KZControllerManager>& controllerManager,
    const std::shared_ptr<QSUnitController>&, bool isHierarchical)
{
    if (!dataUnit) return nullptr;
    // The maker is copied under the lock and called after it. A provider's constructor can then
    // use these tables without deadlock, and a new registration can't destroy the function while
    // it runs.
    KZListDataProviderMaker maker;
    {
        auto& tables = classTables();
        std::lock_guard lock(tables.mutex);
        auto found = tables.listProviders.find(_kz_listViewControllerDataProviderClass(*dataUnit, isHierarchical));
        if (found == tables.listProviders.end()) return nullptr;
        maker = found->second;
    }
    return maker(dataUnit, controllerManager);
}

std::shared_ptr<TKViewController> kz_addDataViewControllerWithControllerManager(const QSDataUnitRef& dataUnit,
    const std::shared_ptr<KZControllerManager>& controllerManager,
    const std::shared_ptr<QSUnitController>& unitController, const std::optional<BSDate>& initialStartDate)
{
    if (!dataUnit) return nullptr;
    // Copied out for the same reason as in the list lookup: building a screen must not hold the
    // mutex.
    KZAddDataViewControllerMaker maker;
    {
        auto& tables = classTables();
        std::lock_guard lock(tables.mutex);
        auto found = tables.addDataScreens.find(_kz_addDataViewControllerClass(*dataUnit));
        if (found == tables.addDataScreens.end()) return nullptr;
        maker = found->second;
    }
    return maker(dataUnit, controllerManager, unitController, initialStartDate);
}

// Identifiers with a provider of their own come first, and the rest are split by sample type. A
// unit with identifier 3 and a quantity type, for example, gets KZQuantityListDataProvider when
// flat and KZQuantityListStatisticsDataProvider when hierarchical. Each returned name is a key
// into listProviders, so a renamed class must change in both places.
std::string _kz_listViewControllerDataProviderClass(const QSDataUnit& dataUnit, bool hierarchical)
{
    switch (dataUnit.dataUnitIdentifier()) {
    case 13: return "KZBloodPressureListDataProvider";
    case 58: return "KZSleepListDataProvider";
    case 72: return "KZWorkoutListDataProvider";
    // Only the hierarchical list of this unit has its own provider. The flat one leaves the switch
    // and is chosen by sample type, like an unlisted unit.
    case 75:
        if (hierarchical) return "KZVornikStandHourStatisticsListDataProvider";
        break;
    case 79: return "KZSexualActivityListDataProvider";
    // The initial map has no entry for this name, so the lookup gives null until a maker is
    // registered under it.
    case 87: return "KZDocumentListDataProvider";
    case 90: return "KZMindfulSessionListDataProvider";
    default: break;
    }
    // Tested before the hierarchy flag, so a category unit gets the same provider whether the list
    // is flat or hierarchical.
    if (std::dynamic_pointer_cast<const QSCategoryType>(dataUnit.sampleType())) return "KZCategoryListDataProvider";
    return hierarchical ? "KZQuantityListStatisticsDataProvider" : "KZQuantityListDataProvider";
}

// The names must match those passed to KZRegisterAddDataViewControllerClass exactly, since a
// mismatch shows up just as a null screen. Five identifiers share the category screen, and
// unlisted ones fall back to the general one.
std::string _kz_addDataViewControllerClass(const QSDataUnit& dataUnit)
{
    switch (dataUnit.dataUnitIdentifier()) {
    case 3: return "KZHeightAddDataViewController";
    case 13: return "KZBloodPressureAddDataViewController";
    case 58:
    case 77:
    case 78:
    case 82:
    case 90: return "KZCategoryAddDataViewController";
    case 72: return "KZWorkoutAddDataViewController";
    case 79: return "KZSexualActivityAddDataViewController";
    case 80: return "KZMenstruationAddDataViewController";
    case 81: return "KZUVExposureAddDataViewController";
    default: return "KZDataUnitAddDataViewController";
    }
}
