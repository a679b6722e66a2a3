#include "KZRecordsSubsystem.h"

void KZRegisterRecordsSubsystem() { }
