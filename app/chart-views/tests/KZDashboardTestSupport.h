/*
 * Provides the common ground for the dashboard tests: a fixture with a fixed time, helpers for
 * dates, categories and samples, a delegate that counts notices, and a source with settable
 * answers. The fixture fixes the zone, then the clock, and only then runs the base set-up, so
 * dates made by its helpers agree with the time the tested code sees. Samples go into the health
 * store of the base fixture's manager, and saving waits until the store has replied. The counter
 * and the fake source stand at opposite ends of the source interfaces, so cells and chart items
 * can each be tested without the other.
 */
#pragma once

#include "BSCalendar.h"
#include "BSClock.h"
#include "BSDateComponents.h"
#include "BSRunLoop.h"
#include "KZChartViewsTestSupport.h"
#include "KZDashboardCellChartSource.h"
#include "KZDashboardCellPrimaryValueSource.h"
#include "KZDashboardCellSecondaryValueSource.h"
#include "QSDataCategory.h"
#include "QSHealthStore.h"
#include "QSObjectType.h"
#include "QSQuantity.h"
#include "QSQuantitySample.h"

#include <atomic>
#include <vector>

// Counts the three kinds of source notices.
class KZCountingSourceDelegate final : public KZDashboardCellPrimaryValueSourceDelegate,
                                       public KZDashboardCellSecondaryValueSourceDelegate,
                                       public KZDashboardCellChartSourceDelegate {
public:
    // The sender is ignored, so a counter attached to several sources adds up their notices.
    void primaryValueSourceDidUpdate(KZDashboardCellPrimaryValueSource&) override { ++primary; }
    void secondaryValueSourceDidUpdate(KZDashboardCellSecondaryValueSource&) override { ++secondary; }
    void chartSourceDidUpdateHistoricalData(KZDashboardCellChartSource&) override { ++chart; }
    int primary = 0;
    int secondary = 0;
    int chart = 0;
};

// The chart-views fixture with a controlled clock, by default at 10 March 2026, 15:00 (a
// Tuesday, UTC).
class KZDashboardTest : public KZChartViewsStoreTest {
protected:
    // A derived fixture can override this to run at another time. That works because SetUp calls
    // it, when the object is fully constructed.
    [[nodiscard]] virtual BSDate now() const { return at(10, 15); }
    void SetUp() override
    {
        // `at` reads the zone.
        BSTimeZone::setDefaultTimeZone(BSTimeZone::timeZoneWithName("UTC"));
        // Comes before the base set-up, so that anything created there already sees the controlled
        // time.
        BSClock::setControlled(now().timeIntervalSinceReferenceDate());
        KZChartViewsStoreTest::SetUp();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the base fixture is torn down while the clock is still
        // controlled, and the system clock returns last.
        KZChartViewsStoreTest::TearDown();
        BSClock::useSystemClock();
    }
    // Turns a day and time in March 2026 into a date in the default zone: at(10, 9) is 10 March,
    // 9:00 UTC once SetUp has run. The result is dereferenced unchecked, so the arguments have to
    // form a real date.
    [[nodiscard]] static BSDate at(int64_t day, int64_t hour, int64_t minute = 0)
    {
        BSDateComponents components;
        components.setYear(2026);
        components.setMonth(3);
        components.setDay(day);
        components.setHour(hour);
        components.setMinute(minute);
        return *BSCalendar::currentCalendar().dateFromComponents(components);
    }
    [[nodiscard]] static QSDataCategoryRef category(const QSDataUnitRef& unit)
    {
        return QSDataCategoryController::sharedInstance()->categoryWithID(unit->categoryIdentifier());
    }
    // The unit text has to suit the type, such as "count" for steps or "count/min" for heart rate.
    // A momentary reading passes the same date as start and end.
    [[nodiscard]] static QSObjectRef quantity(
        const char* identifier, const char* unit, double value, const BSDate& start, const BSDate& end)
    {
        return QSQuantitySample::quantitySampleWithType(QSObjectType::quantityTypeForIdentifier(identifier),
            QSQuantity(QSUnit::unitFromString(unit), value), start, end);
    }
    // Makes the asynchronous save look synchronous, so tests can query straight afterwards. It
    // returns void because the ASSERT macros require that, and a failed one leaves just this
    // helper, not the calling test.
    void save(std::vector<QSObjectRef> objects)
    {
        // Atomic because the completion handler may run on another thread than the one that is
        // waiting.
        std::atomic<bool> done{false};
        std::atomic<bool> saved{false};
        manager->healthStore()->saveObjects(objects, [&](bool success, const BSErrorRef&) {
            // The result is stored before the done flag, so once the wait sees done, saved already
            // holds its final value.
            saved = success;
            done = true;
        });
        ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return done.load(); }, 5));
        ASSERT_TRUE(saved.load());
    }
};

// A source of all three kinds whose answers a test sets.
class KZFakeDashboardSource final : public KZDashboardCellPrimaryValueSource,
                                    public KZDashboardCellSecondaryValueSource,
                                    public KZDashboardCellChartSource {
public:
    KZFakeDashboardSource(QSDataUnitRef unit, QSDataCategoryRef dataCategory)
        : _unit(std::move(unit))
        , _category(std::move(dataCategory))
    {
    }

    TKAttributedString mostRecentValueWithValueFont(const TKFontRef& valueFont, const TKFontRef& unitFont) override
    {
        // Remembers the font of the latest call, which lets a test see the scale a cell ended up
        // with after trying several.
        lastValueFont = valueFont;
        TKAttributedString text(value, TKTextAttributes(valueFont));
        // The separating space belongs to the unit, so an empty unit leaves no trailing blank.
        // With the defaults the text is "72 BPM".
        if (!unit.empty()) text.appendString(" " + unit, TKTextAttributes(unitFont));
        return text;
    }
    std::shared_ptr<KZDashboardCellPrimaryValueSourceDelegate> primaryValueSourceDelegate() const override
    {
        // Gives null when no delegate was set or when it has since been destroyed.
        return _primary.lock();
    }
    void setPrimaryValueSourceDelegate(std::weak_ptr<KZDashboardCellPrimaryValueSourceDelegate> delegate) override
    {
        _primary = std::move(delegate);
    }
    std::shared_ptr<const QSDataUnit> dataUnit() const override { return _unit; }
    QSDataCategoryRef dataCategory() const override { return _category; }
    std::optional<std::string> primaryValueContextualText() override { return contextualText; }
    std::optional<BSDate> lastUpdated() override { return std::nullopt; }

    // Counts each call, even with an unchanged scope, and leaves the date cache unused. Filtering
    // out repeats is therefore up to the caller, which is what the update counts in the cell tests
    // measure.
    void updateDateRangeWithDateCache(const std::shared_ptr<QSDateCache>&, int64_t scope) override
    {
        ++dateRangeUpdates;
        _scope = scope;
    }
    std::shared_ptr<KZDashboardCellSecondaryValueSourceDelegate> secondaryValueSourceDelegate() const override
    {
        return _secondary.lock();
    }
    void setSecondaryValueSourceDelegate(std::weak_ptr<KZDashboardCellSecondaryValueSourceDelegate> delegate) override
    {
        _secondary = std::move(delegate);
    }
    std::optional<TKAttributedString> secondaryValue() override
    {
        // Keeps two cases apart: no value at all when secondaryText is reset, and a present but
        // empty text when it holds an empty string.
        return secondaryText ? std::optional<TKAttributedString>(TKAttributedString(*secondaryText)) : std::nullopt;
    }
    int64_t timeScope() const override { return _scope; }
    std::optional<BSDate> startDate() const override { return std::nullopt; }
    std::optional<BSDate> endDate() const override { return std::nullopt; }

    bool shouldHideAverageLineForTimeScope(int64_t) override { return false; }
    bool shouldHideMinMaxOnBackgroundForTimeScope(int64_t) override { return false; }
    // One answer for all scopes, which the cell turns into the short height and a hidden chart
    // view.
    bool shouldHideChartForTimeScope(int64_t) override { return hideChart; }
    void invalidateChart() override { }
    std::shared_ptr<KZDashboardCellChartSourceDelegate> chartSourceDelegate() const override { return _chart.lock(); }
    void setChartSourceDelegate(std::weak_ptr<KZDashboardCellChartSourceDelegate> delegate) override
    {
        _chart = std::move(delegate);
    }
    // With neither kind of renderer available, cell tests cover layout and visibility without any
    // chart drawing.
    std::shared_ptr<KZChartRenderer> chartRenderer() const override { return nullptr; }
    std::shared_ptr<KZPortraitActivitySummaryChartDataProvider> activitySummaryProvider() const override
    {
        return nullptr;
    }
    std::shared_ptr<KZActivitySummaryChartRenderer> activitySummaryRenderer() const override { return nullptr; }
    bool localeDidChange() const override { return _localeDidChange; }
    void setLocaleDidChange(bool changed) override { _localeDidChange = changed; }

    // These fields are read anew on each request, so a test may change them at any time. No notice
    // is sent on a change: the test triggers a layout or calls the delegate itself.
    std::string value = "72";
    std::string unit = "BPM";
    std::optional<std::string> contextualText = std::string("9:41 AM");
    std::optional<std::string> secondaryText = std::string("60–80 BPM");
    bool hideChart = false;
    int dateRangeUpdates = 0;
    TKFontRef lastValueFont;

private:
    QSDataUnitRef _unit;
    QSDataCategoryRef _category;
    // Weak, so a source never keeps its cell alive, and the two can refer to each other without an
    // ownership cycle.
    std::weak_ptr<KZDashboardCellPrimaryValueSourceDelegate> _primary;
    std::weak_ptr<KZDashboardCellSecondaryValueSourceDelegate> _secondary;
    std::weak_ptr<KZDashboardCellChartSourceDelegate> _chart;
    int64_t _scope = 0;
    bool _localeDidChange = false;
};
