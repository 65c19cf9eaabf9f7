// JSON from outside (page messages, server replies, stored indexes): parsing
// never throws nor overruns, and what it accepts writes out as text that
// parses back to the same writing.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Util/JsonUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<Json::Value> value = JsonParse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value) {
        return 0;
    }
    const std::string compact = JsonWriteCompact(*value);
    const std::optional<Json::Value> again = JsonParse(compact);
    if (!again || JsonWriteCompact(*again) != compact || !JsonParse(JsonWriteStyled(*value))) {
        std::abort();
    }
    JsonGetString(*value, "msg");
    JsonGetArray(*value, "items").size();
    return 0;
}
