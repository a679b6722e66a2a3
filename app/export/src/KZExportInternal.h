#pragma once

#include "BSLog.h"
#include "BSValue.h"
#include "QSSample.h"

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

// The export's log handles (the application's categories).
[[maybe_unused]] static const BSLog& QSLogTellavore()
{
    static const BSLog log("com.vornik.Zovida", "Tellavore");
    return log;
}

[[maybe_unused]] static const BSLog& QSLogLegacy()
{
    static const BSLog log("com.vornik.Zovida", "Legacy");
    return log;
}

[[maybe_unused]] static const BSLog& QSLogDefault()
{
    static const BSLog log("com.vornik.health", "Default");
    return log;
}

// A value of a record or observation: none, a number or a text.
using KZExportValue = std::variant<std::monostate, double, std::string>;

// The source fields every record carries.
struct KZExportSampleSource {
    std::string sourceName;
    std::string sourceVersion;
    std::string device;
};

[[nodiscard]] KZExportSampleSource KZExportSourceOfSample(const QSSample& sample);
// The text of a metadata value: strings unchanged, numbers exact, dates in the export format
// through `formatDate`.
[[nodiscard]] std::string KZExportMetadataValueText(
    const BSValue& value, const std::function<std::string(const BSDate&)>& formatDate);

// The internal subset of the export XML's document type definition, with its surrounding
// line breaks.
[[nodiscard]] const std::string& KZExportDocumentTypeDefinition();

// The quantity classes of the clinical document, by type code.
[[nodiscard]] bool KZExportIsVitalSignsType(int64_t typeCode);
[[nodiscard]] bool KZExportIsResultsType(int64_t typeCode);
