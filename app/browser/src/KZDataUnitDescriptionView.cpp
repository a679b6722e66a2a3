/*
 * Draws the text that explains a data unit: an optional heading and image, the summary, an
 * optional attribution and an optional caution, stacked from top to bottom. _setupUI creates just
 * the elements that have content, and _layoutForWidth then walks the same elements either to place
 * them or to measure them, so both uses agree on the height. The style picks gaps, fonts and
 * colours. The table cell and the footer view wrap this view with side margins and size themselves
 * from its sizeThatFits.
 */
#include "KZDataUnitDescriptionView.h"

#include "KZShellBundle.h"
#include "QSUIFunctions.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKImage.h"
#include "TKImageView.h"
#include "TKLabel.h"
#include "TKTextView.h"
#include "_QSBehavior.h"

#include <algorithm>
#include <cmath>

namespace {

std::shared_ptr<TKColor> greyOfDescription() { return TKColor::colorWithWhite(0.4274509847164154, 1); }

} // namespace

KZDataUnitDescriptionView::KZDataUnitDescriptionView(QSDataUnitRef dataUnit, uint64_t style)
    : TKView(TKRectZero)
    , _dataUnit(std::move(dataUnit))
    , _style(style)
{
}

// _setupUI runs after make_shared has finished, so the view already has its shared owner when
// subviews are added. A view made by the constructor alone has no content.
std::shared_ptr<KZDataUnitDescriptionView> KZDataUnitDescriptionView::create(QSDataUnitRef dataUnit, uint64_t style)
{
    auto view = std::make_shared<KZDataUnitDescriptionView>(std::move(dataUnit), style);
    view->_setupUI();
    return view;
}

// The keys are the names used in the vertical format: T stands before the heading, M around the
// image and the summary and at the bottom, A before the attribution and the caution. P is the
// image's side inset, and D enters the minimum height but not the layout. An unknown style gives
// an empty map.
std::map<std::string, double> KZDataUnitDescriptionView::_metricsForStyle(uint64_t style)
{
    switch (style) {
    case KZDataUnitDescriptionStyleCell: return {{"P", 16}, {"M", 10}, {"D", 28}, {"A", 2}, {"T", 0}};
    case KZDataUnitDescriptionStyleFooter: return {{"P", 10}, {"M", 10}, {"D", 0}, {"A", 2}, {"T", 21}};
    default: return {};
    }
}

// For the cell style this is 0 + max(28, 20) + 4 + 10 = 42, for the footer style 21 + max(0, 20) +
// 4 + 10 = 55. It is a floor worked out without looking at the content.
double KZDataUnitDescriptionView::minimumHeightForStyle(uint64_t style)
{
    auto metrics = _metricsForStyle(style);
    if (metrics.empty()) return 0;
    return metrics["T"] + std::max(metrics["D"], 2 * metrics["M"]) + 2 * metrics["A"] + metrics["M"];
}

std::shared_ptr<TKFont> KZDataUnitDescriptionView::_descriptionHeadingFontForStyle(uint64_t)
{
    auto footnote = TKFont::preferredFontForTextStyle(TKFontTextStyleFootnote);
    return footnote->fontWithWeight(TKFontWeightBold);
}

std::shared_ptr<TKColor> KZDataUnitDescriptionView::_descriptionHeadingColorForStyle(uint64_t style)
{
    return style == KZDataUnitDescriptionStyleFooter ? greyOfDescription() : TKColor::blackColor();
}

std::shared_ptr<TKFont> KZDataUnitDescriptionView::_descriptionTextFontForStyle(uint64_t style)
{
    return TKFont::preferredFontForTextStyle(
        style == KZDataUnitDescriptionStyleFooter ? TKFontTextStyleFootnote : TKFontTextStyleBody);
}

std::shared_ptr<TKColor> KZDataUnitDescriptionView::_descriptionTextColorForStyle(uint64_t style)
{
    return style == KZDataUnitDescriptionStyleFooter ? greyOfDescription() : TKColor::blackColor();
}

std::shared_ptr<TKFont> KZDataUnitDescriptionView::_attributionTextFontForStyle(uint64_t)
{
    return TKFont::preferredFontForTextStyle(TKFontTextStyleFootnote);
}

std::shared_ptr<TKFont> KZDataUnitDescriptionView::_cautionaryTextFontForStyle(uint64_t)
{
    return TKFont::preferredFontForTextStyle(TKFontTextStyleCaption2);
}

// Creates the elements in their order from top to bottom and builds the matching format string
// along the way. A new element also needs its step in _layoutForWidth, which sets the frames, or
// it stays without one.
void KZDataUnitDescriptionView::_setupUI()
{
    std::map<std::string, std::shared_ptr<TKView>> views;
    const auto metrics = _metricsForStyle(_style);
    auto add = [&](const std::shared_ptr<TKView>& view, const std::string& name) {
        view->setBackgroundColor(TKColor::clearColor());
        addSubview(view);
        views[name] = view;
    };
    std::string vertical = "V:|";
    if (_style == KZDataUnitDescriptionStyleFooter) {
        _descriptionHeadingLabel = std::make_shared<TKLabel>();
        _descriptionHeadingLabel->setText(KZLocalizedString("DESCRIPTION_HEADING"));
        _descriptionHeadingLabel->setFont(_descriptionHeadingFontForStyle(_style));
        _descriptionHeadingLabel->setTextColor(_descriptionHeadingColorForStyle(_style));
        add(_descriptionHeadingLabel, "_descriptionHeadingLabel");
        vertical += "-T-[_descriptionHeadingLabel]";
    }
    _descriptionLabel = std::make_shared<TKLabel>();
    _descriptionLabel->setNumberOfLines(0);
    _descriptionLabel->setFont(_descriptionTextFontForStyle(_style));
    _descriptionLabel->setTextColor(_descriptionTextColorForStyle(_style));
    const std::string watchSummary = _dataUnit->summaryForPairedWatch();
    // The watch wording needs both a text for it and a paired watch; otherwise the general summary
    // is shown.
    _descriptionLabel->setText(
        !watchSummary.empty() && _QSBehavior::sharedBehavior().hasPairedWatch() ? watchSummary : _dataUnit->summary());
    add(_descriptionLabel, "_descriptionLabel");

    if (auto image = _dataUnit->detailImage()) {
        _imageView = std::make_shared<TKImageView>(image);
        _imageView->layer().setBorderWidth(QSUIOnePixel());
        _imageView->layer().setBorderColor(TKColor::colorWithWhite(0.6980392336845398, 1));
        add(_imageView, "imageView");
        vertical += "-M-[imageView]-M-[_descriptionLabel]";
    } else {
        vertical += "-M-[_descriptionLabel]";
    }
    const std::string attribution = _dataUnit->summaryAttribution();
    if (!attribution.empty()) {
        _attributionTextView = std::make_shared<TKTextView>();
        _attributionTextView->setEditable(false);
        _attributionTextView->setFont(_attributionTextFontForStyle(_style));
        _attributionTextView->setTextContainerInset({0, 0, 0, 0});
        // With scrolling off and the insets at zero the text view behaves like a label and lines
        // up with the summary above it.
        _attributionTextView->setScrollEnabled(false);
        // A text view reacts to taps on links only while it is selectable, so selection is on just
        // when the attribution holds a link.
        _attributionTextView->setSelectable(_dataUnit->summaryAttributionHasLink());
        _attributionTextView->setText(attribution);
        _attributionTextView->setTextColor(QSHealthKeyColor());
        add(_attributionTextView, "_attributionTextView");
        vertical += "-A-[_attributionTextView]";
    }
    const std::string caution = _dataUnit->cautionaryText();
    if (!caution.empty()) {
        _cautionaryLabel = std::make_shared<TKLabel>();
        _cautionaryLabel->setNumberOfLines(0);
        _cautionaryLabel->setFont(_cautionaryTextFontForStyle(_style));
        _cautionaryLabel->setText(caution);
        add(_cautionaryLabel, "_cautionaryLabel");
        vertical += "-A-[_cautionaryLabel]-M-|";
    } else {
        vertical += "-M-|";
    }
    // With an image but no attribution or caution, the cell style ends up with
    // V:|-M-[imageView]-M-[_descriptionLabel]-M-|.
    _verticalFormatText = vertical;
}

// The layout of the vertical format, worked out in frames: each element under the one before
// with the style's gaps, the image as high as its proportions ask at its width.
double KZDataUnitDescriptionView::_layoutForWidth(double width, bool apply) const
{
    const auto metrics = _metricsForStyle(_style);
    // A metric the style lacks counts as 0, so an unknown style stacks its elements without gaps.
    auto metric = [&](const char* key) { return metrics.count(key) ? metrics.at(key) : 0.0; };
    double y = 0;
    // Places at the running y and then moves y past the element, so a gap has to be added to y
    // before the call. When only measuring, y advances and the frames stay as they are.
    auto place = [&](const std::shared_ptr<TKView>& view, double x, double w, double h) {
        if (apply) view->setFrame({{x, y}, {w, h}});
        y += h;
    };
    auto fit = [&](const std::shared_ptr<TKView>& view) { return view->sizeThatFits({width, TKFloatMax}).height; };
    if (_descriptionHeadingLabel) {
        y += metric("T");
        place(_descriptionHeadingLabel, 0, width, fit(_descriptionHeadingLabel));
    }
    y += metric("M");
    if (_imageView) {
        const double imageWidth = std::max(0.0, width - 2 * metric("P"));
        const TKSize size = _imageView->image() ? _imageView->image()->size() : TKSize{0, 0};
        // At a width of 300 with P = 16 the image is 268 wide, and a 200 by 100 picture gets a
        // height of 134. A picture without width gets 0, which avoids the division by zero.
        place(_imageView, metric("P"), imageWidth, size.width > 0 ? imageWidth * size.height / size.width : 0);
        y += metric("M");
    }
    place(_descriptionLabel, 0, width, fit(_descriptionLabel));
    if (_attributionTextView) {
        y += metric("A");
        place(_attributionTextView, 0, width, fit(_attributionTextView));
    }
    if (_cautionaryLabel) {
        y += metric("A");
        place(_cautionaryLabel, 0, width, fit(_cautionaryLabel));
    }
    return y + metric("M");
}

void KZDataUnitDescriptionView::layoutSubviews()
{
    TKView::layoutSubviews();
    (void)_layoutForWidth(bounds().size.width, true);
}

// Runs the layout without applying it and rounds up, so 101.2 becomes 102 and the last line of
// text is not cut off.
TKSize KZDataUnitDescriptionView::sizeThatFits(TKSize size) const
{
    return {size.width, std::ceil(_layoutForWidth(size.width, false))};
}

KZDataUnitDescriptionTableViewCell::KZDataUnitDescriptionTableViewCell(
    QSDataUnitRef dataUnit, const std::string& reuseIdentifier)
    : TKTableViewCell(TKTableViewCellStyleDefault, reuseIdentifier)
    , _descriptionView(KZDataUnitDescriptionView::create(std::move(dataUnit), KZDataUnitDescriptionStyleCell))
{
    setSelectionStyle(TKTableViewCellSelectionStyleNone);
    contentView()->addSubview(_descriptionView);
}

// "|-15-[descriptionView]-15-|", "V:|[descriptionView]|".
void KZDataUnitDescriptionTableViewCell::layoutSubviews()
{
    TKTableViewCell::layoutSubviews();
    // The 30 is the 15 point margin on both sides; the clamp keeps the width from going negative
    // before the cell has a size.
    const double width = std::max(0.0, contentView()->bounds().size.width - 30);
    _descriptionView->setFrame({{15, 0}, {width, _descriptionView->sizeThatFits({width, TKFloatMax}).height}});
}

TKSize KZDataUnitDescriptionTableViewCell::sizeThatFits(TKSize size) const
{
    // An unbounded width from the caller is replaced by the cell's present width, because text
    // measured without a limit would come out as one long line.
    const double width = std::max(0.0, (size.width < TKFloatMax / 2 ? size.width : bounds().size.width) - 30);
    return {size.width, std::max(minimumHeight(), _descriptionView->sizeThatFits({width, TKFloatMax}).height)};
}

KZDataUnitDescriptionTableFooterView::KZDataUnitDescriptionTableFooterView(QSDataUnitRef dataUnit)
    : TKView(TKRectZero)
    , _descriptionView(KZDataUnitDescriptionView::create(std::move(dataUnit), KZDataUnitDescriptionStyleFooter))
{
}

// The subview is added here and not in the constructor, so the footer is already held by its
// shared pointer.
std::shared_ptr<KZDataUnitDescriptionTableFooterView> KZDataUnitDescriptionTableFooterView::create(
    QSDataUnitRef dataUnit)
{
    auto footer = std::make_shared<KZDataUnitDescriptionTableFooterView>(std::move(dataUnit));
    footer->addSubview(footer->_descriptionView);
    return footer;
}

// "|-16-[descriptionView]-16-|", "V:|[descriptionView]|".
void KZDataUnitDescriptionTableFooterView::layoutSubviews()
{
    TKView::layoutSubviews();
    const double width = std::max(0.0, bounds().size.width - 32);
    _descriptionView->setFrame({{16, 0}, {width, _descriptionView->sizeThatFits({width, TKFloatMax}).height}});
}

// Takes off the 16 point margins and passes on the inner height, which is already rounded up.
// Unlike the cell, the footer applies no minimum height.
TKSize KZDataUnitDescriptionTableFooterView::sizeThatFits(TKSize size) const
{
    return {size.width, _descriptionView->sizeThatFits({std::max(0.0, size.width - 32), TKFloatMax}).height};
}
