// The application's entry: picks the delegate class and runs the main loop. Links, shortcuts
// and continued activities can be handed in on the command line so that a person or a test
// can try them: --open-url URL, --shortcut TYPE, --continue-activity FILE (a property list
// of the activity: ActivityType, UserInfo, Title).
#include "BSError.h"
#include "BSFileManager.h"
#include "BSOutsideText.h"
#include "BSValue.h"
#include "DQQueue.h"
#include "JMDaemonDiagnostics.h"
#include "KZAppDelegate.h"
#include "KZControllerManager.h"
#include "KZExportService.h"
#include "KZShellPlatform.h"
#include "KZViewDemoAppDelegate.h"
#include "TKApplication.h"
#include "TKUserActivity.h"
#include "_QSDaemonDiagnostics.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if ZOVIDA_HAVE_EXPORT
#include "KZExportManager.h"
#endif
#if ZOVIDA_HAVE_SOURCES
#include "KZSourcesSubsystem.h"
#endif
#if ZOVIDA_HAVE_CHART_VIEWS
#include "KZChartViewsSubsystem.h"
#endif
#if ZOVIDA_HAVE_DATA_LIST
#include "KZDataListSubsystem.h"
#endif
#if ZOVIDA_HAVE_ENTRY
#include "KZEntrySubsystem.h"
#endif
#if ZOVIDA_HAVE_RECORDS
#include "KZRecordsSubsystem.h"
#endif
#if ZOVIDA_HAVE_BROWSER
#include "KZBrowserSubsystem.h"
#endif
#if ZOVIDA_HAVE_TODAY
#include "KZTodaySubsystem.h"
#endif
#if ZOVIDA_HAVE_PROFILE
#include "KZProfileSubsystem.h"
#endif

// Registration makes a delegate class available by name, which is how main chooses between the two
// with a plain string.
TK_REGISTER_APPLICATION_DELEGATE(KZAppDelegate);
TK_REGISTER_APPLICATION_DELEGATE(KZViewDemoAppDelegate);

#if ZOVIDA_HAVE_EXPORT
namespace {

// The tab bar's export flow on the export subsystem's manager.
class KZExportManagerService final : public KZExportService {
public:
    // Each service makes its own manager and keeps it for as long as the service lives, so create,
    // cancel and cleanup reach the same manager.
    explicit KZExportManagerService(const std::shared_ptr<KZControllerManager>& controllerManager)
        : _manager(std::make_shared<KZExportManager>(controllerManager))
    {
    }
    void createExportFileWithCompletion(Completion completion) override
    {
        _manager->createExportFileWithCompletion(std::move(completion));
    }
    void cancelCurrentExport() override { _manager->cancelCurrentExport(); }
    void cleanupExportFilesWithError(BSErrorRef* error) override
    {
        _manager->cleanupExportFilesWithError();
        if (error) *error = nullptr;
    }

private:
    std::shared_ptr<KZExportManager> _manager;
};

// The constant exists only so that its initializer runs, which happens before main. Nothing is
// exported or built yet: the factory is merely stored, and it makes a service when it is called
// with a controller manager.
const bool kzExportServiceRegistered = [] {
    KZSetExportServiceFactory(
        [](const std::shared_ptr<KZControllerManager>& controllerManager) -> std::shared_ptr<KZExportService> {
            return std::make_shared<KZExportManagerService>(controllerManager);
        });
    return true;
}();

} // namespace
#endif

#if ZOVIDA_HAVE_CHART_VIEWS
namespace {
// Initializers in one source file run from top to bottom, so the registrations follow the order of
// the blocks here: export, chart views, sources, then the screens.
const bool kzDataCacheRegistered = [] {
    KZRegisterChartViewsSubsystem();
    return true;
}();
} // namespace
#endif

#if ZOVIDA_HAVE_SOURCES
namespace {
const bool kzSourcesRegistered = [] {
    KZRegisterSourcesSubsystem();
    return true;
}();
} // namespace
#endif

namespace {
// Each subsystem puts its screens into the shell before the delegate makes the tabs.
const bool kzScreenSubsystemsRegistered = [] {
#if ZOVIDA_HAVE_DATA_LIST
    // These calls run in the order written, and one whose feature is switched off at build time
    // drops out without changing the order of the others.
    KZRegisterDataListSubsystem();
#endif
#if ZOVIDA_HAVE_ENTRY
    KZRegisterEntrySubsystem();
#endif
#if ZOVIDA_HAVE_RECORDS
    KZRegisterRecordsSubsystem();
#endif
#if ZOVIDA_HAVE_BROWSER
    KZRegisterBrowserSubsystem();
#endif
#if ZOVIDA_HAVE_TODAY
    KZRegisterTodaySubsystem();
#endif
#if ZOVIDA_HAVE_PROFILE
    KZRegisterProfileSubsystem();
#endif
    return true;
}();
} // namespace

namespace {

// Requests are kept by kind, so their order on the command line counts only within a kind. For
// --shortcut A --open-url B, B is opened first and A performed after it, since URLs are handled
// before shortcuts and activities last.
struct EntryRequests {
    std::vector<std::string> urls;
    std::vector<std::string> shortcuts;
    std::vector<std::string> activityFiles;
};

// An activity file is a few hundred bytes; anything past this bound is not one.
constexpr uint64_t KZMaximumActivityFileBytes = 1024 * 1024;

// Returns null with the reason in error when the file can't be read or isn't a dictionary. The
// error pointer must not be null, as it is written to without a check.
std::shared_ptr<TKUserActivity> activityFromFile(const std::string& file, BSErrorRef* error)
{
    // The bound goes into the read itself, so an oversized file is refused there and never reaches
    // the parser.
    const auto bytes = BSFileManager::defaultManager().contentsOfRegularFile(file, KZMaximumActivityFileBytes, error);
    if (!bytes) return nullptr;
    auto plist = BSValue::fromPropertyList(std::string_view(*bytes));
    if (!plist || !plist->isDictionary()) {
        *error = BSError::withDescription(
            BSBaseErrorDomain, BSPropertyListReadCorruptError, file + " is not a property-list dictionary");
        return nullptr;
    }
    // A missing type is tolerated and becomes the Health app's own activity type. UserInfo and
    // Title are optional as well: one with the wrong kind of value is passed over, and the
    // activity is still made. A file holding only a Title thus gives an activity of the default
    // type with that title.
    std::string type = plist->get("ActivityType").stringValue(KZShellPlatform::HealthAppActivityType);
    auto activity = std::make_shared<TKUserActivity>(type);
    if (plist->get("UserInfo").isDictionary()) {
        activity->setUserInfo(plist->get("UserInfo"));
    }
    if (plist->get("Title").isString()) {
        activity->setTitle(plist->get("Title").stringValue());
    }
    return activity;
}

} // namespace

int main(int argc, char** argv)
{
    // The health daemon's diagnostics come from this process's store.
    JMSetDaemonDiagnosticsProvider(QSDaemonDiagnosticsProvider());
    // The default stands unless the view-demo delegate can really be made, so -KZViewDemo in a
    // build without it starts the normal application.
    const char* delegateClass = "KZAppDelegate";
    EntryRequests requests;
    // Starts at 1 because argv[0] is the program's name. An option takes the next argument
    // whatever it looks like, so --open-url --shortcut opens the text "--shortcut". An option at
    // the very end has no value and is passed over, as are unknown arguments.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-KZViewDemo") == 0) {
            // The view-demo delegate registers itself under this name when it is linked.
            if (TKMakeApplicationDelegate("KZViewDemoAppDelegate")) delegateClass = "KZViewDemoAppDelegate";
        } else if (i + 1 < argc && std::strcmp(argv[i], "--open-url") == 0) {
            requests.urls.emplace_back(argv[++i]);
        } else if (i + 1 < argc && std::strcmp(argv[i], "--shortcut") == 0) {
            requests.shortcuts.emplace_back(argv[++i]);
        } else if (i + 1 < argc && std::strcmp(argv[i], "--continue-activity") == 0) {
            requests.activityFiles.emplace_back(argv[++i]);
        }
    }
    // Queued before the main loop starts, so they run right after launch and before a script.
    if (!requests.urls.empty() || !requests.shortcuts.empty() || !requests.activityFiles.empty()) {
        // The requests and the program name are copied into the block, which runs later from the
        // main loop and so does not depend on the locals of main.
        DQQueue::main()->async([requests, program = std::string(argv[0])] {
            auto app = TKApplication::sharedApplication();
            for (const auto& text : requests.urls) {
                auto url = BSURL::URLWithString(text);
                // Stays false when the text is no valid URL or the application has no delegate, so
                // both are reported as not handled.
                bool handled = false;
                if (url && app->delegate()) handled = app->delegate()->openURL(*app, *url, BSValue::dictionary());
                // Text from the command line is escaped before printing, so that a line break or
                // other control character in it cannot split or garble the report.
                std::fprintf(stderr, "%s: open-url %s: %s\n", program.c_str(), BSEscapedControlCharacters(text).c_str(),
                    handled ? "handled" : "not handled");
            }
            for (const auto& type : requests.shortcuts) {
                const bool handled = app->_performShortcut(type);
                std::fprintf(stderr, "%s: shortcut %s: %s\n", program.c_str(), BSEscapedControlCharacters(type).c_str(),
                    handled ? "handled" : "not handled");
            }
            for (const auto& file : requests.activityFiles) {
                // A new error for each file, so a message cannot carry over from the one before.
                // The report below reads it without a check and relies on activityFromFile setting
                // it whenever it returns null.
                BSErrorRef error;
                auto activity = activityFromFile(file, &error);
                if (!activity) {
                    std::fprintf(stderr, "%s: continue-activity: %s\n", program.c_str(),
                        BSEscapedControlCharacters(error->localizedDescription()).c_str());
                    // One bad file is reported and skipped; the files after it still get their
                    // turn.
                    continue;
                }
                bool continued = app->_continueUserActivity(activity);
                std::fprintf(stderr, "%s: continue-activity %s: %s\n", program.c_str(),
                    BSEscapedControlCharacters(file).c_str(), continued ? "continued" : "refused");
            }
        });
    }
    // The arguments are passed on whole, including the ones already taken above. The exit status
    // comes from the application alone: a request that was not handled shows up only on stderr.
    return TKApplicationMain(argc, argv, nullptr, delegateClass);
}
