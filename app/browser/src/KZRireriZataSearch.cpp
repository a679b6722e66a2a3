/*
 * Matches search text against names and keywords with ICU, and finds which bytes of a name
 * matched. Both sides of a comparison are lower-cased in the current locale and stripped of
 * diacritics before they meet. The word test decides which data units are results, while the range
 * search works on its own and may also match in the middle of a word. Strings come in and go out
 * as UTF-8, but positions in between count UTF-16 units.
 */
#include "KZRireriZataSearch.h"

#include "BSLocale.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>

namespace {

// Read afresh on each call because case rules depend on the locale: in Turkish, "I" lower-cases to
// a dotless "ı".
icu::Locale currentICULocale() { return icu::Locale(BSLocale::currentLocale().ICULocaleIdentifier().c_str()); }

// Removes combining marks after decomposition, so that "é" compares as "e".
icu::UnicodeString withoutDiacritics(const icu::UnicodeString& text)
{
    // The transliterator is built once and shared by all callers, so the lock keeps two threads
    // from running it at the same time.
    static std::mutex mutex;
    static std::unique_ptr<icu::Transliterator> transliterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(
            icu::Transliterator::createInstance("NFD; [:Nonspacing Mark:] Remove; NFC", UTRANS_FORWARD, status));
        // On failure the pointer stays null, and texts are then compared with their diacritics
        // still in place.
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    icu::UnicodeString result(text);
    std::lock_guard lock(mutex);
    if (transliterator) transliterator->transliterate(result);
    return result;
}

icu::UnicodeString folded(const std::string& text)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    unicode.toLower(currentICULocale());
    return withoutDiacritics(unicode);
}

// Returns UTF-16 offsets. "Heart Rate" splits at 0-5, 5-6 and 6-10; the space is dropped, giving 0
// and 6. Empty text gives no starts.
std::vector<int32_t> wordStarts(const icu::UnicodeString& text)
{
    std::vector<int32_t> starts;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(currentICULocale(), status));
    // Without a break iterator the whole text counts as one word starting at 0.
    if (U_FAILURE(status) || !words) return {0};
    words->setText(text);
    int32_t start = words->first();
    for (int32_t end = words->next(); end != icu::BreakIterator::DONE; start = end, end = words->next()) {
        // The rule status describes the segment that ends at the current boundary, so it decides
        // whether the segment from start to end is a word or just spaces and punctuation.
        if (words->getRuleStatus() != UBRK_WORD_NONE) starts.push_back(start);
    }
    return starts;
}

} // namespace

std::string KZLowercaseInCurrentLocale(const std::string& text)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    unicode.toLower(currentICULocale());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

bool KZSearchTextMatchesWordOfText(const std::string& searchText, const std::string& text)
{
    const icu::UnicodeString needle = folded(searchText);
    // Every string starts with the empty string, so an empty needle would match any text that has
    // a word.
    if (needle.isEmpty()) return false;
    icu::UnicodeString lowered = icu::UnicodeString::fromUTF8(text);
    lowered.toLower(currentICULocale());
    for (const int32_t start : wordStarts(lowered)) {
        // Offsets belong to the text with its diacritics, so stripping happens only after the cut.
        // Searching "heart r" in "Resting Heart Rate" matches at offset 8, where the rest is
        // "heart rate".
        const icu::UnicodeString rest = withoutDiacritics(lowered.tempSubString(start));
        if (rest.startsWith(needle)) return true;
    }
    return false;
}

std::vector<QSDataUnitRef> KZSearchDataUnits(
    const std::vector<QSDataUnitRef>& dataUnits, const std::string& searchString)
{
    std::vector<QSDataUnitRef> results;
    if (searchString.empty()) return results;
    // Held apart so that name matches come first even when a keyword match is met earlier in the
    // list.
    std::vector<QSDataUnitRef> keywordMatches;
    for (const auto& dataUnit : dataUnits) {
        if (KZSearchTextMatchesWordOfText(searchString, dataUnit->displayName())) {
            results.push_back(dataUnit);
            continue;
        }
        for (const auto& keyword : dataUnit->keywords()) {
            if (KZSearchTextMatchesWordOfText(searchString, keyword)) {
                keywordMatches.push_back(dataUnit);
                break;
            }
        }
    }
    results.insert(results.end(), keywordMatches.begin(), keywordMatches.end());
    return results;
}

// The pair is byte offset and byte length, not begin and end. For "Élan" with a precomposed É and
// the search "lan", the match starts at UTF-16 index 1, but É takes two bytes, so the result is
// (2, 3).
std::optional<std::pair<size_t, size_t>> KZSearchMatchRange(
    const std::string& displayName, const std::string& searchString)
{
    const icu::UnicodeString needle = folded(searchString);
    if (needle.isEmpty()) return std::nullopt;
    // Lower-cased per character, so that each character of the name keeps its own place.
    icu::UnicodeString name = icu::UnicodeString::fromUTF8(displayName);
    std::vector<std::pair<int32_t, icu::UnicodeString>> characters; // UTF-16 start in name, folded text
    // Steps by code point, so a surrogate pair stays one character and is never cut in half.
    for (int32_t i = 0; i < name.length(); i = name.moveIndex32(i, 1)) {
        const int32_t next = name.moveIndex32(i, 1);
        icu::UnicodeString piece = name.tempSubString(i, next - i);
        piece.toLower(currentICULocale());
        characters.emplace_back(i, withoutDiacritics(piece));
    }
    for (size_t first = 0; first < characters.size(); ++first) {
        icu::UnicodeString joined;
        for (size_t last = first; last < characters.size(); ++last) {
            joined += characters[last].second;
            if (joined.length() < needle.length()) {
                // Gives up on this starting character as soon as the joined text is no longer a
                // beginning of the needle.
                if (!needle.startsWith(joined)) break;
                continue;
            }
            if (!joined.startsWith(needle)) break;
            const int32_t begin = characters[first].first;
            const int32_t end = last + 1 < characters.size() ? characters[last + 1].first : name.length();
            std::string before, match;
            name.tempSubString(0, begin).toUTF8String(before);
            name.tempSubString(begin, end - begin).toUTF8String(match);
            return std::make_pair(before.size(), match.size());
        }
    }
    return std::nullopt;
}
