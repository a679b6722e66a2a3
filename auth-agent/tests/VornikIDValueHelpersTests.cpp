/*
 * Pins down the edge cases of the small helpers for reading, building, walking and encoding
 * values. The recurring question is what happens to missing, empty or mistyped input: getters fall
 * back to the caller's default, while builders and codecs return an empty optional. The tests
 * share no state and can run in any order.
 */
#include "VornikIDValueHelpers.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(VornikIDValueHelpers, TypedGettersAcceptOnlyTheirType)
{
    const BSValue d
        = BSValue::dictionary({{"one", 1}, {"yes", true}, {"text", "7"}, {"big", int64_t(1) << 40}, {"half", 0.5}});
    // The integer 1 does not count as a boolean, and the text 7 below does not count as a number.
    EXPECT_FALSE(getBooleanValue(d, "one", false));
    EXPECT_TRUE(getBooleanValue(d, "yes", false));
    EXPECT_EQ(getInt32Value(d, "text", 9), 9);
    // 2^40 does not fit in 32 bits, so the default 9 comes back; plain truncation would have given
    // 0.
    EXPECT_EQ(getInt32Value(d, "big", 9), 9);
    EXPECT_EQ(getLongValue(d, "big", 0), int64_t(1) << 40);
    EXPECT_EQ(getLongValue(d, "half", 3), 3);
    EXPECT_DOUBLE_EQ(getDoubleValue(d, "half", 0), 0.5);
    EXPECT_EQ(getInt32Value(BSValue(), "one", 4), 4);
    EXPECT_EQ(getInt32Value(d, nullptr, 4), 4);
}

TEST(VornikIDValueHelpers, BuildersLeaveOutMissingParts)
{
    // When no pair has a value the result is absent, not an empty dictionary. A null key drops its
    // pair even if the value is present.
    EXPECT_FALSE(createDictionaryFromPairs({{"a", std::nullopt}, {"b", std::nullopt}}));
    auto d = createDictionaryFromPairs({{"a", std::nullopt}, {nullptr, BSValue(1)}, {"c", BSValue(3)}});
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, BSValue::dictionary({{"c", 3}}));
    EXPECT_FALSE(createArrayFromValues({std::nullopt}));
    EXPECT_EQ(*createArrayFromValues({BSValue(1), std::nullopt, BSValue(2)}), BSValue::array({1, 2}));

    const BSValue base = BSValue::dictionary({{"k", 1}, {"b", 2}});
    const BSValue over = BSValue::dictionary({{"k", 9}, {"o", 3}});
    // Both inputs hold k. The flag decides which one wins: false keeps 1 from the base, true takes
    // 9 from the overlay.
    EXPECT_EQ(createMergedDictionary(base, over, false)->get("k"), BSValue(1));
    EXPECT_EQ(createMergedDictionary(base, over, true)->get("k"), BSValue(9));
    EXPECT_EQ(createMergedDictionary(std::nullopt, over, true), over);
    EXPECT_FALSE(createMergedDictionary(std::nullopt, std::nullopt, true));
    EXPECT_EQ(createDictionaryWithValue(std::nullopt, "k", std::nullopt), BSValue::dictionary());
    EXPECT_FALSE(createArrayOfDictionaryKeys(BSValue::dictionary()));
}

TEST(VornikIDValueHelpers, WalkersStopEarlyAndDifferOnEmpty)
{
    // An empty array reports false but an empty set reports true, so callers cannot treat the two
    // walkers alike.
    EXPECT_FALSE(forEachArrayValue(BSValue::array(), [](const BSValue&) { return true; }));
    EXPECT_TRUE(forEachSetValue(std::vector<BSValue>{}, [](const BSValue&) { return true; }));
    int seen = 0;
    // The callback accepts 1 and refuses 2, so 3 is not visited and the walk reports false.
    EXPECT_FALSE(forEachArrayValue(BSValue::array({1, 2, 3}), [&](const BSValue& v) {
        ++seen;
        return v.int64Value() < 2;
    }));
    EXPECT_EQ(seen, 2);
    // The callback removes entries from the very dictionary being walked, so the walk must not
    // rely on its live contents; both keys still get their visit.
    BSValue changing = BSValue::dictionary({{"a", 1}, {"b", 2}});
    EXPECT_TRUE(forEachDictionaryEntry(changing, [&](const std::string& key, const BSValue&) {
        changing.remove(key);
        return true;
    }));
    EXPECT_EQ(changing.size(), 0u);
}

TEST(VornikIDValueHelpers, Base64EncodeWrapsAndFrames)
{
    EXPECT_EQ(*base64Encode(BSData{1, 2, 3}, nullptr, nullptr, 2), "AQ\nID\n");
    // 48 bytes encode to 64 characters, exactly one full line, and the closing newline makes 65.
    EXPECT_EQ(base64EncodeWrapped(BSData(48, 0))->size(), 65u);
    EXPECT_EQ(base64EncodeWrapped(BSData(48, 0))->back(), '\n');
    EXPECT_EQ(*base64Encode(BSData{}, "-----H-----\n", "-----F-----\n", 64), "-----H-----\n-----F-----\n");
    EXPECT_EQ(*base64Encode(BSData{'a'}, nullptr, nullptr, 0), "YQ==");
    EXPECT_FALSE(base64Encode(std::nullopt, nullptr, nullptr, 0));
}

TEST(VornikIDValueHelpers, Base64DecodeIsLenient)
{
    // Dereferences the result unchecked, so it suits only input that decodes.
    auto decode = [](const std::string& text) {
        return *base64DecodeBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    };
    EXPECT_EQ(decode("YQ=="), BSData{'a'});
    EXPECT_EQ(decode("YWJj"), (BSData{'a', 'b', 'c'}));
    // The newline and the asterisk are skipped, but the angle bracket ends the input; otherwise
    // the letters after it would decode too.
    EXPECT_EQ(decode("YW\nJ*j<ignored"), (BSData{'a', 'b', 'c'}));
    EXPECT_FALSE(base64DecodeBytes(nullptr, 0));
    EXPECT_FALSE(base64Decode(std::string("\xC3\xA9")));
}

TEST(VornikIDValueHelpers, StripPEMMarkers)
{
    EXPECT_EQ(*stripPEMMarkers(std::string("-----BEGIN X-----\nYWJj\n-----END X-----\n")), (BSData{'a', 'b', 'c'}));
    EXPECT_EQ(*stripPEMMarkers(std::string("YWJj")), (BSData{'a', 'b', 'c'}));
    EXPECT_FALSE(stripPEMMarkers(std::string("-----BEGIN X----------END X-----")));
}

TEST(VornikIDValueHelpers, EscapedBytesAndHex)
{
    std::ostringstream out;
    const uint8_t bytes[] = {0, '\t', '\n', '\r', 1, 'A'};
    printEscapedBytes(out, bytes, sizeof bytes);
    EXPECT_EQ(out.str(), "(null)\\t\\n\\r\\aA");
    EXPECT_EQ(createHexStringFromData(BSData{0xAB, 0x01}), "ab01");
    EXPECT_EQ(*createDataFromHexString(std::string("$ab")), (BSData{0xAB}));
    // The fifth digit has no partner and is dropped.
    EXPECT_EQ(*createDataFromHexString(std::string("AB01f")), (BSData{0xAB, 0x01}));
    EXPECT_FALSE(createDataFromHexString(std::string("zz")));
    EXPECT_EQ(copySHA256OfString(std::string("abc"))->size(), 32u);
    EXPECT_EQ(createHexStringFromData(copySHA256OfString(std::string(""))).substr(0, 8), "e3b0c442");
    // Reversal goes by character, so the two bytes of the accented letter keep their order. The
    // literal is split because b and a are hex digits and would extend the escape before them.
    EXPECT_EQ(*createReversedString(std::string("ab\xC3\xA9")),
        "\xC3\xA9"
        "ba");
}

TEST(VornikIDValueHelpers, FormatAbsoluteTime)
{
    // 2016-03-07 09:05:02 UTC.
    const double t = 1457341502.0 - 978307200.0;
    // 978307200 is the number of seconds from 1970 to 2001, the epoch these times count from.
    EXPECT_EQ(formatAbsoluteTime(0, t), "2016/03/07 09:05:02");
    EXPECT_EQ(formatAbsoluteTime(1, t), "2016years, 03months, ");
}
