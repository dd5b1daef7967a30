/*
 * Keeps a fixed-size buffer in sodium_malloc memory for the lifetime of one owner. It aborts the
 * process when libsodium cannot start or cannot allocate, and releases the buffer with
 * sodium_free.
 */
#pragma once

#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <utility>

namespace tarnel {

/// Owns secret bytes in libsodium's guarded memory, wiped when freed.
class SecretBytes {
public:
    explicit SecretBytes(std::size_t size) : size_(size) {
        if (sodium_init() < 0) std::abort();
        data_ = static_cast<std::uint8_t*>(sodium_malloc(size));
        if (data_ == nullptr) std::abort();
    }
    // The moved-from object is left holding null and size 0.
    SecretBytes(SecretBytes&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    // Swaps rather than frees, so the buffer this object held is released by other's destructor.
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        return *this;
    }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { sodium_free(data_); }

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace tarnel
