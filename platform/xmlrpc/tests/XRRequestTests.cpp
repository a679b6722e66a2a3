/*
 * Pins down the exact XML that XRRequest and XREncodeValue write, and checks how XRResponse::parse
 * reads replies back or refuses them. The encoding tests compare whole strings, so a change in
 * white space, escaping or member order makes them fail. Dates on both sides come from the utc
 * helper, which itself goes through XRParseDate, so a fault in that parser would show up in the
 * encoding tests as well.
 */
#include "XRRequest.h"

#include "XRResponse.h"

#include <gtest/gtest.h>

namespace {

// Builds the compact text form and parses it. The year is padded to four digits because
// XRParseDate wants exactly four, so 999 becomes "0999". A date that does not parse records a test
// failure and yields a default BSDate, so the calling test carries on.
BSDate utc(int year, int month, int day, int hour, int minute, int second)
{
    auto date = XRParseDate([&] {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%04d%02d%02dT%02d:%02d:%02dZ", year, month, day, hour, minute, second);
        return std::string(buffer);
    }());
    EXPECT_TRUE(date.has_value());
    return date.value_or(BSDate());
}

} // namespace

TEST(XRRequest, BodyIsTheExactDocument)
{
    // The members are expected in the order given here, not sorted by name, and the name's value
    // holds an apostrophe, an ampersand and angle brackets to cover the escaping.
    XRRequest request("https://example.test/dsservices/dsxmlrpc", "com.example.Service.verb",
        BSValue::dictionary({{"protocolVersion", 101}, {"flag", true}, {"name", "O'Neil & <co>"}}));
    EXPECT_EQ(request.body(),
        "<?xml version=\"1.0\"?><methodCall><methodName>com.example.Service.verb</methodName><params><param>"
        "<value><struct>"
        "<member><name>protocolVersion</name><value><i4>101</i4></value></member>"
        "<member><name>flag</name><value><boolean>1</boolean></value></member>"
        "<member><name>name</name><value><string>O&#x27;Neil &amp; &lt;co&gt;</string></value></member>"
        "</struct></value></param></params></methodCall>");
    request.setUserAgent("Agent");
    request.setHeaderField("X-Extra", "1");
    // Header names are matched without regard to case: this call replaces the value set just
    // before instead of adding a sixth field, so the last field reads "2".
    request.setHeaderField("x-extra", "2");
    const auto fields = request.headerFields();
    ASSERT_EQ(fields.size(), 5u);
    // The length must count the bytes of the escaped body as it is sent, so it is compared with
    // the size of body() and not with a fixed number.
    EXPECT_EQ(
        fields[1], (std::pair<std::string, std::string>{"Content-Length", std::to_string(request.body().size())}));
    EXPECT_EQ(fields[3].second, "Agent");
    EXPECT_EQ(fields[4].second, "2");
}

TEST(XRRequest, ValueEncodings)
{
    // 99 of these bytes encode to 132 slashes and the last one to "/w==", 136 characters in all.
    // Lines break after 64 characters, which gives two full lines and a rest of eight, "/////w==".
    BSData hundred(100, 0xFF);
    const std::string hundredBase64Line(64, '/');
    struct Case {
        const char* name;
        BSValue value;
        std::string expected;
    };
    // Integers that do not fit a signed 32-bit i4 are expected as double, so both 5000000000 and
    // the unsigned 3000000000 (above 2147483647) change type. A whole double is written without a
    // decimal point. Text that already looks escaped is escaped again, so "&amp;" becomes
    // "&amp;amp;" and reads back unchanged. A nil member is written out as nil rather than left
    // out.
    const std::vector<Case> cases = {
        {"whole double", 1209600.0, "<value><double>1209600</double></value>"},
        {"fraction", 2.5, "<value><double>2.5</double></value>"},
        {"negative i4", -7, "<value><i4>-7</i4></value>"},
        {"beyond 32 bits", int64_t(5000000000), "<value><double>5000000000</double></value>"},
        {"unsigned beyond 32 bits", uint64_t(3000000000u), "<value><double>3000000000</double></value>"},
        {"false", false, "<value><boolean>0</boolean></value>"},
        {"entity escaped again", "&amp;\"", "<value><string>&amp;amp;&quot;</string></value>"},
        {"date", utc(2016, 3, 5, 14, 7, 9), "<value><dateTime.iso8601>20160305T14:07:09Z</dateTime.iso8601></value>"},
        {"early year", utc(999, 1, 2, 3, 4, 5),
            "<value><dateTime.iso8601>09990102T03:04:05Z</dateTime.iso8601></value>"},
        {"base64 lines", BSValue(hundred),
            "<value><base64>" + hundredBase64Line + "\r\n" + hundredBase64Line + "\r\n/////w==</base64></value>"},
        {"array with nil", BSValue::array({1, BSValue()}),
            "<value><array><data><value><i4>1</i4></value><value><nil/></value></data></array></value>"},
        {"nil member", BSValue::dictionary({{"n", BSValue()}}),
            "<value><struct><member><name>n</name><value><nil/></value></member></struct></value>"},
    };
    for (const Case& c : cases) {
        // The case name is printed on failure, since the loop would otherwise not tell which value
        // went wrong.
        EXPECT_EQ(XREncodeValue(c.value), c.expected) << c.name;
    }
}

TEST(XRResponse, ValuesMapBackToBaseTypes)
{
    // One struct covers each type the parser knows apart from i8 and nil, plus an untyped value,
    // padded strings, base64 broken over two lines, four spellings of one date, and a date that
    // cannot be read.
    const std::string body
        = "<?xml version=\"1.0\"?><methodResponse><params><param><value><struct>"
          "<member><name>i</name><value><int>42</int></value></member>"
          "<member><name>i4</name><value><i4>-3</i4></value></member>"
          "<member><name>d</name><value><double>2.5</double></value></member>"
          "<member><name>b</name><value><boolean>1</boolean></value></member>"
          "<member><name>notb</name><value><boolean>true</boolean></value></member>"
          "<member><name>s</name><value><string>\n  padded text \r\n</string></value></member>"
          "<member><name>u</name><value>  untyped\n</value></member>"
          "<member><name>data</name><value><base64>aGVs\r\nbG8=</base64></value></member>"
          "<member><name>d1</name><value><dateTime.iso8601>20160305T14:07:09Z</dateTime.iso8601></value></member>"
          "<member><name>d2</name><value><dateTime.iso8601>2016-03-05T15:07:09+01:00</dateTime.iso8601></value></"
          "member>"
          "<member><name>d3</name><value><dateTime.iso8601>20160305T14:07:09</dateTime.iso8601></value></member>"
          "<member><name>d4</name><value><dateTime.iso8601>2016-03-05T14:07:09</dateTime.iso8601></value></member>"
          "<member><name>bad</name><value><dateTime.iso8601>yesterday</dateTime.iso8601></value></member>"
          "<member><name>list</name><value><array><data><value><i4>1</i4></value><value>x</value></data></array></"
          "value></member>"
          "</struct></value></param></params></methodResponse>";
    auto response = XRResponse::parse(body);
    ASSERT_TRUE(response.has_value());
    ASSERT_FALSE(response->isFault());
    const BSValue& v = response->value();
    EXPECT_EQ(v["i"].int64Value(), 42);
    EXPECT_EQ(v["i4"].int64Value(), -3);
    EXPECT_DOUBLE_EQ(v["d"].doubleValue(), 2.5);
    EXPECT_TRUE(v["b"].boolValue());
    // The text "true" is not "1", so the parser stores a real false, and the result must be false
    // even though true is passed in here.
    EXPECT_FALSE(v["notb"].boolValue(true));
    EXPECT_EQ(v["s"].stringValue(), "padded text");
    EXPECT_EQ(v["u"].stringValue(), "untyped");
    EXPECT_EQ(v["data"], BSValue::data(std::string_view("hello")));
    // d2 is 15:07:09 at one hour ahead of UTC, so taking off the hour gives 14:07:09. d3 and d4
    // name no zone and are read as UTC, which makes all four the same instant.
    const BSValue expectedDate(utc(2016, 3, 5, 14, 7, 9));
    for (const char* key : {"d1", "d2", "d3", "d4"}) {
        EXPECT_EQ(v[key], expectedDate) << key;
    }
    // "yesterday" fails to parse, and an unreadable member is dropped from its struct while the
    // rest of the reply stays usable.
    EXPECT_FALSE(v.contains("bad"));
    // The second element has no type tag and so arrives as the string "x".
    EXPECT_EQ(v["list"], BSValue::array({1, "x"}));
}

TEST(XRResponse, FaultsAndRefusals)
{
    auto fault
        = XRResponse::parse("<methodResponse><fault><value><struct>"
                            "<member><name>faultCode</name><value><int>-20209</int></value></member>"
                            "<member><name>faultString</name><value><string>no such account</string></value></member>"
                            "</struct></value></fault></methodResponse>");
    ASSERT_TRUE(fault.has_value());
    EXPECT_TRUE(fault->isFault());
    EXPECT_EQ(fault->faultCode().int64Value(), -20209);
    EXPECT_EQ(fault->faultString().stringValue(), "no such account");

    // In order: a root other than methodResponse, a root that is never closed, a DOCTYPE that
    // declares an entity, a DOCTYPE that points to an external file, a fault whose value is not a
    // struct, and a body over the size limit. The last one has the limit's worth of spaces, so the
    // tags around them push it over.
    const std::vector<std::string> refused = {
        "<html><body>error</body></html>",
        "<methodResponse><params><param><value><i4>1</i4></value></param></params>",
        "<!DOCTYPE methodResponse [<!ENTITY x "
        "\"boom\">]><methodResponse><params><param><value>&x;</value></param></params></methodResponse>",
        "<!DOCTYPE methodResponse SYSTEM \"http://example.test/x.dtd\"><methodResponse/>",
        "<methodResponse><fault><value><i4>1</i4></value></fault></methodResponse>",
        "<methodResponse><params><param><value>" + std::string(XRResponse::kMaximumBodySize, ' ')
            + "</value></param></params></methodResponse>",
    };
    for (const auto& body : refused) {
        // Only the first 80 characters are printed on failure, which keeps the oversized body out
        // of the log.
        EXPECT_FALSE(XRResponse::parse(body).has_value()) << body.substr(0, 80);
    }
    // Each round opens three elements, so 200 rounds put 600 open elements below the three
    // wrappers, and none of them is closed.
    std::string deep = "<methodResponse><params><param>";
    for (int i = 0; i < 200; ++i) {
        deep += "<value><array><data>";
    }
    EXPECT_FALSE(XRResponse::parse(deep).has_value());
    // An empty data element has to give an empty array, not nil: the array's own closing tag
    // creates the value, whether or not elements were collected.
    auto array = XRResponse::parse(
        "<methodResponse><params><param><value><array><data/></array></value></param></params></methodResponse>");
    ASSERT_TRUE(array.has_value());
    EXPECT_TRUE(array->value().isArray());
}
