/*
 * Checks the account store, the order in which authentication looks for a token, the https rule
 * and the device description. The authentication tests go through a helper that turns the
 * asynchronous call into a blocking one. No account server is needed: the cases end in the store,
 * in the handler, at the URL check or at a refused connection. The store and the handler are
 * shared by the whole process, so the fixture resets both after each test.
 */
#include "RBAccountManager.h"
#include "RBDevice.h"
#include "RBVornikIDAuthenticationController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

// Waits for the completion and returns what it delivered, so that the tests can read results in
// sequence and change the context between calls.
std::pair<std::optional<BSValue>, BSErrorRef> authenticate(std::shared_ptr<RBVornikIDAuthenticationContext> context)
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::pair<std::optional<BSValue>, BSErrorRef> outcome;
    RBVornikIDAuthenticationController().authenticateWithContext(
        context, [&](std::optional<BSValue> result, BSErrorRef error) {
            std::lock_guard lock(mutex);
            outcome = {std::move(result), std::move(error)};
            finished = true;
            // Notifying with the mutex held keeps the waiter from returning, and so from
            // destroying the condition variable, while notify_all is still running.
            done.notify_all();
        });
    std::unique_lock lock(mutex);
    // The flag covers a completion that ran before the wait began, and spurious wake-ups.
    EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return finished; }));
    return outcome;
}

class Trennet : public testing::Test {
protected:
    void TearDown() override
    {
        RBAccountManager::sharedInstance().accountStore().removeAllAccounts();
        RBVornikIDAuthenticationController::setInteractionHandler(nullptr);
    }
};

} // namespace

TEST_F(Trennet, AccountsAreFoundByNameAliasAndAltDSIDAndHoldTheirTokens)
{
    auto& manager = RBAccountManager::sharedInstance();
    auto account
        = std::make_shared<RBAccount>("id-1", kRBAccountTypeIdentifierVornikIDAuthentication, "Ann@Example.com");
    account->setAltDSID("A1");
    account->setAliases({"ann.alias@example.com"});
    ASSERT_TRUE(manager.accountStore().setCredential(std::string("T1"), account, "svc", nullptr));
    bool saved = false;
    manager.accountStore().saveAccount(account, [&](bool success, BSErrorRef) { saved = success; });
    EXPECT_TRUE(saved);

    auto found = manager.vornikIDAccountWithVornikID("ann@example.com");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->qorm_tokenForService("svc"), "T1");
    EXPECT_EQ(manager.altDSIDForAccount(found), "A1");
    EXPECT_EQ(manager.aliasesForAccount(found).count("ann.alias@example.com"), 1u);
    EXPECT_TRUE(manager.vornikIDAccountWithAltDSID("A1"));
    EXPECT_EQ(manager.primaryAccountUsername(), "Ann@Example.com");

    // A changed copy is not the stored account until it is saved.
    ASSERT_TRUE(manager.accountStore().setCredential(std::nullopt, found, "svc", nullptr));
    // A fresh lookup gives a new copy of the stored account, which still has "T1" although found
    // has lost it.
    EXPECT_EQ(manager.vornikIDAccountWithVornikID("ann@example.com")->qorm_tokenForService("svc"), "T1");
    manager.accountStore().saveAccount(found, nullptr);
    EXPECT_FALSE(manager.vornikIDAccountWithVornikID("ann@example.com")->qorm_tokenForService("svc"));
}

TEST_F(Trennet, AuthenticationWithoutAPasswordUsesStoredTokensOrTheUser)
{
    auto context = std::make_shared<RBVornikIDAuthenticationContext>();
    context->setUsername("bob");
    context->setServiceIdentifier("svc");
    context->setServerURL("https://127.0.0.1:1/dsservices/dsxmlrpc");
    // With no password, no stored account and no permission to ask, authenticate stops before it
    // looks for a handler.
    context->setShouldPreventInteractiveAuth(true);
    auto [result, error] = authenticate(context);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), RBAuthenticationErrorInteractionNotAllowed);

    context->setShouldPreventInteractiveAuth(false);
    RBVornikIDAuthenticationController::setInteractionHandler(
        [](const RBVornikIDAuthenticationContext&) { return std::optional<std::string>(); });
    std::tie(result, error) = authenticate(context);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), RBAuthenticationErrorUserCancelled);

    auto account = std::make_shared<RBAccount>("id-2", kRBAccountTypeIdentifierVornikIDAuthentication, "bob");
    account->setAltDSID("B1");
    account->setToken("svc", std::string("TB"));
    RBAccountManager::sharedInstance().accountStore().saveAccount(account, nullptr);
    // The cancelling handler is still installed, so success here shows that a stored token is used
    // before the user is asked.
    std::tie(result, error) = authenticate(context);
    ASSERT_FALSE(error);
    EXPECT_EQ(result->get(RBAuthenticationAlternateDSIDKey), BSValue("B1"));
    EXPECT_EQ(result->get(RBAuthenticationZUBSTokenKey).get("svc"), BSValue("TB"));
}

TEST_F(Trennet, PasswordsGoOnlyToAnHTTPSServer)
{
    auto context = std::make_shared<RBVornikIDAuthenticationContext>();
    context->setUsername("bob");
    context->setServiceIdentifier("svc");
    context->_setPassword(std::string("pw"));
    // The same address and port are used twice and only the scheme differs, so the change of error
    // code comes from the https check alone.
    context->setServerURL("http://127.0.0.1:1/dsservices/dsxmlrpc");
    auto [result, error] = authenticate(context);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), RBAuthenticationErrorInvalidContext);
    context->setServerURL("https://127.0.0.1:1/dsservices/dsxmlrpc");
    // Relies on nothing listening on port 1 of this machine: the connection fails, and the
    // transport error becomes ServerUnreachable.
    std::tie(result, error) = authenticate(context);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), RBAuthenticationErrorServerUnreachable);
}

TEST_F(Trennet, DeviceDescriptionNamesModelSystemAndTheCallersBundle)
{
    const std::string description = RBDevice::currentDevice().serverFriendlyDescription();
    EXPECT_EQ(description.front(), '<');
    EXPECT_EQ(description.back(), '>');
    EXPECT_NE(description.find("> <"), std::string::npos);
    EXPECT_NE(description.find("<$(BundleIdentifier)/"), std::string::npos);
    // Three framed groups give exactly three "<". The count would rise if a "<" inside a model or
    // system name were not replaced by a space.
    EXPECT_EQ(std::count(description.begin(), description.end(), '<'), 3);
}
