#pragma once

#include "BSError.h"

#include <cstdint>
#include <string>

// Errors of the report host and its wire.
inline constexpr char ZEErrorDomain[] = "ZEErrorDomain";

enum ZEErrorCode : int64_t {
    ZEErrorCodeMalformed = 1, // a message or an attachment that the wire does not allow
    ZEErrorCodeConnectionFailed = 2, // the connection to the peer failed
    ZEErrorCodeOutputDirectory = 3, // the output directory cannot be made, opened or kept private
    ZEErrorCodeCannotWrite = 4, // a folder or file of the report cannot be made or written
    ZEErrorCodeCannotRead = 5, // an attachment cannot be read
    ZEErrorCodeOverLimit = 6, // the copy stage ran out of time or bytes
};

// An error of ZEErrorDomain whose localized description is `description`.
[[nodiscard]] BSErrorRef ZEMakeError(ZEErrorCode code, std::string description);
// Sets `*error` to such an error unless `error` is null.
void ZESetError(BSErrorRef* error, ZEErrorCode code, std::string description);
