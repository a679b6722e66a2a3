/*
 * Runs five current-value providers through the same sequence of events and compares the text
 * shown after each step. A table row supplies a factory, two samples and two expected texts; the
 * one parameterized test saves the samples into the fixture's store and polls the provider on the
 * main run loop until the text appears. An observer counts notifications, which is how the test
 * tells an invalidation from the later delivery of a refetched value. The steps build on one
 * another: the second text presumes that both samples are stored, and the day change presumes a
 * clock still at 15:00 on 10 March.
 */
#include "KZCumulativeSumCurrentValueDataProvider.h"
#include "KZLastUpdatedTimeCurrentValueDataProvider.h"
#include "KZMostRecentTimePeriodCurrentValueDataProvider.h"
#include "KZMostRecentValueDataProvider.h"
#include "KZProviderTestSupport.h"
#include "KZSleepCurrentValueDataProvider.h"
#include "QSCategorySample.h"
#include "QSQuantitySample.h"
#include "QSUnitController.h"

#include <functional>
#include <string>

namespace {

// The zero-width space between a number and its unit does not show in a failure message, so two
// texts that look alike can still differ by it.
const std::string gap = "\u200B";

// One current-value provider through its life: no data, one sample, a newer sample through the
// store-change fan-out, a unit-preference change and a day change.
struct KZLifecycleCase {
    const char* name;
    int64_t dataUnit;
    std::function<std::shared_ptr<KZPortraitDataProvider>(
        const std::shared_ptr<KZControllerManager>&, const QSDataUnitRef&)>
        make;
    // The first and the second sample (dates from the fixture's `at`).
    std::function<QSObjectRef(const std::function<BSDate(int64_t, int64_t, int64_t)>& at, bool second)> sample;
    std::string firstText;
    // Expected with both samples stored, so a totalling provider shows the sum here and not the
    // second sample alone: 100 and then 50 steps read 150.
    std::string secondText;
};

// Gives create<T> the same signature for every T, so that a table row can name its provider as a
// plain function.
template <class T>
std::shared_ptr<KZPortraitDataProvider> KZMake(
    const std::shared_ptr<KZControllerManager>& manager, const QSDataUnitRef& dataUnit)
{
    return KZPortraitDataProvider::create<T>(manager, dataUnit);
}

QSObjectRef KZQuantity(const char* identifier, const char* unit, double value, const BSDate& start, const BSDate& end)
{
    return QSQuantitySample::quantitySampleWithType(QSObjectType::quantityTypeForIdentifier(identifier),
        QSQuantity(QSUnit::unitFromString(unit), value), start, end);
}

QSObjectRef KZCategory(const char* identifier, int64_t value, const BSDate& start, const BSDate& end)
{
    return QSCategorySample::categorySampleWithType(
        QSObjectType::categoryTypeForIdentifier(identifier), value, start, end);
}

const KZLifecycleCase KZLifecycleCases[] = {
    {"MostRecentValue", 22, KZMake<KZMostRecentValueDataProvider>,
        [](const auto& at, bool second) {
            // Saved in kilograms but expected in pounds: 70 / 0.4536 is 154.3 and 80 / 0.4536 is
            // 176.4.
            return KZQuantity(QSQuantityTypeIdentifierBodyMass, "kg", second ? 80 : 70, at(10, second ? 12 : 9, 0),
                at(10, second ? 12 : 9, 0));
        },
        "154.3" + gap + "lb", "176.4" + gap + "lb"},
    {"CumulativeSum", 7, KZMake<KZCumulativeSumCurrentValueDataProvider>,
        [](const auto& at, bool second) {
            return KZQuantity(QSQuantityTypeIdentifierStepCount, "count", second ? 50 : 100, at(10, second ? 12 : 9, 0),
                at(10, second ? 12 : 9, 10));
        },
        "100" + gap + "steps", "150" + gap + "steps"},
    {"MostRecentTimePeriod", 90, KZMake<KZMostRecentTimePeriodCurrentValueDataProvider>,
        [](const auto& at, bool second) {
            // 10 minutes from 08:00, then 5 minutes from 09:00 on the same day: the total goes
            // from 10 to 15.
            return second ? KZCategory(QSCategoryTypeIdentifierMindfulSession, 0, at(10, 9, 0), at(10, 9, 5))
                          : KZCategory(QSCategoryTypeIdentifierMindfulSession, 0, at(10, 8, 0), at(10, 8, 10));
        },
        "10" + gap + "min", "15" + gap + "min"},
    {"Sleep", 58, KZMake<KZSleepCurrentValueDataProvider>,
        [](const auto& at, bool second) {
            // 23:00 to 05:00 is 6 hours across midnight, and 05:30 to 06:30 adds 1. The half hour
            // between the samples must not count, or the total would be 7 and a half.
            return second ? KZCategory(QSCategoryTypeIdentifierSleepAnalysis, QSCategoryValueSleepAnalysisAsleep,
                       at(10, 5, 30), at(10, 6, 30))
                          : KZCategory(QSCategoryTypeIdentifierSleepAnalysis, QSCategoryValueSleepAnalysisAsleep,
                              at(9, 23, 0), at(10, 5, 0));
        },
        "6" + gap + "hr", "7" + gap + "hr"},
    {"LastUpdatedTime", 22, KZMake<KZLastUpdatedTimeCurrentValueDataProvider>,
        [](const auto& at, bool second) {
            // The weight stays at 70 kg, so the text can change only through the sample's time.
            // Both texts have a narrow no-break space before AM or PM.
            return KZQuantity(
                QSQuantityTypeIdentifierBodyMass, "kg", 70, at(10, second ? 12 : 9, 0), at(10, second ? 12 : 9, 0));
        },
        "9:00\u202FAM", "12:00\u202FPM"},
};

class KZCurrentValueLifecycleTest : public KZProviderStoreTest, public ::testing::WithParamInterface<KZLifecycleCase> {
protected:
    [[nodiscard]] std::string text(KZPortraitDataProvider& provider) const
    {
        auto value = provider.currentValue();
        if (!value) return "(none)";
        return value->attributedStringWithDataUnit(provider.dataUnit(), manager->unitController(), nullptr, nullptr)
            .string();
    }
    bool reads(KZPortraitDataProvider& provider, const std::string& expected)
    {
        // Polling also drives the provider: a read after an invalidation is what starts the next
        // fetch.
        return BSRunLoop::main().runUntil([&] { return text(provider) == expected; }, 5);
    }
};

TEST_P(KZCurrentValueLifecycleTest, NoDataOneSampleNewSampleUnitChangeDayChange)
{
    const auto& c = GetParam();
    // The call is qualified because the local variable of the same name already hides the
    // fixture's function in its own initializer.
    auto dataUnit = KZProviderStoreTest::dataUnit(c.dataUnit);
    auto provider = c.make(manager, dataUnit);
    auto observer = std::make_shared<KZCountingProviderObserver>();
    provider->addObserver(observer);
    const auto at
        = [](int64_t day, int64_t hour, int64_t minute) { return KZProviderStoreTest::at(day, hour, minute); };

    ASSERT_TRUE(reads(*provider, "No Data")) << text(*provider);
    save({c.sample(at, false)});
    ASSERT_TRUE(reads(*provider, c.firstText)) << text(*provider);
    save({c.sample(at, true)});
    ASSERT_TRUE(reads(*provider, c.secondText)) << text(*provider);

    // A unit-preference change of the data unit's type tells the observers, without a refetch.
    int calls = observer->calls;
    BSValue types = BSValue::array();
    types.append(BSValue(dataUnit->sampleType()->identifier()));
    BSValue userInfo = BSValue::dictionary();
    userInfo.set(QSUnitControllerUnitPreferenceChangedKey, std::move(types));
    BSNotificationCenter::defaultCenter().post(
        QSUnitControllerUnitPreferencesDidChangeNotification, std::move(userInfo));
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return observer->calls > calls; }, 5));
    // Only the notification was posted and no preferred unit was changed, so the text has to stay
    // as it was.
    EXPECT_EQ(text(*provider), c.secondText);

    // The day change comes through the date cache: the value is fetched again.
    calls = observer->calls;
    BSClock::advance(10 * 3600); // 11 March, 01:00
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return observer->calls > calls; }, 5));
    (void)provider->currentValue();
    // The first call after the clock moved was the invalidation. The read above starts the fetch,
    // and its delivery makes the second call.
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return observer->calls > calls + 1; }, 5))
        << "no refetch after the day change";
    EXPECT_EQ(text(*provider), c.secondText);
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Providers, KZCurrentValueLifecycleTest, ::testing::ValuesIn(KZLifecycleCases),
    [](const ::testing::TestParamInfo<KZLifecycleCase>& info) { return std::string(info.param.name); });

} // namespace
