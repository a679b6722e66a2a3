/*
 * Turns paged samples into one total per day. The base class loads and holds the samples, and the
 * totals are derived from them again before an update is announced. An ordered vector maps row
 * numbers to days, and a map gives each day's seconds. Because a row stands for a group of
 * samples, removal and deletion work on a date interval instead of a single object.
 */
#pragma once

#include "BSDateInterval.h"
#include "KZSampleListDataProvider.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

class BSDateFormatter;
class KZDataUnitValueFormatter;

// Stand hours by day: the day's total time of stand-hour samples of category value 0, from
// the paged samples. Deleting a day deletes exactly the samples the list counts for it.
class KZVornikStandHourStatisticsListDataProvider final : public KZSampleListDataProvider {
public:
    KZVornikStandHourStatisticsListDataProvider(
        QSDataUnitRef dataUnit, std::shared_ptr<KZControllerManager> controllerManager);

    [[nodiscard]] std::vector<QSSampleTypeRef> sampleTypes() const override;
    [[nodiscard]] QSPredicateRef predicateForType(const QSSampleTypeRef& type) const override;
    [[nodiscard]] KZDataListCellStyle cellStyleForDataListViewController(KZDataListViewController* controller) override;
    [[nodiscard]] uint64_t numberOfSectionsForDataListViewController(KZDataListViewController* controller) override;
    [[nodiscard]] std::optional<std::string> titleForSection(
        KZDataListViewController* controller, uint64_t section) override;
    [[nodiscard]] uint64_t numberOfObjectsForSection(KZDataListViewController* controller, uint64_t section) override;
    [[nodiscard]] KZDataListObject objectAtIndex(
        KZDataListViewController* controller, uint64_t index, uint64_t section) override;
    [[nodiscard]] std::string textForObject(
        KZDataListViewController* controller, const KZDataListObject& object) override;
    [[nodiscard]] std::string secondaryTextForObject(
        KZDataListViewController* controller, const KZDataListObject& object) override;
    void didRemoveObjectAtIndex(
        KZDataListViewController* controller, uint64_t index, uint64_t section, bool* sectionRemoved) override;
    void _removeSamplesInDateRange(const BSDateInterval& interval);
    void dataListViewControllerDidDeleteAllData(KZDataListViewController* controller) override;
    // Overrides the base's deletion, which is meant for rows that are single samples; here one row
    // may cover several.
    void deleteObjectsAtIndexPath(const TKIndexPath& indexPath, const std::optional<QSSource>& source,
        QSHealthStore& healthStore, uint64_t options, DeletionCompletion completion) override;
    [[nodiscard]] std::shared_ptr<TKViewController> viewControllerForItemAtIndexPath(
        KZDataListViewController* controller, const TKIndexPath& indexPath) override;

    // The day's total in seconds (none for a day without a row).
    [[nodiscard]] std::optional<double> _totalForTimePeriod(const BSDateInterval& interval) const;

protected:
    // Totals and day order must be refreshed before the base version runs, since the screen reads
    // them in response.
    void _callUpdateHandler() override;
    [[nodiscard]] QSSortDescriptor _samplesSortDescriptor() const override;

private:
    // Supplies the strict ordering std::map needs for its keys.
    struct IntervalLess {
        bool operator()(const BSDateInterval& a, const BSDateInterval& b) const
        {
            // The start decides first and the duration breaks ties. Two intervals from the same
            // midnight lasting 82800 and 86400 seconds compare 82800 < 86400, so the shorter comes
            // first; without the tie-break the map would treat them as one key.
            return a.startDate != b.startDate ? a.startDate < b.startDate : a.duration < b.duration;
        }
    };

    // Translates a row index into its day, in display order; the map below is sorted by ascending
    // start instead.
    std::vector<BSDateInterval> _orderedTimePeriods;
    // Look days up with find(): operator[] would insert a total of 0 for an absent day, and a
    // missing row would no longer differ from a zero total.
    std::map<BSDateInterval, double, IntervalLess> _totalsByTimePeriod;
    std::shared_ptr<KZDataUnitValueFormatter> _valueFormatter;
    std::shared_ptr<const BSDateFormatter> _dateFormatter;
};
