#pragma once

#include "BSExecutor.h"
#include "BSValue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <vector>

using BSNotificationName = std::string;

// What a post carries: a name, the posting object (may be null) and user info (a dictionary
// value, or null).
class BSNotification final {
public:
    BSNotification(BSNotificationName name, std::shared_ptr<void> object, std::type_index objectType, BSValue userInfo);
    explicit BSNotification(BSNotificationName name, BSValue userInfo = BSValue());

    [[nodiscard]] const BSNotificationName& name() const { return _name; }
    // The posting object, type-erased; compare with .get() for identity.
    [[nodiscard]] const std::shared_ptr<void>& object() const { return _object; }
    // The object when it was posted as a shared_ptr<T> (exactly T), otherwise nullptr.
    template <class T> [[nodiscard]] std::shared_ptr<T> objectAs() const
    {
        if (!_object || _objectType != std::type_index(typeid(T))) {
            return nullptr;
        }
        return std::static_pointer_cast<T>(_object);
    }
    [[nodiscard]] const BSValue& userInfo() const { return _userInfo; }

private:
    BSNotificationName _name;
    std::shared_ptr<void> _object;
    std::type_index _objectType;
    BSValue _userInfo;
};

// Identifies one registration; 0 is never handed out.
using BSNotificationObserverToken = uint64_t;

// Delivers posted notifications to the observers registered for their name (an empty name
// matches every notification) and object (nullptr matches every sender).
//
// An observer registered without an executor is called synchronously on the posting thread,
// in registration order; with an executor, the call is handed to that executor. Observers may
// add or remove registrations (their own included) while being called; once removeObserver has
// returned, the block is not started again, even if a delivery was already queued on its
// executor. No lock is held while observers run, so they may post in turn.
class BSNotificationCenter final {
public:
    using Block = std::function<void(const BSNotification&)>;

    BSNotificationCenter();
    ~BSNotificationCenter();
    BSNotificationCenter(const BSNotificationCenter&) = delete;
    BSNotificationCenter& operator=(const BSNotificationCenter&) = delete;

    // The process-wide center.
    [[nodiscard]] static BSNotificationCenter& defaultCenter();

    BSNotificationObserverToken addObserver(
        const BSNotificationName& name, const void* object, std::shared_ptr<BSExecutor> executor, Block block);
    BSNotificationObserverToken addObserver(const BSNotificationName& name, const void* object, Block block)
    {
        return addObserver(name, object, nullptr, std::move(block));
    }

    // The block runs only while owner is alive (it is locked for the call); once the owner is
    // gone the registration removes itself.
    BSNotificationObserverToken addWeakObserver(std::weak_ptr<void> owner, const BSNotificationName& name,
        const void* object, std::shared_ptr<BSExecutor> executor, Block block);

    // A weak observer calling a member function: (observer.get()->*method)(notification).
    template <class T>
    BSNotificationObserverToken addObserver(const std::shared_ptr<T>& observer,
        void (T::*method)(const BSNotification&), const BSNotificationName& name, const void* object = nullptr,
        std::shared_ptr<BSExecutor> executor = nullptr)
    {
        std::weak_ptr<T> weakObserver = observer;
        return addWeakObserver(std::weak_ptr<void>(observer), name, object, std::move(executor),
            [weakObserver, method](const BSNotification& notification) {
                if (auto strongObserver = weakObserver.lock()) {
                    ((*strongObserver).*method)(notification);
                }
            });
    }

    void removeObserver(BSNotificationObserverToken token);

    void post(const BSNotification& notification);
    void post(const BSNotificationName& name, BSValue userInfo = BSValue())
    {
        post(BSNotification(name, std::move(userInfo)));
    }
    template <class T>
    void post(const BSNotificationName& name, const std::shared_ptr<T>& object, BSValue userInfo = BSValue())
    {
        post(BSNotification(name, std::const_pointer_cast<std::remove_const_t<T>>(object),
            std::type_index(typeid(std::remove_const_t<T>)), std::move(userInfo)));
    }

    // Live registrations (expired weak observers count until the next post removes them).
    [[nodiscard]] std::size_t observerCount() const;

private:
    struct Registration;

    BSNotificationObserverToken _add(std::shared_ptr<Registration> registration);

    mutable std::mutex _mutex;
    BSNotificationObserverToken _nextToken = 1;
    std::vector<std::shared_ptr<Registration>> _registrations;
};
