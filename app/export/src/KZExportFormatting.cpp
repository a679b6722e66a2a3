/*
 * Converts the export's raw values into text: names for category and characteristic codes,
 * shortest decimal numbers, file names and dates with a fixed offset. The functions are
 * independent of each other and keep no state, so threads may call them at the same time. Those
 * returning an optional give none for input they do not cover, and the caller chooses the
 * substitute.
 */
#include "KZExportFormatting.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <utility>

namespace {

// `names[0]` belongs to `firstValue` and the rest follow without gaps, so a new name may only be
// inserted where its code falls.
struct ValueNames {
    int64_t typeCode;
    int64_t firstValue;
    std::initializer_list<const char*> names;
};

const ValueNames kValueNames[] = {
    {63, 0,
        {"QSCategoryValueSleepAnalysisInBed", "QSCategoryValueSleepAnalysisAsleep",
            "QSCategoryValueSleepAnalysisAwake"}},
    {64, 0, {"QSBiologicalSexNotSet", "QSBiologicalSexFemale", "QSBiologicalSexMale", "QSBiologicalSexOther"}},
    {66, 0,
        {"QSBloodTypeNotSet", "QSBloodTypeAPositive", "QSBloodTypeANegative", "QSBloodTypeBPositive",
            "QSBloodTypeBNegative", "QSBloodTypeABPositive", "QSBloodTypeABNegative", "QSBloodTypeOPositive",
            "QSBloodTypeONegative"}},
    {70, 0, {"QSCategoryValueVornikStandHourStood", "QSCategoryValueVornikStandHourIdle"}},
    {88, 0,
        {"QSFitzpatrickSkinTypeNotSet", "QSFitzpatrickSkinTypeI", "QSFitzpatrickSkinTypeII", "QSFitzpatrickSkinTypeIII",
            "QSFitzpatrickSkinTypeIV", "QSFitzpatrickSkinTypeV", "QSFitzpatrickSkinTypeVI"}},
    {91, 1,
        {"QSCategoryValueCervicalMucusQualityDry", "QSCategoryValueCervicalMucusQualitySticky",
            "QSCategoryValueCervicalMucusQualityCreamy", "QSCategoryValueCervicalMucusQualityWatery",
            "QSCategoryValueCervicalMucusQualityEggWhite"}},
    {92, 1,
        {"QSCategoryValueOvulationTestResultNegative", "QSCategoryValueOvulationTestResultPositive",
            "QSCategoryValueOvulationTestResultIndeterminate"}},
    {95, 1,
        {"QSCategoryValueMenstrualFlowUnspecified", "QSCategoryValueMenstrualFlowLight",
            "QSCategoryValueMenstrualFlowMedium", "QSCategoryValueMenstrualFlowHeavy"}},
    {96, 0, {"QSCategoryValueNotApplicable"}},
    {97, 0, {"QSCategoryValueNotApplicable"}},
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

} // namespace

// Type 91 starts at 1, so value 3 has index 2 and gives the "Creamy" name, while value 0 has index
// -1 and gives none. An unlisted type gives none as well.
std::optional<std::string> KZExportValueNameForCode(int64_t typeCode, int64_t value)
{
    for (const ValueNames& entry : kValueNames) {
        if (entry.typeCode != typeCode) {
            continue;
        }
        const int64_t index = value - entry.firstValue;
        if (index < 0 || index >= static_cast<int64_t>(entry.names.size())) {
            return std::nullopt;
        }
        return std::string(entry.names.begin()[index]);
    }
    return std::nullopt;
}

std::string KZExportStringFromDouble(double value)
{
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // to_chars without a format is the shortest round-trip form and ignores the C locale.
    std::array<char, 64> buffer{};
    // Picks the shorter of plain and exponent notation: 72.0 gives "72", but 100000.0 gives
    // "1e+05". The longest double needs 24 characters, so the buffer always suffices.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

// Trims blanks at both ends and replaces each unwanted byte by an underscore: " ../a b" becomes
// "_._a b". The fallback is returned unchanged, so it must already be a usable name.
std::string KZExportSafeFileName(std::string_view text, std::string_view fallback)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    std::string name;
    name.reserve(end - begin);
    for (size_t i = begin; i < end; ++i) {
        // As a signed char, the bytes of non-ASCII UTF-8 characters would be negative and count as
        // control characters.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A dot is replaced only in first place, which rules out hidden names as well as "." and
        // "..".
        const bool unsafe = c == '/' || c == '\\' || c < 0x20 || c == 0x7f || (name.empty() && c == '.');
        name.push_back(unsafe ? '_' : static_cast<char>(c));
    }
    if (name.empty()) {
        return std::string(fallback);
    }
    return name;
}

std::optional<std::string> KZExportFixedOffsetDateString(const BSDate& date, int64_t secondsFromGMT, bool compact)
{
    constexpr double referenceDateUnixSeconds = 978307200.0;
    // Rounds down, so a fraction before 1970 also belongs to the second that has begun.
    const double local = std::floor(
        date.timeIntervalSinceReferenceDate() + referenceDateUnixSeconds + static_cast<double>(secondsFromGMT));
    // Years 1583 to 9999 as Unix seconds.
    if (!(local >= -12212553600.0 && local < 253402300800.0)) {
        return std::nullopt;
    }
    const auto seconds = static_cast<int64_t>(local);
    int64_t days = seconds / 86400;
    int64_t secondOfDay = seconds % 86400;
    // Division truncates toward zero: -1 second gives day 0 and second -1, corrected to day -1 and
    // second 86399, which is 1969-12-31 23:59:59.
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year that began the March before, hence the added 1.
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    // The sign is written separately, so the magnitude is split: -19800 seconds give 330 minutes
    // and "-0530".
    const int64_t offsetMinutes = (secondsFromGMT < 0 ? -secondsFromGMT : secondsFromGMT) / 60;
    // Written digit by digit: this runs for every date of every record.
    std::string text;
    text.reserve(26);
    const auto digits = [&text](int64_t value, int width) {
        char buffer[24];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        // A number wider than its field must not give a negative count, which would turn into a
        // huge size.
        text.append(static_cast<size_t>(std::max<std::ptrdiff_t>(0, width - (end - buffer))), '0');
        text.append(buffer, end);
    };
    digits(year, 4);
    if (!compact) {
        text.push_back('-');
    }
    digits(month, 2);
    if (!compact) {
        text.push_back('-');
    }
    digits(day, 2);
    if (!compact) {
        text.push_back(' ');
    }
    digits(secondOfDay / 3600, 2);
    if (!compact) {
        text.push_back(':');
    }
    digits(secondOfDay / 60 % 60, 2);
    if (!compact) {
        text.push_back(':');
    }
    digits(secondOfDay % 60, 2);
    if (!compact) {
        text.push_back(' ');
    }
    // The reference date with an offset of 3600 ends up as "2001-01-01 01:00:00 +0100", or compact
    // as "20010101010000+0100".
    text.push_back(secondsFromGMT < 0 ? '-' : '+');
    digits(offsetMinutes / 60, 2);
    digits(offsetMinutes % 60, 2);
    return text;
}
