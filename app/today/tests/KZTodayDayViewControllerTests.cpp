// The summary items of a day page and how the page builds, groups, shows and re-dates them.

#include "KZTodayDayViewController.h"

#include "BSTestRunLoop.h"
#include "KZBloodPressureDataProviderCurrentValue.h"
#include "KZDashboardSummaryItem.h"
#include "KZDataProviderNoDataCurrentValue.h"
#include "KZGenericDataProviderCurrentValue.h"
#include "KZGenericQuantityDataProviderCurrentValue.h"
#include "KZLastUpdatedTimeDataProviderCurrentValue.h"
#include "KZSelectedTimeScopeController.h"
#include "KZTodayDayNoContentView.h"
#include "KZTodayTestSupport.h"
#include "TKActivityIndicatorView.h"
#include "TKDriver.h"
#include "TKPreviewing.h"
#include "TKWindow.h"

namespace {

class KZTodayDayTest : public KZTodayStoreTest {
protected:
    _QSSummary summary(const char* identifier, _QSSummary::Value value, const BSDate& date) const
    {
        return _QSSummary(typeCode(identifier), std::move(value), date, BSCalendar::currentCalendar());
    }
    QSQuantity mmHg(double value) const { return QSQuantity(QSUnit::unitFromString("mmHg"), value); }
    // A page in a window, its view laid out.
    std::shared_ptr<KZTodayDayViewController> shownPage(const BSDate& date)
    {
        auto page = KZTodayDayViewController::create(manager, date);
        window = std::make_shared<TKWindow>(TKRectMake(0, 0, 375, 667));
        window->setRootViewController(page);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        return page;
    }
    std::shared_ptr<TKWindow> window;
};

class RecordingDayDelegate final : public KZTodayDayViewControllerDelegate {
public:
    void dayViewControllerDidSelectDataUnit(KZTodayDayViewController&, const QSDataUnitRef& dataUnit) override
    {
        selected.push_back(dataUnit);
    }
    std::vector<QSDataUnitRef> selected;
};

constexpr int64_t systolic = 16;
constexpr int64_t diastolic = 17;

} // namespace

TEST_F(KZTodayDayTest, SummaryItemsChooseTheirValueByTheDayOptions)
{
    const BSDate morning = at(10, 9);
    // Steps: cumulative sum (bit 0x2) wins over everything else.
    KZDashboardSummaryItem steps(
        summary(QSQuantityTypeIdentifierStepCount, QSQuantity(QSUnit::countUnit(), 4200), morning), manager);
    EXPECT_EQ(steps.dataUnit()->dataUnitIdentifier(), 7);
    EXPECT_EQ(steps.dataCategory()->categoryID(), 2);
    EXPECT_TRUE(std::dynamic_pointer_cast<KZGenericQuantityDataProviderCurrentValue>(steps.valueFormatter()));
    EXPECT_EQ(steps.lastUpdated(), morning);
    EXPECT_NE(steps.mostRecentValueWithValueFont(TKFont::systemFontOfSize(45), TKFont::systemFontOfSize(17))
                  .string()
                  .find("4,200"),
        std::string::npos);

    // Health documents set none of the four bits: only the time of the last update shows.
    _QSSummary document(QSObjectType::documentTypeForIdentifier(QSDocumentTypeIdentifierCDA)->code(), std::monostate(),
        morning, BSCalendar::currentCalendar());
    KZDashboardSummaryItem documents(document, manager);
    EXPECT_TRUE(std::dynamic_pointer_cast<KZLastUpdatedTimeDataProviderCurrentValue>(documents.valueFormatter()));
    EXPECT_EQ(documents.primaryValueContextualText(),
        KZLastUpdatedTimeDataProviderCurrentValue().contextualDescriptionWithDateCache(nullptr));

    // The most recent time period takes a duration only; a category value gives no value.
    KZDashboardSummaryItem mindful(
        summary(QSCategoryTypeIdentifierMindfulSession, QSQuantity(QSUnit::secondUnit(), 600), morning), manager);
    EXPECT_TRUE(std::dynamic_pointer_cast<KZGenericDataProviderCurrentValue>(mindful.valueFormatter()));
    KZDashboardSummaryItem stood(summary(QSCategoryTypeIdentifierMindfulSession, 0.0, morning), manager);
    EXPECT_TRUE(std::dynamic_pointer_cast<KZDataProviderNoDataCurrentValue>(stood.valueFormatter()));

    // The correlation itself passed alone gives no value.
    _QSSummary correlation(80, std::monostate(), morning, BSCalendar::currentCalendar());
    KZDashboardSummaryItem pressure(correlation, manager);
    EXPECT_TRUE(std::dynamic_pointer_cast<KZDataProviderNoDataCurrentValue>(pressure.valueFormatter()));

    // The pair's date is the later one, also when the diastolic half is newer.
    const _QSSummary high(systolic, mmHg(120), at(10, 8), BSCalendar::currentCalendar());
    const _QSSummary low(diastolic, mmHg(80), at(10, 11), BSCalendar::currentCalendar());
    KZDashboardSummaryItem pair(high, low, manager);
    EXPECT_EQ(pair.dataUnit()->dataUnitIdentifier(), 13);
    EXPECT_EQ(pair.lastUpdated(), at(10, 11));
    EXPECT_TRUE(std::dynamic_pointer_cast<KZBloodPressureDataProviderCurrentValue>(pair.valueFormatter()));
    EXPECT_EQ(pair.summaries().size(), 2U);
}

// Halves of blood pressure never get rows; a half alone makes no row and is not kept, and a
// later half pairs with the other half of a row already shown.
TEST_F(KZTodayDayTest, BloodPressureHalvesArePaired)
{
    const auto bloodPressure = dataUnit(13);
    const auto calendar = BSCalendar::currentCalendar();
    auto items = KZTodayDayViewController::_dataUnitsToSummaryItemsDictionaryForSummaries(
        {_QSSummary(systolic, mmHg(120), at(10, 8), calendar)}, nullptr, manager);
    EXPECT_TRUE(items.empty());
    items = KZTodayDayViewController::_dataUnitsToSummaryItemsDictionaryForSummaries(
        {_QSSummary(diastolic, mmHg(80), at(10, 9), calendar)}, &items, manager);
    EXPECT_TRUE(items.empty());

    items = KZTodayDayViewController::_dataUnitsToSummaryItemsDictionaryForSummaries(
        {_QSSummary(systolic, mmHg(120), at(10, 8), calendar), _QSSummary(diastolic, mmHg(80), at(10, 8), calendar)},
        nullptr, manager);
    ASSERT_EQ(items.size(), 1U);
    ASSERT_TRUE(items.count(bloodPressure));
    items = KZTodayDayViewController::_dataUnitsToSummaryItemsDictionaryForSummaries(
        {_QSSummary(diastolic, mmHg(85), at(10, 12), calendar)}, &items, manager);
    ASSERT_EQ(items.size(), 1U);
    const auto& pair = items.at(bloodPressure);
    EXPECT_EQ(pair->lastUpdatedDate(), at(10, 12));
    const auto value = std::dynamic_pointer_cast<KZBloodPressureDataProviderCurrentValue>(pair->valueFormatter());
    ASSERT_TRUE(value && value->systolicValue() && value->diastolicValue());
    EXPECT_DOUBLE_EQ(value->systolicValue()->doubleValueForUnit(QSUnit::unitFromString("mmHg")), 120);
    EXPECT_DOUBLE_EQ(value->diastolicValue()->doubleValueForUnit(QSUnit::unitFromString("mmHg")), 85);
    // Unknown type codes are skipped; nothing is removed by an update.
    items = KZTodayDayViewController::_dataUnitsToSummaryItemsDictionaryForSummaries(
        {_QSSummary(999999, std::monostate(), at(10, 12), calendar)}, &items, manager);
    EXPECT_EQ(items.size(), 1U);
}

TEST_F(KZTodayDayTest, SectionsFavouritesFirstRowsNewestFirst)
{
    const auto calendar = BSCalendar::currentCalendar();
    const auto items = KZTodayDayViewController::_dataUnitsToSummaryItemsDictionaryForSummaries(
        {
            _QSSummary(
                typeCode(QSQuantityTypeIdentifierStepCount), QSQuantity(QSUnit::countUnit(), 10), at(10, 9), calendar),
            _QSSummary(typeCode(QSQuantityTypeIdentifierActiveEnergyBurned),
                QSQuantity(QSUnit::unitFromString("kcal"), 10), at(10, 12), calendar),
            _QSSummary(typeCode(QSQuantityTypeIdentifierDistanceWalkingRunning),
                QSQuantity(QSUnit::unitFromString("m"), 10), at(10, 11), calendar),
            _QSSummary(typeCode(QSQuantityTypeIdentifierBodyMass), QSQuantity(QSUnit::unitFromString("kg"), 70),
                at(10, 7), calendar),
            _QSSummary(typeCode(QSQuantityTypeIdentifierHeartRate), QSQuantity(QSUnit::unitFromString("count/min"), 60),
                at(10, 6), calendar),
        },
        nullptr, manager);
    ASSERT_EQ(items.size(), 5U);
    const KZTodayDayViewController::FavoriteSet favorites{dataUnit(22)};
    const auto sections
        = KZTodayDayViewController::_sectionIDsToOrderedDataUnitsDictionaryForDataUnitsToSummaryItemsDictionary(
            items, favorites);
    EXPECT_EQ(KZTodayDayViewController::_orderedSectionIDs(sections), (std::vector<int64_t>{0, 1, 9}));
    ASSERT_EQ(sections.at(0).size(), 1U);
    EXPECT_EQ(sections.at(0)[0]->dataUnitIdentifier(), 22); // only in favourites, not under body measurements
    std::vector<int64_t> fitness;
    for (const auto& each : sections.at(1)) fitness.push_back(each->dataUnitIdentifier());
    EXPECT_EQ(fitness, (std::vector<int64_t>{8, 85, 7}));

    // The "me" category is "Other"; a category outside 1-10 has no section and no title.
    EXPECT_EQ(KZTodayDayViewController::_sectionIDForDataUnit(dataUnit(93), {}), 10);
    EXPECT_EQ(KZTodayDayViewController::_sectionTitleForSectionID(10), "Other");
    EXPECT_EQ(KZTodayDayViewController::_sectionTitleForSectionID(0), "Favorites");
    EXPECT_EQ(KZTodayDayViewController::_sectionTitleForSectionID(11), std::nullopt);
    EXPECT_EQ(KZTodayDayViewController::_sectionIDForDataUnit(nullptr, {}), std::nullopt);
}

// A day without data: the spinner turns until the query answers, then the notice shows and the
// table does not scroll.
TEST_F(KZTodayDayTest, DayWithoutDataShowsTheNotice)
{
    const auto page = shownPage(at(3, 12));
    EXPECT_FALSE(page->hasQueryReturned());
    EXPECT_TRUE(page->activityIndicator()->isAnimating());
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return page->hasQueryReturned(); }, 5));
    EXPECT_FALSE(page->activityIndicator()->isAnimating());
    ASSERT_TRUE(page->isNoContentViewLoaded());
    EXPECT_FALSE(page->noContentView()->isHidden());
    EXPECT_FALSE(page->tableView()->isScrollEnabled());
}

// A failing query is logged and ends in the no-data state instead of a spinner for good.
TEST_F(KZTodayDayTest, QueryErrorStopsTheSpinner)
{
    _QSTestingFailNextQueries("_QSLatestSummariesQuery", 1, BSError::make("test", 1));
    const auto page = shownPage(at(10, 12));
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return page->hasQueryReturned(); }, 5));
    EXPECT_FALSE(page->activityIndicator()->isAnimating());
    ASSERT_TRUE(page->isNoContentViewLoaded());
    EXPECT_FALSE(page->noContentView()->isHidden());
}

TEST_F(KZTodayDayTest, RowsOfTheDayAndRedating)
{
    save({quantity(QSQuantityTypeIdentifierStepCount, "count", 1234, at(10, 9)),
        quantity(QSQuantityTypeIdentifierBodyMass, "kg", 71, at(9, 8))});
    const auto page = shownPage(at(10, 12));
    ASSERT_TRUE(BSRunLoop::main().runUntil(
        [&] { return page->hasQueryReturned() && !page->dataUnitsToSummaryItems().empty(); }, 5));
    EXPECT_EQ(page->orderedSectionIDs(), (std::vector<int64_t>{1}));
    EXPECT_TRUE(page->tableView()->isScrollEnabled());
    EXPECT_EQ(page->tableView()->numberOfRowsInSection(0), 1);

    // Re-dated while the old day's query may still answer: only the new day's rows show.
    page->setCurrentDate(at(9, 12));
    EXPECT_FALSE(page->hasQueryReturned());
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return page->hasQueryReturned(); }, 5));
    ASSERT_TRUE(BSTestDrainMainQueue());
    ASSERT_EQ(page->dataUnitsToSummaryItems().size(), 1U);
    EXPECT_EQ(page->dataUnitsToSummaryItems().begin()->first->dataUnitIdentifier(), 22);

    // New data of the shown day arrives through the running query.
    save({quantity(QSQuantityTypeIdentifierStepCount, "count", 50, at(9, 10))});
    EXPECT_TRUE(BSRunLoop::main().runUntil([&] { return page->dataUnitsToSummaryItems().size() == 2; }, 5));
}

// A tap selects week for a day of this week, month for one earlier this month, year before.
TEST_F(KZTodayDayTest, TimeScopeFromTheDay)
{
    const struct {
        BSDate date;
        KZTimeScope scope;
    } cases[] = {{at(9, 12), KZTimeScopeWeek}, {at(2, 12), KZTimeScopeMonth}, {at(20, 12, 0, 2), KZTimeScopeYear}};
    for (const auto& c : cases) {
        const auto page = KZTodayDayViewController::create(manager, c.date);
        EXPECT_EQ(page->_timeScopeForCurrentDate(), c.scope);
    }
}

// A tap and a firm press on a row both ask the root to open that data type; the preview sets the
// time scope from the day.
TEST_F(KZTodayDayTest, TapAndPreviewOpenTheDataType)
{
    save({quantity(QSQuantityTypeIdentifierStepCount, "count", 1234, at(9, 9))});
    const auto page = shownPage(at(9, 12));
    const auto delegate = std::make_shared<RecordingDayDelegate>();
    page->setDelegate(delegate);
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return !page->orderedSectionIDs().empty(); }, 5));
    window->layoutIfNeeded();
    page->didSelectRowAtIndexPath(*page->tableView(), TKIndexPath{0, 0});
    ASSERT_EQ(delegate->selected.size(), 1U);
    EXPECT_EQ(delegate->selected[0]->dataUnitIdentifier(), 7);
    EXPECT_EQ(manager->selectedTimeScopeController()->selectedTimeScope(), KZTimeScopeWeek);

    ASSERT_TRUE(page->previewingContext());
    const auto cell = page->tableView()->cellForRowAtIndexPath(TKIndexPath{0, 0});
    ASSERT_TRUE(cell);
    const TKRect frame = cell->convertRectToView(cell->bounds(), nullptr);
    BSErrorRef error;
    EXPECT_TRUE(TKDriverPressFirmly(
        window, {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2}, true, &error))
        << (error ? error->description() : "");
    ASSERT_EQ(delegate->selected.size(), 2U);
    EXPECT_EQ(delegate->selected[1]->dataUnitIdentifier(), 7);
    EXPECT_TRUE(page->previewingController());
}

// A left swipe on a row offers no "Delete": a day's summary cannot be deleted from its page.
TEST_F(KZTodayDayTest, RowsOfferNoDelete)
{
    save({quantity(QSQuantityTypeIdentifierStepCount, "count", 1234, at(10, 9))});
    const auto page = shownPage(at(10, 12));
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return !page->orderedSectionIDs().empty(); }, 5));
    window->layoutIfNeeded();
    const auto cell = page->tableView()->cellForRowAtIndexPath(TKIndexPath{0, 0});
    ASSERT_TRUE(cell);
    const TKRect frame = cell->convertRectToView(cell->bounds(), nullptr);
    TKDriver driver(window);
    (void)driver.swipePoint(
        {frame.origin.x + frame.size.width - 40, frame.origin.y + frame.size.height / 2}, TKDriverSwipeLeft);
    EXPECT_FALSE(cell->showingDeleteConfirmation());
}
