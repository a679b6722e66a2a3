/*
 * Answers calendar questions by driving one mutable ICU Gregorian calendar per object. A typical
 * operation takes the object's mutex, sets the ICU calendar to the date in question, then sets,
 * steps or reads fields and turns the outcome back into a date or components. The free helpers
 * take the ICU calendar by reference and do not lock, so their callers must already hold the
 * mutex. It is not recursive, so public methods that build on other public methods call them
 * without holding it. The calendar's time is scratch space, but its zone, week rules and wall-time
 * options persist between calls and must be put back after a temporary change.
 */
#include "BSCalendar.h"

#include "BSICUSupport.h"
#include "BSNoDestructor.h"

#include <unicode/gregocal.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>

// Everything a calendar object owns. The identifier, zone and locale are kept beside the ICU
// calendar because the getters return them and setLocale rebuilds from them, so a setter has to
// change both places together.
struct BSCalendar::Impl {
    std::string identifier;
    BSTimeZone zone;
    BSLocale locale;
    // Even const queries move this calendar to another time, so nothing may assume what date it
    // holds when an operation begins.
    std::unique_ptr<icu::Calendar> calendar;
    // Guards the other members. It also makes Impl impossible to copy, which is why the copy
    // constructor transfers the members one at a time.
    mutable std::mutex mutex;
};

namespace {

// ICU dates count milliseconds while BSDate intervals count seconds.
constexpr double kMillisPerSecond = 1000.0;
constexpr int64_t kDay = 86400;

// Wall-time handling for one operation; restored to the calendar's defaults afterwards.
class WallTimeOptions {
public:
    WallTimeOptions(icu::Calendar& calendar, UCalendarWallTimeOption skipped, UCalendarWallTimeOption repeated)
        : _calendar(calendar)
    {
        _calendar.setSkippedWallTimeOption(skipped);
        _calendar.setRepeatedWallTimeOption(repeated);
    }
    // Writes back the fixed pair that makeICUCalendar sets, not the values found on entry, so
    // nesting two of these on one calendar would end the outer one's choice early.
    ~WallTimeOptions()
    {
        _calendar.setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
        _calendar.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    }
    WallTimeOptions(const WallTimeOptions&) = delete;
    WallTimeOptions& operator=(const WallTimeOptions&) = delete;

private:
    // Only a reference, so the calendar has to outlive this object.
    icu::Calendar& _calendar;
};

// Builds the ICU calendar with the week rules of the locale or, for "iso8601", of that standard.
// The caller owns the result; a failure in ICU becomes an exception, so the pointer returned is
// not null.
std::unique_ptr<icu::Calendar> makeICUCalendar(
    const std::string& identifier, const BSTimeZone& zone, const BSLocale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::string localeName = locale.ICULocaleIdentifier();
    // Keywords in an ICU locale name follow one '@' and are parted by ';'. So "en_US" becomes
    // "en_US@calendar=gregorian", while "de_DE@currency=EUR" gets ";calendar=gregorian" added at
    // its end.
    localeName += localeName.find('@') == std::string::npos ? "@calendar=gregorian" : ";calendar=gregorian";
    // The constructor adopts the zone it is given and deletes it later, so it must receive a clone
    // of its own.
    auto calendar = std::make_unique<icu::GregorianCalendar>(
        BSICUTimeZone(zone).clone(), icu::Locale::createFromName(localeName.c_str()), status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("cannot create a Gregorian calendar");
    }
    // Lenient mode carries out-of-range fields over instead of failing: month 13 becomes January
    // of the next year. The setting methods rely on this where they do not check ranges
    // themselves.
    calendar->setLenient(true);
    // This pair must stay the same as the one ~WallTimeOptions writes, or the first operation that
    // uses that class would change the defaults for good.
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    // ISO weeks start on Monday, and week 1 is the first with at least four days in the year. 1
    // January 2021 was a Friday, so its week had three days in 2021 and counts as week 53 of 2020.
    if (identifier == "iso8601") {
        calendar->setFirstDayOfWeek(UCAL_MONDAY);
        calendar->setMinimalDaysInFirstWeek(4);
    }
    return calendar;
}

// ICU fields are 32 bits wide while components hold 64, so values are tested here before they are
// narrowed; a plain cast would wrap silently.
bool fitsInt32(int64_t value)
{
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

// Reading a field makes ICU resolve whatever was set before it. A failure comes back as the
// undefined marker, not as an error.
int64_t field(const icu::Calendar& calendar, UCalendarDateFields which)
{
    UErrorCode status = U_ZERO_ERROR;
    const int32_t value = calendar.get(which, status);
    return U_FAILURE(status) ? BSDateComponentUndefined : value;
}

// ICU's set calls report no errors, so this is where fields that cannot be resolved show up, as an
// empty result.
std::optional<BSDate> timeOf(const icu::Calendar& calendar)
{
    UErrorCode status = U_ZERO_ERROR;
    const UDate time = calendar.getTime(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return BSDateFromUDate(time);
}

// ICU keeps whole milliseconds; the rest of a date is carried around it.
struct SplitTime {
    UDate millis;
    double remainderSeconds;
};

// Rounds down, not towards zero, so the remainder is never negative, even before 1970: -1.5 ms
// splits into -2 ms and 0.0005 s. Callers that add the remainder back keep the part of the date
// that ICU would drop.
SplitTime split(const BSDate& date)
{
    const UDate exact = BSUDate(date);
    const UDate millis = std::floor(exact);
    return {millis, (exact - millis) / kMillisPerSecond};
}

// Replaces the instant and drops any fields that were set but not yet resolved, so the last
// operation's leftovers cannot leak into the next.
void setTime(icu::Calendar& calendar, UDate millis)
{
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(millis, status);
}

// Works on the date itself, because the ICU calendar holds nothing finer than a millisecond.
// Taking the floor keeps dates before the reference date positive: -0.25 s lies 0.75 s into its
// second and gives 750000000.
int64_t nanosecondOf(const BSDate& date)
{
    const double seconds = date.timeIntervalSinceReferenceDate();
    double nanos = std::round((seconds - std::floor(seconds)) * 1e9);
    // Rounding can reach a full 1e9, which would belong to the next second, while the second field
    // still shows the current one; the cap keeps the two consistent.
    return nanos >= 1e9 ? 999999999 : static_cast<int64_t>(nanos);
}

// Moves the calendar to the date and fills in just the units asked for. The time zone unit is left
// to the caller, since this function sees only the ICU calendar.
BSDateComponents componentsOf(icu::Calendar& calendar, BSCalendarUnitSet units, const BSDate& date)
{
    setTime(calendar, split(date).millis);
    BSDateComponents components;
    if (units & BSCalendarUnitEra) components.setEra(field(calendar, UCAL_ERA));
    if (units & BSCalendarUnitYear) components.setYear(field(calendar, UCAL_YEAR));
    // ICU counts months from 0, components from 1: March is read as 2 and stored as 3.
    if (units & BSCalendarUnitMonth) components.setMonth(field(calendar, UCAL_MONTH) + 1);
    if (units & BSCalendarUnitDay) components.setDay(field(calendar, UCAL_DATE));
    if (units & BSCalendarUnitHour) components.setHour(field(calendar, UCAL_HOUR_OF_DAY));
    if (units & BSCalendarUnitMinute) components.setMinute(field(calendar, UCAL_MINUTE));
    if (units & BSCalendarUnitSecond) components.setSecond(field(calendar, UCAL_SECOND));
    if (units & BSCalendarUnitNanosecond) components.setNanosecond(nanosecondOf(date));
    if (units & BSCalendarUnitWeekday) components.setWeekday(field(calendar, UCAL_DAY_OF_WEEK));
    if (units & BSCalendarUnitWeekdayOrdinal) components.setWeekdayOrdinal(field(calendar, UCAL_DAY_OF_WEEK_IN_MONTH));
    // August is ICU month 7; 7 / 3 is 2, so it falls in quarter 3.
    if (units & BSCalendarUnitQuarter) components.setQuarter(field(calendar, UCAL_MONTH) / 3 + 1);
    if (units & BSCalendarUnitWeekOfMonth) components.setWeekOfMonth(field(calendar, UCAL_WEEK_OF_MONTH));
    if (units & BSCalendarUnitWeekOfYear) components.setWeekOfYear(field(calendar, UCAL_WEEK_OF_YEAR));
    if (units & BSCalendarUnitYearForWeekOfYear) components.setYearForWeekOfYear(field(calendar, UCAL_YEAR_WOY));
    return components;
}

// Only the marker value means "not given"; zero and negative numbers are real values and are
// passed on.
bool defined(int64_t value) { return value != BSDateComponentUndefined; }

// Puts the components' fields into a cleared calendar, later fields winning ICU's resolution,
// so a given day of month beats a weekday and a week beats the month's first day.
bool setFields(icu::Calendar& calendar, const BSDateComponents& c)
{
    // The values are checked before the calendar is touched, so a false return leaves it as it
    // was. Nanoseconds are not in the list because dateOf adds them without ICU.
    const int64_t all[] = {c.era(), c.year(), c.month(), c.day(), c.hour(), c.minute(), c.second(), c.weekday(),
        c.weekdayOrdinal(), c.quarter(), c.weekOfMonth(), c.weekOfYear(), c.yearForWeekOfYear()};
    for (const int64_t value : all) {
        if (defined(value) && !fitsInt32(value)) {
            return false;
        }
    }
    // Fields left from an earlier operation would otherwise compete with the new ones when ICU
    // picks which to use.
    calendar.clear();
    const auto set
        = [&calendar](UCalendarDateFields which, int64_t value) { calendar.set(which, static_cast<int32_t>(value)); };
    set(UCAL_ERA, defined(c.era()) ? c.era() : 1);
    // The week-based year goes in before the plain year, so if both are given the plain year is
    // the more recent one.
    if (defined(c.yearForWeekOfYear())) {
        set(UCAL_YEAR_WOY, c.yearForWeekOfYear());
    }
    // Year 1 is filled in only when neither kind of year is given. Defaulting it beside a
    // week-based year would add a later, conflicting year field.
    if (defined(c.year()) || !defined(c.yearForWeekOfYear())) {
        set(UCAL_YEAR, defined(c.year()) ? c.year() : 1);
    }
    // A month wins over a quarter. A quarter alone picks its first month: quarter 3 gives (3 - 1)
    // * 3 = 6, which is July in ICU's count from 0.
    if (defined(c.month())) {
        set(UCAL_MONTH, c.month() - 1);
    } else if (defined(c.quarter())) {
        set(UCAL_MONTH, (c.quarter() - 1) * 3);
    }
    // ICU favours the most recently set of the fields that compete to fix the day, so the order of
    // the next lines is the order of priority and must not be rearranged.
    if (defined(c.weekOfYear())) set(UCAL_WEEK_OF_YEAR, c.weekOfYear());
    if (defined(c.weekOfMonth())) set(UCAL_WEEK_OF_MONTH, c.weekOfMonth());
    if (defined(c.weekdayOrdinal())) set(UCAL_DAY_OF_WEEK_IN_MONTH, c.weekdayOrdinal());
    if (defined(c.weekday())) set(UCAL_DAY_OF_WEEK, c.weekday());
    if (defined(c.day())) set(UCAL_DATE, c.day());
    set(UCAL_HOUR_OF_DAY, defined(c.hour()) ? c.hour() : 0);
    set(UCAL_MINUTE, defined(c.minute()) ? c.minute() : 0);
    set(UCAL_SECOND, defined(c.second()) ? c.second() : 0);
    set(UCAL_MILLISECOND, 0);
    return true;
}

// Resolves components to a date, in their own time zone if they carry one and otherwise in the
// calendar's. Gives an empty result if a field does not fit ICU or cannot be resolved.
std::optional<BSDate> dateOf(icu::Calendar& calendar, const BSDateComponents& components)
{
    std::unique_ptr<icu::TimeZone> previousZone;
    if (components.timeZone()) {
        // Cloned, because ICU discards its current zone when another is set.
        previousZone.reset(calendar.getTimeZone().clone());
        calendar.setTimeZone(BSICUTimeZone(*components.timeZone()));
    }
    std::optional<BSDate> date;
    // The date has to be read while the components' zone is still in place, since ICU turns fields
    // into a time only at that point.
    if (setFields(calendar, components)) {
        date = timeOf(calendar);
    }
    if (previousZone) {
        // Runs whether or not a date was found, so a failed lookup does not leave the calendar in
        // a foreign zone. The calendar takes ownership of the released pointer.
        calendar.adoptTimeZone(previousZone.release());
    }
    // Added outside ICU, whose millisecond field would lose the finer digits; setFields has set
    // that field to 0, so nothing is counted twice.
    if (date && defined(components.nanosecond())) {
        *date += static_cast<double>(components.nanosecond()) / 1e9;
    }
    return date;
}

// Start of the day the calendar is set to; midnight skipped by a DST change gives the first
// valid time after it.
std::optional<BSDate> startOfCurrentDay(icu::Calendar& calendar)
{
    // If clocks jump from 0:00 to 1:00, the day starts at 1:00. If midnight occurs twice, the
    // first one counts.
    WallTimeOptions options(calendar, UCAL_WALLTIME_NEXT_VALID, UCAL_WALLTIME_FIRST);
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
    // The value is computed before the options object is destroyed, so ICU resolves the fields
    // under these options and not under the defaults.
    return timeOf(calendar);
}

// Maps a unit to the ICU field used to step or set it. UCAL_FIELD_COUNT means there is none;
// quarters are among those, and addComponents turns them into months itself.
UCalendarDateFields arithmeticField(BSCalendarUnit unit)
{
    switch (unit) {
    case BSCalendarUnitEra: return UCAL_ERA;
    case BSCalendarUnitYear: return UCAL_YEAR;
    case BSCalendarUnitYearForWeekOfYear: return UCAL_YEAR_WOY;
    case BSCalendarUnitMonth: return UCAL_MONTH;
    case BSCalendarUnitWeekOfYear: return UCAL_WEEK_OF_YEAR;
    case BSCalendarUnitWeekOfMonth: return UCAL_WEEK_OF_MONTH;
    case BSCalendarUnitDay: return UCAL_DATE;
    case BSCalendarUnitWeekday: return UCAL_DAY_OF_WEEK;
    case BSCalendarUnitWeekdayOrdinal: return UCAL_DAY_OF_WEEK_IN_MONTH;
    case BSCalendarUnitHour: return UCAL_HOUR_OF_DAY;
    case BSCalendarUnitMinute: return UCAL_MINUTE;
    case BSCalendarUnitSecond: return UCAL_SECOND;
    default: return UCAL_FIELD_COUNT;
    }
}

// Units in the order calendar arithmetic applies them: larger first.
constexpr BSCalendarUnit kArithmeticOrder[]
    = {BSCalendarUnitEra, BSCalendarUnitYear, BSCalendarUnitYearForWeekOfYear, BSCalendarUnitQuarter,
        BSCalendarUnitMonth, BSCalendarUnitWeekOfYear, BSCalendarUnitWeekOfMonth, BSCalendarUnitWeekdayOrdinal,
        BSCalendarUnitDay, BSCalendarUnitWeekday, BSCalendarUnitHour, BSCalendarUnitMinute, BSCalendarUnitSecond};

// Adds the components one unit at a time from the largest down, and the order shows in the result:
// 30 January 2023 plus one month and one day goes to 28 February, then 1 March. Adding the day
// first would end on 28 February.
std::optional<BSDate> addComponents(
    icu::Calendar& calendar, const BSDateComponents& components, const BSDate& date, uint64_t options)
{
    const SplitTime start = split(date);
    setTime(calendar, start.millis);
    UErrorCode status = U_ZERO_ERROR;
    for (const BSCalendarUnit unit : kArithmeticOrder) {
        int64_t amount = components.valueForComponent(unit);
        // Missing and zero amounts are skipped before the field is looked up, so they cannot make
        // the call fail.
        if (!defined(amount) || amount == 0) {
            continue;
        }
        UCalendarDateFields which = arithmeticField(unit);
        // ICU has no quarter field, so 2 quarters are added as 6 months.
        if (unit == BSCalendarUnitQuarter) {
            which = UCAL_MONTH;
            amount *= 3;
        }
        // Tested after the quarter has been multiplied by three, so it is the number really handed
        // to ICU that has to fit.
        if (!fitsInt32(amount) || which == UCAL_FIELD_COUNT) {
            return std::nullopt;
        }
        // Rolling changes one field without carrying into larger ones: December plus one month
        // becomes January of the same year. Adding would move on to the next year.
        if (options & BSCalendarWrapComponents) {
            calendar.roll(which, static_cast<int32_t>(amount), status);
        } else {
            calendar.add(which, static_cast<int32_t>(amount), status);
        }
        if (U_FAILURE(status)) {
            return std::nullopt;
        }
    }
    // ICU worked on whole milliseconds, so the remainder split off at the start is put back on the
    // result.
    auto result = timeOf(calendar);
    if (!result) {
        return std::nullopt;
    }
    *result += start.remainderSeconds;
    // Nanoseconds are added as elapsed time and carry into the seconds even when wrapping was
    // asked for.
    if (defined(components.nanosecond())) {
        *result += static_cast<double>(components.nanosecond()) / 1e9;
    }
    return result;
}

// Offset of the date's wall time within a span of `seconds` (hours, minutes), in real seconds.
double wallRemainder(const icu::TimeZone& zone, const BSDate& date, double seconds)
{
    // Both offsets are in milliseconds, and the false argument tells ICU that the date is in UTC,
    // not local time. With an offset of +5:30, 10:10 UTC is 15:40 local, so the hour remainder is
    // 2400 s; taking it off gives 15:00 local, which a whole UTC hour would miss.
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone.getOffset(BSUDate(date), false, raw, dst, status);
    const double local = date.timeIntervalSinceReferenceDate() + (raw + dst) / kMillisPerSecond;
    // Floor, unlike fmod, keeps the remainder positive for times before the reference date, so
    // subtracting it always moves back to a start and not forward.
    return local - std::floor(local / seconds) * seconds;
}

// Finds the first instant of the unit that contains the date; units without a case give an empty
// result. Most cases leave the ICU calendar at another time, so callers must set it again before
// reading fields for their own date.
std::optional<BSDate> startOfUnit(
    icu::Calendar& calendar, int64_t firstWeekday, BSCalendarUnit unit, const BSDate& date)
{
    switch (unit) {
    case BSCalendarUnitHour:
    case BSCalendarUnitMinute:
    case BSCalendarUnitSecond: {
        // Arithmetic on real time keeps both copies of a repeated hour apart.
        const double span = unit == BSCalendarUnitHour ? 3600.0 : (unit == BSCalendarUnitMinute ? 60.0 : 1.0);
        return date - wallRemainder(calendar.getTimeZone(), date, span);
    }
    // A weekday spans one day, so it starts where the day does.
    case BSCalendarUnitDay:
    case BSCalendarUnitWeekday: setTime(calendar, split(date).millis); return startOfCurrentDay(calendar);
    case BSCalendarUnitWeekOfYear:
    case BSCalendarUnitWeekOfMonth: {
        setTime(calendar, split(date).millis);
        const int64_t weekday = field(calendar, UCAL_DAY_OF_WEEK);
        // Days since the week began. With Monday (2) as first day, a Sunday (1) gives (1 - 2 + 7)
        // % 7 = 6 days back; adding 7 keeps the left side of % from going negative.
        const auto back = static_cast<int32_t>((weekday - firstWeekday + 7) % 7);
        UErrorCode status = U_ZERO_ERROR;
        // Noon first, so stepping back over a DST change cannot land on the wrong day.
        calendar.set(UCAL_HOUR_OF_DAY, 12);
        calendar.add(UCAL_DATE, -back, status);
        // The calendar now stands at noon on the first day of the week, and this moves it to that
        // day's start.
        return U_FAILURE(status) ? std::nullopt : startOfCurrentDay(calendar);
    }
    case BSCalendarUnitMonth:
        setTime(calendar, split(date).millis);
        calendar.set(UCAL_DATE, 1);
        return startOfCurrentDay(calendar);
    case BSCalendarUnitQuarter: {
        setTime(calendar, split(date).millis);
        const int64_t month = field(calendar, UCAL_MONTH);
        // The month and the day are set before anything is read, so ICU resolves them together.
        // From 31 May this gives 1 April; resolving the month alone would first turn 31 April into
        // 1 May.
        calendar.set(UCAL_MONTH, static_cast<int32_t>(month / 3 * 3));
        calendar.set(UCAL_DATE, 1);
        return startOfCurrentDay(calendar);
    }
    case BSCalendarUnitYear:
        setTime(calendar, split(date).millis);
        calendar.set(UCAL_MONTH, 0);
        calendar.set(UCAL_DATE, 1);
        return startOfCurrentDay(calendar);
    case BSCalendarUnitYearForWeekOfYear: {
        setTime(calendar, split(date).millis);
        // The week-based year can differ from the calendar year: under ISO rules 1 January 2021
        // belongs to 2020, whose first week starts on Monday 30 December 2019.
        const int64_t year = field(calendar, UCAL_YEAR_WOY);
        // Drops the month and day of the original date, so that only the week fields decide the
        // day.
        calendar.clear();
        calendar.set(UCAL_YEAR_WOY, static_cast<int32_t>(year));
        calendar.set(UCAL_WEEK_OF_YEAR, 1);
        calendar.set(UCAL_DAY_OF_WEEK, static_cast<int32_t>(firstWeekday));
        return startOfCurrentDay(calendar);
    }
    default: return std::nullopt;
    }
}

// The unit's length in ICU arithmetic, for stepping from one start to the next.
std::pair<UCalendarDateFields, int32_t> unitStep(BSCalendarUnit unit)
{
    switch (unit) {
    case BSCalendarUnitDay:
    case BSCalendarUnitWeekday: return {UCAL_DATE, 1};
    case BSCalendarUnitWeekOfYear:
    case BSCalendarUnitWeekOfMonth: return {UCAL_DATE, 7};
    case BSCalendarUnitMonth: return {UCAL_MONTH, 1};
    case BSCalendarUnitQuarter: return {UCAL_MONTH, 3};
    case BSCalendarUnitYear: return {UCAL_YEAR, 1};
    case BSCalendarUnitYearForWeekOfYear: return {UCAL_YEAR_WOY, 1};
    // intervalOfUnit does not get here: startOfUnit has already refused units without a step, and
    // hours, minutes and seconds return earlier.
    default: return {UCAL_FIELD_COUNT, 0};
    }
}

// Measures from the start of this unit to the start of the next one, so the duration is real
// elapsed time: a day on which clocks go forward an hour lasts 82800 s, not 86400.
std::optional<BSDateInterval> intervalOfUnit(
    icu::Calendar& calendar, int64_t firstWeekday, BSCalendarUnit unit, const BSDate& date)
{
    const auto start = startOfUnit(calendar, firstWeekday, unit, date);
    if (!start) {
        return std::nullopt;
    }
    switch (unit) {
    // These three have a fixed length because startOfUnit works on elapsed time for them as well.
    case BSCalendarUnitHour: return BSDateInterval(*start, 3600.0);
    case BSCalendarUnitMinute: return BSDateInterval(*start, 60.0);
    case BSCalendarUnitSecond: return BSDateInterval(*start, 1.0);
    default: break;
    }
    // For a week starting on Monday the step goes from Monday noon to the next Monday noon, and
    // startOfUnit then finds that Monday's start.
    const auto [which, amount] = unitStep(unit);
    setTime(calendar, split(*start).millis);
    // From noon of the first day, so the step lands inside the next span even when its start is
    // not midnight; then back to that span's start.
    calendar.set(UCAL_HOUR_OF_DAY, 12);
    UErrorCode status = U_ZERO_ERROR;
    calendar.add(which, amount, status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    const auto inside = timeOf(calendar);
    if (!inside) {
        return std::nullopt;
    }
    const auto end = startOfUnit(calendar, firstWeekday, unit, *inside);
    if (!end) {
        return std::nullopt;
    }
    return BSDateInterval(*start, *end - *start);
}

} // namespace

// Gives the caller an ICU calendar of its own, which can be used and changed without affecting the
// BSCalendar.
std::unique_ptr<icu::Calendar> BSICUCalendarCopy(const BSCalendar& calendar)
{
    // Built from the public state so the copy needs no access to the calendar's lock.
    auto copy = makeICUCalendar(calendar.calendarIdentifier(), calendar.timeZone(), calendar.locale());
    // The rebuilt calendar has the default week rules of its locale or identifier; these two lines
    // carry over any that were changed through the setters.
    copy->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(calendar.firstWeekday()));
    copy->setMinimalDaysInFirstWeek(static_cast<uint8_t>(calendar.minimumDaysInFirstWeek()));
    return copy;
}

BSCalendar::BSCalendar()
    : BSCalendar(BSCalendarIdentifierGregorian)
{
}

// Accepts two identifiers and throws std::invalid_argument for others. The literal "iso8601" must
// match the one makeICUCalendar tests, or the ISO week rules would not be applied.
BSCalendar::BSCalendar(const std::string& identifier)
    : _impl(std::make_unique<Impl>())
{
    if (identifier != BSCalendarIdentifierGregorian && identifier != "iso8601") {
        throw std::invalid_argument("unsupported calendar identifier: " + identifier);
    }
    _impl->identifier = identifier;
    _impl->zone = BSTimeZone::defaultTimeZone();
    _impl->locale = BSLocale::currentLocale();
    _impl->calendar = makeICUCalendar(identifier, _impl->zone, _impl->locale);
}

BSCalendar::BSCalendar(const BSCalendar& other)
    : _impl(std::make_unique<Impl>())
{
    // Only the source needs locking, as no other thread can see the new object yet.
    std::lock_guard lock(other._impl->mutex);
    _impl->identifier = other._impl->identifier;
    _impl->zone = other._impl->zone;
    _impl->locale = other._impl->locale;
    // A clone keeps a first weekday and minimum days set by hand, which building afresh from the
    // locale would lose.
    _impl->calendar.reset(other._impl->calendar->clone());
}

BSCalendar& BSCalendar::operator=(const BSCalendar& other)
{
    if (this != &other) {
        // The copy is complete before anything is swapped, so an exception leaves this object
        // unchanged. The swap exchanges the whole Impl, mutex included, without locking this
        // object, so no other thread may be using it during an assignment.
        BSCalendar copy(other);
        std::swap(_impl, copy._impl);
    }
    return *this;
}

// Moving hands over the Impl pointer and leaves the source without one, so a moved-from calendar
// may only be assigned to or destroyed.
BSCalendar::BSCalendar(BSCalendar&&) noexcept = default;
BSCalendar& BSCalendar::operator=(BSCalendar&&) noexcept = default;
// Defaulted here rather than in the class because destroying Impl needs its full definition.
BSCalendar::~BSCalendar() = default;

BSCalendar BSCalendar::currentCalendar()
{
    // Making an ICU calendar loads locale data; a copy of the last one made is much cheaper.
    // Queue work still running while the process exits makes calendars too.
    static BSNoDestructor<std::mutex> mutex;
    static BSNoDestructor<std::optional<BSCalendar>> prototype;
    const BSTimeZone zone = BSTimeZone::defaultTimeZone();
    const BSLocale locale = BSLocale::currentLocale();
    std::lock_guard lock(*mutex);
    auto& calendar = *prototype;
    // The cached prototype is rebuilt when the default zone or the current locale has changed
    // since the last call, so callers do not get outdated settings.
    if (!calendar || !(calendar->timeZone() == zone) || !(calendar->locale() == locale)) {
        calendar.emplace(BSCalendarIdentifierGregorian);
        // The constructor reads the defaults again, and they may have changed since they were read
        // above. Setting both explicitly makes the prototype match the values the next call
        // compares against.
        calendar->setTimeZone(zone);
        calendar->setLocale(locale);
    }
    // Returned by value and copied while the lock is held, so a caller's changes do not reach the
    // prototype.
    return *calendar;
}

std::string BSCalendar::calendarIdentifier() const
{
    std::lock_guard lock(_impl->mutex);
    return _impl->identifier;
}

BSTimeZone BSCalendar::timeZone() const
{
    std::lock_guard lock(_impl->mutex);
    return _impl->zone;
}

void BSCalendar::setTimeZone(const BSTimeZone& zone)
{
    std::lock_guard lock(_impl->mutex);
    _impl->zone = zone;
    // Changes the existing ICU calendar instead of rebuilding it, so a first weekday or minimum
    // days set earlier stays in force.
    _impl->calendar->setTimeZone(BSICUTimeZone(zone));
}

BSLocale BSCalendar::locale() const
{
    std::lock_guard lock(_impl->mutex);
    return _impl->locale;
}

void BSCalendar::setLocale(const BSLocale& locale)
{
    std::lock_guard lock(_impl->mutex);
    // Setting an equal locale does nothing, which also keeps week rules that were set by hand.
    if (_impl->locale == locale) {
        return;
    }
    _impl->locale = locale;
    // The new ICU calendar starts with the week rules of the new locale, or of ISO 8601, so
    // setFirstWeekday and setMinimumDaysInFirstWeek must be called after this method, not before
    // it.
    _impl->calendar = makeICUCalendar(_impl->identifier, _impl->zone, locale);
}

int64_t BSCalendar::firstWeekday() const
{
    std::lock_guard lock(_impl->mutex);
    return _impl->calendar->getFirstDayOfWeek();
}

void BSCalendar::setFirstWeekday(int64_t weekday)
{
    // Numbered as ICU does, from 1 for Sunday to 7 for Saturday; a value outside that is refused
    // before the cast to ICU's enum.
    if (weekday < 1 || weekday > 7) {
        throw std::invalid_argument("first weekday must be 1 to 7");
    }
    std::lock_guard lock(_impl->mutex);
    _impl->calendar->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(weekday));
}

int64_t BSCalendar::minimumDaysInFirstWeek() const
{
    std::lock_guard lock(_impl->mutex);
    return _impl->calendar->getMinimalDaysInFirstWeek();
}

void BSCalendar::setMinimumDaysInFirstWeek(int64_t days)
{
    // Checked before the cast to uint8_t, which would turn 257 into 1.
    if (days < 1 || days > 7) {
        throw std::invalid_argument("minimum days in first week must be 1 to 7");
    }
    std::lock_guard lock(_impl->mutex);
    _impl->calendar->setMinimalDaysInFirstWeek(static_cast<uint8_t>(days));
}

BSDateComponents BSCalendar::components(BSCalendarUnitSet units, const BSDate& date) const
{
    std::lock_guard lock(_impl->mutex);
    BSDateComponents result = componentsOf(*_impl->calendar, units, date);
    // Added here because componentsOf has no access to the BSTimeZone.
    if (units & BSCalendarUnitTimeZone) {
        result.setTimeZone(_impl->zone);
    }
    return result;
}

BSDateComponents BSCalendar::componentsInTimeZone(const BSTimeZone& zone, const BSDate& date) const
{
    // Works on a copy, so this calendar's zone is not changed, not even briefly, for other
    // threads.
    BSCalendar copy(*this);
    copy.setTimeZone(zone);
    constexpr BSCalendarUnitSet all = BSCalendarUnitEra | BSCalendarUnitYear | BSCalendarUnitMonth | BSCalendarUnitDay
        | BSCalendarUnitHour | BSCalendarUnitMinute | BSCalendarUnitSecond | BSCalendarUnitNanosecond
        | BSCalendarUnitWeekday | BSCalendarUnitWeekdayOrdinal | BSCalendarUnitQuarter | BSCalendarUnitWeekOfMonth
        | BSCalendarUnitWeekOfYear | BSCalendarUnitYearForWeekOfYear | BSCalendarUnitTimeZone;
    return copy.components(all, date);
}

// Asks for a set holding just this unit, then reads the same unit back.
int64_t BSCalendar::component(BSCalendarUnit unit, const BSDate& date) const
{
    return components(unit, date).valueForComponent(unit);
}

// Splits the time between two dates into the requested units, largest first. ICU's fieldDifference
// moves the calendar forward by the whole units it counts, so each later unit measures only what
// is left: 15 January to 20 March in months and days is 2 months, then 5 days from 15 March. If
// the second date is earlier, the counts are negative.
BSDateComponents BSCalendar::components(BSCalendarUnitSet units, const BSDate& from, const BSDate& to) const
{
    std::lock_guard lock(_impl->mutex);
    icu::Calendar& calendar = *_impl->calendar;
    BSDateComponents result;
    const SplitTime start = split(from);
    const UDate target = std::floor(BSUDate(to));
    setTime(calendar, start.millis);
    // The order matters, since a unit further up takes its share first. When days and weekdays are
    // both requested, the days use up all whole days and the weekdays get 0.
    static constexpr std::pair<BSCalendarUnit, UCalendarDateFields> order[] = {
        {BSCalendarUnitEra, UCAL_ERA},
        {BSCalendarUnitYear, UCAL_YEAR},
        {BSCalendarUnitYearForWeekOfYear, UCAL_YEAR_WOY},
        {BSCalendarUnitQuarter, UCAL_MONTH},
        {BSCalendarUnitMonth, UCAL_MONTH},
        {BSCalendarUnitWeekOfYear, UCAL_WEEK_OF_YEAR},
        {BSCalendarUnitWeekOfMonth, UCAL_WEEK_OF_MONTH},
        {BSCalendarUnitWeekdayOrdinal, UCAL_WEEK_OF_YEAR},
        {BSCalendarUnitDay, UCAL_DATE},
        {BSCalendarUnitWeekday, UCAL_DATE},
        {BSCalendarUnitHour, UCAL_HOUR_OF_DAY},
        {BSCalendarUnitMinute, UCAL_MINUTE},
        {BSCalendarUnitSecond, UCAL_SECOND},
    };
    for (const auto& [unit, which] : order) {
        if (!(units & unit)) {
            continue;
        }
        UErrorCode status = U_ZERO_ERROR;
        if (unit == BSCalendarUnitQuarter) {
            // Whole quarters: count months, keep the multiple of three.
            std::unique_ptr<icu::Calendar> probe(calendar.clone());
            const int32_t months = probe->fieldDifference(target, UCAL_MONTH, status);
            const int32_t quarters = months / 3;
            calendar.add(UCAL_MONTH, quarters * 3, status);
            result.setQuarter(quarters);
            continue;
        }
        const int32_t difference = calendar.fieldDifference(target, which, status);
        result.setValue(U_FAILURE(status) ? 0 : difference, unit);
    }
    // What remains after the units above, measured on the exact dates: from 10.0 s to 12.5 s in
    // seconds and nanoseconds is 2 and 500000000. If no larger unit was requested, this holds the
    // whole difference.
    if (units & BSCalendarUnitNanosecond) {
        UErrorCode status = U_ZERO_ERROR;
        const double reached = calendar.getTime(status) / kMillisPerSecond + start.remainderSeconds;
        const double exactTo = BSUDate(to) / kMillisPerSecond;
        result.setNanosecond(static_cast<int64_t>(std::llround((exactTo - reached) * 1e9)));
    }
    return result;
}

BSDateComponents BSCalendar::components(
    BSCalendarUnitSet units, const BSDateComponents& from, const BSDateComponents& to) const
{
    const auto start = dateFromComponents(from);
    const auto end = dateFromComponents(to);
    // If either side does not resolve to a date, the result is an empty set of components, not an
    // error.
    if (!start || !end) {
        return {};
    }
    return components(units, *start, *end);
}

std::optional<BSDate> BSCalendar::dateFromComponents(const BSDateComponents& components) const
{
    std::lock_guard lock(_impl->mutex);
    return dateOf(*_impl->calendar, components);
}

// Resolves the same components twice, once preferring the first and once the last occurrence of a
// repeated wall time. The result holds no date, one, or two in time order.
std::vector<BSDate> BSCalendar::datesMatchingComponents(const BSDateComponents& components) const
{
    std::lock_guard lock(_impl->mutex);
    icu::Calendar& calendar = *_impl->calendar;
    std::optional<BSDate> first;
    std::optional<BSDate> last;
    {
        // Each pass has its own scope, so the first object has restored the defaults before the
        // second one sets its options.
        WallTimeOptions options(calendar, UCAL_WALLTIME_LAST, UCAL_WALLTIME_FIRST);
        first = dateOf(calendar, components);
    }
    {
        WallTimeOptions options(calendar, UCAL_WALLTIME_LAST, UCAL_WALLTIME_LAST);
        last = dateOf(calendar, components);
    }
    if (!first || !last) {
        return {};
    }
    // They differ only if the clock showed this time twice: when clocks go back from 2:00 to 1:00,
    // 1:30 happens twice, an hour apart.
    if (*first != *last) {
        return {*first, *last};
    }
    // A skipped wall time comes back moved; the clock never showed the asked-for fields.
    const BSDateComponents shown = componentsOf(calendar, BSCalendarUnitHour | BSCalendarUnitMinute, *first);
    // Only hours from 0 to 23 are compared. Lenient mode carries hour 25 to 1:00 on the next day,
    // so a difference there would not mean that the time was skipped.
    const bool hourMoved = defined(components.hour()) && components.hour() >= 0 && components.hour() < 24
        && shown.hour() != components.hour();
    const bool minuteMoved = defined(components.minute()) && components.minute() >= 0 && components.minute() < 60
        && shown.minute() != components.minute();
    if (hourMoved || minuteMoved) {
        return {};
    }
    return {*first};
}

std::optional<BSDate> BSCalendar::dateByAddingComponents(
    const BSDateComponents& components, const BSDate& date, uint64_t options) const
{
    std::lock_guard lock(_impl->mutex);
    return addComponents(*_impl->calendar, components, date, options);
}

std::optional<BSDate> BSCalendar::dateByAddingUnit(
    BSCalendarUnit unit, int64_t value, const BSDate& date, uint64_t options) const
{
    // Goes through the components version, which takes the lock, so this method must not hold it.
    BSDateComponents components;
    components.setValue(value, unit);
    return dateByAddingComponents(components, date, options);
}

std::optional<BSDate> BSCalendar::dateBySettingHour(
    int64_t hour, int64_t minute, int64_t second, const BSDate& date) const
{
    // Refused here because the lenient calendar would otherwise carry hour 24 into the next day.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    std::lock_guard lock(_impl->mutex);
    icu::Calendar& calendar = *_impl->calendar;
    setTime(calendar, split(date).millis);
    // A time skipped by a clock change gives the first valid time after it, and a repeated one
    // gives its first occurrence. Any fraction of a second in the original date is dropped.
    WallTimeOptions options(calendar, UCAL_WALLTIME_NEXT_VALID, UCAL_WALLTIME_FIRST);
    calendar.set(UCAL_HOUR_OF_DAY, static_cast<int32_t>(hour));
    calendar.set(UCAL_MINUTE, static_cast<int32_t>(minute));
    calendar.set(UCAL_SECOND, static_cast<int32_t>(second));
    calendar.set(UCAL_MILLISECOND, 0);
    return timeOf(calendar);
}

// Replaces one field and leaves the others to ICU. Values too large for the field carry over, so
// day 31 in April gives 1 May. Units without an ICU field, such as quarters, give an empty result.
std::optional<BSDate> BSCalendar::dateBySettingUnit(BSCalendarUnit unit, int64_t value, const BSDate& date) const
{
    if (!fitsInt32(value)) {
        return std::nullopt;
    }
    std::lock_guard lock(_impl->mutex);
    icu::Calendar& calendar = *_impl->calendar;
    const SplitTime start = split(date);
    setTime(calendar, start.millis);
    const UCalendarDateFields which = arithmeticField(unit);
    if (which == UCAL_FIELD_COUNT) {
        return std::nullopt;
    }
    // Callers count months from 1, ICU from 0.
    calendar.set(which, static_cast<int32_t>(unit == BSCalendarUnitMonth ? value - 1 : value));
    auto result = timeOf(calendar);
    if (result) {
        *result += start.remainderSeconds;
    }
    return result;
}

BSDate BSCalendar::startOfDayForDate(const BSDate& date) const
{
    std::lock_guard lock(_impl->mutex);
    // Falls back to the date itself if ICU cannot work out the start, so callers always get a
    // date.
    return startOfUnit(*_impl->calendar, _impl->calendar->getFirstDayOfWeek(), BSCalendarUnitDay, date).value_or(date);
}

std::optional<BSDateInterval> BSCalendar::dateIntervalOfUnit(BSCalendarUnit unit, const BSDate& date) const
{
    std::lock_guard lock(_impl->mutex);
    return intervalOfUnit(*_impl->calendar, _impl->calendar->getFirstDayOfWeek(), unit, date);
}

// The form with out parameters: either pointer may be null, and neither target is written when the
// result is false. The lock is taken inside dateIntervalOfUnit.
bool BSCalendar::rangeOfUnit(BSCalendarUnit unit, BSDate* startDate, BSTimeInterval* interval, const BSDate& date) const
{
    const auto range = dateIntervalOfUnit(unit, date);
    if (!range) {
        return false;
    }
    if (startDate) {
        *startDate = range->startDate;
    }
    if (interval) {
        *interval = range->duration;
    }
    return true;
}

BSDate BSCalendar::startOfWeekForDate(const BSDate& date) const
{
    std::lock_guard lock(_impl->mutex);
    // Asking for the week of the month instead would give the same start, as startOfUnit treats
    // both kinds of week alike.
    return startOfUnit(*_impl->calendar, _impl->calendar->getFirstDayOfWeek(), BSCalendarUnitWeekOfYear, date)
        .value_or(date);
}

BSDate BSCalendar::startOfMonthForDate(const BSDate& date) const
{
    std::lock_guard lock(_impl->mutex);
    return startOfUnit(*_impl->calendar, _impl->calendar->getFirstDayOfWeek(), BSCalendarUnitMonth, date)
        .value_or(date);
}

BSDate BSCalendar::startOfYearForDate(const BSDate& date) const
{
    std::lock_guard lock(_impl->mutex);
    return startOfUnit(*_impl->calendar, _impl->calendar->getFirstDayOfWeek(), BSCalendarUnitYear, date).value_or(date);
}

// Tells which values the smaller unit takes within the larger one around the date, as a first
// value and a count. Pairs without a branch give an empty result.
std::optional<BSRange> BSCalendar::rangeOfUnit(BSCalendarUnit smaller, BSCalendarUnit larger, const BSDate& date) const
{
    std::lock_guard lock(_impl->mutex);
    icu::Calendar& calendar = *_impl->calendar;
    setTime(calendar, split(date).millis);
    UErrorCode status = U_ZERO_ERROR;
    // The lambda shares one status across its calls, so a failure in any of them is caught by the
    // single check at the end.
    const auto actualMaximum
        = [&](UCalendarDateFields which) { return static_cast<int64_t>(calendar.getActualMaximum(which, status)); };
    const bool largerIsWeek = larger == BSCalendarUnitWeekOfYear || larger == BSCalendarUnitWeekOfMonth;
    std::optional<BSRange> range;
    if (smaller == BSCalendarUnitDay && larger == BSCalendarUnitMonth) {
        range = BSRange{1, actualMaximum(UCAL_DATE)};
    } else if (smaller == BSCalendarUnitDay && larger == BSCalendarUnitYear) {
        range = BSRange{1, actualMaximum(UCAL_DAY_OF_YEAR)};
    } else if (smaller == BSCalendarUnitMonth && larger == BSCalendarUnitYear) {
        range = BSRange{1, 12};
    } else if (smaller == BSCalendarUnitMonth && larger == BSCalendarUnitQuarter) {
        // May is ICU month 4; 4 / 3 * 3 + 1 is 4, so its quarter covers three months from April.
        range = BSRange{field(calendar, UCAL_MONTH) / 3 * 3 + 1, 3};
    } else if (smaller == BSCalendarUnitQuarter && larger == BSCalendarUnitYear) {
        range = BSRange{1, 4};
    } else if (smaller == BSCalendarUnitWeekday && (largerIsWeek || larger == BSCalendarUnitMonth)) {
        range = BSRange{1, 7};
    } else if (smaller == BSCalendarUnitHour && (larger == BSCalendarUnitDay || larger == BSCalendarUnitWeekday)) {
        range = BSRange{0, 24};
    } else if ((smaller == BSCalendarUnitMinute && larger == BSCalendarUnitHour)
        || (smaller == BSCalendarUnitSecond && larger == BSCalendarUnitMinute)) {
        range = BSRange{0, 60};
    } else if (smaller == BSCalendarUnitWeekOfMonth && larger == BSCalendarUnitMonth) {
        // Reads the week numbers of the month's first and last day. The first can be 0 if those
        // days fall short of a full first week: January 2021 under ISO rules runs from week 0 to
        // week 4, a count of 5.
        calendar.set(UCAL_DATE, 1);
        const int64_t first = field(calendar, UCAL_WEEK_OF_MONTH);
        calendar.set(UCAL_DATE, static_cast<int32_t>(actualMaximum(UCAL_DATE)));
        const int64_t last = field(calendar, UCAL_WEEK_OF_MONTH);
        range = BSRange{first, last - first + 1};
    } else if (smaller == BSCalendarUnitWeekOfYear && larger == BSCalendarUnitYear) {
        range = BSRange{1, actualMaximum(UCAL_WEEK_OF_YEAR)};
    } else if (smaller == BSCalendarUnitDay && largerIsWeek) {
        const int64_t firstWeekday = calendar.getFirstDayOfWeek();
        const auto start = startOfUnit(calendar, firstWeekday, BSCalendarUnitWeekOfYear, date);
        if (start) {
            // The day number is read at the week's start, not at the given date. The range may run
            // past the end of the month: a week starting on 29 January gives 29 with a count of 7.
            setTime(calendar, split(*start).millis);
            range = BSRange{field(calendar, UCAL_DATE), 7};
        }
    }
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return range;
}

// The range that even the shortest case offers, such as 28 days for a month. It needs no date and
// no lock because it is fixed for the Gregorian calendar.
std::optional<BSRange> BSCalendar::minimumRangeOfUnit(BSCalendarUnit unit) const
{
    switch (unit) {
    case BSCalendarUnitEra: return BSRange{0, 2};
    case BSCalendarUnitMonth: return BSRange{1, 12};
    case BSCalendarUnitDay: return BSRange{1, 28};
    case BSCalendarUnitHour: return BSRange{0, 24};
    case BSCalendarUnitMinute:
    case BSCalendarUnitSecond: return BSRange{0, 60};
    case BSCalendarUnitWeekday: return BSRange{1, 7};
    case BSCalendarUnitWeekdayOrdinal: return BSRange{1, 4};
    case BSCalendarUnitQuarter: return BSRange{1, 4};
    case BSCalendarUnitWeekOfMonth: return BSRange{1, 4};
    case BSCalendarUnitWeekOfYear: return BSRange{1, 52};
    case BSCalendarUnitNanosecond: return BSRange{0, 1000000000};
    default: return std::nullopt;
    }
}

std::optional<BSRange> BSCalendar::maximumRangeOfUnit(BSCalendarUnit unit) const
{
    // Lists only the units whose size varies; the rest have the same range in both methods and
    // fall through to the minimum.
    switch (unit) {
    case BSCalendarUnitDay: return BSRange{1, 31};
    case BSCalendarUnitWeekdayOrdinal: return BSRange{1, 5};
    // Starts at 0 because days before a month's first full enough week are numbered as week 0.
    case BSCalendarUnitWeekOfMonth: return BSRange{0, 7};
    case BSCalendarUnitWeekOfYear: return BSRange{1, 53};
    default: return minimumRangeOfUnit(unit);
    }
}

// Gives the position of the smaller unit within the larger one, mostly counted from 1, and an
// empty result for pairs not handled below.
std::optional<int64_t> BSCalendar::ordinalityOfUnit(
    BSCalendarUnit smaller, BSCalendarUnit larger, const BSDate& date) const
{
    std::lock_guard lock(_impl->mutex);
    icu::Calendar& calendar = *_impl->calendar;
    setTime(calendar, split(date).millis);
    const bool largerIsWeek = larger == BSCalendarUnitWeekOfYear || larger == BSCalendarUnitWeekOfMonth;
    const bool smallerIsDay = smaller == BSCalendarUnitDay || smaller == BSCalendarUnitWeekday;
    if (smallerIsDay && larger == BSCalendarUnitMonth && smaller == BSCalendarUnitDay) {
        return field(calendar, UCAL_DATE);
    }
    if (smaller == BSCalendarUnitWeekday && larger == BSCalendarUnitMonth) {
        // Says which occurrence of its weekday the date is within the month: the 15th is always
        // the third, whatever the first day of the week.
        return field(calendar, UCAL_DAY_OF_WEEK_IN_MONTH);
    }
    if (smaller == BSCalendarUnitDay && larger == BSCalendarUnitYear) {
        return field(calendar, UCAL_DAY_OF_YEAR);
    }
    if (smallerIsDay && largerIsWeek) {
        // Counts from the calendar's own first weekday: with Monday first, a Sunday gives (1 - 2 +
        // 7) % 7 + 1 = 7.
        return (field(calendar, UCAL_DAY_OF_WEEK) - calendar.getFirstDayOfWeek() + 7) % 7 + 1;
    }
    if (smaller == BSCalendarUnitMonth && larger == BSCalendarUnitYear) {
        return field(calendar, UCAL_MONTH) + 1;
    }
    if (smaller == BSCalendarUnitMonth && larger == BSCalendarUnitQuarter) {
        // August is ICU month 7; 7 % 3 + 1 is 2, the second month of its quarter.
        return field(calendar, UCAL_MONTH) % 3 + 1;
    }
    if (smaller == BSCalendarUnitQuarter && larger == BSCalendarUnitYear) {
        return field(calendar, UCAL_MONTH) / 3 + 1;
    }
    if (smaller == BSCalendarUnitWeekOfMonth && larger == BSCalendarUnitMonth) {
        return field(calendar, UCAL_WEEK_OF_MONTH);
    }
    if (smaller == BSCalendarUnitWeekOfYear && larger == BSCalendarUnitYear) {
        return field(calendar, UCAL_WEEK_OF_YEAR);
    }
    if (smaller == BSCalendarUnitHour && (larger == BSCalendarUnitDay || larger == BSCalendarUnitWeekday)) {
        // Hours, minutes and seconds start at 0 but positions start at 1, so 0:30 lies in the
        // first hour of the day.
        return field(calendar, UCAL_HOUR_OF_DAY) + 1;
    }
    if (smaller == BSCalendarUnitMinute && larger == BSCalendarUnitHour) {
        return field(calendar, UCAL_MINUTE) + 1;
    }
    if (smaller == BSCalendarUnitSecond && larger == BSCalendarUnitMinute) {
        return field(calendar, UCAL_SECOND) + 1;
    }
    return std::nullopt;
}

// Returns -1, 0 or 1 by comparing the starts of the units that hold the two dates, so two times on
// one day are equal at day granularity.
int BSCalendar::compareDate(const BSDate& a, const BSDate& b, BSCalendarUnit granularity) const
{
    if (granularity == BSCalendarUnitNanosecond) {
        return a < b ? -1 : (b < a ? 1 : 0);
    }
    std::lock_guard lock(_impl->mutex);
    icu::Calendar& calendar = *_impl->calendar;
    const int64_t firstWeekday = calendar.getFirstDayOfWeek();
    // Eras are compared by number because startOfUnit has no start to offer for them.
    if (granularity == BSCalendarUnitEra) {
        const int64_t eraA = componentsOf(calendar, BSCalendarUnitEra, a).era();
        const int64_t eraB = componentsOf(calendar, BSCalendarUnitEra, b).era();
        return eraA < eraB ? -1 : (eraA > eraB ? 1 : 0);
    }
    const auto startA = startOfUnit(calendar, firstWeekday, granularity, a);
    const auto startB = startOfUnit(calendar, firstWeekday, granularity, b);
    if (!startA || !startB || *startA == *startB) {
        // With both starts present this point means they are equal. If one is missing, as for a
        // unit startOfUnit does not handle, the exact dates decide.
        return startA && startB ? 0 : (a < b ? -1 : (b < a ? 1 : 0));
    }
    return *startA < *startB ? -1 : 1;
}

bool BSCalendar::isDateInToday(const BSDate& date) const { return isDateInSameDayAsDate(date, BSDate::now()); }

bool BSCalendar::isDateInYesterday(const BSDate& date) const
{
    // Steps by a calendar day, not by 86400 seconds, so a day of 23 or 25 hours between the two
    // cannot lead to the wrong date.
    const auto yesterday = dateByAddingUnit(BSCalendarUnitDay, -1, BSDate::now());
    return yesterday && isDateInSameDayAsDate(date, *yesterday);
}

bool BSCalendar::isDateInTomorrow(const BSDate& date) const
{
    const auto tomorrow = dateByAddingUnit(BSCalendarUnitDay, 1, BSDate::now());
    return tomorrow && isDateInSameDayAsDate(date, *tomorrow);
}

bool BSCalendar::isDateInWeekend(const BSDate& date) const
{
    // Both calls lock on their own, so the mutex must not be held here.
    const int64_t weekday = component(BSCalendarUnitWeekday, date);
    for (const int64_t day : weekendDays()) {
        if (day == weekday) {
            return true;
        }
    }
    return false;
}

// Asks ICU about each weekday, so the answer follows the locale. Days on which a weekend only
// begins or ends part-way count too. The numbers come in ascending order, so a Saturday and Sunday
// weekend is listed as 1, 7.
std::vector<int64_t> BSCalendar::weekendDays() const
{
    std::lock_guard lock(_impl->mutex);
    icu::Calendar& calendar = *_impl->calendar;
    std::vector<int64_t> days;
    for (int day = 1; day <= 7; ++day) {
        // A fresh status for each day, so one failure leaves out only that day. The check has to
        // follow the call, which is what sets it.
        UErrorCode status = U_ZERO_ERROR;
        if (calendar.getDayOfWeekType(static_cast<UCalendarDaysOfWeek>(day), status) != UCAL_WEEKDAY
            && U_SUCCESS(status)) {
            days.push_back(day);
        }
    }
    return days;
}

std::string BSCalendar::description() const
{
    std::lock_guard lock(_impl->mutex);
    // Reads the members directly, since the public getters would try to lock the mutex already
    // held here.
    return _impl->identifier + ", " + _impl->zone.name() + ", " + _impl->locale.localeIdentifier() + ", first weekday "
        + std::to_string(_impl->calendar->getFirstDayOfWeek());
}
