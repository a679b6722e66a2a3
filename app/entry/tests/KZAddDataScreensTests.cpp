/*
 * Drives the data entry screens the way a person would and checks what ends up in the health
 * store. A typical test sets a locale, opens a screen for a data unit, types into its items, taps
 * Add, then reads the stored samples back or looks at the message or alert shown. Screen, store
 * and unit controller come from one shared manager, so a test that changes locale midway drops
 * that manager before it opens the next screen. Saving finishes later than the tap: after
 * addButtonTapped a test has to wait for the screen to close or an alert to appear, while checks
 * can follow tapAdd directly.
 */
#include "BSBundle.h"
#include "BSStringCompare.h"
#include "KZBloodPressureAddDataViewController.h"
#include "KZCategoryAddDataViewController.h"
#include "KZCategoryValues.h"
#include "KZDataProviders.h"
#include "KZDataUnitAddDataViewController.h"
#include "KZEntrySubsystem.h"
#include "KZEntryTestSupport.h"
#include "KZHeightAddDataViewController.h"
#include "KZManualDataEntryTableViewCell.h"
#include "KZMenstruationAddDataViewController.h"
#include "KZSexualActivityAddDataViewController.h"
#include "KZUVExposureAddDataViewController.h"
#include "KZWorkoutAddDataViewController.h"
#include "QSCategorySample.h"
#include "QSCorrelation.h"
#include "QSDataUnitCatalogue.h"
#include "QSDateCache.h"
#include "QSManualEntryValidationController.h"
#include "QSMetadata.h"
#include "QSQuantitySample.h"
#include "QSQuery.h"
#include "QSSendaraFrameworkBundle.h"
#include "QSStoreBackend.h"
#include "QSUnitController.h"
#include "QSWorkout.h"
#include "TKAlertController.h"
#include "src/KZAddDataManualEntryItemKinds.h"
#include "src/KZEntrySupport.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>

namespace {

// Types into a number item's field, as a person (or a paste) would.
void type(const KZAddDataManualEntryItemRef& item, const std::string& text)
{
    // The cast gives null when the first cell is not a number cell. The ASSERT then leaves only
    // this helper, not the calling test, so a failure here is usually followed by more failures in
    // the caller.
    auto cell = std::dynamic_pointer_cast<KZManualDataEntryTableViewCell>(item->tableViewCells().at(0));
    ASSERT_TRUE(cell);
    cell->beginEditing();
    // Text goes in after what the field already holds, and "\b" erases one character. Tests
    // therefore replace a value by putting enough backspaces before the new one; surplus ones on
    // an empty field do nothing.
    cell->valueField()->insertText(text);
}

// A workout form opens with start and end at the same minute: this one lasted an hour.
void lastAnHour(const std::shared_ptr<KZWorkoutAddDataViewController>& screen)
{
    // Moves the start back by 3600 seconds and leaves the end where the form put it. The cast is
    // unchecked, so the screen's range item must be the two-part kind, and its end must already
    // have a date.
    auto range = std::static_pointer_cast<_KZTwoPartDateRangeManualEntryItem>(screen->dateRangeEntryItem());
    range->startItem()->setValue(*range->endItem()->dateValue() - 3600);
}

// Reads the amount in the unit named by the string, converting if it was stored in another. The
// cast is unchecked: callers must pass quantity samples, not category samples, workouts or
// correlations.
double valueIn(const QSSampleRef& sample, const char* unit)
{
    return std::static_pointer_cast<const QSQuantitySample>(sample)->quantity().doubleValueForUnit(
        QSUnit::unitFromString(unit));
}

} // namespace

// Fixture for the screen tests. They count on makeManager() giving the same manager until it is
// reset: a write failure set through makeManager()->healthStore() has to hit the store of a screen
// opened earlier.
class KZAddDataScreenTest : public KZEntryTest {
protected:
    template <class Screen> std::shared_ptr<Screen> open(int64_t dataUnitIdentifier)
    {
        // The units a screen shows follow the locale, so useLocale must come before this call. The
        // date passed is the moment of opening.
        auto screen = std::make_shared<Screen>(
            dataUnit(dataUnitIdentifier), makeManager(), makeManager()->unitController(), BSDate::now());
        present(screen);
        return screen;
    }
    // The weight screen, in pounds, with 150 typed.
    std::shared_ptr<KZDataUnitAddDataViewController> openWeight150()
    {
        // Set before opening, since the same data unit is shown in kilograms under de_DE.
        useLocale("en_US");
        auto screen = open<KZDataUnitAddDataViewController>(22);
        type(screen->valueEntryItem(), "150");
        return screen;
    }
    // The screen closes, the store holding one weight.
    void expectClosedWithOneWeight()
    {
        // Waits for the save to finish, as the screen stays up until then. A failure here ends
        // just this helper, so a test that goes on afterwards wraps the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(KZEntryRunUntil([&] { return !screenIsShown(); }));
        // Counts everything stored for weight in the test so far, not just the last entry, so a
        // duplicate from a second tap would show up as 2.
        EXPECT_EQ(storedSamples(dataUnit(22)->sampleType()).size(), 1u);
    }
};

TEST_F(KZAddDataScreenTest, TheRulesOpenEachScreenOnceRegistered)
{
    // Has to run before the loop, which asks for screens by data unit alone and names no class.
    KZRegisterEntrySubsystem();
    // The names label a failure in the output. What is compared is that a screen comes back and
    // that its title is the data unit's display name.
    const std::pair<int64_t, const char*> screens[]
        = {{22, "KZDataUnitAddDataViewController"}, {3, "KZHeightAddDataViewController"},
            {13, "KZBloodPressureAddDataViewController"}, {81, "KZUVExposureAddDataViewController"},
            {58, "KZCategoryAddDataViewController"}, {80, "KZMenstruationAddDataViewController"},
            {79, "KZSexualActivityAddDataViewController"}, {72, "KZWorkoutAddDataViewController"}};
    for (const auto& [identifier, name] : screens) {
        auto screen = kz_addDataViewControllerWithControllerManager(
            dataUnit(identifier), makeManager(), makeManager()->unitController(), BSDate::now());
        ASSERT_TRUE(screen) << name;
        EXPECT_EQ(screen->title(), dataUnit(identifier)->displayName());
    }
}

// What is typed is what a new store reads back, in the locale's units, converted exactly.
TEST_F(KZAddDataScreenTest, QuantitiesAreStoredAsTypedInTheLocalesUnits)
{
    // The unit is the one used to read the sample back, and value is the amount expected in it.
    // They differ from the typed text where the form shows another scale, as with percentages.
    struct Case {
        int64_t dataUnit;
        const char* locale;
        const char* typed;
        const char* unit;
        double value;
    };
    // German rows use a decimal comma, English ones a point. Weight comes first on purpose for the
    // check after the loop, which reads the oldest weight and expects the 150.5 lb of the first
    // row.
    const Case cases[] = {
        {22, "en_US", "150.5", "lb", 150.5},
        {22, "de_DE", "72,5", "kg", 72.5},
        {22, "en_GB", "11.5", "st", 11.5},
        {9, "en_US", "98.6", "degF", 98.6},
        {9, "de_DE", "37,2", "degC", 37.2},
        {11, "en_US", "95", "mg/dL", 95},
        {11, "en_GB", "5.3", "mmol<180.15588>/L", 5.3},
        {71, "en_US", "16", "fl_oz_us", 16},
        {71, "de_DE", "250", "mL", 250},
        // Percentages are typed as 0-100 and stored as fractions.
        {2, "de_DE", "22,5", "%", 0.225},
        {85, "en_US", "3.25", "mi", 3.25},
        {85, "de_DE", "5,25", "km", 5.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.typed);
        useLocale(c.locale);
        // Drops the manager used under the previous row's locale, so that open() gets one made
        // under the new locale.
        manager.reset();
        // Several rows share a data unit and the store keeps its samples between rows. Weight, for
        // instance, starts its three rows with 0, 1 and 2 samples, so the check is for one more
        // than before rather than for exactly one.
        const size_t before = storedSamples(dataUnit(c.dataUnit)->sampleType()).size();
        auto screen = open<KZDataUnitAddDataViewController>(c.dataUnit);
        // An empty field is not a value, so Add starts off and comes on with the typing.
        EXPECT_FALSE(screen->savingEnabled());
        type(screen->valueEntryItem(), c.typed);
        ASSERT_TRUE(screen->savingEnabled());
        tapAdd(screen);
        EXPECT_FALSE(screenIsShown());
        const auto samples = storedSamples(dataUnit(c.dataUnit)->sampleType());
        ASSERT_EQ(samples.size(), before + 1);
        // The sample just added is expected last in the list.
        EXPECT_DOUBLE_EQ(valueIn(samples.back(), c.unit), c.value);
        EXPECT_TRUE(samples.back()->metadata().get(QSMetadataKeyWasUserEntered).boolValue());
        // These entries are a moment, not a span, so start and end must be the same date.
        EXPECT_EQ(samples.back()->startDate(), samples.back()->endDate());
    }
    // Reads the first row's pounds in kilograms: 150.5 × 0.45359237 is about 68.2657.
    // EXPECT_DOUBLE_EQ allows only a few units in the last place, so rounding on the way into the
    // store would fail here.
    EXPECT_DOUBLE_EQ(valueIn(storedSamples(dataUnit(22)->sampleType()).front(), "kg"), 150.5 * 0.45359237);
}

// Calls addButtonTapped directly, so the second tap reaches the screen even though Add is already
// off. The screen itself has to drop it while the first save is under way; otherwise two weights
// would be stored.
TEST_F(KZAddDataScreenTest, TappingAddTwiceSavesOnce)
{
    auto screen = openWeight150();
    screen->addButtonTapped();
    EXPECT_FALSE(screen->savingEnabled());
    screen->addButtonTapped();
    expectClosedWithOneWeight();
}

// Editing the form normally works out Add afresh. While a write is under way that must not turn it
// back on, or a second tap would store the entry again.
TEST_F(KZAddDataScreenTest, AValueChangedWhileTheStoreWritesKeepsAddOff)
{
    auto screen = openWeight150();
    screen->addButtonTapped();
    // Guards the premise: if the save had already finished, the checks below would say nothing
    // about editing during a write.
    ASSERT_TRUE(screen->_isSaving());
    // Turns 150 into 155, a perfectly good value, so Add can be off only because of the running
    // save.
    type(screen->valueEntryItem(), "\b5");
    EXPECT_FALSE(screen->savingEnabled());
    screen->addButtonTapped();
    // Stops the test if the first screen did not close, since the second part opens another one.
    ASSERT_NO_FATAL_FAILURE(expectClosedWithOneWeight());

    // The store refuses: Add follows the values as they are now.
    auto again = openWeight150();
    // Set after opening and before the tap, so that the failure meets the write of the entry.
    makeManager()->healthStore()->_backend()->_setWriteFailureAfterSteps(1);
    again->addButtonTapped();
    // Empties the field while the write is still out.
    type(again->valueEntryItem(), "\b\b\b");
    EXPECT_FALSE(again->savingEnabled());
    // Waits for both conditions, as the alert alone would not show that the saving state has been
    // cleared.
    ASSERT_TRUE(KZEntryRunUntil([&] { return again->presentedViewController() && !again->_isSaving(); }));
    // A failed save must not simply switch Add back on. The field is empty by now, so Add stays
    // off; in AFailedSaveKeepsTheScreenAndItsValuesAndSaysWhy the value is still there and Add
    // comes back.
    EXPECT_FALSE(again->savingEnabled());
}

// Covers values refused outright, where Add stays off and a message under the rows gives the
// reason. This differs from implausible values, which leave Add on and ask when it is tapped.
TEST_F(KZAddDataScreenTest, ValuesNoBodyHasKeepAddOffAndSayWhy)
{
    useLocale("en_US");
    struct Case {
        const char* systolic;
        const char* diastolic;
        bool refused;
    };
    // The limit is strict: 90/90 is accepted and 89/90 refused, so only a systolic value below the
    // diastolic one counts as wrong.
    const Case pressures[] = {{"70", "90", true}, {"120", "80", false}, {"90", "90", false}, {"89", "90", true}};
    auto pressure = open<KZBloodPressureAddDataViewController>(13);
    EXPECT_FALSE(pressure->_refusalMessage());
    for (const auto& c : pressures) {
        SCOPED_TRACE(std::string(c.systolic) + "/" + c.diastolic);
        // Three backspaces clear a value of up to three digits from the previous row. In the first
        // row the fields are still empty and the backspaces have no effect.
        type(pressure->systolicEntryItem(), std::string("\b\b\b") + c.systolic);
        type(pressure->diastolicEntryItem(), std::string("\b\b\b") + c.diastolic);
        EXPECT_EQ(pressure->savingEnabled(), !c.refused);
        EXPECT_EQ(pressure->_refusalMessage().has_value(), c.refused);
        EXPECT_EQ(pressure->_messageLabel()->isHidden(), !c.refused);
    }
    // The diastolic field still holds 90 from the last row, so 70 is refused once more.
    type(pressure->systolicEntryItem(), "\b\b\b70");
    ASSERT_TRUE(pressure->_refusalMessage());
    EXPECT_EQ(*pressure->_refusalMessage(),
        "The systolic pressure (the upper number) cannot be lower than the diastolic pressure.");
    EXPECT_EQ(pressure->_messageLabel()->text(), *pressure->_refusalMessage());
    // Under the rows, inside the screen.
    pressure->tableView()->layoutIfNeeded();
    // The label's bounds are in its own coordinates. They are converted to those of the screen's
    // view, so that its right edge, origin plus width, can be compared with the view's width.
    const auto label
        = pressure->_messageLabel()->convertRectToView(pressure->_messageLabel()->bounds(), pressure->view().get());
    EXPECT_GT(label.size.height, 0);
    EXPECT_LE(label.origin.x + label.size.width, pressure->view()->bounds().size.width);
    pressure->cancelButtonTapped();
    ASSERT_TRUE(KZEntryRunUntil([&] { return !screenIsShown(); }));

    // Each text is a way to write zero, with or without sign and decimals. All must be refused as
    // a weight, so the check has to go by the number rather than by the characters.
    for (const char* typed : {"0", "-0", "0.0", "-0.00"}) {
        SCOPED_TRACE(typed);
        auto weight = open<KZDataUnitAddDataViewController>(22);
        type(weight->valueEntryItem(), typed);
        EXPECT_FALSE(weight->savingEnabled());
        ASSERT_TRUE(weight->_refusalMessage());
        EXPECT_EQ(*weight->_refusalMessage(), "A weight must be more than 0.");
        // Five backspaces cover the longest text, "-0.00". The message must go as soon as the
        // value is good, without a tap on Add.
        type(weight->valueEntryItem(), "\b\b\b\b\b150");
        EXPECT_TRUE(weight->savingEnabled());
        EXPECT_FALSE(weight->_refusalMessage());
        // The screen has to be gone before the next round opens another one.
        weight->cancelButtonTapped();
        ASSERT_TRUE(KZEntryRunUntil([&] { return !screenIsShown(); }));
    }
    // None of the cancelled screens may leave a sample behind, even though each held a valid 150
    // at the end.
    EXPECT_TRUE(storedSamples(dataUnit(22)->sampleType()).empty());

    // A workout that has not lasted, with or without energy, until it has.
    auto workout = open<KZWorkoutAddDataViewController>(72);
    // Start and end are the same minute when the form opens, so it is refused before anything has
    // been touched.
    EXPECT_FALSE(workout->savingEnabled());
    ASSERT_TRUE(workout->_refusalMessage());
    EXPECT_EQ(*workout->_refusalMessage(), "A workout must end after it starts. Set when it ended.");
    // A valid energy must not make up for the missing duration.
    type(workout->activeEnergyEntryItem(), "300");
    EXPECT_FALSE(workout->savingEnabled());
    lastAnHour(workout);
    EXPECT_TRUE(workout->savingEnabled());
    EXPECT_FALSE(workout->_refusalMessage());
    tapAdd(workout);
    EXPECT_FALSE(screenIsShown());
    const auto workouts = storedSamples(QSObjectType::workoutType());
    ASSERT_EQ(workouts.size(), 1u);
    // The difference of two dates is in seconds, so this is the hour set by lastAnHour.
    EXPECT_DOUBLE_EQ(workouts[0]->endDate() - workouts[0]->startDate(), 3600);
}

// Two grades of bad value are kept apart. 2000 lb is invalid and keeps Add off; 700 lb is merely
// implausible, so Add works but asks first and names the value.
TEST_F(KZAddDataScreenTest, InvalidValuesKeepAddDisabledAndImplausibleOnesAskWithTheirText)
{
    useLocale("en_US");
    auto screen = open<KZDataUnitAddDataViewController>(22);
    type(screen->valueEntryItem(), "2000");
    EXPECT_FALSE(screen->savingEnabled());
    type(screen->valueEntryItem(), "\b\b\b\b700");
    ASSERT_TRUE(screen->savingEnabled());
    tapAdd(screen);
    auto alert = std::dynamic_pointer_cast<TKAlertController>(screen->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Unusual Value");
    EXPECT_NE(alert->message().find("700"), std::string::npos);
    // Cancel goes back to the form. The value stays, Add stays on and nothing has been stored yet.
    alert->_tapActionWithTitle("Cancel");
    ASSERT_TRUE(KZEntryRunUntil([&] { return !screen->presentedViewController(); }));
    EXPECT_TRUE(screen->savingEnabled());
    EXPECT_TRUE(storedSamples(dataUnit(22)->sampleType()).empty());

    // The same value must ask again, as an earlier Cancel is no consent.
    tapAdd(screen);
    alert = std::dynamic_pointer_cast<TKAlertController>(screen->presentedViewController());
    ASSERT_TRUE(alert);
    alert->_tapActionWithTitle("Save");
    ASSERT_TRUE(KZEntryRunUntil([&] { return !screenIsShown(); }));
    const auto samples = storedSamples(dataUnit(22)->sampleType());
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_DOUBLE_EQ(valueIn(samples[0], "lb"), 700);
}

TEST_F(KZAddDataScreenTest, AFailedSaveKeepsTheScreenAndItsValuesAndSaysWhy)
{
    auto screen = openWeight150();
    // The failure hits one save and is then spent: the second tapAdd below succeeds although
    // nothing is reset in between.
    makeManager()->healthStore()->_backend()->_setWriteFailureAfterSteps(1);
    tapAdd(screen);
    EXPECT_TRUE(screenIsShown());
    auto alert = std::dynamic_pointer_cast<TKAlertController>(screen->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Could Not Save");
    // numberValue() is optional, and an empty optional never equals a number. This therefore
    // checks that the field still has a value as well as which one.
    EXPECT_EQ(screen->valueEntryItem()->numberValue(), 150.0);
    EXPECT_TRUE(screen->savingEnabled());
    EXPECT_TRUE(storedSamples(dataUnit(22)->sampleType()).empty());
    alert->_tapActionWithTitle("OK");
    ASSERT_TRUE(KZEntryRunUntil([&] { return !screen->presentedViewController(); }));
    tapAdd(screen);
    EXPECT_FALSE(screenIsShown());
    EXPECT_EQ(storedSamples(dataUnit(22)->sampleType()).size(), 1u);
}

TEST_F(KZAddDataScreenTest, HeightInFeetStartsAtFiveFourAndSavesFeetAndInches)
{
    useLocale("en_US");
    auto screen = open<KZHeightAddDataViewController>(3);
    ASSERT_TRUE(screen->heightPickerManualEntryItem());
    // The wheel already stands on some height, but that is not yet the person's choice, so Add
    // waits for a selection.
    EXPECT_FALSE(screen->savingEnabled());
    auto picker = std::static_pointer_cast<_KZHeightPickerManualEntryItem>(screen->heightPickerManualEntryItem())
                      ->heightPicker();
    // Arguments are the row and then the column, and a row's index is its number: row 5 in column
    // 0 is 5 feet, row 9 in column 1 is 9 inches, together 5 + 9/12 = 5.75 ft.
    picker->_selectRowByUser(5, 0);
    picker->_selectRowByUser(9, 1);
    ASSERT_TRUE(screen->savingEnabled());
    tapAdd(screen);
    const auto samples = storedSamples(dataUnit(3)->sampleType());
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_DOUBLE_EQ(valueIn(samples[0], "ft"), 5 + 9.0 / 12);

    useLocale("de_DE");
    // Without this the German screen would be opened with the manager used for feet and inches.
    manager.reset();
    auto metric = open<KZHeightAddDataViewController>(3);
    // With metric units there is no wheel, and the height is typed into the value item instead.
    EXPECT_FALSE(metric->heightPickerManualEntryItem());
    // Centimetres are whole numbers: a pasted 176.4 is refused in German, 176,4 becomes 176.
    type(metric->valueEntryItem(), "176,4");
    tapAdd(metric);
    const auto both = storedSamples(dataUnit(3)->sampleType());
    // The entry in feet is still in the store, so the metric one is the second of two.
    ASSERT_EQ(both.size(), 2u);
    EXPECT_DOUBLE_EQ(valueIn(both[1], "cm"), 176);
}

// A blood pressure is one correlation holding two quantities. The members are handed over next to
// the correlation that already contains them, so the test makes sure that neither is stored twice.
TEST_F(KZAddDataScreenTest, ABloodPressureStoresOneCorrelationWithEachMemberOnce)
{
    useLocale("de_DE");
    auto screen = open<KZBloodPressureAddDataViewController>(13);
    type(screen->systolicEntryItem(), "121");
    // One half of a blood pressure cannot be saved.
    EXPECT_FALSE(screen->savingEnabled());
    type(screen->diastolicEntryItem(), "79");
    ASSERT_TRUE(screen->savingEnabled());
    // Three objects are expected: the correlation first, then its two members. Calling this stores
    // nothing, as the counts after tapAdd show.
    const auto objects = screen->generateQSObjects();
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_TRUE(std::dynamic_pointer_cast<const QSCorrelation>(objects[0]));
    tapAdd(screen);
    EXPECT_FALSE(screenIsShown());
    const auto systolic
        = storedSamples(QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBloodPressureSystolic));
    const auto diastolic
        = storedSamples(QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBloodPressureDiastolic));
    ASSERT_EQ(systolic.size(), 1u);
    ASSERT_EQ(diastolic.size(), 1u);
    EXPECT_DOUBLE_EQ(valueIn(systolic[0], "mmHg"), 121);
    EXPECT_DOUBLE_EQ(valueIn(diastolic[0], "mmHg"), 79);
    const auto correlations
        = storedSamples(QSObjectType::correlationTypeForIdentifier(QSCorrelationTypeIdentifierBloodPressure));
    ASSERT_EQ(correlations.size(), 1u);
    EXPECT_EQ(std::static_pointer_cast<const QSCorrelation>(correlations[0])->objects().size(), 2u);
    // The correlation and its members describe one moment, so they must carry the same date.
    EXPECT_EQ(correlations[0]->startDate(), systolic[0]->startDate());
}

TEST_F(KZAddDataScreenTest, ABloodPressureRatedImplausibleNamesBothValuesSystolicFirst)
{
    useLocale("en_US");
    auto screen = open<KZBloodPressureAddDataViewController>(13);
    type(screen->systolicEntryItem(), "310");
    type(screen->diastolicEntryItem(), "20");
    std::optional<std::string> message;
    // The message is checked right after the call without any waiting, so the completion has to
    // run before validateDataWithCompletion returns. It also writes to a local by reference.
    screen->validateDataWithCompletion([&](bool valid, const std::optional<std::string>& text) {
        EXPECT_FALSE(valid);
        message = text;
    });
    ASSERT_TRUE(message);
    // Compares positions in the text, so 310 has to come before 20. A message without 310 fails as
    // well, since npos is not less than any position.
    EXPECT_LT(message->find("310"), message->find("20 "));
}

// Checks the fallback used when a type has no ranges to be rated against: any positive finite
// number is valid, while zero, negative numbers and infinity are not.
TEST(KZEntryRating, ATypeWithoutRangesTakesOnlyAPositiveFiniteNumber)
{
    // The catalogue gives every hand-entered quantity ranges: take them away from resting energy.
    std::ifstream file(QSSendaraFrameworkBundle()->pathForResource("DataUnitCatalogue", "json").value());
    auto json = nlohmann::json::parse(file);
    // Taken by reference, so that the erasing below changes json itself. With copies, the
    // catalogue built from json.dump() would still have the ranges.
    for (auto& unit : json["dataUnits"]) {
        if (unit["type"] == QSQuantityTypeIdentifierBasalEnergyBurned) {
            // Both entries go together. A unit that still allowed manual entry without ranges
            // would break the rule stated above.
            unit.erase("validation");
            unit["flags"].erase("allowsManualEntry");
        }
    }
    BSErrorRef error;
    auto catalogue = QSDataUnitCatalogue::catalogueWithJSON(json.dump(), &error);
    ASSERT_TRUE(catalogue) << (error ? error->description() : "");
    QSManualEntryValidationController validation(catalogue);
    auto type = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBasalEnergyBurned);
    // Makes sure that the edit took effect. If the type still had ranges, the ratings below would
    // come from them and not from the fallback.
    ASSERT_FALSE(validation.supportedQuantityTypes().contains(type->identifier()));
    auto kcal = [](double value) { return QSQuantity::quantityWithUnit(QSUnit::unitFromString("kcal"), value); };
    EXPECT_EQ(KZRateEnteredQuantity(validation, kcal(1500), type), QSManualEntryValidationResultValid);
    EXPECT_EQ(KZRateEnteredQuantity(validation, kcal(0), type), QSManualEntryValidationResultInvalid);
    EXPECT_EQ(KZRateEnteredQuantity(validation, kcal(-3), type), QSManualEntryValidationResultInvalid);
    EXPECT_EQ(KZRateEnteredQuantity(validation, kcal(std::numeric_limits<double>::infinity()), type),
        QSManualEntryValidationResultInvalid);
    // The counterpart: a controller made without the edited catalogue rates 0 kcal as valid. The
    // refusal of zero above therefore comes from the missing ranges and not from a general ban.
    // The temporary controller lives until the end of this statement.
    EXPECT_EQ(KZRateEnteredQuantity(*std::make_shared<QSManualEntryValidationController>(), kcal(0), type),
        QSManualEntryValidationResultValid);
}

TEST_F(KZAddDataScreenTest, TheBodyMassIndexProposalFillsOnlyAnUntouchedField)
{
    useLocale("de_DE");
    {
        // A separate store on the same profile puts the samples in place. The block closes it
        // before the screen opens.
        QSHealthStore store(profile.path().string());
        const BSDate when = BSDate::now() - 3600;
        // The completion may run on another thread and refers to this flag, so the flag is atomic
        // and the test waits for it before the block ends.
        std::atomic<bool> done{false};
        store.saveObjects({QSQuantitySample::quantitySampleWithType(
                               QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierHeight),
                               QSQuantity::quantityWithUnit(QSUnit::unitFromString("m"), 2.0), when, when),
                              QSQuantitySample::quantitySampleWithType(
                                  QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBodyMass),
                                  QSQuantity::quantityWithUnit(QSUnit::unitFromString("kg"), 90.0), when, when)},
            [&](bool ok, const BSErrorRef&) {
                EXPECT_TRUE(ok);
                done = true;
            });
        ASSERT_TRUE(KZEntryRunUntil([&] { return done.load(); }));
    }
    auto screen = open<KZDataUnitAddDataViewController>(1);
    ASSERT_TRUE(KZEntryRunUntil([&] { return screen->valueEntryItem()->numberValue().has_value(); }));
    // Height 2.0 m and weight 90 kg give 90 / (2.0 × 2.0) = 22.5.
    EXPECT_DOUBLE_EQ(*screen->valueEntryItem()->numberValue(), 22.5);
    // The proposal counts as a value of the form, so it can be saved without any typing.
    EXPECT_TRUE(screen->savingEnabled());

    // Built by hand rather than with open(), because the first screen is still up. It is used
    // without being presented.
    auto typedFirst = std::make_shared<KZDataUnitAddDataViewController>(
        dataUnit(1), makeManager(), makeManager()->unitController(), BSDate::now());
    ASSERT_TRUE(typedFirst->tableView());
    type(typedFirst->valueEntryItem(), "30");
    // Without this wait the 30 could pass merely because the proposal had not come yet.
    ASSERT_TRUE(KZEntryRunUntil([&] { return typedFirst->_bodyMassIndexProposalArrived(); }));
    EXPECT_EQ(typedFirst->valueEntryItem()->numberValue(), 30.0);
}

// Zero is a real UV index, unlike a weight of zero, so it must be savable while anything below
// zero keeps Add off.
TEST_F(KZAddDataScreenTest, AUVIndexOfZeroIsSavedOverItsRange)
{
    useLocale("en_US");
    auto screen = open<KZUVExposureAddDataViewController>(81);
    EXPECT_FALSE(screen->savingEnabled());
    for (const char* below : {"-1", "-12"}) {
        type(screen->valueEntryItem(), below);
        EXPECT_FALSE(screen->savingEnabled()) << below;
        // Three backspaces clear the longer of the two texts, "-12".
        type(screen->valueEntryItem(), "\b\b\b");
    }
    // Minus zero equals zero, so it is not below the limit and Add comes on.
    type(screen->valueEntryItem(), "-0");
    EXPECT_TRUE(screen->savingEnabled());
    // Removes both characters of "-0" and types a plain 0, which is the value then saved.
    type(screen->valueEntryItem(), "\b\b0");
    ASSERT_TRUE(screen->savingEnabled());
    tapAdd(screen);
    const auto samples = storedSamples(QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierUVExposure));
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(valueIn(samples[0], "count"), 0);
    // -0.0 == 0 is true, so the comparison above cannot tell the two apart; the sign bit can.
    EXPECT_FALSE(std::signbit(valueIn(samples[0], "count")));
}

TEST_F(KZAddDataScreenTest, ARangeTheLatestEndShortenedSaysSoUnderTheRows)
{
    useLocale("en_US");
    auto screen = open<KZUVExposureAddDataViewController>(81);
    type(screen->valueEntryItem(), "4");
    auto range = std::static_pointer_cast<_KZTwoPartDateRangeManualEntryItem>(screen->dateRangeEntryItem());
    // One minute before the midnight that ends the day, the latest end the range accepts.
    const BSDate latest = makeManager()->dateCache()->endOfDayMidnight() - 60;
    // Sets up a span of one hour, from two hours to one hour before the latest end. It fits, so no
    // note is shown.
    range->startItem()->setValue(latest - 7200);
    range->endItem()->setValue(latest - 3600);
    EXPECT_TRUE(screen->_messageLabel()->isHidden());
    // Keeping the hour from this start would put the end at latest + 3000 seconds. The end stops
    // at latest instead, which leaves ten minutes, and the form has to say that it changed the
    // range.
    range->startItem()->setValue(latest - 600);
    EXPECT_EQ(range->dateRangeValue()->maxValue(), latest);
    EXPECT_FALSE(screen->_messageLabel()->isHidden());
    EXPECT_EQ(screen->_messageLabel()->text(), *range->changeNote());
    // The note informs and does not refuse: a shortened range can still be saved.
    EXPECT_TRUE(screen->savingEnabled());
    // Once the person sets an end that fits, the note no longer applies and has to go.
    range->endItem()->setValue(latest - 60);
    EXPECT_TRUE(screen->_messageLabel()->isHidden());
}

TEST_F(KZAddDataScreenTest, CategoryScreensSaveTheirChoiceAndMetadata)
{
    useLocale("en_US");
    auto sleep = open<KZCategoryAddDataViewController>(58);
    ASSERT_TRUE(sleep->categoryValueEntryItem());
    // The first choice is already selected on opening, which is why Add is on without a tap.
    EXPECT_EQ(sleep->categoryValueEntryItem()->numberValue(), 0.0);
    EXPECT_TRUE(sleep->savingEnabled());
    auto cells = sleep->categoryValueEntryItem()->tableViewCells();
    sleep->didSelectRowAtIndexPath(*sleep->tableView(), TKIndexPath::forRow(1, 0));
    tapAdd(sleep);
    auto samples = storedSamples(dataUnit(58)->sampleType());
    ASSERT_EQ(samples.size(), 1u);
    // The stored value comes from the screen's own order of choices, so row 1 means the second
    // entry of that list and not necessarily the value 1.
    EXPECT_EQ(std::static_pointer_cast<const QSCategorySample>(samples[0])->value(),
        kz_valueOrderForAddDataViewController(*dataUnit(58))[1]);

    auto menstruation = open<KZMenstruationAddDataViewController>(80);
    EXPECT_EQ(menstruation->titleForHeaderInSection(*menstruation->tableView(), 0), "Flow");
    // Nothing is chosen here, so the preselected flow is what gets saved.
    tapAdd(menstruation);
    samples = storedSamples(dataUnit(80)->sampleType());
    ASSERT_EQ(samples.size(), 1u);
    // The cycle start is stored even when it is false. Checking for the key first keeps a stored
    // false apart from a missing entry.
    EXPECT_TRUE(samples[0]->metadata().contains(QSMetadataKeyMenstrualCycleStart));
    EXPECT_FALSE(samples[0]->metadata().get(QSMetadataKeyMenstrualCycleStart).boolValue(true));
    EXPECT_EQ(samples[0]->startDate(), samples[0]->endDate());

    // The three rows give three different outcomes: row 0 stores no protection key at all, row 1
    // stores true and row 2 stores false. Leaving the key out is how an unspecified answer is kept
    // apart from a no.
    for (int64_t choice : {0, 1, 2}) {
        auto activity = open<KZSexualActivityAddDataViewController>(79);
        activity->didSelectRowAtIndexPath(*activity->tableView(), TKIndexPath::forRow(choice, 0));
        tapAdd(activity);
    }
    samples = storedSamples(dataUnit(79)->sampleType());
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_FALSE(samples[0]->metadata().contains(QSMetadataKeySexualActivityProtectionUsed));
    EXPECT_TRUE(samples[1]->metadata().get(QSMetadataKeySexualActivityProtectionUsed).boolValue());
    EXPECT_FALSE(samples[2]->metadata().get(QSMetadataKeySexualActivityProtectionUsed).boolValue(true));
}

TEST_F(KZAddDataScreenTest, AWorkoutSavesItsEnergyAndTheShownDistanceAttached)
{
    useLocale("de_DE");
    auto screen = open<KZWorkoutAddDataViewController>(72);
    const auto& pairs = screen->workoutActivityTypePairs();
    ASSERT_FALSE(pairs.empty());
    // This activity type stays at the end whatever its name is. The loop below therefore stops one
    // short of it and checks the order of the others by name, ignoring case.
    EXPECT_EQ(pairs.back().first, 3000u);
    for (size_t i = 1; i + 1 < pairs.size(); ++i)
        EXPECT_LE(BSLocalizedCaseInsensitiveCompare(pairs[i - 1].second, pairs[i].second), 0);
    EXPECT_EQ(screen->_selectedActivityType(), 37u);
    lastAnHour(screen);
    EXPECT_TRUE(screen->savingEnabled());
    // Three rows while the distance is shown; an activity without one has two, as the next test
    // shows.
    EXPECT_EQ(screen->manualEntryItemsForSection(0).size(), 3u);
    type(screen->activeEnergyEntryItem(), "350,5");
    type(screen->distanceEntryItem(), "5,2");
    tapAdd(screen);
    EXPECT_FALSE(screenIsShown());
    const auto workouts = storedSamples(QSObjectType::workoutType());
    ASSERT_EQ(workouts.size(), 1u);
    auto workout = std::static_pointer_cast<const QSWorkout>(workouts[0]);
    EXPECT_EQ(workout->workoutActivityType(), 37u);
    EXPECT_DOUBLE_EQ(workout->totalDistance()->doubleValueForUnit(QSUnit::unitFromString("km")), 5.2);
    const auto energy
        = storedSamples(QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierActiveEnergyBurned));
    ASSERT_EQ(energy.size(), 1u);
    EXPECT_DOUBLE_EQ(valueIn(energy[0], "kcal"), 350.5);
    // Unlike a quantity entered on its own screen, a sample that belongs to a workout does not
    // carry the user-entered key.
    EXPECT_FALSE(energy[0]->metadata().contains(QSMetadataKeyWasUserEntered));
    // The distance is stored twice over: as the workout's total and as a sample of its own.
    EXPECT_EQ(
        storedSamples(QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierDistanceWalkingRunning)).size(),
        1u);
}

TEST_F(KZAddDataScreenTest, AHiddenDistanceIsNotSavedAndComesBackWhenShownAgain)
{
    useLocale("en_US");
    auto screen = open<KZWorkoutAddDataViewController>(72);
    type(screen->distanceEntryItem(), "3.1");
    // This is a row in the picker, not the activity type's number. A negative result would mean
    // that the type is not listed, so it is checked before it is used.
    const int64_t yoga = screen->_indexOfActivityType(QSWorkoutActivityTypeYoga);
    ASSERT_GE(yoga, 0);
    screen->activityTypeEntryItem()->pickerView()->_selectRowByUser(yoga, 0);
    // Checks the screen's list of items and the table's row count, as the table has to be updated
    // when the distance row goes.
    EXPECT_EQ(screen->manualEntryItemsForSection(0).size(), 2u);
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 2);
    // A hidden distance does not count towards the workout, although the item keeps its text.
    EXPECT_FALSE(screen->_totalDistance());
    screen->activityTypeEntryItem()->pickerView()->_selectRowByUser(screen->_indexOfActivityType(37), 0);
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 3);
    // The 3.1 typed before the switch to yoga is still there.
    EXPECT_EQ(screen->distanceEntryItem()->numberValue(), 3.1);
    // Hides the distance again before saving, so the item holds 3.1 while the workout must be
    // stored without it.
    screen->activityTypeEntryItem()->pickerView()->_selectRowByUser(yoga, 0);
    lastAnHour(screen);
    tapAdd(screen);
    const auto workouts = storedSamples(QSObjectType::workoutType());
    ASSERT_EQ(workouts.size(), 1u);
    EXPECT_FALSE(std::static_pointer_cast<const QSWorkout>(workouts[0])->totalDistance());
    EXPECT_TRUE(
        storedSamples(QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierDistanceWalkingRunning)).empty());
}

TEST_F(KZAddDataScreenTest, AChangeOfTheDistanceUnitConvertsTheTypedNumber)
{
    useLocale("en_US");
    auto screen = open<KZWorkoutAddDataViewController>(72);
    type(screen->distanceEntryItem(), "2");
    // Data unit 85 is the one shown in miles or kilometres. The screen hears of the change later,
    // hence the wait for the new title.
    makeManager()->unitController()->updatePreferredUnit(QSUnit::unitFromString("km"), dataUnit(85));
    ASSERT_TRUE(KZEntryRunUntil([&] { return screen->distanceEntryItem()->title() == "Distance (km)"; }));
    // 2 miles are 3.218688 km, which the field may round to 3.22. Read back, 3.22 km is about
    // 2.0008 miles, so both tolerances of 0.005 leave room for that rounding and for nothing
    // larger.
    EXPECT_NEAR(*screen->distanceEntryItem()->numberValue(), 3.22, 0.005);
    EXPECT_NEAR(screen->_totalDistance()->doubleValueForUnit(QSUnit::mileUnit()), 2, 0.005);
}

// A workout is saved in two writes: the workout first, then the samples attached to it. This test
// lets the first succeed and makes the second fail, then checks that the first is undone and that
// a new attempt uses the form's current values.
TEST_F(KZAddDataScreenTest, AWorkoutWhoseSamplesFailToAttachIsTakenBackAndTheNextAddSavesTheFormAsItIsThen)
{
    useLocale("en_US");
    auto screen = open<KZWorkoutAddDataViewController>(72);
    lastAnHour(screen);
    type(screen->activeEnergyEntryItem(), "200");
    // Counts without running the main queue, so the screen's next step (attaching) waits.
    auto storedWorkouts = [&] {
        // A store of its own on the same profile, so it sees what has really been written rather
        // than the state of the screen.
        QSHealthStore store(profile.path().string());
        std::promise<size_t> count;
        store.executeQuery(
            std::make_shared<QSSampleQuery>(QSObjectType::workoutType(), nullptr, 0, std::vector<QSSortDescriptor>{},
                [&](const auto&, const std::vector<QSSampleRef>& samples, const BSErrorRef&) {
                    count.set_value(samples.size());
                }));
        // Blocks this thread until the results handler has set the count. That works only because
        // the handler is called on another thread.
        return count.get_future().get();
    };
    // Starts the save and returns. tapAdd would see it through to the end and leave no gap between
    // the two writes.
    screen->addButtonTapped();
    BSTestWaiter waiter;
    // The failure must not be set before the workout is in the store, or the first write would
    // fail and the attaching would never be reached.
    ASSERT_TRUE(waiter.waitUntil([&] { return storedWorkouts() == 1; }, std::chrono::seconds(5)));
    // The workout is stored; the write that attaches its samples fails.
    makeManager()->healthStore()->_backend()->_setWriteFailureAfterSteps(1);
    // Now the main queue runs, so the screen goes on to attach the samples, fails, and takes the
    // workout back before showing the alert.
    ASSERT_TRUE(KZEntryRunUntil([&] { return screen->presentedViewController() && !screen->_isSaving(); }));
    EXPECT_TRUE(screenIsShown());
    EXPECT_EQ(
        std::dynamic_pointer_cast<TKAlertController>(screen->presentedViewController())->title(), "Could Not Save");
    // Nothing of the entry stays, as the alert says; the form is as typed.
    EXPECT_TRUE(storedSamples(QSObjectType::workoutType()).empty());
    EXPECT_TRUE(
        storedSamples(QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierActiveEnergyBurned)).empty());
    EXPECT_EQ(screen->activeEnergyEntryItem()->numberValue(), 200.0);
    std::dynamic_pointer_cast<TKAlertController>(screen->presentedViewController())->_tapActionWithTitle("OK");
    ASSERT_TRUE(KZEntryRunUntil([&] { return !screen->presentedViewController(); }));

    // Changes the energy from 200 to 250 and adds a distance that the first attempt did not have.
    // Objects kept from that attempt would show up below as the old numbers or as a second
    // workout.
    type(screen->activeEnergyEntryItem(), "\b\b\b250");
    type(screen->distanceEntryItem(), "2");
    tapAdd(screen);
    EXPECT_FALSE(screenIsShown());
    const auto workouts = storedSamples(QSObjectType::workoutType());
    ASSERT_EQ(workouts.size(), 1u);
    auto workout = std::static_pointer_cast<const QSWorkout>(workouts[0]);
    EXPECT_DOUBLE_EQ(workout->totalEnergyBurned()->doubleValueForUnit(QSUnit::kilocalorieUnit()), 250);
    ASSERT_TRUE(workout->totalDistance());
    const auto energy
        = storedSamples(QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierActiveEnergyBurned));
    ASSERT_EQ(energy.size(), 1u);
    EXPECT_DOUBLE_EQ(valueIn(energy[0], "kcal"), 250);
    EXPECT_EQ(
        storedSamples(QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierDistanceWalkingRunning)).size(),
        1u);
}

// KZ_ENTRY_PNG_DIR=/some/folder kz_entry_tests --gtest_filter='*Pictures*' writes each screen filled in.
TEST_F(KZAddDataScreenTest, PicturesOfTheFilledInScreens)
{
    const char* folder = std::getenv("KZ_ENTRY_PNG_DIR");
    // Returns from the test and reports it as skipped, so ordinary runs write no files.
    if (!folder) GTEST_SKIP() << "KZ_ENTRY_PNG_DIR not set";
    useLocale(std::getenv("KZ_ENTRY_LOCALE") ? std::getenv("KZ_ENTRY_LOCALE") : "en_US");
    auto shoot = [&](const std::shared_ptr<KZAddDataViewController>& screen, const std::string& name) {
        // The layout must have settled before the picture is taken, or the values just typed might
        // not be in place.
        window->layoutIfNeeded();
        ASSERT_TRUE(KZEntryRunUntil([&] { return !window->needsLayout(); }));
        ASSERT_TRUE(window->renderImage(2)->writePNGToFile(std::filesystem::path(folder) / (name + ".png")));
        // Closes the screen without saving and waits until it is gone, so the next picture shows
        // only its own screen.
        screen->cancelButtonTapped();
        ASSERT_TRUE(KZEntryRunUntil([&] { return !screenIsShown(); }));
    };
    auto weight = open<KZDataUnitAddDataViewController>(22);
    type(weight->valueEntryItem(), "152.4");
    shoot(weight, "add-weight");
    auto pressure = open<KZBloodPressureAddDataViewController>(13);
    type(pressure->systolicEntryItem(), "118");
    type(pressure->diastolicEntryItem(), "76");
    shoot(pressure, "add-blood-pressure");
    auto workout = open<KZWorkoutAddDataViewController>(72);
    lastAnHour(workout);
    type(workout->activeEnergyEntryItem(), "420");
    type(workout->distanceEntryItem(), "3.8");
    shoot(workout, "add-workout");
    auto sleep = open<KZCategoryAddDataViewController>(58);
    shoot(sleep, "add-sleep-analysis");
    auto height = open<KZHeightAddDataViewController>(3);
    shoot(height, "add-height");
}

TEST_F(KZAddDataScreenTest, TheDaylightSavingChoiceShowsOnTheScreens)
{
    useLocale("en_US");
    // Set before the screens open, because the date below is ambiguous only in a zone that puts
    // its clocks back at that time.
    BSTimeZone::setDefaultTimeZone(BSTimeZone::timeZoneWithName("America/New_York"));
    // 05:30 UTC on 1 November 2026 is 1:30 EDT; 1:30 comes again an hour later in EST.
    const BSDate repeated = BSDate::dateWithTimeIntervalSince1970(1793511000);
    // Takes the date item separately, so the same steps serve a single date and one end of a
    // range.
    auto check
        = [&](const std::shared_ptr<KZAddDataViewController>& screen, const KZAddDataManualEntryItemRef& dateItem) {
              dateItem->setValue(repeated);
              // Looked up straight after setValue, so the sheet has to be presented within that
              // call.
              auto sheet = std::dynamic_pointer_cast<TKAlertController>(screen->presentedViewController());
              ASSERT_TRUE(sheet);
              EXPECT_EQ(sheet->preferredStyle(), TKAlertControllerStyleActionSheet);
              // Cancel is one of the three; the other two leave one for each of the two times that
              // read 1:30.
              EXPECT_EQ(sheet->actions().size(), 3u);
              sheet->_tapActionWithTitle("Cancel");
              ASSERT_TRUE(KZEntryRunUntil([&] { return !screen->presentedViewController(); }));
              screen->cancelButtonTapped();
              ASSERT_TRUE(KZEntryRunUntil([&] { return !screenIsShown(); }));
          };
    // One screen with a single date and one with a range, as the question has to come up for both
    // kinds of item.
    auto mucus = open<KZCategoryAddDataViewController>(77);
    check(mucus, mucus->dateEntryItem());
    auto workout = open<KZWorkoutAddDataViewController>(72);
    check(workout,
        std::static_pointer_cast<_KZTwoPartDateRangeManualEntryItem>(workout->dateRangeEntryItem())->startItem());
}
