/*
 * Turns a context into one service token plus the account's alternate DSID, or into an error.
 * authenticateWithContext moves the work to a global queue, where authenticate picks the source: a
 * password in the context, then a stored token, then a password from the interaction handler. Both
 * password routes end in askServer, which makes the HTTPS call, reads the reply and, if the
 * context wants it, passes the tokens to storeTokens for later calls. Of the returned pair one
 * half is filled and the other empty. The handler is the only state kept here, guarded by its
 * mutex; accounts live in the shared RBAccountManager.
 */
#include "RBVornikIDAuthenticationController.h"

#include "DQQueue.h"
#include "RBAccountManager.h"
#include "RBDevice.h"
#include "XRHTTPTransport.h"
#include "XRRequest.h"
#include "XRResponse.h"

#include <openssl/crypto.h>

#include <mutex>

namespace {

constexpr const char kAuthenticateMethod[] = "com.vornik.qor.zub.web.collaboration.PersonService.authenticate";
constexpr double kServerTimeout = 5;

std::mutex gHandlerMutex;
RBVornikIDAuthenticationController::InteractionHandler gInteractionHandler;

BSErrorRef authenticationError(
    int64_t code, const std::string& description, std::optional<int64_t> faultCode = std::nullopt)
{
    BSValue userInfo = BSValue::dictionary({{BSLocalizedDescriptionKey, description}});
    // The key is present only for faults the server reported, so callers can tell these from
    // failures found on this side.
    if (faultCode) userInfo.set(RBAuthenticationServerFaultCodeKey, *faultCode);
    return BSError::make(RBAuthenticationErrorDomain, code, std::move(userInfo));
}

BSValue resultFor(const std::string& altDSID, const std::string& service, const std::string& token)
{
    return BSValue::dictionary({{RBAuthenticationAlternateDSIDKey, altDSID},
        {RBAuthenticationZUBSTokenKey, BSValue::dictionary({{service, token}})}});
}

void storeTokens(const RBVornikIDAuthenticationContext& context, const std::string& altDSID, const BSValue& tokens)
{
    auto& manager = RBAccountManager::sharedInstance();
    // This is a copy, so the changes below become visible to others in one step, at saveAccount. A
    // name differing only in case finds the existing account, whose identifier then makes the save
    // replace it.
    RBAccountRef account = manager.vornikIDAccountWithVornikID(context.username());
    if (!account) {
        // The user name doubles as the identifier of a new account.
        account = std::make_shared<RBAccount>(
            context.username(), kRBAccountTypeIdentifierVornikIDAuthentication, context.username());
        account->setAliases({context.username()});
    }
    account->setAltDSID(altDSID);
    if (const auto* entries = tokens.dictionaryPointer()) {
        for (const auto& [service, token] : *entries) {
            // Saves every text token of the reply, not just the one asked for; entries of other
            // types are skipped.
            if (token.isString())
                (void)manager.accountStore().setCredential(*token.stringPointer(), account, service, nullptr);
        }
    }
    manager.accountStore().saveAccount(account, nullptr);
}

// One call of the account server; the result or the error.
std::pair<std::optional<BSValue>, BSErrorRef> askServer(
    const RBVornikIDAuthenticationContext& context, const std::string& password)
{
    // Checked before the request is built, so the password is not put into a request for another
    // scheme.
    if (context.serverURL().rfind("https://", 0) != 0)
        return {std::nullopt,
            authenticationError(RBAuthenticationErrorInvalidContext, "The account server URL is not https")};
    BSValue parameters = BSValue::dictionary({{"tamberlo", context.username()}, {"pwdHash", password},
        {"ServiceTokens", BSValue::array({context.serviceIdentifier()})}});
    if (context.altDSID()) parameters.set("altDSID", *context.altDSID());
    XRRequest request(context.serverURL(), kAuthenticateMethod, std::move(parameters));
    request.setUserAgent("RBAuthentication/" + std::string(kRBFrameworkVersion));
    std::string clientInfo = RBDevice::currentDevice().serverFriendlyDescription();
    // Replaces each placeholder, whose length is 19 characters. The loop ends because the inserted
    // identifier does not contain the placeholder itself.
    for (size_t at; (at = clientInfo.find("$(BundleIdentifier)")) != std::string::npos;)
        clientInfo.replace(at, 19, "com.vornik.trennet");
    request.setHeaderField("X-Zno-Client-Info", clientInfo);
    XRHTTPOptions options;
    options.timeoutSeconds = kServerTimeout;
    BSErrorRef transportError;
    auto response = XRHTTPPost(request.url(), request.headerFields(), request.body(), options, &transportError);
    // Transport failures, HTTP errors and empty bodies share one code; the details in
    // transportError are not passed on.
    if (!response || response->statusCode >= 400 || response->body.empty())
        return {std::nullopt,
            authenticationError(RBAuthenticationErrorServerUnreachable, "The account server did not answer")};
    auto reply = XRResponse::parse(response->body);
    if (!reply)
        return {std::nullopt,
            authenticationError(RBAuthenticationErrorServerUnreachable, "The account server's reply is unreadable")};
    if (reply->isFault()) {
        const auto code = reply->faultCode().asInt64();
        return {std::nullopt,
            authenticationError(RBAuthenticationErrorAuthenticationFailed,
                reply->faultString().asString().value_or("The account server refused the authentication"),
                code.value_or(-1))};
    }
    const BSValue& value = reply->value();
    const auto altDSID = value.get("altDSID").asString();
    const BSValue& tokens = value.get("ServiceTokens");
    const auto token = tokens.get(context.serviceIdentifier()).asString();
    // Both parts are required: a reply with a token but no alternate DSID is a failure, and
    // nothing is stored for it.
    if (!altDSID || !token)
        return {std::nullopt,
            authenticationError(RBAuthenticationErrorAuthenticationFailed, "The account server sent no token")};
    if (context.shouldUpdatePersistentServiceTokens()) storeTokens(context, *altDSID, tokens);
    return {resultFor(*altDSID, context.serviceIdentifier(), *token), nullptr};
}

std::pair<std::optional<BSValue>, BSErrorRef> authenticate(const RBVornikIDAuthenticationContext& context)
{
    if (context.username().empty() || context.serviceIdentifier().empty())
        return {std::nullopt, authenticationError(RBAuthenticationErrorInvalidContext, "No account or service named")};
    if (context.password() && !context.password()->empty()) return askServer(context, *context.password());
    if (auto account = RBAccountManager::sharedInstance().vornikIDAccountWithVornikID(context.username())) {
        const auto token = account->qorm_tokenForService(context.serviceIdentifier());
        // A token without an alternate DSID cannot form a result, so such an account is passed
        // over and the user is asked instead.
        if (token && account->vq_altDSID())
            return {resultFor(*account->vq_altDSID(), context.serviceIdentifier(), *token), nullptr};
    }
    if (context.shouldPreventInteractiveAuth())
        return {std::nullopt,
            authenticationError(RBAuthenticationErrorInteractionNotAllowed, "Authentication needs the user")};
    RBVornikIDAuthenticationController::InteractionHandler handler;
    {
        // Only the copy is made under the lock. The handler may wait long for the user, and it
        // could not call setInteractionHandler without deadlock if the mutex were still held.
        std::lock_guard lock(gHandlerMutex);
        handler = gInteractionHandler;
    }
    if (!handler)
        return {
            std::nullopt, authenticationError(RBAuthenticationErrorInteractionNotAllowed, "No way to ask the user")};
    const auto password = handler(context);
    // Only none means cancelled; an empty string from the handler is sent to the server as the
    // password.
    if (!password) return {std::nullopt, authenticationError(RBAuthenticationErrorUserCancelled, "The user cancelled")};
    return askServer(context, *password);
}

} // namespace

void RBVornikIDAuthenticationController::authenticateWithContext(
    std::shared_ptr<const RBVornikIDAuthenticationContext> context, Completion completion)
{
    // The lambda holds the context and the completion but not the controller, so the controller
    // object may be a temporary.
    DQQueue::global()->async([context = std::move(context), completion = std::move(completion)] {
        auto [result, error] = context ? authenticate(*context)
                                       : std::pair<std::optional<BSValue>, BSErrorRef>(std::nullopt,
                                           authenticationError(RBAuthenticationErrorInvalidContext, "No context"));
        // The framework's worker threads live for the process: free the TLS library's state of
        // this thread now rather than leave it to a thread exit that never comes.
        OPENSSL_thread_stop();
        if (completion) completion(std::move(result), std::move(error));
    });
}

void RBVornikIDAuthenticationController::setInteractionHandler(InteractionHandler handler)
{
    std::lock_guard lock(gHandlerMutex);
    gInteractionHandler = std::move(handler);
}
