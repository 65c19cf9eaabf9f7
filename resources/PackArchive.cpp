// Build tool: writes an indexed archive from files, with the program's own
// archive writer.
//
//   ostrel_pack_archive OUT --block NAME [MEMBER=]FILE... [--block NAME ...]
//
// Each FILE becomes a member of the block before it, named MEMBER, or the
// file's own name when no MEMBER is given; a block without files stays empty.
#include <cstdio>
#include <string>
#include <vector>

#include "Archive/ArchiveTypes.h"
#include "Archive/IndexedArchiver.h"
#include "Util/PathUtils.h"
#include "Util/SafeFiles.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: ostrel_pack_archive OUT --block NAME [MEMBER=]FILE... [--block NAME ...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return Usage();
    const std::string out = argv[1];
    std::vector<std::string> blocks;
    std::vector<ArchiveChange> changes;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--block") {
            if (++i >= argc) return Usage();
            blocks.emplace_back(argv[i]);
            continue;
        }
        if (blocks.empty()) return Usage();
        const std::size_t equals = argument.find('=');
        const std::string member = equals == std::string::npos ? GetFileName(argument) : argument.substr(0, equals);
        const std::string file = equals == std::string::npos ? argument : argument.substr(equals + 1);
        if (!IsSafePathComponent(member)) {
            std::fprintf(stderr, "ostrel_pack_archive: not a member name: %s\n", member.c_str());
            return 1;
        }
        changes.push_back(ArchiveChange::PutFile({blocks.back(), member, member}, member, file));
    }
    const std::string empty = out + ".empty";
    const bool written = IndexedArchiver::CreateArchive(empty, blocks) &&
                         IndexedArchiver::CopyArchiveWithChanges(empty, out, changes);
    std::remove(empty.c_str());
    if (!written) {
        std::fprintf(stderr, "ostrel_pack_archive: could not write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
