#include "Update/SodiumInit.h"

#include <sodium.h>

bool EnsureSodiumInitialised() {
    // sodium_init is itself thread-safe and cheap after the first call; the
    // static only keeps the answer.
    static const bool ready = sodium_init() >= 0;
    return ready;
}
