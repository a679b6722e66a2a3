// Compiled into every test executable (not a library member, so the linker always keeps it).
//
// Before any test runs, HOME and the XDG folders point into the build tree, so nothing a test
// does can reach the user's real files even when a test forgets to set its own profile; and
// the sanitizers get the project's options, also for the programs the tests start.

#include <cstdlib>
#include <string>

#ifndef ZOVIDA_TEST_HOME
#error "ZOVIDA_TEST_HOME must be defined by the build"
#endif

namespace {

void put(const char* name, const std::string& value, bool overwrite = true)
{
    ::setenv(name, value.c_str(), overwrite ? 1 : 0);
}

const bool environmentReady = [] {
    const std::string home = ZOVIDA_TEST_HOME;
    put("HOME", home);
    put("XDG_DATA_HOME", home + "/data");
    put("XDG_CONFIG_HOME", home + "/config");
    put("XDG_CACHE_HOME", home + "/cache");
    put("XDG_RUNTIME_DIR", home + "/runtime");
    put("ZOVIDA_HEALTH_PROFILE", home + "/unset-health-profile");
    put("ZOVIDA_BUILD_DIR", ZOVIDA_TEST_BUILD_DIR);
    put("ZOVIDA_SOURCE_DIR", ZOVIDA_TEST_SOURCE_DIR);
    put("ASAN_OPTIONS", "detect_leaks=1:strict_string_checks=1", false);
    put("LSAN_OPTIONS", std::string("suppressions=") + ZOVIDA_TEST_SOURCE_DIR + "/cmake/lsan.supp:print_suppressions=0",
        false);
    put("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1", false);
    put("TSAN_OPTIONS", std::string("suppressions=") + ZOVIDA_TEST_SOURCE_DIR + "/cmake/tsan.supp", false);
    put("LC_ALL", "C.UTF-8");
    put("TZ", "UTC");
    return true;
}();

} // namespace

// The sanitizers' own look-ups, for this process (the variables above serve its children).
extern "C" const char* __asan_default_options() { return "detect_leaks=1:strict_string_checks=1"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libpango\nleak:libpangoft2\nleak:libpangocairo\nleak:libharfbuzz\n"
           "leak:libglib\nleak:libgobject\nleak:FcConfig\nleak:FcInit\nleak:g_type_register\n";
}
// As cmake/tsan.supp: the font and text stack is not built with the thread checker.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libfontconfig\nrace:libglib\nrace:libgobject\nrace:libpango\nrace:libpangoft2\nrace:libpangocairo\n"
           "race:libharfbuzz\n";
}
