/*
 * Gives wall time and monotonic time, either from the system clocks or from values set by the
 * caller. One process-wide state holds the mode, both controlled values and the observers, and one
 * mutex guards it. Calls that switch the mode or move the time change the state under the lock,
 * release it, and then run the observers.
 */
#include "BSClock.h"

#include "BSNoDestructor.h"

#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

struct ClockState {
    std::mutex mutex;
    bool controlled = false;
    double wall = 0;
    double monotonicValue = 0;
    BSClock::ObserverToken nextToken = 1;
    std::map<BSClock::ObserverToken, std::function<void()>> observers;
};

ClockState& state()
{
    static BSNoDestructor<ClockState> instance;
    return *instance;
}

double systemMonotonic()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double systemWall()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count() - BSTimeIntervalSince1970OfReferenceDate;
}

void notifyObservers()
{
    // The callbacks run on a copy without the lock: std::mutex is not recursive, so an observer
    // that called now() or addObserver() under it would deadlock, and one that changed the map
    // would disturb the loop.
    std::vector<std::function<void()>> copy;
    {
        std::lock_guard lock(state().mutex);
        for (auto& [token, observer] : state().observers) {
            copy.push_back(observer);
        }
    }
    for (auto& observer : copy) {
        observer();
    }
}

} // namespace

double BSClock::now()
{
    std::lock_guard lock(state().mutex);
    return state().controlled ? state().wall : systemWall();
}

double BSClock::monotonic()
{
    std::lock_guard lock(state().mutex);
    return state().controlled ? state().monotonicValue : systemMonotonic();
}

void BSClock::setControlled(double wallSeconds)
{
    {
        std::lock_guard lock(state().mutex);
        if (!state().controlled) {
            // Monotonic time starts from the system value on entry, so it does not jump. A second
            // call while already controlled moves only the wall time.
            state().monotonicValue = systemMonotonic();
        }
        state().controlled = true;
        state().wall = wallSeconds;
    }
    notifyObservers();
}

void BSClock::useSystemClock()
{
    {
        std::lock_guard lock(state().mutex);
        state().controlled = false;
    }
    notifyObservers();
}

bool BSClock::isControlled()
{
    std::lock_guard lock(state().mutex);
    return state().controlled;
}

void BSClock::advance(double seconds)
{
    {
        std::lock_guard lock(state().mutex);
        // Both checks come before any change, so a throw leaves the times as they were and no
        // observer runs.
        if (!state().controlled) {
            throw std::logic_error("BSClock::advance needs a controlled clock");
        }
        if (seconds < 0) {
            throw std::invalid_argument("BSClock::advance cannot go back in time");
        }
        state().wall += seconds;
        state().monotonicValue += seconds;
    }
    notifyObservers();
}

void BSClock::setWallTime(double wallSeconds)
{
    {
        std::lock_guard lock(state().mutex);
        if (!state().controlled) {
            throw std::logic_error("BSClock::setWallTime needs a controlled clock");
        }
        // Monotonic time stays put, as when a user resets the system clock; advance() moves both.
        state().wall = wallSeconds;
    }
    notifyObservers();
}

BSClock::ObserverToken BSClock::addObserver(std::function<void()> observer)
{
    std::lock_guard lock(state().mutex);
    // Tokens count up and are not reused, so an old token cannot remove a later observer.
    const ObserverToken token = state().nextToken++;
    state().observers.emplace(token, std::move(observer));
    return token;
}

void BSClock::removeObserver(ObserverToken token)
{
    std::lock_guard lock(state().mutex);
    state().observers.erase(token);
}
