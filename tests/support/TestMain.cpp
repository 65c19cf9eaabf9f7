// Test entry point. Every test starts on the kit's headless backend (desktop
// tests install the GTK one over it). With OSTREL_TEST_LOCALE set (the second
// ctest run), the C and C++ locales are switched the way a GUI toolkit
// switches them, so that anything that leans on the C locale shows up as a
// failure.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale>

#include <gtest/gtest.h>

#include "kit/headless/Backends.h"

int main(int argc, char** argv) {
    if (const char* name = std::getenv("OSTREL_TEST_LOCALE"); name != nullptr && *name != '\0') {
        try {
            std::locale::global(std::locale(name));
        } catch (const std::exception&) {
            std::fprintf(stderr, "test locale %s is not installed (run scripts/install-deps)\n", name);
            return 2;
        }
        if (std::setlocale(LC_ALL, name) == nullptr) {
            std::fprintf(stderr, "setlocale(%s) failed\n", name);
            return 2;
        }
    }
    kit::headless::InstallBackends();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
