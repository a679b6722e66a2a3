/*
 * Fills a health profile directory with made-up but repeatable data for one demo person, day by
 * day up to a chosen end. HDGenerator draws the samples of a day from seeded random numbers,
 * queues them by source and saves them through one health store per source before the next day
 * begins. After the last day come the apps' permissions, the person's characteristics and the
 * Medical ID, which use documents and a weight remembered from the days. The sync state is written
 * last, straight into the profile's databases. The order of the random draws decides the values of
 * a seed, so a draw added or removed changes what follows it.
 */
#include "HDDemoDataGenerator.h"

#include "BSCalendar.h"
#include "BSTimeZone.h"
#include "JMDatabaseConnection.h"
#include "JMHealthProfile.h"
#include "QSCDADocumentSample.h"
#include "QSCategorySample.h"
#include "QSCharacteristics.h"
#include "QSCorrelation.h"
#include "QSHealthStore.h"
#include "QSMetadata.h"
#include "QSQuantitySample.h"
#include "QSWorkout.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <tuple>
#include <vector>

namespace {

// Used only to date the sync store. The days of the samples come from the calendar, because a day
// with a clock change is not 86400 seconds long.
constexpr double HDDay = 86400.0;
constexpr double HDHour = 3600.0;

// A seeded generator whose numbers do not depend on the standard library's distributions.
class HDRandom {
public:
    explicit HDRandom(uint64_t seed)
        : _engine(seed)
    {
    }
    // Keeps the top 53 bits of the draw, as many as a double holds exactly, and scales them by
    // 2^-53. The result is at least 0 and below 1.
    double uniform() { return static_cast<double>(_engine() >> 11) * 0x1.0p-53; }
    double between(double low, double high) { return low + (high - low) * uniform(); }
    // Both ends are included: integer(0, 3) multiplies by 4 and cuts the fraction off, so 0.99
    // gives 3.96 and then 3. Because uniform() stays below 1, 4 does not come out.
    int64_t integer(int64_t low, int64_t high)
    {
        return low + static_cast<int64_t>(uniform() * static_cast<double>(high - low + 1));
    }
    // Takes one draw whatever the probability is. Chance 0 is false each time and chance 1 is true
    // each time, since uniform() is below 1.
    bool chance(double probability) { return uniform() < probability; }
    // Roughly normal (sum of uniforms), good enough for vital signs.
    double around(double mean, double spread)
    {
        // Six uniforms have a mean of 3 and a variance of 6/12, so their standard deviation is
        // 0.7071; dividing by it makes `spread` the standard deviation of the result. The values
        // are also bounded, at about 4.24 spreads from the mean: around(36.7, 0.2) stays between
        // roughly 35.85 and 37.55.
        double sum = 0;
        for (int i = 0; i < 6; ++i) {
            sum += uniform();
        }
        return mean + (sum - 3.0) * spread / 0.7071;
    }
    // Takes one engine draw per byte and keeps its low eight bits. UUIDs come from the same
    // sequence as the values, so making one more object shifts all the numbers drawn after it.
    BSUUID uuid()
    {
        BSUUID::Bytes bytes{};
        for (auto& byte : bytes) {
            byte = static_cast<uint8_t>(_engine() & 0xff);
        }
        bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40); // version 4
        bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
        return BSUUID(bytes);
    }

private:
    // The standard fixes the output of this engine for a given seed, which is what lets one seed
    // give the same numbers on different platforms.
    std::mt19937_64 _engine;
};

// Who writes a sample and, where there is one, the hardware that measured it. Apps that only take
// typed entries have no device.
struct HDSource {
    QSSource source;
    std::optional<QSDevice> device;
};

// What an app asked to write and read, and what the person allowed.
struct HDAppAccess {
    // Key into the generator's source table, not a bundle identifier.
    const char* source;
    std::vector<QSObjectTypeRef> share;
    std::vector<QSObjectTypeRef> read;
    // The part of `read` that the person refuses. There is no such list for sharing: what an app
    // asks to write is granted.
    std::vector<QSObjectTypeRef> deniedReading;
};

QSObjectTypeRef HDQuantityType(const char* identifier) { return QSObjectType::quantityTypeForIdentifier(identifier); }

QSObjectTypeRef HDCharacteristicType(const char* identifier)
{
    return QSObjectType::characteristicTypeForIdentifier(identifier);
}

QSObjectTypeRef HDCategoryType(const char* identifier) { return QSObjectType::categoryTypeForIdentifier(identifier); }

// One clinical document of the demo: who wrote it, when (days before the last day) and what
// its sections say. Each section's lines become a list, "a | b" lines a two-column table.
struct HDDemoDocument {
    // Key of the source that the document is saved under; it has to be one of those that flush()
    // walks through.
    const char* source;
    // 0 is the last day. With 30 days written, 9 falls on day index 20, while a document of 40
    // days before matches no day and is left out.
    int64_t daysBeforeEnd;
    // Also the key by which the permissions find the stored document again, so titles must be
    // unique and the same in both places.
    const char* title;
    const char* code; // LOINC document type
    // Given name, then family name; the XML puts the title Dr in front.
    const char* author[2];
    const char* custodian;
    // Section title and its lines. A section needs at least one line, because the first one is
    // read to choose the layout.
    std::vector<std::pair<const char*, std::vector<const char*>>> sections;
};

const std::vector<HDDemoDocument>& HDDemoDocuments()
{
    // Built at the first call and kept, so the reference returned stays valid for the rest of the
    // run.
    static const std::vector<HDDemoDocument> documents = {
        {"clinic", 9, "Laboratory Results", "11502-2", {"Priya", "Raman"}, "Northgate Medical Laboratory",
            {{"Results",
                 {"Haemoglobin | 13.8 g/dL", "White cell count | 6.1 x10^9/L", "Platelets | 254 x10^9/L",
                     "HbA1c | 34 mmol/mol", "Total cholesterol | 4.6 mmol/L", "HDL cholesterol | 1.7 mmol/L"}},
                {"Comments", {"All values within the reference ranges.", "No follow-up needed."}}}},
        {"zovida", 40, "Visit Summary", "34133-9", {"Jo", "Carter"}, "North Clinic",
            {{"Reason for Visit", {"Persistent cough for two weeks after a cold."}},
                {"Vital Signs",
                    {"Blood pressure | 118/76 mmHg", "Heart rate | 68 /min", "Temperature | 36.9 C",
                        "Oxygen saturation | 98 %"}},
                {"Assessment", {"Post-viral cough; mild asthma well controlled.", "Chest clear on examination."}},
                {"Plan",
                    {"Continue salbutamol inhaler as needed.", "Return if the cough lasts beyond four more weeks."}}}},
        {"zovida", 120, "Immunization Record", "11369-6", {"Sam", "Okafor"}, "Riverside Health Centre",
            {{"Immunizations",
                 {"Influenza (inactivated) | given, left arm", "Tetanus, diphtheria (Td) | booster",
                     "COVID-19 mRNA | booster"}},
                {"Allergies", {"Penicillin: rash (moderate)"}}}},
        {"zovida", 200, "Discharge Summary", "18842-5", {"Lena", "Fischer"}, "St Anne's Hospital",
            {{"Hospital Course",
                 {"Admitted for an uncomplicated laparoscopic appendectomy.",
                     "Recovered well; discharged on day two."}},
                {"Discharge Medications",
                    {"Paracetamol | 1 g up to four times a day", "Ibuprofen | 400 mg with food, as needed"}},
                {"Instructions", {"No heavy lifting for two weeks.", "Wound check at the clinic in ten days."}}}},
        {"zovida", 320, "Annual Physical Examination", "34117-2", {"Jo", "Carter"}, "North Clinic",
            {{"History", {"Mild asthma since childhood.", "Non-smoker; runs three times a week."}},
                {"Vital Signs", {"Height | 176 cm", "Weight | 74 kg", "Blood pressure | 121/78 mmHg"}},
                {"Assessment", {"Healthy adult; no new concerns."}}}},
    };
    return documents;
}

// Replaces the three characters that matter in element text. Quotes pass through unchanged, so the
// result is meant for text between tags and not for attribute values. Bytes of multi-byte UTF-8
// characters are not touched, since none of them equals one of the three.
std::string HDEscapeXML(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// An HL7 CDA R2 document for the demo person, effective at `date` (UTC).
std::string HDClinicalDocumentXML(const HDDemoDocument& document, BSDate date, const BSUUID& identifier)
{
    // Fourteen digits, the five characters of the offset and the terminator take 20 bytes. The
    // offset is a fixed +0000, which is right only because the time is broken down with gmtime_r
    // and not in local time: 11:30 in a zone one hour ahead is written as 103000+0000.
    char effective[32];
    const auto seconds = static_cast<time_t>(date.timeIntervalSince1970());
    struct tm utc { };
    gmtime_r(&seconds, &utc);
    std::strftime(effective, sizeof effective, "%Y%m%d%H%M%S+0000", &utc);
    // The person's name, sex and birth date here repeat what writeProfile() stores and have to
    // change together with it. The code and the author's names go in without escaping, so the
    // document table must keep them free of XML's special characters. The same time serves as the
    // document's effective time and as the author's.
    std::string xml
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<ClinicalDocument xmlns=\"urn:hl7-org:v3\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
          "  <realmCode code=\"GB\"/>\n"
          "  <typeId root=\"2.16.840.1.113883.1.3\" extension=\"POCD_HD000040\"/>\n"
          "  <templateId root=\"2.16.840.1.113883.10.20.22.1.1\"/>\n"
          "  <id root=\""
        + identifier.UUIDString() + "\"/>\n  <code code=\"" + document.code
        + "\" codeSystem=\"2.16.840.1.113883.6.1\" codeSystemName=\"LOINC\"/>\n  <title>" + HDEscapeXML(document.title)
        + "</title>\n  <effectiveTime value=\"" + effective
        + "\"/>\n  <confidentialityCode code=\"N\" codeSystem=\"2.16.840.1.113883.5.25\"/>\n  <languageCode "
          "code=\"en-GB\"/>\n"
          "  <recordTarget>\n    <patientRole>\n      <id extension=\"943 476 5919\" "
          "root=\"2.16.840.1.113883.2.1.4.1\"/>\n"
          "      <addr><streetAddressLine>12 Harbour Lane</streetAddressLine><city>Bristol</city><postalCode>BS1 "
          "4DJ</postalCode></addr>\n"
          "      <patient>\n        <name><given>Alex</given><family>Morgan</family></name>\n"
          "        <administrativeGenderCode code=\"F\" codeSystem=\"2.16.840.1.113883.5.1\"/>\n"
          "        <birthTime value=\"19880514\"/>\n      </patient>\n    </patientRole>\n  </recordTarget>\n"
          "  <author>\n    <time value=\""
        + effective
        + "\"/>\n    <assignedAuthor>\n      <id root=\"2.16.840.1.113883.4.6\"/>\n      "
          "<assignedPerson><name><prefix>Dr</prefix><given>"
        + document.author[0] + "</given><family>" + document.author[1]
        + "</family></name></assignedPerson>\n    </assignedAuthor>\n  </author>\n"
          "  <custodian>\n    <assignedCustodian>\n      <representedCustodianOrganization>\n        <id "
          "root=\"2.16.840.1.113883.19.5\"/>\n"
          "        <name>"
        + HDEscapeXML(document.custodian)
        + "</name>\n      </representedCustodianOrganization>\n    </assignedCustodian>\n  </custodian>\n"
          "  <component>\n    <structuredBody>\n";
    for (const auto& [title, lines] : document.sections) {
        xml += "      <component>\n        <section>\n          <title>" + HDEscapeXML(title)
            + "</title>\n          <text>\n";
        // The first line decides for the whole section, so a section is either all table or all
        // plain lines.
        const bool table = std::string(lines.front()).find(" | ") != std::string::npos;
        if (table) {
            xml += "            <table border=\"1\">\n              <tbody>\n";
            for (const std::string line : lines) {
                const size_t bar = line.find(" | ");
                // Each line of a table section must hold the separator, because both cells are cut
                // at its position. In "HbA1c | 34 mmol/mol" it is found at 5: the first cell is
                // the five characters before it, the second starts at 5 + 3 = 8.
                xml += "                <tr><td>" + HDEscapeXML(line.substr(0, bar)) + "</td><td>"
                    + HDEscapeXML(line.substr(bar + 3)) + "</td></tr>\n";
            }
            xml += "              </tbody>\n            </table>\n";
        } else if (lines.size() == 1) {
            xml += "            <paragraph>" + HDEscapeXML(lines.front()) + "</paragraph>\n";
        } else {
            xml += "            <list>\n";
            for (const std::string line : lines) {
                xml += "              <item>" + HDEscapeXML(line) + "</item>\n";
            }
            xml += "            </list>\n";
        }
        xml += "          </text>\n        </section>\n      </component>\n";
    }
    xml += "    </structuredBody>\n  </component>\n</ClinicalDocument>\n";
    return xml;
}

// Holds the state of one run: the two random generators, the objects queued for the current day
// and what later steps need from earlier ones. The generate methods only draw and queue; flush()
// and the write methods are the ones that save. They all share _random, so even their order of
// calls is part of what a seed means.
class HDGenerator {
public:
    // Members are initialised in the order they are declared, not in the order listed here. _zone
    // is taken from _calendar, so _calendar has to stay declared above it.
    HDGenerator(const HDDemoDataOptions& options)
        : _options(options)
        , _random(options.seed)
        , _exerciseRandom(options.seed ^ 0xe8e5c15eULL)
        , _end(options.endDate.timeIntervalSinceReferenceDate())
        , _calendar(BSCalendar::currentCalendar())
        , _zone(_calendar.timeZone())
    {
        auto makeSource = [](const char* name, const char* bundle, bool application, bool localDevice, bool watch,
                              const char* product) {
            QSSource source(name, bundle);
            source._setIsApplication(application);
            source._setIsLocalDevice(localDevice);
            source._setIsVornikWatch(watch);
            source._setProductType(product);
            // True for the apps that do not belong to this device. The phone and the watch are not
            // applications and Zovida is local, so these three need no entry in
            // writeAuthorizations().
            source._setRequiresAuthorization(application && !localDevice);
            return source;
        };
        auto device = [](const char* name, const char* manufacturer, const char* model, const char* hardware,
                          const char* software) {
            return QSDevice(std::string(name), std::string(manufacturer), std::string(model), std::string(hardware),
                std::nullopt, std::string(software), std::nullopt, std::nullopt);
        };
        // The short keys name a source everywhere below: in the queues, the stores, the documents
        // and the permissions. Looking up an unknown key with [] would quietly add an empty
        // source, so a new key has to be entered here first.
        _sources["phone"] = {makeSource("Alex's Phone", "com.vornik.health.phone", false, true, false, "Phone9,1"),
            device("Phone", "Vornik", "Phone", "Phone9,1", "11.2")};
        _sources["watch"] = {makeSource("Alex's Watch", "com.vornik.health.watch", false, false, true, "Watch2,3"),
            device("Watch", "Vornik", "Watch", "Watch2,3", "4.2")};
        _sources["zovida"] = {makeSource("Zovida", "com.vornik.Zovida", true, true, false, ""), std::nullopt};
        _sources["run"] = {makeSource("RunTracker", "com.example.runtracker", true, false, false, ""),
            device("Heart Rate Strap", "Pulsewise", "PW-1", "3", "1.2")};
        _sources["food"] = {makeSource("FoodLog", "com.example.foodlog", true, false, false, ""), std::nullopt};
        _sources["cycle"] = {makeSource("CycleCare", "com.example.cyclecare", true, false, false, ""), std::nullopt};
        _sources["scale"] = {makeSource("SmartScale", "com.example.smartscale", true, false, false, ""),
            device("Body Scale", "Scalewise", "BS-200", "2", "1.4.0")};
        _sources["clinic"]
            = {makeSource("ClinicPortal", "com.example.clinicportal", true, false, false, ""), std::nullopt};
        _sources["notes"] = {makeSource("CareNotes", "com.example.carenotes", true, false, false, ""), std::nullopt};
        // Kept apart from the source table because the scale app has two devices and a source
        // entry has room for one.
        _cuff = device("Cuff", "Scalewise", "BP-7", "1", "2.0");
        // One store per source, all on the same profile directory. Each is told its source once,
        // here, so flush() only has to pick the right store for a queue.
        for (const auto& [key, source] : _sources) {
            auto store = std::make_shared<QSHealthStore>(options.profileDirectory);
            store->_setSource(source.source);
            _stores[key] = store;
        }
    }

    // Stops at the first failure and returns false; days saved before that stay in the profile.
    // With zero days the loop is skipped, and the permissions and the profile are still written.
    [[nodiscard]] bool run(const std::function<void(int64_t, int64_t)>& progress, BSErrorRef* error)
    {
        // Each day's midnight in that day's own offset from GMT, so that a day on the other side
        // of a daylight-saving change keeps its local hours. The last day is the one the end falls
        // in; an end at midnight closes the day before.
        const BSDate lastNoon = *_calendar.dateBySettingHour(12, 0, 0, BSDate(_end - 1));
        // Day 0 is the oldest and days - 1 the last: with 30 days, day 0 lies 29 calendar days
        // before the last noon. Stepping from noon to noon and then going back to the start of the
        // day keeps clear of clock changes around midnight. An index equal to the number of days
        // is valid too and gives the midnight that closes the last day.
        auto midnightOfDay = [&](int64_t day) {
            const auto noon = _calendar.dateByAddingUnit(BSCalendarUnitDay, day - (_options.days - 1), lastNoon);
            return _calendar.startOfDayForDate(*noon).timeIntervalSinceReferenceDate();
        };
        _bodyMass = _random.around(74, 3);
        // Rounded to 0.1 kg, as the scale writes it, and used as the Medical ID's weight if no
        // scale reading gets written at all.
        _weighedBodyMass = std::round(_bodyMass * 10) / 10;
        // Where in the 28-day cycle the first day falls.
        _cycleStartDay = _random.integer(0, 27);
        double midnight = midnightOfDay(0);
        for (int64_t day = 0; day < _options.days; ++day) {
            // The true end of the day, 23 or 25 hours on when the clocks change. Adding 24 hours
            // instead would shift the following days.
            const double nextMidnight = midnightOfDay(day + 1);
            // Height is written once, at nine on the first day. A draw of 1.7634 m becomes 176
            // whole centimetres and then 1.76.
            if (day == 0) {
                // Typed in whole centimetres, as a person knows their height.
                add("zovida",
                    quantity(QSQuantityTypeIdentifierHeight, std::round(_random.around(1.76, 0.01) * 100) / 100, "m",
                        at(midnight, 9), at(midnight, 9), userEntered()));
            }
            generateActivity(midnight, nextMidnight);
            generateVitals(midnight, nextMidnight, day);
            generateSleep(midnight);
            generateCycle(midnight, nextMidnight, day);
            generateNutrition(midnight);
            // A workout every third day, with the seed choosing which: seed 7 leaves 1, so days 1,
            // 4, 7 and so on.
            if (day % 3 == (static_cast<int64_t>(_options.seed) % 3)) {
                generateWorkout(midnight);
            }
            // Turns the distance from the end into a day index. With 30 days and a document 9 days
            // before the end, it matches when day is 30 - 1 - 9 = 20, and the document is dated
            // 11:30 that day.
            for (const auto& document : HDDemoDocuments()) {
                if (document.daysBeforeEnd == _options.days - 1 - day) {
                    generateDocument(document, at(midnight, 11.5));
                }
            }
            if (_random.chance(0.4)) {
                const double start = at(midnight, _random.between(7, 21));
                add("zovida",
                    category(QSCategoryTypeIdentifierMindfulSession, 0, start, start + _random.integer(5, 20) * 60.0));
            }
            // Saving each day before the next keeps only one day of objects in memory, and
            // progress is reported only for days that are really stored.
            if (!flush(error)) {
                return false;
            }
            // The callback may be empty; HDGenerateDemoDataOrAbort() passes none.
            if (progress) {
                progress(day + 1, _options.days);
            }
            midnight = nextMidnight;
        }
        // Both need the finished loop: the permissions look up the documents stored by it, and the
        // profile uses the last weight from the scale. If the permissions fail, the profile is not
        // written.
        return writeAuthorizations(error) && writeProfile(error);
    }

private:
    BSValue userEntered() { return BSValue::dictionary({{QSMetadataKeyWasUserEntered, true}}); }

    // The moment `hours` after midnight on that day's clock: across a daylight-saving change
    // seven o'clock is still seven o'clock.
    double at(double midnight, double hours) const
    {
        // The guess counts real seconds from midnight; the difference of the two offsets then
        // corrects it. If the clocks go forward one hour at 01:00, seven hours after midnight is
        // 08:00 local time, the offsets differ by -3600, and the result is 07:00. Negative hours
        // give the evening before, which generateSleep() relies on.
        const double guess = midnight + hours * HDHour;
        return guess
            + static_cast<double>(
                _zone.secondsFromGMTForDate(BSDate(midnight)) - _zone.secondsFromGMTForDate(BSDate(guess)));
    }

    // Sets the UUID on the object itself and hands the same pointer back, so it can wrap a factory
    // call. It must be called once per object: each call takes a full UUID's worth of draws from
    // _random.
    template <class T> std::shared_ptr<T> withUUID(std::shared_ptr<T> object)
    {
        object->_setUUID(_random.uuid());
        return object;
    }

    // Start and end are seconds since the reference date, like each time in this class. The UUID
    // is drawn here, when the sample is made and not when it is added, so a sample that add()
    // later turns down leaves the sequence as it would have been.
    QSSampleRef quantity(const char* identifier, double value, const char* unit, double start, double end,
        BSValue metadata = BSValue(), const std::optional<QSDevice>& device = std::nullopt)
    {
        return withUUID(QSQuantitySample::quantitySampleWithType(QSObjectType::quantityTypeForIdentifier(identifier),
            QSQuantity(QSUnit::unitFromString(unit), value), BSDate(start), BSDate(end), device, std::move(metadata)));
    }

    QSSampleRef category(const char* identifier, int64_t value, double start, double end, BSValue metadata = BSValue(),
        const std::optional<QSDevice>& device = std::nullopt)
    {
        return withUUID(QSCategorySample::categorySampleWithType(QSObjectType::categoryTypeForIdentifier(identifier),
            value, BSDate(start), BSDate(end), device, std::move(metadata)));
    }

    // Only what has happened by the end is written: a sample that ends later (a step hour under
    // way, tonight's meal) is left out. Every random draw is made all the same, so the days
    // before keep their samples whatever the hour of the end.
    bool add(const std::string& source, QSObjectRef object)
    {
        // Only samples have an end to check; other objects would be queued without a test. A
        // sample that ends exactly at the end is kept.
        const auto* sample = dynamic_cast<const QSSample*>(object.get());
        if (sample && sample->endDate().timeIntervalSinceReferenceDate() > _end) {
            return false;
        }
        // Queued here and saved by flush() at the close of the day. The true returned means
        // queued, and callers that remember a sample for later depend on it.
        _pending[source].push_back(std::move(object));
        return true;
    }

    // A clinical document as the import keeps it: start and end at the moment it came in.
    void generateDocument(const HDDemoDocument& document, double when)
    {
        // Identifies the document inside its XML. The sample gets a second, different UUID further
        // down.
        const BSUUID identifier = _random.uuid();
        const std::string xml = HDClinicalDocumentXML(document, BSDate(when), identifier);
        BSErrorRef invalid;
        auto sample = QSCDADocumentSample::CDADocumentSampleWithData(
            BSData(xml.begin(), xml.end()), BSDate(when), BSDate(when), BSValue(), &invalid);
        // A document that does not parse is reported and left out, and the run goes on. The reason
        // goes to stderr because this method has no error to return.
        if (!sample) {
            std::fprintf(stderr, "health-demo-data: demo document \"%s\" is not valid: %s\n", document.title,
                invalid ? invalid->localizedDescription().c_str() : "");
            return;
        }
        withUUID(sample);
        // Remembered only when it was really queued, so writeDocumentAccess() does not set
        // permissions for a document that lies after the end.
        if (add(document.source, sample)) {
            _documents[document.title] = sample;
        }
    }

    // Steps, distance and active energy of one stretch of walking, as one device counted them.
    void addWalking(const std::string& source, double steps, double start, double end, double energyPerStep)
    {
        // An empty device is fine here and means a sample without one.
        const auto& device = _sources[source].device;
        add(source,
            quantity(QSQuantityTypeIdentifierStepCount, std::round(steps), "count", start, end, BSValue(), device));
        // A step is 0.7 to 0.8 m long, drawn once per stretch. For 500 steps at 0.75 that makes
        // 375 m, and at 0.04 kcal a step plus a draw of 2 the energy below comes to 22 kcal.
        add(source,
            quantity(QSQuantityTypeIdentifierDistanceWalkingRunning, std::round(steps * _random.between(0.7, 0.8)), "m",
                start, end, BSValue(), device));
        add(source,
            quantity(QSQuantityTypeIdentifierActiveEnergyBurned,
                std::round(steps * energyPerStep + _random.between(1, 4)), "kcal", start, end, BSValue(), device));
    }

    // The phone counts whole hours from 07:00 to 22:00 except where it lay on a desk; the watch,
    // worn from about 07:30 to 21:30 but for an hour on the charger some days, counts half hours
    // a few minutes off the phone's. Where both are carried they overlap and count the same
    // steps (the watch a little more).
    void generateActivity(double midnight, double nextMidnight)
    {
        // One factor for the whole day, so that quiet and busy days differ and not just hours.
        const double activeness = _random.between(0.6, 1.4);
        // On three days in ten, an hour from 12 to 18 that the watch spends on its charger. The -1
        // matches no hour and means that it is worn all day.
        const int charging = _random.chance(0.3) ? static_cast<int>(_random.integer(12, 18)) : -1;
        for (int hour = 7; hour < 22; ++hour) {
            // The floor is needed because the draw can go below zero: 550 - 4.24 * 250 is about
            // -510. No hour has fewer than 40 steps before the devices' own factors.
            const double walked = std::max(40.0, _random.around(550, 250) * activeness);
            // Possible only from 9 to 20, so the hours 7, 8 and 21 have a phone count each day.
            // For these three hours the chance is not drawn at all, because && stops early.
            const bool phoneOnDesk = hour > 8 && hour < 21 && _random.chance(0.12);
            if (!phoneOnDesk) {
                // Both devices start from the same `walked`, which makes their overlap believable.
                // For 600 steps the phone counts 528 to 570, and the watch 285 to 315 in each half
                // hour.
                addWalking(
                    "phone", walked * _random.between(0.88, 0.95), at(midnight, hour), at(midnight, hour + 1), 0.04);
                if (_random.chance(0.25)) {
                    add("phone",
                        quantity(QSQuantityTypeIdentifierFlightsClimbed, static_cast<double>(_random.integer(1, 4)),
                            "count", at(midnight, hour), at(midnight, hour + 1), BSValue(), _sources["phone"].device));
                }
            }
            // Also skips the stand hour below: a watch on its charger cannot tell whether anyone
            // stood.
            if (hour == charging) {
                continue;
            }
            for (int half = 0; half < 2; ++half) {
                if ((hour == 7 && half == 0) || (hour == 21 && half == 1)) {
                    continue; // not worn yet, or taken off
                }
                // Starts 1.2 to 4.8 minutes into the half hour and lasts 24 to 29 minutes, so its
                // edges do not line up with the phone's whole hours.
                const double start = at(midnight, hour + 0.5 * half + _random.between(0.02, 0.08));
                const double end = start + _random.between(24, 29) * 60;
                addWalking("watch", walked / 2 * _random.between(0.95, 1.05), start, end, 0.045);
            }
            if (_random.chance(0.8)) {
                add("watch",
                    category(QSCategoryTypeIdentifierVornikStandHour, QSCategoryValueVornikStandHourStood,
                        at(midnight, hour), at(midnight, hour + 1), BSValue(), _sources["watch"].device));
            }
        }
        // The day's resting energy: today's so far, ending at the end.
        const double basal = _random.around(1650, 40);
        // Cutting the sample at the end lets it pass add() on the last day too. Its energy shrinks
        // by the same share: a basal value of 1650 kcal with an end at noon of a 24-hour day gives
        // 825. Dividing by the day's real length keeps the full amount on days of 23 or 25 hours.
        const double until = std::min(nextMidnight, _end);
        add("watch",
            quantity(QSQuantityTypeIdentifierBasalEnergyBurned, basal * (until - midnight) / (nextMidnight - midnight),
                "kcal", midnight, until, BSValue(), _sources["watch"].device));
        // Most days a brisk walk that the watch counts as exercise.
        if (_exerciseRandom.chance(0.75)) {
            // Draws only from the second generator, including the chance above and the UUID in
            // addExercise().
            const double start = at(midnight, _exerciseRandom.between(7.5, 20));
            addExercise(start, start + static_cast<double>(_exerciseRandom.integer(8, 30)) * 60);
        }
    }

    // Exercise minutes of the watch over [start, end), one sample a stretch.
    void addExercise(double start, double end)
    {
        // Built by hand rather than through quantity(), which would take the UUID from _random and
        // so shift the other samples. The minutes are rounded while start and end stay exact: 41.7
        // minutes is stored as 42.
        auto sample = QSQuantitySample::quantitySampleWithType(
            QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierVornikExerciseTime),
            QSQuantity(QSUnit::unitFromString("min"), std::round((end - start) / 60)), BSDate(start), BSDate(end),
            _sources["watch"].device, BSValue());
        sample->_setUUID(_exerciseRandom.uuid());
        add("watch", sample);
    }

    // Draws three UUIDs, in the order systolic, diastolic, pair. Only the pair is returned and
    // queued; the two readings travel inside it. The bounds of around() keep the pressures in
    // order: systolic is at least 97 and diastolic at most 96.
    QSObjectRef bloodPressure(double when, const std::optional<QSDevice>& device, const BSValue& metadata)
    {
        auto systolic = quantity(QSQuantityTypeIdentifierBloodPressureSystolic, std::round(_random.around(122, 6)),
            "mmHg", when, when, metadata, device);
        auto diastolic = quantity(QSQuantityTypeIdentifierBloodPressureDiastolic, std::round(_random.around(79, 4)),
            "mmHg", when, when, metadata, device);
        return withUUID(QSCorrelation::correlationWithType(
            QSObjectType::correlationTypeForIdentifier(QSCorrelationTypeIdentifierBloodPressure), BSDate(when),
            BSDate(when), {systolic, diastolic}, device, metadata));
    }

    // Heart rate from the watch; weight and blood pressure from the scale app (its scale and
    // cuff) and now and then by hand.
    void generateVitals(double midnight, double nextMidnight, int64_t day)
    {
        const auto& watch = _sources["watch"].device;
        // Steps through real half hours, so a normal day has 48 readings and a day with a clock
        // change 46 or 50. The shift of up to ten minutes is shorter than a step, which keeps the
        // readings in order and inside their day.
        for (double t = midnight; t < nextMidnight; t += 30 * 60) {
            // Lower before seven o'clock by the clock, for the hours asleep.
            const double base = t < at(midnight, 7) ? 56 : 72;
            const double when = t + _random.between(0, 600);
            add("watch",
                quantity(QSQuantityTypeIdentifierHeartRate, std::round(_random.around(base, 4)), "count/min", when,
                    when, BSValue(), watch));
        }
        add("watch",
            quantity(QSQuantityTypeIdentifierRestingHeartRate, std::round(_random.around(58, 2)), "count/min",
                at(midnight, 8), at(midnight, 8), BSValue(), watch));
        // Four days in five have a reading from the cuff. Of the rest, half have one typed in by
        // hand in the evening, so about one day in ten has none.
        if (_random.chance(0.8)) {
            add("scale", bloodPressure(at(midnight, _random.between(7, 8.5)), _cuff, BSValue()));
        } else if (_random.chance(0.5)) {
            add("zovida", bloodPressure(at(midnight, _random.between(18, 21)), std::nullopt, userEntered()));
        }
        // Once a week, starting with the first day. The weight wanders by -0.4 to 0.3 kg each
        // time, so it falls by 0.05 kg a week on average.
        if (day % 7 == 0) {
            _bodyMass += _random.between(-0.4, 0.3);
            const double weighed = at(midnight, 7.2);
            const auto& scale = _sources["scale"].device;
            if (add("scale",
                    quantity(QSQuantityTypeIdentifierBodyMass, std::round(_bodyMass * 10) / 10, "kg", weighed, weighed,
                        BSValue(), scale))) {
                // Follows only readings that were written, so the Medical ID does not show a
                // weight from after the end.
                _weighedBodyMass = std::round(_bodyMass * 10) / 10;
            }
            // A fraction of one: the percent unit's 1 is 100 %.
            add("scale",
                quantity(QSQuantityTypeIdentifierBodyFatPercentage, std::round(_random.around(19, 0.6) * 10) / 1000,
                    "%", weighed, weighed, BSValue(), scale));
        } else if (day % 7 == 3 && _random.chance(0.5)) {
            // In the middle of the week, sometimes an evening weight typed by hand, 0.2 to 0.9 kg
            // above the morning weight. It changes neither the running weight nor the one kept for
            // the Medical ID.
            const double weighed = at(midnight, _random.between(19, 22));
            add("zovida",
                quantity(QSQuantityTypeIdentifierBodyMass,
                    std::round((_bodyMass + _random.between(0.2, 0.9)) * 10) / 10, "kg", weighed, weighed,
                    userEntered()));
        }
        if (_random.chance(0.1)) {
            const double measured = at(midnight, _random.between(8, 20));
            add("zovida",
                quantity(QSQuantityTypeIdentifierBodyTemperature, std::round(_random.around(36.7, 0.2) * 10) / 10,
                    "degC", measured, measured, userEntered()));
        }
    }

    // The night that ends this morning, as the watch saw it. The watch writes a night when the
    // person gets up: a night still under way at the end is not written at all.
    void generateSleep(double midnight)
    {
        const auto& watch = _sources["watch"].device;
        // Between 22:30 and 23:30 of the evening before, so the first night begins before the
        // first day does.
        const double bed = at(midnight, -_random.between(0.5, 1.5));
        const double rise = at(midnight, _random.between(6.3, 6.9));
        // The time in bed covers the whole night; the asleep and awake stretches that follow lie
        // within it.
        std::vector<QSObjectRef> night = {category(
            QSCategoryTypeIdentifierSleepAnalysis, QSCategoryValueSleepAnalysisInBed, bed, rise, BSValue(), watch)};
        double t = bed + _random.between(5, 25) * 60;
        // No new sleep begins in the last 20 minutes before getting up, which avoids tiny
        // stretches at the end of the night.
        while (t < rise - 20 * 60) {
            // Cut off at the time of getting up, so that sleep does not outlast the time in bed.
            const double length = std::min(rise - t, _random.between(1.2, 3.0) * HDHour);
            night.push_back(category(QSCategoryTypeIdentifierSleepAnalysis, QSCategoryValueSleepAnalysisAsleep, t,
                t + length, BSValue(), watch));
            t += length;
            // Waking lasts at most 15 minutes and is added only when more than 20 are left, so it
            // ends before the person gets up. With 26 minutes left, 15 awake leave 11, and the
            // loop then stops.
            if (t < rise - 20 * 60) {
                const double awake = _random.between(3, 15) * 60;
                night.push_back(category(QSCategoryTypeIdentifierSleepAnalysis, QSCategoryValueSleepAnalysisAwake, t,
                    t + awake, BSValue(), watch));
                t += awake;
            }
        }
        // Decides for the night as a whole. With add() alone, the early stretches of an unfinished
        // night would be kept without the time in bed around them. The draws are already made by
        // now, so the numbers that follow do not depend on the outcome.
        if (rise <= _end) {
            for (auto& sample : night) {
                add("watch", std::move(sample));
            }
        }
    }

    void generateCycle(double midnight, double nextMidnight, int64_t day)
    {
        // With an offset of 20, day 0 is cycle day 20 and a new cycle starts on day 8, since 28 %
        // 28 is 0.
        const int64_t cycleDay = (day + _cycleStartDay) % 28;
        const double morning = at(midnight, 8);
        if (cycleDay < 5) {
            // Indexed by the cycle day, so the number of entries has to match the limit of 5 in
            // the test above.
            static const int64_t flows[] = {QSCategoryValueMenstrualFlowMedium, QSCategoryValueMenstrualFlowHeavy,
                QSCategoryValueMenstrualFlowMedium, QSCategoryValueMenstrualFlowLight,
                QSCategoryValueMenstrualFlowLight};
            // True on the first day of the cycle and false on the other four.
            BSValue metadata = BSValue::dictionary({{QSMetadataKeyMenstrualCycleStart, cycleDay == 0}});
            // Covers the day but is cut at the end, so that the last day's entry is not turned
            // down by add().
            add("cycle",
                category(QSCategoryTypeIdentifierMenstrualFlow, flows[cycleDay], midnight, std::min(nextMidnight, _end),
                    metadata));
        }
        // Tests on five days around the middle of the cycle, positive on day 13 only; the mucus
        // quality peaks on the same day.
        if (cycleDay >= 11 && cycleDay <= 15) {
            const int64_t result = cycleDay == 13 ? QSCategoryValueOvulationTestResultPositive
                                                  : QSCategoryValueOvulationTestResultNegative;
            add("cycle", category(QSCategoryTypeIdentifierOvulationTestResult, result, morning, morning));
            add("cycle",
                category(QSCategoryTypeIdentifierCervicalMucusQuality,
                    cycleDay == 13 ? QSCategoryValueCervicalMucusQualityEggWhite
                                   : QSCategoryValueCervicalMucusQualityCreamy,
                    morning, morning));
        }
        if (_random.chance(0.05)) {
            const double evening = at(midnight, 22);
            add("cycle",
                category(QSCategoryTypeIdentifierSexualActivity, QSCategoryValueNotApplicable, evening, evening,
                    BSValue::dictionary({{QSMetadataKeySexualActivityProtectionUsed, _random.chance(0.5)}})));
        }
    }

    void generateNutrition(double midnight)
    {
        const struct {
            double hour;
            double energy;
        } meals[] = {{7.5, 450}, {12.5, 700}, {19, 750}};
        auto food = QSObjectType::correlationTypeForIdentifier(QSCorrelationTypeIdentifierFood);
        for (const auto& meal : meals) {
            const double when = at(midnight, meal.hour + _random.between(-0.5, 0.5));
            const double energy = std::round(_random.around(meal.energy, 80));
            // Fixed shares of the energy: 600 kcal gives 30 g protein, 72 g carbohydrates and 21 g
            // fat, which at 4, 4 and 9 kcal a gram add up to 597. A braced list is evaluated from
            // left to right, so the UUIDs are drawn in this order; the same calls as function
            // arguments would have no fixed order.
            std::vector<QSSampleRef> parts = {
                quantity(QSQuantityTypeIdentifierDietaryEnergyConsumed, energy, "kcal", when, when),
                quantity(QSQuantityTypeIdentifierDietaryProtein, std::round(energy * 0.05), "g", when, when),
                quantity(QSQuantityTypeIdentifierDietaryCarbohydrates, std::round(energy * 0.12), "g", when, when),
                quantity(QSQuantityTypeIdentifierDietaryFatTotal, std::round(energy * 0.035), "g", when, when),
            };
            // Chosen by the planned hour and not the shifted one, so the half hour either way
            // cannot change the name.
            const char* name = meal.hour < 10 ? "Breakfast" : meal.hour < 15 ? "Lunch" : "Dinner";
            add("food",
                withUUID(QSCorrelation::correlationWithType(food, BSDate(when), BSDate(when), parts, std::nullopt,
                    BSValue::dictionary({{QSMetadataKeyFoodType, name}}))));
        }
        // One sample for the whole day's drinking. As it ends at 21:00, the last day has none if
        // the end comes earlier.
        add("food",
            quantity(QSQuantityTypeIdentifierDietaryWater, std::round(_random.around(1800, 200)), "mL",
                at(midnight, 12), at(midnight, 21)));
    }

    // A run or a ride of the running app, with its energy, distance and the heart rate of its
    // chest strap every five minutes.
    void generateWorkout(double midnight)
    {
        const bool cycling = _random.chance(0.3);
        const double start = at(midnight, _random.between(17, 19));
        const double minutes = _random.between(25, 55);
        const double end = start + minutes * 60;
        // Kilometres per minute: a ride goes at 21 to 27 km/h and a run at 9 to 11.4 km/h.
        const double kilometres
            = cycling ? minutes * _random.between(0.35, 0.45) : minutes * _random.between(0.15, 0.19);
        const double energy = minutes * (cycling ? 9.0 : 11.0);
        // minutes * 30 is half the length in seconds, so the pause comes halfway: 20 minutes into
        // a workout of 40. It lasts one minute.
        auto workout = withUUID(QSWorkout::workoutWithActivityType(
            cycling ? QSWorkoutActivityTypeCycling : QSWorkoutActivityTypeRunning, BSDate(start), BSDate(end),
            {{QSWorkoutEventTypePause, BSDate(start + minutes * 30)},
                {QSWorkoutEventTypeResume, BSDate(start + minutes * 30 + 60)}},
            QSQuantity(QSUnit::kilocalorieUnit(), energy), QSQuantity(QSUnit::meterUnit(), kilometres * 1000),
            std::nullopt, BSValue::dictionary({{QSMetadataKeyIndoorWorkout, false}})));
        // These stay out of the daily queue. They are kept with their workout, because flush() can
        // attach them only after the workout itself is saved.
        std::vector<QSSampleRef> samples = {
            quantity(QSQuantityTypeIdentifierActiveEnergyBurned, energy, "kcal", start, end),
            quantity(cycling ? QSQuantityTypeIdentifierDistanceCycling : QSQuantityTypeIdentifierDistanceWalkingRunning,
                kilometres * 1000, "m", start, end)};
        // The watch, worn on the run, counts it as exercise.
        addExercise(start, end);
        const auto& strap = _sources["run"].device;
        for (double t = start + 60; t < end; t += 5 * 60) {
            // Effort climbs over the first ten minutes and then stays at 1. The mean rate is 105
            // one minute in, 130 after six minutes and 150 from the third reading on, at eleven.
            const double effort = std::min(1.0, (t - start) / 600);
            samples.push_back(quantity(QSQuantityTypeIdentifierHeartRate,
                std::round(_random.around(100 + 50 * effort, 4)), "count/min", t, t, BSValue(), strap));
        }
        // The workout is kept with all its samples or not at all. The watch's exercise sample has
        // the same end and passes the same test in add(), so the two agree.
        if (end <= _end) {
            _workouts.push_back({workout, std::move(samples)});
        }
    }

    // Turns a store's asynchronous call into a blocking one. `start` must see to it that the
    // completion is called, otherwise this waits forever. The completion refers to local variables
    // here, which is why the method may not return before it has run, and why it must not be
    // called again later.
    [[nodiscard]] bool wait(const std::function<void(QSHealthStore::Completion)>& start, BSErrorRef* error)
    {
        std::mutex mutex;
        std::condition_variable condition;
        bool done = false;
        bool ok = false;
        start([&](bool success, const BSErrorRef& saveError) {
            // The result is set and the waiter notified under the lock, so the waiting thread
            // cannot return and destroy the mutex and the condition while they are still in use
            // here.
            std::lock_guard lock(mutex);
            ok = success;
            if (!success && error) {
                *error = saveError;
            }
            done = true;
            condition.notify_all();
        });
        std::unique_lock lock(mutex);
        // The test of `done` covers a completion that ran before the wait began, even inside
        // start() on this same thread, as well as wake-ups without a cause.
        condition.wait(lock, [&] { return done; });
        return ok;
    }

    [[nodiscard]] bool flush(BSErrorRef* error)
    {
        // A fixed order, so that the sources are first stored phone, watch, then the apps.
        for (const char* source : {"phone", "watch", "zovida", "scale", "run", "food", "cycle", "clinic", "notes"}) {
            // A queue whose key is not in the list above would not be saved, so a new source has
            // to be added there too.
            auto& objects = _pending[source];
            if (objects.empty()) {
                continue;
            }
            auto store = _stores[source];
            if (!wait([&](auto completion) { store->saveObjects(objects, completion); }, error)) {
                return false;
            }
            // Cleared only after the store has reported success. The store works on this very
            // vector while wait() blocks.
            objects.clear();
        }
        auto runStore = _stores["run"];
        // The workout is saved first because addSamples() ties the samples to it. If either step
        // fails, the list is left as it is and the run ends.
        for (auto& [workout, samples] : _workouts) {
            if (!wait([&](auto completion) { runStore->saveObjects({workout}, completion); }, error)
                || !wait([&](auto completion) { runStore->addSamples(samples, workout, completion); }, error)) {
                return false;
            }
        }
        _workouts.clear();
        return true;
    }

    // Waits for a store's answer to a question: the value it handed over, or nothing (with the
    // error) when it failed.
    template <class T>
    std::optional<T> fetch(
        const std::function<void(std::function<void(const T&, const BSErrorRef&)>)>& start, BSErrorRef* error)
    {
        // Lives here while wait() blocks, so the callback can fill it by reference. It stays empty
        // when the store reports an error.
        std::optional<T> result;
        const bool ok = wait(
            [&](QSHealthStore::Completion completion) {
                start([&, completion](const T& value, const BSErrorRef& fetchError) {
                    if (!fetchError) {
                        // Has to be stored before the completion is called, because the completion
                        // lets the waiting thread go on and read it.
                        result = value;
                    }
                    completion(!fetchError, fetchError);
                });
            },
            error);
        return ok ? result : std::nullopt;
    }

    // Each app asks through a store of its own, as it would; the person's answers are written by
    // the application's store, only where the person has not answered yet: over a profile filled
    // before, a switch turned since stays as it is.
    [[nodiscard]] bool writeAuthorizations(BSErrorRef* error)
    {
        // Each entry gives the source key, the types to write, the types to read and the reading
        // that is refused. Blood pressure is asked for as its two quantities rather than as the
        // pair. An app may ask for one type in both lists, as the running app does with heart
        // rate.
        const std::vector<HDAppAccess> apps = {
            {"run",
                {QSObjectType::workoutType(), HDQuantityType(QSQuantityTypeIdentifierActiveEnergyBurned),
                    HDQuantityType(QSQuantityTypeIdentifierDistanceWalkingRunning),
                    HDQuantityType(QSQuantityTypeIdentifierDistanceCycling),
                    HDQuantityType(QSQuantityTypeIdentifierHeartRate)},
                {HDQuantityType(QSQuantityTypeIdentifierHeartRate), HDQuantityType(QSQuantityTypeIdentifierStepCount),
                    HDQuantityType(QSQuantityTypeIdentifierBodyMass),
                    HDCharacteristicType(QSCharacteristicTypeIdentifierDateOfBirth),
                    HDCharacteristicType(QSCharacteristicTypeIdentifierBiologicalSex)},
                {}},
            {"scale",
                {HDQuantityType(QSQuantityTypeIdentifierBodyMass),
                    HDQuantityType(QSQuantityTypeIdentifierBodyFatPercentage),
                    HDQuantityType(QSQuantityTypeIdentifierBloodPressureSystolic),
                    HDQuantityType(QSQuantityTypeIdentifierBloodPressureDiastolic)},
                {HDQuantityType(QSQuantityTypeIdentifierHeight), HDQuantityType(QSQuantityTypeIdentifierBodyMass),
                    HDCharacteristicType(QSCharacteristicTypeIdentifierDateOfBirth),
                    HDCharacteristicType(QSCharacteristicTypeIdentifierBiologicalSex)},
                {HDCharacteristicType(QSCharacteristicTypeIdentifierBiologicalSex)}},
            {"food",
                {HDQuantityType(QSQuantityTypeIdentifierDietaryEnergyConsumed),
                    HDQuantityType(QSQuantityTypeIdentifierDietaryProtein),
                    HDQuantityType(QSQuantityTypeIdentifierDietaryCarbohydrates),
                    HDQuantityType(QSQuantityTypeIdentifierDietaryFatTotal),
                    HDQuantityType(QSQuantityTypeIdentifierDietaryWater)},
                {HDQuantityType(QSQuantityTypeIdentifierBodyMass),
                    HDQuantityType(QSQuantityTypeIdentifierActiveEnergyBurned)},
                {HDQuantityType(QSQuantityTypeIdentifierActiveEnergyBurned)}},
            {"cycle",
                {HDCategoryType(QSCategoryTypeIdentifierMenstrualFlow),
                    HDCategoryType(QSCategoryTypeIdentifierOvulationTestResult),
                    HDCategoryType(QSCategoryTypeIdentifierCervicalMucusQuality),
                    HDCategoryType(QSCategoryTypeIdentifierSexualActivity)},
                {HDCategoryType(QSCategoryTypeIdentifierMenstrualFlow)}, {}},
            {"clinic", {QSObjectType::documentTypeForIdentifier(QSDocumentTypeIdentifierCDA)},
                {QSObjectType::documentTypeForIdentifier(QSDocumentTypeIdentifierCDA)}, {}},
            {"notes", {}, {QSObjectType::documentTypeForIdentifier(QSDocumentTypeIdentifierCDA)}, {}},
        };
        // Speaks for the application and not for one of the apps: no source is set on it, and it
        // names the app by bundle identifier in each call.
        auto application = std::make_shared<QSHealthStore>(_options.profileDirectory);
        for (const auto& app : apps) {
            const QSSource& source = _sources[app.source].source;
            auto appStore = QSHealthStore::storeForApplicationWithBundleIdentifier(
                source.bundleIdentifier(), _options.profileDirectory);
            appStore->_setSource(source);
            if (!wait(
                    [&](auto completion) {
                        appStore->requestAuthorizationToShareTypes(app.share, app.read, completion);
                    },
                    error)) {
                return false;
            }
            // Compares type codes, so two references to the same type match even if they are
            // different objects.
            auto contains = [](const std::vector<QSObjectTypeRef>& types, const QSObjectTypeRef& type) {
                return std::any_of(
                    types.begin(), types.end(), [&](const auto& each) { return each->code() == type->code(); });
            };
            const auto records = fetch<QSHealthStore::AuthorizationRecordsByType>(
                [&](auto completion) {
                    application->allAuthorizationRecordsForBundleIdentifier(source.bundleIdentifier(), completion);
                },
                error);
            if (!records) {
                return false;
            }
            std::map<int64_t, int64_t> statuses;
            for (const auto& list : {app.share, app.read}) {
                for (const auto& type : list) {
                    const auto record = records->find(type->code());
                    // An answer already given is left out of the map and so stays untouched. Only
                    // types without a record, or with an undetermined one, get a status.
                    if (record != records->end()
                        && record->second.status != _QSInternalAuthorizationStatusNotDetermined) {
                        continue;
                    }
                    // Works out both rights at once from all the lists, so a type in both lists
                    // gets the same value twice. For the scale app, body mass becomes write and
                    // read, while biological sex, asked for but refused, becomes neither.
                    statuses[type->code()] = QSInternalAuthorizationStatusMake(
                        contains(app.share, type), contains(app.read, type) && !contains(app.deniedReading, type));
                }
            }
            // Empty when each type already has an answer, as on a second run over the same
            // profile; then there is nothing to write.
            if (!statuses.empty()
                && !wait(
                    [&](auto completion) {
                        application->setAuthorizationStatuses(statuses, source.bundleIdentifier(), completion);
                    },
                    error)) {
                return false;
            }
        }
        return writeDocumentAccess(*application, error);
    }

    // Which app may read which document, as the person chose for each one (a choice made before
    // is kept).
    [[nodiscard]] bool writeDocumentAccess(QSHealthStore& application, BSErrorRef* error)
    {
        const int64_t allowed = QSInternalAuthorizationStatusMake(false, true);
        const int64_t refused = QSInternalAuthorizationStatusMake(false, false);
        // The titles must match those of the demo documents exactly. A title that is not found is
        // skipped without a message.
        const std::vector<std::tuple<const char*, const char*, int64_t>> choices = {
            {"notes", "Laboratory Results", allowed},
            {"notes", "Visit Summary", allowed},
            {"clinic", "Visit Summary", refused},
            {"clinic", "Immunization Record", allowed},
            {"notes", "Discharge Summary", refused},
        };
        for (const auto& [app, title, status] : choices) {
            auto found = _documents.find(title);
            if (found == _documents.end()) {
                continue; // older than the days written
            }
            const std::string bundle = _sources[app].source.bundleIdentifier();
            const auto records = fetch<QSHealthStore::ObjectAuthorizationsBySource>(
                [&](auto completion) {
                    application.retrieveAllAuthorizationRecordsForSample(found->second, completion);
                },
                error);
            if (!records) {
                return false;
            }
            // Any record this app already has for the document counts as a choice, whether it
            // allowed or refused.
            if (std::any_of(records->begin(), records->end(),
                    [&](const auto& record) { return record.first.bundleIdentifier() == bundle; })) {
                continue;
            }
            if (!wait(
                    [&](auto completion) {
                        application.setObjectAuthorizationStatus(status, bundle, {found->second}, completion);
                    },
                    error)) {
                return false;
            }
        }
        return true;
    }

    // Birthday, sex, blood and skin type, and a Medical ID that agrees with them. A profile that
    // holds any characteristic already keeps them all (and its name) as they are, and a Medical
    // ID stored before stays.
    [[nodiscard]] bool writeProfile(BSErrorRef* error)
    {
        auto store = std::make_shared<QSHealthStore>(_options.profileDirectory);
        BSDateComponents birthday;
        birthday.setYear(1988);
        birthday.setMonth(5);
        birthday.setDay(14);
        // Shared by the reads below and looked at once after them, because their return values
        // alone do not tell a missing characteristic from a failed read.
        BSErrorRef readError;
        // Stops at the first characteristic that is set; one is enough to leave them all alone.
        const bool characterised = store->dateOfBirthComponentsWithError(&readError)
            || store->biologicalSexWithError(&readError) != QSBiologicalSexNotSet
            || store->bloodTypeWithError(&readError) != QSBloodTypeNotSet
            || store->fitzpatrickSkinTypeWithError(&readError) != QSFitzpatrickSkinTypeNotSet
            || store->wheelchairUseWithError(&readError) != QSWheelchairUseNotSet;
        // A failed read must not pass for an empty profile, or the values below would overwrite
        // what is stored.
        if (readError) {
            if (error) {
                *error = readError;
            }
            return false;
        }
        if (!characterised) {
            // Written one after the other, ending at the first failure. Those already written
            // stay, and a later run would then take the profile as filled.
            if (!store->_setDateOfBirthComponents(birthday, error)
                || !store->_setBiologicalSex(QSBiologicalSexFemale, error)
                || !store->_setBloodType(QSBloodTypeAPositive, error)
                || !store->_setFitzpatrickSkinType(QSFitzpatrickSkinTypeIII, error)
                || !store->_setWheelchairUse(QSWheelchairUseNo, error)) {
                return false;
            }
            // The name the application keeps in the store's settings (the profile's header).
            const BSValue name = BSValue::dictionary({{kQSTellavoreFirstNameUserDefaultKey, BSValue("Alex")},
                {kQSTellavoreLastNameUserDefaultKey, BSValue("Morgan")}});
            if (!wait(
                    [&](auto completion) { store->setDefaultValue(name, kQSTellavoreNameUserDefaultKey, completion); },
                    error)) {
                return false;
            }
        }
        // Two levels of optional: the outer one is empty when the read failed, the inner one when
        // no Medical ID is stored.
        const auto stored = fetch<std::optional<_QSMedicalIDData>>(
            [&](auto completion) { store->fetchMedicalIDDataWithCompletion(completion); }, error);
        if (!stored) {
            return false;
        }
        if (*stored) {
            return true;
        }
        _QSMedicalIDData medicalID;
        medicalID.name = "Alex Morgan";
        medicalID.gregorianBirthday = birthday;
        medicalID.height = QSQuantity(QSUnit::unitFromString("cm"), 176);
        // The last weight the scale wrote, so that it agrees with the newest scale reading. The
        // height is a fixed 176 cm, the mean around which the height sample is drawn.
        medicalID.weight = QSQuantity(QSUnit::unitFromString("kg"), _weighedBodyMass);
        medicalID.bloodType = QSBloodTypeAPositive;
        medicalID.isOrganDonor = true;
        medicalID.medicalConditions = "Mild asthma";
        medicalID.allergyInfo = "Penicillin";
        medicalID.medicationInfo = "Salbutamol inhaler as needed";
        medicalID.medicalNotes = "Inhaler in the left jacket pocket.";
        medicalID.emergencyContacts
            = {{"Sam Morgan", "+44 20 7946 0321", "Partner"}, {"Jo Carter", "+44 161 496 0788", "Sister"}};
        medicalID.shareDuringEmergency = true;
        // The chosen end rather than the current time, so that the same options give the same
        // record.
        medicalID.dateSaved = _options.endDate;
        return wait([&](auto completion) { store->updateMedicalIDData(medicalID, completion); }, error);
    }

    HDDemoDataOptions _options;
    HDRandom _random;
    // Exercise minutes draw from a generator of their own, so that the other samples of a seed
    // keep the values and UUIDs they had before the watch counted exercise.
    HDRandom _exerciseRandom;
    double _end; // nothing starts or ends later
    BSCalendar _calendar;
    BSTimeZone _zone;
    std::map<std::string, HDSource> _sources;
    // The scale app's second device, used for its blood pressure readings.
    std::optional<QSDevice> _cuff;
    std::map<std::string, std::shared_ptr<QSHealthStore>> _stores;
    // Objects waiting to be saved, by source key; flush() empties each queue once it is stored.
    std::map<std::string, std::vector<QSObjectRef>> _pending;
    // Finished workouts, each with the samples to attach after it is saved.
    std::vector<std::pair<std::shared_ptr<QSWorkout>, std::vector<QSSampleRef>>> _workouts;
    std::map<std::string, QSSampleRef> _documents; // by title
    // The running weight without rounding, so the weekly changes add up without rounding errors.
    // Samples carry a rounded copy.
    double _bodyMass = 74;
    double _weighedBodyMass = 74; // the scale's latest weight written
    int64_t _cycleStartDay = 0;
};

} // namespace

namespace {

// The watch's sync store as the daemon keeps it: one store with its pairing, an anchor per
// synced entity and a few sync messages, so that diagnostics have something to list.
[[nodiscard]] bool HDWriteSyncState(const HDDemoDataOptions& options, uint64_t seed, BSErrorRef* error)
{
    auto profile = JMHealthProfile::open(options.profileDirectory, error);
    if (!profile) {
        return false;
    }
    auto connection = profile->openUnprotectedConnection(error);
    if (!connection) {
        return false;
    }
    // A sequence of its own, derived from the seed, so that a change to the samples does not alter
    // the sync state.
    HDRandom random(seed ^ 0x5eed5eedULL);
    // Fills a column with sixteen random bytes; each use draws a new identifier.
    auto blob = [&](JMStatement& statement, int index) {
        const auto bytes = random.uuid().bytes();
        statement.bindBlob(index, bytes);
    };
    const bool stored = connection->performTransaction(
        [&](BSErrorRef* stepError) {
            // A count gives a row even for an empty table, so a step without one can be treated as
            // a failure.
            auto existing = connection->prepare("SELECT count(*) FROM sync_stores;", stepError);
            if (!existing || !existing->step(stepError)) {
                return false;
            }
            if (existing->columnInt64(0) > 0) {
                return true; // a profile filled before keeps its sync state
            }
            // Ends the finished read before the inserts into the same table.
            existing->reset();
            auto store = connection->prepare(
                "INSERT INTO sync_stores (uuid, type, creation_date) VALUES (?, 2, ?);", stepError);
            if (!store) {
                return false;
            }
            blob(*store, 1);
            // The store dates from the given number of 24-hour days before the end: 30 days are
            // 2,592,000 seconds.
            store->bindDouble(
                2, options.endDate.timeIntervalSinceReferenceDate() - static_cast<double>(options.days) * HDDay);
            if (!store->execute(stepError)) {
                return false;
            }
            // Has to be read right after this insert, before another one replaces it. The pairing
            // and the anchors refer to the store by this number.
            const int64_t storeID = connection->lastInsertRowID();
            auto pairing = connection->prepare(
                "INSERT INTO tivra_pairings (store_id, default_source_bundle_identifier, restore_complete,"
                " tivra_registry_uuid, persistent_uuid, health_uuid, device_identifier) VALUES (?, ?, 1, ?, ?, ?, ?);",
                stepError);
            if (!pairing) {
                return false;
            }
            pairing->bindInt64(1, storeID);
            pairing->bindText(2, "com.vornik.health.watch");
            blob(*pairing, 3);
            blob(*pairing, 4);
            blob(*pairing, 5);
            pairing->bindText(6, "ZLS-" + random.uuid().UUIDString().substr(0, 8));
            if (!pairing->execute(stepError)) {
                return false;
            }
            auto anchor = connection->prepare(
                "INSERT INTO sync_anchors (store_id, type, next, ack, received, expected) VALUES (?, ?, ?, ?, ?, ?);",
                stepError);
            if (!anchor) {
                return false;
            }
            // One statement is prepared once and used for all the types, with all six values bound
            // again on each round.
            for (int64_t type : {1, 2, 3, 5, 8}) {
                const int64_t next = random.integer(100, 5000);
                anchor->bindInt64(1, storeID);
                anchor->bindInt64(2, type);
                anchor->bindInt64(3, next);
                anchor->bindInt64(4, next - random.integer(0, 3));
                // The acknowledged anchor is 0 to 3 behind the next one and cannot pass it: for
                // 1200 it lies between 1197 and 1200.
                anchor->bindInt64(5, random.integer(50, 4000));
                anchor->bindInt64(6, 0);
                if (!anchor->execute(stepError)) {
                    return false;
                }
            }
            return true;
        },
        error);
    if (!stored) {
        return false;
    }
    // The messages are in a database of their own, so they need a second transaction. If this one
    // fails, the store, pairing and anchors written above are not undone by it.
    auto messages
        = JMDatabaseConnection::open(profile->syncMessageDatabasePath(), JMDatabaseConnection::OpenReadWrite, error);
    if (!messages) {
        return false;
    }
    return messages->performTransaction(
        [&](BSErrorRef* stepError) {
            auto insert = messages->prepare(
                "INSERT INTO messages (store_uuid, message_type, date, payload) VALUES (?, ?, ?, ?);", stepError);
            if (!insert) {
                return false;
            }
            for (int i = 0; i < 12; ++i) {
                blob(*insert, 1);
                insert->bindInt64(2, random.integer(1, 6));
                // One message an hour, going back from the end: the first is dated at the end
                // itself and the twelfth eleven hours earlier.
                insert->bindDouble(
                    3, options.endDate.timeIntervalSinceReferenceDate() - static_cast<double>(i) * HDHour);
                const std::string payload = "sync batch " + std::to_string(i);
                // Passes the text's bytes without a terminator. The string is declared in the loop
                // body, so it outlives the execute() below.
                insert->bindBlob(
                    4, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
                if (!insert->execute(stepError)) {
                    return false;
                }
            }
            return true;
        },
        error);
}

} // namespace

// Fills the profile and then adds the sync state, which is skipped if the first part fails. What
// was saved before a failure is not rolled back. A profile filled earlier keeps its permissions,
// characteristics and Medical ID, while the samples are saved again on each call.
bool HDGenerateDemoData(
    const HDDemoDataOptions& options, const std::function<void(int64_t, int64_t)>& progress, BSErrorRef* error)
{
    HDGenerator generator(options);
    return generator.run(progress, error) && HDWriteSyncState(options, options.seed, error);
}

// For callers that cannot go on without the data. Only the directory and the number of days are
// chosen here; the end and the seed keep the defaults of the options. A failure may come without
// an error object, which is why there is a fixed text to print before the process is ended.
void HDGenerateDemoDataOrAbort(const std::string& profileDirectory, int64_t days)
{
    HDDemoDataOptions options;
    options.profileDirectory = profileDirectory;
    options.days = days;
    BSErrorRef error;
    if (HDGenerateDemoData(options, nullptr, &error)) return;
    std::fprintf(stderr, "health-demo-data: %s\n",
        error ? error->localizedDescription().c_str() : "the profile could not be filled");
    std::abort();
}
