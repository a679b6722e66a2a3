#pragma once

#include "BSDate.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The enumerator name of a (type code, value) pair of a category or characteristic type, as
// the export writes it; nullopt for a pair without a name.
[[nodiscard]] std::optional<std::string> KZExportValueNameForCode(int64_t typeCode, int64_t value);

// The shortest text that reads back to exactly the same double, independent of the process
// locale ("72.5", "0.1", "1500000", "1e+22"; "nan", "inf", "-inf" for the non-finite values).
[[nodiscard]] std::string KZExportStringFromDouble(double value);

// A file name made from a localised text: path separators and control characters become
// "_", a leading dot becomes "_" (no hidden files, no "." or ".."), surrounding blanks are
// dropped; an empty result gives `fallback`.
[[nodiscard]] std::string KZExportSafeFileName(std::string_view text, std::string_view fallback);

// A date in a fixed offset from GMT on the Gregorian calendar: "yyyy-MM-dd HH:mm:ss ZZZ", or
// "yyyyMMddHHmmssZZZ" when `compact`, as a POSIX-locale date formatter writes them. nullopt
// outside the years 1583 to 9999 (before the Gregorian reform formatters switch calendars),
// where callers use a date formatter.
[[nodiscard]] std::optional<std::string> KZExportFixedOffsetDateString(
    const BSDate& date, int64_t secondsFromGMT, bool compact);
