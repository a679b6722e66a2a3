/*
 * Combines a text field and a Cancel button in one view and reports to a single delegate. The bar
 * has no text member of its own: text, placeholder and first-responder calls go straight to
 * `_field`, so that pointer must be set before any of them runs. The nested handler is only
 * declared here, which keeps its definition out of the header.
 */
#pragma once

#include "TKDelegateReference.h"
#include "TKTextField.h"
#include "TKView.h"

#include <memory>
#include <string>

class TKButton;
class TKSearchBar;

class TKSearchBarDelegate {
public:
    virtual ~TKSearchBarDelegate() = default;
    // The default of true means that a delegate which does not override this raises no objection
    // to editing.
    virtual bool searchBarShouldBeginEditing(TKSearchBar&) { return true; }
    virtual void searchBarTextDidBeginEditing(TKSearchBar&) { }
    virtual void searchBarTextDidEndEditing(TKSearchBar&) { }
    virtual void textDidChange(TKSearchBar&, const std::string& /*searchText*/) { }
    virtual void searchBarSearchButtonClicked(TKSearchBar&) { }
    virtual void searchBarCancelButtonClicked(TKSearchBar&) { }
};

// A search field with an optional Cancel button. Typing tells the delegate the new text;
// "\n" is the search button.
class TKSearchBar : public TKView {
public:
    explicit TKSearchBar(const TKRect& frame = TKRectMake(0, 0, 320, 44));
    ~TKSearchBar() override;

    // Returns a reference, not a copy; copy the string if it must outlive a later change of the
    // text.
    [[nodiscard]] const std::string& text() const { return _field->text(); }
    void setText(const std::string& text);
    [[nodiscard]] const std::string& placeholder() const { return _field->placeholder(); }
    void setPlaceholder(const std::string& placeholder) { _field->setPlaceholder(placeholder); }
    [[nodiscard]] bool showsCancelButton() const { return _showsCancel; }
    void setShowsCancelButton(bool shows, bool animated = false);
    [[nodiscard]] std::shared_ptr<TKSearchBarDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<TKSearchBarDelegate>& delegate) { _delegate.set(delegate); }
    // Takes a raw pointer because an object that is its own delegate cannot yet get a shared_ptr
    // to itself while its constructor runs.
    void setUnownedDelegate(TKSearchBarDelegate* self) { _delegate.setUnowned(self); }
    [[nodiscard]] const std::shared_ptr<TKTextField>& searchTextField() const { return _field; }
    [[nodiscard]] const std::shared_ptr<TKButton>& _cancelButton() const { return _cancel; }

    bool becomeFirstResponder() override { return _field->becomeFirstResponder(); }
    bool resignFirstResponder() override { return _field->resignFirstResponder(); }
    // Asks the field, since becomeFirstResponder hands that role to the field and not to the bar.
    [[nodiscard]] bool isFirstResponder() const { return _field->isFirstResponder(); }
    void layoutSubviews() override;
    void didMoveToSuperview() override;
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;
    void _cancelTapped();

private:
    class FieldHandler;
    void _install();

    std::shared_ptr<TKTextField> _field;
    std::shared_ptr<TKButton> _cancel;
    // This shared reference keeps the handler alive while the bar holds it; shared_ptr also allows
    // the incomplete type here.
    std::shared_ptr<FieldHandler> _handler;
    bool _showsCancel = false;
    TKDelegateReference<TKSearchBarDelegate> _delegate;
};

using TKSearchBarRef = std::shared_ptr<TKSearchBar>;
