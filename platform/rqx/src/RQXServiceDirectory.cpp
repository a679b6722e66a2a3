/*
 * Works out where a service's Unix socket lives and opens a listening socket there. A service name
 * is checked first, then joined to a per-user directory that is created when absent and must
 * belong to the effective user with no access for others. The resulting path is what the bind step
 * expects: it assumes the length was already checked. Failures come back as an empty string or -1,
 * with the reason in the optional error.
 */
#include "RQXServiceDirectory.h"

#include "RQXError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Callers may pass a null error when they only need the result.
void setError(BSErrorRef* error, RQXErrorCode code, std::string text)
{
    if (error) *error = RQXMakeError(code, std::move(text));
}

} // namespace

// With no '/' allowed and no leading dot, a name is one plain path component: "com.example.echo"
// passes, while ".." and "a/b" fail, so the joined path stays inside the service directory.
bool RQXIsValidServiceName(const std::string& name)
{
    if (name.empty() || name.size() > 100 || name[0] == '.') return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string RQXServiceDirectory(BSErrorRef* error)
{
    std::string path;
    // A variable that is set but empty counts as unset, so the next choice is tried.
    if (const char* dir = std::getenv("RQX_SERVICE_DIR"); dir && *dir)
        path = dir;
    else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        path = std::string(runtime) + "/rqx";
    else
        path = "/tmp/rqx-" + std::to_string(::geteuid());

    // An existing directory is fine here; its type, owner and mode are checked below, since the
    // 0700 applies only to a directory this call makes.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        if (errno == ENOENT) {
            // Parents are made only when one is missing. Their error code is ignored because the
            // second mkdir fails too in that case and supplies the errno for the message.
            std::error_code ec;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
            if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
                setError(error, RQXErrorCodeServiceDirectory,
                    "cannot make the service directory " + path + ": " + std::strerror(errno));
                return {};
            }
        } else {
            setError(error, RQXErrorCodeServiceDirectory,
                "cannot make the service directory " + path + ": " + std::strerror(errno));
            return {};
        }
    }
    struct stat info { };
    // lstat does not follow links, so a symbolic link is refused even when it points at a
    // directory.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        setError(error, RQXErrorCodeServiceDirectory, "the service directory " + path + " is not a directory");
        return {};
    }
    if (info.st_uid != ::geteuid()) {
        setError(error, RQXErrorCodeServiceDirectory, "the service directory " + path + " belongs to another user");
        return {};
    }
    // Any group or other bit refuses the directory: 0750 & 077 leaves 050, while 0700 leaves 0.
    if ((info.st_mode & 077) != 0) {
        setError(error, RQXErrorCodeServiceDirectory,
            "the service directory " + path + " is open to other users (mode must be 0700)");
        return {};
    }
    return path;
}

std::string RQXServicePath(const std::string& serviceName, BSErrorRef* error)
{
    if (!RQXIsValidServiceName(serviceName)) {
        setError(error, RQXErrorCodeInvalidServiceName, "not a valid service name: " + serviceName);
        return {};
    }
    std::string dir = RQXServiceDirectory(error);
    if (dir.empty()) return {};
    std::string path = dir + "/" + serviceName;
    // The >= leaves room for the terminating NUL. A valid name can still fail:
    // "/run/user/1000/rqx" plus a slash and a 100-character name is 119 bytes, more than the 108
    // of Linux's sun_path.
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
        setError(error, RQXErrorCodeInvalidServiceName, "service path too long: " + path);
        return {};
    }
    return path;
}

// Binds a fresh socket at `path`, replacing a stale socket file but never a live service.
int RQXBindServiceSocket(const std::string& path, BSErrorRef* error)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies the NUL as well. The length is not checked here, so the path must already fit, as one
    // from RQXServicePath does.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    struct stat info { };
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            setError(error, RQXErrorCodeServiceInUse, path + " exists and is not a socket");
            return -1;
        }
        int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A completed connect shows that someone is listening; a socket file left by an ended
        // process refuses it.
        const bool live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (probe >= 0) ::close(probe);
        if (live) {
            setError(error, RQXErrorCodeServiceInUse, "another process serves " + path);
            return -1;
        }
        ::unlink(path.c_str());
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        setError(error, RQXErrorCodeCannotListen, std::string("socket: ") + std::strerror(errno));
        return -1;
    }
    // bind creates the file with the mask applied, so 0177 gives the socket mode 0600. The mask
    // belongs to the whole process, hence it is put back right after.
    const mode_t previous = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::umask(previous);
    if (bound != 0 || ::listen(fd, 128) != 0) {
        setError(error, RQXErrorCodeCannotListen, "cannot listen on " + path + ": " + std::strerror(errno));
        ::close(fd);
        return -1;
    }
    // The caller owns this non-blocking descriptor and has to close it.
    return fd;
}
