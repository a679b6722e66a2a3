/*
 * Turns typed bytes into edits of a string and runs the editing session of a text field.
 * TKApplyTypedText is the shared editing step, driven by callbacks that may refuse each change.
 * For a field, becomeFirstResponder shows the input view and then shifts an enclosing scroll view
 * clear of it; resignFirstResponder undoes both. The scroll view and the amount added to its inset
 * are remembered between the two calls.
 */
#include "TKTextInput.h"

#include "TKScrollView.h"
#include "TKTextField.h"
#include "TKWindow.h"

namespace {

// The byte length of the last UTF-8 character of `text`.
size_t lastCharacterLength(const std::string& text)
{
    size_t n = text.size();
    if (n == 0) return 0;
    // Steps back over continuation bytes (10xxxxxx) to the lead byte. For "aé", bytes 61 C3 A9, i
    // goes from 2 to 1 and the length is 2.
    size_t i = n - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
    return n - i;
}

} // namespace

bool TKApplyTypedText(std::string& text, std::string_view typed,
    const std::function<bool(size_t, size_t, const std::string&)>& shouldChange, const std::function<void()>& returnKey)
{
    bool changed = false;
    std::string run;
    // Plain characters collect in run and are offered as one change. Typing "ab\bc" into empty
    // text offers (0, 0, "ab"), (1, 1, "") and (1, 0, "c"), leaving "ac". A refused run is
    // dropped, and an empty shouldChange accepts everything.
    auto flush = [&] {
        if (run.empty()) return;
        if (!shouldChange || shouldChange(text.size(), 0, run)) {
            text += run;
            changed = true;
        }
        run.clear();
    };
    for (char c : typed) {
        if (c == '\b') {
            // Pending characters go in first, so that the deletion hits the last one typed.
            flush();
            size_t length = lastCharacterLength(text);
            if (length > 0 && (!shouldChange || shouldChange(text.size() - length, length, ""))) {
                text.erase(text.size() - length);
                changed = true;
            }
        } else if (c == '\n') {
            flush();
            if (returnKey) returnKey();
        } else {
            run += c;
        }
    }
    flush();
    return changed;
}

void TKShowInputView(const std::shared_ptr<TKView>& host, const std::shared_ptr<TKView>& inputView, bool show)
{
    if (!inputView) return;
    if (!show) {
        inputView->removeFromSuperview();
        return;
    }
    auto window = host ? host->window() : nullptr;
    if (!window) return;
    TKRect b = window->bounds();
    // An input view without a height of its own gets 216; the width is always the window's.
    TKFloat height = inputView->frame().size.height > 0 ? inputView->frame().size.height : 216;
    inputView->setFrame({{0, b.size.height - height}, {b.size.width, height}});
    window->addSubview(inputView);
}

// MARK: - TKTextField editing

void TKTextField::_makeRoomForInputView()
{
    if (!_inputView || !_inputView->superview()) return;
    std::shared_ptr<TKScrollView> scrollView;
    for (auto view = superview(); view && !scrollView; view = view->superview())
        scrollView = std::dynamic_pointer_cast<TKScrollView>(view);
    if (!scrollView || !scrollView->window()) return;
    // The input view lies in the window; what of the scroll view lies under it cannot be seen.
    const TKRect visible = scrollView->convertRectToView(scrollView->bounds(), nullptr);
    // A scroll view ending at 568 with the input view starting at 352 has 216 covered. One ending
    // at 300 gives -52 and needs no room.
    const double covered = visible.origin.y + visible.size.height - _inputView->frame().origin.y;
    if (covered <= 0) return;
    TKEdgeInsets inset = scrollView->contentInset();
    inset.bottom += covered;
    scrollView->setContentInset(inset);
    // Kept so that resignFirstResponder takes off exactly this amount, leaving other changes to
    // the inset in place.
    _coveredScrollView = scrollView;
    _coveredInset = covered;
    // The field itself stays above the input view.
    TKRect field = convertRectToView(bounds(), scrollView.get());
    // The rectangle grows by the covered height, so bringing its bottom edge into view lifts the
    // field by that much.
    field.size.height += covered;
    scrollView->scrollRectToVisible(field);
}

bool TKTextField::becomeFirstResponder()
{
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
    if (!TKControl::becomeFirstResponder()) return false;
    _editing = true;
    // This clearing is not offered to the delegate and sends no EditingChanged event.
    if (_clearsOnBeginEditing) _text.clear();
    TKShowInputView(shared_from_this(), _inputView, true);
    // Must follow TKShowInputView, because it reads the input view's superview and its frame in
    // the window.
    _makeRoomForInputView();
    setNeedsDisplay();
    if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(TKControlEventEditingDidBegin);
    return true;
}

bool TKTextField::resignFirstResponder()
{
    if (!isFirstResponder()) return TKControl::resignFirstResponder();
    // A refusal leaves the session whole: the input view, the inset and _editing stay as they are.
    if (auto d = delegate(); d && !d->textFieldShouldEndEditing(*this)) return false;
    TKControl::resignFirstResponder();
    _editing = false;
    TKShowInputView(nullptr, _inputView, false);
    if (auto scrollView = _coveredScrollView.lock()) {
        TKEdgeInsets inset = scrollView->contentInset();
        inset.bottom -= _coveredInset;
        scrollView->setContentInset(inset);
        // With the smaller inset the old offset may lie past the end of the content, so it is
        // clamped again.
        scrollView->setContentOffset(scrollView->_clampedOffset(scrollView->contentOffset()));
    }
    _coveredScrollView.reset();
    _coveredInset = 0;
    setNeedsDisplay();
    if (auto d = delegate()) d->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(TKControlEventEditingDidEnd);
    return true;
}

void TKTextField::insertText(const std::string_view& typed)
{
    auto d = delegate();
    // _text is edited in place, so a delegate asked about a later change already sees the earlier
    // ones in the field.
    bool changed = TKApplyTypedText(
        _text, typed,
        [&](size_t location, size_t length, const std::string& replacement) {
            return !d || d->shouldChangeCharactersInRange(*this, location, length, replacement);
        },
        [&] {
            if (!d || d->textFieldShouldReturn(*this)) sendActionsForControlEvents(TKControlEventEditingDidEndOnExit);
        });
    if (!changed) return;
    setNeedsDisplay();
    sendActionsForControlEvents(TKControlEventEditingChanged);
}
