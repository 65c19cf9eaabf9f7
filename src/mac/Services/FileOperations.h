#pragma once
// Copying, moving, removing and comparing files and whole folders on Linux.
// Symbolic links are never followed: a link is copied, moved, removed and
// compared as the link itself.
#include <string>

// A file, a folder with everything in it, or a link, to a destination that
// must not exist yet. Nothing is left at the destination when the copy fails.
// Modes and modification times are kept.
bool CopyItem(const std::string& sourcePath, const std::string& destinationPath);

// Renames without ever replacing an existing destination; across file systems
// the item is copied, then removed.
bool MoveItem(const std::string& sourcePath, const std::string& destinationPath);

// The item, and for a folder everything in it; false when nothing was there
// or something could not be removed. Refuses paths that name no single item
// ("", "/", a last component "." or "..").
bool RemoveItem(const std::string& path);

// Both exist and are the same: files byte for byte (sizes first), links by
// their targets, folders by their entry names and then entry by entry.
bool ContentsEqual(const std::string& path1, const std::string& path2);
