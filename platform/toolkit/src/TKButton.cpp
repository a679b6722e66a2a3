/*
 * Keeps a button's titles, colours and images per control state and draws those that fit the
 * current one. Setters store a value and call _update(), which resolves the content through the
 * state fallbacks, copies it into a private label and image view, and requests layout and display.
 * sizeThatFits() and layoutSubviews() place image and title side by side, and drawRect() paints
 * using the resulting frames.
 */
#include "TKButton.h"

#include <cmath>

TKButton::TKButton(TKButtonType type, const TKRect& frame)
    : TKControl(frame)
    , _type(type)
{
    _titleLabel = std::make_shared<TKLabel>();
    _titleLabel->setFont(TKFont::systemFontOfSize(15));
    _imageView = std::make_shared<TKImageView>();
    if (type == TKButtonTypeInfoLight || type == TKButtonTypeInfoDark || type == TKButtonTypeDetailDisclosure)
        _titles[0] = "ⓘ";
    if (type == TKButtonTypeContactAdd) _titles[0] = "⊕";
}

std::shared_ptr<TKButton> TKButton::buttonWithType(TKButtonType type) { return std::make_shared<TKButton>(type); }

template <class T> T TKButton::_lookup(const std::map<uint64_t, T>& table, uint64_t state) const
{
    // Exact state, then the most specific single state bit set, then normal.
    auto it = table.find(state);
    // A null entry counts as absent, so setting null for one state brings back the fallback. For
    // selected and highlighted together, the combined entry is tried first, then selected, then
    // highlighted, then normal.
    if (it != table.end() && it->second) return it->second;
    for (uint64_t bit : {TKControlStateSelected, TKControlStateHighlighted, TKControlStateDisabled}) {
        if (state & bit) {
            it = table.find(bit);
            if (it != table.end() && it->second) return it->second;
        }
    }
    it = table.find(TKControlStateNormal);
    return it != table.end() ? it->second : T{};
}

void TKButton::setTitle(const std::string& title, uint64_t state)
{
    _titles[state] = title;
    _update();
}
std::string TKButton::titleForState(uint64_t state) const
{
    // An attributed title found at any fallback level wins over a plain title, even one set for
    // this exact state. The plain search is written out below because a string can't be tested
    // like a pointer; an empty one is passed over in the same way.
    auto attributed = _lookup(_attributedTitles, state);
    if (attributed) return attributed->string();
    auto it = _titles.find(state);
    if (it != _titles.end() && !it->second.empty()) return it->second;
    for (uint64_t bit : {TKControlStateSelected, TKControlStateHighlighted, TKControlStateDisabled}) {
        if (state & bit) {
            it = _titles.find(bit);
            if (it != _titles.end() && !it->second.empty()) return it->second;
        }
    }
    it = _titles.find(TKControlStateNormal);
    return it != _titles.end() ? it->second : std::string();
}
void TKButton::setTitleColor(TKColorRef color, uint64_t state)
{
    _titleColors[state] = std::move(color);
    _update();
}
TKColorRef TKButton::titleColorForState(uint64_t state) const
{
    if (auto c = _lookup(_titleColors, state)) return c;
    // Defaults apply only when no colour was stored for the state or its fallbacks. Disabled is
    // tested before highlighted, so a button in both states turns grey.
    if (_type == TKButtonTypeCustom) return TKColor::whiteColor();
    if (state & TKControlStateDisabled) return TKColor::systemGrayColor();
    if (state & TKControlStateHighlighted) return tintColor()->colorWithAlphaComponent(0.2);
    return tintColor();
}
void TKButton::setImage(TKImageRef image, uint64_t state)
{
    _images[state] = std::move(image);
    _update();
}
TKImageRef TKButton::imageForState(uint64_t state) const { return _lookup(_images, state); }
void TKButton::setBackgroundImage(TKImageRef image, uint64_t state)
{
    _backgroundImages[state] = std::move(image);
    _update();
}
TKImageRef TKButton::backgroundImageForState(uint64_t state) const { return _lookup(_backgroundImages, state); }
void TKButton::setAttributedTitle(const std::shared_ptr<TKAttributedString>& title, uint64_t state)
{
    _attributedTitles[state] = title;
    _update();
}

void TKButton::_update()
{
    auto attributed = _lookup(_attributedTitles, state());
    if (attributed)
        _titleLabel->setAttributedText(attributed);
    else
        _titleLabel->setText(currentTitle());
    _titleLabel->setTextColor(titleColorForState(state()));
    _imageView->setImage(currentImage());
    _invalidateIntrinsicContentSize();
    setNeedsLayout();
    setNeedsDisplay();
}

void TKButton::setEnabled(bool enabled)
{
    // The base class must take the new flag first, since _update() picks its content by state().
    // The same order holds for the selected and highlighted setters.
    TKControl::setEnabled(enabled);
    _update();
}
void TKButton::setSelected(bool selected)
{
    TKControl::setSelected(selected);
    _update();
}
void TKButton::setHighlighted(bool highlighted)
{
    TKControl::setHighlighted(highlighted);
    _update();
}
void TKButton::tintColorDidChange() { _update(); }

TKSize TKButton::sizeThatFits(TKSize) const
{
    TKSize title = currentTitle().empty() ? TKSizeZero : _titleLabel->sizeThatFits({TKFloatMax, TKFloatMax});
    TKImageRef image = currentImage();
    TKSize imageSize = image ? image->size() : TKSizeZero;
    // A background image affects the size only when there is no foreground image to measure.
    if (!image) {
        if (auto bg = backgroundImageForState(state())) imageSize = bg->size();
    }
    double w = title.width + imageSize.width + _contentInsets.left + _contentInsets.right;
    double h = std::max(title.height, imageSize.height) + _contentInsets.top + _contentInsets.bottom;
    // Text buttons of the system type are at least 30 high. With no image or insets, a title of
    // 60.2 by 18 yields 61 by 30 after rounding up.
    if (_type == TKButtonTypeSystem && h < 30 && !currentTitle().empty()) h = 30;
    return {std::ceil(w), std::ceil(h)};
}

void TKButton::layoutSubviews()
{
    TKRect content = TKEdgeInsetsInsetRect(bounds(), _contentInsets);
    TKImageRef image = currentImage();
    TKSize imageSize = image ? image->size() : TKSizeZero;
    TKSize titleSize = currentTitle().empty()
        ? TKSizeZero
        : _titleLabel->sizeThatFits({content.size.width - imageSize.width, TKFloatMax});
    // The image has priority for space, and the title gets what is left, never less than 0.
    titleSize.width = std::min(titleSize.width, std::max(0.0, content.size.width - imageSize.width));
    double total = imageSize.width + titleSize.width;
    double x = content.origin.x;
    switch (contentHorizontalAlignment()) {
    case TKControlContentHorizontalAlignmentLeft: break;
    case TKControlContentHorizontalAlignmentRight: x = TKRectGetMaxX(content) - total; break;
    // Image and title are centred as one block: in content 100 wide starting at 0, a 20 wide image
    // and a 40 wide title start at x = 20 and x = 40.
    default: x = content.origin.x + (content.size.width - total) / 2; break;
    }
    double midY = TKRectGetMidY(content);
    // The part insets are applied after placement, so they move or shrink one part without
    // shifting the other.
    _imageView->setFrame(TKEdgeInsetsInsetRect({{x, midY - imageSize.height / 2}, imageSize}, _imageInsets));
    _titleLabel->setFrame(
        TKEdgeInsetsInsetRect({{x + imageSize.width, midY - titleSize.height / 2}, titleSize}, _titleInsets));
}

void TKButton::drawRect(const TKRect&)
{
    TKGraphicsContext* ctx = TKGraphicsGetCurrentContext();
    if (!ctx) return;
    // Frames are recomputed here so that the drawing below uses positions matching the current
    // content.
    layoutSubviews();
    if (auto bg = backgroundImageForState(state())) ctx->drawImage(bg, bounds());
    if (auto image = currentImage()) {
        ctx->saveGState();
        // An image is tinted if it asks to be a template, or if it leaves the choice open on a
        // system button. It then takes the title's colour for the current state.
        bool tinted = image->renderingMode() == TKImageRenderingModeAlwaysTemplate
            || (_type == TKButtonTypeSystem && image->renderingMode() == TKImageRenderingModeAutomatic);
        if (tinted) {
            image = image->imageWithRenderingMode(TKImageRenderingModeAlwaysTemplate);
            ctx->setFillColor(titleColorForState(state()));
        }
        ctx->drawImage(image, _imageView->frame());
        ctx->restoreGState();
    }
    if (!currentTitle().empty()) {
        ctx->saveGState();
        TKRect f = _titleLabel->frame();
        // The label draws relative to its own bounds, so the origin is moved to its frame first.
        ctx->translateCTM(f.origin.x, f.origin.y);
        _titleLabel->drawRect(_titleLabel->bounds());
        ctx->restoreGState();
    }
}
