// The program's build options, from CMake. Kept out of the shell's library
// so that each program links exactly one definition of them.
#include "Services/BuildOptions.h"

#ifndef OSTREL_BUNDLE_PUBLIC_KEY_HEX
#define OSTREL_BUNDLE_PUBLIC_KEY_HEX ""
#endif
#ifndef OSTREL_INSTALL_PREFIX
#define OSTREL_INSTALL_PREFIX ""
#endif

std::string BuildBundlePublicKeyHex() { return OSTREL_BUNDLE_PUBLIC_KEY_HEX; }

std::string BuiltInstallPrefix() { return OSTREL_INSTALL_PREFIX; }
