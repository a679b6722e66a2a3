/*
 * Keeps samples sorted by one key and free of duplicates by UUID. The vector holds the order and
 * the UUID set tells whether a sample is already there, so each change to one must be matched in
 * the other. Sorting and inserting share _before as their comparison.
 */
#include "QSSortedSampleArray.h"

#include <algorithm>
#include <stdexcept>

// Strict in both directions, so samples with equal keys sort before each other neither way, as the
// standard algorithms require. Any key other than start date or data ID is taken as the end date,
// which is why setSortDescriptor checks the key.
bool QSSortedSampleArray::_before(const QSSample& a, const QSSample& b) const
{
    const auto& key = _sortDescriptor.key;
    if (key == QSSampleSortIdentifierStartDate) {
        return _sortDescriptor.ascending ? a.startDate() < b.startDate() : a.startDate() > b.startDate();
    }
    if (key == QSObjectSortIdentifierDataID) {
        return _sortDescriptor.ascending ? a.dataID() < b.dataID() : a.dataID() > b.dataID();
    }
    return _sortDescriptor.ascending ? a.endDate() < b.endDate() : a.endDate() > b.endDate();
}

void QSSortedSampleArray::setSortDescriptor(const QSSortDescriptor& sortDescriptor)
{
    if (sortDescriptor.key != QSSampleSortIdentifierStartDate && sortDescriptor.key != QSSampleSortIdentifierEndDate
        && sortDescriptor.key != QSObjectSortIdentifierDataID) {
        throw std::invalid_argument("QSSortedSampleArray cannot sort by \"" + sortDescriptor.key + "\"");
    }
    // Assigned only after the check, so a refused key leaves the order and descriptor as they
    // were. The stable sort keeps samples with equal new keys in their former order.
    _sortDescriptor = sortDescriptor;
    std::stable_sort(_samples.begin(), _samples.end(), [&](const auto& a, const auto& b) { return _before(*a, *b); });
}

bool QSSortedSampleArray::insertSamples(const std::vector<QSSampleRef>& samples)
{
    bool inserted = false;
    for (const auto& sample : samples) {
        // One insertion into the set both tests for and records the UUID. Null samples and repeats
        // are skipped, so the first arrival stays.
        if (!sample || !_uuids.insert(sample->UUID()).second) {
            continue;
        }
        // After every sample that does not sort after it: equal keys keep arrival order.
        auto position = std::upper_bound(
            _samples.begin(), _samples.end(), sample, [&](const auto& a, const auto& b) { return _before(*a, *b); });
        _samples.insert(position, sample);
        inserted = true;
    }
    return inserted;
}

bool QSSortedSampleArray::removeSamplesWithUUIDs(const std::unordered_set<BSUUID>& uuids)
{
    const size_t before = _samples.size();
    std::erase_if(_samples, [&](const auto& sample) { return uuids.contains(sample->UUID()); });
    // UUIDs that are not held are ignored here, and the result depends only on whether the vector
    // shrank.
    for (const auto& uuid : uuids) {
        _uuids.erase(uuid);
    }
    return _samples.size() != before;
}

void QSSortedSampleArray::removeSampleAtIndex(size_t index)
{
    if (index >= _samples.size()) {
        throw std::out_of_range("QSSortedSampleArray: index " + std::to_string(index) + " out of range");
    }
    // The UUID is read from the sample, so this must come before the vector lets go of it.
    _uuids.erase(_samples[index]->UUID());
    _samples.erase(_samples.begin() + static_cast<std::ptrdiff_t>(index));
}

bool QSSortedSampleArray::removeSample(const QSSampleRef& sample)
{
    return sample && removeSamplesWithUUIDs({sample->UUID()});
}

void QSSortedSampleArray::removeAllSamples()
{
    _samples.clear();
    _uuids.clear();
}
