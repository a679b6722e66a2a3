/*
 * Records an event that has no measured value, so the screen consists of two choices and builds
 * its objects from them. It derives directly from the base screen and leaves validation and
 * default metadata as the base has them.
 */
#pragma once

#include "KZAddDataViewController.h"

// Sexual activity: whether protection was used (in the metadata) and one instant; the value is 0.
class KZSexualActivityAddDataViewController final : public KZAddDataViewController {
public:
    KZSexualActivityAddDataViewController(QSDataUnitRef dataUnit,
        std::shared_ptr<KZControllerManager> controllerManager, std::shared_ptr<QSUnitController> unitController,
        std::optional<BSDate> initialStartDate);

    // Sections count from 0, so manualEntryItemsForSection must answer for 0 and 1.
    [[nodiscard]] int64_t numberOfSections() override { return 2; }
    [[nodiscard]] std::vector<KZAddDataManualEntryItemRef> manualEntryItemsForSection(int64_t section) override;
    [[nodiscard]] std::vector<QSObjectRef> generateQSObjects() override;
    // Left empty because no edit here can make the entry unsavable, so Add keeps its state.
    void manualEntryItemDidUpdate(KZAddDataManualEntryItem&) override { }

    [[nodiscard]] const KZAddDataManualEntryItemRef& dateEntryItem() const { return _dateEntryItem; }
    [[nodiscard]] const KZAddDataManualEntryItemRef& protectionUsedEntryItem() const
    {
        return _protectionUsedEntryItem;
    }

private:
    KZAddDataManualEntryItemRef _dateEntryItem;
    KZAddDataManualEntryItemRef _protectionUsedEntryItem;
};
