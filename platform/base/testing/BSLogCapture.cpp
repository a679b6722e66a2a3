/*
 * Collects log entries in memory so that tests can search them. The constructor registers a shared
 * sink with BSLog and the destructor removes it; in between, entries arrive through receive.
 * Reading and clearing take the same mutex as receive.
 */
#include "BSLogCapture.h"

#include <algorithm>
#include <mutex>

class BSLogCapture::Sink final : public BSLogSink {
public:
    void receive(const BSLogEntry& entry) override
    {
        std::lock_guard lock(mutex);
        entries.push_back(entry);
    }

    // Guards entries; mutable so that a const sink can be locked too.
    mutable std::mutex mutex;
    std::vector<BSLogEntry> entries;
};

BSLogCapture::BSLogCapture()
    : _sink(std::make_shared<Sink>())
{
    BSLog::addSink(_sink);
}

BSLogCapture::~BSLogCapture() { BSLog::removeSink(_sink); }

std::vector<BSLogEntry> BSLogCapture::entries() const
{
    std::lock_guard lock(_sink->mutex);
    // The copy is made while the lock is held, so later entries cannot disturb it.
    return _sink->entries;
}

std::vector<std::string> BSLogCapture::messages() const
{
    std::lock_guard lock(_sink->mutex);
    std::vector<std::string> result;
    result.reserve(_sink->entries.size());
    for (const BSLogEntry& entry : _sink->entries) {
        result.push_back(entry.message);
    }
    return result;
}

bool BSLogCapture::contains(std::string_view text) const
{
    std::lock_guard lock(_sink->mutex);
    // False without entries; an empty text matches as soon as there is one.
    return std::any_of(_sink->entries.begin(), _sink->entries.end(),
        [&](const BSLogEntry& entry) { return entry.message.find(text) != std::string::npos; });
}

void BSLogCapture::clear()
{
    std::lock_guard lock(_sink->mutex);
    _sink->entries.clear();
}
