#pragma once

#include "BSValue.h"
#include "QSDataUnitChartingRules.h"
#include "QSObjectType.h"
#include "QSPredicate.h"
#include "QSQuantity.h"
#include "QSValueRange.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TKImage;

// Bits of `presentationOptionsForTimeScope`: which providers show a data unit.
enum QSDataUnitPresentationOption : uint64_t {
    QSDataUnitPresentationOptionMostRecentValue = 0x1,
    QSDataUnitPresentationOptionCumulativeSum = 0x2,
    QSDataUnitPresentationOptionMostRecentTimePeriod = 0x4,
    QSDataUnitPresentationOptionSleepValue = 0x8,
    QSDataUnitPresentationOptionStatisticsMinMax = 0x10,
    QSDataUnitPresentationOptionStatisticsAverage = 0x20,
    QSDataUnitPresentationOptionStatisticsSum = 0x40,
    QSDataUnitPresentationOptionCountChart = 0x80,
    QSDataUnitPresentationOptionTimePeriodHorizontalLine = 0x100,
    QSDataUnitPresentationOptionTimePeriodCumulativeDuration = 0x200,
    QSDataUnitPresentationOptionStackedCategoryValues = 0x400,
    QSDataUnitPresentationOptionSamplesExist = 0x800,
    QSDataUnitPresentationOptionBloodPressure = 0x1000,
    QSDataUnitPresentationOptionDailySleep = 0x4000,
    QSDataUnitPresentationOptionSecondaryMinMax = 0x8000,
    QSDataUnitPresentationOptionSecondaryAverage = 0x10000,
    QSDataUnitPresentationOptionMostRecentDate = 0x20000,
    QSDataUnitPresentationOptionLastUpdatedTime = 0x40000,
};

// The chart styles of the charting rules; 5, 6 and 7 are the horizontal ones.
enum QSDataUnitChartStyle : int64_t {
    QSDataUnitChartStyleNone = 0,
    QSDataUnitChartStyleLine = 1,
    QSDataUnitChartStyleScatter = 2,
    QSDataUnitChartStyleMinMax = 3,
    QSDataUnitChartStyleBar = 4,
    QSDataUnitChartStyleHorizontalTimePeriod = 5,
    QSDataUnitChartStyleStacked = 6,
    QSDataUnitChartStyleHorizontalLine = 7,
    QSDataUnitChartStyleDailySleep = 8,
};
[[nodiscard]] constexpr bool QSDataUnitChartStyleIsHorizontal(int64_t style) { return style >= 5 && style <= 7; }

// A simple predicate a data unit applies to its samples, kept as data so that it can be
// written in the catalogue: the category value compared with one number.
struct QSDataUnitPredicateDefinition {
    QSPredicateOperatorType operatorType = QSEqualToPredicateOperatorType;
    int64_t categoryValue = 0;
    bool operator==(const QSDataUnitPredicateDefinition&) const = default;
};

// Plausible and valid ranges of hand-entered values of one quantity type.
struct QSValidationRanges {
    QSValueRange<QSQuantity> plausibleRange;
    QSValueRange<QSQuantity> validRange;
};

// One displayable data type of the application: the store's type with its names, icons,
// flags, texts, presentation options and charting rules. Made from a catalogue entry
// (`initFromDictionary`); compares and hashes by identifier and type. Subclasses (demo data
// units) may replace the names and icons.
class QSDataUnit : public std::enable_shared_from_this<QSDataUnit> {
public:
    // Reads an entry of the catalogue (see docs/sendara.md); an empty dictionary gives a data
    // unit without identifier or type. Throws std::invalid_argument for malformed fields.
    explicit QSDataUnit(const BSValue& dictionary);
    [[nodiscard]] static std::shared_ptr<QSDataUnit> initFromDictionary(const BSValue& dictionary)
    {
        return std::make_shared<QSDataUnit>(dictionary);
    }
    virtual ~QSDataUnit();
    QSDataUnit(const QSDataUnit&) = delete;
    QSDataUnit& operator=(const QSDataUnit&) = delete;

    // Identity and types.
    [[nodiscard]] int64_t dataUnitIdentifier() const { return _dataUnitIdentifier; }
    [[nodiscard]] int64_t categoryIdentifier() const { return _categoryIdentifier; }
    [[nodiscard]] const QSObjectTypeRef& objectType() const { return _objectType; }
    // nullptr for characteristics and the activity summary.
    [[nodiscard]] QSSampleTypeRef sampleType() const;
    // The type whose writers are this data unit's sources (the correlation's member for blood pressure).
    [[nodiscard]] QSSampleTypeRef recordSampleType() const;
    // Every type whose unit preference this data unit follows (blood pressure: the correlation
    // and both of its quantity types).
    [[nodiscard]] const std::vector<QSObjectTypeRef>& unitPreferenceTypes() const { return _unitPreferenceTypes; }
    [[nodiscard]] bool isActivitySummary() const;
    [[nodiscard]] bool isCharacteristic() const;
    [[nodiscard]] bool isDocument() const;
    [[nodiscard]] bool isBloodPressure() const;

    // Names and keywords (localised through "Sendara-Localizable").
    [[nodiscard]] virtual std::string displayName() const;
    [[nodiscard]] std::string embeddedDisplayName() const;
    [[nodiscard]] std::string titleEmbeddedDisplayName() const;
    [[nodiscard]] std::string labelDisplayName() const;
    [[nodiscard]] std::vector<std::string> keywords() const;
    [[nodiscard]] const std::string& displayNameKey() const { return _displayNameKey; }
    // The key of the name of what a counting data unit counts ("steps"); its singular is key + "_ONE".
    [[nodiscard]] const std::string& unitNameKey() const { return _unitNameKey; }
    // The catalogue's text keys, for tests and tools.
    [[nodiscard]] std::vector<std::string> _localizationKeys() const;

    // Texts.
    [[nodiscard]] std::string summary() const;
    [[nodiscard]] std::string summaryForPairedWatch() const;
    [[nodiscard]] std::string summaryAttribution() const;
    [[nodiscard]] bool summaryAttributionHasLink() const { return _summaryAttributionHasLink; }
    [[nodiscard]] std::string cautionaryText() const;
    [[nodiscard]] std::string unitChangeCautionaryText() const;

    // Icons of the framework's bundle (nullptr when the data unit has none).
    [[nodiscard]] virtual std::shared_ptr<TKImage> dataUnitIcon() const;
    [[nodiscard]] virtual std::shared_ptr<TKImage> unitIcon() const;
    [[nodiscard]] virtual std::shared_ptr<TKImage> listIcon() const;
    [[nodiscard]] virtual std::shared_ptr<TKImage> shareIcon() const;
    [[nodiscard]] virtual std::shared_ptr<TKImage> detailImage() const;
    [[nodiscard]] const std::string& listIconImageName() const { return _listIconName; }
    [[nodiscard]] const std::string& dataUnitIconImageName() const { return _dataUnitIconName; }

    // Flags.
    [[nodiscard]] bool canBecomeFavorite() const { return _canBecomeFavorite; }
    [[nodiscard]] bool allowsManualEntry() const { return _allowsManualEntry; }
    [[nodiscard]] bool supportsAssociatedSamples() const { return _supportsAssociatedSamples; }
    [[nodiscard]] bool disallowsSourceReordering() const { return _disallowsSourceReordering; }
    [[nodiscard]] bool showAllDataHierarchically() const { return _showAllDataHierarchically; }
    [[nodiscard]] bool unitPreferencesRequireChangeConfirmation() const
    {
        return _unitPreferencesRequireChangeConfirmation;
    }
    // Whether the interactive chart's y-axis labels carry the unit's name.
    [[nodiscard]] bool shouldDisplayUnitStringOnYAxis() const { return _shouldDisplayUnitStringOnYAxis; }
    // Whether every time scope shows the week's secondary value instead of one of its own.
    [[nodiscard]] bool shouldUseSingleSecondaryValue() const { return _shouldUseSingleSecondaryValue; }
    // Whether some time scope has a portrait chart.
    [[nodiscard]] bool anyPortraitChartDefinition() const;

    // Presentation and charting.
    [[nodiscard]] uint64_t presentationOptionsForTimeScope(int64_t timeScope) const;
    [[nodiscard]] const std::shared_ptr<const QSDataUnitChartingRules>& chartingRules() const { return _chartingRules; }

    // Predicates (nullptr: all samples).
    [[nodiscard]] QSPredicateRef defaultValuePredicate() const;
    [[nodiscard]] QSPredicateRef chartingPredicateForTimeScope(int64_t timeScope) const;

    // Value adjustments between what the user sees (client) and what is stored (daemon), e.g.
    // percentages shown as 0-100 and stored as fractions.
    [[nodiscard]] double adjustedValueForClientValue(double value) const { return value * _clientValueScale; }
    [[nodiscard]] double adjustedValueForDaemonValue(double value) const { return value / _clientValueScale; }

    // Units: preferred unit by region ("" = any other region), display range, validation.
    [[nodiscard]] std::optional<QSUnit> defaultUnitForLocaleRegion(
        const std::string& regionCode, bool usesMetricSystem) const;
    [[nodiscard]] const std::vector<QSUnit>& availableUnits() const { return _availableUnits; }
    [[nodiscard]] const std::optional<QSValueRange<QSQuantity>>& displayRange() const { return _displayRange; }
    [[nodiscard]] const std::optional<QSValidationRanges>& validationRanges() const { return _validationRanges; }

    // Used by the data-unit controller when the wheelchair-use characteristic changes: the
    // names of walking types switch to their wheelchair wording.
    void _setWheelchairUser(bool isWheelchairUser) const { _isWheelchairUser.store(isWheelchairUser); }
    [[nodiscard]] bool _hasWheelchairWording() const { return !_wheelchairDisplayNameKey.empty(); }

    [[nodiscard]] virtual std::string description() const;
    [[nodiscard]] bool isEqual(const QSDataUnit& other) const;
    bool operator==(const QSDataUnit& other) const { return isEqual(other); }
    [[nodiscard]] size_t hash() const;

private:
    [[nodiscard]] std::string _localized(const std::string& key) const;
    [[nodiscard]] std::shared_ptr<TKImage> _image(const std::string& name) const;

    int64_t _dataUnitIdentifier = 0;
    int64_t _categoryIdentifier = 0;
    QSObjectTypeRef _objectType;
    QSObjectTypeRef _recordType;
    std::vector<QSObjectTypeRef> _unitPreferenceTypes;

    std::string _displayNameKey;
    std::string _wheelchairDisplayNameKey;
    std::string _embeddedDisplayNameKey;
    std::string _titleEmbeddedDisplayNameKey;
    std::string _labelDisplayNameKey;
    std::string _keywordsKey;
    std::string _unitNameKey;
    std::string _summaryKey;
    std::string _summaryForPairedWatchKey;
    std::string _summaryAttributionKey;
    bool _summaryAttributionHasLink = false;
    std::string _cautionaryTextKey;
    std::string _unitChangeCautionaryTextKey;

    std::string _dataUnitIconName;
    std::string _unitIconName;
    std::string _listIconName;
    std::string _shareIconName;
    std::string _detailImageName;

    bool _canBecomeFavorite = true;
    bool _shouldDisplayUnitStringOnYAxis = false;
    bool _shouldUseSingleSecondaryValue = false;
    bool _allowsManualEntry = false;
    bool _supportsAssociatedSamples = false;
    bool _disallowsSourceReordering = false;
    bool _showAllDataHierarchically = false;
    bool _unitPreferencesRequireChangeConfirmation = false;

    QSPerTimeScope<uint64_t> _presentationOptions{};
    std::shared_ptr<const QSDataUnitChartingRules> _chartingRules;
    std::optional<QSDataUnitPredicateDefinition> _defaultValuePredicate;
    QSPerTimeScope<std::optional<QSDataUnitPredicateDefinition>> _chartingPredicates{};
    double _clientValueScale = 1.0;

    std::map<std::string, QSUnit> _preferredUnitsByRegion; // "metric", "imperial" or a region code
    std::vector<QSUnit> _availableUnits;
    std::optional<QSValueRange<QSQuantity>> _displayRange;
    std::optional<QSValidationRanges> _validationRanges;

    mutable std::atomic<bool> _isWheelchairUser{false};
};

using QSDataUnitRef = std::shared_ptr<const QSDataUnit>;

template <> struct std::hash<QSDataUnit> {
    size_t operator()(const QSDataUnit& dataUnit) const noexcept { return dataUnit.hash(); }
};

// Hash and equality of data units held by pointer, for maps and sets keyed by data unit.
struct QSDataUnitRefHash {
    size_t operator()(const QSDataUnitRef& dataUnit) const noexcept { return dataUnit ? dataUnit->hash() : 0; }
};
struct QSDataUnitRefEqual {
    bool operator()(const QSDataUnitRef& a, const QSDataUnitRef& b) const noexcept
    {
        return a == b || (a && b && a->isEqual(*b));
    }
};
