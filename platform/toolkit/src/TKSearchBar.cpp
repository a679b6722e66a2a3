/*
 * Combines a text field and a Cancel button into a search bar and passes their events on to the
 * bar's delegate. Editing and Return arrive through the nested FieldHandler, while text changes
 * and Cancel taps arrive through control actions. The constructor creates both children, but
 * _install attaches them later, once the bar has a shared owner. The destructor cuts the
 * callbacks, which all refer back to the bar without owning it.
 */
#include "TKSearchBar.h"

#include "TKButton.h"

class TKSearchBar::FieldHandler final : public TKTextFieldDelegate {
public:
    explicit FieldHandler(TKSearchBar& bar)
        : _bar(bar)
    {
    }
    // Without a delegate, editing is allowed.
    bool textFieldShouldBeginEditing(TKTextField&) override
    {
        auto d = _bar.delegate();
        return !d || d->searchBarShouldBeginEditing(_bar);
    }
    void textFieldDidBeginEditing(TKTextField&) override
    {
        if (auto d = _bar.delegate()) d->searchBarTextDidBeginEditing(_bar);
    }
    void textFieldDidEndEditing(TKTextField&) override
    {
        if (auto d = _bar.delegate()) d->searchBarTextDidEndEditing(_bar);
    }
    bool textFieldShouldReturn(TKTextField&) override
    {
        if (auto d = _bar.delegate()) d->searchBarSearchButtonClicked(_bar);
        return true;
    }

private:
    TKSearchBar& _bar;
};

TKSearchBar::TKSearchBar(const TKRect& frame)
    : TKView(frame)
{
    setBackgroundColor(TKColor::colorWithWhite(0.97, 1));
    _field = TKView::make<TKTextField>();
    _field->setBorderStyle(TKTextBorderStyleRoundedRect);
    _field->setPlaceholder("Search");
    _handler = std::make_shared<FieldHandler>(*this);
    // The field does not own the handler, so _handler has to keep it alive for as long as the
    // field may call it.
    _field->setUnownedDelegate(_handler.get());
    _field->addAction(
        [this](const std::shared_ptr<TKControl>&) {
            if (auto d = delegate()) d->textDidChange(*this, _field->text());
        },
        TKControlEventEditingChanged);
    _cancel = TKButton::buttonWithType(TKButtonTypeSystem);
    _cancel->setTitle("Cancel");
    _cancel->addAction([this](const std::shared_ptr<TKControl>&) { _cancelTapped(); }, TKControlEventTouchUpInside);
    _cancel->setHidden(true);
}

// Other shared owners may keep the field or button alive after the bar is gone, so the handler
// pointer and the actions that captured this must be removed.
TKSearchBar::~TKSearchBar()
{
    _field->setUnownedDelegate(nullptr);
    _field->removeAllActions();
    _cancel->removeAllActions();
}

void TKSearchBar::_install()
{
    // Nothing can be attached while the bar is still being constructed, because weak_from_this is
    // empty until a shared_ptr owns it. The superview checks let this run on every layout without
    // adding a child twice.
    if (weak_from_this().expired()) return;
    if (_field->superview().get() != this) addSubview(_field);
    if (_cancel->superview().get() != this) addSubview(_cancel);
}

void TKSearchBar::didMoveToSuperview() { _install(); }

void TKSearchBar::setText(const std::string& text)
{
    _field->setText(text);
    // Text set from code is reported as well; TKSearchController relies on this when it empties
    // the bar.
    if (auto d = delegate()) d->textDidChange(*this, text);
}

void TKSearchBar::setShowsCancelButton(bool shows, bool)
{
    _showsCancel = shows;
    _cancel->setHidden(!shows);
    setNeedsLayout();
}

void TKSearchBar::_cancelTapped()
{
    if (auto d = delegate()) d->searchBarCancelButtonClicked(*this);
}

void TKSearchBar::layoutSubviews()
{
    _install();
    TKRect b = bounds();
    TKFloat cancelWidth = 0;
    if (_showsCancel) {
        TKSize s = _cancel->sizeThatFits({TKFloatMax, b.size.height});
        // The 8 is the right margin. In a bar 320 wide, a button of 52 makes cancelWidth 60 and
        // sits at x = 260; the field runs from 8 to 252, leaving a gap of 8.
        cancelWidth = s.width + 8;
        _cancel->setFrame({{b.size.width - cancelWidth, 0}, {cancelWidth - 8, b.size.height}});
    }
    _field->setFrame(
        {{8, 7}, {std::max<TKFloat>(0, b.size.width - 16 - cancelWidth), std::max<TKFloat>(0, b.size.height - 14)}});
}

TKSize TKSearchBar::sizeThatFits(TKSize size) const
{
    // A width near TKFloatMax means no limit, so the current width is reported instead. The height
    // of 56 leaves 42 for the field after its margins of 7.
    return {size.width < TKFloatMax / 2 ? size.width : bounds().size.width, 56};
}
