#pragma once

#include "KZFormatting.h"
#include "TKControl.h"

#include <cstdint>
#include <memory>
#include <vector>

// Looks of the factory: 1 pills, any other value a segmented bar.
enum KZTimeScopeControlStyle : int64_t {
    KZTimeScopeControlStyleBar = 0,
    KZTimeScopeControlStylePill = 1,
};

// Lets the user pick one time scope of a list, as a segmented bar (the data-type detail screen)
// or a row of pills (the interactive chart). Sends value-changed only when the user picks a
// scope; the owner reads `selectedTimeScope` in its action. Main thread.
class KZTimeScopeControl : public TKControl {
public:
    [[nodiscard]] static std::shared_ptr<KZTimeScopeControl> controlWithFrame(
        const TKRect& frame, int64_t style, const std::vector<int64_t>& timeScopes);

    KZTimeScopeControl(const TKRect& frame, std::vector<int64_t> timeScopes);

    [[nodiscard]] const std::vector<int64_t>& timeScopes() const { return _timeScopes; }
    // A scope that is not in the list selects the first entry.
    [[nodiscard]] virtual KZTimeScope selectedTimeScope() const { return _selectedTimeScope; }
    virtual void setSelectedTimeScope(KZTimeScope timeScope) { _selectedTimeScope = timeScope; }

protected:
    [[nodiscard]] KZTimeScope _timeScopeForIndex(size_t index) const;
    // 0 when the scope is not in the list.
    [[nodiscard]] size_t _indexForTimeScope(KZTimeScope timeScope) const;
    // Wires the subviews' actions once the control is owned (they hold it weakly).
    virtual void _didMakeControl() { }

private:
    std::vector<int64_t> _timeScopes;
    KZTimeScope _selectedTimeScope = KZTimeScopeWeek;
};
