/*
 * Checks what the current-value and most-recent-date providers make of particular samples: which
 * day they total, which samples they leave out, which date they report and how the value reads as
 * text. Tests save samples into the fixture's store and poll a provider until the expected value
 * appears, since fetches finish asynchronously and a read starts them. One test asks a provider
 * directly for its query range instead. Dates are built from a day of March 2026, and the clock
 * stands at 15:00 on the 10th until a test advances it.
 */
#include "KZCumulativeSumCurrentValueDataProvider.h"
#include "KZDataProviderNoDataCurrentValue.h"
#include "KZLastUpdatedTimeCurrentValueDataProvider.h"
#include "KZLastUpdatedTimeDataProviderCurrentValue.h"
#include "KZMostRecentDateSecondaryValueDataProvider.h"
#include "KZMostRecentTimePeriodCurrentValueDataProvider.h"
#include "KZMostRecentValueDataProvider.h"
#include "KZProviderTestSupport.h"
#include "KZSleepCurrentValueDataProvider.h"
#include "QSCategorySample.h"
#include "QSMetadata.h"
#include "QSQuantitySample.h"
#include "QSUnitController.h"
#include "QSWorkout.h"
#include "src/_KZMostRecentDateSecondaryValueDataProviderValue.h"

namespace {

// A zero-width space, expected between a number and its unit. It cannot be seen in test output.
const std::string gap = "\u200B";

class KZCurrentValueProvidersTest : public KZProviderStoreTest {
protected:
    // A null value reads "(none)", which keeps it apart from the no-data object, whose text is "No
    // Data".
    [[nodiscard]] std::string text(const KZDataProviderValueRef& value, int64_t identifier) const
    {
        if (!value) return "(none)";
        return value->attributedStringWithDataUnit(dataUnit(identifier), manager->unitController(), nullptr, nullptr)
            .string();
    }
    // Drives the run loop until the provider's current value reads `expected`.
    template <class Provider>
    bool currentValueReads(Provider& provider, int64_t identifier, const std::string& expected)
    {
        // The value is read anew at each poll, so a fetch that an invalidation left pending is
        // started here.
        return BSRunLoop::main().runUntil([&] { return text(provider.currentValue(), identifier) == expected; }, 5);
    }
    // The sample has no length: start and end are the same date, which is also the date the value
    // is expected to report.
    static QSObjectRef weight(double kilograms, const BSDate& date)
    {
        return QSQuantitySample::quantitySampleWithType(
            QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBodyMass),
            QSQuantity(QSUnit::gramUnitWithMetricPrefix(QSMetricPrefixKilo), kilograms), date, date);
    }
    // A null metadata argument is replaced by an empty dictionary, so callers can leave it out.
    static QSObjectRef category(
        const char* identifier, int64_t value, const BSDate& start, const BSDate& end, BSValue metadata = BSValue())
    {
        return QSCategorySample::categorySampleWithType(QSObjectType::categoryTypeForIdentifier(identifier), value,
            start, end, metadata.isNull() ? BSValue::dictionary() : std::move(metadata));
    }
};

TEST_F(KZCurrentValueProvidersTest, MostRecentValueFollowsTheStoreTheUnitAndTheDay)
{
    auto provider = KZPortraitDataProvider::create<KZMostRecentValueDataProvider>(manager, dataUnit(22));
    auto observer = std::make_shared<KZCountingProviderObserver>();
    provider->addObserver(observer);

    // No data.
    ASSERT_TRUE(currentValueReads(*provider, 22, "No Data"));
    // The text alone would not show the class: with nothing stored, the provider hands out the
    // no-data object, not null.
    EXPECT_TRUE(std::dynamic_pointer_cast<KZDataProviderNoDataCurrentValue>(provider->currentValue()));

    // One sample, then a newer one, both through the store-change fan-out.
    save({weight(70, at(10, 9))});
    ASSERT_TRUE(currentValueReads(*provider, 22, "154.3" + gap + "lb"));
    EXPECT_EQ(provider->currentValue()->date(), at(10, 9));
    save({weight(80, at(10, 12))});
    ASSERT_TRUE(currentValueReads(*provider, 22, "176.4" + gap + "lb"));

    // A unit preference change tells the observers; the stored value is shown in the new unit.
    const int calls = observer->calls;
    // Goes through the unit controller, which has to post the change itself; nothing is saved, so
    // a new text can come only from formatting.
    manager->unitController()->updatePreferredUnit(QSUnit::gramUnitWithMetricPrefix(QSMetricPrefixKilo), dataUnit(22));
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return observer->calls > calls; }, 5));
    // Read without waiting for a fetch: the unit is applied when the text is made, so the 80 kg
    // already held are enough.
    EXPECT_EQ(text(provider->currentValue(), 22), "80.0" + gap + "kg");

    // A sample of tomorrow is not current until the day changes.
    save({weight(90, at(11, 8))});
    // The fan-out invalidates; the refetch waits for the next read.
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return observer->calls > calls + 1; }, 5));
    // The wait above matters: the text was 80.0 kg before the save too, so without it this check
    // could pass before the new sample had been noticed.
    ASSERT_TRUE(currentValueReads(*provider, 22, "80.0" + gap + "kg"));
    const int beforeMidnight = observer->calls;
    // From 15:00, 18 hours lead past midnight and past the 08:00 sample, which then belongs to the
    // current day.
    BSClock::advance(18 * 3600); // 11 March, 09:00
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return observer->calls > beforeMidnight; }, 5));
    ASSERT_TRUE(currentValueReads(*provider, 22, "90.0" + gap + "kg"));
}

TEST_F(KZCurrentValueProvidersTest, CumulativeSumIsTheTotalOfTheLatestSamplesDay)
{
    auto steps = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierStepCount);
    auto sample = [&](double count, const BSDate& start) {
        return QSQuantitySample::quantitySampleWithType(
            steps, QSQuantity(QSUnit::countUnit(), count), start, start + 600);
    };
    // Nothing is stored for today, the 10th. The latest sample is on the 7th, so that day is
    // totalled: 1000 + 500 = 1500, and the 400 steps of the 6th stay out.
    save({sample(400, at(6, 10)), sample(1000, at(7, 9)), sample(500, at(7, 18))});
    auto provider = KZPortraitDataProvider::create<KZCumulativeSumCurrentValueDataProvider>(manager, dataUnit(7));
    ASSERT_TRUE(currentValueReads(*provider, 7, "1,500" + gap + "steps"));
    // The date is the end of the day's last sample: 18:00 plus its 600 seconds is 18:10.
    EXPECT_EQ(provider->currentValue()->date(), at(7, 18, 10));
}

TEST_F(KZCurrentValueProvidersTest, MostRecentTimePeriodTotalsTheDayOnce)
{
    const char* mindful = QSCategoryTypeIdentifierMindfulSession;
    auto provider
        = KZPortraitDataProvider::create<KZMostRecentTimePeriodCurrentValueDataProvider>(manager, dataUnit(90));
    // A session of no length totals 0 seconds: no data.
    save({category(mindful, 0, at(10, 7), at(10, 7))});
    ASSERT_TRUE(currentValueReads(*provider, 90, "No Data"));
    // Overlapping sessions count once: 08:00-08:20.
    save({category(mindful, 0, at(10, 8), at(10, 8, 10)), category(mindful, 0, at(10, 8, 5), at(10, 8, 20))});
    // The sessions are 10 and 15 minutes long and share 08:05 to 08:10. Adding the lengths would
    // give 25; the covered time is 20.
    ASSERT_TRUE(currentValueReads(*provider, 90, "20" + gap + "min"));
}

TEST_F(KZCurrentValueProvidersTest, NoonBasedDayOfATimePeriod)
{
    // Sleep analysis is charted from noon.
    auto provider
        = KZPortraitDataProvider::create<KZMostRecentTimePeriodCurrentValueDataProvider>(manager, dataUnit(58));
    // The ranges below hold only for a data unit whose day starts at noon, so the test stops here
    // if that rule changes.
    ASSERT_TRUE(dataUnit(58)->chartingRules()->shouldStartDayAtNoon());
    auto afternoon = provider->_queryDateRangeFromSampleDate(at(9, 14));
    EXPECT_EQ(afternoon.minValue(), at(9, 12));
    EXPECT_EQ(afternoon.maxValue(), at(10, 12));
    // 11:00 lies before that day's noon, so it belongs to the day that began at noon on the 8th.
    auto morning = provider->_queryDateRangeFromSampleDate(at(9, 11));
    EXPECT_EQ(morning.minValue(), at(8, 12));
    EXPECT_EQ(morning.maxValue(), at(9, 12));
    // Never past the date cache's current noon-based day, which ends at today's noon.
    auto today = provider->_queryDateRangeFromSampleDate(at(10, 14));
    EXPECT_EQ(today.minValue(), at(9, 12));
    EXPECT_EQ(today.maxValue(), at(10, 12));
    // A calendar-day data unit keeps midnight days.
    auto mindful
        = KZPortraitDataProvider::create<KZMostRecentTimePeriodCurrentValueDataProvider>(manager, dataUnit(90));
    auto day = mindful->_queryDateRangeFromSampleDate(at(9, 14));
    EXPECT_EQ(day.minValue(), at(9, 0));
    // The upper bound is the next midnight, not the last second of the day.
    EXPECT_EQ(day.maxValue(), at(10, 0));
}

TEST_F(KZCurrentValueProvidersTest, SleepIsLastNightWithoutAwakeSamples)
{
    const char* sleep = QSCategoryTypeIdentifierSleepAnalysis;
    auto provider = KZPortraitDataProvider::create<KZSleepCurrentValueDataProvider>(manager, dataUnit(58));
    // Saved first and alone, to show that awake time by itself does not produce a sleep value.
    save({category(sleep, QSCategoryValueSleepAnalysisAwake, at(10, 6, 30), at(10, 7))});
    ASSERT_TRUE(currentValueReads(*provider, 58, "No Data"));
    save({category(sleep, QSCategoryValueSleepAnalysisAsleep, at(9, 23), at(10, 6, 30))});
    // 23:00 to 06:30 is 7 and a half hours. The awake half hour after it would make 8 if it were
    // counted.
    ASSERT_TRUE(currentValueReads(*provider, 58, "7hr 30min"));
    // The date follows the sleep, too: the awake sample ends later, at 07:00.
    EXPECT_EQ(provider->currentValue()->date(), at(10, 6, 30));
}

TEST_F(KZCurrentValueProvidersTest, LastUpdatedTimeMakesAFreshValueOnEveryRead)
{
    auto provider = KZPortraitDataProvider::create<KZLastUpdatedTimeCurrentValueDataProvider>(manager, dataUnit(22));
    // The first read comes before the run loop has turned, and it already returns the no-data
    // object rather than null.
    EXPECT_TRUE(std::dynamic_pointer_cast<KZDataProviderNoDataCurrentValue>(provider->currentValue()));
    save({weight(70, at(10, 9, 41))});
    ASSERT_TRUE(BSRunLoop::main().runUntil(
        [&] {
            return std::dynamic_pointer_cast<KZLastUpdatedTimeDataProviderCurrentValue>(provider->currentValue())
                != nullptr;
        },
        5));
    auto first = provider->currentValue();
    // This compares pointers. Because `first` still holds its object, the second read cannot reuse
    // the same address.
    EXPECT_NE(first, provider->currentValue());
    EXPECT_EQ(first->date(), at(10, 9, 41));
    EXPECT_EQ(text(first, 22), "9:41\u202FAM");
    EXPECT_EQ(first->contextualDescriptionWithDateCache(manager->dateCache()), "Last Updated");
}

TEST_F(KZCurrentValueProvidersTest, WorkoutsHaveNoValueButHaveLoaded)
{
    save({QSWorkout::workoutWithActivityType(QSWorkoutActivityTypeRunning, at(10, 7), at(10, 8))});
    auto provider = KZPortraitDataProvider::create<KZMostRecentValueDataProvider>(manager, dataUnit(72));
    // The value stays null for workouts, so it cannot tell when the fetch is done; hasLoadedData
    // can, and asking it also starts the fetch.
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return provider->hasLoadedData(); }, 5));
    EXPECT_EQ(provider->currentValue(), nullptr);
}

TEST_F(KZCurrentValueProvidersTest, MostRecentDateOfEvents)
{
    const char* ovulation = QSCategoryTypeIdentifierOvulationTestResult;
    auto tests = KZPortraitDataProvider::create<KZMostRecentDateSecondaryValueDataProvider>(manager, dataUnit(78));
    save({category(ovulation, 1, at(8, 9), at(8, 9))});
    // Waits for the load, because the no-data caption checked below has to come from the stored
    // negative test and not from a provider that has yet to fetch.
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return tests->hasLoadedData(); }, 5));
    auto line = tests->secondaryValue();
    ASSERT_TRUE(line);
    const auto textOf = [&](const KZDataProviderValueRef& value) { return text(value, 78); };
    // Only negative tests: the caption with the no-data text, after the marker.
    EXPECT_NE(textOf(line).find("Last Positive: No Data"), std::string::npos);
    // The marker is an attachment in the first run. It is part of the string, which is why the
    // captions are searched for and not compared as a whole.
    EXPECT_EQ(
        line->attributedStringWithDataUnit(nullptr, nullptr, nullptr, nullptr).runs().front().attachment.has_value(),
        true);
    // The positive test of the 6th is older than the negative one of the 8th, so 3/6/26 shows that
    // results are filtered before the latest is taken.
    save({category(ovulation, 2, at(6, 9), at(6, 9))});
    ASSERT_TRUE(BSRunLoop::main().runUntil(
        [&] { return textOf(tests->secondaryValue()).find("Last Positive: 3/6/26") != std::string::npos; }, 5));

    // Cycle starts count only with the metadata set to yes.
    auto cycle = KZPortraitDataProvider::create<KZMostRecentDateSecondaryValueDataProvider>(manager, dataUnit(80));
    BSValue yes = BSValue::dictionary();
    yes.set(QSMetadataKeyMenstrualCycleStart, BSValue(true));
    BSValue no = BSValue::dictionary();
    no.set(QSMetadataKeyMenstrualCycleStart, BSValue(false));
    // The later sample is marked false. If the mark were ignored, the date would be the 5th and
    // not the 3rd.
    save({category(QSCategoryTypeIdentifierMenstrualFlow, 2, at(3, 9), at(3, 9), yes),
        category(QSCategoryTypeIdentifierMenstrualFlow, 2, at(5, 9), at(5, 9), no)});
    ASSERT_TRUE(BSRunLoop::main().runUntil(
        [&] {
            // The value can still be null while the first fetch runs, so it is checked before its
            // date is read.
            auto value = cycle->secondaryValue();
            return value && value->date() == at(3, 9);
        },
        5));
    EXPECT_NE(text(cycle->secondaryValue(), 80).find("Start of Cycle: 3/3/26"), std::string::npos);

    // Outside the table: the bare date, no marker.
    auto weights = KZPortraitDataProvider::create<KZMostRecentDateSecondaryValueDataProvider>(manager, dataUnit(22));
    save({weight(70, at(10, 9))});
    // The whole text is compared here, so a caption or marker in front of the date would fail the
    // test.
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return text(weights->secondaryValue(), 22) == "3/10/26"; }, 5));
    EXPECT_EQ(_KZMostRecentDateSecondaryValueDataProviderValue::_markerImage(),
        _KZMostRecentDateSecondaryValueDataProviderValue::_markerImage());
}

} // namespace
