/*
 * Fixes the exact text that values, errors, keys, messages and log lines produce, down to trailing
 * blanks. The printing tests compare whole strings or prefixes, and the logging tests cover name
 * masking, durations, queue labels and level filtering. The output must identify a key or an
 * account without spelling it out. Only the date test changes shared state, the process clock, and
 * it restores it.
 */
#include "VornikIDValuePrinting.h"

#include "BSClock.h"
#include "DQQueue.h"
#include "DQThread.h"
#include "RQXHelpers.h"
#include "VornikIDAuthenticationKeys.h"
#include "VornikIDLogging.h"

#include <gtest/gtest.h>

TEST(VornikIDValuePrinting, ContainersAndScalars)
{
    // A missing optional and a null value print differently, so a log shows which of the two it
    // was.
    EXPECT_EQ(printValue(std::optional<BSValue>()), "[ NULL ] ");
    EXPECT_EQ(printValue(BSValue()), "NULL");
    EXPECT_EQ(printValue(BSValue::array()), "( )");
    EXPECT_EQ(printValue(BSValue::dictionary()), "{  }");
    EXPECT_EQ(printValue(BSValue::dictionary({{"b", 1}, {"A", true}})), "{ \"A\"=true, \"b\"=1 }");
    EXPECT_EQ(printValue(BSValue("a\nb")), "\"a\\nb\"");
    // Data that reads as text prints quoted after the dollar sign; bytes such as 0 and 0xff switch
    // it to hex.
    EXPECT_EQ(printValue(BSValue::data(std::string_view("A\nB"))), "$\"A\\nB\"");
    EXPECT_EQ(printValue(BSValue(BSData{0, 0xff})), "$00ff");
    EXPECT_EQ(printValue(BSValue(0)), "0");
    EXPECT_EQ(printValue(BSValue(1.5)), "1.50000");
}

TEST(VornikIDValuePrinting, DatesNearNowGetAPrefix)
{
    BSClock::setControlled(1000000.0);
    // A result of 0 from rfind with start 0 means the text begins with the prefix.
    EXPECT_EQ(printValue(BSValue(BSDate(1000010.0))).rfind("10 seconds from now, ", 0), 0u);
    EXPECT_EQ(printValue(BSValue(BSDate(1000000.0 - 20))).rfind("20 seconds ago, ", 0), 0u);
    // Two hours away is too far for a prefix. 1000000 seconds after the start of 2001 is January
    // 12, 13:46:40, and 7200 more give 15:46:40.
    EXPECT_EQ(printValue(BSValue(BSDate(1000000.0 + 7200))), "2001/01/12 15:46:40");
    BSClock::useSystemClock();
}

TEST(VornikIDValuePrinting, ErrorsShowTheirName)
{
    auto error = BSError::make(YBIdentityErrorDomain, -101);
    EXPECT_EQ(
        printValue(error), "ERROR:\"YBIdentityErrorDomain\" #-101 kYBIdentityVornikIDInvalidAccountOrPasswordErr");
    EXPECT_EQ(printValue(BSError::make(YBIdentityErrorDomain, -100)),
        "ERROR:\"YBIdentityErrorDomain\" #-100 kYBIdentityVornikIDUnknownError");
}

TEST(VornikIDValuePrinting, KeysShowOnlyTypeSizeAndFingerprint)
{
    const BSData publicKey = {0x30, 0x82, 0x01, 0x0a};
    const std::string text = printKeyValue("RSA", 2048, publicKey);
    EXPECT_EQ(text.rfind("KEY:\"RSA 2048-bit SHA256:", 0), 0u) << text;
    // Looks for the hex form of the four key bytes, the way they would show up if printed as data.
    EXPECT_EQ(text.find("3082010a"), std::string::npos) << "the key's bytes must not appear";
    EXPECT_EQ(printCertificateValue(std::string("CN=a")), "CERT:\"CN=a\"  ");
    EXPECT_EQ(printTrustValue(1, {"CERT: "}), "SECTRUST:[ proceed CERTs:[CERT: ]");
}

TEST(VornikIDValuePrinting, MessageValues)
{
    EXPECT_EQ(printRQXValue(RQXValue()), "(NULL element)");
    EXPECT_EQ(printRQXValue(RQXValue::uint64(5)), "5U");
    // Array elements follow each other without a separator, while a dictionary starts with its
    // entry count.
    EXPECT_EQ(printRQXValue(RQXValue::array({RQXValue::int64(1), RQXValue::string("x")})), "[1\"x\"]");
    EXPECT_EQ(printRQXValue(RQXValue::dictionary({{"a", RQXValue::null()}})), "{1 a=null, }");
    // Message dates count nanoseconds since 1970, so this value is exactly one day.
    EXPECT_EQ(printRQXValue(RQXValue::date(86400'000'000'000)), "1970/01/02 00:00:00 ");
    EXPECT_EQ(printRQXValue(RQXErrorConnectionInvalid()), "(Error Connection invalid)");
    EXPECT_EQ(printRQXValue(RQXValue::data({0xab})), "ab");
}

TEST(VornikIDLogging, MaskedAccountNames)
{
    struct Case {
        const char* name;
        const char* masked;
    };
    // Six letters keep two at each end, but four letters are hidden completely. In the domain each
    // letter turns into one question mark and the dots stay.
    const Case cases[] = {
        {"johnny@example.com", "\"jo...ny@???????.???\""},
        {"ann@x.org", "\"???@?.???\""},
        {"abcd", "\"???\""},
        {"abcdefghij", "\"ab...ij\""},
    };
    for (const Case& c : cases) EXPECT_EQ(copyMaskedAccountName(std::string(c.name)), c.masked) << c.name;
    EXPECT_EQ(copyMaskedAccountName(std::nullopt), "NULL");
    // An entry that is not text prints as NULL instead of being skipped.
    EXPECT_EQ(printMaskedAccountNames(BSValue::array({"abcd", 3})), "(\"???\", NULL)");
}

TEST(VornikIDLogging, Durations)
{
    // From a day upwards only days and hours are printed; the remaining 61 seconds are left out.
    EXPECT_EQ(printDuration(86400 + 3600 + 61), " 1 days  1 hour ");
    EXPECT_EQ(printDuration(61), " 1 minute 1 second ");
    EXPECT_EQ(printDuration(60), " 1 minute 1 second ");
    EXPECT_EQ(printDuration(3 * 604800), "3 weeks ");
    EXPECT_EQ(printDispatchTime(1.0 / 0.0), "forever");
    EXPECT_EQ(printDispatchTime(0), "now");
    EXPECT_EQ(printStatusName(-25300), "?");
}

TEST(VornikIDLogging, LineFormat)
{
    EXPECT_EQ(VornikIDFormatLogLine(nullptr, nullptr, 7, nullptr), "SERVER - (()/ #7) main");
    auto queue = DQQueue::createSerial("client 42");
    // The line is formatted on the queue itself, because the label comes from wherever the code is
    // running.
    EXPECT_EQ(queue->sync([] { return VornikIDFormatLogLine("/a/b/File.cpp", "fn", 3, "hello"); }),
        "SERVER hello (fn()/File.cpp #3) client 42");
    std::string label;
    // A thread outside any queue has no label. The join must come before the read, since the
    // thread writes the captured string.
    DQStartThread("test.plain", [&] { label = VornikIDCurrentQueueLabel(); }).join();
    EXPECT_EQ(label, "-");
    EXPECT_TRUE(isLogLevelEnabled(5));
    EXPECT_FALSE(isLogLevelEnabled(6));
    EXPECT_EQ(logMessage(7, __FILE__, __func__, __LINE__, "dropped"), -1);
}
