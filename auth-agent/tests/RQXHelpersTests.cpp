/*
 * Checks RQXMessage as a typed key-value store and as a carrier of errors between processes.
 * Values go in through parallel arrays or the setters and come out through typed getters, where a
 * missing key or a wrong type gives an empty result. Errors are flattened to nested dictionaries
 * by setError and rebuilt by copyError, which must keep the chain of underlying errors, limit its
 * length, and cope with dictionaries that lack a usable code.
 */
#include "RQXHelpers.h"

#include "VornikIDAuthenticationKeys.h"

#include <gtest/gtest.h>

#include <clocale>

TEST(RQXMessage, LowercasesOnlyASCIILetters)
{
    const char* keys[] = {"VornikID", "other", "plain"};
    const RQXValue values[]
        = {RQXValue::string("ISTANBUL@Example.COM"), RQXValue::string("\xC3\x89tienne"), RQXValue::string("ann")};
    RQXMessage message(keys, values, 3);
    // Whatever the locale, "I" becomes "i", never a dotless i.
    std::setlocale(LC_ALL, "tr_TR.UTF-8");
    EXPECT_EQ(message.copyLowercaseString("VornikID"), "istanbul@example.com");
    std::setlocale(LC_ALL, "C");
    // C3 89 is a capital E with acute accent in UTF-8. Both bytes lie outside ASCII, so the letter
    // stays a capital.
    EXPECT_EQ(message.copyLowercaseString("other"), "\xC3\x89tienne");
    EXPECT_EQ(message.copyLowercaseString("plain"), "ann");
    EXPECT_FALSE(message.copyLowercaseString("missing"));
}

TEST(RQXMessage, TypedValuesAndEmptiness)
{
    RQXMessage empty(RQXValue(), false);
    EXPECT_TRUE(empty.isEmpty());
    RQXMessage message;
    message.setValue("n", BSValue(5));
    message.setValue(nullptr, BSValue(5));
    // A null key must be tolerated, and an absent value must not leave an entry behind.
    message.setValue("none", std::nullopt);
    EXPECT_EQ(message.copyValue("n", BSValueTypeInteger), BSValue(5));
    // Asking for the wrong type yields nothing; the integer is not converted to text.
    EXPECT_FALSE(message.copyValue("n", BSValueTypeString));
    EXPECT_FALSE(message.object().contains("none"));
    message.setBool("success", true);
    EXPECT_TRUE(message.boolValue("success"));
}

TEST(RQXMessage, ErrorsCrossAsDictionariesWithTheirChain)
{
    auto inner = BSError::make("Inner", 2, BSValue::dictionary({{"x", 1}}));
    auto middle = BSError::withDescription("Middle", 1, "m", inner);
    // The two links differ on purpose: outer holds middle as a dictionary already, while middle
    // holds inner as an error object. Both must come out as nested dictionaries.
    auto outer = createIdentityError(-101, std::string("reason"), std::nullopt, std::nullopt,
        BSValue::dictionary({{BSUnderlyingErrorKey, middle->dictionaryRepresentation()}}), nullptr, nullptr, 12);
    RQXMessage reply;
    reply.setError(outer);
    const RQXValue& error = reply.object()["error"];
    EXPECT_EQ(error["Code"].int64Value(), -101);
    // Null function and file names are sent as a dash.
    EXPECT_EQ(error["UserInfo"]["function"].stringValue(), "-");
    EXPECT_EQ(error["UserInfo"]["file"].stringValue(), "-");
    EXPECT_EQ(error["UserInfo"]["line"].int64Value(), 12);
    EXPECT_EQ(
        error["UserInfo"][BSUnderlyingErrorKey]["UserInfo"][BSUnderlyingErrorKey]["Domain"].stringValue(), "Inner");

    auto back = reply.copyError();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->code(), -101);
    ASSERT_TRUE(back->underlyingError());
    EXPECT_EQ(back->underlyingError()->domain(), "Middle");
    ASSERT_TRUE(back->underlyingError()->underlyingError());
    EXPECT_EQ(back->underlyingError()->underlyingError()->code(), 2);
}

TEST(RQXMessage, ErrorDictionariesFromAPeerStopAtAFixedDepth)
{
    // The loop wraps this innermost error 39 times, so 40 levels arrive, with code 39 outermost.
    BSValue chain = BSValue::dictionary({{"Domain", "D"}, {"Code", 0}});
    for (int i = 1; i < 40; ++i)
        chain = BSValue::dictionary(
            {{"Domain", "D"}, {"Code", i}, {"UserInfo", BSValue::dictionary({{BSUnderlyingErrorKey, chain}})}});
    auto error = copyErrorFromDictionary(chain);
    ASSERT_TRUE(error);
    // Starts at one because the outermost error counts towards the limit too.
    int depth = 1;
    for (auto e = error; e->underlyingError(); e = e->underlyingError()) ++depth;
    EXPECT_EQ(depth, kVornikIDMaxErrorDepth);
}

TEST(RQXMessage, MalformedErrorDictionaries)
{
    EXPECT_FALSE(copyErrorFromDictionary(BSValue::dictionary({{"Domain", "D"}})));
    // A code given as text is refused, just like a missing one.
    EXPECT_FALSE(copyErrorFromDictionary(BSValue::dictionary({{"Domain", "D"}, {"Code", "1"}})));
    EXPECT_FALSE(copyErrorFromDictionary(BSValue("x")));
    RQXMessage noError;
    // Asking a message without an error for its error still gives one, so callers can read the
    // code without a null check.
    EXPECT_EQ(noError.copyError()->code(), kYBIdentityAgentCommunicationFailure);
    RQXMessage failure(RQXErrorConnectionInterrupted(), true);
    auto error = failure.copyError();
    EXPECT_EQ(error->code(), kYBIdentityAgentCommunicationFailure);
    EXPECT_EQ(error->localizedDescription(), "\"Connection interrupted\"");
}
