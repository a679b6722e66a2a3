// Account status, next action times, validation records, key pairs and certificate requests,
// certificate checks, forgetting and the push agent, without an account server.

#include "BSClock.h"
#include "BSNoDestructor.h"
#include "BSRunLoop.h"
#include "DQQueue.h"
#include "KchCertificate.h"
#include "KchCertificateServices.h"
#include "KchKey.h"
#include "KchTestAuthority.h"
#include "QPNConnection.h"
#include "VornikIDAccountOperations.h"
#include "VornikIDAuthPushAgent.h"
#include "VornikIDAuthd.h"
#include "VornikIDAuthenticationImpl.h"
#include "VornikIDAuthenticationKeys.h"
#include "VornikIDCertificateTestSupport.h"
#include "VornikIDDBTestSupport.h"
#include "VornikIDValueHelpers.h"
#include "VornikIDXMLServerCommunications.h"

namespace {

constexpr const char* kAccount = "ann@example.com";
constexpr const char* kDSID = "D1";

// Created on first use and shared by the tests in this process, so certificates issued in
// different tests chain to the same root. This is the authority that SetUp installs as the trusted
// anchor.
const KchTestAuthority& accountAuthority()
{
    static const BSNoDestructor<KchTestAuthority> authority("Test Account Authority");
    return *authority;
}

// A second root that is left out of the policy. Its certificates are well formed and in date, so a
// refusal can only come from the missing trust.
const KchTestAuthority& otherAuthority()
{
    static const BSNoDestructor<KchTestAuthority> authority("Some Other Authority");
    return *authority;
}

// The public key a PEM request carries.
class VornikIDLifeCycleTest : public VornikIDDBTest {
protected:
    // The base class prepares the database first, since the account is created in it. The clock is
    // then put under control so that dates written by the code can be compared exactly with now().
    void SetUp() override
    {
        VornikIDDBTest::SetUp();
        start(true);
        // Certificates of the test authorities are valid from the real now on.
        BSClock::setControlled(BSClock::now());
        // Replaces the trust anchors with the test authority alone; without this no certificate
        // issued here could pass an evaluation.
        VornikIDSetAccountServicePolicyForTesting(std::make_shared<KchPolicy>(
            std::vector<std::shared_ptr<const KchCertificate>>{accountAuthority().certificate()}));
        VornikIDCachesResetForTesting(false, true);
        VornikIDSessionsResetForTesting();
        ASSERT_TRUE(__VornikIDDBCreateAccount(kAccount, std::nullopt, kDSID));
        // Clears the dirty mark, because a dirty account is due for action at once and that would
        // hide the other rules the tests look at.
        __VornikIDDBSetAccountValue(kAccount, kVornikIDDirtyKey, BSValue(), false);
    }

    // The policy, caches and sessions outlive a single test, so they are reset here before the
    // base class takes down the database. A policy left behind would change trust decisions in
    // later tests.
    void TearDown() override
    {
        VornikIDSetAccountServicePolicyForTesting(nullptr);
        VornikIDCachesResetForTesting();
        VornikIDSessionsResetForTesting();
        VornikIDDBTest::TearDown();
    }

public:
    static BSDate now() { return BSDate::now(); }

    // Persistent references to the two keychain items, so that a test can remove one of them while
    // the database record still points to it.
    struct Issued {
        BSData certificateReference;
        BSData keyReference;
    };

    // An issued certificate in the keychain and its record, from `authority`, expiring in `days`.
    Issued issueCertificate(const KchTestAuthority& authority, int days, BSValue extra = BSValue::dictionary())
    {
        // A real key pair is made and the certificate is issued for its public half, so the stored
        // private key truly belongs to the certificate.
        std::optional<std::string> csr;
        std::shared_ptr<const KchKey> publicKey;
        std::shared_ptr<const KchKey> privateKey;
        EXPECT_TRUE(createKeyPairAndCSR(std::string(kAccount), &csr, &publicKey, &privateKey));
        auto certificate = authority.issue(kAccount, *publicKey, days);
        std::optional<BSData> certificateReference;
        std::optional<BSData> keyReference;
        EXPECT_TRUE(addCertificateToKeychain(
            std::string(kAccount), certificate, copyCertificateLabel(kAccount), &certificateReference));
        EXPECT_TRUE(addKeyToKeychain(
            std::string(kAccount), std::string(kVornikIDKeychainPrivateKeyKind), privateKey, &keyReference));
        // The record copies the serial number and expiration date from the certificate and points
        // to both keychain items. These copies can be overridden separately from the certificate
        // itself, which is how a test gets an expired record around a certificate that is still in
        // date.
        BSValue record = BSValue::dictionary({{kVornikIDCertificateStatusKey, kVornikIDCertificateStatusIssued},
            {kVornikIDCertificateSerialNumberKey, certificate->serialNumber()},
            {kVornikIDCertificateExpirationDateKey, BSValue(BSDate(certificate->notValidAfter()))},
            {kVornikIDCertificateCertificatePersistentReferenceKey, BSValue(*certificateReference)},
            {kVornikIDCertificatePrivateKeyPersistentReferenceKey, BSValue(*keyReference)}});
        // Applied after the defaults, so an entry in `extra` replaces the field of the same name.
        // Passing an expiration date of now() - 1, for example, wins over the date taken from the
        // certificate.
        for (const auto& [key, value] : extra.requireDictionary()) record.set(key, value);
        storeCertificate(record);
        return {*certificateReference, *keyReference};
    }

    // The whole record, as later writes of the certificate life cycle leave it.
    static void storeCertificate(const BSValue& record)
    {
        // The record is filed under the directory id, not the account name, so accounts with the
        // same id share it.
        EXPECT_TRUE(__VornikIDDBAddCertificate(kDSID, record));
        for (const auto& [key, value] : record.requireDictionary())
            __VornikIDDBSetCertificateValue(kDSID, key.c_str(), value, false);
        // Written last, so that a dirty mark set by the writes above does not remain on the stored
        // record.
        __VornikIDDBSetCertificateValue(kDSID, kVornikIDDirtyKey, BSValue(false), false);
    }

    // Offline by default: the status then rests on the records and the keychain. With `network`
    // true the certificate's trust may be evaluated as well.
    static int64_t check(bool network = false)
    {
        return VornikIDCheckAccount(
            std::string(kAccount), BSValue::dictionary({{kVornikIDOptionCheckNetworkKey, network}}));
    }

    // Counts certificates when the flag is true and private keys when it is false. A failed lookup
    // or a result that is not an array counts as zero, so an empty keychain needs no special case
    // in the tests.
    static size_t keychainCount(bool certificates)
    {
        auto references = certificates ? copyAllCertificatePersistentRefs() : copyAllKeyPersistentRefs();
        return references && references->isArray() ? references->size() : 0;
    }
};

} // namespace

// Runs a table of record states through the account check. Several cases set up two conditions at
// once to pin down which one takes precedence, so reordering the checks in the code under test
// shows up here.
TEST_F(VornikIDLifeCycleTest, StatusFollowsTheRecords)
{
    struct Case {
        const char* name;
        // Runs after the common reset and changes only what the case is about. It receives the
        // fixture as an argument because the lambdas in the table do not capture it.
        std::function<void(VornikIDLifeCycleTest&)> prepare;
        bool network;
        int64_t status;
    };
    const double day = 86400;
    const Case cases[] = {
        {"no certificate record", [](auto&) {}, false, kVornikIDAccountStatusNoCertificate},
        {"pending request wins",
            [](auto& t) {
                // A good certificate is stored as well, so the pending result shows that an
                // outstanding token is looked at before the certificate.
                t.issueCertificate(accountAuthority(), 30);
                __VornikIDDBSetAccountValue(kAccount, kVornikIDAccountCertificateTokenKey, BSValue("CT"), false);
            },
            false, kVornikIDAccountStatusCertificatePending},
        {"no directory id",
            [](auto&) { __VornikIDDBSetAccountValue(kAccount, kVornikIDAccountDSIDKey, BSValue(), false); }, false,
            kVornikIDAccountStatusNoEncodedDSID},
        {"readable, no network", [](auto& t) { t.issueCertificate(accountAuthority(), 30); }, false,
            kVornikIDAccountStatusCertificateAssumedOK},
        {"expired",
            [](auto& t) {
                // Only the date in the record has passed; the certificate itself is good for 30
                // days. The status therefore follows the record's copy of the date.
                t.issueCertificate(accountAuthority(), 30,
                    BSValue::dictionary({{kVornikIDCertificateExpirationDateKey, BSValue(now() - 1)}}));
            },
            false, kVornikIDAccountStatusCertificateExpired},
        {"invalid beats expired",
            [](auto& t) {
                // Both faults are present, and the invalid mark has to win: the result is revoked,
                // not expired.
                t.issueCertificate(accountAuthority(), 30,
                    BSValue::dictionary({{kVornikIDCertificateExpirationDateKey, BSValue(now() - 1)},
                        {kVornikIDCertificateStatusKey, kVornikIDCertificateStatusInvalid}}));
            },
            false, kVornikIDAccountStatusCertificateRevoked},
        {"trusted by the account authority", [](auto& t) { t.issueCertificate(accountAuthority(), 30); }, true,
            kVornikIDAccountStatusCertificateOK},
        {"other authority is not valid", [](auto& t) { t.issueCertificate(otherAuthority(), 30); }, true,
            kVornikIDAccountStatusUnknown},
        {"recent validation assumed",
            [day](auto& t) {
                // A success 13 days ago is still inside the 14-day validation interval, so even
                // with the network allowed the certificate is assumed good and not evaluated
                // again. The same record without this date gives the full OK status.
                t.issueCertificate(accountAuthority(), 30,
                    BSValue::dictionary(
                        {{kVornikIDCertificateLastSuccessfulValidationDateKey, BSValue(now() - 13 * day)}}));
            },
            true, kVornikIDAccountStatusCertificateAssumedOK},
        {"renewal attempt passed",
            [day](auto& t) {
                // The certificate has 30 days left, but its planned renewal date was yesterday.
                // That alone is enough to ask for a renewal.
                t.issueCertificate(accountAuthority(), 30,
                    BSValue::dictionary({{kVornikIDCertificateNextRenewalAttemptDateKey, BSValue(now() - day)}}));
            },
            false, kVornikIDAccountStatusCertificateShouldBeRenewed},
        {"inside the pre-expiration window",
            [day](auto& t) {
                // The planned renewal is still a day away, so the result comes from the expiration
                // date: one day left is close enough to renew anyway.
                t.issueCertificate(accountAuthority(), 30,
                    BSValue::dictionary({{kVornikIDCertificateNextRenewalAttemptDateKey, BSValue(now() + day)},
                        {kVornikIDCertificateExpirationDateKey, BSValue(now() + day)}}));
            },
            false, kVornikIDAccountStatusCertificateShouldBeRenewed},
        {"outside the pre-expiration window",
            [day](auto& t) {
                // The counterpart of the previous case. With two days left the window has not been
                // reached, so its edge lies between one and two days before expiration.
                t.issueCertificate(accountAuthority(), 30,
                    BSValue::dictionary({{kVornikIDCertificateNextRenewalAttemptDateKey, BSValue(now() + day)},
                        {kVornikIDCertificateExpirationDateKey, BSValue(now() + 2 * day)}}));
            },
            false, kVornikIDAccountStatusCertificateAssumedOK},
        {"key missing from the keychain",
            [](auto& t) {
                auto issued = t.issueCertificate(accountAuthority(), 30);
                // The record stays and still refers to the key. A certificate whose private key
                // cannot be found is reported as no certificate at all.
                removeKeyFromKeychainGivenPersistentRef(std::string(kAccount), issued.keyReference);
            },
            false, kVornikIDAccountStatusNoCertificate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one account, so the certificate, directory id and token are put back
        // before each one. The null value clears the token left by the pending case, and writing
        // the id repairs the case that removed it.
        __VornikIDDBRemoveCertificate(kDSID);
        __VornikIDDBSetAccountValues(kAccount,
            BSValue::dictionary({{kVornikIDAccountDSIDKey, kDSID}, {kVornikIDAccountCertificateTokenKey, BSValue()}}),
            false);
        c.prepare(*this);
        EXPECT_EQ(check(c.network), c.status);
    }
}

// The time of an attempt and the time of a success are separate fields. Only a certificate that
// passes may get the second, since a recent success lets later checks skip the evaluation.
TEST_F(VornikIDLifeCycleTest, TrustEvaluationStampsOnlyValidCertificates)
{
    issueCertificate(otherAuthority(), 30);
    EXPECT_EQ(check(true), kVornikIDAccountStatusUnknown);
    std::optional<BSValue> record;
    ASSERT_TRUE(__VornikIDDBCopyCertificates(kDSID, &record, nullptr));
    // The refused certificate still gets an attempt date, which records that an evaluation took
    // place.
    EXPECT_TRUE(record->get(kVornikIDCertificateLastValidationAttemptKey).isDate());
    EXPECT_FALSE(record->contains(kVornikIDCertificateLastSuccessfulValidationDateKey));

    // Filed under the same directory id, so the check now reads this certificate in place of the
    // untrusted one.
    issueCertificate(accountAuthority(), 30);
    EXPECT_EQ(check(true), kVornikIDAccountStatusCertificateOK);
    ASSERT_TRUE(__VornikIDDBCopyCertificates(kDSID, &record, nullptr));
    // Exact equality works because the fixture controls the clock.
    EXPECT_EQ(record->get(kVornikIDCertificateLastSuccessfulValidationDateKey).dateValue(), now());
}

// Checks when the account next needs attention. When several dates apply the earliest one counts,
// so the cases set the competing dates far enough away for the rule in question to decide.
TEST_F(VornikIDLifeCycleTest, NextActionTimes)
{
    struct Case {
        const char* name;
        BSValue account;
        // Without a value no certificate record is stored, which leads to the rules for requesting
        // or fetching one.
        std::optional<BSValue> certificate;
        double expected; // seconds from now
    };
    const double day = 86400;
    // Taken once, so that the dates in the table and the differences computed in the loop use the
    // same origin.
    const BSDate t = now();
    // The expected values follow from the spacing of each action. A connect attempt 10 s ago with
    // 290 s left means 300 s between attempts; a request made 1800 s ago with 1800 s left means
    // one per 3600 s. A certificate validated 10 days ago is due in 4, giving a 14-day interval.
    // For a client that is too old the date moves 36500 days ahead, which in practice stops
    // further action.
    const Case cases[] = {
        {"dirty", BSValue::dictionary({{kVornikIDDirtyKey, true}}), std::nullopt, 0},
        {"no dsid, recent connect",
            BSValue::dictionary(
                {{kVornikIDAccountDSIDKey, BSValue()}, {kVornikIDAccountLastConnectAttemptKey, BSValue(t - 10)},
                    {kVornikIDAccountLastValidationDateKey, BSValue(t)}}),
            std::nullopt, 290},
        {"connection not before",
            BSValue::dictionary({{kVornikIDAccountEarliestAllowedConnectionDateKey, BSValue(t + 500)}}), std::nullopt,
            500},
        {"client too old", BSValue::dictionary({{kVornikIDAccountClientTooOldKey, true}}), std::nullopt, 3153600000},
        {"no certificate nor csr", BSValue::dictionary({{kVornikIDAccountLastValidationDateKey, BSValue(t)}}),
            std::nullopt, 0},
        {"csr made an hour ago, default spacing",
            BSValue::dictionary({{kVornikIDAccountLastValidationDateKey, BSValue(t)},
                {kVornikIDAccountCSRGenerationDateKey, BSValue(t - 1800)}}),
            std::nullopt, 1800},
        {"next certificate fetch",
            BSValue::dictionary({{kVornikIDAccountLastValidationDateKey, BSValue(t)},
                {kVornikIDAccountCertificateNextCertificateFetchDateKey, BSValue(t + 60)}}),
            std::nullopt, 60},
        {"periodic certificate validation", BSValue::dictionary({{kVornikIDAccountLastValidationDateKey, BSValue(t)}}),
            BSValue::dictionary({{kVornikIDCertificateExpirationDateKey, BSValue(t + 30 * day)},
                {kVornikIDCertificateLastSuccessfulValidationDateKey, BSValue(t - 10 * day)}}),
            4 * day},
        {"renewal attempt", BSValue::dictionary({{kVornikIDAccountLastValidationDateKey, BSValue(t)}}),
            BSValue::dictionary({{kVornikIDCertificateExpirationDateKey, BSValue(t + 30 * day)},
                {kVornikIDCertificateNextRenewalAttemptDateKey, BSValue(t + day)},
                {kVornikIDCertificateLastSuccessfulValidationDateKey, BSValue(t)}}),
            day},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the account, whether or not the last one left it.
        (void)__VornikIDDBRemoveAccount(kAccount, nullptr);
        // The certificate is removed separately because it belongs to the directory id and might
        // survive the removal of the account.
        __VornikIDDBRemoveCertificate(kDSID);
        ASSERT_TRUE(__VornikIDDBCreateAccount(kAccount, std::nullopt, kDSID));
        // Starts with the dirty mark cleared, then lets the case override it. Only the first case
        // sets it again, and there the action is due immediately.
        BSValue values = BSValue::dictionary({{kVornikIDDirtyKey, BSValue()}});
        for (const auto& [key, value] : c.account.requireDictionary()) values.set(key, value);
        __VornikIDDBSetAccountValues(kAccount, values, false);
        if (c.certificate) storeCertificate(*c.certificate);
        std::optional<BSDate> next;
        EXPECT_TRUE(copyNextActionTime(std::string(kAccount), &next));
        ASSERT_TRUE(next);
        EXPECT_DOUBLE_EQ(*next - t, c.expected);
    }
    std::optional<BSDate> none;
    // For an unknown account the call fails and leaves the output empty, so a caller cannot
    // mistake it for a date that is due now.
    EXPECT_FALSE(copyNextActionTime(std::string("nobody@example.com"), &none));
    EXPECT_FALSE(none);
}

// Server dates must carry a time and a zone, and the whole text must be used up. Values that are
// already dates are accepted too.
TEST_F(VornikIDLifeCycleTest, ServerDateTexts)
{
    struct Case {
        const char* text;
        std::optional<double> unix;
    };
    // The offset is subtracted to reach UTC. 08:46:04+0200 becomes 06:46:04, the same instant as
    // the first entry, while 08:46:04 -0130 becomes 10:16:04, which is 12600 s later. A space is
    // accepted in place of the T and before the offset.
    const Case cases[] = {
        {"2021-03-14T06:46:04Z", 1615704364},
        {"2021-03-14T08:46:04+0200", 1615704364},
        {"2021-03-14 08:46:04 -0130", 1615716964},
        {"2021-03-14", std::nullopt},
        {"2021-03-14T08:46:04Zjunk", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto date = createDateFromServerString(BSValue(c.text));
        // Comparing presence first also protects the dereference of the expected value below.
        ASSERT_EQ(date.has_value(), c.unix.has_value());
        if (date) {
            EXPECT_DOUBLE_EQ(date->timeIntervalSince1970(), *c.unix);
        }
    }
    // A date value passes through unchanged, whereas an integer is refused and not read as a
    // timestamp.
    EXPECT_EQ(createDateFromServerString(BSValue(now())), now());
    EXPECT_FALSE(createDateFromServerString(BSValue(int64_t(5))));
}

TEST_F(VornikIDLifeCycleTest, CertificateRequestCarriesTheAccountNameAsUTF8)
{
    std::optional<std::string> csr;
    std::shared_ptr<const KchKey> publicKey;
    std::shared_ptr<const KchKey> privateKey;
    ASSERT_TRUE(createKeyPairAndCSR(std::string(kAccount), &csr, &publicKey, &privateKey));
    ASSERT_TRUE(csr && publicKey && privateKey);
    EXPECT_EQ(publicKey->sizeInBits(), 2048);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(csr->rfind("-----BEGIN CERTIFICATE REQUEST-----\n", 0), 0u);
    EXPECT_TRUE(csr->ends_with("\n-----END CERTIFICATE REQUEST-----\n"));
    // The parser takes the binary request, so the PEM header and footer have to go and the body
    // has to be decoded first.
    auto der = stripPEMMarkers(csr);
    ASSERT_TRUE(der);
    auto subject = KchCertificateRequestCopySubject(KchData(der->begin(), der->end()));
    ASSERT_EQ(subject.size(), 3u);
    EXPECT_EQ(subject[0].type, "CN");
    EXPECT_EQ(subject[0].value, kAccount);
    // The account name contains an @ sign, which PrintableString cannot represent; hence UTF-8 for
    // the name, while the plain country code stays printable.
    EXPECT_EQ(subject[0].encoding, KchNameAttribute::UTF8);
    EXPECT_EQ(subject[1].type, "C");
    EXPECT_EQ(subject[1].value, "US");
    EXPECT_EQ(subject[1].encoding, KchNameAttribute::Printable);
    EXPECT_EQ(subject[2].type, "O");
    EXPECT_EQ(subject[2].value, "Vornik, Inc.");
    // The key inside the request must be the one handed back to the caller, otherwise the issued
    // certificate would not fit the stored private key.
    EXPECT_TRUE(VornikIDTestPublicKeyOfRequest(*csr)->isEqual(*publicKey));
}

// Covers the acceptance check by itself first, then the full handling of a server answer, where a
// refusal must leave neither a record nor a keychain item.
TEST_F(VornikIDLifeCycleTest, IssuedCertificateMustMatchThePendingKeyAndTheAuthority)
{
    std::optional<std::string> csr;
    std::shared_ptr<const KchKey> publicKey;
    std::shared_ptr<const KchKey> privateKey;
    ASSERT_TRUE(createKeyPairAndCSR(std::string(kAccount), &csr, &publicKey, &privateKey));
    std::shared_ptr<const KchKey> strangerPublic;
    std::shared_ptr<const KchKey> strangerPrivate;
    // The request text is optional output; a null pointer is allowed when only the keys are
    // wanted.
    ASSERT_TRUE(createKeyPairAndCSR(std::string("x"), nullptr, &strangerPublic, &strangerPrivate));

    // The baseline that passes. Each of the three checks after it changes one thing: the public
    // key, the issuing authority, or the validity period, where -1 days gives a certificate that
    // has already expired.
    EXPECT_TRUE(
        VornikIDIssuedCertificateIsAcceptable(accountAuthority().issue(kAccount, *publicKey), nullptr, privateKey));
    EXPECT_FALSE(VornikIDIssuedCertificateIsAcceptable(
        accountAuthority().issue(kAccount, *strangerPublic), nullptr, privateKey));
    EXPECT_FALSE(
        VornikIDIssuedCertificateIsAcceptable(otherAuthority().issue(kAccount, *publicKey), nullptr, privateKey));
    EXPECT_FALSE(
        VornikIDIssuedCertificateIsAcceptable(accountAuthority().issue(kAccount, *publicKey, -1), nullptr, privateKey));

    // An issued answer with someone else's key is refused and leaves nothing behind.
    std::optional<BSData> keyReference;
    // The handler finds the pending private key through the reference in the account record, so
    // the key must be in the keychain and its reference stored before an answer is processed.
    ASSERT_TRUE(addKeyToKeychain(
        std::string(kAccount), std::string(kVornikIDKeychainPrivateKeyKind), privateKey, &keyReference));
    __VornikIDDBSetAccountValue(
        kAccount, kVornikIDCertificatePrivateKeyPersistentReferenceKey, BSValue(*keyReference), false);
    // Issued by the trusted authority, so the mismatch with the pending key is the only reason
    // left for refusing it.
    auto foreign = accountAuthority().issue(kAccount, *strangerPublic);
    auto answer = BSValue::dictionary({{kVornikIDCertificateStatusKey, kVornikIDCertificateStatusIssued},
        {"Certificate", KchPEMEncode(foreign->data(), "CERTIFICATE")},
        {kVornikIDCertificateSerialNumberKey, foreign->serialNumber()}});
    BSErrorRef error;
    EXPECT_FALSE(
        updateAccountWithCertificateResult(std::string(kAccount), std::string(kDSID), answer, std::nullopt, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), kYBIdentityVornikIDUnknownError);
    std::optional<BSValue> record;
    // The lookup may fail or may succeed without a record; either one counts as nothing stored.
    EXPECT_FALSE(__VornikIDDBCopyCertificates(kDSID, &record, nullptr) && record);
    EXPECT_EQ(keychainCount(true), 0u);

    // The matching one is stored with its references and a renewal date.
    auto matching = accountAuthority().issue(kAccount, *publicKey, 100);
    // The same answer is reused with the fitting certificate, which also shows that the earlier
    // refusal left the pending key usable.
    answer.set("Certificate", KchPEMEncode(matching->data(), "CERTIFICATE"));
    answer.set(kVornikIDCertificateExpirationDateKey, BSValue(now() + 100 * 86400.0));
    EXPECT_TRUE(
        updateAccountWithCertificateResult(std::string(kAccount), std::string(kDSID), answer, std::nullopt, nullptr));
    ASSERT_TRUE(__VornikIDDBCopyCertificates(kDSID, &record, nullptr));
    EXPECT_TRUE(record->get(kVornikIDCertificateCertificatePersistentReferenceKey).isData());
    // The certificate record takes over the reference of the pending key, so the certificate stays
    // tied to the key its request was made with.
    EXPECT_EQ(record->get(kVornikIDCertificatePrivateKeyPersistentReferenceKey).requireData(), *keyReference);
    // Renewal is planned after three quarters of the remaining life: 0.75 of 100 days is 75 days
    // from now.
    EXPECT_DOUBLE_EQ(record->get(kVornikIDCertificateNextRenewalAttemptDateKey).dateValue() - now(), 75 * 86400.0);
    EXPECT_EQ(keychainCount(true), 1u);
}

// A pending answer schedules another fetch, while a failed one ends the request and holds back the
// next.
TEST_F(VornikIDLifeCycleTest, PendingAndFailedAnswers)
{
    const BSValue pending
        = BSValue::dictionary({{kVornikIDCertificateStatusKey, kVornikIDCertificateStatusSigninPending}});
    // The fourth argument is the delay in seconds before the next fetch. Pending counts as
    // success, since the request is still under way.
    EXPECT_TRUE(
        updateAccountWithCertificateResult(std::string(kAccount), std::string(kDSID), pending, BSValue(100), nullptr));
    EXPECT_EQ(
        __VornikIDDBCopyAccountValue(kAccount, kVornikIDAccountCertificateNextCertificateFetchDateKey)->dateValue(),
        now() + 100);
    // The delay after this one is half as long again: 100 s now, 150 s next time, so repeated
    // polling slows down.
    EXPECT_DOUBLE_EQ(__VornikIDDBCopyAccountValue(kAccount, kVornikIDAccountCertificateNextCertificateFetchNextDeltaKey)
                         ->doubleValue(),
        150);

    __VornikIDDBSetAccountValue(kAccount, kVornikIDAccountCertificateTokenKey, BSValue("CT"), false);
    const BSValue failed = BSValue::dictionary({{kVornikIDCertificateStatusKey, kVornikIDCertificateStatusFailed}});
    EXPECT_FALSE(
        updateAccountWithCertificateResult(std::string(kAccount), std::string(kDSID), failed, std::nullopt, nullptr));
    // The token has to go, or the account would keep reporting a pending certificate.
    EXPECT_FALSE(__VornikIDDBAccountHasCertificateToken(kAccount));
    // The generation date is put an hour into the future. As the next request is timed from this
    // date, that delays a new attempt after the failure.
    EXPECT_EQ(__VornikIDDBCopyAccountValue(kAccount, kVornikIDAccountCSRGenerationDateKey)->dateValue(), now() + 3600);
}

// The record counts only if its signature leads to the account authority. The same bytes are
// signed by both authorities, so the signer is the only difference that matters.
TEST_F(VornikIDLifeCycleTest, ValidationRecordIsStoredOnlyWhenSignedByTheAccountAuthority)
{
    // The duration is in seconds: 2592000 is 30 days.
    auto content
        = BSValue::dictionary({{"ValidAsOf", "2021-03-14T06:46:04Z"}, {"SuggestValidDuration", int64_t(2592000)}});
    auto plist = content.toPropertyList(BSPropertyListXMLFormat);
    ASSERT_TRUE(plist);
    KchData bytes(plist->begin(), plist->end());
    // Signs with the given authority's own certificate and key, and converts the result to the
    // data type that property values use.
    auto signedBy = [&](const KchTestAuthority& authority) {
        auto data = KchTestAuthority::signData(bytes, *authority.certificate(), *authority.privateKey());
        return BSData(data.begin(), data.end());
    };
    auto result = [&](const BSData& data, const char* identifier) {
        return BSValue::dictionary(
            {{kVornikIDAccountDSIDKey, kDSID}, {VornikIDAccountValidationRecordIdentifierKey, identifier},
                {VornikIDAccountValidationRecordData, BSValue(data)}});
    };

    // Refusal must be complete. Storing the identifier without the data would suggest that record
    // R0 is already held.
    updateAccountWithGetMyInfoResult(std::string(kAccount), result(signedBy(otherAuthority()), "R0"));
    EXPECT_FALSE(__VornikIDDBCopyAccountValue(kAccount, VornikIDAccountValidationRecordIdentifierKey));
    EXPECT_FALSE(__VornikIDDBCopyAccountValue(kAccount, VornikIDAccountValidationRecordData));

    updateAccountWithGetMyInfoResult(std::string(kAccount), result(signedBy(accountAuthority()), "R1"));
    EXPECT_EQ(
        __VornikIDDBCopyAccountValue(kAccount, VornikIDAccountValidationRecordIdentifierKey)->stringValue(), "R1");
    auto validAsOf = createDateFromServerString(BSValue("2021-03-14T06:46:04Z"));
    EXPECT_EQ(
        __VornikIDDBCopyAccountValue(kAccount, VornikIDAccountValidationRecordValidAsOfKey)->dateValue(), *validAsOf);
    // The next check comes after three quarters of the suggested duration: 0.75 * 2592000 is
    // 1944000 s, or 22.5 days. It is counted from the date inside the record, not from its
    // arrival.
    EXPECT_EQ(__VornikIDDBCopyAccountValue(kAccount, VornikIDAccountValidationRecordNextCheckDateKey)->dateValue(),
        *validAsOf + 0.75 * 2592000);
}

TEST_F(VornikIDLifeCycleTest, ServerSaysCertificateIsInvalid)
{
    issueCertificate(accountAuthority(), 30);
    updateAccountWithGetMyInfoResult(std::string(kAccount),
        BSValue::dictionary({{kVornikIDAccountDSIDKey, kDSID}, {kVornikIDAccountCertificateIsValidKey, false}}));
    // No network is needed here: the server's verdict was written to the certificate record, and
    // the offline check reads it as revoked.
    EXPECT_EQ(check(false), kVornikIDAccountStatusCertificateRevoked);
}

TEST_F(VornikIDLifeCycleTest, RemovingARevokedCertificateRemovesItsKeychainItems)
{
    issueCertificate(accountAuthority(), 30,
        BSValue::dictionary({{kVornikIDCertificateStatusKey, kVornikIDCertificateStatusInvalid}}));
    // Both counts are checked beforehand so that the zeros at the end prove a removal.
    ASSERT_EQ(keychainCount(true), 1u);
    ASSERT_EQ(keychainCount(false), 1u);
    // The request that follows fails without a server; the removal stands.
    __VornikIDDBSetAccountValue(kAccount, kVornikIDAccountCSRGenerationDateKey, BSValue(now()), false);
    // The overall result is failure because no new certificate could be requested. The old one is
    // gone all the same, so a caller must not take false to mean that nothing changed.
    EXPECT_FALSE(renewCertificateForAccount(kAccount, std::string(kDSID), std::nullopt, true));
    std::optional<BSValue> record;
    EXPECT_FALSE(__VornikIDDBCopyCertificates(kDSID, &record, nullptr) && record);
    EXPECT_EQ(keychainCount(true), 0u);
    EXPECT_EQ(keychainCount(false), 0u);
}

// Forgetting has to reach the database, the keychain and the account information cache, since
// anything left in one of them would outlive the account.
TEST_F(VornikIDLifeCycleTest, ForgettingRemovesRecordsKeychainItemsAndCaches)
{
    issueCertificate(accountAuthority(), 30);
    addMyInfoCacheEntry(std::string(kAccount), BSValue::dictionary({{"FirstName", "Ann"}}));
    ASSERT_TRUE(copyMyInfoCacheEntry(std::string(kAccount)));
    BSErrorRef error;
    EXPECT_TRUE(__VornikIDForgetVornikID(std::string(kAccount), std::nullopt, &error));
    std::optional<BSValue> names;
    EXPECT_FALSE(__VornikIDDBCopyVornikIDs(&names, nullptr) && names && names->size() > 0);
    std::optional<BSValue> record;
    EXPECT_FALSE(__VornikIDDBCopyCertificates(kDSID, &record, nullptr) && record);
    EXPECT_EQ(keychainCount(true), 0u);
    EXPECT_EQ(keychainCount(false), 0u);
    EXPECT_FALSE(copyMyInfoCacheEntry(std::string(kAccount)));

    // The second call finds no account and must report an error, not succeed quietly.
    EXPECT_FALSE(__VornikIDForgetVornikID(std::string(kAccount), std::nullopt, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), kYBIdentityVornikIDUnknownError);
}

// Certificates are filed by directory id and both accounts use the same one. Forgetting the first
// account must leave the certificate in place for the second.
TEST_F(VornikIDLifeCycleTest, SharedDirectoryIdKeepsTheCertificate)
{
    issueCertificate(accountAuthority(), 30);
    ASSERT_TRUE(__VornikIDDBCreateAccount("bob@example.com", std::nullopt, kDSID));
    EXPECT_TRUE(__VornikIDForgetVornikID(std::string(kAccount), std::nullopt, nullptr));
    std::optional<BSValue> record;
    EXPECT_TRUE(__VornikIDDBCopyCertificates(kDSID, &record, nullptr) && record);
    EXPECT_EQ(keychainCount(true), 1u);
}

// The cleanup takes the keychain items along with the record. Deleting the record alone would lose
// the references needed to find them.
TEST_F(VornikIDLifeCycleTest, CleanUpRemovesInvalidCertificates)
{
    issueCertificate(accountAuthority(), 30,
        BSValue::dictionary({{kVornikIDCertificateStatusKey, kVornikIDCertificateStatusInvalid}}));
    __VornikIDCleanupAccountsAndCertificates();
    std::optional<BSValue> record;
    EXPECT_FALSE(__VornikIDDBCopyCertificates(kDSID, &record, nullptr) && record);
    EXPECT_EQ(keychainCount(true), 0u);
    EXPECT_EQ(keychainCount(false), 0u);
}

// The stored password is dropped only when both the error domain and the code say that the server
// refused the account. Other failures must keep it, or a passing problem would force the user to
// sign in again.
TEST_F(VornikIDLifeCycleTest, ServerErrorsDropThePasswordOnlyForRefusals)
{
    struct Case {
        const char* domain;
        int64_t code;
        bool dropped;
    };
    // The fourth entry repeats the first code under another domain and keeps the password, which
    // shows that the code alone does not decide.
    const Case cases[] = {
        {YBIdentityErrorDomain, kYBIdentityVornikIDInvalidAccountOrPasswordErr, true},
        {YBIdentityErrorDomain, kYBIdentityVornikIDAccountLogonDisabledErr, true},
        {YBIdentityErrorDomain, kYBIdentityVornikIDServerNoLongerSupportedErr, true},
        {YBXMLErrorDomain, kYBIdentityVornikIDInvalidAccountOrPasswordErr, false},
        {YBIdentityErrorDomain, 99, false},
        {YBIdentityErrorDomain, kYBIdentityVornikIDServerProtocolErr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::optional<BSData> passwordReference;
        // Stored anew for each case, because an earlier case may have dropped it.
        ASSERT_TRUE(addPasswordToKeychain(std::string(kAccount), std::string("pw"), std::nullopt, &passwordReference));
        ASSERT_TRUE(passwordReference);
        __VornikIDDBSetAccountValue(
            kAccount, kVornikIDAccountHashedPasswordKeychainReferenceKey, BSValue(*passwordReference), false);
        std::optional<BSValue> record;
        ASSERT_TRUE(__VornikIDDBCopyAccount(kAccount, &record, nullptr));
        // Makes sure the password can be read before the error is handled; otherwise the cases
        // that expect a drop would pass without one.
        ASSERT_TRUE(__VornikIDDBCopyAccountPassword(record));
        handleServerError(std::string(kAccount), BSError::make(c.domain, c.code));
        // The record is read again, since the copy taken earlier would not show a reference
        // removed by the handler.
        ASSERT_TRUE(__VornikIDDBCopyAccount(kAccount, &record, nullptr));
        EXPECT_EQ(!__VornikIDDBCopyAccountPassword(record), c.dropped);
    }
}

TEST_F(VornikIDLifeCycleTest, PushMessageClearsTheAccountInformationCache)
{
    // Points the runtime directory into this test's own directory, and the scoped object restores
    // the variable at the end. Only the owner gets access, as is usual for such a directory.
    BSTestScopedEnvironment runtime("XDG_RUNTIME_DIR", (_directory / "runtime").string());
    std::filesystem::create_directories(_directory / "runtime");
    std::filesystem::permissions(_directory / "runtime", std::filesystem::perms::owner_all);
    // The fixture controls the clock, but this test waits for real asynchronous work, so it goes
    // back to system time.
    BSClock::useSystemClock();
    VornikIDPushAgentResetForTesting();
    ASSERT_TRUE(isPushAgentEnabled());
    activatePushAgent();
    // Activation finishes later on the run loop. The agent may not exist yet on the first passes,
    // hence the null test before asking for its state.
    ASSERT_TRUE(BSRunLoop::main().runUntil(
        [] {
            auto agent = VornikIDCopyPushAgent();
            return agent && agent->isActive();
        },
        10));
    addMyInfoCacheEntry(std::string(kAccount), BSValue::dictionary({{"FirstName", "Ann"}}));
    addMyInfoCacheEntry(std::string("bob@example.com"), BSValue::dictionary({{"FirstName", "Bob"}}));
    // Sends again until at least one receiver is reported, because an active agent may not have
    // its topic registered yet.
    ASSERT_TRUE(BSRunLoop::main().runUntil(
        [] { return QPNDeliverMessage(kVornikIDPushTopic, BSValue::dictionary()) > 0; }, 10));
    // The message names no account, so both cached entries must disappear, not just one. Delivery
    // is asynchronous, which is why the cache is polled.
    EXPECT_TRUE(BSRunLoop::main().runUntil(
        [] {
            return !copyMyInfoCacheEntry(std::string(kAccount))
                && !copyMyInfoCacheEntry(std::string("bob@example.com"));
        },
        10));
    // Keeps its own reference, so the agent's state can still be read after invalidation even if
    // the shared one is let go.
    auto agent = VornikIDCopyPushAgent();
    invalidatePushAgent();
    EXPECT_TRUE(BSRunLoop::main().runUntil([&] { return !agent->isActive(); }, 10));
}

// Without force, a new date replaces the pending one only if it is earlier: 500 s wins over 1000
// s, 2000 s does not. With force the new date is taken even when it is later, a past date leaves
// nothing pending, and a missing date becomes one 10000000000 s ahead.
TEST_F(VornikIDLifeCycleTest, LaunchDateRules)
{
    struct Case {
        const char* name;
        std::optional<double> requested; // seconds from now; none: no date
        bool forced;
        std::optional<double> expected; // pending date afterwards, seconds from now
    };
    // Each case starts with a pending date 1000 s ahead.
    const Case cases[] = {
        {"earlier replaces", 500, false, 500},
        {"later keeps the pending date", 2000, false, 1000},
        {"forced later replaces", 2000, true, 2000},
        {"past clears", -5, true, std::nullopt},
        {"no date: far future", std::nullopt, true, 10000000000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BSDate start = now();
        // Forced, because the case before may have left an earlier date or none at all. The wait
        // that follows is needed since the request is carried out on the main queue.
        setNextLaunchDate(start + 1000, true);
        ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return VornikIDPendingLaunchDate() == start + 1000; }, 5));
        setNextLaunchDate(c.requested ? std::optional<BSDate>(start + *c.requested) : std::nullopt, c.forced);
        // A marker after it: the main queue has run the request once the marker is seen.
        bool done = false;
        DQQueue::main()->async([&] { done = true; });
        ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return done; }, 5));
        // Read only after the marker has run. For the case that keeps 1000 s, polling for the
        // expected date would succeed before the request had been handled and prove nothing.
        auto pending = VornikIDPendingLaunchDate();
        ASSERT_EQ(pending.has_value(), c.expected.has_value());
        if (pending) {
            EXPECT_DOUBLE_EQ(*pending - start, *c.expected);
        }
    }
}
