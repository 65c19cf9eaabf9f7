#pragma once
// The page's usage events as the two analytics services take them: GA4
// Measurement Protocol posts and Amplitude HTTP API (version 2) posts. The
// services' addresses, the GA4 measurement identifier and API secret and the
// Amplitude key are program settings; a service whose settings are missing
// gets nothing.
#include <optional>
#include <string>
#include <string_view>

#include <json/value.h>

namespace UsageAnalytics {

// The client identifier of every GA4 body.
inline constexpr std::string_view kGa4ClientId = "testcid3";

// The settings' keys (ProgramSettings::Value).
inline constexpr std::string_view kGa4CollectionUrlSetting = "ga4CollectionUrl";
inline constexpr std::string_view kGa4MeasurementIdSetting = "ga4MeasurementId";
inline constexpr std::string_view kGa4ApiSecretSetting = "ga4ApiSecret";
inline constexpr std::string_view kAmplitudeUrlSetting = "amplitudeUrl";
inline constexpr std::string_view kAmplitudeApiKeySetting = "amplitudeApiKey";

struct Request {
    std::string url;
    std::string body;  // compact JSON, members in key order
};

// The GA4 collection address with its query, when all three GA4 settings are
// given.
std::optional<std::string> Ga4RequestUrl();
// The Amplitude address and key, when both are given.
struct AmplitudeTarget {
    std::string url;
    std::string apiKey;
};
std::optional<AmplitudeTarget> AmplitudeSettings();

// One event of "TRACK_EVENT_GA4"; none when its "name" is JSON null.
std::optional<Json::Value> Ga4EventBody(const Json::Value& message, const std::optional<std::string>& userId);
// The batch of "TRACK_EVENTS_GA4" for GA4, its "events" passed unchanged.
Json::Value Ga4BatchBody(const Json::Value& message, const std::optional<std::string>& userId);
// The same batch for Amplitude: each event object given the client and user
// identifiers, its "name" as "event_type" and its "parameters" as
// "event_properties".
Json::Value AmplitudeBody(const Json::Value& message, const std::optional<std::string>& userId,
                          const std::optional<std::string>& clientId, const std::string& apiKey);

// The body text every service is sent.
std::string BodyText(const Json::Value& body);

}  // namespace UsageAnalytics
