/*
 * Queues each dialog request with its completion instead of showing anything, until the test
 * answers. All three kinds share one queue, and answers go strictly to the oldest entry, so a test
 * must answer in the order the dialogs were opened.
 */
#include "kit/headless/HeadlessDialogs.h"

namespace kit {

void HeadlessDialogs::runAlert(const std::shared_ptr<Window>& parent, const AlertRequest& request,
                               AlertCompletion completion) {
    entries_.push_back({{parent, request}, std::move(completion)});
}

void HeadlessDialogs::runOpenPanel(const std::shared_ptr<Window>& parent, const OpenPanelRequest& request,
                                   OpenCompletion completion) {
    entries_.push_back({{parent, request}, std::move(completion)});
}

void HeadlessDialogs::showSavePanel(const std::shared_ptr<Window>& parent, const SavePanelRequest& request,
                                    SaveCompletion completion) {
    entries_.push_back({{parent, request}, std::move(completion)});
}

// Copies the requests only; the completions stay queued, so looking does not answer anything.
std::vector<HeadlessDialogs::Pending> HeadlessDialogs::pending() const {
    std::vector<Pending> list;
    for (const Entry& entry : entries_) list.push_back(entry.pending);
    return list;
}

namespace {

// Returns false and leaves the queue alone when it is empty or its oldest entry is of another
// kind: with an alert in front, answerSavePanel() does nothing.
template <class Completion, class Answer, class Entries>
bool AnswerOldest(Entries& entries, const Answer& answer) {
    if (entries.empty() || !std::holds_alternative<Completion>(entries.front().completion)) return false;
    Completion completion = std::get<Completion>(std::move(entries.front().completion));
    // Removed before the completion runs, because that may open or answer another dialog and so
    // change the queue.
    entries.pop_front();
    if (completion) completion(answer);
    return true;
}

}  // namespace

bool HeadlessDialogs::answerAlert(int response) { return AnswerOldest<AlertCompletion>(entries_, response); }

bool HeadlessDialogs::answerOpenPanel(const std::vector<std::string>& paths) {
    // Checked before AnswerOldest does its own check, since the std::get below would throw on
    // another kind of request.
    if (entries_.empty() || !std::holds_alternative<OpenPanelRequest>(entries_.front().pending.request)) return false;
    // As the real panel does: only files of an allowed type.
    return AnswerOldest<OpenCompletion>(entries_,
                                        std::get<OpenPanelRequest>(entries_.front().pending.request).answeredPaths(paths));
}

bool HeadlessDialogs::answerSavePanel(const std::optional<std::string>& path) {
    return AnswerOldest<SaveCompletion>(entries_, path);
}

}  // namespace kit
