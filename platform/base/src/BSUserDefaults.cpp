/*
 * Keeps settings as a dictionary in one property list file per domain, with registered fallback
 * values held only in memory. Reads look in the stored values first and then in the registered
 * ones; a change updates memory and then rewrites the whole file. _mutex guards one instance,
 * while the identifier mutex guards the process-wide application id and the pointer to the
 * standard instance. Where both are needed, the identifier mutex is taken first, and the opposite
 * order could deadlock. Setting the id later moves the existing standard object to the new file,
 * so references to it stay valid.
 */
#include "BSUserDefaults.h"

#include "BSError.h"
#include "BSFileManager.h"
#include "BSLog.h"

#include <cerrno>

namespace fs = std::filesystem;

namespace {

const BSLog& defaultsLog()
{
    static const BSLog log("com.zovida.base", "UserDefaults");
    return log;
}

std::mutex& identifierMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& identifierStorage()
{
    static std::string identifier;
    return identifier;
}

// Stays null until standardUserDefaults() builds the instance, so setApplicationIdentifier() can
// tell whether there is anything to switch without creating it.
BSUserDefaults*& standardInstance()
{
    static BSUserDefaults* instance = nullptr;
    return instance;
}

// The caller must hold identifierMutex(). The storage is read directly because
// applicationIdentifier() would lock the same non-recursive mutex again. With no id set, the
// program's short name is used if it passes as an application id, otherwise "zovida".
std::string effectiveIdentifier()
{
    const std::string& identifier = identifierStorage();
    if (!identifier.empty()) {
        return identifier;
    }
    std::string name = program_invocation_short_name;
    return BSFileManager::isValidApplicationID(name) ? name : std::string("zovida");
}

} // namespace

void BSUserDefaults::setApplicationIdentifier(const std::string& applicationID)
{
    if (!BSFileManager::isValidApplicationID(applicationID)) {
        throw std::invalid_argument("BSUserDefaults: invalid application id \"" + applicationID + "\"");
    }
    std::lock_guard lock(identifierMutex());
    identifierStorage() = applicationID;
    if (BSUserDefaults* standard = standardInstance()) {
        standard->_switchToFile(fileForDomain(applicationID));
    }
}

std::string BSUserDefaults::applicationIdentifier()
{
    std::lock_guard lock(identifierMutex());
    return identifierStorage();
}

BSUserDefaults& BSUserDefaults::standardUserDefaults()
{
    std::lock_guard lock(identifierMutex());
    BSUserDefaults*& instance = standardInstance();
    if (!instance) {
        // Lives for the whole process, like the process's own settings.
        static BSUserDefaults standard(fileForDomain(effectiveIdentifier()), FileTag{});
        instance = &standard;
    }
    return *instance;
}

fs::path BSUserDefaults::fileForDomain(std::string_view domain)
{
    if (!BSFileManager::isValidApplicationID(domain)) {
        throw std::invalid_argument("BSUserDefaults: invalid domain \"" + std::string(domain) + "\"");
    }
    return BSFileManager::configHomeDirectory() / "zovida" / "defaults" / (std::string(domain) + ".plist");
}

BSUserDefaults::BSUserDefaults(std::string_view domain)
    : BSUserDefaults(fileForDomain(domain), FileTag{})
{
}

// FileTag selects this constructor, which takes the path as it is, over the one that checks a
// domain name. _load() can run without _mutex here because no other thread has the object yet.
BSUserDefaults::BSUserDefaults(fs::path file, FileTag)
    : _file(std::move(file))
{
    _load();
}

std::unique_ptr<BSUserDefaults> BSUserDefaults::defaultsWithFile(fs::path file)
{
    return std::unique_ptr<BSUserDefaults>(new BSUserDefaults(std::move(file), FileTag{}));
}

// Replaces the path and the stored values under one lock, so a reader never sees the old values
// paired with the new path. Registered defaults are left as they were.
void BSUserDefaults::_switchToFile(fs::path file)
{
    std::lock_guard lock(_mutex);
    _file = std::move(file);
    _load();
}

void BSUserDefaults::reload()
{
    std::lock_guard lock(_mutex);
    _load();
}

void BSUserDefaults::_load()
{
    // Starting from an empty dictionary keeps _values a dictionary on every return below, which
    // the requireDictionary() calls in the readers depend on.
    _values = BSValue::dictionary();
    BSErrorRef error;
    const auto contents = BSFileManager::defaultManager().contentsAtPath(_file, &error);
    if (!contents) {
        // A file that does not exist yet just means nothing has been saved, so it is not logged.
        if (error && error->code() != ENOENT) {
            defaultsLog().error("Error fetching user defaults from %{public}s: %{public}@", _file.string(), error);
        }
        return;
    }
    auto value = BSValue::fromPropertyList(*contents, &error);
    if (value && value->isDictionary()) {
        _values = std::move(*value);
        return;
    }
    // Keep the unreadable file for inspection rather than overwriting it with the next change.
    fs::path aside = _file;
    aside += ".corrupt";
    BSErrorRef moveError;
    if (!BSFileManager::defaultManager().moveItem(_file, aside, &moveError)) {
        defaultsLog().error("User defaults file %{public}s is not a dictionary property list; could not move it to "
                            "%{public}s: %{public}@",
            _file.string(), aside.string(), moveError);
        return;
    }
    defaultsLog().error("User defaults file %{public}s is not a dictionary property list; moved it to %{public}s",
        _file.string(), aside.string());
}

// Call with _mutex held. The values are serialized before the disk is touched, so a value that
// cannot be encoded leaves the existing file alone. The directory and file are requested with
// owner-only modes, 0700 and 0600.
bool BSUserDefaults::_store(BSErrorRef* error)
{
    const auto bytes = _values.toPropertyList(BSPropertyListXMLFormat, error);
    if (!bytes) {
        return false;
    }
    const BSFileManager& manager = BSFileManager::defaultManager();
    if (!manager.createDirectory(_file.parent_path(), true, 0700, error)) {
        return false;
    }
    return manager.writeAtomically(_file, std::span<const uint8_t>(*bytes), 0600, error);
}

// Hands back its own value, made under the lock, so the result stays usable after another thread
// changes the settings. A key found in neither layer gives a null value.
BSValue BSUserDefaults::objectForKey(std::string_view key) const
{
    std::lock_guard lock(_mutex);
    if (const BSValue* value = _values.requireDictionary().find(key)) {
        return *value;
    }
    return _registered.get(key);
}

// Storing null removes the key. True means the file was written as well; when only the write
// fails, the change still stands in memory and goes out with the next successful store.
bool BSUserDefaults::setObject(BSValue value, std::string_view key, BSErrorRef* error)
{
    std::lock_guard lock(_mutex);
    if (value.isNull()) {
        _values.remove(key);
    } else {
        // Validate first: a value that cannot be stored must not poison every later write.
        BSErrorRef invalid;
        // The one-entry dictionary puts key and value through the encoder together, and a failure
        // returns before _values is touched.
        if (!BSValue::dictionary({{std::string(key), value}}).toPropertyList(BSPropertyListBinaryFormat, &invalid)) {
            if (error) {
                *error = invalid;
            }
            return false;
        }
        _values.set(key, std::move(value));
    }
    BSErrorRef failure;
    if (!_store(&failure)) {
        defaultsLog().error("Could not write user defaults %{public}s: %{public}@", _file.string(), failure);
        if (error) {
            *error = failure;
        }
        return false;
    }
    return true;
}

// Once the stored value is gone, a registered default for the same key shows through again.
bool BSUserDefaults::removeObjectForKey(std::string_view key, BSErrorRef* error)
{
    return setObject(BSValue(), key, error);
}

// Tries the value as a bool, then as a whole number, then as one of six exact strings. A stored 2
// counts as true; 0.5 is not whole and "yes" in lower case does not match, so both give
// defaultValue.
bool BSUserDefaults::boolForKey(std::string_view key, bool defaultValue) const
{
    const BSValue value = objectForKey(key);
    if (const auto flag = value.asBool()) {
        return *flag;
    }
    // Numbers and "YES"/"true" strings written by hand or by older tools still count.
    if (const auto number = value.asInt64()) {
        return *number != 0;
    }
    if (const std::string* text = value.stringPointer()) {
        if (*text == "YES" || *text == "true" || *text == "1") {
            return true;
        }
        if (*text == "NO" || *text == "false" || *text == "0") {
            return false;
        }
    }
    return defaultValue;
}

int64_t BSUserDefaults::integerForKey(std::string_view key, int64_t defaultValue) const
{
    return objectForKey(key).int64Value(defaultValue);
}

double BSUserDefaults::doubleForKey(std::string_view key, double defaultValue) const
{
    return objectForKey(key).doubleValue(defaultValue);
}

std::optional<std::string> BSUserDefaults::stringForKey(std::string_view key) const
{
    return objectForKey(key).asString();
}

std::string BSUserDefaults::stringForKey(std::string_view key, std::string_view defaultValue) const
{
    return objectForKey(key).stringValue(defaultValue);
}

// Merges key by key: a later registration replaces an earlier one for the same key and leaves the
// others in place. Nothing reaches the file, because _store() serializes only _values. An argument
// that is not a dictionary is ignored.
void BSUserDefaults::registerDefaults(const BSValue& defaults)
{
    const BSValue::Dictionary* dictionary = defaults.dictionaryPointer();
    if (!dictionary) {
        return;
    }
    std::lock_guard lock(_mutex);
    for (const auto& [key, value] : *dictionary) {
        _registered.set(key, value);
    }
}

// Lays the stored values over a copy of the registered ones. With a = 1 and b = 2 registered and b
// = 3 stored, the result holds a = 1 and b = 3.
BSValue BSUserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(_mutex);
    BSValue merged = _registered;
    for (const auto& [key, value] : _values.requireDictionary()) {
        merged.set(key, value);
    }
    return merged;
}
