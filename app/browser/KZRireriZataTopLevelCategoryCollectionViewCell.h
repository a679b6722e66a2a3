/*
 * Ties a grid tile to one data category and shows it through an image view and a label. Category
 * and font size are set separately, so whoever reuses a tile has to bring both up to date. The
 * label and font factories are static, which lets other code measure a name before any tile
 * exists.
 */
#pragma once

#include "QSDataCategory.h"
#include "TKCollectionView.h"

#include <memory>
#include <string>

class TKFont;
class TKImageView;
class TKLabel;

// One large tile of the category grid: the category's tile image with its name over it in
// white, at most two lines.
class KZRireriZataTopLevelCategoryCollectionViewCell final : public TKCollectionViewCell {
public:
    // The default argument makes this the default constructor too.
    explicit KZRireriZataTopLevelCategoryCollectionViewCell(std::string reuseIdentifier = reuseIdentifierName());
    // The toolkit's cells take a reuse identifier, not a frame; the frame follows.
    explicit KZRireriZataTopLevelCategoryCollectionViewCell(const TKRect& frame);

    [[nodiscard]] static std::string reuseIdentifierName() { return "RireriZataTopLevelCategoryCellIdentifier"; }
    [[nodiscard]] static constexpr double internalHorizontalPadding() { return 15; }
    [[nodiscard]] static constexpr double categoryNameLabelDefaultFontSize() { return 25; }
    // Against the default of 25 this is a scale of 17 / 25 = 0.68.
    [[nodiscard]] static constexpr double minimumCategoryNameLabelFontSize() { return 17; }

    // An absent text is accepted, so a label can be made before its name is known.
    [[nodiscard]] static std::shared_ptr<TKLabel> categoryNameLabelWithText(const std::optional<std::string>& text);
    [[nodiscard]] static std::shared_ptr<TKFont> categoryNameLabelFont();
    [[nodiscard]] static std::shared_ptr<TKFont> categoryNameLabelFontWithSize(double size);

    [[nodiscard]] const QSDataCategoryRef& dataCategory() const { return _dataCategory; }
    void setDataCategory(const QSDataCategoryRef& dataCategory);
    [[nodiscard]] double fontSize() const { return _fontSize; }
    void setFontSize(double fontSize);

    void setHighlighted(bool highlighted) override;
    void setSelected(bool selected) override;
    void layoutSubviews() override;

    [[nodiscard]] const std::shared_ptr<TKImageView>& categoryImageView() const { return _categoryImageView; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& categoryLabel() const { return _categoryLabel; }

private:
    void _setUp();

    std::shared_ptr<TKImageView> _categoryImageView;
    std::shared_ptr<TKLabel> _categoryLabel;
    QSDataCategoryRef _dataCategory;
    // Stays 0 until another size is stored.
    double _fontSize = 0;
};
