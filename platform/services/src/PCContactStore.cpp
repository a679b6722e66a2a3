/*
 * Reads the user's own contact card from a vCard file and turns it into names, birthday, phone
 * numbers and picture. The fetch method reads the file up to a size limit, has contactFromVCard
 * parse it line by line, and then, if a picture is wanted and the card has none, tries the
 * separate face picture file. A malformed birthday or picture leaves that field empty rather than
 * failing the card; errors are kept for a missing card, an unreadable file or a text without a
 * vCard.
 */
#include "PCContactStore.h"

#include "BSBase64.h"
#include "BSFileManager.h"
#include "BSOutsideText.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <sstream>

namespace {

// The card may carry its picture; the face picture alone is smaller.
constexpr uint64_t PCMaximumCardBytes = 8 * 1024 * 1024;
constexpr uint64_t PCMaximumFacePictureBytes = 4 * 1024 * 1024;
// Texts of a card are cut to what a screen shows of them.
constexpr size_t PCMaximumNameBytes = 256;
constexpr size_t PCMaximumPhoneNumberBytes = 64;
constexpr size_t PCMaximumPhoneNumbers = 16;

std::string upper(std::string text)
{
    // The characters go through unsigned char because toupper is undefined for negative values,
    // which UTF-8 bytes become where char is signed.
    std::transform(
        text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Content lines with folded continuation lines joined (RFC 6350 3.2).
std::vector<std::string> unfoldedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        // The carriage return goes first; otherwise it would end up in the middle of a joined
        // value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Just one leading blank is dropped: "FN:Ann" followed by "  Lee" joins to "FN:Ann Lee".
        // An indented first line has nothing to join and is kept as it is.
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty()) {
            lines.back() += line.substr(1);
        } else {
            lines.push_back(line);
        }
    }
    return lines;
}

std::string unescaped(const std::string& value)
{
    std::string result;
    for (size_t i = 0; i < value.size(); ++i) {
        // Reads an escape as a pair, so an escaped backslash followed by "n" gives a backslash and
        // an "n", not a line break. A lone backslash at the end is kept.
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            result += next == 'n' || next == 'N' ? '\n' : next;
        } else {
            result += value[i];
        }
    }
    return result;
}

// Splits at unescaped semicolons.
std::vector<std::string> components(const std::string& value)
{
    // Starting with one part means an empty value still gives one empty component, and "Lee;Ann;;"
    // gives four, the last two empty.
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            // The pair is copied with its backslash, so an escaped semicolon does not split;
            // unescaping has to wait until the splitting is done. For example "a\;b;c" gives "a;b"
            // and "c".
            parts.back() += value.substr(i, 2);
            ++i;
        } else if (value[i] == ';') {
            parts.emplace_back();
        } else {
            parts.back() += value[i];
        }
    }
    for (auto& part : parts) part = unescaped(part);
    return parts;
}

// "1988-05-14", "19880514", "--0514", "--05-14", with an optional time after "T".
std::optional<BSDateComponents> birthdayFromValue(std::string value)
{
    // The time has to go before digits are counted: "19880514T0600" would otherwise give twelve
    // digits and be refused.
    value = value.substr(0, value.find('T'));
    std::string digits;
    bool noYear = value.rfind("--", 0) == 0;
    for (char c : value) {
        if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    }
    BSDateComponents components;
    if (noYear && digits.size() == 4) {
        components.setMonth(std::stoll(digits.substr(0, 2)));
        components.setDay(std::stoll(digits.substr(2, 2)));
    } else if (!noYear && digits.size() == 8) {
        components.setYear(std::stoll(digits.substr(0, 4)));
        components.setMonth(std::stoll(digits.substr(4, 2)));
        components.setDay(std::stoll(digits.substr(6, 2)));
    } else {
        // Partial dates such as "1988-05", with six digits, or "---14", with two, give no
        // birthday.
        return std::nullopt;
    }
    const int64_t month = components.month();
    const int64_t day = components.day();
    // The month is checked before it indexes the table of days; 13 would read past its end.
    if (month < 1 || month > 12 || day < 1) return std::nullopt;
    // Without a year, 29 February is a birthday.
    const int64_t year = noYear ? 2000 : components.year();
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr int64_t daysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day > daysInMonth[month - 1] || (month == 2 && day == 29 && !leap)) return std::nullopt;
    if (!noYear) {
        // Nobody is born after today.
        const std::time_t now = std::time(nullptr);
        std::tm today{};
        localtime_r(&now, &today);
        // Packs a date into one number that sorts like the date: 1988, 5, 14 becomes 19880514.
        // Today, in local time, is still accepted as a birthday.
        const auto key = [](int64_t y, int64_t m, int64_t d) { return (y * 100 + m) * 100 + d; };
        if (key(year, month, day) > key(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday)) return std::nullopt;
    }
    return components;
}

BSData photoFromValue(const std::string& parameters, const std::string& value)
{
    std::string payload = value;
    // Two inline forms are taken: a "data:" URI, whose payload starts after the first comma, and a
    // plain value whose parameters name a Base64 encoding.
    if (const auto comma = value.find(','); value.rfind("data:", 0) == 0 && comma != std::string::npos) {
        if (value.substr(0, comma).find(";base64") == std::string::npos) return {};
        payload = value.substr(comma + 1);
    } else if (upper(parameters).find("ENCODING=B") == std::string::npos
        && upper(parameters).find("ENCODING=BASE64") == std::string::npos) {
        // A picture by reference (a URL) is not fetched.
        return {};
    }
    // Undecodable Base64 gives an empty picture, which leaves room for a later PHOTO line or the
    // face picture.
    auto bytes = BSBase64Decode(payload);
    return bytes ? BSData(bytes->begin(), bytes->end()) : BSData();
}

std::optional<std::string> readFile(const std::filesystem::path& path, uint64_t maximumBytes, BSErrorRef* error)
{
    return BSFileManager::defaultManager().contentsOfRegularFile(path, maximumBytes, error);
}

} // namespace

PCContactStore::PCContactStore(std::filesystem::path meCardFile, std::filesystem::path facePictureFile)
    : _meCardFile(std::move(meCardFile))
    , _facePictureFile(std::move(facePictureFile))
{
}

std::filesystem::path PCContactStore::meCardFile() const
{
    return _meCardFile ? *_meCardFile : BSFileManager::dataHomeDirectory() / "zovida" / "me.vcf";
}

std::filesystem::path PCContactStore::facePictureFile() const
{
    if (_facePictureFile) return *_facePictureFile;
    const char* home = std::getenv("HOME");
    // Without HOME the path is empty, which the fetch takes as no face picture.
    return home ? std::filesystem::path(home) / ".face" : std::filesystem::path();
}

std::optional<PCContact> PCContactStore::contactFromVCard(const std::string& text)
{
    // Stays empty until BEGIN:VCARD is met, so lines before the card are ignored and a text
    // without one yields no contact.
    std::optional<PCContact> contact;
    std::string formattedName;
    for (const std::string& line : unfoldedLines(text)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string head = line.substr(0, colon);
        const std::string value = line.substr(colon + 1);
        // A group prefix ("item1.TEL") names nothing we need.
        if (const auto dot = head.find('.'); dot != std::string::npos && dot < head.find(';'))
            head = head.substr(dot + 1);
        const auto semicolon = head.find(';');
        const std::string name = upper(head.substr(0, semicolon));
        const std::string parameters = semicolon == std::string::npos ? std::string() : head.substr(semicolon + 1);
        if (name == "BEGIN" && upper(value) == "VCARD") {
            if (contact) break; // the first card only
            contact.emplace();
        } else if (!contact) {
            continue;
        } else if (name == "END" && upper(value) == "VCARD") {
            break;
        } else if (name == "N") {
            // N lists the family name first and the given name second; the further components are
            // not used.
            const auto parts = components(value);
            contact->familyName = BSUTF8Prefix(parts.size() > 0 ? parts[0] : "", PCMaximumNameBytes);
            contact->givenName = BSUTF8Prefix(parts.size() > 1 ? parts[1] : "", PCMaximumNameBytes);
        } else if (name == "FN") {
            // Kept aside because N may come later in the card; whether it is needed is known only
            // after the loop.
            formattedName = BSUTF8Prefix(unescaped(value), PCMaximumNameBytes);
        } else if (name == "BDAY") {
            contact->birthday = birthdayFromValue(value);
        } else if (name == "PHOTO" && contact->imageData.empty()) {
            contact->imageData = photoFromValue(parameters, value);
        } else if (name == "TEL" && !value.empty() && contact->phoneNumbers.size() < PCMaximumPhoneNumbers) {
            // Once the limit is reached further numbers are dropped. The scheme of a URI value is
            // removed, so "tel:+100" is kept as "+100".
            contact->phoneNumbers.push_back(BSUTF8Prefix(
                unescaped(value.rfind("tel:", 0) == 0 ? value.substr(4) : value), PCMaximumPhoneNumberBytes));
        }
    }
    // A card with only a formatted name keeps it as the given name.
    if (contact && contact->givenName.empty() && contact->familyName.empty()) contact->givenName = formattedName;
    // A text that ends before END:VCARD still returns what was read up to there.
    return contact;
}

std::optional<PCContact> PCContactStore::unifiedMeContactWithKeysToFetch(
    const std::vector<std::string>& keys, BSErrorRef* error) const
{
    const auto file = meCardFile();
    BSErrorRef readError;
    // The file error is taken into a local first, so a card that does not exist can be reported
    // under its own code, apart from other read failures.
    auto text = readFile(file, PCMaximumCardBytes, &readError);
    if (!text) {
        if (error) {
            *error = readError->code() == ENOENT
                ? BSError::withDescription(
                    PCContactErrorDomain, PCContactErrorCodeNoMeCard, "there is no me card at " + file.string())
                : BSError::withDescription(
                    PCContactErrorDomain, PCContactErrorCodeUnreadable, readError->localizedDescription(), readError);
        }
        return std::nullopt;
    }
    auto contact = contactFromVCard(*text);
    if (!contact) {
        if (error)
            *error = BSError::withDescription(
                PCContactErrorDomain, PCContactErrorCodeUnreadable, file.string() + " holds no vCard");
        return std::nullopt;
    }
    // An empty key list asks for everything. The keys decide only about the picture; the other
    // fields are filled in either way.
    const bool wantsImage = keys.empty() || std::find(keys.begin(), keys.end(), PCContactImageDataKey) != keys.end();
    if (wantsImage && contact->imageData.empty()) {
        if (auto face = facePictureFile(); !face.empty()) {
            // The face picture is optional: a failure to read it is ignored and the contact is
            // returned without a picture.
            if (auto bytes = readFile(face, PCMaximumFacePictureBytes, nullptr))
                contact->imageData = BSData(bytes->begin(), bytes->end());
        }
    }
    if (!wantsImage) contact->imageData.clear();
    // Cleared on success, so a caller reusing its error variable does not see an earlier failure.
    if (error) *error = nullptr;
    return contact;
}
