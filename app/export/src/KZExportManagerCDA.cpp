// The clinical-document writers and the quantity stage's writer-queue operations.
#include "KZExportManager.h"

#include "BSDateFormatter.h"
#include "DQQueue.h"
#include "KZExportFormatting.h"
#include "KZExportInternal.h"
#include "KZXMLTextWriter.h"
#include "QSQuantitySample.h"

#include <algorithm>

namespace {

// Writes the clinical document as nested XML on writerCDA and drives it from batches of quantity
// samples. The two code tables decide which quantity types take part and under which code.
// Elements stay open between calls, so order matters: header, section, then for one type an
// organizer start, its entries and the organizer end, and last the section footer. The
// _outputSerialQueue methods follow that order for a type, and the sample writer also puts the
// same samples into the export XML. With writerCDA unset the clinical methods write nothing, while
// the XML records are still written.
constexpr char kLOINC[] = "2.16.840.1.113883.6.1";
constexpr char kSNOMED[] = "2.16.840.1.113883.6.96";

// One row maps a quantity type's numeric code to the code and display name written for it. The
// code system is not stored: it follows from the table the row sits in, kLOINC for vital signs and
// kSNOMED for results.
struct KZExportCDACode {
    int64_t typeCode;
    const char* code;
    const char* displayName;
};

// No type code may appear in both tables. The begin method tests the results table first while
// _writeCDAEntryWithValue tests this one first, so a shared code would put LOINC entries into a
// results organizer.
const KZExportCDACode kVitalSignsCodes[] = {
    {0, "39156-5", "Body mass index"},
    {2, "8302-2", "Height"},
    {3, "3141-9", "Body weight Measured"},
    {5, "8867-4", "Heart rate"},
    {14, "2710-2", "Oxygen saturation"},
    {16, "8480-6", "Systolic blood pressure"},
    {17, "8462-4", "Diastolic blood pressure"},
    {61, "9279-1", "Respiratory rate"},
    {62, "8310-5", "Body Temperature"},
};

// Rows may share a code: 71, 72 and 73 have the same finding, and the type identifier in the
// observation's text tells them apart.
const KZExportCDACode kResultsCodes[] = {
    {15, "365812005", "Blood glucose level"},
    {18, "274776000", "Finding of alcohol in blood"},
    {19, "248750004", "Peripheral blood flow"},
    {71, "106048009", "Respiratory finding"},
    {72, "106048009", "Respiratory finding"},
    {73, "106048009", "Respiratory finding"},
    {87, "251853006", "Oral fluid input"},
};

// Taking the array by reference lets N come from the table, so a new row needs no length updated.
// The result points into static storage and stays valid; null means the type has no row.
template <size_t N>
const KZExportCDACode* findCode(const KZExportCDACode (&codes)[N], int64_t typeCode)
{
    const auto found = std::find_if(std::begin(codes), std::end(codes), [&](const KZExportCDACode& c) { return c.typeCode == typeCode; });
    return found == std::end(codes) ? nullptr : found;
}

// Attributes come out in the order of the braces at the call site. An empty list gives a bare
// element, as for the section's text.
void writeEmptyElement(KZXMLTextWriter& writer, const std::string& name, std::initializer_list<std::pair<const char*, std::string>> attributes)
{
    writer.startElement(name);
    for (const auto& [attribute, value] : attributes) {
        writer.writeAttribute(attribute, value);
    }
    writer.endElement();
}

// An entry with its organizer, left open for the observations.
void openOrganizer(KZXMLTextWriter& w, const char* classCode, const char* templateRoot, const char* idRoot)
{
    // Both attributes have to be written before the first child, because a start tag cannot take
    // attributes once its content has begun. Entry and organizer are the two elements that
    // _writeCDAOrganizerEnd closes.
    w.startElement("entry");
    w.writeAttribute("typeCode", "DRIV");
    w.startElement("organizer");
    w.writeAttribute("classCode", classCode);
    w.writeAttribute("moodCode", "EVN");
    writeEmptyElement(w, "templateId", {{"root", templateRoot}});
    writeEmptyElement(w, "id", {{"root", idRoot}});
}

// A value holding neither a number nor text becomes an empty string, because the observation
// writes its value element and attribute in either case.
std::string valueString(const KZExportManager::Value& value)
{
    if (const double* number = std::get_if<double>(&value)) {
        return KZExportStringFromDouble(*number);
    }
    if (const std::string* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    return std::string();
}

} // namespace

// Membership in the table is the whole test, so adding a row also lets that type into the
// organizer and entry paths below.
bool KZExportIsVitalSignsType(int64_t typeCode)
{
    return findCode(kVitalSignsCodes, typeCode) != nullptr;
}

bool KZExportIsResultsType(int64_t typeCode)
{
    return findCode(kResultsCodes, typeCode) != nullptr;
}

// Has to run before the first section, since it writes what precedes the body. It closes the
// elements it opens, which leaves the writer at the level where _beginCDASection adds the body.
void KZExportManager::_writeCDAHeaderWithName(const std::optional<std::string>& name, const std::optional<BSDate>& birthDate,
    int64_t biologicalSex)
{
    if (!writerCDA) {
        return;
    }
    KZXMLTextWriter& w = *writerCDA;
    writeEmptyElement(w, "realmCode", {{"code", "US"}});
    writeEmptyElement(w, "typeId", {{"root", "2.16.840.1.113883.1.3"}, {"extension", "POCD_HD000040"}});
    writeEmptyElement(w, "templateId", {{"root", "2.16.840.1.113883.10.20.22.1.2"}});
    writeEmptyElement(w, "id", {{"extension", "Zovida Export CDA"}, {"root", "1.1.1.1.1.1.1.1.1"}});
    writeEmptyElement(w, "code", {{"codeSystem", kLOINC}, {"codeSystemName", "LOINC"}, {"code", "34109-9"}, {"displayName", "Note"}});
    w.writeElement("title", "Zovida Data Export");
    writeEmptyElement(w, "effectiveTime", {{"value", _cdaDate(BSDate::now())}});
    writeEmptyElement(w, "confidentialityCode", {{"code", "N"}, {"codeSystem", "2.16.840.1.113883.5.25"}});
    w.startElement("recordTarget");
    w.startElement("patientRole");
    writeEmptyElement(w, "id", {{"root", "2.16.840.1.113883.4.6"}, {"nullFlavor", "NA"}});
    w.startElement("patient");
    w.startElement("name");
    w.writeAttribute("use", "CL");
    w.writeString(name.value_or(std::string()));
    w.endElement();
    // Just 1 (female) and 2 (male) have a gender code here. For another value the element is left
    // out, not written empty.
    if (biologicalSex == 1 || biologicalSex == 2) {
        const bool female = biologicalSex == 1;
        writeEmptyElement(w, "administrativeGenderCode",
            {{"code", female ? "F" : "M"}, {"codeSystem", "2.16.840.1.113883.5.1"}, {"displayName", female ? "Female" : "Male"}});
    }
    // Unlike the gender, birthTime is written even without a date, with an empty value.
    writeEmptyElement(w, "birthTime", {{"value", birthDate ? _cdaBirthDateFormatter->stringFromDate(*birthDate) : std::string()}});
    w.endElement(); // patient
    w.endElement(); // patientRole
    w.endElement(); // recordTarget
    // Reached only when the header has been written; the early return above leaves the flag as it
    // was.
    _cdaHeaderWritten = true;
}

// Leaves component and section open for the organizers. Another section may start only after
// _writeCDASectionFooter, or it would be nested inside this one.
void KZExportManager::_beginCDASection(const char* templateRoot, const char* code, const char* displayName, const char* title)
{
    if (!writerCDA) {
        return;
    }
    KZXMLTextWriter& w = *writerCDA;
    // CDA R2 puts every section into component/structuredBody/component.
    if (!_cdaBodyOpen) {
        // Opened once, by whichever section comes first; the flag stops a later section from
        // opening a second body. The section footer does not close these two, so ending the
        // document has to.
        w.startElement("component");
        w.startElement("structuredBody");
        _cdaBodyOpen = true;
    }
    w.startElement("component");
    w.startElement("section");
    writeEmptyElement(w, "templateId", {{"root", templateRoot}});
    writeEmptyElement(w, "code", {{"codeSystem", kLOINC}, {"codeSystemName", "LOINC"}, {"code", code}, {"displayName", displayName}});
    w.writeElement("title", title);
    writeEmptyElement(w, "text", {});
}

void KZExportManager::_writeCDAResultsHeader()
{
    _beginCDASection("2.16.840.1.113883.10.20.22.2.3.1", "30954-2", "RESULTS", "Results");
}

void KZExportManager::_writeCDAVitalHeader()
{
    _beginCDASection("2.16.840.1.113883.10.20.22.2.4.1", "8716-3", "VITAL SIGNS", "Vital Signs");
}

// Ends the section's two elements but not the body around them, so another section can follow.
// endElement takes no name, so an organizer still open here would be closed in the section's
// place.
void KZExportManager::_writeCDASectionFooter()
{
    if (!writerCDA) {
        return;
    }
    writerCDA->endElement(); // section
    writerCDA->endElement(); // component
}

// This organizer carries no time range, so the dates given to the begin method go unused for
// results types.
void KZExportManager::_writeCDAResultsOrganizerStart()
{
    if (!writerCDA) {
        return;
    }
    KZXMLTextWriter& w = *writerCDA;
    openOrganizer(w, "BATTERY", "2.16.840.1.113883.10.20.22.4.1", "7d5a02b0-67a4-11db-bd13-0800200c9a66");
    writeEmptyElement(w, "code", {{"xsi:type", "CE"}, {"code", "386053000"}, {"displayName", "Result"}, {"codeSystem", kSNOMED}, {"codeSystemName", "SNOMED CT"}});
    writeEmptyElement(w, "statusCode", {{"code", "completed"}});
}

// Both bounds are written even if unknown: a missing date gives low or high an empty value.
void KZExportManager::_writeCDAVitalsOrganizerStartWithStartDate(const std::optional<BSDate>& startDate, const std::optional<BSDate>& endDate)
{
    if (!writerCDA) {
        return;
    }
    KZXMLTextWriter& w = *writerCDA;
    openOrganizer(w, "CLUSTER", "2.16.840.1.113883.10.20.22.4.26", "c6f88320-67ad-11db-bd13-0800200c9a66");
    writeEmptyElement(w, "code", {{"code", "46680005"}, {"codeSystem", kSNOMED}, {"codeSystemName", "SNOMED CT"}, {"displayName", "Vital signs"}});
    writeEmptyElement(w, "statusCode", {{"code", "completed"}});
    w.startElement("effectiveTime");
    writeEmptyElement(w, "low", {{"value", startDate ? _cdaDate(*startDate) : std::string()}});
    writeEmptyElement(w, "high", {{"value", endDate ? _cdaDate(*endDate) : std::string()}});
    w.endElement();
}

void KZExportManager::_writeCDAOrganizerEnd()
{
    if (!writerCDA) {
        return;
    }
    writerCDA->endElement(); // organizer
    writerCDA->endElement(); // entry
}

// A type found in neither table returns before an element is opened, so the nesting is untouched.
// Otherwise the component is opened and closed within this call, inside the organizer that the
// begin method left open.
void KZExportManager::_writeCDAEntryWithValue(const Value& value, const QSQuantityTypeRef& type, const std::string& sourceName,
    const std::string& sourceVersion, const std::string& device, const std::string& unit, const BSValue& metadata,
    const BSDate& startDate, const BSDate& endDate, const std::string& observationID)
{
    if (!writerCDA) {
        return;
    }
    // vital supplies the row and later also picks the code system. Type 5 is found here and gives
    // 8867-4 under LOINC; type 15 is not, so result gives 365812005 under SNOMED CT.
    const KZExportCDACode* vital = findCode(kVitalSignsCodes, type->code());
    const KZExportCDACode* result = vital ? nullptr : findCode(kResultsCodes, type->code());
    const KZExportCDACode* code = vital ? vital : result;
    if (!code) {
        return;
    }
    KZXMLTextWriter& w = *writerCDA;
    // Formatted once, so the value in the text block and the PQ value further down are the same
    // string.
    const std::string number = valueString(value);
    w.startElement("component");
    w.startElement("observation");
    w.writeAttribute("classCode", "OBS");
    w.writeAttribute("moodCode", "EVN");
    writeEmptyElement(w, "templateId", {{"root", "2.16.840.1.113883.10.20.22.4.27"}});
    // Every observation gets its own identifier: the sample's UUID.
    writeEmptyElement(w, "id", {{"root", observationID}});
    writeEmptyElement(w, "code", {{"code", code->code}, {"codeSystem", vital ? kLOINC : kSNOMED}, {"codeSystemName", vital ? "LOINC" : "SNOMED CT"}, {"displayName", code->displayName}});
    w.startElement("text");
    w.writeElement("sourceName", sourceName);
    if (!sourceVersion.empty()) {
        w.writeElement("sourceVersion", sourceVersion);
    }
    if (!device.empty()) {
        w.writeElement("device", device);
    }
    w.writeElement("value", number);
    w.writeElement("type", type->identifier());
    w.writeElement("unit", unit);
    // Metadata that is not a dictionary gives a null pointer and adds no entries. Dates inside it
    // take the _xmlDate form, while the observation's own times use _cdaDate.
    if (const BSValue::Dictionary* entries = metadata.dictionaryPointer()) {
        for (const auto& [key, entryValue] : *entries) {
            w.startElement("metadataEntry");
            w.writeElement("key", key);
            w.writeElement("value", KZExportMetadataValueText(entryValue, [this](const BSDate& date) { return _xmlDate(date); }));
            w.endElement();
        }
    }
    w.endElement(); // text
    writeEmptyElement(w, "statusCode", {{"code", "completed"}});
    w.startElement("effectiveTime");
    writeEmptyElement(w, "low", {{"value", _cdaDate(startDate)}});
    writeEmptyElement(w, "high", {{"value", _cdaDate(endDate)}});
    w.endElement();
    writeEmptyElement(w, "value", {{"xsi:type", "PQ"}, {"value", number}, {"unit", unit}});
    writeEmptyElement(w, "interpretationCode", {{"code", "N"}, {"codeSystem", "2.16.840.1.113883.5.83"}});
    w.endElement(); // observation
    w.endElement(); // component
}

// The header is written for the first type of a group; later types add organizers to the open
// section. No section is closed here, so the types of one group have to come in a row, with the
// footer written before the other group starts.
void KZExportManager::_outputSerialQueue_beginWritingQuantityType(const QSQuantityTypeRef& type, const std::optional<BSDate>& startDate,
    const std::optional<BSDate>& endDate)
{
    if (KZExportIsResultsType(type->code())) {
        if (!_resultsSectionOpen) {
            _writeCDAResultsHeader();
            _resultsSectionOpen = true;
        }
        _writeCDAResultsOrganizerStart();
    } else if (KZExportIsVitalSignsType(type->code())) {
        if (!_vitalsSectionOpen) {
            _writeCDAVitalHeader();
            _vitalsSectionOpen = true;
        }
        _writeCDAVitalsOrganizerStartWithStartDate(startDate, endDate);
    }
}

void KZExportManager::_outputSerialQueue_writeSamples(const std::vector<QSSampleRef>& samples, const QSQuantityTypeRef& type)
{
    if (_cancelled.load()) {
        return; // the files are removed anyway; a cancel should not wait for queued batches
    }
    const QSUnit unit = _preferredUnitForObjectType(type);
    const std::string& unitText = unit.unitString();
    const bool clinical = writerCDA && (KZExportIsResultsType(type->code()) || KZExportIsVitalSignsType(type->code()));
    // Holds plain pointers borrowed from samples, which must stay alive until this method returns.
    // Converting the values up front gives both loops one list that they only read.
    std::vector<std::pair<const QSSample*, Value>> quantities;
    quantities.reserve(samples.size());
    for (const QSSampleRef& sample : samples) {
        if (const auto* quantitySample = dynamic_cast<const QSQuantitySample*>(sample.get())) {
            quantities.emplace_back(sample.get(), quantitySample->quantity().doubleValueForUnit(unit));
        }
    }
    // The two documents are separate files: the clinical one is written on a queue of its own
    // while this one writes the export XML, and both are done before the next batch.
    if (clinical) {
        // The block captures locals by reference, so it must not outlive this call; the sync at
        // the end sees to that.
        _cdaWriterQueue->async([this, &quantities, &type, &unitText] {
            for (const auto& [sample, value] : quantities) {
                // Relaxed order is enough: the flag only ends the loop early, and no other data is
                // read on the strength of it.
                if (_cancelled.load(std::memory_order_relaxed)) {
                    break;
                }
                const KZExportSampleSource source = KZExportSourceOfSample(*sample);
                _writeCDAEntryWithValue(value, type, source.sourceName, source.sourceVersion, source.device, unitText, sample->metadata(),
                    sample->startDate(), sample->endDate(), sample->UUID().UUIDString());
            }
        });
    }
    for (const auto& [sample, value] : quantities) {
        if (_cancelled.load(std::memory_order_relaxed)) {
            break; // the files are removed anyway
        }
        const KZExportSampleSource source = KZExportSourceOfSample(*sample);
        _writeXMLRecordWithType(type->identifier(), source.sourceName, source.sourceVersion, source.device, unitText, sample->metadata(),
            sample->_creationDate(), sample->startDate(), sample->endDate(), value);
    }
    if (clinical) {
        // The empty block gets its turn after the one queued above, so the captured locals are no
        // longer in use on return. A cancelled loop reaches this too, because break leaves just
        // the loop.
        _cdaWriterQueue->sync([] {});
    }
}

// Closes the organizer opened for the type. A count of zero is taken to mean that none is open, so
// begin must be called only for types that turn out to have samples.
void KZExportManager::_outputSerialQueue_finishWritingQuantityType(const QSQuantityTypeRef& type, int64_t count)
{
    if (count != 0 && (KZExportIsResultsType(type->code()) || KZExportIsVitalSignsType(type->code()))) {
        _writeCDAOrganizerEnd();
    }
}
