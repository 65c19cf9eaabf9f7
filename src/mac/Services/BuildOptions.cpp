// The program's build options, from CMake. Kept out of the shell's library
// so that each program links exactly one definition of them.
#include "Services/BuildOptions.h"

#ifndef OSTREL_BUNDLE_PUBLIC_KEY_HEX
#define OSTREL_BUNDLE_PUBLIC_KEY_HEX ""
#endif

std::string BuildBundlePublicKeyHex() { return OSTREL_BUNDLE_PUBLIC_KEY_HEX; }
