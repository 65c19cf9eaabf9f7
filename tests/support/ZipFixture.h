#pragma once
// Zips written with minizip's own calls, for tests of the code that reads
// them: entries of any name, Unix mode (links included) and date, stored
// without compression so that a test can damage their bytes where they lie.
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>
#include <minizip/zip.h>

namespace ostrel::test {

struct ZipEntry {
    std::string name;
    std::string data;
    // Unix type and permission bits; 0 stores no Unix attributes at all.
    std::uint32_t mode = 0;
    tm_zip date{0, 0, 12, 1, 0, 2021};
};

inline ZipEntry ZipFile(std::string name, std::string data, std::uint32_t mode = S_IFREG | 0644) {
    return {std::move(name), std::move(data), mode};
}
inline ZipEntry ZipFolder(std::string name, std::uint32_t mode = S_IFDIR | 0755) {
    return {std::move(name), "", mode};
}
inline ZipEntry ZipLink(std::string name, std::string target) {
    return {std::move(name), std::move(target), S_IFLNK | 0777};
}

inline void WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const ZipEntry& entry : entries) {
        zip_fileinfo info{};
        info.tmz_date = entry.date;
        info.external_fa = static_cast<uLong>(entry.mode) << 16;
        const uLong madeBy = entry.mode != 0 ? (3u << 8) | 20 : 20;
        ASSERT_EQ(zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0,
                                          -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, 0, 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, entry.data.data(), static_cast<unsigned>(entry.data.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

}  // namespace ostrel::test
