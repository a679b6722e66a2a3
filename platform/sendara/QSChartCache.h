#pragma once

#include "BSDateComponents.h"
#include "BSError.h"
#include "BSNotificationCenter.h"
#include "QSGraphSeriesDataBlockPath.h"
#include "QSGraphSeriesPoint.h"

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class QSChartCache;
class QSFetchOperation;
class QSOutstandingFetchOperationManager;

// What fills a chart cache: for each block a fetch operation whose completion delivers the
// block's points (on any thread). A source runs its own store queries for the whole block.
class QSChartCacheDataSource {
public:
    using BlockCompletion = std::function<void(QSGraphSeriesPointArrayRef points, const BSErrorRef& error)>;
    virtual ~QSChartCacheDataSource() = default;

    [[nodiscard]] virtual std::shared_ptr<QSFetchOperation> fetchOperationForBlockPath(
        const QSGraphSeriesDataBlockPath& path, BlockCompletion completion)
        = 0;
    // The interval one point covers at the zoom level.
    [[nodiscard]] virtual BSDateComponents pointIntervalComponentsForZoom(int64_t zoom) const = 0;
};

// Told on the main queue when blocks arrive or are dropped.
class QSChartCacheObserver {
public:
    virtual ~QSChartCacheObserver() = default;
    virtual void chartCacheDidUpdateResults(QSChartCache& cache) = 0;
};

// A series' data per block and zoom level, fetched on demand through the fetch-operation
// manager, kept until invalidated. Main queue only; fetches run elsewhere and their results
// are handed back on the main queue. While fetches are buffered they wait, unsubmitted, until
// buffering is turned off.
class QSChartCache final : public std::enable_shared_from_this<QSChartCache> {
public:
    using Completion = std::function<void(QSGraphSeriesPointArrayRef points, const BSErrorRef& error)>;

    // A cache drops its blocks when a preferred unit changes (points carry values in the unit of
    // their fetch).
    [[nodiscard]] static std::shared_ptr<QSChartCache> create();
    ~QSChartCache();

    [[nodiscard]] const std::shared_ptr<QSChartCacheDataSource>& dataSource() const { return _dataSource; }
    // A new source drops what the old one fetched.
    void setDataSource(std::shared_ptr<QSChartCacheDataSource> dataSource);
    [[nodiscard]] const std::shared_ptr<QSOutstandingFetchOperationManager>& operationManager() const
    {
        return _operationManager;
    }
    void setOperationManager(std::shared_ptr<QSOutstandingFetchOperationManager> manager)
    {
        _operationManager = std::move(manager);
    }
    [[nodiscard]] bool shouldBufferFetchOperations() const { return _buffering; }
    void setShouldBufferFetchOperations(bool buffer);

    // The block's points when cached, else null (and, with `fetchIfMissing`, a fetch starts).
    [[nodiscard]] QSGraphSeriesPointArrayRef cachedResultsForBlockPath(
        const QSGraphSeriesDataBlockPath& path, bool fetchIfMissing);
    // The block's points on the main queue: at once when cached, else once fetched.
    void fetchResultsForBlockPath(const QSGraphSeriesDataBlockPath& path, Completion completion);
    [[nodiscard]] BSDateComponents pointIntervalComponentsForZoom(int64_t zoom) const;

    // Drops every block; fetches under way are fetched again for those still waiting.
    void invalidateCache();
    // Drops the given blocks (boxed block paths, `valueWithQSGraphSeriesDataBlockPath`).
    void invalidateResultsForIdentifiers(const std::vector<QSGraphSeriesDataBlockPath>& identifiers);

    void addObserver(const std::shared_ptr<QSChartCacheObserver>& observer);
    void removeObserver(const QSChartCacheObserver* observer);

    // For tests and benchmarks.
    [[nodiscard]] size_t _cachedBlockCount() const { return _results.size(); }
    [[nodiscard]] size_t _fetchesStarted() const { return _fetchCount; }
    [[nodiscard]] size_t _bufferedFetchCount() const { return _buffered.size(); }

private:
    QSChartCache() = default;
    struct Pending {
        uint64_t generation = 0; // the fetch whose result counts
        std::vector<Completion> completions;
        // Held until its result arrives: its queries report to it only while it lives.
        std::shared_ptr<QSFetchOperation> operation;
    };
    void _startFetch(const QSGraphSeriesDataBlockPath& path);
    void _submit(const std::shared_ptr<QSFetchOperation>& operation);
    void _didFetch(const QSGraphSeriesDataBlockPath& path, uint64_t generation, QSGraphSeriesPointArrayRef points,
        const BSErrorRef& error);
    void _notifyObservers();

    std::shared_ptr<QSChartCacheDataSource> _dataSource;
    std::shared_ptr<QSOutstandingFetchOperationManager> _operationManager;
    bool _buffering = false;
    std::vector<std::shared_ptr<QSFetchOperation>> _buffered;
    std::unordered_map<QSGraphSeriesDataBlockPath, QSGraphSeriesPointArrayRef, QSGraphSeriesDataBlockPathHash> _results;
    std::unordered_map<QSGraphSeriesDataBlockPath, Pending, QSGraphSeriesDataBlockPathHash> _pending;
    uint64_t _fetchToken = 0;
    size_t _fetchCount = 0;
    std::vector<std::weak_ptr<QSChartCacheObserver>> _observers;
    BSNotificationObserverToken _unitToken{};
};
