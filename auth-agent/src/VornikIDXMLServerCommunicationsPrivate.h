#pragma once

// Shared by the account-server client's three parts (sessions, the call layer, the methods);
// not for other files.

#include "BSDate.h"
#include "BSValue.h"
#include "DQQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace VornikIDXMLServerDetail {

// The file name the client's errors carry.
inline constexpr const char kFile[] = "VornikIDXMLServerCommunications";
inline constexpr const char kClientTooOldReason[]
    = "The client on this machine is out of date and can not talk with the Vornik ID server.";

[[nodiscard]] double now();

// Runs on the queue, also when the caller is already on it.
template <class F> void onQueue(const std::shared_ptr<DQQueue>& queue, F&& block)
{
    if (!queue || queue->isCurrent())
        block();
    else
        queue->sync(std::forward<F>(block));
}

[[nodiscard]] bool isHTTPSURL(const std::string& url);
[[nodiscard]] std::optional<BSValue> copyAccountRecord(const std::optional<std::string>& accountName);
[[nodiscard]] std::optional<std::string> certificateSerialNumber(const std::optional<std::string>& encDsId);
[[nodiscard]] std::optional<BSDate> dateFromServerValue(const BSValue& value);

// The "Version" of the last "authenticate" reply; 0 before one.
[[nodiscard]] std::atomic<int64_t>& serverProtocolVersion();

} // namespace VornikIDXMLServerDetail
