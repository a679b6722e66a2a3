/*
 * Runs video lookups, the store sheet, app restrictions and the two video screens against a local
 * HTTPS server, the user defaults and a test profile. A video lookup takes the server address from
 * the defaults, fetches the identifier's manifest.json, picks a language from its list and calls
 * back on the main thread with a stream URL or an error; the later tests start the same lookup
 * from the screens and follow it to the player. Server address, locale and session are
 * process-wide, so the fixture sets them up and removes them around each of its tests. Waiting
 * means running the main run loop until a condition holds.
 */
#include "KZVideoURLManager.h"

#include "BSClock.h"
#include "BSLocale.h"
#include "BSRunLoop.h"
#include "BSTestSupport.h"
#include "BSUserDefaults.h"
#include "DQQueue.h"
#include "KZBrowserStorePage.h"
#include "KZControllerManager.h"
#include "KZRireriZataCategoryVideoDataProvider.h"
#include "KZRireriZataCategoryVideoTableViewCell.h"
#include "KZRireriZataCategoryViewController.h"
#include "KZRireriZataVideoTableViewCell.h"
#include "KZRireriZataViewController.h"
#include "OBProfileConnection.h"
#include "QSDataUnitController.h"
#include "QSNavigationController.h"
#include "SVTestHTTPSServer.h"
#include "SVURLSession.h"
#include "TKPlayer.h"
#include "TKWindow.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace {

// What one lookup reported. The `called` flag tells a callback with neither URL nor error from one
// that never came.
struct Answer {
    bool called = false;
    bool onMainThread = false;
    std::optional<BSURL> url;
    BSErrorRef error;
};

// Turns the asynchronous lookup into a plain call. It has to be used on the main thread, because
// it runs the main run loop until the callback has come, for at most 10 seconds.
Answer fetch(const std::string& identifier)
{
    Answer answer;
    const auto mainThread = std::this_thread::get_id();
    KZVideoURLManager::fetchURLForVideoWithIdentifier(
        identifier, [&](const std::optional<BSURL>& url, const BSErrorRef& error) {
            answer.called = true;
            answer.onMainThread = std::this_thread::get_id() == mainThread;
            answer.url = url;
            answer.error = error;
        });
    // The loop is run instead of blocking the thread: the callback is delivered on this same
    // thread and could not arrive while it slept.
    EXPECT_TRUE(BSRunLoop::main().runUntil([&] { return answer.called; }, 10.0));
    return answer;
}

// A video server on 127.0.0.1 named by the setting, trusted through a throw-away authority.
class KZVideoURLManagerServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps googletest from running the test body, which could get no
        // answers without a server.
        ASSERT_TRUE(server.running());
        // Lookups append the identifier and a file name to this address, so the served video paths
        // begin with /videos.
        EXPECT_TRUE(BSUserDefaults::standardUserDefaults().setObject(
            BSValue(server.url("/videos")), kQSInternalSettingsKeyVideoPlaybackServerURL));
        // Makes French the preferred language, on which the expected stream paths depend.
        BSLocale::setCurrentLocaleOverride("fr_FR");
        // Lookups now use a session that gives up early: the slow-server test delays its answer by
        // 3 and needs the error before the 10 seconds in `fetch` are over.
        KZVideoURLManager::_setURLSession(std::make_shared<SVURLSession>(1.0, 64 * 1024));
    }
    void TearDown() override
    {
        // Session, locale and setting outlive the fixture object. Left in place, they would point
        // later tests at a server that is gone.
        KZVideoURLManager::_setURLSession(nullptr);
        BSLocale::setCurrentLocaleOverride(std::nullopt);
        EXPECT_TRUE(
            BSUserDefaults::standardUserDefaults().removeObjectForKey(kQSInternalSettingsKeyVideoPlaybackServerURL));
    }
    // Sets the answer for one path; a test may call it again for the same path to change the
    // answer between two lookups. A test that needs several paths at once calls `setRoutes`
    // itself.
    void route(const std::string& path, int status, const std::string& body, double delay = 0)
    {
        server.setRoutes(BSValue::dictionary({{path,
            BSValue::dictionary(
                {{"status", BSValue(int64_t(status))}, {"body", BSValue(body)}, {"delay", BSValue(delay)}})}}));
    }

    SVTestHTTPSServer server;
    // As a member it is built before SetUp runs, so the authority is already in the environment
    // when SetUp creates the session.
    BSTestScopedEnvironment authority{"ZOVIDA_TLS_CA_FILE", SVTestHTTPSServer::caFile()};
};

} // namespace

// The manifest names en first and fr is still chosen, because the locale is fr_FR: the user's
// preference goes before the manifest's order.
TEST_F(KZVideoURLManagerServerTest, AGoodManifestGivesTheStreamOfThePreferredLanguageOnTheMainQueue)
{
    route("/videos/sleep/manifest.json", 200, R"({"languages": ["en", "fr"], "version": 3})");
    const Answer answer = fetch("sleep");
    ASSERT_TRUE(answer.url);
    EXPECT_EQ(answer.url->absoluteString(), server.url("/videos/sleep/fr/stream.m3u8"));
    EXPECT_FALSE(answer.error);
    EXPECT_TRUE(answer.onMainThread);
}

TEST_F(KZVideoURLManagerServerTest, AnErrorPageIsNoManifest)
{
    // The body alone would be a usable manifest in the preferred language. The status decides, and
    // it becomes the code of the error.
    route("/videos/sleep/manifest.json", 404, R"({"languages": ["fr"]})");
    const Answer answer = fetch("sleep");
    EXPECT_FALSE(answer.url);
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->code(), 404);
}

TEST_F(KZVideoURLManagerServerTest, LanguageCodesThatAreNoTagsNeverReachThePath)
{
    // None of the three passes as a language tag: two contain path characters and the third is 17
    // letters in one piece. With nothing left, the list counts as empty and en is used.
    route("/videos/sleep/manifest.json", 200, R"({"languages": ["../x", "de/../../y", "abcdefghijklmnopq"]})");
    Answer answer = fetch("sleep");
    ASSERT_TRUE(answer.url);
    EXPECT_EQ(answer.url->absoluteString(), server.url("/videos/sleep/en/stream.m3u8"));

    // Unusable codes are dropped one by one. Here de remains and is taken as the first usable
    // language, since French is not on offer.
    route("/videos/sleep/manifest.json", 200, R"({"languages": ["../x", "de"]})");
    answer = fetch("sleep");
    ASSERT_TRUE(answer.url);
    EXPECT_EQ(answer.url->absoluteString(), server.url("/videos/sleep/de/stream.m3u8"));
}

TEST_F(KZVideoURLManagerServerTest, ASlowServerEndsInATimeoutError)
{
    // The answer would be a good manifest, but it comes after the session has given up, so the
    // callback brings an error and no URL.
    route("/videos/sleep/manifest.json", 200, R"({"languages": ["fr"]})", 3);
    const Answer answer = fetch("sleep");
    EXPECT_FALSE(answer.url);
    EXPECT_TRUE(answer.error);
}

TEST_F(KZVideoURLManagerServerTest, ManifestsOfTheWrongShape)
{
    struct Case {
        const char* body;
        bool hasURL;
    };
    // Text that is not JSON, a missing list and an empty list fall back to en. A top level that is
    // an array, a list that is a string and a list entry that is a number are errors.
    for (const auto& c : {Case{"not json", true}, Case{"{}", true}, Case{R"({"languages": []})", true},
             Case{"[1, 2]", false}, Case{R"({"languages": "fr"})", false}, Case{R"({"languages": [1]})", false}}) {
        route("/videos/sleep/manifest.json", 200, c.body);
        const Answer answer = fetch("sleep");
        EXPECT_EQ(bool(answer.url), c.hasURL) << c.body;
        // Mirrors the check above: a lookup ends with a URL or an error, not with both and not
        // with neither.
        EXPECT_EQ(bool(answer.error), !c.hasURL) << c.body;
        if (answer.url) {
            EXPECT_EQ(answer.url->absoluteString(), server.url("/videos/sleep/en/stream.m3u8")) << c.body;
        }
    }
}

// Only the base address is built and nothing is fetched, so this test needs no server. Spaces
// around the setting are cut, which makes three spaces the same as no setting; an address that is
// not https gives way to the default.
TEST(KZVideoURLManager, TheSettingNamesTheServerOnlyAsATrimmedHTTPSAddress)
{
    struct Case {
        // nullopt removes the setting, which is a different case from storing a blank one.
        std::optional<std::string> setting;
        std::string base;
    };
    const std::string fallback = KZVideoURLManagerDefaultServerURL + "/sleep/";
    for (const auto& c : std::vector<Case>{{std::nullopt, fallback}, {"   ", fallback},
             {"  https://media.example/v  ", "https://media.example/v/sleep/"}, {"http://media.example/v", fallback},
             {"file:///etc", fallback}, {"not an address", fallback}}) {
        if (c.setting) {
            EXPECT_TRUE(BSUserDefaults::standardUserDefaults().setObject(
                BSValue(*c.setting), kQSInternalSettingsKeyVideoPlaybackServerURL));
        } else {
            EXPECT_TRUE(BSUserDefaults::standardUserDefaults().removeObjectForKey(
                kQSInternalSettingsKeyVideoPlaybackServerURL));
        }
        EXPECT_EQ(KZVideoURLManager::_baseURLForIdentifier("sleep").absoluteString(), c.base)
            << c.setting.value_or("(none)");
    }
    // The defaults are shared with the other tests, so the last case's setting must not stay
    // behind.
    EXPECT_TRUE(
        BSUserDefaults::standardUserDefaults().removeObjectForKey(kQSInternalSettingsKeyVideoPlaybackServerURL));
}

TEST(KZVideoURLManager, LanguageChoice)
{
    struct Case {
        std::vector<std::string> languages, preferences;
        std::string chosen;
    };
    // fr-CA is not on offer and the choice still ends at fr; pt-PT takes pt-BR through the
    // language part they share; ja matches nothing and gives the first on offer, de. An empty list
    // gives en, and so does an empty list of preferences, even with fr on offer.
    for (const auto& c : std::vector<Case>{{{"en", "fr"}, {"fr"}, "fr"}, {{"en", "fr"}, {"fr-CA", "fr"}, "fr"},
             {{"en", "pt-BR"}, {"pt-PT"}, "pt-BR"}, {{"de", "fr"}, {"ja"}, "de"}, {{}, {"fr"}, "en"},
             {{"fr"}, {}, "en"}}) {
        EXPECT_EQ(KZVideoURLManager::preferredLanguageFromLanguages(c.languages, c.preferences), c.chosen);
    }
    // A tag becomes one segment of the stream's path. Several parts joined by hyphens pass, while
    // an empty string is refused just like one with a slash.
    EXPECT_TRUE(KZVideoURLManager::_isLanguageTag("zh-Hant-TW"));
    EXPECT_FALSE(KZVideoURLManager::_isLanguageTag("../x"));
    EXPECT_FALSE(KZVideoURLManager::_isLanguageTag(""));
}

TEST(KZRireriZataCategoryVideoDataProvider, VideoIdentifiersTextsAndPosters)
{
    auto controller = QSDataCategoryController::sharedInstance();
    struct Case {
        int64_t category;
        // nullopt marks a category without a video, as 3 and 1 are below.
        std::optional<std::string> identifier;
    };
    for (const auto& c : std::vector<Case>{{2, "activity"}, {4, "nutrition"}, {5, "sleep"}, {10, "mindfulness"},
             {3, std::nullopt}, {1, std::nullopt}}) {
        KZRireriZataCategoryVideoDataProvider provider(controller->categoryWithID(c.category));
        EXPECT_EQ(provider.videoURLManagerIdentifier(), c.identifier) << c.category;
    }
    KZRireriZataCategoryVideoDataProvider sleep(controller->categoryWithID(5));
    EXPECT_EQ(sleep.videoPosterImageName(), "CATEGORY_VIDEO_POSTER_Sleep");
    EXPECT_TRUE(sleep.descriptionText());
    EXPECT_FALSE(KZRireriZataCategoryVideoDataProvider::descriptionTextForCategory(*controller->categoryWithID(3)));
    EXPECT_EQ(
        KZRireriZataCategoryVideoDataProvider::videoPosterImageNameForOnboarding(), "CATEGORY_VIDEO_POSTER_ONBOARDING");
    EXPECT_EQ(KZRireriZataCategoryVideoDataProvider::videoURLManagerIdentifierForOnboarding(), "onboarding");
}

TEST_F(KZVideoURLManagerServerTest, TheStoreSheetShowsTheLookedUpAppAndItsInstallLink)
{
    server.setRoutes(BSValue::dictionary({{"/lookup",
        BSValue::dictionary({{"status", BSValue(int64_t(200))},
            {"body",
                BSValue(
                    R"({"results": [{"id": 123, "bundleId": "com.example.stepper", "name": "Stepper", "description": "Counts your steps."}]})")}})}}));
    // Directs the store lookup to the test server until the end of this scope, so it is set before
    // the sheet is made.
    BSTestScopedEnvironment lookup{"ZOVIDA_STORE_LOOKUP_URL", server.url("/lookup")};
    auto sheet = KZMakeStoreProductViewController(123, nullptr);
    (void)sheet->view();
    // The sheet exists at once, but its name is empty until the lookup has answered. A name that
    // is no longer empty shows that the texts can be checked.
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return !sheet->productName().empty(); }, 10.0));
    EXPECT_EQ(sheet->productName(), "Stepper");
    EXPECT_EQ(sheet->productSummary(), "Counts your steps.");
    EXPECT_FALSE(sheet->showsStoreButton());
    EXPECT_EQ(sheet->itemIdentifier(), 123);
}

TEST(KZBrowserRestrictions, TheProfilesRestrictionsDecideOnAppInstallation)
{
    BSTestHealthProfile profile;
    EXPECT_TRUE(KZBrowserIsOnDeviceAppInstallationAllowed()) << "no file: everything allowed";
    // The stream is a temporary, so the file is closed and complete at the end of this statement,
    // before the connection is reset and asked again.
    std::ofstream(profile.path() / OBRestrictionsFileName) << R"({"allowAppInstallation": false})";
    OBProfileConnection::sharedConnection()._reset();
    EXPECT_FALSE(KZBrowserIsOnDeviceAppInstallationAllowed());
    // The file does not mention diagnostics, and what it leaves out stays allowed.
    EXPECT_TRUE(OBProfileConnection::sharedConnection().isDiagnosticSubmissionAllowed());
    // Keeps the restriction from this profile from being carried into later tests.
    OBProfileConnection::sharedConnection()._reset();
}

TEST_F(KZVideoURLManagerServerTest, WithoutAStreamTheVideoRowAndThePosterGoBackToIdleAndNoPlayerIsMade)
{
    route("/videos/onboarding/manifest.json", 404, "gone");
    BSTestHealthProfile profile;
    auto manager = std::make_shared<KZControllerManager>();
    auto root = KZRireriZataViewController::create(manager);
    root->playButtonTapped(nullptr);
    // State 1 means the lookup is running and 0 is idle. It can be checked straight after the tap
    // because the answer is delivered through the run loop, which has not run since.
    EXPECT_EQ(root->videoTableViewCell()->state(), 1);
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return root->videoTableViewCell()->state() == 0; }, 10.0));
    EXPECT_FALSE(root->player());
    EXPECT_FALSE(root->presentedViewController());

    auto sleep = QSDataCategoryController::sharedInstance()->categoryWithID(QSDataCategoryIdentifierSleep);
    auto category = KZRireriZataCategoryViewController::create(
        QSDataUnitController::sharedInstance()->dataUnitsForCategoryIdentifier(sleep->categoryID()), manager,
        sleep->displayName(), sleep);
    // The category screen asks for the sleep video, for which no answer was set up. The lookup
    // still has to end and bring the cell back to 0.
    category->_beginVideoPlayback();
    EXPECT_EQ(category->_videoCell()->state(), 1);
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return category->_videoCell()->state() == 0; }, 10.0));
    EXPECT_FALSE(category->player());
    // The shared controller outlives this test, so the wheelchair-use cache is taken out of it at
    // the end.
    QSDataUnitController::sharedInstance()->setWheelchairUseCharacteristicCache(nullptr);
}

TEST_F(KZVideoURLManagerServerTest, ACategoryVideoWatchedPastItsMarkIsRemembered)
{
    // Both answers are needed: the manifest leads to the playlist, and the playlist's single 10
    // second segment gives the length against which the watched mark is measured.
    server.setRoutes(BSValue::dictionary({
        {"/videos/sleep/manifest.json",
            BSValue::dictionary({{"status", BSValue(int64_t(200))}, {"body", BSValue(R"({"languages": ["en"]})")}})},
        {"/videos/sleep/en/stream.m3u8",
            BSValue::dictionary({{"status", BSValue(int64_t(200))},
                {"body", BSValue("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\nsegment0.ts\n#EXT-X-ENDLIST\n")}})},
    }));
    BSTestHealthProfile profile;
    // Removes a mark that an earlier run may have left, before the controller is created, because
    // the test has to start from a video not yet watched.
    EXPECT_TRUE(BSUserDefaults::standardUserDefaults().removeObjectForKey(
        KZRireriZataCategoryViewController::_firstTimeExperienceKey("Sleep")));
    auto manager = std::make_shared<KZControllerManager>();
    auto sleep = QSDataCategoryController::sharedInstance()->categoryWithID(QSDataCategoryIdentifierSleep);
    auto category = KZRireriZataCategoryViewController::create(
        QSDataUnitController::sharedInstance()->dataUnitsForCategoryIdentifier(sleep->categoryID()), manager,
        sleep->displayName(), sleep);
    auto window = std::make_shared<TKWindow>(TKRect{{0, 0}, {375, 667}});
    auto navigation = std::make_shared<QSNavigationController>(category);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    ASSERT_FALSE(category->firstTimeExperienceCompleted());
    // Playback runs on the clock: the test moves it on.
    BSClock::setControlled(BSClock::now());
    // Moves the controlled clock on in small steps (animations and playback follow it) while
    // the network answers in real time, until the condition holds.
    auto runWithClock = [](const std::function<bool()>& condition) {
        // Each of the 400 steps waits up to 0.02 seconds of real time, about 8 in all, and moves
        // the clock by 0.1, or 40 seconds in all. Reaching 8 of the video's 10 seconds takes about
        // 80 steps of playback, and the limit ends the wait if the condition never holds.
        for (int step = 0; step < 400; ++step) {
            // The condition is tried before the clock moves, so one that already holds costs no
            // playback time.
            if (BSRunLoop::main().runUntil(condition, 0.02)) return true;
            BSClock::advance(0.1);
        }
        // The clock moved once more after the last try, so the condition gets a final look.
        return condition();
    };
    category->_beginVideoPlayback();
    // Waits for the player and for the idle state together, since either one alone would not show
    // that loading is over.
    ASSERT_TRUE(runWithClock([&] { return category->player() && category->_videoCell()->state() == 0; }));
    auto item = category->player()->currentItem();
    ASSERT_TRUE(runWithClock([&] { return item->status() == TKPlayerItemStatusReadyToPlay; }));
    // Played past 80 % of the 10 seconds.
    EXPECT_TRUE(runWithClock([&] { return category->firstTimeExperienceCompleted(); }));
    EXPECT_TRUE(category->firstTimeExperienceCompleted());
    // The mark has to be in the user defaults too, not just in this controller, so that it
    // outlasts the controller.
    EXPECT_TRUE(BSUserDefaults::standardUserDefaults().boolForKey(
        KZRireriZataCategoryViewController::_firstTimeExperienceKey("Sleep")));
    EXPECT_TRUE(BSUserDefaults::standardUserDefaults().removeObjectForKey(
        KZRireriZataCategoryViewController::_firstTimeExperienceKey("Sleep")));
    // The clock is shared by the whole process; if it stayed controlled, time would stand still
    // for later tests.
    BSClock::useSystemClock();
    window->setRootViewController(nullptr);
    QSDataUnitController::sharedInstance()->setWheelchairUseCharacteristicCache(nullptr);
}
