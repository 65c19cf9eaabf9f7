/*
 * Keeps one sink for the whole process behind one mutex, held while a line is written or handed
 * over.
 */
#include "Util/Log.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace {

std::mutex& SinkMutex() {
    static std::mutex mutex;
    return mutex;
}

CoreLogSink& Sink() {
    static CoreLogSink sink;
    return sink;
}

}  // namespace

void CoreLog(const std::string& line) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    if (Sink()) {
        Sink()(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

CoreLogSink SetCoreLogSink(CoreLogSink sink) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    // Swapped under the lock, so no call into the old sink is still running afterwards.
    return std::exchange(Sink(), std::move(sink));
}
