/*
 * Shows one sample as a grouped table: an optional report, the sample's details, its device and
 * the types recorded within it. A rebuild asks the sample's hooks for rows and fixed values, makes
 * a new list of sections and reloads the table, whose data source methods delegate to those
 * sections. Sub-sample types arrive later from a query and trigger another rebuild on the main
 * queue. Changes of locale, data unit strings or unit preferences refresh the rows too.
 */
#include "KZDataMetadataViewController.h"

#include "BSLocale.h"
#include "BSNotificationCenter.h"
#include "BSStringCompare.h"
#include "BSStringWithFormat.h"
#include "BSTimeZone.h"
#include "DQQueue.h"
#include "KZControllerManager.h"
#include "KZDataMetadataSampleHooks.h"
#include "KZFormatting.h"
#include "KZShellBundle.h"
#include "KZShellLog.h"
#include "QSDataUnitController.h"
#include "QSError.h"
#include "QSMetadata.h"
#include "QSSendaraFrameworkBundle.h"
#include "QSUnit.h"
#include "QSUnitController.h"
#include "TKActivityViewController.h"
#include "TKBarButtonItem.h"
#include "TKNavigationController.h"
#include "TKNavigationItem.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace {

KZDataMetadataRecordScreenMakers& recordScreenMakers()
{
    static KZDataMetadataRecordScreenMakers makers;
    return makers;
}

const std::set<std::string>& booleanMetadataKeys()
{
    static const std::set<std::string> keys{QSMetadataKeyWasUserEntered, QSMetadataKeyIndoorWorkout,
        QSMetadataKeyCoachedWorkout, QSMetadataKeyWasTakenInLab, QSMetadataKeyGroupFitness,
        QSMetadataKeyMenstrualCycleStart, QSMetadataKeySexualActivityProtectionUsed};
    return keys;
}

// A quantity kept in metadata: "<number> <unit>" ("22.5 degC"), or a bare number in `fallbackUnit`.
std::optional<QSQuantity> metadataQuantity(const BSValue& value, const std::optional<QSUnit>& fallbackUnit)
{
    if (auto number = value.asDouble()) {
        // A bare number says nothing about its unit, so without a fallback there is no quantity
        // and the caller shows the raw value.
        if (fallbackUnit) return QSQuantity::quantityWithUnit(*fallbackUnit, *number);
        return std::nullopt;
    }
    const auto text = value.asString();
    if (!text) return std::nullopt;
    // The first space divides number from unit: in "22.5 degC" it is at index 4, so the first four
    // characters give 22.5 and the unit starts at index 5.
    const auto space = text->find(' ');
    if (space == std::string::npos) return std::nullopt;
    double number = 0;
    const auto* begin = text->data();
    // from_chars expects a point as the decimal mark whatever the locale. Text that starts with a
    // space leaves an empty range here, which is an error and gives none.
    if (std::from_chars(begin, begin + space, number).ec != std::errc()) return std::nullopt;
    const auto unit = QSUnit::tryUnitFromString(std::string_view(*text).substr(space + 1));
    if (!unit) return std::nullopt;
    return QSQuantity::quantityWithUnit(*unit, number);
}

// The unit weather temperatures are shown in: the locale's.
QSUnit weatherTemperatureUnit()
{
    return BSLocale::currentLocale().usesMetricSystem() ? QSUnit::degreeCelsiusUnit() : QSUnit::degreeFahrenheitUnit();
}

std::string metadataValueDescription(const BSValue& value)
{
    if (auto text = value.asString()) return *text;
    return value.description();
}

} // namespace

void KZSetDataMetadataRecordScreenMakers(KZDataMetadataRecordScreenMakers makers)
{
    recordScreenMakers() = std::move(makers);
}

const KZDataMetadataRecordScreenMakers& KZCurrentDataMetadataRecordScreenMakers() { return recordScreenMakers(); }

KZDataMetadataViewController::KZDataMetadataViewController(
    QSSampleRef sample, std::shared_ptr<KZControllerManager> controllerManager)
    : QSTableViewController(TKTableViewStyleGrouped)
    , _sample(std::move(sample))
    , _controllerManager(std::move(controllerManager))
{
    // Delivered on the main queue, where the screen also goes; removed in the destructor.
    auto& center = BSNotificationCenter::defaultCenter();
    // These two changes can alter the display names that order the sub-sample types. The sorting
    // happens when a query answer arrives, so the types are requested again besides rebuilding the
    // rows.
    for (const char* name :
        {BSCurrentLocaleDidChangeNotification, QSDataUnitControllerDataUnitStringValuesChangedNotification}) {
        // weak_from_this() is still empty during construction, so the handlers capture this
        // directly. That is why the destructor has to remove the stored tokens.
        _observers.push_back(center.addObserver(name, nullptr, DQQueue::main(), [this](const BSNotification&) {
            _requestSubSampleTypes();
            _reloadDetailRows();
        }));
    }
    // New unit preferences change how values read, not which types are listed or their order, so
    // rebuilding the rows is enough.
    _observers.push_back(center.addObserver(QSUnitControllerUnitPreferencesDidChangeNotification, nullptr,
        DQQueue::main(), [this](const BSNotification&) { _valuesChanged(); }));
}

KZDataMetadataViewController::~KZDataMetadataViewController()
{
    for (auto token : _observers) BSNotificationCenter::defaultCenter().removeObserver(token);
}

void KZDataMetadataViewController::_valuesChanged()
{
    if (isViewLoaded()) _reloadDetailRows();
}

std::optional<std::string> KZDataMetadataViewController::_displayNameForSampleType(
    const QSObjectTypeRef& sampleType, const QSDataUnitController& dataUnitController)
{
    auto dataUnit = dataUnitController.dataUnitForType(sampleType);
    if (!dataUnit) return std::nullopt;
    return dataUnit->displayName();
}

// The query's answer is applied later through the main queue, so the rows built here fill the
// screen without waiting for it. Another rebuild follows when the types arrive.
void KZDataMetadataViewController::viewDidLoad()
{
    QSTableViewController::viewDidLoad();
    setTitle(KZLocalizedString("DETAILS"));
    tableView()->setEstimatedRowHeight(50);
    tableView()->setRowHeight(TKTableViewAutomaticDimension);
    _requestSubSampleTypes();
    _reloadDetailRows();
}

// Builds the sections from scratch, in the order report, access, details, device, sub-samples.
// Those with nothing to show are left out, so a section's index is not constant and must not be
// hard-coded.
void KZDataMetadataViewController::_reloadDetailRows()
{
    const auto hooks = KZDataMetadataSampleHooksForSample(*_sample);
    std::vector<_KZDataMetadataSectionRef> sections;
    if (const auto reportName = hooks->detailedReportName(_sample)) {
        sections.push_back(_KZDataMetadataSection::detailedReportSectionWithTitle(
            std::nullopt, _controllerManager, *reportName, _sample));
        sections.push_back(_KZDataMetadataSection::accessSectionWithSample(
            _sample, _controllerManager->healthStore(), navigationController()));
    }
    if (auto rows = _detailValuesForSample(_sample); !rows.empty()) {
        sections.push_back(
            _KZDataMetadataSection::simpleSectionWithTitle(KZLocalizedString("SAMPLE_DETAILS"), std::move(rows)));
    }
    if (auto rows = _detailValuesForDevice(_sample->device())) {
        sections.push_back(
            _KZDataMetadataSection::simpleSectionWithTitle(KZLocalizedString("DEVICE_DETAILS"), std::move(*rows)));
    }
    // Fixed values come from the sample itself, so a workout's totals can be listed before the
    // query has answered, or if it fails.
    const auto fixedValues = hooks->fixedAggregateValuesWithControllerManager(_sample, _controllerManager);
    if (const auto types = _sampleTypesForFixedValues(fixedValues, _subSampleTypes); types && !types->empty()) {
        // The section is stored in _sections, so a strong pointer to this controller in its
        // callback would form a cycle and keep both alive.
        std::weak_ptr<TKViewController> weakSelf = weak_from_this();
        sections.push_back(_KZDataMetadataSection::subSampleTypeSectionWithTitle(
            KZLocalizedString("WORKOUT_SAMPLE_DETAILS"), _controllerManager, _sample, *types, fixedValues, [weakSelf] {
                if (auto self = std::static_pointer_cast<KZDataMetadataViewController>(weakSelf.lock()))
                    self->tableView()->reloadData();
            }));
    }
    // The data is built here just to learn whether there is something to share; the tap builds it
    // again. A rebuild replaces the button.
    if (hooks->dataForSharingWithHealthStore(_sample, _controllerManager->healthStore())) {
        std::weak_ptr<TKViewController> weakSelf = weak_from_this();
        navigationItem()->setRightBarButtonItem(std::make_shared<TKBarButtonItem>(
            TKBarButtonSystemItemAction, [weakSelf](const std::shared_ptr<TKBarButtonItem>&) {
                if (auto self = std::static_pointer_cast<KZDataMetadataViewController>(weakSelf.lock()))
                    self->_exportButtonAction();
            }));
    }
    _sections = std::move(sections);
    tableView()->reloadData();
}

// Appends the types that have a fixed value but are not in the query's list. With query types A
// and B and fixed types B and C the result is A, B, C, so added types follow the sorted ones.
std::optional<std::vector<QSSampleTypeRef>> KZDataMetadataViewController::_sampleTypesForFixedValues(
    const std::optional<KZFixedAggregateValues>& fixedValues,
    const std::optional<std::vector<QSSampleTypeRef>>& sampleTypes) const
{
    std::vector<QSSampleTypeRef> merged = sampleTypes.value_or(std::vector<QSSampleTypeRef>{});
    if (fixedValues) {
        for (const auto& [type, text] : *fixedValues) {
            if (std::find(merged.begin(), merged.end(), type) == merged.end()) merged.push_back(type);
        }
    }
    // A longer list means something was added. Otherwise the input goes back unchanged, which
    // keeps "no answer yet" distinct from an empty answer: with neither input, 0 > 0 is false and
    // none is returned.
    if (merged.size() > (sampleTypes ? sampleTypes->size() : 0)) return merged;
    return sampleTypes;
}

// The hooks may call back at once or later. The weak pointer lets the screen close while a query
// is still running.
void KZDataMetadataViewController::_requestSubSampleTypes()
{
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    KZDataMetadataSampleHooksForSample(*_sample)->fetchSubSampleTypesWithControllerManager(_sample, _controllerManager,
        [weakSelf](const std::optional<std::vector<QSSampleTypeRef>>& types, const BSErrorRef& error) {
            // Neither types nor error means this kind of sample has no sub-samples to query, so
            // there is nothing to update.
            if (!types && !error) return;
            // The stored types and the table are used on the main queue, so the answer moves there
            // before touching them.
            DQQueue::main()->async([weakSelf, types, error] {
                if (auto self = std::static_pointer_cast<KZDataMetadataViewController>(weakSelf.lock()))
                    self->_updateSubSampleTypes(types, error);
            });
        });
}

// After an error the types from an earlier answer stay in place and the rows are not rebuilt.
void KZDataMetadataViewController::_updateSubSampleTypes(
    const std::optional<std::vector<QSSampleTypeRef>>& sampleTypes, const BSErrorRef& error)
{
    if (error) {
        if (qs_isDatabaseAccessibilityError(error)) {
            QSLogLegacy().debug("Error from workout sample type query: %@", error->description());
        } else {
            QSLogLegacy().error("Error from workout sample type query: %@", error->description());
        }
        return;
    }
    if (!sampleTypes) return;
    _subSampleTypes = _trimAndSortSampleTypes(*sampleTypes);
    if (isViewLoaded()) _reloadDetailRows();
}

// Drops types without a display name and sorts the rest by it. Pairing names with types first
// means one lookup per type, not one per comparison.
std::vector<QSSampleTypeRef> KZDataMetadataViewController::_trimAndSortSampleTypes(
    const std::vector<QSSampleTypeRef>& sampleTypes) const
{
    const auto& dataUnits = *_controllerManager->dataUnitController();
    std::vector<std::pair<std::string, QSSampleTypeRef>> named;
    for (const auto& type : sampleTypes) {
        if (auto name = _displayNameForSampleType(type, dataUnits)) named.emplace_back(*name, type);
    }
    // Names compare byte by byte, so capitals come before small letters: "Weight" sorts ahead of
    // "height". The stable sort keeps the incoming order for equal names.
    std::stable_sort(
        named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    std::vector<QSSampleTypeRef> result;
    for (auto& [name, type] : named) result.push_back(type);
    return result;
}

// Starts with the hooks' rows and adds one per metadata entry, in the dictionary's order, leaving
// out the private marker. The branch for a key fills text; if it cannot read the value, text stays
// unset and the raw value is shown.
std::vector<KZDetailRowData> KZDataMetadataViewController::_detailValuesForSample(const QSSampleRef& sample) const
{
    const auto hooks = KZDataMetadataSampleHooksForSample(*sample);
    auto rows = hooks->kz_defaultDetailValuesWithControllerManager(sample, _controllerManager);
    const auto* entries = sample->metadata().dictionaryPointer();
    if (!entries) return rows;
    for (const auto& [key, value] : *entries) {
        if (key == _QSMetadataKeyIsPrivate) continue;
        const bool swimming = key == QSMetadataKeySwimmingLocationType || key == QSMetadataKeySwimmingStrokeStyle;
        const std::string caption
            = QSSendaraLocalizedString(key, swimming ? QSSendaraLocalizablePemmickTable : QSSendaraLocalizableTable);
        std::optional<std::string> text;
        const std::string raw = metadataValueDescription(value);
        // The raw value completes the key, so "2" looks up HEART_RATE_SENSOR_LOCATION_2. The body
        // temperature, weather condition and swimming branches work the same way.
        if (key == QSMetadataKeyHeartRateSensorLocation) {
            text = KZLocalizedString(BSStringWithFormat("HEART_RATE_SENSOR_LOCATION_%@", raw));
        } else if (key == QSMetadataKeyBodyTemperatureSensorLocation) {
            text = KZLocalizedString(BSStringWithFormat("BODY_TEMP_SENSOR_LOCATION_%@", raw));
        } else if (key == QSMetadataKeyTimeZone) {
            if (auto zone = BSTimeZone::timeZoneWithName(raw)) {
                // Daylight saving is judged at the sample's start, not now, so a July sample
                // viewed in January keeps its summer zone name.
                text = zone->localizedName(
                    zone->isDaylightSavingTimeForDate(sample->startDate()), BSLocale::currentLocale());
            }
        } else if (key == QSMetadataKeyWeatherCondition) {
            text = QSSendaraLocalizedString(BSStringWithFormat("QS_WEATHER_CONDITION_%@", raw));
        } else if (key == QSMetadataKeyWeatherTemperature) {
            const QSUnit unit = weatherTemperatureUnit();
            // No fallback unit is passed, so a bare number is shown as stored instead of being
            // taken for degrees. The compatibility check keeps units that are not temperatures
            // away from the conversion.
            if (auto quantity = metadataQuantity(value, std::nullopt);
                quantity && quantity->isCompatibleWithUnit(unit)) {
                // In a locale without metric units, 22.5 degC becomes 22.5 × 1.8 + 32 = 72.5.
                const double degrees = quantity->doubleValueForUnit(unit);
                const std::string number = KZNumberFormatterWithTwoDecimals()
                                               ->stringFromNumber(degrees, nullptr, nullptr)
                                               .value_or(std::string());
                const std::string unitFormat = QSSendaraLocalizedString(unit == QSUnit::degreeFahrenheitUnit()
                        ? "DEGREES_FAHRENHEIT_NUMBERED_UNIT"
                        : "DEGREES_CELSIUS_NUMBERED_UNIT");
                text = KZStringForValueAndUnit(number, BSStringWithFormat(unitFormat, degrees));
            }
        } else if (key == QSMetadataKeyWeatherHumidity) {
            if (auto quantity = metadataQuantity(value, QSUnit::percentUnit())) {
                const double percent = quantity->isCompatibleWithUnit(QSUnit::percentUnit())
                    ? quantity->doubleValueForUnit(QSUnit::percentUnit())
                    : 0;
                text = BSStringWithFormat("%@%@",
                    KZNumberFormatterWithNoDecimals()
                        ->stringFromNumber(percent, nullptr, nullptr)
                        .value_or(std::string()),
                    QSSendaraLocalizedString("PERCENT_NUMBERED_UNIT"));
            }
        } else if (key == QSMetadataKeyLapLength) {
            if (auto quantity = metadataQuantity(value, std::nullopt);
                quantity && quantity->isCompatibleWithUnit(QSUnit::meterUnit())) {
                // Going through the hooks shows the lap length in the same unit as the workout's
                // distance total.
                text = hooks->kz_localizedStringForAssociatedDistanceQuantity(sample, *quantity, _controllerManager);
            }
        } else if (key == QSMetadataKeySwimmingLocationType) {
            text = QSSendaraLocalizedString(
                BSStringWithFormat("SWIMMING_LOCATION_%@", raw), QSSendaraLocalizablePemmickTable);
        } else if (key == QSMetadataKeySwimmingStrokeStyle) {
            text = QSSendaraLocalizedString(
                BSStringWithFormat("SWIMMING_STROKE_STYLE_%@", raw), QSSendaraLocalizablePemmickTable);
        } else if (booleanMetadataKeys().contains(key)) {
            text = KZLocalizedString(value.boolValue() ? "YES" : "NO");
        }
        // An empty localized string counts as no text too, so the raw value fills the row instead
        // of a blank.
        rows.emplace_back(caption, text && !text->empty() ? *text : raw);
    }
    return rows;
}

std::optional<std::vector<KZDetailRowData>> KZDataMetadataViewController::_detailValuesForDevice(
    const std::optional<QSDevice>& device)
{
    if (!device) return std::nullopt;
    std::vector<KZDetailRowData> rows;
    const std::pair<const char*, const std::optional<std::string>*> properties[] = {{"DEVICE_NAME", &device->name()},
        {"DEVICE_MANUFACTURER", &device->manufacturer()}, {"DEVICE_MODEL", &device->model()},
        {"DEVICE_HARDWARE_VERS", &device->hardwareVersion()}, {"DEVICE_FIRMWARE_VERS", &device->firmwareVersion()},
        {"DEVICE_SOFTWARE_VERS", &device->softwareVersion()}, {"DEVICE_FDA_UDI", &device->UDIDeviceIdentifier()}};
    for (const auto& [key, property] : properties) {
        // The first star reaches the optional, the second its string. An unset property is
        // skipped, but one set to an empty string still gets a row.
        if (*property) rows.emplace_back(KZLocalizedString(key), **property);
    }
    if (rows.empty()) return std::nullopt;
    return rows;
}

void KZDataMetadataViewController::_exportButtonAction()
{
    const auto hooks = KZDataMetadataSampleHooksForSample(*_sample);
    auto item = hooks->dataForSharingWithHealthStore(_sample, _controllerManager->healthStore());
    if (!item) return;
    auto sheet = std::make_shared<TKActivityViewController>(std::vector<TKActivityItemOrSource>{*item});
    if (auto excluded = hooks->excludedShareActivityNames(_sample)) sheet->setExcludedActivityTypes(*excluded);
    if (auto navigation = navigationController()) {
        navigation->presentViewController(sheet, true, nullptr);
    } else {
        presentViewController(sheet, true, nullptr);
    }
}

int64_t KZDataMetadataViewController::numberOfSectionsInTableView(TKTableView&)
{
    return static_cast<int64_t>(_sections.size());
}

int64_t KZDataMetadataViewController::numberOfRowsInSection(TKTableView&, int64_t section)
{
    return section < int64_t(_sections.size()) ? static_cast<int64_t>(_sections[section]->numberOfRowsInSection()) : 0;
}

TKTableViewCellRef KZDataMetadataViewController::cellForRowAtIndexPath(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    // at() throws for a section past the end, where the count and title methods answer 0 or none;
    // a cell has no such neutral value.
    return _sections.at(indexPath.section)->cellForIndex(uint64_t(indexPath.row), tableView);
}

std::optional<std::string> KZDataMetadataViewController::titleForHeaderInSection(TKTableView&, int64_t section)
{
    return section < int64_t(_sections.size()) ? _sections[section]->sectionTitle() : std::nullopt;
}

std::optional<TKFloat> KZDataMetadataViewController::heightForHeaderInSection(TKTableView&, int64_t section)
{
    // Untitled sections, such as the report one made with no title, get a thin 0.5 header instead
    // of an automatic height.
    const bool titled = section < int64_t(_sections.size()) && _sections[section]->sectionTitle();
    return titled ? TKTableViewAutomaticDimension : 0.5;
}

void KZDataMetadataViewController::didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath)
{
    // Deselecting first clears the highlight even if the section does nothing with the tap; the
    // section decides what happens next.
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.section < int64_t(_sections.size())) {
        _sections[indexPath.section]->selectCellForIndex(uint64_t(indexPath.row), navigationController(), true);
    }
}
