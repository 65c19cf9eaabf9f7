// The build options of ostrel-sendral-testkey, the program the tests of the
// update roads run: it verifies with the tests' own key. The installed
// program never has it.
#include "Services/BuildOptions.h"
#include "e2e/support/TestBundleKey.h"

std::string BuildBundlePublicKeyHex() { return e2e::TestBundlePublicKeyHex(); }
