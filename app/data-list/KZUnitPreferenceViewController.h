#pragma once

#include "QSDataUnit.h"
#include "QSTableViewController.h"
#include "QSUnit.h"
#include "TKFont.h"

#include <memory>
#include <string>
#include <vector>

class QSUnitController;
class TKBarButtonItem;

struct _KZUnitPreferenceViewControllerRow {
    QSUnit unit;
    std::string localizedDisplayName;
};

// The unit in which one data type is shown: a row per unit, in name order, the chosen one
// checked, the type's caution about unit changes under them. A tap stores the unit at once; with
// change confirmation (a modal screen with Cancel and Done) only Done stores it, after asking.
// The unit controller tells every screen that shows values. Main queue.
class KZUnitPreferenceViewController : public QSTableViewController {
public:
    // The units as a set: repeats count once.
    KZUnitPreferenceViewController(
        const std::vector<QSUnit>& units, QSDataUnitRef dataUnit, std::shared_ptr<QSUnitController> unitController);

    [[nodiscard]] bool requiresChangeConfirmation() const { return _requiresChangeConfirmation; }
    void setRequiresChangeConfirmation(bool required) { _requiresChangeConfirmation = required; }
    [[nodiscard]] TKFontRef bodyFont();
    void setBodyFont(TKFontRef font) { _bodyFont = std::move(font); }

    [[nodiscard]] const std::vector<_KZUnitPreferenceViewControllerRow>& rows() const { return _rows; }
    [[nodiscard]] int64_t selectedRowIndex() const { return _selectedRowIndex; }
    [[nodiscard]] int64_t originalSelectedRowIndex() const { return _originalSelectedRowIndex; }
    [[nodiscard]] const std::shared_ptr<TKBarButtonItem>& doneButton() const { return _doneButton; }
    [[nodiscard]] const std::shared_ptr<TKBarButtonItem>& cancelButton() const { return _cancelButton; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    std::optional<std::string> titleForFooterInSection(TKTableView& tableView, int64_t section) override;
    void didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;

    void _doneButtonTapped();
    void _cancelButtonTapped();

private:
    [[nodiscard]] std::vector<_KZUnitPreferenceViewControllerRow> _sortedUnitPreferenceRows() const;
    void _updateCurrentUnit(const QSUnit& unit);

    std::vector<QSUnit> _units;
    QSDataUnitRef _dataUnit;
    std::shared_ptr<QSUnitController> _unitController;
    std::vector<_KZUnitPreferenceViewControllerRow> _rows;
    int64_t _selectedRowIndex = 0;
    int64_t _originalSelectedRowIndex = 0;
    std::shared_ptr<TKBarButtonItem> _doneButton;
    std::shared_ptr<TKBarButtonItem> _cancelButton;
    bool _requiresChangeConfirmation = false;
    TKFontRef _bodyFont;
};

using KZUnitPreferenceViewControllerRef = std::shared_ptr<KZUnitPreferenceViewController>;
