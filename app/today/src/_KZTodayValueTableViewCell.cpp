/*
 * Shows one value source as a card: icon and title on the left, the value on the right and a
 * context line below. Setting a source registers the cell as its delegate and fills the views;
 * later updates from that source fill them again. Each refresh asks for layout, which places the
 * texts by baseline rather than by their top edges. The subviews are created in the constructor
 * but join the hierarchy only when the cell first moves to a superview.
 */
#include "_KZTodayValueTableViewCell.h"

#include "TKColor.h"
#include "TKFont.h"
#include "TKImageView.h"
#include "TKLabel.h"

namespace {

constexpr double margin = 12;
constexpr double valueBaseline = 44;
constexpr double contextBaseline = 65;

void placeByBaseline(TKLabel& label, double x, double width, double baseline)
{
    // The unlimited height lets the label report what its text needs at this width.
    const TKSize size = label.sizeThatFits({width, TKFloatMax});
    // The label gets its final size first, because the baseline offset is read from it on the next
    // line. With a baseline of 44 and an offset of 20 the top then lands at 24.
    label.setFrame({{x, 0}, {width, size.height}});
    label.setFrame({{x, baseline - label._firstBaselineOffsetFromTop()}, {width, size.height}});
}

} // namespace

_KZTodayValueTableViewCell::_KZTodayValueTableViewCell(const std::string& reuseIdentifier)
    : TKTableViewCell(TKTableViewCellStyleDefault, reuseIdentifier)
    , _backgroundImageView(std::make_shared<TKImageView>())
    , _categoryIcon(std::make_shared<TKImageView>())
    , _titleLabel(std::make_shared<TKLabel>())
    , _currentValueLabel(std::make_shared<TKLabel>())
    , _contextLabel(std::make_shared<TKLabel>())
{
    setSelectionStyle(TKTableViewCellSelectionStyleNone);
    setBackgroundColor(TKColor::clearColor());
    _backgroundImageView->setClipsToBounds(true);
    _categoryIcon->setContentMode(TKViewContentModeScaleAspectFit);
    _titleLabel->setTextColor(TKColor::whiteColor());
    _titleLabel->setFont(TKFont::preferredFontForTextStyle(TKFontTextStyleHeadline));
    _titleLabel->setNumberOfLines(2);
    _currentValueLabel->setTextColor(TKColor::whiteColor());
    _currentValueLabel->setTextAlignment(TKTextAlignmentRight);
    _currentValueLabel->setNumberOfLines(1);
    _contextLabel->setTextColor(TKColor::colorWithWhite(1, 0.5));
    _contextLabel->setFont(TKFont::preferredFontForTextStyle(TKFontTextStyleCaption1));
    _contextLabel->setTextAlignment(TKTextAlignmentRight);
}

void _KZTodayValueTableViewCell::didMoveToSuperview()
{
    TKTableViewCell::didMoveToSuperview();
    // The card's superview marks the whole set as added, so later moves change nothing.
    if (_backgroundImageView->superview()) return;
    contentView()->addSubview(_backgroundImageView);
    for (const auto& view : std::initializer_list<std::shared_ptr<TKView>>{_categoryIcon, _titleLabel, _currentValueLabel, _contextLabel}) {
        _backgroundImageView->addSubview(view);
    }
}

void _KZTodayValueTableViewCell::setPrimaryValueSource(const KZDashboardCellPrimaryValueSourceRef& source)
{
    // Setting the same source again does not refresh the cell; a change within it arrives through
    // primaryValueSourceDidUpdate.
    if (source == _source) return;
    _source = source;
    // shared_from_this requires that a shared pointer already owns the cell. The cast then gets
    // the delegate interface from it.
    if (auto delegate = std::dynamic_pointer_cast<KZDashboardCellPrimaryValueSourceDelegate>(shared_from_this())) {
        if (_source) _source->setPrimaryValueSourceDelegate(delegate);
    }
    _updateUI();
}

void _KZTodayValueTableViewCell::primaryValueSourceDidUpdate(KZDashboardCellPrimaryValueSource& source)
{
    // A source that was replaced earlier may still report here, so only the current one refreshes
    // the cell.
    if (&source == _source.get()) _updateUI();
}

void _KZTodayValueTableViewCell::_updateUI()
{
    // Without a source both stay null, and the image, icon and texts are cleared, so a reused cell
    // keeps nothing of its former row.
    const auto category = _source ? _source->dataCategory() : nullptr;
    const auto dataUnit = _source ? _source->dataUnit() : nullptr;
    _backgroundImageView->setImage(category ? category->roundedCornerGradientWithHeight(preferredHeight()) : nullptr);
    _categoryIcon->setImage(dataUnit ? dataUnit->dataUnitIcon() : nullptr);
    _titleLabel->setText(dataUnit ? dataUnit->displayName() : std::string());
    if (_source) {
        _currentValueLabel->setAttributedText(std::make_shared<TKAttributedString>(_source->mostRecentValueWithValueFont(
            TKFont::systemFontOfSize(45, TKFontWeightLight), TKFont::preferredFontForTextStyle(TKFontTextStyleHeadline))));
        _contextLabel->setText(_source->primaryValueContextualText().value_or(std::string()));
    } else {
        _currentValueLabel->setText({});
        _contextLabel->setText({});
    }
    setNeedsLayout();
}

TKRect _KZTodayValueTableViewCell::forceTouchFrame() const
{
    const TKRect card = _backgroundImageView->frame();
    // Adds the cell's origin to the card's, giving a frame in the coordinates of the cell's
    // superview: a cell at (0, 100) gives a card at (8, 100).
    return {{frame().origin.x + card.origin.x, frame().origin.y + card.origin.y}, card.size};
}

void _KZTodayValueTableViewCell::layoutSubviews()
{
    TKTableViewCell::layoutSubviews();
    const TKRect area = bounds();
    _backgroundImageView->setFrame({{8, 0}, {area.size.width - 16, area.size.height - 4}});
    const double width = area.size.width - 16;
    _categoryIcon->setFrame({{margin, 6}, {25, 25}});
    // For a cell 375 wide the card is 359 and half is 161.5. The title runs from 12 to 173.5; the
    // value takes the middle gap as well and runs from 173.5 to 347, where the context line also
    // ends.
    const double half = (width - 3 * margin) / 2;
    // Title and value share a baseline, so the title's first line is level with the larger figures
    // and a second line falls below.
    placeByBaseline(*_titleLabel, margin, half, valueBaseline);
    placeByBaseline(*_currentValueLabel, width - margin - half - margin, half + margin, valueBaseline);
    placeByBaseline(*_contextLabel, margin, width - 2 * margin, contextBaseline);
}
