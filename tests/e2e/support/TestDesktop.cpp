/*
 * Lays out a desktop in a temporary folder and computes the environment that points a process at
 * it. The constructor makes the folders, fills variables_ and registers a shell script as the
 * default handler of the recorded types; the script appends its argument to opened.txt, which
 * recordedOpens reads back. apply and environment work from the same cleared and set variables,
 * one changing this process, the other building a list for a child. installApplication extends the
 * mimeapps.list that the constructor wrote.
 */
#include "e2e/support/TestDesktop.h"

#include <cstdlib>
#include <filesystem>

#include "Util/StringUtils.h"

// POSIX leaves the declaration of environ to the program that uses it.
extern char** environ;

namespace e2e {

namespace {

// This is both the entry's file name under applications and the value in mimeapps.list; the two
// must agree for the handler to be found.
constexpr char kRecorderId[] = "ostrel-test-recorder.desktop";
const char* const kRecordedTypes[] = {"x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
                                      "text/plain", "application/pdf", "image/png"};

}  // namespace

TestDesktop::TestDesktop() {
    for (const char* folder : {"home", "data/applications", "config", "cache", "runtime"}) {
        std::filesystem::create_directories(root_.file(folder));
    }
    // The XDG rules want the runtime folder to be accessible to its owner alone.
    std::filesystem::permissions(root_.file("runtime"), std::filesystem::perms::owner_all);
    variables_ = {
        {"HOME", home()},
        {"XDG_DATA_HOME", dataHome()},
        {"XDG_CONFIG_HOME", configHome()},
        {"XDG_CACHE_HOME", cacheHome()},
        {"XDG_RUNTIME_DIR", root_.file("runtime")},
        {"GSETTINGS_BACKEND", "memory"},
        {"NO_AT_BRIDGE", "1"},
        {"GDK_BACKEND", "x11"},
        {"GTK_A11Y", "none"},
        {"MESA_SHADER_CACHE_DISABLE", "true"},
    };

    // The recorder: a launcher whose program appends the address it is given.
    const std::string record = root_.file("opened.txt");
    const std::string script = root_.file("recorder.sh");
    // The argument is quoted and printed with its own newline, so each run adds one line even when
    // the address holds spaces.
    ostrel::test::WriteWholeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record + "'\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::string types;
    std::string defaults = "[Default Applications]\n";
    // For text/plain this adds "text/plain;" to the entry's MimeType list and the line
    // "text/plain=ostrel-test-recorder.desktop" to the defaults.
    for (const char* type : kRecordedTypes) {
        types += std::string(type) + ";";
        defaults += std::string(type) + "=" + kRecorderId + "\n";
    }
    ostrel::test::WriteWholeFile(dataHome() + "/applications/" + kRecorderId,
                                 "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\nExec=" + script +
                                     " %u\nMimeType=" + types + "\n");
    ostrel::test::WriteWholeFile(configHome() + "/mimeapps.list", defaults);
}

const std::vector<std::string>& TestDesktop::clearedVariables() {
    // No session bus (every start is its own first instance unless a test
    // gives one), no desktop-specific handler lists, no Wayland.
    static const std::vector<std::string> cleared = {"DBUS_SESSION_BUS_ADDRESS", "XDG_CURRENT_DESKTOP",
                                                     "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"};
    return cleared;
}

void TestDesktop::apply() const {
    for (const std::string& name : clearedVariables()) ::unsetenv(name.c_str());
    for (const auto& [name, value] : variables_) ::setenv(name.c_str(), value.c_str(), 1);
}

// Later steps win over earlier ones: this process's variables, the clearing, the desktop's own,
// then extra. A test can therefore give back a cleared variable, such as the session bus address,
// through extra.
std::vector<std::string> TestDesktop::environment(const std::map<std::string, std::string>& extra) const {
    std::map<std::string, std::string> all;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // Split at the first equals sign, since a value may hold more: "A=b=c" is the variable A
        // with the value "b=c".
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos) all[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const std::string& name : clearedVariables()) all.erase(name);
    for (const auto& [name, value] : variables_) all[name] = value;
    for (const auto& [name, value] : extra) all[name] = value;
    std::vector<std::string> list;
    for (const auto& [name, value] : all) list.push_back(name + "=" + value);
    return list;
}

void TestDesktop::installApplication(const std::string& desktopId, const std::string& entry,
                                     const std::vector<std::string>& types) const {
    ostrel::test::WriteWholeFile(dataHome() + "/applications/" + desktopId, entry);
    std::string defaults = ostrel::test::ReadWholeFile(configHome() + "/mimeapps.list");
    // The new lines go at the end of the file, where they still fall under [Default Applications],
    // the one group the constructor writes.
    for (const std::string& type : types) defaults += type + "=" + desktopId + "\n";
    ostrel::test::WriteWholeFile(configHome() + "/mimeapps.list", defaults);
}

std::vector<std::string> TestDesktop::recordedOpens() const {
    // The file appears with the recorder's first run; until then nothing has been opened.
    if (!ostrel::test::FileExists(root_.file("opened.txt"))) return {};
    return Split(ostrel::test::ReadWholeFile(root_.file("opened.txt")), "\n", true);
}

// With DBusActivatable a launcher calls the application on the bus name that equals the entry's id
// without ".desktop", so the entry must be installed under the matching id. marker goes into Exec
// as the command, and the scheme "foo" is claimed as x-scheme-handler/foo.
std::string BusActivatedEntry(const std::string& name, const std::string& marker, const std::string& scheme) {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nNoDisplay=true\nDBusActivatable=true\nExec=" +
           marker + " %U\nMimeType=x-scheme-handler/" + scheme + ";\n";
}

}  // namespace e2e
