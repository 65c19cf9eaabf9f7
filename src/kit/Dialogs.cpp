/*
 * Applies the extension rules of the file panels and drives the save panel's loop around the
 * backend's showSavePanel and runAlert. A chosen path is completed first; when completion changed
 * it and something is at the new path, confirmReplacing asks, and any answer but Replace leads
 * back to runSavePanel. The callbacks hold the dialogs and the parent window weakly and the
 * request by value, so an open panel keeps neither object alive.
 */
#include "kit/Dialogs.h"

#include <sys/stat.h>

#include "Util/PathUtils.h"
#include "Util/StringUtils.h"
#include "kit/SharedService.h"
#include "kit/Window.h"

namespace kit {

using SharedDialogs = SharedService<Dialogs>;

std::shared_ptr<Dialogs> Dialogs::shared() { return SharedDialogs::get(); }

namespace {

// Compares what follows the last dot of the file name, so "a.tar.GZ" matches "gz" but not
// "tar.gz". A name whose one dot comes first, such as ".txt", counts as having no extension;
// allowed extensions are listed without the dot.
bool HasAllowedExtension(const std::string& path, const std::vector<std::string>& allowedExtensions) {
    const std::string_view name = SplitFilePath(path).name;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) {
        const std::string extension = ToLower(std::string(name.substr(dot + 1)));
        for (const std::string& allowed : allowedExtensions) {
            if (ToLower(allowed) == extension) return true;
        }
    }
    return false;
}

}  // namespace

std::string SavePanelRequest::answeredPath(const std::string& chosen) const {
    if (allowsOtherFileTypes || allowedExtensions.empty() || chosen.empty()) return chosen;
    if (HasAllowedExtension(chosen, allowedExtensions)) return chosen;
    // Added, not exchanged: "notes.md" with "txt" allowed becomes "notes.md.txt". The empty list
    // was ruled out above, so front() is valid.
    return chosen + "." + allowedExtensions.front();
}

std::vector<std::string> OpenPanelRequest::answeredPaths(const std::vector<std::string>& chosen) const {
    if (allowedExtensions.empty()) return chosen;
    std::vector<std::string> answered;
    for (const std::string& path : chosen) {
        if (HasAllowedExtension(path, allowedExtensions)) answered.push_back(path);
    }
    return answered;
}

std::shared_ptr<Dialogs> Dialogs::install(std::shared_ptr<Dialogs> dialogs) {
    return SharedDialogs::install(std::move(dialogs));
}

namespace {

bool SomethingIsAt(const std::string& path) {
    // lstat does not follow links, so a symbolic link whose target is missing still counts as
    // something there.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::string Quoted(const std::string& text) {
    std::string quoted = "\u201C";
    quoted += text;
    quoted += "\u201D";
    return quoted;
}

}  // namespace

void Dialogs::runSavePanel(const std::shared_ptr<Window>& parent, const SavePanelRequest& request,
                           SaveCompletion completion) {
    showSavePanel(parent, request,
                  [weak = weak_from_this(), window = std::weak_ptr<Window>(parent), request,
                   completion](const std::optional<std::string>& chosen) {
                      std::optional<std::string> path = chosen ? std::optional(request.answeredPath(*chosen)) : std::nullopt;
                      // The panel asked about the name it closed with, not about a
                      // name the rule completed after it closed.
                      auto self = weak.lock();
                      // The order matters: a cancelled panel leaves both optionals empty, and
                      // testing path first keeps *path and *chosen from being read then.
                      if (!path || *path == *chosen || !SomethingIsAt(*path) || !self) {
                          if (completion) completion(path);
                          return;
                      }
                      self->confirmReplacing(window.lock(), request, *path, completion);
                  });
}

void Dialogs::confirmReplacing(const std::shared_ptr<Window>& parent, const SavePanelRequest& request,
                               const std::string& path, SaveCompletion completion) {
    AlertRequest alert;
    alert.style = AlertRequest::Style::Warning;
    alert.messageText = Quoted(GetFileName(path));
    alert.messageText += " already exists. Do you want to replace it?";
    alert.informativeText = "A file with this name is already in the folder ";
    alert.informativeText += Quoted(GetFileName(GetDirectoryPath(path)));
    alert.informativeText += ". Replacing it overwrites what it holds.";
    // Cancel comes first and so is the default button, answering 1000; Replace answers 1001. A
    // dismissed alert answers 0 and is treated like Cancel.
    alert.buttons = {"Cancel", "Replace"};
    runAlert(parent, alert,
             [weak = weak_from_this(), window = std::weak_ptr<Window>(parent), request, path,
              completion](int response) {
                 if (response == kFirstButton + 1) {
                     if (completion) completion(path);
                     return;
                 }
                 auto self = weak.lock();
                 if (!self) {
                     if (completion) completion(std::nullopt);
                     return;
                 }
                 // As a panel that stayed open: shown again, with the name as completed.
                 SavePanelRequest again = request;
                 // Shown again with "notes.txt" where the user typed "notes", the panel now
                 // returns a path that completion leaves alone, so accepting it brings no second
                 // question from here.
                 again.folder = GetDirectoryPath(path);
                 again.suggestedName = GetFileName(path);
                 self->runSavePanel(window.lock(), again, completion);
             });
}

}  // namespace kit
