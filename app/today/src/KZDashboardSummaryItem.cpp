/*
 * Turns one health summary, or a systolic and diastolic pair, into a value object that can write
 * itself as dashboard text. The choice is made once, in the constructor, from the data unit's
 * presentation options and the kind of value the summary holds. The data unit has to be looked up
 * first, since both the category and the choice of value object depend on it. Later text requests
 * are passed to the stored object along with the manager's controllers.
 */
#include "KZDashboardSummaryItem.h"

#include "KZBloodPressureDataProviderCurrentValue.h"
#include "KZControllerManager.h"
#include "KZDataProviderNoDataCurrentValue.h"
#include "KZFormatting.h"
#include "KZGenericDataProviderCurrentValue.h"
#include "KZGenericQuantityDataProviderCurrentValue.h"
#include "KZLastUpdatedTimeDataProviderCurrentValue.h"
#include "KZShellLog.h"
#include "KZSleepDataProviderCurrentValue.h"
#include "QSDataCategory.h"
#include "QSDataUnitController.h"
#include "QSObjectType.h"
#include "QSUnit.h"

#include <algorithm>
#include <type_traits>

namespace {

// Gives nullopt when the variant holds another alternative, so callers can fall back to "no data"
// without an exception.
std::optional<QSQuantity> quantityOf(const _QSSummary::Value& value)
{
    if (const auto* quantity = std::get_if<QSQuantity>(&value)) return *quantity;
    return std::nullopt;
}

std::optional<double> numberOf(const _QSSummary::Value& value)
{
    if (const auto* number = std::get_if<double>(&value)) return *number;
    return std::nullopt;
}

// Takes the concrete type so the date can be set before the pointer is returned as the general
// value reference.
template <class Value> KZDataProviderValueRef datedValue(std::shared_ptr<Value> value, const BSDate& date)
{
    value->setDate(date);
    return value;
}

} // namespace

// Without a manager or a unit controller _dataUnit stays null, and _valueObjectForSummary then
// gives the "no data" value.
KZDashboardSummaryItem::KZDashboardSummaryItem(
    const _QSSummary& summary, std::shared_ptr<KZControllerManager> controllerManager)
    : _lastUpdated(summary.latestSampleDate())
    , _summaries{summary}
    , _controllerManager(std::move(controllerManager))
{
    if (_controllerManager && _controllerManager->dataUnitController()) {
        _dataUnit = _controllerManager->dataUnitController()->dataUnitForType(
            QSObjectType::dataTypeWithCode(summary.typeCode()));
    }
    _setDataCategory();
    _valueFormatter = _valueObjectForSummary(summary);
}

// The later of the two sample dates stands for the pair: 09:00 and 09:05 give 09:05. The systolic
// code alone is used to find the shared unit. Unlike the single-summary constructor, this one
// makes its value object even without a data unit, and either reading may be nullopt.
KZDashboardSummaryItem::KZDashboardSummaryItem(const _QSSummary& systolicSummary, const _QSSummary& diastolicSummary,
    std::shared_ptr<KZControllerManager> controllerManager)
    : _lastUpdated(std::max(systolicSummary.latestSampleDate(), diastolicSummary.latestSampleDate()))
    , _summaries{systolicSummary, diastolicSummary}
    , _controllerManager(std::move(controllerManager))
{
    if (_controllerManager && _controllerManager->dataUnitController()) {
        _dataUnit = _controllerManager->dataUnitController()->dataUnitForTypeUnifyingBloodPressureTypes(
            QSObjectType::dataTypeWithCode(systolicSummary.typeCode()));
    }
    _setDataCategory();
    _valueFormatter = std::make_shared<KZBloodPressureDataProviderCurrentValue>(
        quantityOf(systolicSummary.value()), quantityOf(diastolicSummary.value()), _lastUpdated);
}

// Leaves _dataCategory unset if the unit, the manager or the category controller is missing.
void KZDashboardSummaryItem::_setDataCategory()
{
    if (_dataUnit && _controllerManager && _controllerManager->dataCategoryController()) {
        _dataCategory = _controllerManager->dataCategoryController()->categoryWithID(_dataUnit->categoryIdentifier());
    }
}

// The options are a bit mask tested in a fixed order, and the first match decides: a unit with
// both the cumulative sum and most recent value bits is shown as a sum. Reordering the tests would
// change such units.
KZDataProviderValueRef KZDashboardSummaryItem::_valueObjectForSummary(const _QSSummary& summary) const
{
    if (!_dataUnit) return std::make_shared<KZDataProviderNoDataCurrentValue>();
    const uint64_t options = _dataUnit->presentationOptionsForTimeScope(KZTimeScopeDay);
    const auto type = QSObjectType::dataTypeWithCode(summary.typeCode());
    // A code with no known type is treated as a quantity, so its value can still be shown if it
    // holds one.
    const QSObjectTypeKind kind = type ? type->kind() : QSObjectTypeKindQuantity;
    const _QSSummary::Value& value = summary.value();
    // A summary whose value is not of the kind its data type promises shows "no data" rather
    // than a made-up number.
    const auto quantityValue = [&]() -> KZDataProviderValueRef {
        if (auto quantity = quantityOf(value))
            return datedValue(std::make_shared<KZGenericQuantityDataProviderCurrentValue>(*quantity), _lastUpdated);
        return std::make_shared<KZDataProviderNoDataCurrentValue>();
    };
    if (options & QSDataUnitPresentationOptionCumulativeSum) return quantityValue();
    if (options & QSDataUnitPresentationOptionMostRecentValue) {
        if (kind == QSObjectTypeKindQuantity) return quantityValue();
        if (kind == QSObjectTypeKindCategory) {
            if (auto number = numberOf(value))
                return datedValue(std::make_shared<KZGenericDataProviderCurrentValue>(*number), _lastUpdated);
            return std::make_shared<KZDataProviderNoDataCurrentValue>();
        }
        // A correlation needs two readings, which one summary value cannot supply here, so it is
        // logged and ends as "no data".
        if (kind == QSObjectTypeKindCorrelation) {
            QSLogTellavore().debug(
                "KZDashboardSummaryItems for blood pressure correlations should be instantiated with "
                "KZDashboardSummaryItem's BP-specific initializer.");
        }
        return std::make_shared<KZDataProviderNoDataCurrentValue>();
    }
    if (options & QSDataUnitPresentationOptionMostRecentTimePeriod) {
        // Only a duration is a time period: a category value (what the store hands for a category
        // type) would read as "0 min".
        if (auto quantity = quantityOf(value);
            quantity && quantity->unit().isCompatibleWithUnit(QSUnit::secondUnit())) {
            // The period is handed on as a plain number of seconds, whatever unit it was stored
            // in: 1.5 hours become 5400.
            return datedValue(
                std::make_shared<KZGenericDataProviderCurrentValue>(quantity->doubleValueForUnit(QSUnit::secondUnit())),
                _lastUpdated);
        }
        return std::make_shared<KZDataProviderNoDataCurrentValue>();
    }
    if (options & QSDataUnitPresentationOptionSleepValue) {
        // A value of another kind leaves the pointer null and is passed on as nullopt, so the
        // sleep class decides what to show.
        const auto* sleep = std::get_if<_QSSleepQueryResult>(&value);
        return KZSleepDataProviderCurrentValue::dataProviderValueWithSleepQueryResult(
            sleep ? std::optional(*sleep) : std::nullopt);
    }
    // With none of the options above set, the time of the latest sample is shown in place of a
    // value.
    return datedValue(std::make_shared<KZLastUpdatedTimeDataProviderCurrentValue>(), summary.latestSampleDate());
}

// The data unit and unit controller may both be null here; they are passed on as they are. Without
// a value object the text is empty.
TKAttributedString KZDashboardSummaryItem::mostRecentValueWithValueFont(
    const TKFontRef& valueFont, const TKFontRef& unitFont)
{
    if (!_valueFormatter) return TKAttributedString();
    return _valueFormatter->attributedStringWithDataUnit(
        _dataUnit, _controllerManager ? _controllerManager->unitController() : nullptr, valueFont, unitFont);
}

std::optional<std::string> KZDashboardSummaryItem::primaryValueContextualText()
{
    if (!_valueFormatter) return std::nullopt;
    return _valueFormatter->contextualDescriptionWithDateCache(
        _controllerManager ? _controllerManager->dateCache() : nullptr);
}
