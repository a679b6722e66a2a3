#pragma once

#include "BSDate.h"
#include "BSDateComponents.h"
#include "QSGraphSeries.h"
#include "QSValueRange.h"

#include <any>
#include <memory>
#include <optional>

// What the user holds: the selected series and point, where the point is drawn (x in the graph
// view's coordinates), its index within its data block, its date range (a statistics point:
// the start of its interval at both ends, with the interval in `pointIntervalComponents`; a
// period: its start and end) and the read-out object its data source made for it.
class QSGraphViewPointSelectionContext final {
public:
    QSGraphViewPointSelectionContext() = default;

    [[nodiscard]] const std::optional<double>& selectedPointXValue() const { return _selectedPointXValue; }
    void setSelectedPointXValue(std::optional<double> value) { _selectedPointXValue = value; }
    [[nodiscard]] const std::any& userInfo() const { return _userInfo; }
    void setUserInfo(std::any userInfo) { _userInfo = std::move(userInfo); }
    [[nodiscard]] const QSGraphSeriesRef& selectedSeries() const { return _selectedSeries; }
    void setSelectedSeries(QSGraphSeriesRef series) { _selectedSeries = std::move(series); }
    [[nodiscard]] const std::optional<int64_t>& selectedPathIndex() const { return _selectedPathIndex; }
    void setSelectedPathIndex(std::optional<int64_t> index) { _selectedPathIndex = index; }
    [[nodiscard]] const QSValueRange<BSDate>& selectedPointDateRange() const { return _selectedPointDateRange; }
    void setSelectedPointDateRange(QSValueRange<BSDate> range) { _selectedPointDateRange = std::move(range); }
    [[nodiscard]] const BSDateComponents& pointIntervalComponents() const { return _pointIntervalComponents; }
    void setPointIntervalComponents(BSDateComponents components) { _pointIntervalComponents = components; }
    // The block the point belongs to.
    [[nodiscard]] int64_t _blockIndex() const { return _block; }
    void _setBlockIndex(int64_t block) { _block = block; }

private:
    std::optional<double> _selectedPointXValue;
    std::any _userInfo;
    QSGraphSeriesRef _selectedSeries;
    std::optional<int64_t> _selectedPathIndex;
    QSValueRange<BSDate> _selectedPointDateRange;
    BSDateComponents _pointIntervalComponents;
    int64_t _block = 0;
};

using QSGraphViewPointSelectionContextRef = std::shared_ptr<const QSGraphViewPointSelectionContext>;
