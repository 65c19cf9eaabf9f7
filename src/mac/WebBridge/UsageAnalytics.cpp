/*
 * Turns usage events from the page into request bodies for GA4 and Amplitude, and reads the
 * addresses and keys they go out with; it sends nothing itself. A lookup that misses a setting
 * yields none, so the caller can skip that service before building a body. Both GA4 builders start
 * from the same body of identifiers, while the Amplitude builder rewrites the events of a batch
 * one by one. BodyText turns a finished body into text. No state is kept between calls.
 */
#include "WebBridge/UsageAnalytics.h"

#include "Services/ProgramSettings.h"
#include "Util/JsonUtils.h"
#include "WebBridge/MessagePayloads.h"

namespace UsageAnalytics {

namespace {

// A field holding a JSON document as text: its object or list; none when the
// field is missing, no text, or no such document.
std::optional<Json::Value> EmbeddedJson(const Json::Value& message, std::string_view key) {
    const Json::Value* field = JsonFind(message, key);
    if (field == nullptr || !field->isString()) {
        return std::nullopt;
    }
    std::optional<Json::Value> parsed = JsonParse(field->asString());
    if (!parsed || !(parsed->isObject() || parsed->isArray())) {
        return std::nullopt;
    }
    return parsed;
}

Json::Value Ga4Body(const std::optional<std::string>& userId) {
    Json::Value body(Json::objectValue);
    body["client_id"] = std::string(kGa4ClientId);
    if (userId) {
        // An empty identifier is still written here, unlike in AmplitudeBody.
        body["user_id"] = *userId;
    }
    return body;
}

}  // namespace

std::optional<std::string> Ga4RequestUrl() {
    const std::optional<std::string> address = ProgramSettings::Value(kGa4CollectionUrlSetting);
    const std::optional<std::string> measurementId = ProgramSettings::Value(kGa4MeasurementIdSetting);
    const std::optional<std::string> apiSecret = ProgramSettings::Value(kGa4ApiSecretSetting);
    if (!address || !measurementId || !apiSecret) {
        return std::nullopt;
    }
    return *address + "?measurement_id=" + *measurementId + "&api_secret=" + *apiSecret;
}

std::optional<AmplitudeTarget> AmplitudeSettings() {
    std::optional<std::string> address = ProgramSettings::Value(kAmplitudeUrlSetting);
    std::optional<std::string> apiKey = ProgramSettings::Value(kAmplitudeApiKeySetting);
    if (!address || !apiKey) {
        return std::nullopt;
    }
    return AmplitudeTarget{std::move(*address), std::move(*apiKey)};
}

std::optional<Json::Value> Ga4EventBody(const Json::Value& message, const std::optional<std::string>& userId) {
    const Json::Value* name = JsonFind(message, "name");
    // Only an explicit null drops the event: with no "name" at all it is still built, just without
    // that member.
    if (name != nullptr && name->isNull()) {
        return std::nullopt;
    }
    Json::Value event(Json::objectValue);
    if (name != nullptr) {
        event["name"] = *name;
    }
    if (std::optional<Json::Value> parameters = EmbeddedJson(message, "parameters")) {
        event["params"] = std::move(*parameters);
    }
    Json::Value body = Ga4Body(userId);
    // Appending to the absent member creates the list, so a single event goes out in the same
    // shape as a batch.
    body["events"].append(std::move(event));
    return body;
}

Json::Value Ga4BatchBody(const Json::Value& message, const std::optional<std::string>& userId) {
    Json::Value body = Ga4Body(userId);
    // With no usable "events" the body holds the identifiers alone.
    if (std::optional<Json::Value> events = EmbeddedJson(message, "events")) {
        body["events"] = std::move(*events);
    }
    return body;
}

Json::Value AmplitudeBody(const Json::Value& message, const std::optional<std::string>& userId,
                          const std::optional<std::string>& clientId, const std::string& apiKey) {
    Json::Value events(Json::arrayValue);
    const std::optional<Json::Value> list = EmbeddedJson(message, "events");
    // EmbeddedJson also lets an object through; that, like a missing list, gives an empty "events"
    // here.
    if (list && list->isArray()) {
        for (const Json::Value& entry : *list) {
            if (!entry.isObject()) {
                continue;
            }
            Json::Value event = entry;
            if (clientId) {
                event["device_id"] = *clientId;
            } else {
                // The page's own device_id never goes out: it is replaced or removed.
                event.removeMember("device_id");
            }
            // An empty stored identifier leaves the page's own in place.
            if (!userId) {
                event.removeMember("user_id");
            } else if (!userId->empty()) {
                event["user_id"] = *userId;
            }
            const Json::Value* name = JsonFind(entry, "name");
            // An empty name leaves an event_type the page set itself; a null or other value is
            // copied as it is.
            if (name != nullptr && !(name->isString() && name->asString().empty())) {
                event["event_type"] = *name;
            }
            if (const Json::Value* parameters = JsonFind(entry, "parameters")) {
                event["event_properties"] = *parameters;
            }
            events.append(std::move(event));
        }
    }
    Json::Value body(Json::objectValue);
    body["api_key"] = apiKey;
    body["events"] = std::move(events);
    return body;
}

std::string BodyText(const Json::Value& body) { return CompactJsonText(body); }

}  // namespace UsageAnalytics
