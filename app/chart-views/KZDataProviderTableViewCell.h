#pragma once

#include "TKGeometry.h"
#include "TKImage.h"
#include "TKTableViewCell.h"

#include <memory>
#include <string>

class TKButton;
class TKColor;
class TKImageView;
class TKLabel;
class TKLayoutConstraint;
class TKStackView;

// The row of one data source (an app or a device) in a data type's list of sources: a check
// mark shown while editing, the source's icon, its name and, under the name, "Inactive" when
// the source is switched off. Laid out with constraints and stacks; build through `create`.
class KZDataProviderTableViewCell : public TKTableViewCell {
public:
    KZDataProviderTableViewCell(TKTableViewCellStyle style, std::string reuseIdentifier);
    [[nodiscard]] static std::shared_ptr<KZDataProviderTableViewCell> create(
        TKTableViewCellStyle style, std::string reuseIdentifier);

    void prepareForReuse() override;
    void layoutSubviews() override;
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;
    void setEditing(bool editing, bool animated = false) override;

    // The icon image's size, zero without an image.
    [[nodiscard]] TKSize iconSize() const;
    void setDisplayName(const std::string& displayName);
    // With an image the icon keeps the image's width; without one it takes no fixed width.
    void setIconImage(TKImageRef image);
    // Active: a black name, no "Inactive" and a selected check mark; inactive: the name in the
    // inactive colour, "Inactive" shown and the check mark unselected.
    void setActive(bool active);
    [[nodiscard]] bool isActive() const;

    // The parts, for tests.
    [[nodiscard]] const std::shared_ptr<TKLabel>& displayNameLabel() const { return _displayNameLabel; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& inactiveLabel() const { return _inactiveLabel; }
    [[nodiscard]] const std::shared_ptr<TKImageView>& iconImageView() const { return _iconImageView; }
    [[nodiscard]] const std::shared_ptr<TKButton>& checkmarkButton() const { return _checkmarkButton; }
    [[nodiscard]] const std::shared_ptr<TKStackView>& mainStack() const { return _mainStack; }
    [[nodiscard]] const std::shared_ptr<TKLayoutConstraint>& checkMarkLeftEdgeFromContentEdge() const
    {
        return _checkMarkLeftEdgeFromContentEdge;
    }
    [[nodiscard]] const std::shared_ptr<TKLayoutConstraint>& iconImageWidth() const { return _iconImageWidth; }

    // The check mark of a chosen table row, in the default tint colour.
    [[nodiscard]] static TKImageRef _checkmarkImage();

private:
    void _setupUI();
    void _setEditingLayout(bool editing);
    // The names wrap at the width the row leaves them.
    void _updateLabelWidthsForCellWidth(double cellWidth) const;

    std::shared_ptr<TKLabel> _displayNameLabel;
    std::shared_ptr<TKLabel> _inactiveLabel;
    std::shared_ptr<TKImageView> _iconImageView;
    std::shared_ptr<TKButton> _checkmarkButton;
    std::shared_ptr<TKColor> _inactiveColor;
    std::shared_ptr<TKStackView> _mainStack;
    std::shared_ptr<TKStackView> _labelStack;
    std::shared_ptr<TKLayoutConstraint> _checkMarkLeftEdgeFromContentEdge;
    std::shared_ptr<TKLayoutConstraint> _iconImageWidth;
};
