/*
 * Prints a program's help text to stdout and its usage errors to stderr, returning 0 and 2
 * respectively for the caller to use as an exit status. Strings go out by explicit length, so they
 * need no terminating null.
 */
#include "BSProgramHelp.h"

#include <cstdio>

namespace {

void printUsageLine(std::FILE* out, const BSProgramHelp& help)
{
    std::fprintf(
        out, "usage: %.*s %.*s\n", int(help.name.size()), help.name.data(), int(help.usage.size()), help.usage.data());
}

} // namespace

bool BSIsHelpArgument(std::string_view argument) { return argument == "--help" || argument == "-h"; }

int BSPrintProgramHelp(const BSProgramHelp& help)
{
    printUsageLine(stdout, help);
    std::printf("\n%.*s\n", int(help.description.size()), help.description.data());
    if (!help.options.empty()) std::printf("\n%.*s", int(help.options.size()), help.options.data());
    // The empty string padded to 22 spaces starts the text in column 30: 2 of indent, 6 of
    // "--help", then 22.
    std::printf("  --help%*sshow this and exit\n", 22, "");
    return 0;
}

int BSPrintUsageError(const BSProgramHelp& help, std::string_view problem)
{
    std::fprintf(stderr, "%.*s: %.*s\n", int(help.name.size()), help.name.data(), int(problem.size()), problem.data());
    printUsageLine(stderr, help);
    std::fprintf(stderr, "(%.*s --help tells more)\n", int(help.name.size()), help.name.data());
    return 2;
}
