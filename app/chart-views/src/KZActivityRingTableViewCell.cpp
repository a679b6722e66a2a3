/*
 * Draws the dashboard's activity card: a gradient card with a title, a date and three goal rows,
 * plus an activity ring in the day scope or a three-row chart with goal lines in the others.
 * `create` registers the cell with two caches and builds the subviews; the destructor removes the
 * registrations. Changes of source, scope, locale or date meet in `_updateTimeBasedUI`, which
 * prepares the ring or the chart, refreshes the texts, places the goal lines and fades in the
 * right view. Goal lines depend on loaded renderer data and on the chart's size, so they are
 * placed again when the chart or its source reports a change.
 */
#include "KZActivityRingTableViewCell.h"

#include "KZActivitySummaryChartRenderer.h"
#include "KZCachedAxisDescriptor.h"
#include "KZControllerManager.h"
#include "KZDashboardCardLayout.h"
#include "KZFormatting.h"
#include "KZPatternLineView.h"
#include "KZPortraitActivitySummaryChartDataProvider.h"
#include "KZShellBundle.h"
#include "QSActivityRingView.h"
#include "QSAdditions.h"
#include "QSDataUnitController.h"
#include "QSFormatting.h"
#include "QSHealthStore.h"
#include "QSMetricColors.h"
#include "QSSendaraFrameworkBundle.h"
#include "QSUIFunctions.h"
#include "QSUnitController.h"
#include "TKFont.h"
#include "TKGradient.h"
#include "TKGraphicsContext.h"
#include "TKImageView.h"
#include "TKLabel.h"
#include "TKLabelSizingAndPositioning.h"
#include "TKScreen.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double KZCardCornerRadius = 6;
// Also the top of the chart and of its first row, so row origins in the card's coordinates start
// from here.
constexpr double KZHeaderHeight = 33;
constexpr double KZRowInset = 12;
constexpr double KZShortSeparatorWidth = 110;
constexpr double KZRingSize = 132;
constexpr double KZAnimationDuration = 0.5;
constexpr int64_t KZActiveEnergyDataUnit = 8;
// The size `_layoutNoDataLabel` starts from before it shrinks the text to fit.
constexpr double KZNoDataFontSize = 27;

// The card image drawn as a stretchable image would be: the left and right caps at their own
// width, the one column between them stretched across the rest (the toolkit has no cap
// insets). The stretched card is made once per size and scale: a table draws it every frame.
class _KZCardImageView final : public TKImageView {
public:
    // Has to be at least the corner radius of 6, or part of a rounded corner would fall in the
    // stretched column. The card image is made twice this wide, 24, which leaves 12 for the left
    // cap, 1 for the column and 11 for the right cap.
    static constexpr double leftCap = 12;

    void drawRect(const TKRect&) override
    {
        auto* context = TKGraphicsGetCurrentContext();
        const auto& cardImage = image();
        if (!context || !cardImage) {
            return;
        }
        const TKSize size = bounds().size;
        // A change in any of the three makes the kept bitmap useless: another image, another card
        // size, or a screen scale at which the old pixels would look soft or oversized.
        if (cardImage != _stretchedFrom || size != _stretchedSize || context->scale() != _stretchedScale) {
            _stretched = TKGraphicsImageWithSize(size, false, context->scale(),
                [&](TKGraphicsContext& stretched) { drawStretched(stretched, cardImage, size); });
            _stretchedFrom = cardImage;
            _stretchedSize = size;
            _stretchedScale = context->scale();
        }
        context->drawImage(_stretched, TKRect{TKPointZero, size});
    }

private:
    static void drawStretched(TKGraphicsContext& context, const TKImageRef& cardImage, TKSize size)
    {
        const double imageWidth = cardImage->size().width;
        const double rightCap = imageWidth - leftCap - 1;
        // A card 100 wide gives 100 - 12 - 11 = 77. Below 23 the caps alone fill the card, and the
        // zero keeps the middle step from drawing with a negative width.
        const double middle = std::max(0.0, size.width - leftCap - rightCap);
        // Each part has its own save and restore because clips only ever narrow. Without the
        // restore, the next part would be cut down to where it overlaps this one.
        context.saveGState();
        context.clipToRect(TKRectMake(0, 0, leftCap, size.height));
        context.drawImage(cardImage, TKRectMake(0, 0, imageWidth, size.height));
        context.restoreGState();
        context.saveGState();
        context.clipToRect(TKRectMake(leftCap, 0, middle, size.height));
        // Scales the whole image so that one column becomes `middle` wide, then shifts it so that
        // the column after the left cap starts at the cap's end. With a middle of 77 the image is
        // 1848 wide and starts at -912; its column 12 then covers 12 to 89, just what the clip
        // lets through.
        context.drawImage(cardImage, TKRectMake(leftCap - leftCap * middle, 0, imageWidth * middle, size.height));
        context.restoreGState();
        context.saveGState();
        context.clipToRect(TKRectMake(size.width - rightCap, 0, rightCap, size.height));
        // Lines up the right edges of image and card. In a card 100 wide the image starts at 76
        // and the clip shows only 89 to 100.
        context.drawImage(cardImage, TKRectMake(size.width - imageWidth, 0, imageWidth, size.height));
        context.restoreGState();
    }

    TKImageRef _stretched;
    // Null at first, so the first draw that has an image finds a difference and builds the card.
    TKImageRef _stretchedFrom;
    TKSize _stretchedSize{};
    double _stretchedScale = 0;
};

std::shared_ptr<TKLabel> makeLabel(const TKFontRef& font, const TKColorRef& color)
{
    auto label = TKView::make<TKLabel>();
    label->setFont(font);
    label->setTextColor(color);
    return label;
}

// Sized to fit, with its text baseline at `baseline`.
void placeLabelAtBaseline(TKLabel& label, double x, double baseline)
{
    // Has to come first, because `moveToX` keeps the size the label already has.
    label.sizeToFit();
    moveToX(label, x, baseline);
}

// Reads back the baseline that `placeLabelAtBaseline` set, so it is meaningful only once the label
// has been placed. The day layout uses it to stack each row below the one before.
double baselineOfLabel(const TKLabel& label)
{
    return TKRectGetMaxY(label.frame()) - label._baselineOffsetFromBottom();
}

// Takes the getter as a member pointer so that one check for a missing summary serves all the goal
// and value fields. The quantity is copied out, so the result does not depend on the summary
// staying alive.
std::optional<QSQuantity> quantityOf(
    const std::optional<QSActivitySummary>& summary, const QSQuantity& (QSActivitySummary::*field)() const)
{
    if (!summary) {
        return std::nullopt;
    }
    return ((*summary).*field)();
}

} // namespace

// Leaves the subviews and observers to `create`: both need a shared pointer to the cell, which
// does not exist until construction is over.
KZActivityRingTableViewCell::KZActivityRingTableViewCell(Passkey, TKTableViewCellStyle style,
    std::string reuseIdentifier, std::shared_ptr<KZControllerManager> controllerManager)
    : TKTableViewCell(style, std::move(reuseIdentifier))
    , _controllerManager(std::move(controllerManager))
{
}

// `controllerManager` must not be null, as it is used without a check here and later. Either of
// the caches it returns may be missing, and the cell then goes without that cache's notices.
std::shared_ptr<KZActivityRingTableViewCell> KZActivityRingTableViewCell::create(
    TKTableViewCellStyle style, std::string reuseIdentifier, std::shared_ptr<KZControllerManager> controllerManager)
{
    auto cell = std::make_shared<KZActivityRingTableViewCell>(
        Passkey(), style, std::move(reuseIdentifier), std::move(controllerManager));
    cell->setSelectionStyle(TKTableViewCellSelectionStyleNone);
    cell->_dateCache = cell->_controllerManager->dateCache();
    if (cell->_dateCache) {
        cell->_dateCache->addObserver(cell);
    }
    cell->_wheelchairUseCharacteristicCache = cell->_controllerManager->wheelchairUseCharacteristicCache();
    if (cell->_wheelchairUseCharacteristicCache) {
        // Read before `_setupSubviews`, which chooses the stand title's wording by this flag.
        cell->_isWheelchairUser = cell->_wheelchairUseCharacteristicCache->isWheelchairUser();
        cell->_wheelchairUseCharacteristicCache->addObserver(cell);
    }
    cell->_setupSubviews();
    return cell;
}

// Observers are removed by plain `this`, since `shared_from_this` no longer works during
// destruction.
KZActivityRingTableViewCell::~KZActivityRingTableViewCell()
{
    if (_dateCache) {
        _dateCache->removeObserver(this);
    }
    if (_wheelchairUseCharacteristicCache) {
        _wheelchairUseCharacteristicCache->removeObserver(this);
    }
}

std::weak_ptr<KZActivityRingTableViewCell> KZActivityRingTableViewCell::_weakSelf()
{
    return std::static_pointer_cast<KZActivityRingTableViewCell>(shared_from_this());
}

// MARK: - Views

void KZActivityRingTableViewCell::_setupSubviews()
{
    _backgroundImageView = TKView::make<_KZCardImageView>();
    _backgroundImageView->setFrame(contentView()->bounds());
    _backgroundImageView->setOpaque(true);
    _backgroundImageView->setClipsToBounds(true);
    // The gradient is made for the preferred height. If layout gives the card another height,
    // `drawStretched` scales the image vertically to match.
    _backgroundImageView->setImage(_generateRoundedCornerGradientWithHeight(preferredCellHeight()));
    _backgroundImageView->layer().setCornerRadius(KZCardCornerRadius);
    contentView()->addSubview(_backgroundImageView);
    // The views below are added to the card, so their frames are in its coordinates. The no-data
    // label is the exception: it sits inside the chart.
    const auto& card = _backgroundImageView;

    _titleLabel = makeLabel(qs_titleLabelFontScaledBy(1), TKColor::whiteColor());
    _titleLabel->setText(QSSendaraLocalizedString("ACTIVITY_SUMMARY"));
    card->addSubview(_titleLabel);

    _dateLabel = makeLabel(TKFont::systemFontOfSize(11), TKColor::grayColor());
    _dateLabel->setAdjustsFontSizeToFitWidth(true);
    card->addSubview(_dateLabel);

    const TKFontRef rowFont = TKFont::systemFontOfSize(14);
    _moveTitleLabel = makeLabel(rowFont, QSMetricColors::energyColors()->nonGradientTextColor());
    _moveTitleLabel->setText(QSSendaraLocalizedString("MOVE"));
    _moveGoalLabel = makeLabel(rowFont, TKColor::whiteColor());
    _exerciseTitleLabel = makeLabel(rowFont, QSMetricColors::briskColors()->nonGradientTextColor());
    _exerciseTitleLabel->setText(QSSendaraLocalizedString("EXERCISE"));
    _exerciseGoalLabel = makeLabel(rowFont, TKColor::whiteColor());
    _standTitleLabel = makeLabel(rowFont, QSMetricColors::sedentaryColors()->nonGradientTextColor());
    _updateStandTitleLabel();
    _standGoalLabel = makeLabel(rowFont, TKColor::whiteColor());
    for (const auto& label :
        {_moveTitleLabel, _moveGoalLabel, _exerciseTitleLabel, _exerciseGoalLabel, _standTitleLabel, _standGoalLabel}) {
        card->addSubview(label);
    }

    // One tile serves all five dotted lines, the three goal lines and the two lower separators.
    const TKImageRef dots = _averageLineImageWithColor(TKColor::darkGrayColor());
    for (auto* line : {&_moveGoalLine, &_exerciseGoalLine, &_standGoalLine, &_exerciseSeparator, &_standSeparator}) {
        *line = TKView::make<KZPatternLineView>();
        (*line)->setPatternImage(dots);
    }
    for (const auto& line : {_moveGoalLine, _exerciseGoalLine, _standGoalLine}) {
        // Stays hidden until `_setGoalLinesForCurrentTimeScopeAnimated` has both a goal and loaded
        // data to place it by.
        line->setHidden(true);
        card->addSubview(line);
    }
    _moveSeparator = TKView::make<TKView>();
    _moveSeparator->setBackgroundColor(TKColor::grayColor());
    card->addSubview(_moveSeparator);
    card->addSubview(_exerciseSeparator);
    card->addSubview(_standSeparator);

    for (auto* label : {&_moveGoalLineLabel, &_exerciseGoalLineLabel, &_standGoalLineLabel}) {
        *label = makeLabel(TKFont::systemFontOfSize(11), TKColor::grayColor()->colorWithAlphaComponent(0.8));
        (*label)->setHidden(true);
        card->addSubview(*label);
    }

    _chartView = KZActivitySummaryChart::create();
    _chartView->setDelegate(std::static_pointer_cast<KZActivityRingTableViewCell>(shared_from_this()));
    _chartView->setAnimationDuration(KZAnimationDuration);
    // `_calculateGoalLineOriginY` uses this 33 and the 6 below as plain numbers, and the goal line
    // method takes 33 off the row height. Change them together, or the goal lines drift away from
    // the bars.
    _chartView->setSegmentTopPadding(33);
    _chartView->setSegmentBottomInset(6);
    card->addSubview(_chartView);

    // Its hidden flag is also the cell's record of whether the chart is empty: layout and the goal
    // lines both read it.
    _noDataLabel
        = makeLabel(TKFont::systemFontOfSize(KZNoDataFontSize), TKColor::whiteColor()->colorWithAlphaComponent(0.5));
    _noDataLabel->setText(KZLocalizedString("CHART_NO_DATA"));
    _noDataLabel->setHidden(true);
    // As a child of the chart it disappears with it when the day scope sets the chart's alpha to
    // 0.
    _chartView->addSubview(_noDataLabel);
}

void KZActivityRingTableViewCell::_updateStandTitleLabel()
{
    // The suffix is joined to the key before the lookup, so the string table needs an entry for
    // each suffix.
    _standTitleLabel->setText(QSSendaraLocalizedString(
        "STAND" + QSHealthStore::localizationStringSuffixForWheelchairUser(_isWheelchairUser)));
    // The new wording can have another width, and labels are sized only during layout.
    setNeedsLayout();
}

void KZActivityRingTableViewCell::_setIsWheelchairUser(bool isWheelchairUser)
{
    if (_isWheelchairUser == isWheelchairUser) {
        return;
    }
    _isWheelchairUser = isWheelchairUser;
    _updateStandTitleLabel();
}

TKImageRef KZActivityRingTableViewCell::_generateRoundedCornerGradientWithHeight(double height)
{
    // Only as wide as the stretching needs, because the card's real width is not known here and
    // `_KZCardImageView` widens the image when it draws.
    const TKSize size{2 * _KZCardImageView::leftCap, height};
    return TKGraphicsImageWithSize(size, false, TKScreen::mainScreen()->scale(), [&](TKGraphicsContext& context) {
        context.beginPath();
        context.addRoundedRect(TKRect{{0, 0}, size}, KZCardCornerRadius);
        // Clipping before the gradient is drawn leaves the corners outside the rounded rectangle
        // unpainted.
        context.clip();
        const TKGradient gradient({TKColor::colorWithWhite(0.2, 1), TKColor::blackColor()}, {0, 1});
        context.drawLinearGradient(gradient, TKPoint{0, 0}, TKPoint{0, height});
    });
}

TKImageRef KZActivityRingTableViewCell::_averageLineImageWithColor(const TKColorRef& color)
{
    return KZDottedLineTileImageWithColor(color);
}

// MARK: - Layout

void KZActivityRingTableViewCell::layoutSubviews()
{
    TKTableViewCell::layoutSubviews();
    const double onePixel = QSUIOnePixel();
    // Without a card frame for this margin mode the card keeps its last frame, and the rest is
    // laid out inside that.
    if (const auto cardFrame = KZDashboardCardFrameForMarginMode(bounds(), _marginMode)) {
        _backgroundImageView->setFrame(*cardFrame);
    }
    const TKRect card = _backgroundImageView->bounds();
    const double width = card.size.width;
    const bool leftToRight = qs_isLeftToRight();
    const bool isDay = _timeScope == KZTimeScopeDay;

    _chartView->setFrame(TKRectMake(0, KZHeaderHeight, width, std::max(0.0, card.size.height - KZHeaderHeight)));
    // Depends on the chart's frame set just above, because the canvas bounds come from it. The
    // goal lines round the same third in the same way, which keeps them in step with the row
    // titles.
    const double rowHeight = QSUIRoundToScreenScale(_chartView->chartCanvasBounds().size.height / 3);

    _moveSeparator->setFrame(TKRectMake(KZRowInset, KZHeaderHeight, std::max(0.0, width - 2 * KZRowInset), onePixel));

    _titleLabel->sizeToFit();
    const double titleWidth = _titleLabel->bounds().size.width;
    placeLabelAtBaseline(*_titleLabel, leftToRight ? KZRowInset : width - titleWidth - KZRowInset, 23);

    _dateLabel->sizeToFit();
    const TKSize dateSize = _dateLabel->bounds().size;
    // The 28 is the two side insets of 12 and a gap of 4. In a card 351 wide with a title of 80,
    // the date gets at most 243; longer text shrinks to fit, as the label adjusts its font size.
    const double dateWidth = std::max(0.0, std::min(dateSize.width, width - titleWidth - 28));
    _dateLabel->setFrame(TKRectMake(leftToRight ? width - KZRowInset - dateWidth : KZRowInset,
        QSUIRoundToScreenScale((KZHeaderHeight - dateSize.height) / 2), dateWidth, dateSize.height));

    // In the day scope the rows are stacked by baseline: the move title at 38 + 31 = 69, its goal
    // at 87, and the exercise row starting at 87 + 21 = 108. In the other scopes the rows follow
    // the chart: with a row height of 60 they start at 33, 93 and 153.
    _layoutTitleLabel(*_moveTitleLabel, *_moveGoalLabel, isDay ? 38 : KZHeaderHeight, width, isDay);
    // Reads the move goal's baseline, so the move row has to be laid out first. The stand row
    // depends on the exercise row in the same way.
    const double exerciseY = isDay ? baselineOfLabel(*_moveGoalLabel) + 21 : rowHeight + KZHeaderHeight;
    _layoutTitleLabel(*_exerciseTitleLabel, *_exerciseGoalLabel, exerciseY, width, isDay);
    // Placed in every scope, though `_updateUI` shows the separators only for the day.
    _exerciseSeparator->setFrame(TKRectMake(KZRowInset, exerciseY, KZShortSeparatorWidth, onePixel));
    const double standY = isDay ? baselineOfLabel(*_exerciseGoalLabel) + 21 : 2 * rowHeight + KZHeaderHeight;
    _layoutTitleLabel(*_standTitleLabel, *_standGoalLabel, standY, width, isDay);
    _standSeparator->setFrame(TKRectMake(KZRowInset, standY, KZShortSeparatorWidth, onePixel));

    // The text was placed when the chart last said it was empty, maybe before this layout.
    if (!_noDataLabel->isHidden()) {
        // Comes after the exercise title has been placed, because the text is shrunk until it
        // clears that title.
        _layoutNoDataLabel();
    }
    // The ring exists only once the day scope has been prepared. In a card 351 wide it starts near
    // (351 + 12 + 110 - 132) / 2 = 170.5, which leaves 48.5 free on each side between 122 and the
    // card's edge.
    if (_activityRingView) {
        // Centred between the short separators' end and the card's right edge.
        _activityRingView->setFrame(
            TKRectMake(QSUIRoundToScreenScale((width + KZRowInset + KZShortSeparatorWidth - KZRingSize) / 2), 77,
                KZRingSize, KZRingSize));
    }
}

// Places one row's title and goal. The day scope puts the goal 18 below the title's baseline; the
// other scopes put it at the right edge, leaving the space below to the bars.
void KZActivityRingTableViewCell::_layoutTitleLabel(
    TKLabel& titleLabel, TKLabel& goalLabel, double segmentOriginY, double width, bool isDayTimeScope)
{
    const double titleBaseline = segmentOriginY + (isDayTimeScope ? 31 : 17);
    placeLabelAtBaseline(titleLabel, KZRowInset, titleBaseline);
    if (isDayTimeScope) {
        placeLabelAtBaseline(goalLabel, KZRowInset, titleBaseline + 18);
    } else {
        goalLabel.sizeToFit();
        const TKSize size = goalLabel.bounds().size;
        // Sharing the title's top also lines up the baselines, because both labels use the same
        // font.
        goalLabel.setFrame(
            TKRectMake(width - size.width - KZRowInset, titleLabel.frame().origin.y, size.width, size.height));
    }
}

void KZActivityRingTableViewCell::_layoutNoDataLabel()
{
    const TKRect canvas = _chartView->chartCanvasBounds();
    // From the full size each time, so that a larger card gets the larger text back.
    _noDataLabel->setFont(TKFont::systemFontOfSize(KZNoDataFontSize));
    // Measures again on each call, since the size changes with every font step.
    auto centred = [&] {
        _noDataLabel->sizeToFit();
        const TKSize size = _noDataLabel->bounds().size;
        return TKRectMake(std::round(TKRectGetMidX(canvas) - size.width / 2),
            std::round(TKRectGetMidY(canvas) - size.height / 2), size.width, size.height);
    };
    TKRect frame = centred();
    // Smaller until it clears the exercise title; a font of one point is as small as it goes.
    while (TKRectIntersectsRect(
               _chartView->convertRectToView(frame, _backgroundImageView.get()), _exerciseTitleLabel->frame())
        && _noDataLabel->font()->pointSize() > 1) {
        // Goes down half a point at a time, so from 27 it takes at most 52 steps to reach 1. The
        // loop compares in the card's coordinates, because the label belongs to the chart and the
        // exercise title to the card.
        _noDataLabel->setFont(_noDataLabel->font()->fontWithSize(_noDataLabel->font()->pointSize() - 0.5));
        frame = centred();
    }
    _noDataLabel->setFrame(frame);
}

TKRect KZActivityRingTableViewCell::forceTouchFrame() const
{
    return KZDashboardCardFrameInSuperview(*this, *_backgroundImageView);
}

// MARK: - Sources and scopes

void KZActivityRingTableViewCell::setActivitySummary(
    const std::optional<QSActivitySummary>& activitySummary, bool animated)
{
    // Stored first because the date text below is made from it, and because a ring created later
    // takes its summary from here.
    _activitySummary = activitySummary;
    if (_activityRingView) {
        _activityRingView->setActivitySummary(activitySummary, animated);
    }
    _dateLabel->setText(_getActivitySummaryDateText().value_or(KZLocalizedString("NO_DATA")));
    _setTextsForGoalLabelsWithActivitySummary(activitySummary);
    setNeedsLayout();
}

void KZActivityRingTableViewCell::setTimeScope(int64_t timeScope)
{
    // Set before the early return on purpose: it decides whether later refreshes animate. Going
    // from day to week stores true, so that switch is not animated; setting week again stores
    // false, and refreshes after that are.
    _previousTimeScopeIsDay = _timeScope == KZTimeScopeDay;
    if (timeScope == _timeScope) {
        return;
    }
    _timeScope = timeScope;
    _updateTimeBasedUI();
}

void KZActivityRingTableViewCell::setPrimaryValueSource(
    std::shared_ptr<KZDashboardCellPrimaryValueSource> primaryValueSource,
    std::shared_ptr<KZDashboardCellSecondaryValueSource> secondaryValueSource,
    std::shared_ptr<KZDashboardCellChartSource> chartSource)
{
    // Collects the three comparisons so that replacing several sources refreshes the card once.
    bool changed = false;
    if (primaryValueSource != _primaryValueSource) {
        _primaryValueSource = std::move(primaryValueSource);
        changed = true;
    }
    if (secondaryValueSource != _secondaryValueSource) {
        _secondaryValueSource = std::move(secondaryValueSource);
        changed = true;
    }
    if (chartSource != _chartSource) {
        _chartSource = std::move(chartSource);
        if (_chartSource) {
            // A replaced source is not told to forget this cell.
            // `chartSourceDidUpdateHistoricalData` therefore compares the sender with the current
            // source.
            _chartSource->setChartSourceDelegate(
                std::static_pointer_cast<KZActivityRingTableViewCell>(shared_from_this()));
        }
        changed = true;
    }
    if (changed) {
        _updateUI();
        // The renderer has to be in place before `_updateTimeBasedUI` reloads the chart and reads
        // the renderer's maxima for the goal lines.
        _chartView->setChartRenderer(_chartSource ? _chartSource->activitySummaryRenderer() : nullptr);
        _updateTimeBasedUI();
    }
    if (_chartSource && _chartSource->localeDidChange()) {
        // The cell clears the flag itself, so one locale change leads to one refresh rather than
        // one on each call.
        _chartSource->setLocaleDidChange(false);
        _updateTimeBasedUI();
    }
}

std::optional<std::string> KZActivityRingTableViewCell::_getActivitySummaryDateText() const
{
    if (!_activitySummary) {
        return std::nullopt;
    }
    std::optional<BSDate> date = _activitySummary->_creationDate();
    if (!date) {
        // Without a creation date the summary's own calendar day is used. The components are taken
        // and turned back into a date with the same kind of calendar, so the day stays the same.
        date = BSCalendar(BSCalendarIdentifierGregorian)
                   .dateFromComponents(
                       _activitySummary->dateComponentsForCalendar(BSCalendar(BSCalendarIdentifierGregorian)));
    }
    return QSLastUpdatedText(date, _dateCache);
}

std::shared_ptr<KZAxisDescriptor> KZActivityRingTableViewCell::_timeAxisDescriptor() const
{
    return KZAxisDescriptorForTimeScope(_timeScope);
}

// Refreshes what depends on the scope or the date. The order matters: the date range first, then
// the ring or the chart, then the texts and goal lines that build on them, and last the fade
// between the views.
void KZActivityRingTableViewCell::_updateTimeBasedUI()
{
    if (_secondaryValueSource) {
        // Has to run before the axis is set up, which reads its start and end dates from this
        // source.
        _secondaryValueSource->updateDateRangeWithDateCache(_dateCache, _timeScope);
    }
    const bool animated = !_previousTimeScopeIsDay;
    if (_timeScope == KZTimeScopeDay) {
        // Made on the first use of the day scope and then kept. It starts fully transparent so
        // that `_updateUI` can fade it in.
        if (!_activityRingView) {
            _activityRingView = TKView::make<QSActivityRingView>(_backgroundImageView->bounds());
            _activityRingView->setAlpha(0);
            _activityRingView->_setRingInsetPercentage(0);
            _activityRingView->_setActivityRingViewBackgroundTransparent(true);
            _activityRingView->_setActivityRingViewBackgroundColor(TKColor::clearColor());
            // A summary set before the ring existed never reached it, so the stored one is handed
            // over here.
            _activityRingView->setActivitySummary(_activitySummary, false);
            _backgroundImageView->addSubview(_activityRingView);
        }
    } else {
        auto descriptor = _timeAxisDescriptor();
        _chartView->setXAxisDescriptor(descriptor);
        if (descriptor && _secondaryValueSource) {
            descriptor->setMinValue(_secondaryValueSource->startDate());
            descriptor->setMaxValue(_secondaryValueSource->endDate());
        }
        // Reloads only after the axis limits are set, so that the chart is drawn for the new
        // range.
        _chartView->reloadData(animated);
    }
    _updateActivityRingWithTodaySummaryAnimated(animated);
    _setGoalLinesForCurrentTimeScopeAnimated(animated);
    _updateUI();
    setNeedsLayout();
}

void KZActivityRingTableViewCell::_updateUI()
{
    const bool isDay = _timeScope == KZTimeScopeDay;
    // Can be null: `setPrimaryValueSource` calls this before `_updateTimeBasedUI` has made the
    // ring. Hence the checks below.
    const auto shown
        = isDay ? std::static_pointer_cast<TKView>(_activityRingView) : std::static_pointer_cast<TKView>(_chartView);
    const auto hidden
        = isDay ? std::static_pointer_cast<TKView>(_chartView) : std::static_pointer_cast<TKView>(_activityRingView);
    if (hidden) {
        // The outgoing view goes at once and only the incoming one fades, so the two are not seen
        // on top of each other.
        hidden->setAlpha(0);
    }
    if (shown) {
        TKView::animateWithDuration(KZAnimationDuration, [view = shown.get()] { view->setAlpha(1); });
    }
    for (const auto& separator : {_moveSeparator, std::static_pointer_cast<TKView>(_exerciseSeparator),
             std::static_pointer_cast<TKView>(_standSeparator)}) {
        separator->setHidden(!isDay);
    }
}

void KZActivityRingTableViewCell::_updateActivityRingWithTodaySummaryAnimated(bool animated)
{
    const auto provider = _chartSource ? _chartSource->activitySummaryProvider() : nullptr;
    std::optional<QSActivitySummary> today;
    if (provider) {
        if (const auto summaries = provider->activitySummariesForTimeScope(KZTimeScopeDay);
            summaries && !summaries->empty()) {
            // The last entry of the day scope's list counts as today. With no provider or an empty
            // list the summary stays empty, and the date label then shows its no-data text.
            today = summaries->back();
        }
    }
    setActivitySummary(today, animated);
}

void KZActivityRingTableViewCell::_setTextsForGoalLabelsWithActivitySummary(
    const std::optional<QSActivitySummary>& activitySummary)
{
    const auto& dataUnitController = _controllerManager->dataUnitController();
    const auto& unitController = _controllerManager->unitController();
    // The move text needs both controllers to choose its unit. If one is missing that label keeps
    // its old text, while the exercise and stand texts are still updated.
    if (dataUnitController && unitController) {
        _moveGoalLabel->setText(
            KZStringForMoveValueAndGoal(quantityOf(activitySummary, &QSActivitySummary::activeEnergyBurned),
                quantityOf(activitySummary, &QSActivitySummary::activeEnergyBurnedGoal), *dataUnitController,
                *unitController));
    }
    _exerciseGoalLabel->setText(
        KZStringForExerciseValueAndGoal(quantityOf(activitySummary, &QSActivitySummary::vornikExerciseTime),
            quantityOf(activitySummary, &QSActivitySummary::vornikExerciseTimeGoal)));
    _standGoalLabel->setText(
        KZStringForStandValueAndGoal(quantityOf(activitySummary, &QSActivitySummary::vornikStandHours),
            quantityOf(activitySummary, &QSActivitySummary::vornikStandHoursGoal)));
}

// MARK: - Goal lines

KZActivityRingTableViewCell::GoalLinePlacement KZActivityRingTableViewCell::_calculateGoalLineOriginY(TKLabel& label,
    double goal, double minValue, double maxValue, TKSize renderSize, double dividerInset, double segmentHeight,
    double segmentOrigin)
{
    // The goal's distance from the top of the value range. With a range of 0 to 600 and a goal of
    // 450 it is 150 / 600 = 0.25. Equal limits would divide by zero, so the line goes in the
    // middle.
    const double fraction = maxValue == minValue ? 0.5 : (maxValue - goal) / (maxValue - minValue);
    // With a drawing height of 27, a fraction of 0.25 gives floor(6.75) = 6. A goal above the
    // maximum gives a negative number and is held at the top of the row. The inner `max` keeps the
    // upper limit from falling below zero when the row is shorter than its padding.
    const double offset = std::clamp(std::floor(renderSize.height * fraction), 0.0, std::max(0.0, renderSize.height));
    GoalLinePlacement placement;
    // The row's top padding less the bars' bottom inset and half a label's lift.
    placement.lineY = segmentOrigin + 33 - 6 - 3 + offset;
    label.setText(KZNumberFormatterWithNoDecimals()->stringFromNumber(goal));
    label.sizeToFit();
    const TKSize size = label.bounds().size;
    double labelY = placement.lineY;
    // Compares with the bottom of the third row. With rows of 60 that is 3 * 60 + 33 = 213, so a
    // label 14 high on a line at 205 would end at 219 and is moved above the line, to 191.
    if (placement.lineY + size.height > 3 * segmentHeight + KZHeaderHeight) {
        labelY = placement.lineY - size.height;
    }
    // Puts the label's right edge at the line's right end, since the line starts at the inset and
    // is `renderSize.width` long.
    placement.labelFrame = TKRectMake(renderSize.width + dividerInset - size.width, labelY, size.width, size.height);
    return placement;
}

void KZActivityRingTableViewCell::_setGoalLinesForCurrentTimeScopeAnimated(bool animated)
{
    const std::shared_ptr<TKView> lines[] = {_moveGoalLine, _exerciseGoalLine, _standGoalLine};
    const std::shared_ptr<TKLabel> labels[] = {_moveGoalLineLabel, _exerciseGoalLineLabel, _standGoalLineLabel};
    const auto provider = _chartSource ? _chartSource->activitySummaryProvider() : nullptr;
    const auto renderer = _chartSource ? _chartSource->activitySummaryRenderer() : nullptr;
    // Stays empty in the day scope, which has no chart, so the check below hides the lines there.
    const std::optional<QSActivitySummary> latest = _timeScope != KZTimeScopeDay && provider
        ? provider->latestActivitySummary()
        : std::optional<QSActivitySummary>();
    // Lines are shown only with a summary to take goals from, a chart that is not empty, and a
    // renderer whose data is loaded, as its maxima set the scale.
    if (!latest || !_noDataLabel->isHidden() || !renderer || !renderer->dataGroupLoaded()) {
        for (int row = 0; row < 3; ++row) {
            lines[row]->setHidden(true);
            labels[row]->setHidden(true);
        }
        return;
    }
    const double inset = _chartView->dividerInset();
    const TKRect canvas = _chartView->chartCanvasBounds();
    const double renderWidth = canvas.size.width - 2 * inset;
    const double rowHeight = QSUIRoundToScreenScale(canvas.size.height / 3);
    // The row height less the chart's top padding of 33, which leaves the part where the bars are
    // drawn.
    const TKSize renderSize{renderWidth, rowHeight - 33};

    // Used when a controller or its unit is missing. The goal is compared with the renderer's move
    // values, so both have to be in the same unit for the line to sit at the right height.
    QSUnit energyUnit = QSUnit::kilocalorieUnit();
    if (const auto& dataUnitController = _controllerManager->dataUnitController();
        dataUnitController && _controllerManager->unitController()) {
        if (const auto unit = _controllerManager->unitController()->unitForDataUnit(
                dataUnitController->dataUnitWithIdentifier(KZActiveEnergyDataUnit))) {
            energyUnit = *unit;
        }
    }
    struct Row {
        double goal;
        std::optional<double> minValue;
        std::optional<double> maxValue;
        double origin;
    };
    // The origins are in the card's coordinates and match the row positions that `layoutSubviews`
    // uses outside the day scope.
    const Row rows[] = {
        {latest->activeEnergyBurnedGoal().doubleValueForUnit(energyUnit), renderer->minMoveValue(),
            renderer->maxMoveValue(), KZHeaderHeight},
        {latest->vornikExerciseTimeGoal().doubleValueForUnit(QSUnit::unitFromString("min")),
            renderer->minExerciseValue(), renderer->maxExerciseValue(), rowHeight + KZHeaderHeight},
        {latest->vornikStandHoursGoal().doubleValueForUnit(QSUnit::countUnit()), renderer->minStandValue(),
            renderer->maxStandValue(), 2 * rowHeight + KZHeaderHeight},
    };
    TKRect lineFrames[3];
    TKRect labelFrames[3];
    for (int row = 0; row < 3; ++row) {
        // The renderer keeps no row minima: the bars rise from zero.
        const auto placement = _calculateGoalLineOriginY(*labels[row], rows[row].goal, rows[row].minValue.value_or(0),
            rows[row].maxValue.value_or(0), renderSize, inset, rowHeight, rows[row].origin);
        lineFrames[row] = TKRectMake(inset, placement.lineY, renderWidth, QSUIOnePixel());
        labelFrames[row] = placement.labelFrame;
        lines[row]->setHidden(false);
        labels[row]->setHidden(false);
    }
    // Moves lines and labels together, so that the animated and the immediate path end in the same
    // frames.
    auto apply = [&] {
        for (int row = 0; row < 3; ++row) {
            lines[row]->setFrame(lineFrames[row]);
            labels[row]->setFrame(labelFrames[row]);
        }
    };
    // An empty frame means the lines have never been placed, and animating would make them grow
    // out of the corner. Checking the move line is enough, since all three get their frames
    // together.
    if (animated && !TKRectIsEmpty(_moveGoalLine->frame())) {
        TKView::animateWithDuration(KZAnimationDuration, apply);
    } else {
        apply();
    }
}

// MARK: - Notices

void KZActivityRingTableViewCell::chartSourceDidUpdateHistoricalData(KZDashboardCellChartSource& source)
{
    // Drops late notices from a source that has since been replaced.
    if (&source != _chartSource.get()) {
        return;
    }
    // The reload comes first because the goal lines need the renderer's new maxima.
    _chartView->reloadData(true);
    _updateActivityRingWithTodaySummaryAnimated(true);
    _setGoalLinesForCurrentTimeScopeAnimated(true);
}

void KZActivityRingTableViewCell::activitySummaryChartDidToggleNoDataVisibility(KZActivitySummaryChart&, bool visible)
{
    // Set before the goal lines are updated, because they read this flag: an empty chart hides
    // them, and a filled one may show them again.
    _noDataLabel->setHidden(!visible);
    _setGoalLinesForCurrentTimeScopeAnimated(false);
    if (visible) {
        // Text and font size are fitted only while the label is visible; `layoutSubviews` leaves
        // it alone when hidden.
        _layoutNoDataLabel();
    }
}

// A new date moves the scopes' date ranges as well as the date text, so the whole refresh runs.
void KZActivityRingTableViewCell::dateCacheDidUpdate(QSDateCache&, const BSNotification&) { _updateTimeBasedUI(); }

void KZActivityRingTableViewCell::wheelchairUseCharacteristicCache(
    _QSWheelchairUseCharacteristicCache&, bool wheelchairUsageDidChange)
{
    _setIsWheelchairUser(wheelchairUsageDidChange);
}
