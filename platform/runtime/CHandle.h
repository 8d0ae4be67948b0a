#pragma once

#include <concepts>
#include <cstddef>
#include <cstdlib>
#include <type_traits>
#include <unistd.h>
#include <utility>

namespace orvant::runtime {

// Releases a C library's object with the library's own function, whichever way it takes it: by value
// (`free(p)`, `close(fd)`) or by address, clearing the caller's copy (`av_frame_free(&p)`).
template <auto Release> struct CRelease {
    template <class Handle> void operator()(Handle handle) const {
        if constexpr (std::invocable<decltype(Release), Handle>)
            Release(handle);
        else
            Release(&handle);
    }
};

// The one owner of a C handle: a pointer a C library hands out or a descriptor. Move-only; released once
// with `Release` unless it holds `Empty`.
template <class Handle, auto Release, Handle Empty = Handle{}> class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle)
        : handle_(handle) {}
    UniqueHandle(std::nullptr_t)
        requires std::is_pointer_v<Handle>
    {}
    UniqueHandle(UniqueHandle&& other) noexcept
        : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != Empty; }
    // Gives the handle up without releasing it.
    Handle release() { return std::exchange(handle_, Empty); }
    void reset(Handle handle = Empty) {
        if (Handle old = std::exchange(handle_, handle); old != Empty)
            CRelease<Release>{}(old);
    }

    friend bool operator==(const UniqueHandle& handle, std::nullptr_t)
        requires std::is_pointer_v<Handle>
    {
        return !handle;
    }
    auto* operator->() const
        requires std::is_pointer_v<Handle>
    {
        return handle_;
    }
    auto& operator*() const
        requires std::is_pointer_v<Handle>
    {
        return *handle_;
    }

private:
    Handle handle_ = Empty;
};

// An object a C library allocated, freed with `Free`.
template <class T, auto Free> using CHandle = UniqueHandle<T*, Free>;
// Memory from malloc, such as an xcb reply or event.
template <class T> using MallocHandle = CHandle<T, std::free>;
// An open file descriptor.
using FileDescriptor = UniqueHandle<int, ::close, -1>;

} // namespace orvant::runtime
