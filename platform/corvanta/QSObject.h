#pragma once

#include "BSDate.h"
#include "BSUUID.h"
#include "BSValue.h"
#include "QSDevice.h"
#include "QSSource.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Anything the health store keeps. Immutable to its users: the store fills in the source,
// data ID and creation date of the copies it hands back from queries.
class QSObject : public std::enable_shared_from_this<QSObject> {
public:
    virtual ~QSObject() = default;
    QSObject(const QSObject&) = delete;
    QSObject& operator=(const QSObject&) = delete;

    [[nodiscard]] const BSUUID& UUID() const { return _UUID; }
    // Set on objects read from the store; empty on objects not saved yet.
    [[nodiscard]] const std::optional<QSSource>& source() const { return _source; }
    [[nodiscard]] const std::optional<std::string>& sourceVersion() const { return _sourceVersion; }
    [[nodiscard]] const std::optional<QSDevice>& device() const { return _device; }
    // A dictionary, or a null value when there is none.
    [[nodiscard]] const BSValue& metadata() const { return _metadata; }
    // The store's row id of the object (0 until saved): later saves have larger data IDs.
    [[nodiscard]] int64_t dataID() const { return _dataID; }
    [[nodiscard]] const std::optional<BSDate>& _creationDate() const { return _creationDateValue; }
    // UUIDs of the correlations and workouts that hold this object, as read from the store.
    [[nodiscard]] const std::vector<BSUUID>& _parentUUIDs() const { return _parents; }
    [[nodiscard]] virtual std::string description() const;

    // Filled in by the store on the objects it reads.
    void _setUUID(const BSUUID& uuid) { _UUID = uuid; }
    void _setSource(std::optional<QSSource> source) { _source = std::move(source); }
    void _setSourceVersion(std::optional<std::string> version) { _sourceVersion = std::move(version); }
    void _setDevice(std::optional<QSDevice> device) { _device = std::move(device); }
    void _setMetadata(BSValue metadata) { _metadata = std::move(metadata); }
    void _setDataID(int64_t dataID) { _dataID = dataID; }
    void _setCreationDate(std::optional<BSDate> date) { _creationDateValue = date; }
    void _setParentUUIDs(std::vector<BSUUID> parents) { _parents = std::move(parents); }

    // The store makes objects it read with their stored UUID: the next object this thread
    // constructs takes `uuid` instead of drawing a new one.
    static void _useUUIDForNextObject(const BSUUID& uuid);

protected:
    QSObject(std::optional<QSDevice> device, BSValue metadata);

private:
    BSUUID _UUID;
    std::optional<QSSource> _source;
    std::optional<std::string> _sourceVersion;
    std::optional<QSDevice> _device;
    BSValue _metadata;
    int64_t _dataID = 0;
    std::optional<BSDate> _creationDateValue;
    std::vector<BSUUID> _parents;
};

// A deleted object as change queries report it: only its UUID and data ID remain.
class QSDeletedObject final {
public:
    QSDeletedObject(BSUUID uuid, int64_t dataID)
        : _UUID(std::move(uuid))
        , _dataID(dataID)
    {
    }
    [[nodiscard]] const BSUUID& UUID() const { return _UUID; }
    [[nodiscard]] int64_t dataID() const { return _dataID; }

private:
    BSUUID _UUID;
    int64_t _dataID;
};

using QSObjectRef = std::shared_ptr<QSObject>;
using QSDeletedObjectRef = std::shared_ptr<const QSDeletedObject>;
