#include "KZRecordsSubsystem.h"

#include "KZDataProviders.h"
#include "KZDocumentImportManager.h"
#include "KZDocumentImportSession.h"
#include "KZDocumentListDataProvider.h"

void KZRegisterRecordsSubsystem()
{
    KZRegisterListDataProviderClass("KZDocumentListDataProvider",
        [](const QSDataUnitRef& dataUnit, const std::shared_ptr<KZControllerManager>& controllerManager) -> KZDataListViewControllerDataProviderRef {
            return std::make_shared<KZDocumentListDataProvider>(dataUnit, controllerManager);
        });
    KZDocumentImportManager::_setImporter(&KZDocumentImportSession::importDocumentWithURL);
}
