/*
 * Keeps accounts in memory and finds them by type, name or alternate DSID. The store hands out
 * copies made under its mutex, so a caller may change what it gets without a lock, and the change
 * reaches the store only through saveAccount. The usual sequence is therefore: look up, change the
 * copy, save it. A save replaces the whole stored account, so of two copies saved one after the
 * other the later one wins.
 */
#include "RBAccountManager.h"

#include "BSNoDestructor.h"

#include <algorithm>

RBAccount::RBAccount(std::string identifier, std::string accountTypeIdentifier, std::string username)
    : _identifier(std::move(identifier))
    , _accountTypeIdentifier(std::move(accountTypeIdentifier))
    , _username(std::move(username))
{
}

bool RBAccount::respondsToTokenForService() const
{
    return _accountTypeIdentifier == kRBAccountTypeIdentifierVornikIDAuthentication;
}

std::optional<std::string> RBAccount::qorm_tokenForService(const std::string& serviceID) const
{
    const auto found = _tokens.find(serviceID);
    if (found == _tokens.end()) return std::nullopt;
    return found->second;
}

// None removes the token, and removing one that is not there does nothing. An empty string is
// still a token and is stored.
void RBAccount::setToken(const std::string& serviceID, std::optional<std::string> token)
{
    if (token)
        _tokens[serviceID] = std::move(*token);
    else
        _tokens.erase(serviceID);
}

std::vector<RBAccountRef> RBAccountStore::accountsWithAccountTypeIdentifier(const std::string& typeIdentifier) const
{
    std::lock_guard lock(_mutex);
    std::vector<RBAccountRef> result;
    for (const auto& account : _accounts) {
        if (account.accountTypeIdentifier() == typeIdentifier) result.push_back(std::make_shared<RBAccount>(account));
    }
    return result;
}

// Changes only the account object passed in, which is why no lock is taken; the stored account
// keeps its old token until saveAccount.
bool RBAccountStore::setCredential(const std::optional<std::string>& credential, const RBAccountRef& account,
    const std::string& serviceID, BSErrorRef* error)
{
    if (!account || serviceID.empty()) {
        if (error) *error = BSError::withDescription(RBAccountStoreErrorDomain, 1, "No account or service");
        return false;
    }
    account->setToken(serviceID, credential);
    return true;
}

// Runs on the caller's thread and is finished on return. The identifier decides between replacing
// and adding, and it is compared exactly, unlike user names.
void RBAccountStore::saveAccount(const RBAccountRef& account, const std::function<void(bool, BSErrorRef)>& completion)
{
    if (!account) {
        if (completion) completion(false, BSError::withDescription(RBAccountStoreErrorDomain, 1, "No account"));
        return;
    }
    {
        std::lock_guard lock(_mutex);
        auto found = std::find_if(_accounts.begin(), _accounts.end(),
            [&](const RBAccount& stored) { return stored.identifier() == account->identifier(); });
        if (found != _accounts.end())
            *found = *account;
        else
            _accounts.push_back(*account);
    }
    // Called after the mutex is released, so the completion may use the store again without
    // deadlock.
    if (completion) completion(true, nullptr);
}

bool RBAccountStore::removeAccount(const std::string& identifier)
{
    std::lock_guard lock(_mutex);
    const auto before = _accounts.size();
    std::erase_if(_accounts, [&](const RBAccount& stored) { return stored.identifier() == identifier; });
    return _accounts.size() != before;
}

void RBAccountStore::removeAllAccounts()
{
    std::lock_guard lock(_mutex);
    _accounts.clear();
}

bool RBEqualNamesIgnoringCase(const std::string& a, const std::string& b)
{
    // The four-iterator form also compares lengths, so "ann" does not match "anna". Only A to Z
    // are folded; the bytes of other letters must be identical.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

RBAccountManager& RBAccountManager::sharedInstance()
{
    static BSNoDestructor<RBAccountManager> manager;
    return *manager;
}

// Looks at user names only, not at aliases. The first match in stored order wins.
RBAccountRef RBAccountManager::vornikIDAccountWithVornikID(const std::string& name) const
{
    for (auto& account : _store.accountsWithAccountTypeIdentifier(kRBAccountTypeIdentifierVornikIDAuthentication)) {
        if (RBEqualNamesIgnoringCase(account->username(), name)) return account;
    }
    return nullptr;
}

RBAccountRef RBAccountManager::vornikIDAccountWithAltDSID(const std::string& altDSID) const
{
    for (auto& account : _store.accountsWithAccountTypeIdentifier(kRBAccountTypeIdentifierVornikIDAuthentication)) {
        // An account without an alternate DSID never matches, not even an empty string, because an
        // empty optional differs from any text.
        if (account->vq_altDSID() == altDSID) return account;
    }
    return nullptr;
}

std::set<std::string> RBAccountManager::aliasesForAccount(const RBAccountRef& account) const
{
    return account ? account->aliases() : std::set<std::string>();
}

std::optional<std::string> RBAccountManager::altDSIDForAccount(const RBAccountRef& account) const
{
    return account ? account->vq_altDSID() : std::nullopt;
}

std::optional<std::string> RBAccountManager::primaryAccountUsername() const
{
    const auto accounts = _store.accountsWithAccountTypeIdentifier(kRBAccountTypeIdentifierVornikIDAuthentication);
    // The primary account is the one stored first; saving it again replaces it in place and keeps
    // it first.
    if (accounts.empty()) return std::nullopt;
    return accounts.front()->username();
}
