/*
 * Allocates, fills and moves shared byte buffers, keeping size and pointer in step on each path,
 * failed allocations included.
 */
#include "Util/ArchiveDataBuffer.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

ArchiveDataBuffer::ArchiveDataBuffer(const void* bytes, std::uint64_t size) {
    // A null source with a size above 0 still leaves an allocation of that size, with its bytes
    // uninitialised.
    if (Allocate(size) && size > 0 && bytes != nullptr) {
        std::memcpy(bytes_.get(), bytes, static_cast<std::size_t>(size));
    }
}

ArchiveDataBuffer::ArchiveDataBuffer(ArchiveDataBuffer&& other) noexcept
    : bytes_(std::move(other.bytes_)),
      size_(other.size_),
      name_(std::move(other.name_)),
      storageMethod_(other.storageMethod_) {
    // Moving a plain integer only copies it; without this reset the source would report a size
    // with no bytes behind it.
    other.size_ = 0;
    other.name_.clear();
    other.storageMethod_ = 0;
}

ArchiveDataBuffer& ArchiveDataBuffer::operator=(ArchiveDataBuffer&& other) noexcept {
    // Without this test a self-move would reach the resets below and wipe the buffer.
    if (this != &other) {
        bytes_ = std::move(other.bytes_);
        size_ = other.size_;
        name_ = std::move(other.name_);
        storageMethod_ = other.storageMethod_;
        other.bytes_.reset();
        other.size_ = 0;
        other.name_.clear();
        other.storageMethod_ = 0;
    }
    return *this;
}

bool ArchiveDataBuffer::Allocate(std::uint64_t size) {
    bytes_.reset();
    size_ = 0;
    if (size == 0) {
        return true;
    }
    // Beyond what any allocation can be: refuse before asking for it.
    if (size > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) {
        return false;
    }
    std::uint8_t* raw = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)];
    if (raw == nullptr) {
        return false;
    }
    try {
        bytes_ = std::shared_ptr<std::uint8_t[]>(raw);
    } catch (const std::bad_alloc&) {
        // The shared_ptr frees raw itself when its control block cannot be made.
        return false;
    }
    // Set last, so each failure above leaves size 0.
    size_ = size;
    return true;
}
