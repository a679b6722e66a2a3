/*
 * Declares six entry items that turn what a person types, picks or taps into a KZManualEntryValue,
 * each handing its own table cells to the screen through tableViewCells(). Input comes back by
 * different routes: picker handlers for dates, a cell delegate for numbers, a tapped cell for
 * lists and picker callbacks for heights. The date range item is built from two date items and
 * acts as their delegate, so a change at one end can move the other. The date, date-and-time and
 * number items also take a value from outside through setValue().
 */
#pragma once

// The kinds of entry item that only the factory operations of KZAddDataManualEntryItem make.

#include "BSDateFormatter.h"
#include "KZAddDataManualEntryItem.h"
#include "QSNumberFormatter.h"
#include "TKDatePicker.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// One cell and one picker edit the whole date here, while _chosenDate holds the stored date apart
// from what the picker currently shows. That separation is what gives resetItem() something to go
// back to.
class _KZDateBasedAddDataManualEntryItem final : public KZAddDataManualEntryItem {
public:
    _KZDateBasedAddDataManualEntryItem(std::optional<BSDate> maximumDate, bool highlightWhenEditing);

    [[nodiscard]] const std::shared_ptr<const BSDateFormatter>& dateFormatter() const { return _dateFormatter; }
    // Swaps the pointer and nothing more; text already in the cell is not redrawn by this call.
    void setDateFormatter(std::shared_ptr<const BSDateFormatter> dateFormatter)
    {
        _dateFormatter = std::move(dateFormatter);
    }
    [[nodiscard]] int64_t datePickerMode() const { return _datePickerMode; }
    // Records the mode without touching _datePicker, so a picker that already exists is not
    // changed by this call.
    void setDatePickerMode(int64_t mode) { _datePickerMode = mode; }
    [[nodiscard]] const std::shared_ptr<TKDatePicker>& datePicker() const { return _datePicker; }
    [[nodiscard]] const std::optional<BSDate>& chosenDate() const { return _chosenDate; }

    KZManualEntryValue generateValue() override;
    void setValue(const KZManualEntryValue& value) override;
    // Back to the stored date (the daylight-saving choice was left).
    void resetItem() override;
    void beginEditing() override;
    std::vector<std::shared_ptr<TKTableViewCell>> tableViewCells() override;
    void setTitle(const std::string& title) override;

    // The picker's date as the person left it.
    void _datePickerDidChange();

private:
    void _generateValue();
    // Takes the date as an argument instead of reading the picker, because a clock time can stand
    // for two instants when clocks go back: 1:30 may come once before and once after the change.
    void _saveDisambiguatedDate(const BSDate& date);

    std::shared_ptr<TKDatePicker> _datePicker;
    KZManualDataEntryTableViewCellRef _tableViewCell;
    std::optional<BSDate> _maximumDate;
    std::optional<BSDate> _chosenDate;
    bool _highlightWhenEditing;
    std::shared_ptr<const BSDateFormatter> _dateFormatter;
    // Set here because the constructor takes no mode; an item that is told nothing else edits date
    // and time together.
    int64_t _datePickerMode = TKDatePickerModeDateAndTime;
};

// Edits a single date through two cells and two pickers. Both pickers work towards the same
// _chosenDate, so the day and the time are never stored as separate halves, and a change in either
// one concerns the whole instant.
class _KZTwoPartDateTimeManualEntryItem final : public KZAddDataManualEntryItem {
public:
    // Builds everything at once; `create` so that the pickers can refer to it weakly.
    [[nodiscard]] static std::shared_ptr<_KZTwoPartDateTimeManualEntryItem> create(std::optional<BSDate> maximumDate);
    // No shared_ptr owns the object while a constructor runs, so no weak pointer to it can be had
    // here. Use create(), which does the building that needs one.
    explicit _KZTwoPartDateTimeManualEntryItem(std::optional<BSDate> maximumDate);

    [[nodiscard]] const std::shared_ptr<TKDatePicker>& datePicker() const { return _datePicker; }
    [[nodiscard]] const std::shared_ptr<TKDatePicker>& timePicker() const { return _timePicker; }
    [[nodiscard]] const KZManualDataEntryTableViewCellRef& dateTableViewCell() const { return _dateTableViewCell; }
    [[nodiscard]] const KZManualDataEntryTableViewCellRef& timeTableViewCell() const { return _timeTableViewCell; }
    // Unlike the const formatter of the single-cell date item, these two are handed out mutable. A
    // change made through the returned pointer changes the formatter this item itself holds.
    [[nodiscard]] const std::shared_ptr<BSDateFormatter>& dateFormatter() const { return _dateFormatter; }
    [[nodiscard]] const std::shared_ptr<BSDateFormatter>& timeFormatter() const { return _timeFormatter; }

    KZManualEntryValue generateValue() override;
    void setValue(const KZManualEntryValue& value) override;
    void resetItem() override;
    void beginEditing() override;
    std::vector<std::shared_ptr<TKTableViewCell>> tableViewCells() override;

    void _datePickerDidChange();
    void _timePickerDidChange();

private:
    void _setup();
    void _generateValue();
    void _saveDisambiguatedDate(const BSDate& date);
    void _updateCellLabels();

    std::shared_ptr<TKDatePicker> _datePicker;
    std::shared_ptr<TKDatePicker> _timePicker;
    KZManualDataEntryTableViewCellRef _dateTableViewCell;
    KZManualDataEntryTableViewCellRef _timeTableViewCell;
    std::shared_ptr<BSDateFormatter> _dateFormatter;
    std::shared_ptr<BSDateFormatter> _timeFormatter;
    std::optional<BSDate> _maximumDate;
    std::optional<BSDate> _chosenDate;
};

// Joins a start and an end item into one range. It has no picker or cell of its own to keep in
// step, only the two inner items, whose updates and requests to show a controller come to it as
// their delegate.
class _KZTwoPartDateRangeManualEntryItem final : public KZAddDataManualEntryItem,
                                                 public KZAddDataManualEntryItemDelegate {
public:
    explicit _KZTwoPartDateRangeManualEntryItem(std::optional<BSDate> maximumEndDate);

    [[nodiscard]] const std::shared_ptr<_KZDateBasedAddDataManualEntryItem>& startItem() const { return _startItem; }
    [[nodiscard]] const std::shared_ptr<_KZDateBasedAddDataManualEntryItem>& endItem() const { return _endItem; }

    KZManualEntryValue generateValue() override;
    void beginEditing() override;
    std::vector<std::shared_ptr<TKTableViewCell>> tableViewCells() override;

    // Set while the end stopped at the latest allowed instead of keeping the length.
    [[nodiscard]] std::optional<std::string> changeNote() const override { return _changeNote; }

    void manualEntryItemDidUpdate(KZAddDataManualEntryItem& item) override;
    // The inner items know only this object as their delegate, so what they want to show has to
    // pass through here to reach a screen.
    void presentViewController(
        const std::shared_ptr<TKViewController>& controller, bool animated, std::function<void()> completion) override;

private:
    void _setupEntryItems();
    void _startItemDidChange();
    void _endItemDidChange();
    // Must run only while the ends are in order, or a negative length would be kept. With 10:00 to
    // 11:00 remembered as one hour, moving the start to 12:00 puts the end at 13:00, or at the
    // latest allowed date if that comes first.
    void _rememberDuration();

    std::shared_ptr<_KZDateBasedAddDataManualEntryItem> _startItem;
    std::shared_ptr<_KZDateBasedAddDataManualEntryItem> _endItem;
    std::optional<BSDate> _maximumEndDate;
    // End minus start as last set in order, kept when one end is moved over the other.
    BSTimeInterval _duration = 0;
    // KZAddDataViewController shows the first note it finds among its items, and only when there
    // is no refusal to show. An empty optional lets the next item's note through.
    std::optional<std::string> _changeNote;
    // Moving one end from inside the update callback can lead back into that callback, so the
    // state has to live in the object rather than in a single call.
    bool _restoringOrder = false;
};

// Acts as the delegate of its own cell: the typed text arrives as a string, and the formatter held
// here belongs to the step between that text and a number.
class _KZNumberBasedAddDataManualEntryItem final : public KZAddDataManualEntryItem,
                                                   public KZManualDataEntryTableViewCellDelegate {
public:
    _KZNumberBasedAddDataManualEntryItem(KZManualDataEntryType manualEntryType,
        std::shared_ptr<const QSDecimalPrecisionNumberFormatter> numberFormatter);

    [[nodiscard]] KZManualDataEntryType manualEntryType() const { return _manualEntryType; }
    // Stores the type only; the cell is not told by this call.
    void setManualEntryType(KZManualDataEntryType type) { _manualEntryType = type; }
    [[nodiscard]] const std::shared_ptr<const QSDecimalPrecisionNumberFormatter>& numberFormatter() const
    {
        return _numberFormatter;
    }
    void setNumberFormatter(std::shared_ptr<const QSDecimalPrecisionNumberFormatter> formatter)
    {
        _numberFormatter = std::move(formatter);
    }
    [[nodiscard]] const KZManualDataEntryTableViewCellRef& tableViewCell() const { return _tableViewCell; }

    KZManualEntryValue generateValue() override;
    void setValue(const KZManualEntryValue& value) override;
    void beginEditing() override;
    std::vector<std::shared_ptr<TKTableViewCell>> tableViewCells() override;
    void setTitle(const std::string& title) override;

    void valueDidChangeToValue(KZManualDataEntryTableViewCell& cell, const std::string& value) override;

private:
    KZManualDataEntryTableViewCellRef _tableViewCell;
    KZManualDataEntryType _manualEntryType;
    std::shared_ptr<const QSDecimalPrecisionNumberFormatter> _numberFormatter;
};

// Despite its name it holds one selected index, so choosing another row replaces the earlier
// choice. The index counts from zero into titles(), and KZCategoryAddDataViewController reads it
// back as the item's number value.
class _KZMultiSelectManualEntryItem final : public KZAddDataManualEntryItem {
public:
    _KZMultiSelectManualEntryItem(std::vector<std::string> titles, int64_t selectedIndex);

    [[nodiscard]] const std::vector<std::string>& titles() const { return _titles; }
    // Replaces the titles alone. The selected index and the cells stay as they were, so a shorter
    // list also needs a call to setSelectedIndex().
    void setTitles(std::vector<std::string> titles) { _titles = std::move(titles); }
    [[nodiscard]] int64_t selectedIndex() const { return _selectedIndex; }
    void setSelectedIndex(int64_t index) { _selectedIndex = index; }

    KZManualEntryValue generateValue() override;
    std::vector<std::shared_ptr<TKTableViewCell>> tableViewCells() override;
    // The screen passes the tapped cell and no row number, so the item needs its own
    // _tableViewCells to tell which title was meant.
    void cellForItemTapped(const std::shared_ptr<TKTableViewCell>& cell) override;

private:
    std::vector<std::shared_ptr<TKTableViewCell>> _tableViewCells;
    std::vector<std::string> _titles;
    int64_t _selectedIndex;
};

// Serves as both data source and delegate of its own picker, whose two columns together make up
// one value shown in one cell.
class _KZHeightPickerManualEntryItem final : public KZAddDataManualEntryItem,
                                             public TKPickerViewDataSource,
                                             public TKPickerViewDelegate {
public:
    _KZHeightPickerManualEntryItem(std::string feetUnitString, std::string inchUnitString);

    [[nodiscard]] const std::string& feetUnitString() const { return _feetUnitString; }
    void setFeetUnitString(std::string text) { _feetUnitString = std::move(text); }
    [[nodiscard]] const std::string& inchUnitString() const { return _inchUnitString; }
    void setInchUnitString(std::string text) { _inchUnitString = std::move(text); }
    [[nodiscard]] const std::shared_ptr<TKPickerView>& heightPicker() const { return _heightPicker; }

    KZManualEntryValue generateValue() override;
    void beginEditing() override;
    std::vector<std::shared_ptr<TKTableViewCell>> tableViewCells() override;
    void setTitle(const std::string& title) override;

    // With two columns, the component passed to the methods below is 0 or 1.
    int64_t numberOfComponentsInPickerView(TKPickerView&) override { return 2; }
    int64_t numberOfRowsInComponent(TKPickerView& pickerView, int64_t component) override;
    std::optional<std::string> titleForRow(TKPickerView& pickerView, int64_t row, int64_t component) override;
    void didSelectRow(TKPickerView& pickerView, int64_t row, int64_t component) override;

private:
    void _setupHeightPicker();
    void _updateTableViewCell();

    std::shared_ptr<TKPickerView> _heightPicker;
    KZManualDataEntryTableViewCellRef _tableViewCell;
    std::string _feetUnitString;
    std::string _inchUnitString;
};
