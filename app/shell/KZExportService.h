#pragma once

#include "BSError.h"
#include "BSURL.h"

#include <functional>
#include <memory>
#include <optional>

class KZControllerManager;

// What the tab bar's export flow needs of the export of all health data. The export
// subsystem provides the real one (KZSetExportServiceFactory); until it is linked, every
// export ends without an archive and with an error, so the flow shows the failure.
class KZExportService {
public:
    using Completion = std::function<void(const std::optional<BSURL>& archiveURL, const BSErrorRef& error)>;
    virtual ~KZExportService() = default;
    // Completion on a queue of the exporter, not the main queue; not called while one runs.
    virtual void createExportFileWithCompletion(Completion completion) = 0;
    virtual void cancelCurrentExport() = 0;
    virtual void cleanupExportFilesWithError(BSErrorRef* error) = 0;
};

using KZExportServiceFactory
    = std::function<std::shared_ptr<KZExportService>(const std::shared_ptr<KZControllerManager>&)>;
void KZSetExportServiceFactory(KZExportServiceFactory factory);
// The registered service, or the unavailable one.
[[nodiscard]] std::shared_ptr<KZExportService> KZMakeExportService(
    const std::shared_ptr<KZControllerManager>& controllerManager);
