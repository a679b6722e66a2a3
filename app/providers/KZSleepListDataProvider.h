/*
 * Regroups the flat, paged samples of the base class into nights. The base keeps loading pages and
 * merging store changes; before each update reaches the screen, the groups and their order have to
 * be rebuilt from the held samples. Row lookups then go from section to night to sample.
 */
#pragma once

#include "KZSampleListDataProvider.h"
#include "KZTimePeriod.h"

#include <unordered_map>
#include <vector>

// The sleep samples, one section per night (newest first), each row its start and end time.
class KZSleepListDataProvider final : public KZSampleListDataProvider {
public:
    using KZSampleListDataProvider::KZSampleListDataProvider;
    using SleepData = std::unordered_map<KZTimePeriod, std::vector<QSSampleRef>>;

    [[nodiscard]] std::vector<QSSampleTypeRef> sampleTypes() const override;
    // Works from the passed samples alone, so the grouping can be rebuilt at any time without
    // touching provider state.
    [[nodiscard]] static SleepData _sleepDataDictionaryFromSamples(const std::vector<QSSampleRef>& samples);
    [[nodiscard]] KZDataListCellStyle cellStyleForDataListViewController(KZDataListViewController* controller) override;
    [[nodiscard]] uint64_t numberOfSectionsForDataListViewController(KZDataListViewController* controller) override;
    [[nodiscard]] std::optional<std::string> titleForSection(
        KZDataListViewController* controller, uint64_t section) override;
    [[nodiscard]] uint64_t numberOfObjectsForSection(KZDataListViewController* controller, uint64_t section) override;
    [[nodiscard]] QSSampleRef _sleepSampleAtIndex(uint64_t index, uint64_t section) const;
    [[nodiscard]] KZDataListObject objectAtIndex(
        KZDataListViewController* controller, uint64_t index, uint64_t section) override;
    [[nodiscard]] std::string textForObject(
        KZDataListViewController* controller, const KZDataListObject& object) override;
    [[nodiscard]] std::string secondaryTextForObject(
        KZDataListViewController* controller, const KZDataListObject& object) override;
    // A row exists both in the base's samples and in its night's group; removed from the group
    // alone, it would return at the next regrouping.
    void didRemoveObjectAtIndex(
        KZDataListViewController* controller, uint64_t index, uint64_t section, bool* sectionRemoved) override;
    void dataListViewControllerDidDeleteAllData(KZDataListViewController* controller) override;
    [[nodiscard]] std::shared_ptr<TKViewController> viewControllerForItemAtIndexPath(
        KZDataListViewController* controller, const TKIndexPath& indexPath) override;

protected:
    // The base requires rows to be rebuilt before its own version runs, otherwise the screen would
    // read the old sections.
    void _callUpdateHandler() override;

private:
    // An unordered map has no usable order, so it cannot answer which night is section 0.
    SleepData _sleepData;
    // Gives each section its key into the map. Both must change together, or a section would point
    // at a night that is not there.
    std::vector<KZTimePeriod> _orderedKeys;
};

// QSSample(KZSleepListDataProvider): "start - end" in times of day.
[[nodiscard]] std::string sleep_displayString(const QSSample& sample);
