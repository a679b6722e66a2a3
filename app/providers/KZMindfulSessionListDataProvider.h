#pragma once

#include "KZSampleListDataProvider.h"

// The mindful sessions, each row its length.
class KZMindfulSessionListDataProvider final : public KZSampleListDataProvider {
public:
    using KZSampleListDataProvider::KZSampleListDataProvider;

    [[nodiscard]] std::vector<QSSampleTypeRef> sampleTypes() const override;
    [[nodiscard]] std::optional<std::string> titleForSection(
        KZDataListViewController* controller, uint64_t section) override;
    [[nodiscard]] std::string textForObject(
        KZDataListViewController* controller, const KZDataListObject& object) override;
};

// QSSample(KZMindfulSessionListDataProvider): the session's length from start to end.
[[nodiscard]] std::string mindfulSession_displayString(const QSSample& sample);
