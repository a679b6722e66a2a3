/*
 * Holds a series' points behind one shared pointer to a constant array, so a copy costs a pointer
 * rather than the points. Points arrive through the weakly held data source, which the set
 * identifies itself to by passing itself along with an index. A group acting as that source reads
 * the tag to tell which series is meant, so source and tag both belong in place before a reload.
 */
#pragma once

#include "KZChartDataSetDataSource.h"
#include "KZChartPoint.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The points of one series, as of the last reload. Copies share the immutable point array and
// are what the drawing queue reads.
class KZChartDataSet final {
public:
    KZChartDataSet() = default;

    // The description of its point array.
    [[nodiscard]] std::string description() const;
    // Shares the point array; no data source, tag 0.
    [[nodiscard]] std::shared_ptr<KZChartDataSet> copyWithZone() const;
    [[nodiscard]] std::optional<double> maxYValue() const;
    [[nodiscard]] std::optional<double> minYValue() const;
    [[nodiscard]] std::optional<double> averageYValue() const;
    [[nodiscard]] std::optional<double> totalYValue() const;
    [[nodiscard]] std::optional<BSDate> maxXValue() const;
    [[nodiscard]] std::optional<BSDate> minXValue() const;
    // Returns a new vector by value, though its elements still refer to the same points; data()
    // gives the array without that copying.
    [[nodiscard]] KZChartPointArray allDataPoints() const;
    // A null array counts as zero points, leaving no valid index for pointAtIndex(), which
    // dereferences the array unchecked.
    [[nodiscard]] uint64_t numDataPoints() const { return _data ? _data->size() : 0; }
    // Callers stay below numDataPoints().
    [[nodiscard]] const KZChartPointRef& pointAtIndex(uint64_t index) const { return (*_data)[index]; }
    [[nodiscard]] BSValue yValueForPointAtIndex(uint64_t index) const;
    [[nodiscard]] BSValue yValueForPointAtIndex(uint64_t index, const std::string& key) const;
    [[nodiscard]] BSDate xValueForPointAtIndex(uint64_t index) const;
    [[nodiscard]] KZChartPointAnnotationRef annotationForPointAtIndex(uint64_t index) const;
    void normalizeData();
    void normalizeDataWithMinYValue(std::optional<double> minYValue, std::optional<double> maxYValue,
        std::optional<BSDate> minXValue, std::optional<BSDate> maxXValue);
    void reloadData();
    void reloadDataPointAtIndex(uint64_t index);
    void addDataPointWithXValue(
        const BSDate& xValue, const BSValue& yValue, const KZChartPointAnnotationRef& annotation);
    void removeDataPointAtIndex(uint64_t index);

    // The shared immutable array itself (null before the first reload).
    [[nodiscard]] const std::shared_ptr<const KZChartPointArray>& data() const { return _data; }

    [[nodiscard]] std::shared_ptr<KZChartDataSetDataSource> dataSource() const { return _dataSource.lock(); }
    // Held weakly because a group owns its sets and is also their source; a strong pointer here
    // would keep both alive forever.
    void setDataSource(std::weak_ptr<KZChartDataSetDataSource> dataSource) { _dataSource = std::move(dataSource); }
    [[nodiscard]] int64_t tag() const { return _tag; }
    void setTag(int64_t tag) { _tag = tag; }

private:
    [[nodiscard]] KZChartPointRef _getChartPointAndAnnotationAtIndex(uint64_t index);
    [[nodiscard]] KZChartPointArray _getChartPointsAndAnnotations();
    [[nodiscard]] uint64_t _getNumberOfDataPoints();
    [[nodiscard]] KZChartPointRef _getPointAtIndex(uint64_t index);
    [[nodiscard]] KZChartPointAnnotationRef _getAnnotationForPointAtIndex(uint64_t index);
    [[nodiscard]] std::optional<KZChartPointArray> _getPoints();

    // The const covers the vector, not the points in it: adding or removing means installing a new
    // array, while copies keep the one they hold.
    std::shared_ptr<const KZChartPointArray> _data;
    std::weak_ptr<KZChartDataSetDataSource> _dataSource;
    int64_t _tag = 0;
};

using KZChartDataSetRef = std::shared_ptr<KZChartDataSet>;
