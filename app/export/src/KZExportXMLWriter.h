#pragma once

#include "BSDate.h"
#include "BSValue.h"
#include "KZExportInternal.h"
#include "QSActivitySummary.h"
#include "QSLocationSeriesSample.h"
#include "QSSample.h"
#include "QSUnit.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class KZExportDateFormats;
class KZXMLTextWriter;

// The export XML document: its declaration, document type definition and root, and one writer
// per element. Used by one thread at a time (the export's writer queue).
class KZExportXMLWriter final {
public:
    explicit KZExportXMLWriter(std::shared_ptr<const KZExportDateFormats> dates);
    ~KZExportXMLWriter();
    KZExportXMLWriter(const KZExportXMLWriter&) = delete;
    KZExportXMLWriter& operator=(const KZExportXMLWriter&) = delete;

    // Creates the file and writes the declaration, the definition and the root element with
    // its locale; false when the file cannot be opened.
    [[nodiscard]] bool open(const std::string& path, const std::string& localeIdentifier);
    [[nodiscard]] bool isOpen() const { return _writer != nullptr; }
    // Ends the root and the document; false when any write of the document failed.
    [[nodiscard]] bool close();

    // `ExportDate` with the present moment, then `Me`.
    void _writeXMLPersonWithDateOfBirth(
        const std::optional<BSDate>& dateOfBirth, int64_t biologicalSex, int64_t bloodType, int64_t skinType);
    void _writeXMLRecordWithType(const std::string& type, const std::string& sourceName,
        const std::string& sourceVersion, const std::string& device, const std::string& unit, const BSValue& metadata,
        const std::optional<BSDate>& creationDate, const BSDate& startDate, const BSDate& endDate,
        const KZExportValue& value);
    // Opens a `Correlation` with its attributes and metadata and leaves it open.
    void _writeXMLCorrelationStartWithType(const std::string& type, const std::string& sourceName,
        const std::string& sourceVersion, const std::string& device, const BSValue& metadata,
        const std::optional<BSDate>& creationDate, const BSDate& startDate, const BSDate& endDate);
    void _writeXMLCorrelationEnd();
    // Opens a `Workout` with its attributes and metadata and leaves it open.
    void _writeXMLWorkoutStartWithActivityType(const std::string& activityType, const std::optional<double>& duration,
        const std::string& durationUnit, const std::optional<double>& totalDistance,
        const std::string& totalDistanceUnit, const std::optional<double>& totalEnergyBurned,
        const std::string& totalEnergyBurnedUnit, const std::string& sourceName, const std::string& sourceVersion,
        const std::string& device, const BSValue& metadata, const std::optional<BSDate>& creationDate,
        const BSDate& startDate, const BSDate& endDate);
    void _writeXMLWorkoutEventWithEventType(int64_t eventType, const std::optional<BSDate>& date);
    void _writeXMLWorkoutEnd();
    void _writeXMLActivitySummary(const QSActivitySummary& summary, const QSUnit& activeEnergyBurnedUnit);
    // The attributes of any sample element (sourceName, sourceVersion, device, creationDate),
    // then with the start and end date; and its metadata entries.
    void _writeXMLObjectAttributes(const QSSample& sample);
    void _writeXMLSampleAttributes(const QSSample& sample);
    void _writeXMLMetadataEntries(const BSValue& metadata);
    // A route: `LocationSeries` with the sample's attributes and metadata, left open for its
    // `Location` elements.
    void _writeXMLLocationSeriesStart(const QSLocationSeriesSample& series);
    void _writeXMLLocation(const QSLocation& location);
    void _writeXMLLocationSeriesEnd();

private:
    std::shared_ptr<const KZExportDateFormats> _dates;
    std::unique_ptr<KZXMLTextWriter> _writer;
};
