#pragma once

#include "QSAdditions.h"
#include "QSDataUnit.h"
#include "QSSource.h"

#include <memory>
#include <string>

class KZControllerManager;
class TKViewController;

// Pushes the all-data list of one source's samples of one data type, titled with the source's
// name. Without a registered list screen the tap is logged and opens nothing.
void KZOpenSourceSamplesList(TKViewController& opener, const QSDataUnitRef& dataUnit, const QSSource& source,
    const std::shared_ptr<KZControllerManager>& controllerManager);
