/*
 * A scrolling view for text of many lines, drawn by a label inside it. setText stores the text and
 * copies it to the label, and layoutSubviews sizes the label and the scrollable content from it.
 * Typed input is applied to a copy and goes through setText once at the end.
 */
#include "TKTextView.h"

#include "TKTextInput.h"

TKTextView::TKTextView(const TKRect& frame)
    : TKScrollView(frame)
{
    setBackgroundColor(TKColor::whiteColor());
    _label = TKView::make<TKLabel>();
    _label->setNumberOfLines(0);
    _label->setFont(TKFont::systemFontOfSize(12));
    _label->setUserInteractionEnabled(false);
}

void TKTextView::setDelegate(const std::shared_ptr<TKTextViewDelegate>& delegate)
{
    // The delegate is set in two places: here for the editing calls and in the scroll view for its
    // own.
    _textDelegate.set(delegate);
    TKScrollView::setDelegate(delegate);
}

void TKTextView::setText(const std::string& text)
{
    _text = text;
    _label->setText(text);
    setNeedsLayout();
}

void TKTextView::layoutSubviews()
{
    TKScrollView::layoutSubviews();
    // The constructor only creates the label; the first layout adds it.
    if (_label->superview().get() != this) addSubview(_label);
    // Insets wider than the view would give a negative width, so it stops at zero.
    TKFloat width = std::max<TKFloat>(0, bounds().size.width - _inset.left - _inset.right);
    TKSize s = _label->sizeThatFits({width, TKFloatMax});
    _label->setFrame({{_inset.left, _inset.top}, {width, s.height}});
    setContentSize({bounds().size.width, s.height + _inset.top + _inset.bottom});
}

TKSize TKTextView::sizeThatFits(TKSize size) const
{
    // A width near TKFloatMax means no limit; the current width is used instead.
    TKFloat width = size.width < TKFloatMax / 2 ? size.width : bounds().size.width;
    TKSize s = _label->sizeThatFits({std::max<TKFloat>(0, width - _inset.left - _inset.right), TKFloatMax});
    return {width, s.height + _inset.top + _inset.bottom};
}

bool TKTextView::becomeFirstResponder()
{
    if (isFirstResponder()) return true;
    if (!_editable) return false;
    auto d = textViewDelegate();
    if (d && !d->textViewShouldBeginEditing(*this)) return false;
    if (!TKScrollView::becomeFirstResponder()) return false;
    _editing = true;
    if (d) d->textViewDidBeginEditing(*this);
    return true;
}

bool TKTextView::resignFirstResponder()
{
    if (!isFirstResponder()) return TKScrollView::resignFirstResponder();
    auto d = textViewDelegate();
    if (d && !d->textViewShouldEndEditing(*this)) return false;
    TKScrollView::resignFirstResponder();
    _editing = false;
    if (d) d->textViewDidEndEditing(*this);
    return true;
}

void TKTextView::insertText(const std::string_view& typed)
{
    if (!_editable) return;
    auto d = textViewDelegate();
    std::string text = _text;
    auto should = [&](size_t location, size_t length, const std::string& replacement) {
        return !d || d->shouldChangeTextInRange(*this, location, length, replacement);
    };
    // A line break is text here, not the return key of a one-line field.
    bool changed = false;
    size_t start = 0;
    // Runs one step past the end so that the last piece is applied too. "ab\ncd" gives "ab" at i =
    // 2, then the break, then "cd" at i = 5. A refused break is left out, but the text after it is
    // still offered.
    for (size_t i = 0; i <= typed.size(); ++i) {
        if (i < typed.size() && typed[i] != '\n') continue;
        changed |= TKApplyTypedText(text, typed.substr(start, i - start), should, nullptr);
        if (i < typed.size() && should(text.size(), 0, "\n")) {
            text += '\n';
            changed = true;
        }
        start = i + 1;
    }
    // Until setText runs, the view holds the old text, although the offered locations refer to the
    // edited copy.
    if (!changed) return;
    setText(text);
    if (d) d->textViewDidChange(*this);
}

bool TKTextView::_handleTap(TKPoint point)
{
    // Calls TKView's handling directly, passing over the scroll view. A tap not handled there
    // starts editing; a view that is only selectable claims the tap without editing.
    if (TKView::_handleTap(point)) return true;
    if (_editable) becomeFirstResponder();
    return _editable || _selectable;
}
