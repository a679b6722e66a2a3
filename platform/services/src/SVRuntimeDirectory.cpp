/*
 * Works out the user's run-time directory from the environment, creates it if needed and returns
 * its path.
 */
#include "SVRuntimeDirectory.h"

#include <cstdlib>
#include <string>
#include <system_error>
#include <unistd.h>

std::filesystem::path SVRuntimeDirectory()
{
    namespace fs = std::filesystem;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    fs::path directory;
    if (runtime != nullptr && runtime[0] == '/') {
        directory = fs::path(runtime) / "zovida";
    } else {
        directory = fs::path("/tmp") / ("zovida-" + std::to_string(::getuid()));
    }
    std::error_code error;
    // True only when the directory was made by this call, so the permissions of an existing one
    // are left alone.
    if (fs::create_directories(directory, error)) {
        fs::permissions(directory, fs::perms::owner_all, fs::perm_options::replace, error);
    }
    return directory;
}
