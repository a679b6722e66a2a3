#pragma once

#include "BSDate.h"
#include "KZDataListViewControllerDataProvider.h"
#include "QSDataUnit.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class KZControllerManager;
class QSUnitController;
class TKViewController;

// QSDataUnit(KZDataProviders): which list shows a data unit's samples and which screen adds
// one by hand. Screens ask the data unit instead of testing its type. Classes are named; the
// list providers of this library are known, the clinical-document list and the add-data screens
// belong to later subsystems, which register their makers under their class names. A class
// nobody registered yet gives null.

using KZListDataProviderMaker = std::function<KZDataListViewControllerDataProviderRef(
    const QSDataUnitRef& dataUnit, const std::shared_ptr<KZControllerManager>& controllerManager)>;
using KZAddDataViewControllerMaker = std::function<std::shared_ptr<TKViewController>(const QSDataUnitRef& dataUnit,
    const std::shared_ptr<KZControllerManager>& controllerManager,
    const std::shared_ptr<QSUnitController>& unitController, const std::optional<BSDate>& initialStartDate)>;

void KZRegisterListDataProviderClass(const std::string& className, KZListDataProviderMaker maker);
void KZRegisterAddDataViewControllerClass(const std::string& className, KZAddDataViewControllerMaker maker);

// With the data unit's own showAllDataHierarchically.
[[nodiscard]] KZDataListViewControllerDataProviderRef kz_listViewControllerDataProviderWithControllerManager(
    const QSDataUnitRef& dataUnit, const std::shared_ptr<KZControllerManager>& controllerManager,
    const std::shared_ptr<QSUnitController>& unitController);
// The unit controller is not used: a provider takes the manager's.
[[nodiscard]] KZDataListViewControllerDataProviderRef kz_listViewControllerDataProviderWithControllerManager(
    const QSDataUnitRef& dataUnit, const std::shared_ptr<KZControllerManager>& controllerManager,
    const std::shared_ptr<QSUnitController>& unitController, bool isHierarchical);
[[nodiscard]] std::shared_ptr<TKViewController> kz_addDataViewControllerWithControllerManager(
    const QSDataUnitRef& dataUnit, const std::shared_ptr<KZControllerManager>& controllerManager,
    const std::shared_ptr<QSUnitController>& unitController, const std::optional<BSDate>& initialStartDate);

[[nodiscard]] std::string _kz_listViewControllerDataProviderClass(const QSDataUnit& dataUnit, bool hierarchical);
[[nodiscard]] std::string _kz_addDataViewControllerClass(const QSDataUnit& dataUnit);
