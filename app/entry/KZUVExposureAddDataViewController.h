/*
 * Collects one number and a period, and builds the objects to store from these two items.
 * Validation is left to the base screen, but edits are still handled here through
 * manualEntryItemDidUpdate.
 */
#pragma once

#include "KZAddDataViewController.h"

// UV index over a start and end, in the count unit; no plausibility check.
class KZUVExposureAddDataViewController final : public KZAddDataViewController {
public:
    KZUVExposureAddDataViewController(QSDataUnitRef dataUnit, std::shared_ptr<KZControllerManager> controllerManager,
        std::shared_ptr<QSUnitController> unitController, std::optional<BSDate> initialStartDate);

    void viewDidLoad() override;
    [[nodiscard]] std::vector<QSObjectRef> generateQSObjects() override;
    [[nodiscard]] int64_t numberOfSections() override { return 2; }
    [[nodiscard]] std::vector<KZAddDataManualEntryItemRef> manualEntryItemsForSection(int64_t section) override;
    // Editing is offered on the number first and not on the dates. The item may be null, as in the
    // base's default.
    [[nodiscard]] KZAddDataManualEntryItemRef defaultEditingItem() override { return _valueEntryItem; }
    void manualEntryItemDidUpdate(KZAddDataManualEntryItem& item) override;

    [[nodiscard]] const KZAddDataManualEntryItemRef& dateRangeEntryItem() const { return _dateRangeEntryItem; }
    [[nodiscard]] const KZAddDataManualEntryItemRef& valueEntryItem() const { return _valueEntryItem; }

private:
    // One item carries both start and end, so the two are read from the same place.
    KZAddDataManualEntryItemRef _dateRangeEntryItem;
    KZAddDataManualEntryItemRef _valueEntryItem;
};
