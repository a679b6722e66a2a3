#pragma once

#include "QSDataUnit.h"
#include "QSNumberFormatter.h"

#include <memory>
#include <optional>
#include <string>

class QSUnitController;

// Value texts of charts, chosen per data unit: the bounds of a dashboard chart and the labels of
// the interactive chart's y axis. Both are clamped to the unit controller's display range.
[[nodiscard]] std::optional<std::string> kz_dashboardChartBoundStringFromValue(const QSDataUnitRef& dataUnit,
    double value, const std::shared_ptr<const QSNumberFormatter>& defaultNumberFormatter,
    const std::shared_ptr<const QSUnitController>& unitController);
// The bound text (for sleep analysis, whose interactive values are durations, hours and minutes),
// followed by the unit's name for data units that show it on the y axis.
[[nodiscard]] std::optional<std::string> kz_interactiveChartAxisStringFromValue(const QSDataUnitRef& dataUnit,
    double value, const std::shared_ptr<const QSNumberFormatter>& defaultNumberFormatter,
    const std::shared_ptr<const QSUnitController>& unitController);
// The charting formatter, else the data unit's formatter for its preferred unit, else the default.
[[nodiscard]] std::optional<std::string> _kz_defaultChartAxisBoundStringFromValue(const QSDataUnitRef& dataUnit,
    double value, const std::shared_ptr<const QSNumberFormatter>& defaultNumberFormatter,
    const std::shared_ptr<const QSUnitController>& unitController);
// Sleep analysis charts seconds since noon and writes them as times of day; nullptr for the others.
[[nodiscard]] std::shared_ptr<const QSNumberFormatter> _kz_numberFormatterForCharting(const QSDataUnit& dataUnit);
