/*
 * Drives the Medical ID tab of the launched application and checks what reaches the screen and the
 * health store: creating, editing and deleting a record, registering a donor, and following the
 * registry's link. A fixture test first puts in place the environment variables or stored record
 * it needs, then calls openTab, which launches the application and fills the members used by the
 * later steps. Asynchronous work is waited for with KZRunUntil, and interface changes are settled
 * before they are read. Stored records are read back through a separate QSHealthStore, so a value
 * held only by a view controller does not count as saved. The last test needs no application and
 * shows an editor in its own window.
 */
#include "KZMedicalIDViewController.h"
#include "KZProfileTestSupport.h"
#include "KZTabBarController.h"
#include "QSMedicalIDViewController.h"
#include "QSNavigationController.h"
#include "QSOrganDonationConnectionManager.h"
#include "QSOrganDonationViewControllers.h"
#include "SVTestHTTPSServer.h"
#include "TKNavigationController.h"
#include "TKTableView.h"
#include "TKTableViewCell.h"
#include "TKTextField.h"
#include "TKWindow.h"

#include <cstdlib>

namespace {

// The Medical ID tab of the launched application; the registry at a local HTTPS server when asked.
class KZMedicalIDTabTest : public KZProfileAppTest {
protected:
    void SetUp() override
    {
        KZProfileAppTest::SetUp();
        // The manager is used through static calls and the environment belongs to the process, so
        // both outlive a fixture. Left over from an earlier test, they could decide whether the
        // tab offers a registry.
        QSOrganDonationConnectionManager::_reset();
        unsetenv("ZOVIDA_ORGAN_DONATION_URL");
        (void)OBProfileConnection::sharedConnection().setRireriZataSubmissionAllowed(false);
    }
    void TearDown() override
    {
        unsetenv("ZOVIDA_ORGAN_DONATION_URL");
        // SetUp does not clear this variable.
        // ARegistryWithoutTrustedCertificateRefusesTheRegistration needs it unset, so it must not
        // survive the test that sets it.
        unsetenv("ZOVIDA_TLS_CA_FILE");
        QSOrganDonationConnectionManager::_reset();
        KZProfileAppTest::TearDown();
    }
    // Fills navigation and tab instead of returning them, because the ASSERT macros can only be
    // used in a function returning void. Registry variables and a record to be found at launch
    // have to be in place before the call.
    void openTab()
    {
        launch();
        auto tabBar = delegate->tabBarController();
        // Counted from zero, so this is the fourth tab, after Health Data, Today and Sources.
        tabBar->setSelectedIndex(3);
        TKDriver().settle();
        navigation = std::dynamic_pointer_cast<TKNavigationController>(tabBar->viewControllers().at(3));
        ASSERT_TRUE(navigation);
        // The tab's own controller is the root of the stack. Asking for the top one instead would
        // give the viewer once a stored record has pushed it.
        tab = std::dynamic_pointer_cast<KZMedicalIDViewController>(navigation->viewControllers().front());
        ASSERT_TRUE(tab);
        // Until loading has ended, an empty medicalIDData does not yet mean that nothing is
        // stored.
        ASSERT_TRUE(KZRunUntil([&] { return !tab->loadingMedicalID(); }));
        TKDriver().settle();
    }
    // Looks for the editor over the top controller first, which is the viewer once a record
    // exists, and then over the tab itself. The result is null when neither presents a navigation
    // controller with the editor on top.
    std::shared_ptr<QSMedicalIDViewController> presentedEditor() const
    {
        auto presenter = navigation->topViewController();
        auto presented = std::dynamic_pointer_cast<TKNavigationController>(presenter->presentedViewController());
        if (!presented) presented = std::dynamic_pointer_cast<TKNavigationController>(tab->presentedViewController());
        return presented ? std::dynamic_pointer_cast<QSMedicalIDViewController>(presented->topViewController())
                         : nullptr;
    }
    // Turns the asynchronous fetch into a plain return value by running the loop until the
    // completion has been called. An empty result means no record, or a fetch that gave none.
    static std::optional<_QSMedicalIDData> storedMedicalID()
    {
        auto reader = std::make_shared<QSHealthStore>();
        std::atomic<bool> done{false};
        std::optional<_QSMedicalIDData> result;
        reader->fetchMedicalIDDataWithCompletion([&](const std::optional<_QSMedicalIDData>& data, const BSErrorRef&) {
            // The result has to be written before done is set: the waiting side reads it as soon
            // as it sees the flag, and the atomic store makes the earlier write visible across
            // threads.
            result = data;
            done = true;
        });
        EXPECT_TRUE(KZRunUntil([&] { return done.load(); }));
        return result;
    }

    // Both are null until openTab has run. The tab stays at the bottom of this stack while the
    // viewer is pushed and popped above it.
    std::shared_ptr<TKNavigationController> navigation;
    std::shared_ptr<KZMedicalIDViewController> tab;
};

} // namespace

TEST_F(KZMedicalIDTabTest, CreatesSavesEditsAndDeletesTheMedicalID)
{
    openTab();
    // Nothing stored: the introduction, and without a registry only its section.
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_EQ(tab->numberOfSectionsInTableView(*tab->tableView()), 1);

    // Cancelling a new record leaves the introduction.
    tab->_createMedicalIDTapped();
    TKDriver().settle();
    auto editor = presentedEditor();
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->showsDeleteButton());
    editor->cancelTapped();
    TKDriver().settle();
    EXPECT_FALSE(tab->medicalIDData());

    // Saving shows the viewer and writes "MedicalIDData.archive".
    tab->_createMedicalIDTapped();
    TKDriver().settle();
    editor = presentedEditor();
    ASSERT_TRUE(editor);
    editor->_setText(QSMedicalIDViewController::FieldName, "Alex Morgan");
    editor->_setText(QSMedicalIDViewController::FieldAllergies, "Penicillin");
    editor->doneTapped();
    // The push of the viewer and the dismissal of the editor are separate changes, and the next
    // steps need both: the viewer on top and nothing presented over it. On failure the message
    // gives the stack depth and the class still presented.
    ASSERT_TRUE(KZRunUntil([&] {
        return navigation->viewControllers().size() == 2 && !delegate->tabBarController()->presentedViewController();
    })) << navigation->viewControllers().size()
        << " "
        << (delegate->tabBarController()->presentedViewController()
                   ? delegate->tabBarController()->presentedViewController()->className()
                   : "");
    TKDriver().settle();
    auto stored = storedMedicalID();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, "Alex Morgan");
    EXPECT_EQ(stored->allergyInfo, "Penicillin");
    EXPECT_TRUE(std::filesystem::exists(profile.path() / "MedicalIDData.archive"));

    // The viewer's editor changes it; a new store reads the change.
    auto viewer = std::dynamic_pointer_cast<QSMedicalIDViewController>(navigation->topViewController());
    ASSERT_TRUE(viewer);
    viewer->editTapped();
    TKDriver().settle();
    editor = presentedEditor();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->showsDeleteButton());
    editor->_setText(QSMedicalIDViewController::FieldConditions, "Mild asthma");
    editor->doneTapped();
    // Waits for the save as well as the dismissal, since the store is read right afterwards. The
    // test's own pointer keeps the editor alive to be asked after it has left the screen.
    ASSERT_TRUE(KZRunUntil([&] { return !editor->isSaving() && !viewer->presentedViewController(); }));
    EXPECT_EQ(storedMedicalID()->medicalConditions, "Mild asthma");
    EXPECT_EQ(viewer->medicalID().medicalConditions, "Mild asthma");

    // Deleting removes the record and returns to the introduction.
    viewer->editTapped();
    TKDriver().settle();
    editor = presentedEditor();
    ASSERT_TRUE(editor);
    editor->deleteTapped();
    ASSERT_TRUE(KZRunUntil([&] { return navigation->viewControllers().size() == 1; }));
    TKDriver().settle();
    EXPECT_FALSE(tab->medicalIDData());
    EXPECT_FALSE(storedMedicalID());
}

TEST_F(KZMedicalIDTabTest, AStoredMedicalIDOpensStraightIntoTheViewerWithoutABackButton)
{
    _QSMedicalIDData record;
    record.name = "Alex Morgan";
    record.bloodType = QSBloodTypeAPositive;
    // The record must be stored before the launch, because here the tab pushes the viewer on its
    // own, without a tap.
    ASSERT_TRUE(KZWaitForStore([&](auto completion) { store->updateMedicalIDData(record, completion); }));
    openTab();
    // openTab waits for the end of loading, not for the push that follows from it, hence this
    // second wait.
    ASSERT_TRUE(KZRunUntil([&] { return navigation->viewControllers().size() == 2; }));
    auto viewer = std::dynamic_pointer_cast<QSMedicalIDViewController>(navigation->topViewController());
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(viewer->navigationItem()->hidesBackButton());
    EXPECT_EQ(viewer->medicalID().name, "Alex Morgan");
}

TEST_F(KZMedicalIDTabTest, RegistrationGoesToTheRegistryOverVerifiedHTTPSAndKeepsTheRegistrant)
{
    // The server's replies are keyed by path: a request for /registrations gets status 201 and
    // this body.
    SVTestHTTPSServer server(BSValue::dictionary({{"/registrations",
        BSValue::dictionary({{"status", BSValue(int64_t(201))},
            {"body", BSValue(R"({"registrationID": "R-1", "registeredDate": 1700000000})")}})}}));
    if (!server.running()) GTEST_SKIP() << "no local HTTPS server";
    setenv("ZOVIDA_ORGAN_DONATION_URL", server.url().c_str(), 1);
    setenv("ZOVIDA_TLS_CA_FILE", SVTestHTTPSServer::caFile().c_str(), 1);
    openTab();
    EXPECT_EQ(tab->numberOfSectionsInTableView(*tab->tableView()), 2);
    EXPECT_EQ(tab->numberOfRowsInSection(*tab->tableView(), 1), 1);

    tab->_organDonationSignupButtonTapped();
    TKDriver().settle();
    auto presented = std::dynamic_pointer_cast<TKNavigationController>(tab->presentedViewController());
    ASSERT_TRUE(presented);
    auto registration
        = std::dynamic_pointer_cast<QSOrganDonationRegisterViewController>(presented->topViewController());
    ASSERT_TRUE(registration);
    registration->fieldAtIndex(0)->setText("Alex");
    registration->fieldAtIndex(1)->setText("Morgan");
    registration->fieldAtIndex(3)->setText("alex@example.com");
    registration->submit();
    // The request count printed on failure tells a request that never arrived from a reply that
    // did not lead to a stored registrant.
    ASSERT_TRUE(KZRunUntil([&] { return QSOrganDonationConnectionManager::hasStoredRegistrant(); }, 10))
        << server.requests().size();
    TKDriver().settle();
    EXPECT_FALSE(tab->presentedViewController());
    EXPECT_EQ(tab->numberOfRowsInSection(*tab->tableView(), 1), 2);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].get("method").asString(), "POST");
    EXPECT_NE(requests[0].get("body").asString().value_or("").find("alex@example.com"), std::string::npos);

    // A new store on the profile finds the registrant, without the email address.
    QSOrganDonationConnectionManager::_reset();
    QSOrganDonationConnectionManager::refreshOrganDonationFeatureAvailability(std::make_shared<QSHealthStore>());
    // The reset came first, so the registrant has to come from the profile and not from what the
    // manager still held.
    ASSERT_TRUE(KZRunUntil([&] { return QSOrganDonationConnectionManager::hasStoredRegistrant(); }));
}

TEST_F(KZMedicalIDTabTest, ARegistryWithoutTrustedCertificateRefusesTheRegistration)
{
    SVTestHTTPSServer server(BSValue::dictionary(
        {{"/registrations", BSValue::dictionary({{"status", BSValue(int64_t(201))}, {"body", BSValue("{}")}})}}));
    if (!server.running()) GTEST_SKIP() << "no local HTTPS server";
    setenv("ZOVIDA_ORGAN_DONATION_URL", server.url().c_str(), 1);
    openTab();
    // ok starts as true, so the check below passes only if the completion really reported a
    // failure.
    std::atomic<bool> done{false}, ok{true};
    QSOrganDonationConnectionManager::registerDonor(
        {"Alex", "Morgan", "1988-05-14", "a@example.com"}, [&](bool success, const BSErrorRef&) {
            ok = success;
            done = true;
        });
    ASSERT_TRUE(KZRunUntil([&] { return done.load(); }, 10));
    EXPECT_FALSE(ok);
    EXPECT_FALSE(QSOrganDonationConnectionManager::hasStoredRegistrant());
    // Certificate verification belongs to the TLS handshake, which comes before the HTTP request.
    // An empty list therefore shows that the donor's details were not sent.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(KZMedicalIDTabTest, TheLearnMoreLinkOpensTheRegistrySiteAndCountsAnImpression)
{
    setenv("ZOVIDA_ORGAN_DONATION_URL", "https://registry.example.org/", 1);
    openTab();
    QSIDIntroductionCell cell;
    tab->introductionCellDidTapLinkButton(cell);
    const auto& opened = TKApplication::sharedApplication()->_openedURLs();
    ASSERT_FALSE(opened.empty());
    // The address ends in a slash, and the path is joined to it without doubling that slash.
    EXPECT_EQ(opened.back(), "https://registry.example.org/about");
    EXPECT_EQ(QSOrganDonationImpressionCount(1), 1);
}

// The editor's values take the row's width beside their titles: the birthday it edits shows
// whole, and a note too long for its row ends after a whole word with an ellipsis.
TEST(KZMedicalIDEditorTest, LongValuesShowWholeOrEndAfterAWord)
{
    _QSMedicalIDData record;
    record.name = "Alex Morgan";
    // The optional needs a value before the setters can be called through it.
    record.gregorianBirthday = BSDateComponents();
    record.gregorianBirthday->setYear(1988);
    record.gregorianBirthday->setMonth(5);
    record.gregorianBirthday->setDay(14);
    record.medicalNotes = "Inhaler in the left pocket of the blue rucksack; spare one in the car";
    auto editor = std::make_shared<QSMedicalIDViewController>(true, false, true);
    editor->setMedicalID(record);
    auto window = std::make_shared<TKWindow>(TKRectMake(0, 0, 375, 667));
    window->setRootViewController(std::make_shared<QSNavigationController>(editor));
    window->makeKeyAndVisible();
    TKDriver(window).settle();
    // Gives the text field at the right of a row, or null when the row has no cell or its
    // accessory is something else.
    const auto fieldAt = [&](int64_t section, int64_t row) {
        auto cell = editor->tableView()->cellForRowAtIndexPath(TKIndexPath{section, row});
        return cell ? std::dynamic_pointer_cast<TKTextField>(cell->accessoryView()) : nullptr;
    };
    const auto birthday = fieldAt(0, 1);
    ASSERT_TRUE(birthday);
    EXPECT_EQ(birthday->_shownText(), "May 14, 1988");
    const auto notes = fieldAt(1, 1);
    ASSERT_TRUE(notes);
    const std::string shown = notes->_shownText();
    // The ellipsis takes three bytes in UTF-8. More than three bytes means some text is left in
    // front of it, and keeps the subtractions below from wrapping around.
    ASSERT_GT(shown.size(), 3u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");
    const std::string kept = shown.substr(0, shown.size() - 3);
    EXPECT_EQ(record.medicalNotes->rfind(kept, 0), 0u) << shown;
    // The first character cut off must be a space. If "Inhaler in the left" were kept, 19 bytes,
    // index 19 is the space before "pocket" and the check passes; with "Inhaler in the lef", index
    // 18 is a "t" and it fails.
    EXPECT_EQ(record.medicalNotes->at(kept.size()), ' ') << shown;
}
