/*
 * Holds preference domains in one map for the whole process, keyed by name and scope. The first
 * access to a domain reads its file through domainFor() and load(); after that, reads and changes
 * work on the cached copy. A change marks the entry dirty, and BSPreferencesSynchronize() then
 * writes the whole dictionary, or reloads it when nothing is pending. The public functions that
 * use the map hold one mutex throughout, while the helpers take no lock and rely on that.
 */
#include "BSPreferences.h"

#include "BSFileManager.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Domain {
    // Setting a value does not change this: an absent domain stays absent until its first
    // successful write.
    BSPreferencesDomainState state = BSPreferencesDomainAbsent;
    BSValueDictionary values;
    bool dirty = false;
};

std::mutex& cacheMutex()
{
    // Not recursive, so a function holding it must not call another public function that locks.
    static std::mutex mutex;
    return mutex;
}

std::map<std::pair<std::string, int>, Domain>& cache()
{
    static std::map<std::pair<std::string, int>, Domain> domains;
    // A std::map keeps references valid when entries are added, so a `Domain&` lasts until the
    // cache is cleared.
    return domains;
}

std::string preferencesDirectory()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // An empty variable counts as unset.
    if (config && *config) {
        return std::string(config) + "/preferences";
    }
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/preferences";
}

// A stable identifier of this machine for current-host domains.
std::string hostIdentifier()
{
    std::ifstream machine("/etc/machine-id");
    std::string identifier;
    if (machine >> identifier && !identifier.empty()) {
        return identifier;
    }
    // Zero-filled and passed one byte short, so a cut-off name is still terminated.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) == 0 && name[0]) {
        return name;
    }
    return "localhost";
}

std::string pathFor(const std::string& domain, BSPreferencesScope scope)
{
    if (!BSPreferencesIsValidDomainName(domain)) {
        return {};
    }
    if (scope == BSPreferencesCurrentUserCurrentHost) {
        return preferencesDirectory() + "/ByHost/" + domain + "." + hostIdentifier() + ".plist";
    }
    return preferencesDirectory() + "/" + domain + ".plist";
}

void load(const std::string& domain, BSPreferencesScope scope, Domain& entry)
{
    const std::string path = pathFor(domain, scope);
    if (path.empty()) {
        entry.state = BSPreferencesDomainInvalidName;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // A failed stream need not set errno, so the file's existence is checked too. One that
        // exists but cannot be opened is unreadable, not absent, which keeps it from being
        // overwritten.
        entry.state = errno == ENOENT || !std::filesystem::exists(path) ? BSPreferencesDomainAbsent
                                                                        : BSPreferencesDomainUnreadable;
        entry.values.clear();
        return;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto value = BSValue::fromPropertyList(bytes);
    // Parsing is not enough: a property list with an array at its root is refused too.
    if (!value || !value->dictionaryPointer()) {
        entry.state = BSPreferencesDomainUnreadable;
        entry.values.clear();
        return;
    }
    entry.state = BSPreferencesDomainLoaded;
    entry.values = *value->dictionaryPointer();
}

Domain& domainFor(const std::string& domain, BSPreferencesScope scope)
{
    auto [iterator, inserted] = cache().try_emplace({domain, int(scope)});
    if (inserted) {
        load(domain, scope, iterator->second);
    }
    return iterator->second;
}

// The final chmod also narrows a folder that already existed, which creating it would leave as it
// was.
bool makePrivateDirectory(const std::filesystem::path& directory)
{
    // Every folder made on the way is owner-only too: preferences hold account data.
    return BSFileManager::defaultManager().createDirectory(directory, true, 0700)
        && ::chmod(directory.c_str(), 0700) == 0;
}

bool writeAtomically(const std::string& path, const BSData& bytes)
{
    const std::filesystem::path target(path);
    if (!makePrivateDirectory(target.parent_path())) {
        return false;
    }
    // Made beside the target because rename() replaces a file atomically only within one file
    // system.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return false;
    }
    bool ok = ::fchmod(fd, 0600) == 0;
    size_t written = 0;
    while (ok && written < bytes.size()) {
        // write() may take less than asked: if 4 of 10 bytes go out, the next round sends 6 from
        // offset 4. A result of 0 counts as failure, so the loop cannot spin.
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        written += ok ? size_t(n) : 0;
    }
    // Flushed before the rename, or a crash could leave the new name on incomplete data.
    ok = ok && ::fsync(fd) == 0;
    // close() stands first so that it runs even after a failure.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
    }
    return ok;
}

} // namespace

bool BSPreferencesIsValidDomainName(const std::string& domain)
{
    // The limit leaves room for the suffixes: 199 bytes, a dot, a 32-character machine id,
    // ".plist" and ".XXXXXX" make 245, below the usual 255 for a file name.
    return !domain.empty() && domain.size() < 200 && domain.front() != '.' && domain.find('/') == std::string::npos
        && domain.find('\0') == std::string::npos;
}

std::string BSPreferencesCopyDomainPath(const std::string& domain, BSPreferencesScope scope)
{
    return pathFor(domain, scope);
}

BSValue BSPreferencesCopyValue(const std::string& key, const std::string& domain, BSPreferencesScope scope)
{
    std::lock_guard lock(cacheMutex());
    return domainFor(domain, scope).values.get(key);
}

std::vector<std::string> BSPreferencesCopyKeyList(const std::string& domain, BSPreferencesScope scope)
{
    std::lock_guard lock(cacheMutex());
    return domainFor(domain, scope).values.keys();
}

void BSPreferencesSetValue(
    const std::string& key, const BSValue& value, const std::string& domain, BSPreferencesScope scope)
{
    std::lock_guard lock(cacheMutex());
    Domain& entry = domainFor(domain, scope);
    if (value.isNull()) {
        entry.values.remove(key);
    } else {
        entry.values.set(key, value);
    }
    entry.dirty = true;
}

void BSPreferencesSetMultiple(const BSValueDictionary& keysToSet, const std::vector<std::string>& keysToRemove,
    const std::string& domain, BSPreferencesScope scope)
{
    std::lock_guard lock(cacheMutex());
    Domain& entry = domainFor(domain, scope);
    // Removals come first, so a key in both lists ends up set.
    for (const auto& key : keysToRemove) {
        entry.values.remove(key);
    }
    for (const auto& [key, value] : keysToSet) {
        entry.values.set(key, value);
    }
    entry.dirty = true;
}

bool BSPreferencesSynchronize(const std::string& domain, BSPreferencesScope scope)
{
    std::lock_guard lock(cacheMutex());
    Domain& entry = domainFor(domain, scope);
    // Returns before any reload, so a repaired file is noticed only after
    // BSPreferencesResetCache().
    if (entry.state == BSPreferencesDomainInvalidName || entry.state == BSPreferencesDomainUnreadable) {
        return false;
    }
    if (!entry.dirty) {
        load(domain, scope, entry);
        return entry.state != BSPreferencesDomainUnreadable;
    }
    auto bytes = BSValue(entry.values).toPropertyList(BSPropertyListBinaryFormat);
    // On failure the entry stays dirty, so the values are kept and the next call tries again.
    if (!bytes || !writeAtomically(pathFor(domain, scope), *bytes)) {
        return false;
    }
    entry.dirty = false;
    entry.state = BSPreferencesDomainLoaded;
    return true;
}

BSPreferencesDomainState BSPreferencesCopyDomainState(const std::string& domain, BSPreferencesScope scope)
{
    std::lock_guard lock(cacheMutex());
    return domainFor(domain, scope).state;
}

void BSPreferencesResetCache()
{
    std::lock_guard lock(cacheMutex());
    // Changes not yet synchronized are lost.
    cache().clear();
}
