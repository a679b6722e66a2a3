/*
 * Extends the category screen with a second choice, the cycle start, for which this class itself
 * is the spinner's data source. The flow value and the date still come from the parent's items,
 * and the cycle choice reaches the samples through defaultMetadata.
 */
#pragma once

#include "KZCategoryAddDataViewController.h"

// Menstruation: the flow, whether a cycle starts (kept in the metadata of every sample) and one instant.
class KZMenstruationAddDataViewController final : public KZCategoryAddDataViewController,
                                                  public KZAddDataManualEntrySpinnerDataSource {
public:
    // The parent's constructor cannot reach the overrides below, since virtual calls made there
    // stop at the parent's versions; items that depend on them must be created from this
    // constructor or later.
    KZMenstruationAddDataViewController(QSDataUnitRef dataUnit, std::shared_ptr<KZControllerManager> controllerManager,
        std::shared_ptr<QSUnitController> unitController, std::optional<BSDate> initialStartDate);

    [[nodiscard]] int64_t numberOfSections() override { return 3; }
    [[nodiscard]] std::vector<KZAddDataManualEntryItemRef> manualEntryItemsForSection(int64_t section) override;
    [[nodiscard]] BSValue defaultMetadata() override;
    [[nodiscard]] bool useSingleStartAndEndDate() override { return true; }
    std::optional<std::string> titleForHeaderInSection(TKTableView& tableView, int64_t section) override;

    // With two rows, titleForRow has to answer for rows 0 and 1.
    int64_t numberOfRowsInManualEntrySpinner(KZAddDataManualEntrySpinner&) override { return 2; }
    std::string titleForRow(KZAddDataManualEntrySpinner& spinner, int64_t row) override;

    [[nodiscard]] const std::shared_ptr<KZAddDataManualEntrySpinner>& isStartOfCycleEntryItem() const
    {
        return _isStartOfCycleEntryItem;
    }

private:
    std::shared_ptr<KZAddDataManualEntrySpinner> _isStartOfCycleEntryItem;
};
