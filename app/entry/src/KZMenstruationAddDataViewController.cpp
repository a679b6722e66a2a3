/*
 * Adds a yes-or-no spinner for the start of a cycle to the category screen and stores the answer
 * in the sample's metadata. The sections are the flow, the cycle start and the date, in that
 * order. The spinner's row number carries the answer, 1 for yes and 0 for no, and titleForRow and
 * defaultMetadata must agree on it.
 */
#include "KZMenstruationAddDataViewController.h"

#include "QSMetadata.h"
#include "QSSendaraFrameworkBundle.h"

KZMenstruationAddDataViewController::KZMenstruationAddDataViewController(QSDataUnitRef dataUnit,
    std::shared_ptr<KZControllerManager> controllerManager, std::shared_ptr<QSUnitController> unitController,
    std::optional<BSDate> initialStartDate)
    : KZCategoryAddDataViewController(
        std::move(dataUnit), std::move(controllerManager), std::move(unitController), std::move(initialStartDate))
{
    // Again, now that this screen's single instant is in force.
    _createEntryItems();
    _isStartOfCycleEntryItem = std::make_shared<KZAddDataManualEntrySpinner>();
    _isStartOfCycleEntryItem->setTitle(QSSendaraLocalizedString(QSMetadataKeyMenstrualCycleStart));
    _isStartOfCycleEntryItem->setUnownedDataSource(this);
    _isStartOfCycleEntryItem->setValue(int64_t{0});
}

std::vector<KZAddDataManualEntryItemRef> KZMenstruationAddDataViewController::manualEntryItemsForSection(
    int64_t section)
{
    if (section == 0) return {categoryValueEntryItem()};
    if (section == 1) return {_isStartOfCycleEntryItem};
    if (section == 2) return {dateEntryItem()};
    return {};
}

BSValue KZMenstruationAddDataViewController::defaultMetadata()
{
    // Starts from the inherited metadata so that its entries are kept.
    BSValue metadata = KZCategoryAddDataViewController::defaultMetadata();
    const auto row = _isStartOfCycleEntryItem->numberValue();
    // The key is written for both answers: row 1 stores true, while row 0 or no row stores false.
    metadata.set(QSMetadataKeyMenstrualCycleStart, BSValue(row && *row == 1));
    return metadata;
}

std::optional<std::string> KZMenstruationAddDataViewController::titleForHeaderInSection(
    TKTableView& tableView, int64_t section)
{
    // Only the flow section gets its own header; the others keep what the category screen gives
    // them.
    if (section == 0) return _localizedString("MENSTRUAL_FLOW");
    return KZCategoryAddDataViewController::titleForHeaderInSection(tableView, section);
}

std::string KZMenstruationAddDataViewController::titleForRow(KZAddDataManualEntrySpinner&, int64_t row)
{
    return _localizedString(row == 1 ? "YES" : "NO");
}
