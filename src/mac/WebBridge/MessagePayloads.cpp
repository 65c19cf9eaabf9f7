/*
 * Turns JSON values, plain text, flags and numbers into the strings that outgoing messages carry,
 * and looks up an id by its label in a list.
 */
#include "WebBridge/MessagePayloads.h"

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

std::optional<std::string> LastIdForLabel(const Json::Value& list, std::string_view label) {
    if (!list.isArray()) {
        return std::nullopt;
    }
    // Walks backwards, so the last of several equal labels decides, even if it has no id. Testing
    // i-- > 0 lets the unsigned index end after 0.
    for (Json::ArrayIndex i = list.size(); i-- > 0;) {
        const std::optional<std::string> entryLabel = JsonFindString(list[i], "label");
        if (entryLabel && *entryLabel == label) {
            return JsonFindString(list[i], "id");
        }
    }
    return std::nullopt;
}
