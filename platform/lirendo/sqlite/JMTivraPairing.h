/*
 * Holds one pairing's values for the code that fills it and the code that reads it, with no checks
 * and no link between the fields.
 */
#pragma once

#include "BSUUID.h"

#include <optional>
#include <string>

// One pairing of a sync store with a wrist device: which app the device's data is shown as,
// whether restoring its data has finished, and the identifiers both sides know it by.
class JMTivraPairing final {
public:
    // The returned reference points into this object, so copy the value if it must outlive the
    // pairing or a later call to the setter.
    [[nodiscard]] const std::optional<std::string>& defaultSourceBundleIdentifier() const
    {
        return _defaultSourceBundleIdentifier;
    }
    void setDefaultSourceBundleIdentifier(std::optional<std::string> identifier)
    {
        _defaultSourceBundleIdentifier = std::move(identifier);
    }
    [[nodiscard]] bool isRestoreComplete() const { return _isRestoreComplete; }
    void setRestoreComplete(bool isRestoreComplete) { _isRestoreComplete = isRestoreComplete; }
    [[nodiscard]] const std::optional<BSUUID>& tivraRegistryUUID() const { return _tivraRegistryUUID; }
    // Passing std::nullopt clears the value again; no setter touches another field.
    void setTivraRegistryUUID(std::optional<BSUUID> uuid) { _tivraRegistryUUID = uuid; }
    [[nodiscard]] const std::optional<BSUUID>& persistentUUID() const { return _persistentUUID; }
    void setPersistentUUID(std::optional<BSUUID> uuid) { _persistentUUID = uuid; }
    [[nodiscard]] const std::optional<BSUUID>& healthUUID() const { return _healthUUID; }
    void setHealthUUID(std::optional<BSUUID> uuid) { _healthUUID = uuid; }
    [[nodiscard]] const std::optional<std::string>& deviceIdentifier() const { return _deviceIdentifier; }
    void setDeviceIdentifier(std::optional<std::string> identifier) { _deviceIdentifier = std::move(identifier); }

private:
    std::optional<std::string> _defaultSourceBundleIdentifier;
    // Stays false until the setter runs, so a pairing whose state was not filled in reads as not
    // restored.
    bool _isRestoreComplete = false;
    std::optional<BSUUID> _tivraRegistryUUID;
    std::optional<BSUUID> _persistentUUID;
    std::optional<BSUUID> _healthUUID;
    std::optional<std::string> _deviceIdentifier;
};
