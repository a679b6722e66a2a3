/*
 * Table cells that show a name on the leading side and a value on the trailing side, with a clear
 * button beside the value while editing. The plain cell blocks typing and can show an input view
 * at the bottom of the window instead; the editable one lets the text field take the keyboard and
 * copies each change back into the display value. Both must be made through create, because setup
 * needs a shared pointer to the cell. Changes of text or button visibility request a layout, which
 * places the value first, then the button, and gives the name what is left.
 */
#include "KZProfileTableViewCell.h"

#include "QSAdditions.h"
#include "QSSendaraFrameworkBundle.h"
#include "TKButton.h"
#include "TKImage.h"
#include "TKLabel.h"
#include "TKWindow.h"

#include <algorithm>

namespace {

bool isRightToLeft(const TKView& view)
{
    return view.effectiveUserInterfaceLayoutDirection() == TKUserInterfaceLayoutDirectionRightToLeft;
}

} // namespace

KZProfileTableViewCell::KZProfileTableViewCell(TKTableViewCellStyle style, std::string reuseIdentifier)
    : TKTableViewCell(style, std::move(reuseIdentifier))
{
}

// The input view sits in the window and not in the cell, so it would stay on screen if it were not
// removed here.
KZProfileTableViewCell::~KZProfileTableViewCell()
{
    if (_inputView && _inputView->superview()) _inputView->removeFromSuperview();
}

std::shared_ptr<KZProfileTableViewCell> KZProfileTableViewCell::create(
    TKTableViewCellStyle style, const std::string& reuseIdentifier)
{
    // Setup can't move into the constructor: shared_from_this works only once the shared_ptr
    // exists.
    auto cell = std::make_shared<KZProfileTableViewCell>(style, reuseIdentifier);
    cell->_setupUI();
    return cell;
}

void KZProfileTableViewCell::_setupUI()
{
    _normalDisplayValueColor = TKColor::colorWithRGBA(0.557, 0.557, 0.576, 1);
    _selectedDisplayValueColor = TKColor::colorWithRGBA(0.988, 0.192, 0.349, 1);
    const auto font = qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleBody);

    _displayNameLabel = std::make_shared<TKLabel>();
    _displayNameLabel->setFont(font);
    _displayNameLabel->setAdjustsFontSizeToFitWidth(true);

    _displayValueTextField = std::make_shared<TKTextField>();
    // The field belongs to the cell and reports back to it without owning it. Its question whether
    // editing may begin is answered by textFieldShouldBeginEditing, which the editable cell
    // overrides.
    _displayValueTextField->setUnownedDelegate(this);
    _displayValueTextField->setFont(font);
    // Trailing side: right in a left-to-right layout, left in a right-to-left one.
    _displayValueTextField->setTextAlignment(
        TKView::userInterfaceLayoutDirection() == TKUserInterfaceLayoutDirectionRightToLeft ? TKTextAlignmentLeft
                                                                                            : TKTextAlignmentRight);
    _displayValueTextField->setTextColor(_normalDisplayValueColor);
    _displayValueTextField->setAdjustsFontSizeToFitWidth(true);
    // Touches pass the field by and reach the cell, so tapping the value acts like tapping the
    // row.
    _displayValueTextField->setUserInteractionEnabled(false);
    textLabel()->setFont(font);

    _clearButton = TKButton::buttonWithType(TKButtonTypeCustom);
    if (auto image = QSSendaraImageNamed("remove_button_minus")) {
        _clearButton->setImage(
            image->imageWithTintColor(TKColor::colorWithRGBA(1, 0.23137254901960785, 0.18823529411764706, 1))
                ->imageWithRenderingMode(TKImageRenderingModeAlwaysOriginal));
    }
    // The cell owns the button and the button owns this action, so a strong pointer here would
    // keep the cell alive for good.
    std::weak_ptr<TKView> weakSelf = shared_from_this();
    _clearButton->addAction(
        [weakSelf](const std::shared_ptr<TKControl>&) {
            auto self = std::static_pointer_cast<KZProfileTableViewCell>(weakSelf.lock());
            // The action is looked up at the time of the tap, so it can be replaced or removed
            // without touching the button.
            if (self && self->_clearAction) self->_clearAction();
        },
        TKControlEventTouchUpInside);

    _updateClearButtonState();
    contentView()->addSubview(_displayNameLabel);
    contentView()->addSubview(_displayValueTextField);
    contentView()->addSubview(_clearButton);
}

void KZProfileTableViewCell::setDisplayName(const std::string& displayName)
{
    _displayName = displayName;
    if (_displayNameLabel->text() != displayName) {
        _displayNameLabel->setText(displayName);
        setNeedsLayout();
    }
}

void KZProfileTableViewCell::setDisplayValue(const std::string& displayValue)
{
    _displayValue = displayValue;
    // Comparing with what the field shows avoids setting the same text again, which matters when
    // the change came from typing in that very field.
    if (_displayValueTextField->text() != displayValue) {
        _displayValueTextField->setText(displayValue);
        setNeedsLayout();
    }
}

void KZProfileTableViewCell::setShouldUseSelectedColorForDisplayValue(bool selected)
{
    _shouldUseSelectedColorForDisplayValue = selected;
    _displayValueTextField->setTextColor(selected ? _selectedDisplayValueColor : _normalDisplayValueColor);
}

void KZProfileTableViewCell::setShouldDisplayClearButtonDuringEditing(bool display)
{
    _shouldDisplayClearButtonDuringEditing = display;
    _updateClearButtonState();
}

void KZProfileTableViewCell::addClearButtonTarget(std::function<void()> action) { _clearAction = std::move(action); }

void KZProfileTableViewCell::removeClearButtonTarget() { _clearAction = nullptr; }

void KZProfileTableViewCell::setEditing(bool editing, bool animated)
{
    TKTableViewCell::setEditing(editing, animated);
    _updateClearButtonState();
}

void KZProfileTableViewCell::_updateClearButtonState()
{
    // The button shows only while the cell is being edited and the owner has asked for it. Both
    // setters end up here, so the order in which they are called makes no difference.
    const bool hidden = !(_shouldDisplayClearButtonDuringEditing && isEditing());
    if (_clearButton->isHidden() != hidden) {
        _clearButton->setHidden(hidden);
        setNeedsLayout();
    }
}

// Puts the input view along the bottom edge of the window, or takes it away. A view without a
// height gets 216: in a window 320 by 568 it then starts at 352. Without an input view or a window
// nothing is shown.
void KZProfileTableViewCell::_showInputView(bool show)
{
    if (!_inputView) return;
    if (!show) {
        _inputView->removeFromSuperview();
        return;
    }
    auto host = window();
    if (!host) return;
    const TKRect b = host->bounds();
    const TKFloat height = _inputView->frame().size.height > 0 ? _inputView->frame().size.height : 216;
    _inputView->setFrame({{0, b.size.height - height}, {b.size.width, height}});
    host->addSubview(_inputView);
}

bool KZProfileTableViewCell::becomeFirstResponder()
{
    // With an input view the cell itself becomes first responder, and the view appears only if
    // that succeeds. Without one the request goes to the text field, which the plain cell does not
    // allow to begin editing.
    if (_inputView) {
        if (isFirstResponder()) return true;
        if (!TKTableViewCell::becomeFirstResponder()) return false;
        _showInputView(true);
        return true;
    }
    return _displayValueTextField->becomeFirstResponder();
}

bool KZProfileTableViewCell::resignFirstResponder()
{
    // The input view goes away first, whichever of the field or the cell holds the responder
    // status.
    _showInputView(false);
    if (_displayValueTextField->isFirstResponder()) return _displayValueTextField->resignFirstResponder();
    return TKTableViewCell::resignFirstResponder();
}

bool KZProfileTableViewCell::textFieldShouldBeginEditing(TKTextField&) { return false; }

void KZProfileTableViewCell::layoutSubviews()
{
    TKTableViewCell::layoutSubviews();
    const TKRect b = contentView()->bounds();
    const TKFloat W = b.size.width, H = b.size.height;
    const TKFloat m = isEditing() ? 15 : 5;
    const bool rtl = isRightToLeft(*this);

    TKSize field = _displayValueTextField->sizeThatFits({W, H});
    // The value takes between 30 and 50 percent of the width. At a width of 320, a text of 50
    // points gets 96 and one of 200 gets 160, leaving room for the name.
    field.width = std::max(std::min(field.width, 0.5 * W), 0.3 * W);
    const TKFloat fieldX = rtl ? b.origin.x + m : b.origin.x + W - field.width - m;
    const TKRect fieldFrame{{fieldX, (H - field.height) * 0.5}, field};
    _displayValueTextField->setFrame(fieldFrame);

    const TKSize button = _clearButton->sizeThatFits({W, H});
    // The button is placed even while hidden, on the inner side of the value with a gap of 5 and
    // centred on it vertically.
    const TKFloat buttonX
        = rtl ? fieldFrame.origin.x + fieldFrame.size.width + 5 : fieldFrame.origin.x - button.width - 5;
    const TKRect buttonFrame{{buttonX, fieldFrame.origin.y + (field.height - button.height) * 0.5}, button};
    _clearButton->setFrame(buttonFrame);

    const TKSize name = _displayNameLabel->sizeThatFits({W, H});
    const bool buttonShown = !_clearButton->isHidden();
    TKFloat width;
    TKFloat x;
    if (!rtl) {
        // The name ends 5 points before its neighbour and starts 15 from the edge. At a width of
        // 320 with a value 160 wide, the value starts at 155 and the name gets at most 135. With
        // editing on and a button 22 wide, the value starts at 145, the button at 118, and the
        // name gets at most 98.
        const TKFloat limit = (buttonShown ? buttonFrame.origin.x : fieldFrame.origin.x) - 5 - 15;
        width = std::min(name.width, limit);
        x = 15;
    } else {
        // Mirrored case: the name is bounded by the right edge of its neighbour and ends 15 points
        // from the right side.
        const TKFloat edge
            = buttonShown ? buttonFrame.origin.x + buttonFrame.size.width : fieldFrame.origin.x + fieldFrame.size.width;
        width = std::min(name.width, b.origin.x + W - edge - 5 - 15);
        x = b.origin.x + W - width - 15;
    }
    // On a very narrow cell the room left can be negative, so the width stops at 0.
    _displayNameLabel->setFrame({{x, (H - name.height) * 0.5}, {std::max<TKFloat>(0, width), name.height}});
}

std::shared_ptr<KZProfileEditableTableViewCell> KZProfileEditableTableViewCell::create(
    TKTableViewCellStyle style, const std::string& reuseIdentifier)
{
    auto cell = std::make_shared<KZProfileEditableTableViewCell>(style, reuseIdentifier);
    cell->_setupUI();
    return cell;
}

void KZProfileEditableTableViewCell::_setupUI()
{
    // The base setup has to run first, because it creates the text field used below.
    KZProfileTableViewCell::_setupUI();
    std::weak_ptr<TKView> weakSelf = shared_from_this();
    displayValueTextField()->addAction(
        [weakSelf](const std::shared_ptr<TKControl>&) {
            if (auto self = std::static_pointer_cast<KZProfileEditableTableViewCell>(weakSelf.lock()))
                self->_textFieldDidChange();
        },
        TKControlEventEditingChanged);
}

// The field already shows this text, so the call updates the stored value without writing to the
// field or asking for a layout.
void KZProfileEditableTableViewCell::_textFieldDidChange() { setDisplayValue(displayValueTextField()->text()); }

bool KZProfileEditableTableViewCell::becomeFirstResponder()
{
    // Lifts the block set by the base setup, so the field can take touches such as moving the
    // cursor. Nothing in this class sets it again.
    displayValueTextField()->setUserInteractionEnabled(true);
    return displayValueTextField()->becomeFirstResponder();
}

bool KZProfileEditableTableViewCell::textFieldShouldBeginEditing(TKTextField&)
{
    // The highlight marks the value being edited and lasts until textFieldDidEndEditing. Returning
    // true is what makes this cell editable, where the base class refuses.
    setShouldUseSelectedColorForDisplayValue(true);
    return true;
}

void KZProfileEditableTableViewCell::textFieldDidEndEditing(TKTextField&)
{
    setShouldUseSelectedColorForDisplayValue(false);
}
