/*
 * Builds an archive as one string: the header, the blocks, the block table and a trailer, with
 * integers stored low byte first. EncodeBlock lays out one block with positions counted from its
 * own start, and Build joins the blocks and turns those positions into absolute ones. The returned
 * positions let a test read or overwrite single fields with the Get and Put helpers. Fields left
 * at their defaults give a well-formed archive, and changed ones give the odd shapes.
 */
#pragma once
// An archive writer of the tests' own, written from the byte layout alone and
// sharing no code with the engine, so that tests can check the engine's
// bytes and hand it archives of any shape, damaged ones included.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace fixture {

// Low byte first whatever the host's order: 0x01020304 is appended as 04 03 02 01.
inline void U32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
inline void U64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
// Starts at the highest byte and works down to the lowest; at() throws when the field runs past
// the end.
inline uint32_t GetU32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s.at(at + i));
    return v;
}
inline uint64_t GetU64(const std::string& s, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s.at(at + i));
    return v;
}
// Overwrites four bytes without changing the length, so the positions in Archive stay valid.
inline void PutU32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.at(at + i) = static_cast<char>(v >> (8 * i));
}
inline void PutU64(std::string& s, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) s.at(at + i) = static_cast<char>(v >> (8 * i));
}

inline const std::string kHeader = "app.marrowvale.indexedArchive";
inline const std::string kMagic = "HDJDJZWQ";

// The 40-byte trailer record.
inline std::string Trailer(uint64_t tableSize, uint32_t count, uint32_t version = 2,
                           const std::string& magic = kMagic) {
    // Version lies at 0, record size at 4, table size at 8, count at 16 and the magic at 32, which
    // needs 8 characters to fill the 40 bytes.
    std::string out;
    U32(out, version);
    U32(out, 40);
    U64(out, tableSize);
    U32(out, count);
    U32(out, 0x33333333u);
    U64(out, 0x1111111111111111ull);
    out += magic;
    return out;
}

struct File {
    std::string id;
    std::string name;
    std::string stored;
    uint32_t method = 0;
    uint64_t decoded = std::numeric_limits<uint64_t>::max();  // max: the stored size
    uint64_t reserved1 = 0;
    uint64_t reserved2 = 0;
};

struct Block {
    std::string name;
    std::vector<File> files;
    uint64_t reserved1 = 0;
    uint64_t reserved2 = 0;
    uint64_t zeroFill = 0;     // zero bytes between the data and the file table
    bool reverseData = false;  // lay the data out in reverse table order
};

struct Archive {
    std::string bytes;
    std::vector<uint64_t> blockOffsets;   // in table order
    std::vector<uint64_t> blockTrailers;  // absolute positions
    std::vector<uint64_t> fileTables;     // absolute positions
    uint64_t blockTable = 0;
    uint64_t trailer = 0;
};

struct Options {
    std::string header = kHeader;
    // Like the magic, this reaches only the archive's own trailer; block trailers keep the
    // defaults.
    uint32_t version = 2;
    std::string magic = kMagic;
    // Physical order of the blocks (indices into the table); empty: table order.
    std::vector<size_t> physicalOrder;
};

// The table keeps the order of the files even when the data is reversed; only the stored offsets
// differ. One 5-byte file with identifier "a" and no name gives a table at 5, a trailer at 5 + 53
// = 58 and a block of 98 bytes.
inline std::string EncodeBlock(const Block& block, uint64_t* trailerAt, uint64_t* tableAt) {
    std::string data;
    std::vector<uint64_t> offsets(block.files.size());
    if (block.reverseData) {
        // Testing before the decrement ends the unsigned loop after index 0 and skips it when
        // there are no files.
        for (size_t i = block.files.size(); i-- > 0;) {
            offsets[i] = data.size();
            data += block.files[i].stored;
        }
    } else {
        for (size_t i = 0; i < block.files.size(); ++i) {
            offsets[i] = data.size();
            data += block.files[i].stored;
        }
    }
    // The fill lies inside the block but counts in no file's stored size.
    data.append(block.zeroFill, '\0');
    std::string table;
    for (size_t i = 0; i < block.files.size(); ++i) {
        const File& f = block.files[i];
        U64(table, offsets[i]);
        U64(table, f.stored.size());
        U64(table, f.reserved1);
        U32(table, f.method);
        U64(table, f.decoded == std::numeric_limits<uint64_t>::max() ? f.stored.size() : f.decoded);
        U64(table, f.reserved2);
        U32(table, static_cast<uint32_t>(f.id.size()));
        U32(table, static_cast<uint32_t>(f.name.size()));
        table += f.id;
        table += f.name;
    }
    *tableAt = data.size();
    *trailerAt = data.size() + table.size();
    return data + table + Trailer(table.size(), static_cast<uint32_t>(block.files.size()));
}

inline Archive Build(const std::vector<Block>& blocks, const Options& options = {}) {
    Archive archive;
    archive.bytes = options.header;
    archive.blockOffsets.resize(blocks.size());
    archive.blockTrailers.resize(blocks.size());
    archive.fileTables.resize(blocks.size());
    std::vector<uint64_t> sizes(blocks.size());
    // A given order must name each block once: one left out keeps offset and size 0 in the table.
    std::vector<size_t> order = options.physicalOrder;
    if (order.empty()) {
        for (size_t i = 0; i < blocks.size(); ++i) order.push_back(i);
    }
    // Positions are filed under the table index, not the order of writing: with {1, 0} block 1
    // starts right behind the header and still takes row 1.
    for (size_t i : order) {
        uint64_t trailerAt = 0;
        uint64_t tableAt = 0;
        std::string encoded = EncodeBlock(blocks[i], &trailerAt, &tableAt);
        archive.blockOffsets[i] = archive.bytes.size();
        archive.blockTrailers[i] = archive.bytes.size() + trailerAt;
        archive.fileTables[i] = archive.bytes.size() + tableAt;
        sizes[i] = encoded.size();
        archive.bytes += encoded;
    }
    archive.blockTable = archive.bytes.size();
    std::string table;
    for (size_t i = 0; i < blocks.size(); ++i) {
        U64(table, archive.blockOffsets[i]);
        U64(table, sizes[i]);
        U64(table, blocks[i].reserved1);
        U64(table, blocks[i].reserved2);
        U32(table, static_cast<uint32_t>(blocks[i].name.size()));
        table += blocks[i].name;
    }
    archive.bytes += table;
    archive.trailer = archive.bytes.size();
    archive.bytes += Trailer(table.size(), static_cast<uint32_t>(blocks.size()), options.version, options.magic);
    return archive;
}

}  // namespace fixture
