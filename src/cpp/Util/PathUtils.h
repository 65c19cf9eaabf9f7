#pragma once
// Paths, URLs and version numbers taken apart and put together by plain text
// rules; nothing here touches the file system. Under "paths", both "/" and
// "\" separate path pieces when taking a path apart (the names archives and
// page messages carry), and joining always writes "/"; the file paths of
// this system have their own functions below.
//
// A word character (in schemes and hosts) is exactly A-Z, a-z, 0-9 or "_".
#include <map>
#include <string>
#include <string_view>

// --- paths ---------------------------------------------------------------------

std::string JoinPath(const std::string& a, const std::string& b);  // always a + "/" + b
std::string NormalizePathSeparators(const std::string& path);
std::string GetFileName(const std::string& path);
std::string GetDirectoryPath(const std::string& path);
std::string GetFileNameWithoutExtension(const std::string& path);
// After the query is cut off, the text after the last "." (which may lie in
// a folder name); "" when there is none or it is the last byte.
std::string GetFileExtension(const std::string& path);
std::string StripQueryString(const std::string& text);  // before the last "?"

// --- file paths of this system ---------------------------------------------------

// A file path taken apart at its last "/", the only separator of a Linux path
// ("\" is an ordinary byte of a name); the path of a URL splits alike.
// Nothing is trimmed or tidied:
//   "/a/b" -> "/a", "b"     "a" -> "", "a"       "/a" -> "/", "a"
//   "/a/b/" -> "/a/b", ""   "a//b" -> "a/", "b"  "/" -> "/", ""
// The folder is empty exactly when the path holds no "/". Both parts view
// the path handed in.
struct FilePathParts {
    std::string_view folder;
    std::string_view name;
};
FilePathParts SplitFilePath(std::string_view path);
// The folder to look in for the path's name: SplitFilePath's folder, and
// "." for a path without "/".
std::string FolderOfFilePath(std::string_view path);
// The path of name inside folder, as SplitFilePath would take it apart
// again: "/" + name inside "/", name alone inside "".
std::string JoinFilePath(std::string_view folder, std::string_view name);

// --- URLs ------------------------------------------------------------------------

bool HasUrlScheme(const std::string& text);        // begins with word characters and "://"
std::string GetUrlScheme(const std::string& text);  // lowered; "" when none
std::string GetUrlHost(const std::string& text);    // word characters and "-" after "://", lowered
std::string StripUrlScheme(const std::string& text);
std::string GetUrlQuery(const std::string& url);  // after the first "?"
// Pieces between "&" split at their first "="; keys and values percent-decoded
// ("+" stays "+"); a later key replaces an earlier one.
std::map<std::string, std::string> ParseQueryString(const std::string& query);
std::map<std::string, std::string> ParseUrlQuery(const std::string& url);
// Keeps only 0-9, A-Z and a-z; every other byte becomes %XX (upper case).
std::string UrlEncode(const std::string& text);
// %XX (either case) becomes its byte, NUL included; anything else, malformed
// escapes too, is copied unchanged.
std::string UrlDecode(const std::string& text);

// --- versions ----------------------------------------------------------------------

// Dotted versions piece by piece as integers (leading digits of each piece,
// saturated at the int range), then by the number of pieces. Answers only
// the sign: -1 when a is lower, 0 when equal, 1 when a is higher.
int CompareVersions(const std::string& a, const std::string& b);
