/*
 * Connects the clinical-document code to the application's registries, so that lists, imports,
 * metadata screens and record screens reach it through registered functions.
 */
#include "KZRecordsSubsystem.h"

#include "KZAppAccessListViewController.h"
#include "KZCDADocumentSampleHooks.h"
#include "KZDataMetadataViewController.h"
#include "KZDataProviders.h"
#include "KZDocumentImportManager.h"
#include "KZDocumentImportSession.h"
#include "KZDocumentListDataProvider.h"
#include "QSCDADocumentDetailViewController.h"
#include "QSCDADocumentSample.h"

void KZRegisterRecordsSubsystem()
{
    // Filed under a name; the factory makes a new provider on each call, so lists do not share
    // loaded samples.
    KZRegisterListDataProviderClass("KZDocumentListDataProvider",
        [](const QSDataUnitRef& dataUnit,
            const std::shared_ptr<KZControllerManager>& controllerManager) -> KZDataListViewControllerDataProviderRef {
            return std::make_shared<KZDocumentListDataProvider>(dataUnit, controllerManager);
        });
    KZDocumentImportManager::_setImporter(&KZDocumentImportSession::importDocumentWithURL);
    // The test goes by dynamic type, so subclasses of the document sample match too. One hooks
    // object serves all matching samples.
    KZRegisterDataMetadataSampleHooks(
        [](const QSSample& sample) { return dynamic_cast<const QSCDADocumentSample*>(&sample) != nullptr; },
        std::make_shared<KZCDADocumentSampleHooks>());
    // The makers are matched by position: the app access list first, the report detail second.
    KZSetDataMetadataRecordScreenMakers({
        [](const QSSampleRef& sample, const std::shared_ptr<QSHealthStore>& healthStore)
            -> std::shared_ptr<TKViewController> { return KZAppAccessListViewController::create(sample, healthStore); },
        [](const BSData& reportData) -> std::shared_ptr<TKViewController> {
            return std::make_shared<QSCDADocumentDetailViewController>(reportData);
        },
    });
}
