#pragma once

#include <memory>

// How a view or controller refers to its delegate: weakly, or, for an object that is its own
// delegate (set from its constructor, before a shared reference exists), as an unowned pointer
// to itself.
template <class T> class TKDelegateReference final {
public:
    void set(const std::shared_ptr<T>& delegate)
    {
        _weak = delegate;
        _unowned = nullptr;
    }
    // Only for `this` (or an object that surely outlives the owner).
    void setUnowned(T* delegate)
    {
        _weak.reset();
        _unowned = delegate;
    }
    // The delegate for a call, kept alive for its duration; null when gone or unset.
    [[nodiscard]] std::shared_ptr<T> lock() const
    {
        if (_unowned) return std::shared_ptr<T>(std::shared_ptr<T>(), _unowned);
        return _weak.lock();
    }

private:
    std::weak_ptr<T> _weak;
    T* _unowned = nullptr;
};
