#pragma once
// The GTK 4 + WebKitGTK 6.0 backend of the kit, installed in one call at the
// start of the program (before anything uses a kit service). No GTK header
// here: the program's main includes this file.
#include <string>

namespace kit::gtk {

// Keeps GTK from switching the C locale when it starts; must run before GTK
// does (the program relies on the "C" locale for numbers, as do its tests).
void PrepareLocale();

// Installs every backend: the main queue, windows and web views, the
// application (applicationId: a D-Bus name, one instance per id), the
// workspace, recent documents, dialogs, the clipboard, printing, file watching, the
// credential store and the distributed notification center (on the session
// bus, else within the process). The program updater is installed apart, when
// the program configures its updates.
void InstallBackends(const std::string& applicationId);

}  // namespace kit::gtk
