#pragma once
// The data forms of outgoing messages, made in one place for every sender.
#include <optional>
#include <string>
#include <string_view>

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

// A number the page sends either as a JSON number or as decimal text
// ("125", " 87.5 "); none for anything else.
std::optional<double> NumberOrDecimalTextField(const Json::Value& message, std::string_view key);

// The "id" of the last entry of a pushed list (types or mind maps) whose
// "label" equals `label`; none when no entry matches.
std::optional<std::string> LastIdForLabel(const Json::Value& list, std::string_view label);
