/*
 * Drives the profile screen as a person would and checks both what it shows and what the store
 * holds. The screen tests share one path: write the demo person, launch, open the profile, wait
 * for its loads, then edit through pickers and cells and finish with Done or Cancel. Store results
 * are read through newly made stores, so they do not come from the screen's own state. The
 * remaining tests check row numbering, cell and header layout and the sharing switch on objects
 * built directly, and the consent prompt in a launched application.
 */
#include "KZFitnessDiagnosticsRequestViewController.h"
#include "KZProfileHeaderView.h"
#include "KZProfileSharingTableViewController.h"
#include "KZProfileTableViewCell.h"
#include "KZProfileTableViewController.h"
#include "KZProfileTestSupport.h"
#include "KZTabBarController.h"
#include "QSAdditions.h"
#include "QSFormatting.h"
#include "QSNavigationController.h"
#include "TKAlertController.h"
#include "TKDatePicker.h"
#include "TKLabel.h"
#include "TKWindow.h"

namespace {

class KZProfileScreenTest : public KZProfileAppTest {
protected:
    // The person must be stored before launch and the prompt answered before the tabs appear.
    // Tests may use screen only after this returns without a failure.
    void openProfile()
    {
        writePerson();
        // Answered before: no prompt covers the tabs.
        OBProfileConnection::sharedConnection().setRireriZataSubmissionAllowed(false);
        launch();
        delegate->presentProfileViewController();
        TKDriver().settle();
        auto navigation = delegate->_profileNavigationControllerForTesting();
        ASSERT_TRUE(navigation);
        screen = std::dynamic_pointer_cast<KZProfileTableViewController>(navigation->viewControllers().front());
        ASSERT_TRUE(screen);
        // The name and the characteristics load separately, and a row read before both have
        // arrived could still lack its value. The second settle lets the interface catch up with
        // them.
        ASSERT_TRUE(KZRunUntil([&] { return screen->hasLoadedName() && screen->hasLoadedCharacteristics(); }));
        TKDriver().settle();
    }
    std::string shown(KZProfileRowIdentifier row) const { return screen->cellForRowIdentifier(row)->displayValue(); }
    // The code doubles as the row number in component 0 of the picker, so this works only for
    // facts whose enum values equal their picker rows. The screen's callback is called by hand
    // after the picker has moved.
    void choose(KZProfileRowIdentifier row, int64_t code)
    {
        auto picker = screen->pickerForRowIdentifier(row);
        picker->selectRow(code, 0, false);
        screen->didSelectRow(*picker, code, 0);
    }
    // Leaving edit mode starts the writes and returns before they finish. Waiting for the count to
    // reach zero lets the caller compare the store and the rows at once, whether a write succeeded
    // or was refused.
    void done()
    {
        screen->setEditing(false, false);
        ASSERT_TRUE(KZRunUntil([&] { return screen->pendingWrites() == 0; }));
    }
    std::shared_ptr<KZProfileTableViewController> screen;
};

} // namespace

TEST_F(KZProfileScreenTest, ShowsTheStoredFactsUnderTheName)
{
    openProfile();
    EXPECT_EQ(screen->headerView()->nameLabel()->text(), "Alex Morgan");
    EXPECT_NE(shown(KZProfileRowBirthDate).find("1988"), std::string::npos);
    EXPECT_EQ(shown(KZProfileRowBiologicalSex), "Female");
    EXPECT_EQ(shown(KZProfileRowBloodType), "A+");
    EXPECT_EQ(shown(KZProfileRowFitzpatrickSkinType), "Type III");
    // Editing adds two rows for the name, 5 + 2 = 7, and the header hides its name meanwhile. The
    // extra rows come first, which shifts the row index of every fact by two.
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 5);
    screen->setEditing(true, false);
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 7);
    EXPECT_TRUE(screen->headerView()->isNameHidden());
}

TEST_F(KZProfileScreenTest, DoneWritesEveryChangedFactToTheStore)
{
    openProfile();
    screen->setEditing(true, false);
    choose(KZProfileRowBloodType, QSBloodTypeONegative);
    choose(KZProfileRowFitzpatrickSkinType, QSFitzpatrickSkinTypeV);
    screen->cellForRowIdentifier(KZProfileRowFirstName)->setDisplayValue("Sam");
    done();
    // A second store object shows that the values were written and not just kept in the one the
    // screen uses. Sex was left alone and must still be Female.
    QSHealthStore reader;
    EXPECT_EQ(reader.bloodTypeWithError(nullptr), QSBloodTypeONegative);
    EXPECT_EQ(reader.fitzpatrickSkinTypeWithError(nullptr), QSFitzpatrickSkinTypeV);
    EXPECT_EQ(reader.biologicalSexWithError(nullptr), QSBiologicalSexFemale);
    EXPECT_EQ(screen->firstName(), "Sam");
    // Only the first name was edited, so the last name has to survive the write of the new one.
    EXPECT_EQ(screen->headerView()->nameLabel()->text(), "Sam Morgan");
}

// A refused write puts the shown value back (and the store keeps what it had); the writes
// that succeeded stay.
TEST_F(KZProfileScreenTest, AFailedWriteRestoresTheShownValue)
{
    // The setter is the name under which the store's next call is made to fail, and restoredText
    // is how the row shows the demo person's value.
    struct Case {
        KZProfileRowIdentifier row;
        const char* setter;
        int64_t chosen;
        std::string restoredText;
    };
    for (const Case& c : {Case{KZProfileRowBloodType, "_setBloodType", QSBloodTypeBNegative, "A+"},
             Case{KZProfileRowBiologicalSex, "_setBiologicalSex", QSBiologicalSexMale, "Female"},
             Case{KZProfileRowFitzpatrickSkinType, "_setFitzpatrickSkinType", QSFitzpatrickSkinTypeI, "Type III"}}) {
        SCOPED_TRACE(c.setter);
        // One opened profile serves the three cases. That works because a refused write leaves the
        // person as before, so the next case starts from the same facts.
        if (!screen) openProfile();
        _QSTestingFailNextQueries(c.setter, 1, nullptr);
        screen->setEditing(true, false);
        choose(c.row, c.chosen);
        // A second change in the same edit, whose write is not made to fail. It shows that one
        // refusal does not take back its neighbours: with blood type B− refused, the row returns
        // to A+ while wheelchair use stays Yes.
        choose(KZProfileRowWheelchairUse, QSWheelchairUseYes);
        done();
        EXPECT_EQ(shown(c.row), c.restoredText);
        EXPECT_EQ(shown(KZProfileRowWheelchairUse), QSWheelchairUseDisplayName(QSWheelchairUseYes));
        EXPECT_EQ(QSHealthStore().wheelchairUseWithError(nullptr), QSWheelchairUseYes);
        QSHealthStore reader;
        // The three facts are compared after each case, so a failed write that altered a different
        // fact would show too.
        EXPECT_EQ(reader.bloodTypeWithError(nullptr), QSBloodTypeAPositive);
        EXPECT_EQ(reader.biologicalSexWithError(nullptr), QSBiologicalSexFemale);
        EXPECT_EQ(reader.fitzpatrickSkinTypeWithError(nullptr), QSFitzpatrickSkinTypeIII);
    }
}

TEST_F(KZProfileScreenTest, AFailedBirthdayWriteShowsTheStoredBirthdayAgain)
{
    openProfile();
    // The text is remembered instead of spelled out, so the test does not depend on how the date
    // is formatted.
    const std::string before = shown(KZProfileRowBirthDate);
    _QSTestingFailNextQueries("_setDateOfBirthComponents", 1, nullptr);
    screen->setEditing(true, false);
    screen->didClearBirthdate();
    // Clearing changes the row at once, before anything is written; the refused write later brings
    // the old text back.
    EXPECT_EQ(shown(KZProfileRowBirthDate), "Not Set");
    done();
    EXPECT_EQ(shown(KZProfileRowBirthDate), before);
    EXPECT_TRUE(QSHealthStore().dateOfBirthComponentsWithError(nullptr));
}

TEST_F(KZProfileScreenTest, CancelShowsTheStoredValuesAndWritesNothing)
{
    openProfile();
    screen->setEditing(true, false);
    choose(KZProfileRowBiologicalSex, QSBiologicalSexMale);
    choose(KZProfileRowBloodType, QSBloodTypeONegative);
    // The sign is the minus character U+2212, not a hyphen, so a retyped literal would not match.
    EXPECT_EQ(shown(KZProfileRowBloodType), "O−");
    screen->cancelButtonTapped();
    EXPECT_FALSE(screen->isEditing());
    // Checked without waiting: a write begun by Cancel would still be counted here.
    EXPECT_EQ(screen->pendingWrites(), 0);
    EXPECT_EQ(shown(KZProfileRowBiologicalSex), "Female");
    EXPECT_EQ(shown(KZProfileRowBloodType), "A+");
    EXPECT_EQ(QSHealthStore().bloodTypeWithError(nullptr), QSBloodTypeAPositive);
}

TEST_F(KZProfileScreenTest, TheBirthdayRowProposesTheDefaultWhenNoneIsStoredAndClearingWritesNone)
{
    openProfile();
    screen->setEditing(true, false);
    screen->didClearBirthdate();
    done();
    // First half: Done after clearing removes the stored birthday. The second half needs this
    // empty state, since a stored birthday would be shown in place of a proposal.
    EXPECT_FALSE(QSHealthStore().dateOfBirthComponentsWithError(nullptr));
    // While editing, two name rows stand above the facts, so row 2 is the birthday. Outside
    // editing the same index is the blood type, as AFactRowOpensItsReaders uses it.
    screen->setEditing(true, false);
    // Without a me card the proposal is the platform's default birthday.
    screen->didSelectRowAtIndexPath(*screen->tableView(), TKIndexPath::forRow(2, 0));
    ASSERT_TRUE(screen->birthdateDisplayValue());
    // Only the year is compared, taken in the Gregorian calendar so that the machine's own
    // calendar cannot change it.
    EXPECT_EQ(screen->birthdateDisplayValue()->year(),
        BSCalendar::calendarWithIdentifier("gregorian").component(BSCalendarUnitYear, QSUIDefaultGregorianBirthday()));
}

TEST_F(KZProfileScreenTest, TheExportRowAsksForConfirmationAlsoWhileEditing)
{
    openProfile();
    screen->setEditing(true, false);
    // Section 1 holds the export row; its index is not moved by the name rows, which are added to
    // section 0.
    screen->didSelectRowAtIndexPath(*screen->tableView(), TKIndexPath::forRow(0, 1));
    TKDriver().settle();
    auto alert = std::dynamic_pointer_cast<TKAlertController>(screen->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Export Health Data");
}

TEST_F(KZProfileScreenTest, AFactRowOpensItsReaders)
{
    openProfile();
    // Outside editing, a tap on a fact pushes the list of its readers onto the same navigation
    // stack. Row 2 counts from the birthday at 0, which gives the blood type.
    screen->didSelectRowAtIndexPath(*screen->tableView(), TKIndexPath::forRow(2, 0));
    TKDriver().settle();
    auto sharing = std::dynamic_pointer_cast<KZProfileSharingTableViewController>(
        screen->navigationController()->topViewController());
    ASSERT_TRUE(sharing);
    EXPECT_EQ(sharing->title(), "Blood Type");
}

TEST(KZProfileRows, RowIdentifiersFollowEditingAndTheNameOrder)
{
    // A new screen is not editing, so the facts fill indexes 0 to 4. Index 5 is one past the last
    // and must give the invalid identifier instead of a wrong row.
    KZProfileTableViewController screen(nullptr);
    EXPECT_EQ(screen._profileRowIdentifierForIndex(0), KZProfileRowBirthDate);
    EXPECT_EQ(screen._profileRowIdentifierForIndex(4), KZProfileRowWheelchairUse);
    EXPECT_EQ(screen._profileRowIdentifierForIndex(5), KZProfileRowInvalid);
}

TEST(KZProfileCells, TheValueTakesBetweenThirtyAndFiftyPercentAndTheClearButtonMovesTheName)
{
    auto cell = KZProfileTableViewCell::create(TKTableViewCellStyleDefault, "KZProfileTableViewCell");
    cell->setFrame({{0, 0}, {320, 44}});
    cell->setDisplayName("Date of Birth");
    // Long enough to want more than half the cell, so the upper limit decides the width. The
    // single letter below wants less than 30 percent, so the lower limit does. On a content view
    // 320 wide the limits would be 160 and 96; the 0.01 absorbs rounding.
    cell->setDisplayValue(std::string(200, 'x'));
    cell->layoutSubviews();
    const TKFloat width = cell->contentView()->bounds().size.width;
    EXPECT_LE(cell->displayValueTextField()->frame().size.width, 0.5 * width + 0.01);
    cell->setDisplayValue("x");
    cell->layoutSubviews();
    EXPECT_GE(cell->displayValueTextField()->frame().size.width, 0.3 * width - 0.01);
    const TKFloat nameWithout = cell->displayNameLabel()->frame().size.width;
    // The long name takes up the room it is given, so space lost to the clear button shows in its
    // width. A short name might fit either way and prove nothing.
    cell->setDisplayName(std::string(60, 'n'));
    cell->layoutSubviews();
    const TKFloat longName = cell->displayNameLabel()->frame().size.width;
    cell->setShouldDisplayClearButtonDuringEditing(true);
    cell->setEditing(true);
    EXPECT_FALSE(cell->clearButton()->isHidden());
    cell->layoutSubviews();
    EXPECT_LT(cell->displayNameLabel()->frame().size.width, longName);
    EXPECT_GT(longName, nameWithout);
}

TEST(KZProfileHeader, WithoutAvatarTheNameStartsAtTenAndAHiddenNameMeasuresTwentyFour)
{
    auto header = KZProfileHeaderView::create();
    header->setFirstName("Alex", "Morgan");
    header->setFrame({{0, 0}, {320, 100}});
    header->layoutSubviews();
    EXPECT_EQ(header->nameLabel()->frame().origin.y, 10);
    header->setNameHidden(true);
    // The height offered is so large that it sets no limit, and the result is what the header
    // itself asks for. With an avatar the hidden-name height is added to the avatar's share: 86 +
    // 24 = 110.
    EXPECT_EQ(header->sizeThatFits({320, 1e6}).height, 24);
    header->setAvatarView(std::make_shared<TKView>());
    EXPECT_EQ(header->sizeThatFits({320, 1e6}).height, 86 + 24);
}

TEST(KZProfileSharing, SwitchStatusesKeepWriteAccessOnlyWhereTheAppHadIt)
{
    // Here on is the position the switch is moved to, and expected the status that results from
    // it.
    struct Case {
        bool requestedSharing;
        int64_t status;
        bool on;
        int64_t expected;
    };
    // With sharing requested, 101 switched off gives 102 and 102 switched on gives 101. Without it
    // the pair is 103 and 104. The last case shows that the request alone is not enough: a record
    // at 103 stays at 103 when switched on and is not raised to 101.
    for (const Case& c : {Case{true, 101, true, 101}, Case{true, 101, false, 102}, Case{true, 102, true, 101},
             Case{false, 104, true, 103}, Case{false, 103, false, 104}, Case{true, 103, true, 103}}) {
        _QSAuthorizationRecord internal;
        internal.requestedSharing = c.requestedSharing;
        // Reading is requested in every case, so only the sharing request, the status and the
        // switch vary.
        internal.requestedReading = true;
        internal.status = c.status;
        EXPECT_EQ(
            KZProfileSharingTableViewController::statusForSwitch(c.on, KZAuthorizationRecord(internal)), c.expected)
            << c.requestedSharing << " " << c.status << " " << c.on;
    }
}

TEST_F(KZProfileAppTest, TheConsentPromptIsDueOnlyUntilAnsweredAndNotInDemoModeOrWhenForbidden)
{
    launch();
    EXPECT_TRUE(KZFitnessDiagnosticsRequestViewController::needsRequestedPermission());
    // Each obstacle is lifted before the next is set up, so every false below has a single cause.
    // Passing nullopt removes the override again.
    _QSBehavior::sharedBehavior()._setOverride("isRunningStoreDemoMode", true);
    EXPECT_FALSE(KZFitnessDiagnosticsRequestViewController::needsRequestedPermission());
    _QSBehavior::sharedBehavior()._setOverride("isRunningStoreDemoMode", std::nullopt);
    forbidDiagnosticSubmission(true);
    EXPECT_FALSE(KZFitnessDiagnosticsRequestViewController::needsRequestedPermission());
    forbidDiagnosticSubmission(false);
    EXPECT_TRUE(KZFitnessDiagnosticsRequestViewController::needsRequestedPermission());
    // Refusing is an answer too: the value false ends the prompt just as true would.
    OBProfileConnection::sharedConnection().setRireriZataSubmissionAllowed(false);
    EXPECT_FALSE(KZFitnessDiagnosticsRequestViewController::needsRequestedPermission());
}

TEST_F(KZProfileAppTest, MoreInfoLeadsBackToThePromptUntilAnAnswer)
{
    // Nothing has been answered on the fresh profile, so launching alone puts the prompt over the
    // tabs.
    launch();
    auto tabBar = delegate->tabBarController();
    auto prompt
        = std::dynamic_pointer_cast<KZFitnessDiagnosticsRequestViewController>(tabBar->presentedViewController());
    ASSERT_TRUE(prompt);
    std::vector<std::string> titles;
    for (const auto& action : prompt->actions()) titles.push_back(action->title());
    EXPECT_EQ(titles, (std::vector<std::string>{"Share", "More Info", "Don't Share"}));
    ASSERT_TRUE(prompt->_tapActionWithTitle("More Info"));
    TKDriver().settle();
    // The text screen takes the prompt's place as the tab bar's presented controller, wrapped in a
    // navigation controller.
    auto text = std::dynamic_pointer_cast<QSNavigationController>(tabBar->presentedViewController());
    ASSERT_TRUE(text);
    auto screen = std::dynamic_pointer_cast<KZFitnessDiagnosticsRequestTextViewController>(text->topViewController());
    ASSERT_TRUE(screen);
    // Reading more must not count as an answer, or the prompt would not come back after the
    // dismissal below.
    EXPECT_FALSE(OBProfileConnection::sharedConnection().hasRireriZataSubmissionAllowedBeenSet());
    screen->dismissButtonPressed();
    TKDriver().settle();
    // The presented controller is fetched anew, because the earlier pointer would not show that
    // the prompt is on screen again.
    auto again
        = std::dynamic_pointer_cast<KZFitnessDiagnosticsRequestViewController>(tabBar->presentedViewController());
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->_tapActionWithTitle("Share"));
    TKDriver().settle();
    EXPECT_TRUE(OBProfileConnection::sharedConnection().isRireriZataSubmissionAllowed());
    EXPECT_FALSE(KZFitnessDiagnosticsRequestViewController::needsRequestedPermission());
}
