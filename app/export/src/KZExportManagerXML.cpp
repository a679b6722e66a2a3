// The element writers of the export XML.
#include "KZExportManager.h"

#include "BSCalendar.h"
#include "BSDateFormatter.h"
#include "KZExportFormatting.h"
#include "KZExportInternal.h"
#include "KZXMLTextWriter.h"
#include "QSCategorySample.h"
#include "QSCorrelation.h"
#include "QSQuantitySample.h"
#include "QSWorkout.h"
#include "QSWorkoutActivityType.h"

#include <cstdio>

// Produces the export XML: its document type definition, the text forms of values and metadata,
// and the elements for the person, records, correlations, workouts and activity summaries. The
// _writeDataFor methods walk the fetched lists, look up source, unit and value, and hand them to
// the element writers, then clear the list. An element is built in a fixed order: start,
// attributes, metadata entries, children, end. The element writers share one writer, do nothing
// when it is unset, and add to _recordCount for top-level kinds and for the records inside
// correlations.
const std::string& KZExportDocumentTypeDefinition()
{
    // The definition and the writers below have to change together. For Record it requires type,
    // sourceName, startDate and endDate, which are the attributes _writeXMLRecordWithType writes
    // unconditionally; the implied ones may be left out. As a raw string, the text keeps its line
    // breaks and its own comments.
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
    // The static string is built on the first call and lives until the program ends, so handing
    // out a reference is fine.
    return subset;
}

// Flattens the optional parts into plain strings, with empty standing for absent. The attribute
// writers rely on that: they drop an empty version or device but still write an empty sourceName,
// which the definition requires.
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

// The first matching kind decides the text, so the order of the tests matters. Dates go through
// formatDate because this free function has no access to the manager's formatters; the caller
// thereby chooses the date form.
std::string KZExportMetadataValueText(const BSValue& value, const std::function<std::string(const BSDate&)>& formatDate)
{
    if (const std::string* text = value.stringPointer()) {
        return *text;
    }
    // Flags come out as 1 or 0, not as words.
    if (value.isBool()) {
        return value.boolValue() ? "1" : "0";
    }
    if (value.isInteger()) {
        // An integer that has no signed 64-bit form falls through to the unsigned one. For
        // example, 9223372036854775808 is one more than the largest int64_t and is printed from
        // uint64Value().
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
    // The fallback for the kinds not tested above, so a metadata entry gets some text for them as
    // well.
    return value.description();
}

namespace {

// The attributes every sample element carries after its own ones; sourceName and the two
// dates are required by the definition and always written.
void writeSourceAndDates(KZXMLTextWriter& writer, const std::string& sourceName, const std::string& sourceVersion,
    const std::string& device, const std::optional<std::string>& unit, const std::optional<std::string>& creationDate,
    const std::string& startDate, const std::string& endDate)
{
    // Only attributes are written from here on, so the caller must have started the element and
    // not yet given it a child.
    writer.writeAttribute("sourceName", sourceName);
    if (!sourceVersion.empty()) {
        writer.writeAttribute("sourceVersion", sourceVersion);
    }
    if (!device.empty()) {
        writer.writeAttribute("device", device);
    }
    // There are two ways to have no unit: correlations and workouts pass nullopt, while category
    // records pass an empty string. Both leave the attribute out.
    if (unit && !unit->empty()) {
        writer.writeAttribute("unit", *unit);
    }
    if (creationDate) {
        writer.writeAttribute("creationDate", *creationDate);
    }
    writer.writeAttribute("startDate", startDate);
    writer.writeAttribute("endDate", endDate);
}

// nullopt tells the caller to leave the value attribute out. That covers an empty text as well as
// a value holding neither kind, while a number is written even when it is 0.
std::optional<std::string> valueText(const KZExportManager::Value& value)
{
    if (const double* number = std::get_if<double>(&value)) {
        return KZExportStringFromDouble(*number);
    }
    // The pointer is tested before it is followed, since get_if gives null when the value holds
    // something else.
    if (const std::string* text = std::get_if<std::string>(&value); text && !text->empty()) {
        return *text;
    }
    return std::nullopt;
}

} // namespace

// Has to be called before the first record: the definition demands ExportDate, then Me, then the
// samples.
void KZExportManager::_writeXMLPersonWithDateOfBirth(const std::optional<BSDate>& dateOfBirth, int64_t biologicalSex, int64_t bloodType,
    int64_t skinType)
{
    if (!writer) {
        return;
    }
    writer->startElement("ExportDate");
    writer->writeAttribute("value", _xmlDate(BSDate::now()));
    writer->endElement();
    writer->startElement("Me");
    // The four attributes are required, so an unknown birth date or a code without a name is
    // written as an empty string and not dropped.
    writer->writeAttribute("QSCharacteristicTypeIdentifierDateOfBirth",
        dateOfBirth ? _birthDateFormatter->stringFromDate(*dateOfBirth) : std::string());
    writer->writeAttribute("QSCharacteristicTypeIdentifierBiologicalSex", KZExportValueNameForCode(64, biologicalSex).value_or(""));
    writer->writeAttribute("QSCharacteristicTypeIdentifierBloodType", KZExportValueNameForCode(66, bloodType).value_or(""));
    writer->writeAttribute("QSCharacteristicTypeIdentifierFitzpatrickSkinType", KZExportValueNameForCode(88, skinType).value_or(""));
    writer->endElement();
}

// Writes one complete element, either at the top level or inside an open correlation. Empty
// version, device, unit and value are left out.
void KZExportManager::_writeXMLRecordWithType(const std::string& type, const std::string& sourceName, const std::string& sourceVersion,
    const std::string& device, const std::string& unit, const BSValue& metadata, const std::optional<BSDate>& creationDate,
    const BSDate& startDate, const BSDate& endDate, const Value& value)
{
    if (!writer) {
        return;
    }
    writer->startElement("Record");
    writer->writeAttribute("type", type);
    writeSourceAndDates(*writer, sourceName, sourceVersion, device, unit,
        creationDate ? std::optional<std::string>(_xmlDate(*creationDate)) : std::nullopt, _xmlDate(startDate), _xmlDate(endDate));
    if (std::optional<std::string> text = valueText(value)) {
        writer->writeAttribute("value", *text);
    }
    // Has to come after the last attribute, because the entries are child elements and the start
    // tag is finished once the first one begins.
    _writeXMLMetadataEntries(metadata);
    writer->endElement();
    // Records inside a correlation pass through here too, so a correlation with two members adds
    // three to the count: one for itself and two for the members.
    ++_recordCount;
}

// Leaves the element open so that member records can be nested in it; _writeXMLCorrelationEnd must
// follow. The count goes up here, not at the end call.
void KZExportManager::_writeXMLCorrelationStartWithType(const std::string& type, const std::string& sourceName,
    const std::string& sourceVersion, const std::string& device, const BSValue& metadata, const std::optional<BSDate>& creationDate,
    const BSDate& startDate, const BSDate& endDate)
{
    if (!writer) {
        return;
    }
    writer->startElement("Correlation");
    writer->writeAttribute("type", type);
    writeSourceAndDates(*writer, sourceName, sourceVersion, device, std::nullopt,
        creationDate ? std::optional<std::string>(_xmlDate(*creationDate)) : std::nullopt, _xmlDate(startDate), _xmlDate(endDate));
    _writeXMLMetadataEntries(metadata);
    ++_recordCount;
}

// Closes whichever element is innermost, so the member records must already be complete when this
// is called.
void KZExportManager::_writeXMLCorrelationEnd()
{
    if (writer) {
        writer->endElement();
    }
}

// Leaves the element open for the workout's events, which come after the metadata entries written
// here. _writeXMLWorkoutEnd closes it.
void KZExportManager::_writeXMLWorkoutStartWithActivityType(const std::string& activityType, const std::optional<double>& duration,
    const std::string& durationUnit, const std::optional<double>& totalDistance, const std::string& totalDistanceUnit,
    const std::optional<double>& totalEnergyBurned, const std::string& totalEnergyBurnedUnit, const std::string& sourceName,
    const std::string& sourceVersion, const std::string& device, const BSValue& metadata, const std::optional<BSDate>& creationDate,
    const BSDate& startDate, const BSDate& endDate)
{
    if (!writer) {
        return;
    }
    writer->startElement("Workout");
    writer->writeAttribute("workoutActivityType", activityType);
    // An amount and its unit are written as a pair or not at all, so no number appears without its
    // unit. An amount of 0 counts as present: a distance of 0.0 with a known unit is written as
    // zero.
    const auto writeAmount = [&](const char* name, const std::optional<double>& amount, const char* unitName, const std::string& unit) {
        if (amount && !unit.empty()) {
            writer->writeAttribute(name, KZExportStringFromDouble(*amount));
            writer->writeAttribute(unitName, unit);
        }
    };
    writeAmount("duration", duration, "durationUnit", durationUnit);
    writeAmount("totalDistance", totalDistance, "totalDistanceUnit", totalDistanceUnit);
    writeAmount("totalEnergyBurned", totalEnergyBurned, "totalEnergyBurnedUnit", totalEnergyBurnedUnit);
    // The unit is nullopt because a workout has no attribute of that name; its three amounts carry
    // their own.
    writeSourceAndDates(*writer, sourceName, sourceVersion, device, std::nullopt,
        creationDate ? std::optional<std::string>(_xmlDate(*creationDate)) : std::nullopt, _xmlDate(startDate), _xmlDate(endDate));
    _writeXMLMetadataEntries(metadata);
    ++_recordCount;
}

// Needs a workout element to be open, since the definition allows events only there. Events do not
// add to _recordCount.
void KZExportManager::_writeXMLWorkoutEventWithEventType(int64_t eventType, const std::optional<BSDate>& date)
{
    // Position is event type minus one: type 1 gives the pause name and type 6 the motion-resumed
    // name, while 0 or 7 falls outside the range check and gives an empty type. Reordering the
    // list would rename events in the export.
    static const char* const names[] = {"QSWorkoutEventTypePause", "QSWorkoutEventTypeResume", "QSWorkoutEventTypeLap",
        "QSWorkoutEventTypeMarker", "QSWorkoutEventTypeMotionPaused", "QSWorkoutEventTypeMotionResumed"};
    if (!writer) {
        return;
    }
    writer->startElement("WorkoutEvent");
    // Both attributes are required by the definition: an unnamed type is written empty.
    writer->writeAttribute("type", eventType >= 1 && eventType <= 6 ? names[eventType - 1] : "");
    writer->writeAttribute("date", date ? _xmlDate(*date) : std::string());
    writer->endElement();
}

void KZExportManager::_writeXMLWorkoutEnd()
{
    if (writer) {
        writer->endElement();
    }
}

// Builds an element from attributes alone, leaving out a quantity that does not convert to the
// expected unit.
void KZExportManager::_writeXMLActivitySummary(const QSActivitySummary& summary, const QSUnit& activeEnergyBurnedUnit)
{
    if (!writer) {
        return;
    }
    writer->startElement("ActivitySummary");
    // The Gregorian calendar is fixed here so that the day does not depend on the calendar set on
    // the device.
    const BSDateComponents day = summary.dateComponentsForCalendar(BSCalendar::calendarWithIdentifier(BSCalendarIdentifierGregorian));
    // Large enough for any three values: a 64-bit long takes at most 20 characters, so 3 * 20 plus
    // two hyphens and the terminator makes 63. An ordinary day comes out zero-padded, as in
    // 2024-03-07.
    char text[64];
    std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld", static_cast<long>(day.year()), static_cast<long>(day.month()),
        static_cast<long>(day.day()));
    writer->writeAttribute("dateComponents", text);
    // Reports whether the attribute was written, which the energy unit below depends on.
    const auto writeQuantity = [&](const char* name, const QSQuantity& quantity, const QSUnit& unit) {
        if (quantity.isCompatibleWithUnit(unit)) {
            writer->writeAttribute(name, KZExportStringFromDouble(quantity.doubleValueForUnit(unit)));
            return true;
        }
        return false;
    };
    bool energyWritten = writeQuantity("activeEnergyBurned", summary.activeEnergyBurned(), activeEnergyBurnedUnit);
    // The |= runs the call whatever the first result was. With || the goal would be skipped
    // whenever the burned energy had been written.
    energyWritten |= writeQuantity("activeEnergyBurnedGoal", summary.activeEnergyBurnedGoal(), activeEnergyBurnedUnit);
    if (energyWritten) {
        // One unit attribute serves both energy amounts, so it is written if at least one of them
        // is there.
        writer->writeAttribute("activeEnergyBurnedUnit", activeEnergyBurnedUnit.unitString());
    }
    // The results are ignored from here on because the definition has no unit attribute for these
    // amounts: times are in minutes and stand hours are a plain count.
    writeQuantity("vornikExerciseTime", summary.vornikExerciseTime(), QSUnit::minuteUnit());
    writeQuantity("vornikExerciseTimeGoal", summary.vornikExerciseTimeGoal(), QSUnit::minuteUnit());
    writeQuantity("vornikStandHours", summary.vornikStandHours(), QSUnit::countUnit());
    writeQuantity("vornikStandHoursGoal", summary.vornikStandHoursGoal(), QSUnit::countUnit());
    writer->endElement();
    ++_recordCount;
}

// Adds attributes to an element the caller has already started, so it must run before that element
// gets a child. sourceName is written even when empty, while the other three appear only if known.
void KZExportManager::_writeXMLObjectAttributes(const QSSample& sample)
{
    if (!writer) {
        return;
    }
    const KZExportSampleSource source = KZExportSourceOfSample(sample);
    writer->writeAttribute("sourceName", source.sourceName);
    if (!source.sourceVersion.empty()) {
        writer->writeAttribute("sourceVersion", source.sourceVersion);
    }
    if (!source.device.empty()) {
        writer->writeAttribute("device", source.device);
    }
    if (sample._creationDate()) {
        writer->writeAttribute("creationDate", _xmlDate(*sample._creationDate()));
    }
}

// Adds the two dates to the object attributes, under the same condition that the element is open
// and still has no child.
void KZExportManager::_writeXMLSampleAttributes(const QSSample& sample)
{
    if (!writer) {
        return;
    }
    _writeXMLObjectAttributes(sample);
    writer->writeAttribute("startDate", _xmlDate(sample.startDate()));
    writer->writeAttribute("endDate", _xmlDate(sample.endDate()));
}

// Call it after the element's last attribute. Metadata that is not a dictionary adds nothing, so
// callers need not check for it first.
void KZExportManager::_writeXMLMetadataEntries(const BSValue& metadata)
{
    const BSValue::Dictionary* entries = metadata.dictionaryPointer();
    if (!entries || !writer) {
        return;
    }
    for (const auto& [key, value] : *entries) {
        writer->startElement("MetadataEntry");
        writer->writeAttribute("key", key);
        // Dates in metadata take the same _xmlDate form as the startDate and endDate attributes.
        writer->writeAttribute("value", KZExportMetadataValueText(value, [this](const BSDate& date) { return _xmlDate(date); }));
        writer->endElement();
    }
}

// A correlation can mix kinds of samples, so unit, value and identifier come from the member
// itself and not from the correlation's type. A member that is neither a quantity nor a category
// is still written, with no unit and with value as constructed.
void KZExportManager::_writeXMLMemberRecord(const QSSample& member)
{
    const KZExportSampleSource source = KZExportSourceOfSample(member);
    std::string unitText;
    Value value;
    if (const auto* quantitySample = dynamic_cast<const QSQuantitySample*>(&member)) {
        // The unit used for converting is also the one written, so number and unit agree.
        const QSUnit unit = _preferredUnitForObjectType(member.sampleType());
        unitText = unit.unitString();
        value = quantitySample->quantity().doubleValueForUnit(unit);
    } else if (const auto* categorySample = dynamic_cast<const QSCategorySample*>(&member)) {
        if (std::optional<std::string> name = KZExportValueNameForCode(member.sampleType()->code(), categorySample->value())) {
            value = *name;
        }
    }
    _writeXMLRecordWithType(member.sampleType()->identifier(), source.sourceName, source.sourceVersion, source.device, unitText,
        member.metadata(), member._creationDate(), member.startDate(), member.endDate(), value);
}

// The writer is not checked here because the record writer does that itself; without one the loop
// writes nothing and the list is still cleared.
void KZExportManager::_writeDataForCategoryType(const QSSampleTypeRef& type)
{
    for (const QSSampleRef& sample : completedRecords) {
        const auto* category = dynamic_cast<const QSCategorySample*>(sample.get());
        if (!category) {
            continue;
        }
        const KZExportSampleSource source = KZExportSourceOfSample(*sample);
        Value value;
        // Names are looked up by type and number together. If there is none, the record is written
        // without its value.
        if (std::optional<std::string> name = KZExportValueNameForCode(type->code(), category->value())) {
            value = *name;
        }
        _writeXMLRecordWithType(type->identifier(), source.sourceName, source.sourceVersion, source.device, std::string(),
            sample->metadata(), sample->_creationDate(), sample->startDate(), sample->endDate(), value);
    }
    // Clearing keeps these samples from being written again when the next batch is handled.
    completedRecords.clear();
}

// Each correlation is written as start, members, end. A sample of another class is skipped before
// the start call, so no element is left open for it.
void KZExportManager::_writeDataForCorrelationType(const QSSampleTypeRef& type)
{
    for (const QSSampleRef& sample : completedRecords) {
        const auto* correlation = dynamic_cast<const QSCorrelation*>(sample.get());
        if (!correlation) {
            continue;
        }
        const KZExportSampleSource source = KZExportSourceOfSample(*sample);
        _writeXMLCorrelationStartWithType(type->identifier(), source.sourceName, source.sourceVersion, source.device,
            sample->metadata(), sample->_creationDate(), sample->startDate(), sample->endDate());
        for (const QSSampleRef& member : correlation->objects()) {
            _writeXMLMemberRecord(*member);
        }
        _writeXMLCorrelationEnd();
    }
    completedRecords.clear();
}

// Distance and energy use the units preferred for walking or running distance and for active
// energy, whatever the activity was.
void KZExportManager::_writeDataForWorkoutType()
{
    const QSUnit distanceUnit = _preferredUnitForObjectType(QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierDistanceWalkingRunning));
    const QSUnit energyUnit = _preferredUnitForObjectType(QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierActiveEnergyBurned));
    const QSUnit minute = QSUnit::minuteUnit();
    for (const QSSampleRef& sample : completedRecords) {
        const auto* workout = dynamic_cast<const QSWorkout*>(sample.get());
        if (!workout) {
            continue;
        }
        const KZExportSampleSource source = KZExportSourceOfSample(*sample);
        // A total that is missing or does not convert becomes 0.0. The start call therefore
        // receives a present amount and writes it with its unit.
        const auto amount = [](const std::optional<QSQuantity>& quantity, const QSUnit& unit) {
            return quantity && quantity->isCompatibleWithUnit(unit) ? quantity->doubleValueForUnit(unit) : 0.0;
        };
        // Seconds become minutes to match the unit passed along: 2700 / 60.0 gives 45.
        _writeXMLWorkoutStartWithActivityType(_QSWorkoutActivityNameForActivityType(workout->workoutActivityType()),
            workout->duration() / 60.0, minute.unitString(), amount(workout->totalDistance(), distanceUnit), distanceUnit.unitString(),
            amount(workout->totalEnergyBurned(), energyUnit), energyUnit.unitString(), source.sourceName, source.sourceVersion,
            source.device, sample->metadata(), sample->_creationDate(), sample->startDate(), sample->endDate());
        // Written between the start and end calls, which makes the events children of the workout.
        for (const QSWorkoutEvent& event : workout->workoutEvents()) {
            _writeXMLWorkoutEventWithEventType(event.type, event.date);
        }
        _writeXMLWorkoutEnd();
    }
    completedRecords.clear();
}

// Works on _completedSummaries, not completedRecords, because a summary stands for a day and has
// no source or sample dates to write.
void KZExportManager::_writeDataForActivitySummaries()
{
    const QSUnit energyUnit = _preferredUnitForObjectType(QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierActiveEnergyBurned));
    for (const QSActivitySummary& summary : _completedSummaries) {
        _writeXMLActivitySummary(summary, energyUnit);
    }
    _completedSummaries.clear();
}
