#include "Archive/ArchiveByteIO.h"

#include <istream>
#include <new>
#include <ostream>

namespace archive_io {

bool ReadAt(std::istream& in, uint64_t offset, char* destination, uint64_t length) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in) {
        return false;
    }
    in.read(destination, static_cast<std::streamsize>(length));
    return static_cast<uint64_t>(in.gcount()) == length && !in.fail();
}

std::unique_ptr<char[]> ReadTable(std::istream& in, uint64_t offset, uint64_t length) {
    std::unique_ptr<char[]> table(new (std::nothrow) char[length == 0 ? 1 : length]);
    if (!table || !ReadAt(in, offset, table.get(), length)) {
        return nullptr;
    }
    return table;
}

std::optional<uint64_t> StreamSize(std::istream& in) {
    if (!in.good()) {
        return std::nullopt;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    if (!in || end < 0) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(end);
}

bool WriteAll(std::ostream& out, const char* bytes, uint64_t length) {
    out.write(bytes, static_cast<std::streamsize>(length));
    return out.good();
}

bool WriteAll(std::ostream& out, const std::string& bytes) { return WriteAll(out, bytes.data(), bytes.size()); }

bool WriteAll(std::ostream& out, const ArchiveDataBuffer& buffer) {
    return buffer.Size() == 0 || WriteAll(out, reinterpret_cast<const char*>(buffer.Data()), buffer.Size());
}

}  // namespace archive_io
