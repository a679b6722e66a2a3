/*
 * Keeps the points of each chart block in memory and fetches missing blocks through the data
 * source. A block waits in _pending from its request until _didFetch moves its points to _results,
 * answers the waiting completions and tells the observers. Each fetch carries a generation number,
 * so an answer overtaken by an invalidation is dropped. The maps have no lock: fetch answers and
 * unit changes hop to the main queue before touching them, and callers belong there too. A cache
 * must be owned by a shared_ptr, because its callbacks hold it weakly.
 */
#include "QSChartCache.h"

#include "BSNoDestructor.h"
#include "DQQueue.h"
#include "QSFetchOperation.h"
#include "QSGraphZoomLevelConfiguration.h"
#include "QSOutstandingFetchOperationManager.h"
#include "QSSendaraLog.h"
#include "QSUnitController.h"

#include <algorithm>

// Registration happens here and not in the constructor because a weak pointer to the cache exists
// only once a shared_ptr owns it.
std::shared_ptr<QSChartCache> QSChartCache::create()
{
    auto cache = std::shared_ptr<QSChartCache>(new QSChartCache());
    const std::weak_ptr<QSChartCache> weak = cache;
    cache->_unitToken = BSNotificationCenter::defaultCenter().addObserver(
        QSUnitControllerUnitPreferencesDidChangeNotification, nullptr, [weak](const BSNotification&) {
            DQQueue::main()->async([weak] {
                if (auto self = weak.lock()) {
                    self->invalidateCache();
                }
            });
        });
    return cache;
}

QSChartCache::~QSChartCache() { BSNotificationCenter::defaultCenter().removeObserver(_unitToken); }

void QSChartCache::setDataSource(std::shared_ptr<QSChartCacheDataSource> dataSource)
{
    // Blocks still waiting are restarted against the new source. With a null source they are
    // answered at once with empty arrays.
    _dataSource = std::move(dataSource);
    invalidateCache();
}

void QSChartCache::setShouldBufferFetchOperations(bool buffer)
{
    _buffering = buffer;
    if (buffer) {
        return;
    }
    // The list is taken out whole before the loop, so a change to _buffered during submission
    // cannot disturb the iteration.
    auto buffered = std::move(_buffered);
    _buffered.clear();
    for (const auto& operation : buffered) {
        _submit(operation);
    }
}

QSGraphSeriesPointArrayRef QSChartCache::cachedResultsForBlockPath(
    const QSGraphSeriesDataBlockPath& path, bool fetchIfMissing)
{
    const auto found = _results.find(path);
    if (found != _results.end()) {
        return found->second;
    }
    // This entry has no completion; the caller gets null now and learns of the points through the
    // observers.
    if (fetchIfMissing && !_pending.contains(path)) {
        _pending[path];
        _startFetch(path);
    }
    return nullptr;
}

void QSChartCache::fetchResultsForBlockPath(const QSGraphSeriesDataBlockPath& path, Completion completion)
{
    const auto found = _results.find(path);
    if (found != _results.end()) {
        if (completion) {
            completion(found->second, nullptr);
        }
        return;
    }
    // Must be read before the next line, since operator[] inserts the entry and contains would
    // then be true for a new block as well. Three requests for one waiting block thus share one
    // fetch and add three completions.
    const bool running = _pending.contains(path);
    auto& pending = _pending[path];
    if (completion) {
        pending.completions.push_back(std::move(completion));
    }
    if (!running) {
        _startFetch(path);
    }
}

BSDateComponents QSChartCache::pointIntervalComponentsForZoom(int64_t zoom) const
{
    if (_dataSource) {
        return _dataSource->pointIntervalComponentsForZoom(zoom);
    }
    return QSGraphZoomLevelConfiguration::configurationForZoomLevel(zoom).pointIntervalComponents();
}

void QSChartCache::_startFetch(const QSGraphSeriesDataBlockPath& path)
{
    // A restart keeps the entry and its completions and changes only the number. If a block
    // fetched as 5 is invalidated and becomes 6, the answer tagged 5 is ignored and the
    // completions wait for 6.
    const uint64_t generation = ++_fetchToken;
    _pending[path].generation = generation;
    if (!_dataSource) {
        _didFetch(path, generation, std::make_shared<const QSGraphSeriesPointArray>(), nullptr);
        return;
    }
    const std::weak_ptr<QSChartCache> weakSelf = weak_from_this();
    auto operation = _dataSource->fetchOperationForBlockPath(
        path, [weakSelf, path, generation](QSGraphSeriesPointArrayRef points, const BSErrorRef& error) {
            DQQueue::main()->async([weakSelf, path, generation, points = std::move(points), error]() mutable {
                if (auto self = weakSelf.lock()) {
                    self->_didFetch(path, generation, std::move(points), error);
                }
            });
        });
    ++_fetchCount;
    if (!operation) {
        return;
    }
    _pending[path].operation = operation;
    if (_buffering) {
        _buffered.push_back(std::move(operation));
        return;
    }
    _submit(operation);
}

void QSChartCache::_submit(const std::shared_ptr<QSFetchOperation>& operation)
{
    if (!_operationManager) {
        // One shared manager for caches that were given none, so fetches never run unbounded.
        static const BSNoDestructor<std::shared_ptr<QSOutstandingFetchOperationManager>> fallback(
            QSOutstandingFetchOperationManager::initWithMaxConcurrentFetchOperations(4));
        _operationManager = *fallback;
    }
    _operationManager->addFetchOperation(operation);
}

void QSChartCache::_didFetch(const QSGraphSeriesDataBlockPath& path, uint64_t generation,
    QSGraphSeriesPointArrayRef points, const BSErrorRef& error)
{
    auto found = _pending.find(path);
    if (found == _pending.end()) {
        return;
    }
    if (found->second.generation != generation) {
        // Invalidated while it ran: a newer fetch of the block is under way.
        return;
    }
    // The entry is gone before a completion runs, so one that asks for the same block again finds
    // the stored points or, after an error, starts a new fetch.
    auto completions = std::move(found->second.completions);
    _pending.erase(found);
    if (error) {
        QSSendaraLog().error("QSChartCache: block %{public}lld of zoom %{public}lld failed: %{public}@",
            static_cast<long long>(path.index), static_cast<long long>(path.zoom), error);
    } else {
        // Null points are stored as an empty array, because null from the cache means that the
        // block is not loaded.
        _results[path] = points ? points : std::make_shared<const QSGraphSeriesPointArray>();
    }
    for (auto& completion : completions) {
        completion(error ? nullptr : _results[path], error);
    }
    if (!error) {
        _notifyObservers();
    }
}

void QSChartCache::invalidateCache()
{
    _results.clear();
    // What runs now may have read the store before the change: waiting blocks are read again.
    std::vector<QSGraphSeriesDataBlockPath> waiting;
    // The paths are copied first because _startFetch can erase entries from _pending when there is
    // no data source.
    for (const auto& entry : _pending) {
        waiting.push_back(entry.first);
    }
    for (const auto& path : waiting) {
        _startFetch(path);
    }
    _notifyObservers();
}

void QSChartCache::invalidateResultsForIdentifiers(const std::vector<QSGraphSeriesDataBlockPath>& identifiers)
{
    bool dropped = false;
    for (const auto& path : identifiers) {
        // The erase stands left of the || so that it runs for each path; the other way round, it
        // would be skipped after the first hit.
        dropped = _results.erase(path) > 0 || dropped;
        if (_pending.contains(path)) {
            _startFetch(path);
        }
    }
    if (dropped) {
        _notifyObservers();
    }
}

void QSChartCache::addObserver(const std::shared_ptr<QSChartCacheObserver>& observer)
{
    _observers.push_back(observer);
}

void QSChartCache::removeObserver(const QSChartCacheObserver* observer)
{
    std::erase_if(_observers, [&](const std::weak_ptr<QSChartCacheObserver>& weak) {
        const auto strong = weak.lock();
        return !strong || strong.get() == observer;
    });
}

void QSChartCache::_notifyObservers()
{
    std::erase_if(_observers, [](const std::weak_ptr<QSChartCacheObserver>& weak) { return weak.expired(); });
    // Iterating over a copy lets an observer add or remove observers from its callback. One
    // removed during the round is still called if it is alive.
    const auto observers = _observers;
    for (const auto& weak : observers) {
        if (auto observer = weak.lock()) {
            observer->chartCacheDidUpdateResults(*this);
        }
    }
}
