#pragma once
// A run of bytes with a name and an archive storage method. Copies share the
// bytes (the holder count is atomic, so copies may live on other threads);
// the bytes go when their last holder does. Fill a buffer before handing it
// on; nothing guards the bytes themselves.
#include <cstdint>
#include <memory>
#include <string>

class ArchiveDataBuffer {
public:
    ArchiveDataBuffer() = default;
    // Copies size bytes from bytes. A failed allocation leaves the buffer empty.
    ArchiveDataBuffer(const void* bytes, std::uint64_t size);

    ArchiveDataBuffer(const ArchiveDataBuffer&) = default;
    ArchiveDataBuffer& operator=(const ArchiveDataBuffer&) = default;
    // Moving leaves the source as a buffer made by default.
    ArchiveDataBuffer(ArchiveDataBuffer&& other) noexcept;
    ArchiveDataBuffer& operator=(ArchiveDataBuffer&& other) noexcept;

    // A new, uninitialised allocation of exactly size bytes in place of the
    // bytes held (other holders keep those); name and method stay. False, and
    // size 0 without bytes, when the memory cannot be had.
    bool Allocate(std::uint64_t size);

    // Decide by Size(), never by the pointer: a buffer of size 0 may or may
    // not hold an allocation.
    std::uint8_t* Data() const { return bytes_.get(); }
    std::uint64_t Size() const { return size_; }
    const std::shared_ptr<std::uint8_t[]>& Bytes() const { return bytes_; }

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    std::uint32_t StorageMethod() const { return storageMethod_; }
    void SetStorageMethod(std::uint32_t method) { storageMethod_ = method; }

private:
    std::shared_ptr<std::uint8_t[]> bytes_;
    std::uint64_t size_ = 0;
    std::string name_;
    std::uint32_t storageMethod_ = 0;
};
