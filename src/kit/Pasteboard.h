#pragma once
// The desktop's clipboard, for text. The GTK backend serves it with the
// display's GdkClipboard; the headless one keeps the text in memory.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kit {

class Pasteboard {
public:
    // The clipboard's text, none when it holds no text; on the main queue,
    // after readString has returned.
    using ReadCompletion = std::function<void(const std::optional<std::string>& text)>;

    virtual ~Pasteboard() = default;

    virtual void setString(const std::string& text) = 0;
    virtual void readString(ReadCompletion completion) = 0;

    static std::shared_ptr<Pasteboard> shared();
    static std::shared_ptr<Pasteboard> install(std::shared_ptr<Pasteboard> pasteboard);
};

}  // namespace kit
