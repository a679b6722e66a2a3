#pragma once

#include "BSValue.h"

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Small stateless helpers over base-type values, usable from any queue. A missing argument is
// never an error: every function has a defined result for it. Containers and texts come back
// as new values owned by the caller; std::nullopt stands for none.

// Typed getters: the default for a missing dictionary or key, a value of another type, or a
// number that does not convert exactly.
[[nodiscard]] bool getBooleanValue(const BSValue& dictionary, const char* key, bool defaultValue);
[[nodiscard]] int32_t getInt32Value(const BSValue& dictionary, const char* key, int32_t defaultValue);
[[nodiscard]] int64_t getLongValue(const BSValue& dictionary, const char* key, int64_t defaultValue);
[[nodiscard]] double getDoubleValue(const BSValue& dictionary, const char* key, double defaultValue);

// Builders.
using VornikIDKeyValuePair = std::pair<const char*, std::optional<BSValue>>;
// The pairs whose key and value are both present, in order; none when no pair qualifies.
[[nodiscard]] std::optional<BSValue> createDictionaryFromPairs(std::initializer_list<VornikIDKeyValuePair> pairs);
// The present values in order; none when none is present.
[[nodiscard]] std::optional<BSValue> createArrayFromValues(std::initializer_list<std::optional<BSValue>> values);
// base + overrides; with `replace` an override wins on a shared key, without it base wins.
// One side missing: the other one; both missing: none.
[[nodiscard]] std::optional<BSValue> createMergedDictionary(
    const std::optional<BSValue>& base, const std::optional<BSValue>& overrides, bool replace);
// A copy of the dictionary (empty when none) with key set; unchanged copy when key or value is missing.
[[nodiscard]] BSValue createDictionaryWithValue(
    const std::optional<BSValue>& dictionary, const char* key, const std::optional<BSValue>& value);
[[nodiscard]] std::optional<BSValue> createArrayOfDictionaryKeys(const std::optional<BSValue>& dictionary);
[[nodiscard]] std::optional<BSValue> createDataFromUUID(const std::optional<std::array<uint8_t, 16>>& uuid);
[[nodiscard]] std::optional<BSValue> createUTF8DataFromString(const std::optional<std::string>& string);

// Walkers: the callback returns true to go on. See the functions for the empty cases.
[[nodiscard]] bool forEachArrayValue(
    const std::optional<BSValue>& array, const std::function<bool(const BSValue&)>& callback);
// Walks a copy taken before the walk, so the callback may change the dictionary it came from.
[[nodiscard]] bool forEachDictionaryEntry(
    const std::optional<BSValue>& dictionary, const std::function<bool(const std::string&, const BSValue&)>& callback);
[[nodiscard]] bool forEachSetValue(
    const std::optional<std::vector<BSValue>>& set, const std::function<bool(const BSValue&)>& callback);

// Text and data.
[[nodiscard]] std::optional<BSData> copySHA256OfString(const std::optional<std::string>& string);
[[nodiscard]] size_t utf8ByteLength(const std::string& string);
[[nodiscard]] std::optional<std::string> base64Encode(
    const std::optional<BSData>& data, const char* header, const char* footer, size_t lineLength);
[[nodiscard]] std::optional<std::string> base64EncodeWrapped(const std::optional<BSData>& data);
[[nodiscard]] std::optional<BSData> base64Decode(const std::optional<std::string>& string);
[[nodiscard]] std::optional<BSData> base64DecodeBytes(const uint8_t* bytes, size_t count);
[[nodiscard]] std::optional<BSData> stripPEMMarkers(const std::optional<std::string>& pem);
void printEscapedBytes(std::ostream& stream, const uint8_t* bytes, size_t count);

[[nodiscard]] std::string createHexString(const uint8_t* bytes, size_t count);
[[nodiscard]] std::string createHexStringFromData(const std::optional<BSData>& data);
[[nodiscard]] std::optional<BSData> createDataFromHexString(const std::optional<std::string>& text);
// The string's bytes (UTF-8 is the only encoding strings carry); empty for none.
[[nodiscard]] std::string stringToStdString(const std::optional<std::string>& string);
// The string with its UTF-16 code units reversed; none for none.
[[nodiscard]] std::optional<std::string> createReversedString(const std::optional<std::string>& string);
// Mode 0: "2016/03/07 09:05:02"; any other mode: the two leading non-zero fields with units.
[[nodiscard]] std::string formatAbsoluteTime(int mode, double absoluteTime);

// UTF-8 text as Unicode code points (malformed bytes become U+FFFD) and back.
std::u32string VornikIDUTF8ToCodePoints(const std::string& text);
std::string VornikIDCodePointsToUTF8(const std::u32string& codePoints);
