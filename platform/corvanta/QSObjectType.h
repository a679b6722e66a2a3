#pragma once

#include "QSUnit.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The data types of the health store. Each type exists once per process: look-ups hand out
// the same object, so types compare by identity (and, equivalently, by code) and serve as map
// keys through std::shared_ptr. The table itself is data/QSObjectTypes.def.
//
// The type classes form one family and share this header: QSObjectType, QSSampleType,
// QSQuantityType, QSCategoryType, QSCorrelationType, QSWorkoutType, QSDocumentType,
// QSCharacteristicType and QSActivitySummaryType.

// Identifier constants: the constant's text is its own name.
#define QS_OBJECT_TYPE(code, kind, identifier, aggregation, canonical, allowed, low, high)                             \
    inline constexpr char identifier[] = #identifier;
#include "data/QSObjectTypes.def"
#undef QS_OBJECT_TYPE

enum QSObjectTypeKind : int64_t {
    QSObjectTypeKindQuantity = 0,
    QSObjectTypeKindCategory,
    QSObjectTypeKindCorrelation,
    QSObjectTypeKindWorkout,
    QSObjectTypeKindDocument,
    QSObjectTypeKindCharacteristic,
    QSObjectTypeKindActivitySummary,
    // Samples that hold a series of readings of their own (a workout's route).
    QSObjectTypeKindSeries,
};

enum QSQuantityAggregationStyle : int64_t {
    QSQuantityAggregationStyleCumulative = 0,
    QSQuantityAggregationStyleDiscrete = 1,
};

class QSSampleType;
class QSQuantityType;
class QSCategoryType;
class QSCorrelationType;
class QSWorkoutType;
class QSDocumentType;
class QSCharacteristicType;
class QSActivitySummaryType;

class QSObjectType : public std::enable_shared_from_this<QSObjectType> {
public:
    virtual ~QSObjectType() = default;
    QSObjectType(const QSObjectType&) = delete;
    QSObjectType& operator=(const QSObjectType&) = delete;

    // nullptr for a code without a type.
    [[nodiscard]] static std::shared_ptr<const QSObjectType> dataTypeWithCode(int64_t code);
    // nullptr for an unknown identifier.
    [[nodiscard]] static std::shared_ptr<const QSObjectType> dataTypeForIdentifier(const std::string& identifier);
    [[nodiscard]] static std::shared_ptr<const QSQuantityType> quantityTypeForIdentifier(const std::string& identifier);
    [[nodiscard]] static std::shared_ptr<const QSCategoryType> categoryTypeForIdentifier(const std::string& identifier);
    [[nodiscard]] static std::shared_ptr<const QSCorrelationType> correlationTypeForIdentifier(
        const std::string& identifier);
    [[nodiscard]] static std::shared_ptr<const QSCharacteristicType> characteristicTypeForIdentifier(
        const std::string& identifier);
    [[nodiscard]] static std::shared_ptr<const QSDocumentType> documentTypeForIdentifier(const std::string& identifier);
    [[nodiscard]] static std::shared_ptr<const QSWorkoutType> workoutType();
    [[nodiscard]] static std::shared_ptr<const QSActivitySummaryType> activitySummaryType();
    // Every type, ascending code.
    [[nodiscard]] static const std::vector<std::shared_ptr<const QSObjectType>>& allTypes();

    [[nodiscard]] int64_t code() const { return _code; }
    [[nodiscard]] const std::string& identifier() const { return _identifier; }
    [[nodiscard]] QSObjectTypeKind kind() const { return _kind; }
    [[nodiscard]] bool isSampleType() const;
    [[nodiscard]] std::string description() const { return _identifier; }

    bool operator==(const QSObjectType& other) const { return _code == other._code; }

    struct Definition;

protected:
    explicit QSObjectType(const Definition& definition);

private:
    int64_t _code;
    std::string _identifier;
    QSObjectTypeKind _kind;
};

class QSSampleType : public QSObjectType {
public:
    // The sample type of a code; nullptr when the code is not a sample type.
    [[nodiscard]] static std::shared_ptr<const QSSampleType> sampleTypeWithCode(int64_t code);

protected:
    using QSObjectType::QSObjectType;
};

class QSQuantityType final : public QSSampleType {
public:
    [[nodiscard]] QSQuantityAggregationStyle aggregationStyle() const { return _aggregationStyle; }
    // The unit values are stored in.
    [[nodiscard]] const QSUnit& canonicalUnit() const { return _canonicalUnit; }
    // Units offered for entry and display; the first is the usual one.
    [[nodiscard]] const std::vector<QSUnit>& allowedUnits() const { return _allowedUnits; }
    // Whether a quantity in `unit` may be saved for this type.
    [[nodiscard]] bool isCompatibleWithUnit(const QSUnit& unit) const
    {
        return _canonicalUnit.isCompatibleWithUnit(unit);
    }

    explicit QSQuantityType(const Definition& definition);

private:
    QSQuantityAggregationStyle _aggregationStyle;
    QSUnit _canonicalUnit;
    std::vector<QSUnit> _allowedUnits;
};

class QSCategoryType final : public QSSampleType {
public:
    [[nodiscard]] int64_t minimumValue() const { return _minimumValue; }
    [[nodiscard]] int64_t maximumValue() const { return _maximumValue; }
    [[nodiscard]] bool isValidValue(int64_t value) const { return value >= _minimumValue && value <= _maximumValue; }

    explicit QSCategoryType(const Definition& definition);

private:
    int64_t _minimumValue;
    int64_t _maximumValue;
};

class QSCorrelationType final : public QSSampleType {
public:
    // The sample types a correlation of this type may hold.
    [[nodiscard]] const std::vector<std::shared_ptr<const QSSampleType>>& memberTypes() const;
    [[nodiscard]] bool allowsMemberType(const QSSampleType& type) const;

    explicit QSCorrelationType(const Definition& definition);
};

class QSWorkoutType final : public QSSampleType {
public:
    explicit QSWorkoutType(const Definition& definition)
        : QSSampleType(definition)
    {
    }
};

class QSDocumentType final : public QSSampleType {
public:
    explicit QSDocumentType(const Definition& definition)
        : QSSampleType(definition)
    {
    }
};

// The type of series samples; the one series today is the workout route, a series of locations.
class _QSSeriesType final : public QSSampleType {
public:
    [[nodiscard]] static std::shared_ptr<const _QSSeriesType> seriesTypeForIdentifier(const std::string& identifier);

    explicit _QSSeriesType(const Definition& definition)
        : QSSampleType(definition)
    {
    }
};

class QSCharacteristicType final : public QSObjectType {
public:
    explicit QSCharacteristicType(const Definition& definition)
        : QSObjectType(definition)
    {
    }
};

class QSActivitySummaryType final : public QSObjectType {
public:
    explicit QSActivitySummaryType(const Definition& definition)
        : QSObjectType(definition)
    {
    }
};

// Shorthands used across the store.
using QSObjectTypeRef = std::shared_ptr<const QSObjectType>;
using QSSampleTypeRef = std::shared_ptr<const QSSampleType>;
using QSQuantityTypeRef = std::shared_ptr<const QSQuantityType>;
using QSCategoryTypeRef = std::shared_ptr<const QSCategoryType>;
using QSCorrelationTypeRef = std::shared_ptr<const QSCorrelationType>;
