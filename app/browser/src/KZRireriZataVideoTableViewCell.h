#pragma once

#include "TKTableViewCell.h"

#include <cstdint>
#include <memory>
#include <string>

class TKActivityIndicatorView;
class TKImageView;
class TKLabel;
class TKStackView;

// The health-data tab's video row: the text and a small play icon, centred; while loading
// (state 1) a spinner instead of the icon.
class KZRireriZataVideoTableViewCell final : public TKTableViewCell {
public:
    explicit KZRireriZataVideoTableViewCell(const std::string& text);
    KZRireriZataVideoTableViewCell(TKTableViewCellStyle, std::string) = delete;

    [[nodiscard]] int64_t state() const { return _state; }
    void setState(int64_t state);

    [[nodiscard]] const std::shared_ptr<TKLabel>& label() const { return _label; }
    [[nodiscard]] const std::shared_ptr<TKImageView>& playIcon() const { return _playIcon; }
    [[nodiscard]] const std::shared_ptr<TKActivityIndicatorView>& activityIndicator() const
    {
        return _activityIndicator;
    }

private:
    int64_t _state = 0;
    std::string _text;
    std::shared_ptr<TKStackView> _stackView;
    std::shared_ptr<TKLabel> _label;
    std::shared_ptr<TKImageView> _playIcon;
    std::shared_ptr<TKActivityIndicatorView> _activityIndicator;
};
