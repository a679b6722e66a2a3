/*
 * Exercises the provider end to end against a local HTTPS server, and its choice and purging of
 * downloaded assets against a temporary folder. The fixture points the provider at the server
 * through environment variables, sets which ids belong to which type, and lets a test script the
 * lookup route before it asks for a type. Completions write into a Result that the test checks,
 * polling the main run loop where the answer takes time. The asset tests override the locale and
 * reset it at the end.
 */
#include "KZStoreDataProvider.h"

#include "BSLocale.h"
#include "BSNotificationCenter.h"
#include "BSRunLoop.h"
#include "BSTestSupport.h"
#include "SVFerrant.h"
#include "SVTestHTTPSServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// The limit of 10.0 makes a completion that never comes fail the test instead of hanging it.
bool runUntil(const std::function<bool()>& condition) { return BSRunLoop::main().runUntil(condition, 10.0); }

// The default artwork is a template: for a width of 120 the tests expect {w}x{h}.{f} to become
// 120x120.png.
BSValue item(int64_t id, const std::string& name, const std::string& artwork = "https://art.example/{w}x{h}.{f}")
{
    BSValue record = BSValue::dictionary();
    record.set("id", BSValue(id));
    record.set("name", BSValue(name));
    record.set("bundleId", BSValue("com.example." + name));
    BSValue art = BSValue::dictionary();
    art.set("url", BSValue(artwork));
    record.set("artwork", art);
    return record;
}

// The body travels as JSON text, not as a nested value, and is empty when it cannot be serialised.
// A delay above 0 keeps a lookup in flight while the test makes another request.
BSValue route(int status, const BSValue& body, double delay = 0)
{
    BSValue value = BSValue::dictionary();
    value.set("status", BSValue(int64_t(status)));
    value.set("body", BSValue(body.toJSON().value_or("")));
    value.set("delay", BSValue(delay));
    return value;
}

// Items keep the order given here, so a test can answer in another order than the one in the id
// table.
BSValue lookupAnswer(std::initializer_list<BSValue> items)
{
    BSValue results = BSValue::array();
    for (const auto& entry : items) results.append(entry);
    BSValue answer = BSValue::dictionary();
    answer.set("results", results);
    return answer;
}

// Members are built in declaration order, and that order matters: the server comes first because
// its address goes into the environment, and both variables are set before the provider is
// created. Destruction runs backwards, so the fixture lets go of the provider before the variables
// and the server.
class KZStoreDataProviderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.running());
        BSValue table = BSValue::dictionary();
        // T mixes integers with the string "4". The query expected later is id=1,2,3,4, so both
        // forms have to be accepted.
        table.set("T", BSValue::array({BSValue(int64_t(1)), BSValue(int64_t(2)), BSValue(int64_t(3)), BSValue("4")}));
        table.set("Two", BSValue::array({BSValue(int64_t(1)), BSValue(int64_t(2))}));
        provider->setQuennIdsByType(table);
    }
    // Can be called again in mid-test, as when a 500 is replaced by a 200 between two requests.
    void answer(const BSValue& lookupRoute) const
    {
        BSValue routes = BSValue::dictionary();
        routes.set("/lookup", lookupRoute);
        server.setRoutes(routes);
    }
    struct Result {
        bool called = false;
        std::optional<KZStoreDataProvider::StoreRecords> records;
        BSErrorRef error;
    };
    // The returned lambda refers to the Result, which must therefore live until the completion has
    // run. A call overwrites the whole Result, so it shows the last call and not how many there
    // were.
    KZStoreDataProvider::LoadingCompletion into(Result& result)
    {
        return [&result](const std::optional<KZStoreDataProvider::StoreRecords>& records, const BSErrorRef& error) {
            result = {true, records, error};
        };
    }

    SVTestHTTPSServer server;
    BSTestScopedEnvironment authority{"ZOVIDA_TLS_CA_FILE", SVTestHTTPSServer::caFile()};
    BSTestScopedEnvironment service{"ZOVIDA_STORE_LOOKUP_URL", server.url("/lookup")};
    std::shared_ptr<KZStoreDataProvider> provider = KZStoreDataProvider::create();
};

} // namespace

TEST_F(KZStoreDataProviderTest, AGoodAnswerIsOrderedAsListedCachedAndAnnounced)
{
    // The answer is out of order, lacks id 3 and carries id 9, which T does not list. The records
    // must come back as 1, 2, 4: a missing id leaves no hole and an extra one is dropped.
    answer(route(200, lookupAnswer({item(4, "Four"), item(2, "Two"), item(1, "One"), item(9, "Unlisted")})));
    std::optional<BSValue> announced;
    auto token = BSNotificationCenter::defaultCenter().addObserver(KZStoreDataProviderReceivedStoreData, nullptr,
        [&](const BSNotification& notification) { announced = notification.userInfo(); });
    Result result;
    provider->_storeDataForIdentifier("T", into(result));
    ASSERT_TRUE(runUntil([&] { return result.called; }));
    BSNotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_TRUE(result.records) << (result.error ? result.error->description() : "");
    ASSERT_EQ(result.records->size(), 3u);
    EXPECT_EQ(qs_title((*result.records)[0]), "One");
    EXPECT_EQ(qs_title((*result.records)[2]), "Four");
    ASSERT_TRUE(announced);
    EXPECT_EQ(announced->get(KZStoreDataProviderTypeIdentifier).stringValue(), "T");
    EXPECT_TRUE(provider->_hasLocalStoreDataForIdentifier(std::string("T")));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].get("query").stringValue(), "id=1,2,3,4&version=2&p=lockup&filters=65535");
    EXPECT_EQ(qs_bestImageURLForWidth((*result.records)[0], 120),
        std::optional<std::string>("https://art.example/120x120.png"));
    EXPECT_EQ(qs_priceFormatted((*result.records)[0]), "Get");

    // Cached: answered at once, no second lookup.
    Result cached;
    provider->_storeDataForIdentifier("T", into(cached));
    EXPECT_TRUE(cached.called);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(KZStoreDataProviderTest, ASecondRequestWhileTheLookupIsInFlightGetsItsAnswerToo)
{
    // The delay holds the first lookup open while the second request is made; a single server
    // request then shows that the second one joined it.
    answer(route(200, lookupAnswer({item(1, "One"), item(2, "Two"), item(3, "Three")}), 0.3));
    Result first, second;
    provider->_storeDataForIdentifier("T", into(first));
    provider->_storeDataForIdentifier("T", into(second));
    ASSERT_TRUE(runUntil([&] { return first.called && second.called; }));
    EXPECT_EQ(server.requests().size(), 1u);
    ASSERT_TRUE(second.records);
    EXPECT_EQ(second.records->size(), 3u);
}

TEST_F(KZStoreDataProviderTest, AServerErrorIsReportedNotCachedAndLookedUpAgain)
{
    answer(route(500, BSValue("oops")));
    Result failed;
    provider->_storeDataForIdentifier("T", into(failed));
    ASSERT_TRUE(runUntil([&] { return failed.called; }));
    ASSERT_TRUE(failed.error);
    // The HTTP status itself is expected as the error code.
    EXPECT_EQ(failed.error->code(), 500);
    EXPECT_FALSE(failed.records);
    EXPECT_FALSE(provider->_hasLocalStoreDataForIdentifier(std::string("T")));

    // Only a second trip to the server can see this new route, so two requests in total prove that
    // the failure was not kept.
    answer(route(200, lookupAnswer({item(1, "One")})));
    Result again;
    provider->_storeDataForIdentifier("T", into(again));
    ASSERT_TRUE(runUntil([&] { return again.called; }));
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(KZStoreDataProviderTest, TypesWithTwoListedAppsAreNeverLookedUp)
{
    Result result;
    provider->_storeDataForIdentifier("Two", into(result));
    // Checked without turning the run loop, so the completion has to run inside the call.
    EXPECT_TRUE(result.called);
    EXPECT_FALSE(result.records);
    EXPECT_TRUE(server.requests().empty());
}

TEST(KZStoreDataAdditions, ArtworkIsHttpsOnly)
{
    EXPECT_FALSE(qs_bestImageURLForWidth(item(1, "Plain", "http://art.example/{w}.{f}"), 60));
    EXPECT_FALSE(qs_bestImageURLForWidth(item(1, "File", "file:///etc/passwd"), 60));
    EXPECT_TRUE(qs_bestImageURLForWidth(item(1, "Safe"), 60));
    EXPECT_FALSE(qs_isInstalled(item(1, "Safe")));
    EXPECT_TRUE(qs_categories(item(1, "Safe")).empty());
}

namespace {

// Passing nullopt leaves the Languages key out altogether, which the selection treats as fitting
// any language. The compatibility version is the same for all assets made here.
SVFerrantAsset asset(
    int64_t contentVersion, std::optional<std::vector<std::string>> languages, const std::filesystem::path& folder = {})
{
    BSValue attributes = BSValue::dictionary();
    attributes.set(SVFerrantAttributeCompatibilityVersion, BSValue(int64_t(3)));
    attributes.set(SVFerrantAttributeContentVersion, BSValue(contentVersion));
    if (languages) {
        BSValue list = BSValue::array();
        for (const auto& language : *languages) list.append(BSValue(language));
        attributes.set("Languages", list);
    }
    return SVFerrantAsset("com.vornik.Ferrant.Zovida", attributes, SVFerrantAssetStateInstalled, folder);
}

void writeAsset(const std::filesystem::path& root, const std::string& name, const SVFerrantAsset& made)
{
    std::filesystem::create_directories(root / name);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the provider looks for it.
    std::ofstream(root / name / "Attributes.json") << made.attributes().toJSON().value_or("{}");
}

} // namespace

TEST(KZStoreDataProviderAssets, SelectionTakesTheNewestAssetOfTheUsersLanguageAndAnAssetWithoutLanguagesFitsAny)
{
    BSLocale::setCurrentLocaleOverride(std::string("en_US"));
    // Index 1 beats index 0 by version, and index 2, which has the same version, by language.
    EXPECT_EQ(KZStoreDataProvider::_selectedAssetIndex({asset(1, {{"en"}}), asset(2, {{"en"}}), asset(2, {{"de"}})}),
        std::optional<size_t>(1));
    EXPECT_EQ(KZStoreDataProvider::_selectedAssetIndex({asset(1, {{"en"}}), asset(3, std::nullopt)}),
        std::optional<size_t>(1));
    // An older asset in the right language is no fallback. The newest version is 2 and exists only
    // in German, so nothing is selected although version 1 is English.
    EXPECT_EQ(KZStoreDataProvider::_selectedAssetIndex({asset(1, {{"en"}}), asset(2, {{"de"}})}), std::nullopt);
    // The override is global; left in place, it would carry over into tests that run later.
    BSLocale::setCurrentLocaleOverride(std::nullopt);
}

TEST(KZStoreDataProviderAssets, PurgeKeepsTheSelectedAssetOrElseTheNewestUsableOne)
{
    BSLocale::setCurrentLocaleOverride(std::string("en_US"));
    BSTestTemporaryDirectory directory("ferrant");
    // Set before the root is resolved on the next line, so that the assets are written below the
    // temporary directory.
    BSTestScopedEnvironment assets("ZOVIDA_FERRANT_ASSETS_DIR", directory.path().string());
    const auto root = SVFerrantAssetsDirectory("com.vornik.Ferrant.Zovida");
    auto provider = KZStoreDataProvider::create();

    writeAsset(root, "old", asset(1, {{"en"}}));
    writeAsset(root, "new", asset(2, {{"en"}}));
    provider->purgeOldAppsInHealthAssets();
    // The deletion is polled for, and the survivor is checked only afterwards, when the purge is
    // known to have done its work.
    EXPECT_TRUE(runUntil([&] { return !std::filesystem::exists(root / "old"); }));
    EXPECT_TRUE(std::filesystem::exists(root / "new")) << "the selected asset stays";

    // Nothing fits the user: the newest usable download stays all the same.
    std::filesystem::remove_all(root);
    writeAsset(root, "english", asset(1, {{"en"}}));
    writeAsset(root, "german", asset(2, {{"de"}}));
    provider->purgeOldAppsInHealthAssets();
    // The English asset goes even though it matches the locale: version 2 is the newest, it does
    // not fit, and with nothing selected the version alone decides.
    EXPECT_TRUE(runUntil([&] { return !std::filesystem::exists(root / "english"); }));
    EXPECT_TRUE(std::filesystem::exists(root / "german"));
    BSLocale::setCurrentLocaleOverride(std::nullopt);
}
