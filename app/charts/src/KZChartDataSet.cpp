/*
 * Keeps a list of chart points in a shared array and answers range, total and average queries by
 * scanning it. Points come from the data source: a reload asks for a count, fetches the points one
 * by one with their annotations, and then replaces the array in one step. An array is not changed
 * once it is in place, which lets copies share it. The pointer may be null before the first load,
 * and the scans treat that as no points.
 */
#include "KZChartDataSet.h"

#include "KZChartValues.h"

#include <cmath>

std::string KZChartDataSet::description() const
{
    std::string text = "(";
    if (_data) {
        for (std::size_t i = 0; i < _data->size(); ++i) {
            text += (i == 0 ? "\n    " : ",\n    ") + (*_data)[i]->description();
        }
        if (!_data->empty()) {
            text += "\n";
        }
    }
    return text + ")";
}

std::shared_ptr<KZChartDataSet> KZChartDataSet::copyWithZone() const
{
    auto copy = std::make_shared<KZChartDataSet>();
    // Shares the array itself: a later reload on either side installs a new array, so the other
    // keeps its old points. The tag and the data source are not carried over here.
    copy->_data = _data;
    return copy;
}

std::optional<double> KZChartDataSet::maxYValue() const
{
    std::optional<double> result;
    if (_data) {
        for (const auto& point : *_data) {
            // One point can hold several y values and its largest is what counts, so the maximum
            // and the minimum may come from the same point.
            result = KZChartLarger(result, KZChartLargestValue(point->allYValues()));
        }
    }
    return result;
}

std::optional<double> KZChartDataSet::minYValue() const
{
    std::optional<double> result;
    if (_data) {
        for (const auto& point : *_data) {
            result = KZChartSmaller(result, KZChartSmallestValue(point->allYValues()));
        }
    }
    return result;
}

std::optional<double> KZChartDataSet::totalYValue() const
{
    double total = 0;
    if (_data) {
        for (const auto& point : *_data) {
            // A point without an average adds 0 here.
            total += point->averageYValue().value_or(0.0);
        }
    }
    // A NaN or infinite value spoils the whole sum, so there is then no total, and no average
    // either.
    if (!std::isfinite(total)) {
        return std::nullopt;
    }
    return total;
}

std::optional<double> KZChartDataSet::averageYValue() const
{
    auto total = totalYValue();
    if (!total || numDataPoints() == 0) {
        return std::nullopt;
    }
    // Divides by the full point count, including points without a value: 4, nothing and 8 give 12
    // / 3 = 4, while the group's averageYValue leaves the empty one out and gives 6.
    return *total / static_cast<double>(numDataPoints());
}

std::optional<BSDate> KZChartDataSet::maxXValue() const
{
    std::optional<BSDate> result;
    if (_data) {
        for (const auto& point : *_data) {
            BSDate x = point->xValue();
            if (!result || x > *result) {
                result = x;
            }
        }
    }
    return result;
}

std::optional<BSDate> KZChartDataSet::minXValue() const
{
    std::optional<BSDate> result;
    if (_data) {
        for (const auto& point : *_data) {
            BSDate x = point->xValue();
            if (!result || x < *result) {
                result = x;
            }
        }
    }
    return result;
}

// Returns a copy of the list, so changing it does not touch this set, but the point objects in it
// are still shared.
KZChartPointArray KZChartDataSet::allDataPoints() const { return _data ? *_data : KZChartPointArray(); }

// Like the accessors that follow, this dereferences the point unchecked, so the index has to be
// below numDataPoints().
BSValue KZChartDataSet::yValueForPointAtIndex(uint64_t index) const { return pointAtIndex(index)->yValue(); }

BSValue KZChartDataSet::yValueForPointAtIndex(uint64_t index, const std::string& key) const
{
    return pointAtIndex(index)->yValueForKey(key);
}

BSDate KZChartDataSet::xValueForPointAtIndex(uint64_t index) const { return pointAtIndex(index)->xValue(); }

KZChartPointAnnotationRef KZChartDataSet::annotationForPointAtIndex(uint64_t index) const
{
    return pointAtIndex(index)->annotation();
}

void KZChartDataSet::normalizeData() { normalizeDataWithMinYValue(minYValue(), maxYValue(), minXValue(), maxXValue()); }

void KZChartDataSet::normalizeDataWithMinYValue(
    std::optional<double>, std::optional<double>, std::optional<BSDate>, std::optional<BSDate>)
{
}

void KZChartDataSet::reloadData()
{
    const uint64_t count = _getNumberOfDataPoints();
    auto points = std::make_shared<KZChartPointArray>();
    points->reserve(count);
    for (uint64_t index = 0; index < count; ++index) {
        // A source that answers no point for an index it counted loses that index, rather than
        // leaving a hole every reader would have to check.
        if (auto point = _getChartPointAndAnnotationAtIndex(index)) {
            // Later points close the gap: if the source counts 3 and has no point 1, its point 2
            // is stored at index 1.
            points->push_back(std::move(point));
        }
    }
    // Replaced last, so a source that reads this set while it is being asked still sees the old
    // points.
    _data = std::move(points);
}

void KZChartDataSet::reloadDataPointAtIndex(uint64_t index)
{
    if (index >= numDataPoints()) {
        return;
    }
    auto point = _getChartPointAndAnnotationAtIndex(index);
    // A source with no point for this index leaves the old one in place, whereas a full reload
    // drops it.
    if (!point) {
        return;
    }
    // The array is copied before the change because copies of this set may share it.
    auto points = std::make_shared<KZChartPointArray>(*_data);
    (*points)[index] = std::move(point);
    _data = std::move(points);
}

void KZChartDataSet::addDataPointWithXValue(const BSDate&, const BSValue&, const KZChartPointAnnotationRef&) { }

void KZChartDataSet::removeDataPointAtIndex(uint64_t) { }

KZChartPointRef KZChartDataSet::_getChartPointAndAnnotationAtIndex(uint64_t index)
{
    auto point = _getPointAtIndex(index);
    if (point) {
        // The annotation is written into the point object the source returned, replacing what it
        // held, with null if the source has none.
        point->setAnnotation(_getAnnotationForPointAtIndex(index));
    }
    return point;
}

KZChartPointArray KZChartDataSet::_getChartPointsAndAnnotations()
{
    KZChartPointArray points = _getPoints().value_or(KZChartPointArray());
    for (std::size_t index = 0; index < points.size(); ++index) {
        // Unlike in reloadData, null entries stay in the list, so positions still match the
        // source's indices.
        if (points[index]) {
            points[index]->setAnnotation(_getAnnotationForPointAtIndex(index));
        }
    }
    return points;
}

uint64_t KZChartDataSet::_getNumberOfDataPoints()
{
    auto source = dataSource();
    return source ? source->numberOfDataPointsForDataSet(*this) : 0;
}

KZChartPointRef KZChartDataSet::_getPointAtIndex(uint64_t index)
{
    auto source = dataSource();
    return source ? source->chartPointForIndex(*this, index) : nullptr;
}

KZChartPointAnnotationRef KZChartDataSet::_getAnnotationForPointAtIndex(uint64_t index)
{
    auto source = dataSource();
    if (!source) {
        return nullptr;
    }
    return source->annotationForPointAtIndex(*this, index).value_or(nullptr);
}

std::optional<KZChartPointArray> KZChartDataSet::_getPoints()
{
    auto source = dataSource();
    return source ? source->dataPointsForSet(*this) : std::nullopt;
}
