#pragma once
// A GUID as its bytes. Made by default, from 16 raw bytes or by GuidFactory it
// holds exactly 16; made from text or from a byte vector it holds whatever it
// was given.
//
// Text form: two uppercase hexadecimal digits per byte, "-" after the 4th,
// 6th, 8th and 10th byte (8-4-4-4-12). A GUID of more than 16 bytes writes its
// first 16; one of fewer writes the bytes it holds in the same grouping.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class Guid {
public:
    static constexpr size_t kSize = 16;

    Guid();  // 16 zero bytes
    explicit Guid(const std::vector<uint8_t>& bytes);
    explicit Guid(const uint8_t (&bytes)[kSize]);
    // Tolerant reading: "-" is skipped anywhere, any other character is a hex
    // digit (a non-hex one counts as 0 and still takes its place), a last
    // unpaired digit is dropped; "" gives 16 zero bytes. Braces must be
    // stripped by the caller.
    explicit Guid(const std::string& text);

    bool IsNull() const;
    std::string ToString() const;
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

    bool operator==(const Guid& other) const { return bytes_ == other.bytes_; }
    // Byte-wise as unsigned values; a proper prefix is smaller.
    auto operator<=>(const Guid& other) const { return bytes_ <=> other.bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Writes the text form; the stream's own flags are left as they were.
std::ostream& operator<<(std::ostream& out, const Guid& guid);
