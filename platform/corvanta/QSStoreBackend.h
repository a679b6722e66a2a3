#pragma once

#include "BSError.h"
#include "DQThread.h"
#include "QSDevice.h"
#include "QSObject.h"
#include "QSPredicateSQL.h"
#include "QSSample.h"
#include "QSSource.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class DQQueue;
class JMDatabaseConnection;
class JMHealthProfile;
class QSQuery;

// The store's side of the health profile: connections, the write queue, reading objects back
// and telling running queries of changes, from this process at once and from other processes
// through SQLite's data version. One backend per QSHealthStore; query kinds are built on it.
class QSStoreBackend final : public std::enable_shared_from_this<QSStoreBackend> {
public:
    // Never null: a profile that cannot be opened gives a backend whose every call fails with
    // `openError()` (QSErrorCodeDatabaseInaccessible, the cause as underlying error).
    [[nodiscard]] static std::shared_ptr<QSStoreBackend> open(const std::string& directory);
    ~QSStoreBackend();
    QSStoreBackend(const QSStoreBackend&) = delete;
    QSStoreBackend& operator=(const QSStoreBackend&) = delete;

    [[nodiscard]] const BSErrorRef& openError() const { return _openError; }
    [[nodiscard]] const std::string& directory() const { return _directory; }
    [[nodiscard]] const std::shared_ptr<JMHealthProfile>& profile() const { return _profile; }

    // Runs `body` with a pooled read-only connection on the calling thread.
    [[nodiscard]] bool read(const std::function<bool(JMDatabaseConnection&, BSErrorRef*)>& body, BSErrorRef* error);
    // Runs `body` in one transaction on the write queue, then `completion` (on the write queue).
    // A body that returns false, throws, or fails a statement leaves the database unchanged.
    // `source`, when given, is stored (committed) before the body's transaction starts: the two
    // database files commit separately, and a reader must never see a sample before its source.
    void write(std::function<bool(JMDatabaseConnection&, BSErrorRef*)> body,
        std::function<void(bool, BSErrorRef)> completion, std::optional<QSSource> source = std::nullopt);
    // The same, waiting for the result. Not from the write queue itself.
    [[nodiscard]] bool writeAndWait(
        const std::function<bool(JMDatabaseConnection&, BSErrorRef*)>& body, BSErrorRef* error);

    // Samples read back as objects (members, metadata, parents, sources and devices filled in).
    struct SampleSelection {
        std::string where = "1"; // over aliases o (objects) and s (samples)
        std::vector<QSSQLBinding> bindings;
        std::string orderBy; // e.g. "s.end_date DESC, s.data_id DESC"; empty: data ID
        int64_t limit = 0; // 0: all
        // Also read which correlations and workouts hold each sample (QSObject::_parentUUIDs),
        // for in-memory filters over what change queries report.
        bool withParents = false;
    };
    [[nodiscard]] std::optional<std::vector<QSSampleRef>> loadSamples(
        JMDatabaseConnection& connection, const SampleSelection& selection, BSErrorRef* error);
    [[nodiscard]] std::optional<QSSource> sourceWithID(JMDatabaseConnection& connection, int64_t sourceID);
    [[nodiscard]] std::optional<QSDevice> deviceWithID(JMDatabaseConnection& connection, int64_t deviceID);
    [[nodiscard]] std::optional<std::vector<QSSource>> allSources(JMDatabaseConnection& connection, BSErrorRef* error);
    // The largest data ID handed out so far (0 for an empty store).
    [[nodiscard]] int64_t maximumDataID(JMDatabaseConnection& connection);
    // Column list and joins of `loadSamples`, for kinds that build their own statements.
    [[nodiscard]] static const char* sampleColumnsSQL();

    // Long-running queries hear `_backendDidChange` (on their queue) after every change.
    void addLongRunningQuery(const std::shared_ptr<QSQuery>& query);
    void removeLongRunningQuery(const QSQuery* query);
    // Called after every commit of this process on this profile (any backend).
    void _dispatchChange();
    // Forgets cached sources (after a source was deleted).
    void _invalidateSourceCache();

    // Writes of this backend's source, at the write queue.
    [[nodiscard]] int64_t _sourceIDForWriting(
        JMDatabaseConnection& connection, const QSSource& source, BSErrorRef* error);
    [[nodiscard]] std::optional<int64_t> _deviceIDForWriting(
        JMDatabaseConnection& connection, const std::optional<QSDevice>& device, BSErrorRef* error);
    [[nodiscard]] int64_t _metadataKeyID(JMDatabaseConnection& connection, const std::string& key, BSErrorRef* error);

    // Test hook: the write connection fails its statement step after `count` more steps.
    void _setWriteFailureAfterSteps(int64_t count);

    struct Passkey {
        explicit Passkey() = default;
    };
    QSStoreBackend(Passkey, std::string directory);

private:
    [[nodiscard]] std::unique_ptr<JMDatabaseConnection> _takeReadConnection(BSErrorRef* error);
    void _returnReadConnection(std::unique_ptr<JMDatabaseConnection> connection);
    void _startWatchingIfNeeded();
    [[nodiscard]] bool _loadMembersAndMetadata(
        JMDatabaseConnection& connection, std::vector<QSSampleRef>& samples, bool withParents, BSErrorRef* error);
    [[nodiscard]] QSSampleRef _sampleFromRow(JMDatabaseConnection& connection, JMStatement& row, BSErrorRef* error);

    std::string _directory;
    std::shared_ptr<JMHealthProfile> _profile;
    BSErrorRef _openError;
    std::shared_ptr<DQQueue> _writeQueue;
    std::unique_ptr<JMDatabaseConnection> _writeConnection; // write queue only
    int64_t _pendingWriteFailure = -1; // write queue only

    std::mutex _poolMutex;
    std::vector<std::unique_ptr<JMDatabaseConnection>> _readPool;

    std::mutex _cacheMutex;
    std::unordered_map<int64_t, QSSource> _sources;
    std::unordered_map<int64_t, std::optional<QSDevice>> _devices;
    std::unordered_map<std::string, int64_t> _sourceIDsByBundle; // write queue only
    std::unordered_map<size_t, std::vector<std::pair<QSDevice, int64_t>>> _deviceIDs; // write queue only
    std::unordered_map<std::string, int64_t> _metadataKeyIDs; // write queue only

    std::mutex _queriesMutex;
    std::vector<std::weak_ptr<QSQuery>> _longRunningQueries;

    // Shared with the watcher thread, which waits on it without keeping the backend alive.
    struct WatchState {
        std::mutex mutex;
        std::condition_variable condition;
        bool stop = false;
    };
    std::shared_ptr<WatchState> _watchState = std::make_shared<WatchState>();
    std::mutex _watchThreadMutex;
    DQThread _watchThread;
};
