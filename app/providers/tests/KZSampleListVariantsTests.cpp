/*
 * Checks which list provider and which add-data screen a data unit leads to, and then how several
 * of those providers behave. The choice is tested twice: first as a class name in text form, then
 * as a real object made from that name. Behaviour is tested in two ways: row texts are asked of a
 * provider that was never started, while the sleep list is filled from saved samples, started,
 * waited for and finally told to stop collecting. The list controller argument is null throughout,
 * so the providers have to answer from their own data.
 */
#include "KZBloodPressureListDataProvider.h"
#include "KZCategoryListDataProvider.h"
#include "KZDataProviders.h"
#include "KZFormatting.h"
#include "KZListTestSupport.h"
#include "KZMindfulSessionListDataProvider.h"
#include "KZQuantityListDataProvider.h"
#include "KZSampleListStatisticsDataProvider.h"
#include "KZSexualActivityListDataProvider.h"
#include "KZSleepListDataProvider.h"
#include "KZTimePeriod.h"
#include "KZVornikStandHourStatisticsListDataProvider.h"
#include "KZWorkoutListDataProvider.h"
#include "QSCategorySample.h"
#include "QSCorrelation.h"
#include "QSFormatting.h"
#include "QSMetadata.h"
#include "QSQuantitySample.h"
#include "TKViewController.h"

#include <stdexcept>

namespace {

// The value is the raw category value: in the sleep test below 0 is shown as "In Bed" and 1 as
// "Asleep".
QSSampleRef sleep(int64_t value, BSDate start, BSDate end)
{
    return QSCategorySample::categorySampleWithType(
        QSObjectType::categoryTypeForIdentifier(QSCategoryTypeIdentifierSleepAnalysis), value, start, end);
}

} // namespace

TEST_F(KZListStoreTest, ListProviderAndAddDataClassesFollowTheDataUnit)
{
    struct Case {
        int64_t dataUnit;
        bool hierarchical;
        const char* listClass;
    };
    // The flag matters only where a unit has a statistics form: 75 and 7 appear once with each
    // flag value and give different classes, while 77 gives the plain category list even when
    // hierarchical is true. Names are compared, not objects, so a class that cannot be made yet
    // (unit 87) can be listed too.
    const Case cases[] = {
        {13, false, "KZBloodPressureListDataProvider"},
        {58, true, "KZSleepListDataProvider"},
        {72, false, "KZWorkoutListDataProvider"},
        {75, true, "KZVornikStandHourStatisticsListDataProvider"},
        {75, false, "KZCategoryListDataProvider"},
        {79, false, "KZSexualActivityListDataProvider"},
        {87, false, "KZDocumentListDataProvider"},
        {90, false, "KZMindfulSessionListDataProvider"},
        {77, true, "KZCategoryListDataProvider"},
        {7, true, "KZQuantityListStatisticsDataProvider"},
        {7, false, "KZQuantityListDataProvider"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_kz_listViewControllerDataProviderClass(*dataUnit(c.dataUnit), c.hierarchical), c.listClass)
            << c.dataUnit;
    }
    // No flag takes part here, and several units share one screen: six of the twelve pairs expect
    // KZCategoryAddDataViewController.
    const std::pair<int64_t, const char*> screens[]
        = {{3, "KZHeightAddDataViewController"}, {13, "KZBloodPressureAddDataViewController"},
            {58, "KZCategoryAddDataViewController"}, {77, "KZCategoryAddDataViewController"},
            {78, "KZCategoryAddDataViewController"}, {82, "KZCategoryAddDataViewController"},
            {90, "KZCategoryAddDataViewController"}, {72, "KZWorkoutAddDataViewController"},
            {79, "KZSexualActivityAddDataViewController"}, {80, "KZMenstruationAddDataViewController"},
            {81, "KZUVExposureAddDataViewController"}, {6, "KZDataUnitAddDataViewController"}};
    for (const auto& [identifier, screen] : screens) {
        EXPECT_EQ(_kz_addDataViewControllerClass(*dataUnit(identifier)), screen) << identifier;
    }
}

TEST_F(KZListStoreTest, ListProvidersAreMadeByClassAndUnbuiltClassesGiveNull)
{
    // The cast gives null both for a null provider and for one of another class, so each of these
    // checks covers creation and type at once.
    EXPECT_TRUE(std::dynamic_pointer_cast<KZVornikStandHourStatisticsListDataProvider>(
        kz_listViewControllerDataProviderWithControllerManager(dataUnit(75), manager, nullptr, true)));
    // Without a flag, the data unit's own (stand hours are listed flat by the catalogue).
    EXPECT_TRUE(std::dynamic_pointer_cast<KZCategoryListDataProvider>(
        kz_listViewControllerDataProviderWithControllerManager(dataUnit(75), manager, nullptr)));
    EXPECT_TRUE(std::dynamic_pointer_cast<KZCategoryListDataProvider>(
        kz_listViewControllerDataProviderWithControllerManager(dataUnit(75), manager, nullptr, false)));
    EXPECT_TRUE(std::dynamic_pointer_cast<KZQuantityListStatisticsDataProvider>(
        kz_listViewControllerDataProviderWithControllerManager(dataUnit(6), manager, nullptr, true)));
    EXPECT_TRUE(std::dynamic_pointer_cast<KZQuantityListDataProvider>(
        kz_listViewControllerDataProviderWithControllerManager(dataUnit(6), manager, nullptr, false)));
    // The clinical-document list and the add-data screens belong to later subsystems.
    EXPECT_FALSE(kz_listViewControllerDataProviderWithControllerManager(dataUnit(87), manager, nullptr, false));
    // This has to run before the registration below: with no maker known for unit 3's screen the
    // result is null, and the same call succeeds once a maker is there.
    EXPECT_FALSE(
        kz_addDataViewControllerWithControllerManager(dataUnit(3), manager, manager->unitController(), std::nullopt));
    std::optional<int64_t> madeFor;
    // The name must be the one the unit maps to (3 gives KZHeightAddDataViewController), or the
    // maker would not be found.
    KZRegisterAddDataViewControllerClass("KZHeightAddDataViewController",
        [&](const QSDataUnitRef& unit, const std::shared_ptr<KZControllerManager>&,
            const std::shared_ptr<QSUnitController>&, const std::optional<BSDate>&) {
            madeFor = unit->dataUnitIdentifier();
            return std::make_shared<TKViewController>();
        });
    EXPECT_TRUE(
        kz_addDataViewControllerWithControllerManager(dataUnit(3), manager, manager->unitController(), std::nullopt));
    // Shows that the registered maker ran and was handed the unit that was asked for, not merely
    // that some controller came back.
    EXPECT_EQ(madeFor, 3);
    // The registered lambda refers to the local madeFor, so it must not stay registered once this
    // test returns.
    KZRegisterAddDataViewControllerClass("KZHeightAddDataViewController", nullptr);
}

TEST_F(KZListStoreTest, AQuantityListOfACategoryDataUnitRaises)
{
    // Unit 75 holds category samples. The constructor itself has to throw, so no list of the wrong
    // kind can exist to be started.
    EXPECT_THROW(KZQuantityListDataProvider(dataUnit(75), manager), std::invalid_argument);
}

TEST_F(KZListStoreTest, BloodPressureWithoutADiastolicMemberShowsTheNoDataText)
{
    const auto systolicType = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBloodPressureSystolic);
    auto systolic = QSQuantitySample::quantitySampleWithType(
        systolicType, QSQuantity::quantityWithUnit(QSUnit::unitFromString("mmHg"), 120), at(9, 8), at(9, 8));
    auto reading = QSCorrelation::correlationWithType(
        QSObjectType::correlationTypeForIdentifier(QSCorrelationTypeIdentifierBloodPressure), at(9, 8), at(9, 8),
        {systolic});
    KZBloodPressureListDataProvider list(dataUnit(13), manager);
    // The missing half does not empty the row: 120 and the separator stay, and only the diastolic
    // place gets the no-data text.
    EXPECT_EQ(list.textForObject(nullptr, QSSampleRef(reading)),
        "120" + QSUIBloodPressureSystolicDiastolicSeparatorString() + KZNoDataString());
    // Shared pointers compare by address, so the lookup must return the very member of the
    // correlation. The next check passes a lone sample of another type and expects null.
    EXPECT_EQ(quantitySampleForType(*reading, systolicType), systolic);
    EXPECT_EQ(quantitySampleForType(
                  *systolic, QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBloodPressureDiastolic)),
        nullptr);
}

TEST_F(KZListStoreTest, SleepNightsAreSectionsNewestFirstWithTheirSamplesEarliestFirst)
{
    // Two samples of the night to the 9th, one after noon of the 9th (the next night).
    save({sleep(1, at(9, 2), at(9, 6)), sleep(0, at(8, 23), at(9, 2)), sleep(2, at(9, 14), at(9, 15))});
    auto list = std::make_shared<KZSleepListDataProvider>(dataUnit(58), manager);
    start(*list);
    waitForUpdates(1);
    // The samples were saved out of order, so the order seen here is the provider's. Section 0 is
    // the night holding 14:00 on the 9th; section 1 holds 23:00 on the 8th and 02:00 on the 9th.
    ASSERT_EQ(list->numberOfSectionsForDataListViewController(nullptr), 2u);
    EXPECT_EQ(list->numberOfObjectsForSection(nullptr, 0), 1u);
    ASSERT_EQ(list->numberOfObjectsForSection(nullptr, 1), 2u);
    // The row comes before the section in these arguments: this is row 0 of section 1.
    auto first = list->objectAtIndex(nullptr, 0, 1);
    EXPECT_EQ(std::get<QSSampleRef>(first)->startDate(), at(8, 23));
    EXPECT_EQ(list->secondaryTextForObject(nullptr, first), "In Bed");
    EXPECT_EQ(list->secondaryTextForObject(nullptr, list->objectAtIndex(nullptr, 1, 1)), "Asleep");
    EXPECT_EQ(list->cellStyleForDataListViewController(nullptr), KZDataListCellStyleSubtitle);

    bool sectionRemoved = false;
    // Section 0 has a single row, so removing it takes the section away and the older night moves
    // up to section 0. The second call then removes that night's 23:00 row; its 02:00 row remains,
    // so the flag, still true from before, must be written back to false.
    list->didRemoveObjectAtIndex(nullptr, 0, 0, &sectionRemoved);
    EXPECT_TRUE(sectionRemoved);
    EXPECT_EQ(list->numberOfSectionsForDataListViewController(nullptr), 1u);
    list->didRemoveObjectAtIndex(nullptr, 0, 0, &sectionRemoved);
    EXPECT_FALSE(sectionRemoved);
    list->dataListViewControllerShouldStopCollectingData(nullptr);
}

TEST(KZTimePeriod, EqualDatesAreOneKey)
{
    const BSDate start(1000), end(2000);
    KZTimePeriod a(start, end), b = KZTimePeriod::timePeriodWithStartDate(start, end);
    EXPECT_EQ(a, b);
    // Equal periods must hash alike, or a hashed container would keep two entries for one period.
    // The last check moves the end by 1 and expects a different key.
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_FALSE(a == KZTimePeriod(start, BSDate(2001)));
}

TEST_F(KZListStoreTest, RowTextsWithoutDataAndEmptyTitles)
{
    auto activity = QSCategorySample::categorySampleWithType(
        QSObjectType::categoryTypeForIdentifier(QSCategoryTypeIdentifierSexualActivity), 0, at(9, 8), at(9, 8));
    KZSexualActivityListDataProvider sexualActivity(dataUnit(79), manager);
    EXPECT_EQ(sexualActivity.textForObject(nullptr, QSSampleRef(activity)), KZNoDataString());
    // Same value and dates as the sample above, so the changed text can come only from the
    // metadata.
    auto protectedActivity = QSCategorySample::categorySampleWithType(
        QSObjectType::categoryTypeForIdentifier(QSCategoryTypeIdentifierSexualActivity), 0, at(9, 8), at(9, 8),
        BSValue::dictionary({{QSMetadataKeySexualActivityProtectionUsed, true}}));
    EXPECT_EQ(sexualActivity.textForObject(nullptr, QSSampleRef(protectedActivity)), "Protection Used");

    KZWorkoutListDataProvider workouts(dataUnit(72), manager);
    // The provider holds no data, yet the title must be an empty string and not an empty optional,
    // which would compare unequal to std::string().
    EXPECT_EQ(workouts.titleForSection(nullptr, 0), std::string());
    KZMindfulSessionListDataProvider mindful(dataUnit(90), manager);
    EXPECT_EQ(mindful.titleForSection(nullptr, 0), std::string());
    auto session = QSCategorySample::categorySampleWithType(
        QSObjectType::categoryTypeForIdentifier(QSCategoryTypeIdentifierMindfulSession), 0, at(9, 8), at(9, 8, 10));
    EXPECT_FALSE(mindful.textForObject(nullptr, QSSampleRef(session)).empty());
}
