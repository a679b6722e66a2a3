#include "JMDatabaseConnection.h"

#include "BSTestSupport.h"

#include <gtest/gtest.h>

// The kept statement comes back reset and unbound; one asked for while it is in use (a read
// that nests the same statement) is a fresh one, so neither disturbs the other.
TEST(JMDatabaseConnection, CachedStatementsAreResetWhenGivenBackAndNeverShared)
{
    BSTestTemporaryDirectory directory("jm-connection");
    BSErrorRef error;
    auto connection = JMDatabaseConnection::open(
        (directory.path() / "test.sqlite").string(), JMDatabaseConnection::OpenReadWriteCreate, &error);
    ASSERT_TRUE(connection) << (error ? error->description() : "");
    ASSERT_TRUE(connection->executeSQL("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1), (2), (3);", &error));
    constexpr char sql[] = "SELECT v FROM t WHERE v >= ? ORDER BY v;";

    JMStatement* kept = nullptr;
    {
        auto first = connection->cachedStatement(sql, &error);
        ASSERT_TRUE(first);
        kept = first.get();
        first->bindInt64(1, 2);
        ASSERT_TRUE(first->step());
        EXPECT_EQ(first->columnInt64(0), 2);
        auto nested = connection->cachedStatement(sql, &error);
        ASSERT_TRUE(nested);
        EXPECT_NE(nested.get(), kept);
        nested->bindInt64(1, 3);
        ASSERT_TRUE(nested->step());
        EXPECT_EQ(nested->columnInt64(0), 3);
        ASSERT_TRUE(first->step());
        EXPECT_EQ(first->columnInt64(0), 3);
    }
    auto again = connection->cachedStatement(sql, &error);
    ASSERT_TRUE(again);
    EXPECT_EQ(again.get(), kept);
    // Unbound: NULL compares as nothing.
    EXPECT_FALSE(again->step());
    EXPECT_FALSE(connection->cachedStatement("SELECT nonsense FROM nowhere;", &error));
    EXPECT_TRUE(error);
}
