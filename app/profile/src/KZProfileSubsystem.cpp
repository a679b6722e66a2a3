#include "KZProfileSubsystem.h"

void KZRegisterProfileSubsystem() { }
