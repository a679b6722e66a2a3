/*
 * Lists the samples of one quantity type and gives each row its value as text. Loading, paging and
 * live updates come from the sample list base class, which asks sampleTypes what to query. The
 * constructor's check is what lets the other methods use the data unit and its type without
 * testing them again.
 */
#include "KZQuantityListDataProvider.h"

#include "KZFormatting.h"
#include "QSQuantitySample.h"
#include "QSUnitController.h"

#include <stdexcept>

KZQuantityListDataProvider::KZQuantityListDataProvider(
    QSDataUnitRef dataUnit, std::shared_ptr<KZControllerManager> controllerManager)
    : KZSampleListDataProvider(std::move(dataUnit), std::move(controllerManager))
{
    // Reads the base class's copy through the accessor, because the parameter of the same name has
    // already been moved from.
    if (!this->dataUnit() || !std::dynamic_pointer_cast<const QSQuantityType>(this->dataUnit()->sampleType())) {
        throw std::invalid_argument("Attempt to create a quantity list provider with a non-quantity data group");
    }
}

std::vector<QSSampleTypeRef> KZQuantityListDataProvider::sampleTypes() const { return {dataUnit()->sampleType()}; }

std::string KZQuantityListDataProvider::textForObject(KZDataListViewController*, const KZDataListObject& object)
{
    const auto* sample = std::get_if<QSSampleRef>(&object);
    auto quantitySample = sample ? std::dynamic_pointer_cast<const QSQuantitySample>(*sample) : nullptr;
    auto unit = unitController() ? unitController()->unitForDataUnit(dataUnit()) : std::nullopt;
    // A row that is not a quantity sample, or a missing unit, gives the placeholder text instead
    // of failing.
    if (!quantitySample || !unit) return KZNoDataString();
    const double value = dataUnit()->adjustedValueForDaemonValue(quantitySample->quantity().doubleValueForUnit(*unit));
    return KZStringForValueWithFormattingContext(
        value, dataUnit(), unitController(), false, nullptr, KZValueFormattingContextList)
        .value_or(KZNoDataString());
}

std::optional<std::string> KZQuantityListDataProvider::titleForSection(
    KZDataListViewController* controller, uint64_t section)
{
    // Asks with the same list context as textForObject, so the header is dropped only when the
    // rows carry the unit.
    if (KZFormatterIncludesUnit(dataUnit(), KZValueFormattingContextList, unitController())) return std::nullopt;
    return KZSampleListDataProvider::titleForSection(controller, section);
}
