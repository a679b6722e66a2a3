/*
 * Checks the value objects that providers hand out, apart from fetching: their text, their date
 * and what stands in when data is missing. Values are built directly, from a sample or from a
 * sleep query result, and then formatted with a data unit and the fixture's unit controller. Two
 * kinds of absence are kept apart: an object that reads "No Data", and a null pointer for samples
 * that have no value object. Nothing is saved to the store here, so no test has to wait on the run
 * loop.
 */
#include "KZBloodPressureDataProviderCurrentValue.h"
#include "KZDataProviderNoDataCurrentValue.h"
#include "KZGenericDataProviderCurrentValue.h"
#include "KZGenericDataProviderSecondaryValue.h"
#include "KZMostRecentValueDataProvider.h"
#include "KZProviderTestSupport.h"
#include "KZSleepDataProviderCurrentValue.h"
#include "QSCorrelation.h"
#include "QSFormatting.h"
#include "QSQuantitySample.h"
#include "QSUnitController.h"
#include "QSWorkout.h"

namespace {

class KZDataProviderValuesTest : public KZProviderStoreTest {
protected:
    // The same font is passed for both font parameters; by default both are null.
    [[nodiscard]] std::string text(
        const KZDataProviderValue& value, int64_t identifier, const TKFontRef& font = nullptr) const
    {
        return value.attributedStringWithDataUnit(dataUnit(identifier), manager->unitController(), font, font).string();
    }
    static QSSampleRef pressure(const char* identifier, double mmHg)
    {
        return QSQuantitySample::quantitySampleWithType(QSObjectType::quantityTypeForIdentifier(identifier),
            QSQuantity(QSUnit::millimeterOfMercuryUnit(), mmHg), at(10, 9), at(10, 9));
    }
};

TEST_F(KZDataProviderValuesTest, NoDataReadsTheNoDataText)
{
    KZDataProviderNoDataCurrentValue value;
    EXPECT_EQ(text(value, 22), "No Data");
    // The data unit and the unit controller may be null here, because the no-data text does not
    // depend on a unit.
    EXPECT_EQ(value.attributedStringWithDataUnit(nullptr, nullptr, TKFont::systemFontOfSize(30), nullptr).string(),
        "No Data");
    EXPECT_EQ(value.date(), std::nullopt);
    EXPECT_EQ(value.contextualDescriptionWithDateCache(manager->dateCache()), "No Data");
}

TEST_F(KZDataProviderValuesTest, BloodPressureWithAMissingHalf)
{
    // The lookup returns a general object type, while building a correlation needs the correlation
    // type, hence the cast and the check.
    auto type = std::dynamic_pointer_cast<const QSCorrelationType>(
        QSObjectType::dataTypeForIdentifier(QSCorrelationTypeIdentifierBloodPressure));
    ASSERT_TRUE(type);
    auto correlation = QSCorrelation::correlationWithType(
        type, at(10, 9), at(10, 9), {pressure(QSQuantityTypeIdentifierBloodPressureSystolic, 120)});
    auto value = std::dynamic_pointer_cast<KZBloodPressureDataProviderCurrentValue>(dataProviderValue(correlation));
    ASSERT_TRUE(value);
    const auto font = TKFont::systemFontOfSize(30);
    const auto rendered = value->attributedStringWithDataUnit(dataUnit(13), manager->unitController(), font, nullptr);
    // The correlation holds only the systolic sample. The missing half is replaced on its own and
    // the known one is still shown.
    EXPECT_EQ(rendered.string(), "120/No Data");
    // The substitute text must carry the caller's font as well, so every run is checked, not just
    // the number.
    for (const auto& run : rendered.runs()) EXPECT_EQ(run.attributes.font, font);
    EXPECT_EQ(value->date(), at(10, 9));
    KZBloodPressureDataProviderCurrentValue both(QSQuantity(QSUnit::millimeterOfMercuryUnit(), 118),
        QSQuantity(QSUnit::millimeterOfMercuryUnit(), 76), at(10, 9));
    EXPECT_EQ(text(both, 13), "118/76");
}

TEST_F(KZDataProviderValuesTest, SamplesWithoutValueObjects)
{
    // Null, not the no-data object: a caller has to check the pointer before asking for text.
    EXPECT_EQ(dataProviderValue(QSWorkout::workoutWithActivityType(QSWorkoutActivityTypeRunning, at(10, 7), at(10, 8))),
        nullptr);
    auto food = std::dynamic_pointer_cast<const QSCorrelationType>(
        QSObjectType::dataTypeForIdentifier(QSCorrelationTypeIdentifierFood));
    ASSERT_TRUE(food);
    EXPECT_EQ(dataProviderValue(QSCorrelation::correlationWithType(food, at(10, 7), at(10, 7), {})), nullptr);
}

TEST_F(KZDataProviderValuesTest, AverageSecondaryValue)
{
    KZGenericDataProviderSecondaryValue none(std::nullopt);
    // The caption stays when there is no average; only the number's place is taken by the no-data
    // text.
    EXPECT_EQ(text(none, 22), "Average: No Data");
    KZGenericDataProviderSecondaryValue average(72.5);
    EXPECT_EQ(text(average, 22), "Average: 72.5");
    average.setFormatString(std::string("Typical %@"));
    // The new format replaces the whole caption, and the number goes where %@ stands.
    EXPECT_EQ(text(average, 22), "Typical 72.5");
}

TEST_F(KZDataProviderValuesTest, SleepResultWithoutSleepIsNoData)
{
    EXPECT_TRUE(std::dynamic_pointer_cast<KZDataProviderNoDataCurrentValue>(
        KZSleepDataProviderCurrentValue::dataProviderValueWithSleepQueryResult(std::nullopt)));
    // A query that returned a result without any intervals is treated like one that returned no
    // result.
    _QSSleepQueryResult empty;
    EXPECT_TRUE(std::dynamic_pointer_cast<KZDataProviderNoDataCurrentValue>(
        KZSleepDataProviderCurrentValue::dataProviderValueWithSleepQueryResult(empty)));
    _QSSleepQueryResult inBed;
    // In-bed time alone is enough for a value: 23:00 on the 9th plus 8 hours ends at 07:00 on the
    // 10th, which is the date expected below.
    inBed.inBedDateIntervals = {BSDateInterval(at(9, 23), 8 * 3600)};
    auto value = std::dynamic_pointer_cast<KZSleepDataProviderCurrentValue>(
        KZSleepDataProviderCurrentValue::dataProviderValueWithSleepQueryResult(inBed));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->categoryValue(), 0);
    EXPECT_EQ(value->date(), at(10, 7));
    EXPECT_EQ(text(*value, 58), "8\u200Bhr");
}

TEST_F(KZDataProviderValuesTest, CategoryValueUsesTheEnumeratedFormatter)
{
    // The integer is a category value, not a quantity: with data unit 80 it reads as the name
    // "Medium" instead of the number 3.
    KZGenericDataProviderCurrentValue value(3);
    // The constructor takes no date here, and the description below is built from it, so it is set
    // separately.
    value.setDate(at(10, 9));
    EXPECT_EQ(text(value, 80), "Medium");
    EXPECT_EQ(value.contextualDescriptionWithDateCache(manager->dateCache()),
        QSLastUpdatedText(at(10, 9), manager->dateCache()));
}

} // namespace
