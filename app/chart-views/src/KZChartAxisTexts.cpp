/*
 * Turns a chart value into axis text. Both public functions go through one helper, which tries
 * formatters in a fixed order: one particular to the data unit, then one for the unit controller's
 * choice of unit, then the caller's default. They part ways on sleep analysis, where the dashboard
 * text is a time counted from noon and the interactive text is a duration.
 */
#include "KZChartAxisTexts.h"

#include "KZFormatters.h"
#include "KZFormatting.h"
#include "KZNumberFormatters.h"
#include "QSUnitController.h"

namespace {
constexpr int64_t KZSleepAnalysisDataUnitIdentifier = 58;
}

// Null means the data unit needs no chart formatter of its own, and the caller moves on to its
// next choice.
std::shared_ptr<const QSNumberFormatter> _kz_numberFormatterForCharting(const QSDataUnit& dataUnit)
{
    if (dataUnit.dataUnitIdentifier() == KZSleepAnalysisDataUnitIdentifier) {
        return std::make_shared<KZTimeSinceNoonNumberFormatter>();
    }
    return nullptr;
}

std::optional<std::string> _kz_defaultChartAxisBoundStringFromValue(const QSDataUnitRef& dataUnit, double value,
    const std::shared_ptr<const QSNumberFormatter>& defaultNumberFormatter,
    const std::shared_ptr<const QSUnitController>& unitController)
{
    if (!dataUnit) {
        return std::nullopt;
    }
    std::shared_ptr<const QSNumberFormatter> formatter = _kz_numberFormatterForCharting(*dataUnit);
    if (!formatter) {
        formatter = kz_numberFormatterForUnit(
            *dataUnit, unitController ? unitController->unitForDataUnit(dataUnit) : std::nullopt);
    }
    if (!formatter) {
        formatter = defaultNumberFormatter;
    }
    // The caller's default may be null as well, so a value that no formatter covers yields no
    // text.
    if (!formatter) {
        return std::nullopt;
    }
    return KZStringForValue(value, dataUnit, unitController, true, formatter.get());
}

std::optional<std::string> kz_dashboardChartBoundStringFromValue(const QSDataUnitRef& dataUnit, double value,
    const std::shared_ptr<const QSNumberFormatter>& defaultNumberFormatter,
    const std::shared_ptr<const QSUnitController>& unitController)
{
    return _kz_defaultChartAxisBoundStringFromValue(dataUnit, value, defaultNumberFormatter, unitController);
}

std::optional<std::string> kz_interactiveChartAxisStringFromValue(const QSDataUnitRef& dataUnit, double value,
    const std::shared_ptr<const QSNumberFormatter>& defaultNumberFormatter,
    const std::shared_ptr<const QSUnitController>& unitController)
{
    // The interactive sleep chart draws how long each night was spent in bed and asleep, not when:
    // its values are durations, so its axis reads hours rather than the dashboard's times of day.
    std::optional<std::string> text;
    if (dataUnit && dataUnit->dataUnitIdentifier() == KZSleepAnalysisDataUnitIdentifier) {
        const KZTimePeriodNumberFormatter durationFormatter;
        text = KZStringForValue(value, dataUnit, unitController, true, &durationFormatter);
    } else {
        text = _kz_defaultChartAxisBoundStringFromValue(dataUnit, value, defaultNumberFormatter, unitController);
    }
    // The unit name joins durations and ordinary values alike, but it needs a controller to supply
    // it; without one the bare text is returned.
    if (text && dataUnit && dataUnit->shouldDisplayUnitStringOnYAxis() && unitController) {
        return KZStringForValueAndUnit(*text, unitController->localizedDisplayNameForDataUnit(dataUnit));
    }
    return text;
}
