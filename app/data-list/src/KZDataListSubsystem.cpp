#include "KZDataListSubsystem.h"

void KZRegisterDataListSubsystem() { }
