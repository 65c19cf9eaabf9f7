// Any byte string imported as an older zip document: the import always ends
// in a valid document, leaves no unpacked folder behind, and the JSON and
// every attachment read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "Archive/IndexedArchiver.h"
#include "Archive/VeradureArchiver.h"

namespace {

struct Scratch {
    std::filesystem::path root;
    std::filesystem::path work;
    std::unique_ptr<VeradureArchiver> archiver;
};

Scratch& TheScratch() {
    // Never destroyed, so that the clean-up at exit can still name it.
    static Scratch* scratch = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-zip-import-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        auto* made = new Scratch{pattern, std::filesystem::path(pattern) / "work", nullptr};
        std::filesystem::create_directory(made->work);
        made->archiver = std::make_unique<VeradureArchiver>(made->work.string());
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(TheScratch().root, ec);
        });
        return made;
    }();
    return *scratch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Scratch& scratch = TheScratch();
    const std::filesystem::path zip = scratch.root / "in.ostrelzip";
    {
        std::ofstream file(zip, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    if (!scratch.archiver->LoadV2Zip(zip.string())) std::abort();
    if (!VeradureArchiver::IsVeradureArchive(scratch.archiver->CurrentPath())) std::abort();
    scratch.archiver->ReadVeradureJson();
    for (const ArchiveFileListing& row : IndexedArchiver::ListFilesInBlocks(scratch.archiver->CurrentPath(),
                                                                            "attachments")) {
        scratch.archiver->ReadAttachment(row.fileIdentifier);
    }
    for (const auto& entry : std::filesystem::directory_iterator(scratch.work)) {
        if (entry.is_directory()) std::abort();
    }
    return 0;
}
