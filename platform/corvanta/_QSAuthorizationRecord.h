#pragma once

#include "BSDate.h"

#include <cstdint>

// Authorisation statuses of an app for one type, as the application writes them; 0 when the
// user has not decided.
enum _QSInternalAuthorizationStatus : int64_t {
    _QSInternalAuthorizationStatusNotDetermined = 0,
    _QSInternalAuthorizationStatusSharingAndReading = 101,
    _QSInternalAuthorizationStatusSharingOnly = 102,
    _QSInternalAuthorizationStatusReadingOnly = 103,
    _QSInternalAuthorizationStatusNeither = 104,
};

[[nodiscard]] constexpr int64_t QSInternalAuthorizationStatusMake(bool allowsSharing, bool allowsReading)
{
    if (allowsSharing) {
        return allowsReading ? _QSInternalAuthorizationStatusSharingAndReading
                             : _QSInternalAuthorizationStatusSharingOnly;
    }
    return allowsReading ? _QSInternalAuthorizationStatusReadingOnly : _QSInternalAuthorizationStatusNeither;
}
// Unknown statuses allow nothing.
[[nodiscard]] constexpr bool QSAuthorizationStatusAllowsSharing(int64_t status)
{
    return status == _QSInternalAuthorizationStatusSharingAndReading
        || status == _QSInternalAuthorizationStatusSharingOnly;
}
[[nodiscard]] constexpr bool QSAuthorizationStatusAllowsReading(int64_t status)
{
    return status == _QSInternalAuthorizationStatusSharingAndReading
        || status == _QSInternalAuthorizationStatusReadingOnly;
}
[[nodiscard]] constexpr bool QSAuthorizationStatusIsValid(int64_t status)
{
    return status == _QSInternalAuthorizationStatusNotDetermined
        || (status >= _QSInternalAuthorizationStatusSharingAndReading
            && status <= _QSInternalAuthorizationStatusNeither);
}

// What one app may do with one type and what it asked for. Plain value.
struct _QSAuthorizationRecord {
    int64_t status = _QSInternalAuthorizationStatusNotDetermined;
    bool requestedSharing = false;
    bool requestedReading = false;
    BSDate modificationDate;
};
