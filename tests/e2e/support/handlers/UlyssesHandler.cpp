// A stand-in for Ulysses on the test desktop: a D-Bus activatable
// application (its id is the first argument) that answers the program's
// x-callback-url requests from a simulated library and hands each answer
// back the way Ulysses does, by opening the program's callback address
// through the desktop. Both addresses travel over the session bus, never on
// a command line. It prints "ready" once it owns its name, then a line per
// request ("request <command>") and per answer ("answered", or "not
// answered" with the reason); never an address, which may carry the token.
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <string>

#include "support/SimulatedUlysses.h"

namespace {

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void OnOpen(GApplication*, GFile** files, int count, const char*, gpointer data) {
    auto& peer = *static_cast<ostrel::test::SimulatedUlysses*>(data);
    for (int i = 0; i < count; ++i) {
        char* uri = g_file_get_uri(files[i]);
        const std::string request = uri != nullptr ? uri : "";
        g_free(uri);
        const std::string head = "ulysses://x-callback-url/";
        if (request.rfind(head, 0) != 0) {
            Say("not a request");
            continue;
        }
        Say("request " + request.substr(head.size(), request.find('?') - head.size()));
        const std::optional<std::string> answer = peer.answer(request);
        if (!answer) {
            Say("not answered");
            continue;
        }
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri(answer->c_str(), nullptr, &error)) {
            Say("answered");
        } else {
            Say(std::string("not answered: ") + (error != nullptr ? error->message : "?"));
            if (error != nullptr) g_error_free(error);
        }
    }
}

gboolean OnTerminate(gpointer app) {
    g_application_quit(G_APPLICATION(app));
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !g_application_id_is_valid(argv[1])) {
        Say("usage: ostrel_test_ulysses_handler <application id>");
        return 2;
    }
    ostrel::test::SimulatedUlysses peer;
    const std::string icloud = peer.addGroup("", "iCloud");
    const std::string novel = peer.addGroup(icloud, "Novel", "M");
    peer.addSheet(novel, "Opening", {"Status: Done"}, {"draft"}, "a");
    peer.addSheet(novel, "Middle", {}, {}, "b");

    GApplication* app = g_application_new(argv[1], G_APPLICATION_HANDLES_OPEN);
    g_signal_connect(app, "open", G_CALLBACK(OnOpen), &peer);
    g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication*, gpointer) {}), nullptr);
    g_signal_connect(app, "startup", G_CALLBACK(+[](GApplication* self, gpointer) { g_application_hold(self); }),
                     nullptr);
    g_unix_signal_add(SIGTERM, OnTerminate, app);
    GError* error = nullptr;
    if (!g_application_register(app, nullptr, &error) || g_application_get_is_remote(app)) {
        Say(std::string("cannot own the name: ") + (error != nullptr ? error->message : "another instance runs"));
        if (error != nullptr) g_error_free(error);
        g_object_unref(app);
        return 1;
    }
    Say("ready");
    char* words[] = {argv[0], nullptr};
    const int status = g_application_run(app, 1, words);
    g_object_unref(app);
    return status;
}
