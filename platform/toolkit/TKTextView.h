/*
 * Declares a scrolling text editor that keeps its string itself and leaves font, colour and
 * alignment to an inner label. The inline getters and setters for those three go straight to that
 * label, so there is no second copy to keep in step. Editing follows the responder calls:
 * becomeFirstResponder() and resignFirstResponder() bracket it, and insertText() brings in typed
 * text. The delegate can refuse the start, the end or a single change.
 */
#pragma once

#include "TKDelegateReference.h"
#include "TKFont.h"
#include "TKLabel.h"
#include "TKScrollView.h"

#include <memory>
#include <string>

class TKTextView;

// Extends the scroll delegate, so one object can receive both scrolling and editing callbacks.
// Each method here has a default body, and the questions default to true, so a delegate overrides
// only what it needs.
class TKTextViewDelegate : public TKScrollViewDelegate {
public:
    virtual bool textViewShouldBeginEditing(TKTextView&) { return true; }
    virtual void textViewDidBeginEditing(TKTextView&) { }
    virtual bool textViewShouldEndEditing(TKTextView&) { return true; }
    virtual void textViewDidEndEditing(TKTextView&) { }
    // `replacement` is to replace `length` bytes at byte `location` of the text.
    virtual bool shouldChangeTextInRange(
        TKTextView&, size_t /*location*/, size_t /*length*/, const std::string& /*replacement*/)
    {
        return true;
    }
    virtual void textViewDidChange(TKTextView&) { }
};

// Scrolling, wrapping text, editable when `isEditable`. A tap begins editing; typed text goes
// in as in a text field, "\n" being a line break here.
class TKTextView : public TKScrollView {
public:
    explicit TKTextView(const TKRect& frame = TKRectZero);

    [[nodiscard]] const std::string& text() const { return _text; }
    void setText(const std::string& text);
    [[nodiscard]] const TKFontRef& font() const { return _label->font(); }
    // A new font changes line heights and wrapping, hence the layout request; colour and alignment
    // are just handed to the label.
    void setFont(TKFontRef font)
    {
        _label->setFont(std::move(font));
        setNeedsLayout();
    }
    [[nodiscard]] const TKColorRef& textColor() const { return _label->textColor(); }
    void setTextColor(TKColorRef color) { _label->setTextColor(std::move(color)); }
    [[nodiscard]] TKTextAlignment textAlignment() const { return _label->textAlignment(); }
    void setTextAlignment(TKTextAlignment alignment) { _label->setTextAlignment(alignment); }
    [[nodiscard]] TKEdgeInsets textContainerInset() const { return _inset; }
    void setTextContainerInset(const TKEdgeInsets& inset)
    {
        _inset = inset;
        setNeedsLayout();
    }
    [[nodiscard]] bool isEditable() const { return _editable; }
    // Changes the flag only: `_editing` keeps its value, so turning this off doesn't by itself end
    // an edit in progress.
    void setEditable(bool editable) { _editable = editable; }
    [[nodiscard]] bool isSelectable() const { return _selectable; }
    void setSelectable(bool selectable) { _selectable = selectable; }
    [[nodiscard]] bool isEditing() const { return _editing; }
    [[nodiscard]] std::shared_ptr<TKTextViewDelegate> textViewDelegate() const { return _textDelegate.lock(); }
    void setDelegate(const std::shared_ptr<TKTextViewDelegate>& delegate);

    bool canBecomeFirstResponder() const override { return _editable; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void insertText(const std::string_view& text) override;
    bool _handleTap(TKPoint point) override;
    void layoutSubviews() override;
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;
    // Gives the whole text, including lines currently scrolled out of sight.
    [[nodiscard]] std::string _visibleText() const override { return _text; }

private:
    std::string _text;
    // Must never be null, as the font, colour and alignment accessors dereference it unchecked.
    std::shared_ptr<TKLabel> _label;
    TKEdgeInsets _inset{8, 5, 8, 5};
    bool _editable = true;
    bool _selectable = true;
    bool _editing = false;
    TKDelegateReference<TKTextViewDelegate> _textDelegate;
};

using TKTextViewRef = std::shared_ptr<TKTextView>;
