// Any byte string unzipped: the service either extracts or answers false, and
// whatever it extracts lies inside the destination as plain files and folders.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "Services/OVBRGFileSystemDelegate.h"

namespace {

const std::filesystem::path& Scratch() {
    // Never destroyed, so that the clean-up at exit can still name it.
    static const std::filesystem::path* scratch = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-unzip-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Scratch(), ec);
        });
        return new std::filesystem::path(pattern);
    }();
    return *scratch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path zip = Scratch() / "in.zip";
    const std::filesystem::path out = Scratch() / "out";
    {
        std::ofstream file(zip, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    OVBRGFileSystemDelegate fs;
    fs.unzipFile(zip.string(), out.string());

    // Nothing beside the input and the destination, and no link inside it.
    for (const auto& entry : std::filesystem::directory_iterator(Scratch())) {
        if (entry.path() != zip && entry.path() != out) std::abort();
    }
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(out, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_symlink()) std::abort();
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(out, ec);
    return 0;
}
