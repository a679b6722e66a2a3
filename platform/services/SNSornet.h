#pragma once

#include <optional>
#include <string>

// Sornet: the device-property service, properties of this machine.
//
// The unique identifier is 40 lower-case hex digits derived from the machine identifier
// ($ZOVIDA_MACHINE_ID_FILE, else /etc/machine-id) by a keyed hash, so the raw machine
// identifier never leaves the machine and the value is stable across launches. None when the
// machine identifier cannot be read.
[[nodiscard]] std::optional<std::string> SNCopyUniqueDeviceID();
