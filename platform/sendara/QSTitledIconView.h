/*
 * Pairs an image view with a text label, and does its own measuring and arranging instead of
 * leaving them to TKView.
 */
#pragma once

#include "TKView.h"

#include <memory>
#include <string>

class TKImage;
class TKImageView;
class TKLabel;

// A table header: an icon centred above a title.
class QSTitledIconView : public TKView {
public:
    [[nodiscard]] static std::shared_ptr<QSTitledIconView> create(
        const std::string& displayName, const std::shared_ptr<TKImage>& icon);

    void setDisplayName(const std::string& displayName);
    [[nodiscard]] std::string displayName() const;
    void setIcon(const std::shared_ptr<TKImage>& icon);
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;
    void layoutSubviews() override;

private:
    // Private, so std::make_shared cannot reach it; outside code gets the view from create,
    // already in a shared_ptr.
    QSTitledIconView(const std::string& displayName, const std::shared_ptr<TKImage>& icon);

    std::shared_ptr<TKImageView> _iconView;
    std::shared_ptr<TKLabel> _titleLabel;
};
