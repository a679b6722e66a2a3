#pragma once

#include <cstdio>
#include <optional>
#include <string>

// Prints one value through one printf conversion that the caller put together from a parsed
// specifier (flags, width and precision digits, then the conversion that fits the value's
// type). The format is data here, so the compiler cannot check it against the value: the
// parsers of BSLog and BSStringWithFormat are what keep it sound. Nullopt when printf fails.
template <typename T> std::optional<std::string> BSPrintfValue(const std::string& format, T value)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int length = std::snprintf(nullptr, 0, format.c_str(), value);
    if (length < 0) {
        return std::nullopt;
    }
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format.c_str(), value);
#pragma GCC diagnostic pop
    text.resize(static_cast<size_t>(length));
    return text;
}
