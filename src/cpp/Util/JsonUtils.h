#pragma once
// Checked access to JSON that comes from outside (files, page messages,
// server replies). jsoncpp's accessors throw on a member of another type, so
// such JSON is read only through these: a missing member or one of another
// type gives the fallback.
//
// JsonParse reads numbers in the classic form whatever the process's locale
// (jsoncpp's own reader follows the global C++ locale), and types them as
// jsoncpp does: integers that fit a 32-bit int and negative ones that fit 64
// bits are Int, larger positive ones UInt, the rest real.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <json/json.h>

// One JSON value, with white space and comments ("//" and "/* */") around and
// between its parts; nullopt for anything else. Never throws.
std::optional<Json::Value> JsonParse(std::string_view text);

// The member key of object; nullptr when object is no object or lacks it.
const Json::Value* JsonFind(const Json::Value& object, std::string_view key);

// A value read as a type; fallback when it is of another type. Numbers count
// as Int, Int64, UInt64 only when they are whole and in range.
std::string JsonAsString(const Json::Value& value, const std::string& fallback = {});
bool JsonAsBool(const Json::Value& value, bool fallback = false);
int JsonAsInt(const Json::Value& value, int fallback = 0);
std::int64_t JsonAsInt64(const Json::Value& value, std::int64_t fallback = 0);
std::uint64_t JsonAsUInt64(const Json::Value& value, std::uint64_t fallback = 0);
double JsonAsDouble(const Json::Value& value, double fallback = 0.0);

// A member read as a type; fallback when missing or of another type.
std::string JsonGetString(const Json::Value& object, std::string_view key, const std::string& fallback = {});
bool JsonGetBool(const Json::Value& object, std::string_view key, bool fallback = false);
int JsonGetInt(const Json::Value& object, std::string_view key, int fallback = 0);
std::int64_t JsonGetInt64(const Json::Value& object, std::string_view key, std::int64_t fallback = 0);
std::uint64_t JsonGetUInt64(const Json::Value& object, std::string_view key, std::uint64_t fallback = 0);
double JsonGetDouble(const Json::Value& object, std::string_view key, double fallback = 0.0);
// A text member where missing and empty differ.
std::optional<std::string> JsonFindString(const Json::Value& object, std::string_view key);
// The member when it is an array (an object), else an empty array (object):
// safe to index below size() and to iterate.
const Json::Value& JsonGetArray(const Json::Value& object, std::string_view key);
const Json::Value& JsonGetObject(const Json::Value& object, std::string_view key);

// jsoncpp's fast writer: compact, members in key order, one line feed at the end.
std::string JsonWriteCompact(const Json::Value& value);
// jsoncpp's styled writer: three-space indentation, members in key order, a
// line feed at the end.
std::string JsonWriteStyled(const Json::Value& value);
