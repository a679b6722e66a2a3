/*
 * Checks single data units: how they are built from a dictionary, compared, and asked for charting
 * rules, precision and names. Most tests read known units from the shared controller by
 * identifier, while the first ones build their own from small dictionaries. The last test drives
 * the wheelchair setting from a health store through a characteristic cache to the controller, and
 * has to leave that shared controller as it found it.
 */
#include "QSDataUnit.h"

#include "BSRunLoop.h"
#include "QSCharacteristics.h"
#include "QSDataUnitController.h"
#include "QSSendaraTestSupport.h"
#include "TKImage.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

// A data unit that names itself, the way demo screens make their own.
class FakeDataUnit final : public QSDataUnit {
public:
    FakeDataUnit()
        : QSDataUnit(BSValue::dictionary())
    {
    }
    [[nodiscard]] std::string displayName() const override { return "Fake"; }
};

} // namespace

TEST(QSDataUnit, EmptyDictionaryMakesASubclassableDataUnit)
{
    const FakeDataUnit fake;
    EXPECT_EQ(fake.displayName(), "Fake");
    // Missing fields fall back to neutral values: identifier 0, no types, no options. The charting
    // rules object exists even so, which lets callers use it without a null check.
    EXPECT_EQ(fake.dataUnitIdentifier(), 0);
    EXPECT_FALSE(fake.objectType());
    EXPECT_FALSE(fake.sampleType());
    EXPECT_EQ(fake.presentationOptionsForTimeScope(2), 0u);
    EXPECT_EQ(fake.chartingRules()->chartStyleForTimeScope(2), 0);
    EXPECT_FALSE(fake.anyPortraitChartDefinition());
}

TEST(QSDataUnit, EqualityAndHashFollowIdentifierAndType)
{
    const auto controller = QSDataUnitController::sharedInstance();
    // Only identifier, type and category are given, far less than the catalogue's entry for 22,
    // which shows that equality does not look at names, units or charting.
    const BSValue entry = BSValue::dictionary(
        {{"identifier", BSValue(22)}, {"type", BSValue(QSQuantityTypeIdentifierBodyMass)}, {"category", BSValue(6)}});
    const auto copy = QSDataUnit::initFromDictionary(entry);
    EXPECT_TRUE(copy->isEqual(*controller->dataUnitWithIdentifier(22)));
    EXPECT_EQ(copy->hash(), controller->dataUnitWithIdentifier(22)->hash());
    EXPECT_FALSE(copy->isEqual(*controller->dataUnitWithIdentifier(6)));
    // The hash and equality functors look at the data units behind the pointers, so a separate
    // object for the same unit is found. With the default functors for shared pointers the lookup
    // would fail.
    std::unordered_set<QSDataUnitRef, QSDataUnitRefHash, QSDataUnitRefEqual> set{
        controller->dataUnitWithIdentifier(22)};
    EXPECT_TRUE(set.contains(copy));
}

TEST(QSDataUnit, MalformedFieldsAreRefused)
{
    // A field may be left out, as the empty dictionary above shows, but a field that is present
    // must be usable. Each case spoils one: text as an identifier, two presentation values, an
    // unknown interval, an unknown unit, a scale of zero, and finally something that is not a
    // dictionary.
    const BSValue cases[] = {
        BSValue::dictionary({{"identifier", BSValue("one")}}),
        BSValue::dictionary({{"presentation", BSValue::array({BSValue(1), BSValue(2)})}}),
        BSValue::dictionary({{"charting", BSValue::dictionary({{"intervals", BSValue("1 fortnight")}})}}),
        BSValue::dictionary(
            {{"units", BSValue::dictionary({{"preferred", BSValue::dictionary({{"metric", BSValue("furlongs")}})}})}}),
        BSValue::dictionary({{"clientValueScale", BSValue(0)}}),
        BSValue(42),
    };
    for (const auto& entry : cases) {
        EXPECT_THROW((void)QSDataUnit::initFromDictionary(entry), std::invalid_argument) << entry.description();
    }
}

TEST(QSDataUnit, CatalogueFactsOfSleepBloodPressureAndPercentages)
{
    const auto controller = QSDataUnitController::sharedInstance();
    const auto sleep = controller->dataUnitWithIdentifier(58);
    EXPECT_TRUE(sleep->chartingRules()->shouldStartDayAtNoon());
    EXPECT_TRUE(sleep->chartingRules()->shouldHideAverageLine());
    EXPECT_EQ(sleep->chartingRules()->chartStyleForTimeScope(2), QSDataUnitChartStyleDailySleep);
    EXPECT_TRUE(sleep->chartingPredicateForTimeScope(2));
    // A time scope without a predicate gives an empty result, not an exception.
    EXPECT_FALSE(sleep->chartingPredicateForTimeScope(9));
    EXPECT_EQ(sleep->chartingRules()->intervalComponentsForTimeScope(0).month(), 1);
    EXPECT_EQ(sleep->chartingRules()->intervalComponentsForTimeScope(3).hour(), 1);

    const auto bloodPressure = controller->dataUnitWithIdentifier(13);
    EXPECT_TRUE(bloodPressure->isBloodPressure());
    EXPECT_NE(bloodPressure->presentationOptionsForTimeScope(2) & QSDataUnitPresentationOptionBloodPressure, 0u);
    // The unit's own type is a correlation, but the sample type for recording is the systolic
    // quantity.
    EXPECT_EQ(bloodPressure->recordSampleType()->identifier(), QSQuantityTypeIdentifierBloodPressureSystolic);
    EXPECT_EQ(bloodPressure->unitPreferenceTypes().size(), 3u);

    const auto oxygen = controller->dataUnitWithIdentifier(10);
    // The two conversions are inverses: 95 on the client side is 0.95 on the daemon side and comes
    // back as 95. Using the wrong direction would be off by a factor of 10,000.
    EXPECT_DOUBLE_EQ(oxygen->adjustedValueForClientValue(95), 0.95);
    EXPECT_DOUBLE_EQ(oxygen->adjustedValueForDaemonValue(0.95), 95);

    const auto steps = controller->dataUnitWithIdentifier(7);
    EXPECT_FALSE(steps->keywords().empty());
    EXPECT_TRUE(steps->dataUnitIcon());
    EXPECT_TRUE(steps->listIcon());
    EXPECT_FALSE(controller->dataUnitWithIdentifier(92)->canBecomeFavorite());
    EXPECT_TRUE(controller->dataUnitWithIdentifier(92)->isActivitySummary());
    EXPECT_TRUE(controller->dataUnitWithIdentifier(87)->isDocument());
}

TEST(QSDataUnitChartingRules, DecimalPrecisionRulesAndPortraitBounds)
{
    const auto controller = QSDataUnitController::sharedInstance();
    const auto height = controller->dataUnitWithIdentifier(3);
    // Precision depends on the unit shown: two decimals in metres and none in centimetres, so 1.75
    // m and 175 cm are equally exact.
    EXPECT_EQ(height->chartingRules()
                  ->allowedDecimalPrecisionRuleForUnit(QSUnit::unitFromString("m"))
                  ->maximumDecimalPrecision(),
        2);
    EXPECT_EQ(height->chartingRules()
                  ->allowedDecimalPrecisionRuleForUnit(QSUnit::unitFromString("cm"))
                  ->maximumDecimalPrecision(),
        0);

    // Two decimals by default, one from 10 and none from 100. The size is taken without its sign,
    // so -42 falls in the range from 10 and gets one decimal.
    const QSDecimalPrecisionRule rule(2, {{10, 1}, {100, 0}});
    EXPECT_EQ(rule.decimalPrecisionForValue(3.14159), 2);
    EXPECT_EQ(rule.decimalPrecisionForValue(-42), 1);
    EXPECT_EQ(rule.decimalPrecisionForValue(512), 0);
    EXPECT_EQ(*rule.numberFormatter()->stringFromNumber(3.14159, nullptr, nullptr), "3.14");
    EXPECT_EQ(*rule.numberFormatter()->stringFromNumber(512.4, nullptr, nullptr), "512");

    const auto weight = controller->dataUnitWithIdentifier(22);
    // The bounds are rounded outwards to tidy values: 71.3 to 74.8 becomes 71 to 75 with no
    // decimals, and 0.2 to 0.9 becomes 0.2 to 1.0 with one. When both ends are 0 the chart still
    // gets a height, from 0 to 1.
    const struct {
        double min, max, expectedMin, expectedMax;
        int64_t expectedPrecision;
    } cases[] = {
        {71.3, 74.8, 71, 75, 0},
        {70, 70, 60, 80, 0}, // one value gets room on both sides
        {0.2, 0.9, 0.2, 1.0, 1},
        {0, 0, 0, 1, 2},
    };
    for (const auto& c : cases) {
        double minimum = 0;
        double maximum = 0;
        // Starts at -1, which no case expects, so a call that leaves the precision unset is
        // noticed.
        int64_t precision = -1;
        weight->chartingRules()->adjustedBoundsForPortraitChartWithMin(
            c.min, c.max, &minimum, &maximum, &precision, QSUnit::unitFromString("kg"), 2);
        // Whatever the rounding, the data must stay inside the bounds, otherwise the chart would
        // cut off its own extremes.
        EXPECT_LE(minimum, c.min);
        EXPECT_GE(maximum, c.max);
        EXPECT_NEAR(minimum, c.expectedMin, 1e-9) << c.min << " " << c.max;
        EXPECT_NEAR(maximum, c.expectedMax, 1e-9) << c.min << " " << c.max;
        EXPECT_EQ(precision, c.expectedPrecision) << c.min << " " << c.max;
    }
    const auto rules = controller->dataUnitWithIdentifier(58)->chartingRules();
    EXPECT_EQ(rules->axisScalingRule()->kind(), QSAxisScalingRule::KindDuration);
    // Durations step in units of time: 8 hours over 5 is 5760 seconds and the step becomes 7200,
    // two hours. A plain range of 93 over 5 is 18.6 and the step becomes 25.
    EXPECT_DOUBLE_EQ(rules->axisScalingRule()->stepForRange(0, 8 * 3600, 5), 7200);
    EXPECT_DOUBLE_EQ(weight->chartingRules()->axisScalingRule()->stepForRange(0, 93, 5), 25);
}

TEST(QSDataUnitController, WheelchairUseSwitchesNamesAndIsAnnouncedOncePerChange)
{
    QSSendaraTestProfile profile;
    const auto store = profile.makeStore();
    const auto controller = QSDataUnitController::sharedInstance();
    const auto stand = controller->dataUnitWithIdentifier(75);
    // Kept as a copy, so the name can be compared after the controller has switched it.
    const std::string walkingName = stand->displayName();
    int announcements = 0;
    const auto token
        = BSNotificationCenter::defaultCenter().addObserver(QSDataUnitControllerDataUnitStringValuesChangedNotification,
            controller.get(), [&](const BSNotification&) { ++announcements; });
    const auto cache = _QSWheelchairUseCharacteristicCache::cacheWithHealthStore(store);
    // The cache is loaded before it is handed over, so the first known value is already in place
    // and setting it announces nothing.
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return cache->hasLoaded(); }, 5));
    controller->setWheelchairUseCharacteristicCache(cache);
    EXPECT_FALSE(controller->isWheelchairUser());
    EXPECT_EQ(announcements, 0);

    BSErrorRef error;
    ASSERT_TRUE(store->_setWheelchairUse(QSWheelchairUseYes, &error));
    // The new value travels from the store through the cache to the controller, so the test waits
    // for it on the run loop.
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return controller->isWheelchairUser(); }, 5));
    EXPECT_NE(stand->displayName(), walkingName);
    EXPECT_EQ(announcements, 1);
    controller->wheelchairUsageDidChange(true); // no change, no announcement
    EXPECT_EQ(announcements, 1);
    // Tells the controller directly, without touching the store. This also puts the walking names
    // back for the tests that follow.
    controller->wheelchairUsageDidChange(false);
    EXPECT_EQ(stand->displayName(), walkingName);
    EXPECT_EQ(announcements, 2);
    // The controller is shared by the whole process. The observer captures a local counter and the
    // cache belongs to this test's store, so both must be detached before they go.
    BSNotificationCenter::defaultCenter().removeObserver(token);
    controller->setWheelchairUseCharacteristicCache(nullptr);
}
