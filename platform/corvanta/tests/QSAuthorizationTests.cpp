/*
 * Checks what a privileged store and an app's store may read and write on one profile, and how
 * authorization records, characteristics, defaults and the Medical ID are kept. The fixture opens
 * both stores; tests change rights through the privileged one and watch the effect on the other.
 * QSTestRead and QSTestCompletion turn callbacks into blocking calls that return an error, null
 * meaning success. Calls that deliver a value store it in a local of the test and then pass their
 * outcome on to the completion. A last test needs no store and checks how sources are sorted into
 * apps and devices.
 */
#include "BSTestSupport.h"
#include "DQQueue.h"
#include "QSCharacteristics.h"
#include "QSError.h"
#include "QSHealthStore.h"
#include "QSSampleQuery.h"
#include "QSStoreTestSupport.h"
#include "_QSWheelchairUseCharacteristicCache.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {

constexpr char QSTestApp[] = "com.example.walker";

// Runs a sample query without predicate or sort order and returns its error. The count is written
// before done is set, so it is complete when the wait ends; callers interested only in the error
// leave the pointer out.
BSErrorRef QSTestRead(QSHealthStore& store, const char* identifier, size_t* count = nullptr)
{
    QSTestWaiter waiter;
    bool done = false;
    BSErrorRef result;
    store.executeQuery(
        std::make_shared<QSSampleQuery>(QSTestType(identifier), nullptr, 0, std::vector<QSSortDescriptor>{},
            [&](const auto&, const std::vector<QSSampleRef>& samples, const BSErrorRef& error) {
                waiter.update([&] {
                    result = error;
                    if (count) {
                        *count = samples.size();
                    }
                    done = true;
                });
            }));
    EXPECT_TRUE(waiter.waitUntil([&] { return done; }));
    return result;
}

// Calls start with a (bool, error) callback, which start must hand to the operation it begins,
// then blocks until that callback has run. The error comes back only when the flag is false, which
// is why calls that report a value and an error finish with done(!error, error).
template <class Start> BSErrorRef QSTestCompletion(Start&& start)
{
    QSTestWaiter waiter;
    bool done = false;
    BSErrorRef result;
    start([&](bool ok, const BSErrorRef& error) {
        waiter.update([&] {
            result = ok ? nullptr : error;
            done = true;
        });
    });
    EXPECT_TRUE(waiter.waitUntil([&] { return done; }));
    return result;
}

} // namespace

class QSAuthorizationTest : public ::testing::Test {
protected:
    // Must stay the first member: members are built in the order they are declared, and app takes
    // its path from profile.
    BSTestHealthProfile profile;
    QSHealthStore store; // the application: privileged
    std::shared_ptr<QSHealthStore> app
        = QSHealthStore::storeForApplicationWithBundleIdentifier(QSTestApp, profile.path().string());

    // Stores a step count status for the test app through the privileged store. A refused value
    // comes back as an error, so the same helper serves for granting and for testing bad input.
    BSErrorRef setStatus(int64_t status)
    {
        return QSTestCompletion([&](auto done) {
            store.setAuthorizationStatuses(
                {{QSTestType(QSQuantityTypeIdentifierStepCount)->code(), status}}, QSTestApp, done);
        });
    }
};

TEST(QSAuthorizationStatusTest, MakeAndAllowsAgree)
{
    for (bool sharing : {false, true}) {
        for (bool reading : {false, true}) {
            // The four combinations must land in 101 to 104 and decode to the same two flags;
            // sharing without reading, for instance, is 102.
            const int64_t status = QSInternalAuthorizationStatusMake(sharing, reading);
            EXPECT_TRUE(status >= 101 && status <= 104);
            EXPECT_EQ(QSAuthorizationStatusAllowsSharing(status), sharing);
            EXPECT_EQ(QSAuthorizationStatusAllowsReading(status), reading);
        }
    }
    // Numbers outside that range grant nothing. 0 is also the status a record carries when access
    // has been requested but not decided.
    EXPECT_FALSE(QSAuthorizationStatusAllowsReading(0));
    EXPECT_FALSE(QSAuthorizationStatusAllowsSharing(7));
}

TEST_F(QSAuthorizationTest, AppStoreIsRefusedWhatItMayNotReadAndTheRecordsShowChangesAtOnce)
{
    ASSERT_EQ(
        QSTestSave(store, {QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 10, "count", 0, 60)}), nullptr);

    // No status has been set for the app yet, so reading and saving are both refused as not
    // determined, which is a different code from the denial further down.
    BSErrorRef undetermined = QSTestRead(*app, QSQuantityTypeIdentifierStepCount);
    ASSERT_TRUE(undetermined);
    EXPECT_EQ(undetermined->code(), QSErrorCodeAuthorizationNotDetermined);
    BSErrorRef saveRefused
        = QSTestSave(*app, {QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 5, "count", 100, 160)});
    ASSERT_TRUE(saveRefused);
    EXPECT_EQ(saveRefused->code(), QSErrorCodeAuthorizationNotDetermined);

    ASSERT_EQ(setStatus(QSInternalAuthorizationStatusMake(true, false)), nullptr);
    std::optional<QSHealthStore::AuthorizationRecordsBySource> records;
    ASSERT_EQ(QSTestCompletion([&](auto done) {
        // done is copied into the inner callback because it is a parameter of the enclosing
        // lambda, which may have returned by the time the records arrive. records can be captured
        // by reference, since its scope waits for the completion.
        store.allAuthorizationRecordsForType(QSTestType(QSQuantityTypeIdentifierStepCount),
            [&, done](const QSHealthStore::AuthorizationRecordsBySource& found, const BSErrorRef& error) {
                records = found;
                done(!error, error);
            });
    }),
        nullptr);
    // The refused read and save left no record of their own; the single entry comes from
    // setStatus.
    ASSERT_EQ(records->size(), 1u);
    // The source is looked up with the bundle identifier as its name too, as only the identifier
    // was given when the status was set.
    EXPECT_EQ(records->at(QSSource(QSTestApp, QSTestApp)).status, 102);

    // The status is now decided without reading, so the code changes from not determined to
    // denied.
    BSErrorRef denied = QSTestRead(*app, QSQuantityTypeIdentifierStepCount);
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->code(), QSErrorCodeAuthorizationDenied);
    // Sharing and reading are independent: the app can save step counts while it still may not
    // read them.
    EXPECT_EQ(
        QSTestSave(*app, {QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 5, "count", 100, 160)}), nullptr);
    // Other types stay closed.
    EXPECT_TRUE(QSTestRead(*app, QSQuantityTypeIdentifierHeartRate));

    ASSERT_EQ(setStatus(QSInternalAuthorizationStatusMake(true, true)), nullptr);
    size_t count = 0;
    EXPECT_EQ(QSTestRead(*app, QSQuantityTypeIdentifierStepCount, &count), nullptr);
    // The privileged store's 10 steps and the app's later 5. The app's first attempt was refused,
    // so it must not show up as a third sample.
    EXPECT_EQ(count, 2u);

    // Apps cannot hand out authorisation.
    BSErrorRef selfService = QSTestCompletion([&](auto done) {
        app->setAuthorizationStatuses({{QSTestType(QSQuantityTypeIdentifierHeartRate)->code(), 101}}, QSTestApp, done);
    });
    ASSERT_TRUE(selfService);
    EXPECT_EQ(selfService->code(), QSErrorCodeAuthorizationDenied);
}

TEST_F(QSAuthorizationTest, RequestsAreRecordedAndBadStatusesRefused)
{
    ASSERT_EQ(QSTestCompletion([&](auto done) {
        app->requestAuthorizationToShareTypes(
            {QSTestType(QSQuantityTypeIdentifierStepCount)}, {QSTestType(QSQuantityTypeIdentifierStepCount)}, done);
    }),
        nullptr);
    std::optional<QSHealthStore::AuthorizationRecordsByType> records;
    ASSERT_EQ(QSTestCompletion([&](auto done) {
        store.allAuthorizationRecordsForBundleIdentifier(
            QSTestApp, [&, done](const auto& found, const BSErrorRef& error) {
                records = found;
                done(!error, error);
            });
    }),
        nullptr);
    const auto& record = records->at(QSTestType(QSQuantityTypeIdentifierStepCount)->code());
    // Asking only records the wish. The status stays 0 until the privileged store sets one, while
    // the two flags show what was requested.
    EXPECT_EQ(record.status, 0);
    EXPECT_TRUE(record.requestedSharing);
    EXPECT_TRUE(record.requestedReading);
    // 105 lies just above the valid range of 101 to 104, so an error is expected here.
    EXPECT_TRUE(setStatus(105));
}

TEST_F(QSAuthorizationTest, CharacteristicsRoundTripAndWheelchairCacheHears)
{
    BSErrorRef error;
    // A characteristic that was never set is not a failure: the getters report "not set" or an
    // empty value and leave error null.
    EXPECT_EQ(store.biologicalSexWithError(&error), QSBiologicalSexNotSet);
    EXPECT_FALSE(store.dateOfBirthComponentsWithError(&error));
    EXPECT_EQ(error, nullptr);
    BSDateComponents birthday;
    birthday.setYear(1980);
    birthday.setMonth(4);
    birthday.setDay(30);
    ASSERT_TRUE(store._setDateOfBirthComponents(birthday, &error));
    ASSERT_TRUE(store._setBiologicalSex(QSBiologicalSexFemale, &error));
    ASSERT_TRUE(store._setBloodType(QSBloodTypeONegative, &error));
    // A skin type out of range is refused with false and an error, unlike the valid setters above.
    EXPECT_FALSE(store._setFitzpatrickSkinType(9, &error));
    EXPECT_EQ(error->code(), QSErrorCodeInvalidArgument);
    error = nullptr;
    EXPECT_EQ(store.dateOfBirthComponentsWithError(&error)->month(), 4);
    EXPECT_EQ(store.biologicalSexWithError(&error), QSBiologicalSexFemale);
    EXPECT_EQ(store.bloodTypeWithError(&error), QSBloodTypeONegative);
    // An app without reading authorisation learns nothing.
    BSErrorRef appError;
    EXPECT_EQ(app->biologicalSexWithError(&appError), 0);
    EXPECT_TRUE(appError);

    // Keeps the last value the cache announced. heard stays empty until then, which tells "not
    // notified" apart from "notified with false". The waiter pointer is used unchecked, so it must
    // be set before the observer is added.
    struct Observer final : _QSWheelchairUseCharacteristicCacheObserver {
        QSTestWaiter* waiter;
        std::optional<bool> heard;
        void wheelchairUseCharacteristicCache(_QSWheelchairUseCharacteristicCache&, bool value) override
        {
            waiter->update([&] { heard = value; });
        }
    };
    QSTestWaiter waiter;
    // The aliasing constructor with an empty owner yields a shared_ptr that points at the
    // fixture's store without owning it, so releasing it does not delete the member. The cache
    // using it must therefore not outlive the fixture.
    auto shared = std::shared_ptr<QSHealthStore>(std::shared_ptr<QSHealthStore>(), &store);
    auto cache
        = _QSWheelchairUseCharacteristicCache::cacheWithHealthStore(shared, DQQueue::createSerial("test.wheelchair"));
    auto observer = std::make_shared<Observer>();
    observer->waiter = &waiter;
    cache->addObserver(observer);
    // A first load that finds no wheelchair user tells no observer: poll it with short waits.
    for (int i = 0; i < 1000 && !cache->hasLoaded(); ++i) {
        (void)waiter.waitUntil([] { return false; }, std::chrono::milliseconds(5));
    }
    // The loop above gives up after 1000 waits of 5 ms, about 5 seconds, so this check separates a
    // loaded cache from one that never finished.
    ASSERT_TRUE(cache->hasLoaded());
    EXPECT_FALSE(cache->isWheelchairUser());
    ASSERT_TRUE(store._setWheelchairUse(QSWheelchairUseYes, &error));
    // Comparing an empty optional with true gives false, so the wait goes on until the observer
    // has really been called.
    EXPECT_TRUE(waiter.waitUntil([&] { return observer->heard == true; }));
    EXPECT_TRUE(cache->isWheelchairUser());
}

TEST_F(QSAuthorizationTest, DefaultsAndMedicalID)
{
    ASSERT_EQ(QSTestCompletion([&](auto done) {
        store.setDefaultValue(BSValue::array({BSValue("HKQuantityStepCount")}), "favorites", done);
    }),
        nullptr);
    std::optional<BSValue> value;
    ASSERT_EQ(QSTestCompletion([&](auto done) {
        store.getDefaultValueForKey(
            "favorites", [&, done](const std::optional<BSValue>& found, const BSErrorRef& error) {
                value = found;
                done(!error, error);
            });
    }),
        nullptr);
    ASSERT_TRUE(value && value->isArray());
    // An app has its own defaults.
    ASSERT_EQ(QSTestCompletion([&](auto done) {
        // value still holds the array read above, so the app's callback has to overwrite it with
        // an empty optional for the check below to pass.
        app->getDefaultValueForKey(
            "favorites", [&, done](const std::optional<BSValue>& found, const BSErrorRef& error) {
                value = found;
                done(!error, error);
            });
    }),
        nullptr);
    EXPECT_FALSE(value);

    _QSMedicalIDData data;
    data.name = "Ada";
    data.height = QSQuantity(QSUnit::unitFromString("cm"), 170);
    data.emergencyContacts.push_back({"Bo", "+1 555 0100", "brother"});
    ASSERT_EQ(QSTestCompletion([&](auto done) { store.updateMedicalIDData(data, done); }), nullptr);
    const auto path = profile.path() / "MedicalIDData.archive";
    ASSERT_TRUE(std::filesystem::exists(path));
    // Masking with perms::all leaves the nine read, write and execute bits plus nothing else, so
    // the mode must be exactly 0600: the Medical ID is readable and writable by its owner alone.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::optional<_QSMedicalIDData> fetched;
    ASSERT_EQ(QSTestCompletion([&](auto done) {
        store.fetchMedicalIDDataWithCompletion([&, done](const auto& found, const BSErrorRef& error) {
            fetched = found;
            done(!error, error);
        });
    }),
        nullptr);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->name, "Ada");
    EXPECT_EQ(fetched->emergencyContacts, data.emergencyContacts);
    // The test never set this date, so it was filled in between the update and the fetch.
    EXPECT_TRUE(fetched->dateSaved);
    ASSERT_EQ(QSTestCompletion([&](auto done) { store.deleteMedicalIDData(done); }), nullptr);
    EXPECT_FALSE(std::filesystem::exists(path));
    std::filesystem::create_directories(profile.path());
    {
        // The inner block closes the stream, which writes the text out before the fetch reads the
        // file.
        std::ofstream damaged(path);
        damaged << "not a property list";
    }
    BSErrorRef damagedError = QSTestCompletion([&](auto done) {
        store.fetchMedicalIDDataWithCompletion([done](const auto&, const BSErrorRef& error) { done(!error, error); });
    });
    // A file that cannot be parsed must give an error; an empty result would look the same as
    // having no Medical ID.
    EXPECT_TRUE(damagedError);
}

// The archive comes from disk: its texts are cut to what the screens show, a file of megabytes
// or one that is no regular file is refused as unreadable (not taken for "no Medical ID").
TEST_F(QSAuthorizationTest, MedicalIDTextsAreCutAndAnOversizedArchiveIsUnreadable)
{
    _QSMedicalIDData data;
    data.name = std::string(100000, 'N');
    data.medicalNotes = std::string(500000, 'x');
    // 100 contacts whose names have 1000 characters, so both the number of contacts and the length
    // of a name exceed their limits.
    data.emergencyContacts.assign(100, {std::string(1000, 'c'), "+1", "friend"});
    ASSERT_EQ(QSTestCompletion([&](auto done) { store.updateMedicalIDData(data, done); }), nullptr);
    // Returns the fetch's error and overwrites the given optional, so the same call serves for the
    // good archive and the two refused ones.
    auto fetch = [&](std::optional<_QSMedicalIDData>* fetched) {
        return QSTestCompletion([&](auto done) {
            store.fetchMedicalIDDataWithCompletion([&, done](const auto& found, const BSErrorRef& error) {
                *fetched = found;
                done(!error, error);
            });
        });
    };
    std::optional<_QSMedicalIDData> fetched;
    ASSERT_EQ(fetch(&fetched), nullptr);
    ASSERT_TRUE(fetched);
    // The limits seen here: 100000 characters of name become 256, 500000 of notes become 4096, 100
    // contacts become 32, and a contact's name of 1000 becomes 256.
    EXPECT_EQ(fetched->name->size(), 256u);
    EXPECT_EQ(fetched->medicalNotes->size(), 4096u);
    ASSERT_EQ(fetched->emergencyContacts.size(), 32u);
    EXPECT_EQ(fetched->emergencyContacts[0].name.size(), 256u);

    const auto path = profile.path() / "MedicalIDData.archive";
    // Lengthens the valid archive to 25 MiB, or 26214400 bytes. The message is checked as well, to
    // show that the size was the reason for refusal and not a parse error.
    std::filesystem::resize_file(path, 25 * 1024 * 1024);
    BSErrorRef error = fetch(&fetched);
    ASSERT_TRUE(error);
    EXPECT_NE(error->description().find("larger than"), std::string::npos) << error->description();
    // mkfifo fails when the path exists, so the large file has to go first.
    std::filesystem::remove(path);
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here.
    // The fetch has to recognise the file type and return instead of hanging.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    error = fetch(&fetched);
    ASSERT_TRUE(error);
    EXPECT_NE(error->description().find("not a regular file"), std::string::npos) << error->description();
}

TEST(QSSourcesTest, AppsDevicesAndInstalledState)
{
    BSTestTemporaryDirectory data("qs-apps");
    // Both XDG variables are redirected, the second to a folder that does not exist, so
    // applications installed on the machine cannot affect the result.
    BSTestScopedEnvironment home("XDG_DATA_HOME", data.path().string());
    BSTestScopedEnvironment dirs("XDG_DATA_DIRS", (data.path() / "none").string());
    std::filesystem::create_directories(data.path() / "applications");
    // The desktop file is named after the bundle identifier, which is how walker counts as
    // installed while gone does not. The temporary stream is closed at the end of the statement.
    std::ofstream(data.path() / "applications" / "com.example.walker.desktop") << "[Desktop Entry]\n";
    QSSource app("Walker", "com.example.walker");
    QSSource gone("Gone", "com.example.gone");
    QSSource watch("Watch", "com.example.watch");
    watch._setIsVornikWatch(true);
    EXPECT_TRUE(QSHealthStore::sourceIsInstalled(app));
    EXPECT_FALSE(QSHealthStore::sourceIsInstalled(gone));
    // Appended to the applications folder, this identifier would lead back to walker's existing
    // desktop file. It must still count as not installed.
    EXPECT_FALSE(QSHealthStore::sourceIsInstalled(QSSource("x", "../applications/com.example.walker")));
    EXPECT_EQ(QSHealthStore::qs_sourcesForAuthorizationWithSources({app, watch, gone}).size(), 2u);
    // walker comes first in the input, yet the source marked as a watch must come out in front.
    EXPECT_EQ(
        QSHealthStore::qs_sourcesForDevicesWithSources({app, watch}).front().bundleIdentifier(), "com.example.watch");
}
