/*
 * Maps the raw integers of category-style data units to localized labels and to the orders in
 * which entry screens and stacked charts use them. Each lookup switches on the data unit
 * identifier, and a unit without a table gets a neutral answer such as nullopt or an empty list.
 * The label table is the base for the display name and for the chart section count, so a value
 * added there must also go into both order lists.
 */
#include "KZCategoryValues.h"

#include "KZShellBundle.h"
#include "QSDataUnitChartingRules.h"
#include "QSFormatting.h"
#include "QSHealthStore.h"

namespace {

enum : int64_t {
    KZSleepAnalysisDataUnit = 58,
    KZWorkoutsDataUnit = 72,
    KZStandHoursDataUnit = 75,
    KZCervicalMucusQualityDataUnit = 77,
    KZOvulationTestResultDataUnit = 78,
    KZMenstruationDataUnit = 80,
};

struct LabelKey {
    int64_t value;
    const char* key;
};

// Localizes at call time and builds a new map on each call. If a value is listed twice, emplace
// keeps the first entry.
std::map<int64_t, std::string> labelsForKeys(std::initializer_list<LabelKey> keys)
{
    std::map<int64_t, std::string> labels;
    for (const auto& entry : keys) {
        labels.emplace(entry.value, KZLocalizedString(entry.key));
    }
    return labels;
}

} // namespace

// Returns nullopt for units without fixed labels. That includes workouts, whose names
// kz_displayNameForEnumValue gets elsewhere.
std::optional<std::map<int64_t, std::string>> kz_enumeratedValueLabels(const QSDataUnit& dataUnit)
{
    switch (dataUnit.dataUnitIdentifier()) {
    case KZSleepAnalysisDataUnit: return labelsForKeys({{0, "IN_BED"}, {1, "ASLEEP"}, {2, "AWAKE"}});
    case KZStandHoursDataUnit:
        // The STOOD key gets its suffix at run time, so this map is built directly and not from a
        // list of literal keys.
        return std::map<int64_t, std::string>{
            {0, KZLocalizedString("STOOD" + QSHealthStore::localizationStringAdditionForWheelchairUser())},
            {1, KZLocalizedString("IDLE")},
        };
    case KZCervicalMucusQualityDataUnit:
        return labelsForKeys({{1, "DRY"}, {2, "STICKY"}, {3, "CREAMY"}, {4, "WATERY"}, {5, "EGG_WHITE"}});
    case KZOvulationTestResultDataUnit: return labelsForKeys({{1, "NEGATIVE"}, {2, "POSITIVE"}, {3, "INDETERMINATE"}});
    case KZMenstruationDataUnit: return labelsForKeys({{1, "UNSPECIFIED"}, {2, "LIGHT"}, {3, "MEDIUM"}, {4, "HEAVY"}});
    default: return std::nullopt;
    }
}

// A value outside the unit's table gives nullopt: for sleep analysis, 1 finds the ASLEEP text
// while 7 finds nothing.
std::optional<std::string> kz_displayNameForEnumValue(const QSDataUnit& dataUnit, int64_t value)
{
    if (dataUnit.dataUnitIdentifier() == KZWorkoutsDataUnit) {
        return QSUILocalizedWorkoutTypeName(static_cast<uint64_t>(value));
    }
    const auto labels = kz_enumeratedValueLabels(dataUnit);
    if (!labels) return std::nullopt;
    const auto found = labels->find(value);
    if (found == labels->end()) return std::nullopt;
    return found->second;
}

std::vector<int64_t> kz_valueOrderForAddDataViewController(const QSDataUnit& dataUnit)
{
    switch (dataUnit.dataUnitIdentifier()) {
    case KZSleepAnalysisDataUnit: return {0, 1, 2};
    case KZStandHoursDataUnit: return {1, 0};
    case KZCervicalMucusQualityDataUnit: return {1, 2, 3, 4, 5};
    case KZOvulationTestResultDataUnit: return {1, 2, 3};
    case KZMenstruationDataUnit: return {1, 2, 3, 4};
    default: return {};
    }
}

std::optional<int64_t> kz_defaultValueForAddDataViewController(const QSDataUnit& dataUnit)
{
    if (dataUnit.dataUnitIdentifier() == KZSleepAnalysisDataUnit) return 0;
    return std::nullopt;
}

// The lists are as long as the label tables, so they agree with the label-based section count. The
// order can differ from entry: ovulation results are 2, 1, 3 here but 1, 2, 3 there. The fallback
// {0} has one element, like the fallback count of 1.
std::vector<int64_t> kz_valueOrderForStackedCharts(const QSDataUnit& dataUnit)
{
    switch (dataUnit.dataUnitIdentifier()) {
    case KZSleepAnalysisDataUnit: return {0, 1, 2};
    case KZStandHoursDataUnit: return {1, 0};
    case KZCervicalMucusQualityDataUnit: return {5, 4, 3, 2, 1};
    case KZOvulationTestResultDataUnit: return {2, 1, 3};
    case KZMenstruationDataUnit: return {4, 3, 2, 1};
    default: return {0};
    }
}

// A horizontal-line style at the day scope takes precedence and gives one section whatever the
// labels are. Otherwise menstruation, with four labels, gives 4.
int64_t kz_stackedChartSectionsCount(const QSDataUnit& dataUnit)
{
    constexpr int64_t dayScope = 3;
    if (dataUnit.chartingRules()
        && dataUnit.chartingRules()->chartStyleForTimeScope(dayScope) == QSDataUnitChartStyleHorizontalLine) {
        return 1;
    }
    const auto labels = kz_enumeratedValueLabels(dataUnit);
    if (!labels || labels->empty()) return 1;
    return static_cast<int64_t>(labels->size());
}
