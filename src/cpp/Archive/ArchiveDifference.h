#pragma once
// What a difference archive carries (VeradureArchiver::MakeDifferenceArchive).
#include <cstdint>

struct ArchiveDifference {
    // A difference archive was written.
    bool changed = false;
    // The attachments the previous copy lacks, plus one for the veradure JSON.
    std::uint64_t filesWritten = 0;
    // Attachments left out because the previous copy holds their identifiers.
    std::uint64_t sharedAttachments = 0;
    // A difference was due but could not be written; nothing was left at the
    // output (changed is then false).
    bool writeFailed = false;
};
