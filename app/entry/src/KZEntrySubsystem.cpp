#include "KZEntrySubsystem.h"

void KZRegisterEntrySubsystem() { }
