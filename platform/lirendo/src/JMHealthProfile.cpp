/*
 * Locates the health profile directory, creates or upgrades what it holds, and opens connections
 * to its databases. Opening a profile makes the directories, checks the two health databases
 * against each other, migrates all three databases and closes them again. Connections are opened
 * later on request and expect the files to exist. Throughout, directories and files are kept
 * accessible to their owner only.
 */
#include "JMHealthProfile.h"

#include "JMError.h"
#include "JMHealthSchema.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An unset variable and an empty one give the same result, so callers test only for empty.
std::string JMEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

[[nodiscard]] bool JMMakePrivateDirectory(const std::string& path, BSErrorRef* error)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error) {
            *error = JMMakeError(JMErrorCodeProfileUnavailable, "cannot create " + path + ": " + std::strerror(errno));
        }
        return false;
    }
    // EEXIST is also reported when a plain file has this name, so stat decides whether it really
    // is a directory.
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        if (error) {
            *error = JMMakeError(JMErrorCodeProfileUnavailable, path + " is not a directory");
        }
        return false;
    }
    // Mode 0755 & 077 leaves 055, so such a directory is cut to 0700. Only the owner may change
    // the mode, hence the user check.
    if ((info.st_mode & 077) != 0 && info.st_uid == ::getuid()) {
        ::chmod(path.c_str(), 0700);
    }
    return true;
}

// mkdir -p for the parents of the profile; those it makes are owner-only, as the profile is
// (existing ones are left as they are).
bool JMMakeParents(const std::string& path)
{
    // The search starts at 1 to skip the root slash. For /a/b/c it makes /a and /a/b; the last
    // component is left to JMMakePrivateDirectory.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string parent = path.substr(0, slash);
        if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

[[nodiscard]] bool JMTouchPrivateFile(const std::string& path, BSErrorRef* error)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) {
            *error = BSError::posix(errno, path);
        }
        return false;
    }
    ::close(fd);
    return true;
}

// Files of an older profile (or copied in) may be readable by others: close them to the user.
void JMRestrictToOwner(const std::string& path)
{
    // Keeps just the owner's bits, so 0644 becomes 0600. A missing file is left alone.
    struct stat info { };
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0
        && info.st_uid == ::getuid()) {
        ::chmod(path.c_str(), info.st_mode & 0700);
    }
}

[[nodiscard]] bool JMPrepareDatabase(const std::string& path, const JMMigrator& migrator, BSErrorRef* error)
{
    // The mode is tightened before SQLite opens the file, because the -wal and -shm files copy it.
    // The connection lasts only for the migration.
    JMRestrictToOwner(path);
    auto connection = JMDatabaseConnection::open(path, JMDatabaseConnection::OpenReadWriteCreate, error);
    return connection && migrator.migrate(*connection, error);
}

} // namespace

std::string JMHealthProfileDirectoryPath()
{
    std::string explicitPath = JMEnvironment("ZOVIDA_HEALTH_PROFILE");
    if (!explicitPath.empty()) {
        return explicitPath;
    }
    std::string dataHome = JMEnvironment("XDG_DATA_HOME");
    // The XDG specification has relative paths in this variable ignored, so they fall back to the
    // home directory as an empty value does.
    if (dataHome.empty() || dataHome.front() != '/') {
        dataHome = JMEnvironment("HOME") + "/.local/share";
    }
    return dataHome + "/Zovida";
}

JMHealthProfile::JMHealthProfile(Passkey, std::string directory)
    : _directory(std::move(directory))
{
}

std::shared_ptr<JMHealthProfile> JMHealthProfile::open(const std::string& directory, BSErrorRef* error)
{
    std::string path = directory.empty() ? JMHealthProfileDirectoryPath() : directory;
    // With a trailing slash, JMMakeParents would take the profile directory itself for a parent.
    // "/data/p//" becomes "/data/p", while "/" stays as it is.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    auto profile = std::make_shared<JMHealthProfile>(Passkey(), path);
    // Two stores of one process opening a fresh profile at once must not race the migrations
    // (other processes are kept apart by SQLite's write lock).
    static std::mutex prepareMutex;
    std::lock_guard lock(prepareMutex);
    if (!profile->_prepare(error)) {
        return nullptr;
    }
    return profile;
}

std::string JMHealthProfile::pathForFile(const std::string& name) const { return _directory + "/" + name; }

std::string JMHealthProfile::syncMessageDatabasePath() const
{
    return _directory + "/" + JMSyncDirectoryName + "/" + JMSyncMessageDatabaseFileName;
}

// Repeatable on an existing profile. The size check must precede the migrations, since opening a
// database creates a missing file and migrating fills an empty one.
bool JMHealthProfile::_prepare(BSErrorRef* error)
{
    if (!JMMakeParents(_directory) || !JMMakePrivateDirectory(_directory, error)) {
        // JMMakeParents reports no error of its own, so one is supplied here; a more precise one
        // from JMMakePrivateDirectory is kept.
        if (error && !*error) {
            *error = JMMakeError(JMErrorCodeProfileUnavailable, "cannot create the health profile at " + _directory);
        }
        return false;
    }
    if (!JMMakePrivateDirectory(pathForFile(JMJournalsDirectoryName), error)
        || !JMMakePrivateDirectory(pathForFile(JMSyncDirectoryName), error)) {
        return false;
    }
    // A health database cut to nothing beside one that holds data would be given a new, empty
    // schema and no longer belong with its partner: refuse the profile and touch neither.
    const auto sizeOf = [](const std::string& path) -> std::optional<off_t> {
        struct stat info { };
        return ::stat(path.c_str(), &info) == 0 ? std::optional<off_t>(info.st_size) : std::nullopt;
    };
    const std::string paths[2] = {unprotectedDatabasePath(), protectedDatabasePath()};
    const std::optional<off_t> sizes[2] = {sizeOf(paths[0]), sizeOf(paths[1])};
    // Checks both directions. Sizes 0 and 40960 are refused; 0 and 0 pass, and so does a missing
    // file beside one with data, because a missing size never equals 0.
    for (int empty = 0; empty < 2; ++empty) {
        const int other = 1 - empty;
        if (sizes[empty] == off_t(0) && sizes[other] && *sizes[other] > 0) {
            if (error) {
                *error = JMMakeError(JMErrorCodeNotADatabase,
                    "the health database " + paths[empty] + " is empty while " + paths[other] + " holds data");
            }
            return false;
        }
    }
    // The chain stops at the first failure, leaving databases already migrated as they are. The
    // comma with true is there because JMRestrictToOwner returns nothing.
    return JMPrepareDatabase(unprotectedDatabasePath(), JMUnprotectedDatabaseMigrator(), error)
        && JMPrepareDatabase(protectedDatabasePath(), JMProtectedDatabaseMigrator(), error)
        && JMPrepareDatabase(syncMessageDatabasePath(), JMSyncMessageDatabaseMigrator(), error)
        && JMTouchPrivateFile(pathForFile(JMHFDStoreFileName), error)
        && (JMRestrictToOwner(pathForFile(JMHFDStoreFileName)), true);
}

// The protected database is the main one and the unprotected one is attached, so a query can join
// samples to their sources. Both files use WAL, so a transaction writing to both is atomic in each
// file, but not across the two if power fails during the commit.
std::unique_ptr<JMDatabaseConnection> JMHealthProfile::openHealthConnection(bool readOnly, BSErrorRef* error) const
{
    auto connection = JMDatabaseConnection::open(protectedDatabasePath(),
        readOnly ? JMDatabaseConnection::OpenReadOnly : JMDatabaseConnection::OpenReadWrite, error);
    if (!connection) {
        return nullptr;
    }
    if (!connection->attach(unprotectedDatabasePath(), JMUnprotectedSchemaName, error)) {
        return nullptr;
    }
    return connection;
}

std::unique_ptr<JMDatabaseConnection> JMHealthProfile::openUnprotectedConnection(BSErrorRef* error) const
{
    return JMDatabaseConnection::open(unprotectedDatabasePath(), JMDatabaseConnection::OpenReadWrite, error);
}
