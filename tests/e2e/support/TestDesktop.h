#pragma once
// A desktop of a test's own: temporary home and XDG folders, GTK's settings
// in memory, no session bus, and a recorder installed as the desktop's
// handler of web and mail addresses and of plain files, so that whatever the
// program hands to the desktop lands in a file instead of a browser.
//
// Made before the toolkit starts; apply() sets its environment in this
// process, environment() gives it to a child.
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace e2e {

class TestDesktop {
public:
    TestDesktop();

    const std::string& root() const { return root_.path(); }
    std::string home() const { return root_.file("home"); }
    std::string dataHome() const { return root_.file("data"); }
    std::string configHome() const { return root_.file("config"); }
    std::string cacheHome() const { return root_.file("cache"); }
    // The program's application-support folder.
    std::string programData() const { return dataHome() + "/ostrel-sendral"; }

    // The variables of this desktop, and the ones it clears.
    const std::map<std::string, std::string>& variables() const { return variables_; }
    static const std::vector<std::string>& clearedVariables();
    // Sets them in this process.
    void apply() const;
    // This process's environment with this desktop's in place, plus extra.
    std::vector<std::string> environment(const std::map<std::string, std::string>& extra = {}) const;

    // What the recorder was asked to open, oldest first.
    std::vector<std::string> recordedOpens() const;

    // Installs an application (its desktop entry under that id, which ends
    // in ".desktop") as the default one for each type.
    void installApplication(const std::string& desktopId, const std::string& entry,
                            const std::vector<std::string>& types) const;

private:
    ostrel::test::TempDir root_;
    std::map<std::string, std::string> variables_;
};

// A desktop entry for an application that takes its addresses over the bus;
// its command only leaves a mark, so a test sees when it was run instead.
std::string BusActivatedEntry(const std::string& name, const std::string& marker, const std::string& scheme);

}  // namespace e2e
