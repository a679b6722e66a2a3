/*
 * Drives manual entry cells and items with typed text, setters, picker changes and taps, then
 * checks the text, number, date or range they report. The cell tests work on a bare cell; most
 * item tests attach a recording delegate, whose kept controller lets them run an alert's handlers
 * by hand. Locale and time zone are overrides shared by the whole process, so each test sets them
 * before entering values, and the base fixture clears both afterwards. Expected instants are built
 * in GMT, while the items work in New York time.
 */
#include "BSCalendar.h"
#include "KZAddDataManualEntryItem.h"
#include "KZEntryTestSupport.h"
#include "KZFormatting.h"
#include "KZManualDataEntryTableViewCell.h"
#include "TKAlertController.h"
#include "src/KZAddDataManualEntryItemKinds.h"

namespace {

// Answers like a screen: counts updates, keeps what a date item asked to present.
class RecordingDelegate final : public KZAddDataManualEntryItemDelegate {
public:
    void manualEntryItemDidUpdate(KZAddDataManualEntryItem&) override { ++updates; }
    void presentViewController(
        const std::shared_ptr<TKViewController>& controller, bool, std::function<void()>) override
    {
        // Holding the controller keeps the alert and its actions alive after the item's call
        // returns. Nothing is shown on screen and the completion is not called.
        presented = controller;
    }
    int updates = 0;
    std::shared_ptr<TKViewController> presented;
};

// Asking for the cells is also what gives some items their starting value, so calling this can
// change what numberValue() returns. The cast gives null if the first cell is of another kind.
KZManualDataEntryTableViewCellRef entryCell(const KZAddDataManualEntryItemRef& item)
{
    return std::dynamic_pointer_cast<KZManualDataEntryTableViewCell>(item->tableViewCells().at(0));
}

// What the field holds after the text arrived at once, as a paste does.
std::string pasted(const std::string& locale, KZManualDataEntryType type, const std::string& text)
{
    // The locale comes before the cell and its text, because a switch made later empties the
    // field. It stays set after the return, until the next call or TearDown.
    BSLocale::setCurrentLocaleOverride(locale);
    auto cell = KZManualDataEntryTableViewCell::create("Weight", std::nullopt, type);
    cell->beginEditing();
    cell->valueField()->insertText(text);
    return cell->value();
}

} // namespace

class KZManualDataEntryCellTest : public KZEntryTest { };

// Each text arrives in one insertion into an empty field. Text that cannot be read at all, such as
// "7a", leaves the field empty, while "1.2.3" is cut back to "1.2". Unfinished numbers such as
// "12." stay, since the person may still be typing. Integer fields round, and a half goes up:
// "12.5" gives "13", where rounding to even would give "12".
TEST_F(KZManualDataEntryCellTest, NumericFieldsOnlyEverHoldANumberOfTheirKind)
{
    struct Case {
        const char* locale;
        KZManualDataEntryType type;
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"en_US", KZManualDataEntryTypeDecimal, "1.2.3", "1.2"},
        {"en_US", KZManualDataEntryTypeDecimal, "12.", "12."},
        {"en_US", KZManualDataEntryTypeDecimal, ".5", ".5"},
        {"en_US", KZManualDataEntryTypeDecimal, ".", ""},
        {"en_US", KZManualDataEntryTypeDecimal, "7a", ""},
        {"en_US", KZManualDataEntryTypeDecimal, "72.5", "72.5"},
        {"en_US", KZManualDataEntryTypeInteger, "12.7", "13"},
        {"en_US", KZManualDataEntryTypeInteger, "12.5", "13"},
        {"en_US", KZManualDataEntryTypeInteger, "x", ""},
        {"de_DE", KZManualDataEntryTypeDecimal, "1,2,3", "1,2"},
        {"de_DE", KZManualDataEntryTypeDecimal, "72,5", "72,5"},
        {"de_DE", KZManualDataEntryTypeInteger, "12,7", "13"},
        // A full stop is no decimal separator in German.
        {"de_DE", KZManualDataEntryTypeDecimal, "1.5", ""},
        {"en_US", KZManualDataEntryTypePicker, "anything", "anything"},
    };
    for (const auto& c : cases) {
        auto cell = KZManualDataEntryTableViewCell::create("Weight", std::nullopt, c.type);
        // A picker cell refuses typed text, so pasting would not show what the sanitizer does. It
        // is called directly here and must hand the text back unchanged.
        if (c.type == KZManualDataEntryTypePicker) {
            EXPECT_EQ(cell->_sanitizedTextFieldText(c.text), c.shown);
            continue;
        }
        EXPECT_EQ(pasted(c.locale, c.type, c.text), c.shown) << c.locale << " " << c.text;
    }
}

TEST_F(KZManualDataEntryCellTest, ARefusedEditPutsBackTheTextFromBeforeAndDeletingAllEmptiesIt)
{
    useLocale("en_US");
    auto cell = KZManualDataEntryTableViewCell::create("Weight", std::string("lb"), KZManualDataEntryTypeDecimal);
    cell->beginEditing();
    cell->valueField()->insertText("1");
    cell->valueField()->insertText("2");
    // "12x" is no number, so the field goes back to "12" and not to empty.
    cell->valueField()->insertText("x");
    EXPECT_EQ(cell->value(), "12");
    // Each "\b" deletes one character, so this removes both digits. The refused "x" that follows
    // must then restore the empty text, not the older "12".
    cell->valueField()->insertText("\b\b");
    EXPECT_EQ(cell->value(), "");
    cell->valueField()->insertText("x");
    EXPECT_EQ(cell->value(), "");
}

TEST_F(KZManualDataEntryCellTest, ALocaleChangeEmptiesTheFieldAndReadsTheNewSeparator)
{
    useLocale("en_US");
    auto cell = KZManualDataEntryTableViewCell::create("Weight", std::nullopt, KZManualDataEntryTypeDecimal);
    cell->beginEditing();
    cell->valueField()->insertText("1.5");
    // The value is read straight after the switch, without running the run loop, so the field has
    // to be empty by then. "1.5" would not be a number with the German separator.
    useLocale("de_DE");
    EXPECT_EQ(cell->value(), "");
    cell->valueField()->insertText("1,5");
    EXPECT_EQ(cell->value(), "1,5");
}

TEST_F(KZManualDataEntryCellTest, APickerCellOpensItsPickerAndAcceptsNoTyping)
{
    useLocale("en_US");
    auto cell = KZManualDataEntryTableViewCell::create("Date", std::nullopt, KZManualDataEntryTypePicker);
    cell->setValue("March 10, 2026");
    // Text set by code is kept, but the same field turns down typed text.
    cell->valueField()->insertText("x");
    EXPECT_EQ(cell->value(), "March 10, 2026");
    // Numbers keep their left alignment even in a locale written from right to left.
    useLocale("ar_SA");
    auto rightToLeft = KZManualDataEntryTableViewCell::create("Date", std::nullopt, KZManualDataEntryTypeDecimal);
    EXPECT_EQ(rightToLeft->valueField()->textAlignment(), TKTextAlignmentLeft);
}

class KZManualEntryItemTest : public KZEntryTest {
protected:
    void SetUp() override
    {
        KZEntryTest::SetUp();
        useLocale("en_US");
        // The tests of repeated and skipped hours depend on this zone's clock changes in 2026.
        BSTimeZone::setDefaultTimeZone(BSTimeZone::timeZoneWithName("America/New_York"));
    }
    // Gives an instant that does not depend on the New York default zone, so the two 1:30s of 1
    // November can be told apart: 5:30 GMT is the first (EDT), 6:30 GMT the second (EST).
    BSDate utc(int year, int month, int day, int hour, int minute)
    {
        BSCalendar calendar = BSCalendar::currentCalendar();
        calendar.setTimeZone(BSTimeZone::GMT());
        BSDateComponents components;
        components.setYear(year);
        components.setMonth(month);
        components.setDay(day);
        components.setHour(hour);
        components.setMinute(minute);
        return *calendar.dateFromComponents(components);
    }
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(KZManualEntryItemTest, ATimeInTheRepeatedHourAsksWhichOneWithACancelThatKeepsTheValue)
{
    auto item = std::static_pointer_cast<_KZDateBasedAddDataManualEntryItem>(
        KZAddDataManualEntryItem::dateTimeItemWithMaximumDate(std::nullopt));
    item->setDelegate(delegate);
    item->tableViewCells();
    const BSDate before = utc(2026, 10, 31, 16, 0);
    item->setValue(before);
    ASSERT_EQ(item->dateValue(), before);
    // 1:30 on 1 November 2026 happens twice in New York (EDT, then EST).
    item->setValue(utc(2026, 11, 1, 5, 30));
    auto sheet = std::dynamic_pointer_cast<TKAlertController>(delegate->presented);
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->actions().size(), 3u);
    EXPECT_EQ(sheet->actions()[2]->style(), TKAlertActionStyleCancel);
    // Until an answer is given the item keeps its earlier value, noon on 31 October.
    EXPECT_EQ(item->dateValue(), before);
    // The second action picks the later 1:30, in EST, which is 6:30 GMT and not the 5:30 that was
    // set.
    sheet->actions()[1]->_handler_()(sheet->actions()[1]);
    EXPECT_EQ(item->dateValue(), utc(2026, 11, 1, 6, 30));

    // Cleared so that the sheet from the first question cannot pass for the second one.
    delegate->presented = nullptr;
    item->setValue(utc(2026, 11, 1, 5, 45));
    sheet = std::dynamic_pointer_cast<TKAlertController>(delegate->presented);
    ASSERT_TRUE(sheet);
    sheet->actions()[2]->_handler_()(sheet->actions()[2]);
    EXPECT_EQ(item->dateValue(), utc(2026, 11, 1, 6, 30));
    // Cancelling has to put the picker back too, or it would show 1:45 while the item holds 1:30.
    EXPECT_EQ(item->datePicker()->date(), utc(2026, 11, 1, 6, 30));
}

TEST_F(KZManualEntryItemTest, ATimeInTheSkippedHourMovesToTheNextValidInstant)
{
    auto item = std::static_pointer_cast<_KZTwoPartDateTimeManualEntryItem>(
        KZAddDataManualEntryItem::twoPartDateTimeItemWithMaximumDate(std::nullopt));
    item->setDelegate(delegate);
    // 2:30 on 8 March 2026 does not exist in New York: clocks go from 2:00 EST to 3:00 EDT.
    item->datePicker()->setDate(utc(2026, 3, 8, 17, 0));
    // Only the time of day counts here: 7:30 GMT on 7 March is 2:30 EST. Joined with the date
    // picker's 8 March it gives the missing 2:30.
    item->timePicker()->setDate(utc(2026, 3, 7, 7, 30));
    const int before = delegate->updates;
    // The dates above were set by code, so the change handler is called directly, as if the person
    // had turned the wheel.
    item->_timePickerDidChange();
    EXPECT_GT(delegate->updates, before);
    const auto chosen = item->dateValue();
    ASSERT_TRUE(chosen);
    // The clock jumps at 7:00 GMT. Both 3:00 EDT (7:00 GMT) and 3:30 EDT (7:30 GMT) are accepted,
    // and no question is asked.
    EXPECT_GE(*chosen, utc(2026, 3, 8, 7, 0));
    EXPECT_LE(*chosen, utc(2026, 3, 8, 7, 30));
    EXPECT_FALSE(delegate->presented);

    BSDateComponents gap;
    gap.setEra(1);
    gap.setYear(2026);
    gap.setMonth(3);
    gap.setDay(8);
    gap.setHour(2);
    gap.setMinute(15);
    std::optional<BSDate> answered;
    // The callback writes to a local variable that is checked on the next line, so the answer must
    // come before the call returns.
    item->_disambiguateDateComponents(gap, [&](const BSDate& date) { answered = date; });
    ASSERT_TRUE(answered);
    EXPECT_GE(*answered, utc(2026, 3, 8, 7, 0));
}

TEST_F(KZManualEntryItemTest, ARangeNeverEndsBeforeItStarts)
{
    auto item = std::static_pointer_cast<_KZTwoPartDateRangeManualEntryItem>(
        KZAddDataManualEntryItem::twoPartDateRangeItemWithMaximumEndDate(std::nullopt));
    item->setDelegate(delegate);
    item->tableViewCells();
    item->endItem()->setValue(utc(2026, 5, 1, 12, 0));
    // The start passes the end at 12:00 and takes it along, so both become 14:00. Moving the end
    // back to 10:00 below pulls the start with it in the same way.
    item->startItem()->setValue(utc(2026, 5, 1, 14, 0));
    auto range = item->dateRangeValue();
    EXPECT_EQ(range->minValue(), utc(2026, 5, 1, 14, 0));
    EXPECT_EQ(range->maxValue(), utc(2026, 5, 1, 14, 0));
    item->endItem()->setValue(utc(2026, 5, 1, 10, 0));
    range = item->dateRangeValue();
    EXPECT_EQ(range->minValue(), utc(2026, 5, 1, 10, 0));
}

// A range of 45 minutes stays 45 minutes when one end is moved over the other.
TEST_F(KZManualEntryItemTest, MovingOneEndOverTheOtherKeepsTheDuration)
{
    const BSDate latest = utc(2026, 5, 1, 12, 0);
    auto item = std::static_pointer_cast<_KZTwoPartDateRangeManualEntryItem>(
        KZAddDataManualEntryItem::twoPartDateRangeItemWithMaximumEndDate(latest));
    item->setDelegate(delegate);
    item->tableViewCells();
    auto setRange = [&](const BSDate& start, const BSDate& end) {
        // Putting the start at midnight first means that setting the end does not cross it and
        // shift the range. The start then moves inside the range, which leaves the end where it
        // is.
        item->startItem()->setValue(utc(2026, 5, 1, 0, 0));
        item->endItem()->setValue(end);
        item->startItem()->setValue(start);
    };
    struct Case {
        const char* what;
        bool movesStart;
        BSDate to, expectedStart, expectedEnd;
        bool noted = false;
    };
    // Each case starts from 10:00 to 10:45. A start at 11:00 pushes the end to 11:45, and an end
    // at 9:00 pulls the start to 8:15. A start at 10:30 crosses nothing, so the range just shrinks
    // to 15 minutes without a note. A start at 11:30 would need an end at 12:15, past the latest
    // 12:00, so 30 minutes remain and a note is expected.
    const Case cases[] = {
        {"start past the end", true, utc(2026, 5, 1, 11, 0), utc(2026, 5, 1, 11, 0), utc(2026, 5, 1, 11, 45)},
        {"end before the start", false, utc(2026, 5, 1, 9, 0), utc(2026, 5, 1, 8, 15), utc(2026, 5, 1, 9, 0)},
        {"start inside the range", true, utc(2026, 5, 1, 10, 30), utc(2026, 5, 1, 10, 30), utc(2026, 5, 1, 10, 45)},
        // The latest end allowed shortens the range; it never ends before it starts.
        {"start near the latest end", true, utc(2026, 5, 1, 11, 30), utc(2026, 5, 1, 11, 30), latest, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setRange(utc(2026, 5, 1, 10, 0), utc(2026, 5, 1, 10, 45));
        (c.movesStart ? item->startItem() : item->endItem())->setValue(c.to);
        const auto range = item->dateRangeValue();
        EXPECT_EQ(range->minValue(), c.expectedStart);
        EXPECT_EQ(range->maxValue(), c.expectedEnd);
        // A length that could not be kept is said.
        EXPECT_EQ(item->changeNote().has_value(), c.noted);
    }
    // The new length counts from then on.
    setRange(utc(2026, 5, 1, 10, 0), utc(2026, 5, 1, 10, 45));
    // This makes the length 20 minutes, so the start at 11:00 gives an end at 11:20, not 11:45.
    item->endItem()->setValue(utc(2026, 5, 1, 10, 20));
    item->startItem()->setValue(utc(2026, 5, 1, 11, 0));
    EXPECT_EQ(item->dateRangeValue()->maxValue(), utc(2026, 5, 1, 11, 20));
}

// Before their cells exist, the number and height items have no value, while the multi-select item
// already answers 0. Zero is a real value and must stay distinct from none.
TEST_F(KZManualEntryItemTest, ValuesOfTheKindsBeforeAndAfterTheirCells)
{
    auto number = KZAddDataManualEntryItem::numericItemWithManualEntryType(
        KZManualDataEntryTypeDecimal, KZNumberFormatterWithTwoDecimals());
    EXPECT_FALSE(number->numberValue());
    entryCell(number)->setValue("0");
    EXPECT_EQ(number->numberValue(), 0.0);
    entryCell(number)->setValue("x");
    EXPECT_FALSE(number->numberValue());

    auto height = KZAddDataManualEntryItem::heightPickerItemWithFeetUnitString("ft", "in");
    EXPECT_FALSE(height->numberValue());
    height->tableViewCells();
    // Building the cells selects 5 ft 4 in, reported in feet as 5 + 4/12, about 5.333. That
    // fraction has no exact double, hence the tolerance.
    EXPECT_NEAR(*height->numberValue(), 5 + 4.0 / 12, 1e-12);
    auto picker = std::static_pointer_cast<_KZHeightPickerManualEntryItem>(height)->heightPicker();
    picker->_selectRowByUser(0, 0);
    picker->_selectRowByUser(0, 1);
    EXPECT_EQ(height->numberValue(), 0.0);

    auto choice = KZAddDataManualEntryItem::multiSelectItemWithEntries({"A", "B", "C"}, 1);
    EXPECT_EQ(choice->numberValue(), 0.0);
    auto cells = choice->tableViewCells();
    EXPECT_EQ(choice->numberValue(), 1.0);
    // A tap moves the choice from the initial index 1 to 2, and the old row has to lose its
    // checkmark.
    choice->cellForItemTapped(cells[2]);
    EXPECT_EQ(choice->numberValue(), 2.0);
    EXPECT_EQ(cells[1]->accessoryType(), TKTableViewCellAccessoryNone);
}

namespace {

class ThreeRows final : public KZAddDataManualEntrySpinnerDataSource {
public:
    int64_t numberOfRowsInManualEntrySpinner(KZAddDataManualEntrySpinner&) override { return 3; }
    std::string titleForRow(KZAddDataManualEntrySpinner&, int64_t row) override { return "Row " + std::to_string(row); }
};

} // namespace

// Valid rows are 0 to 2. Both -1, set before the cell exists, and 7, set after, end up on row 0,
// and value, cell text and wheel must agree on it.
TEST_F(KZManualEntryItemTest, ASpinnerGivenNoSuchRowMarksTheFirstOne)
{
    auto rows = std::make_shared<ThreeRows>();
    auto spinner = std::make_shared<KZAddDataManualEntrySpinner>();
    spinner->setDataSource(rows);
    spinner->setDelegate(delegate);
    spinner->setValue(int64_t{-1});
    EXPECT_FALSE(spinner->numberValue());
    auto cell = entryCell(spinner);
    EXPECT_EQ(spinner->numberValue(), 0.0);
    EXPECT_EQ(cell->value(), "Row 0");
    EXPECT_EQ(spinner->pickerView()->selectedRowInComponent(0), 0);
    spinner->setValue(int64_t{2});
    EXPECT_EQ(cell->value(), "Row 2");
    spinner->setValue(int64_t{7});
    EXPECT_EQ(spinner->numberValue(), 0.0);
}

TEST_F(KZManualEntryItemTest, ANumberBeingTypedReadsAsThePersonMeansIt)
{
    auto number = KZAddDataManualEntryItem::numericItemWithManualEntryType(
        KZManualDataEntryTypeDecimal, KZNumberFormatterWithTwoDecimals());
    auto cell = entryCell(number);
    cell->beginEditing();
    cell->valueField()->insertText(".5");
    EXPECT_EQ(number->numberValue(), 0.5);
    // The two "\b" remove ".5" before "12." is typed, all in one insertion. The trailing separator
    // does not stop the text from reading as 12.
    cell->valueField()->insertText("\b\b12.");
    EXPECT_EQ(number->numberValue(), 12.0);
}
