// The element tree: editing, the fixed-layout writer, building from a parsed
// tree and the hand-written parser.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include "Xml/TWXmlElement.h"

using TWLibrary::TWXmlAttribute;
using TWLibrary::TWXmlElement;

namespace {

// The writer's text shows the order of the children.
std::string Layout(const TWXmlElement& element) { return element.ToString(0); }

// The argument of ToString is the depth, written as that many tabs before the tag. A negative
// depth counts as 0.
TEST(TWXmlElementWriter, FixedLayout) {
    TWXmlElement empty("a");
    EXPECT_EQ(empty.ToString(0), "<a></a>\n");
    EXPECT_EQ(empty.ToString(2), "\t\t<a></a>\n");
    EXPECT_EQ(empty.ToString(-1), "<a></a>\n");

    TWXmlElement withChild("a", "x");
    withChild.AddChild("b");
    // The value follows the open tag directly. Once there is a child, a line feed ends the value,
    // and the children and the closing tag get lines of their own.
    EXPECT_EQ(withChild.ToString(0), "<a>x\n\t<b></b>\n</a>\n");

    TWXmlElement binder("Binder");
    binder.AddChild("Item", "1");
    binder.AddChild("Item")->AddChild("Title", "A<B");
    EXPECT_EQ(binder.ToString(0),
              "<Binder>\n"
              "\t<Item>1</Item>\n"
              "\t<Item>\n"
              "\t\t<Title>A&lt;B</Title>\n"
              "\t</Item>\n"
              "</Binder>\n");
    // Ten characters cover just the first line, a tab, the tag and its line feed, which is enough
    // to show the starting depth.
    EXPECT_EQ(binder.ToString(1).substr(0, 10), "\t<Binder>\n");

    TWXmlElement attributes("e", "R&D's");
    attributes.AddAttribute("k", "1");
    attributes.AddAttribute("k", "a&b");
    attributes.AddAttribute("empty");
    // AddAttribute does not look for an existing name, so both k entries are kept and written in
    // the order they were added. FindAttribute returns the earlier one.
    EXPECT_EQ(attributes.ToString(0), "<e k=\"1\" k=\"a&amp;b\" empty=\"\">R&amp;D's</e>\n");
    EXPECT_EQ(attributes.FindAttribute("k")->GetValue(), "1");

    TWXmlElement verbatim("e", "<i>x</i>");
    // Type 1 turns escaping off for this value, so the markup inside it reaches the output as it
    // stands. It is still a string in the model, not a child element.
    verbatim.SetValueType(1);
    EXPECT_EQ(verbatim.ToString(0), "<e><i>x</i></e>\n");
}

TEST(TWXmlElementChildren, InsertChildPlacesOrAppends) {
    struct Case {
        int index;
        std::string order;
    };
    // An index counts as a position only from 0 up to the child count. With three children, 3
    // appends like any larger number, and so does -1.
    const Case cases[] = {{-1, "abcN"}, {0, "Nabc"}, {1, "aNbc"}, {3, "abcN"}, {4, "abcN"}, {1000, "abcN"}};
    for (const auto& c : cases) {
        TWXmlElement parent("p");
        parent.AddChild("a");
        parent.AddChild("b");
        parent.AddChild("c");
        // The parent takes ownership, and the pointer returned is the way to reach the new child
        // afterwards.
        TWXmlElement* inserted = parent.InsertChild(TWXmlElement::Create("N"), c.index);
        EXPECT_EQ(inserted->GetParent(), &parent);
        // Turns the row's letters into the writer's text: "aNbc" gives four lines, each a tab and
        // an empty element named by one letter.
        std::string expected = "<p>\n";
        for (char name : c.order) {
            expected += std::string("\t<") + name + "></" + name + ">\n";
        }
        expected += "</p>\n";
        EXPECT_EQ(Layout(parent), expected) << c.index;
    }
}

TEST(TWXmlElementChildren, LookupsAndFindOrAdd) {
    TWXmlElement parent("p");
    TWXmlElement* first = parent.AddChild("x", "1");
    parent.AddChild("y");
    TWXmlElement* second = parent.AddChild("x", "2");
    EXPECT_EQ(parent.FindChild("x"), first);
    // The matches come in child order as plain pointers; the parent keeps ownership.
    EXPECT_EQ(parent.FindChildren("x"), (std::vector<TWXmlElement*>{first, second}));
    EXPECT_TRUE(parent.FindChildren("X").empty());  // names are case-sensitive
    EXPECT_EQ(parent.CountChildren("x"), 2u);
    EXPECT_EQ(parent.GetChildValue("x"), "1");
    EXPECT_EQ(parent.GetChildValue("none"), "");
    EXPECT_EQ(parent.FindChild("none"), nullptr);
    EXPECT_EQ(parent.GetChildCount(), 3u);

    EXPECT_EQ(parent.FindOrAddChild("y"), parent.FindChild("y"));
    // The first call finds no z and appends one, taking the count from 3 to 4. The second call
    // must return that same element and add nothing.
    TWXmlElement* added = parent.FindOrAddChild("z");
    EXPECT_EQ(parent.FindOrAddChild("z"), added);
    EXPECT_EQ(parent.CountChildren("z"), 1u);
    EXPECT_EQ(parent.GetChildCount(), 4u);
    EXPECT_EQ(added->GetParent(), &parent);
}

TEST(TWXmlElementChildren, RemoveHandsOwnershipBack) {
    TWXmlElement parent("p");
    parent.AddChild("a");
    TWXmlElement* b = parent.AddChild("b");
    parent.AddChild("c");

    // The foreign child is also named b, so a removal that matched by name would take the wrong
    // element. RemoveChild goes by address and leaves both trees alone.
    TWXmlElement other("o");
    TWXmlElement* foreign = other.AddChild("b");
    EXPECT_EQ(parent.RemoveChild(foreign), nullptr);
    EXPECT_EQ(parent.RemoveChild(nullptr), nullptr);
    EXPECT_EQ(other.GetChildCount(), 1u);
    EXPECT_EQ(foreign->GetParent(), &other);
    EXPECT_EQ(parent.GetChildCount(), 3u);

    // Holding the result keeps the element alive, so comparing it with b and reading its parent
    // are valid after it has left the tree.
    std::unique_ptr<TWXmlElement> removed = parent.RemoveChild(b);
    ASSERT_EQ(removed.get(), b);
    EXPECT_EQ(removed->GetParent(), nullptr);
    EXPECT_EQ(Layout(parent), "<p>\n\t<a></a>\n\t<c></c>\n</p>\n");

    EXPECT_EQ(parent.RemoveChildNamed("absent"), nullptr);
    // The removed element lives in a temporary until the end of this statement, long enough to
    // read its name, and is then destroyed.
    EXPECT_EQ(parent.RemoveChildNamed("a")->GetName(), "a");
    EXPECT_EQ(parent.GetChildCount(), 1u);

    parent.ClearChildren();
    EXPECT_EQ(parent.GetChildCount(), 0u);
    // Without children the element goes back to the one-line form.
    EXPECT_EQ(Layout(parent), "<p></p>\n");
}

TEST(TWXmlElementChildren, BulkMovesSetParentLinks) {
    std::vector<std::unique_ptr<TWXmlElement>> children;
    children.push_back(TWXmlElement::Create("a"));
    children.push_back(TWXmlElement::Create("b"));
    // The address is taken now because AddChildren will move the pointer out of this slot.
    TWXmlElement* a = children[0].get();

    TWXmlElement parent("p");
    parent.AddChild("old");
    // Appends after the existing child, giving three. The vector is passed by reference and keeps
    // its size of 2, but its slots are null afterwards.
    parent.AddChildren(children);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0], nullptr);
    EXPECT_EQ(children[1], nullptr);
    EXPECT_EQ(a->GetParent(), &parent);
    EXPECT_EQ(parent.GetChildCount(), 3u);

    std::vector<std::unique_ptr<TWXmlElement>> replacement;
    replacement.push_back(TWXmlElement::Create("r"));
    // Replaces all three children, so the pointer a must not be used after this line.
    parent.SetChildren(std::move(replacement));
    EXPECT_EQ(Layout(parent), "<p>\n\t<r></r>\n</p>\n");
    EXPECT_EQ(parent.FindChild("r")->GetParent(), &parent);

    std::vector<std::unique_ptr<TWXmlElement>> built;
    built.push_back(TWXmlElement::Create("c"));
    // Children handed over at creation get their parent link too, and the value stays empty.
    auto holder = TWXmlElement::Create("h", std::move(built));
    EXPECT_EQ(holder->GetValue(), "");
    EXPECT_EQ(holder->FindChild("c")->GetParent(), holder.get());
}

TEST(TWXmlElementAttributes, EditAndRemove) {
    TWXmlElement element("e");
    TWXmlAttribute* id = element.AddAttribute("ID", "7");
    EXPECT_EQ(id->GetParent(), &element);
    // An existing attribute is returned as it is, so its value of 7 survives. A missing one is
    // added with an empty value, as Type is below.
    EXPECT_EQ(element.FindOrAddAttribute("ID"), id);
    TWXmlAttribute* added = element.FindOrAddAttribute("Type");
    EXPECT_EQ(added->GetValue(), "");
    EXPECT_EQ(element.GetAttributeValue("ID"), "7");
    EXPECT_EQ(element.GetAttributeValue("none"), "");
    EXPECT_EQ(element.FindAttribute("id"), nullptr);

    element.RemoveAttributeNamed("absent");
    TWXmlElement other("o");
    TWXmlAttribute* foreign = other.AddAttribute("ID", "9");
    // Both elements have an attribute named ID, so this shows that removal goes by address.
    // Neither element changes, and asking for an absent name above is harmless as well.
    element.RemoveAttribute(foreign);
    EXPECT_EQ(other.GetAttributeValue("ID"), "9");
    EXPECT_EQ(element.ToString(0), "<e ID=\"7\" Type=\"\"></e>\n");

    element.RemoveAttributeNamed("ID");
    EXPECT_EQ(element.ToString(0), "<e Type=\"\"></e>\n");

    std::vector<std::unique_ptr<TWXmlAttribute>> list;
    list.push_back(TWXmlAttribute::Create("x", "1"));
    list.push_back(TWXmlAttribute::Create("y", "2"));
    // Replaces the whole list and points each new attribute at this element.
    element.SetAttributes(std::move(list));
    EXPECT_EQ(element.ToString(0), "<e x=\"1\" y=\"2\"></e>\n");
    EXPECT_EQ(element.FindAttribute("y")->GetParent(), &element);
    element.ClearAttributes();
    EXPECT_EQ(element.ToString(0), "<e></e>\n");
}

// Builds the root element of a text parsed the way the document parses.
std::unique_ptr<TWXmlElement> BuildParsed(const char* xml) {
    // Entities are decoded and white space inside text is kept. The parsed document dies when this
    // function returns, so the built tree must hold its own copies of names and values.
    tinyxml2::XMLDocument parsed(true, tinyxml2::PRESERVE_WHITESPACE);
    // EXPECT is needed here: a failed ASSERT returns without a value, which does not compile in a
    // function that returns one.
    EXPECT_EQ(parsed.Parse(xml), tinyxml2::XML_SUCCESS) << xml;
    return TWXmlElement::Create(*parsed.FirstChildElement());
}

TEST(TWXmlElementFromParsed, KeepsFirstTextChildrenAndAttributes) {
    struct Case {
        const char* xml;
        const char* written;
    };
    // The value is the text that comes first in the element. In the first row "tail" follows a
    // child and is lost; in the second a comment comes first, so the text behind it is lost too.
    // CDATA counts as text and is written escaped, CRLF is read as LF, and indents before a child
    // do not become a value.
    const Case cases[] = {
        {"<a>lead<b/>tail<!--c--></a>", "<a>lead\n\t<b></b>\n</a>\n"},
        {"<a><!--c-->text</a>", "<a></a>\n"},
        {"<a>&amp;</a>", "<a>&amp;</a>\n"},
        {"<a>\n  x\n</a>", "<a>\n  x\n</a>\n"},
        {"<a>x\r\ny</a>", "<a>x\ny</a>\n"},
        {"<a><![CDATA[<x>]]></a>", "<a>&lt;x&gt;</a>\n"},
        {"<a k='1 &lt; 2' j = \"&#x41;\"/>", "<a k=\"1 &lt; 2\" j=\"A\"></a>\n"},
        {"<r>\n\t<i>1</i>\n\t<i><t>2</t></i>\n</r>", "<r>\n\t<i>1</i>\n\t<i>\n\t\t<t>2</t>\n\t</i>\n</r>\n"},
    };
    for (const auto& c : cases) {
        auto element = BuildParsed(c.xml);
        EXPECT_EQ(element->ToString(0), c.written) << c.xml;
    }
    // The writer escapes again, so its output cannot show whether the entity was decoded. Reading
    // the value directly does.
    auto element = BuildParsed("<a>&amp;<b k=\"v\"/></a>");
    EXPECT_EQ(element->GetValue(), "&");
    EXPECT_EQ(element->FindChild("b")->GetParent(), element.get());
    EXPECT_EQ(element->FindChild("b")->FindAttribute("k")->GetParent(), element->FindChild("b"));
}

TEST(TWXmlElementParse, ReadsOneElementFromTheFront) {
    struct Case {
        const char* text;
        const char* written;
        const char* rest;
    };
    // Unlike building from a parsed tree, this parser joins all text pieces: "t<" and "u" around
    // the child b become one value, written before it. A ">" inside quotes does not end the tag,
    // and whatever follows the closing tag, even a lone line feed, is left over.
    const Case cases[] = {
        {" \r\n\t<a k=\"v &amp; w\">t&lt;<b/>u</a>rest", "<a k=\"v &amp; w\">t&lt;u\n\t<b></b>\n</a>\n", "rest"},
        {"<a/><b/>", "<a></a>\n", "<b/>"},
        {"<a k = \"1\" j=\"2\" />", "<a k=\"1\" j=\"2\"></a>\n", ""},
        {"<a\tk=\"x>y\"></a >", "<a k=\"x&gt;y\"></a>\n", ""},
        {"<a><b><c>x</c></b><b></b></a>\n", "<a>\n\t<b>\n\t\t<c>x</c>\n\t</b>\n\t<b></b>\n</a>\n", "\n"},
    };
    for (const auto& c : cases) {
        // Needs a string that can change, because ParseElement cuts the part it has read off the
        // front.
        std::string text = c.text;
        ResultInfo result;
        auto element = TWXmlElement::ParseElement(text, result);
        ASSERT_NE(element, nullptr) << c.text << ": " << result.message;
        EXPECT_EQ(element->ToString(0), c.written) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
        EXPECT_EQ(result.code, 0);
    }
}

TEST(TWXmlElementParse, FailuresSetCodeOneAndKeepTheText) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The message names the element being read when parsing stopped: "<a><b>" blames b, the
    // innermost open one. For a wrong closing tag it gives the open element first and the tag
    // found in brackets.
    const Case cases[] = {
        {"", "XML Element does not begin with '<'"},
        {"  x<a/>", "XML Element does not begin with '<'"},
        {"<a k>", "a element missing '=' after k attribute"},
        {"<a k=1>", "a element missing '\"' after attribute k"},
        {"<a", "a element unexpected end of string reached."},
        {"<a k=\"1", "a element unexpected end of string reached."},
        {"<a>text", "a element unexpected end of string reached."},
        {"<a></a", "a element unexpected end of string reached."},
        {"<a><b>", "b element unexpected end of string reached."},
        {"<a></b>", "a element has mismatched closing tag (b)."},
        {"<a><b></a>", "b element has mismatched closing tag (a)."},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        ResultInfo result;
        result.details.push_back("kept");
        EXPECT_EQ(TWXmlElement::ParseElement(text, result), nullptr) << c.text;
        EXPECT_EQ(result.code, 1) << c.text;
        EXPECT_EQ(result.message, c.message) << c.text;
        EXPECT_EQ(result.details, std::vector<std::string>{"kept"});
        // On failure nothing is cut off, not even white space that was skipped before the error,
        // so the caller still has the full text.
        EXPECT_EQ(text, c.text);
    }
}

// Nested(2, true) gives "<a><a></a></a>", and Nested(2, false) stops after the two open tags.
std::string Nested(int depth, bool closed) {
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text += "<a>";
    }
    if (closed) {
        for (int i = 0; i < depth; ++i) {
            text += "</a>";
        }
    }
    return text;
}

TEST(TWXmlElementParse, NestingIsBounded) {
    // The limit itself is still allowed: exactly kMaxParseDepth levels must parse.
    std::string deepest = Nested(TWXmlElement::kMaxParseDepth, true);
    ResultInfo ok;
    EXPECT_NE(TWXmlElement::ParseElement(deepest, ok), nullptr) << ok.message;

    // The closed text is well formed, so depth is the only reason to refuse it. The unclosed one
    // must give the same message, which shows that the limit is hit before the end of the text is.
    for (bool closed : {true, false}) {
        std::string tooDeep = Nested(100000, closed);
        ResultInfo result;
        EXPECT_EQ(TWXmlElement::ParseElement(tooDeep, result), nullptr);
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.message, "a element is nested too deeply.");
    }
}

}  // namespace
