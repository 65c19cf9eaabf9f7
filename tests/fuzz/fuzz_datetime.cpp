// Backup file names read back as dates: any text, and what is done with the value.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Util/DateTime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const DateTime v(std::string(reinterpret_cast<const char*>(data), size));
    const std::string stamp = DateTime::ToFileStamp(v);
    if (DateTime::Compare(DateTime(stamp), v) != 2 && v.year >= 0 && v.month >= 0 && v.day >= 0 && v.hour >= 0 &&
        v.minute >= 0 && v.second >= 0) {
        std::abort();  // a stamp of non-negative fields reads back as itself
    }
    DateTime::ToString(v);
    DateTime::ToTime(v);
    DateTime::StartOfWeek(v);
    DateTime::DayOfWeek(v);
    return 0;
}
