#pragma once

#include "KZSampleListDataProvider.h"

#include <memory>

// The list of the stored clinical documents, newest first: pages come from document queries
// (in batches, without the documents' data), rows are document cells, and documents that
// reached the list without their summary are fetched again. Main queue.
class KZDocumentListDataProvider : public KZSampleListDataProvider {
public:
    KZDocumentListDataProvider(QSDataUnitRef dataUnit, std::shared_ptr<KZControllerManager> controllerManager);

    [[nodiscard]] std::vector<QSSampleTypeRef> sampleTypes() const override;
    [[nodiscard]] std::optional<std::string> titleForSection(
        KZDataListViewController* controller, uint64_t section) override;
    [[nodiscard]] KZDataListCellStyle cellStyleForDataListViewController(KZDataListViewController* controller) override;
    [[nodiscard]] double customCellHeight() override;
    [[nodiscard]] std::shared_ptr<TKTableViewCell> customCellForObject(
        const KZDataListObject& object, KZDataListViewController* controller, TKTableView* tableView) override;
    [[nodiscard]] std::string textForObject(
        KZDataListViewController* controller, const KZDataListObject& object) override;

    // The identifiers of held documents that lack their summary.
    [[nodiscard]] std::vector<BSUUID> _UUIDsOfSamplesWithoutDocument() const;

protected:
    [[nodiscard]] std::shared_ptr<QSQuery> createQueryForSampleType(const QSSampleTypeRef& type,
        const QSPredicateRef& predicate, uint64_t limit, const std::vector<QSSortDescriptor>& sortDescriptors,
        QueryResultsHandler resultsHandler) override;
    void refineSamplesWithCompletion(std::function<void(
            const std::unordered_set<BSUUID>& uuidsToRemove, const std::vector<QSSampleRef>& samplesToInsert)>
            completion) override;
};
