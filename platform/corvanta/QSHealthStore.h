#pragma once

#include "BSError.h"
#include "QSObject.h"
#include "QSObjectType.h"
#include "QSPredicate.h"
#include "QSSample.h"
#include "QSSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSQuery;
class QSStoreBackend;
class QSWorkout;

// Options of the delete operations (a bit set).
enum QSDeletionOptions : uint64_t {
    QSDeletionOptionNone = 0,
    // Also delete the members of a correlation and the samples attached to a workout.
    QSDeletionOptionDeleteAssociatedObjects = 1,
};

// The connection to the health database of the health profile ($ZOVIDA_HEALTH_PROFILE, see
// JMHealthProfileDirectoryPath). Every completion and handler runs on a queue of the store,
// never the main queue; every write is one transaction that happens whole or not at all.
// Several stores (in one process or in several) on one profile see each other's writes.
class QSHealthStore final : public std::enable_shared_from_this<QSHealthStore> {
public:
    using Completion = std::function<void(bool success, const BSErrorRef& error)>;
    using DeletionCompletion = std::function<void(bool success, uint64_t deletedObjectCount, const BSErrorRef& error)>;

    QSHealthStore();
    // A store on another profile directory (tools, tests).
    explicit QSHealthStore(const std::string& profileDirectory);
    ~QSHealthStore();
    QSHealthStore(const QSHealthStore&) = delete;
    QSHealthStore& operator=(const QSHealthStore&) = delete;

    [[nodiscard]] static bool isHealthDataAvailable() { return true; }

    // Runs a query; throws std::invalid_argument for a query that was executed before.
    void executeQuery(const std::shared_ptr<QSQuery>& query);
    // After this returns the query calls no handler again.
    void stopQuery(const std::shared_ptr<QSQuery>& query);

    void saveObject(const QSObjectRef& object, Completion completion);
    // All or nothing: every object is validated first; a correlation brings its members.
    void saveObjects(const std::vector<QSObjectRef>& objects, Completion completion);
    // Saves the samples (when new) and attaches them to a stored workout.
    void addSamples(const std::vector<QSSampleRef>& samples, const std::shared_ptr<QSWorkout>& workout, Completion completion);

    void deleteObject(const QSObjectRef& object, uint64_t options, Completion completion);
    void _deleteObjects(const std::vector<QSObjectRef>& objects, uint64_t options, Completion completion);
    void deleteObjectsOfType(const QSObjectTypeRef& objectType, const QSPredicateRef& predicate, uint64_t options,
        DeletionCompletion completion);
    // Every sample of the types, of one source when a bundle identifier is given.
    void deleteAllSamplesWithTypes(const std::vector<QSSampleTypeRef>& types, const std::optional<std::string>& sourceBundleIdentifier,
        uint64_t options, Completion completion);
    // The source with all its data.
    void deleteSourceWithBundleIdentifier(const std::string& bundleIdentifier, Completion completion);

    // The health daemon's diagnostics text (profile, files, row counts). Keys choose sections;
    // none means all.
    void diagnosticsForKeys(const std::vector<std::string>& keys, std::function<void(const std::optional<std::string>& text, const BSErrorRef& error)> completion);

    // The source this store writes as (QSSource::defaultSource unless set).
    [[nodiscard]] const QSSource& _source() const { return _writingSource; }
    void _setSource(const QSSource& source) { _writingSource = source; }
    [[nodiscard]] const std::shared_ptr<QSStoreBackend>& _backend() const { return _storeBackend; }
    [[nodiscard]] std::string profileDirectory() const;

private:
    std::shared_ptr<QSStoreBackend> _storeBackend;
    QSSource _writingSource;
};
