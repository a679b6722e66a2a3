// Calvesta: started by the diagnostic-report host, which then asks its principal object,
// HealthCalvesta, for the health diagnostics attachments.
#include "HealthCalvesta.h"
#include "ZEExtensionMain.h"

int main(int argc, char** argv)
{
    return ZEExtensionMain(argc, argv, [] { return std::make_shared<HealthCalvesta>(); });
}
