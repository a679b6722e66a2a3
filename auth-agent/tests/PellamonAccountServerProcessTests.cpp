// Pellamon under the launch manager, driven with rqx-send against the local test account
// server: the whole account life cycle through the agent's own scheduled checks.

#include "BSPreferences.h"
#include "BSTestSupport.h"
#include "KchCertificate.h"
#include "KchCertificateServices.h"
#include "KchTestAuthority.h"
#include "RQXJSON.h"
#include "RQXTestProcess.h"
#include "VornikIDAccountServer.h"
#include "VornikIDAuthenticationKeys.h"
#include "VornikIDCertificateTestSupport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

constexpr const char* kAccount = "ann@example.com";
constexpr const char* kPassword = "secret-pw";

// Both scripts the test gives the server come from here, so the account, its password and its
// encDsId "D1" stay the same when the replies are exchanged halfway through.
BSValue script(BSValue replies)
{
    return BSValue::dictionary(
        {{"accounts",
             BSValue::dictionary({{kAccount, BSValue::dictionary({{"password", kPassword}, {"encDsId", "D1"}})}})},
            {"replies", std::move(replies)}});
}

} // namespace

// One long sequence in which each stage needs the one before: add the account, wait for the
// certificate request, issue the certificate, see the renewal, use the account, forget it. Steps
// cannot be reordered or dropped alone, and the server's record of requests is what tells the test
// how far the agent has come.
TEST(PellamonAccountServer, LifeCycleThroughTheLaunchManager)
{
    ASSERT_TRUE(VornikIDTestAuthority::shared().ready());
    // The first poll finds the request pending; the certificate comes with the next one.
    VornikIDAccountServer server(script(BSValue::dictionary({{"createCert", BSValue::dictionary({{"Delay", 0}})},
        {"getMyInfo", BSValue::dictionary({{"ValidatedEmail", BSValue::array({kAccount})}})},
        {"findPerson",
            BSValue::dictionary(
                {{"matches", BSValue::array({BSValue::dictionary({{"matched", "email"}, {"value", kAccount}})})}})},
        {"fetchCert",
            BSValue::dictionary(
                {{"dsCert", BSValue::dictionary({{"CertStatus", "SIGNIN_PENDING"}})}, {"Delay", 0}})}})));
    ASSERT_TRUE(server.running());
    BSTestTemporaryDirectory directory("pellamon-flow");
    const auto services = directory / "services";
    for (const char* name : {"services", "config", "data", "runtime", "setup"}) {
        // The mode is set by a separate chmod because create_directory takes its mode from the
        // umask, which could leave the folders open to others.
        std::filesystem::create_directory(directory / name);
        ::chmod((directory / name).c_str(), 0700);
    }
    // The account certificates have a root of their own, apart from the authority behind the
    // server's TLS. The agent is told of the two through separate variables below,
    // ZOVIDA_ACCOUNT_CA_FILE and ZOVIDA_TLS_CA_FILE.
    KchTestAuthority root("Process Account Root");
    auto intermediate = root.issueIntermediate("Process Account Intermediate");
    std::ofstream(directory / "account-ca.pem") << root.pem();
    std::ofstream(directory / "machine-id") << "0123456789abcdef0123456789abcdef\n";
    {
        // The agent asks the server with its password, not with QY tokens.
        BSTestScopedEnvironment config("XDG_CONFIG_HOME", (directory / "config").string());
        BSPreferencesResetCache();
        BSPreferencesSetValue(
            "useQYTokens", BSValue(false), kVornikIDAuthPreferencesDomain, BSPreferencesCurrentUserAnyHost);
        // The setting must be stored before the manager starts, because the agent is another
        // process and can find it only in the config folder, the same one it gets as
        // XDG_CONFIG_HOME below.
        ASSERT_TRUE(BSPreferencesSynchronize(kVornikIDAuthPreferencesDomain, BSPreferencesCurrentUserAnyHost));
        BSPreferencesResetCache();
    }

    const auto job = directory / "pellamon.job.json";
    // The stream is a temporary that is closed at the end of this statement, so the job file is
    // complete on disk before the launch manager is told to read it.
    std::ofstream(job) << R"({"Label":"com.vornik.velloran.vornikid","Program":")"
                       << RQXTestProgramPath("Pellamon").string()
                       << R"(","ProgramArguments":["Pellamon","--checkpassword","--authentication","ServerURL=)"
                       << server.url() << R"("],"Services":[")" << kVornikIDAuthenticationServiceName << R"(",")"
                       << kVornikIDCheckPasswordServiceName << R"("],"IdleTimeout":300,"ExitTimeout":5})";
    // The same options serve the manager and each later rqx-send run, which is how the client
    // looks for the sockets in the folder where the manager makes them.
    RQXTestProcess::Options options;
    options.outputDirectory = directory.path();
    options.environment["RQX_SERVICE_DIR"] = services.string();
    options.environment["HOME"] = directory.path().string();
    options.environment["XDG_CONFIG_HOME"] = (directory / "config").string();
    options.environment["XDG_DATA_HOME"] = (directory / "data").string();
    options.environment["XDG_RUNTIME_DIR"] = (directory / "runtime").string();
    options.environment["ZOVIDA_SETUP_STATE_DIR"] = (directory / "setup").string();
    options.environment["ZOVIDA_MACHINE_ID_FILE"] = (directory / "machine-id").string();
    options.environment["ZOVIDA_TLS_CA_FILE"] = VornikIDTestAuthority::shared().caFile();
    options.environment["ZOVIDA_ACCOUNT_CA_FILE"] = (directory / "account-ca.pem").string();
    RQXTestProcess manager({RQXTestProgramPath("launch-manager").string(), "--job", job.string()}, options);
    // The socket shows only that the manager is listening. The agent itself is started by the
    // first request, so a start-up failure of the agent shows up in the first reply and not here.
    ASSERT_TRUE(BSTestWaiter().waitUntil(
        [&] { return std::filesystem::exists(services / kVornikIDAuthenticationServiceName); }, 20))
        << manager.standardError();

    auto send = [&](const char* service, const std::string& json) {
        auto result
            = RQXTestRun({RQXTestProgramPath("rqx-send").string(), "--timeout", "60", service, json}, options, 90);
        EXPECT_EQ(result.status, 0) << json << result.errorOutput;
        auto reply = RQXValueFromJSON(result.output);
        // Output that is not JSON gives a default RQXValue, so the caller's own expectations
        // report the failure.
        return reply ? *reply : RQXValue();
    };
    auto auth = [&](const std::string& json) { return send(kVornikIDAuthenticationServiceName, json); };
    // The options object is left open on purpose. A caller closes it and the message with "}}", or
    // first appends more options, as the add below does with CreateCSRAsynchronously.
    const std::string opts = R"("options":{"DoNotUseQYToken":true)";

    auto added = auth(R"({"command":288,"VornikID":"ann@example.com","password":"secret-pw",)" + opts
        + R"(,"CreateCSRAsynchronously":false}})");
    ASSERT_TRUE(added["success"].boolValue()) << manager.standardError();
    // "D1" comes from the server's script, so seeing it here shows that the add really reached the
    // server.
    EXPECT_EQ(added["encDsId"].stringValue(), "D1");
    auto info = auth(R"({"command":304,"VornikID":"ann@example.com",)" + opts + "}}");
    EXPECT_TRUE(info["success"].boolValue());
    EXPECT_EQ(info["info"]["VornikID"].stringValue(), kAccount);

    // The scheduled check polls; once it saw the pending answer the certificate is ready.
    ASSERT_TRUE(BSTestWaiter().waitUntil([&] { return !server.requests("fetchCert").empty(); }, 60))
        << manager.standardError();
    auto upload = server.requests("createCert");
    ASSERT_EQ(upload.size(), 1u);
    // The certificate has to be issued for the key in the agent's own request, since the agent
    // holds the matching private key. That is why the final script can be written only after the
    // upload was seen.
    auto key = VornikIDTestPublicKeyOfRequest(upload[0].get("params").get("CSR").stringValue());
    ASSERT_TRUE(key);
    auto leaf = intermediate->issue(kAccount, *key, 30);
    // This replaces the whole script. From here on fetchCert hands out the issued certificate, and
    // createCert has no scripted reply: for the renewal the test counts only that the request
    // arrived.
    server.setScript(script(BSValue::dictionary(
        {{"findPerson",
             BSValue::dictionary(
                 {{"matches", BSValue::array({BSValue::dictionary({{"matched", "email"}, {"value", kAccount}})})}})},
            {"fetchCert",
                BSValue::dictionary({{"dsCert",
                    BSValue::dictionary({{"Certificate", KchPEMEncode(leaf->data(), "CERTIFICATE")},
                        {"IntermediateCert", KchPEMEncode(intermediate->certificate()->data(), "CERTIFICATE")},
                        {"SerialNumber", leaf->serialNumber()}, {"CertStatus", "CERT_ISSUED"}, {"CertType", "AUTH"},
                        // Inside the pre-expiration interval: renewed at the next check.
                        {"Expires", VornikIDTestServerDate(time(nullptr) + 86400)}})}})}})));
    // The agent's downloadCertComplete request marks the end of the fetch, so the queries below
    // wait for it instead of racing with the scheduled check.
    ASSERT_TRUE(BSTestWaiter().waitUntil([&] { return !server.requests("downloadCertComplete").empty(); }, 60))
        << manager.standardError();

    auto certificate = auth(R"({"command":368,"VornikID":"ann@example.com"})");
    EXPECT_TRUE(certificate["success"].boolValue());
    EXPECT_EQ(certificate["result"]["CertStatus"].stringValue(), "CERT_ISSUED");
    EXPECT_TRUE(certificate["result"]["CertificateReference"].type() == RQXValue::Type::Data);
    auto preferences = auth(R"({"command":1280})");
    // The stored records are keyed by the encDsId "D1", not by the address the requests use.
    EXPECT_TRUE(preferences["result"]["AuthCertificates"]["D1"]["IntermediateCertificateReference"].type()
        == RQXValue::Type::Data)
        << RQXValueToJSON(preferences);

    auto status = auth(R"({"command":1281,"VornikID":"ann@example.com","options":{"CheckNetwork":false}})");
    // Due for renewal, unless the agent's own check has already sent the new request.
    const int64_t state = status["status"].int64Value();
    EXPECT_TRUE(
        state == kVornikIDAccountStatusCertificateShouldBeRenewed || state == kVornikIDAccountStatusCertificatePending)
        << state;
    // Two requests are the first one and its renewal. The renewal follows from the Expires date
    // one day ahead and needs no command from the test.
    ASSERT_TRUE(BSTestWaiter().waitUntil([&] { return server.requests("createCert").size() == 2; }, 60))
        << manager.standardError();

    // Finding, with the cache, breadcrumbs, password checks.
    auto found = auth(
        R"({"command":320,"VornikID":"ann@example.com","criteria":{"email":["ann@example.com"]},)" + opts + "}}");
    EXPECT_TRUE(found["success"].boolValue());
    // Uses the same criteria as the 320 request just above, which has to come first so that there
    // is a result to find in the cache.
    auto cached = auth(R"({"command":321,"criteria":{"email":["ann@example.com"]}})");
    EXPECT_TRUE(cached["success"].boolValue());
    auto set
        = auth(R"({"command":512,"VornikID":"ann@example.com","identifier":"crumb","breadcrumb":{"$data":"aGVsbG8="},)"
            + opts + "}}");
    EXPECT_TRUE(set["success"].boolValue()) << RQXValueToJSON(set);
    auto get = auth(R"({"command":513,"VornikID":"ann@example.com","identifier":"crumb",)" + opts + "}}");
    EXPECT_TRUE(get["success"].boolValue()) << RQXValueToJSON(get);
    // This goes to the second service of the same job, so it also shows that one agent serves both
    // names.
    auto checked = send(kVornikIDCheckPasswordServiceName,
        R"({"command":384,"VornikID":"ann@example.com","hashedpassword":"secret-pw",)" + opts + "}}");
    EXPECT_TRUE(checked["success"].boolValue()) << RQXValueToJSON(checked);

    // Forgotten: no accounts, no certificate records, no keys.
    auto forgotten = auth(R"({"command":352,"VornikID":"ann@example.com"})");
    EXPECT_TRUE(forgotten["success"].boolValue());
    auto names = auth(R"({"command":336})");
    // With no account left, asking for the names is answered as a failure and not with an empty
    // list, so false is the wanted result.
    EXPECT_FALSE(names["success"].boolValue());
    preferences = auth(R"({"command":1280})");
    EXPECT_EQ(preferences["result"]["AuthCertificates"].dictionaryValue().size(), 0u) << RQXValueToJSON(preferences);
    EXPECT_EQ(preferences["result"]["Accounts"].dictionaryValue().size(), 0u);

    // Command 39321 ends the agent without a reply and rqx-send then exits with 1, so it is run
    // directly: the send helper would count that status as a failure.
    RQXTestRun(
        {RQXTestProgramPath("rqx-send").string(), kVornikIDAuthenticationServiceName, R"({"command":39321})"}, options);
    manager.signal(SIGTERM);
    manager.waitForExit(20);
}
