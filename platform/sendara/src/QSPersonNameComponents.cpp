/*
 * Joins a person's given and family name into display text, in an order chosen by the current
 * locale's language.
 */
#include "QSPersonNameComponents.h"

#include "BSLocale.h"

#include <array>
#include <string_view>

namespace {

// The first character of a UTF-8 text.
std::string firstCharacter(const std::string& text)
{
    if (text.empty()) return {};
    const auto lead = static_cast<unsigned char>(text[0]);
    // The lead byte tells the length: 0xC3 shifted right by 5 is 6, so the character has 2 bytes;
    // 0xE5 shifted by 4 is 0xE, so it has 3. substr() stops at the end of a text that is too
    // short.
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
    return text.substr(0, length);
}

} // namespace

bool QSPersonNameComponents::isGivenNameFirst()
{
    static constexpr std::array<std::string_view, 6> familyFirst = {"zh", "ja", "ko", "hu", "vi", "mn"};
    const std::string language = BSLocale::currentLocale().languageCode();
    for (auto code : familyFirst) {
        if (language == code) return false;
    }
    return true;
}

std::string QSLocalizedStringFromPersonNameComponents(
    const QSPersonNameComponents& components, QSPersonNameComponentsFormatterStyle style)
{
    const bool givenFirst = QSPersonNameComponents::isGivenNameFirst();
    std::string first = givenFirst ? components.givenName : components.familyName;
    std::string second = givenFirst ? components.familyName : components.givenName;
    if (style == QSPersonNameComponentsFormatterStyleAbbreviated) {
        return firstCharacter(first) + firstCharacter(second);
    }
    if (style == QSPersonNameComponentsFormatterStyleShort) {
        // The short form ignores the locale's order and uses the family name only when there is no
        // given name.
        return components.givenName.empty() ? components.familyName : components.givenName;
    }
    if (first.empty()) return second;
    if (second.empty()) return first;
    // Family-first scripts write the parts without a space.
    return givenFirst ? first + " " + second : first + second;
}
