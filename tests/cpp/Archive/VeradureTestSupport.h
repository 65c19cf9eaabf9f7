#pragma once
// Veradure documents for the archiver's tests, written with the tests' own
// archive writer, and readers of what an archive holds.
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Archive/IndexedArchive.h"
#include "Archive/IndexedArchiver.h"
#include "ArchiveFixture.h"
#include "ArchiveTestHelpers.h"
#include "support/TestSupport.h"

namespace veradure_test {

struct Attachment {
    std::string id;
    std::string name;
    std::string bytes;
};

// A document in the order this system writes: "attachments", then "veradure".
inline std::string Document(const std::vector<Attachment>& attachments, const std::string& json) {
    fixture::Block attachmentBlock{"attachments", {}};
    for (const Attachment& a : attachments) attachmentBlock.files.push_back({a.id, a.name, a.bytes});
    fixture::Block veradure{"veradure", {}};
    if (!json.empty()) veradure.files.push_back({"veradure3.json", "", json});
    return fixture::Build({attachmentBlock, veradure}).bytes;
}

inline void WriteDocument(const std::string& path, const std::vector<Attachment>& attachments,
                          const std::string& json) {
    ostrel::test::WriteWholeFile(path, Document(attachments, json));
}

// identifier -> display name of the "attachments" block.
inline std::map<std::string, std::string> AttachmentNames(const std::string& archive) {
    std::map<std::string, std::string> names;
    for (const ArchiveFileListing& row : IndexedArchiver::ListFilesInBlocks(archive, "attachments")) {
        names[row.fileIdentifier] = row.displayName;
    }
    return names;
}

inline std::string Member(const std::string& archive, const std::string& block, const std::string& id) {
    return archive_test::Text(IndexedArchiver::ReadFile(archive, {block, id, ""}));
}

// How a member is stored: where, in how many bytes, decoding to how many, by which method.
inline ArchiveFileLocation StoredForm(const std::string& archive, const std::string& block, const std::string& id) {
    std::ifstream in(archive, std::ios::binary);
    IndexedArchive reader(in);
    return reader.LocateFile(in, {block, id, ""});
}

inline std::string StoredJson(const std::string& archive) { return Member(archive, "veradure", "veradure3.json"); }

inline std::string Working(const ostrel::test::TempDir& dir) {
    const std::string folder = dir.file("work");
    ::mkdir(folder.c_str(), 0755);
    return folder;
}

}  // namespace veradure_test
