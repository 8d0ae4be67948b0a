#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string.h>
#include <vector>

namespace orvant {

// An allocator that wipes every block before giving it back, so a secret does not outlive its buffer in
// freed memory (also when a vector grows and moves its content).
template <class T> struct ZeroizingAllocator {
    using value_type = T;

    ZeroizingAllocator() noexcept = default;
    template <class U> ZeroizingAllocator(const ZeroizingAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) { return std::allocator<T>().allocate(count); }
    void deallocate(T* block, std::size_t count) noexcept {
        ::explicit_bzero(block, count * sizeof(T));
        std::allocator<T>().deallocate(block, count);
    }

    template <class U> bool operator==(const ZeroizingAllocator<U>&) const noexcept { return true; }
};

// The buffer for key material, passwords and private keys: derived keys, the identity's password and
// key file, and whatever is read from an owner-only file.
using SecretBytes = std::vector<std::uint8_t, ZeroizingAllocator<std::uint8_t>>;

} // namespace orvant
