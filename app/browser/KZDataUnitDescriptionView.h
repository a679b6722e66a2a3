#pragma once

#include "QSDataUnit.h"
#include "TKTableViewCell.h"
#include "TKView.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class TKColor;
class TKFont;
class TKImageView;
class TKLabel;
class TKTextView;

enum KZDataUnitDescriptionStyle : uint64_t {
    KZDataUnitDescriptionStyleCell = 0,
    KZDataUnitDescriptionStyleFooter = 1,
};

// The description of one data type: an optional heading (footer style), the summary, an
// optional detail image, attribution and cautionary note, laid out once at construction.
class KZDataUnitDescriptionView final : public TKView {
public:
    // The view lays out its subviews once it is owned, so it is made through create.
    [[nodiscard]] static std::shared_ptr<KZDataUnitDescriptionView> create(QSDataUnitRef dataUnit, uint64_t style);
    KZDataUnitDescriptionView(QSDataUnitRef dataUnit, uint64_t style);
    explicit KZDataUnitDescriptionView(const TKRect&) = delete;

    // T + max(D, 2 M) + 2 A + M of the style's metrics: 42 for the cell, 55 for the footer, 0 otherwise.
    [[nodiscard]] static double minimumHeightForStyle(uint64_t style);
    [[nodiscard]] static std::map<std::string, double> _metricsForStyle(uint64_t style);
    [[nodiscard]] static std::shared_ptr<TKFont> _descriptionHeadingFontForStyle(uint64_t style);
    [[nodiscard]] static std::shared_ptr<TKColor> _descriptionHeadingColorForStyle(uint64_t style);
    [[nodiscard]] static std::shared_ptr<TKFont> _descriptionTextFontForStyle(uint64_t style);
    [[nodiscard]] static std::shared_ptr<TKColor> _descriptionTextColorForStyle(uint64_t style);
    [[nodiscard]] static std::shared_ptr<TKFont> _attributionTextFontForStyle(uint64_t style);
    [[nodiscard]] static std::shared_ptr<TKFont> _cautionaryTextFontForStyle(uint64_t style);

    [[nodiscard]] const QSDataUnitRef& dataUnit() const { return _dataUnit; }
    [[nodiscard]] uint64_t style() const { return _style; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& descriptionHeadingLabel() const { return _descriptionHeadingLabel; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& descriptionLabel() const { return _descriptionLabel; }
    [[nodiscard]] const std::shared_ptr<TKImageView>& imageView() const { return _imageView; }
    [[nodiscard]] const std::shared_ptr<TKTextView>& attributionTextView() const { return _attributionTextView; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& cautionaryLabel() const { return _cautionaryLabel; }
    // The vertical format the layout follows (for tests).
    [[nodiscard]] const std::string& _verticalFormat() const { return _verticalFormatText; }
    void layoutSubviews() override;
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;

private:
    void _setupUI();
    // The height at that width; with `apply` the subviews take their frames.
    double _layoutForWidth(double width, bool apply) const;

    QSDataUnitRef _dataUnit;
    uint64_t _style;
    std::shared_ptr<TKLabel> _descriptionHeadingLabel;
    std::shared_ptr<TKLabel> _descriptionLabel;
    std::shared_ptr<TKImageView> _imageView;
    std::shared_ptr<TKTextView> _attributionTextView;
    std::shared_ptr<TKLabel> _cautionaryLabel;
    std::string _verticalFormatText;
};

// The description as a table row (15-point side margins).
class KZDataUnitDescriptionTableViewCell final : public TKTableViewCell {
public:
    KZDataUnitDescriptionTableViewCell(QSDataUnitRef dataUnit, const std::string& reuseIdentifier);
    KZDataUnitDescriptionTableViewCell(TKTableViewCellStyle, std::string) = delete;
    [[nodiscard]] static double minimumHeight()
    {
        return KZDataUnitDescriptionView::minimumHeightForStyle(KZDataUnitDescriptionStyleCell);
    }
    [[nodiscard]] const std::shared_ptr<KZDataUnitDescriptionView>& descriptionView() const { return _descriptionView; }
    void layoutSubviews() override;
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;

private:
    std::shared_ptr<KZDataUnitDescriptionView> _descriptionView;
};

// The description as a table footer (16-point side margins), with its heading.
class KZDataUnitDescriptionTableFooterView final : public TKView {
public:
    [[nodiscard]] static std::shared_ptr<KZDataUnitDescriptionTableFooterView> create(QSDataUnitRef dataUnit);
    explicit KZDataUnitDescriptionTableFooterView(QSDataUnitRef dataUnit);
    explicit KZDataUnitDescriptionTableFooterView(const TKRect&) = delete;
    [[nodiscard]] const std::shared_ptr<KZDataUnitDescriptionView>& descriptionView() const { return _descriptionView; }
    void layoutSubviews() override;
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;

private:
    std::shared_ptr<KZDataUnitDescriptionView> _descriptionView;
};
