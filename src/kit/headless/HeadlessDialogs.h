#pragma once
// Dialogs that show nothing: each request waits, in order, until the test
// answers it.
#include <deque>
#include <variant>

#include "kit/Dialogs.h"

namespace kit {

class HeadlessDialogs : public Dialogs {
public:
    struct Pending {
        std::weak_ptr<Window> parent;
        std::variant<AlertRequest, OpenPanelRequest, SavePanelRequest> request;
    };

    void runAlert(const std::shared_ptr<Window>& parent, const AlertRequest& request,
                  AlertCompletion completion) override;
    void runOpenPanel(const std::shared_ptr<Window>& parent, const OpenPanelRequest& request,
                      OpenCompletion completion) override;

    // The requests not answered yet, oldest first.
    std::vector<Pending> pending() const;
    // Answer the oldest request, which must be of that kind; false when it is not.
    bool answerAlert(int response);
    bool answerOpenPanel(const std::vector<std::string>& paths);
    // The path as typed into the panel: the extension rule and the question
    // about replacing follow, as on the desktop.
    bool answerSavePanel(const std::optional<std::string>& path);

protected:
    void showSavePanel(const std::shared_ptr<Window>& parent, const SavePanelRequest& request,
                       SaveCompletion completion) override;

private:
    struct Entry {
        Pending pending;
        std::variant<AlertCompletion, OpenCompletion, SaveCompletion> completion;
    };
    std::deque<Entry> entries_;
};

}  // namespace kit
