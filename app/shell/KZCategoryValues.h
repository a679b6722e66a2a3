#pragma once

#include "QSDataUnit.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The data providers' additions to the data unit (KZDataProviders) for category values.
// What category data units (sleep analysis, stand hours, cervical mucus quality, ovulation test
// result, menstruation) know of their small integer values: labels, the add-data picker's order
// and the order of a stacked chart's rows. Callers ask the data unit instead of testing its type.

// Category value to its localised label; nullopt for a data unit without labels. Looked up on
// every call, so the stand-hour wording follows the wheelchair-use characteristic.
[[nodiscard]] std::optional<std::map<int64_t, std::string>> kz_enumeratedValueLabels(const QSDataUnit& dataUnit);
// The workout type's name for workouts; otherwise the value's label, nullopt without one.
[[nodiscard]] std::optional<std::string> kz_displayNameForEnumValue(const QSDataUnit& dataUnit, int64_t value);
// Empty for data units without category values.
[[nodiscard]] std::vector<int64_t> kz_valueOrderForAddDataViewController(const QSDataUnit& dataUnit);
// In bed for sleep analysis; nothing for every other data unit.
[[nodiscard]] std::optional<int64_t> kz_defaultValueForAddDataViewController(const QSDataUnit& dataUnit);
// [0] for data units without category values.
[[nodiscard]] std::vector<int64_t> kz_valueOrderForStackedCharts(const QSDataUnit& dataUnit);
// Rows the data unit takes in the interactive chart's horizontal area (at least 1).
[[nodiscard]] int64_t kz_stackedChartSectionsCount(const QSDataUnit& dataUnit);
