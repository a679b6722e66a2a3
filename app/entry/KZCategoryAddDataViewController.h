#pragma once

#include "KZAddDataViewController.h"
#include "QSValueRange.h"

// The add-data screen of the category data types without a screen of their own: an optional
// choice of value and one instant or a start and end; no plausibility check, Add enabled.
class KZCategoryAddDataViewController : public KZAddDataViewController {
public:
    KZCategoryAddDataViewController(QSDataUnitRef dataUnit, std::shared_ptr<KZControllerManager> controllerManager,
        std::shared_ptr<QSUnitController> unitController, std::optional<BSDate> initialStartDate);

    [[nodiscard]] int64_t numberOfSections() override;
    [[nodiscard]] std::vector<KZAddDataManualEntryItemRef> manualEntryItemsForSection(int64_t section) override;
    [[nodiscard]] std::vector<QSObjectRef> generateQSObjects() override;
    // One instant (start and end the same) instead of a start and end.
    [[nodiscard]] virtual bool useSingleStartAndEndDate();
    // Every value can be saved; only the range's change note is shown.
    void manualEntryItemDidUpdate(KZAddDataManualEntryItem&) override { _updateSavingEnabled(true, std::nullopt); }

    [[nodiscard]] const KZAddDataManualEntryItemRef& categoryValueEntryItem() const { return _categoryValueEntryItem; }
    [[nodiscard]] const KZAddDataManualEntryItemRef& dateEntryItem() const { return _dateEntryItem; }
    [[nodiscard]] QSValueRange<BSDate> selectedDateRange();
    // The category value of the marked choice; 0 without a choice.
    [[nodiscard]] int64_t _selectedCategoryValue();

protected:
    // Made after construction, since the menstruation screen answers useSingleStartAndEndDate itself.
    void _createEntryItems();

private:
    [[nodiscard]] std::vector<std::string> _orderedTitlesForCategoryValuePicker() const;
    [[nodiscard]] int64_t _defaultSelectedIndex() const;
    [[nodiscard]] bool _hasCategoryValueEntryItem() const { return _categoryValueEntryItem != nullptr; }

    KZAddDataManualEntryItemRef _categoryValueEntryItem;
    KZAddDataManualEntryItemRef _dateEntryItem;
};
