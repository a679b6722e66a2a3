#include "BSUUID.h"

#include <gtest/gtest.h>

#include <unordered_set>

TEST(BSUUID, RandomIdentifiersAreVersion4AndDistinct)
{
    std::unordered_set<BSUUID> seen;
    for (int i = 0; i < 100; ++i) {
        const BSUUID uuid;
        EXPECT_EQ(uuid.bytes()[6] >> 4, 4);
        EXPECT_EQ(uuid.bytes()[8] & 0xC0, 0x80);
        EXPECT_EQ(uuid.UUIDString()[14], '4');
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(BSUUID, StringFormRoundTrips)
{
    const auto uuid = BSUUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(uuid);
    EXPECT_EQ(uuid->UUIDString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(uuid->bytes()[0], 0xE6);
    EXPECT_EQ(BSUUID::fromString(uuid->UUIDString()), uuid);
    const BSUUID random;
    EXPECT_EQ(BSUUID::fromString(random.UUIDString()), random);
}

TEST(BSUUID, RejectsMalformedStrings)
{
    const char* inputs[] = {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5G", "E621E1F8-C36C-495A-93FC_0C247A3E6E5F",
        "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", "E621E1F-8C36C-495A-93FC-0C247A3E6E5F"};
    for (const char* input : inputs) {
        EXPECT_FALSE(BSUUID::fromString(input)) << input;
    }
}

TEST(BSUUID, Ordering)
{
    const auto low = *BSUUID::fromString("00000000-0000-4000-8000-000000000001");
    const auto high = *BSUUID::fromString("00000000-0000-4000-8000-000000000002");
    EXPECT_LT(low, high);
    EXPECT_NE(low, high);
}
