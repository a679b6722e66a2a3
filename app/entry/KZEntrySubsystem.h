#pragma once

// Puts the subsystem's screens into the shell. The application calls it once at start.
void KZRegisterEntrySubsystem();
