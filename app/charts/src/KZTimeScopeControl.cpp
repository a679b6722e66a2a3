/*
 * Creates the bar or pill form of a time scope picker and maps between scopes and their positions
 * in a shared list. The concrete controls work with indexes and use the two lookups here to
 * translate them.
 */
#include "KZTimeScopeControl.h"

#include "_KZTimeScopeControlBar.h"
#include "_KZTimeScopeControlPill.h"

#include <algorithm>

std::shared_ptr<KZTimeScopeControl> KZTimeScopeControl::controlWithFrame(
    const TKRect& frame, int64_t style, const std::vector<int64_t>& timeScopes)
{
    std::shared_ptr<KZTimeScopeControl> control;
    if (style == KZTimeScopeControlStylePill) {
        control = std::make_shared<_KZTimeScopeControlPill>(frame, timeScopes);
    } else {
        control = std::make_shared<_KZTimeScopeControlBar>(frame, timeScopes);
    }
    // Second construction step: shared_from_this works only once a shared_ptr owns the object, so
    // the subclasses register themselves as targets here and not in their constructors.
    control->_didMakeControl();
    return control;
}

KZTimeScopeControl::KZTimeScopeControl(const TKRect& frame, std::vector<int64_t> timeScopes)
    : TKControl(frame)
    , _timeScopes(std::move(timeScopes))
{
}

KZTimeScope KZTimeScopeControl::_timeScopeForIndex(size_t index) const
{
    // An index past the end, which includes index 0 of an empty list, reads as week.
    return index < _timeScopes.size() ? static_cast<KZTimeScope>(_timeScopes[index]) : KZTimeScopeWeek;
}

size_t KZTimeScopeControl::_indexForTimeScope(KZTimeScope timeScope) const
{
    const auto found = std::find(_timeScopes.begin(), _timeScopes.end(), static_cast<int64_t>(timeScope));
    // An unlisted scope maps to index 0, so selecting it selects the first entry.
    return found == _timeScopes.end() ? 0 : static_cast<size_t>(found - _timeScopes.begin());
}
