#pragma once

#include "BSError.h"
#include "BSValue.h"
#include "RBVornikIDAuthenticationContext.h"

#include <functional>
#include <memory>
#include <optional>

inline constexpr const char RBAuthenticationErrorDomain[] = "RBAuthenticationErrorDomain";
enum RBAuthenticationErrorCode : int64_t {
    RBAuthenticationErrorUserCancelled = -7003,
    RBAuthenticationErrorServerUnreachable = -7005,
    RBAuthenticationErrorAuthenticationFailed = -7006,
    RBAuthenticationErrorInvalidContext = -7008,
    RBAuthenticationErrorInteractionNotAllowed = -7010,
};
// Result keys: the account's alternate DSID (text) and the service tokens {service: token}.
inline constexpr const char RBAuthenticationAlternateDSIDKey[] = "RBAuthenticationAlternateDSID";
inline constexpr const char RBAuthenticationZUBSTokenKey[] = "RBAuthenticationZUBSToken";
// User-info key of an authentication error: the account server's fault code.
inline constexpr const char RBAuthenticationServerFaultCodeKey[] = "RBAuthenticationServerFaultCode";

// Obtains service tokens for an account from the account server: the XML-RPC method
// "...PersonService.authenticate" with the account name, the password and "ServiceTokens" (the
// services asked for); the reply's "altDSID" and "ServiceTokens" struct are the result.
// Without a password the tokens stored with the system account answer; with none stored, the
// interaction handler is asked for the password unless interaction is prevented.
class RBVornikIDAuthenticationController final {
public:
    using Completion = std::function<void(std::optional<BSValue> result, BSErrorRef error)>;
    // Asks the user for the password of the context's account; none means the user cancelled.
    using InteractionHandler = std::function<std::optional<std::string>(const RBVornikIDAuthenticationContext&)>;

    // The completion runs once, on a thread of the framework.
    void authenticateWithContext(std::shared_ptr<const RBVornikIDAuthenticationContext> context, Completion completion);

    // Process-wide; none (the default) means no user interface is available.
    static void setInteractionHandler(InteractionHandler handler);
};
