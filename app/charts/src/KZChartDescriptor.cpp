/*
 * Builds a chart series from a key-value description. The type entry selects the builder;
 * "lineSeries" is the one it knows, and another, missing or non-string type gives null, which
 * callers must expect.
 */
#include "KZChartDescriptor.h"

#include "KZLineSeries.h"

KZChartDescriptor::KZChartDescriptor(BSValue contents)
    : _contents(std::move(contents))
{
}

KZChartSeriesRef KZChartDescriptor::generateChartSeries() const
{
    if (_contents["type"].isString() && _contents["type"].stringValue() == "lineSeries") {
        return _generateLineSeries();
    }
    return nullptr;
}

KZChartSeriesRef KZChartDescriptor::_generateLineSeries() const
{
    auto series = std::make_shared<KZLineSeries>();
    series->setWaveForm(KZLineSeriesWaveFormSawTooth);
    series->setPointRadius(
        _contents.contains("pointRadius") ? static_cast<float>(_contents["pointRadius"].doubleValue()) : 4.0);
    return series;
}
