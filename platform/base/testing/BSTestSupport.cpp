/*
 * Sets up the state a test borrows from the process, a private folder and environment variables,
 * and gives it back in destructors. The composed types derive their variables' values from the
 * folder's path, so the folder member is built first and removed last.
 */
#include "BSTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

BSTestTemporaryDirectory::BSTestTemporaryDirectory(const std::string& prefix)
{
    // mkdtemp writes the chosen name over the six X characters in place, so the pattern must be a
    // writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory from " + pattern);
    }
    _path = pattern;
}

BSTestTemporaryDirectory::~BSTestTemporaryDirectory()
{
    // Passing an error code keeps remove_all from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
}

BSTestScopedEnvironment::BSTestScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : _name(std::move(name))
{
    // The old value is copied before setenv, which may invalidate getenv's pointer.
    if (const char* previous = std::getenv(_name.c_str())) {
        _previous = previous;
    }
    if (value) {
        ::setenv(_name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(_name.c_str());
    }
}

BSTestScopedEnvironment::~BSTestScopedEnvironment()
{
    if (_previous) {
        ::setenv(_name.c_str(), _previous->c_str(), 1);
    } else {
        ::unsetenv(_name.c_str());
    }
}

BSTestScopedHome::BSTestScopedHome(const std::string& prefix)
    : _home(prefix)
    , _dataHome("XDG_DATA_HOME", (_home.path() / "data").string())
    , _configHome("XDG_CONFIG_HOME", (_home.path() / "config").string())
    , _cacheHome("XDG_CACHE_HOME", (_home.path() / "cache").string())
{
}

BSTestHealthProfile::BSTestHealthProfile()
    : _directory("zovida-profile")
    , _environment("ZOVIDA_HEALTH_PROFILE", _directory.path().string())
{
}

std::string BSTestReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}
