/*
 * Checks how argument words become record keys, dates and typed values, how random intervals
 * spread, and which keys a client may write. The parsing tests run tables of input through one
 * helper each and need no account. The last test uses the database fixture and depends on its
 * order: create an account, collect the dirty accounts, then reset the certificate dates and look
 * for new dirty marks.
 */
#include "VornikIDPreferenceKeys.h"

#include "VornikIDDBTestSupport.h"
#include "VornikIDRecordKeys.h"

#include <vector>

TEST(VornikIDPreferenceKeys, AliasesIgnoreCaseAndUnknownTextIsItsOwnKey)
{
    const std::pair<const char*, const char*> cases[] = {
        {"DSID", "encDsId"},
        {"dsid", "encDsId"},
        {"KVORNIKIDDIRTYKEY", "Dirty"},
        {"kVornikIDAccountCreationDateKey", "CreationDate"},
        {"certificatevalidation", "LastSuccessfulValidation"},
        {"FooBar", "FooBar"},
    };
    for (const auto& [alias, key] : cases) {
        EXPECT_EQ(copyRecordKeyForAlias(alias), std::optional<std::string>(key)) << alias;
    }
    // Non-ASCII text and a null pointer give no key, whereas unknown plain text such as FooBar
    // comes back unchanged.
    EXPECT_FALSE(copyRecordKeyForAlias("caf\xc3\xa9"));
    EXPECT_FALSE(copyRecordKeyForAlias(nullptr));
}

TEST(VornikIDPreferenceKeys, DatesAreNowOrYearMonthDayHourMinuteInUTC)
{
    EXPECT_EQ(createDateFromArgument("2021/3/14 8:05"), BSDate::dateWithTimeIntervalSince1970(1615709100));
    // April 31 has to be refused, not rolled over to May 1, and words after a complete date spoil
    // the whole argument.
    const char* invalid[] = {"2021/3/14", "2021/13/1 0:00", "2021/4/31 0:00", "2021/3/14 8:05 extra", "yesterday", ""};
    for (const char* text : invalid) {
        EXPECT_FALSE(createDateFromArgument(text)) << text;
    }
    // Holding the clock still makes both readings of the current time equal. It is process-wide,
    // so it must go back to the system clock afterwards.
    BSClock::setControlled(700000000);
    EXPECT_EQ(createDateFromArgument("NoW"), BSDate::now());
    BSClock::useSystemClock();
}

TEST(VornikIDPreferenceKeys, ValueWordsBecomeTypedValues)
{
    struct Case {
        std::vector<const char*> words;
        std::optional<BSValue> value;
        int wordsUsed;
    };
    // A decimal point selects a double: 1.0 stays a double, 7 is an integer, and 1e3 is read up to
    // the e as integer 1. A flag without a following word is plain text, and a date that fails to
    // parse still uses up both words.
    const Case cases[] = {
        {{"-number", "1.0"}, BSValue(1.0), 2},
        {{"-number", "7"}, BSValue(int64_t(7)), 2},
        {{"-number", "1e3"}, BSValue(int64_t(1)), 2},
        {{"-STRING", "7"}, BSValue("7"), 2},
        {{"-date", "2021/3/14 8:05"}, BSValue(BSDate::dateWithTimeIntervalSince1970(1615709100)), 2},
        {{"-date", "soon"}, std::nullopt, 2},
        {{"kNull"}, BSValue(), 1},
        {{"-null"}, BSValue(), 1},
        {{"\"abc\""}, BSValue("abc"), 1},
        {{"\"\""}, BSValue(""), 1},
        // One double-quote character is no quoted word: it stays as it is.
        {{"\""}, BSValue("\""), 1},
        {{"-number"}, BSValue("-number"), 1},
        {{"plain", "next"}, BSValue("plain"), 1},
        {{"caf\xc3\xa9"}, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0]);
        int index = 0;
        EXPECT_EQ(createValueFromArguments(&index, int(c.words.size()), c.words.data()), c.value);
        EXPECT_EQ(index, c.wordsUsed);
    }
    // An index equal to the word count leaves nothing to read, so there is no value.
    int past = 1;
    const char* word[] = {"x"};
    EXPECT_FALSE(createValueFromArguments(&past, 1, word));
}

TEST(VornikIDPreferenceKeys, RandomValuesSpreadOverTheHalfOpenRange)
{
    // Both start at the opposite bound, so the first draw replaces them.
    double lowest = 172800, highest = 86400;
    for (int i = 0; i < 20000; ++i) {
        const double value = randomDoubleInRange(86400, 172800);
        ASSERT_GE(value, 86400);
        ASSERT_LT(value, 172800);
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    // 864 is one percent of the range, which 20000 even draws practically cannot miss at either
    // end.
    EXPECT_LT(lowest, 86400 + 864);
    EXPECT_GT(highest, 172800 - 864);
}

TEST(VornikIDPreferenceKeys, OnlyTheMetaInformationKeySetIsClientWritable)
{
    EXPECT_EQ(copyMetaInfoKeys().size(), 12u);
    EXPECT_TRUE(VornikIDIsClientWritablePreferenceKey("DefaultRelaunchInterval"));
    EXPECT_TRUE(VornikIDIsClientWritablePreferenceKey("VornikIDMetaSendServerAccountInformationItems"));
    for (const char* key :
        {"HashedPasswordRef", "CertificateReference", "CertificatePrivateKeyReference", "ServerURL", "Dirty"}) {
        EXPECT_FALSE(VornikIDIsClientWritablePreferenceKey(key)) << key;
    }
}

using VornikIDPreferenceKeysDB = VornikIDDBTest;

TEST_F(VornikIDPreferenceKeysDB, ResettingFetchDatesMakesTheCertificateStepDueWithoutMarkingDirty)
{
    start();
    ASSERT_TRUE(__VornikIDDBCreateAccount(std::string("ann"), std::nullopt, std::nullopt));
    // Collects what account creation left dirty; otherwise the last check could not tell it from a
    // mark made by the reset.
    __VornikIDDBCopyDirtyAccounts(true, true);
    ASSERT_TRUE(__VornikIDDBSetAccountValue(
        std::string("ann"), kVornikIDAccountCSRGenerationDateKey, BSValue(BSDate::now()), false));
    resetCertificateFetchDates(std::string("ann"));
    EXPECT_EQ(
        __VornikIDDBCopyAccountValue(std::string("ann"), kVornikIDAccountCSRGenerationDateKey), BSValue(BSDate()));
    EXPECT_EQ(__VornikIDDBCopyAccountValue(std::string("ann"), kVornikIDAccountCertificateNextCertificateFetchDateKey),
        BSValue(BSDate()));
    EXPECT_FALSE(__VornikIDDBCopyDirtyAccounts(false, false));
}
