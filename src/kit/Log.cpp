/*
 * Writes log lines to a replaceable sink or to standard error, with one mutex around both the
 * writing and the replacing of the sink.
 */
#include "kit/Log.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace kit {
namespace {

// Made on first use, so logging also works while other static objects are being constructed.
std::mutex& SinkMutex() {
    static std::mutex mutex;
    return mutex;
}

LogSink& Sink() {
    static LogSink sink;
    return sink;
}

}  // namespace

void Log(const std::string& line) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    if (Sink()) {
        // The sink runs with the mutex held, so it must not call Log or SetLogSink itself.
        Sink()(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

LogSink SetLogSink(LogSink sink) {
    // Waits for a line being logged, so once this returns Log no longer runs the replaced sink.
    std::lock_guard<std::mutex> lock(SinkMutex());
    return std::exchange(Sink(), std::move(sink));
}

}  // namespace kit
