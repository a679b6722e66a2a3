/*
 * Lays out category values as evenly spaced rows and writes a label at the right end of each named
 * row. Preparing for rendering groups the points by value through a virtual method, and drawing
 * walks the configured value order, handing each row's points and height to a block. Subclasses
 * supply the grouping and use the same walk for their shapes, so shapes and labels share their
 * heights.
 */
#include "KZStackedValueSeries.h"

#include "TKGraphicsContext.h"
#include "TKScreen.h"

void KZStackedValueSeries::prepareForRenderingWithSize(TKSize size, std::optional<BSDate> minXValue,
    std::optional<BSDate> maxXValue, std::optional<double> minYValue, std::optional<double> maxYValue,
    TKEdgeInsets insets, KZChartDataSetRef dataSet)
{
    KZChartSeries::prepareForRenderingWithSize(
        size, minXValue, maxXValue, minYValue, maxYValue, insets, std::move(dataSet));
    // Runs after the base class has taken the size and data set, because an override reads both.
    // The argument has been moved from by now, so only the stored data set may be used.
    _chartPointsByValue = createChartPointsByValueFromDataSet();
}

std::optional<KZChartPointsByValue> KZStackedValueSeries::createChartPointsByValueFromDataSet() const
{
    // Without grouping, the row walk passes null points for each row, and labels are still drawn.
    return std::nullopt;
}

void KZStackedValueSeries::enumerateChartPointsWithBlock(const RowBlock& block) const
{
    const std::size_t count = _enumeratedValueOrder.size();
    if (count == 0 || !block) {
        return;
    }
    const double height = _imageSize.height;
    for (std::size_t k = 0; k < count; ++k) {
        const int64_t value = _enumeratedValueOrder[k];
        // Dividing by count + 1 leaves equal gaps above, between and below the rows: three values
        // in a height of 200 lie at 50, 100 and 150.
        const double y = height / static_cast<double>(count + 1) * static_cast<double>(k + 1);
        // A value without points keeps its row and is reported with null, so blocks must check the
        // pointer before use.
        const std::vector<TKPoint>* points = nullptr;
        if (_chartPointsByValue) {
            auto found = _chartPointsByValue->find(value);
            if (found != _chartPointsByValue->end()) {
                // Points into the stored map, so it must not be kept past the next preparation,
                // which replaces that map.
                points = &found->second;
            }
        }
        block(points, value, y);
    }
}

void KZStackedValueSeries::renderChartInContext(TKGraphicsContext& context)
{
    // The base drawing goes first so that the labels are painted over it.
    KZChartSeries::renderChartInContext(context);
    TKTextAttributes attributes;
    attributes.font = _labelFont;
    attributes.foregroundColor = _labelColor;
    enumerateChartPointsWithBlock([&](const std::vector<TKPoint>*, int64_t value, double y) {
        auto label = _valueLabels.find(value);
        if (label != _valueLabels.end() && !label->second.empty()) {
            _renderText(label->second, y, attributes, context);
        }
    });
}

void KZStackedValueSeries::_renderText(
    const std::string& text, double yLocation, const TKTextAttributes& attributes, TKGraphicsContext& context) const
{
    const TKSize size = TKStringSizeWithAttributes(text, attributes);
    const double scale = TKScreen::mainScreen()->scale();
    // Right-aligned with a margin of 12 and centred on the row: text 40 wide in an image 320 wide
    // starts at x 268. Rounding down to the screen scale puts the origin on a whole pixel.
    const TKPoint origin = {
        TKFloorToScale(_imageSize.width - size.width - 12, scale), TKFloorToScale(yLocation - size.height / 2, scale)};
    context.drawText(text, origin, attributes.font, attributes.foregroundColor);
}

std::shared_ptr<KZChartSeries> KZStackedValueSeries::copyWithZone() const
{
    auto copy = std::make_shared<KZStackedValueSeries>();
    _copyStackedSettingsTo(*copy);
    return copy;
}

// Takes over the settings only. The grouped points stay behind, so a copy has to be prepared
// before it has points to draw.
void KZStackedValueSeries::_copyStackedSettingsTo(KZStackedValueSeries& copy) const
{
    copy.setLabelColor(_labelColor);
    copy.setLabelFont(_labelFont);
    copy.setValueLabels(_valueLabels);
    copy.setEnumeratedValueOrder(_enumeratedValueOrder);
}
