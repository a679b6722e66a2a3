/*
 * Draws the backdrop of a chart: a dotted line at the average, labels for the lower and upper
 * bound, and a centred no-data label. New values arrive through setMinValue, which stores them,
 * decides by alpha what shows, asks the data source for the label texts and requests a layout. The
 * layout reads the stored values back and places the bound labels before the line, since the line
 * is shortened around them. Instances of the dotted view should come from create(), which attaches
 * the subviews and sets default colours and a font.
 */
#include "KZChartBackgroundView.h"

#include "KZFormatting.h"
#include "KZPatternLineView.h"
#include "KZShellBundle.h"
#include "QSUIFunctions.h"
#include "QSValueRange.h"
#include "QSViewAdditions.h"
#include "TKGraphicsContext.h"
#include "TKLabel.h"
#include "TKScreen.h"

#include <algorithm>
#include <cmath>

namespace {

// NaN counts as missing: a comparison with it is false, so a NaN bound would otherwise put any
// average out of range.
bool valid(const std::optional<double>& value) { return value && !std::isnan(*value); }

} // namespace

KZChartBackgroundView::KZChartBackgroundView() = default;

void KZChartBackgroundView::setMinValue(std::optional<double> minValue, std::optional<double> maxValue,
    std::optional<double> averageValue, std::optional<double> maxDataValue, int64_t decimalPrecision,
    std::shared_ptr<const QSDataUnit> dataUnit, std::shared_ptr<const QSUnitController> unitController)
{
    _minValue = minValue;
    _maxValue = maxValue;
    _averageValue = averageValue;
    _maxDataValue = maxDataValue;
    _decimalPrecision = decimalPrecision;
    _dataUnit = std::move(dataUnit);
    _unitController = std::move(unitController);
}

KZDottedAverageBackgroundView::KZDottedAverageBackgroundView()
    : _topLabel(std::make_shared<TKLabel>())
    , _bottomLabel(std::make_shared<TKLabel>())
    , _averageLineView(std::make_shared<KZPatternLineView>())
    , _noDataLabel(std::make_shared<TKLabel>())
{
    setInverted(false);
    // The line and the bound labels start invisible, until setMinValue has values to show.
    _averageLineView->setAlpha(0);
    for (const auto& label : {_topLabel, _bottomLabel}) {
        label->setAlpha(0);
        label->setTextAlignment(TKTextAlignmentRight);
    }
    _noDataLabel->setText(KZLocalizedString("CHART_NO_DATA"));
    layer().setAllowsGroupOpacity(false);
}

std::shared_ptr<KZDottedAverageBackgroundView> KZDottedAverageBackgroundView::create()
{
    auto view = std::make_shared<KZDottedAverageBackgroundView>();
    // Subviews need the owning pointer, so they are added once the view is shared.
    view->addSubview(view->_averageLineView);
    view->addSubview(view->_topLabel);
    view->addSubview(view->_bottomLabel);
    view->addSubview(view->_noDataLabel);
    view->setAverageLineColor(TKColor::whiteColor());
    view->setLabelFont(TKFont::systemFontOfSize(10));
    view->setLabelColor(TKColor::whiteColor());
    return view;
}

void KZDottedAverageBackgroundView::setMinValue(std::optional<double> minValue, std::optional<double> maxValue,
    std::optional<double> averageValue, std::optional<double> maxDataValue, int64_t decimalPrecision,
    std::shared_ptr<const QSDataUnit> dataUnit, std::shared_ptr<const QSUnitController> unitController)
{
    // Stored first, because _updateLabelText and the later layout read the values through the
    // getters.
    KZChartBackgroundView::setMinValue(minValue, maxValue, averageValue, maxDataValue, decimalPrecision,
        std::move(dataUnit), std::move(unitController));
    const bool minValid = valid(minValue);
    const bool maxValid = valid(maxValue);
    const bool averageValid = valid(averageValue);
    const bool averageInRange = (!minValid || *averageValue >= *minValue) && (!maxValid || *averageValue <= *maxValue);
    const bool noBounds = !minValid && !maxValid;
    // One usable bound is enough to show both labels; the side without a value gets whatever text
    // the data source returns for it.
    const double labelAlpha = hideMinMaxLabels() || noBounds ? 0 : 1;
    _topLabel->setAlpha(labelAlpha);
    _bottomLabel->setAlpha(labelAlpha);
    // The line needs a real average that lies within the bounds that exist, at least one such
    // bound, and no hide flag.
    _averageLineView->setAlpha(averageValid && averageInRange && !noBounds && !hideAverageLine() ? 1 : 0);
    _updateLabelText();
    setNeedsLayout();
}

void KZDottedAverageBackgroundView::_updateLabelText()
{
    const auto source = dataSource();
    const auto text = [&](std::optional<double> value) {
        // No data source, or one that answers nothing, leaves the label empty.
        return source ? source->formattedStringWithValue(*this, value, nullptr).value_or("") : std::string();
    };
    const auto lower = text(minValue());
    auto upperValue = maxValue();
    // Data may rise above the axis: with a bound of 100 and a data maximum of 120, the upper label
    // is made from 120. Without a bound the data maximum is ignored.
    if (upperValue && QSUIObjectIsLarger(maxDataValue(), upperValue)) {
        upperValue = maxDataValue();
    }
    const auto upper = text(upperValue);
    // An inverted chart has its smallest value at the top, so the two texts swap places.
    _topLabel->setText(isInverted() ? lower : upper);
    _bottomLabel->setText(isInverted() ? upper : lower);
}

void KZDottedAverageBackgroundView::layoutSubviews()
{
    KZChartBackgroundView::layoutSubviews();
    const auto b = bounds();
    const double min = minValue().value_or(0);
    const double max = maxValue().value_or(0);
    const double average = averageValue().value_or(0);
    double fraction = 0.5;
    if (min != max) {
        // The fraction runs from the top of the band. For min 0, max 100 and average 75 it is (75
        // - 100) / (0 - 100) = 0.25, and 0.75 when inverted. Equal bounds would divide by zero, so
        // they keep 0.5.
        fraction = isInverted() ? (average - min) / (max - min) : (average - max) / (min - max);
    }
    // A line that is not visible is parked mid-band whatever the average, and so is one whose
    // fraction came out NaN, which keeps NaN out of the frame.
    if (_averageLineView->isHidden() || _averageLineView->alpha() == 0 || std::isnan(fraction)) {
        fraction = 0.5;
    }

    const double onePixel = QSUIOnePixel();
    const auto topSize = _topLabel->sizeThatFits({TKFloatMax, TKFloatMax});
    const auto bottomSize = _bottomLabel->sizeThatFits({TKFloatMax, TKFloatMax});
    // The extra pixel puts the label's right edge one pixel past the view's edge before flooring.
    const auto topFrame = KZRectFlooredToViewScale(
        *this, b.size.width - topSize.width + onePixel, _labelPadding, topSize.width, topSize.height);
    const auto bottomFrame = KZRectFlooredToViewScale(*this, b.size.width - bottomSize.width + onePixel,
        b.size.height - bottomSize.height - _labelPadding, bottomSize.width, bottomSize.height);
    // Label frames change with their text width; setting them here keeps an enclosing animation
    // from sliding them, while the line's frame is set outside this block.
    qs_performWithoutAnimations([&] {
        _topLabel->setFrame(topFrame);
        _bottomLabel->setFrame(bottomFrame);
    });

    const auto insets = chartInsets();
    const double bandY = TKRectGetMinY(b) + insets.top;
    const double bandHeight = b.size.height - insets.top - insets.bottom;
    // Rounded to a device pixel, since a one-pixel line lying between two pixels would blur.
    const double y = QSUIRoundToScreenScale(bandY + bandHeight * fraction);
    TKRect line = TKRectMake(0, y, b.size.width, onePixel);
    // The dots stop short of a bound label they would run under.
    for (const auto& labelFrame : {bottomFrame, topFrame}) {
        if (TKRectIntersectsRect(line, labelFrame)) {
            // With a view 300 wide, a label starting at 270 and a padding of 4, the width becomes
            // 300 - 30 - 4 = 266. The next label is tested against the shortened line, and max
            // stops a wide label from making the width negative.
            line.size.width
                = std::max(line.size.width - (TKRectGetMaxX(line) - TKRectGetMinX(labelFrame)) - _labelPadding, 0.0);
        }
    }
    _averageLineView->setFrame(line);

    const auto noDataSize = _noDataLabel->sizeThatFits({TKFloatMax, TKFloatMax});
    _noDataLabel->setFrame(TKRectMake(std::round((b.size.width - noDataSize.width) / 2),
        std::round((b.size.height - noDataSize.height) / 2), noDataSize.width, noDataSize.height));
}

void KZDottedAverageBackgroundView::setHideAverageLine(bool hide)
{
    KZChartBackgroundView::setHideAverageLine(hide);
    _averageLineView->setAlpha(hide ? 0 : 1);
    setNeedsLayout();
}

void KZDottedAverageBackgroundView::setHideMinMaxLabels(bool hide)
{
    KZChartBackgroundView::setHideMinMaxLabels(hide);
    _topLabel->setAlpha(hide ? 0 : 1);
    _bottomLabel->setAlpha(hide ? 0 : 1);
}

void KZDottedAverageBackgroundView::setShowNoDataLabel(bool show)
{
    KZChartBackgroundView::setShowNoDataLabel(show);
    _noDataLabel->setAlpha(show ? 1 : 0);
}

// The labels are not rebuilt here: a new source supplies their texts from the next setMinValue on.
void KZDottedAverageBackgroundView::setDataSource(
    const std::shared_ptr<KZDottedAverageBackgroundViewDataSource>& dataSource)
{
    _dataSource = dataSource;
}

void KZDottedAverageBackgroundView::setLabelFont(TKFontRef font)
{
    _labelFont = std::move(font);
    _topLabel->setFont(_labelFont);
    _bottomLabel->setFont(_labelFont);
    // The font changes the measured label sizes, so the frames must be worked out again; a colour
    // change needs no such layout.
    setNeedsLayout();
}

void KZDottedAverageBackgroundView::setLabelColor(TKColorRef color)
{
    _labelColor = std::move(color);
    _topLabel->setTextColor(_labelColor);
    _bottomLabel->setTextColor(_labelColor);
}

void KZDottedAverageBackgroundView::setAverageLineColor(TKColorRef color)
{
    _averageLineColor = std::move(color);
    // The colour is part of the tile image, so the image has to be made anew.
    _adjustAverageLineViewImage();
}

void KZDottedAverageBackgroundView::setNoDataLabelFont(TKFontRef font)
{
    _noDataLabelFont = std::move(font);
    _noDataLabel->setFont(_noDataLabelFont);
    setNeedsLayout();
}

void KZDottedAverageBackgroundView::setNoDataLabelColor(TKColorRef color)
{
    _noDataLabelColor = std::move(color);
    _noDataLabel->setTextColor(_noDataLabelColor);
}

void KZDottedAverageBackgroundView::setAverageLineCompositingFilter(const std::string& filter)
{
    _averageLineView->layer().setCompositingFilter(filter);
}

void KZDottedAverageBackgroundView::setLabelCompositingFilter(const std::string& filter)
{
    _topLabel->layer().setCompositingFilter(filter);
    _bottomLabel->layer().setCompositingFilter(filter);
}

void KZDottedAverageBackgroundView::setNoDataLabelCompositingFilter(const std::string& filter)
{
    _noDataLabel->layer().setCompositingFilter(filter);
}

TKImageRef KZDottedAverageBackgroundView::_averageLineImage() const
{
    return KZDottedLineTileImageWithColor(_averageLineColor);
}

void KZDottedAverageBackgroundView::_adjustAverageLineViewImage()
{
    _lineImage = _averageLineImage();
    // The unchecked cast holds because the constructor creates this view as a KZPatternLineView;
    // creating another type there would break this line.
    static_cast<KZPatternLineView&>(*_averageLineView).setPatternImage(_lineImage);
    setNeedsLayout();
}
