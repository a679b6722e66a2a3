#include "KZProfileTestSupport.h"

#include "KZPallowFlowGetStartedViewController.h"
#include "KZPallowFlowMedicalIDViewController.h"
#include "KZPallowFlowOnboardingViewController.h"
#include "KZPallowFlowOrganDonationViewController.h"
#include "KZPallowFlowUserInfo.h"
#include "KZPallowFlowUserInfoViewController.h"
#include "QSNavigationController.h"
#include "QSOrganDonationConnectionManager.h"
#include "TKButton.h"
#include "TKNavigationController.h"

namespace {

class KZPallowFlowTest : public KZProfileAppTest {
protected:
    void start(bool telephony)
    {
        QSOrganDonationConnectionManager::_reset();
        unsetenv("ZOVIDA_ORGAN_DONATION_URL");
        launch(true, telephony);
        flow = delegate->_pallowNavigationControllerForTesting();
        ASSERT_TRUE(flow);
    }
    template <class T>
    std::shared_ptr<T> top() const
    {
        TKDriver().settle();
        return std::dynamic_pointer_cast<T>(flow->topViewController());
    }
    std::shared_ptr<QSNavigationController> flow;
};

} // namespace

TEST_F(KZPallowFlowTest, TheFlowGoesThroughItsScreensAndTheNextLaunchGoesToTheTabs)
{
    for (bool telephony : {true, false}) {
        SCOPED_TRACE(telephony);
        if (delegate) TearDown(), SetUp();
        writePerson();
        start(telephony);
        auto welcome = top<KZPallowFlowOnboardingViewController>();
        ASSERT_TRUE(welcome);
        welcome->nextButtonTapped();
        auto info = top<KZPallowFlowUserInfoViewController>();
        ASSERT_TRUE(info);
        ASSERT_TRUE(KZRunUntil([&] { return info->hasLoadedDemographics(); }));
        info->continueButtonTapped();
        if (telephony) {
            auto offer = top<KZPallowFlowMedicalIDViewController>();
            ASSERT_TRUE(offer);
            // Registration is not available here: "Not Now" leads to get started.
            offer->notNowButtonTapped();
        }
        auto getStarted = top<KZPallowFlowGetStartedViewController>();
        ASSERT_TRUE(getStarted);
        getStarted->getStartedButtonTapped();
        ASSERT_TRUE(KZRunUntil([&] { return !delegate->_pallowNavigationControllerForTesting(); }, 5));
        EXPECT_FALSE(KZShellPlatform::shouldShowPallow());
    }
}

TEST_F(KZPallowFlowTest, AnAvailableRegistryAddsTheOrganDonationOffer)
{
    start(true);
    setenv("ZOVIDA_ORGAN_DONATION_URL", "https://registry.example.org", 1);
    top<KZPallowFlowOnboardingViewController>()->nextButtonTapped();
    auto info = top<KZPallowFlowUserInfoViewController>();
    ASSERT_TRUE(KZRunUntil([&] { return info->hasLoadedDemographics(); }));
    info->continueButtonTapped();
    top<KZPallowFlowMedicalIDViewController>()->notNowButtonTapped();
    auto offer = top<KZPallowFlowOrganDonationViewController>();
    ASSERT_TRUE(offer);
    offer->notNowButtonTapped();
    EXPECT_TRUE(top<KZPallowFlowGetStartedViewController>());
    unsetenv("ZOVIDA_ORGAN_DONATION_URL");
}

TEST_F(KZPallowFlowTest, TypedValuesReachTheStoreAndALateAnswerKeepsThem)
{
    writePerson();
    auto info = KZPallowFlowUserInfo::pallowFlowUserInfoWithDemographicsInformation(std::nullopt);
    auto items = info->defaultDataEntryItems();
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items, info->defaultDataEntryItems());
    // The person types a first name before the store answers.
    info->setValueForKey("firstName", BSValue("Sam"));
    QSDemographicsInformationWrapper stored;
    stored.firstName = "Alex";
    stored.lastName = "Morgan";
    stored.biologicalSex = QSBiologicalSexFemale;
    stored.height = QSQuantity(QSUnit::unitFromString("cm"), 175);
    info->mergeDemographicsInformation(stored);
    EXPECT_EQ(info->firstName, "Sam");
    EXPECT_EQ(info->lastName, "Morgan");
    EXPECT_EQ(info->heightInCm, 175);

    info->saveChangesToHealthStore(store, info->medicalIDRepresentation());
    ASSERT_TRUE(KZRunUntil([&] {
        std::atomic<bool> done{false};
        std::optional<BSValue> names;
        store->getDefaultValueForKey(kQSTellavoreNameUserDefaultKey, [&](const std::optional<BSValue>& value, const BSErrorRef&) {
            names = value;
            done = true;
        });
        KZRunUntil([&] { return done.load(); });
        return names && names->get(kQSTellavoreFirstNameUserDefaultKey).asString() == "Sam";
    }));
    // An unchanged height writes no sample; the stored sex stays.
    EXPECT_EQ(QSHealthStore().biologicalSexWithError(nullptr), QSBiologicalSexFemale);
}

TEST_F(KZPallowFlowTest, ContinueWithNothingAnsweredOverwritesNothing)
{
    writePerson();
    auto info = KZPallowFlowUserInfo::pallowFlowUserInfoWithDemographicsInformation(std::nullopt);
    info->saveChangesToHealthStore(store, info->medicalIDRepresentation());
    // A later write waits for the ones before it.
    ASSERT_TRUE(KZWaitForStore([&](auto completion) { store->setDefaultValue(BSValue(true), "probe", completion); }));
    QSHealthStore reader;
    EXPECT_EQ(reader.biologicalSexWithError(nullptr), QSBiologicalSexFemale);
    std::atomic<bool> done{false};
    std::optional<BSValue> names;
    store->getDefaultValueForKey(kQSTellavoreNameUserDefaultKey, [&](const std::optional<BSValue>& value, const BSErrorRef&) {
        names = value;
        done = true;
    });
    ASSERT_TRUE(KZRunUntil([&] { return done.load(); }));
    ASSERT_TRUE(names);
    EXPECT_EQ(names->get(kQSTellavoreFirstNameUserDefaultKey).asString(), "Alex");
}
