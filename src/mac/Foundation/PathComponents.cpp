/*
 * Takes paths apart into last component, folder and extension. Trailing slashes are dropped first,
 * so "/a/b.txt/" counts as "/a/b.txt". The helpers pass views into the caller's path, and the
 * public functions copy the result into a string.
 */
#include "Foundation/PathComponents.h"

#include <string_view>

#include "Util/PathUtils.h"

namespace {

std::string_view WithoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // The size test keeps the root: "//" becomes "/", not empty text.
    return path;
}

std::string_view LastComponentOf(std::string_view trimmed) {
    return trimmed == "/" ? trimmed : SplitFilePath(trimmed).name;
}

// The position of the dot that starts the extension of name, or npos.
std::string_view::size_type ExtensionDot(std::string_view name) {
    if (name == "/") return std::string_view::npos;
    std::string_view::size_type dot = name.rfind('.');
    // A leading dot marks a hidden name, not an extension: ".profile" has none, while "a.tar.gz"
    // has its dot at 5.
    return dot == 0 ? std::string_view::npos : dot;
}

}  // namespace

std::string LastPathComponent(const std::string& path) {
    return std::string(LastComponentOf(WithoutTrailingSlashes(path)));
}

std::string PathExtension(const std::string& path) {
    std::string_view name = LastComponentOf(WithoutTrailingSlashes(path));
    std::string_view::size_type dot = ExtensionDot(name);
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

std::string DeletingLastPathComponent(const std::string& path) {
    const std::string_view folder = SplitFilePath(WithoutTrailingSlashes(path)).folder;
    return std::string(WithoutTrailingSlashes(folder));
}

std::string DeletingPathExtension(const std::string& path) {
    std::string_view trimmed = WithoutTrailingSlashes(path);
    std::string_view::size_type dot = ExtensionDot(LastComponentOf(trimmed));
    if (dot == std::string_view::npos) return std::string(trimmed);
    // The dot counts from the name's start: in "/a.b/c.txt" the name starts at 5 and its dot is 1,
    // so six characters remain, "/a.b/c".
    std::string_view::size_type nameStart = trimmed.size() - LastComponentOf(trimmed).size();
    return std::string(trimmed.substr(0, nameStart + dot));
}
