#pragma once

// Puts the subsystem's screens into the shell: the sources tab's apps and devices sections and
// the data sources and access screen of a data type. The application calls it once at start.
void KZRegisterSourcesSubsystem();
