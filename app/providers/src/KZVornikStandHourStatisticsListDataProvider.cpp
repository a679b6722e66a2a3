/*
 * Turns samples of category value 0 into one row per day with that day's total duration, newest
 * day first. _callUpdateHandler() computes the totals from the held samples and stores them twice:
 * the days in row order and a map from day to total. Rows hand out the day interval itself, and
 * the text methods look the total up by it. Deletion has two halves: deleteObjectsAtIndexPath()
 * works on the health store, didRemoveObjectAtIndex() on the lists in memory.
 */
#include "KZVornikStandHourStatisticsListDataProvider.h"

#include "BSCalendar.h"
#include "BSDateFormatter.h"
#include "KZControllerManager.h"
#include "KZDataUnitValueFormatter.h"
#include "KZFormatters.h"
#include "KZFormatting.h"
#include "KZSampleListStatisticsDataProvider.h"
#include "QSFormatting.h"
#include "QSHealthStore.h"
#include "QSUnitController.h"
#include "QSValueRange.h"
#include "_QSQueryUtilities.h"

#include <algorithm>

namespace {

// The health-UI framework's day template (weekday and date).
constexpr int64_t KZStandHourDayDateTemplate = 6;

} // namespace

KZVornikStandHourStatisticsListDataProvider::KZVornikStandHourStatisticsListDataProvider(
    QSDataUnitRef dataUnit, std::shared_ptr<KZControllerManager> controllerManager)
    : KZSampleListDataProvider(std::move(dataUnit), std::move(controllerManager))
{
    // The parameter dataUnit was already moved into the base class, so the unit has to be read
    // through this->dataUnit().
    auto unit = unitController() ? unitController()->unitForDataUnit(this->dataUnit()) : std::nullopt;
    // The data unit is dereferenced without a check, so the provider must be created with a
    // non-null one.
    _valueFormatter = kz_valueFormatterForUnit(*this->dataUnit(), unit);
    _dateFormatter = QSDateFormatterFromTemplate(KZStandHourDayDateTemplate);
}

QSSortDescriptor KZVornikStandHourStatisticsListDataProvider::_samplesSortDescriptor() const
{
    // Ascending start order is a precondition of _callUpdateHandler(), which takes the first held
    // sample as the earliest.
    return QSSortDescriptor::sortDescriptorWithKey(QSSampleSortIdentifierStartDate, true);
}

std::vector<QSSampleTypeRef> KZVornikStandHourStatisticsListDataProvider::sampleTypes() const
{
    return {dataUnit()->sampleType()};
}

QSPredicateRef KZVornikStandHourStatisticsListDataProvider::predicateForType(const QSSampleTypeRef&) const
{
    // The type is ignored because sampleTypes() names just one.
    return QSQuery::predicateForCategorySamplesWithOperatorType(QSEqualToPredicateOperatorType, 0);
}

void KZVornikStandHourStatisticsListDataProvider::_callUpdateHandler()
{
    const auto& held = samples().allSamples();
    // Clearing comes before the empty check, so the rows also vanish when the last sample is gone.
    _orderedTimePeriods.clear();
    _totalsByTimePeriod.clear();
    if (!held.empty()) {
        const BSCalendar calendar = BSCalendar::currentCalendar();
        BSDate latestEnd = held.front()->endDate();
        std::vector<BSDateInterval> periods;
        periods.reserve(held.size());
        for (const auto& sample : held) {
            // Samples are ordered by start, not by end, so the latest end has to be searched for.
            // With 9:00–12:00 followed by 10:00–11:00, the first sample supplies it.
            latestEnd = std::max(latestEnd, sample->endDate());
            periods.push_back(BSDateInterval::intervalWithStartDate(sample->startDate(), sample->endDate()));
        }
        const BSDate start = calendar.startOfDayForDate(held.front()->startDate());
        // Both limits are widened to whole days. A first start on 3 March at 14:10 and a latest
        // end on 5 March at 09:00 give the range from 3 March 00:00 to 6 March 00:00, which is
        // three day steps.
        const BSDate end = qs_startOfTomorrowForDate(calendar, latestEnd);
        for (const auto& total : _QSQueryUtilities::calculateTotalDurationsWithTimePeriods(
                 periods, start, end, qs_oneDay(), false, calendar)) {
            // The same interval serves as map key and as row object, which is what lets
            // _totalForTimePeriod() find it again.
            const auto day = BSDateInterval::intervalWithStartDate(total.startDate, total.endDate);
            _totalsByTimePeriod[day] = total.value;
            _orderedTimePeriods.push_back(day);
        }
        // Position in this vector is the row number, so the sort decides what every index passed
        // in later refers to.
        std::sort(_orderedTimePeriods.begin(), _orderedTimePeriods.end(),
            [](const BSDateInterval& a, const BSDateInterval& b) { return a.endDate() > b.endDate(); });
    }
    KZSampleListDataProvider::_callUpdateHandler();
}

// Returns nullopt for an unknown day, which keeps it distinct from a day whose total is 0.
std::optional<double> KZVornikStandHourStatisticsListDataProvider::_totalForTimePeriod(
    const BSDateInterval& interval) const
{
    auto found = _totalsByTimePeriod.find(interval);
    return found == _totalsByTimePeriod.end() ? std::nullopt : std::optional<double>(found->second);
}

KZDataListCellStyle KZVornikStandHourStatisticsListDataProvider::cellStyleForDataListViewController(
    KZDataListViewController*)
{
    return KZDataListCellStyleQuantity;
}

uint64_t KZVornikStandHourStatisticsListDataProvider::numberOfSectionsForDataListViewController(
    KZDataListViewController*)
{
    return 1;
}

std::optional<std::string> KZVornikStandHourStatisticsListDataProvider::titleForSection(
    KZDataListViewController*, uint64_t)
{
    // With no rows the title is empty, so the single section shows no heading.
    if (_orderedTimePeriods.empty() || !unitController()) return std::string();
    return unitController()->localizedDisplayNameForDataUnit(dataUnit());
}

uint64_t KZVornikStandHourStatisticsListDataProvider::numberOfObjectsForSection(KZDataListViewController*, uint64_t)
{
    return _orderedTimePeriods.size();
}

KZDataListObject KZVornikStandHourStatisticsListDataProvider::objectAtIndex(
    KZDataListViewController*, uint64_t index, uint64_t)
{
    // Throws std::out_of_range unless the index is below numberOfObjectsForSection().
    return _orderedTimePeriods.at(index);
}

std::string KZVornikStandHourStatisticsListDataProvider::textForObject(
    KZDataListViewController*, const KZDataListObject& object)
{
    const auto* day = std::get_if<BSDateInterval>(&object);
    auto total = day ? _totalForTimePeriod(*day) : std::nullopt;
    // The no-data text covers an object that is not a day, a day without a total and a missing
    // formatter.
    if (!total || !_valueFormatter) return KZNoDataString();
    return _valueFormatter->stringFromValue(*total, dataUnit(), unitController());
}

std::string KZVornikStandHourStatisticsListDataProvider::secondaryTextForObject(
    KZDataListViewController*, const KZDataListObject& object)
{
    const BSDate start = KZDataListDataObjectSource::startDate(object);
    return _dateFormatter ? _dateFormatter->stringFromDate(start) : KZStringForSampleDate(start);
}

void KZVornikStandHourStatisticsListDataProvider::didRemoveObjectAtIndex(
    KZDataListViewController*, uint64_t index, uint64_t, bool* sectionRemoved)
{
    if (index < _orderedTimePeriods.size()) {
        // Copied, not referenced, because the element is erased on the next line and the day is
        // still needed twice after that.
        const BSDateInterval day = _orderedTimePeriods[index];
        _orderedTimePeriods.erase(_orderedTimePeriods.begin() + static_cast<std::ptrdiff_t>(index));
        _totalsByTimePeriod.erase(day);
        // Without this the next _callUpdateHandler() would count the samples again and the row
        // would return.
        _removeSamplesInDateRange(day);
    }
    (void)sectionRemoved; // keeps the false the list screen set
}

void KZVornikStandHourStatisticsListDataProvider::_removeSamplesInDateRange(const BSDateInterval& interval)
{
    std::unordered_set<BSUUID> uuids;
    for (const auto& sample : samples().allSamples()) {
        const std::optional<BSDate> start = sample->startDate();
        // The range includes its start and excludes its end: a sample starting on 4 March at
        // exactly 00:00 belongs to 4 March and survives the removal of 3 March.
        if (QSUIObjectIsLargerOrEqual(start, std::optional<BSDate>(interval.startDate))
            && QSUIObjectIsSmaller(start, std::optional<BSDate>(interval.endDate()))) {
            uuids.insert(sample->UUID());
        }
    }
    // The identifiers are gathered first and removed in one call, since removing inside the loop
    // would change the collection being walked.
    _mutableSamples().removeSamplesWithUUIDs(uuids);
}

void KZVornikStandHourStatisticsListDataProvider::dataListViewControllerDidDeleteAllData(
    KZDataListViewController* controller)
{
    KZSampleListDataProvider::dataListViewControllerDidDeleteAllData(controller);
    // Both are emptied together, as rows are counted from one and their totals read from the
    // other.
    _orderedTimePeriods.clear();
    _totalsByTimePeriod.clear();
}

void KZVornikStandHourStatisticsListDataProvider::deleteObjectsAtIndexPath(const TKIndexPath& indexPath,
    const std::optional<QSSource>&, QSHealthStore& healthStore, uint64_t options, DeletionCompletion completion)
{
    // The row alone selects the day because there is only one section. An outdated row throws
    // here, before anything is deleted.
    const BSDateInterval day = _orderedTimePeriods.at(static_cast<size_t>(indexPath.row));
    // Only what the row counts: the samples that start in the day and pass the list's own
    // predicates (category value 0 and the default predicate, say one source's), never other
    // sources' samples of the type.
    const auto type = dataUnit()->sampleType();
    // Strict start date means a sample running past midnight is deleted with the day it starts in,
    // the same rule _removeSamplesInDateRange() applies in memory.
    auto predicate = KZCombinedPredicate(
        QSQuery::predicateForSamplesWithStartDate(day.startDate, day.endDate(), QSQueryOptionStrictStartDate),
        _defaultPredicateWithPredicateForType(type));
    healthStore.deleteObjectsOfType(type, predicate, options,
        [completion = std::move(completion)](bool success, uint64_t, const BSErrorRef& error) {
            // The number of deleted objects is dropped, and the caller may pass an empty
            // completion. The rows are left alone here; didRemoveObjectAtIndex() updates them.
            if (completion) completion(success, error);
        });
}

std::shared_ptr<TKViewController> KZVornikStandHourStatisticsListDataProvider::viewControllerForItemAtIndexPath(
    KZDataListViewController*, const TKIndexPath& indexPath)
{
    const BSDateInterval day = _orderedTimePeriods.at(static_cast<size_t>(indexPath.row));
    // Passing on the default predicate limits the day's detail list in the same way as this one,
    // for instance to one source.
    return KZNestedListViewControllerForDay(
        dataUnit(), controllerManager(), day.startDate, day.endDate(), defaultQueryPredicate());
}
