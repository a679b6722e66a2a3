#pragma once

#include "TKTableViewCell.h"

#include <cstdint>
#include <functional>
#include <memory>

class KZPosterImageView;
class TKButton;
class TKControl;

// The poster cell at the top of a category screen: the poster, 20 points from the edges, with
// its play button; the state (0 idle, 1 loading) is the poster's display state.
class KZRireriZataCategoryVideoTableViewCell final : public TKTableViewCell {
public:
    KZRireriZataCategoryVideoTableViewCell(TKImageRef videoImage, const std::string& reuseIdentifier);
    KZRireriZataCategoryVideoTableViewCell(TKTableViewCellStyle, std::string) = delete;

    void setupVideoPosterImageButtonWithContentWidth(double width);
    void playButtonTapped(const std::shared_ptr<TKControl>& sender);
    void layoutSubviews() override;
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;

    [[nodiscard]] int64_t state() const { return _state; }
    void setState(int64_t state);
    [[nodiscard]] const std::function<void()>& playButtonTappedBlock() const { return _playButtonTappedBlock; }
    void setPlayButtonTappedBlock(std::function<void()> block) { _playButtonTappedBlock = std::move(block); }
    [[nodiscard]] const TKImageRef& videoPosterImage() const { return _videoPosterImage; }
    [[nodiscard]] const std::shared_ptr<KZPosterImageView>& videoPosterImageView() const
    {
        return _videoPosterImageView;
    }

private:
    void _setupUI();

    TKImageRef _videoPosterImage;
    int64_t _state = 0;
    std::function<void()> _playButtonTappedBlock;
    std::shared_ptr<KZPosterImageView> _videoPosterImageView;
    double _posterHeight = 0;
};
