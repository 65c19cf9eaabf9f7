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

// One entry of the given bytes, compressed by deflate at its best: a run
// of zeros shrinks about a thousandfold.
inline void WriteDeflatedZip(const std::string& path, const std::string& name, const std::string& data) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, 0), ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// A zip written byte by byte: one record of stored bytes, and one directory
// entry for each name, every one pointing at that record and claiming the
// sizes given (names must all have the length of the first, as the record's
// own header names it).
struct RawZipRecord {
    std::string data;
    std::uint16_t method = 0;  // 0 stored, 8 deflated
    std::uint32_t expandedSize = 0;
    std::uint32_t crc = 0;
};

inline std::string RawZip(const RawZipRecord& record, const std::vector<std::string>& names) {
    const auto u16 = [](std::string& out, std::uint32_t v) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    const auto u32 = [&](std::string& out, std::uint32_t v) {
        u16(out, v & 0xFFFF);
        u16(out, v >> 16);
    };
    const auto sizes = [&](std::string& out) {
        u16(out, 20);  // version needed
        u16(out, 0);   // flags
        u16(out, record.method);
        u16(out, 0);  // time
        u16(out, 0x21);  // date: 1980-01-01
        u32(out, record.crc);
        u32(out, static_cast<std::uint32_t>(record.data.size()));
        u32(out, record.expandedSize);
    };
    std::string zip;
    u32(zip, 0x04034b50);
    sizes(zip);
    u16(zip, static_cast<std::uint32_t>(names.at(0).size()));
    u16(zip, 0);
    zip += names[0] + record.data;
    const std::uint32_t directoryAt = static_cast<std::uint32_t>(zip.size());
    for (const std::string& name : names) {
        u32(zip, 0x02014b50);
        u16(zip, 20);  // made by: no Unix mode stored
        sizes(zip);
        u16(zip, static_cast<std::uint32_t>(name.size()));
        u16(zip, 0);  // extra
        u16(zip, 0);  // comment
        u16(zip, 0);  // disk
        u16(zip, 0);  // internal attributes
        u32(zip, 0);  // external attributes
        u32(zip, 0);  // the one record
        zip += name;
    }
    const std::uint32_t directorySize = static_cast<std::uint32_t>(zip.size()) - directoryAt;
    u32(zip, 0x06054b50);
    u16(zip, 0);
    u16(zip, 0);
    u16(zip, static_cast<std::uint32_t>(names.size()));
    u16(zip, static_cast<std::uint32_t>(names.size()));
    u32(zip, directorySize);
    u32(zip, directoryAt);
    u16(zip, 0);
    return zip;
}

}  // namespace ostrel::test
