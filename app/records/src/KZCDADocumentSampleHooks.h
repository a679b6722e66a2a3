#pragma once

#include "KZDataMetadataSampleHooks.h"

// QSCDADocumentSample(KZDataMetadataViewController): a clinical document in the sample details —
// its title and the names of patient, author and organisation as rows (no rows at all without
// its summary), its XML as the detailed report "cda_report.xml", and the health report archive
// to share.
class KZCDADocumentSampleHooks final : public KZDataMetadataSampleHooks {
public:
    [[nodiscard]] std::vector<KZDetailRowData> kz_defaultDetailValuesWithControllerManager(
        const QSSampleRef& sample, const std::shared_ptr<KZControllerManager>& controllerManager) const override;
    [[nodiscard]] std::optional<TKActivityItemOrSource> dataForSharingWithHealthStore(
        const QSSampleRef& sample, const std::shared_ptr<QSHealthStore>& healthStore) const override;
    [[nodiscard]] std::optional<std::vector<TKActivityType>> excludedShareActivityNames(
        const QSSampleRef& sample) const override;
    [[nodiscard]] std::optional<std::string> detailedReportName(const QSSampleRef& sample) const override;
    void fetchDetailedReportWithHealthStore(const QSSampleRef& sample,
        const std::shared_ptr<QSHealthStore>& healthStore, ReportDataBlock reportDataBlock) const override;
};
