/*
 * Checks how errors describe themselves, carry a cause and survive being stored. Descriptions and
 * causes live in the user info, a property-list value, so an error can be rebuilt from its domain,
 * code and serialised user info.
 */
#include "BSError.h"

#include <gtest/gtest.h>

#include <cerrno>

TEST(BSError, DescriptionFallsBackToDomainAndCode)
{
    const BSErrorRef error = BSError::make("KZStoreErrorDomain", 7);
    // With no description given, the text is built from the domain and code.
    EXPECT_EQ(error->localizedDescription(), "The operation couldn\u2019t be completed. (KZStoreErrorDomain error 7.)");
    EXPECT_TRUE(error->userInfo().isDictionary());
    EXPECT_EQ(error->underlyingError(), nullptr);
}

TEST(BSError, UnderlyingErrorTravelsInUserInfo)
{
    const BSErrorRef cause = BSError::posix(ENOENT, "/tmp/missing");
    const BSErrorRef error
        = BSError::withDescription(BSBaseErrorDomain, BSFileReadUnknownError, "Could not read the file.", cause);
    EXPECT_EQ(error->localizedDescription(), "Could not read the file.");
    ASSERT_NE(error->underlyingError(), nullptr);
    // The pointers are dereferenced because equality is by content, not by identity.
    EXPECT_EQ(*error->underlyingError(), *cause);
    EXPECT_EQ(error->underlyingError()->domain(), BSPOSIXErrorDomain);
    EXPECT_EQ(error->underlyingError()->code(), ENOENT);
    EXPECT_EQ(error->underlyingError()->userInfo().get(BSFilePathErrorKey), BSValue("/tmp/missing"));

    // User info is a plain property list, so the whole chain survives serialisation.
    const auto bytes = error->userInfo().toPropertyList(BSPropertyListBinaryFormat);
    ASSERT_TRUE(bytes);
    // The copy is built only from the parsed bytes, so equality here covers the nested cause as
    // well.
    const BSError copy(error->domain(), error->code(), *BSValue::fromPropertyList(*bytes));
    EXPECT_EQ(copy, *error);
    EXPECT_EQ(*copy.underlyingError(), *cause);
}

TEST(BSError, DescriptionForLogs)
{
    const BSErrorRef error = BSError::withDescription("D", 3, "Broken");
    EXPECT_EQ(
        error->description(), "Error Domain=D Code=3 \"Broken\" UserInfo={\"BSLocalizedDescription\" = \"Broken\"}");
    // A value that is not a dictionary gives a null error instead of an exception.
    EXPECT_EQ(BSError::fromDictionaryRepresentation(BSValue("nope")), nullptr);
}
