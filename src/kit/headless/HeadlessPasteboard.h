/*
 * Holds the last text set, none before the first setString(), and lets a test read it directly
 * through text().
 */
#pragma once
// A clipboard in memory.
#include <mutex>

#include "kit/Pasteboard.h"

namespace kit {

class HeadlessPasteboard : public Pasteboard {
public:
    void setString(const std::string& text) override;
    void readString(ReadCompletion completion) override;
    std::optional<std::string> text() const;

private:
    mutable std::mutex mutex_;
    std::optional<std::string> text_;
};

}  // namespace kit
