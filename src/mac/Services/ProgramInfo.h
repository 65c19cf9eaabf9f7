#pragma once
// What the program tells others about itself: its version, the operating
// system it runs on and its platform name. The update check sends all three,
// and the About text uses the first two.
#include <string>
#include <string_view>

// The program's own version (the shell version), fixed at build time.
std::string ProgramVersion();

// "Linux x.y.z" from uname(2)'s release; "Linux 0.0.0" when it cannot be had.
std::string OperatingSystemText();
// The same from a release text: its leading major, minor and patch numbers,
// a missing one 0 ("6.1.0-18-amd64" gives "Linux 6.1.0", "6.5" "Linux 6.5.0").
std::string OperatingSystemTextForRelease(std::string_view release);

// "desktop": the account server reads it as it is.
std::string PlatformName();
