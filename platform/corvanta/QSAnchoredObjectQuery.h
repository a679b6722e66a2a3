#pragma once

#include "QSObject.h"
#include "QSQuery.h"
#include "QSQueryAnchor.h"
#include "QSSample.h"

#include <functional>
#include <optional>
#include <vector>

// What changed for one type since an anchor: samples added and objects deleted, in the order
// they happened, each change exactly once. The results handler gets the changes after the
// anchor (at most `limit`, 0: all); with an update handler the query then keeps running and
// hands every later save or delete of its type to that handler, from this process at once and
// from other processes on the profile within a fraction of a second.
class QSAnchoredObjectQuery final : public QSQuery {
public:
    using Handler = std::function<void(const std::shared_ptr<QSAnchoredObjectQuery>& query,
        const std::vector<QSSampleRef>& addedSamples, const std::vector<QSDeletedObjectRef>& deletedObjects,
        const std::optional<QSQueryAnchor>& newAnchor, const BSErrorRef& error)>;

    // A null anchor starts at the beginning.
    QSAnchoredObjectQuery(QSSampleTypeRef type, QSPredicateRef predicate, std::optional<QSQueryAnchor> anchor,
        uint64_t limit, Handler resultsHandler);

    // Set before executing.
    void setUpdateHandler(Handler updateHandler);
    [[nodiscard]] const Handler& updateHandler() const { return _updateHandler; }
    [[nodiscard]] uint64_t limit() const { return _limit; }

    [[nodiscard]] const char* _queryKindName() const override { return "QSAnchoredObjectQuery"; }
    void _executeWithBackend(const std::shared_ptr<QSStoreBackend>& backend) override;
    void _deliverError(const BSErrorRef& error) override;
    [[nodiscard]] bool _isLongRunning() const override { return static_cast<bool>(_updateHandler); }
    void _backendDidChange(const std::shared_ptr<QSStoreBackend>& backend) override;

private:
    struct Batch {
        std::vector<QSSampleRef> added;
        std::vector<QSDeletedObjectRef> deleted;
        int64_t anchor = 0;
        bool full = false; // the batch reached the limit: more may follow
    };
    [[nodiscard]] bool _readBatch(const std::shared_ptr<QSStoreBackend>& backend, Batch& batch, BSErrorRef* error);
    void _deliverBatchesUntilDone(const std::shared_ptr<QSStoreBackend>& backend, bool first);

    std::optional<QSQueryAnchor> _initialAnchor;
    uint64_t _limit;
    Handler _resultsHandler;
    Handler _updateHandler;
    // Query queue only.
    int64_t _anchor = 0;
    bool _failed = false;
    bool _started = false; // a change can be announced before the first pass ran
};
