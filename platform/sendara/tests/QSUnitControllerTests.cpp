/*
 * Units chosen for data units are checked from the regional default, through a stored preference,
 * to the names, ranges and axis factors shown to the user. Each test builds its controller on a
 * store made from its own QSSendaraTestProfile, and two stores of one profile share the saved
 * choices. Where a result depends on the region, a LocaleOverride fixes the locale for its scope.
 */
#include "QSUnitController.h"

#include "BSLocale.h"
#include "QSDataUnitController.h"
#include "QSSendaraTestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace {

QSDataUnitRef dataUnit(int64_t identifier)
{
    // The numbers used in these tests are identifiers in the shared controller; the notification
    // test ties 22 to body mass and 13 to blood pressure.
    return QSDataUnitController::sharedInstance()->dataUnitWithIdentifier(identifier);
}

// Sets the process-wide locale for one scope. The destructor clears the override and does not
// restore an earlier one, so nested instances would lose the outer locale.
struct LocaleOverride {
    explicit LocaleOverride(const char* identifier) { BSLocale::setCurrentLocaleOverride(std::string(identifier)); }
    ~LocaleOverride() { BSLocale::setCurrentLocaleOverride(std::nullopt); }
};

} // namespace

TEST(QSUnitController, DefaultUnitsFollowTheRegion)
{
    QSSendaraTestProfile profile;
    // One controller serves all three locales, which shows that a default follows the current
    // locale at each call and is not fixed at creation.
    const auto controller = QSUnitController::create(profile.makeStore());
    {
        LocaleOverride locale("en_US");
        EXPECT_EQ(controller->unitForDataUnit(dataUnit(22))->unitString(), QSUnit::poundUnit().unitString());
        EXPECT_EQ(*controller->unitForDataUnit(dataUnit(11)), QSUnit::unitFromString("mg/dL"));
    }
    {
        LocaleOverride locale("de_DE");
        EXPECT_EQ(*controller->unitForDataUnit(dataUnit(22)), QSUnit::unitFromString("kg"));
        EXPECT_EQ(*controller->unitForDataUnit(dataUnit(3)), QSUnit::unitFromString("cm"));
    }
    {
        LocaleOverride locale("en_GB");
        EXPECT_EQ(*controller->unitForDataUnit(dataUnit(22)), QSUnit::unitFromString("st"));
    }
    EXPECT_FALSE(controller->unitForDataUnit(dataUnit(58))); // a category type has no unit
    EXPECT_EQ(*controller->unitForDataUnit(dataUnit(13)), QSUnit::millimeterOfMercuryUnit());
}

TEST(QSUnitController, PreferredUnitPersistsInANewStoreAndReachesObserversWithItsTypes)
{
    QSSendaraTestProfile profile;
    // The default for body mass is kilograms here, so reading pounds back later can only come from
    // the stored preference.
    LocaleOverride locale("de_DE");
    const auto controller = QSUnitController::create(profile.makeStore());
    std::vector<std::set<std::string>> announced;
    // The handler captures a local vector by reference, so the observer is removed before the test
    // ends. The count is checked without any wait, so both notifications must arrive before the
    // updates return.
    const auto token = BSNotificationCenter::defaultCenter().addObserver(
        QSUnitControllerUnitPreferencesDidChangeNotification, nullptr, [&](const BSNotification& notification) {
            // A set makes the comparison independent of the order in which the types are listed.
            std::set<std::string> types;
            for (const BSValue& type :
                notification.userInfo().get(QSUnitControllerUnitPreferenceChangedKey).requireArray()) {
                types.insert(type.stringValue());
            }
            announced.push_back(types);
        });

    controller->updatePreferredUnit(QSUnit::poundUnit(), dataUnit(22));
    controller->updatePreferredUnit(QSUnit::unitFromString("kPa"), dataUnit(13));
    BSNotificationCenter::defaultCenter().removeObserver(token);

    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced[0], (std::set<std::string>{QSQuantityTypeIdentifierBodyMass}));
    // One change to the blood pressure data unit announces three types: the correlation and both
    // of its quantities.
    EXPECT_EQ(announced[1],
        (std::set<std::string>{QSCorrelationTypeIdentifierBloodPressure, QSQuantityTypeIdentifierBloodPressureSystolic,
            QSQuantityTypeIdentifierBloodPressureDiastolic}));
    EXPECT_EQ(*controller->unitForDataUnit(dataUnit(22)), QSUnit::poundUnit());

    // A controller on a new store of the same profile reads the choices back.
    const auto later = QSUnitController::create(profile.makeStore());
    EXPECT_EQ(*later->unitForDataUnit(dataUnit(22)), QSUnit::poundUnit());
    EXPECT_EQ(*later->unitForDataUnit(dataUnit(13)), QSUnit::unitFromString("kPa"));
    // No choice was stored for this one, so it still gets its default.
    EXPECT_EQ(*later->unitForDataUnit(dataUnit(6)), QSUnit::unitFromString("count/min"));

    // And a controller alive at the time of a change follows it.
    controller->updatePreferredUnit(QSUnit::unitFromString("st"), dataUnit(22));
    // The change was made through the other controller, so this one must not keep answering with
    // the pounds it read earlier.
    EXPECT_EQ(*later->unitForDataUnit(dataUnit(22)), QSUnit::unitFromString("st"));
}

TEST(QSUnitController, UnitThatDoesNotFitIsRefused)
{
    QSSendaraTestProfile profile;
    const auto controller = QSUnitController::create(profile.makeStore());
    // Kilometres measure length and cannot express body mass. In the next check kilograms are a
    // valid unit, but the data unit is a category type and takes none.
    EXPECT_THROW(controller->updatePreferredUnit(QSUnit::unitFromString("km"), dataUnit(22)), std::invalid_argument);
    EXPECT_THROW(controller->updatePreferredUnit(QSUnit::unitFromString("kg"), dataUnit(58)), std::invalid_argument);
}

TEST(QSUnitController, DisplayNamesShortLongAndAgreeingWithTheNumber)
{
    QSSendaraTestProfile profile;
    LocaleOverride locale("en_US");
    const auto controller = QSUnitController::create(profile.makeStore());
    EXPECT_EQ(controller->localizedDisplayNameForUnit(QSUnit::unitFromString("kg")), "kg");
    EXPECT_EQ(controller->localizedLongDisplayNameForUnit(QSUnit::unitFromString("kg")), "kilograms");
    // Passing a number selects the long name and its grammatical form: 1 gives the singular, 2 the
    // plural. Without a number the short name is returned.
    EXPECT_EQ(controller->localizedDisplayNameForUnit(QSUnit::unitFromString("kg"), 1), "kilogram");
    EXPECT_EQ(controller->localizedDisplayNameForUnit(QSUnit::unitFromString("kg"), 2), "kilograms");
    EXPECT_EQ(controller->localizedDisplayNameForUnit(QSUnit::unitFromString("count/min")), "BPM");
    EXPECT_EQ(controller->localizedDisplayNameForDataUnit(dataUnit(7), 1), "step");
    EXPECT_EQ(controller->localizedDisplayNameForDataUnit(dataUnit(7), 8000), "steps");
    // No unit is passed, so the name comes from the unit in force for the data unit, pounds under
    // en_US.
    EXPECT_EQ(controller->localizedDisplayNameForDataUnit(dataUnit(22)), "lb");
}

TEST(QSUnitController, DisplayRangesAvailableUnitsAndAxisScale)
{
    QSSendaraTestProfile profile;
    const auto controller = QSUnitController::create(profile.makeStore());
    const auto range = controller->displayRangeForDataUnit(dataUnit(6));
    ASSERT_TRUE(range);
    EXPECT_EQ(range->maxValue()->doubleValueForUnit(QSUnit::unitFromString("count/min")), 300);
    EXPECT_FALSE(controller->displayRangeForDataUnit(dataUnit(22)));
    // A stored 0.5 is labelled 50 on the axis; body mass keeps a factor of 1.
    EXPECT_DOUBLE_EQ(controller->scaleFactorForYAxisLabeling(dataUnit(10)), 100); // percent stored as fraction
    EXPECT_DOUBLE_EQ(controller->scaleFactorForYAxisLabeling(dataUnit(22)), 1);
    const auto units = QSUnitControllerAvailableUnitsForDataUnit(dataUnit(22));
    EXPECT_EQ(units.size(), 3u);
    // A category type yields an empty list here, while updatePreferredUnit throws for it.
    EXPECT_TRUE(QSUnitControllerAvailableUnitsForDataUnit(dataUnit(58)).empty());
}
