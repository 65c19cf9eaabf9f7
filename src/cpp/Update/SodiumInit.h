#pragma once
// libsodium picks its fastest implementations once per process; every user
// of it here calls this first. Safe from any thread.
bool EnsureSodiumInitialised();
