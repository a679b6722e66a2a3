/*
 * Streams a clinical document (CDA R2) to a file, holding the samples whose type is listed in one
 * of two code tables. Calls have to follow the nesting of the document: open, the patient header,
 * then per section its opening, the organizers with their observations and its closing, and at the
 * end close. Structure goes through the text writer, while each observation is built as text in a
 * reused fragment and appended raw, so the indentation must be restored before the organizer's end
 * tag. Before a successful open and after close, the element-writing methods put out nothing.
 */
#include "KZExportCDAWriter.h"

#include "KZExportDateFormats.h"
#include "KZExportFormatting.h"
#include "KZExportInternal.h"
#include "KZXMLTextWriter.h"

#include <algorithm>
#include <cmath>

namespace {

// Vital-signs observations carry LOINC codes and results observations SNOMED CT codes; the codes
// of the document and of both sections are LOINC.
constexpr char kLOINC[] = "2.16.840.1.113883.6.1";
constexpr char kSNOMED[] = "2.16.840.1.113883.6.96";

struct KZExportCDACode {
    int64_t typeCode;
    const char* code;
    const char* displayName;
};

// Keep a type code in at most one of the two tables: the entry writer searches this one first, so
// a type listed in both would be written as a vital sign with its LOINC code.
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

// Types may share a code: 71, 72 and 73 do, and are told apart in the document by the type
// identifier inside the observation's text.
const KZExportCDACode kResultsCodes[] = {
    {15, "365812005", "Blood glucose level"},
    {18, "274776000", "Finding of alcohol in blood"},
    {19, "248750004", "Peripheral blood flow"},
    {71, "106048009", "Respiratory finding"},
    {72, "106048009", "Respiratory finding"},
    {73, "106048009", "Respiratory finding"},
    {87, "251853006", "Oral fluid input"},
};

template <size_t N> const KZExportCDACode* findCode(const KZExportCDACode (&codes)[N], int64_t typeCode)
{
    const auto found = std::find_if(
        std::begin(codes), std::end(codes), [&](const KZExportCDACode& c) { return c.typeCode == typeCode; });
    return found == std::end(codes) ? nullptr : found;
}

// The list holds bare pointers. A date text made in the argument list lives until the end of the
// calling statement, but would dangle if the list were kept and used later.
void writeEmptyElement(
    KZXMLTextWriter& writer, const char* name, std::initializer_list<std::pair<const char*, const char*>> attributes)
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
    w.startElement("entry");
    w.writeAttribute("typeCode", "DRIV");
    w.startElement("organizer");
    w.writeAttribute("classCode", classCode);
    w.writeAttribute("moodCode", "EVN");
    writeEmptyElement(w, "templateId", {{"root", templateRoot}});
    writeEmptyElement(w, "id", {{"root", idRoot}});
}

// Text of a sample's value: a finite number in its shortest form, a string unchanged. NaN, the
// infinities and any other alternative of the variant give an empty text, so the elements are
// still written, without a value.
std::string valueString(const KZExportValue& value)
{
    if (const double* number = std::get_if<double>(&value)) {
        return std::isfinite(*number) ? KZExportStringFromDouble(*number) : std::string();
    }
    if (const std::string* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    return std::string();
}

} // namespace

// Answers from the same table the entry writer uses, so a type accepted here or by the results
// check below has a code when its observations are written.
bool KZExportIsVitalSignsType(int64_t typeCode) { return findCode(kVitalSignsCodes, typeCode) != nullptr; }

bool KZExportIsResultsType(int64_t typeCode) { return findCode(kResultsCodes, typeCode) != nullptr; }

// `dates` must not be null: the header and each observation dereference it without a check.
KZExportCDAWriter::KZExportCDAWriter(std::shared_ptr<const KZExportDateFormats> dates)
    : _dates(std::move(dates))
{
}

KZExportCDAWriter::~KZExportCDAWriter() = default;

bool KZExportCDAWriter::open(const std::string& path)
{
    _writer = KZXMLTextWriter::open(path);
    if (!_writer) {
        return false;
    }
    _writer->startDocument("");
    // The style-sheet instruction belongs before the root element, and the root's attributes must
    // all be written before the header adds its first child.
    _writer->writeProcessingInstruction("xml-stylesheet", "type=\"text/xsl\" href=\"CDA.xsl\"");
    _writer->startElement("ClinicalDocument");
    _writer->writeAttribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
    _writer->writeAttribute(
        "xsi:schemaLocation", "urn:hl7-org:v3 ../../../CDA%20R2/cda-schemas-and-samples/infrastructure/cda/CDA.xsd");
    // The default namespace puts the unprefixed elements into HL7 v3; the xsi prefix declared
    // above is needed by the `xsi:type` attributes further down.
    _writer->writeAttribute("xmlns", "urn:hl7-org:v3");
    _writer->writeAttribute("xmlns:cda", "urn:hl7-org:v3");
    _writer->writeAttribute("xmlns:sdtc", "urn:hl7-org:sdtc");
    _writer->writeAttribute("xmlns:fhir", "http://hl7.org/fhir/v3");
    return true;
}

// Closing a document that is not open counts as success. Sections and organizers must be ended
// before, because exactly the two body elements and the root are ended here.
bool KZExportCDAWriter::close()
{
    if (!_writer) {
        return true;
    }
    _indentAfterObservations();
    if (_bodyOpen) {
        _writer->endElement(); // structuredBody
        _writer->endElement(); // component
        _bodyOpen = false;
    }
    _writer->endElement();
    // Ending the document can succeed although an earlier write did not, so the writer's collected
    // failure state is checked as well. It has to be read before the reset destroys the writer.
    const bool ok = _writer->endDocument() && !_writer->failed();
    _writer.reset();
    return ok;
}

void KZExportCDAWriter::openSection(Section section)
{
    // A reference, so that setting it below updates the member. The two flags are independent:
    // close one section before opening the other, or the second is nested inside the first.
    bool& open = section == SectionResults ? _resultsSectionOpen : _vitalsSectionOpen;
    if (!open) {
        if (section == SectionResults) {
            _writeCDAResultsHeader();
        } else {
            _writeCDAVitalHeader();
        }
        open = true;
    }
}

void KZExportCDAWriter::closeSection(Section section)
{
    bool& open = section == SectionResults ? _resultsSectionOpen : _vitalsSectionOpen;
    if (open) {
        _writeCDASectionFooter();
        open = false;
    }
}

// Must run after open and before the first section, since its elements are written as children of
// the root at the current position. A missing name gives an empty name element.
void KZExportCDAWriter::_writeCDAHeaderWithName(
    const std::optional<std::string>& name, const std::optional<BSDate>& birthDate, int64_t biologicalSex)
{
    if (!_writer) {
        return;
    }
    KZXMLTextWriter& w = *_writer;
    writeEmptyElement(w, "realmCode", {{"code", "US"}});
    writeEmptyElement(w, "typeId", {{"root", "2.16.840.1.113883.1.3"}, {"extension", "POCD_HD000040"}});
    writeEmptyElement(w, "templateId", {{"root", "2.16.840.1.113883.10.20.22.1.2"}});
    writeEmptyElement(w, "id", {{"extension", "Zovida Export CDA"}, {"root", "1.1.1.1.1.1.1.1.1"}});
    writeEmptyElement(
        w, "code", {{"codeSystem", kLOINC}, {"codeSystemName", "LOINC"}, {"code", "34109-9"}, {"displayName", "Note"}});
    w.writeElement("title", "Zovida Data Export");
    writeEmptyElement(w, "effectiveTime", {{"value", _dates->cdaDate(BSDate::now()).c_str()}});
    writeEmptyElement(w, "confidentialityCode", {{"code", "N"}, {"codeSystem", "2.16.840.1.113883.5.25"}});
    w.startElement("recordTarget");
    w.startElement("patientRole");
    writeEmptyElement(w, "id", {{"root", "2.16.840.1.113883.4.6"}, {"nullFlavor", "NA"}});
    w.startElement("patient");
    w.startElement("name");
    w.writeAttribute("use", "CL");
    w.writeString(name.value_or(std::string()));
    w.endElement();
    // 1 is female and 2 is male, as in the value names of type 64; for 0 (not set) and 3 (other)
    // the gender element is left out.
    if (biologicalSex == 1 || biologicalSex == 2) {
        const bool female = biologicalSex == 1;
        writeEmptyElement(w, "administrativeGenderCode",
            {{"code", female ? "F" : "M"}, {"codeSystem", "2.16.840.1.113883.5.1"},
                {"displayName", female ? "Female" : "Male"}});
    }
    // An unknown birth date keeps the element, with an empty value.
    writeEmptyElement(w, "birthTime", {{"value", birthDate ? _dates->cdaBirthDate(*birthDate).c_str() : ""}});
    w.endElement(); // patient
    w.endElement(); // patientRole
    w.endElement(); // recordTarget
    _headerWritten = true;
}

// Leaves `component` and `section` open for the organizers; the section footer ends these two. The
// body around them is opened by the first section and shared by the next, so a document without
// sections has no `structuredBody`, and only close ends it.
void KZExportCDAWriter::_beginCDASection(
    const char* templateRoot, const char* code, const char* displayName, const char* title)
{
    if (!_writer) {
        return;
    }
    KZXMLTextWriter& w = *_writer;
    // CDA R2 puts every section into component/structuredBody/component.
    if (!_bodyOpen) {
        w.startElement("component");
        w.startElement("structuredBody");
        _bodyOpen = true;
    }
    w.startElement("component");
    w.startElement("section");
    writeEmptyElement(w, "templateId", {{"root", templateRoot}});
    writeEmptyElement(
        w, "code", {{"codeSystem", kLOINC}, {"codeSystemName", "LOINC"}, {"code", code}, {"displayName", displayName}});
    w.writeElement("title", title);
    writeEmptyElement(w, "text", {});
}

void KZExportCDAWriter::_writeCDAResultsHeader()
{
    _beginCDASection("2.16.840.1.113883.10.20.22.2.3.1", "30954-2", "RESULTS", "Results");
}

void KZExportCDAWriter::_writeCDAVitalHeader()
{
    _beginCDASection("2.16.840.1.113883.10.20.22.2.4.1", "8716-3", "VITAL SIGNS", "Vital Signs");
}

void KZExportCDAWriter::_writeCDASectionFooter()
{
    if (!_writer) {
        return;
    }
    _writer->endElement(); // section
    _writer->endElement(); // component
}

void KZExportCDAWriter::_writeCDAResultsOrganizerStart()
{
    if (!_writer) {
        return;
    }
    KZXMLTextWriter& w = *_writer;
    openOrganizer(w, "BATTERY", "2.16.840.1.113883.10.20.22.4.1", "7d5a02b0-67a4-11db-bd13-0800200c9a66");
    writeEmptyElement(w, "code",
        {{"xsi:type", "CE"}, {"code", "386053000"}, {"displayName", "Result"}, {"codeSystem", kSNOMED},
            {"codeSystemName", "SNOMED CT"}});
    writeEmptyElement(w, "statusCode", {{"code", "completed"}});
}

// Leaves `entry` and `organizer` open for the observations. Unlike the results organizer it states
// a time range; a missing bound keeps its element with an empty value.
void KZExportCDAWriter::_writeCDAVitalsOrganizerStartWithStartDate(
    const std::optional<BSDate>& startDate, const std::optional<BSDate>& endDate)
{
    if (!_writer) {
        return;
    }
    KZXMLTextWriter& w = *_writer;
    openOrganizer(w, "CLUSTER", "2.16.840.1.113883.10.20.22.4.26", "c6f88320-67ad-11db-bd13-0800200c9a66");
    writeEmptyElement(w, "code",
        {{"code", "46680005"}, {"codeSystem", kSNOMED}, {"codeSystemName", "SNOMED CT"},
            {"displayName", "Vital signs"}});
    writeEmptyElement(w, "statusCode", {{"code", "completed"}});
    w.startElement("effectiveTime");
    writeEmptyElement(w, "low", {{"value", startDate ? _dates->cdaDate(*startDate).c_str() : ""}});
    writeEmptyElement(w, "high", {{"value", endDate ? _dates->cdaDate(*endDate).c_str() : ""}});
    w.endElement();
}

void KZExportCDAWriter::_writeCDAOrganizerEnd()
{
    if (!_writer) {
        return;
    }
    // Has to come before the end tag is written, as the spaces belong directly in front of it.
    _indentAfterObservations();
    _writer->endElement(); // organizer
    _writer->endElement(); // entry
}

// Must be called between an organizer's start and its end: the text is appended at the current
// position and the fragment assumes that depth. The whole observation is finished in the fragment
// first, so the text writer receives it in a single write.
void KZExportCDAWriter::_writeCDAEntryWithValue(const KZExportValue& value, const QSQuantityTypeRef& type,
    const std::string& sourceName, const std::string& sourceVersion, const std::string& device, const std::string& unit,
    const BSValue& metadata, const BSDate& startDate, const BSDate& endDate, const std::string& observationID)
{
    if (!_writer) {
        return;
    }
    // The table that matches also selects the code system below: type 5 is found here and gives
    // 8867-4 with LOINC, type 15 is found in the results table and gives 365812005 with SNOMED CT.
    const KZExportCDACode* vital = findCode(kVitalSignsCodes, type->code());
    const KZExportCDACode* result = vital ? nullptr : findCode(kResultsCodes, type->code());
    const KZExportCDACode* code = vital ? vital : result;
    if (!code) {
        return;
    }
    // Used twice, in the readable `text` part and in the coded `value` element, so both show the
    // same digits.
    const std::string number = valueString(value);
    KZXMLFragment& w = _observation;
    // The fragment is a member reused for every observation; without clearing, the previous
    // observation would be written again.
    w.clear();
    w.startElement("component");
    w.startElement("observation");
    w.writeAttribute("classCode", "OBS");
    w.writeAttribute("moodCode", "EVN");
    w.startElement("templateId");
    w.writeAttribute("root", "2.16.840.1.113883.10.20.22.4.27");
    w.endElement();
    // Every observation gets its own identifier: the sample's UUID.
    w.startElement("id");
    w.writeAttribute("root", observationID);
    w.endElement();
    w.startElement("code");
    w.writeAttribute("code", code->code);
    w.writeAttribute("codeSystem", vital ? kLOINC : kSNOMED);
    w.writeAttribute("codeSystemName", vital ? "LOINC" : "SNOMED CT");
    w.writeAttribute("displayName", code->displayName);
    w.endElement();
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
    // Metadata that is not a dictionary gives a null pointer and no entries.
    if (const BSValue::Dictionary* entries = metadata.dictionaryPointer()) {
        for (const auto& [key, entryValue] : *entries) {
            w.startElement("metadataEntry");
            w.writeElement("key", key);
            // Dates inside metadata take the spaced form of the export XML, whereas the effective
            // time below uses the compact CDA form.
            w.writeElement("value",
                KZExportMetadataValueText(entryValue, [this](const BSDate& date) { return _dates->xmlDate(date); }));
            w.endElement();
        }
    }
    w.endElement(); // text
    w.startElement("statusCode");
    w.writeAttribute("code", "completed");
    w.endElement();
    w.startElement("effectiveTime");
    w.startElement("low");
    w.writeAttribute("value", _dates->cdaDate(startDate));
    w.endElement();
    w.startElement("high");
    w.writeAttribute("value", _dates->cdaDate(endDate));
    w.endElement();
    w.endElement();
    w.startElement("value");
    w.writeAttribute("xsi:type", "PQ");
    w.writeAttribute("value", number);
    w.writeAttribute("unit", unit);
    w.endElement();
    w.startElement("interpretationCode");
    w.writeAttribute("code", "N");
    w.writeAttribute("codeSystem", "2.16.840.1.113883.5.83");
    w.endElement();
    w.endElement(); // observation
    w.endElement(); // component
    _writer->writeRaw(w.text());
    // Tells the next organizer end, or close, that raw text was written last.
    _observationsWritten = true;
}

void KZExportCDAWriter::_indentAfterObservations()
{
    if (_observationsWritten) {
        // The organizer is at depth 6 (ClinicalDocument 0, component 1, structuredBody 2,
        // component 3, section 4, entry 5), hence six spaces. The number must change together with
        // the nesting and with the fragment's start depth of 7.
        static const std::string organizerIndent(6, ' ');
        _writer->writeRaw(organizerIndent);
        _observationsWritten = false;
    }
}
