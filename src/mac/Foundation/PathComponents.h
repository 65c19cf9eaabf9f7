#pragma once
// Taking paths apart by the platform's rules for path strings: "/" is the only
// separator, runs of trailing "/" are ignored, "/" alone stays "/", and a name
// that begins with its only "." has no extension.
#include <string>

// "/tmp/scratch.tiff" -> "scratch.tiff", "/tmp/" -> "tmp", "/" -> "/".
std::string LastPathComponent(const std::string& path);
// "/tmp/scratch.tiff" -> "tiff", "/tmp/.profile" -> "", "a." -> "".
std::string PathExtension(const std::string& path);
// "/tmp/scratch.tiff" -> "/tmp", "/tmp" -> "/", "scratch.tiff" -> "".
std::string DeletingLastPathComponent(const std::string& path);
// "/tmp/scratch.tiff" -> "/tmp/scratch", "scratch..tiff" -> "scratch.", ".tiff" -> ".tiff".
std::string DeletingPathExtension(const std::string& path);
