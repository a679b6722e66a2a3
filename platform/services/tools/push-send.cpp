// push-send TOPIC [USERINFO-JSON]: delivers one push message to every connection of this user
// that enabled TOPIC, and says how many took it.
#include "BSProgramHelp.h"
#include "QPNConnection.h"

#include <cstdio>
#include <string>

namespace {

constexpr BSProgramHelp kHelp{"push-send", "TOPIC [USERINFO-JSON]",
    "Delivers one push message on TOPIC to every connection of this user that enabled the topic,\n"
    "with the JSON dictionary USERINFO-JSON (default {}) as its user info, and says how many\n"
    "connections took it. Exit status: 0 when one or more took it, 1 when none did or the push\n"
    "service folder cannot be read, 2 for a wrong command line.",
    ""};

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (BSIsHelpArgument(argv[i])) return BSPrintProgramHelp(kHelp);
        // A topic never starts with "-": this is an option the program does not have.
        if (argv[i][0] == '-') return BSPrintUsageError(kHelp, std::string("unknown option ") + argv[i]);
    }
    if (argc < 2 || argc > 3) return BSPrintUsageError(kHelp, argc < 2 ? "no topic given" : "too many arguments");
    BSValue userInfo = BSValue::dictionary();
    if (argc == 3) {
        auto parsed = BSValue::fromJSON(argv[2]);
        if (!parsed) {
            return BSPrintUsageError(kHelp, "the user info is not JSON");
        }
        userInfo = *parsed;
    }
    const int delivered = QPNDeliverMessage(argv[1], userInfo);
    if (delivered < 0) {
        std::fprintf(stderr, "push-send: the push service folder %s cannot be read\n", QPNServiceDirectory().c_str());
        return 1;
    }
    std::printf("delivered to %d connection%s\n", delivered, delivered == 1 ? "" : "s");
    return delivered > 0 ? 0 : 1;
}
