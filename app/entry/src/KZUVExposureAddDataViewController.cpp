/*
 * Builds a form for a UV index over a span of time and saves it as one quantity sample in the
 * count unit. Both rows report their edits to manualEntryItemDidUpdate, which enables saving as
 * soon as the index is acceptable. generateQSObjects reads the rows again and gives an empty list
 * if a part is missing.
 */
#include "KZUVExposureAddDataViewController.h"

#include "KZControllerManager.h"
#include "KZEntrySupport.h"
#include "KZFormatting.h"
#include "QSQuantitySample.h"
#include "QSUnit.h"

KZUVExposureAddDataViewController::KZUVExposureAddDataViewController(QSDataUnitRef dataUnit,
    std::shared_ptr<KZControllerManager> controllerManager, std::shared_ptr<QSUnitController> unitController,
    std::optional<BSDate> initialStartDate)
    : KZAddDataViewController(
        std::move(dataUnit), std::move(controllerManager), std::move(unitController), std::move(initialStartDate))
{
    // The rows are made in the constructor, so they are there before the base class loads its
    // view.
    _valueEntryItem = KZAddDataManualEntryItem::numericItemWithManualEntryType(
        KZManualDataEntryTypeInteger, KZNumberFormatterWithNoDecimals());
    _valueEntryItem->setTitle(_localizedString("UV_INDEX"));
    _dateRangeEntryItem = KZAddDataManualEntryItem::twoPartDateRangeItemWithMaximumEndDate(
        oneMinuteBeforeEndOfDayMidnight(*this->controllerManager()->dateCache()));
    _valueEntryItem->setUnownedDelegate(this);
    _dateRangeEntryItem->setUnownedDelegate(this);
}

void KZUVExposureAddDataViewController::viewDidLoad()
{
    KZAddDataViewController::viewDidLoad();
    // No index has been typed yet; manualEntryItemDidUpdate enables saving later.
    setSavingEnabled(false);
}

std::vector<KZAddDataManualEntryItemRef> KZUVExposureAddDataViewController::manualEntryItemsForSection(int64_t section)
{
    if (section == 0) return {_valueEntryItem};
    if (section == 1) return {_dateRangeEntryItem};
    return {};
}

void KZUVExposureAddDataViewController::manualEntryItemDidUpdate(KZAddDataManualEntryItem&)
{
    // The store keeps no index below 0; refused here rather than by the store after Add.
    const auto value = _valueEntryItem->numberValue();
    // An empty field keeps saving off. 0 is accepted and -1 is not; "-0" passes too, since -0.0 >=
    // 0 holds, and is tidied up when the sample is made.
    setSavingEnabled(value && *value >= 0);
}

std::vector<QSObjectRef> KZUVExposureAddDataViewController::generateQSObjects()
{
    const auto value = _valueEntryItem->numberValue();
    const auto range = _dateRangeEntryItem->dateRangeValue();
    // Both ends are dereferenced below as the sample's start and end, so a range with one end open
    // is turned down.
    if (!value || !range || !range->minValue() || !range->maxValue()) return {};
    // Adding 0 turns a typed "-0" into 0.
    return {QSQuantitySample::quantitySampleWithType(
        QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierUVExposure),
        QSQuantity::quantityWithUnit(QSUnit::countUnit(), *value + 0.0), *range->minValue(), *range->maxValue(),
        defaultMetadata())};
}
