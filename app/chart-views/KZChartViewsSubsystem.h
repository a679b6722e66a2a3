#pragma once

// Puts the chart screens into the shell: the provider cache the controller manager makes, and
// the interactive chart of the landscape performance test. The application calls it once at
// start.
void KZRegisterChartViewsSubsystem();
