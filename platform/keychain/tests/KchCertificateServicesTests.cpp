/*
 * Exercises key pairs, certificate requests, PEM output, chain evaluation and CMS verification
 * through the public functions. Keys are generated afresh, and certificates come from in-memory
 * test authorities, so no fixtures are needed. Refusals are checked by their status as well as by
 * the false result, which tells a bad parameter from a failed verification or undecodable input.
 */
#include "KchCertificateServices.h"

#include "BSClock.h"
#include "KchCertificate.h"
#include "KchError.h"
#include "KchKey.h"
#include "KchTestAuthority.h"

#include <gtest/gtest.h>

namespace {

// The public half is optional for callers that need just the private key. A failed generation is
// recorded without stopping the test.
std::shared_ptr<const KchKey> makePrivateKey(std::shared_ptr<const KchKey>* publicKey = nullptr)
{
    std::shared_ptr<const KchKey> publicPart, privatePart;
    EXPECT_TRUE(KchKeyGeneratePair(
        {{kKchAttrKeyType, kKchAttrKeyTypeRSA}, {kKchAttrKeySizeInBits, 2048}}, &publicPart, &privatePart));
    if (publicKey) {
        *publicKey = publicPart;
    }
    return privatePart;
}

} // namespace

TEST(KchCertificateServices, KeyPairsAreRSAOfTheAskedSize)
{
    std::shared_ptr<const KchKey> publicKey;
    auto privateKey = makePrivateKey(&publicKey);
    EXPECT_EQ(privateKey->sizeInBits(), 2048);
    EXPECT_TRUE(privateKey->isPrivate());
    EXPECT_FALSE(publicKey->isPrivate());
    // Both halves hash the same public DER, so their fingerprints match; 32 digest bytes make 64
    // hex characters.
    EXPECT_EQ(privateKey->fingerprint(), publicKey->fingerprint());
    EXPECT_EQ(privateKey->fingerprint().size(), 64u);
    std::shared_ptr<const KchKey> a, b;
    BSErrorRef error;
    // 512 bits lies below the lower limit of 1024. The next call gives no size, so its refusal
    // comes from the key type alone.
    EXPECT_FALSE(KchKeyGeneratePair({{kKchAttrKeySizeInBits, 512}}, &a, &b, &error));
    EXPECT_EQ(KchErrorStatus(error), errKchParam);
    EXPECT_FALSE(KchKeyGeneratePair({{kKchAttrKeyType, "73"}}, &a, &b, &error));
    EXPECT_EQ(KchErrorStatus(error), errKchParam);
}

TEST(KchCertificateServices, RequestKeepsSubjectOrderAndEncodings)
{
    std::shared_ptr<const KchKey> publicKey;
    auto privateKey = makePrivateKey(&publicKey);
    // The order is deliberately not alphabetical, the encodings are mixed and one value contains a
    // comma, so sorting, re-encoding or splitting would show up in the comparison by index below.
    const std::vector<KchNameAttribute> subject = {
        {"CN", "someone@example.com", KchNameAttribute::UTF8},
        {"C", "US", KchNameAttribute::Printable},
        {"O", "Example, Inc.", KchNameAttribute::Printable},
    };
    KchData request;
    ASSERT_TRUE(KchCertificateRequestCreate(subject, {{kKchCSRKeyUsage, 32}}, *publicKey, *privateKey, &request));
    const auto read = KchCertificateRequestCopySubject(request);
    ASSERT_EQ(read.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read[i].type, subject[i].type);
        EXPECT_EQ(read[i].value, subject[i].value);
        EXPECT_EQ(read[i].encoding, subject[i].encoding);
    }
    BSErrorRef error;
    // Passing the public key in the signing position must be refused as a parameter error.
    EXPECT_FALSE(KchCertificateRequestCreate(subject, {}, *publicKey, *publicKey, &request, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), KchStatusCodeErrorDomain);
    EXPECT_EQ(error->code(), errKchParam);
    EXPECT_EQ(error->localizedDescription(), "invalid parameter");
}

TEST(KchCertificateServices, PEMHasSixtyFourColumnLinesAndMarkers)
{
    // 100 bytes become 136 base64 characters, enough to fill the first 64-column line and need
    // further ones.
    const KchData bytes(100, 0xAB);
    const std::string pem = KchPEMEncode(bytes, "CERTIFICATE REQUEST");
    EXPECT_EQ(pem.rfind("-----BEGIN CERTIFICATE REQUEST-----\n", 0), 0u);
    // The end marker is 33 characters plus the newline, hence 34.
    EXPECT_EQ(pem.substr(pem.size() - 34), "-----END CERTIFICATE REQUEST-----\n");
    const size_t firstLine = pem.find('\n') + 1;
    EXPECT_EQ(pem.find('\n', firstLine) - firstLine, 64u);
}

TEST(KchCertificateServices, TrustResultsFollowTheChain)
{
    KchTestAuthority authority("Account Root");
    auto intermediate = authority.issueIntermediate("Account Intermediate");
    KchTestAuthority stranger("Stranger Root");
    std::shared_ptr<const KchKey> publicKey;
    // The private half is dropped, since issuing a certificate takes just the subject's public
    // key.
    makePrivateKey(&publicKey);
    auto policy = std::make_shared<const KchPolicy>(std::vector{authority.certificate()});

    struct Case {
        const char* name;
        std::vector<std::shared_ptr<const KchCertificate>> chain;
        // Seconds added to the current time to give the verification date.
        double verifyOffset;
        KchTrustResultType expected;
    };
    auto leaf = intermediate->issue("leaf", *publicKey, 30);
    KchData tamperedBytes = leaf->data();
    // The signature is the last field of a certificate, so flipping bits five bytes from the end
    // spoils it while the DER structure still parses.
    tamperedBytes[tamperedBytes.size() - 5] ^= 0x55;
    auto tampered = KchCertificate::createWithData(tamperedBytes);
    ASSERT_NE(tampered, nullptr);
    // The expired case looks 40 days ahead: past the leaf's 30 days but within the 365 of the root
    // and intermediate, so the leaf alone is out of date. A chain that cannot be completed or is
    // out of date counts as recoverable, a broken signature as fatal.
    const std::vector<Case> cases = {
        {"through intermediate", {leaf, intermediate->certificate()}, 0, kKchTrustResultUnspecified},
        {"issued by root", {authority.issue("direct", *publicKey)}, 0, kKchTrustResultUnspecified},
        {"missing intermediate", {leaf}, 0, kKchTrustResultRecoverableTrustFailure},
        {"other authority", {stranger.issue("x", *publicKey)}, 0, kKchTrustResultRecoverableTrustFailure},
        {"expired", {leaf, intermediate->certificate()}, 40 * 86400.0, kKchTrustResultRecoverableTrustFailure},
        {"bad signature", {tampered, intermediate->certificate()}, 0, kKchTrustResultFatalTrustFailure},
    };
    for (const Case& c : cases) {
        auto trust = KchTrust::create(c.chain, policy);
        ASSERT_NE(trust, nullptr) << c.name;
        trust->setVerifyDate(BSClock::now() + c.verifyOffset);
        KchTrustResultType result = kKchTrustResultInvalid;
        ASSERT_TRUE(trust->evaluate(&result)) << c.name;
        EXPECT_EQ(result, c.expected) << c.name << ": " << trust->failureReason();
    }
    // An empty chain has no leaf to evaluate, so no trust object is made.
    EXPECT_EQ(KchTrust::create({}, policy), nullptr);
}

TEST(KchCertificateServices, SignedDataVerifiesOnlyAgainstTheAuthority)
{
    KchTestAuthority authority("Validation Root");
    KchTestAuthority stranger("Stranger Root");
    std::shared_ptr<const KchKey> publicKey;
    auto signerKey = makePrivateKey(&publicKey);
    auto signer = authority.issue("validation signer", *publicKey);
    const KchData content = {'r', 'e', 'c', 'o', 'r', 'd'};
    const KchData signedData = KchTestAuthority::signData(content, *signer, *signerKey);

    KchData out;
    // The same signed bytes are checked against three policies: the issuing root succeeds and
    // returns the enclosed content, while a foreign root and an empty anchor list both fail
    // verification.
    ASSERT_TRUE(KchCMSVerifySignedData(signedData, KchPolicy({authority.certificate()}), &out));
    EXPECT_EQ(out, content);
    BSErrorRef error;
    EXPECT_FALSE(KchCMSVerifySignedData(signedData, KchPolicy({stranger.certificate()}), &out, &error));
    EXPECT_EQ(KchErrorStatus(error), errKchVerifyFailed);
    EXPECT_FALSE(KchCMSVerifySignedData(signedData, KchPolicy({}), &out, &error));
    EXPECT_EQ(KchErrorStatus(error), errKchVerifyFailed);
    // Three arbitrary bytes are not a CMS structure, so the failure is a decoding error even
    // though the policy holds the right root.
    EXPECT_FALSE(KchCMSVerifySignedData(KchData{1, 2, 3}, KchPolicy({authority.certificate()}), &out, &error));
    EXPECT_EQ(KchErrorStatus(error), errKchDecode);
}
