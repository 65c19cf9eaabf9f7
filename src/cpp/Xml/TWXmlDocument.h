#pragma once
// The entry point of the XML model: loads an XML file or text into a tree of
// elements, owns its root, and writes the tree back with a declaration in the
// writer's fixed layout. Failures are reported through a ResultInfo.
#include <memory>
#include <string>

#include "Util/ResultInfo.h"
#include "Xml/TWXmlElement.h"

namespace TWLibrary {

class TWXmlDocument {
public:
    // The root is an empty element named "Document".
    TWXmlDocument();
    explicit TWXmlDocument(std::unique_ptr<TWXmlElement> root);
    virtual ~TWXmlDocument() = default;
    TWXmlDocument(const TWXmlDocument&) = delete;
    TWXmlDocument& operator=(const TWXmlDocument&) = delete;

    static std::unique_ptr<TWXmlDocument> Create();
    static std::unique_ptr<TWXmlDocument> Create(std::unique_ptr<TWXmlElement> root);

    TWXmlElement* GetRoot() const { return root_.get(); }
    // Destroys the previous root; a null root is refused.
    void SetRoot(std::unique_ptr<TWXmlElement> root);

    // The declaration line, then the root and its subtree.
    std::string ToString() const;

    // Writes ToString to the file atomically: the file holds the old or the
    // new text, never a part. False with code 7 when it cannot be written.
    bool SaveToFile(const std::string& path, ResultInfo& result) const;

    static std::unique_ptr<TWXmlDocument> LoadFromFile(const std::string& path, ResultInfo& result);
    // Repairs the text to valid UTF-8 first; it must begin with "<?xml".
    static std::unique_ptr<TWXmlDocument> LoadFromString(const std::string& text, ResultInfo& result);

    static constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

private:
    std::unique_ptr<TWXmlElement> root_;
};

}  // namespace TWLibrary
