#include "BSValue.h"

#include "BSError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

namespace {

// One value of every kind, nested in both containers.
BSValue everyKind()
{
    return BSValue::dictionary({
        {"bool", true},
        {"false", false},
        {"integer", int64_t{-42}},
        {"large", std::numeric_limits<int64_t>::max()},
        {"smallest", std::numeric_limits<int64_t>::min()},
        {"zero", 0},
        {"double", 3.25},
        {"negativeDouble", -1.0e-3},
        {"string", "Blood pressure \u2013 \u00e9t\u00e9 <&> \"quoted\""},
        {"empty", ""},
        {"data", BSValue::data(std::string_view("\x00\x01\xfe\xff", 4))},
        {"emptyData", BSData{}},
        {"date", BSDate(788918400.123456789)},
        {"dateBefore2001", BSDate(-86400.0 * 365 * 20 - 0.25)},
        {"justBefore2001", BSDate(-0.5)},
        {"birth1921", BSDate::dateWithTimeIntervalSince1970(-1543622400.0)},
        {"year2200", BSDate(6311390400.75)},
        {"array", BSValue::array({1, "two", 3.5, BSValue::array(), BSValue::dictionary()})},
        {"nested", BSValue::dictionary({{"z", 1}, {"a", BSValue::array({BSDate(0.0)})}})},
    });
}

BSValue wholeSecondDates(BSValue value)
{
    // XML property lists keep dates to the second.
    for (const char* key : {"date", "dateBefore2001", "justBefore2001", "birth1921", "year2200"}) {
        value.set(key, BSDate(std::floor(value.get(key).requireDate().timeIntervalSinceReferenceDate())));
    }
    return value;
}

} // namespace

TEST(BSValue, KindsAndLenientAccessors)
{
    EXPECT_TRUE(BSValue().isNull());
    EXPECT_EQ(BSValue(true).type(), BSValueTypeBool);
    EXPECT_EQ(BSValue(7).type(), BSValueTypeInteger);
    EXPECT_EQ(BSValue(7u).type(), BSValueTypeUnsignedInteger);
    EXPECT_EQ(BSValue(1.5f).type(), BSValueTypeDouble);
    EXPECT_EQ(BSValue("x").type(), BSValueTypeString);
    EXPECT_EQ(BSValue(BSDate(1)).type(), BSValueTypeDate);

    EXPECT_EQ(BSValue("text").asInt64(), std::nullopt);
    EXPECT_EQ(BSValue(3.0).asInt64(), 3);
    EXPECT_EQ(BSValue(3.5).asInt64(), std::nullopt);
    EXPECT_EQ(BSValue(-1).asUInt64(), std::nullopt);
    EXPECT_EQ(BSValue(std::numeric_limits<uint64_t>::max()).asInt64(), std::nullopt);
    EXPECT_EQ(BSValue(2).asDouble(), 2.0);
    EXPECT_EQ(BSValue(1).asBool(), std::nullopt);
    EXPECT_EQ(BSValue(42).stringValue("fallback"), "fallback");
    EXPECT_EQ(BSValue("a").int64Value(-1), -1);
    EXPECT_EQ(BSValue().arrayPointer(), nullptr);
    EXPECT_EQ(BSValue(1).get("key"), BSValue());
    EXPECT_EQ(BSValue(1).at(0), BSValue());
}

TEST(BSValue, CheckedAccessorsThrowOnWrongKind)
{
    EXPECT_EQ(BSValue("x").requireString(), "x");
    EXPECT_THROW((void)BSValue(1).requireString(), std::invalid_argument);
    EXPECT_THROW((void)BSValue("1").requireInt64(), std::invalid_argument);
    EXPECT_THROW((void)BSValue().requireDictionary(), std::invalid_argument);
    BSValue number(5);
    EXPECT_THROW(number.set("k", 1), std::invalid_argument);
}

TEST(BSValue, DictionaryKeepsInsertionOrderAndReplacesInPlace)
{
    BSValue dictionary;
    dictionary.set("b", 1);
    dictionary.set("a", 2);
    dictionary.set("c", 3);
    dictionary.set("a", 20);
    EXPECT_EQ(dictionary.keys(), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(dictionary["a"], BSValue(20));
    EXPECT_TRUE(dictionary.get("missing").isNull());
    EXPECT_TRUE(dictionary.contains("c"));
    EXPECT_TRUE(dictionary.remove("b"));
    EXPECT_FALSE(dictionary.remove("b"));
    EXPECT_EQ(dictionary.keys(), (std::vector<std::string>{"a", "c"}));
}

TEST(BSValue, LargeDictionaryLookupsStayCorrectAcrossRemovals)
{
    BSValueDictionary dictionary;
    for (int i = 0; i < 40; ++i) {
        dictionary.set("key" + std::to_string(i), i);
    }
    for (int i = 0; i < 40; i += 3) {
        EXPECT_TRUE(dictionary.remove("key" + std::to_string(i)));
    }
    for (int i = 0; i < 40; ++i) {
        const BSValue* value = dictionary.find("key" + std::to_string(i));
        if (i % 3 == 0) {
            EXPECT_EQ(value, nullptr) << i;
        } else {
            ASSERT_NE(value, nullptr) << i;
            EXPECT_EQ(*value, BSValue(i));
        }
    }
    EXPECT_EQ(dictionary.keys().front(), "key1");
}

TEST(BSValue, EqualityAndHashing)
{
    EXPECT_EQ(BSValue(int64_t{5}), BSValue(uint64_t{5}));
    EXPECT_EQ(std::hash<BSValue>{}(BSValue(int64_t{5})), std::hash<BSValue>{}(BSValue(uint64_t{5})));
    EXPECT_NE(BSValue(1), BSValue(1.0));
    EXPECT_NE(BSValue(-1), BSValue(std::numeric_limits<uint64_t>::max()));
    EXPECT_NE(BSValue("1"), BSValue(1));

    const BSValue first = BSValue::dictionary({{"a", 1}, {"b", "x"}});
    const BSValue second = BSValue::dictionary({{"b", "x"}, {"a", 1}});
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::hash<BSValue>{}(first), std::hash<BSValue>{}(second));
    EXPECT_NE(BSValue::array({1, 2}), BSValue::array({2, 1}));

    std::unordered_set<BSValue> set{everyKind(), BSValue("a"), BSValue(0.0), BSValue(-0.0)};
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set.contains(everyKind()));
}

TEST(BSValue, DescriptionIsReadable)
{
    const BSValue value = BSValue::dictionary({
        {"name", "Ann \"A\""},
        {"age", 42},
        {"tags", BSValue::array({"a", 1.5})},
        {"none", nullptr},
        {"raw", BSValue::data(std::string_view("\x01\x02\x03\x04\x05", 5))},
    });
    EXPECT_EQ(value.description(),
        R"({"name" = "Ann \"A\""; "age" = 42; "tags" = ("a", 1.5); "none" = null; "raw" = <01020304 05>})");
    EXPECT_EQ(BSValue(0.1).description(), "0.1");
}

class BSValuePropertyListTest : public testing::TestWithParam<BSPropertyListFormat> { };

TEST_P(BSValuePropertyListTest, EveryKindSurvivesARoundTrip)
{
    const BSValue original = GetParam() == BSPropertyListXMLFormat ? wholeSecondDates(everyKind()) : everyKind();
    BSErrorRef error;
    const auto bytes = original.toPropertyList(GetParam(), &error);
    ASSERT_TRUE(bytes) << error->description();
    BSPropertyListFormat format{};
    const auto decoded = BSValue::fromPropertyList(*bytes, &error, &format);
    ASSERT_TRUE(decoded) << error->description();
    EXPECT_EQ(format, GetParam());
    EXPECT_EQ(*decoded, original) << decoded->description();
    EXPECT_EQ(decoded->keys(), original.keys());
}

TEST_P(BSValuePropertyListTest, TopLevelScalarsRoundTrip)
{
    for (const BSValue& value : {BSValue("alone"), BSValue(12), BSValue(false), BSValue(2.5), BSValue(BSDate(10.0))}) {
        const auto bytes = value.toPropertyList(GetParam());
        ASSERT_TRUE(bytes) << value.description();
        EXPECT_EQ(BSValue::fromPropertyList(*bytes), value);
    }
}

TEST_P(BSValuePropertyListTest, UnwritableValuesFailWithAnError)
{
    const BSValue unwritable[] = {
        BSValue::array({nullptr}),
        BSValue(std::numeric_limits<uint64_t>::max()),
        BSValue(BSDate(std::nan(""))),
        BSValue(std::string("a\0b", 3)),
    };
    for (const BSValue& value : unwritable) {
        BSErrorRef error;
        EXPECT_FALSE(value.toPropertyList(GetParam(), &error)) << value.description();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), BSPropertyListWriteInvalidError);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, BSValuePropertyListTest,
    testing::Values(BSPropertyListXMLFormat, BSPropertyListBinaryFormat),
    [](const auto& info) { return info.param == BSPropertyListXMLFormat ? "XML" : "Binary"; });

TEST(BSValue, XMLDatesAreReadInFullRange)
{
    const std::string_view xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<array>
	<!-- <date>1999-01-01T00:00:00Z</date> -->
	<date>1921-01-01T00:00:00Z</date>
	<date>2200-01-01T12:00:00Z</date>
	<date>2001-01-01T00:00:01.5Z</date>
	<string><![CDATA[<date>2001-01-01T00:00:00Z</date>]]></string>
</array>
</plist>)";
    BSErrorRef error;
    const auto value = BSValue::fromPropertyList(xml, &error);
    ASSERT_TRUE(value) << error->description();
    EXPECT_EQ(value->at(0), BSValue(BSDate::dateWithTimeIntervalSince1970(-1546300800.0)));
    EXPECT_EQ(value->at(1).requireDate().description(), "2200-01-01 12:00:00.000 +0000");
    EXPECT_EQ(value->at(2), BSValue(BSDate(1.5)));
    EXPECT_EQ(value->at(3), BSValue("<date>2001-01-01T00:00:00Z</date>"));
    EXPECT_EQ(value->size(), 4u);

    const auto written = BSValue::array({BSDate::dateWithTimeIntervalSince1970(-1546300800.0)})
                             .toPropertyList(BSPropertyListXMLFormat);
    ASSERT_TRUE(written);
    EXPECT_NE(
        std::string(written->begin(), written->end()).find("<date>1921-01-01T00:00:00Z</date>"), std::string::npos);
}

TEST(BSValue, CorruptPropertyListsAreRejected)
{
    const std::string_view inputs[]
        = {"", "not a plist", "<plist><dict><key>a</key></plist>", std::string_view("bplist00\x00\x01", 10)};
    for (const auto input : inputs) {
        BSErrorRef error;
        EXPECT_FALSE(BSValue::fromPropertyList(input, &error)) << input;
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), BSPropertyListReadCorruptError);
    }
}

TEST(BSValue, JSONTypedRoundTripKeepsEveryKind)
{
    BSValue original = everyKind();
    original.set("null", nullptr);
    original.set("huge", std::numeric_limits<uint64_t>::max());
    BSErrorRef error;
    const auto text = original.toJSON(BSJSONTypedValues, &error);
    ASSERT_TRUE(text) << error->description();
    const auto decoded = BSValue::fromJSON(*text, BSJSONTypedValues, &error);
    ASSERT_TRUE(decoded) << error->description();
    EXPECT_EQ(*decoded, original) << *text;
    EXPECT_EQ(decoded->keys(), original.keys());
    EXPECT_EQ(decoded->get("huge").type(), BSValueTypeUnsignedInteger);
    EXPECT_EQ(decoded->get("large").type(), BSValueTypeInteger);
}

TEST(BSValue, JSONPlainMappingOfDatesAndData)
{
    const BSValue value = BSValue::dictionary({
        {"date", BSDate::dateWithTimeIntervalSince1970(1700000000.25)},
        {"day", BSDate(0.0)},
        {"data", BSValue::data(std::string_view("hi!"))},
        {"list", BSValue::array({1, 2.5, true, nullptr})},
    });
    EXPECT_EQ(value.toJSON(),
        R"({"date":"2023-11-14T22:13:20.250Z","day":"2001-01-01T00:00:00Z","data":"aGkh","list":[1,2.5,true,null]})");
    EXPECT_EQ(BSValue::fromJSON(*value.toJSON())->get("data"), BSValue("aGkh"));
    EXPECT_EQ(BSValue(1.0).toJSON(), "1.0");
    EXPECT_EQ(BSValue::fromJSON("1.0")->type(), BSValueTypeDouble);
    EXPECT_EQ(BSValue::fromJSON("-7")->type(), BSValueTypeInteger);
}

TEST(BSValue, JSONErrors)
{
    BSErrorRef error;
    EXPECT_FALSE(BSValue::fromJSON("{\"a\": }", BSJSONOptionsNone, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), BSJSONReadCorruptError);
    EXPECT_FALSE(BSValue::fromJSON(std::string(600, '[') + std::string(600, ']'), BSJSONOptionsNone, &error));
    EXPECT_TRUE(BSValue::fromJSON(std::string(100, '[') + std::string(100, ']')));

    error = nullptr;
    EXPECT_FALSE(BSValue(std::nan("")).toJSON(BSJSONOptionsNone, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), BSJSONWriteInvalidError);
    EXPECT_FALSE(BSValue(std::string("\xff\xfe")).toJSON());
    EXPECT_FALSE(BSValue(BSDate(std::nan(""))).toJSON());
    EXPECT_FALSE(BSValue(BSDate(INFINITY)).toJSON(BSJSONTypedValues));
}

TEST(BSValue, JSONTypedObjectsWithOtherShapesStayDictionaries)
{
    const auto value
        = BSValue::fromJSON(R"({"a":{"$date":"soon"},"b":{"$data":"!!"},"c":{"$date":1,"x":2}})", BSJSONTypedValues);
    ASSERT_TRUE(value);
    EXPECT_TRUE(value->get("a").isDictionary());
    EXPECT_TRUE(value->get("b").isDictionary());
    EXPECT_TRUE(value->get("c").isDictionary());
}
