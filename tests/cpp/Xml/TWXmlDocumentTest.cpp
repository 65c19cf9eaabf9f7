// Loading, validating and saving documents, and the codes they report.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "Util/StringUtils.h"
#include "Xml/TWXmlDocument.h"

using ostrel::test::ReadWholeFile;
using ostrel::test::RunWithFileSizeLimit;
using ostrel::test::TempDir;
using ostrel::test::WriteWholeFile;
using TWLibrary::TWXmlDocument;
using TWLibrary::TWXmlElement;

namespace {

// Text from ToString and from SaveToFile is expected to start with exactly this line, whatever
// declaration the source carried. The closing line feed belongs to it, so the root tag follows at
// once.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// A record that already holds details, which loading and saving must keep.
ResultInfo FreshResult() {
    // The code keeps its default here. A failing load has to change it, and a load that succeeds
    // has to leave it at 0.
    ResultInfo result;
    result.details = {"detail"};
    return result;
}

TEST(TWXmlDocument, DefaultDocumentAndRoots) {
    TWXmlDocument document;
    // A document made with nothing still has a root, and that root is written as an open and a
    // close tag on one line, not as a self-closed tag.
    EXPECT_EQ(document.ToString(), kDeclaration + "<Document></Document>\n");

    // The new root gets a parent link first, so that SetRoot has something to clear. SetParent
    // sets the link alone: the unique_ptr still owns the element, and holder does not list it as a
    // child.
    TWXmlElement holder("holder");
    auto root = TWXmlElement::Create("New");
    root->SetParent(&holder);
    // Taken before the move, since root is empty afterwards. The later checks compare against this
    // address.
    TWXmlElement* raw = root.get();
    document.SetRoot(std::move(root));
    EXPECT_EQ(document.GetRoot(), raw);
    EXPECT_EQ(raw->GetParent(), nullptr);
    document.SetRoot(nullptr);  // refused: a document always has a root
    EXPECT_EQ(document.GetRoot(), raw);

    auto made = TWXmlDocument::Create(TWXmlElement::Create("R", "v"));
    EXPECT_EQ(made->ToString(), kDeclaration + "<R>v</R>\n");
}

TEST(TWXmlDocument, LoadFailuresCarryCodeAndMessage) {
    struct Case {
        std::string text;
        const char* message;
    };
    const char* noDeclaration = "XML Document does not begin with xml declaration";
    const char* notParsed = "XML Document could not be parsed correctly";
    // The first six rows fail because the text must open with the declaration at byte 0; a byte
    // order mark, a space or a line feed in front is enough to refuse it. The last five have the
    // declaration but no usable tree behind it. The final row gives its length, 21 bytes of
    // declaration and 10 of element, because a string built from the bare literal would end at the
    // NUL.
    const Case cases[] = {
        {"", noDeclaration},
        {"<?xm", noDeclaration},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>", noDeclaration},
        {" <?xml version=\"1.0\"?><a/>", noDeclaration},
        {"\n<?xml version=\"1.0\"?><a/>", noDeclaration},
        {"<a/>", noDeclaration},
        {"<?xml version=\"1.0\"?><a><b></a>", notParsed},
        {"<?xml version=\"1.0\"?><a>", notParsed},
        {"<?xml version=\"1.0\"?>", notParsed},
        {"<?xml version=\"1.0\"?><!-- only a comment -->", notParsed},
        {std::string("<?xml version=\"1.0\"?><a>x\0y</a>", 31), notParsed},
    };
    for (const auto& c : cases) {
        // Each row starts from a new record, so a code or message left by the row before cannot
        // satisfy the checks.
        ResultInfo result = FreshResult();
        EXPECT_EQ(TWXmlDocument::LoadFromString(c.text, result), nullptr) << c.text;
        EXPECT_EQ(result.code, 1) << c.text;
        EXPECT_EQ(result.message, c.message) << c.text;
        EXPECT_EQ(result.details, std::vector<std::string>{"detail"});
    }
}

TEST(TWXmlDocument, LoadRepairsUtf8AndSkipsWhatIsOutsideTheRoot) {
    ResultInfo result = FreshResult();
    result.message = "earlier";
    // C3 opens a two-byte sequence, but 28 is a plain parenthesis and cannot continue it. The
    // repair swaps the C3 alone for U+FFFD and keeps the parenthesis, so the load goes on. The
    // comment before the root and the second element after it leave no trace.
    auto document = TWXmlDocument::LoadFromString(
        "<?xml version=\"1.0\"?><!-- c --><r a=\"1\">x<v>\xC3\x28</v></r><second/>", result);
    ASSERT_NE(document, nullptr);
    TWXmlElement* root = document->GetRoot();
    EXPECT_EQ(root->GetName(), "r");
    EXPECT_EQ(root->GetAttributeValue("a"), "1");
    EXPECT_EQ(root->GetValue(), "x");
    EXPECT_EQ(root->GetChildValue("v"), "\xEF\xBF\xBD(");
    EXPECT_EQ(root->GetParent(), nullptr);
    // Success leaves the record as it was.
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.message, "earlier");
}

// The parser bounds nesting, so a hostile file cannot exhaust the stack
// while the tree is built or written.
TEST(TWXmlDocument, DeepNestingFailsToParse) {
    std::string text = "<?xml version=\"1.0\"?>";
    for (int i = 0; i < 100000; ++i) {
        text += "<a>";
    }
    ResultInfo result;
    // Returning at all is part of this check: building a tree 100000 levels deep by recursion
    // could use up the stack before any result came back.
    EXPECT_EQ(TWXmlDocument::LoadFromString(text, result), nullptr);
    EXPECT_EQ(result.code, 1);
}

TEST(TWXmlDocument, SavedLayoutIsFixedWhateverTheFileLooked) {
    TempDir dir;
    const std::string source = dir.file("in.scrivx");
    // The source differs from the writer's layout in many ways: CRLF line ends, single quotes,
    // extra spaces between attributes, a comment, a standalone flag, two-space indents and
    // self-closed tags.
    WriteWholeFile(source,
                   "<?xml version='1.0' encoding='utf-8' standalone=\"yes\"?>\r\n"
                   "<!-- written elsewhere -->\r\n"
                   "<ScrivenerProject Version='2.0'   Identifier=\"X&amp;Y\">\r\n"
                   "  <Binder>\r\n"
                   "    <BinderItem UUID=\"1\" Type=\"Folder\"><Title>Draft &lt;1&gt;</Title><Children/></BinderItem>\r\n"
                   "    <BinderItem UUID=\"2\" Type=\"Text\"/>\r\n"
                   "  </Binder>\r\n"
                   "</ScrivenerProject>\r\n");
    ResultInfo result;
    auto document = TWXmlDocument::LoadFromFile(source, result);
    ASSERT_NE(document, nullptr) << result.message;

    // What survives is names, attribute order and values. Indents become one tab a level, line
    // ends become LF, and an empty element such as Children gets a separate closing tag. The white
    // space between tags does not turn into a value of Binder.
    const std::string expected = kDeclaration +
                                 "<ScrivenerProject Version=\"2.0\" Identifier=\"X&amp;Y\">\n"
                                 "\t<Binder>\n"
                                 "\t\t<BinderItem UUID=\"1\" Type=\"Folder\">\n"
                                 "\t\t\t<Title>Draft &lt;1&gt;</Title>\n"
                                 "\t\t\t<Children></Children>\n"
                                 "\t\t</BinderItem>\n"
                                 "\t\t<BinderItem UUID=\"2\" Type=\"Text\"></BinderItem>\n"
                                 "\t</Binder>\n"
                                 "</ScrivenerProject>\n";
    const std::string saved = dir.file("out.scrivx");
    ASSERT_TRUE(document->SaveToFile(saved, result));
    EXPECT_EQ(ReadWholeFile(saved), expected);
    EXPECT_EQ(result.code, 0);

    // Edited through the model and saved over itself.
    TWXmlElement* binder = document->GetRoot()->FindChild("Binder");
    // Index 1 is the item with UUID 2. This edit has to come before the removal below, after which
    // that item would sit at index 0.
    binder->FindChildren("BinderItem")[1]->FindOrAddChild("Title")->SetValue("New");
    // FindChild gives the first match, the item with UUID 1. RemoveChild hands its ownership back,
    // and as nobody keeps the result, the item and its children are destroyed here.
    binder->RemoveChild(binder->FindChild("BinderItem"));
    ASSERT_TRUE(document->SaveToFile(saved, result));
    auto reloaded = TWXmlDocument::LoadFromFile(saved, result);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->ToString(), kDeclaration +
                                        "<ScrivenerProject Version=\"2.0\" Identifier=\"X&amp;Y\">\n"
                                        "\t<Binder>\n"
                                        "\t\t<BinderItem UUID=\"2\" Type=\"Text\">\n"
                                        "\t\t\t<Title>New</Title>\n"
                                        "\t\t</BinderItem>\n"
                                        "\t</Binder>\n"
                                        "</ScrivenerProject>\n");
    // Loading a saved file and writing it again gives the same bytes, so repeated saves do not
    // drift.
    EXPECT_EQ(ReadWholeFile(saved), reloaded->ToString());
}

TEST(TWXmlDocument, FileFailuresNameThePathAsPassed) {
    TempDir dir;
    WriteWholeFile(dir.file("a.xml"), kDeclaration + "<a></a>\n");
    // The file a.xml exists, so a path cut at the NUL would open it and the load would succeed.
    // The whole string has to be refused instead. The NUL is added as a counted string because a
    // literal would lose it.
    const std::string withNul = dir.file("a.xml") + std::string(1, '\0') + "junk";
    // A missing file, a directory and a path with a NUL all give code 7. The "/./" path shows that
    // the message repeats the path as given and does not tidy it first.
    for (const std::string& path : {dir.file("missing.xml"), dir.path(), dir.path() + "/./missing.xml", withNul}) {
        ResultInfo result = FreshResult();
        EXPECT_EQ(TWXmlDocument::LoadFromFile(path, result), nullptr) << path;
        EXPECT_EQ(result.code, 7);
        EXPECT_EQ(result.message, "Could not open file for reading: " + path);
        EXPECT_EQ(result.details, std::vector<std::string>{"detail"});
    }

    TWXmlDocument document;
    // The parent folders do not exist, and saving does not create them. The code is 7 as for
    // reading; only the message tells the two apart.
    const std::string unwritable = dir.path() + "/no/such/folder/out.xml";
    ResultInfo result = FreshResult();
    EXPECT_FALSE(document.SaveToFile(unwritable, result));
    EXPECT_EQ(result.code, 7);
    EXPECT_EQ(result.message, "Could not open file for writing: " + unwritable);
    EXPECT_EQ(result.details, std::vector<std::string>{"detail"});
}

// A write that fails part way (here: a file-size limit) is reported, and
// the file keeps its old contents.
TEST(TWXmlDocument, FailedWriteIsReportedAndKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir.file("project.scrivx");
    const std::string old = kDeclaration + "<Old></Old>\n";
    WriteWholeFile(path, old);

    TWXmlDocument document;
    // Each item takes 115 bytes when written: a tab, 13 bytes of tags, 100 of value and a line
    // feed. The 2000 items come to 230000 bytes, far over the limit of 4096, while the old file is
    // only 51 bytes long.
    for (int i = 0; i < 2000; ++i) {
        document.GetRoot()->AddChild("Item", std::string(100, 'x'));
    }

    // The lambda folds its three conditions into one bool, which comes back as outcome.answer.
    // That the run ended properly is asserted first, because the answer tells nothing otherwise.
    const auto outcome = RunWithFileSizeLimit(4096, [&] {
        ResultInfo result;
        const bool saved = document.SaveToFile(path, result);
        return !saved && result.code == 7 && result.message == "Could not open file for writing: " + path;
    });
    ASSERT_TRUE(outcome.exited);
    EXPECT_TRUE(outcome.answer);
    EXPECT_EQ(ReadWholeFile(path), old);
}

// Whatever a value holds, the saved text is well-formed XML 1.0: valid UTF-8
// without control characters other than TAB, LF and CR, without U+FFFE and
// U+FFFF. Controls are dropped; bytes that are not UTF-8 become U+FFFD.
TEST(TWXmlDocument, SavedTextAlwaysParsesAgain) {
    // Holds each byte value once in rising order, then U+FFFE, U+FFFF and "]]>", a sequence that
    // XML text may not contain unescaped.
    std::string everyByte;
    for (int b = 0; b < 256; ++b) {
        everyByte.push_back(static_cast<char>(b));
    }
    everyByte += "\xEF\xBF\xBE\xEF\xBF\xBF]]>";

    TWXmlDocument document;
    TWXmlElement* item = document.GetRoot()->AddChild("Item", everyByte);
    item->AddAttribute("a", everyByte);
    // The length of 7 takes in the literal's closing NUL, so the value has three control bytes.
    // Type 1 writes markup unescaped, which is why b is a real child after reloading, yet the
    // controls are still dropped.
    document.GetRoot()->AddChild("Verbatim", std::string("\x01<b/>\x02", 7))->SetValueType(1);
    const std::string text = document.ToString();

    // SanitizeUtf8 changes any control other than TAB, LF and CR, and any
    // byte that is not UTF-8.
    EXPECT_EQ(SanitizeUtf8(text), text);
    // These two are valid UTF-8, so the SanitizeUtf8 comparison above would not notice them and
    // they need checks of their own.
    EXPECT_EQ(text.find("\xEF\xBF\xBE"), std::string::npos);
    EXPECT_EQ(text.find("\xEF\xBF\xBF"), std::string::npos);

    ResultInfo result;
    auto reloaded = TWXmlDocument::LoadFromString(text, result);
    ASSERT_NE(reloaded, nullptr) << result.message;
    // LF and CR are neighbours in the saved text only because the bytes between them, 0B and 0C,
    // were dropped.
    std::string expected = "\t\n";  // the parser reads LF CR as one line end
    for (int b = 0x20; b < 0x7F; ++b) {
        expected.push_back(static_cast<char>(b));
    }
    // DEL and the bytes from 80 up become one U+FFFD each, 129 in all. In rising order no lead
    // byte is followed by a continuation byte, so none of them join into a valid character.
    for (int b = 0x7F; b < 0x100; ++b) {
        expected += "\xEF\xBF\xBD";
    }
    expected += "]]>";
    EXPECT_EQ(reloaded->GetRoot()->GetChildValue("Item"), expected);
    EXPECT_NE(reloaded->GetRoot()->FindChild("Verbatim")->FindChild("b"), nullptr);
}

// In a value of ASCII alone, a control byte is dropped wherever it lies:
// inside an eight-byte word of the scan, at either end of one, or in the tail.
TEST(TWXmlDocument, ControlBytesInAsciiValuesAreDroppedOnSave) {
    // In order, the control byte lies at index 3 of a word, at its first byte, at its last, at
    // index 10 in the second word, in a one-byte tail after a full word, and alone. Some literals
    // are split because a hex escape would swallow following letters such as d, e and f.
    const std::vector<std::string> values = {
        std::string("abc\x0B" "defg", 8), std::string("\x1F" "bcdefgh", 8), std::string("abcdefg\x0C", 8),
        std::string("0123456789\x0E" "abcdefgh", 19), std::string("abcdefgh\x1F", 9), std::string("\x10", 1),
    };
    for (const std::string& value : values) {
        TWXmlDocument document;
        document.GetRoot()->AddChild("Item", value)->AddAttribute("a", value);
        const std::string text = document.ToString();
        EXPECT_EQ(SanitizeUtf8(text), text) << "a control byte was saved";
        ResultInfo result;
        auto reloaded = TWXmlDocument::LoadFromString(text, result);
        ASSERT_NE(reloaded, nullptr) << result.message;
        std::string expected = value;
        // TAB, LF and CR would be kept by the writer, but no value here has them, so dropping
        // everything below 0x20 gives the right answer. The last value ends up empty.
        std::erase_if(expected, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
        EXPECT_EQ(reloaded->GetRoot()->GetChildValue("Item"), expected);
    }
}

}  // namespace
