/*
 * Runs the SQLite wrapper against real files in a temporary directory. A plain SQLite connection
 * writes the fixture first, and the wrapper then opens it for reading, which is why an INSERT
 * through it has to fail. The tests cover bindings, the row handler's ways to stop, error
 * reporting, typed column access, the schema dump and identifier quoting.
 */
#include "JMSQLiteDatabase.h"

#include "BSTestSupport.h"
#include "JMSQLiteError.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Creates the file at the path and runs the SQL on a connection of its own, closed before the
// wrapper opens the file. It returns void because the ASSERT macros leave a function with a bare
// return.
void makeDatabase(const fs::path& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

class JMSQLiteDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Row 1 has a 16-byte blob that reads as a UUID, row 2 is NULL except for i, and row 3
        // holds a UUID as text next to a blob too short to be one.
        makeDatabase(path,
            "CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB);"
            "INSERT INTO t VALUES (1, 1.5, 'one', x'00112233445566778899AABBCCDDEEFF');"
            "INSERT INTO t VALUES (2, NULL, NULL, NULL);"
            "INSERT INTO t VALUES (3, 2.5, 'E621E1F8-C36C-495A-93FC-0C247A3E6E5F', x'01');"
            "CREATE INDEX t_i ON t(i);");
        database = std::make_shared<JMSQLiteDatabase>(path);
        BSErrorRef error;
        ASSERT_EQ(database->openForReadingWithError(&error), 0) << (error ? error->description() : "");
    }

    // Members are built in this order, and path needs directory. Destruction runs backwards, so
    // the fixture lets go of the database before the directory.
    BSTestTemporaryDirectory directory{"jm-sqlite"};
    fs::path path = directory / "test.sqlite";
    std::shared_ptr<JMSQLiteDatabase> database;
};

} // namespace

TEST_F(JMSQLiteDatabaseTest, RunsStatementsWithBindingsAndRowHandler)
{
    std::vector<int64_t> seen;
    BSErrorRef error;
    // Binding 2 to the only parameter leaves out row 1, so the handler sees 2 and 3.
    ASSERT_TRUE(database->executeSQL(
        "SELECT i FROM t WHERE i >= ? ORDER BY i", &error,
        [](JMSQLiteStatement& statement) { statement.bindInt64(1, 2); },
        [&seen](const JMSQLiteRow& row, BSErrorRef*) {
            seen.push_back(JMSQLiteColumnAsInt64(row, 0));
            return true;
        }));
    EXPECT_EQ(seen, (std::vector<int64_t>{2, 3}));
    EXPECT_FALSE(error);
}

TEST_F(JMSQLiteDatabaseTest, HandlerStopsEarlyOrFailsTheStatement)
{
    int calls = 0;
    // Returning false without setting an error ends the loop early and still counts as success:
    // one call although the table has three rows.
    EXPECT_TRUE(database->executeSQL("SELECT i FROM t", nullptr, nullptr, [&calls](const JMSQLiteRow&, BSErrorRef*) {
        ++calls;
        return false;
    }));
    EXPECT_EQ(calls, 1);

    BSErrorRef error;
    // The same false with an error set makes the whole statement fail, and the handler's own error
    // reaches the caller.
    EXPECT_FALSE(database->executeSQL("SELECT i FROM t", &error, nullptr, [](const JMSQLiteRow&, BSErrorRef* rowError) {
        *rowError = BSError::withDescription("Test", 5, "stop");
        return false;
    }));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "Test");
}

TEST_F(JMSQLiteDatabaseTest, ReportsSQLiteErrors)
{
    struct Case {
        const char* sql;
        int64_t code;
        const char* text;
    };
    const Case cases[] = {
        {"SELECT x FROM nowhere", SQLITE_ERROR, "no such table: nowhere"},
        {"INSERT INTO t (i) VALUES (4)", SQLITE_READONLY, "attempt to write a readonly database"},
    };
    for (const auto& testCase : cases) {
        BSErrorRef error;
        EXPECT_FALSE(database->executeSQL(testCase.sql, &error, nullptr, nullptr)) << testCase.sql;
        ASSERT_TRUE(error) << testCase.sql;
        EXPECT_EQ(error->domain(), JMSQLiteErrorDomain);
        // SQLite's extended result codes keep the primary code in the low byte, so the mask
        // accepts either form.
        EXPECT_EQ(error->code() & 0xff, testCase.code) << testCase.sql;
        EXPECT_EQ(error->localizedDescription(), testCase.text);
    }
    // After closing, even a statement that needs no table is refused, with the wrapper's own code
    // and not one from SQLite.
    database->close();
    BSErrorRef error;
    EXPECT_FALSE(database->executeSQL("SELECT 1", &error, nullptr, nullptr));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), JMSQLiteErrorDatabaseNotOpen);
}

TEST_F(JMSQLiteDatabaseTest, OpeningAMissingFileFailsWithoutCreatingIt)
{
    JMSQLiteDatabase missing(directory / "missing.sqlite");
    BSErrorRef error;
    EXPECT_EQ(missing.openForReadingWithError(&error), SQLITE_CANTOPEN);
    ASSERT_TRUE(error);
    EXPECT_FALSE(missing.isOpen());
    // A connection opened with SQLite's create flag would leave a new file here.
    EXPECT_FALSE(fs::exists(directory / "missing.sqlite"));
}

TEST_F(JMSQLiteDatabaseTest, ColumnReaders)
{
    std::vector<std::string> lines;
    // The column r is selected twice, at 1 and 4, to be read as a double and as a date.
    ASSERT_TRUE(database->executeSQL(
        "SELECT i, r, s, b, r FROM t ORDER BY i", nullptr, nullptr, [&lines](const JMSQLiteRow& row, BSErrorRef*) {
            const auto text = JMSQLiteColumnAsString(row, 2);
            const auto uuid = JMSQLiteColumnAsUUID(row, 3);
            // The text column is also read as a UUID: 'one' gives nothing, the text in row 3 gives
            // a value.
            const auto textUUID = JMSQLiteColumnAsUUID(row, 2);
            const auto date = JMSQLiteColumnAsDate(row, 4);
            lines.push_back(std::to_string(JMSQLiteColumnAsInt64(row, 0)) + " "
                + std::to_string(JMSQLiteColumnAsDouble(row, 1)) + " " + text.value_or("<none>") + " "
                + (uuid ? uuid->UUIDString() : "<none>") + " " + (textUUID ? textUUID->UUIDString() : "<none>") + " "
                + (date ? date->description() : "<none>") + " " + (JMSQLiteColumnIsNull(row, 1) ? "null" : "value")
                + " " + JMSQLiteColumnAsValue(row, 3).description());
            return true;
        }));
    ASSERT_EQ(lines.size(), 3u);
    // The date starts with 2001, so cutting there leaves the part before it for an exact
    // comparison. The stored 1.5 then shows up as 1.5 seconds after the start of 2001.
    EXPECT_EQ(lines[0].substr(0, lines[0].find(" 2001")), "1 1.500000 one 00112233-4455-6677-8899-AABBCCDDEEFF <none>");
    EXPECT_NE(lines[0].find("2001-01-01 00:00:01.500 +0000 value"), std::string::npos) << lines[0];
    // A NULL double prints as 0.000000 while the optional readers give nothing; only the null
    // check tells it from a stored zero.
    EXPECT_EQ(lines[1].rfind("2 0.000000 <none> <none> <none> <none> null", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind(
                  "3 2.500000 E621E1F8-C36C-495A-93FC-0C247A3E6E5F <none> E621E1F8-C36C-495A-93FC-0C247A3E6E5F", 0),
        0u)
        << lines[2];
}

TEST_F(JMSQLiteDatabaseTest, DumpsTheSchema)
{
    BSErrorRef error;
    const auto schema = database->dumpSchemaWithError(&error);
    ASSERT_TRUE(schema);
    // The dump is keyed by object name and holds tables and indexes alike, each with its CREATE
    // text without the semicolon.
    ASSERT_EQ(schema->size(), 2u);
    EXPECT_EQ(schema->at("t"), "CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB)");
    EXPECT_EQ(schema->at("t_i"), "CREATE INDEX t_i ON t(i)");
}

TEST_F(JMSQLiteDatabaseTest, DumpOfANonDatabaseFails)
{
    const fs::path garbage = directory / "garbage.sqlite";
    {
        // The inner block closes the stream, so the bytes are on file before SQLite opens it.
        std::ofstream output(garbage);
        output << std::string(8192, 'g');
    }
    JMSQLiteDatabase notADatabase(garbage);
    // SQLite does not read the header while opening, so this succeeds; the first statement finds
    // that the file is no database.
    ASSERT_EQ(notADatabase.openForReadingWithError(nullptr), 0);
    BSErrorRef error;
    EXPECT_FALSE(notADatabase.dumpSchemaWithError(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), SQLITE_NOTADB);
}

TEST(JMSQLiteQuotedIdentifier, QuotesAndDoublesInnerQuotes)
{
    EXPECT_EQ(JMSQLiteQuotedIdentifier("objects"), "\"objects\"");
    // An inner quote is doubled, so a"b stays one identifier and the text after it cannot end the
    // name.
    EXPECT_EQ(JMSQLiteQuotedIdentifier("a\"b; DROP TABLE x"), "\"a\"\"b; DROP TABLE x\"");
}
