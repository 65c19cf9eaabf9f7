#pragma once
// The common base of the XML model: a named item whose value is always held
// as text, with typed ways to set and read it, and a link to the element that
// owns it.
#include <cstdint>
#include <string>

#include "Util/Guid.h"

namespace TWLibrary {

class TWXmlElement;

class TWXmlNode {
public:
    virtual ~TWXmlNode() = default;
    TWXmlNode(const TWXmlNode&) = delete;
    TWXmlNode& operator=(const TWXmlNode&) = delete;

    // The node's XML text; depth counts the TABs of indentation.
    virtual std::string ToString(int depth) const = 0;

    std::string GetName() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }

    std::string GetValue() const { return value_; }
    void SetValue(const std::string& value) { value_ = value; }
    void SetValue(const char* value) { value_ = value; }
    void SetValue(int value);
    void SetValue(unsigned int value);
    void SetValue(long long value);
    void SetValue(unsigned long long value);
    void SetValue(float value);
    void SetValue(double value);
    void SetValue(bool value);
    void SetValue(const Guid& value);

    TWXmlElement* GetParent() const { return parent_; }
    void SetParent(TWXmlElement* parent) { parent_ = parent; }

    // 1: the value is written verbatim; anything else: it is escaped.
    std::uint8_t GetValueType() const { return valueType_; }
    void SetValueType(int valueType) { valueType_ = static_cast<std::uint8_t>(valueType); }

    // The value as written into XML.
    std::string GetXmlValue() const;

    // Each getter parses the text anew and answers 0 (false) when it does not
    // begin with a number of the type.
    int GetValueAsInt() const;
    bool GetValueAsBool() const;
    float GetValueAsFloat() const;
    double GetValueAsDouble() const;
    unsigned long GetValueAsUnsigned() const;
    long long GetValueAsInt64() const;
    unsigned long long GetValueAsUInt64() const;
    Guid GetValueAsGuid() const;

protected:
    explicit TWXmlNode(const std::string& name);
    TWXmlNode(const std::string& name, const std::string& value);
    TWXmlNode(const std::string& name, const char* value);
    TWXmlNode(const std::string& name, int value);
    TWXmlNode(const std::string& name, unsigned int value);
    TWXmlNode(const std::string& name, long long value);
    TWXmlNode(const std::string& name, unsigned long long value);
    TWXmlNode(const std::string& name, float value);
    TWXmlNode(const std::string& name, double value);
    TWXmlNode(const std::string& name, bool value);
    TWXmlNode(const std::string& name, const Guid& value);

    // For the writers, without copies.
    const std::string& NameRef() const { return name_; }
    void AppendXmlValue(std::string& out) const;

private:
    TWXmlElement* parent_ = nullptr;
    std::string name_;
    std::string value_;
    std::uint8_t valueType_ = 0;
};

}  // namespace TWLibrary
