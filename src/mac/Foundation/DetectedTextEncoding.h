#pragma once
// A text file's bytes as UTF-8, whatever the encoding it was saved in: a
// byte-order mark names UTF-8, UTF-16 or UTF-32 (either byte order); without
// one, bytes that are valid UTF-8 are taken as they are and any others as
// Windows-1252, the encoding older Windows programs save text in.
#include <optional>
#include <string>
#include <string_view>

// The text in UTF-8, without its byte-order mark. UTF-16 or UTF-32 that
// breaks off mid-unit or holds no valid code point gives none; a lone
// surrogate becomes U+FFFD.
std::optional<std::string> TextWithDetectedEncoding(std::string_view bytes);
