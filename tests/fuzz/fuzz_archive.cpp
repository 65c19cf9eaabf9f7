// Any byte string read as an indexed archive: every read, listing, copy and
// in-place update either works or answers empty/false, within the input's
// bounds and with memory the input can back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "Archive/IndexedArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::istringstream in(bytes);
    IndexedArchive::HasBlocks(in, {"attachments", "veradure"});

    IndexedArchive archive(in);
    for (const ArchiveBlockRecord& block : archive.Blocks()) {
        archive.ReadBlockDirectory(in, block);
    }
    for (const ArchiveFileListing& row : archive.ListFiles(in)) {
        const ArchiveFileKey key{row.blockName, row.fileIdentifier, ""};
        std::optional<ArchiveDataBuffer> read = archive.TryReadFile(in, key);
        if (read && read->Size() > IndexedArchive::kMaxDecodedSize) {
            std::abort();
        }
        std::ostringstream extracted;
        archive.ExtractFile(in, extracted, key);
    }

    const std::string json = "{\"fuzz\":true}";
    const std::vector<ArchiveChange> changes = {
        ArchiveChange::PutData({"veradure", "veradure3.json", ""}, ArchiveDataBuffer(json.data(), json.size()))};
    std::ostringstream copy;
    if (archive.CopyWithChanges(in, copy, changes)) {
        // What a copy writes is a valid archive again.
        std::istringstream again(copy.str());
        if (!IndexedArchive::HasBlocks(again, {})) {
            std::abort();
        }
    }

    std::stringstream io(bytes, std::ios::in | std::ios::out | std::ios::binary);
    IndexedArchive updatable(io);
    if (updatable.UpdateInPlace(io, changes)) {
        std::istringstream again(io.str());
        if (!IndexedArchive::HasBlocks(again, {})) {
            std::abort();
        }
    }
    return 0;
}
