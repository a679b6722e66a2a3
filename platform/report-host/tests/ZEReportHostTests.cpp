/*
 * Drives ZEReportHost::run() against a real extension program and checks both the returned result
 * and what lies on disk. The fixture picks the extension's behaviour by an environment variable,
 * which the child inherits, and gives each test a work folder and an output folder whose "report"
 * subfolder receives the copies. The tests cover copying, staying inside the folders, limits and
 * failure reasons. The last ones leave the fixture out and start the extension without a host or
 * call the protocol functions directly.
 */
#include "ZEReportHost.h"

#include "BSTestSupport.h"
#include "ZEAttachmentGroup.h"
#include "ZEProtocol.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string gunzip(const fs::path& path)
{
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) {
        return {};
    }
    std::string text;
    char buffer[4096];
    int count = 0;
    while ((count = gzread(file, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(count));
    }
    gzclose(file);
    return text;
}

class ZEReportHostTest : public ::testing::Test {
protected:
    ZEReportHostResult runExtension(const std::string& mode, double timeout = 20.0, fs::path extension = {})
    {
        ZEReportHostOptions options;
        options.extensionPath = extension.empty() ? fs::path(ZE_TEST_EXTENSION) : extension;
        options.timeoutSeconds = timeout;
        return runExtension(mode, options);
    }

    // The variables must be set before run() forks and last until it returns, hence named objects
    // rather than temporaries. `report` is not made here: run() has to make it, or meets what a
    // test put there.
    ZEReportHostResult runExtension(const std::string& mode, ZEReportHostOptions options)
    {
        BSTestScopedEnvironment modeVariable("ZE_TEST_MODE", mode);
        BSTestScopedEnvironment directoryVariable("ZE_TEST_DIR", work.path().string());
        BSTestScopedEnvironment outputVariable("ZE_TEST_OUTPUT", (output.path() / "report").string());
        if (options.extensionPath.empty()) {
            options.extensionPath = ZE_TEST_EXTENSION;
        }
        options.outputDirectory = output.path() / "report";
        options.parameters.set("reason", "test");
        return ZEReportHost(options).run();
    }

    // GoogleTest builds a new fixture object for each test, so these folders are not shared
    // between tests.
    BSTestTemporaryDirectory work{"ze-work"};
    BSTestTemporaryDirectory output{"ze-output"};
};

} // namespace

TEST_F(ZEReportHostTest, CopiesItemsAndGroupsCompressingWhereAsked)
{
    const auto result = runExtension("items");
    ASSERT_TRUE(result.succeeded) << result.failureReason;
    EXPECT_EQ(result.loggingConsent, "Test consent.");
    EXPECT_TRUE(result.warnings.empty());
    ASSERT_EQ(result.files.size(), 3u);

    const fs::path report = output.path() / "report";
    const std::string log = BSTestReadFile(report / "Log.txt");
    // The "reason" parameter set by the fixture went out in the request and came back in a file
    // that was copied, which shows that the request reached the extension.
    EXPECT_NE(log.find("\"reason\" = \"test\""), std::string::npos) << log;
    EXPECT_EQ(gunzip(report / "log.txt.gz"), log);
    EXPECT_EQ(BSTestReadFile(report / "Test Group" / "inner" / "data.db"), std::string(4096, 'x'));
    EXPECT_EQ(fs::status(report).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(
        fs::status(report / "Log.txt").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// The others are copied, and the run, which did not deliver everything listed, fails.
TEST_F(ZEReportHostTest, GroupItemOutsideItsRootIsLeftOut)
{
    // The item fails the root check in _copyAttachments, so dropped() adds the one warning and
    // sets copyFailure, which run() turns into the failure reason.
    const auto result = runExtension("outside");
    EXPECT_FALSE(result.succeeded);
    EXPECT_NE(result.failureReason.find("an attachment was left out: outside its group's root"), std::string::npos)
        << result.failureReason;
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find("outside its group's root"), std::string::npos);
    EXPECT_TRUE(fs::exists(output.path() / "report" / "Test Group" / "inner" / "data.db"));
    EXPECT_FALSE(fs::exists(output.path() / "report" / "outside.txt"));
}

TEST_F(ZEReportHostTest, LinksPlantedInTheOutputAreNeverWrittenThrough)
{
    std::ofstream(work.path() / "victim.txt") << "victim";
    fs::create_directory(work.path() / "victim-folder");
    const auto result = runExtension("plant-links");
    EXPECT_EQ(BSTestReadFile(work.path() / "victim.txt"), "victim");
    EXPECT_TRUE(fs::is_empty(work.path() / "victim-folder"));
    const fs::path report = output.path() / "report";
    // The planted link still holds the name, so the copy had to move on to "Log.txt-2"; the suffix
    // follows the whole name, extension included.
    EXPECT_TRUE(fs::is_symlink(report / "Log.txt"));
    EXPECT_NE(BSTestReadFile(report / "Log.txt-2").find("\"reason\" = \"test\""), std::string::npos);
    // The group's folder name is taken by a link: the group goes into a folder of the next
    // name, as a file would, and nothing is lost.
    EXPECT_TRUE(fs::is_symlink(report / "Test Group"));
    EXPECT_EQ(BSTestReadFile(report / "Test Group-2" / "inner" / "data.db"), std::string(4096, 'x'));
    // warnings[0] is evaluated only when the expectation fails, and then there is one.
    EXPECT_TRUE(result.warnings.empty()) << result.warnings[0];
    EXPECT_TRUE(result.succeeded) << result.failureReason;
}

TEST_F(ZEReportHostTest, GroupItemThatLinksOutOfItsRootIsLeftOut)
{
    // Here the item's own path lies below the root and passes the check by name; only the
    // comparison of resolved paths turns it away.
    const auto result = runExtension("linked-item");
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find("outside its group's root"), std::string::npos) << result.warnings[0];
    EXPECT_FALSE(fs::exists(output.path() / "report" / "Test Group" / "inner" / "link.txt"));
    // The group folder comes from createDirectory and "inner" from createFile, so both ways of
    // making a folder are checked for 0700. "inner" exists only thanks to another item, as the
    // link was dropped before a file was made for it.
    EXPECT_EQ(fs::status(output.path() / "report" / "Test Group").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(output.path() / "report" / "Test Group" / "inner").permissions() & fs::perms::all,
        fs::perms::owner_all);
}

TEST_F(ZEReportHostTest, OutputFolderThatIsNotTheUsersOwnIsRefused)
{
    const fs::path report = output.path() / "report";
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"a link to another folder", [&] { fs::create_directory_symlink(work.path(), report); },
            "is not a directory of its own"},
        {"another user's folder",
            [&] {
                fs::create_directory(report);
                ASSERT_EQ(::chown(report.c_str(), 65534, 65534), 0);
            },
            "belongs to another user"},
    };
    for (const auto& testCase : cases) {
        if (std::string(testCase.name) == "another user's folder" && ::geteuid() != 0) {
            continue; // only root can give a folder away
        }
        // On a link this removes the link alone, so `work` survives from one case to the next.
        fs::remove_all(report);
        testCase.prepare();
        const auto result = runExtension("items");
        EXPECT_FALSE(result.succeeded) << testCase.name;
        EXPECT_NE(result.failureReason.find(testCase.reason), std::string::npos)
            << testCase.name << ": " << result.failureReason;
        EXPECT_TRUE(result.files.empty()) << testCase.name;
        EXPECT_FALSE(fs::exists(report / "Log.txt")) << testCase.name;
        // In the link case `report` leads to `work`, so a file written through it would show up
        // here.
        EXPECT_FALSE(fs::exists(work.path() / "Log.txt")) << testCase.name;
    }
}

TEST_F(ZEReportHostTest, CopyStageStopsAtItsOwnLimits)
{
    struct Case {
        const char* name;
        double seconds;
        std::uintmax_t bytes;
        const char* reason;
    };
    // Each case makes one limit tiny and leaves the other ample: 100 bytes cannot hold the
    // 4096-byte data.db, and a nanosecond is over before the first read, while 120 s and 1 << 30
    // (1073741824) bytes are far more than these files need.
    const Case cases[] = {
        {"bytes", 120.0, 100, "byte limit"},
        {"time", 1e-9, std::uintmax_t(1) << 30, "ran out of time"},
    };
    for (const auto& testCase : cases) {
        fs::remove_all(output.path() / "report");
        ZEReportHostOptions options;
        options.copyTimeoutSeconds = testCase.seconds;
        options.copyByteLimit = testCase.bytes;
        const auto result = runExtension("items", options);
        EXPECT_FALSE(result.succeeded) << testCase.name;
        EXPECT_NE(result.failureReason.find(testCase.reason), std::string::npos)
            << testCase.name << ": " << result.failureReason;
        // Files copied whole before the limit struck may stay, so the count is only known to be
        // below three.
        EXPECT_LT(result.files.size(), 3u) << testCase.name;
        EXPECT_FALSE(fs::exists(output.path() / "report" / "Test Group" / "inner" / "data.db")) << testCase.name;
    }
}

TEST_F(ZEReportHostTest, ManyItemsOfOneNameGetNamesOfTheirOwn)
{
    const auto result = runExtension("many-of-one-name");
    ASSERT_TRUE(result.succeeded) << result.failureReason;
    // The first keeps its name, the second becomes "same-2", so item n ends in -n. Trying every
    // suffix from 2 for each file would take about 200 million attempts (20000 * 20000 / 2); the
    // output folder remembers the next one per name.
    ASSERT_EQ(result.files.size(), 20000u);
    EXPECT_EQ(result.files.front().destination.filename(), "same");
    EXPECT_EQ(result.files.back().destination.filename(), "same-20000");
}

TEST_F(ZEReportHostTest, ARefusedItemIsLeftOutTheOthersCopiedAndTheRunFails)
{
    // One listed path is relative: the decoder refuses it, _copyAttachments copies the other
    // three, and the refusal alone makes the run fail.
    const auto result = runExtension("one-relative");
    EXPECT_FALSE(result.succeeded);
    EXPECT_NE(result.failureReason.find("refused"), std::string::npos) << result.failureReason;
    EXPECT_EQ(result.files.size(), 3u);
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find("absolute"), std::string::npos) << result.warnings[0];
}

TEST_F(ZEReportHostTest, AFailureReasonIsShownWithItsControlCharactersEscaped)
{
    const auto result = runExtension("throw-control");
    EXPECT_FALSE(result.succeeded);
    // The doubled backslashes stand for text the user sees: ESC has become the four characters
    // \x1b and the newline the two characters \n, so the reason cannot steer a terminal.
    EXPECT_NE(result.failureReason.find("red \\x1b[31mtext\\nnext line"), std::string::npos) << result.failureReason;
    EXPECT_EQ(result.failureReason.find('\x1b'), std::string::npos);
}

TEST_F(ZEReportHostTest, DisplayNameCannotLeaveTheOutputDirectory)
{
    const auto result = runExtension("unsafe-name");
    ASSERT_TRUE(result.succeeded) << result.failureReason;
    // This is where "../escape.txt" would land if taken from `report`. safeComponent makes a slash
    // an underscore, which leaves a single name inside the folder.
    EXPECT_FALSE(fs::exists(output.path() / "escape.txt"));
    EXPECT_TRUE(fs::exists(output.path() / "report" / ".._escape.txt"));
}

TEST_F(ZEReportHostTest, ReportsFailingExtensions)
{
    struct Case {
        const char* mode;
        double timeout;
        const char* reason;
    };
    // Each ends another way: by a signal, with a reason the extension gave, and at the deadline,
    // which is one second here so that the test stays short.
    const Case cases[] = {
        {"crash", 20.0, "the extension crashed (signal 6"},
        {"throw", 20.0, "nothing to gather"},
        {"hang", 1.0, "did not finish within 1 seconds"},
    };
    for (const auto& testCase : cases) {
        const auto result = runExtension(testCase.mode, testCase.timeout);
        EXPECT_FALSE(result.succeeded) << testCase.mode;
        EXPECT_NE(result.failureReason.find(testCase.reason), std::string::npos)
            << testCase.mode << ": " << result.failureReason;
        EXPECT_TRUE(result.files.empty()) << testCase.mode;
    }
}

TEST_F(ZEReportHostTest, ReportsProgramsThatAreNoExtensions)
{
    // /bin/true starts and exits with 0 without a word, so no fault is recorded and the check for
    // a missing list gives the reason. The same holds if it is gone before the request is sent, as
    // run() then skips the reading.
    const auto silent = runExtension("items", 20.0, "/bin/true");
    EXPECT_FALSE(silent.succeeded);
    EXPECT_EQ(silent.failureReason, "the extension ended without sending attachments");

    const auto missing = runExtension("items", 20.0, work.path() / "no-such-extension");
    EXPECT_FALSE(missing.succeeded);
    EXPECT_NE(missing.failureReason.find("cannot start the extension"), std::string::npos) << missing.failureReason;
}

TEST(ZEExtensionMain, RefusesToRunWithoutAHost)
{
    const std::string command = std::string(ZE_TEST_EXTENSION) + " 2>/dev/null";
    // The shell passes on the exit status of its command, so the value below is the extension's
    // own.
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 64);
}

TEST(ZEProtocol, AttachmentsRoundTripAndRelativePathsAreRefused)
{
    // Display name and compression both differ from their defaults, so a field lost on the way
    // would show; the group's item keeps the defaults, and its compression is checked too.
    auto item = ZEAttachmentItem::attachmentWithPathURL("/tmp/a.txt");
    item->setDisplayName("A");
    item->setShouldCompress(false);
    const ZEAttachmentList list{
        item, ZEAttachmentGroup::createWithName("G", "/tmp", {ZEAttachmentItem::attachmentWithPathURL("/tmp/x/b")})};
    BSErrorRef error;
    const auto decoded = ZEAttachmentListFromRepresentation(ZEAttachmentListRepresentation(list), &error);
    ASSERT_TRUE(decoded) << (error ? error->localizedDescription() : std::string());
    EXPECT_FALSE(error);
    ASSERT_EQ(decoded->size(), 2u);
    const auto* first = dynamic_cast<const ZEAttachmentItem*>((*decoded)[0].get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pathURL(), "/tmp/a.txt");
    EXPECT_EQ(first->displayName(), "A");
    EXPECT_FALSE(first->shouldCompress());
    const auto* group = dynamic_cast<const ZEAttachmentGroup*>((*decoded)[1].get());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->name(), "G");
    ASSERT_EQ(group->attachmentItems().size(), 1u);
    EXPECT_TRUE(group->attachmentItems()[0]->shouldCompress());

    // A relative path leaves that item out, not the list.
    const auto relative
        = ZEAttachmentListRepresentation({ZEAttachmentItem::attachmentWithPathURL("relative/file"), item});
    std::vector<std::string> refused;
    const auto kept = ZEAttachmentListFromRepresentation(relative, &error, &refused);
    ASSERT_TRUE(kept);
    // The refused item's error went to `refused`, so `error` must still be null although an entry
    // was lost.
    EXPECT_FALSE(error);
    EXPECT_EQ(kept->size(), 1u);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find("absolute"), std::string::npos);
    EXPECT_FALSE(ZEAttachmentListFromRepresentation(BSValue("not a list"), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), ZEErrorDomain);
    EXPECT_EQ(error->code(), ZEErrorCodeMalformed);
    EXPECT_EQ(error->localizedDescription(), "the attachments are not a list");
}

TEST(ZEProtocol, AReaderReportsALineThatIsNotAnObjectAsAMalformedMessage)
{
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    // The second line is valid JSON but an array, so it passes the parser and fails the dictionary
    // check.
    const std::string lines = "{\"message\": \"hello\"}\n[1, 2]\n";
    ASSERT_EQ(::write(sockets[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ::close(sockets[1]);
    ZEMessageReader reader(sockets[0]);
    bool timedOut = false;
    BSErrorRef error;
    const auto hello = reader.next(5, &timedOut, &error);
    ASSERT_TRUE(hello);
    EXPECT_EQ((*hello)[ZEMessageKey].stringValue(), ZEMessageHello);
    EXPECT_FALSE(error);
    // The bad line is taken out of the buffer before it is parsed, so the reader can go on after
    // it and meets the end of the stream next.
    EXPECT_FALSE(reader.next(5, &timedOut, &error));
    EXPECT_FALSE(timedOut);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), ZEErrorDomain);
    EXPECT_EQ(error->code(), ZEErrorCodeMalformed);
    EXPECT_EQ(error->localizedDescription(), "a message that is not a JSON object");
    // The end of the stream is no error.
    error = nullptr;
    EXPECT_FALSE(reader.next(5, &timedOut, &error));
    EXPECT_FALSE(error);
    ::close(sockets[0]);
}
