#pragma once

#include "KZSampleListDataProvider.h"

// The sexual-activity samples, each row whether protection was used.
class KZSexualActivityListDataProvider final : public KZSampleListDataProvider {
public:
    using KZSampleListDataProvider::KZSampleListDataProvider;

    [[nodiscard]] std::vector<QSSampleTypeRef> sampleTypes() const override;
    [[nodiscard]] std::string textForObject(
        KZDataListViewController* controller, const KZDataListObject& object) override;
};
