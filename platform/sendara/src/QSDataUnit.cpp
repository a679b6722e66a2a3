/*
 * Turns one dictionary of the catalogue into a data unit, then answers questions about its texts,
 * images, charts, predicates and units. The constructor does the reading and checking, with small
 * field helpers that report a bad entry through fail, so a finished object has already passed
 * them. It stores keys, names and definitions rather than finished texts, images or predicates,
 * which the getters produce on each call. Per-scope values are arrays in the order year, month,
 * week, day, hour, and getters indexed by scope check the range before reading.
 */
#include "QSDataUnit.h"

#include "QSCatalogueSupport.h"
#include "QSQuery.h"
#include "QSSendaraFrameworkBundle.h"
#include "TKImage.h"

#include <sstream>

namespace {

using namespace qs_catalogue;

// Keeps two cases apart: a missing or empty identifier is allowed and gives null, while one that
// the health store does not recognise is an error. Callers must therefore expect a null type.
QSObjectTypeRef typeField(const BSValue& dictionary, const std::string& key)
{
    const std::string identifier = string(dictionary, key);
    if (identifier.empty()) {
        return nullptr;
    }
    auto type = QSObjectType::dataTypeForIdentifier(identifier);
    if (!type) {
        fail(key, "\"" + identifier + "\" is not a type of the health store");
    }
    return type;
}

// Null means that no predicate is wanted. Without an operator the comparison is equality, so
// {"categoryValue": 1} reads as "== 1", while {"operator": ">=", "categoryValue": 1} keeps 1 and
// everything above it.
std::optional<QSDataUnitPredicateDefinition> predicateField(const BSValue& value, const std::string& field)
{
    if (value.isNull()) {
        return std::nullopt;
    }
    if (!value.isDictionary()) {
        fail(field, "expected {\"operator\", \"categoryValue\"}");
    }
    static const std::map<std::string, QSPredicateOperatorType> operators
        = {{"<", QSLessThanPredicateOperatorType}, {"<=", QSLessThanOrEqualToPredicateOperatorType},
            {">", QSGreaterThanPredicateOperatorType}, {">=", QSGreaterThanOrEqualToPredicateOperatorType},
            {"==", QSEqualToPredicateOperatorType}, {"!=", QSNotEqualToPredicateOperatorType}};
    // The lookup needs an exact match with one of the six spellings, so "=" is refused. The
    // iterator is used further down, which relies on fail not returning.
    const auto found = operators.find(string(value, "operator", "=="));
    if (found == operators.end()) {
        fail(field + ".operator", "unknown operator");
    }
    return QSDataUnitPredicateDefinition{found->second, integer(value.get("categoryValue"), field + ".categoryValue")};
}

// Passes the absence of a definition on as a null predicate, so callers can tell "no filter" from
// a filter.
QSPredicateRef makePredicate(const std::optional<QSDataUnitPredicateDefinition>& definition)
{
    if (!definition) {
        return nullptr;
    }
    return QSQuery::predicateForCategorySamplesWithOperatorType(definition->operatorType, definition->categoryValue);
}

// Accepts a short and a long form. The number 2 is a rule with two decimals throughout, while
// {"decimals": 1, "steps": [[100, 0]]} has a base of one decimal and a step that pairs magnitude
// 100 with zero decimals.
std::shared_ptr<const QSDecimalPrecisionRule> precisionRuleField(const BSValue& value, const std::string& field)
{
    if (value.isInteger()) {
        return QSDecimalPrecisionRule::ruleWithDecimalPrecision(*value.asInt64());
    }
    if (!value.isDictionary()) {
        fail(field, "expected a number of decimals or {\"decimals\", \"steps\"}");
    }
    std::vector<QSDecimalPrecisionRule::Step> steps;
    // Anything but an array counts as no steps. The conditional yields a temporary array in both
    // cases, and the range-for keeps it alive until the loop ends.
    for (const BSValue& step : value.get("steps").isArray() ? value.get("steps").requireArray() : BSValue::Array{}) {
        // The size is checked first because at(0) and at(1) are read below without a further test.
        if (!step.isArray() || step.size() != 2) {
            fail(field + ".steps", "expected [magnitude, decimals] pairs");
        }
        steps.push_back({number(step.at(0), field + ".steps"), integer(step.at(1), field + ".steps")});
    }
    return std::make_shared<QSDecimalPrecisionRule>(
        integer(value.get("decimals"), field + ".decimals"), std::move(steps));
}

// Collects the settings in a plain definition and hands it over in one move at the end, so the
// shared rules object is complete from the start and can be const.
std::shared_ptr<const QSDataUnitChartingRules> chartingRulesField(const BSValue& value)
{
    QSDataUnitChartingRules::Definition definition;
    // The field readers come in two forms, (value, field) and (dictionary, key, default). The
    // lambdas pick the first form, which perTimeScope needs to read one scope's value at a time.
    const std::function<int64_t(const BSValue&, const std::string&)> readInteger
        = [](const BSValue& v, const std::string& f) { return integer(v, f); };
    const std::function<double(const BSValue&, const std::string&)> readNumber
        = [](const BSValue& v, const std::string& f) { return number(v, f); };
    const std::function<BSDateComponents(const BSValue&, const std::string&)> readInterval = dateComponents;
    definition.chartStyles = perTimeScope<int64_t>(value, "styles", 0, readInteger);
    BSDateComponents oneDay;
    oneDay.setDay(1);
    definition.intervalComponents = perTimeScope<BSDateComponents>(value, "intervals", oneDay, readInterval);
    // The one-day default is right only for month and week, so the other three scopes are replaced
    // here. This happens only when no intervals are given, because otherwise it would overwrite
    // values from the catalogue.
    if (value.get("intervals").isNull()) {
        // Year by month, month and week by day, day by hour, hour by minute.
        definition.intervalComponents[0] = dateComponents(BSValue("1 month"), "intervals");
        definition.intervalComponents[3] = dateComponents(BSValue("1 hour"), "intervals");
        definition.intervalComponents[4] = dateComponents(BSValue("1 minute"), "intervals");
    }
    definition.pointRadii = perTimeScope<double>(value, "pointRadius", 3.0, readNumber);
    definition.pointLineWidths = perTimeScope<double>(value, "pointLineWidth", 1.0, readNumber);
    definition.startsDayAtNoon = boolean(value, "startDayAtNoon", false);
    definition.hidesAverageLine = boolean(value, "hideAverageLine", false);
    definition.connectsSamplesWithLines = boolean(value, "connectSamplesWithLines", true);
    const std::string axis = string(value, "axisScaling", "linear");
    if (axis == "linear") {
        definition.axisScaling = QSAxisScalingRule::KindLinear;
    } else if (axis == "duration") {
        definition.axisScaling = QSAxisScalingRule::KindDuration;
    } else {
        fail("charting.axisScaling", "expected \"linear\" or \"duration\"");
    }
    definition.boundsIncludeZero = boolean(value, "boundsIncludeZero", false);
    definition.minimumBoundsSpan = number(value, "minimumBoundsSpan", 0.0);
    const BSValue& precision = value.get("precision");
    // A missing default means whole numbers. The rules per unit below are stored separately and do
    // not depend on it.
    definition.defaultDecimalPrecisionRule = precision.get("default").isNull()
        ? QSDecimalPrecisionRule::ruleWithDecimalPrecision(0)
        : precisionRuleField(precision.get("default"), "charting.precision.default");
    if (const auto* units = precision.get("units").dictionaryPointer()) {
        for (const auto& [unitText, rule] : *units) {
            // The key is parsed and written out again, so the map holds the unit's own spelling
            // rather than the catalogue's. A lookup by unitString() then matches however the
            // catalogue wrote the unit. If two keys give the same string, the later one read wins.
            const QSUnit parsed = unit(BSValue(unitText), "charting.precision.units");
            definition.decimalPrecisionRulesByUnit[parsed.unitString()]
                = precisionRuleField(rule, "charting.precision.units." + unitText);
        }
    }
    return std::make_shared<QSDataUnitChartingRules>(std::move(definition));
}

} // namespace

// Null is accepted as well as a dictionary and leaves the fields at their defaults. Such an object
// has identifier 0 and no type, both of which the catalogue check reports. Other problems leave
// the constructor through fail, so no half-read object remains.
QSDataUnit::QSDataUnit(const BSValue& dictionary)
{
    if (!dictionary.isNull() && !dictionary.isDictionary()) {
        fail("dataUnit", "expected a dictionary");
    }
    _dataUnitIdentifier = integer(dictionary, "identifier", 0);
    _categoryIdentifier = integer(dictionary, "category", 0);
    _objectType = typeField(dictionary, "type");
    _recordType = typeField(dictionary, "recordType");
    // An explicit list replaces the default completely, so an empty array means no preference
    // types. Without a list the unit's own type is used, and without a type the list stays empty.
    if (const auto* types = dictionary.get("unitPreferenceTypes").arrayPointer()) {
        for (const BSValue& identifier : *types) {
            auto type = QSObjectType::dataTypeForIdentifier(identifier.stringValue());
            if (!type) {
                fail("unitPreferenceTypes", "\"" + identifier.stringValue() + "\" is not a type of the health store");
            }
            _unitPreferenceTypes.push_back(std::move(type));
        }
    } else if (_objectType) {
        _unitPreferenceTypes.push_back(_objectType);
    }

    // Only string-table keys are kept here, so a change of language needs no new object. An empty
    // key means that the text was not given, and the getters use that to choose their fallbacks.
    const BSValue& names = dictionary.get("names");
    _displayNameKey = string(names, "display");
    _wheelchairDisplayNameKey = string(names, "wheelchairDisplay");
    _embeddedDisplayNameKey = string(names, "embedded");
    _titleEmbeddedDisplayNameKey = string(names, "titleEmbedded");
    _labelDisplayNameKey = string(names, "label");
    _keywordsKey = string(names, "keywords");
    _unitNameKey = string(names, "unit");

    const BSValue& texts = dictionary.get("texts");
    _summaryKey = string(texts, "summary");
    _summaryForPairedWatchKey = string(texts, "summaryForPairedWatch");
    _summaryAttributionKey = string(texts, "attribution");
    _summaryAttributionHasLink = boolean(texts, "attributionHasLink", false);
    _cautionaryTextKey = string(texts, "cautionary");
    _unitChangeCautionaryTextKey = string(texts, "unitChangeCautionary");

    const BSValue& icons = dictionary.get("icons");
    _dataUnitIconName = string(icons, "dataUnit");
    _unitIconName = string(icons, "unit");
    _listIconName = string(icons, "list");
    _shareIconName = string(icons, "share");
    _detailImageName = string(icons, "detail");

    const BSValue& flags = dictionary.get("flags");
    // This flag is on unless the catalogue turns it off, unlike the other flags in this group,
    // which must be switched on.
    _canBecomeFavorite = boolean(flags, "canBecomeFavorite", true);
    _allowsManualEntry = boolean(flags, "allowsManualEntry", false);
    _supportsAssociatedSamples = boolean(flags, "supportsAssociatedSamples", false);
    _disallowsSourceReordering = boolean(flags, "disallowsSourceReordering", false);
    _showAllDataHierarchically = boolean(flags, "showAllDataHierarchically", false);
    _unitPreferencesRequireChangeConfirmation = boolean(flags, "unitPreferencesRequireChangeConfirmation", false);
    _shouldDisplayUnitStringOnYAxis = boolean(flags, "shouldDisplayUnitStringOnYAxis", false);
    _shouldUseSingleSecondaryValue = boolean(flags, "shouldUseSingleSecondaryValue", false);

    const std::function<uint64_t(const BSValue&, const std::string&)> readOptions
        = [](const BSValue& v, const std::string& f) {
              // The sign is tested on the signed value, because a negative number has no meaning
              // as a set of bits. The unsigned value is then dereferenced without a further check.
              if (!v.isInteger() || *v.asInt64() < 0) {
                  fail(f, "expected a non-negative integer");
              }
              return *v.asUInt64();
          };
    _presentationOptions = perTimeScope<uint64_t>(dictionary, "presentation", 0, readOptions);
    _chartingRules = chartingRulesField(dictionary.get("charting"));

    _defaultValuePredicate = predicateField(dictionary.get("defaultValuePredicate"), "defaultValuePredicate");
    const BSValue& charting = dictionary.get("chartingPredicate");
    // An array gives each scope its own predicate, with null for a scope without one, and must
    // have exactly five entries. Any other value is read once and copied to the five scopes, so
    // null leaves them all without a filter.
    if (charting.isArray()) {
        if (charting.size() != static_cast<size_t>(QSDataUnitTimeScopeCount)) {
            fail("chartingPredicate", "expected one predicate per time scope (5)");
        }
        for (size_t index = 0; index < _chartingPredicates.size(); ++index) {
            _chartingPredicates[index] = predicateField(charting.at(index), "chartingPredicate");
        }
    } else {
        _chartingPredicates.fill(predicateField(charting, "chartingPredicate"));
    }
    _clientValueScale = number(dictionary, "clientValueScale", 1.0);
    // Written as a negated comparison so that NaN is refused too: NaN > 0 is false, whereas a test
    // for <= 0 would let it through.
    if (!(_clientValueScale > 0)) {
        fail("clientValueScale", "must be above zero");
    }

    const BSValue& units = dictionary.get("units");
    // The keys are region codes or the words "metric" and "imperial", which
    // defaultUnitForLocaleRegion looks up in the same map.
    if (const auto* preferred = units.get("preferred").dictionaryPointer()) {
        for (const auto& [region, unitText] : *preferred) {
            _preferredUnitsByRegion.emplace(region, unit(unitText, "units.preferred." + region));
        }
    }
    // A list in the catalogue wins over the type's allowed units, even when it is empty. A type
    // that is not a quantity gets no units unless they are listed.
    if (const auto* available = units.get("available").arrayPointer()) {
        for (const BSValue& unitText : *available) {
            _availableUnits.push_back(unit(unitText, "units.available"));
        }
    } else if (auto quantityType = std::dynamic_pointer_cast<const QSQuantityType>(_objectType)) {
        _availableUnits = quantityType->allowedUnits();
    }
    if (!units.get("displayRange").isNull()) {
        _displayRange = quantityRange(units.get("displayRange"), "units.displayRange");
    }
    const BSValue& validation = dictionary.get("validation");
    // The block is optional, and its absence leaves the ranges unset. When present, both ranges
    // are read with the same unit, which lets the catalogue compare their ends later.
    if (!validation.isNull()) {
        const QSUnit validationUnit = unit(validation.get("unit"), "validation.unit");
        _validationRanges
            = QSValidationRanges{quantityRange(validation.get("plausible"), "validation.plausible", &validationUnit),
                quantityRange(validation.get("valid"), "validation.valid", &validationUnit)};
    }
}

QSDataUnit::~QSDataUnit() = default;

// The cast gives null both when there is no type and when the type is not a sample type, such as a
// characteristic.
QSSampleTypeRef QSDataUnit::sampleType() const { return std::dynamic_pointer_cast<const QSSampleType>(_objectType); }

// The record type takes precedence, for units whose recorded type differs from the displayed one.
// If it is missing or not a sample type, the displayed type is used, and that may be null as well.
QSSampleTypeRef QSDataUnit::recordSampleType() const
{
    if (auto record = std::dynamic_pointer_cast<const QSSampleType>(_recordType)) {
        return record;
    }
    return sampleType();
}

bool QSDataUnit::isActivitySummary() const
{
    return _objectType && _objectType->kind() == QSObjectTypeKindActivitySummary;
}

bool QSDataUnit::isCharacteristic() const
{
    return _objectType && _objectType->kind() == QSObjectTypeKindCharacteristic;
}

bool QSDataUnit::isDocument() const { return _objectType && _objectType->kind() == QSObjectTypeKindDocument; }

// Compares the identifier instead of the kind, so other correlation types do not count as blood
// pressure.
bool QSDataUnit::isBloodPressure() const
{
    return _objectType && _objectType->identifier() == QSCorrelationTypeIdentifierBloodPressure;
}

// An empty key gives an empty text without a lookup.
std::string QSDataUnit::_localized(const std::string& key) const
{
    return key.empty() ? std::string() : QSSendaraLocalizedString(key);
}

// The wheelchair flag is read on each call, so the name can change during the object's life. A
// unit without a wheelchair text keeps its ordinary name.
std::string QSDataUnit::displayName() const
{
    if (_isWheelchairUser.load() && !_wheelchairDisplayNameKey.empty()) {
        return _localized(_wheelchairDisplayNameKey);
    }
    return _localized(_displayNameKey);
}

// The fallback goes through displayName() rather than the plain key, so it also picks up the
// wheelchair wording. A dedicated embedded text ignores that flag.
std::string QSDataUnit::embeddedDisplayName() const
{
    return _embeddedDisplayNameKey.empty() ? displayName() : _localized(_embeddedDisplayNameKey);
}

std::string QSDataUnit::titleEmbeddedDisplayName() const
{
    return _titleEmbeddedDisplayNameKey.empty() ? displayName() : _localized(_titleEmbeddedDisplayNameKey);
}

std::string QSDataUnit::labelDisplayName() const { return _localized(_labelDisplayNameKey); }

// Splits the localized list at commas and trims spaces, but no other white space. "run, , fast
// walk" gives "run" and "fast walk": the blank middle piece has no first character to find and is
// dropped, while spaces inside a keyword stay.
std::vector<std::string> QSDataUnit::keywords() const
{
    std::vector<std::string> result;
    std::stringstream stream(_localized(_keywordsKey));
    std::string word;
    while (std::getline(stream, word, ',')) {
        const auto first = word.find_first_not_of(' ');
        const auto last = word.find_last_not_of(' ');
        if (first != std::string::npos) {
            result.push_back(word.substr(first, last - first + 1));
        }
    }
    return result;
}

// Gives the catalogue check the keys that must exist in the string table. A new text field has to
// be added here too, or its missing text would go unnoticed. Empty keys are left out because those
// texts are optional.
std::vector<std::string> QSDataUnit::_localizationKeys() const
{
    std::vector<std::string> keys;
    for (const std::string* key :
        {&_displayNameKey, &_wheelchairDisplayNameKey, &_embeddedDisplayNameKey, &_titleEmbeddedDisplayNameKey,
            &_labelDisplayNameKey, &_keywordsKey, &_summaryKey, &_summaryForPairedWatchKey, &_summaryAttributionKey,
            &_cautionaryTextKey, &_unitChangeCautionaryTextKey, &_unitNameKey}) {
        if (!key->empty()) {
            keys.push_back(*key);
        }
    }
    // A unit name needs a second entry for the singular. With "UNIT_STEPS" as the key,
    // "UNIT_STEPS_ONE" is required as well.
    if (!_unitNameKey.empty()) {
        keys.push_back(_unitNameKey + "_ONE");
    }
    return keys;
}

std::string QSDataUnit::summary() const { return _localized(_summaryKey); }
std::string QSDataUnit::summaryForPairedWatch() const { return _localized(_summaryForPairedWatchKey); }
std::string QSDataUnit::summaryAttribution() const { return _localized(_summaryAttributionKey); }
std::string QSDataUnit::cautionaryText() const { return _localized(_cautionaryTextKey); }
std::string QSDataUnit::unitChangeCautionaryText() const { return _localized(_unitChangeCautionaryTextKey); }

std::shared_ptr<TKImage> QSDataUnit::_image(const std::string& name) const { return QSSendaraImageNamed(name); }

std::shared_ptr<TKImage> QSDataUnit::dataUnitIcon() const { return _image(_dataUnitIconName); }
std::shared_ptr<TKImage> QSDataUnit::unitIcon() const { return _image(_unitIconName); }
std::shared_ptr<TKImage> QSDataUnit::listIcon() const { return _image(_listIconName); }
std::shared_ptr<TKImage> QSDataUnit::shareIcon() const { return _image(_shareIconName); }
std::shared_ptr<TKImage> QSDataUnit::detailImage() const { return _image(_detailImageName); }

// One scope with a chart is enough, so the loop stops at the first style other than none. The
// rules pointer is not tested because the constructor always sets it.
bool QSDataUnit::anyPortraitChartDefinition() const
{
    for (int64_t scope = 0; scope < QSDataUnitTimeScopeCount; ++scope) {
        if (_chartingRules->chartStyleForTimeScope(scope) != QSDataUnitChartStyleNone) {
            return true;
        }
    }
    return false;
}

// A scope outside 0 to 4 has no options and gives 0. The test must come before the cast, which
// would turn -1 into a huge index.
uint64_t QSDataUnit::presentationOptionsForTimeScope(int64_t timeScope) const
{
    if (timeScope < 0 || timeScope >= QSDataUnitTimeScopeCount) {
        return 0;
    }
    return _presentationOptions[static_cast<size_t>(timeScope)];
}

QSPredicateRef QSDataUnit::defaultValuePredicate() const { return makePredicate(_defaultValuePredicate); }

// Null has two causes that callers cannot tell apart: a scope out of range and a scope without a
// predicate.
QSPredicateRef QSDataUnit::chartingPredicateForTimeScope(int64_t timeScope) const
{
    if (timeScope < 0 || timeScope >= QSDataUnitTimeScopeCount) {
        return nullptr;
    }
    return makePredicate(_chartingPredicates[static_cast<size_t>(timeScope)]);
}

// Tries the exact region first, then the measurement system, then metric. With only "GB" and
// "metric" in the map, region "US" without the metric system misses "US" and "imperial" and ends
// at the metric unit.
std::optional<QSUnit> QSDataUnit::defaultUnitForLocaleRegion(const std::string& regionCode, bool usesMetricSystem) const
{
    for (const std::string& key :
        {regionCode, std::string(usesMetricSystem ? "metric" : "imperial"), std::string("metric")}) {
        const auto found = _preferredUnitsByRegion.find(key);
        if (found != _preferredUnitsByRegion.end()) {
            return found->second;
        }
    }
    // With no match, a quantity type still gives a unit: its first allowed one, or the canonical
    // unit if that list is empty. Other types, blood pressure included, give nothing.
    if (auto quantityType = std::dynamic_pointer_cast<const QSQuantityType>(_objectType)) {
        return quantityType->allowedUnits().empty() ? quantityType->canonicalUnit()
                                                    : quantityType->allowedUnits().front();
    }
    return std::nullopt;
}

std::string QSDataUnit::description() const
{
    return "<QSDataUnit " + std::to_string(_dataUnitIdentifier) + " "
        + (_objectType ? _objectType->identifier() : "(no type)") + ">";
}

// The types are compared as pointers, so two units are equal only if they share the same type
// object. The remaining fields play no part.
bool QSDataUnit::isEqual(const QSDataUnit& other) const
{
    return _dataUnitIdentifier == other._dataUnitIdentifier && _objectType == other._objectType;
}

// Uses only the identifier, which isEqual compares too, so equal units have equal hashes. Units
// that differ only in type collide, which a hash table tolerates.
size_t QSDataUnit::hash() const { return std::hash<int64_t>{}(_dataUnitIdentifier); }
