/*
 * Offers the time scopes as a row of rounded buttons and keeps the selected index itself. The
 * buttons are made once a shared_ptr owns the control, each tagged with its index. Taps and calls
 * to setSelectedTimeScope go through the same method, which stores the index, clears all buttons
 * and marks one; only a tap also sends the value change event.
 */
#include "_KZTimeScopeControlPill.h"

#include "QSUIFunctions.h"
#include "TKButton.h"
#include "TKColor.h"
#include "TKFont.h"

#include <algorithm>
#include <cmath>

_KZTimeScopeControlPill::_KZTimeScopeControlPill(const TKRect& frame, std::vector<int64_t> timeScopes)
    : KZTimeScopeControl(frame, std::move(timeScopes))
{
}

void _KZTimeScopeControlPill::_didMakeControl()
{
    _generateButtonsWithTimeScopes(timeScopes());
    // Needs the buttons from the line above. The stored index already starts at 0, so only the
    // look has to be set.
    _selectButtonAtIndex(0);
}

void _KZTimeScopeControlPill::_generateButtonsWithTimeScopes(const std::vector<int64_t>& timeScopes)
{
    auto self = std::static_pointer_cast<_KZTimeScopeControlPill>(shared_from_this());
    for (size_t i = 0; i < timeScopes.size(); ++i) {
        auto button = TKButton::buttonWithType(TKButtonTypeCustom);
        button->setTitle(KZStringForTimeScope(timeScopes[i]).value_or(std::string()));
        button->setTitleColor(TKColor::grayColor(), TKControlStateNormal);
        button->setTitleColor(TKColor::whiteColor(), TKControlStateSelected);
        button->setBackgroundColor(TKColor::clearColor());
        button->titleLabel()->setFont(TKFont::systemFontOfSize(12));
        button->layer().setCornerRadius(12);
        // The tag brings the scope's index back to _buttonSelected, so it must match the position
        // in _buttons.
        button->setTag(static_cast<int64_t>(i));
        button->addTarget(self, &_KZTimeScopeControlPill::_buttonSelected, TKControlEventTouchUpInside);
        addSubview(button);
        _buttons.push_back(std::move(button));
    }
}

void _KZTimeScopeControlPill::layoutSubviews()
{
    KZTimeScopeControl::layoutSubviews();
    // Without scopes there are no buttons, and the slot width would be a division by zero.
    if (_buttons.empty()) return;
    const TKRect b = bounds();
    const double slot = b.size.width / static_cast<double>(_buttons.size());
    for (size_t i = 0; i < _buttons.size(); ++i) {
        const auto& button = _buttons[i];
        const TKSize fitted = button->sizeThatFits(b.size);
        // Adds 12 on each side of the fitted width, with a minimum of 55: a width of 40 becomes
        // 64, and 20 becomes 55. The height of 24 is twice the corner radius, which makes the ends
        // half circles.
        button->setBounds({{0, 0}, {std::max(fitted.width + 24, 55.0), 24}});
        // Three buttons in a width of 300 have slots of 100 and centres at 50, 150 and 250, before
        // rounding down to the screen scale.
        button->setCenter(QSUIFloorCGPointToScreenScale({slot * (static_cast<double>(i) + 0.5), b.size.height / 2}));
    }
}

KZTimeScope _KZTimeScopeControlPill::selectedTimeScope() const
{
    return _timeScopeForIndex(static_cast<size_t>(std::max<int64_t>(_selectedButtonIndex, 0)));
}

void _KZTimeScopeControlPill::setSelectedTimeScope(KZTimeScope timeScope)
{
    _setSelectedButtonIndex(static_cast<int64_t>(_indexForTimeScope(timeScope)));
}

void _KZTimeScopeControlPill::_setSelectedButtonIndex(int64_t index)
{
    _selectedButtonIndex = index;
    _deselectAllButtons();
    _selectButtonAtIndex(index);
}

void _KZTimeScopeControlPill::_deselectAllButtons()
{
    for (const auto& button : _buttons) {
        button->setSelected(false);
        button->setBackgroundColor(TKColor::clearColor());
    }
}

void _KZTimeScopeControlPill::_selectButtonAtIndex(int64_t index)
{
    // Covers the empty list, where even the default index 0 has no button.
    if (index < 0 || static_cast<size_t>(index) >= _buttons.size()) return;
    const auto& button = _buttons[static_cast<size_t>(index)];
    button->setSelected(true);
    button->setBackgroundColor(QSHealthKeyColor());
}

void _KZTimeScopeControlPill::_buttonSelected(const std::shared_ptr<TKControl>& sender)
{
    // The selection changes before the event is sent, so a listener that reads selectedTimeScope
    // gets the new value. Tapping the selected pill sends the event too.
    _setSelectedButtonIndex(sender->tag());
    sendActionsForControlEvents(TKControlEventValueChanged);
}
