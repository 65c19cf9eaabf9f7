/*
 * Keeps an element's children and attributes in two owning lists, and converts element trees to
 * and from text. Nodes enter through InsertChild or AddAttribute, which set the parent link, and
 * leave through Take, TakeChildrenNamed or DestroyAll, which clear it. Raw pointers returned by
 * the finders and adders stay owned by the tree and dangle once their node is destroyed. Trees are
 * built from a parsed tinyxml2 element or by ElementReader, the recursive cursor parser behind
 * ParseElement; AppendTo writes a subtree back recursively.
 */
#include "Xml/TWXmlElement.h"

#include <algorithm>
#include <string_view>

#include <tinyxml2.h>

#include "Util/StringUtils.h"

namespace TWLibrary {

// Returns the first match in list order, so with duplicate names the later nodes stay hidden from
// the lookups by name that build on it.
template <typename Node>
Node* TWXmlElement::FindNamed(const std::vector<std::unique_ptr<Node>>& list, const std::string& name) {
    for (const auto& node : list) {
        if (node->NameRef() == name) {
            return node.get();
        }
    }
    return nullptr;
}

// The node leaves the list with its parent link cleared; null when it is not
// in the list.
template <typename Node>
std::unique_ptr<Node> TWXmlElement::Take(std::vector<std::unique_ptr<Node>>& list, const Node* node) {
    auto found = std::find_if(list.begin(), list.end(),
                              [node](const std::unique_ptr<Node>& held) { return held.get() == node; });
    // The null test lets callers pass a failed lookup straight in, as RemoveChildNamed does with
    // the result of FindChild.
    if (node == nullptr || found == list.end()) {
        return nullptr;
    }
    // Ownership is moved out before the erase; erasing first would destroy the node.
    std::unique_ptr<Node> taken = std::move(*found);
    list.erase(found);
    taken->SetParent(nullptr);
    return taken;
}

// Links are cleared first, then the nodes destroyed from the last to the first.
template <typename Node>
void TWXmlElement::DestroyAll(std::vector<std::unique_ptr<Node>>& list) {
    for (auto& node : list) {
        node->SetParent(nullptr);
    }
    while (!list.empty()) {
        list.pop_back();
    }
}

TWXmlElement::TWXmlElement(const std::string& name) : TWXmlNode(name) {}
TWXmlElement::TWXmlElement(const std::string& name, const std::string& value) : TWXmlNode(name, value) {}
TWXmlElement::TWXmlElement(const std::string& name, const char* value) : TWXmlNode(name, value) {}
TWXmlElement::TWXmlElement(const std::string& name, int value) : TWXmlNode(name, value) {}
TWXmlElement::TWXmlElement(const std::string& name, float value) : TWXmlNode(name, value) {}
TWXmlElement::TWXmlElement(const std::string& name, double value) : TWXmlNode(name, value) {}
TWXmlElement::TWXmlElement(const std::string& name, unsigned int value) : TWXmlNode(name, value) {}
TWXmlElement::TWXmlElement(const std::string& name, long long value) : TWXmlNode(name, value) {}
TWXmlElement::TWXmlElement(const std::string& name, unsigned long long value) : TWXmlNode(name, value) {}
TWXmlElement::TWXmlElement(const std::string& name, bool value) : TWXmlNode(name, value) {}
TWXmlElement::TWXmlElement(const std::string& name, const Guid& value) : TWXmlNode(name, value) {}

TWXmlElement::TWXmlElement(const std::string& name, std::vector<std::unique_ptr<TWXmlElement>> children)
    : TWXmlNode(name) {
    SetChildren(std::move(children));
}

// The parser bounds the depth of what it hands over, so the recursion is bounded.
TWXmlElement::TWXmlElement(const tinyxml2::XMLElement& parsed) : TWXmlNode(parsed.Name()) {
    // Text counts only when it is the very first child node. For text x, a child element, then
    // text y, the value is x and y is dropped, whereas ElementReader below would collect xy.
    if (const tinyxml2::XMLNode* first = parsed.FirstChild(); first != nullptr && first->ToText() != nullptr) {
        SetValue(first->Value());
    }
    for (const tinyxml2::XMLElement* child = parsed.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        // Recurses through this same constructor, so each child arrives with its own subtree
        // complete.
        AddChild(std::make_unique<TWXmlElement>(*child));
    }
    for (const tinyxml2::XMLAttribute* attribute = parsed.FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next()) {
        AddAttribute(TWXmlAttribute::Create(*attribute));
    }
}

TWXmlElement::~TWXmlElement() {
    ClearChildren();
    ClearAttributes();
}

// --- children -------------------------------------------------------------------

TWXmlElement* TWXmlElement::AddChild(std::unique_ptr<TWXmlElement> child) {
    return InsertChild(std::move(child), -1);
}

TWXmlElement* TWXmlElement::AddChild(const std::string& name) { return AddChild(Create(name)); }

TWXmlElement* TWXmlElement::AddChild(const std::string& name, const std::string& value) {
    return AddChild(Create(name, value));
}

// Returns a pointer to the inserted child, or null when given null. A negative index or one beyond
// the end appends. With three children, index 1 places the new one second, while 3, 7 and -1 all
// place it last.
TWXmlElement* TWXmlElement::InsertChild(std::unique_ptr<TWXmlElement> child, int index) {
    if (!child) {
        return nullptr;
    }
    child->SetParent(this);
    // Saved now because child is empty once it has been moved into the list.
    TWXmlElement* raw = child.get();
    if (index < 0 || static_cast<std::size_t>(index) > children_.size()) {
        children_.push_back(std::move(child));
    } else {
        children_.insert(children_.begin() + index, std::move(child));
    }
    return raw;
}

// Moves the nodes out of the caller's vector, which keeps its size but then holds null pointers.
// Null entries are skipped by InsertChild.
void TWXmlElement::AddChildren(std::vector<std::unique_ptr<TWXmlElement>>& children) {
    children_.reserve(children_.size() + children.size());
    for (auto& child : children) {
        AddChild(std::move(child));
    }
}

void TWXmlElement::SetChildren(std::vector<std::unique_ptr<TWXmlElement>> children) {
    // The old children are destroyed first, so pointers to them must not be used afterwards.
    ClearChildren();
    AddChildren(children);
}

void TWXmlElement::ClearChildren() { DestroyAll(children_); }

// Looks at direct children only: a deeper descendant or null gives null and changes nothing.
// Otherwise the caller becomes the owner.
std::unique_ptr<TWXmlElement> TWXmlElement::RemoveChild(TWXmlElement* child) { return Take(children_, child); }

std::unique_ptr<TWXmlElement> TWXmlElement::RemoveChildNamed(const std::string& name) {
    return RemoveChild(FindChild(name));
}

// Splits the list in one pass instead of erasing match by match, so the cost stays linear and both
// groups keep their order. Only the owning pointers move, so raw pointers to the nodes stay valid
// while their owner lives.
std::vector<std::unique_ptr<TWXmlElement>> TWXmlElement::TakeChildrenNamed(const std::string& name) {
    std::vector<std::unique_ptr<TWXmlElement>> taken;
    std::vector<std::unique_ptr<TWXmlElement>> kept;
    for (auto& child : children_) {
        if (child->NameRef() == name) {
            child->SetParent(nullptr);
            taken.push_back(std::move(child));
        } else {
            kept.push_back(std::move(child));
        }
    }
    children_ = std::move(kept);
    return taken;
}

TWXmlElement* TWXmlElement::FindChild(const std::string& name) const { return FindNamed(children_, name); }

std::vector<TWXmlElement*> TWXmlElement::FindChildren(const std::string& name) const {
    std::vector<TWXmlElement*> found;
    for (const auto& child : children_) {
        if (child->NameRef() == name) {
            found.push_back(child.get());
        }
    }
    return found;
}

TWXmlElement* TWXmlElement::FindOrAddChild(const std::string& name) {
    TWXmlElement* child = FindChild(name);
    return child != nullptr ? child : AddChild(name);
}

std::string TWXmlElement::GetChildValue(const std::string& name) const {
    const TWXmlElement* child = FindChild(name);
    // An empty result can mean either a missing child or an empty value; FindChild tells them
    // apart.
    return child != nullptr ? child->GetValue() : std::string();
}

std::size_t TWXmlElement::CountChildren(const std::string& name) const {
    return static_cast<std::size_t>(
        std::count_if(children_.begin(), children_.end(),
                      [&name](const std::unique_ptr<TWXmlElement>& child) { return child->NameRef() == name; }));
}

// --- attributes -----------------------------------------------------------------

TWXmlAttribute* TWXmlElement::AddAttribute(std::unique_ptr<TWXmlAttribute> attribute) {
    if (!attribute) {
        return nullptr;
    }
    attribute->SetParent(this);
    // Names are not checked for duplicates: a second attribute of the same name is stored and
    // written too, but FindAttribute keeps returning the first. FindOrAddAttribute avoids adding
    // the second.
    attributes_.push_back(std::move(attribute));
    return attributes_.back().get();
}

TWXmlAttribute* TWXmlElement::AddAttribute(const std::string& name, const std::string& value) {
    return AddAttribute(TWXmlAttribute::Create(name, value));
}

TWXmlAttribute* TWXmlElement::AddAttribute(const std::string& name) {
    return AddAttribute(TWXmlAttribute::Create(name));
}

void TWXmlElement::AddAttributes(std::vector<std::unique_ptr<TWXmlAttribute>>& attributes) {
    attributes_.reserve(attributes_.size() + attributes.size());
    for (auto& attribute : attributes) {
        AddAttribute(std::move(attribute));
    }
}

void TWXmlElement::SetAttributes(std::vector<std::unique_ptr<TWXmlAttribute>> attributes) {
    ClearAttributes();
    AddAttributes(attributes);
}

void TWXmlElement::ClearAttributes() { DestroyAll(attributes_); }

TWXmlAttribute* TWXmlElement::FindAttribute(const std::string& name) const {
    return FindNamed(attributes_, name);
}

std::string TWXmlElement::GetAttributeValue(const std::string& name) const {
    const TWXmlAttribute* attribute = FindAttribute(name);
    return attribute != nullptr ? attribute->GetValue() : std::string();
}

TWXmlAttribute* TWXmlElement::FindOrAddAttribute(const std::string& name) {
    TWXmlAttribute* attribute = FindAttribute(name);
    return attribute != nullptr ? attribute : AddAttribute(name);
}

// Unlike RemoveChild, this discards what Take returns, so the attribute is destroyed and the
// passed pointer dangles. A null or foreign pointer does nothing, which makes RemoveAttributeNamed
// harmless for an unknown name.
void TWXmlElement::RemoveAttribute(TWXmlAttribute* attribute) { Take(attributes_, attribute); }

void TWXmlElement::RemoveAttributeNamed(const std::string& name) { RemoveAttribute(FindAttribute(name)); }

// --- writer ---------------------------------------------------------------------

std::string TWXmlElement::ToString(int depth) const {
    std::string out;
    AppendTo(out, depth);
    return out;
}

// Appends into one buffer rather than joining a text per element, so that
// writing costs the size of the output, not size times depth.
void TWXmlElement::AppendTo(std::string& out, int depth) const {
    // A negative depth indents like zero.
    const std::size_t indent = depth > 0 ? static_cast<std::size_t>(depth) : 0;
    out.append(indent, '\t');
    out += '<';
    out += NameRef();
    for (const auto& attribute : attributes_) {
        out += ' ';
        attribute->AppendTo(out);
    }
    out += '>';
    AppendXmlValue(out);
    // Without children the value and closing tag stay on the opening line. With children, each
    // starts on its own line one tab deeper, and the closing tag is indented like the opening one:
    // at depth 1 the element's tags get one tab and its children two.
    if (!children_.empty()) {
        out += '\n';
        for (const auto& child : children_) {
            child->AppendTo(out, depth + 1);
        }
        out.append(indent, '\t');
    }
    out += "</";
    out += NameRef();
    out += ">\n";
}

// --- hand-written parser --------------------------------------------------------

namespace {

bool IsTagSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads from a fixed text with a cursor, so that nothing is erased from the
// front until the whole element has been read.
class ElementReader {
public:
    // Keeps references to both arguments, so they must outlive the reader, and the text must not
    // change while it reads.
    ElementReader(const std::string& text, ResultInfo& result) : text_(text), result_(result) {}

    std::size_t Position() const { return pos_; }

    // Reads one element and leaves the cursor just past it. Nested calls share pos_, so a parent
    // resumes where its child stopped. Null means failure, with the message already in result_.
    // Comments, CDATA sections and declarations get no special treatment.
    std::unique_ptr<TWXmlElement> Read(int depth) {
        SkipSpace();
        if (AtEnd() || text_[pos_] != '<') {
            return Fail("XML Element does not begin with '<'");
        }
        ++pos_;
        const std::size_t nameStart = pos_;
        while (!AtEnd() && !IsTagSpace(text_[pos_]) && text_[pos_] != '/' && text_[pos_] != '>') {
            ++pos_;
        }
        auto element = TWXmlElement::Create(text_.substr(nameStart, pos_ - nameStart));
        const std::string name = element->GetName();

        // Attributes, up to ">" or "/>".
        for (;;) {
            SkipSpace();
            if (AtEnd()) {
                return UnexpectedEnd(name);
            }
            if (text_[pos_] == '>') {
                ++pos_;
                break;
            }
            // A slash without a following '>' falls through to the attribute code, where the name
            // loop stops on it at once and the check for '=' fails, so the loop cannot stall.
            if (text_[pos_] == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '>') {
                pos_ += 2;
                return element;
            }
            const std::size_t attributeStart = pos_;
            while (!AtEnd() && !IsTagSpace(text_[pos_]) && text_[pos_] != '=' && text_[pos_] != '/' &&
                   text_[pos_] != '>') {
                ++pos_;
            }
            const std::string attributeName = text_.substr(attributeStart, pos_ - attributeStart);
            SkipSpace();
            if (AtEnd()) {
                return UnexpectedEnd(name);
            }
            if (text_[pos_] != '=') {
                return Fail(name + " element missing '=' after " + attributeName + " attribute");
            }
            ++pos_;
            SkipSpace();
            if (AtEnd()) {
                return UnexpectedEnd(name);
            }
            // Only double quotes are accepted around a value.
            if (text_[pos_] != '"') {
                return Fail(name + " element missing '\"' after attribute " + attributeName);
            }
            // Steps over the opening quote. If id="7" starts at position 3, valueStart is 7,
            // valueEnd is 8 and reading resumes at 9.
            const std::size_t valueStart = ++pos_;
            const std::size_t valueEnd = text_.find('"', valueStart);
            if (valueEnd == std::string::npos) {
                return UnexpectedEnd(name);
            }
            pos_ = valueEnd + 1;
            // Unescaping waits until the closing quote has been found, so decoded characters
            // cannot be taken for delimiters.
            element->AddAttribute(attributeName, XmlUnescape(text_.substr(valueStart, valueEnd - valueStart)));
        }

        // Text and child elements, up to the closing tag.
        std::string value;
        for (;;) {
            const std::size_t open = text_.find('<', pos_);
            if (open == std::string::npos) {
                return UnexpectedEnd(name);
            }
            if (open > pos_) {
                // Each run of text between tags is added, including the white space around child
                // elements.
                value += XmlUnescape(text_.substr(pos_, open - pos_));
            }
            pos_ = open;
            if (open + 1 < text_.size() && text_[open + 1] == '/') {
                const std::size_t close = text_.find('>', open + 2);
                if (close == std::string::npos) {
                    return UnexpectedEnd(name);
                }
                // With the closing tag's '<' at 10 and its '>' at 14, the view covers the two
                // bytes from 12. Trailing white space is then trimmed, but a blank directly after
                // the slash makes the names differ.
                std::string_view found(text_.data() + open + 2, close - open - 2);
                while (!found.empty() && IsTagSpace(found.back())) {
                    found.remove_suffix(1);
                }
                if (found != name) {
                    return Fail(name + " element has mismatched closing tag (" + std::string(found) + ").");
                }
                pos_ = close + 1;
                element->SetValue(value);
                return element;
            }
            // Bounds the recursion and so the stack use. ParseElement starts at depth 1, so with a
            // limit of 3 a third level could still hold text and close, but a child inside it
            // would be refused.
            if (depth >= TWXmlElement::kMaxParseDepth) {
                return Fail(name + " element is nested too deeply.");
            }
            auto child = Read(depth + 1);
            if (!child) {
                // The nested call has already recorded the failure; setting it again would hide
                // the more exact message.
                return nullptr;
            }
            element->AddChild(std::move(child));
        }
    }

private:
    bool AtEnd() const { return pos_ >= text_.size(); }

    void SkipSpace() {
        while (!AtEnd() && IsTagSpace(text_[pos_])) {
            ++pos_;
        }
    }

    std::unique_ptr<TWXmlElement> Fail(std::string message) {
        result_.code = 1;
        result_.message = std::move(message);
        return nullptr;
    }

    std::unique_ptr<TWXmlElement> UnexpectedEnd(const std::string& name) {
        return Fail(name + " element unexpected end of string reached.");
    }

    const std::string& text_;
    ResultInfo& result_;
    std::size_t pos_ = 0;
};

}  // namespace

// Consumes one element from the front of the text, including white space before it, so repeated
// calls can read consecutive elements. On failure the text stays unchanged.
std::unique_ptr<TWXmlElement> TWXmlElement::ParseElement(std::string& text, ResultInfo& result) {
    ElementReader reader(text, result);
    auto element = reader.Read(1);
    if (element) {
        // Erasing waits until reading is over because the reader works on this very string.
        text.erase(0, reader.Position());
    }
    return element;
}

}  // namespace TWLibrary
