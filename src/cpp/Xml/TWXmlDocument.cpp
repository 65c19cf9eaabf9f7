/*
 * Loads XML text into an element tree that the document owns, and writes the tree back behind a
 * fixed declaration. Loading runs from file bytes through UTF-8 repair and the tinyxml2 parse to a
 * separate TWXmlElement tree. A failure sets code 7 for file access or 1 for content; success
 * leaves the ResultInfo as it was passed in.
 */
#include "Xml/TWXmlDocument.h"

#include <tinyxml2.h>

#include "Util/SafeFiles.h"
#include "Util/StringUtils.h"
#include "Xml/XmlValueText.h"

namespace TWLibrary {

namespace {

const char* const kReadFailure = "Could not open file for reading: ";
const char* const kWriteFailure = "Could not open file for writing: ";
const char* const kNoDeclaration = "XML Document does not begin with xml declaration";
const char* const kParseFailure = "XML Document could not be parsed correctly";

void SetFailure(ResultInfo& result, std::int32_t code, std::string message) {
    result.code = code;
    result.message = std::move(message);
}

}  // namespace

TWXmlDocument::TWXmlDocument() : root_(TWXmlElement::Create("Document")) {}

TWXmlDocument::TWXmlDocument(std::unique_ptr<TWXmlElement> root) : root_(std::move(root)) {
    // Keeps root_ non-null, which ToString relies on when it dereferences it unchecked.
    if (!root_) {
        root_ = TWXmlElement::Create("Document");
    }
    root_->SetParent(nullptr);
}

std::unique_ptr<TWXmlDocument> TWXmlDocument::Create() { return std::make_unique<TWXmlDocument>(); }

std::unique_ptr<TWXmlDocument> TWXmlDocument::Create(std::unique_ptr<TWXmlElement> root) {
    return std::make_unique<TWXmlDocument>(std::move(root));
}

void TWXmlDocument::SetRoot(std::unique_ptr<TWXmlElement> root) {
    if (!root) {
        return;
    }
    // Once the root is replaced, pointers from an earlier GetRoot dangle.
    root->SetParent(nullptr);
    root_ = std::move(root);
}

std::string TWXmlDocument::ToString() const {
    std::string text = kDeclaration;
    root_->AppendTo(text, 0);
    return text;
}

bool TWXmlDocument::SaveToFile(const std::string& path, ResultInfo& result) const {
    if (!WriteFileAtomically(path, ToString())) {
        SetFailure(result, 7, kWriteFailure + path);
        return false;
    }
    return true;
}

std::unique_ptr<TWXmlDocument> TWXmlDocument::LoadFromFile(const std::string& path, ResultInfo& result) {
    const std::optional<std::string> bytes = ReadFileContents(path);
    if (!bytes) {
        SetFailure(result, 7, kReadFailure + path);
        return nullptr;
    }
    return LoadFromString(*bytes, result);
}

std::unique_ptr<TWXmlDocument> TWXmlDocument::LoadFromString(const std::string& text, ResultInfo& result) {
    // Most files need no repair; they are parsed without a copy.
    std::string sanitized;
    const bool repair = NeedsUtf8Repair(text);
    if (repair) {
        sanitized = SanitizeUtf8(text);
    }
    // May refer to sanitized, which is therefore declared outside the branch.
    const std::string& repaired = repair ? sanitized : text;
    // A text shorter than five bytes compares unequal, so empty input fails here too, as does a
    // blank before the declaration.
    if (repaired.compare(0, 5, "<?xml") != 0) {
        SetFailure(result, 1, kNoDeclaration);
        return nullptr;
    }
    tinyxml2::XMLDocument parsed(true, tinyxml2::PRESERVE_WHITESPACE);
    if (parsed.Parse(repaired.data(), repaired.size()) != tinyxml2::XML_SUCCESS) {
        SetFailure(result, 1, kParseFailure);
        return nullptr;
    }
    // A text with a declaration but no element can parse successfully, hence this separate check.
    const tinyxml2::XMLElement* first = parsed.FirstChildElement();
    if (first == nullptr) {
        SetFailure(result, 1, kParseFailure);
        return nullptr;
    }
    // The tree must be built before parsed goes out of scope, because tinyxml2 frees its nodes
    // with the document.
    return Create(TWXmlElement::Create(*first));
}

}  // namespace TWLibrary
