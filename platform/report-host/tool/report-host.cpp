// report-host --extension PATH --output DIR [--timeout SECONDS] [--parameter KEY=VALUE]...
// Runs one diagnostic-report extension and collects its attachments into DIR.
#include "BSProgramHelp.h"
#include "ZEReportHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The help branch and every usage error in main hand over this same text, so an option added to
// the parsing loop has to be described here as well.
constexpr BSProgramHelp kHelp{"report-host",
    "--extension PATH --output DIR [--timeout SECONDS] [--parameter KEY=VALUE]...",
    "Runs one diagnostic-report extension, copies the attachments it names into DIR (large ones\n"
    "compressed) and lists them. Exit status: 0 when every attachment was collected, 1 when the\n"
    "extension failed or an attachment was left out, 2 for a wrong command line.",
    "  --extension PATH            the extension program to run\n"
    "  --output DIR                where the attachments go (made when missing)\n"
    "  --timeout SECONDS           how long the extension may take (default 120)\n"
    "  --parameter KEY=VALUE       a parameter handed to the extension (may repeat)\n"};

// The result is what main returns, so it becomes the exit status of a refused command line.
int usage(const std::string& problem) { return BSPrintUsageError(kHelp, problem); }

} // namespace

int main(int argc, char** argv)
{
    ZEReportHostOptions options;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        // An option given as the last argument has no value; it then fails its own branch below
        // and reaches the final else, which reports it.
        const bool hasValue = index + 1 < argc;
        // Help ends the run as soon as it is reached, before the check for required options. After
        // an option that takes a value it is not seen: "--output --help" makes "--help" the
        // folder.
        if (BSIsHelpArgument(argument)) {
            return BSPrintProgramHelp(kHelp);
        } else if (argument == "--extension" && hasValue) {
            options.extensionPath = argv[++index];
        } else if (argument == "--output" && hasValue) {
            options.outputDirectory = argv[++index];
        } else if (argument == "--timeout" && hasValue) {
            char* end = nullptr;
            options.timeoutSeconds = std::strtod(argv[++index], &end);
            // strtod stops at the first character it cannot use: "abc" leaves end at the start and
            // "30s" leaves it at the "s", so both are refused. The negated comparison turns away
            // NaN along with zero and negative numbers.
            if (end == argv[index] || *end != '\0' || !(options.timeoutSeconds > 0)) {
                return usage("the time limit must be a positive number of seconds");
            }
        } else if (argument == "--parameter" && hasValue) {
            const std::string parameter = argv[++index];
            // Only the first "=" splits, so "a=b=c" gives key "a" and value "b=c", and "a=" gives
            // an empty value. "=b" has no key and is refused.
            const auto equals = parameter.find('=');
            if (equals == std::string::npos || equals == 0) {
                return usage("a parameter must read KEY=VALUE");
            }
            options.parameters.set(parameter.substr(0, equals), parameter.substr(equals + 1));
        } else {
            // rfind with position 0 is a prefix test. "--output" at the very end is told it needs
            // a value, while "--bogus x" or a stray word is unknown.
            return usage(hasValue || argument.rfind("--", 0) != 0 ? "unknown argument " + argument
                                                                  : argument + " needs a value");
        }
    }
    // An option given with an empty value counts as missing too.
    if (options.extensionPath.empty() || options.outputDirectory.empty()) {
        return usage("--extension and --output are needed");
    }

    ZEReportHost host(options);
    const ZEReportHostResult result = host.run();
    // Consent, files and warnings are printed before success is checked, so a failed run still
    // shows what was collected. The listing goes to stdout and problems go to stderr, which keeps
    // the two separable.
    if (!result.loggingConsent.empty()) {
        std::printf("Logging consent: %s\n", result.loggingConsent.c_str());
    }
    for (const auto& file : result.files) {
        std::printf("%s%s%s -> %s (%ju bytes%s)\n", file.groupName.empty() ? "" : file.groupName.c_str(),
            file.groupName.empty() ? "" : ": ", file.source.filename().c_str(), file.destination.c_str(), file.size,
            file.compressed ? ", gzip" : "");
    }
    for (const auto& warning : result.warnings) {
        std::fprintf(stderr, "report-host: attachment left out: %s\n", warning.c_str());
    }
    if (!result.succeeded) {
        std::fprintf(stderr, "report-host: %s\n", result.failureReason.c_str());
        return 1;
    }
    std::printf("%zu files collected in %s\n", result.files.size(), options.outputDirectory.c_str());
    return 0;
}
