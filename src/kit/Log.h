#pragma once
// The program's log: one line per call, to standard error unless a sink is
// installed (tests install one to read the lines back). Any thread may log.
// Never log secrets or identifiers of open documents.
// The same channel as the core's (Util/Log.h): a sink set here also receives
// the core's lines.
#include <string>

#include "Util/Log.h"

namespace kit {

using LogSink = CoreLogSink;

void Log(const std::string& line);
// Sends every later line to sink (none: back to standard error) and answers
// the sink it replaces.
LogSink SetLogSink(LogSink sink);

}  // namespace kit
