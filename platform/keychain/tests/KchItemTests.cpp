/*
 * Exercises the add, copy, update and delete calls of the keychain against a store in a temporary
 * directory. The fixture points the process-wide configuration at that directory with two access
 * groups. Most tests add an item, keep its persistent reference and look the item up again after
 * something has changed: its data, the configuration, the process or the lock state. Two tests
 * also search the raw database files for the secret, which must not be there in clear.
 */
#include "KchItem.h"

#include "BSTestSupport.h"
#include "KchCertificate.h"
#include "KchError.h"
#include "KchKey.h"
#include "KchTestAuthority.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Listed first in SetUp. Items added without an access group are still found when this is the only
// configured group, which the key and fork tests rely on.
const char* kGroup = "com.example.group.one";

class KchItemTest : public ::testing::Test {
protected:
    void SetUp() override { KchConfigure({_directory.path().string(), {kGroup, "com.example.group.two"}}); }
    // The lock-state provider and the configuration outlive the fixture, so both are replaced
    // here; otherwise the next test would add its items under the lock state that the last one
    // simulated.
    void TearDown() override
    {
        KchSetLockStateProvider(nullptr);
        KchConfigure(KchConfiguration{_directory.path().string() + "/unused", {}});
    }

    // Returns the new item's persistent reference, or empty data when the add gave none. The
    // service is fixed, so the account alone tells these items apart.
    KchData addPassword(const std::string& account, const std::string& password,
        const char* accessible = kKchAttrAccessibleAfterFirstUnlockThisDeviceOnly)
    {
        KchValue result;
        EXPECT_TRUE(
            KchItemAdd({{kKchClass, kKchClassGenericPassword}, {kKchAttrAccount, account},
                           {kKchAttrService, "Test Service"}, {kKchAttrAccessible, accessible},
                           {kKchValueData, KchData(password.begin(), password.end())}, {kKchReturnPersistentRef, true}},
                &result));
        return result.dataValue() ? *result.dataValue() : KchData();
    }

    static std::shared_ptr<const KchKey> privateKey()
    {
        std::shared_ptr<const KchKey> publicKey, privateKey;
        EXPECT_TRUE(KchKeyGeneratePair(
            {{kKchAttrKeyType, kKchAttrKeyTypeRSA}, {kKchAttrKeySizeInBits, 2048}}, &publicKey, &privateKey));
        return privateKey;
    }

    // SQLite in write-ahead mode keeps recent commits in the -wal file until a checkpoint, so a
    // search of the main file alone could miss a secret that was just written.
    std::string fileBytes() const
    {
        std::string bytes = BSTestReadFile(_directory / "keychain.sqlite");
        if (std::filesystem::exists(_directory / "keychain.sqlite-wal")) {
            bytes += BSTestReadFile(_directory / "keychain.sqlite-wal");
        }
        return bytes;
    }

    BSTestTemporaryDirectory _directory{"kch-test"};
};

} // namespace

TEST_F(KchItemTest, PasswordIsSealedOnDiskAndReadBackByPersistentReference)
{
    const std::string password = "correct horse battery staple";
    const KchData reference = addPassword("someone@example.com", password);
    ASSERT_FALSE(reference.empty());

    KchValue result;
    ASSERT_TRUE(KchItemCopyMatching(
        {{kKchClass, kKchClassGenericPassword}, {kKchValuePersistentRef, reference}, {kKchReturnData, true}}, &result));
    ASSERT_NE(result.dataValue(), nullptr);
    EXPECT_EQ(std::string(result.dataValue()->begin(), result.dataValue()->end()), password);
    // Searches for an inner part of the password, so a copy that is only partly readable would
    // fail the test too.
    EXPECT_EQ(fileBytes().find("horse battery"), std::string::npos);
    // Masking with one permission bit checks that bit alone: group read for the database, read by
    // others for the device key.
    EXPECT_EQ(
        std::filesystem::status(_directory / "keychain.sqlite").permissions() & std::filesystem::perms::group_read,
        std::filesystem::perms::none);
    EXPECT_EQ(std::filesystem::status(_directory / "device.key").permissions() & std::filesystem::perms::others_read,
        std::filesystem::perms::none);
}

TEST_F(KchItemTest, DuplicatesUpdatesAndDeletes)
{
    const KchData reference = addPassword("a@example.com", "one");
    KchValue ignored;
    BSErrorRef error;
    // Same class, account and service as the first item but other data: the data does not tell
    // items apart, so the add must fail and not replace the password.
    EXPECT_FALSE(KchItemAdd({{kKchClass, kKchClassGenericPassword}, {kKchAttrAccount, "a@example.com"},
                                {kKchAttrService, "Test Service"}, {kKchValueData, KchData{'x'}}},
        &ignored, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), KchStatusCodeErrorDomain);
    EXPECT_EQ(error->code(), errKchDuplicateItem);
    EXPECT_EQ(error->localizedDescription(), "duplicate item");

    const KchDictionary byReference = {{kKchClass, kKchClassGenericPassword}, {kKchMatchItemList, KchArray{reference}}};
    // Only the attributes named here change; the accessibility given at the add must read back as
    // it was.
    ASSERT_TRUE(KchItemUpdate(byReference, {{kKchValueData, KchData{'t', 'w', 'o'}}, {kKchAttrLabel, "renamed"}}));
    KchValue attributes;
    ASSERT_TRUE(KchItemCopyMatching({{kKchClass, kKchClassGenericPassword}, {kKchValuePersistentRef, reference},
                                        {kKchReturnData, true}, {kKchReturnAttributes, true}},
        &attributes));
    const KchDictionary& dictionary = *attributes.dictionaryValue();
    EXPECT_EQ(*dictionary.at(kKchAttrLabel).stringValue(), "renamed");
    EXPECT_EQ(*dictionary.at(kKchAttrAccessible).stringValue(), kKchAttrAccessibleAfterFirstUnlockThisDeviceOnly);
    EXPECT_EQ(*dictionary.at(kKchValueData).dataValue(), (KchData{'t', 'w', 'o'}));

    EXPECT_TRUE(KchItemDelete({{kKchClass, kKchClassGenericPassword}, {kKchValuePersistentRef, reference}}));
    EXPECT_FALSE(KchItemDelete({{kKchClass, kKchClassGenericPassword}, {kKchValuePersistentRef, reference}}, &error));
    EXPECT_EQ(KchErrorStatus(error), errKchItemNotFound);
    EXPECT_FALSE(KchItemCopyMatching(
        {{kKchClass, kKchClassGenericPassword}, {kKchValuePersistentRef, reference}}, nullptr, &error));
    EXPECT_EQ(KchErrorStatus(error), errKchItemNotFound);
    // A query without a class is a parameter error, not an empty result.
    EXPECT_FALSE(KchItemCopyMatching({{kKchAttrAccount, "a@example.com"}}, nullptr, &error));
    EXPECT_EQ(KchErrorStatus(error), errKchParam);
}

TEST_F(KchItemTest, PrivateKeyIsFoundByValueAndSurvivesReopening)
{
    auto key = privateKey();
    KchValue reference;
    ASSERT_TRUE(
        KchItemAdd({{kKchClass, kKchClassKey}, {kKchValueRef, key}, {kKchAttrLabel, "test private key"},
                       {kKchAttrAccessible, kKchAttrAccessibleAfterFirstUnlock}, {kKchReturnPersistentRef, true}},
            &reference));
    ASSERT_NE(reference.dataValue(), nullptr);

    KchValue byValue;
    // Looks the key up by the key object itself; it must lead to the same item as the add, hence
    // to an equal reference.
    ASSERT_TRUE(KchItemCopyMatching(
        {{kKchClass, kKchClassKey}, {kKchValueRef, key}, {kKchReturnPersistentRef, true}}, &byValue));
    EXPECT_EQ(*byValue.dataValue(), *reference.dataValue());
    // The public half is another item: not found by the private key's reference.
    BSErrorRef error;
    EXPECT_FALSE(
        KchItemCopyMatching({{kKchClass, kKchClassKey}, {kKchValueRef, key->copyPublicKey()}}, nullptr, &error));
    EXPECT_EQ(KchErrorStatus(error), errKchItemNotFound);

    // Configures the same directory again with one group only: the reference taken before must
    // still lead to an equal key.
    KchConfigure({_directory.path().string(), {kGroup}});
    KchValue found;
    ASSERT_TRUE(KchItemCopyMatching(
        {{kKchClass, kKchClassKey}, {kKchValuePersistentRef, *reference.dataValue()}, {kKchReturnRef, true}}, &found));
    ASSERT_NE(found.keyValue(), nullptr);
    EXPECT_TRUE(found.keyValue()->isEqual(*key));

    const KchData der = key->externalRepresentation();
    // Takes the 32 bytes at offsets 40 to 71 of the encoded key as a sample; finding them in the
    // files would mean they were stored in clear.
    const std::string probe(der.begin() + 40, der.begin() + 72);
    EXPECT_EQ(fileBytes().find(probe), std::string::npos);
}

TEST_F(KchItemTest, AnotherProcessWithAnotherAccessGroupSeesNothing)
{
    const KchData reference = addPassword("b@example.com", "secret");
    BSErrorRef error;
    EXPECT_FALSE(KchItemAdd({{kKchClass, kKchClassGenericPassword}, {kKchAttrAccount, "c"},
                                {kKchAttrAccessGroup, "com.example.not.mine"}, {kKchValueData, KchData{'x'}}},
        nullptr, &error));
    EXPECT_EQ(KchErrorStatus(error), errKchMissingEntitlement);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit status alone, since a failed EXPECT here would mark only
    // the child's copy of the test.
    if (child == 0) {
        KchConfigure({_directory.path().string(), {"com.example.other"}});
        BSErrorRef otherError;
        const bool other = KchItemCopyMatching(
            {{kKchClass, kKchClassGenericPassword}, {kKchValuePersistentRef, reference}, {kKchReturnData, true}},
            nullptr, &otherError);
        KchConfigure({_directory.path().string(), {kGroup}});
        // Control case: the same child finds the item once it has the owning group, so the miss
        // above comes from the group and not from the fork.
        const bool mine = KchItemCopyMatching(
            {{kKchClass, kKchClassGenericPassword}, {kKchValuePersistentRef, reference}, {kKchReturnData, true}},
            nullptr);
        // _exit runs no destructors or exit handlers, so the child does not tear down the fixture
        // and its directory while the parent still uses them.
        _exit(!other && KchErrorStatus(otherError) == errKchItemNotFound && mine ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(KchItemTest, AccessibilityFollowsTheLockState)
{
    const KchData afterFirstUnlock = addPassword("d", "x", kKchAttrAccessibleAfterFirstUnlock);
    const KchData always = addPassword("e", "y", kKchAttrAccessibleAlways);
    const KchData whenUnlocked = addPassword("f", "z", kKchAttrAccessibleWhenUnlocked);
    auto read = [](const KchData& reference) {
        BSErrorRef error;
        const bool found = KchItemCopyMatching(
            {{kKchClass, kKchClassGenericPassword}, {kKchValuePersistentRef, reference}, {kKchReturnData, true}},
            nullptr, &error);
        return found ? errKchSuccess : KchErrorStatus(error);
    };
    // With both flags false, only the always-accessible item can be read.
    KchSetLockStateProvider([] { return KchLockState{false, false}; });
    EXPECT_EQ(read(afterFirstUnlock), errKchInteractionNotAllowed);
    EXPECT_EQ(read(whenUnlocked), errKchInteractionNotAllowed);
    EXPECT_EQ(read(always), errKchSuccess);
    // Only the second flag changes. That is enough for the after-first-unlock item, while the
    // when-unlocked item stays refused.
    KchSetLockStateProvider([] { return KchLockState{false, true}; });
    EXPECT_EQ(read(afterFirstUnlock), errKchSuccess);
    EXPECT_EQ(read(whenUnlocked), errKchInteractionNotAllowed);
}

TEST_F(KchItemTest, CertificatesMatchByValueAndListAll)
{
    KchTestAuthority authority("Test Root");
    auto key = privateKey();
    auto certificate = authority.issue("leaf@example.com", *key->copyPublicKey());
    KchValue reference;
    ASSERT_TRUE(KchItemAdd({{kKchClass, kKchClassCertificate}, {kKchValueRef, certificate}, {kKchAttrLabel, "first"},
                               {kKchReturnPersistentRef, true}},
        &reference));
    BSErrorRef error;
    // A second object built from the same bytes, without the label, is still a duplicate:
    // certificates are told apart by content, not by object or label.
    EXPECT_FALSE(KchItemAdd(
        {{kKchClass, kKchClassCertificate}, {kKchValueRef, KchCertificate::createWithData(certificate->data())}},
        nullptr, &error));
    EXPECT_EQ(KchErrorStatus(error), errKchDuplicateItem);
    ASSERT_TRUE(KchItemAdd({{kKchClass, kKchClassCertificate}, {kKchValueRef, authority.certificate()}}, nullptr));

    KchValue all;
    ASSERT_TRUE(KchItemCopyMatching(
        {{kKchClass, kKchClassCertificate}, {kKchReturnPersistentRef, true}, {kKchMatchLimit, kKchMatchLimitAll}},
        &all));
    ASSERT_NE(all.arrayValue(), nullptr);
    // The leaf and the root; the refused duplicate must not have left a third entry.
    EXPECT_EQ(all.arrayValue()->size(), 2u);

    KchValue object;
    ASSERT_TRUE(KchItemCopyMatching(
        {{kKchClass, kKchClassCertificate}, {kKchValuePersistentRef, *reference.dataValue()}, {kKchReturnRef, true}},
        &object));
    EXPECT_TRUE(object.certificateValue()->isEqual(*certificate));
    EXPECT_EQ(object.certificateValue()->subjectSummary(), "leaf@example.com");
}
