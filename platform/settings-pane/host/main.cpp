// The settings host: shows the privacy pane with the settings plug-in's row and opens the
// plug-in's first screen. `settings-host --plugin PATH [--headless --script FILE --screenshots
// DIR]`; without --headless it opens a window where the toolkit has one. A plug-in that is
// missing, does not load or lacks its entry is reported, and the pane stays up without it; one
// from a folder others can change is refused before the host starts.
#include "BSProgramHelp.h"
#include "SGListController.h"
#include "SGPluginBundle.h"
#include "SGViewController.h"
#include "TKApplication.h"
#include "TKNavigationController.h"
#include "TKWindow.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string gPluginPath;

// The privacy pane: the plug-in's row, or why there is none.
class SGPrivacyPaneController final : public SGListController {
public:
    SGPrivacyPaneController(std::shared_ptr<SGPluginBundle> plugin, BSErrorRef error)
        : _plugin(std::move(plugin))
        , _error(std::move(error))
    {
        setTitle("Privacy");
    }
    std::vector<SGSpecifierRef> specifiers() override
    {
        if (!_specifiers.empty()) return _specifiers;
        auto group = SGSpecifier::emptyGroupSpecifier();
        _specifiers.push_back(group);
        if (_plugin) {
            _pluginRow = SGSpecifier::preferenceSpecifierNamed(_plugin->title().empty() ? "Settings" : _plugin->title(),
                nullptr, nullptr, nullptr, _plugin->firstScreenClass(), SGLinkCell, nullptr);
            _specifiers.push_back(_pluginRow);
        } else if (_error) {
            group->setProperty(_error->localizedDescription(), SGFooterTextGroupKey);
        }
        return _specifiers;
    }
    void viewDidAppear(bool animated) override
    {
        SGListController::viewDidAppear(animated);
        // The host opens the plug-in's first screen once, as a person who chose its row.
        if (_opened || !_plugin) return;
        _opened = true;
        (void)specifiers();
        (void)openSpecifier(_pluginRow);
    }

private:
    std::shared_ptr<SGPluginBundle> _plugin;
    BSErrorRef _error;
    SGSpecifierRef _pluginRow;
    bool _opened = false;
};

class SGSettingsHostDelegate final : public TKApplicationDelegate {
public:
    bool willFinishLaunchingWithOptions(TKApplication&, const BSValue&) override
    {
        BSErrorRef error;
        std::shared_ptr<SGPluginBundle> plugin;
        if (gPluginPath.empty())
            error = BSError::withDescription(SGErrorDomain, 1, "No settings plug-in given (--plugin PATH).");
        else
            plugin = SGPluginBundle::load(gPluginPath, &error);
        if (error) std::fprintf(stderr, "settings-host: %s\n", error->localizedDescription().c_str());
        auto window = std::make_shared<TKWindow>();
        setWindow(window);
        window->setRootViewController(
            std::make_shared<TKNavigationController>(std::make_shared<SGPrivacyPaneController>(plugin, error)));
        window->makeKeyAndVisible();
        return true;
    }
};

TK_REGISTER_APPLICATION_DELEGATE(SGSettingsHostDelegate);

constexpr BSProgramHelp kHelp{"settings-host",
    "--plugin BUNDLE-FOLDER [--headless [--script FILE [--screenshots DIR]]] [--screen WIDTHxHEIGHT[@SCALE]]",
    "Shows the privacy settings pane with the settings plug-in of BUNDLE-FOLDER and opens the\n"
    "plug-in's first screen, in a window on the desktop or headless. A plug-in whose folder,\n"
    "information file or library is owned by another user or writable by others is refused.\n"
    "Exit status: 0 after the window closed or the script ran, 1 when a script step failed or\n"
    "the plug-in was refused, 2 for a wrong command line.",
    "  --plugin BUNDLE-FOLDER      the settings plug-in to load\n"
    "  --headless                  run without a window (no display needed)\n"
    "  --script FILE               with --headless: run the steps of FILE, then exit\n"
    "  --screenshots DIR           where a script's screenshots go (default: the current folder)\n"
    "  --screen WIDTHxHEIGHT[@S]   the screen in points and its scale (default 375x667)\n"};

} // namespace

int main(int argc, char** argv)
{
    // --plugin is the host's own; the toolkit reads the rest (its options with a value pass
    // through with their value).
    std::vector<char*> rest;
    rest.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (BSIsHelpArgument(argument)) return BSPrintProgramHelp(kHelp);
        const bool hasValue = i + 1 < argc;
        if (argument == "--plugin" || argument == "--script" || argument == "--screenshots" || argument == "--screen") {
            if (!hasValue) return BSPrintUsageError(kHelp, argument + " needs a value");
            if (argument == "--plugin") {
                gPluginPath = argv[++i];
                continue;
            }
            rest.push_back(argv[i]);
            rest.push_back(argv[++i]);
        } else if (argument == "--headless") {
            rest.push_back(argv[i]);
        } else {
            return BSPrintUsageError(kHelp, "unknown argument " + argument);
        }
    }
    // Code from a folder others can change never runs in the host.
    if (!gPluginPath.empty()) {
        if (const auto refusal = SGPluginBundle::trustError(gPluginPath)) {
            std::fprintf(stderr, "settings-host: %s\n", refusal->localizedDescription().c_str());
            return 1;
        }
    }
    rest.push_back(nullptr);
    return TKApplicationMain(int(rest.size()) - 1, rest.data(), nullptr, "SGSettingsHostDelegate");
}
