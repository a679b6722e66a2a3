/*
 * Table view cells for a medical ID screen: an introduction with logo, texts and buttons, a row
 * with a date and an edit button, and a plain title and body row. The first two create their
 * buttons on the first setter call and report taps to a weakly held delegate. The introduction
 * cell stacks its views itself, using one routine for both measuring and placing, while the other
 * two fill the labels and image view of the base cell.
 */
#include "QSIDCells.h"

#include "BSDateFormatter.h"
#include "QSAdditions.h"
#include "QSSendaraFrameworkBundle.h"
#include "QSUIFunctions.h"
#include "QSViewAdditions.h"
#include "TKButton.h"
#include "TKColor.h"
#include "TKImage.h"
#include "TKImageView.h"
#include "TKLabel.h"

#include <algorithm>

namespace {

constexpr TKFloat QSMargin = 20;
constexpr TKFloat QSLogoSide = 64;

} // namespace

QSIDIntroductionCell::QSIDIntroductionCell(std::string reuseIdentifier)
    : TKTableViewCell(TKTableViewCellStyleDefault, std::move(reuseIdentifier))
{
    setSelectionStyle(TKTableViewCellSelectionStyleNone);
}

// Runs once, from whichever setter comes first; _titleLabel doubles as the "already built" flag
// that layoutSubviews and sizeThatFits also test. It can't move into the constructor, because
// shared_from_this needs a shared_ptr that already owns the cell.
void QSIDIntroductionCell::_build()
{
    if (_titleLabel) return;
    _logoView = std::make_shared<TKImageView>();
    _titleLabel = std::make_shared<TKLabel>();
    _titleLabel->setFont(qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleTitle2));
    _titleLabel->setTextAlignment(TKTextAlignmentCenter);
    _titleLabel->setNumberOfLines(0);
    _bodyLabel = std::make_shared<TKLabel>();
    _bodyLabel->setFont(qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleBody));
    _bodyLabel->setTextAlignment(TKTextAlignmentCenter);
    _bodyLabel->setTextColor(TKColor::darkGrayColor());
    _bodyLabel->setNumberOfLines(0);
    // The buttons keep these closures and the cell keeps the buttons, so capturing a strong
    // pointer would form a cycle and the cell would never be freed. A tap does nothing once the
    // cell or its delegate is gone.
    std::weak_ptr<TKView> weakSelf = shared_from_this();
    _linkButton = TKButton::buttonWithType(TKButtonTypeSystem);
    _linkButton->addAction(
        [weakSelf](const std::shared_ptr<TKControl>&) {
            auto self = std::static_pointer_cast<QSIDIntroductionCell>(weakSelf.lock());
            if (!self) return;
            if (auto delegate = self->_delegate.lock()) delegate->introductionCellDidTapLinkButton(*self);
        },
        TKControlEventTouchUpInside);
    _linkButton->setHidden(true);
    _actionButton
        = qs_roundRectButtonTintedWithColor(QSMedicalIDKeyColor(), "", [weakSelf](const std::shared_ptr<TKButton>&) {
              auto self = std::static_pointer_cast<QSIDIntroductionCell>(weakSelf.lock());
              if (!self) return;
              if (auto delegate = self->_delegate.lock()) delegate->introductionCellDidTapActionButton(*self);
          });
    for (const auto& view : std::initializer_list<std::shared_ptr<TKView>>{
             _logoView, _titleLabel, _bodyLabel, _linkButton, _actionButton}) {
        contentView()->addSubview(view);
    }
}

// Like the other setters here, builds first so the view exists, then asks for layout, since new
// content can change the height of the stack.
void QSIDIntroductionCell::setLogo(const std::shared_ptr<TKImage>& logo)
{
    _build();
    _logoView->setImage(logo);
    setNeedsLayout();
}

void QSIDIntroductionCell::setTitle(const std::string& title)
{
    _build();
    _titleLabel->setText(title);
    setNeedsLayout();
}

void QSIDIntroductionCell::setBody(const std::string& body)
{
    _build();
    _bodyLabel->setText(body);
    setNeedsLayout();
}

void QSIDIntroductionCell::setLinkTitle(const std::string& title)
{
    _build();
    _linkButton->setTitle(title, TKControlStateNormal);
    // An empty title hides the button, and _layout then gives it no space.
    _linkButton->setHidden(title.empty());
    setNeedsLayout();
}

void QSIDIntroductionCell::setActionTitle(const std::string& title)
{
    _build();
    _actionButton->setTitle(title, TKControlStateNormal);
    setNeedsLayout();
}

// Stacks the views from top to bottom and returns the total height; frames are written only when
// apply is true, so measuring and placing can't drift apart. Needs _build to have run. For width
// 320 without a link, a logo, a 28 high title, a 60 high body and a 44 high button give y = 20,
// 96, 132, 204 and a result of 268.
TKFloat QSIDIntroductionCell::_layout(TKFloat width, bool apply) const
{
    TKFloat y = QSMargin;
    const TKFloat inner = std::max<TKFloat>(0, width - 2 * QSMargin);
    auto place = [&](const std::shared_ptr<TKView>& view, TKSize size, TKFloat gap) {
        if (apply) view->setFrame({{(width - size.width) / 2, y}, size});
        y += size.height + gap;
    };
    // Without an image the logo takes neither its 64 points nor the gap below.
    if (_logoView->image()) place(_logoView, {QSLogoSide, QSLogoSide}, 12);
    place(_titleLabel, {inner, _titleLabel->sizeThatFits({inner, 1e6}).height}, 8);
    place(_bodyLabel, {inner, _bodyLabel->sizeThatFits({inner, 1e6}).height}, 12);
    if (!_linkButton->isHidden()) place(_linkButton, _linkButton->sizeThatFits({inner, 44}), 12);
    const TKSize action = _actionButton->sizeThatFits({inner, 44});
    // At least 200 wide and 44 high, but never wider than the inner width: with 280 available, a
    // fitted width of 100 gives 200, 180 gives 220 and 300 gives 280.
    place(_actionButton,
        {std::min(inner, std::max<TKFloat>(action.width + 40, 200)), std::max<TKFloat>(action.height, 44)}, QSMargin);
    return y;
}

void QSIDIntroductionCell::layoutSubviews()
{
    // The base class goes first so that the content view's bounds are settled before they are
    // read.
    TKTableViewCell::layoutSubviews();
    if (_titleLabel) (void)_layout(contentView()->bounds().size.width, true);
}

TKSize QSIDIntroductionCell::sizeThatFits(TKSize size) const
{
    if (!_titleLabel) return TKTableViewCell::sizeThatFits(size);
    return {size.width, _layout(size.width, false)};
}

QSIDUpdatedAndEditCell::QSIDUpdatedAndEditCell(std::string reuseIdentifier)
    : TKTableViewCell(TKTableViewCellStyleSubtitle, std::move(reuseIdentifier))
{
    setSelectionStyle(TKTableViewCellSelectionStyleNone);
}

// Built on first use for the same shared_from_this reason as the introduction cell, with
// _editButton as the flag.
void QSIDUpdatedAndEditCell::_build()
{
    if (_editButton) return;
    _editButton = TKButton::buttonWithType(TKButtonTypeSystem);
    _editButton->setTitle(QSSendaraLocalizedString("OD_EDIT"), TKControlStateNormal);
    std::weak_ptr<TKView> weakSelf = shared_from_this();
    _editButton->addAction(
        [weakSelf](const std::shared_ptr<TKControl>&) {
            auto self = std::static_pointer_cast<QSIDUpdatedAndEditCell>(weakSelf.lock());
            if (!self) return;
            if (auto delegate = self->_delegate.lock()) delegate->updatedAndEditCellDidTapEditButton(*self);
        },
        TKControlEventTouchUpInside);
    // Sized once from the title set above; a later title change would need a new frame.
    _editButton->setFrame({{0, 0}, _editButton->sizeThatFits({100, 44})});
    setAccessoryView(_editButton);
    textLabel()->setFont(qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleFootnote));
    textLabel()->setTextColor(TKColor::grayColor());
}

void QSIDUpdatedAndEditCell::setDate(const std::optional<BSDate>& date)
{
    _date = date;
    _update();
}

void QSIDUpdatedAndEditCell::setTitle(const std::string& title)
{
    _title = title;
    _update();
}

void QSIDUpdatedAndEditCell::setEditButtonEnabled(bool enabled)
{
    _build();
    _editButton->setEnabled(enabled);
}

// False until the button has been built, even though nothing has disabled it.
bool QSIDUpdatedAndEditCell::isEditButtonEnabled() const { return _editButton && _editButton->isEnabled(); }

// Date only, without the time; an unset date gives an empty string, which clears the detail label.
std::string QSIDUpdatedAndEditCell::dateText() const
{
    return _date ? BSDateFormatter::localizedStringFromDate(*_date, BSDateFormatterLongStyle, BSDateFormatterNoStyle)
                 : std::string();
}

// Rewrites both labels from the stored values, so setDate and setTitle can come in either order.
void QSIDUpdatedAndEditCell::_update()
{
    _build();
    textLabel()->setText(_title);
    detailTextLabel()->setText(dateText());
    setNeedsLayout();
}

void QSIDUpdatedAndEditCell::layoutSubviews() { TKTableViewCell::layoutSubviews(); }

QSIDRegisteredReviewCell::QSIDRegisteredReviewCell(std::string reuseIdentifier)
    : TKTableViewCell(TKTableViewCellStyleSubtitle, std::move(reuseIdentifier))
{
    setSelectionStyle(TKTableViewCellSelectionStyleNone);
}

void QSIDRegisteredReviewCell::setTitle(const std::string& title)
{
    textLabel()->setText(title);
    textLabel()->setFont(qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleHeadline));
}

// Zero lines means no limit, so a long body wraps instead of being cut off.
void QSIDRegisteredReviewCell::setBody(const std::string& body)
{
    detailTextLabel()->setText(body);
    detailTextLabel()->setNumberOfLines(0);
}

void QSIDRegisteredReviewCell::setLogo(const std::shared_ptr<TKImage>& logo) { imageView()->setImage(logo); }
