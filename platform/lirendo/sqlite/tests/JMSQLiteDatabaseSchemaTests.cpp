/*
 * Checks how schema descriptions are compared, hashed and printed. Small builders make columns,
 * tables and databases, and a table of cases feeds pairs of schema maps to
 * JMSQLiteSchemaDifferences and compares the exact lines it returns. Separate tests cover what
 * that listing leaves out but isEqual notices, and the SQL-like text of each level. The last test
 * covers the words for the deletion actions.
 */
#include "JMSQLiteDatabaseSchema.h"

#include "JMSQLiteForeignKey.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

// Makes a nullable column, INTEGER unless told otherwise. Tests then change single properties, so
// a difference they see comes from that change.
JMSQLiteDatabaseColumnSchema column(const std::string& name, std::optional<std::string> type = std::string("INTEGER"))
{
    JMSQLiteDatabaseColumnSchema result;
    result.setName(name);
    result.setType(std::move(type));
    result.setNullable(true);
    return result;
}

JMSQLiteDatabaseTableSchema table(const std::string& name, std::vector<JMSQLiteDatabaseColumnSchema> columns)
{
    JMSQLiteDatabaseTableSchema result;
    result.setName(name);
    JMSQLiteDatabaseTableSchema::Columns map;
    for (auto& c : columns) {
        // Each entry is keyed by the column's own name, so key and name agree.
        map.emplace(c.name(), c);
    }
    result.setColumns(std::move(map));
    return result;
}

// Wraps tables in a schema, keyed by table name in the same way as the columns. An empty list
// gives a database without tables, which the cases use for one-sided differences.
JMSQLiteDatabaseSchema database(std::vector<JMSQLiteDatabaseTableSchema> tables)
{
    JMSQLiteDatabaseSchema result;
    JMSQLiteDatabaseSchema::Tables map;
    for (auto& t : tables) {
        map.emplace(t.name(), t);
    }
    result.setTables(std::move(map));
    return result;
}

using Schemas = std::map<std::string, JMSQLiteDatabaseSchema>;

// One database "main" with one table "samples" whose column "value" the case changes.
Schemas withValueColumn(const std::function<void(JMSQLiteDatabaseColumnSchema&)>& change)
{
    auto value = column("value", "REAL");
    // The change is applied before the column is copied into the table; a later change to the
    // local would not reach the schema.
    change(value);
    return {{"main", database({table("samples", {column("data_id"), value})})}};
}

// One comparison: two maps from database name to schema, and the lines expected from it. An empty
// list of lines means that no difference may be reported.
struct DifferenceCase {
    const char* name;
    Schemas lhs;
    Schemas rhs;
    std::vector<std::string> lines;
};

// GoogleTest finds this function by argument-dependent lookup and prints the case name when a case
// fails, instead of the raw bytes of the struct.
void PrintTo(const DifferenceCase& testCase, std::ostream* stream) { *stream << testCase.name; }

std::vector<DifferenceCase> differenceCases()
{
    // An unchanged column gives the baseline: data_id INTEGER and value REAL, both nullable, with
    // no key, default or reference. Most column cases set it against a variant with one property
    // altered, so the left and right values in the expected line show which side was changed.
    const auto same = [](JMSQLiteDatabaseColumnSchema&) {};
    const auto base = withValueColumn(same);
    return {
        {"Identical", base, base, {}},
        {"BothEmpty", {}, {}, {}},
        {"ExtraDatabases", {{"left", database({})}}, {{"right", database({})}},
            {"LHS has extra database 'left'", "RHS has extra database 'right'"}},
        {"TableOnlyOnTheRight", {{"main", database({})}}, {{"main", database({table("t", {column("a")})})}},
            {"RHS: main: extra table 't'"}},
        {"TableOnlyOnTheLeft", {{"main", database({table("t", {column("a")})})}}, {{"main", database({})}},
            {"LHS: main: extra table 't'"}},
        {"ExtraColumns", {{"main", database({table("t", {column("a"), column("b")})})}},
            {{"main", database({table("t", {column("a"), column("c")})})}},
            {"LHS: main: t: extra column 'b'", "RHS: main: t: extra column 'c'"}},
        {"Types", base, withValueColumn([](auto& c) { c.setType("TEXT"); }),
            {"main: samples: Column value types differ: REAL vs TEXT"}},
        {"MissingTypeOnBothSides", withValueColumn([](auto& c) { c.setType(std::nullopt); }),
            withValueColumn([](auto& c) { c.setType(std::nullopt); }),
            {"main: samples: Column value types differ: (null) vs (null)"}},
        {"Defaults", withValueColumn([](auto& c) { c.setDefaultValue("0"); }), base,
            {"main: samples: Column value default values differ: 0 vs (null)"}},
        {"Nullability", base, withValueColumn([](auto& c) { c.setNullable(false); }),
            {"main: samples: Column value nullability differs: 1 vs 0"}},
        {"PrimaryKey", withValueColumn([](auto& c) { c.setPrimaryKey(true); }), base,
            {"main: samples: Column value pk status differs: 1 vs 0"}},
        {"Autoincrement", base, withValueColumn([](auto& c) { c.setAutoincrement(true); }),
            {"main: samples: Column value autoincrement status differs: 0 vs 1"}},
        {"ForeignKeyTable", withValueColumn([](auto& c) {
             // All three parts are set so that the whole reference shows in the line:
             // objects(data_id) CASCADE. The other side has none and prints (null)((null)) NO
             // ACTION.
             c.setForeignKeyTargetTable("objects");
             c.setForeignKeyTargetColumn("data_id");
             c.setDeletionAction(JMSQLiteForeignKeyDeletionActionCascade);
         }),
            base,
            {"main: samples: Column value foreign key differs: objects(data_id) CASCADE vs (null)((null)) NO ACTION"}},
        {"ForeignKeyColumnAndActionAreNotCompared", withValueColumn([](auto& c) {
             // Both sides refer to objects, but one names data_id and the other uuid, and only the
             // other sets an action. No line is expected, since the listing looks at the target
             // table alone.
             c.setForeignKeyTargetTable("objects");
             c.setForeignKeyTargetColumn("data_id");
         }),
            withValueColumn([](auto& c) {
                c.setForeignKeyTargetTable("objects");
                c.setForeignKeyTargetColumn("uuid");
                c.setDeletionAction(JMSQLiteForeignKeyDeletionActionSetNull);
            }),
            {}},
        {"SeveralDifferencesInOrder", withValueColumn([](auto& c) {
             // Three properties of one column differ, which gives three separate lines: type
             // first, then nullability, then primary key.
             c.setType("TEXT");
             c.setNullable(false);
             c.setPrimaryKey(true);
         }),
            base,
            {"main: samples: Column value types differ: TEXT vs REAL",
                "main: samples: Column value nullability differs: 0 vs 1",
                "main: samples: Column value pk status differs: 1 vs 0"}},
    };
}

class JMSQLiteSchemaDifferencesTest : public ::testing::TestWithParam<DifferenceCase> { };

} // namespace

// Compares whole vectors, so the wording, the number and the order of the lines all count.
TEST_P(JMSQLiteSchemaDifferencesTest, ListsEveryDifference)
{
    const auto& testCase = GetParam();
    EXPECT_EQ(JMSQLiteSchemaDifferences(testCase.lhs, testCase.rhs), testCase.lines);
}

// The case name becomes the last part of the test name, so it has to be unique and made of letters
// and digits, without spaces.
INSTANTIATE_TEST_SUITE_P(Pairs, JMSQLiteSchemaDifferencesTest, ::testing::ValuesIn(differenceCases()),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JMSQLiteSchemaDifferences, IndicesAreNotCompared)
{
    auto left = table("t", {column("a")});
    auto right = left;
    JMSQLiteDatabaseIndexSchema index;
    index.setName("t_a");
    index.setColumns({"a"});
    // Only the copy gets an index. The listing stays empty, yet isEqual on the tables reports them
    // as different, so an empty listing does not prove that two schemas are equal.
    right.setIndices({index});
    EXPECT_TRUE(JMSQLiteSchemaDifferences({{"main", database({left})}}, {{"main", database({right})}}).empty());
    EXPECT_FALSE(left.isEqual(right));
}

TEST(JMSQLiteDatabaseSchema, IndicesDifferingOnlyInNameAreEqual)
{
    JMSQLiteDatabaseIndexSchema first;
    first.setName("one");
    first.setColumns({"a", "b"});
    auto second = first;
    // The name takes no part in equality, so it must not enter the hash either: equal objects need
    // equal hashes.
    second.setName("two");
    EXPECT_TRUE(first.isEqual(second));
    EXPECT_EQ(first.hash(), second.hash());
    auto unique = first;
    unique.setUnique(true);
    EXPECT_FALSE(first.isEqual(unique));
    auto reordered = first;
    // The same columns in another order make a different index, because the order decides which
    // searches an index can serve.
    reordered.setColumns({"b", "a"});
    EXPECT_FALSE(first.isEqual(reordered));
}

TEST(JMSQLiteDatabaseSchema, ColumnEqualityAndHashCoverEveryProperty)
{
    const auto base = column("value", "REAL");
    // Each entry alters one property of the base column. A property newly added to the class needs
    // an entry here, or leaving it out of isEqual would go unnoticed.
    const std::vector<std::function<void(JMSQLiteDatabaseColumnSchema&)>> changes{
        [](auto& c) { c.setName("other"); },
        [](auto& c) { c.setType("TEXT"); },
        [](auto& c) { c.setType(std::nullopt); },
        [](auto& c) { c.setAutoincrement(true); },
        [](auto& c) { c.setPrimaryKey(true); },
        [](auto& c) { c.setNullable(false); },
        [](auto& c) { c.setDefaultValue("1"); },
        [](auto& c) { c.setForeignKeyTargetTable("t"); },
        [](auto& c) { c.setForeignKeyTargetColumn("c"); },
        [](auto& c) { c.setDeletionAction(2); },
    };
    for (std::size_t index = 0; index < changes.size(); ++index) {
        auto changed = base;
        // Works on a fresh copy, so changes do not add up, and compares in both directions to
        // catch a one-sided check.
        changes[index](changed);
        EXPECT_FALSE(base.isEqual(changed)) << "change " << index;
        EXPECT_FALSE(changed.isEqual(base)) << "change " << index;
    }
    auto copy = base;
    EXPECT_TRUE(base.isEqual(copy));
    // Hashes are compared only for equal columns; unequal ones are allowed to collide.
    EXPECT_EQ(base.hash(), copy.hash());
}

TEST(JMSQLiteDatabaseSchema, TextForms)
{
    auto id = column("data_id");
    id.setPrimaryKey(true);
    id.setAutoincrement(true);
    id.setNullable(false);
    // The default value does not appear in the expected text below, so the description is not a
    // full definition of the column.
    id.setDefaultValue("7");
    EXPECT_EQ(id.description(), "data_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL");

    auto owner = column("owner_id");
    EXPECT_EQ(owner.description(), "owner_id INTEGER");
    // Before this the text has no REFERENCES part, as the previous check shows; with a target set,
    // the clause and its ON DELETE action are appended.
    owner.setForeignKeyTargetTable("objects");
    owner.setForeignKeyTargetColumn("data_id");
    owner.setDeletionAction(JMSQLiteForeignKeyDeletionActionCascade);
    EXPECT_EQ(owner.description(), "owner_id INTEGER REFERENCES objects(data_id) ON DELETE CASCADE");

    // The table takes copies of both columns in their final state, so their texts come back
    // unchanged inside CREATE TABLE.
    auto t = table("samples", {id, owner});
    JMSQLiteDatabaseIndexSchema index;
    index.setName("samples_owner");
    // This order is the reverse of the table's columns and must be kept in the text.
    index.setColumns({"owner_id", "data_id"});
    index.setUnique(true);
    EXPECT_EQ(index.description(), "(owner_id, data_id)");
    t.setIndices({index});
    EXPECT_EQ(t.description(),
        "CREATE TABLE samples (data_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, owner_id INTEGER REFERENCES "
        "objects(data_id) "
        "ON DELETE CASCADE); CREATE UNIQUE INDEX samples_owner on (owner_id, data_id);");

    const auto db = database({t});
    const std::string text = db.description();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // What stands between the prefix and the closing bracket is left open, and the two checks
    // below pin the first table and the final line.
    EXPECT_EQ(text.rfind("<<JMSQLiteDatabaseSchema: ", 0), 0u) << text;
    EXPECT_NE(text.find(">: \nCREATE TABLE samples ("), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\n>");
}

TEST(JMSQLiteDatabaseSchema, TablesAndDatabasesCompareByContent)
{
    // The first two are built separately, so they can be equal only by content. The third differs
    // in one column type, which has to show through table and database.
    const auto a = database({table("t", {column("a")})});
    const auto b = database({table("t", {column("a")})});
    const auto c = database({table("t", {column("a", "TEXT")})});
    EXPECT_TRUE(a.isEqual(b));
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_FALSE(a.isEqual(c));
}

TEST(JMSQLForForeignKeyDeletionAction, NamesEveryAction)
{
    EXPECT_EQ(JMSQLForForeignKeyDeletionAction(JMSQLiteForeignKeyDeletionActionNone), "NO ACTION");
    EXPECT_EQ(JMSQLForForeignKeyDeletionAction(JMSQLiteForeignKeyDeletionActionCascade), "CASCADE");
    EXPECT_EQ(JMSQLForForeignKeyDeletionAction(JMSQLiteForeignKeyDeletionActionSetNull), "SET NULL");
    EXPECT_EQ(JMSQLForForeignKeyDeletionAction(JMSQLiteForeignKeyDeletionActionRestrict), "RESTRICT");
    EXPECT_EQ(JMSQLForForeignKeyDeletionAction(JMSQLiteForeignKeyDeletionActionSetDefault), "SET DEFAULT");
    // 99 matches no table entry and takes the fallback.
    EXPECT_EQ(JMSQLForForeignKeyDeletionAction(99), "NO ACTION");
}
