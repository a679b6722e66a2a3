/*
 * Builds the entry form for one data unit: a date row and a number row in a single section, saved
 * as one quantity sample. An edit of either row reaches manualEntryItemDidUpdate, which reads the
 * number again through _enteredQuantity and decides whether saving is enabled. On saving,
 * validateDataWithCompletion objects to an implausible number, and generateQSObjects builds the
 * sample from that same quantity. For the body mass index a calculated proposal arrives later, on
 * the main queue, and fills the number row unless it was edited first.
 */
#include "KZDataUnitAddDataViewController.h"

#include "BSStringWithFormat.h"
#include "DQQueue.h"
#include "KZControllerManager.h"
#include "KZEntrySupport.h"
#include "KZExtensions.h"
#include "KZFormatting.h"
#include "QSDataUnitChartingRules.h"
#include "QSDateCache.h"
#include "QSHealthStore.h"
#include "QSManualEntryValidationController.h"
#include "QSQuantitySample.h"
#include "QSUnitController.h"

#include <cmath>

namespace {

constexpr int64_t KZBodyMassIndexDataUnitIdentifier = 1;
constexpr int64_t KZInhalerUsageDataUnitIdentifier = 73;

} // namespace

void KZDataUnitAddDataViewController::viewDidLoad()
{
    // Both rows and their delegates are set before the base class loads, so
    // manualEntryItemsForSection has no null rows to hand out if it is asked during loading.
    _dateTimeEntryItem = KZAddDataManualEntryItem::twoPartDateTimeItemWithMaximumDate(
        controllerManager()->dateCache()->endOfDayMidnight());
    _valueEntryItem = valueFieldManualEntryItem();
    _dateTimeEntryItem->setUnownedDelegate(this);
    _valueEntryItem->setUnownedDelegate(this);
    KZAddDataViewController::viewDidLoad();
    setSavingEnabled(false);
    _setDefaultValuesIfNecessary();
}

KZAddDataManualEntryItemRef KZDataUnitAddDataViewController::valueFieldManualEntryItem()
{
    const auto unit = unitController()->unitForDataUnit(dataUnit());
    bool decimals = false;
    if (const auto& rules = dataUnit()->chartingRules(); rules && unit) {
        // No unit, no rules, no rule for the unit or a maximum precision of 0 gives a whole-number
        // field; a precision of 1 already gives a decimal one.
        const auto rule = rules->allowedDecimalPrecisionRuleForUnit(*unit);
        decimals = rule && rule->maximumDecimalPrecision() > 0;
    }
    auto item = KZAddDataManualEntryItem::numericItemWithManualEntryType(
        decimals ? KZManualDataEntryTypeDecimal : KZManualDataEntryTypeInteger, KZNumberFormatterWithTwoDecimals());
    std::string title;
    if (dataUnit()->dataUnitIdentifier() == KZInhalerUsageDataUnitIdentifier) {
        title = dataUnit()->displayName();
        item->setSecondaryLabel(unitController()->localizedDisplayNameForDataUnit(dataUnit()));
    } else {
        title = dataUnit()->labelDisplayName();
    }
    if (title.empty()) title = unitController()->localizedDisplayNameForDataUnit(dataUnit());
    item->setTitle(title);
    return item;
}

std::vector<KZAddDataManualEntryItemRef> KZDataUnitAddDataViewController::manualEntryItemsForSection(int64_t section)
{
    if (section != 0) return {};
    return {_dateTimeEntryItem, _valueEntryItem};
}

// Wraps the typed number in the preferred unit after adjustedValueForClientValue has converted it
// from the scale shown to the person. An empty field or a missing unit gives nullopt, which the
// callers treat as nothing to rate or save.
std::optional<QSQuantity> KZDataUnitAddDataViewController::_enteredQuantity()
{
    const auto value = _valueEntryItem ? _valueEntryItem->numberValue() : std::nullopt;
    const auto unit = unitController()->unitForDataUnit(dataUnit());
    if (!value || !unit) return std::nullopt;
    return QSQuantity::quantityWithUnit(*unit, dataUnit()->adjustedValueForClientValue(*value));
}

bool KZDataUnitAddDataViewController::_enteredValueIsSavable()
{
    // Only an invalid rating blocks saving. An implausible number stays savable here and is
    // objected to later, by validateDataWithCompletion.
    const auto quantity = _enteredQuantity();
    return quantity
        && KZRateEnteredQuantity(
               *controllerManager()->manualEntryValidationController(), *quantity, dataUnit()->objectType())
        != QSManualEntryValidationResultInvalid;
}

std::optional<std::string> KZDataUnitAddDataViewController::_refusalOfEnteredValue()
{
    // The weight's valid range starts at 0 (and "-0" is 0): nobody weighs nothing.
    const auto quantity = _enteredQuantity();
    auto type = std::dynamic_pointer_cast<const QSQuantityType>(dataUnit()->objectType());
    if (quantity && type && type->identifier() == QSQuantityTypeIdentifierBodyMass
        && quantity->doubleValueForUnit(quantity->unit()) == 0) {
        return _localizedString("WEIGHT_ABOVE_ZERO");
    }
    return std::nullopt;
}

void KZDataUnitAddDataViewController::manualEntryItemDidUpdate(KZAddDataManualEntryItem& item)
{
    // Only an edit of the number row counts as the person's own, and not one caused by the
    // proposal being filled in; a changed date leaves the proposal welcome.
    if (&item == _valueEntryItem.get() && !_applyingProposal) _valueTouched = true;
    _updateSavingEnabled(_enteredValueIsSavable(), _refusalOfEnteredValue());
}

void KZDataUnitAddDataViewController::validateDataWithCompletion(ValidationCompletion completion)
{
    const auto quantity = _enteredQuantity();
    const auto& validation = *controllerManager()->manualEntryValidationController();
    auto type = std::dynamic_pointer_cast<const QSQuantityType>(dataUnit()->objectType());
    // Types without ranges in the validation controller skip this check and complete with true, as
    // does a missing quantity.
    if (quantity && type && validation.supportedQuantityTypes().contains(type->identifier())
        && validation.validateQuantity(*quantity, type) == QSManualEntryValidationResultImplausible) {
        const auto unit = unitController()->unitForDataUnit(dataUnit());
        // The quantity holds the converted number, so it goes through adjustedValueForDaemonValue
        // before it is shown in the message.
        const double shown = dataUnit()->adjustedValueForDaemonValue(quantity->doubleValueForUnit(quantity->unit()));
        completion(false,
            BSStringWithFormat(
                _localizedString("OUT_OF_RANGE_ALERT_ONE_ITEM_FORMAT_%@"), _formattedValue(dataUnit(), unit, shown)));
        return;
    }
    completion(true, std::nullopt);
}

std::vector<QSObjectRef> KZDataUnitAddDataViewController::generateQSObjects()
{
    const auto quantity = _enteredQuantity();
    const auto date = _dateTimeEntryItem->dateValue();
    auto type = std::dynamic_pointer_cast<const QSQuantityType>(dataUnit()->sampleType());
    // The date is used as both start and end, so the sample marks an instant. If the number, the
    // date or a quantity type is missing, the list is empty.
    if (!quantity || !date || !type) return {};
    return {QSQuantitySample::quantitySampleWithType(type, *quantity, *date, *date, defaultMetadata())};
}

void KZDataUnitAddDataViewController::_setDefaultValuesIfNecessary()
{
    if (dataUnit()->dataUnitIdentifier() != KZBodyMassIndexDataUnitIdentifier) return;
    // The calculation may finish after the screen is gone, so it holds the screen weakly and does
    // nothing then. The row is changed on the main queue.
    std::weak_ptr<KZDataUnitAddDataViewController> weakSelf
        = std::static_pointer_cast<KZDataUnitAddDataViewController>(shared_from_this());
    calculateBMIWithCompletion(controllerManager()->healthStore(), [weakSelf](const std::optional<double>& bmi) {
        DQQueue::main()->async([weakSelf, bmi] {
            if (auto self = weakSelf.lock()) self->_updateManualEntryItemWithCurrentBMI(bmi);
        });
    });
}

void KZDataUnitAddDataViewController::_updateManualEntryItemWithCurrentBMI(const std::optional<double>& bmi)
{
    // Set even if there is no proposal or the typed number wins: it records that the calculation
    // has answered, not that a value was filled in.
    _proposalArrived = true;
    // What the person typed (or deleted) before the proposal came wins over it.
    if (!bmi || _valueTouched) return;
    // The flag is up only around setValue, so an update reported during that call does not set
    // _valueTouched.
    _applyingProposal = true;
    _valueEntryItem->setValue(*bmi);
    _applyingProposal = false;
}
