/*
 * Shows sleep samples grouped by night, one section per night, newest night first and the samples
 * inside a night oldest first. _callUpdateHandler() rebuilds the map of nights and the ordered
 * list of its keys from the held samples, and the section and row methods read only those two. A
 * section number is a position in _orderedKeys, so map and key list must change together, as they
 * do on removal and on deleting all data.
 */
#include "KZSleepListDataProvider.h"

#include "BSCalendar.h"
#include "BSDateComponents.h"
#include "BSDateFormatter.h"
#include "KZDataListScreens.h"
#include "KZFormatting.h"
#include "KZShellBundle.h"
#include "QSCategorySample.h"
#include "_QSQueryUtilities.h"

#include <algorithm>

std::vector<QSSampleTypeRef> KZSleepListDataProvider::sampleTypes() const { return {dataUnit()->sampleType()}; }

KZSleepListDataProvider::SleepData KZSleepListDataProvider::_sleepDataDictionaryFromSamples(
    const std::vector<QSSampleRef>& samples)
{
    SleepData nights;
    const BSCalendar& calendar = BSCalendar::currentCalendar();
    for (const auto& sample : samples) {
        // A sample is filed by its start alone, so one that runs past the end of its sleep day
        // stays whole in the night where it began. Samples of the same night compute the same
        // start and end and so share one key.
        const BSDate start = QSSleepStartDateForDate(sample->startDate());
        BSDateComponents oneDay;
        oneDay.setDay(1);
        // A calendar day keeps the period right across clock changes; 86400 seconds is only the
        // fallback.
        const BSDate end = calendar.dateByAddingComponents(oneDay, start).value_or(start + 86400);
        nights[KZTimePeriod::timePeriodWithStartDate(start, end)].push_back(sample);
    }
    for (auto& [night, nightSamples] : nights) {
        // The stable sort leaves samples with equal start dates in the order they were held, so
        // their rows do not swap between updates.
        std::stable_sort(nightSamples.begin(), nightSamples.end(),
            [](const QSSampleRef& a, const QSSampleRef& b) { return a->startDate() < b->startDate(); });
    }
    return nights;
}

void KZSleepListDataProvider::_callUpdateHandler()
{
    // Map and keys are rebuilt before the base handler runs, so whatever it triggers already sees
    // the new sections.
    _sleepData = _sleepDataDictionaryFromSamples(samples().allSamples());
    _orderedKeys.clear();
    for (const auto& [night, nightSamples] : _sleepData) {
        _orderedKeys.push_back(night);
    }
    std::sort(_orderedKeys.begin(), _orderedKeys.end(),
        [](const KZTimePeriod& a, const KZTimePeriod& b) { return a.startDate() > b.startDate(); });
    KZSampleListDataProvider::_callUpdateHandler();
}

KZDataListCellStyle KZSleepListDataProvider::cellStyleForDataListViewController(KZDataListViewController*)
{
    return KZDataListCellStyleSubtitle;
}

uint64_t KZSleepListDataProvider::numberOfSectionsForDataListViewController(KZDataListViewController*)
{
    return _orderedKeys.size();
}

std::optional<std::string> KZSleepListDataProvider::titleForSection(KZDataListViewController*, uint64_t section)
{
    // An unknown section gets an empty title, and numberOfObjectsForSection() reports 0 rows for
    // it, whereas fetching a row from it throws.
    if (section >= _orderedKeys.size()) return std::string();
    return _orderedKeys[section].sleep_titleString();
}

uint64_t KZSleepListDataProvider::numberOfObjectsForSection(KZDataListViewController*, uint64_t section)
{
    if (section >= _orderedKeys.size()) return 0;
    auto found = _sleepData.find(_orderedKeys[section]);
    return found == _sleepData.end() ? 0 : found->second.size();
}

QSSampleRef KZSleepListDataProvider::_sleepSampleAtIndex(uint64_t index, uint64_t section) const
{
    // Each at() throws std::out_of_range on a stale section or index, so callers must stay within
    // the counts reported above.
    return _sleepData.at(_orderedKeys.at(section)).at(index);
}

KZDataListObject KZSleepListDataProvider::objectAtIndex(KZDataListViewController*, uint64_t index, uint64_t section)
{
    return _sleepSampleAtIndex(index, section);
}

std::string KZSleepListDataProvider::textForObject(KZDataListViewController*, const KZDataListObject& object)
{
    const auto* sample = std::get_if<QSSampleRef>(&object);
    return (sample && *sample) ? sleep_displayString(**sample) : KZNoDataString();
}

std::string KZSleepListDataProvider::secondaryTextForObject(KZDataListViewController*, const KZDataListObject& object)
{
    const auto* sample = std::get_if<QSSampleRef>(&object);
    auto category = sample ? std::dynamic_pointer_cast<const QSCategorySample>(*sample) : nullptr;
    // A sample that is not a category sample counts as 0. Only 1 and 2 have wording of their own,
    // so 0 and any other number read IN_BED.
    const int64_t value = category ? category->value() : 0;
    return KZLocalizedString(value == 1 ? "ASLEEP" : value == 2 ? "AWAKE" : "IN_BED");
}

// Takes one row out of the held samples, the night's list and, when that was the last row, the
// section itself. With three sections, removing the only row of section 1 drops its key, sets the
// flag to true and makes the former section 2 the new section 1.
void KZSleepListDataProvider::didRemoveObjectAtIndex(
    KZDataListViewController*, uint64_t index, uint64_t section, bool* sectionRemoved)
{
    bool removedSection = false;
    if (section < _orderedKeys.size()) {
        const KZTimePeriod night = _orderedKeys[section];
        auto& nightSamples = _sleepData[night];
        if (index < nightSamples.size()) {
            // The sample must leave the held samples too, or the next _callUpdateHandler() would
            // bring the row back. It goes first because the erase below destroys the element being
            // passed.
            _mutableSamples().removeSample(nightSamples[index]);
            nightSamples.erase(nightSamples.begin() + static_cast<std::ptrdiff_t>(index));
        }
        if (nightSamples.empty()) {
            _sleepData.erase(night);
            _orderedKeys.erase(_orderedKeys.begin() + static_cast<std::ptrdiff_t>(section));
            removedSection = true;
        }
    }
    // The flag is optional for the caller, and is written as false as well when the section stays.
    if (sectionRemoved) *sectionRemoved = removedSection;
}

void KZSleepListDataProvider::dataListViewControllerDidDeleteAllData(KZDataListViewController* controller)
{
    KZSampleListDataProvider::dataListViewControllerDidDeleteAllData(controller);
    // The base class does not know these two, so they are emptied here to keep the section count
    // in step.
    _sleepData.clear();
    _orderedKeys.clear();
}

std::shared_ptr<TKViewController> KZSleepListDataProvider::viewControllerForItemAtIndexPath(
    KZDataListViewController*, const TKIndexPath& indexPath)
{
    // A negative row or section becomes a huge unsigned number in the cast and makes the lookup
    // throw.
    return KZMakeDataMetadataViewController(
        _sleepSampleAtIndex(static_cast<uint64_t>(indexPath.row), static_cast<uint64_t>(indexPath.section)),
        controllerManager());
}

std::string sleep_displayString(const QSSample& sample)
{
    static const auto formatter = KZTimeDateFormatter();
    return formatter->stringFromDate(sample.startDate()) + " - " + formatter->stringFromDate(sample.endDate());
}
