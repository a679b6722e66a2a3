/*
 * Loads the data-unit catalogue from JSON and hands it out only if no check finds a problem. The
 * shared instance comes from the framework's bundle: its path goes to the file loader, whose text
 * goes to the JSON loader. That loader builds categories and units, runs the checks on each unit
 * and then on the whole set, and gathers the findings as texts instead of stopping at the first. A
 * single finding refuses the catalogue, and the error lists them together.
 */
#include "QSDataUnitCatalogue.h"

#include "BSBundle.h"
#include "BSNoDestructor.h"
#include "QSCatalogueSupport.h"
#include "QSSendaraFrameworkBundle.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace {

// Identifiers whose data type other components rely on.
const std::map<int64_t, std::string>& fixedDataUnitTypes()
{
    // The check on the whole set demands both that the identifier exists and that its type is
    // exactly the one given here, so renumbering or retyping one of these entries refuses the
    // catalogue.
    static const std::map<int64_t, std::string> table = {
        {1, QSQuantityTypeIdentifierBodyMassIndex},
        {3, QSQuantityTypeIdentifierHeight},
        {8, QSQuantityTypeIdentifierActiveEnergyBurned},
        {13, QSCorrelationTypeIdentifierBloodPressure},
        {58, QSCategoryTypeIdentifierSleepAnalysis},
        {72, QSWorkoutTypeIdentifier},
        {75, QSCategoryTypeIdentifierVornikStandHour},
        {77, QSCategoryTypeIdentifierCervicalMucusQuality},
        {78, QSCategoryTypeIdentifierOvulationTestResult},
        {79, QSCategoryTypeIdentifierSexualActivity},
        {80, QSCategoryTypeIdentifierMenstrualFlow},
        {81, QSQuantityTypeIdentifierUVExposure},
        {87, QSDocumentTypeIdentifierCDA},
        {88, QSQuantityTypeIdentifierDistanceSwimming},
        {90, QSCategoryTypeIdentifierMindfulSession},
    };
    return table;
}

// Identifiers that must exist, with the kind of type they stand for.
const std::map<int64_t, QSObjectTypeKind>& requiredDataUnitKinds()
{
    // A looser rule than the table of fixed types: the entry must exist and be of this kind, but
    // which type of that kind it uses is left open.
    static const std::map<int64_t, QSObjectTypeKind> table = {
        {6, QSObjectTypeKindQuantity},
        {7, QSObjectTypeKindQuantity},
        {22, QSObjectTypeKindQuantity},
        {71, QSObjectTypeKindQuantity},
        {73, QSObjectTypeKindQuantity},
        {82, QSObjectTypeKindCategory},
        {85, QSObjectTypeKindQuantity},
        {86, QSObjectTypeKindQuantity},
        {91, QSObjectTypeKindQuantity},
    };
    return table;
}

// These ten categories must exist under exactly these names. The comparison uses the internal
// category name, not the translated display text.
const std::map<int64_t, std::string>& fixedCategoryNames()
{
    static const std::map<int64_t, std::string> table = {
        {1, "VitalSigns"},
        {2, "Fitness"},
        {3, "Results"},
        {4, "Nutrition"},
        {5, "Sleep"},
        {6, "BodyMeasurements"},
        {7, "Me"},
        {8, "ReproductiveHealth"},
        {9, "HealthDocuments"},
        {10, "Mindfulness"},
    };
    return table;
}

constexpr uint64_t currentValueBits = 0x1 | 0x2 | 0x4 | 0x8;
// These masks define the valid options. The chart bits add up to 0x5FF0 and the known bits to
// 0x7DFFF. 0x2000 is in neither, so it is reported as unknown. A new option must be added here
// before the catalogue can use it, and to the chart bits if it draws a chart.
constexpr uint64_t chartBits = 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x4000;
constexpr uint64_t knownBits = currentValueBits | chartBits | 0x8000 | 0x10000 | 0x20000 | 0x40000;

// Asks the bundle directly because its optional result shows whether the key exists at all.
bool hasText(const std::string& key)
{
    return QSSendaraFrameworkBundle()->stringForKey(key, QSSendaraLocalizableTable).has_value();
}

// Has no range check: the scope must be 0 to 4, which the loop over the time scopes guarantees.
// The order matches the per-scope arrays of a data unit.
const char* scopeName(int64_t scope)
{
    static const char* names[] = {"year", "month", "week", "day", "hour"};
    return names[scope];
}

BSErrorRef catalogueError(QSSendaraErrorCode code, const std::string& description)
{
    return BSError::withDescription(QSSendaraErrorDomain, code, description);
}

} // namespace

// Takes over the lists without checking them. The loader validates them before it gets here.
QSDataUnitCatalogue::QSDataUnitCatalogue(std::vector<QSDataUnitRef> dataUnits,
    std::vector<QSDataCategoryRef> categories, std::vector<int64_t> topLevelCategoryIdentifiers)
    : _dataUnits(std::move(dataUnits))
    , _categories(std::move(categories))
    , _topLevelCategoryIdentifiers(std::move(topLevelCategoryIdentifiers))
{
}

// Checks one unit by itself and returns a text for each broken rule, so an empty result means that
// it passed. Rules that involve other units or the categories belong to problemsWithDataUnits.
std::vector<std::string> QSDataUnitCatalogue::problemsWithDataUnit(const QSDataUnit& dataUnit)
{
    std::vector<std::string> problems;
    const std::string name = "data unit " + std::to_string(dataUnit.dataUnitIdentifier());
    auto problem = [&](const std::string& text) { problems.push_back(name + ": " + text); };

    const auto& type = dataUnit.objectType();
    if (dataUnit.dataUnitIdentifier() <= 0) {
        problem("identifier must be positive");
    }
    // The only early return: the rules below read the type's kind and identifier and would
    // dereference a null pointer.
    if (!type) {
        problem("has no type");
        return problems;
    }
    // Null for a type that is not a quantity, so the pointer also serves as a flag in the rules
    // below.
    const auto quantityType = std::dynamic_pointer_cast<const QSQuantityType>(type);
    const bool isCategory = type->kind() == QSObjectTypeKindCategory;
    const bool isCumulative = quantityType && quantityType->aggregationStyle() == QSQuantityAggregationStyleCumulative;
    const bool isBloodPressure = dataUnit.isBloodPressure();
    const auto& rules = *dataUnit.chartingRules();

    for (int64_t scope = 0; scope < QSDataUnitTimeScopeCount; ++scope) {
        const uint64_t options = dataUnit.presentationOptionsForTimeScope(scope);
        const int64_t style = rules.chartStyleForTimeScope(scope);
        const std::string at = std::string(" at the ") + scopeName(scope) + " scope";
        // Masks away the known bits and reports what remains. For 0x2010, 0x10 is known and 0x2000
        // is left over.
        if ((options & ~knownBits) != 0) {
            problem("unknown presentation bits" + at);
        }
        if ((options & 0x8000) && (options & 0x10000)) {
            problem("both secondary min/max and average" + at);
        }
        // The secondary value is taken from the chart, so it cannot be shown at a scope whose
        // options draw none. 0x8000 alone is reported, while 0x8010 passes this rule.
        if ((options & (0x8000 | 0x10000)) && !(options & chartBits)) {
            problem("a secondary value from the chart needs a chart option" + at);
        }
        if (style < 0 || style > 8) {
            problem("chart style " + std::to_string(style) + " outside 0-8" + at);
        }
        // Works in one direction only: the option demands style 3, but style 3 may appear with
        // another chart option.
        if ((options & 0x10) && style != QSDataUnitChartStyleMinMax) {
            problem("statistics min/max goes with chart style 3" + at);
        }
        if ((options & (0x10 | 0x20 | 0x40 | 0x2)) && !quantityType) {
            problem("statistics options need a quantity type" + at);
        }
        // This rule and the next test quantityType again so that a type that is not a quantity
        // gets only the message above. Without that test, isCumulative would be false for it and
        // the sums rule would report it a second time.
        if ((options & (0x10 | 0x20)) && quantityType && isCumulative) {
            problem("min/max and average statistics need a discrete quantity type" + at);
        }
        if ((options & (0x40 | 0x2)) && quantityType && !isCumulative) {
            problem("sums need a cumulative quantity type" + at);
        }
        // Reports the option on any other type, and its absence on a blood-pressure unit that has
        // some chart option. A blood-pressure scope with no chart at all passes here.
        if (((options & 0x1000) != 0) != isBloodPressure && (options & chartBits)) {
            problem("the blood-pressure chart option belongs to blood pressure, and only there" + at);
        }
        if (QSDataUnitChartStyleIsHorizontal(style) && !isCategory) {
            problem("horizontal chart styles need a category type" + at);
        }
        if ((options & 0x400) && !isCategory) {
            problem("stacked category values need a category type" + at);
        }
        // The two sides must be both true or both false, so the style without the option is
        // reported just like the option without the style.
        if ((style == QSDataUnitChartStyleDailySleep) != ((options & 0x4000) != 0)) {
            problem("chart style 8 and the daily-sleep option go together" + at);
        }
        if ((options & 0x8) && type->identifier() != QSCategoryTypeIdentifierSleepAnalysis) {
            problem("the sleep current value belongs to sleep analysis" + at);
        }
        // Style and chart options must be set or unset together. Style 3 with options 0x1 is
        // reported, because 0x1 is no chart bit, while 0x11 satisfies this rule through 0x10. An
        // activity summary is exempt and may have one without the other.
        if (!dataUnit.isActivitySummary() && ((style != 0) != ((options & chartBits) != 0))) {
            problem("a chart style needs a chart option and a chart option needs a style" + at);
        }
    }
    // The rule in the loop lets a blood-pressure unit without charts pass, so the option is
    // demanded outright at one scope, index 2, the week.
    if (isBloodPressure && !(dataUnit.presentationOptionsForTimeScope(2) & 0x1000)) {
        problem("blood pressure needs its chart option");
    }

    // Units.
    auto compatible = [&](const QSUnit& unit) {
        if (quantityType) {
            return quantityType->isCompatibleWithUnit(unit);
        }
        if (isBloodPressure) {
            return QSUnit::millimeterOfMercuryUnit().isCompatibleWithUnit(unit);
        }
        return false;
    };
    // Runs the real unit lookup for three sample regions, one imperial and two metric, so its
    // fallbacks are tested as well. A quantity type always gets some unit from that lookup, so a
    // missing one can be reported only for blood pressure.
    if (quantityType || isBloodPressure) {
        for (const auto& [region, usesMetric] :
            std::vector<std::pair<std::string, bool>>{{"US", false}, {"GB", true}, {"DE", true}}) {
            const auto unit = dataUnit.defaultUnitForLocaleRegion(region, usesMetric);
            if (!unit) {
                problem("no preferred unit for " + region);
            } else if (!compatible(*unit)) {
                problem("preferred unit " + unit->unitString() + " does not fit the type");
            }
        }
        for (const auto& unit : dataUnit.availableUnits()) {
            if (!compatible(unit)) {
                problem("available unit " + unit.unitString() + " does not fit the type");
            }
        }
    }
    if (const auto& range = dataUnit.displayRange()) {
        // Either end of a range may be open, and an open end has no unit to check.
        for (const auto& end : {range->minValue(), range->maxValue()}) {
            if (end && !compatible(end->unit())) {
                problem("display range unit " + end->unit().unitString() + " does not fit the type");
            }
        }
    }
    if (const auto& validation = dataUnit.validationRanges()) {
        for (const auto* range : {&validation->plausibleRange, &validation->validRange}) {
            for (const auto& end : {range->minValue(), range->maxValue()}) {
                if (end && !compatible(end->unit())) {
                    problem("validation unit " + end->unit().unitString() + " does not fit the type");
                }
            }
        }
        const auto& plausible = validation->plausibleRange;
        const auto& valid = validation->validRange;
        // Tests the two ends of the plausible range against the valid one, skipping open ends.
        // With a valid range of 20 to 300, a plausible 30 to 250 passes, while 10 to 250 is
        // reported because 10 lies outside.
        if ((plausible.minValue() && !valid.containsValue(*plausible.minValue()))
            || (plausible.maxValue() && !valid.containsValue(*plausible.maxValue()))) {
            problem("the plausible range must lie within the valid range");
        }
    } else if (quantityType && dataUnit.allowsManualEntry()) {
        problem("a quantity entered by hand needs validation ranges");
    }

    // Texts.
    if (dataUnit.displayNameKey().empty()) {
        problem("has no display name");
    }
    // Optional texts that were not given are not in this list, so only keys that are named but
    // have no entry are reported.
    for (const std::string& key : dataUnit._localizationKeys()) {
        if (!hasText(key)) {
            problem("text \"" + key + "\" is missing from the string table");
        }
    }
    return problems;
}

// Checks the set as a whole. Categories come first because the map built from them is needed to
// judge the top-level list and each unit's category.
std::vector<std::string> QSDataUnitCatalogue::problemsWithDataUnits(const std::vector<QSDataUnitRef>& dataUnits,
    const std::vector<QSDataCategoryRef>& categories, const std::vector<int64_t>& topLevelCategoryIdentifiers)
{
    std::vector<std::string> problems;
    std::map<int64_t, QSDataCategoryRef> categoriesByID;
    for (const auto& category : categories) {
        // emplace keeps the first entry for an identifier, so a duplicate is reported and later
        // lookups still use the first.
        if (!categoriesByID.emplace(category->categoryID(), category).second) {
            problems.push_back("category " + std::to_string(category->categoryID()) + " appears twice");
        }
        if (!hasText(category->displayNameKey())) {
            problems.push_back("category " + std::to_string(category->categoryID()) + ": text \""
                + category->displayNameKey() + "\" is missing from the string table");
        }
    }
    for (const auto& [identifier, name] : fixedCategoryNames()) {
        const auto found = categoriesByID.find(identifier);
        if (found == categoriesByID.end() || found->second->categoryName() != name) {
            problems.push_back("category " + std::to_string(identifier) + " must be " + name);
        }
    }
    for (const int64_t identifier : topLevelCategoryIdentifiers) {
        const auto found = categoriesByID.find(identifier);
        if (found == categoriesByID.end() || !found->second->isTopLevelCategory()) {
            problems.push_back("top-level category " + std::to_string(identifier) + " is not a top-level category");
        }
    }

    std::map<int64_t, QSDataUnitRef> unitsByID;
    // Maps a type's code to the data unit that claimed it first. A type may belong to one unit
    // only, and the message for a second claim names the first owner.
    std::map<int64_t, int64_t> unitsByTypeCode;
    bool hasActivitySummary = false;
    for (const auto& dataUnit : dataUnits) {
        auto own = problemsWithDataUnit(*dataUnit);
        problems.insert(problems.end(), own.begin(), own.end());
        const std::string name = "data unit " + std::to_string(dataUnit->dataUnitIdentifier());
        if (!unitsByID.emplace(dataUnit->dataUnitIdentifier(), dataUnit).second) {
            problems.push_back(name + " appears twice");
        }
        // A unit that names no category has 0 here, which is reported unless the catalogue defines
        // a category 0.
        if (!categoriesByID.contains(dataUnit->categoryIdentifier())) {
            problems.push_back(name + ": unknown category " + std::to_string(dataUnit->categoryIdentifier()));
        }
        if (dataUnit->objectType()) {
            const auto [previous, inserted]
                = unitsByTypeCode.emplace(dataUnit->objectType()->code(), dataUnit->dataUnitIdentifier());
            if (!inserted) {
                problems.push_back(name + ": type " + dataUnit->objectType()->identifier()
                    + " already belongs to data unit " + std::to_string(previous->second));
            }
            // Or-ed with the earlier result so that later units cannot clear it. The activity
            // summary is recognised by its kind, so no particular identifier is demanded.
            hasActivitySummary = hasActivitySummary || dataUnit->isActivitySummary();
            if (dataUnit->isCharacteristic() && dataUnit->categoryIdentifier() != QSDataCategoryIdentifierMe) {
                problems.push_back(name + ": characteristics belong to category 7");
            }
            if (dataUnit->isDocument() && dataUnit->categoryIdentifier() != QSDataCategoryIdentifierHealthDocuments) {
                problems.push_back(name + ": documents belong to category 9");
            }
        }
    }
    // Runs after the loop, once the map holds all the units. A missing identifier, a missing type
    // and a wrong type share one message.
    for (const auto& [identifier, typeIdentifier] : fixedDataUnitTypes()) {
        const auto found = unitsByID.find(identifier);
        if (found == unitsByID.end() || !found->second->objectType()
            || found->second->objectType()->identifier() != typeIdentifier) {
            problems.push_back("data unit " + std::to_string(identifier) + " must be " + typeIdentifier);
        }
    }
    for (const auto& [identifier, kind] : requiredDataUnitKinds()) {
        const auto found = unitsByID.find(identifier);
        if (found == unitsByID.end() || !found->second->objectType() || found->second->objectType()->kind() != kind) {
            problems.push_back("data unit " + std::to_string(identifier) + " is missing or of the wrong kind");
        }
    }
    if (!hasActivitySummary) {
        problems.push_back("the activity-summary data unit is missing");
    }
    return problems;
}

// Returns null on failure with one of two codes: unreadable when the text is not a JSON object,
// invalid when the content breaks a rule. The error pointer may be null, and it is left untouched
// on success.
std::shared_ptr<const QSDataUnitCatalogue> QSDataUnitCatalogue::catalogueWithJSON(
    const std::string& json, BSErrorRef* error)
{
    auto refuse
        = [&](QSSendaraErrorCode code, const std::string& description) -> std::shared_ptr<const QSDataUnitCatalogue> {
        if (error) {
            *error = catalogueError(code, description);
        }
        return nullptr;
    };
    const auto root = BSValue::fromJSON(json);
    if (!root || !root->isDictionary()) {
        return refuse(QSSendaraErrorCatalogueUnreadable, "The data-unit catalogue is not a JSON object.");
    }
    std::vector<QSDataCategoryRef> categories;
    std::vector<QSDataUnitRef> dataUnits;
    std::vector<int64_t> topLevel;
    std::vector<std::string> problems;
    if (const auto* entries = root->get("categories").arrayPointer()) {
        for (const BSValue& entry : *entries) {
            // Each entry has its own try block, so a bad one is noted and the rest are still read.
            // The dropped entry can cause a second message later: if data unit 3 cannot be read,
            // the fixed-type check also reports that 3 must be the height type.
            try {
                categories.push_back(std::make_shared<QSDataCategory>(entry));
            } catch (const std::invalid_argument& exception) {
                problems.push_back(std::string("category: ") + exception.what());
            }
        }
    }
    if (const auto* entries = root->get("dataUnits").arrayPointer()) {
        for (const BSValue& entry : *entries) {
            try {
                dataUnits.push_back(QSDataUnit::initFromDictionary(entry));
            } catch (const std::invalid_argument& exception) {
                // The identifier is taken from the raw entry because no data unit exists after the
                // exception.
                problems.push_back(
                    "data unit " + std::to_string(entry.get("identifier").int64Value()) + ": " + exception.what());
            }
        }
    }
    if (const auto* entries = root->get("topLevelCategoryIdentifiers").arrayPointer()) {
        for (const BSValue& entry : *entries) {
            // An entry that is not an integer becomes -1, so the check on the top-level list
            // reports it unless a top-level category has that identifier.
            topLevel.push_back(entry.int64Value(-1));
        }
    }
    if (dataUnits.empty()) {
        problems.push_back("the catalogue has no data units");
    }
    // The three arrays run in parallel, with distance at 0 and energy at 1. The order must also
    // match the arguments of _setWorkoutValidation below.
    std::optional<QSValidationRanges> workoutRanges[2];
    const char* workoutKeys[2] = {"distance", "energyBurned"};
    const char* workoutUnits[2] = {"m", "kcal"};
    for (size_t index = 0; index < 2; ++index) {
        const BSValue& entry = root->get("workoutValidation").get(workoutKeys[index]);
        try {
            const QSUnit validationUnit
                = qs_catalogue::unit(entry.get("unit"), std::string("workoutValidation.") + workoutKeys[index]);
            // The unit need not be the one listed, only convertible to it. Kilometres pass for the
            // distance, while minutes do not.
            if (!validationUnit.isCompatibleWithUnit(QSUnit::unitFromString(workoutUnits[index]))) {
                qs_catalogue::fail(std::string("workoutValidation.") + workoutKeys[index], "unit does not fit");
            }
            workoutRanges[index] = QSValidationRanges{
                qs_catalogue::quantityRange(entry.get("plausible"), "workoutValidation.plausible", &validationUnit),
                qs_catalogue::quantityRange(entry.get("valid"), "workoutValidation.valid", &validationUnit)};
        } catch (const std::invalid_argument& exception) {
            problems.push_back(exception.what());
        }
    }
    // Must run before the lists are moved into the catalogue. It also runs when entries have
    // already failed, so one report covers both stages.
    auto more = problemsWithDataUnits(dataUnits, categories, topLevel);
    problems.insert(problems.end(), more.begin(), more.end());
    if (!problems.empty()) {
        std::string description = "The data-unit catalogue is invalid:";
        for (const auto& text : problems) {
            description += "\n- " + text;
        }
        return refuse(QSSendaraErrorCatalogueInvalid, description);
    }
    auto catalogue
        = std::make_shared<QSDataUnitCatalogue>(std::move(dataUnits), std::move(categories), std::move(topLevel));
    // Done while the object can still be changed, because callers receive it as const.
    catalogue->_setWorkoutValidation(workoutRanges[0], workoutRanges[1]);
    return catalogue;
}

// Fails by itself only when the file cannot be opened. Errors in the content come from
// catalogueWithJSON and reach the caller through the same pointer.
std::shared_ptr<const QSDataUnitCatalogue> QSDataUnitCatalogue::catalogueWithContentsOfFile(
    const std::filesystem::path& path, BSErrorRef* error)
{
    // Binary mode passes the bytes on without line-end translation.
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        if (error) {
            *error = catalogueError(
                QSSendaraErrorCatalogueUnreadable, "The data-unit catalogue " + path.string() + " cannot be read.");
        }
        return nullptr;
    }
    std::ostringstream text;
    text << stream.rdbuf();
    return catalogueWithJSON(text.str(), error);
}

// Never returns null: a missing or refused catalogue is thrown as a runtime error, whose text is
// the loader's full list of problems where there is one.
std::shared_ptr<const QSDataUnitCatalogue> QSDataUnitCatalogue::sharedCatalogue()
{
    // The language runs this initialiser once, and other threads that arrive meanwhile wait for
    // it. If it throws, the static stays uninitialised and the next call tries to load again.
    static const BSNoDestructor<std::shared_ptr<const QSDataUnitCatalogue>> catalogue([] {
        const auto path = QSSendaraFrameworkBundle()->pathForResource("DataUnitCatalogue", "json");
        if (!path) {
            throw std::runtime_error("The framework's DataUnitCatalogue.json is missing.");
        }
        BSErrorRef error;
        auto loaded = catalogueWithContentsOfFile(*path, &error);
        if (!loaded) {
            throw std::runtime_error(
                error ? error->localizedDescription() : "The data-unit catalogue cannot be loaded.");
        }
        return loaded;
    }());
    return *catalogue;
}
