#pragma once
// Which addresses from a page may be handed to the desktop, and how. Links
// and forms of a veradure can name anything, so only web and mail addresses
// open directly; a file opens with its own application unless running it
// would start a program (an executable, a script, a desktop launcher);
// every other scheme is refused. Nothing goes through a shell.
#include <optional>
#include <string>

struct LinkTarget {
    enum class Kind { Uri, File } kind;
    std::string target;  // the address, or the file's absolute path
};

// The target to open, or none (with a log line naming only the reason).
std::optional<LinkTarget> LinkTargetForUrl(const std::string& url);

// Hands the address to the desktop's workspace when it may be opened.
void OpenLinkOnDesktop(const std::string& url);
// Hands a local file (an absolute path) to the desktop's workspace unless
// opening it would run a program; false, with a log line, when refused.
bool OpenFileOnDesktop(const std::string& path);
