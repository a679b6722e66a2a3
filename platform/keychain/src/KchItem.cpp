/*
 * Stores passwords, keys and certificates as rows of a SQLite database, with passwords and private
 * keys encrypted by AES-256-GCM under a key kept in a separate file. Each public item function
 * calls a static worker that takes the store's mutex, opens the store if needed and works while
 * holding the lock. Queries become a WHERE clause plus bindings; matching rows are read into Row,
 * and values are decrypted only when a result or an update needs them. Adds and updates check for
 * duplicates and write inside one transaction. KchStore holds the shared configuration, lock-state
 * provider, database handle and device key.
 */
#include "KchItem.h"

#include "BSFileManager.h"
#include "KchCertificate.h"
#include "KchKey.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kDeviceKeyLength = 32;
// A sealed value is nonce, ciphertext, tag, so it is 28 bytes longer than its plain text: 20 bytes
// become 48.
constexpr size_t kNonceLength = 12;
constexpr size_t kTagLength = 16;
constexpr size_t kUUIDLength = 16;
// Marks a persistent reference; the item's uuid follows, giving 20 bytes in all.
constexpr char kPersistentRefMagic[4] = {'K', 'C', 'H', 'R'};

// Attributes kept in columns of their own and matched by equality.
const std::vector<std::string> kTextAttributes = {kKchAttrKeyClass, kKchAttrAccessGroup, kKchAttrAccessible,
    kKchAttrLabel, kKchAttrAccount, kKchAttrService, kKchAttrDescription};

// The accessibility values that applyAttributes accepts. readableNow treats a value it does not
// test for as readable, so a new class needs a look in both places.
const std::set<std::string> kAccessibilityClasses = {kKchAttrAccessibleWhenUnlocked, kKchAttrAccessibleAfterFirstUnlock,
    kKchAttrAccessibleAlways, kKchAttrAccessibleWhenUnlockedThisDeviceOnly,
    kKchAttrAccessibleAfterFirstUnlockThisDeviceOnly, kKchAttrAccessibleAlwaysThisDeviceOnly};

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

KchConfiguration defaultConfiguration()
{
    KchConfiguration configuration;
    configuration.directory = environment("ZOVIDA_KEYCHAIN_DIR");
    if (configuration.directory.empty()) {
        std::string data = environment("XDG_DATA_HOME");
        if (data.empty()) {
            data = environment("HOME") + "/.local/share";
        }
        configuration.directory = data + "/zovida/keychain";
    }
    const std::string groups = environment("ZOVIDA_KEYCHAIN_ACCESS_GROUPS");
    size_t start = 0;
    // Empty names are dropped: "a::b:" gives a and b. start may equal the length after a trailing
    // colon, where substr still returns an empty string.
    while (start <= groups.size() && !groups.empty()) {
        const size_t end = groups.find(':', start);
        const std::string group = groups.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!group.empty()) {
            configuration.accessGroups.push_back(group);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return configuration;
}

// One item as it is in the table. value is sealed when encrypted is set, text holds only the
// columns that are not NULL, and uuid stays the same through updates because persistent references
// contain it.
struct Row {
    int64_t id = 0;
    KchData uuid;
    std::string itemClass;
    std::map<std::string, std::string> text;
    bool permanent = true;
    KchData digest;
    KchData value;
    bool encrypted = false;
};

// The one process-wide store. Methods that touch the database or the device key do not lock by
// themselves, apart from configure(); the item functions hold mutex for the whole operation.
class KchStore final {
public:
    static KchStore& shared()
    {
        static KchStore store;
        return store;
    }

    std::recursive_mutex mutex;

    void configure(const KchConfiguration& configuration)
    {
        std::lock_guard lock(mutex);
        // Closing drops the old handle and device key, so the next open() uses the new directory.
        close();
        _configuration = configuration;
    }

    KchConfiguration configuration()
    {
        std::lock_guard lock(mutex);
        return effectiveConfiguration();
    }

    void setLockStateProvider(std::function<KchLockState()> provider)
    {
        std::lock_guard lock(mutex);
        _lockState = std::move(provider);
    }

    KchLockState lockState() { return _lockState ? _lockState() : KchLockState{}; }

    // Opens the database and device key on first use.
    KchStatus open()
    {
        // A non-null handle stands for a fully opened store, so the key is loaded before the
        // database, and failures after sqlite3_open_v2 must call close() to reset the handle.
        if (_database) {
            return errKchSuccess;
        }
        const KchConfiguration configuration = effectiveConfiguration();
        // Every folder made on the way is owner-only too.
        if (!BSFileManager::defaultManager().createDirectory(configuration.directory, true, 0700)
            || ::chmod(configuration.directory.c_str(), 0700) != 0) {
            return errKchIO;
        }
        if (KchStatus status = loadDeviceKey(configuration.directory + "/device.key"); status != errKchSuccess) {
            return status;
        }
        const std::string path = configuration.directory + "/keychain.sqlite";
        // SQLite creates the file itself, so the owner-only mode has to come from the umask. The
        // umask belongs to the whole process and is restored straight after.
        const mode_t previous = ::umask(077);
        const int rc = sqlite3_open_v2(
            path.c_str(), &_database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
        ::umask(previous);
        if (rc != SQLITE_OK) {
            // sqlite3_open_v2 can return a handle even when it fails; close() releases it and
            // wipes the key.
            close();
            return errKchIO;
        }
        ::chmod(path.c_str(), 0600);
        sqlite3_busy_timeout(_database, 5000);
        // IF NOT EXISTS lets this run on each opening, but it also means an existing table is not
        // changed by editing the text. The attribute column names must equal the attribute
        // strings, since selectionForQuery puts those strings into SQL.
        const char* schema
            = "PRAGMA journal_mode=WAL;"
              "CREATE TABLE IF NOT EXISTS items ("
              " id INTEGER PRIMARY KEY, uuid BLOB NOT NULL UNIQUE, class TEXT NOT NULL,"
              " kcls TEXT, agrp TEXT NOT NULL, pdmn TEXT NOT NULL, labl TEXT, acct TEXT, svce TEXT, \"desc\" TEXT,"
              " perm INTEGER NOT NULL DEFAULT 1, digest BLOB, value BLOB, encrypted INTEGER NOT NULL,"
              " cdat REAL NOT NULL, mdat REAL NOT NULL);"
              "CREATE INDEX IF NOT EXISTS items_class ON items(class, agrp);";
        if (sqlite3_exec(_database, schema, nullptr, nullptr, nullptr) != SQLITE_OK) {
            close();
            return errKchIO;
        }
        return errKchSuccess;
    }

    // There is a first group even when none is configured, which itemAdd relies on for its
    // default.
    std::vector<std::string> accessGroups()
    {
        auto groups = effectiveConfiguration().accessGroups;
        if (groups.empty()) {
            groups.push_back("zovida.default");
        }
        return groups;
    }

    // Encrypts under the device key with a new random nonce for each call, since GCM must not see
    // one nonce twice under the same key. The uuid and class are authenticated but not stored in
    // the result, so open() must be given the same pair.
    std::optional<KchData> seal(const KchData& plain, const KchData& uuid, const std::string& itemClass)
    {
        KchData out(kNonceLength);
        if (RAND_bytes(out.data(), int(kNonceLength)) != 1) {
            return std::nullopt;
        }
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        int length = 0;
        bool ok = EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, _deviceKey.data(), out.data()) == 1;
        const KchData aad = associatedData(uuid, itemClass);
        ok = ok && EVP_EncryptUpdate(context, nullptr, &length, aad.data(), int(aad.size())) == 1;
        // The resize may move the buffer. The cipher context already has its copy of the nonce,
        // and the pointers below are taken afresh.
        out.resize(kNonceLength + plain.size() + kTagLength);
        ok = ok && EVP_EncryptUpdate(context, out.data() + kNonceLength, &length, plain.data(), int(plain.size())) == 1;
        int finalLength = 0;
        ok = ok && EVP_EncryptFinal_ex(context, out.data() + kNonceLength + length, &finalLength) == 1;
        ok = ok
            && EVP_CIPHER_CTX_ctrl(
                   context, EVP_CTRL_GCM_GET_TAG, int(kTagLength), out.data() + kNonceLength + plain.size())
                == 1;
        EVP_CIPHER_CTX_free(context);
        if (!ok) {
            return std::nullopt;
        }
        return out;
    }

    // Reverses seal(). Gives nothing when the input is too short, was altered, was sealed under
    // another device key, or is presented with a different uuid or class.
    std::optional<KchData> open(const KchData& sealed, const KchData& uuid, const std::string& itemClass)
    {
        // 28 bytes is the smallest sealed value, and the check keeps the subtraction below from
        // wrapping.
        if (sealed.size() < kNonceLength + kTagLength) {
            return std::nullopt;
        }
        const size_t cipherLength = sealed.size() - kNonceLength - kTagLength;
        KchData plain(cipherLength);
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        int length = 0;
        bool ok = EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr, _deviceKey.data(), sealed.data()) == 1;
        const KchData aad = associatedData(uuid, itemClass);
        ok = ok && EVP_DecryptUpdate(context, nullptr, &length, aad.data(), int(aad.size())) == 1;
        ok = ok
            && EVP_DecryptUpdate(context, plain.data(), &length, sealed.data() + kNonceLength, int(cipherLength)) == 1;
        KchData tag(sealed.end() - kTagLength, sealed.end());
        ok = ok && EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, int(kTagLength), tag.data()) == 1;
        int finalLength = 0;
        // The tag is compared here, so the bytes in plain are unverified until this succeeds.
        ok = ok && EVP_DecryptFinal_ex(context, plain.data() + length, &finalLength) == 1;
        EVP_CIPHER_CTX_free(context);
        if (!ok) {
            OPENSSL_cleanse(plain.data(), plain.size());
            return std::nullopt;
        }
        return plain;
    }

    sqlite3* database() { return _database; }

private:
    // Reads the environment once and keeps the answer until configure() replaces it, so later
    // changes to the variables have no effect.
    KchConfiguration effectiveConfiguration()
    {
        if (!_configuration) {
            _configuration = defaultConfiguration();
        }
        return *_configuration;
    }

    // Ties a sealed value to its row: copied into another item's row, it no longer decrypts,
    // because the uuid differs. The uuid has a fixed length, so uuid and class join without
    // ambiguity.
    static KchData associatedData(const KchData& uuid, const std::string& itemClass)
    {
        KchData aad = uuid;
        aad.insert(aad.end(), itemClass.begin(), itemClass.end());
        return aad;
    }

    // Reads the device key, creating it if the file is missing. A new key is generated only for
    // ENOENT; any other failure to open is reported, so an unreadable key is not replaced and
    // existing secrets are not orphaned.
    KchStatus loadDeviceKey(const std::string& path)
    {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 && errno == ENOENT) {
            KchData key(kDeviceKeyLength);
            if (RAND_bytes(key.data(), int(kDeviceKeyLength)) != 1) {
                return errKchInternal;
            }
            // Written under a temporary name and linked into place, so that two processes
            // starting at once end up with one key.
            const std::string temporary = path + ".tmp." + std::to_string(::getpid());
            int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (out < 0) {
                return errKchIO;
            }
            // Synced before it is linked, so that the final name is given only to a key that is
            // fully on disk.
            const bool written = ::write(out, key.data(), key.size()) == ssize_t(key.size()) && ::fsync(out) == 0;
            ::close(out);
            OPENSSL_cleanse(key.data(), key.size());
            if (written) {
                (void)::link(temporary.c_str(), path.c_str());
            }
            ::unlink(temporary.c_str());
            // link() fails when another process got there first, and that is ignored: whichever
            // key now has the final name is read back and used. The key generated here was already
            // wiped.
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        }
        if (fd < 0) {
            return errKchIO;
        }
        struct stat info { };
        _deviceKey.assign(kDeviceKeyLength, 0);
        // The file must belong to this user, give no access to group or others, and yield all 32
        // bytes. Mode 0640 fails because 0640 & 077 is 040.
        const bool ok = ::fstat(fd, &info) == 0 && info.st_uid == ::getuid() && (info.st_mode & 077) == 0
            && ::read(fd, _deviceKey.data(), kDeviceKeyLength) == ssize_t(kDeviceKeyLength);
        ::close(fd);
        return ok ? errKchSuccess : errKchIO;
    }

    void close()
    {
        if (_database) {
            sqlite3_close_v2(_database);
            _database = nullptr;
        }
        if (!_deviceKey.empty()) {
            OPENSSL_cleanse(_deviceKey.data(), _deviceKey.size());
            _deviceKey.clear();
        }
    }

    std::optional<KchConfiguration> _configuration;
    std::function<KchLockState()> _lockState;
    sqlite3* _database = nullptr;
    KchData _deviceKey;
};

double now()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count() - 978307200.0;
}

KchData persistentRefForUUID(const KchData& uuid)
{
    KchData out(std::begin(kPersistentRefMagic), std::end(kPersistentRefMagic));
    out.insert(out.end(), uuid.begin(), uuid.end());
    return out;
}

// Accepts only data of exactly 20 bytes that starts with the marker, so a value of another kind is
// refused before it reaches a query.
std::optional<KchData> uuidFromPersistentRef(const KchValue& value)
{
    const KchData* data = value.dataValue();
    if (!data || data->size() != sizeof(kPersistentRefMagic) + kUUIDLength
        || !std::equal(std::begin(kPersistentRefMagic), std::end(kPersistentRefMagic), data->begin())) {
        return std::nullopt;
    }
    return KchData(data->begin() + sizeof(kPersistentRefMagic), data->end());
}

const std::string* textOf(const KchDictionary& dictionary, const char* key)
{
    auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : found->second.stringValue();
}

bool flagOf(const KchDictionary& dictionary, const char* key)
{
    auto found = dictionary.find(key);
    if (found == dictionary.end()) {
        return false;
    }
    if (const bool* flag = found->second.boolValue()) {
        return *flag;
    }
    if (const int64_t* number = found->second.integerValue()) {
        return *number != 0;
    }
    return false;
}

bool isValidClass(const std::string& itemClass)
{
    return itemClass == kKchClassKey || itemClass == kKchClassCertificate || itemClass == kKchClassGenericPassword;
}

// The digest that identifies an item's value for matching by value.
std::optional<KchData> digestOfValue(const KchValue& value)
{
    // The digest is over the public half, so a private key and its public key share one digest.
    // Queries by reference and duplicate checks therefore compare the key class as well.
    if (auto key = value.keyValue()) {
        return KchSHA256(key->publicKeyDER());
    }
    if (auto certificate = value.certificateValue()) {
        return KchSHA256(certificate->data());
    }
    return std::nullopt;
}

// A WHERE condition and its values. Each ? in sql needs one entry in bindings, in the same order.
struct Selection {
    std::string sql;
    std::vector<std::variant<std::string, KchData>> bindings;
};

// first is the number of the first placeholder to fill, so a caller can bind earlier ones by hand,
// as isDuplicate does. SQLITE_TRANSIENT makes SQLite copy the data, so the bindings may go away
// before the statement runs.
void bindAll(sqlite3_stmt* statement, const std::vector<std::variant<std::string, KchData>>& bindings, int first = 1)
{
    int index = first;
    for (const auto& binding : bindings) {
        if (auto text = std::get_if<std::string>(&binding)) {
            sqlite3_bind_text(statement, index, text->c_str(), int(text->size()), SQLITE_TRANSIENT);
        } else {
            const KchData& data = std::get<KchData>(binding);
            sqlite3_bind_blob(statement, index, data.data(), int(data.size()), SQLITE_TRANSIENT);
        }
        ++index;
    }
}

// Builds the WHERE clause of a query; false when the query can match nothing or is malformed.
KchStatus selectionForQuery(const KchDictionary& query, Selection& selection, bool requireClass)
{
    // Malformed queries give errKchParam and queries that cannot match give errKchItemNotFound,
    // before any SQL runs. Column names come from fixed strings and values are passed as bindings,
    // so caller text does not become part of the SQL. On failure, selection may hold leftover
    // bindings and must not be used.
    auto& store = KchStore::shared();
    const std::string* itemClass = textOf(query, kKchClass);
    if (requireClass && (!itemClass || !isValidClass(*itemClass))) {
        return errKchParam;
    }
    std::string where = "1";
    if (itemClass) {
        where += " AND class = ?";
        selection.bindings.emplace_back(*itemClass);
    }
    // Only the access groups this process holds.
    const auto groups = store.accessGroups();
    if (const std::string* group = textOf(query, kKchAttrAccessGroup)) {
        // A group outside the process's own is reported as not found, unlike itemAdd and
        // itemUpdate, which answer errKchMissingEntitlement through applyAttributes.
        if (std::find(groups.begin(), groups.end(), *group) == groups.end()) {
            return errKchItemNotFound;
        }
    }
    where += " AND agrp IN (";
    for (size_t i = 0; i < groups.size(); ++i) {
        where += i ? ",?" : "?";
        selection.bindings.emplace_back(groups[i]);
    }
    where += ")";
    for (const std::string& attribute : kTextAttributes) {
        if (const std::string* value = textOf(query, attribute.c_str())) {
            where += " AND \"" + attribute + "\" = ?";
            selection.bindings.emplace_back(*value);
        }
    }
    if (auto value = query.find(kKchValueRef); value != query.end()) {
        auto digest = digestOfValue(value->second);
        if (!digest) {
            return errKchParam;
        }
        where += " AND digest = ?";
        selection.bindings.emplace_back(*digest);
        // Without this, asking for a private key by reference would also match a stored public
        // half with the same digest. An explicit key class in the query takes precedence.
        if (auto key = value->second.keyValue(); key && !query.count(kKchAttrKeyClass)) {
            where += " AND kcls = ?";
            selection.bindings.emplace_back(
                std::string(key->isPrivate() ? kKchAttrKeyClassPrivate : kKchAttrKeyClassPublic));
        }
    }
    if (auto reference = query.find(kKchValuePersistentRef); reference != query.end()) {
        auto uuid = uuidFromPersistentRef(reference->second);
        if (!uuid) {
            return errKchItemNotFound;
        }
        where += " AND uuid = ?";
        selection.bindings.emplace_back(*uuid);
    }
    // Entries that are not persistent references are skipped. With none left the query ends here
    // as not found, since an empty IN list would match nothing.
    if (auto list = query.find(kKchMatchItemList); list != query.end()) {
        const KchArray* items = list->second.arrayValue();
        if (!items) {
            return errKchParam;
        }
        where += " AND uuid IN (";
        bool any = false;
        for (const KchValue& item : *items) {
            if (auto uuid = uuidFromPersistentRef(item)) {
                where += any ? ",?" : "?";
                selection.bindings.emplace_back(*uuid);
                any = true;
            }
        }
        if (!any) {
            return errKchItemNotFound;
        }
        where += ")";
    }
    // A query with only a class and two held groups becomes "1 AND class = ? AND agrp IN (?,?)"
    // with three bindings.
    selection.sql = where;
    return errKchSuccess;
}

std::string columnText(sqlite3_stmt* statement, int column)
{
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text ? reinterpret_cast<const char*>(text) : "";
}

KchData columnBlob(sqlite3_stmt* statement, int column)
{
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement, column));
    return bytes ? KchData(bytes, bytes + sqlite3_column_bytes(statement, column)) : KchData();
}

// Rows arrive in order of id, so with limit 1 the query answers with the lowest id. A limit of 0
// means no limit. Values stay sealed here.
KchStatus selectRows(const KchDictionary& query, bool requireClass, std::vector<Row>& rows, int limit)
{
    Selection selection;
    if (KchStatus status = selectionForQuery(query, selection, requireClass); status != errKchSuccess) {
        return status;
    }
    std::string sql
        = "SELECT id, uuid, class, kcls, agrp, pdmn, labl, acct, svce, \"desc\", perm, digest, value, encrypted"
          " FROM items WHERE "
        + selection.sql + " ORDER BY id";
    if (limit > 0) {
        sql += " LIMIT " + std::to_string(limit);
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(KchStore::shared().database(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        return errKchIO;
    }
    bindAll(statement, selection.bindings);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        Row row;
        row.id = sqlite3_column_int64(statement, 0);
        row.uuid = columnBlob(statement, 1);
        row.itemClass = columnText(statement, 2);
        const char* names[] = {kKchAttrKeyClass, kKchAttrAccessGroup, kKchAttrAccessible, kKchAttrLabel,
            kKchAttrAccount, kKchAttrService, kKchAttrDescription};
        for (int i = 0; i < 7; ++i) {
            // NULL columns are left out of text, so a missing attribute stays distinct from an
            // empty one when the row is returned or written back.
            if (sqlite3_column_type(statement, 3 + i) != SQLITE_NULL) {
                row.text[names[i]] = columnText(statement, 3 + i);
            }
        }
        row.permanent = sqlite3_column_int(statement, 10) != 0;
        row.digest = columnBlob(statement, 11);
        row.value = columnBlob(statement, 12);
        row.encrypted = sqlite3_column_int(statement, 13) != 0;
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    // A loop that ends in anything but SQLITE_DONE stopped early, so the rows gathered so far are
    // reported as an error, not as a full answer.
    return rc == SQLITE_DONE ? errKchSuccess : errKchIO;
}

// Applies the accessibility class to the current lock state. Each ThisDeviceOnly variant is
// treated like its plain counterpart, and the Always classes reach the final return.
bool readableNow(const std::string& accessibility)
{
    const KchLockState state = KchStore::shared().lockState();
    if (accessibility == kKchAttrAccessibleWhenUnlocked
        || accessibility == kKchAttrAccessibleWhenUnlockedThisDeviceOnly) {
        return state.unlocked;
    }
    if (accessibility == kKchAttrAccessibleAfterFirstUnlock
        || accessibility == kKchAttrAccessibleAfterFirstUnlockThisDeviceOnly) {
        return state.unlockedSinceBoot;
    }
    return true;
}

// The item's value in clear, checking the lock state for secrets.
KchStatus plainValue(const Row& row, KchData& plain)
{
    // Public keys and certificates are stored in clear and can be read in any lock state.
    if (!row.encrypted) {
        plain = row.value;
        return errKchSuccess;
    }
    auto accessible = row.text.find(kKchAttrAccessible);
    if (!readableNow(accessible == row.text.end() ? "" : accessible->second)) {
        return errKchInteractionNotAllowed;
    }
    auto opened = KchStore::shared().open(row.value, row.uuid, row.itemClass);
    if (!opened) {
        return errKchDecode;
    }
    plain = std::move(*opened);
    return errKchSuccess;
}

// Turns the stored bytes into the object for the item's class: a certificate, a key built for the
// half that the key class names, or plain data for a password. Bytes that no longer parse give
// errKchDecode.
KchStatus valueObject(const Row& row, KchValue& out)
{
    KchData plain;
    if (KchStatus status = plainValue(row, plain); status != errKchSuccess) {
        return status;
    }
    if (row.itemClass == kKchClassCertificate) {
        auto certificate = KchCertificate::createWithData(plain);
        if (!certificate) {
            return errKchDecode;
        }
        out = KchValue(certificate);
    } else if (row.itemClass == kKchClassKey) {
        auto keyClass = row.text.find(kKchAttrKeyClass);
        const bool isPrivate = keyClass != row.text.end() && keyClass->second == kKchAttrKeyClassPrivate;
        auto key = KchKey::createFromDER(plain, isPrivate ? KchKey::Private : KchKey::Public);
        OPENSSL_cleanse(plain.data(), plain.size());
        if (!key) {
            return errKchDecode;
        }
        out = KchValue(key);
    } else {
        out = KchValue(std::move(plain));
    }
    return errKchSuccess;
}

// Decrypts only for kKchReturnRef and kKchReturnData, so attributes and persistent references can
// be returned in any lock state. With no return flag set, out is left untouched and the call still
// succeeds, which serves as an existence check.
KchStatus resultForRow(const Row& row, const KchDictionary& query, KchValue& out)
{
    const bool wantRef = flagOf(query, kKchReturnRef);
    const bool wantData = flagOf(query, kKchReturnData);
    const bool wantPersistent = flagOf(query, kKchReturnPersistentRef);
    const bool wantAttributes = flagOf(query, kKchReturnAttributes);
    const int wanted = int(wantRef) + int(wantData) + int(wantPersistent) + int(wantAttributes);
    KchDictionary dictionary;
    if (wantAttributes) {
        dictionary[kKchClass] = row.itemClass;
        for (const auto& [name, value] : row.text) {
            dictionary[name] = value;
        }
        dictionary[kKchAttrIsPermanent] = row.permanent;
    }
    if (wantPersistent) {
        dictionary[kKchValuePersistentRef] = persistentRefForUUID(row.uuid);
    }
    if (wantRef) {
        KchValue object;
        if (KchStatus status = valueObject(row, object); status != errKchSuccess) {
            return status;
        }
        dictionary[kKchValueRef] = object;
    }
    if (wantData) {
        KchData plain;
        if (KchStatus status = plainValue(row, plain); status != errKchSuccess) {
            return status;
        }
        dictionary[kKchValueData] = std::move(plain);
    }
    // One flag returns the bare value, several return a dictionary. Attributes asked for alone are
    // the exception, since they already are a dictionary: begin()->second would be just one of
    // them and is replaced.
    if (wanted == 1) {
        out = dictionary.begin()->second;
        if (wantAttributes) {
            out = KchValue(std::move(dictionary));
        }
    } else if (wanted > 1) {
        out = KchValue(std::move(dictionary));
    }
    return errKchSuccess;
}

KchStatus checkGroupAllowed(const std::string& group)
{
    const auto groups = KchStore::shared().accessGroups();
    return std::find(groups.begin(), groups.end(), group) == groups.end() ? errKchMissingEntitlement : errKchSuccess;
}

// Whether another item already has the identity that `row` would have.
bool isDuplicate(const Row& row, int64_t exceptId)
{
    // A password is identified by group, account and service; a certificate by group and digest; a
    // key by group, digest and key class. Labels and descriptions do not count, so two passwords
    // that differ only in label are duplicates. exceptId leaves out the row being updated; itemAdd
    // passes -1 because its row has no id yet.
    std::string sql = "SELECT count(*) FROM items WHERE class = ? AND agrp = ? AND id != ?";
    std::vector<std::variant<std::string, KchData>> bindings = {row.itemClass, row.text.at(kKchAttrAccessGroup)};
    auto text = [&](const char* name) {
        auto found = row.text.find(name);
        return found == row.text.end() ? std::string() : found->second;
    };
    if (row.itemClass == kKchClassGenericPassword) {
        sql += " AND ifnull(acct,'') = ? AND ifnull(svce,'') = ?";
        bindings.emplace_back(text(kKchAttrAccount));
        bindings.emplace_back(text(kKchAttrService));
    } else {
        sql += " AND digest = ?";
        bindings.emplace_back(row.digest);
        if (row.itemClass == kKchClassKey) {
            sql += " AND ifnull(kcls,'') = ?";
            bindings.emplace_back(text(kKchAttrKeyClass));
        }
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(KchStore::shared().database(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        return false;
    }
    // Placeholders 1 and 2 are bound by hand because the integer id at 3 does not fit the binding
    // list; the remaining values start at 4.
    sqlite3_bind_text(statement, 1, row.itemClass.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, row.text.at(kKchAttrAccessGroup).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement, 3, exceptId);
    std::vector<std::variant<std::string, KchData>> rest(bindings.begin() + 2, bindings.end());
    bindAll(statement, rest, 4);
    const bool duplicate = sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int64(statement, 0) > 0;
    sqlite3_finalize(statement);
    return duplicate;
}

// Seals passwords and private keys and stores other values as they are, then inserts or updates
// the row. Callers run it inside a transaction after isDuplicate. row is changed as well: value,
// encrypted and, for an insert, id end up as stored, so itemAdd can build its result from the same
// row.
KchStatus writeRow(Row& row, const KchData& plain, bool insert)
{
    auto& store = KchStore::shared();
    const bool secret = row.itemClass == kKchClassGenericPassword
        || (row.itemClass == kKchClassKey && row.text[kKchAttrKeyClass] == kKchAttrKeyClassPrivate);
    if (secret) {
        auto sealed = store.seal(plain, row.uuid, row.itemClass);
        if (!sealed) {
            return errKchInternal;
        }
        row.value = std::move(*sealed);
    } else {
        row.value = plain;
    }
    row.encrypted = secret;
    // Both statements share parameters 1 to 14, so one set of bindings serves them. An insert uses
    // ?14 for both cdat and mdat; an update sets only mdat and so keeps the first time in cdat.
    // ?15 exists only in the update.
    const char* sql = insert
        ? "INSERT INTO items (uuid, class, kcls, agrp, pdmn, labl, acct, svce, \"desc\", perm, digest, value, "
          "encrypted, cdat, mdat)"
          " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?14)"
        : "UPDATE items SET uuid = ?1, class = ?2, kcls = ?3, agrp = ?4, pdmn = ?5, labl = ?6, acct = ?7, svce = ?8,"
          " \"desc\" = ?9, perm = ?10, digest = ?11, value = ?12, encrypted = ?13, mdat = ?14 WHERE id = ?15";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(store.database(), sql, -1, &statement, nullptr) != SQLITE_OK) {
        return errKchIO;
    }
    sqlite3_bind_blob(statement, 1, row.uuid.data(), int(row.uuid.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, row.itemClass.c_str(), -1, SQLITE_TRANSIENT);
    const char* names[] = {kKchAttrKeyClass, kKchAttrAccessGroup, kKchAttrAccessible, kKchAttrLabel, kKchAttrAccount,
        kKchAttrService, kKchAttrDescription};
    for (int i = 0; i < 7; ++i) {
        auto found = row.text.find(names[i]);
        if (found == row.text.end()) {
            sqlite3_bind_null(statement, 3 + i);
        } else {
            sqlite3_bind_text(statement, 3 + i, found->second.c_str(), -1, SQLITE_TRANSIENT);
        }
    }
    sqlite3_bind_int(statement, 10, row.permanent ? 1 : 0);
    if (row.digest.empty()) {
        sqlite3_bind_null(statement, 11);
    } else {
        sqlite3_bind_blob(statement, 11, row.digest.data(), int(row.digest.size()), SQLITE_TRANSIENT);
    }
    sqlite3_bind_blob(statement, 12, row.value.data(), int(row.value.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(statement, 13, row.encrypted ? 1 : 0);
    sqlite3_bind_double(statement, 14, now());
    if (!insert) {
        sqlite3_bind_int64(statement, 15, row.id);
    }
    const int rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) {
        return rc == SQLITE_CONSTRAINT ? errKchDuplicateItem : errKchIO;
    }
    if (insert) {
        row.id = sqlite3_last_insert_rowid(store.database());
    }
    return errKchSuccess;
}

// Applies the updatable attributes of `attributes` to `row`.
KchStatus applyAttributes(Row& row, const KchDictionary& attributes)
{
    // Stops at the first bad attribute, so row may be half changed on failure; callers then drop
    // it. Apart from the permanent flag, entries outside the list, such as the class, are ignored.
    for (const std::string& name : kTextAttributes) {
        auto found = attributes.find(name);
        if (found == attributes.end()) {
            continue;
        }
        const std::string* text = found->second.stringValue();
        if (!text) {
            return errKchParam;
        }
        if (name == kKchAttrAccessGroup) {
            if (KchStatus status = checkGroupAllowed(*text); status != errKchSuccess) {
                return status;
            }
        }
        if (name == kKchAttrAccessible && !kAccessibilityClasses.count(*text)) {
            return errKchParam;
        }
        row.text[name] = *text;
    }
    if (attributes.count(kKchAttrIsPermanent)) {
        row.permanent = flagOf(attributes, kKchAttrIsPermanent);
    }
    return errKchSuccess;
}

// A scope guard for a write transaction. Leaving the scope without calling commit(), as the early
// returns in itemAdd and itemUpdate do, rolls the work back.
struct Transaction {
    explicit Transaction(sqlite3* database)
        : _database(database)
    {
        // IMMEDIATE takes the write lock at once instead of at the first write. Otherwise two
        // processes could both pass isDuplicate before either wrote. active() is false when the
        // lock could not be had.
        _active = sqlite3_exec(_database, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~Transaction()
    {
        if (_active) {
            sqlite3_exec(_database, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    bool commit()
    {
        _active = false;
        return sqlite3_exec(_database, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    bool active() const { return _active; }

private:
    sqlite3* _database;
    bool _active = false;
};

} // namespace

void KchConfigure(const KchConfiguration& configuration) { KchStore::shared().configure(configuration); }

KchConfiguration KchCurrentConfiguration() { return KchStore::shared().configuration(); }

void KchSetLockStateProvider(std::function<KchLockState()> provider)
{
    KchStore::shared().setLockStateProvider(std::move(provider));
}

// Without kKchMatchLimitAll the answer is the one row with the lowest id; with it, an array even
// for a single match. result may be null, in which case the lookup, lock check and decoding still
// run as the query asks.
static KchStatus itemCopyMatching(const KchDictionary& query, KchValue* result)
{
    auto& store = KchStore::shared();
    std::lock_guard lock(store.mutex);
    if (KchStatus status = store.open(); status != errKchSuccess) {
        return status;
    }
    const std::string* limit = textOf(query, kKchMatchLimit);
    const bool all = limit && *limit == kKchMatchLimitAll;
    std::vector<Row> rows;
    if (KchStatus status = selectRows(query, true, rows, all ? 0 : 1); status != errKchSuccess) {
        return status;
    }
    if (rows.empty()) {
        return errKchItemNotFound;
    }
    if (!all) {
        KchValue value;
        if (KchStatus status = resultForRow(rows.front(), query, value); status != errKchSuccess) {
            return status;
        }
        if (result) {
            *result = std::move(value);
        }
        return errKchSuccess;
    }
    KchArray values;
    for (const Row& row : rows) {
        KchValue value;
        // One row that cannot be read, for instance because of the lock state, ends the whole
        // query with that status and no partial array.
        if (KchStatus status = resultForRow(row, query, value); status != errKchSuccess) {
            return status;
        }
        values.push_back(std::move(value));
    }
    if (result) {
        *result = KchValue(std::move(values));
    }
    return errKchSuccess;
}

// Checks the input and builds the row first, then opens the transaction just for the duplicate
// check and the write, so the write lock is not held while keys are encoded and hashed.
static KchStatus itemAdd(const KchDictionary& attributes, KchValue* result)
{
    auto& store = KchStore::shared();
    std::lock_guard lock(store.mutex);
    if (KchStatus status = store.open(); status != errKchSuccess) {
        return status;
    }
    const std::string* itemClass = textOf(attributes, kKchClass);
    if (!itemClass || !isValidClass(*itemClass)) {
        return errKchParam;
    }
    Row row;
    row.itemClass = *itemClass;
    row.uuid.resize(kUUIDLength);
    if (RAND_bytes(row.uuid.data(), int(kUUIDLength)) != 1) {
        return errKchInternal;
    }
    // Defaults go in before applyAttributes so that the caller's values override them. The access
    // group and accessibility columns are NOT NULL, so they need a value.
    row.text[kKchAttrAccessGroup] = store.accessGroups().front();
    row.text[kKchAttrAccessible] = kKchAttrAccessibleWhenUnlocked;
    if (KchStatus status = applyAttributes(row, attributes); status != errKchSuccess) {
        return status;
    }
    KchData plain;
    if (row.itemClass == kKchClassGenericPassword) {
        auto data = attributes.find(kKchValueData);
        if (data == attributes.end() || !data->second.dataValue()) {
            return errKchParam;
        }
        plain = *data->second.dataValue();
    } else {
        auto value = attributes.find(kKchValueRef);
        if (value == attributes.end()) {
            return errKchParam;
        }
        if (row.itemClass == kKchClassKey) {
            auto key = value->second.keyValue();
            if (!key) {
                return errKchParam;
            }
            // The key class is taken from the key when not given; when given it must agree with
            // the key, because writeRow decides by it whether to encrypt.
            if (!attributes.count(kKchAttrKeyClass)) {
                row.text[kKchAttrKeyClass] = key->isPrivate() ? kKchAttrKeyClassPrivate : kKchAttrKeyClassPublic;
            } else if ((row.text[kKchAttrKeyClass] == kKchAttrKeyClassPrivate) != key->isPrivate()) {
                return errKchParam;
            }
            plain = key->externalRepresentation();
            row.digest = KchSHA256(key->publicKeyDER());
        } else {
            auto certificate = value->second.certificateValue();
            if (!certificate) {
                return errKchParam;
            }
            plain = certificate->data();
            // Must stay the same computation as digestOfValue, or queries by reference would stop
            // finding the item. This holds for the key digest above too.
            row.digest = KchSHA256(plain);
        }
    }
    Transaction transaction(store.database());
    if (!transaction.active()) {
        return errKchIO;
    }
    if (isDuplicate(row, -1)) {
        return errKchDuplicateItem;
    }
    KchStatus status = writeRow(row, plain, true);
    OPENSSL_cleanse(plain.data(), plain.size());
    if (status != errKchSuccess) {
        return status;
    }
    if (!transaction.commit()) {
        return errKchIO;
    }
    if (result) {
        KchValue value;
        // The item is already committed, so a failure to build the result is not reported; result
        // is just left as it was.
        if (resultForRow(row, attributes, value) == errKchSuccess) {
            *result = std::move(value);
        }
    }
    return errKchSuccess;
}

// Updates every matching row in one transaction; an early return rolls back the rows already
// written. Changing only the attributes of a secret still decrypts and reseals it, so the lock
// state must allow reading; supplying new data skips that read.
static KchStatus itemUpdate(const KchDictionary& query, const KchDictionary& attributesToUpdate)
{
    auto& store = KchStore::shared();
    std::lock_guard lock(store.mutex);
    if (KchStatus status = store.open(); status != errKchSuccess) {
        return status;
    }
    Transaction transaction(store.database());
    if (!transaction.active()) {
        return errKchIO;
    }
    std::vector<Row> rows;
    if (KchStatus status = selectRows(query, true, rows, 0); status != errKchSuccess) {
        return status;
    }
    if (rows.empty()) {
        return errKchItemNotFound;
    }
    for (Row& row : rows) {
        KchData plain;
        if (auto data = attributesToUpdate.find(kKchValueData); data != attributesToUpdate.end()) {
            if (row.itemClass != kKchClassGenericPassword || !data->second.dataValue()) {
                return errKchParam;
            }
            plain = *data->second.dataValue();
        } else if (KchStatus status = plainValue(row, plain); status != errKchSuccess) {
            return status;
        }
        if (KchStatus status = applyAttributes(row, attributesToUpdate); status != errKchSuccess) {
            return status;
        }
        // Sees the rows this loop has already written. Giving two passwords in one group the same
        // account and service succeeds for the first, finds it as a duplicate for the second, and
        // undoes both.
        if (isDuplicate(row, row.id)) {
            return errKchDuplicateItem;
        }
        KchStatus status = writeRow(row, plain, false);
        OPENSSL_cleanse(plain.data(), plain.size());
        if (status != errKchSuccess) {
            return status;
        }
    }
    return transaction.commit() ? errKchSuccess : errKchIO;
}

static KchStatus itemDelete(const KchDictionary& query)
{
    auto& store = KchStore::shared();
    std::lock_guard lock(store.mutex);
    if (KchStatus status = store.open(); status != errKchSuccess) {
        return status;
    }
    Selection selection;
    if (KchStatus status = selectionForQuery(query, selection, true); status != errKchSuccess) {
        return status;
    }
    // No row limit applies: all matches go, and the single statement needs no explicit transaction
    // to be atomic. The lock state and the values are not consulted.
    const std::string sql = "DELETE FROM items WHERE " + selection.sql;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(store.database(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        return errKchIO;
    }
    bindAll(statement, selection.bindings);
    const int rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) {
        return errKchIO;
    }
    return sqlite3_changes(store.database()) > 0 ? errKchSuccess : errKchItemNotFound;
}

bool KchItemCopyMatching(const KchDictionary& query, KchValue* result, BSErrorRef* error)
{
    return KchSucceeded(itemCopyMatching(query, result), error);
}

bool KchItemAdd(const KchDictionary& attributes, KchValue* result, BSErrorRef* error)
{
    return KchSucceeded(itemAdd(attributes, result), error);
}

bool KchItemUpdate(const KchDictionary& query, const KchDictionary& attributesToUpdate, BSErrorRef* error)
{
    return KchSucceeded(itemUpdate(query, attributesToUpdate), error);
}

bool KchItemDelete(const KchDictionary& query, BSErrorRef* error) { return KchSucceeded(itemDelete(query), error); }

std::string KchCopyErrorMessageString(KchStatus status)
{
    // KchMakeError puts these texts into its error objects. An unlisted status is shown by its
    // number, so a new code needs a case here to get readable text.
    switch (status) {
    case errKchSuccess: return "no error";
    case errKchParam: return "invalid parameter";
    case errKchAllocate: return "allocation failed";
    case errKchDecode: return "item could not be decoded";
    case errKchDuplicateItem: return "duplicate item";
    case errKchItemNotFound: return "item not found";
    case errKchInteractionNotAllowed: return "not allowed in the current lock state";
    case errKchMissingEntitlement: return "access group not allowed for this process";
    case errKchIO: return "keychain file error";
    default: return "keychain error " + std::to_string(status);
    }
}
