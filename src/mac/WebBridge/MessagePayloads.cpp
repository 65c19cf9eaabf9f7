#include "WebBridge/MessagePayloads.h"

#include <charconv>

#include "Util/Base64.h"
#include "Util/JsonUtils.h"
#include "Util/StringUtils.h"

std::string CompactJsonText(const Json::Value& value) {
    std::string json = JsonWriteCompact(value);
    if (!json.empty() && json.back() == '\n') {
        json.pop_back();
    }
    return json;
}

std::string Base64JsonPayload(const Json::Value& value) { return Base64EncodeString(CompactJsonText(value)); }

std::string Base64TextPayload(std::string_view text) { return Base64EncodeBytes(text.data(), text.size()); }

std::string PromptAnswerPayload(bool accepted) { return accepted ? "true" : "false"; }

std::string DecimalPayload(long value) { return IntToString(static_cast<long long>(value)); }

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
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> LastIdForLabel(const Json::Value& list, std::string_view label) {
    if (!list.isArray()) {
        return std::nullopt;
    }
    for (Json::ArrayIndex i = list.size(); i-- > 0;) {
        const std::optional<std::string> entryLabel = JsonFindString(list[i], "label");
        if (entryLabel && *entryLabel == label) {
            return JsonFindString(list[i], "id");
        }
    }
    return std::nullopt;
}
