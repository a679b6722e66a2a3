/*
 * Drives the agent's server calls against a local account server whose behaviour is set by a
 * script, from the XML-RPC bridge up through sessions, faults, server directives, token requests
 * and back-off. A typical test sets a script, opens a session, makes a call, then compares the
 * recorded requests with what the agent stored. Sessions, caches, handlers and the system account
 * store outlive a single test, so the fixture clears them at both ends or on the way out. A
 * session must be released to become reusable, and several tests depend on whether that has
 * happened yet.
 */
#include "VornikIDXMLServerCommunications.h"

#include "RBAccountManager.h"
#include "RBVornikIDAuthenticationController.h"
#include "SVSystemVersion.h"
#include "VornikIDAccountServer.h"
#include "VornikIDAuthenticationImpl.h"
#include "VornikIDAuthenticationKeys.h"
#include "VornikIDDBTestSupport.h"
#include "VornikIDRecordKeys.h"
#include "VornikIDServerTestEnvironment.h"
#include "XMLRPCShim.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <syslog.h>

namespace {

constexpr const char* kAccount = "ann@example.com";
constexpr const char* kPassword = "secret-pw";
const std::string kMethodPrefix = "com.vornik.qor.zub.web.collaboration.PersonService.";

// One account with two identities: password sessions report D1, while token sessions report A1 and
// carry T1. Tests tell the two paths apart by these values.
BSValue defaultScript()
{
    return BSValue::dictionary({{"accounts",
        BSValue::dictionary({{kAccount,
            BSValue::dictionary(
                {{"password", kPassword}, {"encDsId", "D1"}, {"altDSID", "A1"}, {"qyToken", "T1"}})}})}});
}

// Starts again from the default script, so a section set by an earlier call does not carry over.
// For example, a script with a findPerson fault no longer contains the session validity that a
// previous script gave to authenticate.
BSValue scriptWith(const char* section, const char* verb, BSValue value)
{
    BSValue script = defaultScript();
    script.set(section, BSValue::dictionary({{verb, std::move(value)}}));
    return script;
}

// Gives each test a database, a running server and one account whose password is in the keychain.
// Helpers open password sessions and read counters, so the tests can concentrate on requests and
// stored results.
class VornikIDServerTest : public VornikIDDBTest {
protected:
    // The order matters: the environment writes the server's URL into the database, so the
    // database has to be started first, and the password reference can only be attached once the
    // account exists.
    void SetUp() override
    {
        VornikIDDBTest::SetUp();
        start(false);
        ASSERT_TRUE(VornikIDTestAuthority::shared().ready());
        ASSERT_TRUE(_server.running());
        _environment = std::make_unique<VornikIDServerTestEnvironment>(_directory.path(), _server);
        ASSERT_TRUE(__VornikIDDBCreateAccount(kAccount, kPassword, std::nullopt));
        storePassword();
    }

    // The keychain holds the password and the account record holds only a reference to it. Some
    // faults remove the password again, so a test may call this more than once. A failed assertion
    // leaves this helper only, not the test that called it.
    static void storePassword()
    {
        std::optional<BSData> reference;
        ASSERT_TRUE(addPasswordToKeychain(std::string(kAccount), std::string(kPassword), std::nullopt, &reference));
        ASSERT_TRUE(reference);
        __VornikIDDBSetAccountValue(
            std::string(kAccount), kVornikIDAccountHashedPasswordKeychainReferenceKey, BSValue(*reference), false);
    }

    // The handlers may capture locals of the finished test, so they are cleared here. The database
    // fixture goes last, after the state built on top of it.
    void TearDown() override
    {
        VornikIDSessionsResetForTesting();
        VornikIDCachesResetForTesting();
        RBAccountManager::sharedInstance().accountStore().removeAllAccounts();
        RBVornikIDAuthenticationController::setInteractionHandler(nullptr);
        VornikIDSetExitHandlerForTesting(nullptr);
        VornikIDDBTest::TearDown();
    }

    // Opens a password session by default. A caller that passes its own options replaces the
    // default completely and must repeat DoNotUseQYToken to stay on that path. The result can be
    // null, and a session that was obtained has to be released by the caller.
    VornikIDSessionRef session(
        const BSValue& options = BSValue::dictionary({{"DoNotUseQYToken", true}}), BSErrorRef* error = nullptr)
    {
        std::optional<std::string> encDsId;
        std::optional<BSValue> reply;
        return __VornikIDSessionDoCreateSession(
            std::string(kAccount), std::string(kPassword), options, &encDsId, &reply, error);
    }

    // The account's own value wins and the top-level value is used only when the account has none:
    // 3 and 7 give 3, nothing and 7 give 7, and nothing at all gives 0.
    static int64_t counter(const char* key)
    {
        auto value = __VornikIDDBCopyMetaInfoValue(std::string(kAccount), std::nullopt, key, BSValueTypeInteger);
        auto top = __VornikIDDBCopyMetaInfoValue(std::nullopt, std::nullopt, key, BSValueTypeInteger);
        return (value ? value->asInt64().value_or(0) : 0) + (top && !value ? top->asInt64().value_or(0) : 0);
    }

    // Runs from the fixture's construction, so SetUp can already check it and hand its URL to the
    // environment.
    VornikIDAccountServer _server{defaultScript()};
    std::unique_ptr<VornikIDServerTestEnvironment> _environment;
};

} // namespace

// ---- The bridge ----

TEST_F(VornikIDServerTest, BridgeSendsOneStructWithTypedMembersAndReadsTheReply)
{
    // One member for each wire type. The text contains characters that XML must escape, so it only
    // survives if both directions handle them.
    const BSValue parameters = BSValue::dictionary({{"VornikIDAuthProtocolVersion", 101}, {"flag", true},
        {"big", int64_t(1) << 40}, {"when", BSDate::dateWithTimeIntervalSince1970(1457186829)}, {"text", "a'b&c<d"},
        {"bytes", BSValue::data(std::string_view("hello"))}});
    std::optional<BSValue> reply;
    BSErrorRef error;
    ASSERT_TRUE(xmlInvoke(_server.url(), kMethodPrefix + "findPerson", parameters,
        BSValue::dictionary({{"X-Extra", "1"}, {"X-Number", 2}}), &reply, &error))
        << (error ? error->description() : "");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->get("matches").isArray());
    const auto requests = _server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const BSValue& sent = requests[0].get("params");
    // The whole dictionary travels as a single struct parameter, not as one parameter per key.
    EXPECT_EQ(requests[0].get("paramCount"), BSValue(1));
    EXPECT_EQ(sent.get("VornikIDAuthProtocolVersion"), BSValue(101));
    EXPECT_EQ(sent.get("flag"), BSValue(true));
    EXPECT_EQ(sent.get("big"), BSValue(double(int64_t(1) << 40))) << "beyond 32 bits an integer goes as a double";
    // 1457186829 is March 5, 2016, 14:07:09 UTC, written in the compact XML-RPC date form.
    EXPECT_EQ(sent.get("when"), BSValue("20160305T14:07:09Z"));
    EXPECT_EQ(sent.get("text"), BSValue("a'b&c<d"));
    EXPECT_EQ(sent.get("bytes").get("$base64"), BSValue("aGVsbG8="));
    const BSValue& headers = requests[0].get("headers");
    EXPECT_EQ(headers.get("User-Agent"), BSValue("VornikIDXMLRPC"));
    EXPECT_EQ(headers.get("Content-Type"), BSValue("text/xml"));
    EXPECT_EQ(headers.get("X-Extra"), BSValue("1"));
    EXPECT_TRUE(headers.get("X-Number").isNull()) << "only text header values are sent";
}

TEST_F(VornikIDServerTest, BridgeFailuresGiveThePartsErrors)
{
    struct Case {
        const char* name;
        BSValue http;
        const char* domain;
        int64_t code;
        bool result;
    };
    const std::string faultWithoutCode
        = "<?xml version=\"1.0\"?><methodResponse><fault><value><struct><member><name>faultString</name>"
          "<value><string>no code</string></value></member></struct></value></fault></methodResponse>";
    const std::string fractionalCode
        = "<?xml version=\"1.0\"?><methodResponse><fault><value><struct><member><name>faultCode</name>"
          "<value><double>2.5</double></value></member></struct></value></fault></methodResponse>";
    // This fault is well formed, but it arrives with HTTP status 500. The expected error is the
    // general one, so the status decides before the body is considered.
    const std::string fault500
        = "<?xml version=\"1.0\"?><methodResponse><fault><value><struct><member><name>faultCode</name>"
          "<value><int>-20101</int></value></member></struct></value></fault></methodResponse>";
    // Transport and HTTP problems end in the identity domain with -1. Faults that were parsed end
    // in the XML domain, where a missing code becomes -1 and a fractional one 0. The HTML page is
    // the odd case: the call succeeds with neither reply nor error, so callers must check the
    // reply as well as the result.
    const Case cases[] = {
        {"redirect",
            BSValue::dictionary(
                {{"status", 302}, {"headers", BSValue::dictionary({{"Location", _server.url("/elsewhere")}})}}),
            YBIdentityErrorDomain, -1, false},
        {"redirect with a reply as its body",
            BSValue::dictionary(
                {{"status", 301}, {"headers", BSValue::dictionary({{"Location", _server.url("/elsewhere")}})},
                    {"body",
                        "<?xml "
                        "version=\"1.0\"?><methodResponse><params><param><value><struct></struct></value></param></"
                        "params></methodResponse>"}}),
            YBIdentityErrorDomain, -1, false},
        {"HTTP 500 with a fault", BSValue::dictionary({{"status", 500}, {"body", fault500}}), YBIdentityErrorDomain, -1,
            false},
        {"empty body", BSValue::dictionary({{"status", 200}, {"body", ""}}), YBIdentityErrorDomain, -1, false},
        {"fault without code", BSValue::dictionary({{"body", faultWithoutCode}}), YBXMLErrorDomain, -1, false},
        {"fault code 2.5", BSValue::dictionary({{"body", fractionalCode}}), YBXMLErrorDomain, 0, false},
        {"HTML page", BSValue::dictionary({{"body", "<html><body>hi</body></html>"}}), nullptr, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _server.setScript(scriptWith("http", "getMyInfo", c.http));
        // The request log keeps growing over the cases, so each case compares with its own
        // starting count.
        const size_t before = _server.requests().size();
        std::optional<BSValue> reply;
        BSErrorRef error;
        EXPECT_EQ(
            xmlInvoke(_server.url(), kMethodPrefix + "getMyInfo", BSValue::dictionary(), std::nullopt, &reply, &error),
            c.result);
        EXPECT_FALSE(reply);
        EXPECT_EQ(_server.requests().size(), before + 1) << "nothing is followed or retried";
        // A null domain marks the case that expects no error, and the checks below would
        // dereference one.
        if (!c.domain) {
            EXPECT_EQ(error, nullptr);
            continue;
        }
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain(), c.domain);
        EXPECT_EQ(error->code(), c.code);
        if (c.code == -1 && std::string(c.domain) == YBIdentityErrorDomain) {
            EXPECT_EQ(error->localizedFailureReason(), "NULL response from server");
        }
    }
}

TEST_F(VornikIDServerTest, ResultsThatAreNotStructsAndFaultsWithText)
{
    // An array is a valid result but not a struct, so the call succeeds and leaves the reply
    // unset.
    _server.setScript(scriptWith("results", "getMyInfo", BSValue::array({1, 2})));
    std::optional<BSValue> reply;
    BSErrorRef error;
    EXPECT_TRUE(
        xmlInvoke(_server.url(), kMethodPrefix + "getMyInfo", BSValue::dictionary(), std::nullopt, &reply, &error));
    EXPECT_FALSE(reply);

    _server.setScript(
        scriptWith("faults", "getMyInfo", BSValue::dictionary({{"code", -20209}, {"string", "disabled"}})));
    EXPECT_FALSE(
        xmlInvoke(_server.url(), kMethodPrefix + "getMyInfo", BSValue::dictionary(), std::nullopt, &reply, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), YBXMLErrorDomain);
    EXPECT_EQ(error->code(), -20209);
    // The fault's text becomes the error description, next to the unchanged server code.
    EXPECT_EQ(error->localizedDescription(), "disabled");
}

TEST_F(VornikIDServerTest, AServerOfAnotherAuthorityIsATransportError)
{
    // Overrides the authority file that the environment set up, for this scope only. The server
    // keeps its certificate, so the client now has no authority that vouches for it.
    BSTestScopedEnvironment other("ZOVIDA_TLS_CA_FILE", VornikIDTestAuthority::shared().otherCAFile());
    std::optional<BSValue> reply;
    BSErrorRef error;
    EXPECT_FALSE(
        xmlInvoke(_server.url(), kMethodPrefix + "getMyInfo", BSValue::dictionary(), std::nullopt, &reply, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), YBIdentityErrorDomain);
    EXPECT_EQ(error->code(), -1);
    EXPECT_TRUE(_server.requests().empty()) << "no request is sent to an unverified server";
}

TEST_F(VornikIDServerTest, AServerThatDoesNotAnswerWithinFiveSecondsGivesNullResponse)
{
    // The answer comes after six seconds, one more than the client waits. The test therefore takes
    // about five seconds, and the caller sees the same reason as for an empty response.
    _server.setScript(scriptWith("delays", "getMyInfo", 6));
    std::optional<BSValue> reply;
    BSErrorRef error;
    EXPECT_FALSE(
        xmlInvoke(_server.url(), kMethodPrefix + "getMyInfo", BSValue::dictionary(), std::nullopt, &reply, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), -1);
    EXPECT_EQ(error->localizedFailureReason(), "NULL response from server");
}

TEST(XMLRPCShim, ServerMessagePriorityStaysWithinErrorToDebug)
{
    // Numbers outside the range are pulled to its nearer end: 0 and -3 become LOG_ERR, 99 becomes
    // LOG_DEBUG. Text and a missing level count as LOG_ERR, so a server cannot log above error
    // priority.
    const std::pair<BSValue, int> cases[] = {{BSValue(5), 5}, {BSValue(0), LOG_ERR}, {BSValue(-3), LOG_ERR},
        {BSValue(99), LOG_DEBUG}, {BSValue(7), LOG_DEBUG}, {BSValue("5"), LOG_ERR}, {BSValue(), LOG_ERR}};
    for (const auto& [level, priority] : cases)
        EXPECT_EQ(XMLRPCShimLogStringPriority(level), priority) << level.description();
    const std::string line = XMLRPCShimServerMessageLine(BSValue("Hello\nFAKE line"));
    EXPECT_EQ(line.rfind("VornikIDAuthentication: Message from server \"Hello", 0), 0u) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << "a server cannot start a log line of its own";
    EXPECT_EQ(line.back(), '"');
}

// ---- Sessions and the call layer ----

TEST_F(VornikIDServerTest, SessionsAreReusedWithinTheirWindowPerAccount)
{
    // Without a validity every operation authenticates anew.
    releaseSession(session());
    releaseSession(session());
    EXPECT_EQ(_server.requests("authenticate").size(), 2u);

    // The validity arrives as text here and still has to be read as 600 seconds.
    _server.setScript(
        scriptWith("replies", "authenticate", BSValue::dictionary({{"dsSessionValidityDuration", "600"}})));
    auto first = session();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->fValidityDuration, 600);
    EXPECT_EQ(first->fEncDsId, "D1");
    releaseSession(first);
    auto second = session();
    // Compares the session objects themselves: the released session is handed out again, so the
    // authenticate count only rises from 2 to 3.
    EXPECT_EQ(second, first);
    EXPECT_EQ(_server.requests("authenticate").size(), 3u);
    EXPECT_EQ(counter(VornikIDXMLSessionReusedCount), 1);

    // A failed call invalidates the session: it is not kept.
    _server.setScript(scriptWith("faults", "findPerson", BSValue::dictionary({{"code", -1}})));
    BSErrorRef error;
    EXPECT_FALSE(__VornikIDSessionDoFindPerson(second, BSValue::dictionary(), std::nullopt, nullptr, &error));
    // A zero creation time marks the session as unusable. Its 600 seconds have not run out, so
    // only this mark keeps the release from storing it, and the next session has to authenticate a
    // fourth time.
    EXPECT_EQ(second->fCreationTime, 0);
    releaseSession(second);
    releaseSession(session());
    EXPECT_EQ(_server.requests("authenticate").size(), 4u);

    // Names that differ only in case have their own queues.
    EXPECT_NE(copySessionQueueForVornikID("Bob"), copySessionQueueForVornikID("bob"));
    EXPECT_EQ(copySessionQueueForVornikID("bob"), copySessionQueueForVornikID("bob"));
}

TEST_F(VornikIDServerTest, TheClientsServerURLOptionIsIgnoredAndOnlyHTTPSIsUsed)
{
    auto s = __VornikIDSessionDoCreateSession(std::string(kAccount), std::string(kPassword),
        BSValue::dictionary({{"DoNotUseQYToken", true}, {"ServerURL", "https://attacker.invalid/collect"}}), nullptr,
        nullptr, nullptr);
    ASSERT_TRUE(s);
    // The session takes its URL from the database, whatever the caller's options say.
    EXPECT_EQ(s->fServerURL, _server.url());
    EXPECT_EQ(_server.requests("authenticate").size(), 1u);
    releaseSession(s);

    // The agent's own setting is held to the same rule: a plain http URL yields no session, only
    // the unknown error.
    __VornikIDDBSetMetaInfoValue(
        std::nullopt, kVornikIDDBServerURLKey, BSValue("http://127.0.0.1:1/dsservices/dsxmlrpc"));
    BSErrorRef error;
    EXPECT_FALSE(session(BSValue::dictionary({{"DoNotUseQYToken", true}}), &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), kYBIdentityVornikIDUnknownError);
}

TEST_F(VornikIDServerTest, FaultsMapToAgentErrorsWithTheirSideEffects)
{
    struct Case {
        int64_t fault;
        int64_t code;
        bool dropsPassword;
    };
    // Three groups: the first three faults remove the stored password, the three from -22409 to
    // -22411 concern the token and drop idle sessions, and -5 is an ordinary fault with neither
    // effect.
    const Case cases[] = {{-20209, kYBIdentityVornikIDAccountLogonDisabledErr, true},
        {-20101, kYBIdentityVornikIDInvalidAccountOrPasswordErr, true},
        {-20283, kYBIdentityVornikIDInvalidAccountOrPasswordErr, true},
        {-22409, kYBIdentityVornikIDUnknownError, false}, {-22410, kYBIdentityVornikIDUnknownError, false},
        {-22411, kYBIdentityVornikIDUnknownError, false}, {-5, kYBIdentityVornikIDUnknownError, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // An earlier round may have removed the password, so each round stores it again.
        storePassword();
        // Without a validity the released session would not be kept, and there would be no idle
        // session for a token fault to drop.
        _server.setScript(
            scriptWith("replies", "authenticate", BSValue::dictionary({{"dsSessionValidityDuration", 600}})));
        // An idle session to be dropped by the token faults.
        auto idle = session();
        ASSERT_TRUE(idle);
        releaseSession(idle);
        // Skipping the cache forces a second session, so the idle one stays where it is while this
        // one runs into the fault.
        auto s = session(BSValue::dictionary({{"DoNotUseQYToken", true}, {"DoNotUseCachedSession", true}}));
        ASSERT_TRUE(s);
        // Replaced only now, because both sessions needed the validity from the previous script.
        _server.setScript(
            scriptWith("faults", "getMyInfo", BSValue::dictionary({{"code", c.fault}, {"string", "refused"}})));
        std::optional<BSValue> info;
        BSErrorRef error;
        EXPECT_FALSE(_VornikIDSessionDoGetMyInfo(s, std::nullopt, std::nullopt, std::nullopt, &info, &error));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain(), YBIdentityErrorDomain);
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(error->userInfo().get("XMLFaultCode"), BSValue(c.fault));
        ASSERT_NE(error->underlyingError(), nullptr);
        // The mapped error hides the server's domain, so the original XML error must remain
        // reachable underneath.
        EXPECT_EQ(error->underlyingError()->domain(), YBXMLErrorDomain);
        std::optional<BSValue> record;
        BSErrorRef ignored;
        // Reads the record again, since the fault changes what is stored and not a copy taken
        // earlier.
        ASSERT_TRUE(__VornikIDDBCopyAccount(std::string(kAccount), &record, &ignored));
        EXPECT_EQ(!__VornikIDDBCopyAccountPassword(record).has_value(), c.dropsPassword);
        const bool tokenFault = c.fault <= -22409 && c.fault >= -22411;
        // Runs while the failing session is still checked out, so only the idle session can be
        // found. It must be gone after a token fault and still available after the others.
        EXPECT_EQ(checkOutCachedSession(std::string(kAccount), _server.url()) == nullptr, tokenFault);
        releaseSession(s);
        // Clears the sessions so that the next round cannot pick up one from this round.
        VornikIDSessionsResetForTesting();
    }
}

TEST_F(VornikIDServerTest, DirectivesTakeEffectAndForbiddenKeysDoNot)
{
    __VornikIDDBSetMetaInfoValue(std::nullopt, "DefaultRelaunchInterval", BSValue(100));
    // Mixes directives that must work with ones that must not. The server may set meta information
    // and the first name, but it may not redirect the agent through a ServerURL entry or set the
    // flag that would stop it from connecting.
    _server.setScript(scriptWith("replies", "findPerson",
        BSValue::dictionary({
            {"NewURL", "http://127.0.0.1:1/plain"},
            {"dsSessionValidityDuration", "abc"},
            {"MetaInformation",
                BSValue::dictionary({{"DefaultRelaunchInterval", "NULL"}, {"UserUUID", "U-1"},
                    {"PreExpirationInterval", 7200}, {"ServerURL", "https://evil.invalid"}})},
            {"AccountInformation",
                BSValue::dictionary(
                    {{"FirstName", "Zed"}, {"ServerURL", "https://evil.invalid"}, {"ClientTooOld", true}})},
        })));
    auto s = session();
    ASSERT_TRUE(s);
    ASSERT_TRUE(__VornikIDSessionDoFindPerson(s, BSValue::dictionary(), std::nullopt, nullptr, nullptr));
    EXPECT_EQ(s->fServerURL, _server.url()) << "a NewURL that is not https is ignored";
    // Text that is not a number counts as no validity.
    EXPECT_EQ(s->fValidityDuration, 0);
    EXPECT_FALSE(
        __VornikIDDBCopyMetaInfoValue(std::nullopt, std::nullopt, "DefaultRelaunchInterval", BSValueTypeInteger)
            .has_value()
        && __VornikIDDBCopyMetaInfoValue(std::nullopt, std::nullopt, "DefaultRelaunchInterval", BSValueTypeInteger)
                ->asInt64()
            == 100);
    EXPECT_EQ(__VornikIDDBCopyMetaInfoValue(std::nullopt, std::nullopt, "UserUUID", BSValueTypeString), BSValue("U-1"));
    EXPECT_EQ(__VornikIDDBCopyMetaInfoValue(std::nullopt, std::nullopt, "PreExpirationInterval", BSValueTypeInteger),
        BSValue(7200))
        << "the server tunes every meta-information key, not only the summary's";
    // The reply carried a ServerURL of its own, yet the stored one is still the test server's.
    EXPECT_EQ(__VornikIDDBCopyMetaInfoValue(std::nullopt, std::nullopt, kVornikIDDBServerURLKey, BSValueTypeString),
        BSValue(_server.url()));
    EXPECT_EQ(__VornikIDDBCopyAccountValue(std::string(kAccount), "FirstName"), BSValue("Zed"));
    EXPECT_FALSE(__VornikIDDBCopyAccountValue(std::string(kAccount), kVornikIDAccountServerURLKey));
    EXPECT_FALSE(__VornikIDDBCopyAccountValue(std::string(kAccount), kVornikIDAccountClientTooOldKey));

    // The same directive with an https URL is followed, and the validity is again accepted as
    // text.
    _server.setScript(scriptWith("replies", "findPerson",
        BSValue::dictionary({{"NewURL", _server.url("/moved")}, {"dsSessionValidityDuration", "300"}})));
    ASSERT_TRUE(__VornikIDSessionDoFindPerson(s, BSValue::dictionary(), std::nullopt, nullptr, nullptr));
    EXPECT_EQ(s->fServerURL, _server.url("/moved"));
    EXPECT_EQ(s->fValidityDuration, 300);

    // The handler stands in for ending the process. The starting value of -1 differs from the
    // expected exit status 0, so it shows whether the handler ran.
    int exitStatus = -1;
    VornikIDSetExitHandlerForTesting([&](int status) { exitStatus = status; });
    _server.setScript(scriptWith("replies", "findPerson", BSValue::dictionary({{"FlushAndExit", 1}})));
    ASSERT_TRUE(__VornikIDSessionDoFindPerson(s, BSValue::dictionary(), std::nullopt, nullptr, nullptr));
    EXPECT_EQ(exitStatus, -1) << "an integer is not the boolean";
    _server.setScript(scriptWith("replies", "findPerson", BSValue::dictionary({{"FlushAndExit", true}})));
    ASSERT_TRUE(__VornikIDSessionDoFindPerson(s, BSValue::dictionary(), std::nullopt, nullptr, nullptr));
    EXPECT_EQ(exitStatus, 0);
    releaseSession(s);
}

TEST_F(VornikIDServerTest, ClientTooOldAndNotBeforeDatesKeepTheAgentOffTheNetwork)
{
    // The pause of 3600 seconds comes with the authentication reply itself, so it can only affect
    // operations after this one.
    _server.setScript(scriptWith("replies", "authenticate", BSValue::dictionary({{"DoNotConnectForX", 3600}})));
    auto s = session();
    ASSERT_TRUE(s) << "the current operation still gets its session";
    releaseSession(s);
    BSErrorRef error;
    EXPECT_FALSE(session(BSValue::dictionary({{"DoNotUseQYToken", true}}), &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), kYBIdentityVornikIDServerCannotBeReachedErr);
    // Still the single request from the first session: the refusal happens before anything is
    // sent.
    EXPECT_EQ(_server.requests().size(), 1u);

    // Removes the pause first, so that the next refusal can only come from the too-old flag. The
    // different error code confirms which check answered.
    __VornikIDDBSetAccountValue(
        std::string(kAccount), kVornikIDAccountEarliestAllowedConnectionDateKey, std::nullopt, false);
    __VornikIDDBSetAccountValue(std::string(kAccount), kVornikIDAccountClientTooOldKey, BSValue(true), false);
    EXPECT_FALSE(session(BSValue::dictionary({{"DoNotUseQYToken", true}}), &error));
    EXPECT_EQ(error->code(), kYBIdentityVornikIDServerProtocolErr);
    EXPECT_EQ(_server.requests().size(), 1u);
}

TEST_F(VornikIDServerTest, MethodsSendTheirParametersAndReadTheirReplies)
{
    auto s = session();
    ASSERT_TRUE(s);
    // Authentication happens before there is a session, so no dsSession is sent. A password
    // session also leaves out the device header that token sessions carry.
    const BSValue auth = _server.requests("authenticate").at(0).get("params");
    EXPECT_EQ(auth.get("tamberlo"), BSValue(kAccount));
    EXPECT_EQ(auth.get("pwdHash"), BSValue(kPassword));
    EXPECT_EQ(auth.get("VornikIDAuthProtocolVersion"), BSValue(101));
    EXPECT_EQ(auth.get("KestraneVersion"), BSValue("775.2"));
    EXPECT_TRUE(auth.get("dsSession").isNull());
    EXPECT_TRUE(_server.requests("authenticate").at(0).get("headers").get("X-Zno-Device-Id").isNull());

    std::optional<std::string> token;
    std::optional<BSValue> certificate;
    std::optional<BSValue> delay;
    ASSERT_TRUE(__VornikIDSessionDoSendCSR(
        s, std::nullopt, std::string("CSR-PEM"), std::nullopt, &token, &certificate, &delay, nullptr));
    EXPECT_EQ(token, "CT-1");
    EXPECT_EQ(delay, BSValue(5));
    const BSValue csr = _server.requests("createCert").at(0).get("params");
    // 1209600 seconds are 14 days, sent as a double.
    EXPECT_EQ(csr.get("RequestedCertificateLifetimeInSeconds"), BSValue(1209600.0));
    EXPECT_EQ(csr.get("encDsId"), BSValue("D1"));
    // From here on the session id issued at authentication accompanies the account's identifier.
    EXPECT_EQ(csr.get("dsSession"), BSValue("S-1"));

    ASSERT_TRUE(__VornikIDSessionDoFetchCSRResult(s, std::nullopt, token, std::nullopt, &certificate, &delay, nullptr));
    ASSERT_TRUE(certificate);
    EXPECT_EQ(certificate->get("SerialNumber"), BSValue("01"));
    // The expiry has to arrive as a real date, not as text.
    EXPECT_TRUE(certificate->get("Expires").isDate());

    // Fault -4164 means the certificate is not ready yet. It is turned into a success with a
    // pending status and a delay of 300 seconds, so the caller can ask again later.
    _server.setScript(scriptWith("faults", "fetchCert", BSValue::dictionary({{"code", -4164}})));
    ASSERT_TRUE(__VornikIDSessionDoFetchCSRResult(s, std::nullopt, token, std::nullopt, &certificate, &delay, nullptr));
    EXPECT_EQ(certificate->get("CertStatus"), BSValue("SIGNIN_PENDING"));
    EXPECT_EQ(delay, BSValue(300.0));
    EXPECT_NE(s->fCreationTime, 0) << "a pending certificate does not invalidate the session";

    // Removes the fetchCert fault before the remaining calls.
    _server.setScript(defaultScript());
    // 100 bytes make 136 base64 characters, wrapped at 64, so the first newline sits at index 64.
    // Reading the value back must undo the wrapping.
    const BSData crumb(100, 7);
    ASSERT_TRUE(__VornikIDSessionDoSetBreadcrumb(s, std::string("key1"), crumb, std::nullopt, nullptr));
    const std::string sentEk = *_server.requests("saveBreadcrumbEk").at(0).get("params").get("ek").asString();
    EXPECT_EQ(sentEk.find('\n'), 64u);
    EXPECT_EQ(__VornikIDSessionDoCopyBreadcrumb(s, std::string("key1"), std::nullopt, nullptr), crumb);
    // A key that was not saved gives no data.
    EXPECT_EQ(__VornikIDSessionDoCopyBreadcrumb(s, std::string("other"), std::nullopt, nullptr), std::nullopt);

    std::optional<BSValue> info;
    ASSERT_TRUE(_VornikIDSessionDoGetMyInfo(s, std::nullopt, std::nullopt, std::nullopt, &info, nullptr));
    EXPECT_EQ(info->get("FirstName"), BSValue("Ann"));
    ASSERT_TRUE(_VornikIDSessionDoGetMyInfo(s, std::nullopt, std::nullopt, std::nullopt, &info, nullptr));
    EXPECT_EQ(_server.requests("getMyInfo").size(), 1u) << "the second answer comes from the cache";
    // Completing a certificate makes the cached personal information stale, so the next query goes
    // to the server and brings the count to 2.
    ASSERT_TRUE(__VornikIDSessionDoCompleteCertificate(s, std::nullopt, token, std::nullopt, nullptr));
    ASSERT_TRUE(_VornikIDSessionDoGetMyInfo(s, std::nullopt, std::nullopt, std::nullopt, &info, nullptr));
    EXPECT_EQ(_server.requests("getMyInfo").size(), 2u);
    releaseSession(s);
}

TEST(VornikIDServerLogging, DebugLinesCarryNoSecrets)
{
    const BSValue parameters = BSValue::dictionary(
        {{"pwdHash", "pw"}, {"qyAuthAgentToken", "qa"}, {"dsSession", "S"}, {"CertificateToken", "CT"},
            {"tamberlo", "ann"}, {"nested", BSValue::array({BSValue::dictionary({{"serviceToken", "x"}})})}});
    // The secrets sit at the top level and also in a dictionary inside an array, so redaction must
    // go into both.
    const std::string printed = VornikIDRedactForLog(parameters).description();
    // The search includes the quotes; a bare S would also match key names such as dsSession.
    for (const char* secret : {"\"pw\"", "\"qa\"", "\"S\"", "\"CT\"", "\"x\""})
        EXPECT_EQ(printed.find(secret), std::string::npos) << secret;
    EXPECT_NE(printed.find("\"ann\""), std::string::npos);
}

// ---- Caches ----

TEST(VornikIDThrottle, DoublesUpToFourHoursAndResets)
{
    // There is no fixture here, so the test clears the shared caches itself, before and after.
    VornikIDCachesResetForTesting();
    const std::string name = "throttled";
    std::vector<int64_t> counters;
    for (int i = 0; i < 5; ++i) {
        updateThrottle(name);
        counters.push_back(copyThrottleCounter(name));
    }
    EXPECT_EQ(counters, (std::vector<int64_t>{1, 2, 4, 8, 16}));
    // With the five updates above this makes 14, and 2^13 is 8192. The next doubling would be
    // 16384, which is cut to 14400 seconds, or four hours, and stays there.
    for (int i = 0; i < 9; ++i) updateThrottle(name);
    EXPECT_EQ(copyThrottleCounter(name), 8192);
    updateThrottle(name);
    EXPECT_EQ(copyThrottleCounter(name), 14400);
    updateThrottle(name);
    EXPECT_EQ(copyThrottleCounter(name), 14400);
    // Allows 400 seconds of slack, so a slow run does not fail the check.
    EXPECT_GT(copyThrottleNextTime(name).timeIntervalSinceNow(), 14000);
    resetThrottle(name);
    EXPECT_LT(std::abs(copyThrottleNextTime(name).timeIntervalSinceNow()), 1);
    VornikIDCachesResetForTesting();
}

TEST_F(VornikIDServerTest, QYTokenSessionsCarryTheTokenAndTheDeviceHeaders)
{
    VornikIDCachesResetForTesting(true, true);
    std::optional<std::string> encDsId;
    // No options are passed, so the session takes the token path instead of the password path used
    // by the helper.
    auto s = __VornikIDSessionDoCreateSession(
        std::string(kAccount), std::string(kPassword), std::nullopt, &encDsId, nullptr, nullptr);
    ASSERT_TRUE(s);
    // A token session reports the alternate identifier A1, not the D1 of a password session.
    EXPECT_EQ(encDsId, "A1");
    EXPECT_TRUE(s->isQYTokenSession());
    auto tokenRequest = _server.requests("authenticate");
    ASSERT_EQ(tokenRequest.size(), 1u);
    // The token is fetched through the same authenticate verb; the list of service tokens is what
    // sets the request apart.
    EXPECT_TRUE(tokenRequest[0].get("params").get("ServiceTokens").isArray());

    std::optional<BSValue> info;
    ASSERT_TRUE(_VornikIDSessionDoGetMyInfo(s, std::nullopt, std::nullopt, std::nullopt, &info, nullptr));
    EXPECT_EQ(info->get("encDsId"), BSValue("A1"));
    const auto call = _server.requests("getMyInfo").at(0);
    EXPECT_EQ(call.get("params").get("qyAuthAgentToken"), BSValue("QTE6VDE=")) << "base64 of A1:T1";
    // The combined token replaces both the identifier and the session id, so neither may be sent
    // beside it.
    EXPECT_TRUE(call.get("params").get("encDsId").isNull());
    EXPECT_TRUE(call.get("params").get("dsSession").isNull());
    EXPECT_EQ(call.get("headers").get("X-Zno-Device-Id").asString()->size(), 40u);
    EXPECT_NE(call.get("headers")
                  .get("X-Zno-Client-Info")
                  .asString()
                  ->find("com.vornik.velloran.vornikidauthenticationagent"),
        std::string::npos);
    releaseSession(s);

    // The next request is answered from the cache, on this thread, without the password.
    std::optional<std::string> altDSID;
    std::optional<std::string> token;
    EXPECT_EQ(copyQYTokenForVornikID(std::string(kAccount), std::nullopt, &altDSID, &token), 0);
    EXPECT_EQ(altDSID, "A1");
    EXPECT_EQ(token, "T1");
    EXPECT_EQ(_server.requests("authenticate").size(), 1u);

    // A token fault drops the cached token.
    _server.setScript(scriptWith("faults", "findPerson", BSValue::dictionary({{"code", -22410}})));
    // No password is passed here either, so this session can only rest on the cached token.
    auto again = __VornikIDSessionDoCreateSession(
        std::string(kAccount), std::nullopt, std::nullopt, nullptr, nullptr, nullptr);
    ASSERT_TRUE(again);
    EXPECT_FALSE(__VornikIDSessionDoFindPerson(again, BSValue::dictionary(), std::nullopt, nullptr, nullptr));
    releaseSession(again);
    EXPECT_NE(copyQYTokenForVornikID(std::string(kAccount), std::nullopt, &altDSID, &token), 0)
        << "no password, nothing cached, no user";
}

TEST_F(VornikIDServerTest, ARequestSoonAfterAUserCancelIsRefusedWithoutTheServer)
{
    VornikIDCachesResetForTesting(true, true);
    // The handler returns no password, which is how a user's cancel looks to the agent.
    RBVornikIDAuthenticationController::setInteractionHandler(
        [](const RBVornikIDAuthenticationContext&) { return std::optional<std::string>(); });
    std::optional<std::string> altDSID;
    std::optional<std::string> token;
    EXPECT_EQ(copyQYTokenForVornikID(std::string(kAccount), std::nullopt, &altDSID, &token),
        RBAuthenticationErrorUserCancelled);
    // One cancel goes straight to the longest back-off instead of starting at 1 and doubling.
    EXPECT_EQ(copyThrottleCounter(kAccount), kVornikIDThrottleMaximum);
    // With the back-off cleared, only the memory of the recent cancel can refuse the next request.
    // It does so even though that request brings a password and would need no dialog.
    resetThrottle(std::string(kAccount));
    EXPECT_EQ(copyQYTokenForVornikID(std::string(kAccount), std::string(kPassword), &altDSID, &token),
        kYBIdentityVornikIDUnknownError);
    EXPECT_EQ(copyThrottleCounter(kAccount), 0) << "the back-off is not touched";
    EXPECT_TRUE(_server.requests().empty());
}

TEST_F(VornikIDServerTest, ConnectionsAreCountedAndADifferentEncDsIdInvalidatesCertificates)
{
    // With DoNotSaveSessionInfo the attempt leaves no date behind and is counted as unsuccessful;
    // the normal session that follows writes the date and the success count.
    releaseSession(session(BSValue::dictionary({{"DoNotUseQYToken", true}, {"DoNotSaveSessionInfo", true}})));
    EXPECT_FALSE(__VornikIDDBCopyMetaInfoValue(
        std::nullopt, std::nullopt, kVornikIDAccountLastConnectAttemptKey, BSValueTypeDate));
    EXPECT_EQ(counter(VornikIDMetaUnsuccessfulConnectionCount), 1);
    releaseSession(session());
    EXPECT_TRUE(__VornikIDDBCopyMetaInfoValue(
        std::nullopt, std::nullopt, kVornikIDAccountLastConnectAttemptKey, BSValueTypeDate));
    EXPECT_EQ(counter(VornikIDMetaSuccessfulConnectionCount), 1);
    EXPECT_EQ(counter(VornikIDXMLAuthenticateCount), 2);

    // The account now claims a different identifier from the D1 the server will report, which is
    // the mismatch this part needs.
    __VornikIDDBSetAccountValue(std::string(kAccount), kVornikIDAccountDSIDKey, BSValue("OLD"), false);
    ASSERT_TRUE(__VornikIDDBAddCertificate(
        std::string("OLD"), BSValue::dictionary({{kVornikIDCertificateStatusKey, "CERT_ISSUED"}})));
    ASSERT_TRUE(__VornikIDDBAddCertificate(
        std::string("D1"), BSValue::dictionary({{kVornikIDCertificateStatusKey, "CERT_ISSUED"}})));
    auto s = session();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->fEncDsId, "D1");
    // The certificates of both identifiers become invalid, not just those of the outdated one.
    for (const char* encDsId : {"OLD", "D1"}) {
        std::optional<BSValue> record;
        BSErrorRef error;
        ASSERT_TRUE(__VornikIDDBCopyCertificates(std::string(encDsId), &record, &error));
        EXPECT_EQ(record->get(kVornikIDCertificateStatusKey), BSValue(kVornikIDCertificateStatusInvalid)) << encDsId;
    }
    releaseSession(s);
}

TEST_F(VornikIDServerTest, TheTokenRequestWaitIsBoundedAndALateAnswerIsHarmless)
{
    VornikIDCachesResetForTesting(true, true);
    // Shortens the wait to 0.2 seconds, so the request gives up while the handler is still
    // blocked.
    VornikIDSetQYTokenWaitLimitForTesting(0.2);
    // The handler and the observer can run after the waiting call has returned. They share this
    // state by value through shared pointers, so it lives as long as the last of them.
    auto gate = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto released = std::make_shared<bool>(false);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    RBVornikIDAuthenticationController::setInteractionHandler(
        [gate, released, answered](const RBVornikIDAuthenticationContext&) {
            std::unique_lock lock(gate->first);
            // Holds the answer back until the test allows it. The ten-second limit keeps a failing
            // test from blocking this thread forever.
            gate->second.wait_for(lock, std::chrono::seconds(10), [&] { return *released; });
            answered->store(true);
            return std::optional<std::string>();
        });
    auto completed = std::make_shared<bool>(false);
    // Reports the end of the late completion, so the test can wait for it and need not guess a
    // delay.
    VornikIDSetQYTokenCompletionObserverForTesting([gate, completed] {
        std::lock_guard lock(gate->first);
        *completed = true;
        gate->second.notify_all();
    });
    std::optional<std::string> altDSID;
    std::optional<std::string> token;
    EXPECT_EQ(
        copyQYTokenForVornikID(std::string(kAccount), std::nullopt, &altDSID, &token), kYBIdentityVornikIDUnknownError);
    EXPECT_FALSE(altDSID);
    // Shows that the call returned because of its limit and not because the handler answered.
    EXPECT_FALSE(answered->load());
    {
        // The flag is set under the lock so the handler cannot miss it. The wait further down
        // gives up the lock, which lets the handler and then the observer go on.
        std::unique_lock lock(gate->first);
        *released = true;
        gate->second.notify_all();
        // The late completion still records the cancel, into state that outlived the wait.
        EXPECT_TRUE(gate->second.wait_for(lock, std::chrono::seconds(10), [&] { return *completed; }));
    }
    EXPECT_TRUE(answered->load());
    // The late cancel still counts against the account, although the caller had already received
    // its error.
    EXPECT_EQ(copyThrottleCounter(kAccount), kVornikIDThrottleMaximum);
    // TearDown does not call these two setters, so the test puts both back itself.
    VornikIDSetQYTokenCompletionObserverForTesting(nullptr);
    VornikIDSetQYTokenWaitLimitForTesting(std::nullopt);
}
