#pragma once

#include <new>
#include <utility>

// A process-lifetime object: made on first use like any function-local static, never destroyed.
// Queue threads and other statics' destructors may still use it while the process exits, when
// an ordinary static would already be gone (a destroyed std::variant, for one, reads as
// valueless). Use it for a function-local static that such work can reach:
//
//     const BSValue& BSValue::null()
//     {
//         static const BSNoDestructor<BSValue> value;
//         return *value;
//     }
template <class T> class BSNoDestructor final {
public:
    template <class... Args> explicit BSNoDestructor(Args&&... args)
    {
        new (static_cast<void*>(_storage)) T(std::forward<Args>(args)...);
    }
    BSNoDestructor(const BSNoDestructor&) = delete;
    BSNoDestructor& operator=(const BSNoDestructor&) = delete;
    // T's destructor never runs.
    ~BSNoDestructor() = default;

    [[nodiscard]] T& get() { return *std::launder(reinterpret_cast<T*>(_storage)); }
    [[nodiscard]] const T& get() const { return *std::launder(reinterpret_cast<const T*>(_storage)); }
    [[nodiscard]] T& operator*() { return get(); }
    [[nodiscard]] const T& operator*() const { return get(); }
    [[nodiscard]] T* operator->() { return &get(); }
    [[nodiscard]] const T* operator->() const { return &get(); }

private:
    alignas(T) unsigned char _storage[sizeof(T)];
};
