#include "KZTodaySubsystem.h"

void KZRegisterTodaySubsystem() { }
