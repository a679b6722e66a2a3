#pragma once

#include "QSDataUnit.h"
#include "QSSource.h"

#include <memory>
#include <string>

class KZControllerManager;
class TKViewController;

// Opens the list of one source's samples of one data type. The all-data list is not part of
// the application yet: until it is, the tap is logged and opens nothing.
void KZOpenSourceSamplesList(TKViewController& opener, const QSDataUnitRef& dataUnit, const QSSource& source,
    const std::shared_ptr<KZControllerManager>& controllerManager);

// The variant of a text key for this device's class (a phone).
[[nodiscard]] std::string qs_deviceClassLocalizedStringForKey(const std::string& key);
