/*
 * Exercises the dictionary of account statuses against a live database: with no accounts there is
 * none at all, and with one account its entry carries the stored validation date, a state given as
 * text and a flag for whether the user has to act. The second test changes one top-level meta
 * information value between calls, so each call must reflect the values of that moment.
 */
#include "VornikIDAuthd.h"
#include "VornikIDAuthenticationKeys.h"
#include "VornikIDDBTestSupport.h"

#include <gtest/gtest.h>

using VornikIDAccountStatuses = VornikIDDBTest;

TEST_F(VornikIDAccountStatuses, NoAccountsGiveNone)
{
    start(false);
    EXPECT_FALSE(copyAccountStatusesDictionary(std::nullopt));
}

TEST_F(VornikIDAccountStatuses, UserActionOverride)
{
    start(false);
    ASSERT_TRUE(__VornikIDDBCreateAccount(std::string("ann@example.com"), std::nullopt, std::string("enc-1")));
    ASSERT_TRUE(__VornikIDDBSetAccountValue(
        std::string("ann@example.com"), kVornikIDAccountValidationDateKey, BSValue(BSDate(100)), false));

    struct Case {
        const char* override;
        bool requiresAction;
    };
    // Just the text "0" switches the requirement off here; "no" still counts as true.
    const Case cases[] = {{"0", false}, {"no", true}, {"1", true}};
    for (const Case& c : cases) {
        __VornikIDDBSetMetaInfoValue(std::nullopt, kVornikIDMetaInfoAccountRequiresUserActionKey, BSValue(c.override));
        auto statuses = copyAccountStatusesDictionary(std::nullopt);
        ASSERT_TRUE(statuses);
        const BSValue& status = statuses->get("ann@example.com");
        EXPECT_EQ(status.get(kVornikIDAccountValidationDateKey), BSValue(BSDate(100)));
        EXPECT_TRUE(status.get(kVornikIDStatusAccountStateKey).isString());
        EXPECT_EQ(status.get(kVornikIDStatusAccountRequiresUserActionKey), BSValue(c.requiresAction)) << c.override;
    }
}
