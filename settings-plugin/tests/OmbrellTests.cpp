/*
 * Checks the list, access and deleted screens against a temporary health profile and app registry,
 * then runs the settings host as a separate process with the built plug-in. The fixture makes apps
 * ask for access and grants it through an authorization controller, so the screens read real
 * records. Store work finishes asynchronously, so tests wait with runUntil for a result and use
 * settle before looking at the interface. Saved access is checked through a fresh controller or
 * the app's own store, apart from the screen that changed it.
 */
#include "BSLogCapture.h"
#include "BSTestSupport.h"
#include "QSHealthStore.h"
#include "QSOmbrellSourceDetailController.h"
#include "QSOmbrellSourceListController.h"
#include "QSQuantitySample.h"
#include "QSSampleQuery.h"
#include "QSSourceAuthorizationController.h"
#include "QSStoreBackend.h"
#include "QSUnit.h"
#include "TKLabel.h"
#include "TKLayoutConstraint.h"
#include "TKNavigationController.h"
#include "TKSwitch.h"
#include "TKToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The last part of each identifier decides the display name in ask(), and the whole of it names
// the folder that install() makes.
constexpr char RunTracker[] = "com.example.runtracker";
constexpr char FoodLog[] = "com.example.foodlog";
constexpr char CycleCare[] = "com.example.cyclecare";

QSObjectTypeRef steps() { return QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierStepCount); }
QSObjectTypeRef weight() { return QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBodyMass); }
QSObjectTypeRef systolic()
{
    return QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBloodPressureSystolic);
}

// A temporary profile with three apps that asked for access (CycleCare since removed), an app
// registry with the two installed ones and their reasons, and the plug-in's string table.
class OmbrellTest : public TKToolkitTest {
protected:
    void SetUp() override
    {
        TKToolkitTest::SetUp();
        QSOmbrellRegisterScreens(OMBRELL_RESOURCE_DIR);
        // Only an installed app has a bundle to find; CycleCare is left out here and so counts as
        // removed. FoodLog gets no update reason, which leaves its write section without a footer.
        install(RunTracker, "RunTracker reads your steps.", "RunTracker saves your workouts.");
        install(FoodLog, "FoodLog reads your weight.", std::nullopt);
        ask(RunTracker, {steps()}, {steps(), weight()});
        ask(FoodLog, {}, {weight(), systolic()});
        ask(CycleCare, {}, {steps()});
    }
    void install(const std::string& app, const std::string& share, const std::optional<std::string>& update)
    {
        const auto bundle = registry.path() / app;
        std::filesystem::create_directories(bundle);
        std::ofstream info(bundle / "Info.plist");
        info << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist "
                "version=\"1.0\"><dict><key>QSHealthShareUsageDescription</key><string>"
             << share << "</string>";
        // Left out altogether when there is no reason, so the key is absent rather than empty.
        if (update) info << "<key>QSHealthUpdateUsageDescription</key><string>" << *update << "</string>";
        info << "</dict></plist>";
    }
    // The app (named by a sample it wrote) asks for access, and the person grants all of it.
    void ask(
        const std::string& app, const std::vector<QSObjectTypeRef>& share, const std::vector<QSObjectTypeRef>& read)
    {
        // For "com.example.runtracker" the part after the last dot is "runtracker", which gives
        // "RunTracker"; an identifier that matches neither test becomes CycleCare.
        const QSSource source(app.substr(app.rfind('.') + 1) == "runtracker" ? "RunTracker"
                : app.substr(app.rfind('.') + 1) == "foodlog"                ? "FoodLog"
                                                                             : "CycleCare",
            app);
        // Counts the finished stages: 1 after the sample is saved, 2 after the request, 3 after
        // the grant is committed. Each wait below needs the exact number. The ASSERTs leave only
        // this helper when they fail, not the test that called it.
        std::atomic<int> done{0};
        {
            QSHealthStore writer(profile.path().string());
            writer._setSource(source);
            auto now = BSDate::dateWithTimeIntervalSinceNow(-600);
            writer.saveObjects(
                {QSQuantitySample::quantitySampleWithType(std::static_pointer_cast<const QSQuantityType>(steps()),
                    QSQuantity::quantityWithUnit(QSUnit::countUnit(), 10), now, now + 60)},
                [&](bool, const BSErrorRef&) { ++done; });
            ASSERT_TRUE(runUntil([&] { return done == 1; }));
        }
        auto store = QSHealthStore::storeForApplicationWithBundleIdentifier(app, profile.path().string());
        store->requestAuthorizationToShareTypes(share, read, [&](bool, const BSErrorRef&) { ++done; });
        ASSERT_TRUE(runUntil([&] { return done == 2; }));
        auto grant = std::make_shared<QSSourceAuthorizationController>(
            std::make_shared<QSHealthStore>(profile.path().string()), source, std::vector<QSObjectTypeRef>{},
            std::vector<QSObjectTypeRef>{});
        // With false the changes wait in the controller, and the single commit below writes them
        // together.
        for (const auto& type : share) grant->setEnabled(true, type, QSAuthorizationSectionSharing, false);
        for (const auto& type : read) grant->setEnabled(true, type, QSAuthorizationSectionReading, false);
        grant->commitAuthorizationStatuses([&](const BSErrorRef&) { ++done; });
        ASSERT_TRUE(runUntil([&] { return done == 3; }));
    }
    // The list screen on screen, its sources loaded.
    std::shared_ptr<QSOmbrellSourceListController> showList()
    {
        auto list = std::static_pointer_cast<QSOmbrellSourceListController>(
            SGMakeController("QSOmbrellSourceListController"));
        navigation = std::make_shared<TKNavigationController>(list);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        settle();
        EXPECT_TRUE(runUntil([&] { return list->authorizationSources().has_value(); }));
        settle();
        return list;
    }
    SGSpecifierRef rowNamed(SGListController& list, const std::string& name)
    {
        for (const auto& row : list.specifiers())
            if (row->name() == name) return row;
        return nullptr;
    }
    std::shared_ptr<QSOmbrellSourceDetailController> accessScreenFor(const QSSource& source)
    {
        auto row = SGSpecifier::preferenceSpecifierNamed(
            source.name(), nullptr, nullptr, nullptr, "QSOmbrellSourceDetailController", SGLinkCell, nullptr);
        row->setProperty(source, "QSSource");
        auto screen = std::make_shared<QSOmbrellSourceDetailController>();
        screen->setSpecifier(row);
        return screen;
    }
    // Whether the store holds read access to steps for the app (a new reader of the records).
    bool stored(const std::string& app)
    {
        // Made anew on each call, so a switch's state held in an open screen cannot pass for a
        // saved one. The identifier doubles as the name.
        QSSourceAuthorizationController reader(
            std::make_shared<QSHealthStore>(profile.path().string()), QSSource(app, app), {}, {});
        return reader.isTypeEnabled(steps(), QSAuthorizationSectionReading);
    }
    static std::vector<std::string> names(const std::vector<SGSpecifierRef>& rows)
    {
        std::vector<std::string> out;
        // Brackets mark groups, so an untitled closing group appears as "[]".
        for (const auto& row : rows)
            out.push_back(row->cellType() == SGGroupCell ? "[" + row->name() + "]" : row->name());
        return out;
    }

    BSTestHealthProfile profile;
    // Must be declared before the environment below, whose initializer takes its path; destruction
    // runs the other way round, so the folder outlasts the variable's scope.
    BSTestTemporaryDirectory registry{"ombrell-registry"};
    BSTestScopedEnvironment registryEnvironment{"ZOVIDA_APPLICATION_REGISTRY", registry.path().string()};
    std::shared_ptr<TKWindow> window = std::make_shared<TKWindow>();
    std::shared_ptr<TKNavigationController> navigation;
};

// Empties the rows cache as a rebuild would.
class RebuildingList final : public QSOmbrellSourceListController {
public:
    // The base hands back its built rows as long as they are not empty; clearing them makes the
    // next specifiers() run the build again.
    void emptyCache() { _specifiers.clear(); }
};

} // namespace

TEST_F(OmbrellTest, TheListShowsTheFooterFirstThenEveryAppThatAskedAndLoadsOnce)
{
    auto list = showList();
    const auto rows = list->specifiers();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0]->cellType(), SGGroupCell);
    EXPECT_EQ(*rows[0]->property<std::string>(SGFooterTextGroupKey),
        "As apps and devices ask to read or update your health data, they will be added to this list.");
    // Each row opens the right screen; the removed app opens the app-deleted page.
    std::map<std::string, std::string> detail;
    // Starts at 1 to pass over the footer. The map is keyed by bundle identifier, so the checks
    // after the loop hold in whatever order the apps come.
    for (size_t i = 1; i < rows.size(); ++i) {
        detail[rows[i]->property<QSSource>("QSSource")->bundleIdentifier()] = rows[i]->detailControllerClass();
        EXPECT_EQ(*rows[i]->property<std::string>(SGLazyIconAppID),
            rows[i]->property<QSSource>("QSSource")->bundleIdentifier());
        EXPECT_TRUE(*rows[i]->property<bool>(SGLazyIconLoading));
    }
    EXPECT_EQ(detail[RunTracker], "QSOmbrellSourceDetailController");
    EXPECT_EQ(detail[FoodLog], "QSOmbrellSourceDetailController");
    EXPECT_EQ(detail[CycleCare], "QSOmbrellAppDeletedDetailController");
    // The order is the filter's.
    const auto shown = *list->authorizationSources();
    // The footer takes index 0, so source 0 is row 1, source 1 is row 2, and so on.
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(rows[i + 1]->name(), shown[i].name());
}

TEST_F(OmbrellTest, BuildingTwiceBeforeTheAnswerAsksOnceAndAnEmptyAnswerCountsAsLoaded)
{
    // A profile without records, so the query succeeds with no sources.
    BSTestHealthProfile empty;
    auto list = std::make_shared<RebuildingList>();
    int asked = 0;
    list->_setHealthStoreFactory([&] {
        ++asked;
        return std::make_shared<QSHealthStore>(empty.path().string());
    });
    EXPECT_EQ(list->specifiers().size(), 1u);
    // Forces a second build while the first query is unanswered; the loading flag is what then
    // holds back another.
    list->emptyCache();
    EXPECT_EQ(list->specifiers().size(), 1u);
    ASSERT_TRUE(runUntil([&] { return list->authorizationSources().has_value(); }));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(list->authorizationSources()->empty());
    // The loaded but empty list must not look like one that was never loaded, or a rebuild would
    // ask again.
    EXPECT_EQ(list->specifiers().size(), 1u);
    EXPECT_EQ(asked, 1);
}

TEST_F(OmbrellTest, ADeviceAlwaysOpensTheAccessScreenAndAnInstalledAppOnlyWhenItsBundleIsThere)
{
    QSOmbrellSourceListController list;
    QSSource device("Alex's Scale", "com.example.scale-device");
    // Its identifier has no folder in the registry either, so this flag alone keeps it off the
    // deleted page.
    device._setIsApplication(false);
    EXPECT_EQ(list._specifierForSource(device)->detailControllerClass(), "QSOmbrellSourceDetailController");
    EXPECT_EQ(list._specifierForSource(QSSource("CycleCare", CycleCare))->detailControllerClass(),
        "QSOmbrellAppDeletedDetailController");
    EXPECT_EQ(list._specifierForSource(QSSource("RunTracker", RunTracker))->detailControllerClass(),
        "QSOmbrellSourceDetailController");
}

TEST_F(OmbrellTest, TheAccessScreenHasTitledSectionsWithFootersFromTheAppsOwnReasons)
{
    auto screen = accessScreenFor(QSSource("RunTracker", RunTracker));
    const auto rows = screen->specifiers();
    // Row 0 titles the write section, row 1 is its switch and row 2 the closing group; rows 3 to 6
    // do the same for reading, with two switches. Other tests rely on this: index 4 is the read
    // switch for steps, index 1 the write one.
    EXPECT_EQ(names(rows),
        (std::vector<std::string>{"[Allow “RunTracker” to Write Data:]", "Steps", "[]",
            "[Allow “RunTracker” to Read Data:]", "Steps", "Weight", "[]"}));
    EXPECT_NE(rows[0]->property<std::string>(SGFooterTextGroupKey), nullptr);
    EXPECT_EQ(*rows[1]->property<int64_t>("QSAuthorizationSection"), 2);
    EXPECT_EQ(*rows[4]->property<int64_t>("QSAuthorizationSection"), 3);
    EXPECT_EQ(rows[2]->property<std::string>(SGFooterTextGroupKey), nullptr);
    // Cached: the same rows again.
    EXPECT_EQ(screen->specifiers(), rows);
}

TEST_F(OmbrellTest, AnAppWithOnlyAReadReasonHasNoFooterOnItsWriteSection)
{
    ask(FoodLog, {weight()}, {weight(), systolic()});
    auto rows = accessScreenFor(QSSource("FoodLog", FoodLog))->specifiers();
    // Weight was asked for first but is listed second: the order is that of typesInSection. The
    // write section goes straight on to the next title, with no "[]", because it has no
    // explanation.
    EXPECT_EQ(names(rows),
        (std::vector<std::string>{"[Allow “FoodLog” to Write Data:]", "Weight", "[Allow “FoodLog” to Read Data:]",
            "Blood Pressure", "Weight", "[]"}));
    EXPECT_EQ(rows[0]->property<std::string>(SGFooterTextGroupKey), nullptr);
    EXPECT_NE(rows[2]->property<std::string>(SGFooterTextGroupKey), nullptr);
    // The blood-pressure type shows the one blood-pressure unit's icon.
    EXPECT_NE(rows[3]->property<std::string>(SGBundleIconPathKey), nullptr);
}

TEST_F(OmbrellTest, ADeviceSourceHasNoFootersAndASectionWithoutTypesShowsNothing)
{
    QSSource device("Alex's Scale", "com.example.scale-device");
    device._setIsApplication(false);
    auto screen = accessScreenFor(device);
    // This call also creates the authorization controller from which the titles below take the
    // source's name, so it has to come first.
    EXPECT_TRUE(screen->specifiers().empty());
    EXPECT_EQ(screen->_titleForGroupInSection(3), "Allow “Alex's Scale” to Read Data:");
    EXPECT_EQ(screen->_titleForGroupInSection(7), "");
}

// Only the placeholder in the translated text is replaced. The name's own "%@" goes in after the
// search has ended, and "%s" and "%d" pass through because nothing here is used as a format.
TEST_F(OmbrellTest, TheTitleTakesTheNameByPlainSubstitution)
{
    // A name with format characters stays as it is.
    auto screen = accessScreenFor(QSSource("100%@ %s Run %d", RunTracker));
    (void)screen->specifiers();
    // The name reaches the title through the controller that specifiers() made, so the discarded
    // call above is needed.
    EXPECT_EQ(screen->_titleForGroupInSection(2), "Allow “100%@ %s Run %d” to Write Data:");
}

TEST_F(OmbrellTest, AFlipIsSavedAtOnceAndTheAppsStoreEnforcesIt)
{
    auto list = showList();
    ASSERT_TRUE(list->openSpecifier(rowNamed(*list, "RunTracker")));
    settle();
    auto screen = std::dynamic_pointer_cast<QSOmbrellSourceDetailController>(navigation->topViewController());
    ASSERT_TRUE(screen);
    auto readSteps = screen->specifiers()[4];
    ASSERT_EQ(readSteps->name(), "Steps");
    EXPECT_TRUE(readSteps->performGetter().boolValue());

    // A store acting as the app itself, so its queries are held to the access the person gave.
    auto app = QSHealthStore::storeForApplicationWithBundleIdentifier(RunTracker, profile.path().string());
    // Runs one step query to its end and returns its error: null when reading is allowed, set when
    // it is refused.
    auto query = [&] {
        std::atomic<bool> done{false};
        BSErrorRef result;
        app->executeQuery(std::make_shared<QSSampleQuery>(std::static_pointer_cast<const QSSampleType>(steps()),
            nullptr, 0, std::vector<QSSortDescriptor>{},
            [&](const auto&, const std::vector<QSSampleRef>&, const BSErrorRef& error) {
                result = error;
                done = true;
            }));
        EXPECT_TRUE(runUntil([&] { return done.load(); }));
        return result;
    };
    EXPECT_EQ(query(), nullptr);
    screen->flipSwitchOfSpecifier(readSteps, false);
    // Off and on again: two commits in order; the last one holds.
    ASSERT_TRUE(runUntil([&] { return !stored(RunTracker); }));
    // The screen and the app use separate store objects, so the refusal shows that the flip
    // reached the shared records.
    EXPECT_NE(query(), nullptr);
    screen->flipSwitchOfSpecifier(readSteps, true);
    ASSERT_TRUE(runUntil([&] { return stored(RunTracker); }));
    EXPECT_EQ(query(), nullptr);
    // A new screen reads the store again and shows what was saved.
    EXPECT_TRUE(accessScreenFor(QSSource("RunTracker", RunTracker))->specifiers()[4]->performGetter().boolValue());
}

TEST_F(OmbrellTest, AWriteTheStoreRefusesPutsTheSwitchBack)
{
    auto list = showList();
    ASSERT_TRUE(list->openSpecifier(rowNamed(*list, "RunTracker")));
    settle();
    auto screen = std::dynamic_pointer_cast<QSOmbrellSourceDetailController>(navigation->topViewController());
    ASSERT_TRUE(screen);
    auto readSteps = screen->specifiers()[4];
    // Set on the store the screen itself writes through, and only now, when the fixture's own
    // writes are done.
    screen->sourceAuthorizationController()->healthStore()->_backend()->_setWriteFailureAfterSteps(1);
    // Each group opens a table section: the write title is 0, its untitled closing group 1 and the
    // read title 2, so row 0 of section 2 is the steps switch. The cell is fetched on each call
    // because a reload may have replaced it.
    const auto toggle = [&]() -> std::shared_ptr<TKSwitch> {
        auto cell = screen->tableView()->cellForRowAtIndexPath(TKIndexPath::forRow(0, 2));
        return cell ? std::dynamic_pointer_cast<TKSwitch>(cell->accessoryView()) : nullptr;
    };
    screen->flipSwitchOfSpecifier(readSteps, false);
    // Off until the store answers, then back on when it refuses.
    EXPECT_FALSE(readSteps->performGetter().boolValue());
    ASSERT_TRUE(toggle());
    EXPECT_FALSE(toggle()->isOn());
    // The getter turns true again when the controller undoes the change; settling afterwards gives
    // the row's reload time to reach the table.
    ASSERT_TRUE(runUntil([&] { return readSteps->performGetter().boolValue(); }));
    settle();
    screen->sourceAuthorizationController()->healthStore()->_backend()->_setWriteFailureAfterSteps(-1);
    EXPECT_TRUE(readSteps->performGetter().boolValue());
    ASSERT_TRUE(toggle());
    EXPECT_TRUE(toggle()->isOn());
    EXPECT_TRUE(accessScreenFor(QSSource("RunTracker", RunTracker))->specifiers()[4]->performGetter().boolValue());
}

TEST_F(OmbrellTest, ARowWithoutItsPropertiesShowsOffAndDoesNothing)
{
    auto screen = accessScreenFor(QSSource("RunTracker", RunTracker));
    (void)screen->specifiers();
    // Wired to the real callbacks but given neither the type nor the section.
    auto bare = SGSpecifier::preferenceSpecifierNamed("Bare", screen, &QSOmbrellSourceDetailController::_setTypeEnabled,
        &QSOmbrellSourceDetailController::_isTypeEnabledWithSpecifier, std::string(), SGSwitchCell, nullptr);
    EXPECT_FALSE(bare->performGetter().boolValue());
    // False is the value that would show: steps start out allowed, so a setter that went ahead
    // could switch them off.
    bare->performSetter(BSValue(false));
    settle();
    EXPECT_TRUE(screen->sourceAuthorizationController()->isTypeEnabled(steps(), 3));
}

TEST_F(OmbrellTest, TheAppDeletedPageCentresItsMessageALittleAboveTheMiddle)
{
    auto list = showList();
    ASSERT_TRUE(list->openSpecifier(rowNamed(*list, "CycleCare")));
    settle();
    auto page = std::dynamic_pointer_cast<QSOmbrellAppDeletedDetailController>(navigation->topViewController());
    ASSERT_TRUE(page);
    std::shared_ptr<TKLabel> label;
    for (const auto& view : page->view()->subviews())
        if ((label = std::dynamic_pointer_cast<TKLabel>(view))) break;
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "This app is no longer installed.");
    EXPECT_DOUBLE_EQ(label->preferredMaxLayoutWidth(), page->view()->bounds().size.width - 100.0);
    // Each flag needs the label as first item, the right attribute and the exact multiplier. For a
    // view 600 high, 0.8 of the middle at 300 is 240, which is 60 above it.
    bool centreX = false, centreY = false;
    for (const auto& constraint : page->view()->constraints()) {
        if (constraint->firstItem() != label) continue;
        if (constraint->firstAttribute() == TKLayoutAttributeCenterX && constraint->multiplier() == 1.0) centreX = true;
        if (constraint->firstAttribute() == TKLayoutAttributeCenterY && constraint->multiplier() == 0.8) centreY = true;
    }
    EXPECT_TRUE(centreX);
    EXPECT_TRUE(centreY);
}

TEST_F(OmbrellTest, AFailedQueryIsLoggedAndKeepsTheFooterAlone)
{
    BSLogCapture capture;
    auto list = std::make_shared<QSOmbrellSourceListController>();
    // A profile folder that cannot be made: under a plain file.
    BSTestTemporaryDirectory directory("ombrell-broken");
    // A path that runs through this plain file cannot be made into a folder, so the query on a
    // store opened there ends in an error.
    std::ofstream(directory.path() / "file") << "x";
    list->_setHealthStoreFactory(
        [&] { return std::make_shared<QSHealthStore>((directory.path() / "file" / "profile").string()); });
    EXPECT_EQ(list->specifiers().size(), 1u);
    ASSERT_TRUE(runUntil([&] { return capture.contains("*** Privacy sources not returned"); }));
    settle();
    EXPECT_FALSE(list->authorizationSources().has_value());
    EXPECT_EQ(list->specifiers().size(), 1u);
}

namespace {

// The settings host run headless over the test's profile: its exit status; what it wrote to
// standard error lands in `errors`.
class OmbrellHost : public OmbrellTest {
protected:
    int runHost(const std::string& plugin, const std::string& script, std::string* errors = nullptr)
    {
        const auto scriptFile = output.path() / "script.txt";
        // The unnamed stream is closed at the end of this statement, so the script is complete on
        // disk before the host starts.
        std::ofstream(scriptFile) << script;
        const auto errorFile = output.path() / "stderr.txt";
        // fontconfig keeps its caches to the end of the process, which the leak check reports.
        const std::string command = "ASAN_OPTIONS=detect_leaks=0 '" + std::string(ZOVIDA_TEST_BUILD_DIR)
            + "/bin/settings-host' --plugin '" + plugin + "' --headless --script '" + scriptFile.string()
            + "' --screenshots '" + output.path().string() + "' 2>'" + errorFile.string() + "'";
        // Blocks until the host has ended. The child inherits this process's environment, and with
        // it the fixture's registry setting.
        const int status = std::system(command.c_str());
        // The shell's redirection empties the file on each run and assign() replaces the string,
        // so one string can serve several runs without mixing messages.
        if (errors) {
            std::ifstream in(errorFile);
            errors->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // system() returns a wait status, not the exit code: an exit with 1 comes back as 1 here,
        // while a host ended by a signal gives -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    BSTestTemporaryDirectory output{"ombrell-host"};
};

} // namespace

TEST_F(OmbrellHost, ShowsTheListAnAppsAccessAndTheAppDeletedPage)
{
    // Each line is one step of the script. The tap point is a fixed position on the access screen,
    // so a change to that layout can make it miss the switch.
    const int status = runHost(OMBRELL_BUNDLE_DIR,
        "animations off\nwait 1\nexpect RunTracker\nexpect FoodLog\nscreenshot list\n"
        "tap RunTracker\nwait 1\nscreenshot access\nexpect Weight\ntap-point 334 272\nwait 1\nback\n"
        "tap CycleCare\nexpect \"This app is no longer installed.\"\nscreenshot deleted\n");
    EXPECT_EQ(status, 0);
    for (const char* name : {"list.png", "access.png", "deleted.png"})
        EXPECT_TRUE(std::filesystem::exists(output.path() / name)) << name;
    // The read switch of steps, flipped off in the host, is saved: the store now refuses the app.
    EXPECT_FALSE(stored(RunTracker));
    // Row 1 is the write switch for steps, which the tap on the read switch must leave on.
    EXPECT_TRUE(accessScreenFor(QSSource("RunTracker", RunTracker))->specifiers()[1]->performGetter().boolValue());
}

TEST_F(OmbrellHost, AMissingOrBrokenPluginIsReportedAndTheHostStaysUp)
{
    std::string errors;
    EXPECT_EQ(runHost((output.path() / "nowhere").string(), "expect Privacy\n", &errors), 0);
    EXPECT_NE(errors.find("has no information file"), std::string::npos) << errors;
    // A library without the entry.
    const auto broken = output.path() / "Broken.bundle";
    std::filesystem::create_directories(broken);
    std::ofstream(broken / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>SGExecutable</key>"
           "<string>libm.so.6</string></dict></plist>";
    // A real library that does not define SGPluginLoad; the link's target is a path of 64-bit x86
    // Linux.
    std::filesystem::create_symlink("/lib/x86_64-linux-gnu/libm.so.6", broken / "libm.so.6");
    // Trusted whatever the umask: this case is about the missing entry.
    for (const auto& path : {broken, broken / "Info.plist"})
        std::filesystem::permissions(path, std::filesystem::perms::group_write | std::filesystem::perms::others_write,
            std::filesystem::perm_options::remove);
    EXPECT_EQ(runHost(broken.string(), "expect Privacy\n", &errors), 0);
    EXPECT_NE(errors.find("lacks its entry SGPluginLoad"), std::string::npos) << errors;
}

// A plug-in from a folder others can change never runs in the host: a copy of the real bundle
// with its folder, information file or library writable by the group or by everyone, or owned
// by another user, is refused before the host starts (exit 1, the file and the reason said);
// the untouched copy loads.
TEST_F(OmbrellHost, APluginOthersCanChangeIsRefused)
{
    const auto copy = output.path() / "Copy.bundle";
    std::filesystem::copy(OMBRELL_BUNDLE_DIR, copy, std::filesystem::copy_options::recursive);
    std::string library;
    for (const auto& entry : std::filesystem::directory_iterator(copy))
        if (entry.path().extension() == ".so") library = entry.path().filename().string();
    ASSERT_FALSE(library.empty());
    // Whatever the umask made of the copy: owner-writable only.
    for (const auto& path : {copy, copy / "Info.plist", copy / library})
        std::filesystem::permissions(path, std::filesystem::perms::group_write | std::filesystem::perms::others_write,
            std::filesystem::perm_options::remove);
    std::string errors;
    // The baseline: the copy loads as it is, so each refusal further down comes from the one
    // change made before it.
    EXPECT_EQ(runHost(copy.string(), "animations off\nwait 1\n", &errors), 0) << errors;
    EXPECT_EQ(errors.find("refused"), std::string::npos) << errors;

    const struct {
        std::filesystem::path file;
        std::filesystem::perms added;
        const char* reason;
    } cases[] = {
        {copy, std::filesystem::perms::group_write, "can be changed by its group"},
        {copy / "Info.plist", std::filesystem::perms::others_write, "can be changed by every user"},
        {copy / library, std::filesystem::perms::group_write, "can be changed by its group"},
        {copy / library, std::filesystem::perms::others_write, "can be changed by every user"},
    };
    for (const auto& c : cases) {
        std::filesystem::permissions(c.file, c.added, std::filesystem::perm_options::add);
        EXPECT_EQ(runHost(copy.string(), "expect Privacy\n", &errors), 1) << c.file;
        // Compared in resolved form, because the temporary folder may lie behind a symbolic link.
        // The first case, for instance, expects the folder's full path followed by "can be changed
        // by its group".
        const std::string said = std::filesystem::canonical(c.file).string() + " " + c.reason;
        EXPECT_NE(errors.find(said), std::string::npos) << said << "\n" << errors;
        EXPECT_EQ(errors.find("AddressSanitizer"), std::string::npos) << errors;
        std::filesystem::permissions(c.file, c.added, std::filesystem::perm_options::remove);
    }
    // Another user's library: only root can make one to try.
    if (::geteuid() == 0) {
        // A group of -1 tells chown to leave the group alone, so the owner is the only difference.
        ASSERT_EQ(::chown((copy / library).c_str(), 4242, static_cast<gid_t>(-1)), 0);
        EXPECT_EQ(runHost(copy.string(), "expect Privacy\n", &errors), 1);
        EXPECT_NE(errors.find(library + " belongs to another user (uid 4242)"), std::string::npos) << errors;
    }
}

TEST_F(OmbrellTest, WithoutAHealthStoreTheListShowsTheFooterAloneAndNeverAsks)
{
    BSLogCapture capture;
    auto list = std::make_shared<RebuildingList>();
    int asked = 0;
    // Makes the load return before it sets its flag or calls the factory, so no store is made.
    list->_setHealthDataAvailable([] { return false; });
    list->_setHealthStoreFactory([&] {
        ++asked;
        return std::make_shared<QSHealthStore>(profile.path().string());
    });
    EXPECT_EQ(list->specifiers().size(), 1u);
    settle();
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(list->authorizationSources().has_value());
    // Checks for silence altogether: having no health data on the device is not logged as a
    // failure.
    EXPECT_TRUE(capture.messages().empty());
}
