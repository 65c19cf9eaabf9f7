/*
 * Gives the archive code stream reads and writes that report failure unless the whole requested
 * length went through. Reads name an absolute offset and seek for themselves, while writes go to
 * where the output stream stands. A copy between two file streams works on the descriptors beneath
 * them and then moves the output stream past the copied bytes. The overlap check on byte ranges
 * touches no stream.
 */
#include "Archive/ArchiveByteIO.h"

#include <algorithm>
#include <fstream>
#include <istream>
#include <new>
#include <ostream>
#include <unistd.h>

#include "Util/SafeFiles.h"

namespace {

#if defined(__GLIBCXX__)
// libstdc++ keeps a file buffer's descriptor in a protected member; a pointer
// to it formed here reaches it for any file buffer.
struct FileBufferDescriptor : std::filebuf {
    static int Of(std::filebuf& buffer) { return (buffer.*&FileBufferDescriptor::_M_file).fd(); }
};
#endif

}  // namespace

namespace archive_io {

namespace {

bool InOrderAndApart(const std::vector<std::pair<uint64_t, uint64_t>>& ranges) {
    uint64_t end = 0;
    for (const auto& [offset, length] : ranges) {
        // An empty range covers no byte, so (5, 0) after (0, 10) must pass although 5 is below 10.
        if (length == 0) {
            continue;
        }
        if (offset < end) {
            return false;
        }
        end = offset + length;
    }
    return true;
}

}  // namespace

// For (10, 5), (0, 10) the first pass fails because 0 is below 15; sorted, the second range starts
// at 10, just where the first ends, and they count as apart.
bool RangesApart(const std::vector<std::pair<uint64_t, uint64_t>>& ranges) {
    if (InOrderAndApart(ranges)) {
        return true;
    }
    std::vector<std::pair<uint64_t, uint64_t>> sorted = ranges;
    std::sort(sorted.begin(), sorted.end());
    return InOrderAndApart(sorted);
}

bool ReadAt(std::istream& in, uint64_t offset, char* destination, uint64_t length) {
    // An earlier read past the end leaves failbit set, which would make the seek fail too.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in) {
        return false;
    }
    in.read(destination, static_cast<std::streamsize>(length));
    return static_cast<uint64_t>(in.gcount()) == length && !in.fail();
}

std::unique_ptr<char[]> ReadTable(std::istream& in, uint64_t offset, uint64_t length) {
    // An empty table still gets one byte, so that a null result means failure only.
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

std::optional<int> StreamDescriptor(std::ios& stream) {
#if defined(__GLIBCXX__)
    auto* buffer = dynamic_cast<std::filebuf*>(stream.rdbuf());
    if (buffer != nullptr && buffer->is_open()) {
        const int fd = FileBufferDescriptor::Of(*buffer);
        if (fd >= 0) {
            return fd;
        }
    }
#endif
    return std::nullopt;
}

std::optional<bool> CopyBetweenFileStreams(std::istream& in, std::ostream& out, uint64_t offset, uint64_t length) {
    const std::optional<int> from = StreamDescriptor(in);
    const std::optional<int> to = StreamDescriptor(out);
    if (!from || !to) {
        // Nothing is written yet, so the caller can still copy through the streams. A false
        // further down may come after part of the bytes went out.
        return std::nullopt;
    }
    // What the stream still holds goes first; the copy lands where it stands.
    if (!out.flush()) {
        return false;
    }
    const std::streamoff position = out.tellp();
    if (position < 0 || ::lseek(*to, position, SEEK_SET) != position ||
        !CopyDescriptorRange(*from, offset, length, *to)) {
        return false;
    }
    // The stream does not see the descriptor move: after 50 bytes copied at 100, it must be told
    // to go on at 150.
    out.seekp(position + static_cast<std::streamoff>(length));
    return out.good();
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
