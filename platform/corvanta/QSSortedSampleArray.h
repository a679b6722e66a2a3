#pragma once

#include "QSSample.h"
#include "QSSortDescriptor.h"

#include <unordered_set>
#include <vector>

// Samples kept in the order of a sort descriptor, each UUID once. Not thread-safe: one owner
// (a list provider on the main queue) uses it.
class QSSortedSampleArray final {
public:
    QSSortedSampleArray() = default;

    // Re-sorts what is held. Keys: QSSampleSortIdentifierStartDate, QSSampleSortIdentifierEndDate,
    // QSObjectSortIdentifierDataID; ties keep their insertion order.
    void setSortDescriptor(const QSSortDescriptor& sortDescriptor);
    [[nodiscard]] const QSSortDescriptor& sortDescriptor() const { return _sortDescriptor; }

    [[nodiscard]] size_t count() const { return _samples.size(); }
    // Throws std::out_of_range past the end.
    [[nodiscard]] const QSSampleRef& sampleAtIndex(size_t index) const { return _samples.at(index); }
    // Inserts where each sorts; a UUID already held is skipped. Whether anything was inserted.
    bool insertSamples(const std::vector<QSSampleRef>& samples);
    // Whether anything was removed.
    bool removeSamplesWithUUIDs(const std::unordered_set<BSUUID>& uuids);
    void removeSampleAtIndex(size_t index);
    bool removeSample(const QSSampleRef& sample);
    void removeAllSamples();
    [[nodiscard]] const std::vector<QSSampleRef>& allSamples() const { return _samples; }

private:
    [[nodiscard]] bool _before(const QSSample& a, const QSSample& b) const;

    QSSortDescriptor _sortDescriptor{QSSampleSortIdentifierEndDate, false};
    std::vector<QSSampleRef> _samples;
    std::unordered_set<BSUUID> _uuids;
};
