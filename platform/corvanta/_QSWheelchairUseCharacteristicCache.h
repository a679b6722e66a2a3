#pragma once

#include "BSNotificationCenter.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class DQQueue;
class QSHealthStore;
class _QSWheelchairUseCharacteristicCache;

// Posted in this process after the wheelchair-use characteristic was set.
inline constexpr char _QSWheelchairUseCharacteristicDidChangeNotification[]
    = "_QSWheelchairUseCharacteristicDidChangeNotification";

class _QSWheelchairUseCharacteristicCacheObserver {
public:
    virtual ~_QSWheelchairUseCharacteristicCacheObserver() = default;
    virtual void wheelchairUseCharacteristicCache(
        _QSWheelchairUseCharacteristicCache& cache, bool wheelchairUsageDidChange)
        = 0;
};

// Whether the user uses a wheelchair, kept at hand for screens that word activity for it
// (stand hours become roll hours). Loads at once and again after every change; observers hear
// on the callback queue (the main queue unless given) when the value changes, also when the
// first load finds a wheelchair user (until then the answer was no).
class _QSWheelchairUseCharacteristicCache final
    : public std::enable_shared_from_this<_QSWheelchairUseCharacteristicCache> {
public:
    [[nodiscard]] static std::shared_ptr<_QSWheelchairUseCharacteristicCache> cacheWithHealthStore(
        std::shared_ptr<QSHealthStore> healthStore, std::shared_ptr<DQQueue> callbackQueue = nullptr);
    ~_QSWheelchairUseCharacteristicCache();
    _QSWheelchairUseCharacteristicCache(const _QSWheelchairUseCharacteristicCache&) = delete;
    _QSWheelchairUseCharacteristicCache& operator=(const _QSWheelchairUseCharacteristicCache&) = delete;

    // False until loaded and when not known.
    [[nodiscard]] bool isWheelchairUser() const;
    [[nodiscard]] bool hasLoaded() const;
    // Observers are held weakly.
    void addObserver(const std::shared_ptr<_QSWheelchairUseCharacteristicCacheObserver>& observer);
    void removeObserver(const _QSWheelchairUseCharacteristicCacheObserver* observer);

    struct Passkey {
        explicit Passkey() = default;
    };
    _QSWheelchairUseCharacteristicCache(
        Passkey, std::shared_ptr<QSHealthStore> healthStore, std::shared_ptr<DQQueue> callbackQueue);

private:
    void _reload();

    std::shared_ptr<QSHealthStore> _healthStore;
    std::shared_ptr<DQQueue> _callbackQueue;
    BSNotificationObserverToken _token{};
    mutable std::mutex _mutex;
    bool _loaded = false;
    bool _wheelchairUser = false;
    std::vector<std::weak_ptr<_QSWheelchairUseCharacteristicCacheObserver>> _observers;
};
