#pragma once
// Free functions over UTF-8 byte strings. Every length, position and count is
// in bytes; a "set of characters" argument is a string whose bytes are the
// members of the set. Functions taking a modifiable std::string change it in
// place; all others return a new text.
//
// Errors: nothing here throws. The few operations that can fail as a whole
// (Utf8ToWide, WideToUtf8, ParseIntList) answer std::nullopt, never a partial
// result; RegexSearch answers false for a malformed pattern and reports it
// through its optional out-parameter.
//
// Locale: ToUpper, the number functions and the parsing helpers are plain
// ASCII and never look at the C or C++ global locale. Only ToLower and the
// case-insensitive comparisons use the lowering locale, which the first
// comparison sets up once from the user's environment (falling back to the
// classic locale when the environment names a locale that is not installed).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class Guid;

// --- replacing, case and membership ---------------------------------------

void ReplaceAll(std::string& text, const std::string& from, const std::string& to);
std::string ToLower(const std::string& text);
std::string ToUpper(const std::string& text);
bool EqualsIgnoreCase(const std::string& a, const std::string& b);
std::string::size_type FindIgnoreCase(const std::string& text, const std::string& part);
bool ContainsIgnoreCase(const std::string& text, const std::string& part);
bool StartsWithIgnoreCase(const std::string& text, const std::string& prefix);
bool StartsWithAny(const std::string& text, const std::vector<std::string>& prefixes);
bool ContainsAnyOf(const std::string& text, const std::string& chars);
bool ContainsAnyNotOf(const std::string& text, const std::string& chars);
// False also when either text is not JSON.
bool JsonTextEqual(const std::string& a, const std::string& b);

// --- UTF-8 ------------------------------------------------------------------

// Both read up to the first NUL byte. The byte 7F is invalid; SanitizeUtf8
// also replaces the controls other than TAB, LF and CR by U+FFFD.
bool IsValidUtf8(const std::string& text);
std::string SanitizeUtf8(const std::string& text);
std::string TruncateUtf8(const std::string& text, int n);
std::string TruncateAtWordBreak(const std::string& text, int n);
std::string TruncateAtSentenceEnd(const std::string& text, int n);
// Length of the well-formed multi-byte sequence (lead byte C2 to F4) that
// begins at p, within the available bytes; 0 when there is none.
std::size_t Utf8MultiByteLength(const unsigned char* p, std::size_t available);
// Appends the UTF-8 form of a code point up to U+10FFFF.
void AppendUtf8(std::string& out, char32_t codePoint);
// UTF-8 to UTF-16 code units, one per element (a character above U+FFFF
// becomes a surrogate pair). nullopt when the text is not valid UTF-8.
std::optional<std::wstring> Utf8ToWide(const std::string& text);
// Elements holding code points to UTF-8. A high surrogate directly followed by
// a low one is read as the pair it forms, so the output of Utf8ToWide comes
// back unchanged. nullopt for a lone surrogate or a value above U+10FFFF.
std::optional<std::string> WideToUtf8(const std::wstring& text);

// --- splitting and joining ----------------------------------------------------

// None of the splitting functions ever yields an empty piece; skipEmpty is
// kept for the callers' sake and changes nothing.
std::vector<std::string> Split(const std::string& text, const std::string& delimiters, bool skipEmpty);
std::set<std::string> SplitToSet(const std::string& text, const std::string& delimiters, bool skipEmpty);
// Empty delimiters in the list are ignored.
std::vector<std::string> SplitByAny(const std::string& text, const std::vector<std::string>& delimiters,
                                    bool skipEmpty);
std::vector<std::string> SplitLines(const std::string& text);
std::string Join(const std::vector<std::string>& items, const std::string& separator);
// nullopt when a piece does not begin with a number (after white space and a
// sign) or its value does not fit an int.
std::optional<std::vector<int>> ParseIntList(const std::string& text, const std::string& delimiters);
std::string JoinIntList(const std::vector<int>& numbers, const std::string& separator);
std::vector<Guid> ParseGuidList(const std::string& text, const std::string& delimiters);
std::string JoinGuidList(const std::vector<Guid>& guids);

// --- trimming and taking --------------------------------------------------------

void ClearString(std::string& text);
// Drops as many leading bytes of text as other has (all of them when other is
// not shorter); nothing is compared.
void ClearString(std::string& text, const std::string& other);
void TrimLeft(std::string& text, const std::string& chars);
void TrimRight(std::string& text, const std::string& chars);
std::string Trim(const std::string& text, const std::string& chars);
std::string TakeUntil(std::string& text, const std::string& delimiter);
std::string TakeUntilAnyOf(std::string& text, const std::string& chars);
std::string FirstNonEmptyLine(const std::string& text);
std::string CommonPrefix(const std::string& a, const std::string& b);
std::string CommonSuffix(const std::string& a, const std::string& b);

// --- escaping -------------------------------------------------------------------

std::string XmlEscape(const std::string& text);
std::string XmlUnescape(const std::string& text);
std::string EscapeParentheses(const std::string& text);
std::string UnescapeParentheses(const std::string& text);
std::string EscapeScriptString(const std::string& text);
std::string& EscapeScriptStringInPlace(std::string& text);
std::string EscapeDelimitedField(const std::string& text);
std::string UnescapeDelimitedField(const std::string& text);
std::string RemoveRegexSpecialChars(const std::string& text);

// --- regular expressions and numbers -----------------------------------------------

// ECMAScript search anywhere in text; always case-sensitive (the flag is
// accepted for the callers' sake). A malformed pattern, or one the engine
// gives up on, answers false and sets *patternOk to false when given.
bool RegexSearch(const std::string& text, const std::string& pattern, bool caseFlagUnused = false,
                 bool* patternOk = nullptr);
// The value of a hexadecimal digit (either case), -1 for any other byte or
// for EOF.
int HexDigitValue(int c);
std::string IntToString(int value);
std::string IntToString(long long value);
std::string PadTwoDigits(int value);
std::string PadTwoDigits(long long value);
std::string PadFourDigits(int value);
std::string PadFourDigits(long long value);

// --- shared number reading -------------------------------------------------------------

// The leading decimal number of a text as the C library reads it (white space,
// an optional sign, the digits that follow), without locale and without
// throwing.
struct LeadingDigits {
    bool negative = false;
    std::uint64_t magnitude = 0;  // the largest 64-bit value when the digits go beyond it
    bool hasDigits = false;
    bool overflowed = false;  // the digits go beyond 64 bits
};
LeadingDigits ReadLeadingDigits(std::string_view text);

// The same number as a signed value that saturates at the type's range.
template <typename T>
struct LeadingInteger {
    T value = 0;
    bool hasDigits = false;
    bool overflowed = false;
};
using LeadingInt = LeadingInteger<int>;
LeadingInt ReadLeadingInt(std::string_view text);
LeadingInteger<std::int64_t> ReadLeadingInt64(std::string_view text);
