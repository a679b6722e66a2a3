#pragma once

#include "_QSAuthorizationRecord.h"

#include <cstdint>

// The application's changeable copy of one app's authorisation for one type: the status is
// copied once and changed only here; the owning screen writes it to the store.
class KZAuthorizationRecord final {
public:
    explicit KZAuthorizationRecord(const _QSAuthorizationRecord& internalAuthorizationRecord)
        : _internalAuthorizationRecord(internalAuthorizationRecord)
        , _status(internalAuthorizationRecord.status)
    {
    }
    KZAuthorizationRecord() = delete;

    [[nodiscard]] const _QSAuthorizationRecord& internalAuthorizationRecord() const
    {
        return _internalAuthorizationRecord;
    }
    [[nodiscard]] int64_t status() const { return _status; }
    void setStatus(int64_t status) { _status = status; }
    [[nodiscard]] bool requestedSharing() const { return _internalAuthorizationRecord.requestedSharing; }
    [[nodiscard]] bool requestedReading() const { return _internalAuthorizationRecord.requestedReading; }

private:
    const _QSAuthorizationRecord _internalAuthorizationRecord;
    int64_t _status;
};
