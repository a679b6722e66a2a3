#pragma once

#include "KZSampleListDataProvider.h"

// The samples of a category type, each row the label of its value.
class KZCategoryListDataProvider final : public KZSampleListDataProvider {
public:
    using KZSampleListDataProvider::KZSampleListDataProvider;

    [[nodiscard]] std::vector<QSSampleTypeRef> sampleTypes() const override;
    [[nodiscard]] std::string textForObject(
        KZDataListViewController* controller, const KZDataListObject& object) override;
};
