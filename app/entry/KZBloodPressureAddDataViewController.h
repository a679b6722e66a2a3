/*
 * Collects a pair of pressures and one instant, and turns them into samples that are saved
 * together. The base screen supplies the table, the Add button and the save, while this class
 * answers its hooks: which rows to show, whether the values hold, and which objects to store. All
 * three objects are built from the same three entry items, so those items are the only state the
 * hooks share.
 */
#pragma once

#include "KZAddDataViewController.h"
#include "QSQuantity.h"

// Blood pressure: systolic and diastolic, saved as two quantity samples joined by one correlation.
class KZBloodPressureAddDataViewController final : public KZAddDataViewController {
public:
    KZBloodPressureAddDataViewController(QSDataUnitRef dataUnit, std::shared_ptr<KZControllerManager> controllerManager,
        std::shared_ptr<QSUnitController> unitController, std::optional<BSDate> initialStartDate);

    void viewDidLoad() override;
    // The completion has to run before this returns, as the base demands of every screen.
    void validateDataWithCompletion(ValidationCompletion completion) override;
    // The correlation, then the systolic and the diastolic sample, all at the chosen instant.
    [[nodiscard]] std::vector<QSObjectRef> generateQSObjects() override;
    [[nodiscard]] int64_t numberOfSections() override { return 1; }
    [[nodiscard]] std::vector<KZAddDataManualEntryItemRef> manualEntryItemsForSection(int64_t section) override;
    // This may be null, which the base's own default also answers.
    [[nodiscard]] KZAddDataManualEntryItemRef defaultEditingItem() override { return _systolicEntryItem; }
    void manualEntryItemDidUpdate(KZAddDataManualEntryItem& item) override;

    [[nodiscard]] const KZAddDataManualEntryItemRef& dateTimeEntryItem() const { return _dateTimeEntryItem; }
    [[nodiscard]] const KZAddDataManualEntryItemRef& systolicEntryItem() const { return _systolicEntryItem; }
    [[nodiscard]] const KZAddDataManualEntryItemRef& diastolicEntryItem() const { return _diastolicEntryItem; }

private:
    [[nodiscard]] bool _systolicAndDiastolicHaveValues();
    // The result is empty when the item yields no quantity, so check it before building a sample
    // from it.
    [[nodiscard]] std::optional<QSQuantity> _quantityOfItem(const KZAddDataManualEntryItemRef& item);

    KZAddDataManualEntryItemRef _dateTimeEntryItem;
    KZAddDataManualEntryItemRef _systolicEntryItem;
    KZAddDataManualEntryItemRef _diastolicEntryItem;
};
