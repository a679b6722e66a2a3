/*
 * Supplies what the sample details show and share for a clinical document: summary rows, a share
 * item, the share activities to leave out and the XML report. The methods keep no state; those
 * that need the document cast the general sample to the document type on each call, and a sample
 * of another type yields no rows and no share item.
 */
#include "KZCDADocumentSampleHooks.h"

#include "KZRecordsSupport.h"
#include "QSCDADocumentSample.h"
#include "QSCDADocumentShareItemSource.h"

std::vector<KZDetailRowData> KZCDADocumentSampleHooks::kz_defaultDetailValuesWithControllerManager(
    const QSSampleRef& sample, const std::shared_ptr<KZControllerManager>& controllerManager) const
{
    auto document = std::dynamic_pointer_cast<const QSCDADocumentSample>(sample);
    // Leaves before the base class is asked, so a document without its summary loses the general
    // metadata rows as well.
    if (!document || !document->document()) return {};
    const auto& fields = *document->document();
    std::vector<KZDetailRowData> rows = {
        {KZRecordsLocalizedString("HEALTH_RECORD_TITLE"), fields.title},
        {KZRecordsLocalizedString("HEALTH_RECORD_PATIENT_NAME"), fields.patientName},
        {KZRecordsLocalizedString("HEALTH_RECORD_AUTHOR_NAME"), fields.authorName},
        {KZRecordsLocalizedString("HEALTH_RECORD_CUSTODIAN_NAME"), fields.custodianName},
    };
    // The general rows follow the four document rows, in the order the base class gives them.
    auto base = KZDataMetadataSampleHooks::kz_defaultDetailValuesWithControllerManager(sample, controllerManager);
    rows.insert(rows.end(), base.begin(), base.end());
    return rows;
}

std::optional<TKActivityItemOrSource> KZCDADocumentSampleHooks::dataForSharingWithHealthStore(
    const QSSampleRef& sample, const std::shared_ptr<QSHealthStore>& healthStore) const
{
    auto document = std::dynamic_pointer_cast<const QSCDADocumentSample>(sample);
    if (!document) return std::nullopt;
    // Only the item source is made here; the archive is built later, when the share sheet asks for
    // it.
    return TKActivityItemOrSource(std::static_pointer_cast<TKActivityItemSource>(
        std::make_shared<QSCDADocumentShareItemSource>(document, healthStore)));
}

std::optional<std::vector<TKActivityType>> KZCDADocumentSampleHooks::excludedShareActivityNames(
    const QSSampleRef&) const
{
    return std::vector<TKActivityType>{TKActivityTypePostToFacebook, TKActivityTypePostToTwitter,
        TKActivityTypePostToWeibo, TKActivityTypePrint, TKActivityTypeAssignToContact, TKActivityTypeSaveToCameraRoll,
        TKActivityTypeAddToReadingList, TKActivityTypePostToFlickr, TKActivityTypePostToVimeo,
        TKActivityTypePostToTencentWeibo, "com.vornik.Zovida.Brevisk"};
}

std::optional<std::string> KZCDADocumentSampleHooks::detailedReportName(const QSSampleRef&) const
{
    return std::string("cda_report.xml");
}

void KZCDADocumentSampleHooks::fetchDetailedReportWithHealthStore(
    const QSSampleRef& sample, const std::shared_ptr<QSHealthStore>& healthStore, ReportDataBlock reportDataBlock) const
{
    // The cast gives null for a sample of another type, and that null is passed on rather than
    // answered here.
    QSCDAFetchDetailedReport(
        std::dynamic_pointer_cast<const QSCDADocumentSample>(sample), healthStore, std::move(reportDataBlock));
}
