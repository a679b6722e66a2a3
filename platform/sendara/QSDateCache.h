#pragma once

#include "BSCalendar.h"
#include "BSDate.h"
#include "BSNotificationCenter.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class DQTimer;
class QSDateCache;

// Names of the notifications handed to observers with a change.
inline constexpr char QSDateCacheDayDidChangeNotification[] = "QSDateCacheDayDidChangeNotification";
inline constexpr char QSDateCacheSignificantTimeChangeNotification[] = "QSDateCacheSignificantTimeChangeNotification";

class QSDateCacheObserver {
public:
    virtual ~QSDateCacheObserver() = default;
    // On the main queue, after the day changed or the clock jumped.
    virtual void dateCacheDidUpdate(QSDateCache& dateCache, const BSNotification& notification) = 0;
};

// The boundaries of the current year, month, week and day in one calendar, recomputed when the
// day changes. With the noon flag a day runs from noon of the day before to noon (the sleep
// day), and the longer periods move back by the same half day. Observers (held weakly) hear of
// each day change and each jump of the clock on the main queue. Safe to read from any queue.
class QSDateCache final : public std::enable_shared_from_this<QSDateCache> {
public:
    [[nodiscard]] static std::shared_ptr<QSDateCache> create(const BSCalendar& calendar);
    ~QSDateCache();
    QSDateCache(const QSDateCache&) = delete;
    QSDateCache& operator=(const QSDateCache&) = delete;

    [[nodiscard]] BSCalendar calendar() const;

    [[nodiscard]] BSDate startOfYear(bool noon) const;
    [[nodiscard]] BSDate endOfYear(bool noon) const;
    [[nodiscard]] BSDate startOfMonth(bool noon) const;
    [[nodiscard]] BSDate endOfMonth(bool noon) const;
    [[nodiscard]] BSDate startOfWeek(bool noon) const;
    [[nodiscard]] BSDate endOfWeek(bool noon) const;
    [[nodiscard]] BSDate startOfDay(bool noon) const;
    [[nodiscard]] BSDate endOfDay(bool noon) const;

    [[nodiscard]] BSDate startOfYearMidnight() const { return startOfYear(false); }
    [[nodiscard]] BSDate startOfMonthMidnight() const { return startOfMonth(false); }
    [[nodiscard]] BSDate startOfWeekMidnight() const { return startOfWeek(false); }
    [[nodiscard]] BSDate startOfDayMidnight() const { return startOfDay(false); }
    [[nodiscard]] BSDate endOfDayMidnight() const { return endOfDay(false); }
    [[nodiscard]] BSDate startOfDayNoon() const { return startOfDay(true); }
    [[nodiscard]] BSDate endOfDayNoon() const { return endOfDay(true); }

    [[nodiscard]] bool isDateInWeekend(const BSDate& date) const;
    [[nodiscard]] bool isDateInToday(const BSDate& date) const;
    // Whether the weekday number (1 = Sunday, as the calendar numbers them) is a weekend day of
    // the calendar's locale.
    [[nodiscard]] bool isDayOfWeekNumberOnWeekend(int64_t dayOfWeek) const;

    void addObserver(const std::shared_ptr<QSDateCacheObserver>& observer);
    void removeObserver(const QSDateCacheObserver* observer);

    // Recomputes at once when the day changed (also run by the clock watchers).
    void _checkForDayChange(bool clockJumped);

private:
    struct Periods {
        BSDate dayStart, dayEnd, weekStart, weekEnd, monthStart, monthEnd, yearStart, yearEnd;
    };
    explicit QSDateCache(const BSCalendar& calendar);
    [[nodiscard]] Periods _periodsForDate(const BSDate& date) const;
    [[nodiscard]] Periods _currentPeriods() const;
    void _scheduleMidnightTimer();
    void _notifyObservers(const char* name);

    mutable std::mutex _mutex;
    BSCalendar _calendar;
    std::vector<int64_t> _weekendDays;
    mutable Periods _periods{};
    std::vector<std::weak_ptr<QSDateCacheObserver>> _observers;
    uint64_t _clockObserverToken = 0;
    double _lastWallTime = 0;
    double _lastMonotonicTime = 0;
    std::shared_ptr<DQTimer> _midnightTimer;
};
