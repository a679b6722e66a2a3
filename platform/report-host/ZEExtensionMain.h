#pragma once

#include "ZEExtensionProvider.h"

#include <functional>
#include <memory>

// Makes the extension's principal object.
using ZEPrincipalClassFactory = std::function<std::shared_ptr<ZEExtensionProvider>()>;

// The whole life of an extension process started by the report host: reads the host's
// request, makes the principal object, hands the host its logging consent, asks it for
// attachments on a worker thread while the main thread runs the main run loop (so that
// main-queue callbacks keep arriving during the capture) and sends the attachments back.
// Returns the process's exit status: 0 when the attachments were delivered, 64 when the
// program was not started by a host, 1 on any other failure.
int ZEExtensionMain(int argc, char** argv, const ZEPrincipalClassFactory& principalClass);
