#pragma once

#include <mutex>
#include <utility>

// Accessors of settings kept in a class's Impl, which holds a `mutex` and, when changes must
// rebuild something, an `invalidate()`.

template <class Impl, class T> T BSLockedGet(const Impl& impl, T Impl::*member)
{
    std::lock_guard lock(impl.mutex);
    return impl.*member;
}

template <class Impl, class T, class V> void BSLockedSet(Impl& impl, T Impl::*member, V&& value)
{
    std::lock_guard lock(impl.mutex);
    impl.*member = std::forward<V>(value);
    if constexpr (requires { impl.invalidate(); }) {
        impl.invalidate();
    }
}
