#pragma once

#include <string_view>

// What a program of the suite says about itself on its command line: `--help` prints the usage,
// what the program does and its options on standard output (exit status 0); a wrong command
// line prints the problem and the usage on standard error (exit status 2).
struct BSProgramHelp {
    std::string_view name;
    // The arguments after the name: "--job FILE [--time-scale F]".
    std::string_view usage;
    // What it does, in a sentence or two.
    std::string_view description;
    // One option a line, as the program shows them ("  --job FILE   the job to supervise\n").
    std::string_view options;
};

// "--help" or "-h".
[[nodiscard]] bool BSIsHelpArgument(std::string_view argument);
// Prints the help on standard output; returns 0, the exit status.
int BSPrintProgramHelp(const BSProgramHelp& help);
// Prints "NAME: problem" and the usage on standard error; returns 2, the exit status.
int BSPrintUsageError(const BSProgramHelp& help, std::string_view problem);
