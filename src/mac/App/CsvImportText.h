#pragma once
// Reading a delimited-text file for the spreadsheet import: its encoding is
// found (a byte-order mark; else UTF-8 when the bytes are UTF-8; else UTF-16
// when every other byte is zero; else Windows-1252) and the text comes back
// as UTF-8, with U+FFFD for what cannot be converted.
#include <optional>
#include <string>

struct TextFileReadError {
    std::string description;
    std::string failureReason;
};

std::optional<std::string> ReadTextFileAsUtf8(const std::string& path, TextFileReadError* error);

// The decoding alone, for bytes already read.
std::string DecodeTextAsUtf8(const std::string& bytes);
