#pragma once

// Puts the chart screens into the shell: the provider cache the controller manager makes, the
// interactive chart of the landscape performance test and the view-demo mode's current-value
// cards. The application calls it once at start.
void KZRegisterChartViewsSubsystem();
