/*
 * Files a few data types into the sections of a category screen and checks what the model then
 * reports: the sections in use, their row kinds, the changes a filing returns and the mapping from
 * table positions. The tests pass summaries with chosen dates and the date bounds in, so where a
 * type lands follows from the numbers here and not from the day of the run. Two numberings run
 * side by side: the fixed category section, 0 to 9, and the table section, which is the position
 * among the sections in use and shifts when one before it empties.
 */
#include "KZRireriZataCategorySectionModel.h"

#include "BSCalendar.h"
#include "BSStringCompare.h"
#include "QSDataUnitController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <vector>

namespace {

// Fixed midnights, a day, a week, a month and a year back from the start of today.
constexpr double kDay = 86400;
// The bounds descend from kToday to kYear, at 3, 20 and 200 days back. The gaps let a date one
// minute after a bound belong to that bound's section: kWeek + 60 lies after the week's start and
// still almost three days before kToday.
const BSDate kToday = BSDate::dateWithTimeIntervalSinceReferenceDate(800000000);
const BSDate kWeek = kToday - 3 * kDay;
const BSDate kMonth = kToday - 20 * kDay;
const BSDate kYear = kToday - 200 * kDay;

// The position test compares these results directly with what the model returns, so it relies on
// repeated lookups of one identifier giving refs that compare equal.
QSDataUnitRef unit(int64_t identifier)
{
    return QSDataUnitController::sharedInstance()->dataUnitWithIdentifier(identifier);
}

// Summaries and promoted types are keyed by this type code, favourites by the data unit
// identifier; the two must not be mixed up.
int64_t code(int64_t identifier) { return unit(identifier)->objectType()->code(); }

// Height, steps, active energy, flights climbed and sleep (a promoted data type), by name.
std::vector<QSDataUnitRef> categoryUnits()
{
    std::vector<QSDataUnitRef> units{unit(3), unit(7), unit(8), unit(23), unit(58)};
    // Expected rows are worked out from positions in this list, so the model is given its data
    // types in name order. The order is found at run time because display names can differ with
    // the language.
    std::sort(units.begin(), units.end(), [](const auto& a, const auto& b) {
        return BSLocalizedCaseInsensitiveCompare(a->displayName(), b->displayName()) < 0;
    });
    return units;
}

// Sleep (58) is promoted in all tests that file. A test can change single fields afterwards, as
// the refiling test does with the start of the day.
KZRireriZataCategorySectionModel::FilingInputs inputs(std::set<int64_t> favorites = {})
{
    KZRireriZataCategorySectionModel::FilingInputs filing;
    filing.promotedTypeCodes = {code(58)};
    filing.favoriteDataUnitIdentifiers = std::move(favorites);
    filing.startOfDay = kToday;
    filing.startOfWeek = kWeek;
    filing.startOfMonth = kMonth;
    filing.startOfYear = kYear;
    return filing;
}

// Summaries of the data types' latest sample dates (keyed by identifier); the others have none.
std::map<int64_t, _QSSummary> summaries(const std::map<int64_t, BSDate>& latest)
{
    std::vector<_QSSummary> list;
    for (const auto& [identifier, date] : latest) {
        // The value stays empty because the tests vary the date alone. A type that is not in the
        // map gets no summary at all, which is how "no samples" is expressed.
        list.emplace_back(code(identifier), _QSSummary::Value{}, date, BSCalendar::currentCalendar());
    }
    return KZRireriZataCategorySectionModel::_summaryDictionaryByTypeCodes(list);
}

// What the section tests answer, in section order 1 to 9.
std::vector<bool> sectionTests(const KZRireriZataCategorySectionModel& model)
{
    // Index 0 holds section 1, so section s is found at s - 1. The header has no test of its own.
    return {model._shouldShowPromotedSection(), model._shouldShowFavoritesSection(), model._shouldShowTodaySection(),
        model._shouldShowThisWeekSection(), model._shouldShowThisMonthSection(), model._shouldShowThisYearSection(),
        model._shouldShowOlderSection(), model._shouldShowAppsSection(), model._shouldShowNoRecordedDataSection()};
}

std::vector<int64_t> identifiersIn(const KZRireriZataCategorySectionModel& model, uint64_t section)
{
    std::vector<int64_t> identifiers;
    // A section without an entry would make `at` throw, so asking for an empty section relies on
    // the model keeping an empty list for it.
    for (const auto& dataUnit : model.dashboardUnitsInSections().at(section))
        identifiers.push_back(dataUnit->dataUnitIdentifier());
    return identifiers;
}

} // namespace

// Compares the list of sections, the yes/no tests, the section count and the row lists for one
// state. They have to agree, or a section could be counted without having rows, or have rows
// without being counted.
TEST(KZRireriZataCategorySectionModel, TheSectionsInUseAreTheOnesTheirTestsAnswerTrueFor)
{
    struct Case {
        const char* name;
        bool withDataUnits;
        bool topLevel;
        bool apps;
        std::map<int64_t, BSDate> latest; // no filing when empty
        std::set<int64_t> favorites;
        std::vector<uint64_t> sections;
        std::vector<uint64_t> headerRows;
    };
    // In the date case sleep has a sample from today but stands under promoted, while steps,
    // energy, flights and height spread over today, week, month and year, which leaves the no-data
    // section unused. In the last case steps date from a day before the year's start and count as
    // older, energy is a favourite, sleep is promoted even without samples, and height and flights
    // remain without data.
    const std::vector<Case> cases = {
        {"no data types", false, false, false, {}, {}, {KZCategorySectionHeader}, {}},
        {"no data types, a top-level category with apps", false, true, true, {}, {},
            {KZCategorySectionHeader, KZCategorySectionApps}, {KZCategoryRowKindPrimaryTitle, KZCategoryRowKindVideo}},
        {"before the first filing", true, false, false, {}, {},
            {KZCategorySectionHeader, KZCategorySectionNoRecordedData}, {}},
        {"one data type per date section", true, false, false,
            {{7, kToday + 60}, {8, kWeek + 60}, {23, kMonth + 60}, {3, kYear + 60}, {58, kToday + 60}}, {},
            {KZCategorySectionHeader, KZCategorySectionPromoted, KZCategorySectionToday, KZCategorySectionThisWeek,
                KZCategorySectionThisMonth, KZCategorySectionThisYear},
            {}},
        {"older samples, none, a favourite without samples and the apps", true, false, true, {{7, kYear - kDay}}, {8},
            {KZCategorySectionHeader, KZCategorySectionPromoted, KZCategorySectionFavorites, KZCategorySectionOlder,
                KZCategorySectionApps, KZCategorySectionNoRecordedData},
            {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KZRireriZataCategorySectionModel model(c.withDataUnits ? categoryUnits() : std::vector<QSDataUnitRef>{},
            c.topLevel, [apps = c.apps] { return apps; });
        // Without a filing the model is checked as constructed: its data types already stand in
        // the no-recorded-data section.
        if (!c.latest.empty()) (void)model._filterSummariesIntoSections(summaries(c.latest), inputs(c.favorites));
        EXPECT_EQ(model.categoryDetailSectionTypes(), c.sections);
        std::vector<bool> expected(9, false);
        for (const uint64_t section : c.sections) {
            // The header is section 0, so taking 1 from it would wrap round to an index far
            // outside the vector.
            if (section != KZCategorySectionHeader) expected[size_t(section - 1)] = true;
        }
        EXPECT_EQ(sectionTests(model), expected);
        EXPECT_EQ(model.numberOfSections(), int64_t(c.sections.size()));
        // A header without an entry is treated like one without rows; asking `count` first keeps
        // `at` from throwing.
        EXPECT_EQ(model.rowsForKZCategorySection().count(KZCategorySectionHeader)
                ? model.rowsForKZCategorySection().at(0)
                : std::vector<uint64_t>{},
            c.headerRows);
        // Sections 1 to 9 always have an entry; those not in use have no rows.
        for (uint64_t section = KZCategorySectionPromoted; section <= KZCategorySectionNoRecordedData; ++section) {
            const bool inUse = std::count(c.sections.begin(), c.sections.end(), section) > 0;
            EXPECT_EQ(model.rowsForKZCategorySection().at(section).empty(), !inUse) << section;
        }
    }
}

// The first rule that takes a type files it: promoted, then favourite, then the date bounds from
// the newest back, then no data. Sleep meets the first three at once and so shows the order.
TEST(KZRireriZataCategorySectionModel, PromotionWinsOverFavouritesAndBothOverDatesWhichAreStrict)
{
    KZRireriZataCategorySectionModel model(categoryUnits(), false, [] { return false; });
    // Sleep is promoted and a favourite; steps are a favourite without samples; flights were
    // climbed exactly at today's midnight, energy exactly at the start of the week.
    (void)model._filterSummariesIntoSections(summaries({{58, kToday + 60}, {23, kToday}, {8, kWeek}}), inputs({58, 7}));
    EXPECT_EQ(identifiersIn(model, KZCategorySectionPromoted), std::vector<int64_t>{58});
    EXPECT_EQ(identifiersIn(model, KZCategorySectionFavorites), std::vector<int64_t>{7});
    // Flights at kToday are not later than the start of the day, so today refuses them; they are
    // three days later than kWeek and land in this week. Energy at kWeek drops one section
    // further, to this month, in the same way.
    EXPECT_TRUE(identifiersIn(model, KZCategorySectionToday).empty());
    EXPECT_EQ(identifiersIn(model, KZCategorySectionThisWeek), std::vector<int64_t>{23});
    EXPECT_EQ(identifiersIn(model, KZCategorySectionThisMonth), std::vector<int64_t>{8});
    EXPECT_EQ(identifiersIn(model, KZCategorySectionNoRecordedData), std::vector<int64_t>{3});
    // Every data type stands in exactly one list.
    size_t filed = 0;
    // Five lists with one type each add up to 5. The checks above name those five, so a matching
    // total leaves no room for a second copy in another list.
    for (const auto& [section, list] : model.dashboardUnitsInSections()) filed += list.size();
    EXPECT_EQ(filed, model.dataUnits().size());
    // The promoted section has no title row; sleep is no activity summary, so a dashboard row.
    EXPECT_EQ(model.rowsForKZCategorySection().at(KZCategorySectionPromoted),
        std::vector<uint64_t>{KZCategoryRowKindDashboard});
    // A favourite without samples keeps a dashboard row, whereas height, also without samples but
    // no favourite, gets the no-data kind.
    EXPECT_EQ(model.rowsForKZCategorySection().at(KZCategorySectionFavorites),
        (std::vector<uint64_t>{KZCategoryRowKindSectionTitle, KZCategoryRowKindDashboard}));
    EXPECT_EQ(model.rowsForKZCategorySection().at(KZCategorySectionThisWeek),
        (std::vector<uint64_t>{KZCategoryRowKindSectionTitle, KZCategoryRowKindDashboardChartless}));
    EXPECT_EQ(model.rowsForKZCategorySection().at(KZCategorySectionNoRecordedData),
        (std::vector<uint64_t>{KZCategoryRowKindSectionTitle, KZCategoryRowKindNoRecordedData}));
}

// Follows one model through three filings, in this order, because each result describes the change
// from the state that the filing before it left. The same table section number can therefore mean
// different sections among the deletions and the insertions.
TEST(KZRireriZataCategorySectionModel, ARefilingNamesDeletionsAsBeforeAndInsertionsAsAfter)
{
    // Kept for the expected rows: until the first filing the no-data section lists the types in
    // this order.
    const auto units = categoryUnits();
    KZRireriZataCategorySectionModel model(units, false, [] { return false; });

    // The first filing empties "NO_RECORDED_DATA" but for height, and fills the other sections.
    const auto first = model._filterSummariesIntoSections(
        summaries({{7, kToday + 60}, {58, kToday + 60}, {8, kWeek + 60}, {23, kWeek + 120}}), inputs());
    // Before it only section 9 (table section 1) was in use: every moved row is deleted there,
    // named as it stood, later rows first.
    std::vector<TKIndexPath> deletedFirst;
    // The decrement sits in the condition because index is unsigned and a test for index >= 0
    // would never end. With five types it runs from 4 to 0; index 4 gives row 5, since row 0 is
    // the title. Height (3) stays where it is and is skipped.
    for (size_t index = units.size(); index-- > 0;) {
        if (units[index]->dataUnitIdentifier() != 3) deletedFirst.push_back(TKIndexPath::forRow(int64_t(index) + 1, 1));
    }
    EXPECT_EQ(first.deletedRows, deletedFirst);
    EXPECT_TRUE(first.deletedSections.empty()) << "height keeps section 9";
    // After it: header 0, promoted 1, today 2, this week 3, no recorded data 4.
    ASSERT_EQ(model.categoryDetailSectionTypes(), (std::vector<uint64_t>{0, 1, 3, 4, 9}));
    // These are table positions after the filing: 3 stands for this week, although its category
    // section is 4.
    EXPECT_EQ(first.insertedSections, (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(first.insertedTitleRows, (std::vector<TKIndexPath>{TKIndexPath::forRow(0, 2), TKIndexPath::forRow(0, 3)}))
        << "the promoted section has no title row";
    // Energy and flights both go to this week, and their names decide which comes first. If energy
    // does, it takes row 1 and flights row 2.
    const bool energyFirst = BSLocalizedCaseInsensitiveCompare(unit(8)->displayName(), unit(23)->displayName()) < 0;
    // Insertions in name order; in this week the first by name takes row 1, the second row 2.
    std::vector<std::pair<std::string, TKIndexPath>> byName{{unit(58)->displayName(), TKIndexPath::forRow(0, 1)},
        {unit(7)->displayName(), TKIndexPath::forRow(1, 2)},
        {unit(8)->displayName(), TKIndexPath::forRow(energyFirst ? 1 : 2, 3)},
        {unit(23)->displayName(), TKIndexPath::forRow(energyFirst ? 2 : 1, 3)}};
    // The result lists insertions by type name across all sections and not section by section, so
    // the expected paths are sorted by name before they are compared.
    std::stable_sort(byName.begin(), byName.end(),
        [](const auto& a, const auto& b) { return BSLocalizedCaseInsensitiveCompare(a.first, b.first) < 0; });
    std::vector<TKIndexPath> expectedInsertions;
    for (const auto& entry : byName) expectedInsertions.push_back(entry.second);
    EXPECT_EQ(first.insertedRows, expectedInsertions);

    // Midnight passes: steps move from "TODAY" (which empties) to "THIS_WEEK".
    auto nextDay = inputs();
    // Only the start of the day moves. Steps at kToday + 60 are now earlier than it but still
    // later than kWeek, so they change section while the other types stay.
    nextDay.startOfDay = kToday + kDay;
    const auto second = model._filterSummariesIntoSections(
        summaries({{7, kToday + 60}, {58, kToday + 60}, {8, kWeek + 60}, {23, kWeek + 120}}), nextDay);
    // Steps stood in row 1 of table section 2, under today's title. They were the only type there,
    // so the section itself is deleted as well, under its old number.
    EXPECT_EQ(second.deletedRows, std::vector<TKIndexPath>{TKIndexPath::forRow(1, 2)});
    EXPECT_EQ(second.deletedSections, std::vector<int64_t>{2});
    // This week was in use already, so one more row brings neither a new section nor a new title
    // row.
    EXPECT_TRUE(second.insertedSections.empty());
    EXPECT_TRUE(second.insertedTitleRows.empty());
    ASSERT_EQ(model.categoryDetailSectionTypes(), (std::vector<uint64_t>{0, 1, 4, 9}));
    const auto week = model.dashboardUnitsInSections().at(KZCategorySectionThisWeek);
    const auto steps
        = std::find_if(week.begin(), week.end(), [](const auto& u) { return u->dataUnitIdentifier() == 7; });
    // The next check computes a position from this iterator, so the test stops here if steps are
    // missing.
    ASSERT_NE(steps, week.end());
    // With today gone, this week has moved from table section 3 to 2. The title row adds one to
    // the position in the list, so the row is 1, 2 or 3 depending on the names.
    EXPECT_EQ(second.insertedRows, std::vector<TKIndexPath>{TKIndexPath::forRow(1 + (steps - week.begin()), 2)});

    // The same summaries again change nothing.
    const auto third = model._filterSummariesIntoSections(
        summaries({{7, kToday + 60}, {58, kToday + 60}, {8, kWeek + 60}, {23, kWeek + 120}}), nextDay);
    // A filing without effect has to report nothing, or the table would be told of changes that
    // its counts do not show.
    EXPECT_TRUE(third.deletedRows.empty());
    EXPECT_TRUE(third.insertedRows.empty());
    EXPECT_TRUE(third.deletedSections.empty());
    EXPECT_TRUE(third.insertedSections.empty());
}

// Both flags are on, so the header has a video row and the apps section is in use. From position 2
// on, the table section and the category section differ: 2 is category section 5.
TEST(KZRireriZataCategorySectionModel, TablePositionsMapToSectionsRowsAndScopes)
{
    KZRireriZataCategorySectionModel model(categoryUnits(), true, [] { return true; });
    (void)model._filterSummariesIntoSections(summaries({{58, kToday + 60}, {7, kMonth + 60}}), inputs());
    // Header 0, promoted 1, this month 2, apps 3, no recorded data 4.
    ASSERT_EQ(model.categoryDetailSectionTypes(), (std::vector<uint64_t>{0, 1, 5, 8, 9}));
    EXPECT_EQ(model._categoryDetailSectionForTableViewSection(2), uint64_t(KZCategorySectionThisMonth));
    // Five sections are in use, so 5 is one past the last position. Positions outside the range
    // give INT64_MAX, because 0 would mean the header, and their row count is 0.
    EXPECT_EQ(model._categoryDetailSectionForTableViewSection(5), uint64_t(INT64_MAX));
    EXPECT_EQ(model._categoryDetailSectionForTableViewSection(-1), uint64_t(INT64_MAX));
    EXPECT_EQ(model.numberOfRowsInSection(5), 0);
    EXPECT_EQ(model._tableViewSectionForCategoryDetailSection(KZCategorySectionApps), std::optional<int64_t>(3));
    // A section that is not in use has no table position; the optional keeps that apart from
    // position 0, the header.
    EXPECT_EQ(model._tableViewSectionForCategoryDetailSection(KZCategorySectionToday), std::nullopt);

    EXPECT_EQ(model._dataUnitAtIndexPath(TKIndexPath::forRow(0, 1)), unit(58)) << "promoted: no title row";
    EXPECT_EQ(model._dataUnitAtIndexPath(TKIndexPath::forRow(1, 2)), unit(7));
    EXPECT_EQ(model._dataUnitAtIndexPath(TKIndexPath::forRow(0, 2)), nullptr) << "the title row";
    EXPECT_EQ(model._dataUnitAtIndexPath(TKIndexPath::forRow(1, 3)), nullptr) << "the apps row";
    EXPECT_TRUE(model.isDataUnitRowAtIndexPath(TKIndexPath::forRow(0, 1)));
    EXPECT_FALSE(model.isDataUnitRowAtIndexPath(TKIndexPath::forRow(0, 2)));
    // A row in the no-data section still stands for a data type and counts like a dashboard row;
    // title and apps rows do not.
    EXPECT_TRUE(model.isDataUnitRowAtIndexPath(TKIndexPath::forRow(1, 4)));
    EXPECT_FALSE(model.isDataUnitRowAtIndexPath(TKIndexPath::forRow(1, 3)));
    EXPECT_TRUE(model._isVideoCellAtIndexPath(TKIndexPath::forRow(1, 0)));
    EXPECT_FALSE(model._isVideoCellAtIndexPath(TKIndexPath::forRow(0, 0)));
    EXPECT_EQ(model.rowKindAtIndexPath(TKIndexPath::forRow(1, 3)), uint64_t(KZCategoryRowKindApps));
    EXPECT_EQ(model.rowKindAtIndexPath(TKIndexPath::forRow(0, 4)), uint64_t(KZCategoryRowKindSectionTitle));

    struct Scopes {
        uint64_t section;
        // Rows that stand before the section's content: 1 where a title comes first, 0 for the
        // promoted section, which has none.
        int64_t rowOffset;
        // Row and detail scopes are the same except for today, which has a day on the row and a
        // week in the detail.
        KZTimeScope display;
        KZTimeScope detail;
    };
    const Scopes scopes[] = {
        {KZCategorySectionHeader, 1, KZTimeScopeWeek, KZTimeScopeWeek},
        {KZCategorySectionPromoted, 0, KZTimeScopeWeek, KZTimeScopeWeek},
        {KZCategorySectionFavorites, 1, KZTimeScopeWeek, KZTimeScopeWeek},
        {KZCategorySectionToday, 1, KZTimeScopeDay, KZTimeScopeWeek},
        {KZCategorySectionThisWeek, 1, KZTimeScopeWeek, KZTimeScopeWeek},
        {KZCategorySectionThisMonth, 1, KZTimeScopeMonth, KZTimeScopeMonth},
        {KZCategorySectionThisYear, 1, KZTimeScopeYear, KZTimeScopeYear},
        {KZCategorySectionOlder, 1, KZTimeScopeYear, KZTimeScopeYear},
        {KZCategorySectionApps, 1, KZTimeScopeWeek, KZTimeScopeWeek},
        {KZCategorySectionNoRecordedData, 1, KZTimeScopeDay, KZTimeScopeDay},
    };
    for (const auto& s : scopes) {
        EXPECT_EQ(KZRireriZataCategorySectionModel::_tableViewRowOffsetFromCategorySection(s.section), s.rowOffset)
            << s.section;
        EXPECT_EQ(KZRireriZataCategorySectionModel::_displayTimeScopeForCategorySection(s.section), s.display)
            << s.section;
        EXPECT_EQ(KZRireriZataCategorySectionModel::_detailTimeScopeForCategorySection(s.section), s.detail)
            << s.section;
    }
}
