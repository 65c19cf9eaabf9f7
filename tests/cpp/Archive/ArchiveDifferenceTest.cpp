// Difference archives between two states of a document, and chains of them
// merged back into the whole document.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Archive/VeradureArchiver.h"
#include "VeradureTestSupport.h"

namespace {

using ostrel::test::FileExists;
using ostrel::test::TempDir;
using ostrel::test::WriteWholeFile;
using Names = std::map<std::string, std::string>;
using namespace veradure_test;

// Every member of the document: block/identifier -> bytes.
std::map<std::string, std::string> Contents(const std::string& archive) {
    // Leaves the display names out, so a test that needs them checks AttachmentNames as well.
    // Comparing two of these maps ignores the order of files within a block.
    std::map<std::string, std::string> contents;
    for (const ArchiveFileListing& row : IndexedArchiver::ListFiles(archive)) {
        contents[row.blockName + "/" + row.fileIdentifier] = Member(archive, row.blockName, row.fileIdentifier);
    }
    return contents;
}

// Gives each test its own folder and three attachments to combine into document states.
class ArchiveDifferenceTest : public testing::Test {
protected:
    // Returns the path so that a document can be written within the call that uses it. The table
    // test reuses two names, so WriteDocument has to replace a file that is there.
    std::string Doc(const std::string& name, const std::vector<Attachment>& attachments, const std::string& json) {
        WriteDocument(dir_.file(name), attachments, json);
        return dir_.file(name);
    }

    TempDir dir_;
    const Attachment x_{"X", "x.png", "x bytes"};
    const Attachment y_{"Y", "y.pdf", std::string(100000, 'y')};
    const Attachment z_{"Z", "z.txt", "z bytes"};
};

TEST_F(ArchiveDifferenceTest, CarriesTheJsonAndTheAttachmentsThePreviousCopyLacks) {
    const struct {
        const char* name;
        std::vector<Attachment> previous, current;
        // In the order changed, filesWritten, sharedAttachments. The JSON counts as a file
        // written: with none shared, 1 + 2 attachments give 3.
        ArchiveDifference expected;
        // Identifier to file name, as AttachmentNames returns them.
        Names carried;
    } cases[] = {
        {"no attachments", {}, {}, {true, 1, 0}, {}},
        {"all shared", {x_, y_}, {x_, y_}, {true, 1, 2}, {}},
        {"none shared", {}, {x_, y_}, {true, 3, 0}, {{"X", "x.png"}, {"Y", "y.pdf"}}},
        // Only identifiers are compared; what the previous copy alone holds stays out.
        {"mixed", {{"X", "other.png", "changed"}, z_}, {x_, y_}, {true, 2, 1}, {{"Y", "y.pdf"}}},
    };
    // In the mixed case X counts as shared although its name and bytes differ, Y is carried and Z
    // is left out: 2 files written, 1 shared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = dir_.file("diff.ostrel");
        // Clears the last case's output, so the checks below cannot pass on an old file.
        std::filesystem::remove(output);
        ArchiveDifference d = VeradureArchiver::MakeDifferenceArchive(Doc("prev.ostrel", c.previous, "{\"v\":1}"),
                                                                       Doc("cur.ostrel", c.current, "{\"v\":2}"),
                                                                       output);
        EXPECT_EQ(d.changed, c.expected.changed);
        EXPECT_EQ(d.filesWritten, c.expected.filesWritten);
        EXPECT_EQ(d.sharedAttachments, c.expected.sharedAttachments);
        EXPECT_FALSE(d.writeFailed);
        EXPECT_TRUE(VeradureArchiver::IsVeradureArchive(output));
        EXPECT_EQ(AttachmentNames(output), c.carried);
        // The difference holds the current JSON whole, not as a change to the previous one.
        EXPECT_EQ(StoredJson(output), "{\"v\":2}");
    }
}

TEST_F(ArchiveDifferenceTest, WritesNothingForAnEqualJsonOrAnInputThatIsNoDocument) {
    const std::string output = dir_.file("diff.ostrel");
    // The second document has an attachment that the first lacks, yet nothing is written: the JSON
    // decides whether the document changed.
    ArchiveDifference same = VeradureArchiver::MakeDifferenceArchive(Doc("a.ostrel", {}, "{\"v\":1}"),
                                                                      Doc("b.ostrel", {z_}, "{\"v\":1}"), output);
    EXPECT_FALSE(same.changed);
    EXPECT_EQ(same.filesWritten, 0u);
    WriteWholeFile(dir_.file("junk"), "junk");
    ArchiveDifference junk = VeradureArchiver::MakeDifferenceArchive(dir_.file("junk"), dir_.file("b.ostrel"), output);
    EXPECT_FALSE(junk.changed);
    // An input that is no document is told apart from a failed write: changed is false in both,
    // writeFailed is true only for the second.
    EXPECT_FALSE(junk.writeFailed);
    EXPECT_FALSE(FileExists(output));

    // A difference that cannot be written says so and reports nothing written.
    ArchiveDifference failed = VeradureArchiver::MakeDifferenceArchive(dir_.file("a.ostrel"), Doc("c.ostrel", {}, "{}"),
                                                                        dir_.file("no-folder/diff.ostrel"));
    EXPECT_FALSE(failed.changed);
    EXPECT_TRUE(failed.writeFailed);
}

TEST_F(ArchiveDifferenceTest, AChainOfDifferencesMergesBackIntoTheWholeDocument) {
    // Each state adds to the one before: d2 carries Z, d3 carries W, and both carry their own
    // JSON. X and Y come from v1 alone.
    const std::string v1 = Doc("v1.ostrel", {x_, y_}, "{\"v\":1}");
    const std::string v2 = Doc("v2.ostrel", {x_, y_, z_}, "{\"v\":2}");
    const std::string v3 = Doc("v3.ostrel", {x_, y_, z_, {"W", "w.txt", "w"}}, "{\"v\":3}");
    ASSERT_TRUE(VeradureArchiver::MakeDifferenceArchive(v1, v2, dir_.file("d2.ostrel")).changed);
    ASSERT_TRUE(VeradureArchiver::MakeDifferenceArchive(v2, v3, dir_.file("d3.ostrel")).changed);

    const std::string merged = dir_.file("merged.ostrel");
    // Order matters: the oldest comes first, and the JSON of the last archive is the one that ends
    // up in the result.
    ASSERT_TRUE(VeradureArchiver::MergeArchives({v1, dir_.file("d2.ostrel"), dir_.file("d3.ostrel")},
                                                dir_.file("merge"), merged));
    EXPECT_EQ(Contents(merged), Contents(v3));
    EXPECT_EQ(AttachmentNames(merged), AttachmentNames(v3));
    // The merge folder was made for the merge and is gone again.
    EXPECT_FALSE(FileExists(dir_.file("merge")));

    // A chain of one gives the same members.
    ASSERT_TRUE(VeradureArchiver::MergeArchives({v1}, dir_.file("merge"), dir_.file("one.ostrel")));
    EXPECT_EQ(Contents(dir_.file("one.ostrel")), Contents(v1));
}

TEST_F(ArchiveDifferenceTest, AMergeKeepsAFolderThatExistedAndRefusesInputsThatAreNoDocuments) {
    const std::string a = Doc("a.ostrel", {x_}, "{\"v\":1}");
    std::filesystem::create_directory(dir_.file("kept"));
    ASSERT_TRUE(VeradureArchiver::MergeArchives({a}, dir_.file("kept"), dir_.file("out.ostrel")));
    // A folder that was there before keeps the extracted members, laid out as archive.json and one
    // file per identifier under attachments.
    EXPECT_TRUE(FileExists(dir_.file("kept/archive.json")));
    EXPECT_TRUE(FileExists(dir_.file("kept/attachments/X")));

    WriteWholeFile(dir_.file("junk"), "junk");
    EXPECT_FALSE(VeradureArchiver::MergeArchives({a, dir_.file("junk")}, dir_.file("m"), dir_.file("bad.ostrel")));
    // The junk comes second, so the refusal has to leave neither folder nor output behind even
    // though the first input is good.
    EXPECT_FALSE(FileExists(dir_.file("m")));
    EXPECT_FALSE(FileExists(dir_.file("bad.ostrel")));

    // An output that cannot be written, and a member whose identifier is no
    // file name, fail the merge.
    EXPECT_FALSE(VeradureArchiver::MergeArchives({a}, dir_.file("m"), dir_.file("no-folder/out.ostrel")));
    // Below m/attachments the identifier would resolve to "escape" beside m, which is the path
    // checked below.
    const std::string crafted = Doc("crafted.ostrel", {{"../../escape", "e.txt", "e"}}, "{}");
    EXPECT_FALSE(VeradureArchiver::MergeArchives({crafted}, dir_.file("m"), dir_.file("crafted-out.ostrel")));
    EXPECT_FALSE(FileExists(dir_.file("escape")));
    EXPECT_FALSE(FileExists(dir_.file("m")));
}

}  // namespace
