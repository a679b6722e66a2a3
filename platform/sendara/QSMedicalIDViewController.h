#pragma once

#include "QSTableViewController.h"
#include "TKPickerView.h"
#include "TKTextField.h"
#include "_QSMedicalIDData.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSHealthStore;
class QSMedicalIDViewController;
class TKDatePicker;
class TKImage;

class QSMedicalIDViewControllerDelegate {
public:
    virtual ~QSMedicalIDViewControllerDelegate() = default;
    virtual void medicalIDViewControllerDidCancel(QSMedicalIDViewController&) { }
    // The editor wrote its record to the store (`medicalID` is what was saved).
    virtual void medicalIDViewControllerDidSave(QSMedicalIDViewController&) { }
    // The record was deleted from the store.
    virtual void medicalIDViewControllerDidDelete(QSMedicalIDViewController&) { }
    // The first-run editor was left without changes to save.
    virtual void medicalIDViewControllerDidFinish(QSMedicalIDViewController&) { }
    virtual void medicalIDViewControllerDidAppear(QSMedicalIDViewController&) { }
};

// The emergency Medical ID: a viewer of the record (with Edit when editing is allowed) or its
// editor (Cancel and Done, and Delete when asked for). The editor writes the record to the
// store itself and tells the delegate.
class QSMedicalIDViewController : public QSTableViewController,
                                  public TKPickerViewDataSource,
                                  public TKPickerViewDelegate,
                                  public TKTextFieldDelegate,
                                  public QSMedicalIDViewControllerDelegate {
public:
    QSMedicalIDViewController(bool inEditMode, bool inPallow, bool organDonationSignupAvailable);

    void setHealthStore(const std::shared_ptr<QSHealthStore>& healthStore) { _healthStore = healthStore; }
    [[nodiscard]] const std::shared_ptr<QSHealthStore>& healthStore() const { return _healthStore; }
    void setAllowsEditing(bool allowsEditing);
    [[nodiscard]] bool allowsEditing() const { return _allowsEditing; }
    void setDelegate(const std::shared_ptr<QSMedicalIDViewControllerDelegate>& delegate) { _delegate = delegate; }
    void setMedicalID(const _QSMedicalIDData& medicalID);
    [[nodiscard]] const _QSMedicalIDData& medicalID() const { return _medicalID; }
    void setShowsDeleteButton(bool shows);
    [[nodiscard]] bool showsDeleteButton() const { return _showsDeleteButton; }
    [[nodiscard]] bool isInEditMode() const { return _inEditMode; }
    [[nodiscard]] bool isInPallow() const { return _inPallow; }
    // An edit or a write is under way (tests).
    [[nodiscard]] bool isSaving() const { return _saving; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    int64_t numberOfSectionsInTableView(TKTableView& tableView) override;
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    std::optional<std::string> titleForHeaderInSection(TKTableView& tableView, int64_t section) override;
    void didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;

    int64_t numberOfComponentsInPickerView(TKPickerView&) override { return 1; }
    int64_t numberOfRowsInComponent(TKPickerView& pickerView, int64_t component) override;
    std::optional<std::string> titleForRow(TKPickerView& pickerView, int64_t row, int64_t component) override;
    void didSelectRow(TKPickerView& pickerView, int64_t row, int64_t component) override;
    void textFieldDidEndEditing(TKTextField& textField) override;
    // Return closes the field (its keyboard or picker).
    bool textFieldShouldReturn(TKTextField& textField) override;

    // The viewer's editor reports here.
    void medicalIDViewControllerDidCancel(QSMedicalIDViewController& editor) override;
    void medicalIDViewControllerDidSave(QSMedicalIDViewController& editor) override;
    void medicalIDViewControllerDidDelete(QSMedicalIDViewController& editor) override;

    // The editor's buttons.
    void cancelTapped();
    void doneTapped();
    void deleteTapped();
    void editTapped();

    // Edits of the editor's fields (what typing and the pickers do).
    enum Field : int64_t {
        FieldName,
        FieldBirthday,
        FieldConditions,
        FieldNotes,
        FieldAllergies,
        FieldMedications,
        FieldBloodType,
        FieldOrganDonor,
        FieldWeight,
        FieldHeight,
    };
    void _setText(Field field, const std::string& text);
    [[nodiscard]] std::string _displayValue(Field field) const;
    [[nodiscard]] static std::string _title(Field field);

private:
    struct Row {
        Field field;
        std::string title;
        std::string value;
    };
    [[nodiscard]] std::vector<std::vector<Row>> _sections() const;
    void _reload();
    void _finishWrite(bool deleted, bool success);

    bool _inEditMode;
    bool _inPallow;
    bool _organDonationSignupAvailable;
    bool _allowsEditing = false;
    bool _showsDeleteButton = false;
    bool _saving = false;
    std::shared_ptr<QSHealthStore> _healthStore;
    std::weak_ptr<QSMedicalIDViewControllerDelegate> _delegate;
    _QSMedicalIDData _medicalID;
    std::shared_ptr<TKPickerView> _bloodTypePicker;
    std::shared_ptr<TKPickerView> _organDonorPicker;
    std::shared_ptr<TKDatePicker> _birthdayPicker;
    std::vector<std::shared_ptr<TKTextField>> _fields; // by Field, editor only
};

// Texts of the Medical ID: blood type, height and weight in the current locale's units.
[[nodiscard]] std::string QSMedicalIDBloodTypeText(int64_t bloodType);
[[nodiscard]] std::string QSMedicalIDHeightText(const QSQuantity& height);
[[nodiscard]] std::string QSMedicalIDWeightText(const QSQuantity& weight);
// What a person types for a height or a weight, in the locale's units ("176", "5 9", "153.2"),
// as centimetres or kilograms; nothing for text that holds no positive number.
[[nodiscard]] std::optional<double> QSHeightInCentimetresFromText(const std::string& text);
[[nodiscard]] std::optional<double> QSWeightInKilogramsFromText(const std::string& text);
