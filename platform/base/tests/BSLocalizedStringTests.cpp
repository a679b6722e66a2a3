/*
 * Exercises text lookup in JSON tables, resource lookup in bundles and the expansion of
 * placeholders. Each test writes small files into temporary directories, registers these as
 * bundles and reads the texts back. Lookups without a bundle search the registered ones, so each
 * test that writes tables uses its own table name to keep others from answering. Locale override
 * and main bundle are shared state and are cleared after use.
 */
#include "BSLocalizedString.h"

#include "BSBundle.h"
#include "BSLocale.h"
#include "BSStringWithFormat.h"
#include "BSTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Missing parent folders are created first, because opening a file does not create them. The
// stream is a temporary that closes at the end of its statement, so the text is on disk when the
// function returns.
void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TEST(BSLocalizedString, LooksUpKeysAndFallsBackToTheKey)
{
    BSTestTemporaryDirectory directory;
    // The table name used in lookups is the file name without .json.
    writeFile(directory / "TestStrings-Localizable.json",
        R"({"NO_DATA": "No Data", "VALUE_UNIT_FORMAT %@ %@": "%@ %@", "ITEMS_%d": "%d items", "NUMBER": 3})");
    const auto bundle = BSBundle::registerBundle("BSLocalizedStringTests.lookup", directory.path());
    EXPECT_EQ(BSLocalizedString("NO_DATA", "TestStrings-Localizable"), "No Data");
    EXPECT_EQ(BSLocalizedString("VALUE_UNIT_FORMAT %@ %@", "TestStrings-Localizable"), "%@ %@");
    EXPECT_EQ(BSLocalizedString("MISSING_KEY", "TestStrings-Localizable"), "MISSING_KEY");
    // An unknown table behaves like a missing key and gives back the key.
    EXPECT_EQ(BSLocalizedString("NO_DATA", "NoSuchTable"), "NO_DATA");
    // Only strings are texts.
    EXPECT_EQ(BSLocalizedString("NUMBER", "TestStrings-Localizable"), "NUMBER");
    // A supplied fallback text takes precedence over the key.
    EXPECT_EQ(bundle->localizedStringForKey("MISSING_KEY", "Fallback", "TestStrings-Localizable"), "Fallback");
    EXPECT_EQ(BSLocalizedStringFromTableInBundle("NO_DATA", "TestStrings-Localizable", bundle), "No Data");
    // The looked-up text serves as the format, so the placeholder in the translation is the one
    // filled in, not the one in the key.
    EXPECT_EQ(BSStringWithFormat(BSLocalizedString("ITEMS_%d", "TestStrings-Localizable"), 4), "4 items");
}

TEST(BSLocalizedString, ResourcePathOverridesKeyByKeyAndLanguageFolderWins)
{
    BSTestTemporaryDirectory builtIn;
    BSTestTemporaryDirectory overrides;
    writeFile(builtIn / "Override-Localizable.json", R"({"A": "built-in A", "B": "built-in B"})");
    writeFile(builtIn / "de" / "Override-Localizable.json", R"({"B": "eingebautes B"})");
    // Below an override directory, each bundle has a folder carrying its registered name.
    writeFile(overrides / "BSLocalizedStringTests.override" / "Override-Localizable.json", R"({"A": "override A"})");
    const auto bundle = BSBundle::registerBundle("BSLocalizedStringTests.override", builtIn.path());
    BSLocale::setCurrentLocaleOverride("en_US");
    EXPECT_EQ(bundle->localizedStringForKey("A", "", "Override-Localizable"), "built-in A");
    {
        // The variable holds a colon-separated list, and a directory that does not exist is
        // skipped without ending the search.
        BSTestScopedEnvironment path("ZOVIDA_RESOURCE_PATH", "/nonexistent:" + overrides.path().string());
        EXPECT_EQ(bundle->localizedStringForKey("A", "", "Override-Localizable"), "override A");
        // The override file lacks B, so the built-in table still answers for it. Replacing whole
        // tables would lose this text.
        EXPECT_EQ(bundle->localizedStringForKey("B", "", "Override-Localizable"), "built-in B");
        EXPECT_EQ(bundle->resourceSearchPaths().front(), overrides / "BSLocalizedStringTests.override");
    }
    // The same table must now give German text, so a result kept from the en_US lookups may not be
    // reused. The de file has no A, which therefore comes from the table outside the language
    // folder.
    BSLocale::setCurrentLocaleOverride("de_DE");
    EXPECT_EQ(bundle->localizedStringForKey("B", "", "Override-Localizable"), "eingebautes B");
    EXPECT_EQ(bundle->localizedStringForKey("A", "", "Override-Localizable"), "built-in A");
    BSLocale::setCurrentLocaleOverride(std::nullopt);
}

TEST(BSLocalizedString, BrokenTableIsIgnored)
{
    BSTestTemporaryDirectory directory;
    // The JSON stops after the colon. Parsing fails, and the lookup ends at the key as if there
    // were no table.
    writeFile(directory / "Broken-Localizable.json", "{\"A\": ");
    const auto bundle = BSBundle::registerBundle("BSLocalizedStringTests.broken", directory.path());
    EXPECT_EQ(bundle->localizedStringForKey("A", "", "Broken-Localizable"), "A");
}

TEST(BSBundle, ResourcesAreFoundOnlyInsideTheBundle)
{
    BSTestTemporaryDirectory directory;
    writeFile(directory / "inner" / "picture.png", "png");
    // This file lies one level above the folder registered as the bundle.
    writeFile(directory / "secret.txt", "secret");
    const auto bundle = BSBundle::registerBundle("BSBundleTests.resources", directory.path() / "inner");
    EXPECT_EQ(bundle->pathForResource("picture", "png"), directory / "inner" / "picture.png");
    EXPECT_FALSE(bundle->pathForResource("picture", "jpg"));
    // The path does lead to an existing file, so the empty result comes from the check against
    // leaving the bundle, not from a missing file.
    EXPECT_FALSE(bundle->pathForResource("../secret", "txt"));
    EXPECT_EQ(BSBundle::bundleWithName("BSBundleTests.resources"), bundle);
    // Registering a known name without a path returns the existing bundle and keeps its directory.
    EXPECT_EQ(BSBundle::registerBundle("BSBundleTests.resources"), bundle);
    EXPECT_EQ(BSBundle::bundleWithName("BSBundleTests.none"), nullptr);
}

TEST(BSBundle, MainBundleIsSearchedFirst)
{
    BSTestTemporaryDirectory first;
    BSTestTemporaryDirectory second;
    writeFile(first / "Shared-Localizable.json", R"({"KEY": "from library"})");
    writeFile(second / "Shared-Localizable.json", R"({"KEY": "from application"})");
    BSBundle::registerBundle("BSBundleTests.library", first.path());
    const auto application = BSBundle::registerBundle("BSBundleTests.application", second.path());
    // Without a main bundle, the one registered first answers.
    EXPECT_EQ(BSLocalizedString("KEY", "Shared-Localizable"), "from library");
    BSBundle::setMainBundle(application);
    EXPECT_EQ(BSLocalizedString("KEY", "Shared-Localizable"), "from application");
    // The main bundle is global, and the directory behind this one disappears when the test ends.
    BSBundle::setMainBundle(nullptr);
}

TEST(BSStringWithFormat, Placeholders)
{
    struct Case {
        std::string format;
        std::vector<BSFormatArgument> arguments;
        std::string expected;
    };
    // Numbered placeholders pick arguments by position, so %2$@ takes the second and %1$@ can
    // repeat the first. A missing argument gives empty text, text under %d gives 0, and an unknown
    // conversion or a lone percent sign stays as written. Privacy marks are accepted but hide
    // nothing here, unlike in the log.
    const Case cases[] = {
        {"%@ of %@", {"3", "5"}, "3 of 5"},
        {"%2$@ %1$@", {"world", "hello"}, "hello world"},
        {"%@ %@", {int64_t{7}, 2.5}, "7 2.5"},
        {"%d%%", {int64_t{42}}, "42%"},
        {"%.1f km", {3.14159}, "3.1 km"},
        {"%03d|%-4d|%x", {int64_t{7}, int64_t{5}, uint64_t{255}}, "007|5   |ff"},
        {"%ld and %lu and %lld", {int64_t{-1}, uint64_t{2}, int64_t{3}}, "-1 and 2 and 3"},
        {"%1$@ %1$@", {"again"}, "again again"},
        {"%s/%c", {"text", int64_t{'A'}}, "text/A"},
        {"%{public}@ and %{private}@", {"open", "hidden"}, "open and hidden"},
        {"%@ %@", {"only one"}, "only one "},
        {"%d", {"not a number"}, "0"},
        {"100%", {}, "100%"},
        {"%q", {}, "%q"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BSStringWithFormatArguments(c.format, c.arguments), c.expected) << c.format;
    }
    // The variadic form wraps plain C++ values itself, so int, unsigned and float need no casts,
    // unlike the rows above.
    EXPECT_EQ(BSStringWithFormat("%@ (%@)", std::string("Jun 12"), "42"), "Jun 12 (42)");
    EXPECT_EQ(BSStringWithFormat("%d/%u/%.2f", 3, 4u, 1.0f), "3/4/1.00");
}

} // namespace
