#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Who wrote data: an app or a device of the user. Plain value; two sources are the same source
// when their bundle identifiers are equal, so a source serves as a map key.
class QSSource final {
public:
    QSSource() = default;
    QSSource(std::string name, std::string bundleIdentifier);

    // The source of this process (its main bundle), used for every object it saves.
    [[nodiscard]] static QSSource defaultSource();
    // Names this process's source (an app calls it once at start-up; tools name themselves).
    static void setDefaultSource(const QSSource& source);

    [[nodiscard]] const std::string& name() const { return _name; }
    [[nodiscard]] const std::string& bundleIdentifier() const { return _bundleIdentifier; }
    [[nodiscard]] bool _isApplication() const { return _isApplicationFlag; }
    [[nodiscard]] bool _isPreferredSource() const { return _isPreferredSourceFlag; }
    [[nodiscard]] bool _isLocalDevice() const { return _isLocalDeviceFlag; }
    [[nodiscard]] bool _requiresAuthorization() const { return _requiresAuthorizationFlag; }
    [[nodiscard]] const std::string& _productType() const { return _productTypeValue; }
    [[nodiscard]] bool _isVornikWatch() const { return _isVornikWatchFlag; }
    [[nodiscard]] std::string description() const;

    void _setName(std::string name) { _name = std::move(name); }
    void _setIsApplication(bool value) { _isApplicationFlag = value; }
    void _setIsPreferredSource(bool value) { _isPreferredSourceFlag = value; }
    void _setIsLocalDevice(bool value) { _isLocalDeviceFlag = value; }
    void _setRequiresAuthorization(bool value) { _requiresAuthorizationFlag = value; }
    void _setProductType(std::string value) { _productTypeValue = std::move(value); }
    void _setIsVornikWatch(bool value) { _isVornikWatchFlag = value; }

    bool operator==(const QSSource& other) const { return _bundleIdentifier == other._bundleIdentifier; }

private:
    std::string _name;
    std::string _bundleIdentifier;
    bool _isApplicationFlag = true;
    bool _isPreferredSourceFlag = false;
    bool _isLocalDeviceFlag = false;
    bool _requiresAuthorizationFlag = true;
    std::string _productTypeValue;
    bool _isVornikWatchFlag = false;
};

template <> struct std::hash<QSSource> {
    size_t operator()(const QSSource& source) const noexcept
    {
        return std::hash<std::string>{}(source.bundleIdentifier());
    }
};
