#pragma once

#include "TKTextField.h"

// A text field whose caret and text selection can be turned off, for fields that a picker sets:
// the text is shown, never edited in place.
class QSCaretOptionalTextField : public TKTextField {
public:
    using TKTextField::TKTextField;

    [[nodiscard]] bool caretEnabled() const { return _caretEnabled; }
    void setCaretEnabled(bool enabled) { _caretEnabled = enabled; }
    [[nodiscard]] bool selectionEnabled() const { return _selectionEnabled; }
    void setSelectionEnabled(bool enabled) { _selectionEnabled = enabled; }

    // Typed text never reaches a field without a caret: its input view sets it.
    void insertText(const std::string_view& text) override
    {
        if (_caretEnabled) TKTextField::insertText(text);
    }

private:
    bool _caretEnabled = true;
    bool _selectionEnabled = true;
};
