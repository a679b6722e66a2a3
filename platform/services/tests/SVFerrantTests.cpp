/*
 * Tests asset downloads against a local HTTPS server, store lookups that must fail or be refused
 * before anything is sent, and the setting for step counting. The download test has to set things
 * up in order: server, environment, routes, and only then the manager and its request. Results
 * that come through handlers are awaited by running the main run loop.
 */
#include "SVFerrant.h"

#include "BSRunLoop.h"
#include "BSTestSupport.h"
#include "SVMotion.h"
#include "SVStoreLookup.h"
#include "SVTestHTTPSServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>

TEST(SVFerrant, DownloadsMatchingAssetsOverHttpsBesideTheShippedOne)
{
    SVTestHTTPSServer server;
    // Stops here when the server did not start, for example for want of python3 or openssl, since
    // its URLs would have no port.
    ASSERT_TRUE(server.running());
    BSTestTemporaryDirectory directory("ferrant");
    BSTestScopedEnvironment authority("ZOVIDA_TLS_CA_FILE", SVTestHTTPSServer::caFile());
    BSTestScopedEnvironment assets("ZOVIDA_FERRANT_ASSETS_DIR", directory.path().string());
    BSTestScopedEnvironment url("ZOVIDA_FERRANT_ASSET_URL", server.url("/assets"));
    const std::string type = "com.vornik.Ferrant.Zovida";
    // The text is put together around server.url because the port is known only at run time. One
    // of the three entries may be downloaded: the second passes the version check but its
    // identifier would climb out of the folder, and the third has version 2 and fails the
    // predicate.
    BSValue catalog = BSValue::fromJSON(R"({"assets": [
        {"identifier": "apps-en-7", "attributes": {"_CompatibilityVersion": 3, "_ContentVersion": 7, "Languages": ["en"]},
         "files": {"AppsInHealth.plist": ")"
        + server.url("/files/apps.plist") + R"("}},
        {"identifier": "../escape", "attributes": {"_CompatibilityVersion": 3}, "files": {}},
        {"identifier": "apps-old", "attributes": {"_CompatibilityVersion": 2}, "files": {}}]})")
                          .value();
    BSValue routes = BSValue::dictionary();
    BSValue catalogRoute = BSValue::dictionary();
    // The body is the catalog as JSON text, not as a nested value, just as the property list below
    // is given as text.
    catalogRoute.set("body", BSValue(catalog.toJSON().value()));
    routes.set("/assets/" + type + "/catalog.json", catalogRoute);
    BSValue fileRoute = BSValue::dictionary();
    fileRoute.set("body", BSValue("<plist version=\"1.0\"><dict/></plist>"));
    routes.set("/files/apps.plist", fileRoute);
    // The server was started without routes; they must be in place before the manager asks for the
    // catalog.
    server.setRoutes(routes);

    auto manager = std::make_shared<SVFerrantDownloadManager>(type);
    std::mutex mutex;
    std::optional<std::vector<SVFerrantAsset>> handed;
    manager->setDownloadCompletionHandler([&](const std::vector<SVFerrantAsset>& result) {
        std::lock_guard lock(mutex);
        handed = result;
    });
    manager->downloadAssetsWithPredicate([](const BSValue& attributes) {
        return attributes.get(SVFerrantAttributeCompatibilityVersion).int64Value() == 3;
    });
    ASSERT_TRUE(BSRunLoop::main().runUntil(
        [&] {
            // Taken anew on each check and released again, so a handler on another thread can
            // store its result in between.
            std::lock_guard lock(mutex);
            return handed.has_value();
        },
        20.0));
    std::lock_guard lock(mutex);
    ASSERT_EQ(handed->size(), 2u) << "the shipped default asset and the downloaded one";
    EXPECT_EQ((*handed)[0].state(), SVFerrantAssetStateShipped);
    EXPECT_EQ((*handed)[1].localURL(), SVFerrantAssetsDirectory(type) / "apps-en-7");
    EXPECT_TRUE(std::filesystem::exists((*handed)[1].localURL() / "AppsInHealth.plist"));
    // Joined to a folder directly inside the assets directory, "../escape" would end up at this
    // path.
    EXPECT_FALSE(std::filesystem::exists(directory.path() / "escape"));
}

TEST(SVStoreLookup, WithoutAServiceEveryLookupFailsAtOnce)
{
    BSTestScopedEnvironment none("ZOVIDA_STORE_LOOKUP_URL", std::nullopt);
    auto request = std::make_shared<SVStoreLookupRequest>();
    std::atomic<bool> failed{false};
    request->startWithResponseHandler(
        [&](const auto& response, const BSErrorRef& error) { failed = !response && error; });
    EXPECT_TRUE(BSRunLoop::main().runUntil([&] { return failed.load(); }, 5.0));
}

TEST(SVStoreLookup, ParametersThatCannotBeSentStopTheRequest)
{
    SVStoreLookupRequest request;
    BSValue parameters = BSValue::dictionary();
    // Put into a query as it is, this value would end at the & and add a second parameter, p=x. No
    // URL must come back, rather than one with a changed meaning.
    parameters.set("id", BSValue::array({BSValue("12&p=x")}));
    request.setRequestParameters(parameters);
    EXPECT_FALSE(request._requestURL("https://lookup.example/"));
}

TEST(SVMotion, StepCountingIsAvailableUnlessTheSettingSaysNo)
{
    {
        // The inner block ends this override before the next one for the same variable begins.
        BSTestScopedEnvironment unset("ZOVIDA_STEP_COUNTING_AVAILABLE", std::nullopt);
        EXPECT_TRUE(SVStepCountingIsAvailable());
    }
    BSTestScopedEnvironment no("ZOVIDA_STEP_COUNTING_AVAILABLE", "0");
    EXPECT_FALSE(SVStepCountingIsAvailable());
}
