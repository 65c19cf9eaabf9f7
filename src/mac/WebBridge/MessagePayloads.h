#pragma once
// The data forms of outgoing messages, made in one place for every sender,
// and the readers of the fields of the page's messages, for every reader.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

// The value as compact JSON text, without a line end.
std::string CompactJsonText(const Json::Value& value);
// Standard Base64 of the value's compact JSON text (UTF-8).
std::string Base64JsonPayload(const Json::Value& value);
// Standard Base64 of a plain text's UTF-8 bytes.
std::string Base64TextPayload(std::string_view text);
// The answer of an OK/Cancel or Yes/No prompt: "true" or "false".
std::string PromptAnswerPayload(bool accepted);
// A decimal integer, as font-size percentages are sent.
std::string DecimalPayload(long value);

// ---- Fields of the page's messages
// A field of an unexpected kind never throws: it reads as none (NO for a
// boolean).

std::optional<std::string> TextField(const Json::Value& message, std::string_view key);
// Absent, null, false and zero are NO; true and other numbers YES; a text is
// YES when it begins with Y, y, T, t or a digit 1 to 9.
bool BoolField(const Json::Value& message, std::string_view key);
// A number the page sends either as a JSON number or as decimal text
// ("125", " 87.5 "); none for anything else.
std::optional<double> NumberOrDecimalTextField(const Json::Value& message, std::string_view key);
// The bytes of a text in strict standard Base64 (whole groups of four, the
// alphabet only, "=" only as the last one or two characters); none for
// anything else.
std::optional<std::vector<std::uint8_t>> BytesField(const Json::Value& message, std::string_view key);
std::optional<Json::Value> ListField(const Json::Value& message, std::string_view key);
std::optional<Json::Value> ObjectField(const Json::Value& message, std::string_view key);

// The "id" of the last entry of a pushed list (types or mind maps) whose
// "label" equals `label`; none when no entry matches.
std::optional<std::string> LastIdForLabel(const Json::Value& list, std::string_view label);
