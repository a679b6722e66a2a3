#include "HDDemoDataGenerator.h"

#include "BSTimeZone.h"
#include "JMDatabaseConnection.h"
#include "JMHealthProfile.h"
#include "QSCategorySample.h"
#include "QSCorrelation.h"
#include "QSHealthStore.h"
#include "QSMetadata.h"
#include "QSQuantitySample.h"
#include "QSWorkout.h"

#include <cmath>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace {

constexpr double HDDay = 86400.0;
constexpr double HDHour = 3600.0;

// A seeded generator whose numbers do not depend on the standard library's distributions.
class HDRandom {
public:
    explicit HDRandom(uint64_t seed)
        : _engine(seed)
    {
    }
    double uniform() { return static_cast<double>(_engine() >> 11) * 0x1.0p-53; }
    double between(double low, double high) { return low + (high - low) * uniform(); }
    int64_t integer(int64_t low, int64_t high) { return low + static_cast<int64_t>(uniform() * static_cast<double>(high - low + 1)); }
    bool chance(double probability) { return uniform() < probability; }
    // Roughly normal (sum of uniforms), good enough for vital signs.
    double around(double mean, double spread)
    {
        double sum = 0;
        for (int i = 0; i < 6; ++i) {
            sum += uniform();
        }
        return mean + (sum - 3.0) * spread / 0.7071;
    }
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
    std::mt19937_64 _engine;
};

struct HDSource {
    QSSource source;
    std::optional<QSDevice> device;
};

class HDGenerator {
public:
    HDGenerator(const HDDemoDataOptions& options)
        : _options(options)
        , _random(options.seed)
    {
        auto makeSource = [](const char* name, const char* bundle, bool application, bool localDevice, bool watch, const char* product) {
            QSSource source(name, bundle);
            source._setIsApplication(application);
            source._setIsLocalDevice(localDevice);
            source._setIsVornikWatch(watch);
            source._setProductType(product);
            source._setRequiresAuthorization(application && !localDevice);
            return source;
        };
        auto device = [](const char* name, const char* manufacturer, const char* model, const char* hardware, const char* software) {
            return QSDevice(std::string(name), std::string(manufacturer), std::string(model), std::string(hardware), std::nullopt,
                std::string(software), std::nullopt, std::nullopt);
        };
        _sources["phone"] = {makeSource("Alex's Phone", "com.vornik.health.phone", false, true, false, "Phone9,1"),
            device("Phone", "Vornik", "Phone", "Phone9,1", "11.2")};
        _sources["watch"] = {makeSource("Alex's Watch", "com.vornik.health.watch", false, false, true, "Watch2,3"),
            device("Watch", "Vornik", "Watch", "Watch2,3", "4.2")};
        _sources["zovida"] = {makeSource("Zovida", "com.vornik.Zovida", true, true, false, ""), std::nullopt};
        _sources["run"] = {makeSource("RunTracker", "com.example.runtracker", true, false, false, ""), std::nullopt};
        _sources["food"] = {makeSource("FoodLog", "com.example.foodlog", true, false, false, ""), std::nullopt};
        _sources["sleep"] = {makeSource("SleepWell", "com.example.sleepwell", true, false, false, ""), std::nullopt};
        _sources["cycle"] = {makeSource("CycleCare", "com.example.cyclecare", true, false, false, ""), std::nullopt};
        _sources["scale"] = {makeSource("SmartScale", "com.example.smartscale", true, false, false, ""),
            device("Body Scale", "Scalewise", "BS-200", "2", "1.4.0")};
        _sources["bp"] = {makeSource("PressureCheck", "com.example.pressurecheck", true, false, false, ""),
            device("Cuff", "CardioFit", "CF-7", "1", "2.0")};
        for (const auto& [key, source] : _sources) {
            auto store = std::make_shared<QSHealthStore>(options.profileDirectory);
            store->_setSource(source.source);
            _stores[key] = store;
        }
    }

    bool run(const std::function<void(int64_t, int64_t)>& progress, BSErrorRef* error)
    {
        const BSTimeZone zone = BSTimeZone::defaultTimeZone();
        const double endSeconds = _options.endDate.timeIntervalSinceReferenceDate();
        const double offset = static_cast<double>(zone.secondsFromGMTForDate(_options.endDate));
        const double lastMidnight = std::floor((endSeconds + offset) / HDDay) * HDDay - offset;
        const double firstMidnight = lastMidnight - static_cast<double>(_options.days - 1) * HDDay;
        _bodyMass = _random.around(74, 3);
        _cycleStartDay = _random.integer(0, 27);
        for (int64_t day = 0; day < _options.days; ++day) {
            const double midnight = firstMidnight + static_cast<double>(day) * HDDay;
            if (day == 0) {
                add("zovida", quantity(QSQuantityTypeIdentifierHeight, _random.around(1.76, 0.01), "m", midnight + 9 * HDHour, midnight + 9 * HDHour, userEntered()));
            }
            generateActivity(midnight);
            generateVitals(midnight, day);
            generateSleep(midnight);
            generateCycle(midnight, day);
            generateNutrition(midnight);
            if (day % 3 == (static_cast<int64_t>(_options.seed) % 3)) {
                generateWorkout(midnight);
            }
            if (_random.chance(0.4)) {
                const double start = midnight + _random.between(7, 21) * HDHour;
                add("zovida", category(QSCategoryTypeIdentifierMindfulSession, 0, start, start + _random.integer(5, 20) * 60.0));
            }
            if (!flush(error)) {
                return false;
            }
            if (progress) {
                progress(day + 1, _options.days);
            }
        }
        return true;
    }

private:
    BSValue userEntered() { return BSValue::dictionary({{QSMetadataKeyWasUserEntered, true}}); }

    template <class T>
    std::shared_ptr<T> withUUID(std::shared_ptr<T> object)
    {
        object->_setUUID(_random.uuid());
        return object;
    }

    QSSampleRef quantity(const char* identifier, double value, const char* unit, double start, double end, BSValue metadata = BSValue(),
        const std::optional<QSDevice>& device = std::nullopt)
    {
        return withUUID(QSQuantitySample::quantitySampleWithType(QSObjectType::quantityTypeForIdentifier(identifier),
            QSQuantity(QSUnit::unitFromString(unit), value), BSDate(start), BSDate(end), device, std::move(metadata)));
    }

    QSSampleRef category(const char* identifier, int64_t value, double start, double end, BSValue metadata = BSValue())
    {
        return withUUID(QSCategorySample::categorySampleWithType(QSObjectType::categoryTypeForIdentifier(identifier), value, BSDate(start),
            BSDate(end), std::nullopt, std::move(metadata)));
    }

    void add(const std::string& source, QSObjectRef object) { _pending[source].push_back(std::move(object)); }

    void generateActivity(double midnight)
    {
        const auto& phone = _sources["phone"].device;
        const auto& watch = _sources["watch"].device;
        const double activeness = _random.between(0.6, 1.4);
        for (int hour = 7; hour < 23; ++hour) {
            const double start = midnight + hour * HDHour;
            const double steps = std::max(0.0, std::round(_random.around(550, 250) * activeness));
            if (steps < 20) {
                continue;
            }
            add("phone", quantity(QSQuantityTypeIdentifierStepCount, steps, "count", start, start + HDHour, BSValue(), phone));
            add("phone", quantity(QSQuantityTypeIdentifierDistanceWalkingRunning, steps * _random.between(0.7, 0.8), "m", start, start + HDHour, BSValue(), phone));
            add("watch", quantity(QSQuantityTypeIdentifierActiveEnergyBurned, steps * 0.045 + _random.between(2, 12), "kcal", start, start + HDHour, BSValue(), watch));
            if (_random.chance(0.25)) {
                add("phone", quantity(QSQuantityTypeIdentifierFlightsClimbed, static_cast<double>(_random.integer(1, 4)), "count", start, start + HDHour, BSValue(), phone));
            }
            if (_random.chance(0.8)) {
                add("watch", category(QSCategoryTypeIdentifierVornikStandHour, QSCategoryValueVornikStandHourStood, start, start + HDHour));
            }
        }
        add("watch", quantity(QSQuantityTypeIdentifierBasalEnergyBurned, _random.around(1650, 40), "kcal", midnight, midnight + HDDay, BSValue(), watch));
    }

    void generateVitals(double midnight, int64_t day)
    {
        const auto& watch = _sources["watch"].device;
        for (double t = midnight; t < midnight + HDDay; t += 30 * 60) {
            const double hour = (t - midnight) / HDHour;
            const double base = hour < 7 ? 56 : 72;
            const double at = t + _random.between(0, 600);
            add("watch", quantity(QSQuantityTypeIdentifierHeartRate, std::round(_random.around(base, 4)), "count/min", at, at, BSValue(), watch));
        }
        add("watch", quantity(QSQuantityTypeIdentifierRestingHeartRate, std::round(_random.around(58, 2)), "count/min", midnight + 8 * HDHour, midnight + 8 * HDHour, BSValue(), watch));
        // A morning blood-pressure reading: one correlation of its two halves.
        const double at = midnight + _random.between(7, 8.5) * HDHour;
        const auto& cuff = _sources["bp"].device;
        auto systolic = quantity(QSQuantityTypeIdentifierBloodPressureSystolic, std::round(_random.around(122, 6)), "mmHg", at, at, BSValue(), cuff);
        auto diastolic = quantity(QSQuantityTypeIdentifierBloodPressureDiastolic, std::round(_random.around(79, 4)), "mmHg", at, at, BSValue(), cuff);
        add("bp", withUUID(QSCorrelation::correlationWithType(QSObjectType::correlationTypeForIdentifier(QSCorrelationTypeIdentifierBloodPressure), BSDate(at), BSDate(at), {systolic, diastolic}, cuff, BSValue())));
        if (day % 7 == 0) {
            _bodyMass += _random.between(-0.4, 0.3);
            const double weighed = midnight + 7.2 * HDHour;
            add("scale", quantity(QSQuantityTypeIdentifierBodyMass, std::round(_bodyMass * 10) / 10, "kg", weighed, weighed, BSValue(), _sources["scale"].device));
            add("scale", quantity(QSQuantityTypeIdentifierBodyFatPercentage, std::round(_random.around(19, 0.6) * 10) / 10, "%", weighed, weighed, BSValue(), _sources["scale"].device));
        }
        if (_random.chance(0.1)) {
            const double measured = midnight + _random.between(8, 20) * HDHour;
            add("zovida", quantity(QSQuantityTypeIdentifierBodyTemperature, std::round(_random.around(36.7, 0.2) * 10) / 10, "degC", measured, measured, userEntered()));
        }
    }

    void generateSleep(double midnight)
    {
        // The night that ends this morning.
        const double bed = midnight - _random.between(0.5, 1.5) * HDHour;
        const double rise = midnight + _random.between(6.3, 7.8) * HDHour;
        add("sleep", category(QSCategoryTypeIdentifierSleepAnalysis, QSCategoryValueSleepAnalysisInBed, bed, rise));
        double t = bed + _random.between(5, 25) * 60;
        while (t < rise - 20 * 60) {
            const double length = std::min(rise - t, _random.between(1.2, 3.0) * HDHour);
            add("sleep", category(QSCategoryTypeIdentifierSleepAnalysis, QSCategoryValueSleepAnalysisAsleep, t, t + length));
            t += length;
            if (t < rise - 20 * 60) {
                const double awake = _random.between(3, 15) * 60;
                add("sleep", category(QSCategoryTypeIdentifierSleepAnalysis, QSCategoryValueSleepAnalysisAwake, t, t + awake));
                t += awake;
            }
        }
    }

    void generateCycle(double midnight, int64_t day)
    {
        const int64_t cycleDay = (day + _cycleStartDay) % 28;
        const double morning = midnight + 8 * HDHour;
        if (cycleDay < 5) {
            static const int64_t flows[] = {QSCategoryValueMenstrualFlowMedium, QSCategoryValueMenstrualFlowHeavy, QSCategoryValueMenstrualFlowMedium,
                QSCategoryValueMenstrualFlowLight, QSCategoryValueMenstrualFlowLight};
            BSValue metadata = BSValue::dictionary({{QSMetadataKeyMenstrualCycleStart, cycleDay == 0}});
            add("cycle", category(QSCategoryTypeIdentifierMenstrualFlow, flows[cycleDay], midnight, midnight + HDDay, metadata));
        }
        if (cycleDay >= 11 && cycleDay <= 15) {
            const int64_t result = cycleDay == 13 ? QSCategoryValueOvulationTestResultPositive : QSCategoryValueOvulationTestResultNegative;
            add("cycle", category(QSCategoryTypeIdentifierOvulationTestResult, result, morning, morning));
            add("cycle", category(QSCategoryTypeIdentifierCervicalMucusQuality, cycleDay == 13 ? QSCategoryValueCervicalMucusQualityEggWhite : QSCategoryValueCervicalMucusQualityCreamy, morning, morning));
        }
        if (_random.chance(0.05)) {
            add("cycle", category(QSCategoryTypeIdentifierSexualActivity, QSCategoryValueNotApplicable, midnight + 22 * HDHour, midnight + 22 * HDHour, BSValue::dictionary({{QSMetadataKeySexualActivityProtectionUsed, _random.chance(0.5)}})));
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
            const double at = midnight + (meal.hour + _random.between(-0.5, 0.5)) * HDHour;
            const double energy = std::round(_random.around(meal.energy, 80));
            std::vector<QSSampleRef> parts = {
                quantity(QSQuantityTypeIdentifierDietaryEnergyConsumed, energy, "kcal", at, at),
                quantity(QSQuantityTypeIdentifierDietaryProtein, std::round(energy * 0.05), "g", at, at),
                quantity(QSQuantityTypeIdentifierDietaryCarbohydrates, std::round(energy * 0.12), "g", at, at),
                quantity(QSQuantityTypeIdentifierDietaryFatTotal, std::round(energy * 0.035), "g", at, at),
            };
            add("food", withUUID(QSCorrelation::correlationWithType(food, BSDate(at), BSDate(at), parts, std::nullopt, BSValue::dictionary({{QSMetadataKeyFoodType, meal.hour < 10 ? "Breakfast" : meal.hour < 15 ? "Lunch"
                                                                                                                                                                                                                  : "Dinner"}}))));
        }
        add("food", quantity(QSQuantityTypeIdentifierDietaryWater, std::round(_random.around(1800, 200)), "mL", midnight + 12 * HDHour, midnight + 21 * HDHour));
    }

    void generateWorkout(double midnight)
    {
        const bool cycling = _random.chance(0.3);
        const double start = midnight + _random.between(17, 19) * HDHour;
        const double minutes = _random.between(25, 55);
        const double end = start + minutes * 60;
        const double kilometres = cycling ? minutes * _random.between(0.35, 0.45) : minutes * _random.between(0.15, 0.19);
        const double energy = minutes * (cycling ? 9.0 : 11.0);
        auto workout = withUUID(QSWorkout::workoutWithActivityType(cycling ? QSWorkoutActivityTypeCycling : QSWorkoutActivityTypeRunning,
            BSDate(start), BSDate(end), {{QSWorkoutEventTypePause, BSDate(start + minutes * 30)}, {QSWorkoutEventTypeResume, BSDate(start + minutes * 30 + 60)}},
            QSQuantity(QSUnit::kilocalorieUnit(), energy), QSQuantity(QSUnit::unitFromString("km"), kilometres), std::nullopt,
            BSValue::dictionary({{QSMetadataKeyIndoorWorkout, false}})));
        _workouts.push_back({workout,
            {quantity(QSQuantityTypeIdentifierActiveEnergyBurned, energy, "kcal", start, end),
                quantity(cycling ? QSQuantityTypeIdentifierDistanceCycling : QSQuantityTypeIdentifierDistanceWalkingRunning, kilometres, "km", start, end)}});
    }

    bool wait(const std::function<void(QSHealthStore::Completion)>& start, BSErrorRef* error)
    {
        std::mutex mutex;
        std::condition_variable condition;
        bool done = false;
        bool ok = false;
        start([&](bool success, const BSErrorRef& saveError) {
            std::lock_guard lock(mutex);
            ok = success;
            if (!success && error) {
                *error = saveError;
            }
            done = true;
            condition.notify_all();
        });
        std::unique_lock lock(mutex);
        condition.wait(lock, [&] { return done; });
        return ok;
    }

    bool flush(BSErrorRef* error)
    {
        for (auto& [source, objects] : _pending) {
            if (objects.empty()) {
                continue;
            }
            auto store = _stores[source];
            if (!wait([&](auto completion) { store->saveObjects(objects, completion); }, error)) {
                return false;
            }
            objects.clear();
        }
        auto runStore = _stores["run"];
        for (auto& [workout, samples] : _workouts) {
            if (!wait([&](auto completion) { runStore->saveObjects({workout}, completion); }, error)
                || !wait([&](auto completion) { runStore->addSamples(samples, workout, completion); }, error)) {
                return false;
            }
        }
        _workouts.clear();
        return true;
    }

    HDDemoDataOptions _options;
    HDRandom _random;
    std::map<std::string, HDSource> _sources;
    std::map<std::string, std::shared_ptr<QSHealthStore>> _stores;
    std::map<std::string, std::vector<QSObjectRef>> _pending;
    std::vector<std::pair<std::shared_ptr<QSWorkout>, std::vector<QSSampleRef>>> _workouts;
    double _bodyMass = 74;
    int64_t _cycleStartDay = 0;
};

} // namespace

namespace {

// The watch's sync store as the daemon keeps it: one store with its pairing, an anchor per
// synced entity and a few sync messages, so that diagnostics have something to list.
bool HDWriteSyncState(const HDDemoDataOptions& options, uint64_t seed, BSErrorRef* error)
{
    auto profile = JMHealthProfile::open(options.profileDirectory, error);
    if (!profile) {
        return false;
    }
    auto connection = profile->openUnprotectedConnection(error);
    if (!connection) {
        return false;
    }
    HDRandom random(seed ^ 0x5eed5eedULL);
    auto blob = [&](JMStatement& statement, int index) {
        const auto bytes = random.uuid().bytes();
        statement.bindBlob(index, bytes);
    };
    const bool stored = connection->performTransaction(
        [&](BSErrorRef* stepError) {
            auto existing = connection->prepare("SELECT count(*) FROM sync_stores;", stepError);
            if (!existing || !existing->step(stepError)) {
                return false;
            }
            if (existing->columnInt64(0) > 0) {
                return true; // a profile filled before keeps its sync state
            }
            existing->reset();
            auto store = connection->prepare("INSERT INTO sync_stores (uuid, type, creation_date) VALUES (?, 2, ?);", stepError);
            if (!store) {
                return false;
            }
            blob(*store, 1);
            store->bindDouble(2, options.endDate.timeIntervalSinceReferenceDate() - static_cast<double>(options.days) * HDDay);
            if (!store->execute(stepError)) {
                return false;
            }
            const int64_t storeID = connection->lastInsertRowID();
            auto pairing = connection->prepare("INSERT INTO tivra_pairings (store_id, default_source_bundle_identifier, restore_complete,"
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
                "INSERT INTO sync_anchors (store_id, type, next, ack, received, expected) VALUES (?, ?, ?, ?, ?, ?);", stepError);
            if (!anchor) {
                return false;
            }
            for (int64_t type : {1, 2, 3, 5, 8}) {
                const int64_t next = random.integer(100, 5000);
                anchor->bindInt64(1, storeID);
                anchor->bindInt64(2, type);
                anchor->bindInt64(3, next);
                anchor->bindInt64(4, next - random.integer(0, 3));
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
    auto messages = JMDatabaseConnection::open(profile->syncMessageDatabasePath(), JMDatabaseConnection::OpenReadWrite, error);
    if (!messages) {
        return false;
    }
    return messages->performTransaction(
        [&](BSErrorRef* stepError) {
            auto insert = messages->prepare("INSERT INTO messages (store_uuid, message_type, date, payload) VALUES (?, ?, ?, ?);", stepError);
            if (!insert) {
                return false;
            }
            for (int i = 0; i < 12; ++i) {
                blob(*insert, 1);
                insert->bindInt64(2, random.integer(1, 6));
                insert->bindDouble(3, options.endDate.timeIntervalSinceReferenceDate() - static_cast<double>(i) * HDHour);
                const std::string payload = "sync batch " + std::to_string(i);
                insert->bindBlob(4, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
                if (!insert->execute(stepError)) {
                    return false;
                }
            }
            return true;
        },
        error);
}

} // namespace

bool HDGenerateDemoData(const HDDemoDataOptions& options, const std::function<void(int64_t, int64_t)>& progress, BSErrorRef* error)
{
    HDGenerator generator(options);
    return generator.run(progress, error) && HDWriteSyncState(options, options.seed, error);
}
