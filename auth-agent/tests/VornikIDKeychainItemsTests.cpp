/*
 * Runs the functions that add, copy, find and remove keys, certificates and passwords, using real
 * RSA keys and certificates from a test authority. Most tests add an item, keep the persistent
 * reference it yields, and use that reference to read, inspect and remove the item. The
 * VornikIDDBTest fixture gives each such test an empty keychain folder and resets the module state
 * before and after. One test also starts this binary a second time, passing the folder and
 * references through environment variables, to check reads from another access group. The others
 * cover repeated adds, the lock state, running with the keychain off, and missing arguments.
 */
#include "VornikIDKeychainItems.h"

#include "KchCertificate.h"
#include "KchItem.h"
#include "KchKey.h"
#include "KchTestAuthority.h"
#include "LVLockState.h"
#include "RQXTestProcess.h"
#include "VornikIDDBTestSupport.h"
#include "VornikIDValueHelpers.h"

#include <cstdlib>
#include <filesystem>

namespace {

// Makes a new 2048-bit RSA pair for each call and hands out the public half only when the caller
// passes a place for it. The checks are EXPECT because ASSERT macros can't be used in a function
// that returns a value, so a failed generation is reported and the caller gets whatever the
// pointer then holds.
std::shared_ptr<const KchKey> newPrivateKey(std::shared_ptr<const KchKey>* publicKey = nullptr)
{
    std::shared_ptr<const KchKey> publicPart, privatePart;
    EXPECT_TRUE(KchKeyGeneratePair(
        {{kKchAttrKeyType, kKchAttrKeyTypeRSA}, {kKchAttrKeySizeInBits, 2048}}, &publicPart, &privatePart));
    if (publicKey) {
        *publicKey = publicPart;
    }
    return privatePart;
}

// Reads an item's stored attributes by its reference, bypassing the functions under test. A failed
// look-up gives an empty dictionary, so the caller's comparisons fail with a message instead of
// dereferencing null.
KchDictionary attributesOf(const char* itemClass, const BSData& reference)
{
    KchValue result;
    EXPECT_TRUE(KchItemCopyMatching(
        {{kKchClass, itemClass}, {kKchValuePersistentRef, reference}, {kKchReturnAttributes, true}}, &result));
    return result.dictionaryValue() ? *result.dictionaryValue() : KchDictionary();
}

// A missing attribute and one that isn't text both read as an empty string.
std::string textAttribute(const KchDictionary& attributes, const char* name)
{
    auto found = attributes.find(name);
    return found != attributes.end() && found->second.stringValue() ? *found->second.stringValue() : std::string();
}

// The second process of the access-group test reads these.
constexpr const char* kChildKeychainVariable = "VORNIKID_TEST_CHILD_KEYCHAIN";
// Holds the two references as hex with a colon between them, key first and password second. Hex
// digits never include a colon, so the split is unambiguous.
constexpr const char* kChildReferencesVariable = "VORNIKID_TEST_CHILD_REFERENCES";

} // namespace

using VornikIDKeychainItems = VornikIDDBTest;

TEST_F(VornikIDKeychainItems, SecretsAreSealedOnDiskAndHiddenFromAnotherAccessGroup)
{
    const auto key = newPrivateKey();
    std::optional<BSData> keyReference, passwordReference;
    ASSERT_TRUE(addKeyToKeychain(std::string("ann"), std::string(kVornikIDKeychainPrivateKeyKind), key, &keyReference));
    ASSERT_TRUE(addPasswordToKeychain(
        std::string("ann"), std::string("plain-text-password-47"), std::nullopt, &passwordReference));
    ASSERT_TRUE(keyReference && passwordReference);

    // The contents of all files in the folder are joined, so the searches below don't depend on
    // which file holds which item.
    std::string bytes;
    for (const auto& entry : std::filesystem::directory_iterator(keychainDirectory())) {
        bytes += BSTestReadFile(entry.path());
    }
    EXPECT_EQ(bytes.find("plain-text-password-47"), std::string::npos);
    const KchData der = key->externalRepresentation();
    // Samples 32-byte windows of the key every 200 bytes. For a 1190-byte key they start at 40,
    // 240, 440, 640, 840 and 1040; the next, at 1240, would run past the end, which the loop
    // condition prevents.
    for (size_t offset = 40; offset + 32 < der.size(); offset += 200) {
        EXPECT_EQ(
            bytes.find(std::string(der.begin() + long(offset), der.begin() + long(offset + 32))), std::string::npos);
    }

    // A real second process, configured with another group, finds neither item.
    const std::string references
        = createHexStringFromData(*keyReference) + ":" + createHexStringFromData(*passwordReference);
    RQXTestProcess::Options options;
    options.outputDirectory = _directory.path();
    options.environment[kChildKeychainVariable] = keychainDirectory().string();
    options.environment[kChildReferencesVariable] = references;
    // The link resolves to the running test binary, so the child is the same build, and the filter
    // limits it to the one test.
    auto result = RQXTestRun({std::filesystem::read_symlink("/proc/self/exe").string(),
                                 "--gtest_filter=VornikIDKeychainItemsSecondProcess.OtherAccessGroupReadsNothing"},
        options, 60);
    EXPECT_EQ(result.status, 0) << result.output << result.errorOutput;
    // Exit status 0 is not enough, since a skipped test also exits with 0. The count in this line
    // proves that the child received its variables and ran its checks.
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;

    std::shared_ptr<const KchKey> found;
    EXPECT_TRUE(copyKeyFromKeychainGivenPersistentRef(keyReference, &found));
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->isEqual(*key));
}

// Runs only as the second process of the test above.
TEST(VornikIDKeychainItemsSecondProcess, OtherAccessGroupReadsNothing)
{
    // In an ordinary run of the whole suite the variables are unset and the test skips itself.
    const char* directory = std::getenv(kChildKeychainVariable);
    const char* references = std::getenv(kChildReferencesVariable);
    if (!directory || !references) {
        GTEST_SKIP() << "part of SecretsAreSealedOnDiskAndHiddenFromAnotherAccessGroup";
    }
    const std::string text = references;
    // Splits at the colon: "0a1b:2c3d" gives "0a1b" for the key and "2c3d" for the password.
    const auto keyReference = createDataFromHexString(text.substr(0, text.find(':')));
    const auto passwordReference = createDataFromHexString(text.substr(text.find(':') + 1));
    ASSERT_TRUE(keyReference && passwordReference);

    // The folder and references are the right ones and only the group differs, so holding a
    // reference must not be enough to read an item.
    KchConfigure({directory, {"com.example.someone.else"}});
    std::shared_ptr<const KchKey> key;
    std::optional<std::string> password;
    EXPECT_FALSE(copyKeyFromKeychainGivenPersistentRef(keyReference, &key));
    EXPECT_FALSE(copyPasswordFromKeychainGivenPersistentRef(passwordReference, &password));
    // Either no list or an empty list counts as finding nothing.
    EXPECT_FALSE(copyAllKeyPersistentRefs() && copyAllKeyPersistentRefs()->size() > 0);

    // The control for the checks above: with the owning group the same references work in the same
    // process, so the earlier failures came from the group and not from damaged references or a
    // wrong folder.
    KchConfigure({directory, {kVornikIDKeychainAccessGroup}});
    EXPECT_TRUE(copyKeyFromKeychainGivenPersistentRef(keyReference, &key));
    EXPECT_TRUE(copyPasswordFromKeychainGivenPersistentRef(passwordReference, &password));
    EXPECT_EQ(password, std::optional<std::string>("plain-text-password-47"));
}

TEST_F(VornikIDKeychainItems, AddingAKeyTwiceUpdatesTheOneItem)
{
    std::shared_ptr<const KchKey> publicKey;
    const auto key = newPrivateKey(&publicKey);
    std::optional<BSData> first, second, publicReference;
    ASSERT_TRUE(addKeyToKeychain(std::string("ann"), std::nullopt, key, &first));
    // The first add names no kind and this one does, yet both must reach the same item.
    ASSERT_TRUE(addKeyToKeychain(std::string("ann"), std::string(kVornikIDKeychainPrivateKeyKind), key, &second));
    EXPECT_EQ(first, second);
    const KchDictionary attributes = attributesOf(kKchClassKey, *second);
    EXPECT_EQ(textAttribute(attributes, kKchAttrLabel), "Vornik ID ann private key");
    EXPECT_EQ(textAttribute(attributes, kKchAttrAccessGroup), kVornikIDKeychainAccessGroup);
    EXPECT_EQ(textAttribute(attributes, kKchAttrAccessible), kKchAttrAccessibleAfterFirstUnlock);

    // The public half of the same pair must become an item of its own, with its own accessibility,
    // and not update the private one.
    ASSERT_TRUE(addKeyToKeychain(std::string("ann"), std::string("public key"), publicKey, &publicReference));
    EXPECT_NE(publicReference, first);
    EXPECT_EQ(
        textAttribute(attributesOf(kKchClassKey, *publicReference), kKchAttrAccessible), kKchAttrAccessibleAlways);

    std::optional<BSData> looked;
    EXPECT_TRUE(copyPersistentRefForKey(key, &looked));
    EXPECT_EQ(looked, first);
    // Three adds have left two items, one private and one public.
    EXPECT_EQ(copyAllKeyPersistentRefs()->size(), 2u);
    EXPECT_TRUE(removeKeyFromKeychainGivenPersistentRef(std::nullopt, first));
    // Removing a key that is already gone reports failure, unlike a certificate.
    EXPECT_FALSE(removeKeyFromKeychainGivenPersistentRef(std::nullopt, first));
    std::shared_ptr<const KchKey> gone;
    EXPECT_FALSE(copyKeyFromKeychainGivenPersistentRef(first, &gone));
}

TEST_F(VornikIDKeychainItems, AnAfterFirstUnlockKeyIsNotReadableBeforeTheFirstUnlock)
{
    VornikIDKeychainConfigure();
    // Comes after the module's own configuration so that the test's folder and group are the ones
    // in force.
    KchConfigure({keychainDirectory().string(), {kVornikIDKeychainAccessGroup}});
    const auto key = newPrivateKey();
    std::optional<BSData> reference;
    ASSERT_TRUE(addKeyToKeychain(std::string("ann"), std::nullopt, key, &reference));
    ASSERT_TRUE(LVSetDeviceLockState(LVDeviceLockStateLocked));
    ASSERT_TRUE(LVSetDeviceUnlockedSinceBoot(false));
    std::shared_ptr<const KchKey> found;
    EXPECT_FALSE(copyKeyFromKeychainGivenPersistentRef(reference, &found));
    // The device stays locked here. Only the unlocked-since-boot flag changes, and that alone
    // makes the key readable.
    ASSERT_TRUE(LVSetDeviceUnlockedSinceBoot(true));
    EXPECT_TRUE(copyKeyFromKeychainGivenPersistentRef(reference, &found));
    // The fixture's TearDown touches neither the lock state nor the provider, so the test puts
    // both back for those that follow.
    ASSERT_TRUE(LVSetDeviceLockState(LVDeviceLockStateUnlocked));
    KchSetLockStateProvider(nullptr);
}

TEST_F(VornikIDKeychainItems, CertificatesAreUpdatedInPlaceAndRemovingAGoneOneSucceeds)
{
    KchTestAuthority authority("Account Test Root");
    std::shared_ptr<const KchKey> publicKey;
    // The private half is dropped, because issuing a certificate takes only the public key.
    newPrivateKey(&publicKey);
    const auto certificate = authority.issue("ann", *publicKey);
    std::optional<BSData> first, second;
    ASSERT_TRUE(addCertificateToKeychain(std::nullopt, certificate, copyCertificateLabel("ann"), &first));
    // The same certificate under a new label keeps its reference, and the new label replaces the
    // old one.
    ASSERT_TRUE(addCertificateToKeychain(std::nullopt, certificate, std::string("another label"), &second));
    EXPECT_EQ(first, second);
    EXPECT_EQ(textAttribute(attributesOf(kKchClassCertificate, *first), kKchAttrLabel), "another label");

    std::shared_ptr<const KchCertificate> found;
    ASSERT_TRUE(copyCertificateFromKeychainGivenPersistentRef(first, &found));
    EXPECT_TRUE(found->isEqual(*certificate));
    std::optional<BSData> looked;
    EXPECT_TRUE(copyPersistentRefForCertificate(certificate, &looked));
    EXPECT_EQ(looked, first);
    EXPECT_EQ(copyAllCertificatePersistentRefs()->size(), 1u);
    EXPECT_TRUE(removeCertificateFromKeychainGivenPersistentRef(std::nullopt, first));
    // The second removal finds nothing and still succeeds, so callers can repeat it.
    EXPECT_TRUE(removeCertificateFromKeychainGivenPersistentRef(std::nullopt, first));
    EXPECT_FALSE(copyCertificateFromKeychainGivenPersistentRef(first, &found));
}

TEST_F(VornikIDKeychainItems, UpdatingAPasswordKeepsItOnThisDeviceAndTouchesNoOtherItem)
{
    // Another program's item for the same account name.
    ASSERT_TRUE(KchItemAdd({{kKchClass, kKchClassGenericPassword}, {kKchAttrAccount, "ann"}, {kKchAttrService, "Mail"},
                               {kKchValueData, KchData{'m'}}},
        nullptr));
    std::optional<BSData> first, second;
    ASSERT_TRUE(addPasswordToKeychain(std::string("ann"), std::string("one"), std::string("label"), &first));
    // The account matches the item planted above as well, so an update that searched by account
    // alone could overwrite the wrong password.
    ASSERT_TRUE(addPasswordToKeychain(std::string("ann"), std::string("two"), std::nullopt, &second));
    EXPECT_EQ(first, second);
    std::optional<std::string> password;
    ASSERT_TRUE(copyPasswordFromKeychainGivenPersistentRef(second, &password));
    EXPECT_EQ(password, std::optional<std::string>("two"));
    const KchDictionary attributes = attributesOf(kKchClassGenericPassword, *second);
    EXPECT_EQ(textAttribute(attributes, kKchAttrAccessible), kKchAttrAccessibleAfterFirstUnlockThisDeviceOnly);
    EXPECT_EQ(textAttribute(attributes, kKchAttrService), kVornikIDKeychainPasswordService);
    EXPECT_EQ(textAttribute(attributes, kKchAttrDescription), kVornikIDKeychainPasswordDescription);

    // The other item is fetched by its service name and must still hold its single byte.
    KchValue other;
    ASSERT_TRUE(KchItemCopyMatching(
        {{kKchClass, kKchClassGenericPassword}, {kKchAttrService, "Mail"}, {kKchReturnData, true}}, &other));
    EXPECT_EQ(*other.dataValue(), KchData{'m'});

    EXPECT_TRUE(removePasswordFromKeychainGivenPersistentRef(second));
    EXPECT_FALSE(removePasswordFromKeychainGivenPersistentRef(second));
    EXPECT_FALSE(copyPasswordFromKeychainGivenPersistentRef(second, &password));
}

TEST_F(VornikIDKeychainItems, WithoutTheKeychainKeysAndPasswordsLiveInMemory)
{
    setKeychainEnabled(false);
    const auto key = newPrivateKey();
    std::optional<BSData> reference;
    ASSERT_TRUE(addKeyToKeychain(std::string("ann"), std::nullopt, key, &reference));
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->size(), 16u);
    std::shared_ptr<const KchKey> found;
    ASSERT_TRUE(copyKeyFromKeychainGivenPersistentRef(reference, &found));
    // Compares pointers, not key contents: in memory the very object that was added comes back.
    EXPECT_EQ(found, key);
    std::optional<BSData> looked;
    EXPECT_TRUE(copyPersistentRefForKey(key, &looked));
    EXPECT_EQ(looked, reference);
    EXPECT_EQ(copyAllKeyPersistentRefs()->size(), 1u);
    EXPECT_TRUE(removeKeyFromKeychainGivenPersistentRef(std::nullopt, reference));
    EXPECT_FALSE(removeKeyFromKeychainGivenPersistentRef(std::nullopt, reference));
    // Once the last key is removed there is no list at all, rather than an empty one.
    EXPECT_FALSE(copyAllKeyPersistentRefs());

    std::optional<BSData> passwordReference;
    ASSERT_TRUE(addPasswordToKeychain(std::string("ann"), std::string("secret"), std::nullopt, &passwordReference));
    std::optional<std::string> password;
    EXPECT_TRUE(copyPasswordFromKeychainGivenPersistentRef(passwordReference, &password));
    EXPECT_EQ(password, std::optional<std::string>("secret"));

    KchTestAuthority authority("Account Test Root");
    std::shared_ptr<const KchKey> publicKey;
    newPrivateKey(&publicKey);
    std::optional<BSData> certificateReference;
    // Certificates have no in-memory counterpart, so with the keychain off the add is refused.
    EXPECT_FALSE(addCertificateToKeychain(
        std::nullopt, authority.issue("ann", *publicKey), std::nullopt, &certificateReference));
    EXPECT_FALSE(copyAllCertificatePersistentRefs());
    // SetUp only named this folder. Its absence shows that none of the calls above wrote to disk.
    EXPECT_FALSE(std::filesystem::exists(keychainDirectory()));
}

TEST_F(VornikIDKeychainItems, MissingArgumentsTouchNothing)
{
    std::optional<BSData> reference;
    EXPECT_FALSE(addKeyToKeychain(std::string("ann"), std::nullopt, nullptr, &reference));
    EXPECT_FALSE(addPasswordToKeychain(std::nullopt, std::string("x"), std::nullopt, &reference));
    EXPECT_FALSE(copyPasswordFromKeychainGivenPersistentRef(std::nullopt, nullptr));
    // Both failed adds were given this reference and must leave it empty.
    EXPECT_FALSE(reference);
    EXPECT_EQ(copyLocalizedSystemServicesString("SOME_KEY"), "SOME_KEY");
}
