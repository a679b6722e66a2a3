#pragma once

#include "KZSampleListDataProvider.h"
#include "QSQuantitySample.h"

// The blood-pressure correlations, each row "systolic/diastolic".
class KZBloodPressureListDataProvider final : public KZSampleListDataProvider {
public:
    KZBloodPressureListDataProvider(QSDataUnitRef dataUnit, std::shared_ptr<KZControllerManager> controllerManager);

    [[nodiscard]] std::vector<QSSampleTypeRef> sampleTypes() const override;
    [[nodiscard]] QSPredicateRef predicateForType(const QSSampleTypeRef& type) const override;
    [[nodiscard]] std::string textForObject(
        KZDataListViewController* controller, const KZDataListObject& object) override;

private:
    std::vector<QSQuantityTypeRef> _systolicAndDiastolicTypes;
};

// KZCorrelationListDataProvider: the member of a type. A quantity sample answers itself when it
// is of the type, a correlation one of its members of the type; anything else null.
[[nodiscard]] std::shared_ptr<const QSQuantitySample> quantitySampleForType(
    const QSSample& sample, const QSQuantityTypeRef& type);
