/*
 * Turns outgoing values into text payloads and reads typed fields out of incoming messages. JSON
 * payloads are first written compactly and then encoded as Base64. The readers look up the key,
 * check the kind of what they find, and answer with an empty optional, or false for a boolean,
 * when it does not fit. No state is kept between calls.
 */
#include "WebBridge/MessagePayloads.h"

#include <charconv>

#include "Util/Base64.h"
#include "Util/JsonUtils.h"
#include "Util/StringUtils.h"

std::string CompactJsonText(const Json::Value& value) {
    std::string json = JsonWriteCompact(value);
    // A closing line feed is dropped here so that Base64JsonPayload does not encode it with the
    // JSON.
    if (!json.empty() && json.back() == '\n') {
        json.pop_back();
    }
    return json;
}

std::string Base64JsonPayload(const Json::Value& value) { return Base64EncodeString(CompactJsonText(value)); }

std::string Base64TextPayload(std::string_view text) { return Base64EncodeBytes(text.data(), text.size()); }

std::string PromptAnswerPayload(bool accepted) { return accepted ? "true" : "false"; }

std::string DecimalPayload(long value) { return IntToString(static_cast<long long>(value)); }

// ---- Fields of the page's messages

namespace {

bool IsStrictBase64(const std::string& text) {
    if (text.size() % 4 != 0) {
        return false;
    }
    // Counts at most two pads: "QQ==" leaves "QQ" to check, while in "Q===" one "=" remains for
    // the alphabet loop, which refuses it. Testing pads against the size keeps the index from
    // wrapping on empty text, which passes.
    std::size_t pads = 0;
    while (pads < 2 && pads < text.size() && text[text.size() - 1 - pads] == '=') {
        ++pads;
    }
    for (std::size_t i = 0; i + pads < text.size(); ++i) {
        const char c = text[i];
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                              c == '+' || c == '/';
        if (!alphabet) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> TextField(const Json::Value& message, std::string_view key) {
    return JsonFindString(message, key);
}

bool BoolField(const Json::Value& message, std::string_view key) {
    const Json::Value* field = JsonFind(message, key);
    if (field == nullptr) {
        return false;
    }
    if (field->isBool()) {
        return field->asBool();
    }
    if (field->isNumeric()) {
        return field->asDouble() != 0.0;
    }
    if (field->isString()) {
        const std::string text = field->asString();
        if (text.empty()) {
            return false;
        }
        // Only the first character decides, so the text "0.5" is false although the number 0.5 is
        // true.
        const char c = text.front();
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    return false;
}

std::optional<double> NumberOrDecimalTextField(const Json::Value& message, std::string_view key) {
    const Json::Value* field = JsonFind(message, key);
    if (field == nullptr) {
        return std::nullopt;
    }
    if (field->isNumeric()) {
        return JsonAsDouble(*field);
    }
    if (!field->isString()) {
        return std::nullopt;
    }
    const std::string text = Trim(field->asString(), " \t\r\n");
    double value = 0;
    const char* end = text.data() + text.size();
    // Fixed notation takes no exponent: "1e3" stops at the "e", before the end, and so gives none.
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::vector<std::uint8_t>> BytesField(const Json::Value& message, std::string_view key) {
    const std::optional<std::string> text = TextField(message, key);
    if (!text || !IsStrictBase64(*text)) {
        return std::nullopt;
    }
    // Text that is present but empty gives an empty vector, which a caller can tell from none.
    if (text->empty()) {
        return std::vector<std::uint8_t>();
    }
    return Base64DecodeBytes(*text);
}

std::optional<Json::Value> ListField(const Json::Value& message, std::string_view key) {
    const Json::Value* field = JsonFind(message, key);
    if (field == nullptr || !field->isArray()) {
        return std::nullopt;
    }
    return *field;
}

std::optional<Json::Value> ObjectField(const Json::Value& message, std::string_view key) {
    const Json::Value* field = JsonFind(message, key);
    if (field == nullptr || !field->isObject()) {
        return std::nullopt;
    }
    return *field;
}

std::optional<std::string> LastIdForLabel(const Json::Value& list, std::string_view label) {
    if (!list.isArray()) {
        return std::nullopt;
    }
    // Counting down makes the last match win, and an empty list ends before any entry is read. The
    // search stops at that match even if it yields no "id"; earlier entries are not tried.
    for (Json::ArrayIndex i = list.size(); i-- > 0;) {
        const std::optional<std::string> entryLabel = JsonFindString(list[i], "label");
        if (entryLabel && *entryLabel == label) {
            return JsonFindString(list[i], "id");
        }
    }
    return std::nullopt;
}
