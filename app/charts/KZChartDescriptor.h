#pragma once

#include "BSValue.h"
#include "KZChartSeries.h"

// A static series made from a dictionary: "type" ("lineSeries" is the one kind built) and an
// optional "pointRadius".
class KZChartDescriptor final {
public:
    explicit KZChartDescriptor(BSValue contents);

    // A new series, or null for another or a missing type.
    [[nodiscard]] KZChartSeriesRef generateChartSeries() const;
    [[nodiscard]] const BSValue& contents() const { return _contents; }

private:
    [[nodiscard]] KZChartSeriesRef _generateLineSeries() const;

    BSValue _contents;
};
