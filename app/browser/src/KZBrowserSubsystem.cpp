#include "KZBrowserSubsystem.h"

void KZRegisterBrowserSubsystem() { }
