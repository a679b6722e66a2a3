#include "ZEReportHost.h"

#include "ZEAttachmentGroup.h"
#include "ZEProtocol.h"

#include "BSTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <string>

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
        BSTestScopedEnvironment modeVariable("ZE_TEST_MODE", mode);
        BSTestScopedEnvironment directoryVariable("ZE_TEST_DIR", work.path().string());
        ZEReportHostOptions options;
        options.extensionPath = extension.empty() ? fs::path(ZE_TEST_EXTENSION) : extension;
        options.outputDirectory = output.path() / "report";
        options.timeoutSeconds = timeout;
        options.parameters.set("reason", "test");
        return ZEReportHost(options).run();
    }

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
    EXPECT_NE(log.find("\"reason\" = \"test\""), std::string::npos) << log;
    EXPECT_EQ(gunzip(report / "log.txt.gz"), log);
    EXPECT_EQ(BSTestReadFile(report / "Test Group" / "inner" / "data.db"), std::string(4096, 'x'));
    EXPECT_EQ(fs::status(report).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(report / "Log.txt").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ZEReportHostTest, GroupItemOutsideItsRootIsLeftOut)
{
    const auto result = runExtension("outside");
    EXPECT_TRUE(result.succeeded) << result.failureReason;
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find("outside its group's root"), std::string::npos);
    EXPECT_TRUE(fs::exists(output.path() / "report" / "Test Group" / "inner" / "data.db"));
    EXPECT_FALSE(fs::exists(output.path() / "report" / "outside.txt"));
}

TEST_F(ZEReportHostTest, DisplayNameCannotLeaveTheOutputDirectory)
{
    const auto result = runExtension("unsafe-name");
    ASSERT_TRUE(result.succeeded) << result.failureReason;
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
    const Case cases[] = {
        {"crash", 20.0, "the extension crashed (signal 6"},
        {"throw", 20.0, "nothing to gather"},
        {"hang", 1.0, "did not finish within 1 seconds"},
    };
    for (const auto& testCase : cases) {
        const auto result = runExtension(testCase.mode, testCase.timeout);
        EXPECT_FALSE(result.succeeded) << testCase.mode;
        EXPECT_NE(result.failureReason.find(testCase.reason), std::string::npos) << testCase.mode << ": " << result.failureReason;
        EXPECT_TRUE(result.files.empty()) << testCase.mode;
    }
}

TEST_F(ZEReportHostTest, ReportsProgramsThatAreNoExtensions)
{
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
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 64);
}

TEST(ZEProtocol, AttachmentsRoundTripAndRelativePathsAreRefused)
{
    auto item = ZEAttachmentItem::attachmentWithPathURL("/tmp/a.txt");
    item->setDisplayName("A");
    item->setShouldCompress(false);
    const ZEAttachmentList list{item, ZEAttachmentGroup::createWithName("G", "/tmp", {ZEAttachmentItem::attachmentWithPathURL("/tmp/x/b")})};
    std::string reason;
    const auto decoded = ZEAttachmentListFromRepresentation(ZEAttachmentListRepresentation(list), &reason);
    ASSERT_TRUE(decoded) << reason;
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

    const auto relative = ZEAttachmentListRepresentation({ZEAttachmentItem::attachmentWithPathURL("relative/file")});
    EXPECT_FALSE(ZEAttachmentListFromRepresentation(relative, &reason));
    EXPECT_NE(reason.find("absolute"), std::string::npos);
}
