#pragma once
// The program's one log channel, kept in the core so that the core can log
// without knowing the platform layer (the kit's Log forwards here): one line
// per call, to standard error unless a sink is installed (tests install one
// to read the lines back). Any thread may log; lines never interleave.
// Never log secrets or identifiers of open documents.
#include <functional>
#include <string>

using CoreLogSink = std::function<void(const std::string& line)>;

void CoreLog(const std::string& line);
// Sends every later line to sink (none: back to standard error) and answers
// the sink it replaces. A sink must not log itself.
CoreLogSink SetCoreLogSink(CoreLogSink sink);
