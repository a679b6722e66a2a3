/*
 * Tests the diagnostics text that a request yields, first from the built-in source over files in a
 * test profile, then from an installed provider. The tests go through a helper that turns the
 * asynchronous completion into a blocking call and leaves the outcome in an Answer. An installed
 * provider outlasts a single request, so the test that sets one also removes it.
 */
#include "JMDaemonDiagnostics.h"

#include "BSTestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A failed ASSERT leaves only this function, which must return void for it; the calling test goes
// on.
void makeDatabase(const fs::path& path, const char* sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// The completion fills this under the mutex. The tests read it without a lock, which holds because
// request has seen answered set by then and one completion per request is expected.
struct Answer {
    std::mutex mutex;
    std::condition_variable condition;
    bool answered = false;
    std::optional<std::string> text;
    BSErrorRef error;
    std::thread::id thread;
};

void request(Answer& answer)
{
    // The mutex is not held during this call, so a completion that runs inside it does not
    // deadlock; the wait below then finds answered already set.
    JMRequestDaemonDiagnostics({}, [&answer](std::optional<std::string> text, BSErrorRef error) {
        std::lock_guard lock(answer.mutex);
        answer.text = std::move(text);
        answer.error = std::move(error);
        answer.thread = std::this_thread::get_id();
        answer.answered = true;
        // Notifying under the lock keeps the waiting test from destroying the Answer while
        // notify_all is still using its condition variable.
        answer.condition.notify_all();
    });
    std::unique_lock lock(answer.mutex);
    ASSERT_TRUE(answer.condition.wait_for(lock, std::chrono::seconds(10), [&] { return answer.answered; }));
}

} // namespace

TEST(JMDaemonDiagnostics, BuiltInTextDescribesTheProfileFiles)
{
    BSTestHealthProfile profile;
    makeDatabase(profile.path() / "rirerizb.sqlite",
        "PRAGMA user_version = 10001; CREATE TABLE sync_stores (x); INSERT INTO sync_stores VALUES (1), (2);");
    fs::create_directories(profile.path() / "Journals");
    std::ofstream(profile.path() / "MedicalIDData.archive") << "12345";

    Answer answer;
    request(answer);
    ASSERT_TRUE(answer.text);
    EXPECT_FALSE(answer.error);
    EXPECT_NE(answer.thread, std::this_thread::get_id());
    const std::string& text = *answer.text;
    EXPECT_NE(text.find("Profile directory: " + profile.path().string()), std::string::npos) << text;
    EXPECT_NE(text.find("MedicalIDData.archive: 5 bytes"), std::string::npos) << text;
    EXPECT_NE(text.find("Journals/"), std::string::npos) << text;
    EXPECT_NE(text.find("user_version: 10001"), std::string::npos) << text;
    EXPECT_NE(text.find("sync_stores: 2 rows"), std::string::npos) << text;
    // The test makes no such database, so the text has to name it as missing instead of leaving it
    // out.
    EXPECT_NE(text.find("Database rirerizb_secure.sqlite:\n  not present"), std::string::npos) << text;
}

TEST(JMDaemonDiagnostics, InstalledProviderAnswersUntilRemoved)
{
    JMSetDaemonDiagnosticsProvider([](const std::vector<std::string>& keys, JMDaemonDiagnosticsCompletion completion) {
        // The code carries the number of keys: request passes an empty list, so 0 + 7 gives the 7
        // checked below, and one stray key would give 8.
        completion(std::nullopt, BSError::withDescription("Test", static_cast<int64_t>(keys.size()) + 7, "no daemon"));
    });
    Answer failed;
    request(failed);
    EXPECT_FALSE(failed.text);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->code(), 7);

    JMSetDaemonDiagnosticsProvider(nullptr);
    BSTestHealthProfile profile;
    Answer builtIn;
    request(builtIn);
    ASSERT_TRUE(builtIn.text);
    EXPECT_NE(builtIn.text->find("Health daemon diagnostics"), std::string::npos);
}
