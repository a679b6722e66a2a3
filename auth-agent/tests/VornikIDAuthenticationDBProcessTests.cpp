// The account database across real agent processes: what the commands write survives a
// restart of Pellamon, through the deferred write and through the forced one on SIGINT.

#include "BSPreferences.h"
#include "BSTestSupport.h"
#include "RQXBSValue.h"
#include "RQXConnection.h"
#include "RQXTestProcess.h"
#include "VornikIDDBTestSupport.h"
#include "VornikIDRecordKeys.h"

#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const BSDate kAttempt = BSDate::dateWithTimeIntervalSinceReferenceDate(800000000);

// Runs the real agent as a child process on a temporary folder tree. The test process points its
// own environment at the same services and config folders, so it can reach the agent by service
// name and also read or seed the preferences file directly.
class VornikIDAuthenticationDBProcess : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name into this buffer, so it has to be a writable array and not
        // a string literal.
        char pattern[] = "/tmp/vornikid-db-XXXXXX";
        ASSERT_TRUE(::mkdtemp(pattern));
        _root = pattern;
        for (const char* folder : {"services", "output", "config", "keychain"}) {
            std::filesystem::create_directory(_root / folder);
        }
        ::chmod((_root / "services").c_str(), 0700);
        _environment.push_back(
            std::make_unique<BSTestScopedEnvironment>("RQX_SERVICE_DIR", (_root / "services").string()));
        _environment.push_back(
            std::make_unique<BSTestScopedEnvironment>("XDG_CONFIG_HOME", (_root / "config").string()));
        // Drops preferences held from an earlier test, whose config folder was a different one.
        BSPreferencesResetCache();
    }

    void TearDown() override
    {
        // The agent has to end first, or it could still write into the folder that is removed
        // below.
        _agent.reset();
        _environment.clear();
        BSPreferencesResetCache();
        std::error_code error;
        std::filesystem::remove_all(_root, error);
    }

    RQXTestProcess& startAgent(std::vector<std::string> arguments = {})
    {
        // Ends a previous agent before the new one starts, so two never share the store and the
        // service name.
        _agent.reset();
        arguments.insert(arguments.begin(), RQXTestProgramPath("Pellamon").string());
        RQXTestProcess::Options options;
        options.outputDirectory = _root / "output";
        // The child gets the folders explicitly; the keychain folder is set for the child alone,
        // as the test process does not open it.
        options.environment["RQX_SERVICE_DIR"] = (_root / "services").string();
        options.environment["XDG_CONFIG_HOME"] = (_root / "config").string();
        options.environment["ZOVIDA_KEYCHAIN_DIR"] = (_root / "keychain").string();
        _agent = std::make_unique<RQXTestProcess>(std::move(arguments), options);
        // The process exists before its service answers, so command 1 is repeated until a
        // dictionary comes back. The check is not a fatal one because fatal assertions cannot be
        // used in a function that returns a value.
        EXPECT_TRUE(BSTestWaiter().waitUntil(
            [&] {
                return request(BSValue::dictionary({{"command", 1}})).isDictionary();
            },
            20));
        return *_agent;
    }

    // SIGKILL cannot be caught, so the agent gets no chance to save on its way out; whatever the
    // next agent reads was on disk before. The service's entry is removed by hand, as the killed
    // process cannot do it.
    void killAgent()
    {
        _agent->signal(SIGKILL);
        _agent->waitForExit(10);
        std::filesystem::remove(_root / "services" / kVornikIDAuthenticationServiceName);
    }

    // Opens a fresh connection for each message, so it works across agent restarts. A reply that
    // cannot be converted becomes a null value, on which the callers' get() chains simply find
    // nothing.
    static BSValue request(const BSValue& message)
    {
        auto connection = RQXConnection::createForService(kVornikIDAuthenticationServiceName);
        connection->setEventHandler([](const RQXValue&) {});
        connection->resume();
        const RQXValue reply = connection->sendMessageWithReplySync(*RQXValueCreateFromBSValue(message), 5);
        connection->cancel();
        auto value = BSValueCreateFromRQXValue(reply);
        return value ? *value : BSValue();
    }

    // Without an item the key is written at the top level of the domain; with one it goes into
    // that item's record, as "ann" in MetaInfo does for a per-account interval.
    static bool setPrefsItem(const char* domain, std::optional<std::string> item, const char* key, const BSValue& value)
    {
        BSValue message = BSValue::dictionary(
            {{"command", int64_t(kVornikIDCommandSetPrefsItem)}, {"domain", domain}, {"key", key}, {"value", value}});
        if (item) {
            message.set("item", *item);
        }
        return request(message).get("success") == BSValue(true);
    }

    static BSValue preferences()
    {
        return request(BSValue::dictionary({{"command", int64_t(kVornikIDCommandGetPreferences)}})).get("result");
    }

    static std::filesystem::path storePath()
    {
        return BSPreferencesCopyDomainPath(kVornikIDAuthenticationInfoDomain, BSPreferencesCurrentUserCurrentHost);
    }

    // Reads the file itself and not the preferences interface, so it shows what has really been
    // saved. A missing or unreadable file gives a null value, which lets the tests poll before the
    // first write.
    static BSValue storeOnDisk()
    {
        std::error_code error;
        if (!std::filesystem::exists(storePath(), error)) {
            return BSValue();
        }
        auto value = BSValue::fromPropertyList(BSTestReadFile(storePath()));
        return value ? *value : BSValue();
    }

    // A store with one account and its certificate, as an earlier run left it.
    static void seedStore()
    {
        // The account and the certificate belong together through encDsId "123". The accessor
        // version 775.2 is the one the database itself records, so loading this store triggers no
        // migration.
        const BSValue store = BSValue::dictionary({{kVornikIDDBVersionKey, int64_t(100)},
            {kVornikIDDBAccessorVersionsKey, BSValue::array({775.2})},
            {kVornikIDDBAccountsKey,
                BSValue::dictionary({{"ann", BSValue::dictionary({{"VornikID", "ann"}, {"encDsId", "123"}})}})},
            {kVornikIDDBAuthCertificatesKey, BSValue::dictionary({{"123", BSValue::dictionary({{"encDsId", "123"}})}})},
            {kVornikIDDBMetaInfoKey, BSValue::dictionary()}});
        std::filesystem::create_directories(storePath().parent_path());
        auto bytes = store.toPropertyList(BSPropertyListBinaryFormat);
        std::ofstream(storePath(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    }

    std::filesystem::path _root;
    std::vector<std::unique_ptr<BSTestScopedEnvironment>> _environment;
    std::unique_ptr<RQXTestProcess> _agent;
};

} // namespace

TEST_F(VornikIDAuthenticationDBProcess, WhatTheCommandsWriteSurvivesARestartAfterTheDeferredWrite)
{
    seedStore();
    startAgent();
    ASSERT_TRUE(setPrefsItem("Accounts", std::string("ann"), "LastConnectAttempt", BSValue(kAttempt)));
    ASSERT_TRUE(setPrefsItem("Certificates", std::string("123"), "LastConnectAttempt", BSValue(kAttempt)));
    ASSERT_TRUE(setPrefsItem("MetaInfo", std::nullopt, "DefaultRelaunchInterval", BSValue(5000.0)));
    ASSERT_TRUE(setPrefsItem("MetaInfo", std::string("ann"), "AccountValidationInterval", BSValue(60.0)));
    // The write waits its 3 seconds, then reaches the disk without any further request.
    EXPECT_TRUE(storeOnDisk().get("MetaInfo").get("DefaultRelaunchInterval").isNull());
    // Polls for up to 10 seconds, well over the 3 second delay, and reads only the file, so no
    // request of the test can be what caused the write.
    EXPECT_TRUE(BSTestWaiter().waitUntil(
        [] { return storeOnDisk().get("MetaInfo").get("DefaultRelaunchInterval") == BSValue(5000.0); }, 10));

    killAgent();
    startAgent();
    const BSValue stored = preferences();
    EXPECT_EQ(stored.get("Accounts").get("ann").get("LastConnectAttempt"), BSValue(kAttempt));
    // The request did not mention Dirty; writing an account value through the command sets the
    // mark, and it is saved with the record.
    EXPECT_EQ(stored.get("Accounts").get("ann").get("Dirty"), BSValue(true));
    EXPECT_EQ(stored.get("AuthCertificates").get("123").get("LastConnectAttempt"), BSValue(kAttempt));
    EXPECT_EQ(stored.get("MetaInfo").get("DefaultRelaunchInterval"), BSValue(5000.0));
    EXPECT_EQ(stored.get("MetaInfo").get("ann").get("AccountValidationInterval"), BSValue(60.0));
    EXPECT_EQ(request(BSValue::dictionary({{"command", int64_t(kVornikIDCommandDoCopyVornikIDs)}})).get("result"),
        BSValue::array({"ann"}));
}

// Shows that SIGINT is a request to save and not to quit: the value is on disk before the deferred
// write is due, the same process still answers, and a killed and restarted agent finds the value.
TEST_F(VornikIDAuthenticationDBProcess, TheInterruptSignalWritesAtOnceAndTheAgentRunsOn)
{
    RQXTestProcess& agent = startAgent();
    ASSERT_TRUE(setPrefsItem("MetaInfo", std::nullopt, "DefaultRelaunchInterval", BSValue(6000.0)));
    agent.signal(SIGINT);
    // Well inside the 3 seconds of the deferred write.
    EXPECT_TRUE(BSTestWaiter().waitUntil(
        [] { return storeOnDisk().get("MetaInfo").get("DefaultRelaunchInterval") == BSValue(6000.0); }, 2));
    EXPECT_TRUE(agent.isRunning());
    EXPECT_EQ(preferences().get("MetaInfo").get("DefaultRelaunchInterval"), BSValue(6000.0));

    killAgent();
    startAgent();
    EXPECT_EQ(preferences().get("MetaInfo").get("DefaultRelaunchInterval"), BSValue(6000.0));
}

// The seeded record has no HashedPasswordRef, so its absence afterwards shows that the refused
// request left nothing behind.
TEST_F(VornikIDAuthenticationDBProcess, ClientsMayNotWriteRecordKeys)
{
    seedStore();
    startAgent();
    const BSValue reply = request(BSValue::dictionary({{"command", int64_t(kVornikIDCommandSetPrefsItem)},
        {"domain", "Accounts"}, {"item", "ann"}, {"key", "HashedPasswordRef"}, {"value", BSValue::data("x")}}));
    EXPECT_EQ(reply.get("success"), BSValue(false));
    EXPECT_EQ(reply.get("error").get("Code"), BSValue(int64_t(kYBIdentityInvalidParametersErr)));
    EXPECT_FALSE(preferences().get("Accounts").get("ann").contains("HashedPasswordRef"));
}

TEST_F(VornikIDAuthenticationDBProcess, WithoutPrefsFileNothingIsWritten)
{
    RQXTestProcess& agent = startAgent({"--noprefsfile"});
    ASSERT_TRUE(setPrefsItem("MetaInfo", std::nullopt, "DefaultRelaunchInterval", BSValue(7000.0)));
    const BSValue stored = preferences();
    // Without a file the certificates are listed as "Certificates", while an agent with a store
    // returns them under "AuthCertificates".
    EXPECT_EQ(stored.keys(), (std::vector<std::string>{"Accounts", "Certificates", "MetaInfo"}));
    EXPECT_EQ(stored.get("MetaInfo").get("DefaultRelaunchInterval"), BSValue(7000.0));
    agent.signal(SIGINT);
    // Waits for the agent to report the signal; checked earlier, the missing files could merely
    // mean that the signal had not been handled yet.
    EXPECT_TRUE(BSTestWaiter().waitUntil(
        [&] { return agent.standardError().find("Interrupt: writing the account database") != std::string::npos; },
        10));
    EXPECT_TRUE(agent.isRunning());
    EXPECT_FALSE(std::filesystem::exists(_root / "config" / "preferences" / "ByHost"));
    // SetUp creates this folder empty, so a single item saved by the agent would show here.
    EXPECT_TRUE(std::filesystem::is_empty(_root / "keychain"));

    killAgent();
    startAgent({"--noprefsfile"});
    // The same value was readable from the first agent, so its loss here shows that it lived in
    // that process's memory alone.
    EXPECT_TRUE(preferences().get("MetaInfo").get("DefaultRelaunchInterval").isNull());
}
