/*
 * Runs the extension's diagnostic capture on a test profile and checks the log, the attachments
 * and the files left behind. The in-process capture tests first set up the profile and the
 * daemon's answer, then create the extension and call attachmentsForParameters. They do so on the
 * test's own thread, or through captureOnHostThread when the main queue or the clock has to move
 * during the capture. The environment, the daemon provider and the clock are set outside the
 * extension object, so they must be in place before the capture starts. Helpers for texts, sizes,
 * times and database copies are called directly. The last test runs the extension under the report
 * host and compares its log with what sqlite3 and stat report.
 */
#include "HealthCalvesta.h"

#include "BSClock.h"
#include "BSLogCapture.h"
#include "BSRunLoop.h"
#include "BSTestSupport.h"
#include "CalvestaTestProfile.h"
#include "DQThread.h"
#include "JMDaemonDiagnostics.h"
#include "LVLockState.h"
#include "ZEReportHost.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>

namespace fs = std::filesystem;

namespace {

// Runs one capture on the calling thread and returns the log as separate messages. The main queue
// gets no turns from this helper, so a test that needs main-queue handlers during the capture uses
// captureOnHostThread instead.
std::vector<std::string> messagesOf(HealthCalvesta& extension, ZEAttachmentList* attachments = nullptr)
{
    auto result = extension.attachmentsForParameters(BSValue::dictionary());
    if (attachments != nullptr) {
        *attachments = std::move(result);
    }
    // The log is read only after the capture has returned, so the closing lines are in it too.
    return CalvestaLogMessages(extension.collectionLog());
}

// Runs a capture on a thread of its own, as the host does, while this thread keeps the main
// queue running; `tick` runs between turns of the loop.
ZEAttachmentList captureOnHostThread(HealthCalvesta& extension, const std::function<void()>& tick = {})
{
    std::atomic<bool> done = false;
    ZEAttachmentList attachments;
    // The thread's lambda holds references to done, attachments and the extension, so this
    // function must not return before the thread has ended.
    DQThread host = DQStartThread("test.host", [&] {
        attachments = extension.attachmentsForParameters(BSValue::dictionary());
        // Set after the attachments are stored, so a true flag means that the result is complete.
        done = true;
        BSRunLoop::main().wakeUp();
    });
    // With a tick, the loop runs in turns of 0.01 seconds and calls tick after each turn that ends
    // without the flag set. Without one, there is a single wait of up to 60 seconds, and the empty
    // tick then ends the loop whether or not the capture is done.
    while (!BSRunLoop::main().runUntil([&] { return done.load(); }, tick ? 0.01 : 60.0) && tick) {
        tick();
    }
    // Waits for the capture even if the 60 seconds ran out, and makes the thread's write to
    // attachments visible here before they are returned.
    host.join();
    return attachments;
}

// Looks at the top level of the list only. An attachment of another type fails the cast and is
// passed over, so items held inside it are not found.
bool hasItemNamed(const ZEAttachmentList& attachments, const std::string& name)
{
    for (const auto& attachment : attachments) {
        const auto* item = dynamic_cast<const ZEAttachmentItem*>(attachment.get());
        if (item != nullptr && item->displayName() == name) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(HealthCalvesta, HandsTheHostItsConsentText)
{
    HealthCalvesta extension;
    EXPECT_EQ(extension.loggingConsent(),
        "The attached logs may contain some of your personal information, including sensitive health information from "
        "Corvanta.");
    // No capture has run yet, so the log must still be empty: creating the extension and asking
    // for the consent text add no line.
    EXPECT_EQ(extension.collectionLog(), "");
}

TEST(HealthCalvesta, LockStateTexts)
{
    BSTestTemporaryDirectory runtime("calvesta-runtime");
    // Declared after the directory, so it is destroyed first, while the directory object still
    // exists.
    BSTestScopedEnvironment variable("XDG_RUNTIME_DIR", runtime.path().string());
    // The states 9 and -1 have no text of their own. They show that a number above or below the
    // named ones is reported with its value instead of failing or borrowing a neighbour's text.
    const std::pair<int, const char*> cases[] = {
        {0, "Unlocked"},
        {1, "Locked"},
        {2, "Locking"},
        {3, "Disabled"},
        {4, "Unlock In Progress"},
        {5, "Grace Period"},
        {6, "Assert Delay"},
        {7, "Bio Unlock"},
        {9, "Unknown (9)"},
        {-1, "Unknown (-1)"},
    };
    for (const auto& [state, text] : cases) {
        ASSERT_TRUE(LVSetDeviceLockState(state));
        EXPECT_EQ(HealthCalvesta::_currentProtectionStateString(), text);
    }
}

// Without content protection the log must say so and leave out the line with the current state,
// yet still end with the final state.
TEST(HealthCalvesta, DeviceWithoutContentProtectionIsNotWatched)
{
    CalvestaTestProfile profile;
    ASSERT_TRUE(LVSetDeviceLockState(LVDeviceLockStateLocked));
    ASSERT_TRUE(LVSetDeviceUnlockedSinceBoot(false));
    ASSERT_TRUE(LVSetDeviceFormattedForContentProtection(false));
    CalvestaScopedDiagnosticsProvider provider(CalvestaAnswerWith("text"));
    HealthCalvesta extension;
    const auto m = messagesOf(extension);
    // Guards the indexed reads below: m[1] and m[2] need at least three messages.
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(m[1], "Device has not been unlocked since boot.");
    EXPECT_EQ(m[2], "Content protection not enabled on this device.");
    EXPECT_FALSE(CalvestaContainsLine(m, "Current content protection state is: Locked"));
    EXPECT_EQ(m.back(), "Ending content protection state monitoring; final state is Locked");
}

TEST(HealthCalvesta, LockChangesDuringTheCaptureAreLogged)
{
    CalvestaTestProfile profile;
    // The daemon request comes while the state is watched: change the state then, and answer
    // only once the extension's handler has had its turn on the main queue.
    struct Change {
        // Lets the global queue's block wait until the main queue's handler has set seen.
        BSTestWaiter waiter;
        bool seen = false;
    };
    // Shared ownership, because the notification handler, the provider and the block on the global
    // queue each keep a copy and run at different times.
    const auto change = std::make_shared<Change>();
    // This handler runs on the main queue, which captureOnHostThread keeps turning on this thread
    // while the capture runs on another.
    const NTNotifyToken witness = NTNotifyRegisterDispatch(kLockvaneLockStatusNotifyToken, DQQueue::main(),
        [change](NTNotifyToken) { change->waiter.update([&] { change->seen = true; }); });
    CalvestaScopedDiagnosticsProvider provider(
        [change](const std::vector<std::string>&, JMDaemonDiagnosticsCompletion completion) {
            ASSERT_TRUE(LVSetDeviceLockState(LVDeviceLockStateLocked));
            // The wait moves to a global queue so that the provider returns at once and does not
            // hold up the thread that made the request.
            DQQueue::global()->async([change, completion] {
                // Unseen within the time limit, the change is missing from the log below.
                (void)change->waiter.waitUntil([&] { return change->seen; });
                completion("text", nullptr);
            });
        });

    HealthCalvesta extension;
    (void)captureOnHostThread(extension);
    NTNotifyCancel(witness);

    // Reads the file the capture wrote rather than the log in memory, so the change must have
    // reached the disk as well.
    const auto m = CalvestaLogMessages(BSTestReadFile(extension.temporaryDirectoryURL() / "HealthTriage.txt"));
    const auto current = std::find(m.begin(), m.end(), "Current content protection state is: Unlocked");
    const auto changed = std::find(m.begin(), m.end(), "Content protection state changed: Locked");
    const auto ending
        = std::find(m.begin(), m.end(), "Ending content protection state monitoring; final state is Locked");
    ASSERT_NE(current, m.end());
    ASSERT_NE(changed, m.end());
    ASSERT_NE(ending, m.end());
    // The iterators point into one vector, so comparing them compares positions: current state
    // first, then the change, then the ending, which must also be the last line.
    EXPECT_LT(current, changed);
    EXPECT_LT(changed, ending);
    EXPECT_EQ(ending + 1, m.end());

    // After the capture the registration is gone: a later change adds no line.
    ASSERT_TRUE(LVSetDeviceLockState(LVDeviceLockStateUnlocked));
    // The handler below refers to this local, so its registration is cancelled before the test
    // ends.
    std::atomic<bool> seen = false;
    const NTNotifyToken after = NTNotifyRegisterDispatch(
        kLockvaneLockStatusNotifyToken, DQQueue::main(), [&seen](NTNotifyToken) { seen = true; });
    ASSERT_TRUE(LVSetDeviceLockState(LVDeviceLockStateLocked));
    // Waiting for this handler shows that the main loop still delivers lock changes, which gives a
    // leftover registration its chance to log.
    EXPECT_TRUE(BSRunLoop::main().runUntil([&] { return seen.load(); }, 10.0));
    NTNotifyCancel(after);
    // These messages were read before the later changes, so this checks the capture itself: one
    // change gave exactly one line.
    EXPECT_EQ(std::count(m.begin(), m.end(), "Content protection state changed: Locked"), 1);
    // The log is fetched afresh here, so a line added by the unlocking after the capture would
    // show up.
    EXPECT_EQ(extension.collectionLog().find("Content protection state changed: Unlocked"), std::string::npos);
}

TEST(HealthCalvesta, SecondCaptureStartsWithAnEmptyLog)
{
    CalvestaTestProfile profile;
    CalvestaScopedDiagnosticsProvider provider(CalvestaAnswerWith("text"));
    HealthCalvesta extension;
    const auto first = messagesOf(extension);
    // Copied before the second capture, which gives the extension a new directory.
    const fs::path firstDirectory = extension.temporaryDirectoryURL();
    const auto second = messagesOf(extension);
    EXPECT_NE(extension.temporaryDirectoryURL(), firstDirectory);
    EXPECT_EQ(first.size(), second.size());
    // rfind with position 0 can match only at the start of a string, so it serves as a starts-with
    // test. Exactly one opening line means nothing was carried over from the first capture.
    EXPECT_EQ(std::count_if(second.begin(), second.end(),
                  [](const std::string& s) { return s.rfind("Beginning diagnostic capture", 0) == 0; }),
        1);
    const std::string file = BSTestReadFile(extension.temporaryDirectoryURL() / "HealthTriage.txt");
    // The first stamp must begin with 0.0, so the time in the log also starts again with the
    // second capture.
    EXPECT_EQ(file.rfind("[0.0", 0), 0u) << file;
}

TEST(HealthCalvesta, WithoutACaptureDirectoryOnlyLogLinesRemain)
{
    CalvestaTestProfile profile;
    // Two levels of the path are missing, so creating a single directory inside it fails with code
    // 2, which is ENOENT. The profile must exist first, since the path is built from it.
    BSTestScopedEnvironment missing("TMPDIR", (profile.temporaryDirectory() / "missing" / "deeper").string());
    std::atomic<int> requests = 0;
    CalvestaScopedDiagnosticsProvider provider(
        [&requests](const std::vector<std::string>&, JMDaemonDiagnosticsCompletion completion) {
            ++requests;
            completion("text", nullptr);
        });
    HealthCalvesta extension;
    ZEAttachmentList attachments;
    const auto m = messagesOf(extension, &attachments);
    EXPECT_TRUE(attachments.empty());
    ASSERT_GE(m.size(), 2u);
    EXPECT_EQ(m[0].rfind("Beginning diagnostic capture at ", 0), 0u);
    EXPECT_EQ(m[1].rfind("Failed to create a capture directory: Error Domain=BSPOSIXErrorDomain Code=2", 0), 0u)
        << m[1];
    // The object count and the sync stores are still logged, while the message database is not
    // collected.
    EXPECT_TRUE(CalvestaContainsLine(m, "\t300 objects")) << "the analysis needs no directory";
    EXPECT_TRUE(CalvestaContainsLine(m, "Found 2 sync stores:"));
    EXPECT_FALSE(CalvestaContainsLine(m, "Collecting and analyzing TivraSync message database..."));
    // With nowhere to put the text, the daemon is not asked at all.
    EXPECT_EQ(requests.load(), 0);
    EXPECT_TRUE(extension.temporaryDirectoryURL().empty());
}

TEST(HealthCalvesta, DaemonFailureAndTimeOut)
{
    CalvestaTestProfile profile;
    {
        CalvestaScopedDiagnosticsProvider provider(
            [](const std::vector<std::string>& keys, JMDaemonDiagnosticsCompletion completion) {
                // An EXPECT rather than an ASSERT, so the completion below is called even when the
                // check fails and the capture is not left waiting.
                EXPECT_TRUE(keys.empty());
                completion(std::nullopt, BSError::withDescription("QSErrorDomain", 3, "daemon unavailable"));
            });
        HealthCalvesta extension;
        ZEAttachmentList attachments;
        const auto m = messagesOf(extension, &attachments);
        EXPECT_NE(
            extension.collectionLog().find(
                "Failed to collect lirendod diagnostics: Error Domain=QSErrorDomain Code=3 \"daemon unavailable\""),
            std::string::npos);
        EXPECT_FALSE(hasItemNamed(attachments, "lirendod-diagnostics.txt"));
        // The failure must leave no file behind, not even an empty one that is merely not
        // attached.
        EXPECT_FALSE(fs::exists(extension.temporaryDirectoryURL() / "lirendod-diagnostics.txt"));
    }
    {
        // A daemon that answers only after the wait: the clock is the test's, so the five seconds
        // pass when the test says so.
        std::mutex mutex;
        // Keeps the completion instead of calling it. The provider may run on another thread than
        // the tick below, so both take the mutex.
        JMDaemonDiagnosticsCompletion late;
        CalvestaScopedDiagnosticsProvider provider(
            [&](const std::vector<std::string>&, JMDaemonDiagnosticsCompletion completion) {
                std::lock_guard lock(mutex);
                late = std::move(completion);
            });
        // Set before the capture starts, so that the whole wait is measured on the controlled
        // clock.
        BSClock::setControlled(800000000.0);
        HealthCalvesta extension;
        const ZEAttachmentList attachments = captureOnHostThread(extension, [&] {
            std::lock_guard lock(mutex);
            // Time moves only once the request has arrived; otherwise it could pass before the
            // wait begins. At 1.0 per tick, five ticks after the request cover the five seconds.
            if (late) {
                BSClock::advance(1.0);
            }
        });
        {
            std::lock_guard lock(mutex);
            ASSERT_TRUE(late);
            // The answer comes after the capture has returned. It must change neither the log nor
            // the directory, as the checks below confirm.
            late("too late", nullptr);
        }
        // The clock was switched through a static call and not a scoped object, so it has to be
        // put back by hand for the tests that follow.
        BSClock::useSystemClock();
        const std::string log = extension.collectionLog();
        EXPECT_NE(log.find("] Timed out attempting collect lirendod diagnostics.\n"), std::string::npos) << log;
        EXPECT_FALSE(hasItemNamed(attachments, "lirendod-diagnostics.txt"));
        EXPECT_EQ(log.find("too late"), std::string::npos);
        EXPECT_FALSE(fs::exists(extension.temporaryDirectoryURL() / "lirendod-diagnostics.txt"));
    }
}

TEST(HealthCalvesta, UnwritableDaemonTextStaysOutOfTheLog)
{
    CalvestaTestProfile profile;
    // Stands for health data that must not leak. It is 26 characters long, so the failure line has
    // to read "(26 bytes)" and give the size without the text.
    const std::string secret = "heart rate 72 bpm at 08:00";
    CalvestaScopedDiagnosticsProvider provider(
        [&](const std::vector<std::string>&, JMDaemonDiagnosticsCompletion completion) {
            // Something already sits where the text would go.
            for (const auto& entry : fs::directory_iterator(profile.temporaryDirectory())) {
                // The capture directory's name is not known here, so every entry of the temporary
                // directory gets the obstacle. A directory with something in it can neither be
                // opened as a file for writing nor be removed by a plain remove, so the write has
                // to fail.
                fs::create_directories(entry.path() / "lirendod-diagnostics.txt" / "occupied");
            }
            completion(secret, nullptr);
        });
    HealthCalvesta extension;
    ZEAttachmentList attachments;
    // Must exist before the capture, or the messages logged during it would be missed and the
    // check on them would prove nothing.
    BSLogCapture systemLog;
    (void)messagesOf(extension, &attachments);
    const std::string log = extension.collectionLog();
    EXPECT_NE(log.find("Failed to write out lirendod diagnostics (" + std::to_string(secret.size())
                  + " bytes): Error Domain="),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find(secret), std::string::npos);
    // The system log is a second way out for the text, so it is searched as well as the
    // extension's own log.
    for (const auto& message : systemLog.messages()) {
        EXPECT_EQ(message.find(secret), std::string::npos);
    }
    EXPECT_FALSE(hasItemNamed(attachments, "lirendod-diagnostics.txt"));
    // One failed part does not cost the report its log: the triage file is still attached.
    EXPECT_TRUE(hasItemNamed(attachments, "HealthTriage.txt"));
}

TEST(HealthCalvesta, SystemLogCopiesAreRedacted)
{
    CalvestaTestProfile profile;
    CalvestaScopedDiagnosticsProvider provider(CalvestaAnswerWith("text"));
    BSLogCapture systemLog;
    HealthCalvesta extension;
    (void)extension.attachmentsForParameters(BSValue::dictionary());
    const auto messages = systemLog.messages();
    ASSERT_FALSE(messages.empty());
    // Here the wording stays readable and only the path is replaced.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Writing diagnostics to '<private>'"), messages.end());
    // Messages that consist of the marker alone, with the whole text replaced. The count is a
    // lower bound, so adding log lines does not break the test.
    EXPECT_GE(std::count(messages.begin(), messages.end(), "<private>"), 20);
    for (const auto& message : messages) {
        EXPECT_EQ(message.find(profile.path().string()), std::string::npos) << message;
    }
}

// Calls the copy directly, without a capture, and makes it fail at three stages: opening the
// source, opening the destination and copying the pages.
TEST(HealthCalvesta, DatabaseCopyFailuresAreRawLogLines)
{
    CalvestaTestProfile profile;
    HealthCalvesta extension;
    EXPECT_FALSE(
        extension._copyDatabaseFromURL(profile.path() / "missing.db", profile.temporaryDirectory() / "copy.db"));
    // The source is good here, but the destination's folder does not exist, and the copy must not
    // create it.
    EXPECT_FALSE(extension._copyDatabaseFromURL(
        profile.syncPath(), profile.temporaryDirectory() / "no-such-folder" / "copy.db"));
    const fs::path garbage = profile.temporaryDirectory() / "garbage.db";
    {
        // The inner block closes the stream, so all 8192 bytes are written before the copy opens
        // the file.
        std::ofstream output(garbage);
        output << std::string(8192, 'g');
    }
    // SQLite does not read the header when it opens a file, so this one opens without complaint
    // and is rejected only once the copy reads it, with code 26, SQLITE_NOTADB.
    EXPECT_FALSE(extension._copyDatabaseFromURL(garbage, profile.temporaryDirectory() / "copy.db"));
    // Compares the whole log, so it also shows that these lines carry no time stamp and come in
    // the order of the three calls. Code 14 is SQLITE_CANTOPEN.
    EXPECT_EQ(extension.collectionLog(),
        "Could not open original database at '" + (profile.path() / "missing.db").string()
            + "'. unable to open database file (14)\n"
              "Could not open destination database at '"
            + (profile.temporaryDirectory() / "no-such-folder" / "copy.db").string()
            + "'. unable to open database file (14)\n"
              "Could not perform database copy: file is not a database (26)\n");
    // A good copy still works on the same extension after the failures, and the query shows that
    // the rows came along.
    EXPECT_TRUE(extension._copyDatabaseFromURL(profile.syncPath(), profile.temporaryDirectory() / "good.db"));
    EXPECT_EQ(CalvestaQueryValue(profile.temporaryDirectory() / "good.db", "SELECT COUNT(*) FROM messages"), "50");
}

TEST(HealthCalvesta, FileSizeTexts)
{
    // The unit is chosen from the byte count before rounding. 1073741823 is one byte short of a G,
    // so it stays in M, where 1023.999999 rounds to 1024.000M. 1048575 / 1024 is 1023.99902, which
    // gives 1023.999K.
    const std::pair<int64_t, const char*> cases[] = {
        {-1, "-1 bytes"},
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.000K (1024 bytes)"},
        {1048575, "1023.999K (1048575 bytes)"},
        {1048576, "1.000M (1048576 bytes)"},
        {1073741823, "1024.000M (1073741823 bytes)"},
        {1073741824, "1.000G (1073741824 bytes)"},
        {2048, "2.000K (2048 bytes)"},
    };
    for (const auto& [size, text] : cases) {
        EXPECT_EQ(HealthCalvesta::_prettyPrintFileSize(size), text) << size;
    }
    // A missing file gives -1 and not 0, so it can be told from an empty one; the table above
    // shows that it prints as "-1 bytes".
    EXPECT_EQ(HealthCalvesta::_fileSizeForURL("/no/such/file"), -1);
}

TEST(HealthCalvesta, AbsoluteTimeOfATimespec)
{
    // The result counts seconds from 978307200 in Unix time, the start of 2001 in UTC. So
    // 978307201 seconds and 500000000 nanoseconds give 1 + 0.5 = 1.5, and earlier times come out
    // negative instead of being cut off at zero.
    EXPECT_DOUBLE_EQ(HealthCalvesta::_absoluteTimeForTimespec({978307200, 0}), 0.0);
    EXPECT_DOUBLE_EQ(HealthCalvesta::_absoluteTimeForTimespec({978307201, 500000000}), 1.5);
    EXPECT_DOUBLE_EQ(HealthCalvesta::_absoluteTimeForTimespec({0, 0}), -978307200.0);
}

namespace {

// What a command prints, without its last newline.
std::string commandOutput(const std::string& command)
{
    std::string output;
    // If the pipe cannot be opened, the result is an empty string. The exit status is not looked
    // at, so a failing command shows only in its text.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, count);
        }
        ::pclose(pipe);
    }
    // Removes all newlines at the end, however many there are, so the result can be placed inside
    // an expected log line.
    while (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    return output;
}

// The sqlite3 shell on a file, reading it as it lies (no journal files made beside it).
std::string sqliteShell(const fs::path& database, const std::string& sql)
{
    // The file name and the SQL are placed in single quotes for the shell, so neither may contain
    // one. Error output is joined to the result, so an sqlite3 error shows up in the comparison
    // that fails.
    return commandOutput("sqlite3 -readonly 'file:" + database.string() + "?immutable=1' '" + sql + "' 2>&1");
}

} // namespace

TEST(Calvesta, RunsUnderTheReportHost)
{
    CalvestaTestProfile profile;
    BSTestTemporaryDirectory output("calvesta-report");
    ZEReportHostOptions options;
    options.extensionPath = CALVESTA_EXTENSION;
    options.outputDirectory = output.path() / "report";
    options.timeoutSeconds = 60;
    // Taken before the run and compared at the very end, to show that neither the capture nor the
    // checks changed the profile.
    const auto before = profile.checksums();
    const auto result = ZEReportHost(options).run();
    ASSERT_TRUE(result.succeeded) << result.failureReason;
    EXPECT_EQ(result.loggingConsent,
        "The attached logs may contain some of your personal information, including sensitive health information from "
        "Corvanta.");

    const fs::path report = output.path() / "report";
    const std::string log = BSTestReadFile(report / "HealthTriage.txt");
    EXPECT_NE(log.find("Found 2 sync stores:"), std::string::npos) << log;
    const std::string daemon = BSTestReadFile(report / "lirendod-diagnostics.txt");
    // No provider is installed in this test, so the text is what the run itself obtained. It must
    // name this profile's directory and count its 300 objects.
    EXPECT_NE(daemon.find("Profile directory: " + profile.path().string()), std::string::npos) << daemon;
    EXPECT_NE(daemon.find("objects: 300 rows"), std::string::npos) << daemon;

    // The facts in the log are what the sqlite3 shell and stat say about the same files.
    const auto messages = CalvestaLogMessages(log);
    // The size comes from stat, but the wording comes from the extension's own formatter, whose
    // texts FileSizeTexts checks separately. If stat prints no number, stoll throws and the test
    // fails.
    const auto bytes = [](const fs::path& file) {
        return HealthCalvesta::_prettyPrintFileSize(std::stoll(commandOutput("stat -c %s '" + file.string() + "'")));
    };
    // The values are read from the files at run time and not written down here, so the lines
    // follow the profile if its contents change.
    const std::vector<std::string> expected{
        "unprotected database primary file size: " + bytes(profile.unprotectedPath()) + ".",
        "protected database primary file size: " + bytes(profile.protectedPath()) + ".",
        "Medical ID has been set up; archive is " + bytes(profile.path() / "MedicalIDData.archive"),
        "HFD is " + bytes(profile.path() / "rirerizb_secure.hfd") + ".",
        "unprotected database has current schema version "
            + sqliteShell(profile.unprotectedPath(), "PRAGMA user_version;"),
        "protected database has current schema version " + sqliteShell(profile.protectedPath(), "PRAGMA user_version;"),
        "\t" + sqliteShell(profile.protectedPath(), "SELECT COUNT(*) FROM objects;") + " objects",
        "\t" + sqliteShell(profile.protectedPath(), "SELECT COUNT(*) FROM quantity_samples;") + " quantity samples",
        "\t" + sqliteShell(profile.protectedPath(), "SELECT COUNT(*) FROM activity_caches;") + " activity caches",
        "Found " + sqliteShell(profile.unprotectedPath(), "SELECT COUNT(*) FROM sync_stores;") + " sync stores:",
    };
    for (const auto& line : expected) {
        EXPECT_TRUE(CalvestaContainsLine(messages, line)) << "missing: " << line << "\n" << log;
    }
    EXPECT_EQ(sqliteShell(profile.protectedPath(), "PRAGMA integrity_check;"), "ok");
    // integrity_check answers with the single row "ok" when it finds no problem, and the log must
    // hold that answer exactly twice.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "\tok"), 2);

    // The group's copy, compressed by the host, is the whole sync database.
    const fs::path compressed = report / "Zovida TivraSync Database" / "com.vornik.private.quarvel.health.sync.db.gz";
    ASSERT_TRUE(fs::exists(compressed));
    const fs::path unpacked = output.path() / "sync.db";
    {
        gzFile input = gzopen(compressed.c_str(), "rb");
        ASSERT_NE(input, nullptr);
        // The stream closes at the end of this block, so the unpacked database is complete on disk
        // before it is queried.
        std::ofstream out(unpacked, std::ios::binary);
        char buffer[8192];
        int count = 0;
        // gzread returns 0 at the end and a negative number on an error, and both end the loop.
        // The row count below then tells whether the data is whole.
        while ((count = gzread(input, buffer, sizeof buffer)) > 0) {
            out.write(buffer, count);
        }
        gzclose(input);
    }
    // The same 50 messages that DatabaseCopyFailuresAreRawLogLines finds in a direct copy.
    EXPECT_EQ(CalvestaQueryValue(unpacked, "SELECT COUNT(*) FROM messages"), "50");
    EXPECT_EQ(profile.checksums(), before);
}
