/*
 * Builds the rows of a blood pressure list, where one correlation sample becomes one line of text
 * with two numbers. The provider asks for correlation samples, and textForObject then pulls the
 * systolic and diastolic quantities out of each one through quantitySampleForType. Each number is
 * converted to the unit controller's unit, adjusted by the data unit and formatted. A part that
 * can't be found or converted shows the no-data text, so the separator keeps its place.
 */
#include "KZBloodPressureListDataProvider.h"

#include "KZFormatting.h"
#include "QSCorrelation.h"
#include "QSFormatting.h"
#include "QSUnitController.h"

// The order of this array is the order in the text: systolic first, then diastolic.
KZBloodPressureListDataProvider::KZBloodPressureListDataProvider(
    QSDataUnitRef dataUnit, std::shared_ptr<KZControllerManager> controllerManager)
    : KZSampleListDataProvider(std::move(dataUnit), std::move(controllerManager))
    , _systolicAndDiastolicTypes{QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBloodPressureSystolic),
          QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBloodPressureDiastolic)}
{
}

std::vector<QSSampleTypeRef> KZBloodPressureListDataProvider::sampleTypes() const
{
    return {QSObjectType::correlationTypeForIdentifier(QSCorrelationTypeIdentifierBloodPressure)};
}

QSPredicateRef KZBloodPressureListDataProvider::predicateForType(const QSSampleTypeRef&) const { return nullptr; }

std::string KZBloodPressureListDataProvider::textForObject(KZDataListViewController*, const KZDataListObject& object)
{
    const auto* sample = std::get_if<QSSampleRef>(&object);
    auto unit = unitController() ? unitController()->unitForDataUnit(dataUnit()) : std::nullopt;
    std::string text;
    // With readings of 120 and 80, the first pass adds 120 and the separator, since 0 + 1 < 2; the
    // second adds 80 and no separator.
    for (size_t i = 0; i < _systolicAndDiastolicTypes.size(); ++i) {
        auto member = (sample && *sample) ? quantitySampleForType(**sample, _systolicAndDiastolicTypes[i]) : nullptr;
        if (member && unit) {
            const double value = dataUnit()->adjustedValueForDaemonValue(member->quantity().doubleValueForUnit(*unit));
            text += KZStringForValue(value, dataUnit(), unitController(), false, nullptr).value_or(KZNoDataString());
        } else {
            text += KZNoDataString();
        }
        if (i + 1 < _systolicAndDiastolicTypes.size()) text += QSUIBloodPressureSystolicDiastolicSeparatorString();
    }
    return text;
}

// Accepts a bare quantity sample, returned just when its type matches, or a correlation, searched
// for its first member of that type that is a quantity sample. Other samples give null.
std::shared_ptr<const QSQuantitySample> quantitySampleForType(const QSSample& sample, const QSQuantityTypeRef& type)
{
    if (const auto* quantitySample = dynamic_cast<const QSQuantitySample*>(&sample)) {
        if (quantitySample->quantityType() != type) return nullptr;
        // Shares ownership with the sample's existing owners, so the sample must already be held
        // by a shared_ptr.
        return std::static_pointer_cast<const QSQuantitySample>(quantitySample->shared_from_this());
    }
    if (const auto* correlation = dynamic_cast<const QSCorrelation*>(&sample)) {
        for (const auto& member : correlation->objectsForType(type)) {
            if (auto quantityMember = std::dynamic_pointer_cast<const QSQuantitySample>(member)) return quantityMember;
        }
    }
    return nullptr;
}
