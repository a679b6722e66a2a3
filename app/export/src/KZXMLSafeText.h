#pragma once

#include <string>
#include <string_view>

// Text that XML 1.0 can carry. The store holds whatever other apps and devices gave it, so
// both export documents pass every text through these before escaping it: each invalid UTF-8
// sequence and each character XML forbids (the C0 controls other than tab, line feed and
// carriage return, U+FFFE, U+FFFF) becomes U+FFFD.

// Whether `text` needs no change.
[[nodiscard]] bool KZXMLIsSafeText(std::string_view text);
// Appends `text` with every forbidden character and invalid sequence replaced.
void KZXMLAppendSafeText(std::string& out, std::string_view text);
// `text` itself when it needs no change, else its safe form, kept in `storage`.
[[nodiscard]] std::string_view KZXMLSafeText(std::string_view text, std::string& storage);
