/*
 * Turns the manual-entry form's cells and pickers into typed values, one item per field, with
 * static factories picking the concrete class. Input runs from a control to the item's state and
 * cell text, then to the delegate through _didUpdateValue; the owner reads the result back with
 * generateValue or the typed getters built on it. Date input first passes through
 * _disambiguateDateComponents, which may answer at once, after a choice on a sheet, or not at all.
 * Several items build their cells on the first tableViewCells call and yield no value before that.
 * Items must be held by shared_ptr, since their callbacks capture weak pointers to them.
 */
#include "KZAddDataManualEntryItem.h"

#include "BSStringWithFormat.h"
#include "KZAddDataManualEntryItemKinds.h"
#include "KZEntryBundle.h"
#include "KZFormatting.h"
#include "KZShellLog.h"
#include "QSAdditions.h"
#include "TKAlertController.h"
#include "TKLabel.h"

#include <algorithm>
#include <cmath>

// MARK: - Base

KZAddDataManualEntryItem::~KZAddDataManualEntryItem() = default;

// The picker shows just a day, but the value is still a full instant: its hour and minute come
// from whatever the picker's date holds, because _generateValue reads those components in each
// picker mode.
std::shared_ptr<KZAddDataManualEntryItem> KZAddDataManualEntryItem::dateItemWithMaximumDate(
    const std::optional<BSDate>& maximumDate)
{
    auto item = std::make_shared<_KZDateBasedAddDataManualEntryItem>(maximumDate, false);
    item->setDatePickerMode(TKDatePickerModeDate);
    auto formatter = std::make_shared<BSDateFormatter>();
    formatter->setDateStyle(BSDateFormatterLongStyle);
    item->setDateFormatter(formatter);
    return item;
}

// The counterpart of the day item: the cell shows a clock time, while the value also carries the
// day of the picker's date, so a caller that needs another day must combine the two itself.
std::shared_ptr<KZAddDataManualEntryItem> KZAddDataManualEntryItem::timeItemWithMaximumDate(
    const std::optional<BSDate>& maximumDate)
{
    auto item = std::make_shared<_KZDateBasedAddDataManualEntryItem>(maximumDate, false);
    item->setDatePickerMode(TKDatePickerModeTime);
    auto formatter = std::make_shared<BSDateFormatter>();
    formatter->setTimeStyle(BSDateFormatterShortStyle);
    item->setDateFormatter(formatter);
    return item;
}

std::shared_ptr<KZAddDataManualEntryItem> KZAddDataManualEntryItem::dateTimeItemWithMaximumDate(
    const std::optional<BSDate>& maximumDate)
{
    return dateTimeItemWithMaximumDate(maximumDate, false);
}

std::shared_ptr<KZAddDataManualEntryItem> KZAddDataManualEntryItem::dateTimeItemWithMaximumDate(
    const std::optional<BSDate>& maximumDate, bool highlightWhenEditing)
{
    auto item = std::make_shared<_KZDateBasedAddDataManualEntryItem>(maximumDate, highlightWhenEditing);
    item->setDatePickerMode(TKDatePickerModeDateAndTime);
    // The display format with year: "Mar 10, 2026, 9:41 PM" in en_US, "10.03.2026, 21:41" in de_DE.
    auto formatter = std::make_shared<BSDateFormatter>();
    // In a template the letters name the wanted fields and the locale decides their order; j asks
    // for the locale's own hour form, 12 or 24 hours.
    formatter->setLocalizedDateFormatFromTemplate("yMMMdjmm");
    item->setDateFormatter(formatter);
    return item;
}

std::shared_ptr<KZAddDataManualEntryItem> KZAddDataManualEntryItem::twoPartDateTimeItemWithMaximumDate(
    const std::optional<BSDate>& maximumDate)
{
    // This goes through create and not make_shared, because the item needs a second setup step
    // once a shared_ptr owns it.
    return _KZTwoPartDateTimeManualEntryItem::create(maximumDate);
}

std::shared_ptr<KZAddDataManualEntryItem> KZAddDataManualEntryItem::twoPartDateRangeItemWithMaximumEndDate(
    const std::optional<BSDate>& maximumEndDate)
{
    return std::make_shared<_KZTwoPartDateRangeManualEntryItem>(maximumEndDate);
}

std::shared_ptr<KZAddDataManualEntryItem> KZAddDataManualEntryItem::numericItemWithManualEntryType(
    KZManualDataEntryType manualEntryType, std::shared_ptr<const QSDecimalPrecisionNumberFormatter> numberFormatter)
{
    return std::make_shared<_KZNumberBasedAddDataManualEntryItem>(manualEntryType, std::move(numberFormatter));
}

std::shared_ptr<KZAddDataManualEntryItem> KZAddDataManualEntryItem::multiSelectItemWithEntries(
    std::vector<std::string> entries, int64_t selectedIndex)
{
    return std::make_shared<_KZMultiSelectManualEntryItem>(std::move(entries), selectedIndex);
}

std::shared_ptr<KZAddDataManualEntryItem> KZAddDataManualEntryItem::heightPickerItemWithFeetUnitString(
    std::string feetUnitString, std::string inchUnitString)
{
    return std::make_shared<_KZHeightPickerManualEntryItem>(std::move(feetUnitString), std::move(inchUnitString));
}

void KZAddDataManualEntryItem::setTitle(const std::string& title) { _title = title; }

// Fallback for items that cannot be filled from outside: the value is dropped and a log entry
// names the concrete class. Item classes that accept a value override this.
void KZAddDataManualEntryItem::setValue(const KZManualEntryValue&)
{
    QSLogDefault().log("%@ has been called on %@, which does not implement this method. This is probably a mistake.",
        "setValue:", typeid(*this).name());
}

void KZAddDataManualEntryItem::cellForItemTapped(const std::shared_ptr<TKTableViewCell>& cell)
{
    // A cell of another class, such as the plain rows of the multiple-choice item, fails the cast
    // and the tap does nothing here.
    if (auto entryCell = std::dynamic_pointer_cast<KZManualDataEntryTableViewCell>(cell)) entryCell->beginEditing();
}

// Accepts both number forms of the variant: a measured double is returned as it is, and a row
// index is widened, so row 3 reads as 3.0. Dates, ranges and an empty value give nullopt.
std::optional<double> KZAddDataManualEntryItem::numberValue()
{
    const auto value = generateValue();
    if (const auto* number = std::get_if<double>(&value)) return *number;
    if (const auto* index = std::get_if<int64_t>(&value)) return static_cast<double>(*index);
    return std::nullopt;
}

std::optional<BSDate> KZAddDataManualEntryItem::dateValue()
{
    const auto value = generateValue();
    if (const auto* date = std::get_if<BSDate>(&value)) return *date;
    return std::nullopt;
}

// A returned range does not promise two dates: the range item passes on optional ends, and either
// can still be empty.
std::optional<QSValueRange<BSDate>> KZAddDataManualEntryItem::dateRangeValue()
{
    const auto value = generateValue();
    if (const auto* range = std::get_if<QSValueRange<BSDate>>(&value)) return *range;
    return std::nullopt;
}

std::shared_ptr<TKTableViewCell> KZAddDataManualEntryItem::_createTableViewCell()
{
    return std::make_shared<TKTableViewCell>(TKTableViewCellStyleDefault);
}

KZManualDataEntryTableViewCellRef KZAddDataManualEntryItem::_createKZManualDataEntryTableViewCellWithDisplayName(
    const std::string& displayName, const std::optional<std::string>& unitName, KZManualDataEntryType entryType,
    bool highlightWhenEditing)
{
    auto cell = KZManualDataEntryTableViewCell::create(displayName, unitName, entryType);
    cell->setShouldHighlightWhenEditing(highlightWhenEditing);
    return cell;
}

// Call this after the new value is stored, because the delegate may read the item back during the
// call, as the range item does.
void KZAddDataManualEntryItem::_didUpdateValue()
{
    if (auto delegate = _delegate.lock()) delegate->manualEntryItemDidUpdate(*this);
}

namespace {

// The first wall-clock minute after the components that the calendar can show: a time in the
// hour skipped when daylight-saving time starts moves to the end of the gap.
std::optional<BSDate> nextValidDateForComponents(const BSCalendar& calendar, const BSDateComponents& components)
{
    // An undefined field is a sentinel number, not a time, and must not enter the minute
    // arithmetic below.
    if (components.hour() == BSDateComponentUndefined || components.minute() == BSDateComponentUndefined)
        return std::nullopt;
    // Counts in minutes since midnight and stays within the same day. If clocks jump from 02:00 to
    // 03:00, an entry of 02:30 is minute 150, so the search starts at 151 (02:31), finds no date
    // up to 02:59, and stops at 180, which splits into hour 3 and minute 0. If no later minute of
    // the day matches, the result is nullopt.
    for (int64_t minutes = components.hour() * 60 + components.minute() + 1; minutes < 24 * 60; ++minutes) {
        BSDateComponents later = components;
        later.setHour(minutes / 60);
        later.setMinute(minutes % 60);
        if (auto dates = calendar.datesMatchingComponents(later); !dates.empty()) return dates.front();
    }
    return std::nullopt;
}

} // namespace

// Maps wall-clock components to an instant and calls completion at most once. One match completes
// before this returns; two, as in the hour repeated when daylight-saving time ends, complete later
// from the sheet. Cancelling, or finding no instant at all, leaves completion uncalled, so callers
// must keep their old value until it runs.
void KZAddDataManualEntryItem::_disambiguateDateComponents(
    const BSDateComponents& components, std::function<void(const BSDate& date)> completion)
{
    const BSCalendar calendar = BSCalendar::currentCalendar();
    auto dates = qs_disambiguatedDSTDatesForComponents(calendar, components);
    if (dates.empty()) {
        // The calendar gave no instant: answer with the next one it can show, so the entry
        // never waits for a choice that is not offered.
        if (auto next = nextValidDateForComponents(calendar, components)) dates.push_back(*next);
    }
    if (dates.empty()) return;
    if (dates.size() == 1) {
        completion(dates.front());
        return;
    }
    auto sheet = TKAlertController::alertControllerWithTitle("", "", TKAlertControllerStyleActionSheet);
    BSDateFormatter formatter;
    formatter.setDateStyle(BSDateFormatterLongStyle);
    // The long time style includes the time zone, which is what tells two otherwise equal entries
    // such as 1:30 apart on the sheet.
    formatter.setTimeStyle(BSDateFormatterLongStyle);
    // Each action needs the same callback, so it is moved once into shared storage that lives as
    // long as the actions holding it.
    auto shared = std::make_shared<std::function<void(const BSDate&)>>(std::move(completion));
    for (const auto& date : dates) {
        sheet->addAction(TKAlertAction::actionWithTitle(formatter.stringFromDate(date), TKAlertActionStyleDefault,
            [shared, date](const std::shared_ptr<TKAlertAction>&) { (*shared)(date); }));
    }
    // Leaving the choice keeps the value from before.
    std::weak_ptr<KZAddDataManualEntryItem> weakSelf = weak_from_this();
    // The sheet can outlive the item, so the action holds a weak pointer and does nothing once the
    // item is gone.
    sheet->addAction(TKAlertAction::actionWithTitle(
        KZEntryLocalizedString("CANCEL"), TKAlertActionStyleCancel, [weakSelf](const std::shared_ptr<TKAlertAction>&) {
            if (auto self = weakSelf.lock()) self->resetItem();
        }));
    if (auto delegate = _delegate.lock()) delegate->presentViewController(sheet, true, nullptr);
}

// MARK: - Date-based item

_KZDateBasedAddDataManualEntryItem::_KZDateBasedAddDataManualEntryItem(
    std::optional<BSDate> maximumDate, bool highlightWhenEditing)
    : _maximumDate(std::move(maximumDate))
    , _highlightWhenEditing(highlightWhenEditing)
{
}

// Builds the picker and cell once and returns the same cell afterwards. The closing
// _datePickerDidChange gives the entry a value from the picker's initial date, so a date the
// person never touched still counts as entered. It must come last, as saving writes into the cell.
std::vector<std::shared_ptr<TKTableViewCell>> _KZDateBasedAddDataManualEntryItem::tableViewCells()
{
    if (!_tableViewCell) {
        _datePicker = std::make_shared<TKDatePicker>();
        _datePicker->setDatePickerMode(static_cast<TKDatePickerMode>(_datePickerMode));
        _datePicker->setMaximumDate(_maximumDate);
        std::weak_ptr<KZAddDataManualEntryItem> weakSelf = weak_from_this();
        _datePicker->addAction(
            [weakSelf](const std::shared_ptr<TKControl>&) {
                if (auto self = std::static_pointer_cast<_KZDateBasedAddDataManualEntryItem>(weakSelf.lock()))
                    self->_datePickerDidChange();
            },
            TKControlEventAllEvents);
        _tableViewCell = _createKZManualDataEntryTableViewCellWithDisplayName(
            title(), secondaryLabel(), KZManualDataEntryTypePicker, _highlightWhenEditing);
        _tableViewCell->setInputView(_datePicker);
        _datePickerDidChange();
    }
    return {_tableViewCell};
}

// The title is stored as well as shown: without a cell yet, tableViewCells picks it up from
// title() when it builds one.
void _KZDateBasedAddDataManualEntryItem::setTitle(const std::string& title)
{
    KZAddDataManualEntryItem::setTitle(title);
    if (_tableViewCell) _tableViewCell->setDisplayName(title);
}

// Empty until a date has been saved, which happens at the earliest when the cell is built. While a
// daylight-saving choice is open this still returns the earlier date.
KZManualEntryValue _KZDateBasedAddDataManualEntryItem::generateValue()
{
    if (!_chosenDate) return std::monostate{};
    return qs_dateWithTruncatedSecond(*_chosenDate);
}

// Values of another type are ignored. The cell and picker are built first if needed, then the date
// takes the same path as one picked by hand, so the maximum and the cut to whole minutes apply to
// it too. On first use the build may already notify the delegate with the picker's initial date.
void _KZDateBasedAddDataManualEntryItem::setValue(const KZManualEntryValue& value)
{
    const auto* date = std::get_if<BSDate>(&value);
    if (!date) return;
    tableViewCells();
    _datePicker->setDate(*date);
    _datePickerDidChange();
}

void _KZDateBasedAddDataManualEntryItem::beginEditing()
{
    if (_tableViewCell) _tableViewCell->beginEditing();
}

void _KZDateBasedAddDataManualEntryItem::resetItem()
{
    // The person left the daylight-saving choice: the picker goes back to the stored date.
    if (_chosenDate && _datePicker) _datePicker->setDate(*_chosenDate);
}

void _KZDateBasedAddDataManualEntryItem::_datePickerDidChange() { _generateValue(); }

// Reads the picker down to the minute, which drops the seconds, and includes the era because a
// year number alone is not unique in calendars with several eras. The result may arrive after this
// returns, hence the weak pointer in the callback.
void _KZDateBasedAddDataManualEntryItem::_generateValue()
{
    const auto components = BSCalendar::currentCalendar().components(BSCalendarUnitEra | BSCalendarUnitYear
            | BSCalendarUnitMonth | BSCalendarUnitDay | BSCalendarUnitHour | BSCalendarUnitMinute,
        _datePicker->date());
    std::weak_ptr<KZAddDataManualEntryItem> weakSelf = weak_from_this();
    _disambiguateDateComponents(components, [weakSelf](const BSDate& date) {
        if (auto self = std::static_pointer_cast<_KZDateBasedAddDataManualEntryItem>(weakSelf.lock()))
            self->_saveDisambiguatedDate(date);
    });
}

void _KZDateBasedAddDataManualEntryItem::_saveDisambiguatedDate(const BSDate& date)
{
    // The cap comes before the cut to whole minutes, so a maximum with seconds cannot bring them
    // in: with a maximum of 14:05:30, an entry of 14:06 becomes 14:05:30 and is stored as
    // 14:05:00.
    BSDate chosen = _maximumDate && *_maximumDate < date ? *_maximumDate : date;
    chosen = qs_dateWithTruncatedSecond(chosen);
    _chosenDate = chosen;
    if (_dateFormatter) _tableViewCell->setValue(_dateFormatter->stringFromDate(chosen));
    _didUpdateValue();
}

// MARK: - Two-part date and time

std::shared_ptr<_KZTwoPartDateTimeManualEntryItem> _KZTwoPartDateTimeManualEntryItem::create(
    std::optional<BSDate> maximumDate)
{
    // weak_from_this yields nothing useful inside a constructor, so the pickers and their
    // callbacks are wired in _setup, after make_shared has taken ownership.
    auto item = std::make_shared<_KZTwoPartDateTimeManualEntryItem>(std::move(maximumDate));
    item->_setup();
    return item;
}

_KZTwoPartDateTimeManualEntryItem::_KZTwoPartDateTimeManualEntryItem(std::optional<BSDate> maximumDate)
    : _maximumDate(std::move(maximumDate))
{
}

// Unlike the single-picker item, this one builds its pickers, formatters and cells at once, so the
// other methods use them without null checks.
void _KZTwoPartDateTimeManualEntryItem::_setup()
{
    std::weak_ptr<KZAddDataManualEntryItem> weakSelf = weak_from_this();
    _datePicker = std::make_shared<TKDatePicker>();
    _datePicker->setDatePickerMode(TKDatePickerModeDate);
    _datePicker->setMaximumDate(_maximumDate);
    _datePicker->addAction(
        [weakSelf](const std::shared_ptr<TKControl>&) {
            if (auto self = std::static_pointer_cast<_KZTwoPartDateTimeManualEntryItem>(weakSelf.lock()))
                self->_datePickerDidChange();
        },
        TKControlEventValueChanged);
    _timePicker = std::make_shared<TKDatePicker>();
    _timePicker->setDatePickerMode(TKDatePickerModeTime);
    _timePicker->setMaximumDate(_maximumDate);
    _timePicker->addAction(
        [weakSelf](const std::shared_ptr<TKControl>&) {
            if (auto self = std::static_pointer_cast<_KZTwoPartDateTimeManualEntryItem>(weakSelf.lock()))
                self->_timePickerDidChange();
        },
        TKControlEventValueChanged);
    _dateFormatter = std::make_shared<BSDateFormatter>();
    _dateFormatter->setDateStyle(BSDateFormatterLongStyle);
    _timeFormatter = std::make_shared<BSDateFormatter>();
    _timeFormatter->setTimeStyle(BSDateFormatterShortStyle);
    _dateTableViewCell = _createKZManualDataEntryTableViewCellWithDisplayName(
        KZEntryLocalizedString("DATE"), std::nullopt, KZManualDataEntryTypePicker, true);
    _dateTableViewCell->setInputView(_datePicker);
    _timeTableViewCell = _createKZManualDataEntryTableViewCellWithDisplayName(
        KZEntryLocalizedString("TIME"), std::nullopt, KZManualDataEntryTypePicker, true);
    _timeTableViewCell->setInputView(_timePicker);
    // Either handler reads both pickers and writes both labels, so these calls must stay after all
    // pickers, formatters and cells exist. They give the item its starting value.
    _timePickerDidChange();
    _datePickerDidChange();
}

std::vector<std::shared_ptr<TKTableViewCell>> _KZTwoPartDateTimeManualEntryItem::tableViewCells()
{
    return {_dateTableViewCell, _timeTableViewCell};
}

// Returns the stored instant as it is, without the cut to whole minutes made by the single-picker
// item; a date given to setValue, or a maximum used as the cap, keeps its seconds.
KZManualEntryValue _KZTwoPartDateTimeManualEntryItem::generateValue()
{
    if (!_chosenDate) return std::monostate{};
    return *_chosenDate;
}

// Stores the given instant directly, without the daylight-saving step or the cap at the maximum.
// Both pickers must be set before _updateCellLabels, which takes its text from them.
void _KZTwoPartDateTimeManualEntryItem::setValue(const KZManualEntryValue& value)
{
    const auto* date = std::get_if<BSDate>(&value);
    if (!date) return;
    _chosenDate = *date;
    _datePicker->setDate(*date);
    _timePicker->setDate(*date);
    _updateCellLabels();
}

void _KZTwoPartDateTimeManualEntryItem::beginEditing() { _dateTableViewCell->beginEditing(); }

// Puts both pickers back after a cancelled daylight-saving choice. The labels need no change,
// since they are rewritten after a date is saved and the cancelled one never was.
void _KZTwoPartDateTimeManualEntryItem::resetItem()
{
    if (!_chosenDate) return;
    _datePicker->setDate(*_chosenDate);
    _timePicker->setDate(*_chosenDate);
}

void _KZTwoPartDateTimeManualEntryItem::_datePickerDidChange() { _generateValue(); }

void _KZTwoPartDateTimeManualEntryItem::_timePickerDidChange() { _generateValue(); }

// Takes the day from one picker and the clock time from the other. With the date picker on March
// 10, 09:00 and the time picker on March 4, 21:41, the result is March 10, 21:41; the time
// picker's own day is ignored.
void _KZTwoPartDateTimeManualEntryItem::_generateValue()
{
    const BSCalendar calendar = BSCalendar::currentCalendar();
    auto components = calendar.components(
        BSCalendarUnitEra | BSCalendarUnitYear | BSCalendarUnitMonth | BSCalendarUnitDay, _datePicker->date());
    const auto time = calendar.components(BSCalendarUnitHour | BSCalendarUnitMinute, _timePicker->date());
    components.setHour(time.hour());
    components.setMinute(time.minute());
    std::weak_ptr<KZAddDataManualEntryItem> weakSelf = weak_from_this();
    _disambiguateDateComponents(components, [weakSelf](const BSDate& date) {
        if (auto self = std::static_pointer_cast<_KZTwoPartDateTimeManualEntryItem>(weakSelf.lock()))
            self->_saveDisambiguatedDate(date);
    });
}

void _KZTwoPartDateTimeManualEntryItem::_saveDisambiguatedDate(const BSDate& date)
{
    const BSDate chosen = _maximumDate && *_maximumDate < date ? *_maximumDate : date;
    _chosenDate = chosen;
    // A capped or shifted time must reach the time picker because the label is read from it: with
    // a maximum of today at 14:05, choosing today at 18:00 ends up showing 14:05.
    _timePicker->setDate(chosen);
    _updateCellLabels();
}

// The text comes from the pickers, not from _chosenDate, so callers bring the pickers in line
// first. It also notifies the delegate, which makes it the last step of a change.
void _KZTwoPartDateTimeManualEntryItem::_updateCellLabels()
{
    _dateTableViewCell->setValue(_dateFormatter->stringFromDate(_datePicker->date()));
    _timeTableViewCell->setValue(_timeFormatter->stringFromDate(_timePicker->date()));
    _didUpdateValue();
}

// MARK: - Two-part date range

_KZTwoPartDateRangeManualEntryItem::_KZTwoPartDateRangeManualEntryItem(std::optional<BSDate> maximumEndDate)
    : _maximumEndDate(std::move(maximumEndDate))
{
    _setupEntryItems();
}

// Both ends share the latest end date as their maximum, so a start cannot pass it either. The
// casts rely on dateTimeItemWithMaximumDate creating the date-based class; a change there must be
// matched here. The delegate is passed as an unowned pointer because this runs in the constructor,
// before shared ownership exists.
void _KZTwoPartDateRangeManualEntryItem::_setupEntryItems()
{
    _startItem = std::static_pointer_cast<_KZDateBasedAddDataManualEntryItem>(
        dateTimeItemWithMaximumDate(_maximumEndDate, true));
    _startItem->setTitle(KZEntryLocalizedString("STARTS"));
    _startItem->setUnownedDelegate(this);
    _endItem = std::static_pointer_cast<_KZDateBasedAddDataManualEntryItem>(
        dateTimeItemWithMaximumDate(_maximumEndDate, true));
    _endItem->setTitle(KZEntryLocalizedString("ENDS"));
    _endItem->setUnownedDelegate(this);
}

// An end without a saved date stays empty in the range, as both are before their cells are built.
KZManualEntryValue _KZTwoPartDateRangeManualEntryItem::generateValue()
{
    return QSValueRange<BSDate>(_startItem->dateValue(), _endItem->dateValue());
}

void _KZTwoPartDateRangeManualEntryItem::beginEditing() { _startItem->beginEditing(); }

// On the first call the start gets its date while the end has none, so nothing is compared;
// building the end then completes the pair and sets the first remembered duration.
std::vector<std::shared_ptr<TKTableViewCell>> _KZTwoPartDateRangeManualEntryItem::tableViewCells()
{
    auto cells = _startItem->tableViewCells();
    auto end = _endItem->tableViewCells();
    cells.insert(cells.end(), end.begin(), end.end());
    return cells;
}

// Moving the other end calls its setValue, which reports back here. The flag stops that nested
// report from adjusting the ends again, but it is still passed on, so the owner can hear of one
// edit twice, first while the adjustment is under way.
void _KZTwoPartDateRangeManualEntryItem::manualEntryItemDidUpdate(KZAddDataManualEntryItem& item)
{
    if (!_restoringOrder) {
        _restoringOrder = true;
        if (&item == _startItem.get()) _startItemDidChange();
        if (&item == _endItem.get()) _endItemDidChange();
        _restoringOrder = false;
    }
    _didUpdateValue();
}

// The start and end items have this object as their delegate, so their daylight-saving sheets
// arrive here and are handed up to the owner that can show them.
void _KZTwoPartDateRangeManualEntryItem::presentViewController(
    const std::shared_ptr<TKViewController>& controller, bool animated, std::function<void()> completion)
{
    if (auto owner = delegate()) owner->presentViewController(controller, animated, std::move(completion));
}

// An end moved over the other keeps the range as long as it was (the person set that a moment
// ago); only the latest end allowed can shorten it.
void _KZTwoPartDateRangeManualEntryItem::_startItemDidChange()
{
    const auto start = _startItem->dateValue();
    const auto end = _endItem->dateValue();
    // The note describes the latest change alone, so each edit of either end begins by clearing
    // it.
    _changeNote.reset();
    // With 10:00 to 11:00 and the start moved to 12:00, the end follows to 13:00. A start moved to
    // 10:30 stays before the end, so the end is left alone and the range shrinks to 30 minutes.
    if (start && end && *end < *start) {
        BSDate moved = *start + _duration;
        if (_maximumEndDate && *_maximumEndDate < moved) {
            // With a latest end of 12:30 in that case, the end stops at 12:30 and 30 minutes
            // becomes the new duration. Taking the larger of the two dates keeps the end from
            // landing before the start. The note is set before setValue, so a delegate called from
            // there already finds it.
            moved = std::max(*start, *_maximumEndDate);
            _changeNote = KZEntryLocalizedString("RANGE_END_STOPPED_AT_LATEST");
        }
        _endItem->setValue(moved);
    }
    _rememberDuration();
}

void _KZTwoPartDateRangeManualEntryItem::_endItemDidChange()
{
    const auto start = _startItem->dateValue();
    const auto end = _endItem->dateValue();
    _changeNote.reset();
    // The mirror case: with 10:00 to 11:00 and the end moved to 09:00, the start goes to 08:00. No
    // limit is checked, since moving back cannot exceed the maximum.
    if (start && end && *end < *start) _startItem->setValue(*end - _duration);
    _rememberDuration();
}

// Runs after the ends have been put in order. A missing or reversed pair leaves the last duration
// in place, so what is stored from here is never negative; equal ends give zero.
void _KZTwoPartDateRangeManualEntryItem::_rememberDuration()
{
    const auto start = _startItem->dateValue();
    const auto end = _endItem->dateValue();
    if (start && end && !(*end < *start)) _duration = *end - *start;
}

// MARK: - Number-based item

_KZNumberBasedAddDataManualEntryItem::_KZNumberBasedAddDataManualEntryItem(
    KZManualDataEntryType manualEntryType, std::shared_ptr<const QSDecimalPrecisionNumberFormatter> numberFormatter)
    : _manualEntryType(manualEntryType)
    , _numberFormatter(std::move(numberFormatter))
{
}

std::vector<std::shared_ptr<TKTableViewCell>> _KZNumberBasedAddDataManualEntryItem::tableViewCells()
{
    if (!_tableViewCell) {
        _tableViewCell
            = _createKZManualDataEntryTableViewCellWithDisplayName(title(), secondaryLabel(), _manualEntryType, false);
        // shared_from_this throws when no shared_ptr owns the item, so the cell cannot be built
        // for an item made on the stack.
        _tableViewCell->setDelegate(std::static_pointer_cast<_KZNumberBasedAddDataManualEntryItem>(shared_from_this()));
    }
    return {_tableViewCell};
}

void _KZNumberBasedAddDataManualEntryItem::setTitle(const std::string& title)
{
    KZAddDataManualEntryItem::setTitle(title);
    if (_tableViewCell) _tableViewCell->setDisplayName(title);
}

// The cell's text is the only state: it is parsed anew on each call. Text the formatter cannot
// read gives an empty value, not zero.
KZManualEntryValue _KZNumberBasedAddDataManualEntryItem::generateValue()
{
    if (!_tableViewCell || !_numberFormatter) return std::monostate{};
    const auto number = _numberFormatter->numberFromString(_tableViewCell->value());
    if (!number) return std::monostate{};
    return *number;
}

// The number survives only as formatted text, so a formatter showing one decimal turns 70.46 into
// 70.5 for later reads. A value of another type leaves the text alone, yet the delegate is still
// notified.
void _KZNumberBasedAddDataManualEntryItem::setValue(const KZManualEntryValue& value)
{
    if (const auto* number = std::get_if<double>(&value); number && _numberFormatter) {
        tableViewCells();
        _tableViewCell->setValue(_numberFormatter->stringFromNumber(*number));
    }
    _didUpdateValue();
}

void _KZNumberBasedAddDataManualEntryItem::beginEditing()
{
    if (_tableViewCell) _tableViewCell->beginEditing();
}

// The passed text is not needed, because generateValue reads the cell itself.
void _KZNumberBasedAddDataManualEntryItem::valueDidChangeToValue(KZManualDataEntryTableViewCell&, const std::string&)
{
    _didUpdateValue();
}

// MARK: - Multiple choice

_KZMultiSelectManualEntryItem::_KZMultiSelectManualEntryItem(std::vector<std::string> titles, int64_t selectedIndex)
    : _titles(std::move(titles))
    , _selectedIndex(selectedIndex)
{
}

std::vector<std::shared_ptr<TKTableViewCell>> _KZMultiSelectManualEntryItem::tableViewCells()
{
    if (_tableViewCells.empty()) {
        for (size_t index = 0; index < _titles.size(); ++index) {
            auto cell = _createTableViewCell();
            cell->textLabel()->setText(_titles[index]);
            cell->textLabel()->setFont(qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleBody));
            // The index is compared as a signed number, so -1 or an index past the end simply
            // marks no row. After this the checkmarks, not _selectedIndex, hold the selection.
            if (static_cast<int64_t>(index) == _selectedIndex)
                cell->setAccessoryType(TKTableViewCellAccessoryCheckmark);
            _tableViewCells.push_back(cell);
        }
    }
    return _tableViewCells;
}

// Tapping moves the single checkmark: each row is compared with the tapped cell by identity, so
// the previous mark is cleared in the same pass.
void _KZMultiSelectManualEntryItem::cellForItemTapped(const std::shared_ptr<TKTableViewCell>& tapped)
{
    for (const auto& cell : _tableViewCells) {
        cell->setAccessoryType(cell == tapped ? TKTableViewCellAccessoryCheckmark : TKTableViewCellAccessoryNone);
    }
    _didUpdateValue();
}

// Finds the selection by looking for the first checkmark. With no row marked the answer is 0,
// which a caller cannot tell from the first row being chosen.
KZManualEntryValue _KZMultiSelectManualEntryItem::generateValue()
{
    for (size_t index = 0; index < _tableViewCells.size(); ++index) {
        if (_tableViewCells[index]->accessoryType() == TKTableViewCellAccessoryCheckmark)
            return static_cast<int64_t>(index);
    }
    return int64_t{0};
}

// MARK: - Height picker

_KZHeightPickerManualEntryItem::_KZHeightPickerManualEntryItem(std::string feetUnitString, std::string inchUnitString)
    : _feetUnitString(std::move(feetUnitString))
    , _inchUnitString(std::move(inchUnitString))
{
}

std::vector<std::shared_ptr<TKTableViewCell>> _KZHeightPickerManualEntryItem::tableViewCells()
{
    if (!_tableViewCell) _setupHeightPicker();
    return {_tableViewCell};
}

void _KZHeightPickerManualEntryItem::_setupHeightPicker()
{
    _heightPicker = std::make_shared<TKPickerView>();
    _heightPicker->setUnownedDataSource(this);
    _heightPicker->setUnownedDelegate(this);
    // The source and delegate are set before the reload, which needs the row counts, and the
    // reload comes before selecting rows. The picker starts at 5 feet 4 inches, as row numbers
    // equal the values they show.
    _heightPicker->reloadAllComponents();
    _heightPicker->selectRow(5, 0, false);
    _heightPicker->selectRow(4, 1, false);
    _tableViewCell = _createKZManualDataEntryTableViewCellWithDisplayName(
        title(), secondaryLabel(), KZManualDataEntryTypePicker, false);
    _tableViewCell->setInputView(_heightPicker);
    _updateTableViewCell();
}

void _KZHeightPickerManualEntryItem::setTitle(const std::string& title)
{
    KZAddDataManualEntryItem::setTitle(title);
    if (_tableViewCell) _tableViewCell->setDisplayName(title);
}

void _KZHeightPickerManualEntryItem::beginEditing()
{
    if (_tableViewCell) _tableViewCell->beginEditing();
}

// Feet run from 0 to 9 and inches from 0 to 11. Stopping at 11 gives each height one pair of rows,
// since 12 inches is already the next foot.
int64_t _KZHeightPickerManualEntryItem::numberOfRowsInComponent(TKPickerView&, int64_t component)
{
    if (component == 0) return 10;
    if (component == 1) return 12;
    return 0;
}

std::optional<std::string> _KZHeightPickerManualEntryItem::titleForRow(TKPickerView&, int64_t row, int64_t component)
{
    const std::string number = KZNumberFormatterWithNoDecimals()->stringFromNumber(static_cast<double>(row));
    if (component == 0) return KZStringForValueAndUnit(number, _feetUnitString);
    if (component == 1) return KZStringForValueAndUnit(number, _inchUnitString);
    return KZNoDataString();
}

void _KZHeightPickerManualEntryItem::didSelectRow(TKPickerView&, int64_t, int64_t) { _updateTableViewCell(); }

// Needs both the picker and the cell, so _setupHeightPicker calls it last. This is how the
// starting height becomes a value before the person turns a wheel.
void _KZHeightPickerManualEntryItem::_updateTableViewCell()
{
    const auto& noDecimals = KZNumberFormatterWithNoDecimals();
    const std::string feet
        = noDecimals->stringFromNumber(static_cast<double>(_heightPicker->selectedRowInComponent(0)));
    const std::string inches
        = noDecimals->stringFromNumber(static_cast<double>(_heightPicker->selectedRowInComponent(1)));
    _tableViewCell->setValue(BSStringWithFormat(KZEntryLocalizedString("FEET_INCH_FORMAT %@ %@"), feet, inches));
    _didUpdateValue();
}

// The result is in feet with the inches as a fraction: 5 feet 4 inches gives 5 + 4 / 12, about
// 5.33. Before the cell is built there is no value.
KZManualEntryValue _KZHeightPickerManualEntryItem::generateValue()
{
    if (!_tableViewCell || _tableViewCell->value().empty()) return std::monostate{};
    return static_cast<double>(_heightPicker->selectedRowInComponent(0))
        + static_cast<double>(_heightPicker->selectedRowInComponent(1)) / 12.0;
}

// MARK: - Spinner

std::vector<std::shared_ptr<TKTableViewCell>> KZAddDataManualEntrySpinner::tableViewCells()
{
    if (!_tableViewCell) {
        _pickerView = std::make_shared<TKPickerView>();
        _pickerView->setUnownedDataSource(this);
        _pickerView->setUnownedDelegate(this);
        _pickerView->reloadAllComponents();
        // The data source is asked for its size here, so a row stored earlier by setValue can now
        // be checked: row 7 in a list of 5 becomes row 0.
        _selectedPickerViewIndex = _validRow(_selectedPickerViewIndex);
        if (_rowCount() > 0) _pickerView->selectRow(_selectedPickerViewIndex, 0, false);
        _tableViewCell = _createKZManualDataEntryTableViewCellWithDisplayName(
            title(), secondaryLabel(), KZManualDataEntryTypePicker, false);
        _tableViewCell->setInputView(_pickerView);
        _updateTableViewCellValue();
    }
    return {_tableViewCell};
}

void KZAddDataManualEntrySpinner::setTitle(const std::string& title)
{
    KZAddDataManualEntryItem::setTitle(title);
    if (_tableViewCell) _tableViewCell->setDisplayName(title);
}

// Empty cell text stands for no value, which covers an empty list and a data source that is gone.
// Otherwise the result is the row index, not its title.
KZManualEntryValue KZAddDataManualEntrySpinner::generateValue()
{
    if (!_tableViewCell || _tableViewCell->value().empty()) return std::monostate{};
    return _selectedPickerViewIndex;
}

// Accepts a row index only; a double is ignored. Before the cell exists just negative rows are
// replaced, because the upper limit is checked when tableViewCells builds the picker. In that case
// the delegate is not notified until the build.
void KZAddDataManualEntrySpinner::setValue(const KZManualEntryValue& value)
{
    const auto* row = std::get_if<int64_t>(&value);
    if (!row) return;
    // A row that is not in the list (the workout screen's "no such activity", -1) marks the first.
    _selectedPickerViewIndex = _tableViewCell ? _validRow(*row) : std::max<int64_t>(0, *row);
    if (!_tableViewCell) return;
    if (_rowCount() > 0) _pickerView->selectRow(_selectedPickerViewIndex, 0, false);
    _updateTableViewCellValue();
}

void KZAddDataManualEntrySpinner::beginEditing()
{
    if (_tableViewCell) _tableViewCell->beginEditing();
}

int64_t KZAddDataManualEntrySpinner::numberOfRowsInComponent(TKPickerView&, int64_t) { return _rowCount(); }

std::shared_ptr<TKView> KZAddDataManualEntrySpinner::viewForRow(
    TKPickerView&, int64_t row, int64_t, const std::shared_ptr<TKView>& reusingView)
{
    // A view handed back for reuse keeps its font and alignment, so just the text is set again. A
    // null or different kind of view fails the cast and a new label is made.
    auto label = std::dynamic_pointer_cast<TKLabel>(reusingView);
    if (!label) {
        label = std::make_shared<TKLabel>();
        label->setFont(TKFont::systemFontOfSize(23.5));
        label->setTextAlignment(TKTextAlignmentCenter);
        label->setAdjustsFontSizeToFitWidth(true);
    }
    auto source = _dataSource.lock();
    label->setText(source ? source->titleForRow(*this, row) : std::string());
    return label;
}

void KZAddDataManualEntrySpinner::didSelectRow(TKPickerView&, int64_t row, int64_t)
{
    _selectedPickerViewIndex = row;
    _updateTableViewCellValue();
}

int64_t KZAddDataManualEntrySpinner::_rowCount()
{
    auto source = _dataSource.lock();
    return source ? source->numberOfRowsInManualEntrySpinner(*this) : 0;
}

// Valid rows run from 0 to count - 1. An empty list also gives 0, so callers check _rowCount
// before selecting that row or asking for its title.
int64_t KZAddDataManualEntrySpinner::_validRow(int64_t row)
{
    const int64_t count = _rowCount();
    return row >= 0 && row < count ? row : 0;
}

// Writes an empty string when there is no row to show, which generateValue then reads as no value.
// A row whose title is empty is treated the same way.
void KZAddDataManualEntrySpinner::_updateTableViewCellValue()
{
    auto source = _dataSource.lock();
    _tableViewCell->setValue(
        source && _rowCount() > 0 ? source->titleForRow(*this, _selectedPickerViewIndex) : std::string());
    _didUpdateValue();
}
