/*
 * Holds a value as text only: typed constructors and setters convert on entry, and typed getters
 * parse again on each call, so a number read back can be less precise than the one set. Writing
 * takes a separate path, where AppendXmlValue scans the text, filters it if needed and then
 * escapes it unless the value type is 1.
 */
#include "Xml/TWXmlNode.h"

#include "Util/StringUtils.h"
#include "Xml/XmlValueText.h"

namespace TWLibrary {

TWXmlNode::TWXmlNode(const std::string& name) : name_(name) {}
TWXmlNode::TWXmlNode(const std::string& name, const std::string& value) : name_(name), value_(value) {}
// The value must not be null, since a std::string is built from it. Without this overload a
// literal would pick the bool one, as pointer to bool ranks above a conversion to std::string.
TWXmlNode::TWXmlNode(const std::string& name, const char* value) : name_(name), value_(value) {}
TWXmlNode::TWXmlNode(const std::string& name, int value) : name_(name), value_(ValueText(value)) {}
TWXmlNode::TWXmlNode(const std::string& name, unsigned int value) : name_(name), value_(ValueText(value)) {}
TWXmlNode::TWXmlNode(const std::string& name, long long value) : name_(name), value_(ValueText(value)) {}
TWXmlNode::TWXmlNode(const std::string& name, unsigned long long value)
    : name_(name), value_(ValueText(value)) {}
// Six decimals are all that is kept: 0.1f becomes "0.100000" and 0.0000001f becomes "0.000000".
TWXmlNode::TWXmlNode(const std::string& name, float value)
    : name_(name), value_(ValueText(static_cast<double>(value))) {}
TWXmlNode::TWXmlNode(const std::string& name, double value) : name_(name), value_(ValueText(value)) {}
TWXmlNode::TWXmlNode(const std::string& name, bool value) : name_(name), value_(ValueText(value)) {}
TWXmlNode::TWXmlNode(const std::string& name, const Guid& value) : name_(name), value_(value.ToString()) {}

void TWXmlNode::SetValue(int value) { value_ = ValueText(value); }
void TWXmlNode::SetValue(unsigned int value) { value_ = ValueText(value); }
void TWXmlNode::SetValue(long long value) { value_ = ValueText(value); }
void TWXmlNode::SetValue(unsigned long long value) { value_ = ValueText(value); }
void TWXmlNode::SetValue(float value) { value_ = ValueText(static_cast<double>(value)); }
void TWXmlNode::SetValue(double value) { value_ = ValueText(value); }
void TWXmlNode::SetValue(bool value) { value_ = ValueText(value); }
void TWXmlNode::SetValue(const Guid& value) { value_ = value.ToString(); }

std::string TWXmlNode::GetXmlValue() const {
    std::string text;
    AppendXmlValue(text);
    return text;
}

void TWXmlNode::AppendXmlValue(std::string& out) const {
    // Even a verbatim value loses what XML cannot hold, so that a written file
    // always parses again.
    XmlTextBytes found = ScanXmlTextBytes(value_);
    std::string filtered;
    const std::string* text = &value_;
    if (found.disallowedControl || found.nonAscii) {
        filtered = XmlCharactersOnly(value_);
        text = &filtered;
    }
    // The scan of the unfiltered text can still decide here, because filtering drops or replaces
    // bytes but adds none that need escaping.
    if (valueType_ == 1 || !found.escaped) {
        out += *text;
    } else {
        out += XmlEscape(*text);
    }
}

int TWXmlNode::GetValueAsInt() const { return ParseLeadingInt(value_); }
// "2" and "-1" are true; "true" and "0.5" are false, as both read as the integer 0.
bool TWXmlNode::GetValueAsBool() const { return GetValueAsInt() != 0; }
float TWXmlNode::GetValueAsFloat() const { return ParseLeadingFloat(value_); }
double TWXmlNode::GetValueAsDouble() const { return ParseLeadingDouble(value_); }
unsigned long TWXmlNode::GetValueAsUnsigned() const { return ParseLeadingUnsigned(value_); }
long long TWXmlNode::GetValueAsInt64() const { return ParseLeadingInt64(value_); }
// "-1" wraps to 18446744073709551615, while a number too large for the type answers 0.
unsigned long long TWXmlNode::GetValueAsUInt64() const { return ParseLeadingUInt64(value_); }
Guid TWXmlNode::GetValueAsGuid() const { return Guid(value_); }

}  // namespace TWLibrary
