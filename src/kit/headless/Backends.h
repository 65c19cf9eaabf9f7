#pragma once
// The headless backend of the kit, for tests and benchmarks (never the
// program): a main queue that the test pumps, with a fake clock; windows and
// web views that record; scripted dialogs; a recorded workspace, clipboard,
// recent list and printer; a file watcher the test tells what happened; an
// updater that plays what the test scripts; secrets in memory and
// distributed notifications within the process.

namespace kit::headless {

// Installs a fresh instance of every kit service and the factories of
// windows and web views, replacing whatever was installed.
void InstallBackends();

}  // namespace kit::headless
