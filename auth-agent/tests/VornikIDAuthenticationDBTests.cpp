/*
 * Drives the account database through its functions in this process and compares three views of
 * it: single records, the whole preferences, and the file on disk. Tests seed a store, restart the
 * database so that it loads that store, change it, and then either advance a controlled clock to
 * the deferred write or synchronise explicitly. A counting semaphore stands for the checker and
 * shows which changes wake it. The last tests cover the cache of found persons, which is saved
 * apart from the accounts and on its own delay.
 */
#include "VornikIDAuthenticationDB.h"

#include "BSRunLoop.h"
#include "BSUUID.h"
#include "DQQueue.h"
#include "DQSemaphore.h"
#include "RQXTransaction.h"
#include "VornikIDDBTestSupport.h"
#include "VornikIDRecordKeys.h"

#include <functional>

namespace {

const std::string kAnn = "ann@example.com";

BSValue accountRecord(const BSValue& preferences, const std::string& name)
{
    return preferences.get(kVornikIDDBAccountsKey).get(name);
}

// Goes through the database and not the file, so it sees changes that are not saved yet. Failure
// and a missing record both come back as a null value, which the tests use as "no such account".
BSValue storedAccount(const std::string& name)
{
    std::optional<BSValue> record;
    return __VornikIDDBCopyAccount(name, &record, nullptr) && record ? *record : BSValue();
}

// Builds the list from doubles, so 300 is stored as a floating point number just as 775.2 is.
BSValue versions(std::initializer_list<double> list)
{
    BSValue array = BSValue::array();
    for (double v : list) {
        array.append(v);
    }
    return array;
}

// Makes a store of version 100 with a single account and empty certificates and meta information.
// A null version list leaves the key out altogether, which is a different case from an empty list.
BSValue olderStore(const BSValue& accessorVersions, BSValue account = BSValue::dictionary({{"VornikID", kAnn}}))
{
    BSValue store = BSValue::dictionary({{kVornikIDDBVersionKey, int64_t(100)},
        {kVornikIDDBAccountsKey, BSValue::dictionary({{kAnn, std::move(account)}})},
        {kVornikIDDBAuthCertificatesKey, BSValue::dictionary()}, {kVornikIDDBMetaInfoKey, BSValue::dictionary()}});
    if (!accessorVersions.isNull()) {
        store.set(kVornikIDDBAccessorVersionsKey, accessorVersions);
    }
    return store;
}

} // namespace

using VornikIDAuthenticationDB = VornikIDDBTest;

// The clock is set by hand, so the 3 second delay can be tested from both sides: nothing is on
// disk after 2.9 seconds, and after 3.1 both the account and the later name are.
TEST_F(VornikIDAuthenticationDB, WritesReachTheDiskOnceThreeSecondsLaterAndSurviveARestart)
{
    BSClock::setControlled(800000000);
    start();
    ASSERT_TRUE(__VornikIDDBCreateAccount(kAnn, std::nullopt, std::string("1234")));
    // Taken after the account was created, so the count already includes the transaction of the
    // pending write. That is why it must stay the same during the next two writes and end one
    // lower once the file is written.
    const int64_t transactions = RQXTransactionCount();
    ASSERT_TRUE(__VornikIDDBSetAccountValue(kAnn, kVornikIDAccountFirstNameKey, BSValue("Ann"), true));
    ASSERT_TRUE(
        __VornikIDDBSetMetaInfoValue(std::nullopt, kVornikIDMetaInfoDefaultRelaunchIntervalKey, BSValue(5000.0)));
    // Both writes share the one pending synchronisation and its keep-alive transaction.
    EXPECT_EQ(RQXTransactionCount(), transactions);
    EXPECT_TRUE(accountRecord(storeOnDisk(), kAnn).isNull());

    BSClock::advance(2.9);
    __VornikIDDBDrain();
    EXPECT_TRUE(accountRecord(storeOnDisk(), kAnn).isNull());
    BSClock::advance(0.2);
    __VornikIDDBDrain();
    EXPECT_EQ(accountRecord(storeOnDisk(), kAnn).get(kVornikIDAccountFirstNameKey), BSValue("Ann"));
    EXPECT_EQ(RQXTransactionCount(), transactions - 1);

    // From here on the values can only come from the file, including the DSID and the meta
    // information that were written in separate calls.
    restart();
    EXPECT_EQ(storedAccount(kAnn).get(kVornikIDAccountFirstNameKey), BSValue("Ann"));
    EXPECT_EQ(storedAccount(kAnn).get(kVornikIDAccountDSIDKey), BSValue("1234"));
    EXPECT_EQ(__VornikIDDBCopyMetaInfoValue(
                  std::nullopt, std::nullopt, kVornikIDMetaInfoDefaultRelaunchIntervalKey, std::nullopt),
        BSValue(5000.0));
}

TEST_F(VornikIDAuthenticationDB, ExplicitSynchronisationWritesAtOnceAndEndsThePendingOne)
{
    BSClock::setControlled(800000000);
    start();
    const int64_t before = RQXTransactionCount();
    ASSERT_TRUE(__VornikIDDBCreateAccount(kAnn, std::nullopt, std::nullopt));
    // The change opens one transaction for the pending write, and the explicit synchronisation
    // closes it, bringing the count back to where it was.
    EXPECT_EQ(RQXTransactionCount(), before + 1);
    EXPECT_TRUE(__VornikIDDBSynchronize());
    EXPECT_EQ(RQXTransactionCount(), before);
    EXPECT_FALSE(accountRecord(storeOnDisk(), kAnn).isNull());
    // The scheduled synchronisation still runs but ends nothing twice.
    BSClock::advance(3);
    __VornikIDDBDrain();
    EXPECT_EQ(RQXTransactionCount(), before);
}

// One older store, what it should look like after loading, and the version lists expected on disk.
struct MigrationCase {
    const char* name;
    BSValue accessorVersions;
    BSValue account;
    BSValue metaInfo;
    // Versions stored after the first and after the second launch.
    BSValue storedAfterFirst;
    // Kept apart from the first list because the order can change: the store of 300 and 400 reads
    // 400, 775.2 after one launch and 775.2, 400 after the next, while the other cases stay as
    // they were.
    BSValue storedAfterSecond;
    // Gets the record as loaded at the first launch, and the meta information read from the file
    // after a synchronisation.
    std::function<void(const BSValue& record, const BSValue& metaInfoOnDisk)> check;
};

// Each older version gets its own treatment and the steps do not add up. The 400 store loses
// Certificate and PrivateKey but keeps Certificates, which the 600 store loses, and only the 500
// store gains identifiers. For 300 and 400 together, 400 is the one that remains in the list
// beside 775.2.
TEST_F(VornikIDAuthenticationDB, OlderStoresAreBroughtUpToDate)
{
    // Carries both the single legacy entries and the Certificates list, so a case can show which
    // of them its step removes and which it leaves. With the name that makes four entries, the
    // number the untouched 700 store must still have.
    const BSValue withLegacy = BSValue::dictionary({{"VornikID", kAnn}, {"Certificate", BSValue::data("c")},
        {"PrivateKey", BSValue::data("k")}, {"Certificates", BSValue::array()}});
    const MigrationCase cases[] = {
        {"400 and 300", versions({300, 400}), withLegacy, BSValue::dictionary(), versions({400, 775.2}),
            versions({775.2, 400}),
            [](const BSValue& record, const BSValue&) {
                EXPECT_EQ(record.get(kVornikIDDirtyKey), BSValue(true));
                EXPECT_FALSE(record.contains("Certificate"));
                EXPECT_FALSE(record.contains("PrivateKey"));
                EXPECT_TRUE(record.contains("Certificates"));
            }},
        {"480", versions({480}), BSValue::dictionary({{"VornikID", kAnn}}),
            BSValue::dictionary({{kVornikIDDBAccessorVersionsKey, versions({1})}, {"Other", 1}}),
            versions({480, 775.2}), versions({480, 775.2}),
            [](const BSValue& record, const BSValue&) {
                EXPECT_FALSE(record.contains(kVornikIDAccountUUIDKey));
                EXPECT_FALSE(__VornikIDDBCopyMetaInfoValue(
                    std::nullopt, std::nullopt, kVornikIDDBAccessorVersionsKey, std::nullopt));
                EXPECT_TRUE(__VornikIDDBCopyMetaInfoValue(std::nullopt, std::nullopt, "Other", std::nullopt));
            }},
        {"500", versions({500}), BSValue::dictionary({{"VornikID", kAnn}}), BSValue::dictionary(),
            versions({500, 775.2}), versions({500, 775.2}),
            [](const BSValue& record, const BSValue& metaInfoOnDisk) {
                EXPECT_TRUE(BSUUID::fromString(record.get(kVornikIDAccountUUIDKey).stringValue()));
                EXPECT_TRUE(BSUUID::fromString(record.get(kVornikIDAccountStableUUIDKey).stringValue()));
                EXPECT_TRUE(BSUUID::fromString(metaInfoOnDisk.get(kVornikIDMetaInfoUserUUIDKey).stringValue()));
            }},
        {"600", versions({600}), withLegacy, BSValue::dictionary(), versions({600, 775.2}), versions({600, 775.2}),
            [](const BSValue& record, const BSValue&) {
                EXPECT_FALSE(record.contains("Certificates"));
                EXPECT_TRUE(record.contains("Certificate"));
                EXPECT_FALSE(record.contains(kVornikIDDirtyKey));
            }},
        {"700", versions({700}), withLegacy, BSValue::dictionary(), versions({700, 775.2}), versions({700, 775.2}),
            [](const BSValue& record, const BSValue&) { EXPECT_EQ(record.requireDictionary().size(), 4u); }},
        {"none", BSValue(), BSValue::dictionary({{"VornikID", kAnn}}), BSValue::dictionary(), versions({775.2}),
            versions({775.2}),
            [](const BSValue& record, const BSValue&) { EXPECT_FALSE(record.contains(kVornikIDAccountUUIDKey)); }},
    };
    for (const MigrationCase& c : cases) {
        SCOPED_TRACE(c.name);
        BSValue store = olderStore(c.accessorVersions, c.account);
        store.set(kVornikIDDBMetaInfoKey, c.metaInfo);
        writeStore(store);
        restart();
        const BSValue record = storedAccount(kAnn);
        // Loading changes the records in memory; this brings the migrated state to the file before
        // the next lines read it.
        __VornikIDDBSynchronize();
        c.check(record, storeOnDisk().get(kVornikIDDBMetaInfoKey));
        EXPECT_EQ(storeOnDisk().get(kVornikIDDBAccessorVersionsKey), c.storedAfterFirst);
        EXPECT_FALSE(storedAccount(kAnn).isNull());
        // The second launch loads what the first one saved, so it shows that a migrated store can
        // be read again and that its version list settles as expected.
        restart();
        EXPECT_FALSE(storedAccount(kAnn).isNull());
        EXPECT_EQ(storeOnDisk().get(kVornikIDDBAccessorVersionsKey), c.storedAfterSecond)
            << storeOnDisk().get(kVornikIDDBAccessorVersionsKey).description();
        restart();
    }
}

// The list already holds 775.2, so there is nothing to migrate and the file must stay the same
// byte for byte.
TEST_F(VornikIDAuthenticationDB, AStoreOfThisVersionIsNotWrittenAtLoad)
{
    writeStore(olderStore(versions({775.2})));
    const std::string before = storeBytes();
    restart();
    EXPECT_FALSE(storedAccount(kAnn).isNull());
    __VornikIDDBDrain();
    EXPECT_EQ(storeBytes(), before);
}

// A 700 store is not given a user UUID by the migration, and its meta information is empty here. A
// new account then still gets its own UUID, but no stable one, because that needs the user's.
TEST_F(VornikIDAuthenticationDB, WithoutUserUUIDNoStableIdentifierIsMade)
{
    writeStore(olderStore(versions({700})));
    restart();
    ASSERT_TRUE(__VornikIDDBCreateAccount("bob", std::nullopt, std::nullopt));
    EXPECT_TRUE(storedAccount("bob").get(kVornikIDAccountUUIDKey).isString());
    EXPECT_FALSE(storedAccount("bob").contains(kVornikIDAccountStableUUIDKey));
}

// Starts from a 500 store because its migration creates the user UUID that stable identifiers
// need. The record is really deleted in between, so the equal identifier cannot be a leftover in
// it, and a different name must get a different one.
TEST_F(VornikIDAuthenticationDB, TheStableIdentifierFollowsTheNameAcrossReAdds)
{
    writeStore(olderStore(versions({500})));
    restart();
    const BSValue first = storedAccount(kAnn).get(kVornikIDAccountStableUUIDKey);
    ASSERT_TRUE(first.isString());
    ASSERT_TRUE(__VornikIDDBRemoveAccount(kAnn, nullptr));
    ASSERT_TRUE(__VornikIDDBCreateAccount(kAnn, std::nullopt, std::nullopt));
    EXPECT_EQ(storedAccount(kAnn).get(kVornikIDAccountStableUUIDKey), first);
    ASSERT_TRUE(__VornikIDDBCreateAccount("bob@example.com", std::nullopt, std::nullopt));
    EXPECT_NE(storedAccount("bob@example.com").get(kVornikIDAccountStableUUIDKey), first);
}

// A store counts as new only if it is absent or an empty dictionary. A version that is missing, of
// the wrong type or lower than 100 does not cost the user any accounts; it is just set to the
// integer 100 on the next write.
TEST_F(VornikIDAuthenticationDB, OnlyAnAbsentOrEmptyStoreIsInitialised)
{
    struct Case {
        const char* name;
        // No value means that there is no file, as opposed to a file holding an empty dictionary.
        std::optional<BSValue> stored;
        bool keepsAccount;
    };
    BSValue noVersion = olderStore(versions({775.2}));
    noVersion.remove(kVornikIDDBVersionKey);
    BSValue textVersion = noVersion;
    textVersion.set(kVornikIDDBVersionKey, "100");
    BSValue oldVersion = noVersion;
    oldVersion.set(kVornikIDDBVersionKey, int64_t(99));
    const Case cases[] = {
        {"absent", std::nullopt, false},
        {"empty", BSValue::dictionary(), false},
        {"no version", noVersion, true},
        {"text version", textVersion, true},
        {"version 99", oldVersion, true},
        {"version 100", olderStore(versions({775.2})), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the file of the previous case; without this the "absent" case could meet a store
        // left from before.
        std::filesystem::remove(storePath());
        if (c.stored) {
            writeStore(*c.stored);
        }
        restart();
        EXPECT_EQ(!storedAccount(kAnn).isNull(), c.keepsAccount);
        __VornikIDDBSynchronize();
        const BSValue onDisk = storeOnDisk();
        EXPECT_EQ(onDisk.get(kVornikIDDBVersionKey), BSValue(int64_t(100)));
        EXPECT_EQ(onDisk.get(kVornikIDDBAccountsKey).contains(kAnn), c.keepsAccount);
        if (!c.keepsAccount) {
            EXPECT_TRUE(onDisk.get(kVornikIDDBCreationDateKey).isDate());
        }
        restart();
    }
}

TEST_F(VornikIDAuthenticationDB, AnUnreadableStoreIsLeftUntouchedAndNothingIsSaved)
{
    std::filesystem::create_directories(storePath().parent_path());
    // Written straight to the path, since this text is no property list and cannot be made from a
    // BSValue.
    std::ofstream(storePath()) << "not a property list";
    BSPreferencesResetCache();
    restart();
    ASSERT_TRUE(__VornikIDDBCreateAccount(kAnn, std::nullopt, std::nullopt));
    EXPECT_FALSE(storedAccount(kAnn).isNull());
    // Synchronising reports success even though nothing was saved, so its result alone is no proof
    // that changes are on disk. The account lives in memory and the damaged file is kept as it
    // was.
    EXPECT_TRUE(__VornikIDDBSynchronize());
    EXPECT_EQ(storeBytes(), "not a property list");
}

// Loading moves the clear text into the keychain and leaves a data reference in the record.
// Callers get the password through __VornikIDDBCopyAccountPassword, which takes the record;
// neither a single record nor the full preferences may show the text.
TEST_F(VornikIDAuthenticationDB, AClearTextPasswordMovesIntoTheKeychainAndIsNeverHandedOut)
{
    writeStore(
        olderStore(versions({775.2}), BSValue::dictionary({{"VornikID", kAnn}, {"HashedPassword", "hunter2-secret"}})));
    restart();
    const BSValue record = storedAccount(kAnn);
    EXPECT_FALSE(record.contains(kVornikIDAccountHashedPasswordKey));
    EXPECT_TRUE(record.get(kVornikIDAccountHashedPasswordKeychainReferenceKey).isData());
    EXPECT_EQ(__VornikIDDBCopyAccountPassword(record), std::optional<std::string>("hunter2-secret"));
    // There is no explicit synchronisation and no 3 second wait before this, so the file must have
    // been rewritten without the text as part of the move.
    EXPECT_EQ(storeBytes().find("hunter2-secret"), std::string::npos);

    std::optional<BSValue> preferences;
    ASSERT_TRUE(__VornikIDDBCopyPreferences(&preferences));
    EXPECT_FALSE(accountRecord(*preferences, kAnn).contains(kVornikIDAccountHashedPasswordKey));
    EXPECT_TRUE(accountRecord(*preferences, kAnn).contains(kVornikIDAccountHashedPasswordKeychainReferenceKey));

    EXPECT_TRUE(__VornikIDDBRemoveAccountPassword(kAnn));
    EXPECT_FALSE(__VornikIDDBCopyAccountPassword(storedAccount(kAnn)));
}

TEST_F(VornikIDAuthenticationDB, AClearTextPasswordTheKeychainCannotTakeStaysInsideTheStore)
{
    // A regular file stands where the keychain's parent folder should be, so no keychain can be
    // created below it and storing the password fails.
    const std::filesystem::path notAFolder = _directory / "file";
    std::ofstream(notAFolder) << "x";
    KchConfigure({(notAFolder / "keychain").string(), {kVornikIDKeychainAccessGroup}});
    writeStore(
        olderStore(versions({775.2}), BSValue::dictionary({{"VornikID", kAnn}, {"HashedPassword", "hunter2-secret"}})));
    restart();
    const BSValue record = storedAccount(kAnn);
    EXPECT_FALSE(record.contains(kVornikIDAccountHashedPasswordKey));
    EXPECT_FALSE(record.contains(kVornikIDAccountHashedPasswordKeychainReferenceKey));
    // The first flag asks for an account with a password. Although the record shows neither text
    // nor reference, the account still qualifies, and the copy handed out leaves the text out.
    EXPECT_EQ(__VornikIDDBCopyDefaultAccount(true, false)->get("VornikID"), BSValue(kAnn));
    EXPECT_FALSE(__VornikIDDBCopyDefaultAccount(true, false)->contains(kVornikIDAccountHashedPasswordKey));
    // The record passed in holds no password in either form, so the text has to be found in what
    // the database keeps for that account. This keeps the user signed in when the keychain fails.
    EXPECT_EQ(__VornikIDDBCopyAccountPassword(record), std::optional<std::string>("hunter2-secret"));
    std::optional<BSValue> preferences;
    ASSERT_TRUE(__VornikIDDBCopyPreferences(&preferences));
    EXPECT_FALSE(accountRecord(*preferences, kAnn).contains(kVornikIDAccountHashedPasswordKey));
}

// An existing store is put in place first, so the test can show both directions: its account is
// not seen, and its bytes are the same after several writes and a synchronisation. The checker is
// still woken and the data can be read back from memory.
TEST_F(VornikIDAuthenticationDB, WithoutPersistenceNothingIsReadOrWritten)
{
    writeStore(olderStore(versions({775.2})));
    const std::string before = storeBytes();
    restart(false);
    // Starts at zero, so a wait with no timeout succeeds only if the database has signalled, and
    // each success uses up one signal.
    auto semaphore = std::make_shared<DQSemaphore>(0);
    __VornikIDDBSetCheckerSemaphore(semaphore);
    EXPECT_TRUE(storedAccount(kAnn).isNull());
    ASSERT_TRUE(__VornikIDDBCreateAccount("bob", std::nullopt, std::nullopt));
    EXPECT_TRUE(semaphore->wait(0));
    ASSERT_TRUE(__VornikIDDBAddCertificate(std::string("9"), BSValue::dictionary({{"CertStatus", "CERT_ISSUED"}})));
    ASSERT_TRUE(__VornikIDDBSetMetaInfoValue(std::nullopt, "UserUUID", BSValue("u")));
    EXPECT_TRUE(__VornikIDDBSynchronize());
    EXPECT_EQ(storeBytes(), before);

    std::optional<BSValue> preferences;
    ASSERT_TRUE(__VornikIDDBCopyPreferences(&preferences));
    EXPECT_EQ(preferences->keys(), (std::vector<std::string>{"Accounts", "Certificates", "MetaInfo"}));
    EXPECT_TRUE(preferences->get("Accounts").contains("bob"));
    EXPECT_TRUE(preferences->get("Certificates").contains("9"));
    EXPECT_EQ(preferences->get("MetaInfo").get("UserUUID"), BSValue("u"));
}

// Also fixes which failures have a code of their own: an empty database and an unknown name do,
// but removing without a name and looking up an unknown DSID give the general -1.
TEST_F(VornikIDAuthenticationDB, AccountLookUpsAndTheirErrors)
{
    start();
    std::optional<BSValue> names;
    BSErrorRef error;
    EXPECT_FALSE(__VornikIDDBCopyVornikIDs(&names, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), kYBIdentityVornikIDNoAccounts);

    std::optional<BSValue> record;
    // Cleared before each failing call, so that the code checked next cannot be left over from the
    // call before.
    error = nullptr;
    EXPECT_FALSE(__VornikIDDBCopyAccount(std::nullopt, &record, &error));
    EXPECT_EQ(error->code(), kYBIdentityInvalidParametersErr);
    error = nullptr;
    EXPECT_FALSE(__VornikIDDBCopyAccount(std::string("nobody"), &record, &error));
    EXPECT_EQ(error->code(), kYBIdentityUnknownAccountErr);
    error = nullptr;
    EXPECT_FALSE(__VornikIDDBRemoveAccount(std::nullopt, &error));
    EXPECT_EQ(error->domain(), kVornikIDStatusCodeErrorDomain);
    EXPECT_EQ(error->code(), -1);

    ASSERT_TRUE(__VornikIDDBCreateAccount(kAnn, std::nullopt, std::string("77")));
    ASSERT_TRUE(__VornikIDDBCreateAccount("bob", std::nullopt, std::nullopt));
    ASSERT_TRUE(__VornikIDDBCopyVornikIDs(&names, nullptr));
    EXPECT_EQ(*names, BSValue::array({kAnn, "bob"}));

    std::optional<std::string> name;
    EXPECT_TRUE(__VornikIDDBCopyVornikIDForDSID(std::string("77"), &name, nullptr));
    EXPECT_EQ(name, kAnn);
    error = nullptr;
    EXPECT_FALSE(__VornikIDDBCopyVornikIDForDSID(std::string("78"), &name, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -1);
    EXPECT_EQ(error->userInfo().get(BSLocalizedFailureReasonErrorKey), BSValue("Unknown error"));

    // The first flag demands a password, which no account has yet, so there is no default.
    EXPECT_FALSE(__VornikIDDBCopyDefaultAccount(true, false));
    EXPECT_EQ(__VornikIDDBCopyDefaultAccount(false, true)->get("VornikID"), BSValue(kAnn));
    ASSERT_TRUE(__VornikIDDBSetAccountValue(
        std::string("bob"), kVornikIDAccountHashedPasswordKeychainReferenceKey, BSValue::data("r"), false));
    EXPECT_EQ(__VornikIDDBCopyDefaultAccount(true, false)->get("VornikID"), BSValue("bob"));
    EXPECT_FALSE(__VornikIDDBCopyDefaultAccount(true, true));
}

// Follows one account through a series of writes. A real change sets the modification date; the
// last argument decides whether it also marks the account dirty and wakes the checker.
TEST_F(VornikIDAuthenticationDB, ValueWritesStampChangesAndMarkAccountsDirty)
{
    BSClock::setControlled(800000000);
    start();
    auto semaphore = std::make_shared<DQSemaphore>(0);
    __VornikIDDBSetCheckerSemaphore(semaphore);
    ASSERT_TRUE(__VornikIDDBCreateAccount(kAnn, std::nullopt, std::nullopt));
    EXPECT_TRUE(semaphore->wait(0));
    EXPECT_EQ(__VornikIDDBCopyDirtyAccounts(true, true), BSValue::array({kAnn}));
    // The call before handed out the list and cleared the marks, so a caller that drops the result
    // loses track of those accounts. Clearing removes the key from the record, as the check after
    // the next write shows.
    EXPECT_FALSE(__VornikIDDBCopyDirtyAccounts(true, true));

    BSClock::advance(10);
    ASSERT_TRUE(__VornikIDDBSetAccountValue(kAnn, kVornikIDAccountFirstNameKey, BSValue("Ann"), false));
    const BSValue stamped = storedAccount(kAnn).get(kVornikIDAccountModificationDateKey);
    EXPECT_EQ(stamped, BSValue(BSDate::now()));
    EXPECT_FALSE(storedAccount(kAnn).contains(kVornikIDDirtyKey));
    // The signal of the creation was used up above, so this shows that a write without the mark
    // sends none.
    EXPECT_FALSE(semaphore->wait(0));

    // The same value again changes nothing.
    BSClock::advance(10);
    EXPECT_TRUE(__VornikIDDBSetAccountValue(kAnn, kVornikIDAccountFirstNameKey, BSValue("Ann"), true));
    EXPECT_EQ(storedAccount(kAnn).get(kVornikIDAccountModificationDateKey), stamped);
    EXPECT_FALSE(storedAccount(kAnn).contains(kVornikIDDirtyKey));

    // Removing a key that is not there still counts as a change.
    EXPECT_TRUE(__VornikIDDBSetAccountValue(kAnn, "Missing", std::nullopt, true));
    EXPECT_NE(storedAccount(kAnn).get(kVornikIDAccountModificationDateKey), stamped);
    EXPECT_EQ(storedAccount(kAnn).get(kVornikIDDirtyKey), BSValue(true));
    EXPECT_TRUE(semaphore->wait(0));

    // An explicit Dirty false wins over the mark.
    EXPECT_TRUE(__VornikIDDBSetAccountValues(kAnn, BSValue::dictionary({{"Dirty", false}, {"LastName", "Lee"}}), true));
    EXPECT_EQ(storedAccount(kAnn).get(kVornikIDDirtyKey), BSValue(false));

    // An empty set of values is refused, and so is a write to an unknown name; setting a value
    // never creates an account.
    EXPECT_FALSE(__VornikIDDBSetAccountValues(kAnn, BSValue::dictionary(), true));
    EXPECT_FALSE(__VornikIDDBSetAccountValue(std::string("nobody"), "Key", BSValue(1), true));

    // Re-creating keeps the other keys.
    ASSERT_TRUE(__VornikIDDBCreateAccount(kAnn, std::nullopt, std::string("5")));
    EXPECT_EQ(storedAccount(kAnn).get(kVornikIDAccountFirstNameKey), BSValue("Ann"));
    EXPECT_EQ(storedAccount(kAnn).get(kVornikIDDirtyKey), BSValue(true));
    EXPECT_EQ(storedAccount(kAnn).get(kVornikIDAccountNameKey), BSValue(kAnn));
}

// Adding a certificate copies chosen keys from the information and drops the rest, even a
// plausible one such as LastSuccessfulValidation. The new record is marked dirty without being
// asked.
TEST_F(VornikIDAuthenticationDB, CertificateRecordsKeepOnlyWhatTheStoreTakes)
{
    start();
    const BSValue information = BSValue::dictionary(
        {{"CertificateReference", BSValue::data("ref")}, {"Expires", BSDate(900000000)}, {"CertStatus", "CERT_ISSUED"},
            {"SerialNumber", "0A"}, {"LastSuccessfulValidation", BSDate(1)}, {"Other", 1}});
    ASSERT_TRUE(__VornikIDDBAddCertificate(std::string("42"), information));
    std::optional<BSValue> record;
    ASSERT_TRUE(__VornikIDDBCopyCertificates(std::string("42"), &record, nullptr));
    EXPECT_EQ(record->get("CertificateReference"), BSValue::data("ref"));
    EXPECT_EQ(record->get("SerialNumber"), BSValue("0A"));
    EXPECT_FALSE(record->contains("LastSuccessfulValidation"));
    EXPECT_FALSE(record->contains("Other"));
    EXPECT_EQ(record->get("Dirty"), BSValue(true));
    EXPECT_TRUE(__VornikIDDBDSIDHasIssuedCertificate(std::string("42")));

    // The account and the certificate share the DSID "42", and that is the only link by which the
    // account is found to have an issued certificate.
    ASSERT_TRUE(__VornikIDDBCreateAccount(kAnn, std::nullopt, std::string("42")));
    EXPECT_TRUE(__VornikIDDBAccountHasIssuedCertificate(kAnn));
    EXPECT_FALSE(__VornikIDDBAccountHasCertificateToken(kAnn));

    // The answer follows the stored status, so changing CERT_ISSUED to FAILED turns it off while
    // the record itself stays.
    EXPECT_TRUE(__VornikIDDBSetCertificateValue(std::string("42"), "CertStatus", BSValue("FAILED"), false));
    EXPECT_FALSE(__VornikIDDBAccountHasIssuedCertificate(kAnn));
    EXPECT_FALSE(__VornikIDDBSetCertificateValue(std::string("43"), "CertStatus", BSValue("FAILED"), false));

    std::optional<BSValue> ids;
    ASSERT_TRUE(__VornikIDDBCopyCertificateDSIDs(&ids, nullptr));
    EXPECT_EQ(*ids, BSValue::array({"42"}));
    EXPECT_TRUE(__VornikIDDBRemoveCertificate(std::string("42")));
    EXPECT_FALSE(__VornikIDDBRemoveCertificate(std::string("42")));
    EXPECT_FALSE(__VornikIDDBCopyCertificates(std::string("42"), &record, nullptr));
}

// The nearest value wins: options first, then the account's own, then the top level, then built-in
// defaults. With "Interval" set to 3, 2 and 1 at the first three levels, each lookup shows which
// level answered.
TEST_F(VornikIDAuthenticationDB, MetaInformationLooksInOptionsAccountTopLevelAndDefaults)
{
    start();
    EXPECT_EQ(__VornikIDDBCopyMetaInfoValue(std::nullopt, std::nullopt, kVornikIDDBServerURLKey, BSValueTypeString),
        BSValue(kVornikIDDBDefaultServerURL));
    EXPECT_EQ(__VornikIDDBCopyMetaInfoValue(std::nullopt, std::nullopt, "PreExpirationInterval", BSValueTypeDouble),
        BSValue(129600.0));

    ASSERT_TRUE(__VornikIDDBSetMetaInfoValue(std::nullopt, "Interval", BSValue(1)));
    ASSERT_TRUE(__VornikIDDBSetMetaInfoValue(kAnn, "Interval", BSValue(2)));
    const BSValue options = BSValue::dictionary({{"Interval", 3}});
    EXPECT_EQ(__VornikIDDBCopyMetaInfoValue(std::nullopt, std::nullopt, "Interval", std::nullopt), BSValue(1));
    EXPECT_EQ(__VornikIDDBCopyMetaInfoValue(kAnn, std::nullopt, "Interval", std::nullopt), BSValue(2));
    // "bob" has no value of his own and does not need to be a stored account, so the top-level 1
    // applies.
    EXPECT_EQ(__VornikIDDBCopyMetaInfoValue(std::string("bob"), std::nullopt, "Interval", std::nullopt), BSValue(1));
    EXPECT_EQ(__VornikIDDBCopyMetaInfoValue(kAnn, options, "Interval", std::nullopt), BSValue(3));
    // A value of another type is passed over at every level.
    EXPECT_FALSE(__VornikIDDBCopyMetaInfoValue(kAnn, options, "Interval", BSValueTypeString));

    // Counters are kept for stored accounts only.
    EXPECT_EQ(__VornikIDDBIncrementCounter(kAnn, options, "Interval", 1), 0);
    EXPECT_EQ(__VornikIDDBCopyMetaInfoValue(kAnn, std::nullopt, "Interval", std::nullopt), BSValue(2));
    ASSERT_TRUE(__VornikIDDBCreateAccount(kAnn, std::nullopt, std::string("1234")));
    // Counting starts from the value a lookup with these options gives, so 3 + 1 makes 4, and not
    // 2 + 1. The result is then stored for the account and replaces its 2.
    EXPECT_EQ(__VornikIDDBIncrementCounter(kAnn, options, "Interval", 1), 4);
    EXPECT_EQ(__VornikIDDBCopyMetaInfoValue(kAnn, std::nullopt, "Interval", std::nullopt), BSValue(4));
    // Without an account the counter lives at the top level, and a missing one starts from zero.
    EXPECT_EQ(__VornikIDDBIncrementCounter(std::nullopt, std::nullopt, "Count", 1), 1);
    EXPECT_EQ(__VornikIDDBIncrementCounter(std::nullopt, std::nullopt, "Count", 1), 2);

    // A null value deletes the entry; it is not stored as a null.
    ASSERT_TRUE(__VornikIDDBSetMetaInfoValue(std::nullopt, "Interval", BSValue()));
    EXPECT_FALSE(__VornikIDDBCopyMetaInfoValue(std::nullopt, std::nullopt, "Interval", std::nullopt));

    // There is no result at all while no key of the fixed set has a value, although the account's
    // Interval of 4 and the top-level Count are stored.
    EXPECT_FALSE(__VornikIDDBCopyMetaInfoValues(kAnn, std::nullopt));
    ASSERT_TRUE(__VornikIDDBSetMetaInfoValue(std::nullopt, "DefaultRelaunchInterval", BSValue(60.0)));
    ASSERT_TRUE(__VornikIDDBSetMetaInfoValue(std::nullopt, "NotInTheSet", BSValue(60.0)));
    // Stored and passed-in values are merged, but NotInTheSet, Count and Interval are left out.
    EXPECT_EQ(__VornikIDDBCopyMetaInfoValues(kAnn, BSValue::dictionary({{"UserUUID", "u"}})),
        BSValue::dictionary({{"DefaultRelaunchInterval", 60.0}, {"UserUUID", "u"}}));
}

// Creating an account does signal this semaphore, so a maintainer must keep the two kinds of write
// apart.
TEST_F(VornikIDAuthenticationDB, MetaInformationWritesNeverWakeTheChecker)
{
    start();
    auto semaphore = std::make_shared<DQSemaphore>(0);
    __VornikIDDBSetCheckerSemaphore(semaphore);
    ASSERT_TRUE(__VornikIDDBSetMetaInfoValue(std::nullopt, "Key", BSValue(1)));
    EXPECT_FALSE(semaphore->wait(0));
}

namespace {

// Leaves ValidInterval out unless one is given, so that the cache's own default of two weeks
// applies.
BSValue match(const char* matched, const char* value, std::optional<double> validInterval = std::nullopt)
{
    BSValue entry
        = BSValue::dictionary({{"matched", matched}, {"value", value}, {"name", std::string("found ") + value}});
    if (validInterval) {
        entry.set("ValidInterval", *validInterval);
    }
    return entry;
}

BSValue criteria(const char* criterion, std::initializer_list<BSValue> values)
{
    return BSValue::dictionary({{criterion, BSValue::array(values)}});
}

} // namespace

// A match is valid up to and including its last second. The default is 1209600 seconds, 14 days of
// 86400, counted from the moment the match was added.
TEST_F(VornikIDAuthenticationDB, CachedMatchesAreValidForTwoWeeksUnlessTheySaySo)
{
    BSClock::setControlled(800000000);
    // Only the first two entries can be cached: the third is no dictionary and the fourth has no
    // value to be found by.
    __VornikIDDBAddFindPersonMatches(std::nullopt,
        BSValue::array({match("email", "a@x"), match("email", "b@x", 60), BSValue("not a match"),
            BSValue::dictionary({{"matched", "email"}})}));
    // Of the four values asked for, 5 is not text and "c@x" was never cached. Both are skipped
    // without spoiling the two hits.
    auto found = __VornikIDDBCopyCachedFindPersonMatches(criteria("email", {"a@x", "b@x", 5, "c@x"}));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), 2u);
    EXPECT_EQ(found->at(0).get("ValidDate"), BSValue(BSDate::now()));

    // One second past the 60 that "b@x" asked for, so just "a@x" is left.
    BSClock::advance(61);
    EXPECT_EQ(__VornikIDDBCopyCachedFindPersonMatches(criteria("email", {"a@x", "b@x"}))->size(), 1u);
    // Together with the 61 seconds above this makes exactly 1209600, the last moment at which the
    // default still holds; one more second ends it.
    BSClock::advance(1209600 - 61);
    EXPECT_TRUE(__VornikIDDBCopyCachedFindPersonMatches(criteria("email", {"a@x"})));
    BSClock::advance(1);
    EXPECT_FALSE(__VornikIDDBCopyCachedFindPersonMatches(criteria("email", {"a@x"})));

    // The later match of a key replaces the earlier one.
    __VornikIDDBAddFindPersonMatches(std::nullopt, BSValue::array({match("email", "a@x")}));
    BSValue replacement = match("email", "a@x");
    replacement.set("name", "second");
    __VornikIDDBAddFindPersonMatches(std::nullopt, BSValue::array({replacement}));
    EXPECT_EQ(
        __VornikIDDBCopyCachedFindPersonMatches(criteria("email", {"a@x"}))->at(0).get("name"), BSValue("second"));
    EXPECT_FALSE(__VornikIDDBCopyCachedFindPersonMatches(BSValue::dictionary()));
}

// Puts a saved cache in place with three entries that must not survive: one dated 100 seconds
// ahead, one without a date and one that is no dictionary.
TEST_F(VornikIDAuthenticationDB, TheSavedCacheDropsInvalidEntriesAndIsReadAtTheFirstLookUp)
{
    BSClock::setControlled(800000000);
    BSValue future = match("phone", "1");
    future.set("ValidDate", BSDate::now() + 100);
    BSValue undated = match("phone", "2");
    BSPreferencesSetValue("findPersonCache",
        BSValue::dictionary({{"phone-1", future}, {"phone-2", undated}, {"phone-3", BSValue("junk")}}),
        kVornikIDAuthenticationCacheDomain, BSPreferencesCurrentUserCurrentHost);
    // Added before the first lookup, and it must still be there after the saved entries have been
    // read, so reading may not replace what is already in memory.
    __VornikIDDBAddFindPersonMatches(std::nullopt, BSValue::array({match("email", "a@x")}));
    EXPECT_FALSE(__VornikIDDBCopyCachedFindPersonMatches(criteria("phone", {"1", "2"})));
    EXPECT_TRUE(__VornikIDDBCopyCachedFindPersonMatches(criteria("email", {"a@x"})));

    // Two requests within the 30 seconds make one save.
    __VornikIDDBScheduleFindPersonCacheSave(false);
    __VornikIDDBScheduleFindPersonCacheSave(false);
    BSClock::advance(30);
    // The clock is moved by hand, but the save itself needs the run loop to turn, hence the wait
    // of up to 5 real seconds. The expected key joins criterion and value with a hyphen.
    ASSERT_TRUE(BSRunLoop::main().runUntil(
        [] {
            return BSPreferencesCopyValue(
                       "findPersonCache", kVornikIDAuthenticationCacheDomain, BSPreferencesCurrentUserCurrentHost)
                       .keys()
                == std::vector<std::string>{"email-a@x"};
        },
        5));
    // After the reset the value has to be read from disk again, which shows that the save reached
    // the file and not just the preferences in memory.
    BSPreferencesResetCache();
    EXPECT_EQ(BSPreferencesCopyValue(
                  "findPersonCache", kVornikIDAuthenticationCacheDomain, BSPreferencesCurrentUserCurrentHost)
                  .keys(),
        std::vector<std::string>{"email-a@x"});
}
