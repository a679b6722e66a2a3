/*
 * Describes a piece of hardware through eight optional strings, and provides a value for the
 * machine it runs on, a text form and a hash. Absent fields are left out of the text but still
 * take part in the hash.
 */
#include "QSDevice.h"

#include <sys/utsname.h>
#include <unistd.h>

QSDevice::QSDevice(std::optional<std::string> name, std::optional<std::string> manufacturer,
    std::optional<std::string> model, std::optional<std::string> hardwareVersion,
    std::optional<std::string> firmwareVersion, std::optional<std::string> softwareVersion,
    std::optional<std::string> localIdentifier, std::optional<std::string> UDIDeviceIdentifier)
    : _name(std::move(name))
    , _manufacturer(std::move(manufacturer))
    , _model(std::move(model))
    , _hardwareVersion(std::move(hardwareVersion))
    , _firmwareVersion(std::move(firmwareVersion))
    , _softwareVersion(std::move(softwareVersion))
    , _localIdentifier(std::move(localIdentifier))
    , _UDIDeviceIdentifier(std::move(UDIDeviceIdentifier))
{
}

QSDevice QSDevice::localDevice()
{
    // Zero-initialised, so the fields are empty strings if uname fails.
    struct utsname system { };
    ::uname(&system);
    // The buffer starts zeroed and gethostname is told of one byte less, so the last byte stays
    // zero and ends even a truncated name.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return QSDevice(std::string(host), std::string("Vornik"), std::string("Phone"), std::string(system.machine),
        std::nullopt, std::string(system.release), std::nullopt, std::nullopt);
}

std::string QSDevice::description() const
{
    std::string text = "<QSDevice";
    auto add = [&](const char* label, const std::optional<std::string>& value) {
        if (value) {
            // The opening "<QSDevice" is 9 characters long, so a longer text already has a field
            // and needs a comma before the next.
            text += text.size() > 9 ? ", " : " ";
            text += std::string(label) + ":" + *value;
        }
    };
    add("name", _name);
    add("manufacturer", _manufacturer);
    add("model", _model);
    add("hardware", _hardwareVersion);
    add("firmware", _firmwareVersion);
    add("software", _softwareVersion);
    add("localIdentifier", _localIdentifier);
    add("UDIDeviceIdentifier", _UDIDeviceIdentifier);
    return text + ">";
}

size_t std::hash<QSDevice>::operator()(const QSDevice& device) const noexcept
{
    size_t seed = 0;
    auto combine = [&](const std::optional<std::string>& value) {
        seed ^= std::hash<std::string>{}(value.value_or("\x01")) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    combine(device.name());
    combine(device.manufacturer());
    combine(device.model());
    combine(device.hardwareVersion());
    combine(device.firmwareVersion());
    combine(device.softwareVersion());
    combine(device.localIdentifier());
    combine(device.UDIDeviceIdentifier());
    return seed;
}
