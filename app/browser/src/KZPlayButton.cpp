/*
 * Both classes here draw a round white play control by laying one image view over their bounds,
 * multiplied onto a white background. The button builds that symbol in didMoveToSuperview, the
 * plain view on its first layout. Later bounds changes only resize the symbol and the corner
 * radius.
 */
#include "KZPlayButton.h"

#include "KZBrowserImages.h"
#include "TKColor.h"
#include "TKImage.h"
#include "TKLayoutConstraint.h"

namespace {

std::shared_ptr<TKImageView> makeSymbol(const std::shared_ptr<TKImage>& image)
{
    auto symbol = std::make_shared<TKImageView>(image);
    symbol->layer().setCompositingFilter("multiply");
    // Touches pass through the symbol, so the control beneath it receives them.
    symbol->setUserInteractionEnabled(false);
    symbol->setBackgroundColor(TKColor::clearColor());
    return symbol;
}

} // namespace

KZPlayButton::KZPlayButton()
    : TKButton(TKButtonTypeCustom)
{
}

void KZPlayButton::didMoveToSuperview()
{
    TKButton::didMoveToSuperview();
    setupPlaySymbol();
}

void KZPlayButton::setupPlaySymbol()
{
    // The superview can change more than once, and a second symbol would darken the first.
    if (_playSymbolLayer) return;
    auto image = KZPlayButtonLayer::playImage();
    _playSymbolLayer = makeSymbol(image);
    _playSymbolLayer->setFrame(bounds());
    addSubview(_playSymbolLayer);
    setBackgroundColor(TKColor::whiteColor());
}

TKSize KZPlayButton::intrinsicSize() const
{
    auto image = KZPlayButtonLayer::playImage();
    return image ? image->size() : TKSize{44, 44};
}

void KZPlayButton::setBounds(const TKRect& bounds)
{
    TKButton::setBounds(bounds);
    if (_playSymbolLayer) _playSymbolLayer->setFrame(bounds);
    // Half the width rounds a square to a circle: 44 by 44 gets radius 22.
    layer().setCornerRadius(bounds.size.width / 2);
}

std::shared_ptr<TKImage> KZPlayButtonLayer::playImage() { return KZBrowserImageNamed("play_button"); }

void KZPlayButtonLayer::layoutSubviews()
{
    TKView::layoutSubviews();
    if (!_playSymbolLayer) {
        _playSymbolLayer = makeSymbol(playImage());
        addSubview(_playSymbolLayer);
        setBackgroundColor(TKColor::whiteColor());
    }
    _playSymbolLayer->setFrame(bounds());
    layer().setCornerRadius(bounds().size.width / 2);
}
