// The plug-in's entry, called by the settings host once it has loaded the library.
#include "QSOmbrellSourceListController.h"
#include "SGPluginBundle.h"

extern "C" __attribute__((visibility("default"))) bool SGPluginLoad(const char* bundlePath)
{
    if (!bundlePath) return false;
    QSOmbrellRegisterScreens(bundlePath);
    return true;
}
