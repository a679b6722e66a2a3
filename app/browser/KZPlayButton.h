#pragma once

#include "TKButton.h"
#include "TKImageView.h"

#include <memory>

// The round white play button of a poster: the "play_button" symbol multiplied onto a white disc.
class KZPlayButton final : public TKButton {
public:
    KZPlayButton();
    void didMoveToSuperview() override;
    void setBounds(const TKRect& bounds) override;
    void setupPlaySymbol();
    // The symbol image's size: the button is as large as its symbol.
    [[nodiscard]] TKSize intrinsicSize() const;
    [[nodiscard]] const std::shared_ptr<TKImageView>& playSymbolLayer() const { return _playSymbolLayer; }

private:
    // The toolkit's layers have no sublayers: the symbol is a view over the button's layer.
    std::shared_ptr<TKImageView> _playSymbolLayer;
};

// The same symbol as a stand-alone view (the toolkit's layer cannot be subclassed).
class KZPlayButtonLayer final : public TKView {
public:
    [[nodiscard]] static std::shared_ptr<TKImage> playImage();
    void layoutSubviews() override;
    [[nodiscard]] const std::shared_ptr<TKImageView>& playSymbolLayer() const { return _playSymbolLayer; }

private:
    std::shared_ptr<TKImageView> _playSymbolLayer;
};
