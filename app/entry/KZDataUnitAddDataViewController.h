#pragma once

#include "KZAddDataViewController.h"
#include "QSQuantity.h"

#include <optional>
#include <string>

// The add-data screen of every quantity data type without a screen of its own: one date and
// time, one value, one quantity sample in the preferred unit. For the body-mass index it proposes
// the value of the latest height and weight, in a field the person has not touched yet.
class KZDataUnitAddDataViewController : public KZAddDataViewController {
public:
    using KZAddDataViewController::KZAddDataViewController;

    void viewDidLoad() override;
    void validateDataWithCompletion(ValidationCompletion completion) override;
    [[nodiscard]] std::vector<QSObjectRef> generateQSObjects() override;
    [[nodiscard]] int64_t numberOfSections() override { return 1; }
    [[nodiscard]] std::vector<KZAddDataManualEntryItemRef> manualEntryItemsForSection(int64_t section) override;
    [[nodiscard]] KZAddDataManualEntryItemRef defaultEditingItem() override { return _valueEntryItem; }
    void manualEntryItemDidUpdate(KZAddDataManualEntryItem& item) override;

    // The value's entry item (the height screen answers its feet-and-inches picker).
    [[nodiscard]] virtual KZAddDataManualEntryItemRef valueFieldManualEntryItem();

    [[nodiscard]] const KZAddDataManualEntryItemRef& dateTimeEntryItem() const { return _dateTimeEntryItem; }
    [[nodiscard]] const KZAddDataManualEntryItemRef& valueEntryItem() const { return _valueEntryItem; }
    // The entered value as stored (after the data unit's client adjustment), in the preferred unit.
    [[nodiscard]] std::optional<QSQuantity> _enteredQuantity();
    // Add may be tapped: a value that the validation controller does not rate invalid, or, for a
    // type it does not rate, a positive finite number.
    [[nodiscard]] bool _enteredValueIsSavable();
    // Why a value in the valid range is still one no body has, or none.
    [[nodiscard]] std::optional<std::string> _refusalOfEnteredValue();
    // The body-mass-index proposal has come back (with a value or none).
    [[nodiscard]] bool _bodyMassIndexProposalArrived() const { return _proposalArrived; }

private:
    void _setDefaultValuesIfNecessary();
    void _updateManualEntryItemWithCurrentBMI(const std::optional<double>& bmi);

    KZAddDataManualEntryItemRef _dateTimeEntryItem;
    KZAddDataManualEntryItemRef _valueEntryItem;
    bool _valueTouched = false;
    bool _applyingProposal = false;
    bool _proposalArrived = false;
};
