// The account life cycle against the local test account server: adding, account information,
// a certificate after a pending poll, renewal inside the window, finding, breadcrumbs,
// password checks and forgetting.

#include "BSClock.h"
#include "BSRunLoop.h"
#include "DQQueue.h"
#include "KchCertificate.h"
#include "KchCertificateServices.h"
#include "KchKey.h"
#include "KchTestAuthority.h"
#include "NTNotify.h"
#include "RBAccountManager.h"
#include "SVSystemVersion.h"
#include "VornikIDAccountOperations.h"
#include "VornikIDAccountServer.h"
#include "VornikIDAuthd.h"
#include "VornikIDAuthenticationImpl.h"
#include "VornikIDAuthenticationKeys.h"
#include "VornikIDCertificateTestSupport.h"
#include "VornikIDDBTestSupport.h"
#include "VornikIDRecordKeys.h"
#include "VornikIDServerTestEnvironment.h"
#include "VornikIDXMLServerCommunications.h"

#include <algorithm>
#include <atomic>
#include <ctime>

namespace {

constexpr const char* kAccount = "ann@example.com";
constexpr const char* kPassword = "secret-pw";

BSValue accounts()
{
    return BSValue::dictionary({{kAccount, BSValue::dictionary({{"password", kPassword}, {"encDsId", "D1"}})}});
}

// Builds the whole script. Setting a new one replaces the old, so replies and faults that aren't
// passed again are gone, while the account stays known.
BSValue script(BSValue replies = BSValue::dictionary(), BSValue faults = BSValue::dictionary())
{
    return BSValue::dictionary(
        {{"accounts", accounts()}, {"replies", std::move(replies)}, {"faults", std::move(faults)}});
}

BSValue options(std::initializer_list<BSValueDictionary::Entry> more = {})
{
    BSValue result = BSValue::dictionary({{"DoNotUseQYToken", true}});
    for (const auto& [key, value] : more) result.set(key, value);
    return result;
}

// Every test gets a fresh fixture, hence its own server and log and its own root and intermediate.
// The test also plays the issuing authority, by scripting the answer to fetchCert.
class VornikIDServerFlowTest : public VornikIDDBTest {
protected:
    void SetUp() override
    {
        VornikIDDBTest::SetUp();
        start(true);
        ASSERT_TRUE(VornikIDTestAuthority::shared().ready());
        ASSERT_TRUE(_server.running());
        _environment = std::make_unique<VornikIDServerTestEnvironment>(_directory.path(), _server);
        // Account certificates are checked against this test's own root; the leaves made below
        // chain to it through _intermediate.
        VornikIDSetAccountServicePolicyForTesting(
            std::make_shared<KchPolicy>(std::vector<std::shared_ptr<const KchCertificate>>{_root.certificate()}));
    }

    void TearDown() override
    {
        // The policy, sessions, caches and account store outlive the fixture, so whatever stayed
        // in them would reach the next test. They are cleared before the base class tears down its
        // part.
        VornikIDSetAccountServicePolicyForTesting(nullptr);
        VornikIDSessionsResetForTesting();
        VornikIDCachesResetForTesting();
        RBAccountManager::sharedInstance().accountStore().removeAllAccounts();
        VornikIDDBTest::TearDown();
    }

    // Counts from the server's start, including requests made by an add, so tests use running
    // totals or compare with a count taken before.
    size_t count(const char* verb) const { return _server.requests(verb).size(); }

    // The issued answer for the last uploaded request, expiring `days` ahead in the record.
    BSValue issuedAnswerForLastRequest(double days)
    {
        // Needs an earlier createCert: EXPECT records a failure but doesn't stop, and ASSERT can't
        // be used in a function that returns a value.
        auto uploads = _server.requests("createCert");
        EXPECT_FALSE(uploads.empty());
        // The leaf is issued for the public key in the agent's own request, so it matches the
        // private key behind that request.
        auto key = VornikIDTestPublicKeyOfRequest(uploads.back().get("params").get("CSR").stringValue());
        EXPECT_TRUE(key);
        auto leaf = _intermediate->issue(kAccount, *key, 30);
        // BSClock counts from the reference date, so the offset to 1970 is added to get a time_t.
        // With days = 1 the record expires 86400 seconds after the clock's present time, whatever
        // the leaf itself says.
        return BSValue::dictionary({{"dsCert",
            BSValue::dictionary({{"Certificate", KchPEMEncode(leaf->data(), "CERTIFICATE")},
                {"IntermediateCert", KchPEMEncode(_intermediate->certificate()->data(), "CERTIFICATE")},
                {"SerialNumber", leaf->serialNumber()}, {"CertStatus", "CERT_ISSUED"}, {"CertType", "AUTH"},
                {"Expires",
                    VornikIDTestServerDate(
                        time_t(BSClock::now() + days * 86400 + BSTimeIntervalSince1970OfReferenceDate))}})}});
    }

    static size_t keychainCount(bool certificates)
    {
        auto references = certificates ? copyAllCertificatePersistentRefs() : copyAllKeyPersistentRefs();
        return references && references->isArray() ? references->size() : 0;
    }

    VornikIDAccountServer _server{script()};
    // _intermediate is issued by _root in its initialiser, so _root has to be declared first.
    // _environment is declared last and so is destroyed before the server it was given.
    KchTestAuthority _root{"Flow Account Root"};
    std::unique_ptr<KchTestAuthority> _intermediate = _root.issueIntermediate("Flow Account Intermediate");
    std::unique_ptr<VornikIDServerTestEnvironment> _environment;
};

} // namespace

// One account goes through all stages in a single test, since each stage starts from the records
// the one before left. The request counts are running totals: createCert is 1 after the add and 2
// after the renewal.
TEST_F(VornikIDServerFlowTest, AccountLifeCycle)
{
    // Add: password checked, information fetched, certificate requested and pending.
    _server.setScript(script(BSValue::dictionary(
        {{"getMyInfo", BSValue::dictionary({{"ValidatedEmail", BSValue::array({"ann@example.com"})}})},
            {"fetchCert",
                BSValue::dictionary(
                    {{"dsCert", BSValue::dictionary({{"CertStatus", "SIGNIN_PENDING"}})}, {"Delay", 60}})}})));
    std::optional<BSValue> encDsId;
    std::optional<BSValue> record;
    BSErrorRef error;
    // The request is made synchronously here, so createCert can be counted right after the call
    // without waiting.
    ASSERT_TRUE(__VornikIDDoAddVornikID(std::string(kAccount), std::string(kPassword),
        options({{"CreateCSRAsynchronously", false}}), &encDsId, &record, &error))
        << (error ? error->description() : "");
    EXPECT_EQ(encDsId->stringValue(), "D1");
    // The token marks a certificate that was requested but not yet fetched; it is gone again once
    // the poll succeeds.
    EXPECT_TRUE(__VornikIDDBAccountHasCertificateToken(kAccount));
    EXPECT_EQ(count("createCert"), 1u);
    EXPECT_EQ(VornikIDCheckAccount(std::string(kAccount), std::nullopt), kVornikIDAccountStatusCertificatePending);

    std::optional<BSValue> info;
    ASSERT_TRUE(VornikIDDoGetMyInfo(std::string(kAccount), options(), &info, &error));
    EXPECT_EQ(info->get(kVornikIDAccountNameKey).stringValue(), kAccount);

    // First poll: still pending; second: issued with its intermediate.
    EXPECT_FALSE(__VornikIDDoFetchCertificateForVornikID(std::string(kAccount), true, options(), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 99);
    // The answer is built from the createCert upload in the log. Its one day of validity is what
    // puts the record inside the renewal window checked further down.
    _server.setScript(script(BSValue::dictionary({{"fetchCert", issuedAnswerForLastRequest(1)}})));
    ASSERT_TRUE(__VornikIDDoFetchCertificateForVornikID(std::string(kAccount), true, options(), &error))
        << (error ? error->description() : "");
    EXPECT_EQ(count("downloadCertComplete"), 1u);
    EXPECT_FALSE(__VornikIDDBAccountHasCertificateToken(kAccount));
    std::optional<BSValue> certificate;
    // Certificates are stored under the encDsId D1, not the account name. The record holds
    // persistent references to the keychain items.
    ASSERT_TRUE(__VornikIDDBCopyCertificates(std::string("D1"), &certificate, nullptr));
    EXPECT_TRUE(certificate->get(kVornikIDCertificateCertificatePersistentReferenceKey).isData());
    EXPECT_TRUE(certificate->get(kVornikIDCertificateIntermediateCertificatePersistentReferenceKey).isData());
    EXPECT_TRUE(certificate->get(kVornikIDCertificatePrivateKeyPersistentReferenceKey).isData());
    EXPECT_EQ(keychainCount(true), 2u);

    // It expires within the pre-expiration interval: renewed by the scheduled check.
    EXPECT_EQ(
        VornikIDCheckAccount(std::string(kAccount), BSValue::dictionary({{kVornikIDOptionCheckNetworkKey, false}})),
        kVornikIDAccountStatusCertificateShouldBeRenewed);
    // Unlike the status query above, this call may use the network, so it requests a new
    // certificate and the token is back.
    fetchValidationRecordForAccount(kAccount, options({{kVornikIDOptionCheckNetworkKey, true}}));
    EXPECT_EQ(count("createCert"), 2u);
    EXPECT_TRUE(__VornikIDDBAccountHasCertificateToken(kAccount));

    // Finding, breadcrumbs, password checks.
    std::optional<BSValue> matches;
    EXPECT_TRUE(VornikIDDoFind(
        std::string(kAccount), std::nullopt, BSValue::dictionary({{"firstName", "Ann"}}), options(), &matches, &error));
    EXPECT_TRUE(VornikIDSetBreadcrumb(
        std::string(kAccount), std::nullopt, std::string("crumb"), BSValue::data("hello"), options(), &error));
    auto crumb = VornikIDCopyBreadcrumb(std::string(kAccount), std::nullopt, std::string("crumb"), options(), &error);
    ASSERT_TRUE(crumb);
    EXPECT_EQ(*crumb, BSValue::data("hello"));
    EXPECT_TRUE(VornikIDDoAuthenticatePassword(std::string(kAccount), std::string(kPassword), options(), &error));

    // Forget: records and keychain items go.
    EXPECT_TRUE(__VornikIDForgetVornikID(std::string(kAccount), std::nullopt, &error));
    std::optional<BSValue> names;
    EXPECT_FALSE(__VornikIDDBCopyVornikIDs(&names, nullptr) && names && names->size() > 0);
    std::optional<BSValue> dsids;
    EXPECT_FALSE(__VornikIDDBCopyCertificateDSIDs(&dsids, nullptr) && dsids && dsids->size() > 0);
    // Of the two certificates counted earlier only the leaf went. No key may remain, not even one
    // belonging to the renewal requested above.
    EXPECT_EQ(keychainCount(true), 1u) << "the shared intermediate stays";
    EXPECT_EQ(keychainCount(false), 0u);
}

// A refusal undoes the add: no record, no change notification. An existing account survives
// a refused re-add. No answer at all leaves the add to the scheduled account check.
TEST_F(VornikIDServerFlowTest, RefusedAddLeavesNothingAndAnUnansweredAddIsDeferred)
{
    // A notification folder of this test's own, so no other test's posts count here.
    BSTestTemporaryDirectory runtime("vornikid-runtime");
    // Set before the next line asks for the notification directory, which depends on it.
    BSTestScopedEnvironment runtimeEnvironment("XDG_RUNTIME_DIR", runtime.path().string());
    // A post shows up as a file named after the notification, so its existence tells whether one
    // was sent. An old file has to be removed before a step that looks for a new one.
    const std::filesystem::path posted = NTNotifyDirectory() / kVornikIDAccountAddedOrRemovedNotification;
    std::filesystem::remove(posted);
    std::optional<BSValue> encDsId;
    BSErrorRef error;
    EXPECT_FALSE(
        __VornikIDDoAddVornikID(std::string(kAccount), std::string("wrong"), options(), &encDsId, nullptr, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), YBIdentityErrorDomain);
    EXPECT_EQ(error->code(), kYBIdentityVornikIDInvalidAccountOrPasswordErr);
    std::optional<BSValue> record;
    EXPECT_FALSE(__VornikIDDBCopyAccount(std::string(kAccount), &record, nullptr) && record);
    EXPECT_FALSE(std::filesystem::exists(posted)) << "a refused add changes no account";

    ASSERT_TRUE(
        __VornikIDDoAddVornikID(std::string(kAccount), std::string(kPassword), options(), nullptr, nullptr, nullptr));
    EXPECT_FALSE(
        __VornikIDDoAddVornikID(std::string(kAccount), std::string("wrong"), options(), &encDsId, nullptr, &error));
    EXPECT_TRUE(__VornikIDDBCopyAccount(std::string(kAccount), &record, nullptr) && record)
        << "an account added before stays";

    // Nothing is expected to listen on port 1, so the connection fails without an answer, unlike
    // the refusals above. The session reset keeps a session with the test server from being
    // reused.
    __VornikIDDBSetMetaInfoValue(std::nullopt, kVornikIDDBServerURLKey, BSValue("https://127.0.0.1:1/unreachable"));
    VornikIDSessionsResetForTesting();
    std::filesystem::remove(posted);
    // The refused re-add left its error here, and the check below is for no error at all.
    error = nullptr;
    // The unanswered add reports success without an error. The empty encDsId shows that the server
    // hasn't confirmed the account, while its record and notification are already there.
    EXPECT_TRUE(__VornikIDDoAddVornikID(
        std::string("bob@example.com"), std::string("pw"), options(), &encDsId, nullptr, &error));
    EXPECT_FALSE(error);
    EXPECT_FALSE(encDsId);
    EXPECT_TRUE(__VornikIDDBCopyAccount(std::string("bob@example.com"), &record, nullptr) && record);
    EXPECT_TRUE(std::filesystem::exists(posted));
}

// An add that did not learn the account's encDsId forgets no other account; the scheduled check
// that learns it completes the add and forgets them then, private keys included. Both ways:
// made without a password check, and made while the server gave no answer.
TEST_F(VornikIDServerFlowTest, AnAddTheAccountCheckCompletesForgetsTheOtherAccountsThen)
{
    constexpr const char* kBob = "bob@example.com";
    BSValue both = accounts();
    both.set(kBob, BSValue::dictionary({{"password", "pw"}, {"encDsId", "D2"}}));
    _server.setScript(BSValue::dictionary({{"accounts", both}}));
    // Sorted, so the comparisons don't depend on the order in which the database lists the names.
    const auto names = [] {
        std::optional<BSValue> list;
        std::vector<std::string> result;
        if (__VornikIDDBCopyVornikIDs(&list, nullptr) && list && list->isArray())
            for (const BSValue& name : list->requireArray()) result.push_back(name.stringValue());
        std::sort(result.begin(), result.end());
        return result;
    };
    // Kept because the second case overwrites it; each round puts it back before the account
    // check.
    const std::optional<BSValue> serverURL
        = __VornikIDDBCopyMetaInfoValue(std::nullopt, std::nullopt, kVornikIDDBServerURLKey, std::nullopt);
    ASSERT_TRUE(serverURL);
    struct Case {
        const char* name;
        bool withoutPasswordCheck;
    };
    for (const Case& c : {Case{"DoNotCheckPassword", true}, Case{"no answer", false}}) {
        SCOPED_TRACE(c.name);
        // Each round begins by adding the first account with the server reachable and ends by
        // forgetting the second, so both cases start from the same state.
        ASSERT_TRUE(__VornikIDDoAddVornikID(
            std::string(kAccount), std::string(kPassword), options(), nullptr, nullptr, nullptr));
        if (!c.withoutPasswordCheck) {
            __VornikIDDBSetMetaInfoValue(
                std::nullopt, kVornikIDDBServerURLKey, BSValue("https://127.0.0.1:1/unreachable"));
            VornikIDSessionsResetForTesting();
        }
        std::optional<BSValue> encDsId;
        ASSERT_TRUE(__VornikIDDoAddVornikID(std::string(kBob), std::string("pw"),
            c.withoutPasswordCheck ? options({{"DoNotCheckPassword", true}}) : options(), &encDsId, nullptr, nullptr));
        EXPECT_FALSE(encDsId);
        EXPECT_EQ(names(), (std::vector<std::string>{kAccount, kBob}));

        __VornikIDDBSetMetaInfoValue(std::nullopt, kVornikIDDBServerURLKey, *serverURL);
        VornikIDSessionsResetForTesting();
        // The unanswered attempt throttles the account for a second: the check comes later.
        BSClock::setControlled(BSClock::now());
        BSClock::advance(5);
        // The server can be reached again, so this check learns the missing encDsId; that
        // completes the add and removes the first account.
        fetchValidationRecordForAccount(kBob, options({{kVornikIDOptionCheckNetworkKey, true}}));
        EXPECT_EQ(
            __VornikIDDBCopyAccountValue(std::string(kBob), kVornikIDAccountDSIDKey).value_or(BSValue()).stringValue(),
            "D2");
        EXPECT_EQ(names(), (std::vector<std::string>{kBob})) << "the add is complete: the other account goes";
        ASSERT_TRUE(__VornikIDForgetVornikID(std::string(kBob), std::nullopt, nullptr));
    }
}

// When the server reports a fault, known information is still returned with success, and the
// failure travels inside it under "error". The return value alone doesn't show it.
TEST_F(VornikIDServerFlowTest, StaleInformationCarriesTheError)
{
    ASSERT_TRUE(
        __VornikIDDoAddVornikID(std::string(kAccount), std::string(kPassword), options(), nullptr, nullptr, nullptr));
    _server.setScript(
        script(BSValue::dictionary(), BSValue::dictionary({{"getMyInfo", BSValue::dictionary({{"code", -5000}})}})));
    // Otherwise the cached answer could be returned, as the next test shows, and the scripted
    // fault would not be met.
    VornikIDCachesResetForTesting(false, true);
    std::optional<BSValue> info;
    BSErrorRef error;
    ASSERT_TRUE(VornikIDDoGetMyInfo(std::string(kAccount), options({{"ForceValidation", true}}), &info, &error));
    EXPECT_EQ(info->get(kVornikIDAccountNameKey).stringValue(), kAccount);
    EXPECT_TRUE(info->get("error").isDictionary()) << info->description();
}

TEST_F(VornikIDServerFlowTest, DroppedCacheAsksTheServerAgain)
{
    ASSERT_TRUE(
        __VornikIDDoAddVornikID(std::string(kAccount), std::string(kPassword), options(), nullptr, nullptr, nullptr));
    // The add may ask for the information itself, so the test compares with this count instead of
    // 0.
    const size_t before = count("getMyInfo");
    ASSERT_TRUE(VornikIDDoGetMyInfo(std::string(kAccount), options({{"ForceValidation", true}}), nullptr, nullptr));
    ASSERT_TRUE(VornikIDDoGetMyInfo(std::string(kAccount), options({{"ForceValidation", true}}), nullptr, nullptr));
    EXPECT_EQ(count("getMyInfo"), before) << "answered from the account-information cache";
    // ForceValidation alone doesn't get past this cache, as the two calls above show; the entry
    // has to be dropped.
    removeMyInfoCacheEntry(std::nullopt); // what a push message does
    ASSERT_TRUE(VornikIDDoGetMyInfo(std::string(kAccount), options({{"ForceValidation", true}}), nullptr, nullptr));
    EXPECT_EQ(count("getMyInfo"), before + 1);
}

// The database is given a token and a fetch date directly, as if a certificate were pending, and
// the check is called by hand on either side of that date.
TEST_F(VornikIDServerFlowTest, ScheduledCheckPollsWhenDueOnTheTestClock)
{
    ASSERT_TRUE(
        __VornikIDDoAddVornikID(std::string(kAccount), std::string(kPassword), options(), nullptr, nullptr, nullptr));
    // From here the clock moves only through advance, so the due date can't slip past while the
    // test runs.
    BSClock::setControlled(BSClock::now());
    const BSDate due = BSDate::now() + 100;
    __VornikIDDBSetAccountValues(kAccount,
        BSValue::dictionary({{kVornikIDAccountCertificateTokenKey, "CT-1"},
            {kVornikIDAccountCertificateNextCertificateFetchDateKey, BSValue(due)}, {kVornikIDDirtyKey, BSValue()}}),
        false);
    std::optional<BSDate> earliest;
    // The earliest time tells when the next check is needed; with one account it has to equal that
    // account's fetch date.
    auto accountsDue = copyAccountsWithNextActionTimes(&earliest);
    ASSERT_TRUE(accountsDue && earliest);
    EXPECT_EQ(*earliest, due);

    fetchValidationRecordForAccount(kAccount, options({{kVornikIDOptionCheckNetworkKey, true}}));
    EXPECT_EQ(count("fetchCert"), 0u) << "not due yet";
    BSClock::advance(101);
    fetchValidationRecordForAccount(kAccount, options({{kVornikIDOptionCheckNetworkKey, true}}));
    EXPECT_EQ(count("fetchCert"), 1u);
    // A date more than a day ahead is not trusted: polled at once.
    __VornikIDDBSetAccountValues(kAccount,
        BSValue::dictionary({{kVornikIDAccountCertificateTokenKey, "CT-1"},
            {kVornikIDAccountCertificateNextCertificateFetchDateKey, BSValue(BSDate::now() + 2 * 86400.0)}}),
        false);
    BSClock::advance(10); // past the throttle of the last call
    // The date is still 172790 seconds ahead, over the limit of 86400, so the poll happens
    // although it isn't due.
    fetchValidationRecordForAccount(kAccount, options({{kVornikIDOptionCheckNetworkKey, true}}));
    EXPECT_EQ(count("fetchCert"), 2u);
}

// The certificate wait of an add sleeps on the platform clock until the account's next
// action: with the test clock it answers only once the clock has got there, and no real time
// needs to pass.
TEST_F(VornikIDServerFlowTest, CertificateWaitSleepsOnTheTestClock)
{
    ASSERT_TRUE(
        __VornikIDDoAddVornikID(std::string(kAccount), std::string(kPassword), options(), nullptr, nullptr, nullptr));
    BSClock::setControlled(BSClock::now());
    const double start = BSClock::monotonic();
    // The fetch is due after 60 seconds, inside the 100 the wait is given below, so the wait can
    // reach it before its own limit.
    __VornikIDDBSetAccountValues(kAccount,
        BSValue::dictionary({{kVornikIDAccountCertificateTokenKey, "CT-1"},
            {kVornikIDAccountCertificateNextCertificateFetchDateKey, BSValue(BSDate::now() + 60)},
            {kVornikIDDirtyKey, BSValue()}}),
        false);

    // Shared ownership keeps the flag alive should the test give up while the block still runs; it
    // is atomic because two threads use it.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // The wait blocks its thread, so it runs on another queue while the main run loop moves the
    // clock.
    DQQueue::global()->async([finished] {
        EXPECT_TRUE(
            VornikIDWaitForCertificate(std::string(kAccount), options({{kVornikIDOptionCertWaitDurationKey, 100}})));
        *finished = true;
    });
    // Each look moves the clock on by a second.
    double answeredAfter = -1;
    ASSERT_TRUE(BSRunLoop::main().runUntil(
        [&] {
            if (*finished) {
                answeredAfter = BSClock::monotonic() - start;
                return true;
            }
            BSClock::advance(1);
            return false;
        },
        30));
    // Only a lower bound: the clock moves on while the waiting thread wakes up, so the measured
    // time may be more than 60. A wait that had answered by the third look would give 2 and fail.
    EXPECT_GE(answeredAfter, 60.0) << "the wait slept until the next certificate fetch";
}
