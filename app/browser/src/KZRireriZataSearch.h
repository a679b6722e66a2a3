#pragma once

#include "QSDataUnit.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The search of the health-data tab. Texts are compared lower-cased in the current locale and
// without diacritics.

// The text lower-cased in the current locale.
[[nodiscard]] std::string KZLowercaseInCurrentLocale(const std::string& text);
// Whether the search text, read from the start of one of the words of `text`, begins there
// (it may run on across later words).
[[nodiscard]] bool KZSearchTextMatchesWordOfText(const std::string& searchText, const std::string& text);
// Name matches first, then keyword matches, each in the order given; a data unit at most once.
[[nodiscard]] std::vector<QSDataUnitRef> KZSearchDataUnits(
    const std::vector<QSDataUnitRef>& dataUnits, const std::string& searchString);
// The byte range of the first place where the lower-cased name holds the search text
// (diacritics ignored), or none.
[[nodiscard]] std::optional<std::pair<size_t, size_t>> KZSearchMatchRange(
    const std::string& displayName, const std::string& searchString);
