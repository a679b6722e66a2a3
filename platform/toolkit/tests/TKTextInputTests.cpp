/*
 * Drives text fields, text views, pickers, the date picker and the search controller as a user
 * would, by typing, tapping and turning wheels, then checks both the resulting state and the
 * callbacks. Small helper classes append what they are told to a vector, so one comparison covers
 * order as well as content. The fixture supplies a 320 by 480 window for tests that need a view
 * hierarchy, while the plain picker and the date picker work without being added to it. String
 * truncation is checked last, with no fixture, by measuring text.
 */
#include "TKAttributedString.h"
#include "TKColor.h"
#include "TKDatePicker.h"
#include "TKFont.h"
#include "TKPickerView.h"
#include "TKSearchController.h"
#include "TKTextField.h"
#include "TKTextView.h"
#include "TKToolkitTestSupport.h"
#include "TKViewController.h"

#include <gtest/gtest.h>

namespace {

// Records editing callbacks in order and can refuse two things: the start of editing, through
// allowBegin, and any text containing an x. A refused change is still recorded, because the push
// comes before the check. Deletions arrive as empty text and so pass.
class FieldDelegate : public TKTextFieldDelegate {
public:
    bool allowBegin = true;
    std::vector<std::string> calls;
    bool textFieldShouldBeginEditing(TKTextField&) override { return allowBegin; }
    void textFieldDidBeginEditing(TKTextField&) override { calls.push_back("begin"); }
    void textFieldDidEndEditing(TKTextField&) override { calls.push_back("end"); }
    bool shouldChangeCharactersInRange(TKTextField&, size_t location, size_t length, const std::string& text) override
    {
        calls.push_back("change " + std::to_string(location) + "," + std::to_string(length) + " '" + text + "'");
        return text.find('x') == std::string::npos;
    }
    bool textFieldShouldReturn(TKTextField&) override
    {
        calls.push_back("return");
        return true;
    }
};

class TKTextInputTest : public TKToolkitTest {
protected:
    // The window's size matters further down: the expected frame of the input view is worked out
    // from 320 by 480.
    void SetUp() override
    {
        TKToolkitTest::SetUp();
        window = std::make_shared<TKWindow>(TKRectMake(0, 0, 320, 480));
    }
    std::shared_ptr<TKWindow> window;
};

TEST_F(TKTextInputTest, TextFieldEditingGoesThroughItsDelegate)
{
    auto field = TKView::make<TKTextField>(TKRectMake(0, 0, 200, 30));
    window->addSubview(field);
    auto delegate = std::make_shared<FieldDelegate>();
    field->setDelegate(delegate);
    field->setKeyboardType(TKKeyboardTypeDecimalPad);
    int changes = 0, ended = 0;
    field->addAction([&](const std::shared_ptr<TKControl>&) { ++changes; }, TKControlEventEditingChanged);
    field->addAction([&](const std::shared_ptr<TKControl>&) { ++ended; }, TKControlEventEditingDidEndOnExit);
    // A refused start must not report a begin, which is why the expected calls hold a single one.
    delegate->allowBegin = false;
    EXPECT_FALSE(field->becomeFirstResponder());
    delegate->allowBegin = true;
    EXPECT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(field->isEditing());
    // The é takes two bytes in UTF-8 and ranges count bytes, so the text is now 4 long and the x
    // is offered at location 4.
    field->insertText("12\xC3\xA9");
    field->insertText("x"); // refused by the delegate
    // One call carries three keys: the backspace removes both bytes of the é (location 2, length
    // 2), the 4 goes in at 2, and the newline asks the delegate about return instead of entering
    // the text.
    field->insertText("\b4\n");
    EXPECT_EQ(field->text(), "124");
    // Three edits were accepted, but the deletion and the 4 came from one insertText call and
    // count as one change. The refused x adds none.
    EXPECT_EQ(changes, 2);
    // The newline sends this event without ending the editing: "end" is not recorded until
    // resignFirstResponder.
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(delegate->calls,
        (std::vector<std::string>{
            "begin", "change 0,0 '12\xC3\xA9'", "change 4,0 'x'", "change 2,2 ''", "change 2,0 '4'", "return"}));
    EXPECT_TRUE(field->resignFirstResponder());
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(delegate->calls.back(), "end");
}

TEST_F(TKTextInputTest, InputViewShowsWhileEditing)
{
    auto field = TKView::make<TKTextField>(TKRectMake(0, 0, 200, 30));
    window->addSubview(field);
    auto picker = TKView::make<TKPickerView>();
    field->setInputView(picker);
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(picker->superview(), window);
    // Full window width and flush with the bottom edge: 480 - 216 puts the top at 264.
    EXPECT_EQ(picker->frame(), TKRectMake(0, 480 - 216, 320, 216));
    field->resignFirstResponder();
    EXPECT_EQ(picker->superview(), nullptr);
}

TEST_F(TKTextInputTest, TextViewTakesLinesAndGrows)
{
    auto view = TKView::make<TKTextView>(TKRectMake(0, 0, 200, 40));
    window->addSubview(view);
    EXPECT_TRUE(view->_handleTap({10, 10}));
    EXPECT_TRUE(view->isFirstResponder());
    // Unlike in the text field, a newline is kept as text here. The two backspaces turn "three"
    // into "thr".
    view->insertText("one\ntwo\nthree\b\b");
    EXPECT_EQ(view->text(), "one\ntwo\nthr");
    view->layoutIfNeeded();
    EXPECT_GT(view->contentSize().height, 40);
    // Typing must be ignored once editing is off, even though the view had become first responder
    // earlier.
    view->setEditable(false);
    view->insertText("more");
    EXPECT_EQ(view->text(), "one\ntwo\nthr");
}

// Supplies two wheels of 10 and 3 rows, with titles such as n4 and c2, and records selections as
// (row, component) pairs.
class Colours : public TKPickerViewDataSource, public TKPickerViewDelegate {
public:
    std::vector<std::pair<int64_t, int64_t>> picks;
    int64_t numberOfComponentsInPickerView(TKPickerView&) override { return 2; }
    int64_t numberOfRowsInComponent(TKPickerView&, int64_t c) override { return c == 0 ? 10 : 3; }
    std::optional<std::string> titleForRow(TKPickerView&, int64_t row, int64_t c) override
    {
        return (c == 0 ? "n" : "c") + std::to_string(row);
    }
    void didSelectRow(TKPickerView&, int64_t row, int64_t c) override { picks.emplace_back(row, c); }
};

TEST_F(TKTextInputTest, PickerViewSelectsByTapAndDrag)
{
    auto picker = TKView::make<TKPickerView>(TKRectMake(0, 0, 320, 216));
    auto colours = std::make_shared<Colours>();
    picker->setDataSource(colours);
    picker->setDelegate(colours);
    picker->layoutIfNeeded();
    EXPECT_EQ(picker->_visibleText(), "n0 c0");
    // A selection made in code is not reported, so the list compared at the end holds user actions
    // alone.
    picker->selectRow(4, 0, false);
    EXPECT_TRUE(colours->picks.empty());
    // A tap one row below the middle band of the first wheel.
    EXPECT_TRUE(picker->_handleTap({80, 108 + 32}));
    EXPECT_EQ(picker->selectedRowInComponent(0), 5);
    // x = 240 falls in the second wheel. The drag of 192 points asks for more rows than the wheel
    // has, so it stops at the last one, row 2, and is reported once.
    EXPECT_TRUE(picker->_handleScroll({240, 108}, 0, -64 * 3)); // far past the end clamps
    EXPECT_EQ(picker->selectedRowInComponent(1), 2);
    EXPECT_EQ(colours->picks, (std::vector<std::pair<int64_t, int64_t>>{{5, 0}, {2, 1}}));
    EXPECT_EQ(picker->_visibleText(), "n5 c2");
}

TEST_F(TKTextInputTest, DatePickerKeepsWithinLimitsAndReportsUserChanges)
{
    auto utc = BSTimeZone::GMT();
    auto picker = TKView::make<TKDatePicker>();
    picker->setTimeZone(utc);
    picker->setDatePickerMode(TKDatePickerModeDate);
    BSCalendar calendar = BSCalendar::currentCalendar();
    // Calendar and picker share GMT, so the expected days do not shift with the machine's time
    // zone.
    calendar.setTimeZone(utc);
    // Builds noon on the given day. The result is dereferenced at once, so pass dates the calendar
    // can build.
    auto day = [&](int64_t y, int64_t m, int64_t d) {
        BSDateComponents c;
        c.setYear(y);
        c.setMonth(m);
        c.setDay(d);
        c.setHour(12);
        return *calendar.dateFromComponents(c);
    };
    picker->setMinimumDate(day(2020, 1, 1));
    picker->setMaximumDate(day(2024, 12, 31));
    picker->setDate(day(2019, 6, 1));
    EXPECT_EQ(picker->date(), day(2020, 1, 1));
    int changes = 0;
    // Counts wheel turns by the user; setDate in code must stay silent.
    picker->addAction([&](const std::shared_ptr<TKControl>&) { ++changes; }, TKControlEventValueChanged);
    picker->setDate(day(2024, 1, 31));
    EXPECT_EQ(changes, 0);
    // The month wheel turned to February: 31 becomes the 29th (a leap year).
    picker->_pickerView()->_selectRowByUser(1, 0);
    EXPECT_EQ(picker->date(), day(2024, 2, 29));
    EXPECT_EQ(changes, 1);
    // The arguments are row, then component. Year rows start at 1900, so row 130 is 2030, and the
    // picker moves to the maximum itself instead of refusing the turn.
    picker->_pickerView()->_selectRowByUser(2030 - 1900, 2); // past the maximum
    EXPECT_EQ(picker->date(), day(2024, 12, 31));
    picker->setDatePickerMode(TKDatePickerModeTime);
    picker->setMinuteInterval(15);
    // The date now equals the maximum, noon on 31 December 2024, so 12:30 would lie past the limit
    // if it stayed.
    picker->setMaximumDate(std::nullopt);
    // Minute rows step by the interval: row 2 times 15 gives 30, and the hour stays at 12.
    picker->_pickerView()->_selectRowByUser(2, 1);
    auto c = calendar.components(BSCalendarUnitHour | BSCalendarUnitMinute, picker->date());
    EXPECT_EQ(c.hour(), 12);
    EXPECT_EQ(c.minute(), 30);
}

// Puts updates and the dismissal in one list, so that their order can be checked. An update
// records the bar's text as it is at the time of the call.
class Updater : public TKSearchResultsUpdating, public TKSearchControllerDelegate {
public:
    std::vector<std::string> seen;
    void updateSearchResultsForSearchController(TKSearchController& c) override
    {
        seen.push_back(c.searchBar()->text());
    }
    void didDismissSearchController(TKSearchController&) override { seen.push_back("dismissed"); }
};

TEST_F(TKTextInputTest, SearchControllerFollowsItsBar)
{
    auto screen = std::make_shared<TKViewController>();
    screen->view()->setFrame(TKRectMake(0, 0, 320, 480));
    window->addSubview(screen->view());
    auto results = std::make_shared<TKViewController>();
    auto search = std::make_shared<TKSearchController>(results);
    auto updater = std::make_shared<Updater>();
    search->setSearchResultsUpdater(updater);
    search->setDelegate(updater);
    screen->view()->addSubview(search->searchBar());
    search->searchBar()->layoutIfNeeded();
    ASSERT_TRUE(search->searchBar()->searchTextField()->_handleTap({5, 5}));
    EXPECT_TRUE(search->isActive());
    EXPECT_EQ(results->view()->superview(), screen->view());
    EXPECT_TRUE(search->searchBar()->showsCancelButton());
    // Typing goes to whichever responder is first, here the tapped search field, not to the bar
    // directly.
    TKResponderFirst()->insertText("ste");
    TKResponderFirst()->insertText("p");
    search->searchBar()->_cancelTapped();
    EXPECT_FALSE(search->isActive());
    EXPECT_EQ(search->searchBar()->text(), "");
    EXPECT_EQ(results->view()->superview(), nullptr);
    // The first empty entry comes from activation, before any typing. Updates then carry the whole
    // text so far, not just the new letters. Cancelling clears the bar and gives two more empty
    // updates, followed by the dismissal.
    EXPECT_EQ(updater->seen, (std::vector<std::string>{"", "ste", "step", "", "", "dismissed"}));
}

} // namespace

// A field's text that is too long ends after a whole word with an ellipsis; a text that fits,
// and one word too long on its own, are cut as they must be.
TEST(TKStringTruncationTest, CutsAfterAWholeWordWithAnEllipsis)
{
    const TKTextAttributes attributes(TKFont::systemFontOfSize(17), TKColor::blackColor());
    // Limits are measured with the same attributes the cut uses, so the cases do not depend on
    // fixed glyph widths.
    const auto width = [&](const std::string& text) { return TKStringSizeWithAttributes(text, attributes).width; };
    const std::string text = "Inhaler in the left pocket";
    // In order: an exact fit stays whole; a limit just above a cut text gives that cut; one point
    // too little drops the whole last word; a shorter limit drops three words; and when not even
    // the first word fits with its ellipsis, the cut falls inside it.
    const struct {
        double width;
        std::string expected;
    } cases[] = {
        {width(text), text},
        {width("Inhaler in the left…") + 1, "Inhaler in the left…"},
        {width(text) - 1, "Inhaler in the left…"},
        {width("Inhaler in…") + 0.5, "Inhaler in…"},
        {width("Inhal…") + 0.5, "Inhal…"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TKStringTruncatedAtWord(text, attributes, c.width), c.expected) << c.width;
    }
    // The comma that ended the last whole word goes with the cut.
    EXPECT_EQ(TKStringTruncatedAtWord("May 14, 1988 (38 years)", attributes, width("May 14…") + 1), "May 14…");
}
