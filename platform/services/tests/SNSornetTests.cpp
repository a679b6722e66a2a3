/*
 * Tests the device identifier, the system version record and the setup status. Each test points
 * environment variables at files in its own temporary directory, so the real machine's files play
 * no part. Files are rewritten between calls to show that the values are read afresh.
 */
#include "SNSornet.h"

#include "BSTestSupport.h"
#include "SVSystemVersion.h"

#include <gtest/gtest.h>

#include <fstream>

TEST(SNSornet, UniqueIdentifierIsStableHexAndNotTheMachineIdentifier)
{
    BSTestTemporaryDirectory directory("sornet");
    const std::string path = (directory.path() / "machine-id").string();
    std::ofstream(path) << "0123456789abcdef0123456789abcdef\n";
    BSTestScopedEnvironment machine("ZOVIDA_MACHINE_ID_FILE", path);
    const auto first = SNCopyUniqueDeviceID();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 40u);
    EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos);
    // The machine file holds this run of 16 digits twice, so finding it would mean that the raw
    // identifier shows through.
    EXPECT_EQ(first->find("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(SNCopyUniqueDeviceID(), first);

    // Opening the file again empties it first. An identifier remembered from the first call would
    // still equal first and fail the check below.
    std::ofstream(path) << "fedcba9876543210fedcba9876543210\n";
    EXPECT_NE(SNCopyUniqueDeviceID(), first);
    BSTestScopedEnvironment missing("ZOVIDA_MACHINE_ID_FILE", (directory.path() / "absent").string());
    EXPECT_FALSE(SNCopyUniqueDeviceID());
}

TEST(SVSystemVersion, ReadsTheRecordAndFallsBackForTheBuild)
{
    BSTestTemporaryDirectory directory("sysversion");
    const std::string path = (directory.path() / "os-release").string();
    BSTestScopedEnvironment record("ZOVIDA_SYSTEM_VERSION_FILE", path);
    std::ofstream(path) << "# comment\nNAME=\"Test OS\"\nVERSION_ID=12\nBUILD_ID=12A34\n";
    SVSystemVersion version = SVCopySystemVersion();
    EXPECT_EQ(version.productName, "Test OS");
    EXPECT_EQ(version.productVersion, "12");
    EXPECT_EQ(version.productBuildVersion, "12A34");
    // This record has no BUILD_ID, so the build takes the version, 3.1. Single and double quotes
    // must both be stripped.
    std::ofstream(path) << "NAME='Other'\nVERSION_ID=\"3.1\"\n";
    version = SVCopySystemVersion();
    EXPECT_EQ(version.productName, "Other");
    EXPECT_EQ(version.productBuildVersion, "3.1");
}

TEST(SVSystemVersion, SetupStatusIsKeptAsASetting)
{
    BSTestTemporaryDirectory directory("setup");
    // The state folder does not exist yet, so marking setup as completed has to create it as well.
    BSTestScopedEnvironment state("ZOVIDA_SETUP_STATE_DIR", (directory.path() / "state").string());
    EXPECT_TRUE(SVSetupAssistantNeedsToRun());
    EXPECT_TRUE(SVSetSetupAssistantCompleted(true));
    EXPECT_FALSE(SVSetupAssistantNeedsToRun());
    EXPECT_TRUE(SVSetSetupAssistantCompleted(false));
    EXPECT_TRUE(SVSetupAssistantNeedsToRun());
}
