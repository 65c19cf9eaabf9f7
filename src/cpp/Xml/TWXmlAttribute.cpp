/*
 * Supplies the attribute node of the XML tree: its constructors pass name and value on to
 * TWXmlNode, and the Create overloads wrap the result in a unique_ptr for an element to own.
 * ToString and the element writer both go through AppendTo, so they give the same text.
 */
#include "Xml/TWXmlAttribute.h"

#include <tinyxml2.h>

namespace TWLibrary {

TWXmlAttribute::TWXmlAttribute(const std::string& name) : TWXmlNode(name) {}
TWXmlAttribute::TWXmlAttribute(const std::string& name, const std::string& value) : TWXmlNode(name, value) {}
TWXmlAttribute::TWXmlAttribute(const std::string& name, const char* value) : TWXmlNode(name, value) {}
TWXmlAttribute::TWXmlAttribute(const tinyxml2::XMLAttribute& parsed)
    : TWXmlNode(parsed.Name(), parsed.Value()) {}

std::unique_ptr<TWXmlAttribute> TWXmlAttribute::Create(const std::string& name) {
    return std::make_unique<TWXmlAttribute>(name);
}
std::unique_ptr<TWXmlAttribute> TWXmlAttribute::Create(const std::string& name, const std::string& value) {
    return std::make_unique<TWXmlAttribute>(name, value);
}
std::unique_ptr<TWXmlAttribute> TWXmlAttribute::Create(const std::string& name, const char* value) {
    return std::make_unique<TWXmlAttribute>(name, value);
}
std::unique_ptr<TWXmlAttribute> TWXmlAttribute::Create(const tinyxml2::XMLAttribute& parsed) {
    return std::make_unique<TWXmlAttribute>(parsed);
}

std::string TWXmlAttribute::ToString(int /*depth*/) const {
    std::string text;
    AppendTo(text);
    return text;
}

// Writes no leading space; TWXmlElement::AppendTo puts one before each attribute. The quotes are
// added here, so AppendXmlValue supplies just what stands between them.
void TWXmlAttribute::AppendTo(std::string& out) const {
    out += NameRef();
    out += "=\"";
    AppendXmlValue(out);
    out += '"';
}

}  // namespace TWLibrary
