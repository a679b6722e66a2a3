/*
 * Turns the command line into one HDDemoDataOptions, opens the profile it names and hands both to
 * HDGenerateDemoData, printing progress on the way. Arguments are read left to right, so a
 * repeated option takes its last value, and a bad one ends the run before the profile is opened.
 * The exit status is 2 for a usage error, 1 when the profile cannot be opened or filled, and 0
 * otherwise.
 */
#include "HDDemoDataGenerator.h"
#include "JMHealthProfile.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

namespace {

void HDPrintUsage(FILE* stream)
{
    std::fputs("usage: health-demo-data [--profile DIR] [--days N] [--seed S] [--end YYYY-MM-DD[THH:MM]] [--quiet]\n"
               "  Fills the health profile (default: $ZOVIDA_HEALTH_PROFILE or ~/.local/share/Zovida) with\n"
               "  N days (default 30, at most 3650) of deterministic demo data ending now (or at --end: a\n"
               "  day alone is written whole). Over a filled profile it keeps the apps' access, the Medical\n"
               "  ID and the person's characteristics as they are.\n",
        stream);
}

template <class T> bool HDParseNumber(std::string_view text, T& value)
{
    // The end pointer must be reached as well: "30x" parses as 30 and stops at the x, which counts
    // as a failure although `value` already holds 30.
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// The local moment the profile ends: a day alone ends at its close (the next midnight), so that
// the whole day is written; with a time, at that minute.
bool HDParseEnd(const std::string& text, BSDate& date)
{
    // Zeroed because strptime sets just the fields its format names; a day alone leaves hour and
    // minute at 0, which is midnight.
    std::tm parts{};
    const bool dayOnly = text.size() == 10;
    const char* rest = strptime(text.c_str(), dayOnly ? "%Y-%m-%d" : "%Y-%m-%dT%H:%M", &parts);
    // strptime also takes short fields, so "2026-1-5T7:30" would parse; the length check turns it
    // down.
    if ((!dayOnly && text.size() != 16) || !rest || *rest != '\0') {
        return false;
    }
    if (dayOnly) {
        // mktime carries the overflow: 2026-01-31 becomes January 32 and comes out as February 1,
        // 00:00.
        parts.tm_mday += 1;
    }
    // A negative value makes mktime work out whether summer time applies on that date; 0 would put
    // summer dates an hour off.
    parts.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&parts);
    if (seconds == -1) {
        return false;
    }
    date = BSDate::dateWithTimeIntervalSince1970(static_cast<double>(seconds));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    HDDemoDataOptions options;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Steps `i` past the value it returns, so the loop goes on with the next option. The
        // message is printed before that step and so still names the option.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "health-demo-data: %s needs a value\n", argv[i]);
                std::exit(2);
            }
            return argv[++i];
        };
        if (argument == "--profile") {
            options.profileDirectory = value();
        } else if (argument == "--days") {
            const char* text = value();
            // HDParseNumber writes straight into the options, so the range is checked on the
            // stored number.
            if (!HDParseNumber(text, options.days) || options.days < 1 || options.days > 3650) {
                std::fprintf(
                    stderr, "health-demo-data: --days wants a whole number from 1 to 3650, not \"%s\"\n", text);
                return 2;
            }
        } else if (argument == "--seed") {
            const char* text = value();
            if (!HDParseNumber(text, options.seed)) {
                std::fprintf(stderr, "health-demo-data: --seed wants a whole number, not \"%s\"\n", text);
                return 2;
            }
        } else if (argument == "--end") {
            const char* text = value();
            if (!HDParseEnd(text, options.endDate)) {
                std::fprintf(stderr,
                    "health-demo-data: --end wants a date as YYYY-MM-DD or YYYY-MM-DDTHH:MM, not \"%s\"\n", text);
                return 2;
            }
        } else if (argument == "--quiet") {
            quiet = true;
        } else if (argument == "--help" || argument == "-h") {
            HDPrintUsage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "health-demo-data: unknown argument \"%s\"\n", argv[i]);
            HDPrintUsage(stderr);
            return 2;
        }
    }
    BSErrorRef error;
    // Open first so that an unusable profile is reported before any work.
    auto profile = JMHealthProfile::open(options.profileDirectory, &error);
    if (!profile) {
        std::fprintf(stderr, "health-demo-data: %s\n",
            error ? error->localizedDescription().c_str() : "cannot open the health profile");
        return 1;
    }
    // The directory as the opened profile reports it, so that the message and the generator name
    // the same place even without --profile.
    options.profileDirectory = profile->directory();
    if (!quiet) {
        std::printf("Writing %lld days of demo data (seed %llu) to %s\n", static_cast<long long>(options.days),
            static_cast<unsigned long long>(options.seed), options.profileDirectory.c_str());
    }
    const bool ok = HDGenerateDemoData(
        options,
        [&](int64_t done, int64_t total) {
            // 45 days print at 30 and 45, 3 days just at 3.
            if (!quiet && (done % 30 == 0 || done == total)) {
                std::printf("  %lld of %lld days\n", static_cast<long long>(done), static_cast<long long>(total));
                std::fflush(stdout);
            }
        },
        &error);
    if (!ok) {
        std::fprintf(stderr, "health-demo-data: %s\n", error ? error->localizedDescription().c_str() : "saving failed");
        return 1;
    }
    return 0;
}
