#pragma once
// A small, tolerant RTF-to-plain-text reader for the RTF that text editors
// write for single documents. Groups are tracked only so far as the fallback
// characters of a \u end with its group: the body starts at the first \pard,
// the few control words and symbols that stand for text are turned into text
// and every other control word is dropped.
#include <istream>
#include <string>

// The whole text of the document, as UTF-8. ok is false (and the text empty)
// when the stream is already failed or bad.
std::string RtfToText(std::istream& in, bool& ok);

// The text up to the first line break that follows a character other than a
// space.
std::string RtfFirstParagraphToText(std::istream& in, bool& ok);

std::string RtfToText(const std::string& rtf);
std::string RtfFirstParagraphToText(const std::string& rtf);
