#pragma once

#include <string>

// A person's name in parts, and the current locale's way of writing it.
struct QSPersonNameComponents {
    std::string givenName;
    std::string familyName;

    // Whether the locale writes the given name before the family name (not so in Chinese,
    // Japanese, Korean, Hungarian, Vietnamese and Mongolian).
    [[nodiscard]] static bool isGivenNameFirst();
};

enum QSPersonNameComponentsFormatterStyle : int64_t {
    QSPersonNameComponentsFormatterStyleDefault = 0,
    QSPersonNameComponentsFormatterStyleShort = 1,
    QSPersonNameComponentsFormatterStyleMedium = 2,
    QSPersonNameComponentsFormatterStyleLong = 3,
    QSPersonNameComponentsFormatterStyleAbbreviated = 4,
};

// The name written in the locale's order; the abbreviated style gives the initials. Empty parts
// are left out.
[[nodiscard]] std::string QSLocalizedStringFromPersonNameComponents(const QSPersonNameComponents& components,
    QSPersonNameComponentsFormatterStyle style = QSPersonNameComponentsFormatterStyleDefault);
