/*
 * Fills temporary profiles with HDGenerateDemoData and checks what can be read back, either with
 * SQL on the profile's SQLite files or through QSHealthStore as an app would. SQL results come
 * back as plain text from HDQueryText, so most expectations are string comparisons, with sample
 * types given as numeric codes. Tests that depend on local hours or on the present moment set the
 * process's time zone or clock through scope objects, which must be in place before the dates and
 * options are made. Calls to the store that answer in a callback are waited for with a
 * BSTestWaiter before their results are read.
 */
#include "HDDemoDataGenerator.h"

#include "BSCalendar.h"
#include "BSClock.h"
#include "BSTestSupport.h"
#include "BSTimeZone.h"
#include "JMDatabaseConnection.h"
#include "JMHealthProfile.h"
#include "QSCharacteristics.h"
#include "QSDocumentQuery.h"
#include "QSHealthStore.h"
#include "QSObjectType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

namespace {

// The rows of a query on the protected database, with the unprotected one (sources, devices)
// attached as "unprotected", one line per row.
std::string HDQueryText(const std::filesystem::path& profile, const std::string& sql)
{
    BSErrorRef error;
    // The protected database is the main one, so plain `objects` and `samples` are found here,
    // while sources and devices need the "unprotected." prefix. Opening it read-only keeps a check
    // from altering the profile under test.
    auto connection = JMDatabaseConnection::open(
        (profile / "rirerizb_secure.sqlite").string(), JMDatabaseConnection::OpenReadOnly, &error);
    EXPECT_TRUE(connection) << (error ? error->description() : "");
    auto attach = connection->prepare("ATTACH DATABASE ? AS unprotected;", &error);
    EXPECT_TRUE(attach) << (error ? error->description() : "");
    // Bound as a parameter, so a quote in the path cannot break the statement.
    attach->bindText(1, (profile / "rirerizb.sqlite").string());
    EXPECT_TRUE(attach->execute(&error)) << (error ? error->description() : "");
    auto statement = connection->prepare(sql, &error);
    EXPECT_TRUE(statement) << (error ? error->description() : "");
    std::string text;
    while (statement && statement->step()) {
        // Every column, the last one too, is followed by "|": a row of two ones reads "1|1|" and
        // then a newline. The expected strings in the tests rely on this, and no rows give an
        // empty string.
        for (int column = 0; column < statement->columnCount(); ++column) {
            text += statement->columnText(column) + "|";
        }
        text += "\n";
    }
    return text;
}

} // namespace

// Runs the generator into two empty profiles with equal options and compares the rows. Quantities
// are left out here; AnEarlierEndLeavesOutOnlyWhatCameLater compares those as well.
TEST(HDDemoDataGenerator, FillsAProfileTheSameWayForTheSameSeed)
{
    BSTestTemporaryDirectory first;
    BSTestTemporaryDirectory second;
    const BSDate end = BSDate::dateWithTimeIntervalSince1970(1767225600); // 2026-01-01
    // Overwritten by each progress call, so after the loop it holds the last count of the second
    // run, which must be all 3 days.
    int64_t reported = 0;
    for (const auto* directory : {&first, &second}) {
        BSErrorRef error;
        HDDemoDataOptions options{directory->path().string(), 3, 42, end};
        ASSERT_TRUE(HDGenerateDemoData(
            options, [&](int64_t done, int64_t) { reported = done; }, &error))
            << (error ? error->description() : "");
    }
    EXPECT_EQ(reported, 3);
    // Ordered by UUID, so that the comparison does not depend on the order in which rows were
    // stored.
    const std::string sql = "SELECT hex(o.uuid), s.data_type, s.start_date, s.end_date FROM objects o JOIN samples s "
                            "USING (data_id) ORDER BY o.uuid";
    EXPECT_EQ(HDQueryText(first.path(), sql), HDQueryText(second.path(), sql));
    EXPECT_EQ(HDQueryText(first.path(), "PRAGMA integrity_check"), "ok|\n");
    // Steps, heart rate, blood pressure (correlation and halves), sleep, food and exercise
    // minutes are there.
    const std::string types = HDQueryText(first.path(), "SELECT DISTINCT data_type FROM samples ORDER BY 1");
    for (const char* code : {"\n7|", "\n5|", "\n16|", "\n80|", "\n63|", "\n81|", "\n75|"}) {
        // The newline put in front lets the first row match too, and the one in each code ties it
        // to the start of a line: "\n5|" cannot be found inside "75|".
        EXPECT_NE(("\n" + types).find(code), std::string::npos) << code << " in " << types;
    }
}

namespace {

// Sets the process's time zone for one test and puts it back.
class HDTimeZoneScope {
public:
    // The earlier setting is not saved: the destructor passes nullopt whatever was set before, so
    // these scopes must not be nested.
    explicit HDTimeZoneScope(const char* name) { BSTimeZone::setDefaultTimeZone(BSTimeZone::timeZoneWithName(name)); }
    ~HDTimeZoneScope() { BSTimeZone::setDefaultTimeZone(std::nullopt); }
    // A copy would reset the zone when it died, while the test still needed it.
    HDTimeZoneScope(const HDTimeZoneScope&) = delete;
    HDTimeZoneScope& operator=(const HDTimeZoneScope&) = delete;
};

BSDate HDNoon(const BSCalendar& calendar, int64_t year, int64_t month, int64_t day)
{
    // Noon lies well away from the hour that a change of the clocks skips or repeats, so the
    // result stays inside the wanted day. The numbers must name a real date, because the optional
    // is dereferenced unchecked.
    BSDateComponents components;
    components.setYear(year);
    components.setMonth(month);
    components.setDay(day);
    components.setHour(12);
    return *calendar.dateFromComponents(components);
}

} // namespace

// The day before and the day after a change of the clocks: the phone's first step sample starts
// at 07:00 and its last ends at 22:00 local time on both.
TEST(HDDemoDataGenerator, StepsKeepTheirLocalHoursAcrossADaylightSavingChange)
{
    const struct {
        const char* zone;
        int64_t year, month, dayBefore; // the change falls in the night after dayBefore
    } cases[] = {
        {"America/New_York", 2026, 3, 7},
        {"America/New_York", 2026, 10, 31},
        {"Australia/Adelaide", 2026, 4, 4}, // half-hour zone, back from +10:30 to +9:30
        {"Europe/Berlin", 2026, 3, 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone + std::string(" ") + std::to_string(c.month) + "/" + std::to_string(c.dayBefore));
        // Set before the calendar is made and the generator runs, so that both work in the zone of
        // the case.
        HDTimeZoneScope zone(c.zone);
        const BSCalendar calendar = BSCalendar::currentCalendar();
        BSTestTemporaryDirectory directory;
        BSErrorRef error;
        // A calendar day is added, not 86400 seconds, so noon stays noon over the change; it also
        // carries October 31 into November 1.
        const BSDate dayAfter
            = *calendar.dateByAddingUnit(BSCalendarUnitDay, 1, HDNoon(calendar, c.year, c.month, c.dayBefore));
        // Written at the close of the second day, so that both days are whole.
        const BSDate close = calendar.startOfDayForDate(*calendar.dateByAddingUnit(BSCalendarUnitDay, 1, dayAfter));
        // Ending at the midnight that closes the second day, the two days are the day before the
        // change and the day of the change itself.
        HDDemoDataOptions options{directory.path().string(), 2, 7, close};
        ASSERT_TRUE(HDGenerateDemoData(options, nullptr, &error)) << (error ? error->description() : "");
        const BSDate days[] = {HDNoon(calendar, c.year, c.month, c.dayBefore), dayAfter};
        // Guards the case itself: the second day must last 23 hours (82800 s) in spring or 25
        // hours (90000 s) in autumn, or the hours checked below would prove nothing about the
        // change.
        EXPECT_NE(calendar.dateIntervalOfUnit(BSCalendarUnitDay, dayAfter)->duration, 86400.0)
            << "the clocks change on the second day";
        for (const BSDate& noon : days) {
            const double midnight = calendar.startOfDayForDate(noon).timeIntervalSinceReferenceDate();
            // Midnight plus 25 hours covers the longest day. On a 24-hour or 23-hour day the range
            // runs one or two hours into the next night, which does no harm as long as the phone
            // has no steps before 07:00.
            const std::string range = std::to_string(midnight) + " AND " + std::to_string(midnight + 86400 + 3600);
            const std::string text = HDQueryText(directory.path(),
                "SELECT min(s.start_date), max(s.end_date) FROM samples s JOIN objects o USING (data_id)"
                " JOIN unprotected.sources src ON src.ROWID = o.source_id"
                " WHERE s.data_type = 7 AND src.bundle_id = 'com.vornik.health.phone' AND s.start_date BETWEEN "
                    + range);
            double first = 0;
            double last = 0;
            // An aggregate query gives one row even when no sample matches, with NULL in both
            // columns, so it is the count of parsed numbers that shows whether steps were found.
            ASSERT_EQ(std::sscanf(text.c_str(), "%lf|%lf|", &first, &last), 2) << text;
            // Read back through the calendar, the stored seconds become local hours. An end placed
            // at midnight plus 22 times 3600 seconds would show as 23:00 on the spring day and
            // 21:00 on the autumn day.
            const auto start = calendar.components(BSCalendarUnitHour | BSCalendarUnitMinute, BSDate(first));
            const auto end = calendar.components(BSCalendarUnitHour | BSCalendarUnitMinute, BSDate(last));
            EXPECT_EQ(start.hour(), 7);
            EXPECT_EQ(start.minute(), 0);
            EXPECT_EQ(end.hour(), 22);
            EXPECT_EQ(end.minute(), 0);
        }
    }
}

// Looks at one profile from both sides: SQL shows which source and device wrote each type, and the
// store shows the apps' access, the characteristics and the Medical ID.
TEST(HDDemoDataGenerator, WritesSourcesDevicesAuthorisationAndTheProfile)
{
    BSTestTemporaryDirectory directory;
    BSErrorRef error;
    HDDemoDataOptions options{directory.path().string(), 7, 3, BSDate::dateWithTimeIntervalSince1970(1767225600)};
    ASSERT_TRUE(HDGenerateDemoData(options, nullptr, &error)) << (error ? error->description() : "");

    // Which source writes which type (step count 7, distance 8, active energy 10, heart rate 5,
    // body mass 3, blood pressure 16/17, sleep 63), and with which device.
    const std::string writers = HDQueryText(directory.path(),
        "SELECT DISTINCT s.data_type, src.bundle_id, ifnull(d.name, '') FROM samples s JOIN objects o USING (data_id)"
        " JOIN unprotected.sources src ON src.ROWID = o.source_id LEFT JOIN unprotected.devices d ON d.ROWID = "
        "o.device_id"
        " WHERE s.data_type IN (3, 5, 7, 8, 10, 16, 63) ORDER BY 1, 2, 3");
    // The LEFT JOIN keeps samples without a device and ifnull turns the missing name into an empty
    // text, which is why the application's own rows end in "||".
    for (const char* row : {"7|com.vornik.health.phone|Phone|", "7|com.vornik.health.watch|Watch|",
             "8|com.vornik.health.phone|Phone|", "8|com.vornik.health.watch|Watch|",
             "10|com.vornik.health.phone|Phone|", "10|com.vornik.health.watch|Watch|",
             "5|com.vornik.health.watch|Watch|", "5|com.example.runtracker|Heart Rate Strap|",
             "3|com.example.smartscale|Body Scale|", "3|com.vornik.Zovida||", "16|com.example.smartscale|Cuff|",
             "16|com.vornik.Zovida||", "63|com.vornik.health.watch|Watch|"}) {
        // The newline in front keeps "3|com.vornik.Zovida" from being sought in the middle of a
        // row that starts with 63. Rows beyond the listed ones are accepted.
        EXPECT_NE(("\n" + writers).find("\n" + std::string(row)), std::string::npos) << row << " in\n" << writers;
    }
    // Phone and watch overlap in time on steps.
    const std::string overlaps = HDQueryText(directory.path(),
        "SELECT count(*) > 0 FROM samples p JOIN objects po USING (data_id), samples w JOIN objects wo ON wo.data_id = "
        "w.data_id"
        " WHERE p.data_type = 7 AND w.data_type = 7 AND po.source_id = (SELECT ROWID FROM unprotected.sources WHERE "
        "bundle_id = 'com.vornik.health.phone')"
        " AND wo.source_id = (SELECT ROWID FROM unprotected.sources WHERE bundle_id = 'com.vornik.health.watch')"
        " AND w.start_date < p.end_date AND p.start_date < w.end_date");
    // Two samples overlap when each starts before the other ends. The comparisons are strict, so
    // 10:00 to 10:10 followed by 10:10 to 10:20 would not count; one overlapping pair is enough
    // for the 1.
    EXPECT_EQ(overlaps, "1|\n");

    // Apps asked and were answered: reading (103), writing (102), both (101), one denied (104).
    QSHealthStore store(directory.path().string());
    // Makes the callback look like a plain call: it copies the status per type code inside
    // waiter.update, sets `done` last, and the lambda returns once waitUntil has seen it. An app
    // without records gives an empty map.
    auto records = [&](const char* bundle) {
        std::map<int64_t, int64_t> statuses;
        bool done = false;
        BSTestWaiter waiter;
        store.allAuthorizationRecordsForBundleIdentifier(bundle, [&](const auto& found, const BSErrorRef&) {
            waiter.update([&] {
                for (const auto& [code, record] : found) {
                    statuses[code] = record.status;
                }
                done = true;
            });
        });
        EXPECT_TRUE(waiter.waitUntil([&] { return done; }));
        return statuses;
    };
    auto food = records("com.example.foodlog");
    // operator[] adds a 0 for a type that has no record, so a missing answer shows up as a failed
    // comparison and not as an exception.
    EXPECT_EQ(food[3], _QSInternalAuthorizationStatusReadingOnly);
    EXPECT_EQ(food[10], _QSInternalAuthorizationStatusNeither);
    EXPECT_EQ(food[QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierDietaryEnergyConsumed)->code()],
        _QSInternalAuthorizationStatusSharingOnly);
    auto run = records("com.example.runtracker");
    EXPECT_EQ(run[5], _QSInternalAuthorizationStatusSharingAndReading);
    EXPECT_EQ(run[7], _QSInternalAuthorizationStatusReadingOnly);
    // For these two apps it is enough that they have asked for something; the answers are not
    // checked.
    EXPECT_FALSE(records("com.example.smartscale").empty());
    EXPECT_FALSE(records("com.example.cyclecare").empty());

    // Characteristics and the Medical ID.
    EXPECT_EQ(store.biologicalSexWithError(&error), QSBiologicalSexFemale);
    EXPECT_EQ(store.bloodTypeWithError(&error), QSBloodTypeAPositive);
    EXPECT_EQ(store.fitzpatrickSkinTypeWithError(&error), QSFitzpatrickSkinTypeIII);
    const auto birthday = store.dateOfBirthComponentsWithError(&error);
    ASSERT_TRUE(birthday);
    EXPECT_EQ(birthday->year(), 1988);
    std::optional<_QSMedicalIDData> medicalID;
    bool fetched = false;
    BSTestWaiter waiter;
    store.fetchMedicalIDDataWithCompletion([&](const auto& data, const BSErrorRef&) {
        waiter.update([&] {
            medicalID = data;
            fetched = true;
        });
    });
    // Two separate checks: the first that the store answered, the second that the answer held a
    // Medical ID.
    ASSERT_TRUE(waiter.waitUntil([&] { return fetched; }));
    ASSERT_TRUE(medicalID);
    EXPECT_EQ(medicalID->name, "Alex Morgan");
    EXPECT_EQ(medicalID->emergencyContacts.size(), 2u);
}

TEST(HDDemoDataGenerator, WritesClinicalDocumentsAndWhichAppsMayReadEach)
{
    BSTestTemporaryDirectory directory;
    BSErrorRef error;
    // 45 days hold the laboratory results (9 days back, from the clinic's app) and the visit
    // summary (40 days back, imported into the application).
    HDDemoDataOptions options{directory.path().string(), 45, 3, BSDate::dateWithTimeIntervalSince1970(1767225600)};
    ASSERT_TRUE(HDGenerateDemoData(options, nullptr, &error)) << (error ? error->description() : "");
    const std::string code
        = std::to_string(QSObjectType::documentTypeForIdentifier(QSDocumentTypeIdentifierCDA)->code());
    // Sorted by end, the visit summary comes first, being 40 days old against 9 for the laboratory
    // results. The 1 in each row says that the sample starts and ends at the same moment.
    EXPECT_EQ(HDQueryText(directory.path(),
                  "SELECT src.bundle_id, s.start_date = s.end_date FROM samples s JOIN objects o USING (data_id)"
                  " JOIN unprotected.sources src ON src.ROWID = o.source_id WHERE s.data_type = "
                      + code + " ORDER BY s.end_date"),
        "com.vornik.Zovida|1|\ncom.example.clinicportal|1|\n");

    QSHealthStore store(directory.path().string());
    std::vector<std::shared_ptr<QSCDADocumentSample>> documents;
    bool done = false;
    BSTestWaiter waiter;
    // Documents may arrive in several batches, so each batch is appended and `done` follows the
    // handler's `last` flag; waiting for the first batch alone could miss a document.
    store.executeQuery(std::make_shared<QSDocumentQuery>(
        QSObjectType::documentTypeForIdentifier(QSDocumentTypeIdentifierCDA), nullptr, 0,
        std::vector<QSSortDescriptor>{}, false, [&](const auto&, const auto& batch, bool last, const BSErrorRef&) {
            waiter.update([&] {
                documents.insert(documents.end(), batch.begin(), batch.end());
                done = last;
            });
        }));
    ASSERT_TRUE(waiter.waitUntil([&] { return done; }));
    ASSERT_EQ(documents.size(), 2u);
    std::set<std::string> titles;
    for (const auto& document : documents) {
        // The document inside the sample is a pointer that may be empty, so it is asserted before
        // it is read.
        ASSERT_TRUE(document->document());
        EXPECT_EQ(document->document()->patientName, "Alex Morgan");
        titles.insert(document->document()->title);
    }
    EXPECT_EQ(titles, (std::set<std::string>{"Laboratory Results", "Visit Summary"}));

    // The query was given no sort order, so the visit summary is picked by its title. The size
    // check above makes index 1 valid.
    const auto visit = documents[0]->document()->title == "Visit Summary" ? documents[0] : documents[1];
    QSHealthStore::ObjectAuthorizationsBySource records;
    bool fetched = false;
    store.retrieveAllAuthorizationRecordsForSample(visit, [&](const auto& found, const BSErrorRef&) {
        waiter.update([&] {
            records = found;
            fetched = true;
        });
    });
    ASSERT_TRUE(waiter.waitUntil([&] { return fetched; }));
    // Keyed by bundle identifier so that the order of the records does not matter.
    std::map<std::string, int64_t> statuses;
    for (const auto& [source, status] : records) {
        statuses[source.bundleIdentifier()] = status;
    }
    // The whole map is compared, so a record for a third app would fail as well as a missing one.
    EXPECT_EQ(statuses,
        (std::map<std::string, int64_t>{{"com.example.carenotes", _QSInternalAuthorizationStatusReadingOnly},
            {"com.example.clinicportal", _QSInternalAuthorizationStatusNeither}}));
}

namespace {

// Local time on 2026-03-10 (a Tuesday, no change of the clocks near it).
BSDate HDMarchTenth(double hours)
{
    // The zone in force at the call decides where midnight is. `hours` may pass 24: 47 is 23:00 on
    // March 11, and 23.5 + 48 is 23:30 on March 12. Plain seconds can be added because no change
    // of the clocks falls between.
    const BSCalendar calendar = BSCalendar::currentCalendar();
    return BSDate(
        calendar.startOfDayForDate(HDNoon(calendar, 2026, 3, 10)).timeIntervalSinceReferenceDate() + hours * 3600);
}

// Holds the clock at a moment for one test.
class HDClockScope {
public:
    // The controlled time is given in seconds since the reference date, the same scale that the
    // sample dates are compared on. Leaving the scope goes back to the system clock, not to an
    // earlier controlled time, so scopes must not be nested.
    explicit HDClockScope(const BSDate& date) { BSClock::setControlled(date.timeIntervalSinceReferenceDate()); }
    ~HDClockScope() { BSClock::useSystemClock(); }
    HDClockScope(const HDClockScope&) = delete;
    HDClockScope& operator=(const HDClockScope&) = delete;
};

} // namespace

// A profile written in the morning holds a partial day: nothing starts or ends after the moment
// it was written, today's resting energy runs from midnight to that moment, and the newest
// night is the one the person got up from.
TEST(HDDemoDataGenerator, EndsAtTheMomentItIsWritten)
{
    // Declared first so that each midnight below is Berlin's, whatever zone the machine is set to.
    HDTimeZoneScope zone("Europe/Berlin");
    const struct {
        double hour;
        bool sleptToday; // the night has ended (the watch writes it when the person gets up)
    } cases[] = {{5.5, false}, {9.25, true}, {18, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hour);
        const BSDate end = HDMarchTenth(c.hour);
        const double midnight = HDMarchTenth(0).timeIntervalSinceReferenceDate();
        BSTestTemporaryDirectory directory;
        BSErrorRef error;
        {
            // Must come before the options: `endDate` takes BSDate::now() when HDDemoDataOptions
            // is constructed, so a clock set later would leave the real time in it. The inner
            // block gives the clock back as soon as the data is written.
            HDClockScope clock(end);
            HDDemoDataOptions options; // ends now
            options.profileDirectory = directory.path().string();
            options.days = 3;
            ASSERT_TRUE(HDGenerateDemoData(options, nullptr, &error)) << (error ? error->description() : "");
        }
        const double moment = end.timeIntervalSinceReferenceDate();
        // Taking the maximum in SQL covers every sample at once: a single one that starts or ends
        // after the moment turns a 1 into a 0.
        EXPECT_EQ(HDQueryText(directory.path(),
                      "SELECT max(start_date) <= " + std::to_string(moment)
                          + ", max(end_date) <= " + std::to_string(moment) + " FROM samples"),
            "1|1|\n");
        // Today's resting energy: from midnight to now, a share of a day's 1650 kcal or so.
        const std::string basal = HDQueryText(directory.path(),
            "SELECT printf('%.0f', start_date), printf('%.0f', end_date), quantity FROM samples WHERE data_type = 9 "
            "ORDER BY end_date DESC LIMIT 1");
        double start = 0;
        double stop = 0;
        double kilocalories = 0;
        ASSERT_EQ(std::sscanf(basal.c_str(), "%lf|%lf|%lf|", &start, &stop, &kilocalories), 3) << basal;
        // The query prints whole seconds, so the expected values are rounded the same way before
        // an exact comparison.
        EXPECT_EQ(start, std::round(midnight));
        EXPECT_EQ(stop, std::round(moment));
        // At 18:00 the share is 0.75, so about 1237.5 kcal are expected, give or take 150; at
        // 05:30 it is 0.229, so about 378, give or take 46. The tolerance shrinks with the share,
        // so a full day's amount would fail in each case.
        const double share = c.hour / 24;
        EXPECT_NEAR(kilocalories, 1650 * share, 200 * share);
        // The newest night ends this morning once the person is up, yesterday morning before.
        const std::string night
            = HDQueryText(directory.path(), "SELECT max(end_date) FROM samples WHERE data_type = 63");
        // stod stops at the "|" that HDQueryText puts after the number.
        const double lastNightEnd = std::stod(night);
        // At 05:30 the person is still asleep, so the newest stored sleep must have ended before
        // today's midnight; at 09:25 hours and later it must have ended after it.
        EXPECT_EQ(lastNightEnd > midnight, c.sleptToday) << night;
        EXPECT_LT(lastNightEnd, moment);
    }
}

// The days before the end keep their samples whatever the hour of the end; the same end gives the
// same profile (values, dates, UUIDs).
TEST(HDDemoDataGenerator, AnEarlierEndLeavesOutOnlyWhatCameLater)
{
    BSTestTemporaryDirectory morning;
    BSTestTemporaryDirectory evening;
    BSTestTemporaryDirectory again;
    // `morning` and `again` share every option but the directory, `evening` differs from them in
    // its end alone. The first pair shows that a run can be repeated, the second what a later end
    // adds.
    const std::pair<BSTestTemporaryDirectory*, BSDate> runs[]
        = {{&morning, HDMarchTenth(8)}, {&evening, HDMarchTenth(23.5)}, {&again, HDMarchTenth(8)}};
    for (const auto& [directory, end] : runs) {
        BSErrorRef error;
        HDDemoDataOptions options{directory->path().string(), 4, 11, end};
        ASSERT_TRUE(HDGenerateDemoData(options, nullptr, &error)) << (error ? error->description() : "");
    }
    const std::string all = "SELECT hex(o.uuid), s.data_type, s.start_date, s.end_date, s.quantity FROM objects o JOIN "
                            "samples s USING (data_id)"
                            " ORDER BY o.uuid";
    // Quantities are part of these rows, so a value that changed between two equal runs fails here
    // too.
    EXPECT_EQ(HDQueryText(morning.path(), all), HDQueryText(again.path(), all));
    // The day-long samples of today (resting energy, menstrual flow) end at the end; all else
    // ended by eight o'clock is the same as in the evening's profile.
    const std::string before = "SELECT hex(o.uuid), s.data_type, s.start_date, s.end_date, s.quantity FROM objects o "
                               "JOIN samples s USING (data_id)"
                               " WHERE s.end_date <= "
        + std::to_string(HDMarchTenth(8).timeIntervalSinceReferenceDate())
        + " AND s.data_type NOT IN (9, 95) ORDER BY o.uuid";
    const std::string morningText = HDQueryText(morning.path(), before);
    // UUIDs and quantities must match as well as dates, so this fails if leaving out a late sample
    // shifts the values drawn for the ones that stay.
    EXPECT_EQ(morningText, HDQueryText(evening.path(), before));
    // Both parts print rows in the same form and share none, as `before` excludes types 9 and 95,
    // so their lengths must add up to that of the full list. A sample of another type ending after
    // eight o'clock would make the full list longer.
    EXPECT_EQ(HDQueryText(morning.path(), all).size(),
        morningText.size()
            + HDQueryText(morning.path(),
                "SELECT hex(o.uuid), s.data_type, s.start_date, s.end_date, s.quantity FROM objects o JOIN samples s "
                "USING (data_id) WHERE s.data_type IN (9, 95) ORDER BY o.uuid")
                  .size());
}

// Body fat is a fraction of one (the percent unit's 1 is 100 %): 0.185, shown as 18.5 %.
TEST(HDDemoDataGenerator, BodyFatIsAFractionOfOne)
{
    BSTestTemporaryDirectory directory;
    BSErrorRef error;
    HDDemoDataOptions options{directory.path().string(), 29, 5, HDMarchTenth(23.5)};
    ASSERT_TRUE(HDGenerateDemoData(options, nullptr, &error)) << (error ? error->description() : "");
    // 0.185 lies within the bounds, while 18.5, the same share stored as a percentage, would fail
    // the upper one. The count of 5 belongs to the 29 days chosen above, and it also shows that
    // the bounds were tested on real rows.
    EXPECT_EQ(HDQueryText(directory.path(),
                  "SELECT count(*), min(quantity) > 0.15, max(quantity) < 0.25 FROM samples WHERE data_type = 1"),
        "5|1|1|\n");
}

// Run again over a profile the person has used since, the generator adds days but keeps the
// apps' switches, the Medical ID and the characteristics as the person left them.
TEST(HDDemoDataGenerator, ASecondRunKeepsWhatThePersonChanged)
{
    BSTestTemporaryDirectory directory;
    BSErrorRef error;
    HDDemoDataOptions first{directory.path().string(), 3, 2, HDMarchTenth(23.5)};
    ASSERT_TRUE(HDGenerateDemoData(first, nullptr, &error)) << (error ? error->description() : "");

    // This store stays open during the second run, and the final checks read through it again.
    auto store = std::make_shared<QSHealthStore>(directory.path().string());
    BSTestWaiter waiter;
    // Takes a function that starts an operation with the completion it is handed, waits for that
    // completion and returns its success. If none arrives `ok` stays false, so the ASSERT_TRUE
    // around the call stops the test.
    auto finish = [&](auto start) {
        bool done = false;
        bool ok = false;
        start([&](bool success, const BSErrorRef&) {
            waiter.update([&] {
                ok = success;
                done = true;
            });
        });
        EXPECT_TRUE(waiter.waitUntil([&] { return done; }));
        return ok;
    };
    // RunTracker's heart-rate switch turned off; blood type and the Medical ID's name changed.
    const int64_t heartRate = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierHeartRate)->code();
    // The map names heart rate alone. Step count is left as the first run set it, so that the end
    // of the test can check a changed and an unchanged switch of the same app.
    ASSERT_TRUE(finish([&](auto completion) {
        store->setAuthorizationStatuses(
            {{heartRate, _QSInternalAuthorizationStatusSharingOnly}}, "com.example.runtracker", completion);
    }));
    ASSERT_TRUE(store->_setBloodType(QSBloodTypeBNegative, &error));
    // Fetches anew at each call: once for the record to edit, and once after the second run to see
    // what is stored by then.
    auto medicalID = [&] {
        std::optional<_QSMedicalIDData> data;
        bool fetched = false;
        store->fetchMedicalIDDataWithCompletion([&](const auto& found, const BSErrorRef&) {
            waiter.update([&] {
                data = found;
                fetched = true;
            });
        });
        EXPECT_TRUE(waiter.waitUntil([&] { return fetched; }));
        return data;
    };
    auto changed = medicalID();
    ASSERT_TRUE(changed);
    // The record is fetched whole and written back with one field changed, so the rest of the
    // Medical ID goes back as it came.
    changed->name = "Alex M.";
    ASSERT_TRUE(finish([&](auto completion) { store->updateMedicalIDData(*changed, completion); }));

    // Five days ending on March 12 at 23:30 reach back to March 8, so this run covers the first
    // run's three days, March 8 to 10, and two later ones. Another seed is used too, so the kept
    // settings do not depend on equal options.
    HDDemoDataOptions second{directory.path().string(), 5, 3, HDMarchTenth(23.5 + 48)};
    ASSERT_TRUE(HDGenerateDemoData(second, nullptr, &error)) << (error ? error->description() : "");

    std::map<int64_t, int64_t> statuses;
    bool done = false;
    store->allAuthorizationRecordsForBundleIdentifier(
        "com.example.runtracker", [&](const auto& found, const BSErrorRef&) {
            waiter.update([&] {
                for (const auto& [code, record] : found) {
                    statuses[code] = record.status;
                }
                done = true;
            });
        });
    ASSERT_TRUE(waiter.waitUntil([&] { return done; }));
    // The generator gives this app both sharing and reading on a new profile, so finding sharing
    // alone means that the second run did not write its own answer over the person's.
    EXPECT_EQ(statuses[heartRate], _QSInternalAuthorizationStatusSharingOnly);
    EXPECT_EQ(statuses[QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierStepCount)->code()],
        _QSInternalAuthorizationStatusReadingOnly);
    // A new profile gets A positive, so B negative can only be the person's change.
    EXPECT_EQ(store->bloodTypeWithError(&error), QSBloodTypeBNegative);
    EXPECT_EQ(store->biologicalSexWithError(&error), QSBiologicalSexFemale);
    const auto kept = medicalID();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->name, "Alex M.");
    // The second run's later days were added.
    EXPECT_EQ(HDQueryText(directory.path(),
                  "SELECT max(end_date) > " + std::to_string(HDMarchTenth(47).timeIntervalSinceReferenceDate())
                      + " FROM samples"),
        "1|\n");
}
