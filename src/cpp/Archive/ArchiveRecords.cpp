#include "Archive/ArchiveRecords.h"

#include <algorithm>

bool ArchiveTrailer::MagicMatchesVersion() const {
    if (version >= 2) {
        return std::equal(magic.begin(), magic.end(), kArchiveMagic.begin(), kArchiveMagic.end());
    }
    return std::all_of(magic.begin(), magic.end(), [](uint8_t b) { return b == kArchiveOldMagicByte; });
}
