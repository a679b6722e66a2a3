#include "BSTestSupport.h"
#include "HDDemoDataGenerator.h"
#include "JMDatabaseConnection.h"
#include "JMHealthProfile.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

std::string HDQueryText(const std::filesystem::path& profile, const std::string& sql)
{
    BSErrorRef error;
    auto connection = JMDatabaseConnection::open((profile / "rirerizb_secure.sqlite").string(), JMDatabaseConnection::OpenReadOnly, &error);
    EXPECT_TRUE(connection) << (error ? error->description() : "");
    auto statement = connection->prepare(sql, &error);
    std::string text;
    while (statement && statement->step()) {
        for (int column = 0; column < statement->columnCount(); ++column) {
            text += statement->columnText(column) + "|";
        }
        text += "\n";
    }
    return text;
}

} // namespace

TEST(HDDemoDataGenerator, FillsAProfileTheSameWayForTheSameSeed)
{
    BSTestTemporaryDirectory first;
    BSTestTemporaryDirectory second;
    const BSDate end = BSDate::dateWithTimeIntervalSince1970(1767225600); // 2026-01-01
    int64_t reported = 0;
    for (const auto* directory : {&first, &second}) {
        BSErrorRef error;
        HDDemoDataOptions options{directory->path().string(), 3, 42, end};
        ASSERT_TRUE(HDGenerateDemoData(
            options, [&](int64_t done, int64_t) { reported = done; }, &error))
            << (error ? error->description() : "");
    }
    EXPECT_EQ(reported, 3);
    const std::string sql = "SELECT hex(o.uuid), s.data_type, s.start_date, s.end_date FROM objects o JOIN samples s USING (data_id) ORDER BY o.uuid";
    EXPECT_EQ(HDQueryText(first.path(), sql), HDQueryText(second.path(), sql));
    EXPECT_EQ(HDQueryText(first.path(), "PRAGMA integrity_check"), "ok|\n");
    // Steps, heart rate, blood pressure (correlation and halves), sleep and food are there.
    const std::string types = HDQueryText(first.path(), "SELECT DISTINCT data_type FROM samples ORDER BY 1");
    for (const char* code : {"\n7|", "\n5|", "\n16|", "\n80|", "\n63|", "\n81|"}) {
        EXPECT_NE(("\n" + types).find(code), std::string::npos) << code << " in " << types;
    }
}
