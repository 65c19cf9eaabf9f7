#pragma once
// The element of the XML model: a node that owns an ordered list of child
// elements and an ordered list of attributes, edited through name-based
// lookups and written back by its own writer in a fixed layout (TAB
// indentation, one element per line, never a self-closing tag).
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Util/ResultInfo.h"
#include "Xml/TWXmlAttribute.h"
#include "Xml/TWXmlNode.h"

namespace tinyxml2 {
class XMLElement;
}

namespace TWLibrary {

class TWXmlElement : public TWXmlNode {
public:
    explicit TWXmlElement(const std::string& name);
    TWXmlElement(const std::string& name, const std::string& value);
    TWXmlElement(const std::string& name, const char* value);
    TWXmlElement(const std::string& name, int value);
    TWXmlElement(const std::string& name, float value);
    TWXmlElement(const std::string& name, double value);
    TWXmlElement(const std::string& name, unsigned int value);
    TWXmlElement(const std::string& name, long long value);
    TWXmlElement(const std::string& name, unsigned long long value);
    TWXmlElement(const std::string& name, bool value);
    TWXmlElement(const std::string& name, const Guid& value);
    TWXmlElement(const std::string& name, std::vector<std::unique_ptr<TWXmlElement>> children);
    // The element, its first text, its attributes and its child elements,
    // recursively; comments, instructions and later texts are not kept.
    explicit TWXmlElement(const tinyxml2::XMLElement& parsed);
    ~TWXmlElement() override;

    // Every constructor's form, on the heap.
    template <typename... Args>
    static std::unique_ptr<TWXmlElement> Create(Args&&... args) {
        return std::make_unique<TWXmlElement>(std::forward<Args>(args)...);
    }

    // Children. Pointers handed out stay valid until the child is removed or
    // its owner destroyed.
    TWXmlElement* AddChild(std::unique_ptr<TWXmlElement> child);
    TWXmlElement* AddChild(const std::string& name);
    TWXmlElement* AddChild(const std::string& name, const std::string& value);
    // Before the child now at index; an index outside 0..count appends.
    TWXmlElement* InsertChild(std::unique_ptr<TWXmlElement> child, int index);
    // Moves each element in; the vector keeps its length, holding nulls.
    void AddChildren(std::vector<std::unique_ptr<TWXmlElement>>& children);
    void SetChildren(std::vector<std::unique_ptr<TWXmlElement>> children);
    void ClearChildren();
    // Hands the child over to the caller; null when it is not a child here.
    std::unique_ptr<TWXmlElement> RemoveChild(TWXmlElement* child);
    std::unique_ptr<TWXmlElement> RemoveChildNamed(const std::string& name);
    // Hands over every child with that name, in order, in one pass over the
    // children (removing them one by one costs a scan each).
    std::vector<std::unique_ptr<TWXmlElement>> TakeChildrenNamed(const std::string& name);
    TWXmlElement* FindChild(const std::string& name) const;
    std::vector<TWXmlElement*> FindChildren(const std::string& name) const;
    TWXmlElement* FindOrAddChild(const std::string& name);
    std::string GetChildValue(const std::string& name) const;
    std::size_t GetChildCount() const { return children_.size(); }
    std::size_t CountChildren(const std::string& name) const;

    // Attributes; several may share a name.
    TWXmlAttribute* AddAttribute(std::unique_ptr<TWXmlAttribute> attribute);
    TWXmlAttribute* AddAttribute(const std::string& name, const std::string& value);
    TWXmlAttribute* AddAttribute(const std::string& name);
    void AddAttributes(std::vector<std::unique_ptr<TWXmlAttribute>>& attributes);
    void SetAttributes(std::vector<std::unique_ptr<TWXmlAttribute>> attributes);
    void ClearAttributes();
    TWXmlAttribute* FindAttribute(const std::string& name) const;
    std::string GetAttributeValue(const std::string& name) const;
    TWXmlAttribute* FindOrAddAttribute(const std::string& name);
    void RemoveAttribute(TWXmlAttribute* attribute);
    void RemoveAttributeNamed(const std::string& name);

    // This element and its subtree, each line ending with LF.
    std::string ToString(int depth) const override;

    // Reads one element from the front of the text by hand and removes what
    // it read. On failure: null, code 1 and a message in result, and the
    // text left as it was.
    static std::unique_ptr<TWXmlElement> ParseElement(std::string& text, ResultInfo& result);

    // The deepest nesting ParseElement accepts.
    static constexpr int kMaxParseDepth = 256;

private:
    friend class TWXmlDocument;
    void AppendTo(std::string& out, int depth) const;

    // Shared by the child and the attribute lists.
    template <typename Node>
    static Node* FindNamed(const std::vector<std::unique_ptr<Node>>& list, const std::string& name);
    template <typename Node>
    static std::unique_ptr<Node> Take(std::vector<std::unique_ptr<Node>>& list, const Node* node);
    template <typename Node>
    static void DestroyAll(std::vector<std::unique_ptr<Node>>& list);

    std::vector<std::unique_ptr<TWXmlElement>> children_;
    std::vector<std::unique_ptr<TWXmlAttribute>> attributes_;
};

}  // namespace TWLibrary
