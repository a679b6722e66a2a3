/*
 * Formats text from a printf-like string whose arguments are typed variants, with "@" as an extra
 * conversion for the plain text of a value. One pass copies literal text and parses each specifier
 * into a cleaned-up printf format. The conversion letter then picks the C type, the argument is
 * converted to it, and BSPrintfValue prints it. The format therefore cannot make printf read a
 * value of the wrong type.
 */
#include "BSStringWithFormat.h"

#include "BSPrintfValue.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>

namespace {

std::string plainText(const BSFormatArgument& argument)
{
    if (const auto* text = std::get_if<std::string>(&argument)) {
        return *text;
    }
    if (const auto* signedValue = std::get_if<int64_t>(&argument)) {
        return std::to_string(*signedValue);
    }
    if (const auto* unsignedValue = std::get_if<uint64_t>(&argument)) {
        return std::to_string(*unsignedValue);
    }
    // Shortest text that reads back as the same double: 2.5, 0.1, 1e+20.
    char buffer[64];
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
    // the error code needs no check. The other alternatives were handled above; std::get would
    // throw on them.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::get<double>(argument));
    return std::string(buffer, result.ptr);
}

// Converts whatever the argument holds, so a conversion that does not match its type still prints.
// A double loses its fraction (2.9 gives 2), and a string gives 0.
long long asSigned(const BSFormatArgument& argument)
{
    if (const auto* value = std::get_if<int64_t>(&argument)) {
        return *value;
    }
    if (const auto* value = std::get_if<uint64_t>(&argument)) {
        return static_cast<long long>(*value);
    }
    if (const auto* value = std::get_if<double>(&argument)) {
        return static_cast<long long>(*value);
    }
    return 0;
}

// Signed values wrap to 64 bits, so -1 under "%x" prints sixteen f digits. The direct case keeps
// values above the int64_t range out of asSigned.
unsigned long long asUnsigned(const BSFormatArgument& argument)
{
    if (const auto* value = std::get_if<uint64_t>(&argument)) {
        return *value;
    }
    return static_cast<unsigned long long>(asSigned(argument));
}

double asDouble(const BSFormatArgument& argument)
{
    if (const auto* value = std::get_if<double>(&argument)) {
        return *value;
    }
    if (const auto* value = std::get_if<int64_t>(&argument)) {
        return static_cast<double>(*value);
    }
    if (const auto* value = std::get_if<uint64_t>(&argument)) {
        return static_cast<double>(*value);
    }
    return 0.0;
}

// A conversion that printf rejects adds no text; the rest of the format is still processed.
template <typename T> std::string printfText(const std::string& specifier, T value)
{
    return BSPrintfValue(specifier, value).value_or(std::string());
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::string BSStringWithFormatArguments(std::string_view format, const std::vector<BSFormatArgument>& arguments)
{
    std::string result;
    result.reserve(format.size() + 16 * arguments.size());
    size_t nextArgument = 0;
    size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c != '%') {
            result += c;
            ++i;
            continue;
        }
        // The position of the "%" is kept so that a specifier that cannot be used is copied out as
        // written.
        const size_t start = i++;
        if (i < format.size() && format[i] == '%') {
            result += '%';
            ++i;
            continue;
        }
        // Log privacy markers ("%{public}@") do not change the text.
        if (i < format.size() && format[i] == '{') {
            const size_t close = format.find('}', i);
            // Without a closing brace i stays on "{", which is no known conversion, so "%{" is
            // copied as text.
            if (close != std::string_view::npos) {
                i = close + 1;
            }
        }
        // Optional position "n$".
        std::optional<size_t> position;
        {
            // Looks ahead with j, because digits without a "$" are a width: "%2$d" selects the
            // second argument, while in "%2d" i stays put and the 2 is read again below.
            size_t j = i;
            size_t number = 0;
            while (j < format.size() && isDigit(format[j])) {
                number = number * 10 + static_cast<size_t>(format[j] - '0');
                ++j;
            }
            if (j > i && j < format.size() && format[j] == '$' && number > 0) {
                position = number - 1;
                i = j + 1;
            }
        }
        // The format for printf is rebuilt from accepted parts only. The grouping flag "'" is read
        // but left out.
        std::string specifier = "%";
        while (i < format.size() && std::string_view("-+ #0'").find(format[i]) != std::string_view::npos) {
            if (format[i] != '\'') {
                specifier += format[i];
            }
            ++i;
        }
        while (i < format.size() && isDigit(format[i])) {
            specifier += format[i++];
        }
        if (i < format.size() && format[i] == '.') {
            specifier += format[i++];
            while (i < format.size() && isDigit(format[i])) {
                specifier += format[i++];
            }
        }
        // As the length is ignored, nothing is narrowed: 300 under "%hhd" prints 300. The "ll"
        // that matches the converted value is added below.
        while (i < format.size() && std::string_view("hlqLzjt").find(format[i]) != std::string_view::npos) {
            ++i; // length modifiers: the argument already carries its width
        }
        // The format ended inside a specifier, as in "100%", so the tail is kept literally.
        if (i >= format.size()) {
            result.append(format.substr(start));
            break;
        }
        const char conversion = format[i++];
        // An unknown conversion is copied as written and uses up no argument. This covers "*" as
        // well, so a width is never taken from the arguments.
        if (std::string_view("@diuxXoDUOfFeEgGaAscC").find(conversion) == std::string_view::npos) {
            result.append(format.substr(start, i - start));
            continue;
        }
        // A position also moves the running index: in "%2$@ %@" the second specifier takes
        // argument 3.
        const size_t index = position.value_or(nextArgument);
        nextArgument = index + 1;
        // A specifier without an argument prints nothing.
        if (index >= arguments.size()) {
            continue;
        }
        const BSFormatArgument& argument = arguments[index];
        switch (conversion) {
        // Flags, width and precision have no effect on "@"; "%s" prints the same text but honours
        // them.
        case '@': result += plainText(argument); break;
        case 'd':
        case 'i':
        case 'D': result += printfText(specifier + "lld", asSigned(argument)); break;
        case 'u':
        case 'U': result += printfText(specifier + "llu", asUnsigned(argument)); break;
        case 'x':
        case 'X':
        case 'o':
        case 'O':
            // Printf has no "O" conversion, so it becomes "o"; "x" and "X" stay apart for the case
            // of the digits.
            result += printfText(
                specifier + "ll" + static_cast<char>(conversion == 'O' ? 'o' : conversion), asUnsigned(argument));
            break;
        // The temporary string lives until the end of the full expression, so the pointer is valid
        // during the print. A precision counts bytes, not characters.
        case 's': result += printfText(specifier + "s", plainText(argument).c_str()); break;
        case 'c':
        case 'C': result += printfText(specifier + "c", static_cast<int>(asSigned(argument))); break;
        // Only the floating-point letters f, e, g and a, in either case, are left here.
        default: result += printfText(specifier + conversion, asDouble(argument)); break;
        }
    }
    return result;
}
