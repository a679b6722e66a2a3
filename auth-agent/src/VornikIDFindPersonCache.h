#pragma once

#include "BSValue.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

// The person-search cache of the account database: match entries keyed "<matched>-<value>",
// read once from their own domain at the first look-up and stored whole when a save is asked
// for. It shares no state, queue or domain with the account store; one lock covers each whole
// operation, so any queue may call it.
class VornikIDFindPersonCache final {
public:
    // The process's cache.
    [[nodiscard]] static VornikIDFindPersonCache& shared();

    VornikIDFindPersonCache() = default;
    VornikIDFindPersonCache(const VornikIDFindPersonCache&) = delete;
    VornikIDFindPersonCache& operator=(const VornikIDFindPersonCache&) = delete;

    // The entries valid now for every text of every criterion; none when none is.
    [[nodiscard]] std::optional<BSValue> copyMatches(const std::optional<BSValue>& criteria);
    // Keeps each match that has "matched" and "value" texts, stamped now.
    void addMatches(const std::optional<BSValue>& matches);
    // Only the first request of a burst schedules a save on the main queue.
    void scheduleSave(bool immediately);
    // Drops invalid entries and stores the rest.
    void save();

    // Empty, unread, no save pending.
    void resetForTesting();

private:
    void _loadIfNeeded();

    std::mutex _mutex;
    BSValue _entries = BSValue::dictionary();
    bool _loaded = false;
    std::atomic<int32_t> _saveCounter{0};
};
