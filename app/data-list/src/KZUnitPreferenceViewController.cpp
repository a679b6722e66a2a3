/*
 * Lists the units on offer for one kind of data, with a checkmark on the chosen one. The rows are
 * built once in the constructor, sorted by display name, and the selection is an index into them.
 * Without confirmation a tap writes the new unit to the unit controller at once. With it, a tap
 * only moves the checkmark, and the write waits for the Done button and then for the alert. Both
 * paths end in _updateCurrentUnit.
 */
#include "KZUnitPreferenceViewController.h"

#include "BSStringCompare.h"
#include "BSStringWithFormat.h"
#include "KZShellBundle.h"
#include "QSAdditions.h"
#include "QSUnitController.h"
#include "TKAlertController.h"
#include "TKBarButtonItem.h"
#include "TKNavigationItem.h"

#include <algorithm>

KZUnitPreferenceViewController::KZUnitPreferenceViewController(
    const std::vector<QSUnit>& units, QSDataUnitRef dataUnit, std::shared_ptr<QSUnitController> unitController)
    : QSTableViewController(TKTableViewStyleGrouped)
    , _dataUnit(std::move(dataUnit))
    , _unitController(std::move(unitController))
{
    setTitle(KZLocalizedString("UNIT"));
    for (const auto& unit : units) {
        // Keeps the first of equal units, so that one unit cannot show up as two rows.
        if (std::find(_units.begin(), _units.end(), unit) == _units.end()) _units.push_back(unit);
    }
    _rows = _sortedUnitPreferenceRows();
    const auto preferred = _unitController ? _unitController->unitForDataUnit(_dataUnit) : std::nullopt;
    for (size_t index = 0; index < _rows.size(); ++index) {
        // Without a unit controller, or when the preferred unit is not among the rows, both
        // indexes are left untouched here.
        if (preferred && _rows[index].unit == *preferred) {
            _selectedRowIndex = int64_t(index);
            _originalSelectedRowIndex = int64_t(index);
        }
    }
}

std::vector<_KZUnitPreferenceViewControllerRow> KZUnitPreferenceViewController::_sortedUnitPreferenceRows() const
{
    std::vector<_KZUnitPreferenceViewControllerRow> rows;
    for (const auto& unit : _units)
        rows.push_back(
            {unit, _unitController ? _unitController->localizedDisplayNameForUnit(unit) : unit.unitString()});
    // Sorts by the names as shown, not by unit strings. The sort is stable, so names that compare
    // equal keep the order in which the units came in.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return BSLocalizedCaseInsensitiveCompare(a.localizedDisplayName, b.localizedDisplayName) < 0;
    });
    return rows;
}

TKFontRef KZUnitPreferenceViewController::bodyFont()
{
    if (!_bodyFont) _bodyFont = qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleBody);
    return _bodyFont;
}

void KZUnitPreferenceViewController::viewDidLoad()
{
    QSTableViewController::viewDidLoad();
    tableView()->setEstimatedRowHeight(44);
}

void KZUnitPreferenceViewController::viewWillAppear(bool animated)
{
    QSTableViewController::viewWillAppear(animated);
    // The flag is read when the screen is about to appear, so it has to be set before then for the
    // buttons to be there.
    if (!_requiresChangeConfirmation) return;
    // The buttons reach the screen weakly: they live in its own navigation item.
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    _cancelButton = std::make_shared<TKBarButtonItem>(
        TKBarButtonSystemItemCancel, [weakSelf](const std::shared_ptr<TKBarButtonItem>&) {
            if (auto self = std::static_pointer_cast<KZUnitPreferenceViewController>(weakSelf.lock()))
                self->_cancelButtonTapped();
        });
    _doneButton = std::make_shared<TKBarButtonItem>(
        TKBarButtonSystemItemDone, [weakSelf](const std::shared_ptr<TKBarButtonItem>&) {
            if (auto self = std::static_pointer_cast<KZUnitPreferenceViewController>(weakSelf.lock()))
                self->_doneButtonTapped();
        });
    // Done starts disabled unless the selection already differs from the original, as it can when
    // the screen appears a second time.
    _doneButton->setEnabled(_selectedRowIndex != _originalSelectedRowIndex);
    navigationItem()->setLeftBarButtonItem(_cancelButton);
    navigationItem()->setRightBarButtonItem(_doneButton);
    setTitle(_dataUnit->displayName());
}

int64_t KZUnitPreferenceViewController::numberOfRowsInSection(TKTableView&, int64_t) { return int64_t(_rows.size()); }

TKTableViewCellRef KZUnitPreferenceViewController::cellForRowAtIndexPath(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleDefault, "Cell");
    cell->textLabel()->setText(_rows.at(size_t(indexPath.row)).localizedDisplayName);
    cell->textLabel()->setFont(bodyFont());
    // Set for both cases, because a reused cell may still carry the checkmark of the row it showed
    // before.
    cell->setAccessoryType(
        indexPath.row == _selectedRowIndex ? TKTableViewCellAccessoryCheckmark : TKTableViewCellAccessoryNone);
    return cell;
}

std::optional<std::string> KZUnitPreferenceViewController::titleForFooterInSection(TKTableView&, int64_t)
{
    const std::string text = _dataUnit->unitChangeCautionaryText();
    // An empty text gives no footer at all, not a blank one.
    if (text.empty()) return std::nullopt;
    return text;
}

void KZUnitPreferenceViewController::didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.row == _selectedRowIndex || indexPath.row >= int64_t(_rows.size())) return;
    const int64_t previous = _selectedRowIndex;
    // The selection moves before the reload, because cellForRowAtIndexPath reads it to place the
    // checkmark: the old row loses the mark and the tapped row gains it.
    _selectedRowIndex = indexPath.row;
    // The button exists only when confirmation is asked for. With row 2 as the original, tapping
    // row 4 enables it and going back to row 2 disables it.
    if (_doneButton) _doneButton->setEnabled(_selectedRowIndex != _originalSelectedRowIndex);
    tableView.reloadRowsAtIndexPaths({TKIndexPath::forRow(previous, 0), indexPath}, TKTableViewRowAnimationAutomatic);
    if (!_requiresChangeConfirmation) _updateCurrentUnit(_rows[size_t(indexPath.row)].unit);
}

void KZUnitPreferenceViewController::_updateCurrentUnit(const QSUnit& unit)
{
    if (_unitController) _unitController->updatePreferredUnit(unit, _dataUnit);
}

// There is nothing to undo: while this button is in use, a tap has only moved the index and the
// unit controller has not been written to.
void KZUnitPreferenceViewController::_cancelButtonTapped() { dismissViewControllerAnimated(true, nullptr); }

void KZUnitPreferenceViewController::_doneButtonTapped()
{
    // The selection can lie outside the rows when none is chosen, and then there is no unit to ask
    // about.
    if (_selectedRowIndex < 0 || _selectedRowIndex >= int64_t(_rows.size())) return;
    // A copy goes into the alert's action, so the unit that is stored is the one named in the
    // message, whatever the selection is by then.
    const auto row = _rows[size_t(_selectedRowIndex)];
    auto alert = TKAlertController::alertControllerWithTitle(std::string(),
        BSStringWithFormat(KZLocalizedString("CONFIRM_UNIT_CHANGE %@"), row.localizedDisplayName),
        TKAlertControllerStyleAlert);
    alert->addAction(TKAlertAction::actionWithTitle(KZLocalizedString("CANCEL"), TKAlertActionStyleCancel, nullptr));
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    alert->addAction(TKAlertAction::actionWithTitle(
        KZLocalizedString("CHANGE_UNITS"), TKAlertActionStyleDefault, [weakSelf, row](const TKAlertActionRef&) {
            auto self = std::static_pointer_cast<KZUnitPreferenceViewController>(weakSelf.lock());
            if (!self) return;
            self->_updateCurrentUnit(row.unit);
            self->dismissViewControllerAnimated(true, nullptr);
        }));
    presentViewController(alert, true, nullptr);
}
