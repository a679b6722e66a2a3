#pragma once

#include "BSError.h"
#include "BSValue.h"
#include "RQXValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Log texts of values. `printValue` covers every base-type value and the kinds the keychain
// and certificate services hand the agent; `printRQXValue` covers message values.

[[nodiscard]] std::string printValue(const std::optional<BSValue>& value);
[[nodiscard]] std::string printValue(const BSValue& value);
[[nodiscard]] std::string printValue(const BSErrorRef& error);
// A URL: its text, and " base:" with the base when it has one.
[[nodiscard]] std::string printURLValue(const std::string& url, const std::optional<std::string>& baseURL);
// A key: its type, size and a fingerprint (SHA-256 of its public part) only. The key's own
// bytes are never printed.
[[nodiscard]] std::string printKeyValue(const std::string& keyType, int sizeInBits, const BSData& publicKeyBytes);
// A certificate: "CERT:" and its subject summary.
[[nodiscard]] std::string printCertificateValue(const std::optional<std::string>& subjectSummary);
// An identity: the certificate's text and its key's text (printKeyValue), each when readable.
[[nodiscard]] std::string printIdentityValue(
    const std::optional<std::string>& certificateText, const std::optional<std::string>& keyText);
// A trust evaluation: its result (0 to 7 named, else unknown) and the chain's certificate texts.
[[nodiscard]] std::string printTrustValue(std::optional<int> result, const std::vector<std::string>& certificateTexts);

[[nodiscard]] std::string printRQXValue(const RQXValue& value);

// The printer's name of an identity error code (the first of the table when two share one), or
// nullptr.
[[nodiscard]] const char* VornikIDErrorCodeName(int64_t code);
