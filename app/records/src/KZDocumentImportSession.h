#pragma once

#include "BSError.h"
#include "BSURL.h"
#include "QSCDADocumentSample.h"
#include "_QSCDADocumentCollectionImporter.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class KZControllerManager;
class QSDocumentPickerViewController;
class TKViewController;

// One import of clinical documents handed over by another application (the application's
// KZDocumentImportManager): reads every document of the file off the main thread within the
// importer's limits, tells the person when nothing or only part is usable, lets them pick in the
// document picker, saves the chosen ones and then opens the clinical-document data type. At
// most one import runs in the process; only file URLs are taken.
class KZDocumentImportSession final : public std::enable_shared_from_this<KZDocumentImportSession> {
public:
    // importDocumentWithURL:rootViewController:controllerManager:. False (nothing started) while
    // an import runs or for a URL that names no local file.
    static bool importDocumentWithURL(const BSURL& url, const std::shared_ptr<TKViewController>& rootViewController,
        const std::shared_ptr<KZControllerManager>& controllerManager);
    // The running import (tests).
    [[nodiscard]] static std::shared_ptr<KZDocumentImportSession> _runningImport();
    // Small limits make the over-large cases of tests fast.
    static void _setImporterLimits(std::optional<_QSCDADocumentCollectionImporter::Limits> limits);

    KZDocumentImportSession(
        std::shared_ptr<TKViewController> rootViewController, std::shared_ptr<KZControllerManager> controllerManager);

    [[nodiscard]] const std::shared_ptr<TKViewController>& rootViewController() const { return _rootViewController; }
    [[nodiscard]] const std::shared_ptr<KZControllerManager>& controllerManager() const { return _controllerManager; }
    [[nodiscard]] std::shared_ptr<QSDocumentPickerViewController> documentPickerViewController() const
    {
        return _documentPickerViewController.lock();
    }
    [[nodiscard]] const std::vector<std::shared_ptr<QSCDADocumentSample>>& documents() const { return _documents; }

    // What reading a file found.
    struct Reading {
        std::vector<std::shared_ptr<QSCDADocumentSample>> documents;
        int64_t total = 0;
        bool passwordProtected = false;
        BSErrorRef error; // the file could not be read or was over the limits
        // Some documents were read before the archive was found damaged: the rest are missing.
        [[nodiscard]] bool incomplete() const { return error && total > 0; }
    };
    [[nodiscard]] static Reading _readDocumentsAtPath(const std::string& path, BSDate now);

private:
    void _importDocumentWithURL(const BSURL& url);
    void _didReadDocuments(Reading reading);
    void _importAlertWithMessage(const std::string& message, std::function<void()> doneHandler);
    void _importPicker();
    void _addAction();
    void _dismiss();
    [[nodiscard]] std::shared_ptr<TKViewController> _topmostViewController() const;
    static void _endImport();

    std::shared_ptr<TKViewController> _rootViewController;
    std::shared_ptr<KZControllerManager> _controllerManager;
    std::weak_ptr<QSDocumentPickerViewController> _documentPickerViewController;
    std::vector<std::shared_ptr<QSCDADocumentSample>> _documents;
};
