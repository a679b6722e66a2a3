#pragma once

#include "QSDataUnit.h"
#include "QSGraphSeries.h"
#include "TKColor.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One series of the interactive chart: what it draws and in which colour.
class KZGraphSeriesConfiguration final {
public:
    [[nodiscard]] const QSGraphSeriesRef& graphSeries() const { return _graphSeries; }
    void setGraphSeries(QSGraphSeriesRef series) { _graphSeries = std::move(series); }
    [[nodiscard]] const QSDataUnitRef& dataUnit() const { return _dataUnit; }
    void setDataUnit(QSDataUnitRef dataUnit) { _dataUnit = std::move(dataUnit); }
    [[nodiscard]] const TKColorRef& tintColor() const { return _tintColor; }
    void setTintColor(TKColorRef color) { _tintColor = std::move(color); }

private:
    QSGraphSeriesRef _graphSeries;
    QSDataUnitRef _dataUnit;
    TKColorRef _tintColor;
};

using KZGraphSeriesConfigurationRef = std::shared_ptr<KZGraphSeriesConfiguration>;

// The configurations of one zoom level, by data unit and by series.
class _KZGraphSeriesZoomLevelConfigurationManager final {
public:
    // Replaces what either key held.
    void addConfiguration(const KZGraphSeriesConfigurationRef& configuration);
    void removeConfigurationForDataUnit(const QSDataUnit& dataUnit);
    void reset();
    [[nodiscard]] KZGraphSeriesConfigurationRef configurationForDataUnit(const QSDataUnit& dataUnit) const;
    [[nodiscard]] KZGraphSeriesConfigurationRef configurationForGraphSeries(const QSGraphSeries& series) const;
    [[nodiscard]] std::vector<QSDataUnitRef> allDataUnits() const;
    [[nodiscard]] std::vector<QSGraphSeriesRef> allGraphSeries() const;
    [[nodiscard]] static int64_t _dataUnitIdentifierForDataUnit(const QSDataUnit& dataUnit)
    {
        return dataUnit.dataUnitIdentifier();
    }

    [[nodiscard]] const std::map<int64_t, KZGraphSeriesConfigurationRef>& dataUnitIdentifierToConfiguration() const
    {
        return _dataUnitIdentifierToConfiguration;
    }
    [[nodiscard]] const std::map<BSUUID, KZGraphSeriesConfigurationRef>& graphSeriesUUIDToConfiguration() const
    {
        return _graphSeriesUUIDToConfiguration;
    }

private:
    std::map<int64_t, KZGraphSeriesConfigurationRef> _dataUnitIdentifierToConfiguration;
    std::map<BSUUID, KZGraphSeriesConfigurationRef> _graphSeriesUUIDToConfiguration;
};

// Every series of the interactive chart on two zoom levels: level 1 holds the series built for
// the week scope and draws at the year, month and week zooms; level 2 holds those built for the
// day scope and draws at the day and hour zooms.
class KZGraphSeriesConfigurationManager final {
public:
    KZGraphSeriesConfigurationManager();

    // Levels other than 1 and 2 file nothing.
    void addConfiguration(const KZGraphSeriesConfigurationRef& configuration, int64_t zoomLevel);
    void removeConfigurationsForDataUnit(const QSDataUnit& dataUnit);
    void reset();
    [[nodiscard]] KZGraphSeriesConfigurationRef configurationForDataUnit(
        const QSDataUnit& dataUnit, int64_t zoom) const;
    [[nodiscard]] KZGraphSeriesConfigurationRef configurationForGraphSeries(
        const QSGraphSeries& series, int64_t zoom) const;
    // The data units shown: those of level 1.
    [[nodiscard]] std::vector<QSDataUnitRef> allDataUnits() const;
    [[nodiscard]] std::vector<QSGraphSeriesRef> allGraphSeriesForZoom(int64_t zoom) const;

    // Day and hour zooms are level 2; every other zoom level 1.
    [[nodiscard]] static int64_t _zoomLevelForGraphZoom(int64_t zoom);
    [[nodiscard]] const _KZGraphSeriesZoomLevelConfigurationManager& _configurationManagerForZoom(int64_t zoom) const;

private:
    std::map<int64_t, std::shared_ptr<_KZGraphSeriesZoomLevelConfigurationManager>> _zoomLevelConfigurationManagers;
};
