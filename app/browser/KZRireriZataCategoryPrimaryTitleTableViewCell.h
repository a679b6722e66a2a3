/*
 * Shows a table row in one of two states, a text or a button in its place. The owner sets the
 * texts, stores a tap block and switches the state with setCollapsed, which layout and measuring
 * then have to follow. A tap is reported to the owner through the stored block.
 */
#pragma once

#include "TKTableViewCell.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TKButton;
class TKControl;
class TKColor;
class TKLabel;

// The header of a top-level category screen: the category's description text, which can
// collapse into an importance button.
class KZRireriZataCategoryPrimaryTitleTableViewCell final : public TKTableViewCell {
public:
    KZRireriZataCategoryPrimaryTitleTableViewCell(TKTableViewCellStyle style, std::string reuseIdentifier);

    [[nodiscard]] const std::string& titleText() const { return _titleText; }
    void setTitleText(const std::string& text);
    [[nodiscard]] const std::string& importanceText() const { return _importanceText; }
    // Only stores the string and leaves the button as it is; the overload below also takes an
    // image.
    void setImportanceText(const std::string& text) { _importanceText = text; }
    void setImportanceText(const std::string& text, const TKImageRef& image);
    [[nodiscard]] const std::function<void(const std::shared_ptr<TKButton>&)>& showImportanceButtonTappedBlock() const
    {
        return _showImportanceButtonTappedBlock;
    }
    // Replaces any earlier block. The cell owns it, so a block capturing a strong pointer to the
    // cell would keep the cell alive.
    void setShowImportanceButtonTappedBlock(std::function<void(const std::shared_ptr<TKButton>&)> block)
    {
        _showImportanceButtonTappedBlock = std::move(block);
    }
    void showImportanceTapped(const std::shared_ptr<TKControl>& sender);
    void setCollapsed(bool collapsed, bool animate);
    [[nodiscard]] static std::shared_ptr<TKColor> _importanceTintColor();
    [[nodiscard]] bool isCollapsed() const { return _collapsed; }
    void layoutSubviews() override;
    // The height belongs to the current state, so one measured before setCollapsed changes it
    // should not be reused.
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;

    [[nodiscard]] const std::shared_ptr<TKLabel>& primaryTitleLabel() const { return _primaryTitleLabel; }
    [[nodiscard]] const std::shared_ptr<TKButton>& showImportanceButton() const { return _showImportanceButton; }

private:
    std::shared_ptr<TKLabel> _primaryTitleLabel;
    std::shared_ptr<TKButton> _showImportanceButton;
    // The two layouts (collapsed: the button; expanded: the text) are frames of layoutSubviews.
    bool _collapsed = false;
    std::string _titleText;
    std::string _importanceText;
    // Empty until set; calling an empty std::function throws std::bad_function_call, so test it
    // first.
    std::function<void(const std::shared_ptr<TKButton>&)> _showImportanceButtonTappedBlock;
};
