#pragma once

#include "BSDate.h"
#include "BSValue.h"
#include "KZExportInternal.h"
#include "KZXMLFragment.h"
#include "QSObjectType.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class KZExportDateFormats;
class KZXMLTextWriter;

// The clinical-document XML (CDA R2): its style-sheet instruction and root, the header with the
// patient, the results and vital-signs sections with one organizer per type and one observation
// per sample. Used by one thread at a time.
class KZExportCDAWriter final {
public:
    enum Section { SectionResults, SectionVitalSigns };

    explicit KZExportCDAWriter(std::shared_ptr<const KZExportDateFormats> dates);
    ~KZExportCDAWriter();
    KZExportCDAWriter(const KZExportCDAWriter&) = delete;
    KZExportCDAWriter& operator=(const KZExportCDAWriter&) = delete;

    // Creates the file and writes the style-sheet instruction and the root element; false when
    // the file cannot be opened.
    [[nodiscard]] bool open(const std::string& path);
    [[nodiscard]] bool isOpen() const { return _writer != nullptr; }
    // Ends the body (when a section opened it), the root and the document; false when any
    // write of the document failed.
    [[nodiscard]] bool close();

    void _writeCDAHeaderWithName(
        const std::optional<std::string>& name, const std::optional<BSDate>& birthDate, int64_t biologicalSex);
    [[nodiscard]] bool headerWritten() const { return _headerWritten; }

    // Opens a section unless it is open already; closes only a section that is open.
    void openSection(Section section);
    void closeSection(Section section);

    void _writeCDAResultsHeader();
    void _writeCDAVitalHeader();
    void _writeCDASectionFooter();
    void _writeCDAResultsOrganizerStart();
    void _writeCDAVitalsOrganizerStartWithStartDate(
        const std::optional<BSDate>& startDate, const std::optional<BSDate>& endDate);
    void _writeCDAOrganizerEnd();
    // One observation of a results or vital-signs type (nothing for other types).
    void _writeCDAEntryWithValue(const KZExportValue& value, const QSQuantityTypeRef& type,
        const std::string& sourceName, const std::string& sourceVersion, const std::string& device,
        const std::string& unit, const BSValue& metadata, const BSDate& startDate, const BSDate& endDate,
        const std::string& observationID);

private:
    void _beginCDASection(const char* templateRoot, const char* code, const char* displayName, const char* title);
    // After observations written as text the text writer would not indent the organizer's end tag.
    void _indentAfterObservations();

    std::shared_ptr<const KZExportDateFormats> _dates;
    std::unique_ptr<KZXMLTextWriter> _writer;
    bool _headerWritten = false;
    bool _bodyOpen = false;
    bool _resultsSectionOpen = false;
    bool _vitalsSectionOpen = false;
    // Observations stand inside ClinicalDocument, component, structuredBody, component, section,
    // entry and organizer.
    KZXMLFragment _observation{7};
    bool _observationsWritten = false;
};
