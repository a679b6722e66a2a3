#pragma once

#include <cstdint>
#include <string_view>

// Keep-alive transactions: while any is open the process counts as busy, and the launch
// manager does not end it. They nest and count; every Begin needs one End.
void RQXTransactionBegin();
void RQXTransactionEnd();
[[nodiscard]] int64_t RQXTransactionCount();

// Reports busy and idle (transaction count above zero or zero) to the launch manager from now
// on, so that it may end the process while idle. Without a launch manager it does nothing.
void RQXTrackActivity();
[[nodiscard]] bool RQXIsTrackingActivity();

// The launch manager's control channel (a sequenced-packet socket whose number is in
// LAUNCH_CONTROL_FD). `RQXLaunchChannelSend` sends one record; false when there is no
// launch manager or it could not be sent.
[[nodiscard]] bool RQXLaunchChannelAvailable();
bool RQXLaunchChannelSend(std::string_view record);
