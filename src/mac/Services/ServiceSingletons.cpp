// The process-wide platform services: made before main runs, never freed.
#include "Services/OVBRGCredentialDelegate.h"
#include "Services/OVBRGFileSystemDelegate.h"
#include "Services/OVBRGHttpManager.h"
#include "Services/OVBRGNotificationDelegate.h"
#include "Services/OVBRGUserPreferenceDelegate.h"
#include "Services/OVBRGVersionManager.h"
#include "Services/OVBRGXCallbackUrlDelegate.h"
#include "Services/ProgramServerSettings.h"

// The shell library's link options name this symbol, so every program that
// links the shell also links this file and has its services set before main.
extern "C" const int ostrel_platform_services = 1;

namespace {

[[maybe_unused]] const bool kServicesMade = [] {
    gFileSystemDelegate = new OVBRGFileSystemDelegate();
    gUserPreferenceDelegate = new OVBRGUserPreferenceDelegate();
    gNotificationDelegate = new OVBRGNotificationDelegate();
    gHttpManager = new OVBRGHttpManager();
    SetAccountServerSettingsSource(ReadProgramServerSettings);
    gVersionManager = new OVBRGVersionManager();
    gCredentialDelegate = new OVBRGCredentialDelegate();
    gXCallbackUrlDelegate = new OVBRGXCallbackUrlDelegate();
    return true;
}();

}  // namespace
