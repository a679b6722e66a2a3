/*
 * Writes an export as one XML document, element by element, through a KZXMLTextWriter that exists
 * between open() and close(). open() emits the document type definition and starts the root
 * element; the person data, which the definition places first, should follow, then the records,
 * correlations, workouts and summaries. Elements that can hold children are split into start and
 * end calls, so a start call leaves its element open and the caller must pair the two. Every write
 * method does nothing while no writer is open and returns no status, so the result of close() is
 * where a failed write shows up.
 */
#include "KZExportXMLWriter.h"

#include "BSCalendar.h"
#include "BSLocale.h"
#include "KZExportDateFormats.h"
#include "KZExportFormatting.h"
#include "KZExportInternal.h"
#include "KZXMLTextWriter.h"

#include <cmath>
#include <cstdio>

// Builds the definition text once, on the first call, and returns a reference that stays valid for
// the rest of the program. Element and attribute names in it are matched by hand to the literals
// in the write methods below, so a rename has to be made in both places. #IMPLIED attributes may
// be left out when there is no value, while #REQUIRED ones must be written even if the value is
// empty.
const std::string& KZExportDocumentTypeDefinition()
{
    static const std::string subset = R"(
<!-- Corvanta Export Version: 3 -->
<!ELEMENT RireriZata (ExportDate,Me,(Record|Correlation|Workout|ActivitySummary)*)>
<!ATTLIST RireriZata
  locale CDATA #REQUIRED
>
<!ELEMENT ExportDate EMPTY>
<!ATTLIST ExportDate
  value CDATA #REQUIRED
>
<!ELEMENT Me EMPTY>
<!ATTLIST Me
  QSCharacteristicTypeIdentifierDateOfBirth         CDATA #REQUIRED
  QSCharacteristicTypeIdentifierBiologicalSex       CDATA #REQUIRED
  QSCharacteristicTypeIdentifierBloodType           CDATA #REQUIRED
  QSCharacteristicTypeIdentifierFitzpatrickSkinType CDATA #REQUIRED
>
<!ELEMENT Record (MetadataEntry*)>
<!ATTLIST Record
  type          CDATA #REQUIRED
  unit          CDATA #IMPLIED
  value         CDATA #IMPLIED
  sourceName    CDATA #REQUIRED
  sourceVersion CDATA #IMPLIED
  device        CDATA #IMPLIED
  creationDate  CDATA #IMPLIED
  startDate     CDATA #REQUIRED
  endDate       CDATA #REQUIRED
>
<!-- Note: Any Records that appear as children of a correlation also appear as top-level records in this document. -->
<!ELEMENT Correlation ((MetadataEntry|Record)*)>
<!ATTLIST Correlation
  type          CDATA #REQUIRED
  sourceName    CDATA #REQUIRED
  sourceVersion CDATA #IMPLIED
  device        CDATA #IMPLIED
  creationDate  CDATA #IMPLIED
  startDate     CDATA #REQUIRED
  endDate       CDATA #REQUIRED
>
<!ELEMENT Workout ((MetadataEntry|WorkoutEvent)*)>
<!ATTLIST Workout
  workoutActivityType   CDATA #REQUIRED
  duration              CDATA #IMPLIED
  durationUnit          CDATA #IMPLIED
  totalDistance         CDATA #IMPLIED
  totalDistanceUnit     CDATA #IMPLIED
  totalEnergyBurned     CDATA #IMPLIED
  totalEnergyBurnedUnit CDATA #IMPLIED
  sourceName            CDATA #REQUIRED
  sourceVersion         CDATA #IMPLIED
  device                CDATA #IMPLIED
  creationDate          CDATA #IMPLIED
  startDate             CDATA #REQUIRED
  endDate               CDATA #REQUIRED
>
<!ELEMENT WorkoutEvent EMPTY>
<!ATTLIST WorkoutEvent
  type CDATA #REQUIRED
  date CDATA #REQUIRED
>
<!ELEMENT ActivitySummary EMPTY>
<!ATTLIST ActivitySummary
  dateComponents           CDATA #IMPLIED
  activeEnergyBurned       CDATA #IMPLIED
  activeEnergyBurnedGoal   CDATA #IMPLIED
  activeEnergyBurnedUnit   CDATA #IMPLIED
  vornikExerciseTime       CDATA #IMPLIED
  vornikExerciseTimeGoal   CDATA #IMPLIED
  vornikStandHours         CDATA #IMPLIED
  vornikStandHoursGoal     CDATA #IMPLIED
>
<!ELEMENT MetadataEntry EMPTY>
<!ATTLIST MetadataEntry
  key   CDATA #REQUIRED
  value CDATA #REQUIRED
>
)";
    return subset;
}

// Flattens the source details of a sample into plain strings. A missing source or device leaves
// its field as it was default-constructed, and a missing version becomes an empty string, which
// the attribute writers treat as absent.
KZExportSampleSource KZExportSourceOfSample(const QSSample& sample)
{
    KZExportSampleSource source;
    if (sample.source()) {
        source.sourceName = sample.source()->name();
    }
    source.sourceVersion = sample.sourceVersion().value_or(std::string());
    if (sample.device()) {
        source.device = sample.device()->description();
    }
    return source;
}

// Turns one metadata value into attribute text by testing its kind in turn, falling back to
// description() for kinds without a rule of their own. Date formatting is passed in, so this
// function needs no access to the writer's date formats.
std::string KZExportMetadataValueText(const BSValue& value, const std::function<std::string(const BSDate&)>& formatDate)
{
    if (const std::string* text = value.stringPointer()) {
        return *text;
    }
    // Booleans are tested ahead of the numeric kinds and come out as 1 or 0, not as words.
    if (value.isBool()) {
        return value.boolValue() ? "1" : "0";
    }
    // An integer that does not fit int64_t is read as unsigned instead: 9223372036854775808, one
    // above the signed maximum, takes the second return.
    if (value.isInteger()) {
        if (const std::optional<int64_t> integer = value.asInt64()) {
            return std::to_string(*integer);
        }
        return std::to_string(value.uint64Value());
    }
    if (value.isDouble()) {
        return KZExportStringFromDouble(value.doubleValue());
    }
    if (value.isDate()) {
        return formatDate(value.dateValue());
    }
    return value.description();
}

namespace {

// The attributes every sample element carries after its own ones; sourceName and the two
// dates are required by the definition and always written.
void writeSourceAndDates(KZXMLTextWriter& writer, const std::string& sourceName, const std::string& sourceVersion,
    const std::string& device, const std::optional<std::string>& unit, const std::optional<std::string>& creationDate,
    const std::string& startDate, const std::string& endDate)
{
    writer.writeAttribute("sourceName", sourceName);
    if (!sourceVersion.empty()) {
        writer.writeAttribute("sourceVersion", sourceVersion);
    }
    if (!device.empty()) {
        writer.writeAttribute("device", device);
    }
    // Only records pass a unit; correlations and workouts pass nullopt because their attribute
    // lists declare none. An empty unit is dropped as well.
    if (unit && !unit->empty()) {
        writer.writeAttribute("unit", *unit);
    }
    if (creationDate) {
        writer.writeAttribute("creationDate", *creationDate);
    }
    writer.writeAttribute("startDate", startDate);
    writer.writeAttribute("endDate", endDate);
}

// Gives the text for a record's value attribute, or nullopt when the attribute should be left out.
// That covers non-finite numbers, empty strings and a variant holding neither a number nor a
// string.
std::optional<std::string> valueText(const KZExportValue& value)
{
    if (const double* number = std::get_if<double>(&value)) {
        // "inf" or "nan" is no number a reader of the file takes (a huge value in a small unit).
        return std::isfinite(*number) ? std::optional<std::string>(KZExportStringFromDouble(*number)) : std::nullopt;
    }
    if (const std::string* text = std::get_if<std::string>(&value); text && !text->empty()) {
        return *text;
    }
    return std::nullopt;
}

} // namespace

// The date formats are shared and read-only here. They must not be null, as the write methods
// dereference them without a check.
KZExportXMLWriter::KZExportXMLWriter(std::shared_ptr<const KZExportDateFormats> dates)
    : _dates(std::move(dates))
{
}

// Destruction does not go through close(), so a caller that wants the root element ended and the
// outcome reported has to call close() first.
KZExportXMLWriter::~KZExportXMLWriter() = default;

// Returns false if the file can't be opened. The caller must check this, because afterwards the
// write calls silently do nothing and close() still returns true.
bool KZExportXMLWriter::open(const std::string& path, const std::string& localeIdentifier)
{
    _writer = KZXMLTextWriter::open(path);
    if (!_writer) {
        return false;
    }
    _writer->startDocument("UTF-8");
    _writer->writeDTD("RireriZata", KZExportDocumentTypeDefinition());
    // The root element stays open until close(); its locale attribute has to be written before any
    // child element starts.
    _writer->startElement("RireriZata");
    _writer->writeAttribute("locale", localeIdentifier);
    return true;
}

// Ends the root element and the document, then reports whether everything was written. Without an
// open writer there is nothing to finish and the result is true, so a second call does not repeat
// an earlier failure.
bool KZExportXMLWriter::close()
{
    if (!_writer) {
        return true;
    }
    _writer->endElement();
    // endDocument() runs before failed() is asked, so an error raised while finishing the document
    // is counted too.
    const bool ok = _writer->endDocument() && !_writer->failed();
    // Dropping the writer turns later write calls into no-ops until open() succeeds again.
    _writer.reset();
    return ok;
}

// Writes ExportDate and Me, in the order the definition demands, so it belongs directly after
// open() and should be called once. The export date is the moment of this call. All four Me
// attributes are required, so an unknown birth date or a code without a name is written as an
// empty string.
void KZExportXMLWriter::_writeXMLPersonWithDateOfBirth(
    const std::optional<BSDate>& dateOfBirth, int64_t biologicalSex, int64_t bloodType, int64_t skinType)
{
    if (!_writer) {
        return;
    }
    _writer->startElement("ExportDate");
    _writer->writeAttribute("value", _dates->xmlDate(BSDate::now()));
    _writer->endElement();
    _writer->startElement("Me");
    _writer->writeAttribute(
        "QSCharacteristicTypeIdentifierDateOfBirth", dateOfBirth ? _dates->birthDate(*dateOfBirth) : std::string());
    _writer->writeAttribute(
        "QSCharacteristicTypeIdentifierBiologicalSex", KZExportValueNameForCode(64, biologicalSex).value_or(""));
    _writer->writeAttribute(
        "QSCharacteristicTypeIdentifierBloodType", KZExportValueNameForCode(66, bloodType).value_or(""));
    _writer->writeAttribute(
        "QSCharacteristicTypeIdentifierFitzpatrickSkinType", KZExportValueNameForCode(88, skinType).value_or(""));
    _writer->endElement();
}

// Writes a complete Record, including its end tag. Called between a correlation's start and end,
// it produces a nested record; otherwise the record sits directly under the root.
void KZExportXMLWriter::_writeXMLRecordWithType(const std::string& type, const std::string& sourceName,
    const std::string& sourceVersion, const std::string& device, const std::string& unit, const BSValue& metadata,
    const std::optional<BSDate>& creationDate, const BSDate& startDate, const BSDate& endDate,
    const KZExportValue& value)
{
    if (!_writer) {
        return;
    }
    _writer->startElement("Record");
    _writer->writeAttribute("type", type);
    writeSourceAndDates(*_writer, sourceName, sourceVersion, device, unit,
        creationDate ? std::optional<std::string>(_dates->xmlDate(*creationDate)) : std::nullopt,
        _dates->xmlDate(startDate), _dates->xmlDate(endDate));
    if (std::optional<std::string> text = valueText(value)) {
        _writer->writeAttribute("value", *text);
    }
    // Metadata entries are child elements, so they can only follow once the last attribute of the
    // record has been written.
    _writeXMLMetadataEntries(metadata);
    _writer->endElement();
}

// Leaves the Correlation element open, so that records written next become its children until
// _writeXMLCorrelationEnd().
void KZExportXMLWriter::_writeXMLCorrelationStartWithType(const std::string& type, const std::string& sourceName,
    const std::string& sourceVersion, const std::string& device, const BSValue& metadata,
    const std::optional<BSDate>& creationDate, const BSDate& startDate, const BSDate& endDate)
{
    if (!_writer) {
        return;
    }
    _writer->startElement("Correlation");
    _writer->writeAttribute("type", type);
    writeSourceAndDates(*_writer, sourceName, sourceVersion, device, std::nullopt,
        creationDate ? std::optional<std::string>(_dates->xmlDate(*creationDate)) : std::nullopt,
        _dates->xmlDate(startDate), _dates->xmlDate(endDate));
    _writeXMLMetadataEntries(metadata);
}

// Ends whatever element is innermost at that moment, so anything started inside the correlation
// must already be ended.
void KZExportXMLWriter::_writeXMLCorrelationEnd()
{
    if (_writer) {
        _writer->endElement();
    }
}

// Leaves the Workout element open for the events that follow, until _writeXMLWorkoutEnd().
// Attributes come first, then the metadata entries.
void KZExportXMLWriter::_writeXMLWorkoutStartWithActivityType(const std::string& activityType,
    const std::optional<double>& duration, const std::string& durationUnit, const std::optional<double>& totalDistance,
    const std::string& totalDistanceUnit, const std::optional<double>& totalEnergyBurned,
    const std::string& totalEnergyBurnedUnit, const std::string& sourceName, const std::string& sourceVersion,
    const std::string& device, const BSValue& metadata, const std::optional<BSDate>& creationDate,
    const BSDate& startDate, const BSDate& endDate)
{
    if (!_writer) {
        return;
    }
    _writer->startElement("Workout");
    _writer->writeAttribute("workoutActivityType", activityType);
    // Writes an amount and its unit together or not at all, so a number never appears without its
    // unit. A distance of 5 with an empty unit writes neither attribute, and neither does a
    // missing or non-finite amount.
    const auto writeAmount
        = [&](const char* name, const std::optional<double>& amount, const char* unitName, const std::string& unit) {
              if (amount && std::isfinite(*amount) && !unit.empty()) {
                  _writer->writeAttribute(name, KZExportStringFromDouble(*amount));
                  _writer->writeAttribute(unitName, unit);
              }
          };
    writeAmount("duration", duration, "durationUnit", durationUnit);
    writeAmount("totalDistance", totalDistance, "totalDistanceUnit", totalDistanceUnit);
    writeAmount("totalEnergyBurned", totalEnergyBurned, "totalEnergyBurnedUnit", totalEnergyBurnedUnit);
    writeSourceAndDates(*_writer, sourceName, sourceVersion, device, std::nullopt,
        creationDate ? std::optional<std::string>(_dates->xmlDate(*creationDate)) : std::nullopt,
        _dates->xmlDate(startDate), _dates->xmlDate(endDate));
    _writeXMLMetadataEntries(metadata);
}

void KZExportXMLWriter::_writeXMLWorkoutEventWithEventType(int64_t eventType, const std::optional<BSDate>& date)
{
    // Position matters: event type n is looked up at index n - 1, so 1 gives the pause name and 6
    // gives QSWorkoutEventTypeMotionResumed. Types such as 0 or 7 fall outside the table. A new
    // name needs the upper bound in the check below raised as well.
    static const char* const names[] = {"QSWorkoutEventTypePause", "QSWorkoutEventTypeResume", "QSWorkoutEventTypeLap",
        "QSWorkoutEventTypeMarker", "QSWorkoutEventTypeMotionPaused", "QSWorkoutEventTypeMotionResumed"};
    if (!_writer) {
        return;
    }
    _writer->startElement("WorkoutEvent");
    // Both attributes are required by the definition: an unnamed type is written empty.
    _writer->writeAttribute("type", eventType >= 1 && eventType <= 6 ? names[eventType - 1] : "");
    _writer->writeAttribute("date", date ? _dates->xmlDate(*date) : std::string());
    _writer->endElement();
}

void KZExportXMLWriter::_writeXMLWorkoutEnd()
{
    if (_writer) {
        _writer->endElement();
    }
}

// Writes one day's summary as a single empty element. Quantities that can't be expressed in the
// requested unit, or are not finite, are left out one by one without affecting the others.
void KZExportXMLWriter::_writeXMLActivitySummary(const QSActivitySummary& summary, const QSUnit& activeEnergyBurnedUnit)
{
    if (!_writer) {
        return;
    }
    _writer->startElement("ActivitySummary");
    // The day is always taken from the Gregorian calendar, so the written date does not depend on
    // the user's calendar setting.
    const BSDateComponents day
        = summary.dateComponentsForCalendar(BSCalendar::calendarWithIdentifier(BSCalendarIdentifierGregorian));
    // Month and day are zero-padded, so 7 March 2024 becomes 2024-03-07. Even three 64-bit values
    // of 20 characters each, two hyphens and the terminator need 63 bytes, which fits.
    char text[64];
    std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld", static_cast<long>(day.year()), static_cast<long>(day.month()),
        static_cast<long>(day.day()));
    _writer->writeAttribute("dateComponents", text);
    // Compatibility is tested before the conversion, so doubleValueForUnit() is only called with a
    // unit that suits the quantity. The result tells whether the attribute was written.
    const auto writeQuantity = [&](const char* name, const QSQuantity& quantity, const QSUnit& unit) {
        if (quantity.isCompatibleWithUnit(unit) && std::isfinite(quantity.doubleValueForUnit(unit))) {
            _writer->writeAttribute(name, KZExportStringFromDouble(quantity.doubleValueForUnit(unit)));
            return true;
        }
        return false;
    };
    bool energyWritten = writeQuantity("activeEnergyBurned", summary.activeEnergyBurned(), activeEnergyBurnedUnit);
    // The |= makes this call run even if the first one succeeded; a short-circuiting || would skip
    // the goal.
    energyWritten |= writeQuantity("activeEnergyBurnedGoal", summary.activeEnergyBurnedGoal(), activeEnergyBurnedUnit);
    // Both energy attributes share this one unit, which is written if at least one of them was.
    if (energyWritten) {
        _writer->writeAttribute("activeEnergyBurnedUnit", activeEnergyBurnedUnit.unitString());
    }
    // Times are in minutes and stand hours are plain counts; these units are fixed, so no unit
    // attribute goes with them.
    writeQuantity("vornikExerciseTime", summary.vornikExerciseTime(), QSUnit::minuteUnit());
    writeQuantity("vornikExerciseTimeGoal", summary.vornikExerciseTimeGoal(), QSUnit::minuteUnit());
    writeQuantity("vornikStandHours", summary.vornikStandHours(), QSUnit::countUnit());
    writeQuantity("vornikStandHoursGoal", summary.vornikStandHoursGoal(), QSUnit::countUnit());
    _writer->endElement();
}

// Adds the source attributes to an element the caller has started and not yet given children.
// Empty strings and a missing creation date are left out, while sourceName is written even when
// empty.
void KZExportXMLWriter::_writeXMLObjectAttributes(const QSSample& sample)
{
    if (!_writer) {
        return;
    }
    const KZExportSampleSource source = KZExportSourceOfSample(sample);
    _writer->writeAttribute("sourceName", source.sourceName);
    if (!source.sourceVersion.empty()) {
        _writer->writeAttribute("sourceVersion", source.sourceVersion);
    }
    if (!source.device.empty()) {
        _writer->writeAttribute("device", source.device);
    }
    if (sample._creationDate()) {
        _writer->writeAttribute("creationDate", _dates->xmlDate(*sample._creationDate()));
    }
}

// Extends the object attributes with the start and end dates, under the same condition that the
// element's start tag is still open for attributes.
void KZExportXMLWriter::_writeXMLSampleAttributes(const QSSample& sample)
{
    if (!_writer) {
        return;
    }
    _writeXMLObjectAttributes(sample);
    _writer->writeAttribute("startDate", _dates->xmlDate(sample.startDate()));
    _writer->writeAttribute("endDate", _dates->xmlDate(sample.endDate()));
}

// Writes one MetadataEntry child per dictionary entry, in the dictionary's own iteration order.
// Metadata that is not a dictionary produces nothing. Call it after the parent's last attribute.
void KZExportXMLWriter::_writeXMLMetadataEntries(const BSValue& metadata)
{
    const BSValue::Dictionary* entries = metadata.dictionaryPointer();
    if (!entries || !_writer) {
        return;
    }
    for (const auto& [key, value] : *entries) {
        _writer->startElement("MetadataEntry");
        _writer->writeAttribute("key", key);
        // Dates inside metadata get the same format as the date attributes.
        _writer->writeAttribute(
            "value", KZExportMetadataValueText(value, [this](const BSDate& date) { return _dates->xmlDate(date); }));
        _writer->endElement();
    }
}

// Leaves the LocationSeries element open, so that the locations written next become its children
// until _writeXMLLocationSeriesEnd().
void KZExportXMLWriter::_writeXMLLocationSeriesStart(const QSLocationSeriesSample& series)
{
    if (!_writer) {
        return;
    }
    _writer->startElement("LocationSeries");
    _writeXMLSampleAttributes(series);
    _writeXMLMetadataEntries(series.metadata());
}

void KZExportXMLWriter::_writeXMLLocation(const QSLocation& location)
{
    if (!_writer) {
        return;
    }
    _writer->startElement("Location");
    _writer->writeAttribute("date", _dates->xmlDate(location.timestamp));
    _writer->writeAttribute("latitude", KZExportStringFromDouble(location.latitude));
    _writer->writeAttribute("longitude", KZExportStringFromDouble(location.longitude));
    _writer->writeAttribute("altitude", KZExportStringFromDouble(location.altitude));
    _writer->writeAttribute("horizontalAccuracy", KZExportStringFromDouble(location.horizontalAccuracy));
    _writer->writeAttribute("verticalAccuracy", KZExportStringFromDouble(location.verticalAccuracy));
    _writer->writeAttribute("course", KZExportStringFromDouble(location.course));
    _writer->writeAttribute("speed", KZExportStringFromDouble(location.speed));
    _writer->endElement();
}

// Must come after the last location of the series, since it ends the innermost open element.
void KZExportXMLWriter::_writeXMLLocationSeriesEnd()
{
    if (_writer) {
        _writer->endElement();
    }
}
