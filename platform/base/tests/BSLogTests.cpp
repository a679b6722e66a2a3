/*
 * Verifies how log messages are rendered, which arguments are replaced by <private>, and where
 * finished entries go. Rendering is tested directly, then through a capture that records entries
 * in memory, then through an output file filtered by level. Redaction takes place before an entry
 * reaches the capture. Output file and minimum level are static settings shared by all loggers.
 */
#include "BSLog.h"

#include "BSError.h"
#include "BSLogCapture.h"
#include "BSTestSupport.h"
#include "BSValue.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
// Having a description() method is enough for an object to be printed with %@.
struct Named {
    std::string description() const { return "Named(7)"; }
};
} // namespace

TEST(BSLog, RendersAndRedacts)
{
    struct Case {
        std::string rendered;
        std::string expected;
    };
    const auto profile = std::make_shared<Named>();
    const Named* nullNamed = nullptr;
    const int anchor = 0;
    // Privacy follows the placeholder, not the argument type: %@ and %s hide their value unless
    // marked public, even the number 42, while numeric conversions show theirs unless marked
    // private. A missing argument becomes <missing>, and an unknown conversion or unclosed brace
    // is kept as text. A mismatched argument is printed in its own form. The huge width in the
    // last row has to be limited, or a single message would ask for almost a gigabyte.
    const Case cases[] = {
        {BSLog::renderArguments("user %@", std::string("Ann")), "user <private>"},
        {BSLog::renderArguments("user %{public}@", "Ann"), "user Ann"},
        {BSLog::renderArguments("user %{private}@", "Ann"), "user <private>"},
        {BSLog::renderArguments("file %s / %{public}s", "a.txt", "b.txt"), "file <private> / b.txt"},
        {BSLog::renderArguments("%d samples, %{private}d hidden", 12, 5), "12 samples, <private> hidden"},
        {BSLog::renderArguments("%lld %llu %zu %u", int64_t{-9}, uint64_t{18446744073709551615ULL}, std::size_t{3}, 4u),
            "-9 18446744073709551615 3 4"},
        {BSLog::renderArguments("%.2f|%5.1f|%e", 3.14159, 2.0, 1500.0), "3.14|  2.0|1.500000e+03"},
        {BSLog::renderArguments("%x %X %04x %o %c", 255, 255, 10, 8, 'z'), "ff FF 000a 10 z"},
        {BSLog::renderArguments("%-4d|%+d|%%", 7, 7), "7   |+7|%"},
        {BSLog::renderArguments("%{public}@ %{public}@", BSValue::array({1, "x"}), BSDate(0.0)),
            "(1, \"x\") 2001-01-01 00:00:00.000 +0000"},
        {BSLog::renderArguments("%{public}@", BSError::withDescription("D", 2, "Bad")),
            "Error Domain=D Code=2 \"Bad\" UserInfo={\"BSLocalizedDescription\" = \"Bad\"}"},
        {BSLog::renderArguments("%{public}@ %{public}@ %{public}@", profile, *profile, nullNamed),
            "Named(7) Named(7) (null)"},
        {BSLog::renderArguments("%{public}@ %@", 42, 42), "42 <private>"},
        {BSLog::renderArguments("%d and %d", 1), "1 and <missing>"},
        {BSLog::renderArguments("%d", "not a number"), "not a number"},
        {BSLog::renderArguments("%{public}s", 2.5), "2.5"},
        {BSLog::renderArguments("100%% sure, %k kept", 1), "100% sure, %k kept"},
        {BSLog::renderArguments("%{public", 1), "%{public"},
        {BSLog::renderArguments("%{public}d %{public}f", true, 1), "1 1.000000"},
        {BSLog::renderArguments("%p", static_cast<const void*>(nullptr)), BSLog::renderArguments("%p", 0)},
        {BSLog::renderArguments("%999999999d", 1).size() < 400 ? std::string("bounded") : std::string("unbounded"),
            "bounded"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rendered, c.expected);
    }
    // The address differs between runs, so the check is just that pointers are not redacted.
    EXPECT_NE(BSLog::renderArguments("%p", &anchor), "<private>");
}

TEST(BSLog, CaptureReceivesEveryLevelWithHandleFields)
{
    // Must exist before the first message, since it records what is logged during its lifetime.
    BSLogCapture capture;
    const BSLog log("com.zovida.health", "Store");
    log.debug("debug %d", 1);
    log.info("info");
    log.log("default %{public}s", "shown");
    log.error("error %@", std::string("secret"));
    log.fault("fault");

    const auto entries = capture.entries();
    // Stops the test on a wrong count, because the indexing below would read past the end.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].level, BSLogLevelDebug);
    EXPECT_EQ(entries[0].message, "debug 1");
    EXPECT_EQ(entries[2].level, BSLogLevelDefault);
    EXPECT_EQ(entries[2].message, "default shown");
    EXPECT_EQ(entries[3].level, BSLogLevelError);
    EXPECT_EQ(entries[3].message, "error <private>");
    EXPECT_EQ(entries[4].level, BSLogLevelFault);
    EXPECT_EQ(entries[4].subsystem, "com.zovida.health");
    EXPECT_EQ(entries[4].category, "Store");
    EXPECT_TRUE(capture.contains("<private>"));
    // The raw argument must not be found anywhere in the capture, which a check of the one
    // rendered message would not show.
    EXPECT_FALSE(capture.contains("secret"));
    capture.clear();
    EXPECT_TRUE(capture.messages().empty());
}

TEST(BSLog, WritesLinesAtTheThresholdToTheOutputFile)
{
    BSTestTemporaryDirectory directory;
    const auto path = directory / "log.txt";
    // Saved because the level applies to the whole process and later tests expect the old one.
    const BSLogLevel previous = BSLog::minimumLevel();
    ASSERT_TRUE(BSLog::setOutputFile(path.string()));
    BSLog::setMinimumLevel(BSLogLevelError);
    const BSLog log("com.zovida.test", "File");
    // Info ranks below the Error threshold, so this line must not reach the file.
    log.info("hidden line");
    log.error("failed with %d", 5);
    BSLog::setOutputFile("");
    BSLog::setMinimumLevel(previous);

    const std::string text = BSTestReadFile(path);
    EXPECT_EQ(text.find("hidden line"), std::string::npos);
    // Matches the line from the level onwards and leaves out what precedes it. The newline in the
    // pattern proves that the entry ends its line.
    EXPECT_NE(text.find("<Error> [com.zovida.test:File] failed with 5\n"), std::string::npos) << text;
    // The parent folder does not exist; the call reports failure and does not create it.
    EXPECT_FALSE(BSLog::setOutputFile((directory / "missing" / "log.txt").string()));
}
