/*
 * Declares the pill form of the time scope control, which keeps its own selected index and shows
 * it through the look of its buttons.
 */
#pragma once

#include "KZTimeScopeControl.h"

class TKButton;

// One rounded pill per scope, centred in equal slots; the selected pill has the key colour.
class _KZTimeScopeControlPill final : public KZTimeScopeControl {
public:
    _KZTimeScopeControlPill(const TKRect& frame, std::vector<int64_t> timeScopes);

    void layoutSubviews() override;
    [[nodiscard]] KZTimeScope selectedTimeScope() const override;
    void setSelectedTimeScope(KZTimeScope timeScope) override;

    [[nodiscard]] const std::vector<std::shared_ptr<TKButton>>& buttons() const { return _buttons; }
    [[nodiscard]] int64_t selectedButtonIndex() const { return _selectedButtonIndex; }

protected:
    void _didMakeControl() override;

private:
    void _setSelectedButtonIndex(int64_t index);
    void _deselectAllButtons();
    void _selectButtonAtIndex(int64_t index);
    void _buttonSelected(const std::shared_ptr<TKControl>& sender);
    void _generateButtonsWithTimeScopes(const std::vector<int64_t>& timeScopes);

    // In the same order as the time scopes, so one index serves both. Filled by _didMakeControl
    // and empty until then.
    std::vector<std::shared_ptr<TKButton>> _buttons;
    // Change it through _setSelectedButtonIndex, which also updates the buttons; setting it alone
    // leaves the old pill marked.
    int64_t _selectedButtonIndex = 0;
};
