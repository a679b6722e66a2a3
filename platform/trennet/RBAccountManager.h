#pragma once

#include "BSError.h"
#include "BSNoDestructor.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Trennet, the account framework: the system account store and the account manager over it.
//
// Accounts of the account service live in the store of this process: credentials (service
// tokens) are kept in memory only and never written to disk, so a new process starts without
// any and obtains them again from the account server.

inline constexpr const char kRBAccountTypeIdentifierVornikIDAuthentication[]
    = "com.vornik.account.VornikIDAuthentication";
inline constexpr const char kRBAccountTypeIdentifierIdentityManagement[] = "com.vornik.account.IdentityManagement";
inline constexpr const char RBAccountStoreErrorDomain[] = "RBAccountStoreErrorDomain";

class RBAccount final {
public:
    RBAccount(std::string identifier, std::string accountTypeIdentifier, std::string username);

    [[nodiscard]] const std::string& identifier() const { return _identifier; }
    [[nodiscard]] const std::string& accountTypeIdentifier() const { return _accountTypeIdentifier; }
    [[nodiscard]] const std::string& username() const { return _username; }
    [[nodiscard]] const std::optional<std::string>& vq_altDSID() const { return _altDSID; }
    void setAltDSID(std::optional<std::string> altDSID) { _altDSID = std::move(altDSID); }
    [[nodiscard]] const std::set<std::string>& aliases() const { return _aliases; }
    void setAliases(std::set<std::string> aliases) { _aliases = std::move(aliases); }

    // Whether the account can hand out service tokens (accounts of the authentication type).
    [[nodiscard]] bool respondsToTokenForService() const;
    [[nodiscard]] std::optional<std::string> qorm_tokenForService(const std::string& serviceID) const;
    void setToken(const std::string& serviceID, std::optional<std::string> token);

private:
    std::string _identifier;
    std::string _accountTypeIdentifier;
    std::string _username;
    std::optional<std::string> _altDSID;
    std::set<std::string> _aliases;
    std::map<std::string, std::string> _tokens;
};

using RBAccountRef = std::shared_ptr<RBAccount>;

class RBAccountStore final {
public:
    // Copies of the stored accounts of that type.
    [[nodiscard]] std::vector<RBAccountRef> accountsWithAccountTypeIdentifier(const std::string& typeIdentifier) const;
    // Sets (or with none removes) the account's credential for the service, on the given copy;
    // saveAccount makes it the stored one.
    [[nodiscard]] bool setCredential(const std::optional<std::string>& credential, const RBAccountRef& account,
        const std::string& serviceID, BSErrorRef* error);
    // Stores the account (replacing the one with its identifier); the completion runs before
    // the call returns, on the calling thread.
    void saveAccount(
        const RBAccountRef& account, const std::function<void(bool success, BSErrorRef error)>& completion);
    bool removeAccount(const std::string& identifier);
    void removeAllAccounts();

private:
    mutable std::mutex _mutex;
    std::vector<RBAccount> _accounts;
};

class RBAccountManager final {
public:
    [[nodiscard]] static RBAccountManager& sharedInstance();

    [[nodiscard]] RBAccountStore& accountStore() { return _store; }

    // The authentication account whose user name equals the name (ignoring ASCII case).
    [[nodiscard]] RBAccountRef vornikIDAccountWithVornikID(const std::string& name) const;
    [[nodiscard]] RBAccountRef vornikIDAccountWithAltDSID(const std::string& altDSID) const;
    [[nodiscard]] std::set<std::string> aliasesForAccount(const RBAccountRef& account) const;
    [[nodiscard]] std::optional<std::string> altDSIDForAccount(const RBAccountRef& account) const;
    // The user name of the first authentication account, if any.
    [[nodiscard]] std::optional<std::string> primaryAccountUsername() const;

private:
    friend class BSNoDestructor<RBAccountManager>; // the shared instance
    RBAccountManager() = default;
    RBAccountStore _store;
};

// ASCII-only case-insensitive comparison of account names.
[[nodiscard]] bool RBEqualNamesIgnoringCase(const std::string& a, const std::string& b);
