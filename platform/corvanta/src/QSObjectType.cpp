/*
 * Builds a registry of data types from a static definition table and answers lookups by code,
 * identifier and kind. The first lookup constructs the registry: QSMakeType turns a row into the
 * subclass for its kind, and the shared pointers go into a code-sorted vector and two hash maps.
 * Later lookups only read it and hand out the same shared const instances. Typed lookups end in a
 * dynamic cast, so a name of the wrong kind gives null just as an unknown name does. Correlation
 * types use a second static table that lists the members they accept.
 */
#include "QSObjectType.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <unordered_map>

// One table row. The aggregation and unit fields are read only by QSQuantityType, and the lowest
// and highest values only by QSCategoryType; in rows of other kinds they have no effect.
struct QSObjectType::Definition {
    int64_t code;
    QSObjectTypeKind kind;
    const char* identifier;
    QSQuantityAggregationStyle aggregation;
    const char* canonicalUnit;
    const char* allowedUnits;
    int64_t lowestValue;
    int64_t highestValue;
};

namespace {

// Short names in scope where the table rows expand. None is the discrete style under another name,
// so a type built with it cannot be told apart by aggregation from one marked Discrete.
constexpr QSQuantityAggregationStyle None = QSQuantityAggregationStyleDiscrete;
constexpr QSQuantityAggregationStyle Cumulative = QSQuantityAggregationStyleCumulative;
constexpr QSQuantityAggregationStyle Discrete = QSQuantityAggregationStyleDiscrete;
constexpr QSObjectTypeKind Quantity = QSObjectTypeKindQuantity;
constexpr QSObjectTypeKind Category = QSObjectTypeKindCategory;
constexpr QSObjectTypeKind Correlation = QSObjectTypeKindCorrelation;
constexpr QSObjectTypeKind Workout = QSObjectTypeKindWorkout;
constexpr QSObjectTypeKind Document = QSObjectTypeKindDocument;
constexpr QSObjectTypeKind Characteristic = QSObjectTypeKindCharacteristic;
constexpr QSObjectTypeKind ActivitySummary = QSObjectTypeKindActivitySummary;
constexpr QSObjectTypeKind Series = QSObjectTypeKindSeries;

// The macro turns each row of the .def file into one initializer. #identifier makes a string of
// the row's bare name, so renaming a row also changes the key it is looked up by.
const QSObjectType::Definition QSTypeDefinitions[] = {
#define QS_OBJECT_TYPE(code, kind, identifier, aggregation, canonical, allowed, low, high)                             \
    {code, kind, #identifier, aggregation, canonical, allowed, low, high},
#include "data/QSObjectTypes.def"
#undef QS_OBJECT_TYPE
};

struct QSTypeRegistry {
    std::vector<std::shared_ptr<const QSObjectType>> all;
    std::unordered_map<int64_t, std::shared_ptr<const QSObjectType>> byCode;
    std::unordered_map<std::string, std::shared_ptr<const QSObjectType>> byIdentifier;
};

// The kind decides the concrete class, which the typed lookups later depend on in their casts. A
// new kind needs a case here: the null fallback would end up in the registry, whose sort
// dereferences its entries.
std::shared_ptr<const QSObjectType> QSMakeType(const QSObjectType::Definition& definition)
{
    switch (definition.kind) {
    case QSObjectTypeKindQuantity: return std::make_shared<const QSQuantityType>(definition);
    case QSObjectTypeKindCategory: return std::make_shared<const QSCategoryType>(definition);
    case QSObjectTypeKindCorrelation: return std::make_shared<const QSCorrelationType>(definition);
    case QSObjectTypeKindWorkout: return std::make_shared<const QSWorkoutType>(definition);
    case QSObjectTypeKindDocument: return std::make_shared<const QSDocumentType>(definition);
    case QSObjectTypeKindCharacteristic: return std::make_shared<const QSCharacteristicType>(definition);
    case QSObjectTypeKindActivitySummary: return std::make_shared<const QSActivitySummaryType>(definition);
    case QSObjectTypeKindSeries: return std::make_shared<const _QSSeriesType>(definition);
    }
    return nullptr;
}

// Built once, on first use, from the table; thread-safe by the rules for function statics.
const QSTypeRegistry& QSRegistry()
{
    static const QSTypeRegistry registry = [] {
        QSTypeRegistry built;
        for (const auto& definition : QSTypeDefinitions) {
            auto type = QSMakeType(definition);
            built.all.push_back(type);
            // emplace keeps the first entry for a key, so codes and identifiers must be unique in
            // the table; a repeated one would appear in the vector but not be found through that
            // map.
            built.byCode.emplace(definition.code, type);
            built.byIdentifier.emplace(definition.identifier, type);
        }
        std::sort(
            built.all.begin(), built.all.end(), [](const auto& a, const auto& b) { return a->code() < b->code(); });
        return built;
    }();
    return registry;
}

// Null covers both an unknown identifier and one whose type is not a T: asking for a
// QSQuantityType with a category's identifier finds the entry, then fails the cast.
template <class T> std::shared_ptr<const T> QSTypeForIdentifier(const std::string& identifier)
{
    const auto& registry = QSRegistry();
    auto found = registry.byIdentifier.find(identifier);
    return found == registry.byIdentifier.end() ? nullptr : std::dynamic_pointer_cast<const T>(found->second);
}

} // namespace

QSObjectType::QSObjectType(const Definition& definition)
    : _code(definition.code)
    , _identifier(definition.identifier)
    , _kind(definition.kind)
{
}

std::shared_ptr<const QSObjectType> QSObjectType::dataTypeWithCode(int64_t code)
{
    const auto& registry = QSRegistry();
    auto found = registry.byCode.find(code);
    return found == registry.byCode.end() ? nullptr : found->second;
}

std::shared_ptr<const QSObjectType> QSObjectType::dataTypeForIdentifier(const std::string& identifier)
{
    return QSTypeForIdentifier<QSObjectType>(identifier);
}

std::shared_ptr<const QSQuantityType> QSObjectType::quantityTypeForIdentifier(const std::string& identifier)
{
    return QSTypeForIdentifier<QSQuantityType>(identifier);
}

std::shared_ptr<const QSCategoryType> QSObjectType::categoryTypeForIdentifier(const std::string& identifier)
{
    return QSTypeForIdentifier<QSCategoryType>(identifier);
}

std::shared_ptr<const QSCorrelationType> QSObjectType::correlationTypeForIdentifier(const std::string& identifier)
{
    return QSTypeForIdentifier<QSCorrelationType>(identifier);
}

std::shared_ptr<const QSCharacteristicType> QSObjectType::characteristicTypeForIdentifier(const std::string& identifier)
{
    return QSTypeForIdentifier<QSCharacteristicType>(identifier);
}

std::shared_ptr<const QSDocumentType> QSObjectType::documentTypeForIdentifier(const std::string& identifier)
{
    return QSTypeForIdentifier<QSDocumentType>(identifier);
}

std::shared_ptr<const _QSSeriesType> _QSSeriesType::seriesTypeForIdentifier(const std::string& identifier)
{
    return QSTypeForIdentifier<_QSSeriesType>(identifier);
}

std::shared_ptr<const QSWorkoutType> QSObjectType::workoutType()
{
    return QSTypeForIdentifier<QSWorkoutType>(QSWorkoutTypeIdentifier);
}

std::shared_ptr<const QSActivitySummaryType> QSObjectType::activitySummaryType()
{
    return QSTypeForIdentifier<QSActivitySummaryType>(QSActivitySummaryTypeIdentifier);
}

// The reference points into the static registry, in ascending code order, and callers share it
// without copying.
const std::vector<std::shared_ptr<const QSObjectType>>& QSObjectType::allTypes() { return QSRegistry().all; }

bool QSObjectType::isSampleType() const
{
    return _kind == QSObjectTypeKindQuantity || _kind == QSObjectTypeKindCategory
        || _kind == QSObjectTypeKindCorrelation || _kind == QSObjectTypeKindWorkout || _kind == QSObjectTypeKindDocument
        || _kind == QSObjectTypeKindSeries;
}

// Also null when the code exists but belongs to a type that does not derive from QSSampleType.
std::shared_ptr<const QSSampleType> QSSampleType::sampleTypeWithCode(int64_t code)
{
    return std::dynamic_pointer_cast<const QSSampleType>(dataTypeWithCode(code));
}

QSQuantityType::QSQuantityType(const Definition& definition)
    : QSSampleType(definition)
    , _aggregationStyle(definition.aggregation)
    , _canonicalUnit(QSUnit::unitFromString(definition.canonicalUnit))
{
    // Allowed units are split on whitespace, so a unit string in the table cannot contain a space.
    // The canonical unit is not added automatically; it is in this list only if the row names it.
    std::istringstream units(definition.allowedUnits);
    std::string unit;
    while (units >> unit) {
        _allowedUnits.push_back(QSUnit::unitFromString(unit));
    }
}

QSCategoryType::QSCategoryType(const Definition& definition)
    : QSSampleType(definition)
    , _minimumValue(definition.lowestValue)
    , _maximumValue(definition.highestValue)
{
}

QSCorrelationType::QSCorrelationType(const Definition& definition)
    : QSSampleType(definition)
{
}

// Looks up this type's code in a table built on first call. Correlations without an entry share
// one empty vector, and both statics outlive the call, so the returned reference stays valid.
const std::vector<std::shared_ptr<const QSSampleType>>& QSCorrelationType::memberTypes() const
{
    // Blood pressure holds its two halves; food holds nutrition values.
    static const auto members = [] {
        std::map<int64_t, std::vector<std::shared_ptr<const QSSampleType>>> table;
        table[80] = {QSSampleType::sampleTypeWithCode(16), QSSampleType::sampleTypeWithCode(17)};
        // Both ends are included, giving 39 entries. A code with no sample type would leave a null
        // pointer in the list, which is why allowsMemberType tests the pointer first.
        for (int64_t code = 20; code <= 58; ++code) {
            table[81].push_back(QSSampleType::sampleTypeWithCode(code));
        }
        return table;
    }();
    static const std::vector<std::shared_ptr<const QSSampleType>> none;
    auto found = members.find(code());
    return found == members.end() ? none : found->second;
}

// Compares codes, not pointers. A correlation type with no entry in the member table accepts
// nothing.
bool QSCorrelationType::allowsMemberType(const QSSampleType& type) const
{
    const auto& members = memberTypes();
    return std::any_of(
        members.begin(), members.end(), [&](const auto& member) { return member && member->code() == type.code(); });
}
