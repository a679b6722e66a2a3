#pragma once

#include "KZSampleListDataProvider.h"

// The raw samples of a quantity type, each row the value in the preferred unit.
class KZQuantityListDataProvider final : public KZSampleListDataProvider {
public:
    // Throws std::invalid_argument when the data unit's type is not a quantity type.
    KZQuantityListDataProvider(QSDataUnitRef dataUnit, std::shared_ptr<KZControllerManager> controllerManager);

    [[nodiscard]] std::vector<QSSampleTypeRef> sampleTypes() const override;
    [[nodiscard]] std::string textForObject(
        KZDataListViewController* controller, const KZDataListObject& object) override;
    [[nodiscard]] std::optional<std::string> titleForSection(
        KZDataListViewController* controller, uint64_t section) override;
};
