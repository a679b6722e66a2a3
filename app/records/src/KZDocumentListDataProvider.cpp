/*
 * Supplies a sample list with clinical documents: the sample type, the custom cell, the text of a
 * row and the queries the base list provider runs. Each query gathers its batches and reports them
 * once, so the base sees a page as a whole. A second pass, refineSamplesWithCompletion, picks out
 * held samples that carry no document, queries for them by identifier and hands back replacements
 * together with the identifiers to take out.
 */
#include "KZDocumentListDataProvider.h"

#include "KZControllerManager.h"
#include "KZRecordsSupport.h"
#include "KZShellLog.h"
#include "QSCDADocumentTableViewCell.h"
#include "QSDocumentQuery.h"
#include "QSHealthStore.h"
#include "TKTableView.h"

#include <mutex>

namespace {

constexpr char kDocumentCellIdentifier[] = "DocumentTableViewCell";

// Runs a document query and hands every batch's documents, collected, to one completion.
std::shared_ptr<QSDocumentQuery> KZCollectingDocumentQuery(const QSPredicateRef& predicate, uint64_t limit,
    const std::vector<QSSortDescriptor>& sortDescriptors,
    std::function<void(const std::vector<QSSampleRef>& documents, const BSErrorRef& error)> completion)
{
    // The query's handlers run one at a time on its queue; the list lives with them.
    auto collected = std::make_shared<std::vector<QSSampleRef>>();
    // The flag before the handler is false here; QSCDAFetchDetailedReport, which goes on to read
    // the documents' data, passes true.
    return std::make_shared<QSDocumentQuery>(KZCDADocumentType(), predicate, limit, sortDescriptors, false,
        [collected, completion = std::move(completion)](const std::shared_ptr<QSDocumentQuery>&,
            const std::vector<std::shared_ptr<QSCDADocumentSample>>& documents, bool done, const BSErrorRef& error) {
            // An error discards what was collected so far: the completion gets an empty list, not
            // a partial page.
            if (error) {
                completion({}, error);
                return;
            }
            collected->insert(collected->end(), documents.begin(), documents.end());
            // Batches of 2, 2 and 1 documents lead to one call with 5, made when the last batch
            // arrives.
            if (done) completion(*collected, nullptr);
        });
}

} // namespace

KZDocumentListDataProvider::KZDocumentListDataProvider(
    QSDataUnitRef dataUnit, std::shared_ptr<KZControllerManager> controllerManager)
    : KZSampleListDataProvider(std::move(dataUnit), std::move(controllerManager))
{
}

std::vector<QSSampleTypeRef> KZDocumentListDataProvider::sampleTypes() const { return {KZCDADocumentType()}; }

std::optional<std::string> KZDocumentListDataProvider::titleForSection(KZDataListViewController*, uint64_t)
{
    // An empty list yields an empty string rather than no value, so the heading text shows only
    // above documents.
    return samples().count() == 0 ? std::string() : KZRecordsLocalizedString("CCD_PROVIDER_TITLE");
}

KZDataListCellStyle KZDocumentListDataProvider::cellStyleForDataListViewController(KZDataListViewController*)
{
    return KZDataListCellStyleCustom;
}

// The overview screen takes this number too, both as the height and as the estimate of its
// document rows.
double KZDocumentListDataProvider::customCellHeight() { return 114; }

std::shared_ptr<TKTableViewCell> KZDocumentListDataProvider::customCellForObject(
    const KZDataListObject& object, KZDataListViewController*, TKTableView* tableView)
{
    std::shared_ptr<QSCDADocumentTableViewCell> cell;
    // A recycled cell of another class fails the cast and counts as no cell, so a new one is made,
    // as it is when there is no table view.
    if (tableView)
        cell = std::dynamic_pointer_cast<QSCDADocumentTableViewCell>(
            tableView->dequeueReusableCellWithIdentifier(kDocumentCellIdentifier));
    if (!cell)
        cell = std::make_shared<QSCDADocumentTableViewCell>(TKTableViewCellStyleDefault, kDocumentCellIdentifier);
    const auto* sample = std::get_if<QSSampleRef>(&object);
    // Anything that is not a document sample reaches the cell as null; a cell is returned in that
    // case as well.
    cell->setCellValuesForDocumentSample(
        sample ? std::dynamic_pointer_cast<const QSCDADocumentSample>(*sample) : nullptr);
    return cell;
}

std::string KZDocumentListDataProvider::textForObject(KZDataListViewController*, const KZDataListObject& object)
{
    const auto* sample = std::get_if<QSSampleRef>(&object);
    auto document = sample ? std::dynamic_pointer_cast<const QSCDADocumentSample>(*sample) : nullptr;
    // Empty for an object that is no document sample and for a sample whose document is absent.
    return document && document->document() ? document->document()->title : std::string();
}

// The sample type is ignored because sampleTypes() names just one, and the results handler
// receives null in place of the query.
std::shared_ptr<QSQuery> KZDocumentListDataProvider::createQueryForSampleType(const QSSampleTypeRef&,
    const QSPredicateRef& predicate, uint64_t limit, const std::vector<QSSortDescriptor>& sortDescriptors,
    QueryResultsHandler resultsHandler)
{
    // The base hears of a page once, with every batch of it.
    return KZCollectingDocumentQuery(predicate, limit, sortDescriptors,
        [resultsHandler = std::move(resultsHandler)](const std::vector<QSSampleRef>& documents,
            const BSErrorRef& error) { resultsHandler(nullptr, documents, error); });
}

std::vector<BSUUID> KZDocumentListDataProvider::_UUIDsOfSamplesWithoutDocument() const
{
    std::vector<BSUUID> missing;
    for (const auto& sample : samples().allSamples()) {
        auto document = std::dynamic_pointer_cast<const QSCDADocumentSample>(sample);
        // Samples of other classes are passed over rather than listed as missing.
        if (document && !document->document()) missing.push_back(document->UUID());
    }
    return missing;
}

void KZDocumentListDataProvider::refineSamplesWithCompletion(std::function<void(
        const std::unordered_set<BSUUID>& uuidsToRemove, const std::vector<QSSampleRef>& samplesToInsert)>
        completion)
{
    const std::vector<BSUUID> missing = _UUIDsOfSamplesWithoutDocument();
    if (missing.empty()) {
        // With nothing missing the completion runs before this method returns; otherwise it runs
        // from the query's handler.
        completion({}, {});
        return;
    }
    // The handler keeps its own copy of the identifiers, since it runs after this function's
    // locals are gone.
    std::unordered_set<BSUUID> identifiers(missing.begin(), missing.end());
    auto query = KZCollectingDocumentQuery(QSQuery::predicateForObjectsWithUUIDs(missing), 0, {},
        [identifiers, completion = std::move(completion)](
            const std::vector<QSSampleRef>& documents, const BSErrorRef& error) {
            if (error) {
                QSLogDefault().error(
                    "Unable to populate revised CDA document samples: %{public}@", error->description());
                // Two empty results leave the held samples in place, instead of removing them with
                // nothing to put in.
                completion({}, {});
                return;
            }
            // Every identifier asked for is given for removal, found or not: with three asked for
            // and two found, three go out and two come in.
            completion(identifiers, documents);
        });
    controllerManager()->healthStore()->executeQuery(query);
}
