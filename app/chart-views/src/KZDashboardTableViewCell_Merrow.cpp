/*
 * Lays out and refreshes one dashboard card: icon, name, current value, average, last-updated text
 * and chart on a gradient background. The content comes from three sources set together in
 * setPrimaryValueSource, with the cell registered as their delegate. New sources, a new time scope
 * or a date change run through _updateTimeBasedUI, which passes the date range to the source and
 * the axis and then has _updateUI fill in the texts; plain value notices go straight to _updateUI.
 * Fonts and frames are settled afterwards in layoutSubviews. Cells have to come from create,
 * because the other methods rely on the subviews it sets up.
 */
#include "KZDashboardTableViewCell_Merrow.h"

#include "KZAxisDescriptor.h"
#include "KZCachedAxisDescriptor.h"
#include "KZChartAxisTexts.h"
#include "KZChartRenderer.h"
#include "KZChartViews.h"
#include "KZFormatting.h"
#include "QSAdditions.h"
#include "QSUIFunctions.h"
#include "QSUnitController.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKGraphicsContext.h"
#include "TKImageView.h"
#include "TKLabel.h"
#include "TKLayer.h"

#include <algorithm>

namespace {

// Top of the label's frame for a baseline at `baseline`, at its current height.
double originYForBaseline(const TKLabel& label, double baseline)
{
    // With a baseline wanted at 22, a height of 20 and a baseline 5 above the bottom, the top is
    // 22 - 20 + 5 = 7. The label must already have its final height.
    return baseline - label.frame().size.height + label._baselineOffsetFromBottom();
}

// Measured without limits, so the result can be wider than the card; layoutSubviews has to cut it
// down.
TKSize fittingSize(const TKLabel& label) { return label.sizeThatFits(TKSize{TKFloatMax, TKFloatMax}); }

} // namespace

std::shared_ptr<KZDashboardTableViewCell_Merrow> KZDashboardTableViewCell_Merrow::create(
    TKTableViewCellStyle style, std::string reuseIdentifier)
{
    auto cell = std::make_shared<KZDashboardTableViewCell_Merrow>(style, std::move(reuseIdentifier));
    // Runs after construction because it hands out _self(), which needs a shared pointer that
    // already owns the cell.
    cell->_setupSubviews();
    return cell;
}

std::shared_ptr<KZDashboardTableViewCell_Merrow> KZDashboardTableViewCell_Merrow::create(TKTableViewCellStyle style,
    std::string reuseIdentifier, std::shared_ptr<QSDateCache> dateCache,
    std::shared_ptr<QSUnitController> unitController, int64_t timeScope)
{
    auto cell = create(style, std::move(reuseIdentifier));
    // Assigned directly and not through setTimeScope, which would start a refresh before there is
    // any source to show.
    cell->_timeScope = timeScope;
    cell->_dateCache = std::move(dateCache);
    cell->_unitController = std::move(unitController);
    cell->_marginMode = KZDashboardCellMarginModeDefault;
    if (cell->_dateCache) cell->_dateCache->addObserver(cell);
    return cell;
}

KZDashboardTableViewCell_Merrow::KZDashboardTableViewCell_Merrow(
    TKTableViewCellStyle style, std::string reuseIdentifier)
    : TKTableViewCell(style, std::move(reuseIdentifier))
{
    setSelectionStyle(TKTableViewCellSelectionStyleNone);
}

KZDashboardTableViewCell_Merrow::~KZDashboardTableViewCell_Merrow()
{
    // By plain address, as a shared pointer to the cell can no longer be made in its destructor.
    if (_dateCache) _dateCache->removeObserver(this);
}

// Serves both sizeThatFits and the card's gradient, so the two agree on the height. With a
// KZDashboardChartItem as source, asking for the height may already create the chart provider for
// that scope.
double KZDashboardTableViewCell_Merrow::preferredCellHeightForChartSource(
    const std::shared_ptr<KZDashboardCellChartSource>& chartSource, int64_t timeScope,
    KZDashboardCellDisplayMode displayMode)
{
    if (!chartSource || displayMode == KZDashboardCellDisplayModeValueOnly
        || chartSource->shouldHideChartForTimeScope(timeScope)) {
        return kHeightWithoutChart;
    }
    return kHeightWithChart;
}

void KZDashboardTableViewCell_Merrow::layoutSubviews()
{
    TKTableViewCell::layoutSubviews();
    const TKRect cellBounds = bounds();
    // Stays negative for a mode not listed below, and the card then keeps the frame it has.
    double margin = -1;
    switch (_marginMode) {
    case KZDashboardCellMarginModeDefault: margin = 8; break;
    case KZDashboardCellMarginModeCategory: margin = 20; break;
    case KZDashboardCellMarginModeDetail: margin = 4; break;
    }
    if (margin >= 0) {
        // A cell 375 wide with the default margin of 8 gives a card 359 wide. The 4 points of
        // height taken off are the gap at the top, so the card reaches down to the cell's lower
        // edge.
        _backgroundImageView->setFrame(TKRect{cellBounds.origin.x + margin, cellBounds.origin.y + 4,
            std::max(0.0, cellBounds.size.width - 2 * margin), std::max(0.0, cellBounds.size.height - 4)});
    }
    // Must follow the frame change, since the image is drawn for the card's present size.
    _updateCardBackground();
    const double W = _backgroundImageView->bounds().size.width;
    const bool leftToRight = qs_isLeftToRight();

    const bool hasIcon = _categoryIcon->image() != nullptr;
    const TKSize iconSize = hasIcon ? TKSize{25, 28} : TKSize{0, 0};
    const double g = hasIcon ? 4 : 0;
    // On a card 359 wide the icon covers 12 to 37 from left to right, and 322 to 347 mirrored, so
    // it is 12 points from the leading edge both ways.
    _categoryIcon->setFrame(TKRect{leftToRight ? 12 : W - iconSize.width - 12, 8, iconSize.width, iconSize.height});
    const TKRect icon = _categoryIcon->frame();
    const double iconLeft = icon.origin.x;
    const double iconRight = icon.origin.x + icon.size.width;
    // Room taken at the leading edge, including the 12 points before the icon: 37 in both
    // directions, as 359 - 322 is 37 too.
    const double e = !hasIcon ? 0 : (leftToRight ? iconRight : W - iconLeft);
    // For a card 359 wide with an icon this is 359 - 24 - 37 - 8 - 4 = 286, and without one 359 -
    // 24 - 8 = 327.
    const double available = W - 24 - e - 8 - g;

    // The same scale for name and value, shrunk in steps until both fit on the line.
    TKSize titleSize;
    TKSize valueSize;
    // Scales run from 1.0 down to 0.65. If even the last one does not fit, the labels keep it and
    // the name is cut to the width left over.
    for (int step = 0; step < 8; ++step) {
        const double scale = 1.0 - 0.05 * step;
        const auto titleFont = qs_titleLabelFontScaledBy(scale);
        _titleLabel->setFont(titleFont);
        titleSize = fittingSize(*_titleLabel);
        // The value text carries its own fonts, so it has to be requested anew for each scale.
        // This also replaces the text that _updateUI set at fixed sizes.
        TKAttributedString value = _primaryValueSource
            ? _primaryValueSource->mostRecentValueWithValueFont(titleFont, qs_unitLabelFontScaledBy(scale))
            : TKAttributedString();
        _currentValueLabel->setAttributedText(std::make_shared<TKAttributedString>(std::move(value)));
        valueSize = fittingSize(*_currentValueLabel);
        if (titleSize.width + valueSize.width <= available) break;
    }

    const auto floored = [this](const TKRect& r) {
        return KZRectFlooredToViewScale(*this, r.origin.x, r.origin.y, r.size.width, r.size.height);
    };
    // The first setFrame gives the label its height, which originYForBaseline reads; the y of 0 is
    // provisional and is corrected by the second.
    const auto placeAtBaseline = [&](TKLabel& label, double x, double width, double height, double baseline) {
        label.setFrame(TKRect{x, 0, width, height});
        label.setFrame(floored(TKRect{x, originYForBaseline(label, baseline), width, height}));
    };

    // The value is placed first and at its full width; the name gets what remains. On a card 359
    // wide, a value 80 wide starts at 268, and a name starting at 41 may be 268 - 8 - 41 = 219
    // wide.
    const double valueX = leftToRight ? W - valueSize.width - 11 : 11;
    placeAtBaseline(*_currentValueLabel, valueX, valueSize.width, valueSize.height, 22);
    if (leftToRight) {
        const double titleX = hasIcon ? iconRight + g : 12;
        placeAtBaseline(*_titleLabel, titleX, std::max(0.0, valueX - 8 - titleX), titleSize.height, 22);
    } else {
        // Mirrored, the name's right edge is the fixed one, so its x is derived from the width and
        // not the other way round.
        const double titleRight = iconLeft - g;
        const double titleWidth = std::max(0.0, iconLeft - 8 - (valueX + valueSize.width));
        placeAtBaseline(*_titleLabel, titleRight - titleWidth, titleWidth, titleSize.height, 22);
    }

    // Shared by the average and the last-updated text, so that both stand on one line whatever
    // their heights.
    const double secondBaseline = 36 + QSUIOnePixel();
    const TKSize updatedSize = fittingSize(*_lastUpdatedLabel);
    const double updatedX = leftToRight ? W - updatedSize.width - 11 : 11;
    placeAtBaseline(*_lastUpdatedLabel, updatedX, updatedSize.width, updatedSize.height, secondBaseline);

    const TKRect title = _titleLabel->frame();
    TKSize averageSize = fittingSize(*_averageLabel);
    // Lines up with the leading edge of the name: the left edges match, or the right edges when
    // mirrored.
    double averageX = leftToRight ? title.origin.x : title.origin.x + title.size.width - averageSize.width;
    // Keep 8 points from the last-updated text.
    const double overlap
        = leftToRight ? averageX + averageSize.width + 8 - updatedX : updatedX + updatedSize.width + 8 - averageX;
    // The average gives way and the last-updated text keeps its width. An average at 41 that is
    // 250 wide, next to a text starting at 268, overlaps by 41 + 250 + 8 - 268 = 31 and shrinks to
    // 219. An overlap larger than the label leaves a width of 0.
    if (overlap > 0) {
        const double width = std::max(0.0, averageSize.width - overlap);
        // Mirrored, the width is taken from the left side, so x moves right by the same amount and
        // the right edge stays under the name's.
        if (!leftToRight) averageX += averageSize.width - width;
        averageSize.width = width;
    }
    placeAtBaseline(*_averageLabel, averageX, averageSize.width, averageSize.height, secondBaseline);

    // Read back from the label, because placing it floored the frame and the icon should follow
    // the final position.
    const TKRect average = _averageLabel->frame();
    const TKSize unitSize = _averageUnitIcon->image() ? TKSize{7.5, average.size.height} : TKSize{0, 0};
    const double unitX
        = leftToRight ? average.origin.x + average.size.width + 1.5 : average.origin.x - 1.5 - unitSize.width;
    _averageUnitIcon->setFrame(floored(TKRect{unitX, average.origin.y, unitSize.width, unitSize.height}));

    // Bounds and not the frame, as the chart is a subview of the card. The top 44 points belong to
    // the two lines of text.
    const TKRect card = _backgroundImageView->bounds();
    _chartView->setFrame(
        TKRect{card.origin.x, card.origin.y + 44, card.size.width, std::max(0.0, card.size.height - 44)});
}

// Takes the three sources in one call so that a change of several costs one refresh. Passing the
// sources already set refreshes nothing, unless the locale has changed.
void KZDashboardTableViewCell_Merrow::setPrimaryValueSource(
    std::shared_ptr<KZDashboardCellPrimaryValueSource> primaryValueSource,
    std::shared_ptr<KZDashboardCellSecondaryValueSource> secondaryValueSource,
    std::shared_ptr<KZDashboardCellChartSource> chartSource)
{
    bool changed = false;
    if (primaryValueSource != _primaryValueSource) {
        _primaryValueSource = std::move(primaryValueSource);
        // The source being replaced is not told. It may still send notices to the cell, which the
        // handlers below drop by comparing addresses.
        if (_primaryValueSource) _primaryValueSource->setPrimaryValueSourceDelegate(_self());
        changed = true;
    }
    if (secondaryValueSource != _secondaryValueSource) {
        _secondaryValueSource = std::move(secondaryValueSource);
        if (_secondaryValueSource) _secondaryValueSource->setSecondaryValueSourceDelegate(_self());
        changed = true;
    }
    if (chartSource != _chartSource) {
        _chartSource = std::move(chartSource);
        if (_chartSource) _chartSource->setChartSourceDelegate(_self());
        changed = true;
    }
    if (changed) {
        // The renderer goes in first, because _updateTimeBasedUI already reloads the chart.
        _chartView->setChartRenderer(_chartSource ? _chartSource->chartRenderer() : nullptr);
        _updateImageUI();
        _updateTimeBasedUI();
        _chartView->reloadData(false);
    }
    // Asked even when the sources are the same, since the texts depend on the locale too. Clearing
    // the flag first makes one locale change cause one refresh.
    if (_chartSource && _chartSource->localeDidChange()) {
        _chartSource->setLocaleDidChange(false);
        _updateTimeBasedUI();
    }
}

TKSize KZDashboardTableViewCell_Merrow::sizeThatFits(TKSize size) const
{
    return TKSize{size.width, preferredCellHeightForChartSource(_chartSource, _timeScope, _displayMode)};
}

void KZDashboardTableViewCell_Merrow::setTimeScope(int64_t timeScope)
{
    // A date change within the same scope does not come this way but through dateCacheDidUpdate.
    if (timeScope == _timeScope) return;
    _timeScope = timeScope;
    _updateTimeBasedUI();
}

// The order matters: the source must have the new date range before its start and end dates are
// copied to the axis, and both must be in place before the chart reloads. The texts come last
// because the range change may have replaced the provider of the average.
void KZDashboardTableViewCell_Merrow::_updateTimeBasedUI()
{
    _chartView->setXAxisDescriptor(_timeAxisDescriptor());
    // With a KZDashboardChartItem as source this is the call that makes it fetch the chart and
    // secondary-value providers for the scope.
    if (_secondaryValueSource) _secondaryValueSource->updateDateRangeWithDateCache(_dateCache, _timeScope);
    if (_chartSource) {
        _chartBackground->setHideAverageLine(_chartSource->shouldHideAverageLineForTimeScope(_timeScope));
        _chartBackground->setHideMinMaxLabels(_chartSource->shouldHideMinMaxOnBackgroundForTimeScope(_timeScope));
    }
    if (const auto& descriptor = _chartView->xAxisDescriptor(); descriptor && _secondaryValueSource) {
        descriptor->setMinValue(_secondaryValueSource->startDate());
        descriptor->setMaxValue(_secondaryValueSource->endDate());
    }
    _chartView->reloadData(true);
    _updateUI();
    setNeedsLayout();
}

std::shared_ptr<KZAxisDescriptor> KZDashboardTableViewCell_Merrow::_timeAxisDescriptor() const
{
    return KZAxisDescriptorForTimeScope(_timeScope);
}

// Expects a cell already owned by a shared pointer, and has to run once before any source is set
// or any layout takes place.
void KZDashboardTableViewCell_Merrow::_setupSubviews()
{
    const auto additive = [](TKView& view) { view.layer().setCompositingFilter(TKCompositingFilterPlusLighter); };
    const auto halfWhite = TKColor::colorWithWhite(1, 0.5);

    _backgroundImageView = std::make_shared<TKImageView>();
    _backgroundImageView->setOpaque(true);
    _backgroundImageView->setClipsToBounds(true);
    // The other views are added to this one and not to the content view, so their frames are in
    // card coordinates and they are clipped at the card's edges.
    contentView()->addSubview(_backgroundImageView);

    _chartView = KZChart::create();
    _chartView->setChartFillCompositingFilter(TKCompositingFilterOverlay);
    _chartView->setChartSecondaryFillCompositingFilter(TKCompositingFilterSoftLight);
    _chartView->setAnimationStyle(1);
    _chartView->setAnimationDuration(0.5);
    _chartView->setDividerInset(12);
    _chartBackground = KZDottedAverageBackgroundView::create();
    _chartBackground->setLabelFont(TKFont::systemFontOfSize(10));
    _chartBackground->setLabelColor(halfWhite);
    _chartBackground->setNoDataLabelColor(halfWhite);
    _chartBackground->setNoDataLabelFont(TKFont::systemFontOfSize(27));
    _chartBackground->setLabelCompositingFilter(TKCompositingFilterPlusLighter);
    _chartBackground->setNoDataLabelCompositingFilter(TKCompositingFilterPlusLighter);
    _chartBackground->setAverageLineCompositingFilter(TKCompositingFilterOverlay);
    // The background asks the cell for its label texts through formattedStringWithValue.
    _chartBackground->setDataSource(_self());
    _chartView->setChartBackgroundView(_chartBackground);
    _backgroundImageView->addSubview(_chartView);

    _categoryIcon = std::make_shared<TKImageView>();
    _categoryIcon->setContentMode(TKViewContentModeScaleAspectFit);
    _backgroundImageView->addSubview(_categoryIcon);

    _titleLabel = std::make_shared<TKLabel>();
    _titleLabel->setTextColor(TKColor::whiteColor());
    _backgroundImageView->addSubview(_titleLabel);

    _currentValueLabel = std::make_shared<TKLabel>();
    _currentValueLabel->setTextColor(TKColor::whiteColor());
    _currentValueLabel->setTextAlignment(TKTextAlignmentRight);
    _backgroundImageView->addSubview(_currentValueLabel);

    // Black under an additive blend adds nothing: only the half-white text brightens the card.
    _averageLabel = std::make_shared<TKLabel>();
    _averageLabel->setBackgroundColor(TKColor::blackColor());
    _averageLabel->setTextColor(halfWhite);
    _averageLabel->setFont(TKFont::systemFontOfSize(11));
    _averageLabel->setTextAlignment(TKTextAlignmentRight);
    additive(*_averageLabel);
    _backgroundImageView->addSubview(_averageLabel);

    _averageUnitIcon = std::make_shared<TKImageView>();
    _averageUnitIcon->setContentMode(TKViewContentModeScaleAspectFit);
    _averageUnitIcon->setAlpha(0.5);
    additive(*_averageUnitIcon);
    _backgroundImageView->addSubview(_averageUnitIcon);

    _lastUpdatedLabel = std::make_shared<TKLabel>();
    _lastUpdatedLabel->setTextColor(halfWhite);
    _lastUpdatedLabel->setFont(TKFont::systemFontOfSize(11));
    additive(*_lastUpdatedLabel);
    _backgroundImageView->addSubview(_lastUpdatedLabel);
}

void KZDashboardTableViewCell_Merrow::_updateImageUI()
{
    if (!_primaryValueSource) return;
    // The size is all that _updateCardBackground compares, so without the reset a new category on
    // a card of unchanged size would keep the old gradient.
    _cardBackgroundSize.reset();
    _updateCardBackground();
    const auto dataUnit = _primaryValueSource->dataUnit();
    _categoryIcon->setImage(_getCategoryIcon());
    _averageUnitIcon->setImage(dataUnit ? dataUnit->unitIcon() : nullptr);
}

// The category's gradient is as wide as the screen and the card narrower: drawn once at the
// card's size, just as the card would draw it, a draw of the cell no longer resamples it.
void KZDashboardTableViewCell_Merrow::_updateCardBackground()
{
    const TKRect card = _backgroundImageView->bounds();
    if (!_primaryValueSource || _cardBackgroundSize == card.size) return;
    const auto category = _primaryValueSource->dataCategory();
    const TKImageRef gradient = category ? category->roundedCornerGradientWithHeight(
                                    preferredCellHeightForChartSource(_chartSource, _timeScope, _displayMode))
                                         : nullptr;
    // Before the first layout the card may have no size. The gradient is then set as it is, and
    // the first layout that gives the card a size draws it properly.
    if (gradient && card.size.width > 0 && card.size.height > 0) {
        const TKRect rect
            = TKImageView::rectForContentMode(_backgroundImageView->contentMode(), gradient->size(), card);
        _backgroundImageView->setImage(
            TKGraphicsImageWithSize(card.size, false, gradient->scale(), [&](TKGraphicsContext& context) {
                // The rectangle is in the card's bounds while the new image starts at zero, hence
                // the shift by the bounds' origin.
                context.drawImage(gradient, TKRectOffset(rect, -card.origin.x, -card.origin.y));
            }));
    } else {
        _backgroundImageView->setImage(gradient);
    }
    _cardBackgroundSize = card.size;
}

// Missing sources and missing values are written as empty texts, so a reused row does not keep
// what it showed before.
void KZDashboardTableViewCell_Merrow::_updateUI()
{
    const auto dataUnit = _primaryValueSource ? _primaryValueSource->dataUnit() : nullptr;
    _titleLabel->setText(dataUnit ? dataUnit->displayName() : std::string());
    const auto average = _averageLabelText();
    _averageLabel->setAttributedText(std::make_shared<TKAttributedString>(average.value_or(TKAttributedString())));
    // Provisional sizes: the layout requested at the end asks for the text again with the scaled
    // fonts.
    _currentValueLabel->setAttributedText(
        std::make_shared<TKAttributedString>(_currentValueTextWithValueFontSize(19, 15)));
    _lastUpdatedLabel->setText(_getLastUpdatedText().value_or(std::string()));
    // The unit icon belongs to the average and would otherwise stand alone beside an empty label.
    _averageUnitIcon->setHidden(!average || average->length() == 0);
    _chartView->setHidden(_shouldHideChart());
    setNeedsLayout();
}

std::optional<TKAttributedString> KZDashboardTableViewCell_Merrow::_averageLabelText()
{
    return _secondaryValueSource ? _secondaryValueSource->secondaryValue() : std::nullopt;
}

std::optional<BSDate> KZDashboardTableViewCell_Merrow::_getLastUpdatedDate()
{
    return _primaryValueSource ? _primaryValueSource->lastUpdated() : std::nullopt;
}

TKAttributedString KZDashboardTableViewCell_Merrow::_currentValueTextWithValueFontSize(
    double valueFontSize, double unitFontSize)
{
    if (!_primaryValueSource) return TKAttributedString();
    return _primaryValueSource->mostRecentValueWithValueFont(
        TKFont::systemFontOfSize(valueFontSize), TKFont::systemFontOfSize(unitFontSize));
}

TKImageRef KZDashboardTableViewCell_Merrow::_getCategoryIcon() const
{
    const auto dataUnit = _primaryValueSource ? _primaryValueSource->dataUnit() : nullptr;
    return dataUnit ? dataUnit->dataUnitIcon() : nullptr;
}

std::optional<std::string> KZDashboardTableViewCell_Merrow::_getLastUpdatedText()
{
    return _primaryValueSource ? _primaryValueSource->primaryValueContextualText() : std::nullopt;
}

// Must follow the same conditions as preferredCellHeightForChartSource; otherwise a row would
// leave room for a hidden chart, or show a chart in a row too low for it.
bool KZDashboardTableViewCell_Merrow::_shouldHideChart()
{
    if (_displayMode == KZDashboardCellDisplayModeValueOnly) return true;
    return !_chartSource || _chartSource->shouldHideChartForTimeScope(_timeScope);
}

void KZDashboardTableViewCell_Merrow::primaryValueSourceDidUpdate(KZDashboardCellPrimaryValueSource& source)
{
    // A reused row may still hear from a source it showed earlier; that notice must not count as
    // news about the present one.
    if (&source == _primaryValueSource.get()) _updateUI();
}

void KZDashboardTableViewCell_Merrow::secondaryValueSourceDidUpdate(KZDashboardCellSecondaryValueSource& source)
{
    if (&source == _secondaryValueSource.get()) _updateUI();
}

void KZDashboardTableViewCell_Merrow::chartSourceDidUpdateHistoricalData(KZDashboardCellChartSource& source)
{
    // Just the chart is reloaded here, since the texts have notices of their own.
    if (&source == _chartSource.get()) _chartView->reloadData(true);
}

// Adds the card's offset within the cell to the cell's own position: a cell at y 300 with its card
// at 8 and 4 gives an origin of 8 and 304. This takes the content view to start at the cell's
// origin.
TKRect KZDashboardTableViewCell_Merrow::forceTouchFrame() const
{
    const TKRect cell = frame();
    const TKRect card = _backgroundImageView->frame();
    const TKRect cardBounds = _backgroundImageView->bounds();
    return TKRect{
        cell.origin.x + card.origin.x, cell.origin.y + card.origin.y, cardBounds.size.width, cardBounds.size.height};
}

// The scope stays the same but its dates may have moved, so the range has to be worked out again.
void KZDashboardTableViewCell_Merrow::dateCacheDidUpdate(QSDateCache&, const BSNotification&) { _updateTimeBasedUI(); }

// Uses the data unit's own formatting and leaves the formatter passed in aside. Without a value or
// a data unit there is no label text.
std::optional<std::string> KZDashboardTableViewCell_Merrow::formattedStringWithValue(
    const KZDottedAverageBackgroundView&, std::optional<double> value, const QSNumberFormatter*)
{
    const auto dataUnit = _primaryValueSource ? _primaryValueSource->dataUnit() : nullptr;
    if (!value || !dataUnit) return std::nullopt;
    return kz_dashboardChartBoundStringFromValue(dataUnit, *value, nullptr, _unitController);
}

// The cast needs no check because the object is of this class. Not to be called from the
// constructor or the destructor, where no shared pointer can be had.
std::shared_ptr<KZDashboardTableViewCell_Merrow> KZDashboardTableViewCell_Merrow::_self()
{
    return std::static_pointer_cast<KZDashboardTableViewCell_Merrow>(shared_from_this());
}
