#pragma once

#include "BSError.h"
#include "BSURL.h"
#include "BSValue.h"
#include "QSCDADocumentSample.h"
#include "QSCDAPDFGenerator.h"
#include "TKActivityViewController.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QSHealthStore;

inline constexpr char QSCDAExportHealthReportErrorDomain[] = "ExportHealthReport";

// What the share sheet shares for one clinical document: "health_report.zip" with the document
// XML ("health_report/report.xml") and its PDF rendering ("health_report/report.pdf"), built
// when the sheet asks, in a new owner-only folder of the temporary directory. Building it
// again removes the previous archive first; releasing the item removes what is left, so no
// copy of the record stays behind. The wait for the build is bounded.
class QSCDADocumentShareItemSource final : public TKActivityItemSource,
                                           public std::enable_shared_from_this<QSCDADocumentShareItemSource> {
public:
    QSCDADocumentShareItemSource(
        std::shared_ptr<const QSCDADocumentSample> documentSample, std::shared_ptr<QSHealthStore> healthStore);
    ~QSCDADocumentShareItemSource() override;
    QSCDADocumentShareItemSource(const QSCDADocumentShareItemSource&) = delete;
    QSCDADocumentShareItemSource& operator=(const QSCDADocumentShareItemSource&) = delete;

    [[nodiscard]] const std::shared_ptr<const QSCDADocumentSample>& documentSample() const { return _documentSample; }
    [[nodiscard]] const std::shared_ptr<QSHealthStore>& healthStore() const { return _healthStore; }
    [[nodiscard]] std::optional<BSData> shareData() const;
    [[nodiscard]] const QSCDAPDFGenerator& generator() const { return _generator; }
    [[nodiscard]] std::optional<BSURL> exportArchiveURL() const;

    TKActivityItem activityViewControllerPlaceholderItem(TKActivityViewController& controller) override;
    TKActivityItem itemForActivityType(TKActivityViewController& controller, const TKActivityType& type) override;
    // "public.zip-archive" for every activity.
    [[nodiscard]] std::string activityViewControllerDataTypeIdentifierForActivityType(
        TKActivityViewController& controller, const TKActivityType& type) const;

    // Builds the archive and waits for it (at most `_itemTimeout()` seconds); the archive's URL,
    // or none when it could not be built in time.
    [[nodiscard]] std::optional<BSURL> item();
    [[nodiscard]] double _itemTimeout() const { return _timeout; }
    void _setItemTimeout(double seconds) { _timeout = seconds; }
    [[nodiscard]] const BSErrorRef& _lastError() const { return _error; }
    // Where archives are made (tests); the platform's temporary directory by default.
    void _setTemporaryDirectory(std::string directory) { _temporaryDirectory = std::move(directory); }

    using Completion = std::function<void(bool success, const BSErrorRef& error)>;

private:
    void _loadShareDataWithHealthStore(const std::shared_ptr<QSHealthStore>& healthStore, Completion completion);
    void _generatePDFforCDA(const BSData& xml, const std::string& folder,
        std::function<void(bool, const std::optional<BSURL>&, const BSErrorRef&)> completion);
    void _buildZipArchiveWithCDA(
        const BSData& xml, const BSURL& generatedPDF, const std::string& folder, Completion completion);
    [[nodiscard]] static BSErrorRef _simpleError(const std::string& message);
    [[nodiscard]] std::optional<std::string> _makeTemporaryFolder();
    void _removeArchives();

    std::shared_ptr<const QSCDADocumentSample> _documentSample;
    std::shared_ptr<QSHealthStore> _healthStore;
    QSCDAPDFGenerator _generator;
    mutable std::mutex _mutex; // the fields below are written on store and generator queues
    std::optional<BSData> _shareData;
    std::optional<BSURL> _exportArchiveURL;
    std::vector<std::string> _folders; // every folder made and not yet removed
    BSErrorRef _error;
    std::string _temporaryDirectory;
    double _timeout = 20;
};

// fetchDetailedReportWithHealthStore:reportDataBlock: of a clinical document: its XML, at once
// when the sample holds it, else after a document query for its identifier (on the query's queue).
void QSCDAFetchDetailedReport(const std::shared_ptr<const QSCDADocumentSample>& sample,
    const std::shared_ptr<QSHealthStore>& healthStore,
    std::function<void(const std::optional<BSData>& data, const BSErrorRef& error)> reportDataBlock);
