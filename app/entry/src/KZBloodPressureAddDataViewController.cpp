/*
 * Takes a systolic and a diastolic value with one shared date and time, and saves them as two
 * samples joined by a correlation. Each change of an item runs manualEntryItemDidUpdate(), which
 * decides whether Add is on and whether a refusal is shown. After a tap on Add,
 * validateDataWithCompletion() asks about implausible values, and generateQSObjects() then builds
 * what is stored. These steps all read the fields through _quantityOfItem(), so they judge and
 * save the same converted quantities.
 */
#include "KZBloodPressureAddDataViewController.h"

#include "BSStringWithFormat.h"
#include "KZControllerManager.h"
#include "KZEntrySupport.h"
#include "KZFormatting.h"
#include "QSCorrelation.h"
#include "QSManualEntryValidationController.h"
#include "QSQuantitySample.h"
#include "QSUnitController.h"

KZBloodPressureAddDataViewController::KZBloodPressureAddDataViewController(QSDataUnitRef dataUnit,
    std::shared_ptr<KZControllerManager> controllerManager, std::shared_ptr<QSUnitController> unitController,
    std::optional<BSDate> initialStartDate)
    : KZAddDataViewController(
        std::move(dataUnit), std::move(controllerManager), std::move(unitController), std::move(initialStartDate))
{
    // The parameter of the same name has been moved from, so this-> is needed to reach the
    // accessor of the base class instead.
    _dateTimeEntryItem = KZAddDataManualEntryItem::twoPartDateTimeItemWithMaximumDate(
        oneMinuteBeforeEndOfDayMidnight(*this->controllerManager()->dateCache()));
    _systolicEntryItem = KZAddDataManualEntryItem::numericItemWithManualEntryType(
        KZManualDataEntryTypeInteger, KZNumberFormatterWithTwoDecimals());
    _systolicEntryItem->setTitle(_localizedString("SYSTOLIC"));
    _diastolicEntryItem = KZAddDataManualEntryItem::numericItemWithManualEntryType(
        KZManualDataEntryTypeInteger, KZNumberFormatterWithTwoDecimals());
    _diastolicEntryItem->setTitle(_localizedString("DIASTOLIC"));
    // A plain this is used because shared_from_this() cannot work inside a constructor. The screen
    // holds the items, so an owning pointer back would also form a cycle.
    for (const auto& item : {_dateTimeEntryItem, _systolicEntryItem, _diastolicEntryItem})
        item->setUnownedDelegate(this);
}

void KZBloodPressureAddDataViewController::viewDidLoad()
{
    KZAddDataViewController::viewDidLoad();
    // Has to follow the base call, which creates the Add button; earlier there would be nothing to
    // turn off. Both number fields start without a value.
    setSavingEnabled(false);
}

std::vector<KZAddDataManualEntryItemRef> KZBloodPressureAddDataViewController::manualEntryItemsForSection(
    int64_t section)
{
    if (section != 0) return {};
    return {_dateTimeEntryItem, _systolicEntryItem, _diastolicEntryItem};
}

// Tests whether a number is present and not its size, so an entered 0 counts as a value.
bool KZBloodPressureAddDataViewController::_systolicAndDiastolicHaveValues()
{
    return _systolicEntryItem->numberValue() && _diastolicEntryItem->numberValue();
}

// Empty when the field has no number or the data unit has no unit. The typed number is adjusted
// before it becomes a quantity, and the alert text below applies the opposite adjustment.
std::optional<QSQuantity> KZBloodPressureAddDataViewController::_quantityOfItem(const KZAddDataManualEntryItemRef& item)
{
    const auto value = item->numberValue();
    const auto unit = unitController()->unitForDataUnit(dataUnit());
    if (!value || !unit) return std::nullopt;
    return QSQuantity::quantityWithUnit(*unit, dataUnit()->adjustedValueForClientValue(*value));
}

void KZBloodPressureAddDataViewController::manualEntryItemDidUpdate(KZAddDataManualEntryItem&)
{
    // With one field still empty Add is off, but no refusal is passed, so no message appears while
    // the person is halfway through.
    if (!_systolicAndDiastolicHaveValues()) {
        _updateSavingEnabled(false, std::nullopt);
        return;
    }
    const auto& validation = *controllerManager()->manualEntryValidationController();
    const auto systolic = _quantityOfItem(_systolicEntryItem);
    const auto diastolic = _quantityOfItem(_diastolicEntryItem);
    // Only an invalid rating blocks saving here; an implausible one leaves Add on and is asked
    // about after the tap. The two presence tests come first because the ratings dereference both
    // quantities.
    const bool savable = systolic && diastolic
        && KZRateEnteredQuantity(validation, *systolic,
               QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBloodPressureSystolic))
            != QSManualEntryValidationResultInvalid
        && KZRateEnteredQuantity(validation, *diastolic,
               QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBloodPressureDiastolic))
            != QSManualEntryValidationResultInvalid;
    // Each value may lie in its range while the pair is one no heart makes.
    std::optional<std::string> refusal;
    // 80 over 120 is refused, while equal values such as 80 over 80 pass because the test is
    // strictly less than.
    if (systolic && diastolic && systolic->compare(*diastolic) < 0)
        refusal = _localizedString("SYSTOLIC_BELOW_DIASTOLIC");
    _updateSavingEnabled(savable, refusal);
}

void KZBloodPressureAddDataViewController::validateDataWithCompletion(ValidationCompletion completion)
{
    const auto& validation = *controllerManager()->manualEntryValidationController();
    const auto& supported = validation.supportedQuantityTypes();
    const auto systolic = _quantityOfItem(_systolicEntryItem);
    const auto diastolic = _quantityOfItem(_diastolicEntryItem);
    // Goes straight on to saving when either type is unknown to the validation, since there is no
    // range to compare with.
    if (!systolic || !diastolic || !supported.contains(QSQuantityTypeIdentifierBloodPressureSystolic)
        || !supported.contains(QSQuantityTypeIdentifierBloodPressureDiastolic)) {
        completion(true, std::nullopt);
        return;
    }
    const bool systolicOut = validation.validateQuantity(*systolic,
                                 QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBloodPressureSystolic))
        == QSManualEntryValidationResultImplausible;
    const bool diastolicOut
        = validation.validateQuantity(
              *diastolic, QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBloodPressureDiastolic))
        == QSManualEntryValidationResultImplausible;
    const auto unit = unitController()->unitForDataUnit(dataUnit());
    // Turns a quantity back into the number as it is displayed, so the alert names the value in
    // the form it was typed.
    auto text = [&](const QSQuantity& quantity) {
        return _formattedValue(
            dataUnit(), unit, dataUnit()->adjustedValueForDaemonValue(quantity.doubleValueForUnit(quantity.unit())));
    };
    // The case of both values comes first; otherwise the branches for one value would catch it and
    // name only the systolic one.
    if (systolicOut && diastolicOut) {
        completion(false,
            BSStringWithFormat(
                _localizedString("OUT_OF_RANGE_ALERT_TWO_ITEMS_FORMAT_%@_%@"), text(*systolic), text(*diastolic)));
    } else if (systolicOut) {
        completion(
            false, BSStringWithFormat(_localizedString("OUT_OF_RANGE_ALERT_ONE_ITEM_FORMAT_%@"), text(*systolic)));
    } else if (diastolicOut) {
        completion(
            false, BSStringWithFormat(_localizedString("OUT_OF_RANGE_ALERT_ONE_ITEM_FORMAT_%@"), text(*diastolic)));
    } else {
        completion(true, std::nullopt);
    }
}

std::vector<QSObjectRef> KZBloodPressureAddDataViewController::generateQSObjects()
{
    const auto systolic = _quantityOfItem(_systolicEntryItem);
    const auto diastolic = _quantityOfItem(_diastolicEntryItem);
    const auto date = _dateTimeEntryItem->dateValue();
    // An empty list means there is nothing complete to save; a pair is never stored with only one
    // half.
    if (!systolic || !diastolic || !date) return {};
    // The same date is passed as start and end, because a reading is a moment and not a period.
    auto systolicSample = QSQuantitySample::quantitySampleWithType(
        QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBloodPressureSystolic), *systolic, *date, *date,
        defaultMetadata());
    auto diastolicSample = QSQuantitySample::quantitySampleWithType(
        QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBloodPressureDiastolic), *diastolic, *date,
        *date, defaultMetadata());
    auto correlation = QSCorrelation::correlationWithType(
        QSObjectType::correlationTypeForIdentifier(QSCorrelationTypeIdentifierBloodPressure), *date, *date,
        {systolicSample, diastolicSample}, defaultMetadata());
    // The samples are listed beside the correlation that refers to them, so all three reach the
    // store in the same call.
    return {correlation, systolicSample, diastolicSample};
}
