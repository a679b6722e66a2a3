/*
 * Keeps graph series configurations that can be found by data unit or by series, separately for
 * two zoom levels. Each level's manager indexes the same shared configuration in two maps, one
 * keyed by data unit identifier and one by series UUID. The outer manager translates a graph zoom
 * into a level for lookups, whereas adding takes the level itself.
 */
#include "KZGraphSeriesConfiguration.h"

void _KZGraphSeriesZoomLevelConfigurationManager::addConfiguration(const KZGraphSeriesConfigurationRef& configuration)
{
    // Incomplete configurations are ignored, which lets the removal and listing methods use the
    // data unit and series without checking them.
    if (!configuration || !configuration->dataUnit() || !configuration->graphSeries()) {
        return;
    }
    _dataUnitIdentifierToConfiguration[_dataUnitIdentifierForDataUnit(*configuration->dataUnit())] = configuration;
    _graphSeriesUUIDToConfiguration[configuration->graphSeries()->UUID()] = configuration;
}

void _KZGraphSeriesZoomLevelConfigurationManager::removeConfigurationForDataUnit(const QSDataUnit& dataUnit)
{
    const auto found = _dataUnitIdentifierToConfiguration.find(_dataUnitIdentifierForDataUnit(dataUnit));
    if (found == _dataUnitIdentifierToConfiguration.end()) {
        return;
    }
    // Holds its own reference, because erasing the first entry invalidates the iterator while the
    // series UUID is still needed to erase the second.
    const KZGraphSeriesConfigurationRef configuration = found->second;
    _dataUnitIdentifierToConfiguration.erase(found);
    _graphSeriesUUIDToConfiguration.erase(configuration->graphSeries()->UUID());
}

void _KZGraphSeriesZoomLevelConfigurationManager::reset()
{
    _dataUnitIdentifierToConfiguration.clear();
    _graphSeriesUUIDToConfiguration.clear();
}

KZGraphSeriesConfigurationRef _KZGraphSeriesZoomLevelConfigurationManager::configurationForDataUnit(
    const QSDataUnit& dataUnit) const
{
    const auto found = _dataUnitIdentifierToConfiguration.find(_dataUnitIdentifierForDataUnit(dataUnit));
    // Null means that nothing is registered for this data unit at this level.
    return found != _dataUnitIdentifierToConfiguration.end() ? found->second : nullptr;
}

KZGraphSeriesConfigurationRef _KZGraphSeriesZoomLevelConfigurationManager::configurationForGraphSeries(
    const QSGraphSeries& series) const
{
    const auto found = _graphSeriesUUIDToConfiguration.find(series.UUID());
    return found != _graphSeriesUUIDToConfiguration.end() ? found->second : nullptr;
}

std::vector<QSDataUnitRef> _KZGraphSeriesZoomLevelConfigurationManager::allDataUnits() const
{
    std::vector<QSDataUnitRef> dataUnits;
    // The order is that of the map, so callers cannot count on the order of addition.
    for (const auto& [identifier, configuration] : _dataUnitIdentifierToConfiguration) {
        dataUnits.push_back(configuration->dataUnit());
    }
    return dataUnits;
}

std::vector<QSGraphSeriesRef> _KZGraphSeriesZoomLevelConfigurationManager::allGraphSeries() const
{
    std::vector<QSGraphSeriesRef> series;
    // Walks the data unit map, so a series shared by two data units would be listed twice.
    for (const auto& [identifier, configuration] : _dataUnitIdentifierToConfiguration) {
        series.push_back(configuration->graphSeries());
    }
    return series;
}

KZGraphSeriesConfigurationManager::KZGraphSeriesConfigurationManager()
    : _zoomLevelConfigurationManagers{
        {1, std::make_shared<_KZGraphSeriesZoomLevelConfigurationManager>()},
        {2, std::make_shared<_KZGraphSeriesZoomLevelConfigurationManager>()},
    }
{
}

int64_t KZGraphSeriesConfigurationManager::_zoomLevelForGraphZoom(int64_t zoom)
{
    // Graph zooms 3 and 4 use level 2; every other value, including 0 and negatives, uses level 1.
    return zoom == 3 || zoom == 4 ? 2 : 1;
}

const _KZGraphSeriesZoomLevelConfigurationManager& KZGraphSeriesConfigurationManager::_configurationManagerForZoom(
    int64_t zoom) const
{
    return *_zoomLevelConfigurationManagers.at(_zoomLevelForGraphZoom(zoom));
}

void KZGraphSeriesConfigurationManager::addConfiguration(
    const KZGraphSeriesConfigurationRef& configuration, int64_t zoomLevel)
{
    // Expects a level, not a graph zoom, and silently drops anything other than 1 or 2. A
    // configuration added with 2 is found by lookups at zoom 3 or 4, while a lookup at zoom 2
    // reads level 1.
    const auto level = _zoomLevelConfigurationManagers.find(zoomLevel);
    if (level != _zoomLevelConfigurationManagers.end()) {
        level->second->addConfiguration(configuration);
    }
}

void KZGraphSeriesConfigurationManager::removeConfigurationsForDataUnit(const QSDataUnit& dataUnit)
{
    // Clears the data unit from both levels; a level that does not hold it is left unchanged.
    for (const auto& [level, manager] : _zoomLevelConfigurationManagers) {
        manager->removeConfigurationForDataUnit(dataUnit);
    }
}

void KZGraphSeriesConfigurationManager::reset()
{
    for (const auto& [level, manager] : _zoomLevelConfigurationManagers) {
        manager->reset();
    }
}

KZGraphSeriesConfigurationRef KZGraphSeriesConfigurationManager::configurationForDataUnit(
    const QSDataUnit& dataUnit, int64_t zoom) const
{
    return _configurationManagerForZoom(zoom).configurationForDataUnit(dataUnit);
}

KZGraphSeriesConfigurationRef KZGraphSeriesConfigurationManager::configurationForGraphSeries(
    const QSGraphSeries& series, int64_t zoom) const
{
    return _configurationManagerForZoom(zoom).configurationForGraphSeries(series);
}

std::vector<QSDataUnitRef> KZGraphSeriesConfigurationManager::allDataUnits() const
{
    // Reads level 1 alone, so a data unit registered just at level 2 is not listed.
    return _zoomLevelConfigurationManagers.at(1)->allDataUnits();
}

std::vector<QSGraphSeriesRef> KZGraphSeriesConfigurationManager::allGraphSeriesForZoom(int64_t zoom) const
{
    return _configurationManagerForZoom(zoom).allGraphSeries();
}
