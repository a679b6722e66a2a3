/*
 * Identifies hardware by eight optional strings, with equality and a hash over the same value type
 * so that devices can serve as keys in unordered containers. The fields are private and have no
 * setters, so a device changes only by assigning a whole one.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

// The hardware that measured a sample. Plain value; devices with the same properties are the
// same device.
class QSDevice final {
public:
    QSDevice() = default;
    // All eight parameters have the same type, so the compiler cannot catch two passed in the
    // wrong order.
    QSDevice(std::optional<std::string> name, std::optional<std::string> manufacturer, std::optional<std::string> model,
        std::optional<std::string> hardwareVersion, std::optional<std::string> firmwareVersion,
        std::optional<std::string> softwareVersion, std::optional<std::string> localIdentifier,
        std::optional<std::string> UDIDeviceIdentifier);

    // The device this program runs on.
    [[nodiscard]] static QSDevice localDevice();

    [[nodiscard]] const std::optional<std::string>& name() const { return _name; }
    [[nodiscard]] const std::optional<std::string>& manufacturer() const { return _manufacturer; }
    [[nodiscard]] const std::optional<std::string>& model() const { return _model; }
    [[nodiscard]] const std::optional<std::string>& hardwareVersion() const { return _hardwareVersion; }
    [[nodiscard]] const std::optional<std::string>& firmwareVersion() const { return _firmwareVersion; }
    [[nodiscard]] const std::optional<std::string>& softwareVersion() const { return _softwareVersion; }
    [[nodiscard]] const std::optional<std::string>& localIdentifier() const { return _localIdentifier; }
    [[nodiscard]] const std::optional<std::string>& UDIDeviceIdentifier() const { return _UDIDeviceIdentifier; }
    // "<QSDevice name:..., manufacturer:..., ...>" with the properties that are set.
    [[nodiscard]] std::string description() const;

    // Compares all eight fields; an unset field equals only another unset one, so a name set to ""
    // differs from no name.
    bool operator==(const QSDevice&) const = default;

private:
    std::optional<std::string> _name;
    std::optional<std::string> _manufacturer;
    std::optional<std::string> _model;
    std::optional<std::string> _hardwareVersion;
    std::optional<std::string> _firmwareVersion;
    std::optional<std::string> _softwareVersion;
    std::optional<std::string> _localIdentifier;
    std::optional<std::string> _UDIDeviceIdentifier;
};

template <> struct std::hash<QSDevice> {
    // Devices that compare equal must hash equal, or unordered lookups would miss them. Being
    // noexcept, an exception escaping from here ends the program.
    size_t operator()(const QSDevice& device) const noexcept;
};
