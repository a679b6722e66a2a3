/*
 * Caches the bounds of the current day, week, month and year, and tells observers when a check
 * finds a new day or a wall-clock jump. Checks come from a clock observer and from a one-shot
 * timer set for midnight, and both end in _checkForDayChange. That method recomputes the bounds,
 * sets the timer again and queues the notification on the main queue. _mutex guards the bounds,
 * observer list, timer and last clock readings, and is released before calling helpers that lock
 * it themselves.
 */
#include "QSDateCache.h"

#include "BSClock.h"
#include "DQQueue.h"
#include "DQTimer.h"

#include <algorithm>
#include <cmath>

namespace {

// In seconds, like the other offsets added to dates here.
constexpr double halfDay = 12 * 3600.0;
// A jump is a wall-clock move that monotonic time did not make (beyond rounding).
constexpr double jumpTolerance = 1.0;

} // namespace

std::shared_ptr<QSDateCache> QSDateCache::create(const BSCalendar& calendar)
{
    // weak_from_this() is empty until a shared_ptr owns the object, so the timer is set up here
    // and not in the constructor.
    std::shared_ptr<QSDateCache> cache(new QSDateCache(calendar));
    const std::weak_ptr<QSDateCache> weakCache = cache;
    // Both readings must exist before the observer is registered, because its first call measures
    // against them.
    cache->_lastWallTime = BSClock::now();
    cache->_lastMonotonicTime = BSClock::monotonic();
    cache->_clockObserverToken = BSClock::addObserver([weakCache] {
        if (auto strongCache = weakCache.lock()) {
            const double wall = BSClock::now();
            const double monotonic = BSClock::monotonic();
            bool jumped = false;
            {
                std::lock_guard lock(strongCache->_mutex);
                // If the wall clock moves 3600 seconds while monotonic time moves 0, the
                // difference is 3600 and counts as a jump; if both move 10 it is 0. The absolute
                // value also catches a clock set back.
                jumped = std::fabs((wall - strongCache->_lastWallTime) - (monotonic - strongCache->_lastMonotonicTime))
                    > jumpTolerance;
                // Moving the baseline on each call means one jump is reported once and slow drift
                // does not add up.
                strongCache->_lastWallTime = wall;
                strongCache->_lastMonotonicTime = monotonic;
            }
            strongCache->_checkForDayChange(jumped);
        }
    });
    cache->_scheduleMidnightTimer();
    return cache;
}

QSDateCache::QSDateCache(const BSCalendar& calendar)
    : _calendar(calendar)
    , _weekendDays(calendar.weekendDays())
{
    _periods = _periodsForDate(BSDate::now());
}

QSDateCache::~QSDateCache()
{
    // The clock callback and the timer hold weak pointers, so one that still runs late finds no
    // cache and does nothing.
    BSClock::removeObserver(_clockObserverToken);
    if (_midnightTimer) {
        _midnightTimer->cancel();
    }
}

BSCalendar QSDateCache::calendar() const
{
    std::lock_guard lock(_mutex);
    return _calendar;
}

QSDateCache::Periods QSDateCache::_periodsForDate(const BSDate& date) const
{
    Periods periods;
    // Ends are exclusive and equal the start of the next period. They are found by calendar steps
    // because a day with a daylight saving change lasts 23 or 25 hours; fixed lengths serve only
    // when the calendar returns no date.
    periods.dayStart = _calendar.startOfDayForDate(date);
    periods.dayEnd
        = _calendar.dateByAddingUnit(BSCalendarUnitDay, 1, periods.dayStart).value_or(periods.dayStart + 86400);
    periods.weekStart = _calendar.startOfWeekForDate(date);
    periods.weekEnd
        = _calendar.dateByAddingUnit(BSCalendarUnitDay, 7, periods.weekStart).value_or(periods.weekStart + 7 * 86400);
    // The fallback lengths for month and year, 31 and 366 days, are the longest possible, so a
    // fallback period is not cut short.
    periods.monthStart = _calendar.startOfMonthForDate(date);
    periods.monthEnd = _calendar.dateByAddingUnit(BSCalendarUnitMonth, 1, periods.monthStart)
                           .value_or(periods.monthStart + 31 * 86400);
    periods.yearStart = _calendar.startOfYearForDate(date);
    periods.yearEnd = _calendar.dateByAddingUnit(BSCalendarUnitYear, 1, periods.yearStart)
                          .value_or(periods.yearStart + 366 * 86400);
    return periods;
}

QSDateCache::Periods QSDateCache::_currentPeriods() const
{
    std::lock_guard lock(_mutex);
    const BSDate now = BSDate::now();
    // Also true when the clock was set back to before the cached day. The caller gets a copy, so
    // its bounds belong to one moment.
    if (now < _periods.dayStart || now >= _periods.dayEnd) {
        // The day moved on before the watchers ran: answer for the real day.
        _periods = _periodsForDate(now);
    }
    return _periods;
}

namespace {

// The same instant moved to noon of the day before, in the calendar's zone.
BSDate noonBefore(const BSCalendar& calendar, const BSDate& midnight)
{
    // A midnight starting 5 March becomes 12:00 on 4 March. Stepping back a calendar day and then
    // setting the hour keeps it at noon when the day is not 24 hours long, which subtracting
    // twelve hours would not.
    const auto previousDay = calendar.dateByAddingUnit(BSCalendarUnitDay, -1, midnight);
    if (!previousDay) {
        return midnight - halfDay;
    }
    return calendar.dateBySettingHour(12, 0, 0, *previousDay).value_or(midnight - halfDay);
}

} // namespace

// Generates one accessor per bound. With noon set, endOfDay gives noon of the current day and
// startOfDay noon of the day before, since both step back from a midnight.
#define QS_DATE_CACHE_ACCESSOR(name, field)                                                                            \
    BSDate QSDateCache::name(bool noon) const                                                                          \
    {                                                                                                                  \
        const BSDate value = _currentPeriods().field;                                                                  \
        return noon ? noonBefore(_calendar, value) : value;                                                            \
    }
QS_DATE_CACHE_ACCESSOR(startOfYear, yearStart)
QS_DATE_CACHE_ACCESSOR(endOfYear, yearEnd)
QS_DATE_CACHE_ACCESSOR(startOfMonth, monthStart)
QS_DATE_CACHE_ACCESSOR(endOfMonth, monthEnd)
QS_DATE_CACHE_ACCESSOR(startOfWeek, weekStart)
QS_DATE_CACHE_ACCESSOR(endOfWeek, weekEnd)
QS_DATE_CACHE_ACCESSOR(startOfDay, dayStart)
QS_DATE_CACHE_ACCESSOR(endOfDay, dayEnd)
#undef QS_DATE_CACHE_ACCESSOR

bool QSDateCache::isDateInWeekend(const BSDate& date) const
{
    std::lock_guard lock(_mutex);
    return _calendar.isDateInWeekend(date);
}

bool QSDateCache::isDayOfWeekNumberOnWeekend(int64_t dayOfWeek) const
{
    return std::find(_weekendDays.begin(), _weekendDays.end(), dayOfWeek) != _weekendDays.end();
}

bool QSDateCache::isDateInToday(const BSDate& date) const
{
    // One copy serves both comparisons, so they cannot straddle a day change. The end is excluded:
    // the coming midnight belongs to tomorrow.
    const Periods periods = _currentPeriods();
    return date >= periods.dayStart && date < periods.dayEnd;
}

void QSDateCache::addObserver(const std::shared_ptr<QSDateCacheObserver>& observer)
{
    if (!observer) {
        return;
    }
    std::lock_guard lock(_mutex);
    // Dropping an earlier entry for the same observer keeps it from being called twice; expired
    // entries go too. The list is weak, so the caller must keep its observer alive.
    std::erase_if(_observers, [&](const auto& weak) { return weak.expired() || weak.lock() == observer; });
    _observers.push_back(observer);
}

void QSDateCache::removeObserver(const QSDateCacheObserver* observer)
{
    std::lock_guard lock(_mutex);
    std::erase_if(_observers, [&](const auto& weak) {
        const auto strong = weak.lock();
        return !strong || strong.get() == observer;
    });
}

void QSDateCache::_checkForDayChange(bool clockJumped)
{
    bool dayChanged = false;
    {
        std::lock_guard lock(_mutex);
        const BSDate now = BSDate::now();
        const Periods periods = _periodsForDate(now);
        dayChanged = periods.dayStart != _periods.dayStart;
        _periods = periods;
    }
    // A jump is announced even within the same day, and it takes precedence when the day changed
    // as well. The timer is set again in both cases because its delay was worked out from the
    // earlier wall time.
    if (dayChanged || clockJumped) {
        _scheduleMidnightTimer();
        _notifyObservers(
            clockJumped ? QSDateCacheSignificantTimeChangeNotification : QSDateCacheDayDidChangeNotification);
    }
}

void QSDateCache::_scheduleMidnightTimer()
{
    // With the system clock, wake at the next midnight; a controlled clock reports every move.
    std::lock_guard lock(_mutex);
    // Cancelling first leaves at most one timer pending.
    if (_midnightTimer) {
        _midnightTimer->cancel();
        _midnightTimer = nullptr;
    }
    if (BSClock::isControlled()) {
        return;
    }
    // Ten seconds before midnight the delay is 10.5: the extra half second makes the check land
    // inside the new day. The floor of one second covers a day end that has already passed.
    const double delay = std::max(1.0, _periods.dayEnd - BSDate::now() + 0.5);
    const std::weak_ptr<QSDateCache> weakCache = weak_from_this();
    _midnightTimer = DQTimer::oneShot(DQQueue::main(), delay, [weakCache] {
        if (auto strongCache = weakCache.lock()) {
            strongCache->_checkForDayChange(false);
        }
    });
}

void QSDateCache::_notifyObservers(const char* name)
{
    const std::weak_ptr<QSDateCache> weakCache = weak_from_this();
    // Copied because the block runs later and should not depend on the caller's pointer.
    const std::string notificationName = name;
    DQQueue::main()->async([weakCache, notificationName] {
        auto strongCache = weakCache.lock();
        if (!strongCache) {
            return;
        }
        // Strong references are gathered under the lock and called without it, so a callback can
        // add or remove observers. One removed after this point still gets the current
        // notification.
        std::vector<std::shared_ptr<QSDateCacheObserver>> observers;
        {
            std::lock_guard lock(strongCache->_mutex);
            for (const auto& weak : strongCache->_observers) {
                if (auto observer = weak.lock()) {
                    observers.push_back(std::move(observer));
                }
            }
        }
        const BSNotification notification(notificationName);
        for (const auto& observer : observers) {
            observer->dateCacheDidUpdate(*strongCache, notification);
        }
    });
}
