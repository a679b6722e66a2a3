#pragma once

#include "BSURL.h"

#include <memory>

class KZControllerManager;
class TKViewController;

// Imports a document opened from another application. The clinical-document import itself
// belongs to the health-records subsystem; until it is linked, an opened document is refused
// (NO), never reported as imported.
class KZDocumentImportManager final {
public:
    using Importer = bool (*)(const BSURL& url, const std::shared_ptr<TKViewController>& rootViewController,
        const std::shared_ptr<KZControllerManager>& controllerManager);
    static bool importDocumentWithURL(const BSURL& url, const std::shared_ptr<TKViewController>& rootViewController,
        const std::shared_ptr<KZControllerManager>& controllerManager);
    static void _setImporter(Importer importer);
};
