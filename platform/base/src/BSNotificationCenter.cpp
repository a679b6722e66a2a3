/*
 * Delivers posted notifications to the observers whose name and object filters match. Observers
 * are kept as shared Registration records in the order they were added. post picks the matches
 * under the lock, then calls them without it, either directly on the posting thread or through the
 * observer's executor. A record's active flag is tested again just before its block runs, so a
 * removal also stops deliveries that are still queued. Weak observers are dropped once their owner
 * is gone.
 */
#include "BSNotificationCenter.h"

#include "BSNoDestructor.h"

#include <algorithm>
#include <atomic>

BSNotification::BSNotification(
    BSNotificationName name, std::shared_ptr<void> object, std::type_index objectType, BSValue userInfo)
    : _name(std::move(name))
    , _object(std::move(object))
    , _objectType(objectType)
    , _userInfo(std::move(userInfo))
{
}

BSNotification::BSNotification(BSNotificationName name, BSValue userInfo)
    : _name(std::move(name))
    , _objectType(typeid(void))
    , _userInfo(std::move(userInfo))
{
}

struct BSNotificationCenter::Registration {
    BSNotificationObserverToken token = 0;
    // An empty name matches notifications of any name.
    BSNotificationName name;
    // Null matches any object. The pointer is compared by address and doesn't keep the object
    // alive.
    const void* object = nullptr;
    std::shared_ptr<BSExecutor> executor;
    Block block;
    bool isWeak = false;
    std::weak_ptr<void> owner;
    // Cleared by removeObserver; checked right before every call, so nothing starts afterwards.
    std::atomic<bool> isActive{true};

    bool matches(const BSNotification& notification) const
    {
        return (name.empty() || name == notification.name()) && (!object || object == notification.object().get());
    }

    // Runs without the center's lock, possibly much later on an executor, which is why the flag is
    // atomic and the owner is checked here again.
    void deliver(const BSNotification& notification) const
    {
        if (!isActive.load()) {
            return;
        }
        if (isWeak) {
            // The strong reference lasts until the block returns, so the owner can't be destroyed
            // in the middle of the call.
            const auto strongOwner = owner.lock();
            if (!strongOwner) {
                return;
            }
            block(notification);
            return;
        }
        block(notification);
    }
};

BSNotificationCenter::BSNotificationCenter() = default;
BSNotificationCenter::~BSNotificationCenter() = default;

BSNotificationCenter& BSNotificationCenter::defaultCenter()
{
    // Observers that go away on queue threads while the process exits still remove themselves.
    static BSNoDestructor<BSNotificationCenter> center;
    return *center;
}

// A null executor means that the block runs inside post, on the posting thread.
BSNotificationObserverToken BSNotificationCenter::addObserver(
    const BSNotificationName& name, const void* object, std::shared_ptr<BSExecutor> executor, Block block)
{
    auto registration = std::make_shared<Registration>();
    registration->name = name;
    registration->object = object;
    registration->executor = std::move(executor);
    registration->block = std::move(block);
    return _add(std::move(registration));
}

// The block must not hold a strong reference to the owner: the record keeps the block, so the
// owner would never expire.
BSNotificationObserverToken BSNotificationCenter::addWeakObserver(std::weak_ptr<void> owner,
    const BSNotificationName& name, const void* object, std::shared_ptr<BSExecutor> executor, Block block)
{
    auto registration = std::make_shared<Registration>();
    registration->name = name;
    registration->object = object;
    registration->executor = std::move(executor);
    registration->block = std::move(block);
    registration->isWeak = true;
    registration->owner = std::move(owner);
    return _add(std::move(registration));
}

BSNotificationObserverToken BSNotificationCenter::_add(std::shared_ptr<Registration> registration)
{
    std::lock_guard lock(_mutex);
    registration->token = _nextToken++;
    _registrations.push_back(registration);
    return registration->token;
}

// Doesn't wait for a block that is already running on another thread; it may still be busy when
// this returns. An unknown token is ignored.
void BSNotificationCenter::removeObserver(BSNotificationObserverToken token)
{
    // Declared outside the locked scope so that the last reference can go after the unlock.
    std::shared_ptr<Registration> removed;
    {
        std::lock_guard lock(_mutex);
        const auto found = std::find_if(_registrations.begin(), _registrations.end(),
            [token](const auto& registration) { return registration->token == token; });
        if (found == _registrations.end()) {
            return;
        }
        removed = *found;
        _registrations.erase(found);
        removed->isActive = false;
    }
    // The block (and what it captured) is released here, outside the lock.
}

void BSNotificationCenter::post(const BSNotification& notification)
{
    std::vector<std::shared_ptr<Registration>> matching;
    std::vector<std::shared_ptr<Registration>> expired;
    {
        std::lock_guard lock(_mutex);
        for (auto it = _registrations.begin(); it != _registrations.end();) {
            const auto& registration = *it;
            // Expired owners are swept whatever the notification's name. The record is copied to
            // the list before the erase, because registration refers to the vector element itself.
            if (registration->isWeak && registration->owner.expired()) {
                registration->isActive = false;
                expired.push_back(registration);
                it = _registrations.erase(it);
                continue;
            }
            if (registration->matches(notification)) {
                matching.push_back(registration);
            }
            ++it;
        }
    }
    // Releases the dead blocks after the unlock, since destroying what they captured may call back
    // into the center.
    expired.clear();
    std::shared_ptr<const BSNotification> queued;
    for (const auto& registration : matching) {
        if (!registration->executor) {
            registration->deliver(notification);
            continue;
        }
        // Copied once, at the first observer with an executor, and shared by the rest; the
        // caller's notification may be gone when the queued work runs.
        if (!queued) {
            queued = std::make_shared<const BSNotification>(notification);
        }
        registration->executor->execute([registration, queued] { registration->deliver(*queued); });
    }
}

// Still counts weak observers with a dead owner until the next post sweeps them out.
std::size_t BSNotificationCenter::observerCount() const
{
    std::lock_guard lock(_mutex);
    return _registrations.size();
}
