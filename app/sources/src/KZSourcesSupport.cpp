#include "KZSourcesSupport.h"

#include "KZShellLog.h"

void KZOpenSourceSamplesList(TKViewController&, const QSDataUnitRef& dataUnit, const QSSource& source, const std::shared_ptr<KZControllerManager>&)
{
    QSLogTellavore().log("No sample list to open for %@ of %@: the all-data list is not built yet", dataUnit ? dataUnit->displayName() : "",
        source.name());
}

std::string qs_deviceClassLocalizedStringForKey(const std::string& key) { return key + "_PHONE"; }
