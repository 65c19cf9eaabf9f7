#pragma once
// Which addresses from a page may be handed to the desktop, and how. Links
// and forms of a veradure can name anything. Web and mail addresses open
// directly, and so does an address of any other scheme some application is
// registered for: the desktop starts that application without a shell.
// A file opens with its own application unless opening it would start a
// program: what the file is decides (an executable, a shared library, a
// script, a desktop launcher), never its mode bits, which some file systems
// set on every file. The program's own schemes are never handed out.
#include <optional>
#include <string>

// The scheme of the answers other programs send back to this one.
inline constexpr char kProgramUrlScheme[] = "marrowvale";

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
