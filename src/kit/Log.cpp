/*
 * Passes lines and sinks straight on to the core's log.
 */
#include "kit/Log.h"

#include <utility>

namespace kit {

void Log(const std::string& line) { CoreLog(line); }

LogSink SetLogSink(LogSink sink) { return SetCoreLogSink(std::move(sink)); }

}  // namespace kit
