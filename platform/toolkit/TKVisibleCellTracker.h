#pragma once

#include "TKIndexPath.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The cells a scrolling list shows and the ones it keeps for reuse, for the table and the
// collection view: which cell shows which index path, the reuse queue of each identifier, the
// registered cell classes, and taking cells that scrolled away off screen into their queue.
// `Cell` has `reuseIdentifier()`, `prepareForReuse()` and `removeFromSuperview()`.
template <class Cell> class TKVisibleCellTracker {
public:
    using CellRef = std::shared_ptr<Cell>;
    using Factory = std::function<CellRef(const std::string& reuseIdentifier)>;
    // Told of every cell that leaves the screen, with the index path it showed.
    using Ended = std::function<void(const CellRef& cell, const TKIndexPath& indexPath)>;

    void registerFactory(Factory factory, const std::string& identifier)
    {
        _factories[identifier] = std::move(factory);
    }
    [[nodiscard]] bool hasFactory(const std::string& identifier) const { return _factories.count(identifier) > 0; }

    // A queued cell of that identifier, prepared for reuse; else a new one of the registered
    // class; else null.
    [[nodiscard]] CellRef dequeue(const std::string& identifier)
    {
        auto queue = _reusable.find(identifier);
        if (queue != _reusable.end() && !queue->second.empty()) {
            CellRef cell = std::move(queue->second.back());
            queue->second.pop_back();
            cell->prepareForReuse();
            return cell;
        }
        auto factory = _factories.find(identifier);
        if (factory != _factories.end()) return factory->second(identifier);
        return nullptr;
    }

    // Off screen and into the queue of its identifier.
    void enqueue(const CellRef& cell)
    {
        cell->removeFromSuperview();
        _reusable[cell->reuseIdentifier()].push_back(cell);
    }

    [[nodiscard]] size_t queueSize(const std::string& identifier) const
    {
        auto queue = _reusable.find(identifier);
        return queue == _reusable.end() ? 0 : queue->second.size();
    }

    // The cells on screen, by index path.
    [[nodiscard]] const std::map<TKIndexPath, CellRef>& visible() const { return _visible; }
    // The cells on screen under new index paths (after rows moved); cells left out are not queued.
    void setVisible(std::map<TKIndexPath, CellRef> visible) { _visible = std::move(visible); }
    void show(const TKIndexPath& indexPath, const CellRef& cell) { _visible[indexPath] = cell; }

    [[nodiscard]] CellRef cellAt(const TKIndexPath& indexPath) const
    {
        auto it = _visible.find(indexPath);
        return it == _visible.end() ? nullptr : it->second;
    }
    [[nodiscard]] std::optional<TKIndexPath> indexPathForCell(const Cell& cell) const
    {
        for (const auto& [path, visible] : _visible) {
            if (visible.get() == &cell) return path;
        }
        return std::nullopt;
    }
    [[nodiscard]] std::vector<CellRef> visibleCells() const
    {
        std::vector<CellRef> cells;
        for (const auto& [path, cell] : _visible) cells.push_back(cell);
        return cells;
    }
    [[nodiscard]] std::vector<TKIndexPath> visibleIndexPaths() const
    {
        std::vector<TKIndexPath> paths;
        for (const auto& [path, cell] : _visible) paths.push_back(path);
        return paths;
    }

    // Queues every visible cell whose index path `keep` refuses (the rows that scrolled away),
    // in index-path order, telling `ended` of each after it is queued.
    void enqueueCellsNotKept(const std::function<bool(const TKIndexPath&)>& keep, const Ended& ended = nullptr)
    {
        for (auto it = _visible.begin(); it != _visible.end();) {
            if (keep(it->first)) {
                ++it;
                continue;
            }
            CellRef cell = it->second;
            TKIndexPath path = it->first;
            it = _visible.erase(it);
            enqueue(cell);
            if (ended) ended(cell, path);
        }
    }

    // Queues every visible cell (the data changed as a whole).
    void enqueueAll()
    {
        enqueueCellsNotKept([](const TKIndexPath&) { return false; });
    }

private:
    std::map<TKIndexPath, CellRef> _visible;
    std::unordered_map<std::string, std::vector<CellRef>> _reusable;
    std::unordered_map<std::string, Factory> _factories;
};
