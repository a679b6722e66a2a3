#pragma once

#include "KZMostRecentValueDataProvider.h"

// When the data type was last updated: the time of its most recent sample.
class KZLastUpdatedTimeCurrentValueDataProvider final : public KZMostRecentValueDataProvider {
public:
    using KZMostRecentValueDataProvider::KZMostRecentValueDataProvider;

    // A new object on every call; no data until a value with a date was delivered.
    [[nodiscard]] KZDataProviderValueRef currentValue() override;
    [[nodiscard]] std::string description() const override { return "KZLastUpdatedTimeCurrentValueDataProvider"; }
};
