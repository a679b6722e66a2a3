#pragma once

#include "BSClock.h"
#include "BSPreferences.h"
#include "BSTestSupport.h"
#include "KchItem.h"
#include "VornikIDAuthenticationDB.h"
#include "VornikIDKeychainItems.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

// Readable values in failure messages.
inline void PrintTo(const BSValue& value, std::ostream* out) { *out << value.description(); }

// A fresh account store for each test: its own preferences folder and keychain, the database
// module back in its start state, as in a new process.
class VornikIDDBTest : public testing::Test {
protected:
    void SetUp() override
    {
        _config = std::make_unique<BSTestScopedEnvironment>("XDG_CONFIG_HOME", (_directory / "config").string());
        KchConfigure({(_directory / "keychain").string(), {kVornikIDKeychainAccessGroup}});
        BSPreferencesResetCache();
        VornikIDDBResetForTesting();
        VornikIDKeychainResetForTesting();
    }

    void TearDown() override
    {
        VornikIDDBResetForTesting();
        VornikIDKeychainResetForTesting();
        BSPreferencesResetCache();
        BSClock::useSystemClock();
        KchConfigure({(_directory / "keychain-unused").string(), {}});
    }

    // What start-up does: persistence and keychain on, or both off (--noprefsfile).
    static void start(bool persistent = true)
    {
        __VornikIDDBSetUsePreferences(persistent);
        setKeychainEnabled(persistent);
    }

    // The process ends without writing anything more; the next one reads the files.
    static void restart(bool persistent = true)
    {
        __VornikIDDBDrain();
        VornikIDDBResetForTesting();
        BSPreferencesResetCache();
        start(persistent);
    }

    static std::filesystem::path storePath()
    {
        return BSPreferencesCopyDomainPath(kVornikIDAuthenticationInfoDomain, BSPreferencesCurrentUserCurrentHost);
    }

    // A stored domain as an older agent left it.
    static void writeStore(const BSValue& domain)
    {
        std::filesystem::create_directories(storePath().parent_path());
        auto bytes = domain.toPropertyList(BSPropertyListBinaryFormat);
        ASSERT_TRUE(bytes);
        std::ofstream(storePath(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
        BSPreferencesResetCache();
    }

    static std::string storeBytes()
    {
        return std::filesystem::exists(storePath()) ? BSTestReadFile(storePath()) : std::string();
    }

    // The store as a new process would read it from disk.
    static BSValue storeOnDisk()
    {
        auto value = BSValue::fromPropertyList(storeBytes());
        return value ? *value : BSValue();
    }

    [[nodiscard]] std::filesystem::path keychainDirectory() const { return _directory / "keychain"; }
    [[nodiscard]] std::filesystem::path configDirectory() const { return _directory / "config"; }

    BSTestTemporaryDirectory _directory{"vornikid-db"};
    std::unique_ptr<BSTestScopedEnvironment> _config;
};
