/*
 * Lays out a table row with a value label beside the image or the leading margin and a date label
 * against the trailing margin, both centred vertically. The setters store the text, hand it to a
 * label and ask for a new layout; layoutSubviews then works out the frames from the margins and
 * the labels' natural sizes. Fonts come from one cached body font, which is dropped and fetched
 * again when the text size notification arrives. Right-to-left layouts mirror the same arithmetic.
 */
#include "KZDataTableViewCell.h"

#include "BSNotificationCenter.h"
#include "QSAdditions.h"
#include "QSUIFunctions.h"
#include "TKColor.h"

#include <algorithm>

KZDataTableViewCell::KZDataTableViewCell(TKTableViewCellStyle style, const std::string& reuseIdentifier)
    : TKTableViewCell(style, reuseIdentifier)
{
    _setupUI();
}

KZDataTableViewCell::~KZDataTableViewCell()
{
    if (_contentSizeObserver) BSNotificationCenter::defaultCenter().removeObserver(_contentSizeObserver);
}

void KZDataTableViewCell::_setupUI()
{
    _updateMarginInsets();
    _displayLabel = std::make_shared<TKLabel>();
    _displayLabel->setTextAlignment(TKTextAlignmentNatural);
    _displayLabel->setAdjustsFontSizeToFitWidth(true);
    contentView()->addSubview(_displayLabel);
    _dateLabel = std::make_shared<TKLabel>();
    _dateLabel->setTextAlignment(TKTextAlignmentNatural);
    _dateLabel->setTextColor(TKColor::grayColor());
    _dateLabel->setAdjustsFontSizeToFitWidth(true);
    contentView()->addSubview(_dateLabel);
    // Both labels must exist by now, because this sets their fonts. It also gives the cell its
    // first fonts without waiting for a notification.
    _contentSizeCategoryDidChange();
    // The cell is not owned by a shared_ptr yet, so the observer cannot hold it weakly; it is
    // removed in the destructor, before the cell goes.
    _contentSizeObserver = BSNotificationCenter::defaultCenter().addObserver(TKContentSizeCategoryDidChangeNotification,
        nullptr, [this](const BSNotification&) { _contentSizeCategoryDidChange(); });
}

void KZDataTableViewCell::_contentSizeCategoryDidChange()
{
    // Clearing the cache makes bodyFont() fetch the font again; otherwise the labels would be
    // given the old size.
    _bodyFont = nullptr;
    textLabel()->setFont(bodyFont());
    _displayLabel->setFont(bodyFont());
    _dateLabel->setFont(bodyFont());
    setNeedsLayout();
}

TKFontRef KZDataTableViewCell::bodyFont()
{
    if (!_bodyFont) _bodyFont = qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleBody);
    return _bodyFont;
}

void KZDataTableViewCell::setDisplayValue(const std::string& displayValue)
{
    _displayValue = displayValue;
    _displayLabel->setText(displayValue);
    contentView()->setNeedsLayout();
    setNeedsLayout();
}

void KZDataTableViewCell::setDateString(const std::string& dateString)
{
    _dateString = dateString;
    _dateLabel->setText(dateString);
    contentView()->setNeedsLayout();
    setNeedsLayout();
}

void KZDataTableViewCell::setDisplayValueAdjustsFontSizeToFitWidth(bool adjusts)
{
    _displayValueAdjustsFontSizeToFitWidth = adjusts;
    _displayLabel->setAdjustsFontSizeToFitWidth(adjusts);
}

void KZDataTableViewCell::_updateMarginInsets()
{
    const TKFloat trailing = isEditing() ? 15 : 5;
    if (qs_isLeftToRight()) {
        _marginInsets = {7, 15, 7, trailing};
    } else {
        _marginInsets = {7, trailing, 7, 15};
    }
}

void KZDataTableViewCell::layoutSubviews()
{
    TKTableViewCell::layoutSubviews();
    // Worked out again on each pass, since the editing state or the layout direction may differ
    // from the last one.
    _updateMarginInsets();
    const TKRect content = contentView()->bounds();
    const TKRect r = TKEdgeInsetsInsetRect(content, _marginInsets);
    const TKFloat height = content.size.height;
    const bool leftToRight = qs_isLeftToRight();
    const bool hasImage = imageView()->image() != nullptr;

    // start is the edge the value grows from, and room is the distance from there to the far
    // margin. An image moves start to 5 points past its frame.
    TKFloat start = 0;
    TKFloat room = 0;
    if (leftToRight) {
        start = hasImage ? TKRectGetMaxX(imageView()->frame()) + 5 : TKRectGetMinX(r);
        room = TKRectGetMaxX(r) - start;
    } else {
        start = hasImage ? TKRectGetMinX(imageView()->frame()) - 5 : TKRectGetMaxX(r);
        room = start - TKRectGetMinX(r);
    }

    const TKSize valueFit = _displayLabel->sizeThatFits({TKFloatMax, TKFloatMax});
    const TKSize dateFit = _dateLabel->sizeThatFits({TKFloatMax, TKFloatMax});

    TKRect value;
    // The value gets at most half the room: with 300 points of room and a natural width of 200 it
    // becomes 150 wide. The outer max stops a negative room from giving a negative width.
    value.size.width = std::max<TKFloat>(0, std::min(valueFit.width, room * 0.5));
    value.size.height = valueFit.height;
    value.origin.y = (height - value.size.height) * 0.5;
    value.origin.x = leftToRight ? start : start - value.size.width;
    _displayLabel->setFrame(QSUIRectIntegralToScreenScale(value));

    TKRect date;
    if (leftToRight) {
        // The date takes what the value left, less a 5 point gap. With the margin at 315 and the
        // value ending at 165 it can be 145 wide, and it is then pushed against the margin.
        date.size.width = std::max<TKFloat>(0, std::min(dateFit.width, TKRectGetMaxX(r) - TKRectGetMaxX(value) - 5));
        date.origin.x = TKRectGetMaxX(r) - date.size.width;
    } else {
        date.size.width = std::max<TKFloat>(0, std::min(dateFit.width, TKRectGetMinX(value) - TKRectGetMinX(r) - 5));
        date.origin.x = TKRectGetMinX(r);
    }
    date.size.height = dateFit.height;
    date.origin.y = (height - date.size.height) * 0.5;
    _dateLabel->setFrame(QSUIRectIntegralToScreenScale(date));
}
