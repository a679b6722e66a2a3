#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class TKView;

// Typed text as the driver sends it: "\b" deletes the character before the caret (the end of
// the text), "\n" is the return key, anything else is inserted. Each change is offered to
// `shouldChange(location, length, replacement)` first; `returnKey` runs for "\n".
// Answers whether the text changed.
bool TKApplyTypedText(std::string& text, std::string_view typed,
    const std::function<bool(size_t, size_t, const std::string&)>& shouldChange,
    const std::function<void()>& returnKey);

// Shows `inputView` where the keyboard would be in `host`'s window (bottom edge), or takes it
// away.
void TKShowInputView(const std::shared_ptr<TKView>& host, const std::shared_ptr<TKView>& inputView, bool show);
