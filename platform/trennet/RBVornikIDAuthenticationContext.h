/*
 * Carries the inputs of one authentication from the caller to RBVornikIDAuthenticationController,
 * which reads them through a pointer to const on a worker thread. Nothing here locks, so a caller
 * sets everything before handing the context over and changes it again only after the completion
 * has run. The setters check nothing; the controller reports an empty user name or service, or an
 * unsuitable server URL, when it comes to use it.
 */
#pragma once

#include <optional>
#include <set>
#include <string>

// Internal token kinds an authentication may bring back besides the service tokens.
inline constexpr const char RBInternalTokenCloudStorage[] = "com.vornik.internal-token.cloud-storage";
inline constexpr const char RBInternalTokenPasswordEquivalent[] = "com.vornik.internal-token.password-equivalent";

// What one authentication asks for. The account server is the https URL the caller names.
class RBVornikIDAuthenticationContext final {
public:
    [[nodiscard]] int serviceType() const { return _serviceType; }
    void setServiceType(int serviceType) { _serviceType = serviceType; }
    [[nodiscard]] const std::string& serviceIdentifier() const { return _serviceIdentifier; }
    void setServiceIdentifier(std::string identifier) { _serviceIdentifier = std::move(identifier); }
    [[nodiscard]] const std::string& username() const { return _username; }
    void setUsername(std::string username) { _username = std::move(username); }
    [[nodiscard]] const std::optional<std::string>& password() const { return _password; }
    // None and an empty string have the same effect in the controller: it turns to the stored
    // token and then to the interaction handler.
    void _setPassword(std::optional<std::string> password) { _password = std::move(password); }
    [[nodiscard]] const std::optional<std::string>& altDSID() const { return _altDSID; }
    // When set, it goes to the account server along with the user name.
    void setAltDSID(std::optional<std::string> altDSID) { _altDSID = std::move(altDSID); }
    [[nodiscard]] bool isUsernameEditable() const { return _usernameEditable; }
    void setIsUsernameEditable(bool editable) { _usernameEditable = editable; }
    [[nodiscard]] bool shouldPreventInteractiveAuth() const { return _preventInteractiveAuth; }
    void setShouldPreventInteractiveAuth(bool prevent) { _preventInteractiveAuth = prevent; }
    // When true, the text tokens of a successful reply are saved with the account, so that a later
    // authentication without a password can be answered from the store.
    [[nodiscard]] bool shouldUpdatePersistentServiceTokens() const { return _updatePersistentServiceTokens; }
    void setShouldUpdatePersistentServiceTokens(bool update) { _updatePersistentServiceTokens = update; }
    [[nodiscard]] static std::set<std::string> defaultDesiredInternalTokens()
    {
        return {RBInternalTokenCloudStorage, RBInternalTokenPasswordEquivalent};
    }
    [[nodiscard]] const std::set<std::string>& desiredInternalTokens() const { return _desiredInternalTokens; }
    void setDesiredInternalTokens(std::set<std::string> tokens) { _desiredInternalTokens = std::move(tokens); }
    [[nodiscard]] const std::string& serverURL() const { return _serverURL; }
    // The controller compares the prefix exactly, so the scheme has to be written in lower case.
    void setServerURL(std::string url) { _serverURL = std::move(url); }

private:
    int _serviceType = 0;
    std::string _serviceIdentifier;
    std::string _username;
    std::optional<std::string> _password;
    std::optional<std::string> _altDSID;
    bool _usernameEditable = true;
    bool _preventInteractiveAuth = false;
    bool _updatePersistentServiceTokens = false;
    std::set<std::string> _desiredInternalTokens = defaultDesiredInternalTokens();
    std::string _serverURL;
};
