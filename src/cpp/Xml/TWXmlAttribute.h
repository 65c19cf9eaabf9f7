#pragma once
// The attribute of an element: a node written as name="value".
#include <memory>
#include <string>

#include "Xml/TWXmlNode.h"

namespace tinyxml2 {
class XMLAttribute;
}

namespace TWLibrary {

class TWXmlAttribute : public TWXmlNode {
public:
    explicit TWXmlAttribute(const std::string& name);
    TWXmlAttribute(const std::string& name, const std::string& value);
    TWXmlAttribute(const std::string& name, const char* value);
    // Name and value of a parsed attribute, its entities already decoded.
    explicit TWXmlAttribute(const tinyxml2::XMLAttribute& parsed);

    static std::unique_ptr<TWXmlAttribute> Create(const std::string& name);
    static std::unique_ptr<TWXmlAttribute> Create(const std::string& name, const std::string& value);
    static std::unique_ptr<TWXmlAttribute> Create(const std::string& name, const char* value);
    static std::unique_ptr<TWXmlAttribute> Create(const tinyxml2::XMLAttribute& parsed);

    // The depth is ignored: an attribute sits inside its element's tag.
    std::string ToString(int depth) const override;

private:
    friend class TWXmlElement;
    void AppendTo(std::string& out) const;
};

}  // namespace TWLibrary
