#pragma once

#include "KZChartDataGroupDataSource.h"
#include "KZChartDataSet.h"
#include "KZChartDataSetDataSource.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One data set per series of a chart, with the chart's y range cached at reload. A group hands
// itself to its sets as their data source, so it lives in a shared_ptr.
class KZChartDataGroup : public KZChartDataSetDataSource, public std::enable_shared_from_this<KZChartDataGroup> {
public:
    KZChartDataGroup() = default;
    ~KZChartDataGroup() override = default;

    // Copies of every set (sharing their points) and the cached range; no data source.
    [[nodiscard]] virtual std::shared_ptr<KZChartDataGroup> copyWithZone() const;
    [[nodiscard]] std::optional<double> minYValue() const { return _minYValue; }
    [[nodiscard]] std::optional<double> maxYValue() const { return _maxYValue; }
    [[nodiscard]] std::optional<double> averageYValue() const;
    [[nodiscard]] std::optional<BSDate> minXValue() const;
    [[nodiscard]] std::optional<BSDate> maxXValue() const;
    [[nodiscard]] bool isEmpty() const;
    [[nodiscard]] uint64_t numberOfDataSets() const { return _dataSets.size(); }
    // Null at or past the number of sets.
    [[nodiscard]] KZChartDataSetRef dataSetAtIndex(uint64_t index) const;
    void reloadData();
    void reloadDataInSetAtIndex(uint64_t index);
    void reloadDataPointInSetAtIndex(uint64_t setIndex, uint64_t pointIndex);
    void addDataPointWithXValue(double xValue, double yValue, uint64_t setIndex);
    void removeDataPointFromSetAtIndex(uint64_t setIndex, uint64_t pointIndex);
    // "Data Sets: (...)".
    [[nodiscard]] std::string description() const;

    // As the data source of its sets: the set's tag is its index.
    [[nodiscard]] uint64_t numberOfDataPointsForDataSet(const KZChartDataSet& dataSet) override;
    [[nodiscard]] KZChartPointRef chartPointForIndex(const KZChartDataSet& dataSet, uint64_t index) override;
    [[nodiscard]] std::optional<KZChartPointArray> dataPointsForSet(const KZChartDataSet& dataSet) override;
    [[nodiscard]] std::optional<KZChartPointAnnotationRef> annotationForPointAtIndex(
        const KZChartDataSet& dataSet, uint64_t index) override;

    [[nodiscard]] std::shared_ptr<KZChartDataGroupDataSource> dataSource() const { return _dataSource.lock(); }
    void setDataSource(std::weak_ptr<KZChartDataGroupDataSource> dataSource) { _dataSource = std::move(dataSource); }
    [[nodiscard]] const std::vector<KZChartDataSetRef>& dataSets() const { return _dataSets; }

protected:
    // A blank group of the receiver's class, for copyWithZone().
    [[nodiscard]] virtual std::shared_ptr<KZChartDataGroup> _newGroup() const;

private:
    void _reloadDataSet(KZChartDataSet& dataSet);
    [[nodiscard]] KZChartDataSetRef _dataSetAtIndexCreateIfNecessary(uint64_t index);
    void _updateMinMaxValues();
    [[nodiscard]] std::optional<double> _findMinYValue() const;
    [[nodiscard]] std::optional<double> _findMaxYValue() const;
    [[nodiscard]] uint64_t _getNumberOfDataSets();
    [[nodiscard]] uint64_t _getNumberOfDataPointsInSetAtIndex(uint64_t setIndex);
    [[nodiscard]] KZChartPointRef _getPointForSetAtIndex(uint64_t setIndex, uint64_t pointIndex);
    [[nodiscard]] KZChartPointAnnotationRef _getAnnotationForPointInSetAtIndex(uint64_t setIndex, uint64_t pointIndex);
    [[nodiscard]] std::optional<KZChartPointArray> _getPointsForSetAtIndex(uint64_t setIndex);

    std::optional<double> _minYValue;
    std::optional<double> _maxYValue;
    std::weak_ptr<KZChartDataGroupDataSource> _dataSource;
    std::vector<KZChartDataSetRef> _dataSets;
};

using KZChartDataGroupRef = std::shared_ptr<KZChartDataGroup>;
