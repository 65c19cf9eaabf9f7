#pragma once
// What the build fixes for the program, and nothing else may change: these
// are never read from preferences, settings or any other outside input.
// Each program links one definition of them (the program's own is CMake's
// OSTREL_BUNDLE_PUBLIC_KEY).
#include <string>

// The public key that web-application bundles and program updates are
// verified with: 64 hexadecimal digits, or "" when the build names none (then
// nothing verifies).
std::string BuildBundlePublicKeyHex();
