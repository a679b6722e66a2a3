/*
 * Holds a chart's data sets and stands between them and one data source. On reloadData the group
 * asks the source how many sets there are, keeps or creates that many, and lets each reload
 * itself. The sets call back into the group, which turns a set's tag into its index and passes the
 * question on to the source. The y range is cached at the end of that reload, while the x range
 * and the average are computed on request.
 */
#include "KZChartDataGroup.h"

#include "KZChartLog.h"
#include "KZChartValues.h"

#include <cmath>

std::shared_ptr<KZChartDataGroup> KZChartDataGroup::_newGroup() const { return std::make_shared<KZChartDataGroup>(); }

// The copy is a snapshot: it gets copies of the sets and the cached y range but is handed no data
// source, so calling reloadData on it before giving it one would leave it empty.
std::shared_ptr<KZChartDataGroup> KZChartDataGroup::copyWithZone() const
{
    auto copy = _newGroup();
    std::vector<KZChartDataSetRef> sets;
    sets.reserve(_dataSets.size());
    for (const auto& set : _dataSets) {
        sets.push_back(set->copyWithZone());
    }
    copy->_dataSets = std::move(sets);
    copy->_minYValue = _minYValue;
    copy->_maxYValue = _maxYValue;
    return copy;
}

std::optional<double> KZChartDataGroup::averageYValue() const
{
    double sum = 0;
    uint64_t count = 0;
    for (const auto& set : _dataSets) {
        for (uint64_t index = 0; index < set->numDataPoints(); ++index) {
            // Averages over points and not over sets: sets {2, 4} and {9} give 15 / 3 = 5, where a
            // mean of the set means would give 6. Points without an average are neither summed nor
            // counted.
            if (auto average = set->pointAtIndex(index)->averageYValue()) {
                sum += *average;
                ++count;
            }
        }
    }
    if (count == 0) {
        return std::nullopt;
    }
    double mean = sum / static_cast<double>(count);
    // A NaN point, or infinities of opposite sign, makes the sum NaN; that is reported as no
    // average.
    if (std::isnan(mean)) {
        return std::nullopt;
    }
    return mean;
}

std::optional<BSDate> KZChartDataGroup::minXValue() const
{
    std::optional<BSDate> result;
    for (const auto& set : _dataSets) {
        auto x = set->minXValue();
        // A set without an x value is passed over, so the result is empty just when no set has
        // one.
        if (x && (!result || *x < *result)) {
            result = x;
        }
    }
    return result;
}

std::optional<BSDate> KZChartDataGroup::maxXValue() const
{
    std::optional<BSDate> result;
    for (const auto& set : _dataSets) {
        auto x = set->maxXValue();
        if (x && (!result || *x > *result)) {
            result = x;
        }
    }
    return result;
}

bool KZChartDataGroup::isEmpty() const
{
    for (const auto& set : _dataSets) {
        if (set->numDataPoints() > 0) {
            return false;
        }
    }
    return true;
}

KZChartDataSetRef KZChartDataGroup::dataSetAtIndex(uint64_t index) const
{
    return index < _dataSets.size() ? _dataSets[index] : nullptr;
}

void KZChartDataGroup::reloadData()
{
    const uint64_t count = _getNumberOfDataSets();
    std::vector<KZChartDataSetRef> sets;
    sets.reserve(count);
    for (uint64_t index = 0; index < count; ++index) {
        // Existing sets are reused, so pointers to them held elsewhere see the new data; surplus
        // sets are dropped when the vector is replaced.
        auto set = _dataSetAtIndexCreateIfNecessary(index);
        _reloadDataSet(*set);
        sets.push_back(std::move(set));
    }
    _dataSets = std::move(sets);
    // Has to follow the replacement, as the range is searched in _dataSets.
    _updateMinMaxValues();
}

void KZChartDataGroup::reloadDataInSetAtIndex(uint64_t index)
{
    if (index >= _dataSets.size()) {
        KZChartLog().error("Error: index %lu out of bounds", index);
        return;
    }
    _reloadDataSet(*_dataSets[index]);
}

void KZChartDataGroup::reloadDataPointInSetAtIndex(uint64_t setIndex, uint64_t pointIndex)
{
    if (setIndex >= _dataSets.size()) {
        return;
    }
    // A bad set index is ignored above; a bad point index is ignored by the set itself.
    _dataSets[setIndex]->reloadDataPointAtIndex(pointIndex);
}

void KZChartDataGroup::addDataPointWithXValue(double, double, uint64_t) { }

void KZChartDataGroup::removeDataPointFromSetAtIndex(uint64_t, uint64_t) { }

std::string KZChartDataGroup::description() const
{
    std::string text = "Data Sets: (";
    for (std::size_t i = 0; i < _dataSets.size(); ++i) {
        text += (i == 0 ? "\n" : ",\n") + _dataSets[i]->description();
    }
    if (!_dataSets.empty()) {
        text += "\n";
    }
    return text + ")";
}

uint64_t KZChartDataGroup::numberOfDataPointsForDataSet(const KZChartDataSet& dataSet)
{
    // The tag is the set's position, given by _dataSetAtIndexCreateIfNecessary; a set with a
    // different tag would receive another set's points.
    return _getNumberOfDataPointsInSetAtIndex(static_cast<uint64_t>(dataSet.tag()));
}

KZChartPointRef KZChartDataGroup::chartPointForIndex(const KZChartDataSet& dataSet, uint64_t index)
{
    return _getPointForSetAtIndex(static_cast<uint64_t>(dataSet.tag()), index);
}

std::optional<KZChartPointArray> KZChartDataGroup::dataPointsForSet(const KZChartDataSet&) { return std::nullopt; }

std::optional<KZChartPointAnnotationRef> KZChartDataGroup::annotationForPointAtIndex(
    const KZChartDataSet& dataSet, uint64_t index)
{
    return _getAnnotationForPointInSetAtIndex(static_cast<uint64_t>(dataSet.tag()), index);
}

void KZChartDataGroup::_reloadDataSet(KZChartDataSet& dataSet) { dataSet.reloadData(); }

KZChartDataSetRef KZChartDataGroup::_dataSetAtIndexCreateIfNecessary(uint64_t index)
{
    if (index < _dataSets.size()) {
        return _dataSets[index];
    }
    auto set = std::make_shared<KZChartDataSet>();
    // A group outside a shared_ptr has no weak self to give: its sets then reload empty.
    std::shared_ptr<KZChartDataSetDataSource> self = weak_from_this().lock();
    set->setDataSource(self);
    set->setTag(static_cast<int64_t>(index));
    return set;
}

void KZChartDataGroup::_updateMinMaxValues()
{
    _minYValue = _findMinYValue();
    _maxYValue = _findMaxYValue();
}

std::optional<double> KZChartDataGroup::_findMinYValue() const
{
    std::optional<double> result;
    for (const auto& set : _dataSets) {
        // The first pass compares against an empty result, and a set without values passes in
        // another empty one, so KZChartSmaller has to cope with a missing side.
        result = KZChartSmaller(result, set->minYValue());
    }
    return result;
}

std::optional<double> KZChartDataGroup::_findMaxYValue() const
{
    std::optional<double> result;
    for (const auto& set : _dataSets) {
        result = KZChartLarger(result, set->maxYValue());
    }
    return result;
}

uint64_t KZChartDataGroup::_getNumberOfDataSets()
{
    auto source = dataSource();
    // Without a source the count is 0, so a reload empties the group.
    return source ? source->numberOfDataSetsInGroup(*this) : 0;
}

uint64_t KZChartDataGroup::_getNumberOfDataPointsInSetAtIndex(uint64_t setIndex)
{
    auto source = dataSource();
    return source ? source->numberOfPointsInSetAtIndex(*this, setIndex) : 0;
}

KZChartPointRef KZChartDataGroup::_getPointForSetAtIndex(uint64_t setIndex, uint64_t pointIndex)
{
    auto source = dataSource();
    // A null point is allowed: the data set's reload leaves it out.
    return source ? source->pointForSetAtIndex(*this, setIndex, pointIndex) : nullptr;
}

KZChartPointAnnotationRef KZChartDataGroup::_getAnnotationForPointInSetAtIndex(uint64_t setIndex, uint64_t pointIndex)
{
    auto source = dataSource();
    if (!source) {
        return nullptr;
    }
    // No answer and a null answer both come out as null, so the caller has one case to check.
    return source->annotationForPointInSetAtIndex(*this, setIndex, pointIndex).value_or(nullptr);
}

std::optional<KZChartPointArray> KZChartDataGroup::_getPointsForSetAtIndex(uint64_t setIndex)
{
    auto source = dataSource();
    return source ? source->dataPointsForSetAtIndex(*this, setIndex) : std::nullopt;
}
