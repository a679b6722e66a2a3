/*
 * Divides time into numbered blocks, a year, month or day long depending on the zoom level, so
 * that graph data can be addressed by index and zoom. Block 0 starts at the beginning of 2001 in
 * the calendar used, and earlier blocks have negative numbers. Going from a date to a block
 * estimates the index from calendar components and then corrects it against real block starts. An
 * index is only meaningful with the calendar and zoom it was made with.
 */
#include "QSGraphSeriesDataBlockPath.h"

#include "QSGraphZoomLevelConfiguration.h"

#include <stdexcept>

namespace {

BSDate referenceDate(const BSCalendar& calendar)
{
    BSDateComponents components;
    components.setYear(2001);
    components.setMonth(1);
    components.setDay(1);
    components.setHour(0);
    components.setMinute(0);
    components.setSecond(0);
    const auto date = calendar.dateFromComponents(components);
    if (!date) {
        throw std::logic_error("the calendar has no start of 2001");
    }
    return *date;
}

// Counts from the reference in one step instead of block by block. The reference is the first of a
// month, a day every month has, so adding months never has to shorten the date.
BSDate startOfBlock(int64_t index, BSCalendarUnit unit, const BSCalendar& calendar)
{
    const BSDate reference = referenceDate(calendar);
    const auto date = calendar.dateByAddingUnit(unit, index, reference);
    if (!date) {
        throw std::logic_error("block start out of the calendar's range");
    }
    if (unit == BSCalendarUnitDay) {
        // A day that starts at a daylight-saving gap starts when the clock allows.
        return calendar.startOfDayForDate(*date);
    }
    return *date;
}

} // namespace

const QSGraphZoomLevelConfiguration& QSGraphZoomLevelConfiguration::configurationForZoomLevel(int64_t zoomLevel)
{
    // A zero means that the component is left unset.
    auto components = [](int64_t month, int64_t day, int64_t hour, int64_t minute) {
        BSDateComponents c;
        if (month) c.setMonth(month);
        if (day) c.setDay(day);
        if (hour) c.setHour(hour);
        if (minute) c.setMinute(minute);
        return c;
    };
    // Indexed directly by zoom level, so the rows must stay in the order of the constants. The
    // second value is the level's length in seconds. A level outside the table gets the week row.
    static const QSGraphZoomLevelConfiguration levels[QSGraphZoomLevelCount] = {
        {QSGraphZoomLevelYear, 365.0 * 86400, BSCalendarUnitYear, components(1, 0, 0, 0), BSCalendarUnitMonth, 1},
        {QSGraphZoomLevelMonth, 31.0 * 86400, BSCalendarUnitMonth, components(0, 1, 0, 0), BSCalendarUnitDay, 7},
        {QSGraphZoomLevelWeek, 7.0 * 86400, BSCalendarUnitMonth, components(0, 1, 0, 0), BSCalendarUnitDay, 1},
        {QSGraphZoomLevelDay, 86400.0, BSCalendarUnitDay, components(0, 0, 1, 0), BSCalendarUnitHour, 3},
        {QSGraphZoomLevelHour, 3600.0, BSCalendarUnitDay, components(0, 0, 0, 1), BSCalendarUnitMinute, 10},
    };
    if (zoomLevel < 0 || zoomLevel >= QSGraphZoomLevelCount) {
        return levels[QSGraphZoomLevelWeek];
    }
    return levels[zoomLevel];
}

QSGraphSeriesDataBlockPath QSGraphSeriesDataBlockPathContainingDate(const BSDate& date, int64_t zoom)
{
    return QSGraphSeriesDataBlockPathContainingDate(date, zoom, BSCalendar::currentCalendar());
}

QSGraphSeriesDataBlockPath QSGraphSeriesDataBlockPathContainingDate(
    const BSDate& date, int64_t zoom, const BSCalendar& calendar)
{
    const BSCalendarUnit unit = QSGraphZoomLevelConfiguration::configurationForZoomLevel(zoom).blockUnit();
    const BSDate reference = referenceDate(calendar);
    int64_t index = 0;
    switch (unit) {
    case BSCalendarUnitYear: index = calendar.component(BSCalendarUnitYear, date) - 2001; break;
    case BSCalendarUnitMonth: {
        const auto c = calendar.components(BSCalendarUnitYear | BSCalendarUnitMonth, date);
        // March 2003 gives 2 * 12 + 2 = 26, and December 2000 gives -12 + 11 = -1.
        index = (c.year() - 2001) * 12 + (c.month() - 1);
        break;
    }
    // Counts whole days, so this suits day blocks only. A new block unit needs its own case, or
    // the loops below would have to walk the difference one block at a time.
    default:
        index = calendar
                    .components(
                        BSCalendarUnitDay, calendar.startOfDayForDate(reference), calendar.startOfDayForDate(date))
                    .day();
        break;
    }
    // The calendar's differences round towards the reference; settle on the block whose start
    // is the last one at or before the date.
    while (startOfBlock(index, unit, calendar) > date) {
        --index;
    }
    while (startOfBlock(index + 1, unit, calendar) <= date) {
        ++index;
    }
    return {index, zoom};
}

BSDate QSGraphSeriesDataBlockPathStartDate(const QSGraphSeriesDataBlockPath& path)
{
    return QSGraphSeriesDataBlockPathStartDate(path, BSCalendar::currentCalendar());
}

BSDate QSGraphSeriesDataBlockPathStartDate(const QSGraphSeriesDataBlockPath& path, const BSCalendar& calendar)
{
    return startOfBlock(
        path.index, QSGraphZoomLevelConfiguration::configurationForZoomLevel(path.zoom).blockUnit(), calendar);
}

BSDate QSGraphSeriesDataBlockPathEndDate(const QSGraphSeriesDataBlockPath& path)
{
    return QSGraphSeriesDataBlockPathEndDate(path, BSCalendar::currentCalendar());
}

// The end is the start of the following block, so it is exclusive and neighbouring blocks meet
// without a gap, whatever the length of the month or day.
BSDate QSGraphSeriesDataBlockPathEndDate(const QSGraphSeriesDataBlockPath& path, const BSCalendar& calendar)
{
    return startOfBlock(
        path.index + 1, QSGraphZoomLevelConfiguration::configurationForZoomLevel(path.zoom).blockUnit(), calendar);
}

std::vector<QSGraphSeriesDataBlockPath> QSGraphSeriesDataBlockPathsFromDate(
    const BSDate& startDate, const BSDate& endDate, int64_t zoom)
{
    // One calendar numbers both ends, so the indexes can be compared.
    const BSCalendar calendar = BSCalendar::currentCalendar();
    const auto first = QSGraphSeriesDataBlockPathContainingDate(startDate, zoom, calendar);
    const auto last = QSGraphSeriesDataBlockPathContainingDate(endDate, zoom, calendar);
    std::vector<QSGraphSeriesDataBlockPath> paths;
    // The block containing the end date is included, even when that date is the block's very first
    // moment. An end in an earlier block than the start gives an empty list.
    for (int64_t index = first.index; index <= last.index; ++index) {
        paths.push_back({index, zoom});
    }
    return paths;
}
