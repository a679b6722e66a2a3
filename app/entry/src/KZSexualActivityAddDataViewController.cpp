/*
 * Builds a form with a choice about protection and a date, and saves it as one category sample at
 * a single instant. The sample's value is a constant 0; the choice goes into the metadata instead.
 * The constructor creates both rows, and generateQSObjects reads them when the entry is saved.
 */
#include "KZSexualActivityAddDataViewController.h"

#include "KZControllerManager.h"
#include "KZEntrySupport.h"
#include "QSCategorySample.h"
#include "QSMetadata.h"

KZSexualActivityAddDataViewController::KZSexualActivityAddDataViewController(QSDataUnitRef dataUnit,
    std::shared_ptr<KZControllerManager> controllerManager, std::shared_ptr<QSUnitController> unitController,
    std::optional<BSDate> initialStartDate)
    : KZAddDataViewController(
        std::move(dataUnit), std::move(controllerManager), std::move(unitController), std::move(initialStartDate))
{
    // Read through this-> because the parameter of the same name has been moved from.
    _dateEntryItem = KZAddDataManualEntryItem::dateTimeItemWithMaximumDate(
        oneMinuteBeforeEndOfDayMidnight(*this->controllerManager()->dateCache()));
    _dateEntryItem->setTitle(_localizedString("DATE"));
    _dateEntryItem->setUnownedDelegate(this);
    // The order of the entries fixes the numbers that generateQSObjects compares with: 0
    // unspecified, 1 used, 2 not used.
    _protectionUsedEntryItem = KZAddDataManualEntryItem::multiSelectItemWithEntries(
        {_localizedString("PROTECTION_UNSPECIFIED"), _localizedString("PROTECTION_USED"),
            _localizedString("PROTECTION_NOT_USED")},
        0);
}

std::vector<KZAddDataManualEntryItemRef> KZSexualActivityAddDataViewController::manualEntryItemsForSection(
    int64_t section)
{
    if (section == 0) return {_protectionUsedEntryItem};
    if (section == 1) return {_dateEntryItem};
    return {};
}

std::vector<QSObjectRef> KZSexualActivityAddDataViewController::generateQSObjects()
{
    BSValue metadata = defaultMetadata();
    const auto choice = _protectionUsedEntryItem->numberValue().value_or(0);
    // Choice 0 writes no key at all, which keeps "not stated" apart from a stated false.
    if (choice == 1) metadata.set(QSMetadataKeySexualActivityProtectionUsed, BSValue(true));
    if (choice == 2) metadata.set(QSMetadataKeySexualActivityProtectionUsed, BSValue(false));
    const auto date = _dateEntryItem->dateValue();
    auto type = std::dynamic_pointer_cast<const QSCategoryType>(dataUnit()->sampleType());
    // Without a date, or if the sample type is not a category type, there is nothing to save and
    // the list is empty.
    if (!date || !type) return {};
    return {QSCategorySample::categorySampleWithType(type, 0, *date, *date, metadata)};
}
