/*
 * Exercises RQXValue by itself and through its conversions to BSValue and JSON. The conversions
 * answer something testable as false on failure, so successful results are asserted before they
 * are dereferenced. The round trips compare the final form with the starting one, which catches a
 * loss in either direction.
 */
#include "BSError.h"
#include "RQXBSValue.h"
#include "RQXError.h"
#include "RQXJSON.h"
#include "RQXWire.h"

#include <gtest/gtest.h>

TEST(RQXValue, CopiesShareButSetCopiesOnWrite)
{
    RQXValue a = RQXValue::dictionary({{"k", RQXValue::int64(1)}});
    RQXValue b = a;
    b.set("k", RQXValue::int64(2));
    b.set("n", RQXValue::null());
    EXPECT_EQ(a["k"].int64Value(), 1);
    EXPECT_EQ(b["k"].int64Value(), 2);
    EXPECT_FALSE(a.contains("n"));
    // Setting a default-constructed RQXValue removes the key, so it differs from storing
    // RQXValue::null().
    b.set("k", RQXValue());
    EXPECT_FALSE(b.contains("k"));
    EXPECT_EQ(a.int64ForKey("k"), 1);
    // The key exists but holds an integer, so asking for a string must give nothing rather than a
    // converted "1".
    EXPECT_FALSE(a.stringForKey("k"));
}

TEST(RQXValue, ErrorEventsCompareByIdentityOfTheirText)
{
    EXPECT_EQ(RQXErrorConnectionInvalid(), RQXValue::error("Connection invalid"));
    EXPECT_FALSE(RQXErrorConnectionInvalid() == RQXErrorConnectionInterrupted());
    EXPECT_EQ(RQXErrorTerminationImminent().errorDescription(), "Termination imminent");
}

TEST(RQXBSValue, PropertyListsRoundTrip)
{
    BSValue value = BSValue::dictionary({
        {"s", "text"},
        {"i", int64_t(-5)},
        {"u", uint64_t(UINT64_MAX)},
        {"d", 1.5},
        {"b", true},
        {"n", nullptr},
        {"data", BSValue::data(std::string_view("xy"))},
        {"date", BSDate(123.25)},
        {"a", BSValue::array({1, "two"})},
    });
    auto message = RQXValueCreateFromBSValue(value);
    ASSERT_TRUE(message);
    // Base seconds are shifted by 978307200 and scaled to nanoseconds: 123.25 becomes
    // 978307323250000000.
    EXPECT_EQ((*message)["date"].dateValue(), int64_t((978307200.0 + 123.25) * 1e9));
    auto back = BSValueCreateFromRQXValue(*message);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value);
}

TEST(RQXBSValue, ErrorsAndDeepValuesHaveNoBaseForm)
{
    EXPECT_FALSE(BSValueCreateFromRQXValue(RQXErrorConnectionInvalid()));
    // One error anywhere inside a container makes the whole conversion fail; it is not dropped or
    // replaced.
    EXPECT_FALSE(BSValueCreateFromRQXValue(RQXValue::dictionary({{"e", RQXErrorConnectionInvalid()}})));
    EXPECT_FALSE(BSValueCreateFromRQXValue(RQXValue()));
    BSValue deep = 1;
    for (int i = 0; i < kRQXMaxNestingDepth + 1; ++i) deep = BSValue::array({deep});
    EXPECT_FALSE(RQXValueCreateFromBSValue(deep));
}

TEST(RQXJSON, TypedObjectsRoundTrip)
{
    // Keys are in sorted order and without spaces because the output is compared with this text
    // character by character.
    const char* json
        = R"({"command":288,"data":{"$data":"AAEC"},"id":{"$uuid":"00112233-4455-6677-8899-aabbccddeeff"},)"
          R"("list":[true,null,1.5,"x"],"when":{"$date":1.5}})";
    BSErrorRef error;
    auto value = RQXValueFromJSON(json, &error);
    ASSERT_TRUE(value) << (error ? error->description() : "");
    EXPECT_EQ((*value)["command"].type(), RQXValue::Type::Int64);
    EXPECT_EQ((*value)["data"].dataValue(), (RQXValue::Bytes{0, 1, 2}));
    EXPECT_EQ((*value)["when"].dateValue(), 1'500'000'000);
    EXPECT_EQ(RQXValueToJSON(*value), json);
    EXPECT_FALSE(RQXValueFromJSON("{", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), RQXErrorDomain);
    EXPECT_EQ(error->code(), RQXErrorCodeMalformed);
    EXPECT_EQ(error->localizedDescription(), "not valid JSON");
    EXPECT_FALSE(RQXValueFromJSON(R"({"$data":"*"})"));
}
