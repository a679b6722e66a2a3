/*
 * Draws a card with an icon, a title, a large value and a context line, all taken from a
 * replaceable value source. A new source or a notice from the current one refills everything at
 * full font size, while a date cache notice refills just the value and context. Each refill
 * requests a layout, and layoutSubviews then shrinks title and value together until they fit,
 * places the texts by baseline and mirrors them for right-to-left.
 */
#include "KZCurrentValueTableViewCell.h"

#include "QSAdditions.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKImageView.h"
#include "TKLabel.h"
#include "TKLabelSizingAndPositioning.h"
#include "TKLayer.h"

#include <algorithm>

namespace {

constexpr double kMargin = 12;
constexpr double kIconSize = 25;
constexpr double kIconY = 6;
constexpr double kValueBaseline = 44;
constexpr double kContextBaseline = 65;

TKFontRef valueFont() { return TKFont::systemFontOfSize(45, TKFontWeightLight); }

TKFontRef unitFont() { return TKFont::preferredFontForTextStyle(TKFontTextStyleHeadline); }

} // namespace

// Construction takes two steps because the observer call needs a shared pointer to the cell, which
// doesn't exist yet inside the constructor. The subviews must be in place before the first update
// or layout, since those use the labels without null checks.
std::shared_ptr<KZCurrentValueTableViewCell> KZCurrentValueTableViewCell::create(
    std::string reuseIdentifier, std::shared_ptr<QSDateCache> dateCache)
{
    auto cell = std::make_shared<KZCurrentValueTableViewCell>(std::move(reuseIdentifier), std::move(dateCache));
    if (cell->_dateCache) cell->_dateCache->addObserver(cell);
    cell->_setUpSubviews();
    return cell;
}

KZCurrentValueTableViewCell::KZCurrentValueTableViewCell(
    std::string reuseIdentifier, std::shared_ptr<QSDateCache> dateCache)
    : TKTableViewCell(TKTableViewCellStyleDefault, std::move(reuseIdentifier))
    , _dateCache(std::move(dateCache))
{
    setSelectionStyle(TKTableViewCellSelectionStyleNone);
}

KZCurrentValueTableViewCell::~KZCurrentValueTableViewCell()
{
    // Undoes the registration made in create. It passes the raw pointer because shared_from_this
    // no longer works during destruction.
    if (_dateCache) _dateCache->removeObserver(this);
}

void KZCurrentValueTableViewCell::setPrimaryValueSource(
    std::shared_ptr<KZDashboardCellPrimaryValueSource> primaryValueSource)
{
    // Setting the same source again does nothing; changes within a source arrive through
    // primaryValueSourceDidUpdate instead.
    if (primaryValueSource == _primaryValueSource) return;
    _primaryValueSource = std::move(primaryValueSource);
    if (_primaryValueSource) {
        // The cell must already be owned by a shared pointer here, as it is when it comes from
        // create.
        _primaryValueSource->setPrimaryValueSourceDelegate(
            std::static_pointer_cast<KZCurrentValueTableViewCell>(shared_from_this()));
    }
    _updateUI();
}

void KZCurrentValueTableViewCell::layoutSubviews()
{
    TKTableViewCell::layoutSubviews();
    const TKRect cellBounds = bounds();
    // For a cell 320 wide and 80 high, mode 0 gives a 304 by 76 card at the cell's top edge, and
    // mode 1 a 280 by 76 card starting 4 lower. Other modes leave the card's frame as it was.
    if (_marginMode == 0) {
        _backgroundImageView->setFrame(TKRect{cellBounds.origin.x + 8, cellBounds.origin.y,
            std::max(0.0, cellBounds.size.width - 16), std::max(0.0, cellBounds.size.height - 4)});
    } else if (_marginMode == 1) {
        _backgroundImageView->setFrame(TKRect{cellBounds.origin.x + 20, cellBounds.origin.y + 4,
            std::max(0.0, cellBounds.size.width - 40), std::max(0.0, cellBounds.size.height - 4)});
    }
    const double W = _backgroundImageView->bounds().size.width;
    // Without an icon both its width and its gap drop to zero, so the title starts right at the
    // margin.
    const double i = _categoryIcon->image() ? kIconSize : 0;
    const double g = _categoryIcon->image() ? 4 : 0;
    const bool leftToRight = qs_isLeftToRight();

    // Measures two title lines.
    TKLabel scratch;
    scratch.setText(" \n ");
    scratch.setNumberOfLines(2);
    // The line limit is lifted while fitting, so that a title needing three lines measures taller
    // than the two-line scratch label and fails the test below.
    _titleLabel->setNumberOfLines(0);

    // Takes off both side margins, the icon with its gap, and 12 between title and value. A 280
    // wide card with an icon leaves 215, of which the value may use up to 161.25; without an icon
    // it leaves 244, and the value may use 183.
    const double available = W - 24 - i - g - 12;
    const double valueWidth = 0.75 * available;
    // From 1.0 down to 0.5 by 0.05: eleven tries at most.
    for (int step = 0; step <= 10; ++step) {
        const double factor = 1.0 - 0.05 * step;
        _currentValueLabel->setAttributedText(
            std::make_shared<TKAttributedString>(_currentValueTextWithFontScaledBy(factor)));
        // The value is sized before the title because the title gets whatever width it leaves. At
        // step 4 the factor is 0.8, so the 45 point value font becomes 36.
        sizeToFitWidth(*_currentValueLabel, valueWidth);
        const auto title = _titleLabelTextWithFontScaledBy(factor);
        _titleLabel->setAttributedText(title ? std::make_shared<TKAttributedString>(*title) : nullptr);
        sizeToFitWidth(*_titleLabel, available - _currentValueLabel->frame().size.width);
        scratch.setFont(qs_titleLabelFontScaledBy(factor));
        scratch.sizeToFit();
        // Stops at the largest factor where the value keeps to its share and the title needs no
        // more than two lines. If none passes, the labels keep the texts of the last try, at 0.5.
        if (_currentValueLabel->frame().size.width <= valueWidth
            && _titleLabel->frame().size.height <= scratch.frame().size.height)
            break;
    }

    // Texts that fit at no factor still have to be held to their widths, so both labels are sized
    // once more. The title's two-line limit must be back before it is measured, and the value
    // again goes first.
    sizeToStrictlyFitWidth(*_currentValueLabel, valueWidth);
    _titleLabel->setNumberOfLines(2);
    sizeToStrictlyFitWidth(*_titleLabel, available - _currentValueLabel->frame().size.width);

    double titleX = 0;
    // The value sits at the trailing edge and the title follows the icon at the leading one;
    // right-to-left swaps the sides.
    if (leftToRight) {
        moveToX(*_currentValueLabel, W - kMargin - _currentValueLabel->frame().size.width, kValueBaseline);
        titleX = kMargin + i + g;
    } else {
        moveToX(*_currentValueLabel, kMargin, kValueBaseline);
        titleX = W - kMargin - i - g - _titleLabel->frame().size.width;
    }
    // A one-line title sits at the top of the room of two lines whose last baseline is 44.
    moveToX(scratch, titleX, kValueBaseline);
    // The scratch label is never added to a view. It still has the font of the last factor tried,
    // so its origin is where a two-line title of that size would begin.
    moveToOriginOf(*_titleLabel, scratch);

    // The frame stays 25 wide even when there is no image, but then nothing is drawn in it and the
    // title may overlap it.
    _categoryIcon->setFrame(TKRect{leftToRight ? kMargin : W - kMargin - i, kIconY, kIconSize, kIconSize});

    sizeToFitWidth(*_contextLabel, W - 24);
    // The context line keeps to the same side as the value, on its own baseline 21 lower.
    moveToX(*_contextLabel, leftToRight ? W - kMargin - _contextLabel->frame().size.width : kMargin, kContextBaseline);
}

// The height is fixed whatever the content, which is why long texts have to shrink instead of
// making the cell grow.
TKSize KZCurrentValueTableViewCell::sizeThatFits(TKSize size) const { return TKSize{size.width, preferredHeight()}; }

void KZCurrentValueTableViewCell::primaryValueSourceDidUpdate(KZDashboardCellPrimaryValueSource& source)
{
    // setPrimaryValueSource doesn't detach the cell from a source it replaces, so a notice from an
    // earlier source can still arrive and must not redraw the cell.
    if (&source == _primaryValueSource.get()) _updateUI();
}

// Adds the card's origin to the cell's, giving the card's rectangle in the coordinates of the
// cell's superview. This relies on the content view starting at the cell's own origin.
TKRect KZCurrentValueTableViewCell::forceTouchFrame() const
{
    const TKRect cell = frame();
    const TKRect card = _backgroundImageView->frame();
    return TKRect{cell.origin.x + card.origin.x, cell.origin.y + card.origin.y,
        _backgroundImageView->bounds().size.width, _backgroundImageView->bounds().size.height};
}

void KZCurrentValueTableViewCell::dateCacheDidUpdate(QSDateCache&, const BSNotification&) { _updateTimeBasedUI(); }

void KZCurrentValueTableViewCell::_setUpSubviews()
{
    _backgroundImageView = std::make_shared<TKImageView>();
    _backgroundImageView->setOpaque(true);
    _backgroundImageView->setClipsToBounds(true);
    // The icon and labels go inside this image view, so they move with the card and are laid out
    // in its coordinates.
    contentView()->addSubview(_backgroundImageView);

    _categoryIcon = std::make_shared<TKImageView>();
    _categoryIcon->setContentMode(TKViewContentModeScaleAspectFit);
    _backgroundImageView->addSubview(_categoryIcon);

    _titleLabel = std::make_shared<TKLabel>();
    _titleLabel->setTextColor(TKColor::whiteColor());
    _titleLabel->setAdjustsFontSizeToFitWidth(false);
    _backgroundImageView->addSubview(_titleLabel);

    _currentValueLabel = std::make_shared<TKLabel>();
    _currentValueLabel->setTextColor(TKColor::whiteColor());
    _currentValueLabel->setTextAlignment(TKTextAlignmentRight);
    _currentValueLabel->setNumberOfLines(1);
    _currentValueLabel->setLineBreakMode(TKLineBreakByTruncatingTail);
    _backgroundImageView->addSubview(_currentValueLabel);

    _contextLabel = std::make_shared<TKLabel>();
    _contextLabel->setTextColor(TKColor::colorWithWhite(1, 0.5));
    _contextLabel->setFont(TKFont::preferredFontForTextStyle(TKFontTextStyleCaption1));
    _contextLabel->layer().setCompositingFilter(TKCompositingFilterPlusLighter);
    _backgroundImageView->addSubview(_contextLabel);
}

// Also clears the cell: with no source the images and title become null and the other texts empty.
// Texts are set at full size here, and the layout requested at the end finds the scale.
void KZCurrentValueTableViewCell::_updateUI()
{
    const auto category = _primaryValueSource ? _primaryValueSource->dataCategory() : nullptr;
    _backgroundImageView->setImage(category ? category->roundedCornerGradientWithHeight(preferredHeight()) : nullptr);
    const auto dataUnit = _primaryValueSource ? _primaryValueSource->dataUnit() : nullptr;
    _categoryIcon->setImage(dataUnit ? dataUnit->dataUnitIcon() : nullptr);
    const auto title = _titleLabelTextWithFontScaledBy(1);
    _titleLabel->setAttributedText(title ? std::make_shared<TKAttributedString>(*title) : nullptr);
    _currentValueLabel->setAttributedText(std::make_shared<TKAttributedString>(_currentValueTextWithFontScaledBy(1)));
    _contextLabel->setText(_contextLabelText().value_or(std::string()));
    setNeedsLayout();
}

// The title, icon and background don't depend on the date, so they stay. The value goes back to
// full size, because its new text may fit at a different factor than the old one.
void KZCurrentValueTableViewCell::_updateTimeBasedUI()
{
    _currentValueLabel->setAttributedText(std::make_shared<TKAttributedString>(_currentValueTextWithFontScaledBy(1)));
    _contextLabel->setText(_contextLabelText().value_or(std::string()));
    setNeedsLayout();
}

std::optional<TKAttributedString> KZCurrentValueTableViewCell::_titleLabelTextWithFontScaledBy(double factor) const
{
    const auto dataUnit = _primaryValueSource ? _primaryValueSource->dataUnit() : nullptr;
    const std::string name = dataUnit ? dataUnit->displayName() : std::string();
    // A missing data unit and an empty name are treated alike, and the callers then set a null
    // title.
    if (name.empty()) return std::nullopt;
    TKAttributedString text(name, TKTextAttributes(qs_titleLabelFontScaledBy(factor)));
    TKParagraphStyle style;
    style.hyphenationFactor = 0.5;
    style.lineBreakMode = TKLineBreakByTruncatingTail;
    text.setParagraphStyle(style);
    return text;
}

TKAttributedString KZCurrentValueTableViewCell::_currentValueTextWithFontScaledBy(double factor) const
{
    if (!_primaryValueSource) return TKAttributedString();
    TKFontRef value = valueFont();
    TKFontRef unit = unitFont();
    // Value and unit shrink by the same factor, which keeps their proportion; at 0.5 the 45 point
    // value font becomes 22.5.
    if (factor != 1) {
        value = value->fontWithSize(value->pointSize() * factor);
        unit = unit->fontWithSize(unit->pointSize() * factor);
    }
    return _primaryValueSource->mostRecentValueWithValueFont(value, unit);
}

std::optional<std::string> KZCurrentValueTableViewCell::_contextLabelText() const
{
    return _primaryValueSource ? _primaryValueSource->primaryValueContextualText() : std::nullopt;
}
