// The print-image gathering: one request per URL, answers on any thread in
// any order, and one reply from the main thread after the last answer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "BridgeFixture.h"
#include "Util/Base64.h"
#include "WebBridge/PrintImageGathering.h"

namespace bridge_test {
namespace {

// PNG stores integers with the most significant byte first, so 3 becomes 00 00 00 03. The shift
// must be signed: the loop ends when it reaches -8, and an unsigned value would wrap round
// instead.
void PutBigEndian(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// Writes length, type, data and checksum in that order. The length counts the data alone, while
// the checksum covers type and data together, so an empty chunk such as IEND has length 0 but
// still a checksum over its type.
void PutChunk(std::string& out, const std::string& type, const std::string& data) {
    PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    out += body;
    PutBigEndian(out, static_cast<std::uint32_t>(
                          crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A black RGB image of the given size, written here with zlib.
Bytes Png(std::uint32_t width, std::uint32_t height) {
    std::string ihdr;
    PutBigEndian(ihdr, width);
    PutBigEndian(ihdr, height);
    // The explicit length is needed because the literal contains zero bytes; built from the bare
    // pointer, the string would end after two. With the two sizes before it, the header comes to
    // 13 bytes.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    // Each row is one filter byte plus three bytes per pixel. For a 3 by 2 image that is 2 * (1 +
    // 9) = 20 zero bytes.
    const std::string raw(height * (1 + 3 * width), '\0');
    // This is the worst-case size for the buffer. The compress call reads it as the capacity and
    // overwrites it with the size actually used.
    uLongf packedSize = compressBound(raw.size());
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    // Cuts the unused end off the buffer, which would otherwise be written into the IDAT chunk as
    // extra zero bytes.
    packed.resize(packedSize);
    std::string png = "\x89PNG\r\n\x1a\n";
    PutChunk(png, "IHDR", ihdr);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", "");
    return Bytes(png.begin(), png.end());
}

Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Answers local-scheme requests at once, on the main thread, and keeps the
// others for the test to answer later.
class AnsweringDelegate : public RecordingDelegate {
public:
    void webAppRequestImage(const std::string& url, ImageCompletion completion) override {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The flag limits the immediate answer to the first such URL; a repeat goes to the
        // base class and stays pending.
        if (url.rfind("ostrelEmbedded://", 0) == 0 && !answeredLocal) {
            answeredLocal = true;
            // The base class is bypassed on this path, so the call is recorded here to keep the
            // list of requests complete and in order.
            calls.push_back(Call("webAppRequestImage", url));
            // Answers while the handler is still working through the URL list, which must not make
            // it reply before the other requests are counted.
            completion(url, Png(3, 2));
            return;
        }
        RecordingDelegate::webAppRequestImage(url, std::move(completion));
    }
    bool answeredLocal = false;
};

class PrintImagesTest : public BridgeFixture {
protected:
    // The images table of the one reply sent so far.
    Json::Value ReplyImages() {
        const auto& scripts = view->evaluatedScripts();
        // ASSERT macros cannot be used in a function that returns a value, so the failure is
        // recorded here and the next line returns before the first element is read.
        EXPECT_EQ(scripts.size(), 1u);
        if (scripts.size() != 1) return Json::Value();
        const std::string head = R"(window.nativeCommsReceiver("nativeComms:PRINT_DATA_FROM_NATIVE", ")";
        const std::string tail = R"(", "Native");)";
        const std::string& s = scripts[0];
        EXPECT_EQ(s.compare(0, head.size(), head), 0) << s;
        // Removes the fixed text on both sides, leaving only the Base64 data between the quotes.
        const std::string data = s.substr(head.size(), s.size() - head.size() - tail.size());
        auto table = ParseForTest(Base64DecodeString(data));
        EXPECT_TRUE(table.has_value());
        return table ? *table : Json::Value();
    }
};

TEST_F(PrintImagesTest, AnswersFromOtherThreadsGiveOneReplyAfterTheLast) {
    auto answering = std::make_shared<AnsweringDelegate>();
    handler->setDelegate(answering);
    // Six entries lead to four requests: the number and the string with a space are skipped, while
    // the repeated URL is asked for again.
    Post(R"({"msg":"nativeBroadcast:REQUEST_PRINT_IMAGES","urls":[)"
         R"("ostrelEmbedded://attachments/A1.png","https://example.com/pic.gif?x=1","relative://Zm9v/gone.jpg",)"
         R"("ostrelEmbedded://attachments/A1.png",5,"has space.png"]})");
    // The first local URL was answered during the request; the entries that
    // form no URL were never asked for.
    ASSERT_EQ(answering->calls, (std::vector<std::string>{
                                    R"(webAppRequestImage("ostrelEmbedded://attachments/A1.png"))",
                                    R"(webAppRequestImage("https://example.com/pic.gif?x=1"))",
                                    R"(webAppRequestImage("relative://Zm9v/gone.jpg"))",
                                    R"(webAppRequestImage("ostrelEmbedded://attachments/A1.png"))"}));
    auto& pending = answering->imageRequests;
    // Four requests less the one answered at once leave three. The assertion also guards the
    // indexing below.
    ASSERT_EQ(pending.size(), 3u);

    // Joining at once keeps the answers in a known order while still delivering them from another
    // thread.
    std::thread([&] { pending[0].completion(pending[0].url, AsBytes("GIF? no, just text")); }).join();
    // An answer without an image still counts towards completion, but its URL is left out of the
    // reply.
    std::thread([&] { pending[1].completion(pending[1].url, std::nullopt); }).join();
    PumpMainQueue();
    // One answer is still outstanding, so even with the main queue run there must be no partial
    // reply.
    EXPECT_TRUE(view->evaluatedScripts().empty());

    std::thread([&] { pending[2].completion(pending[2].url, Png(3, 2)); }).join();
    EXPECT_TRUE(view->evaluatedScripts().empty());  // the reply goes out from the main thread
    PumpMainQueue();

    const Json::Value images = ReplyImages();
    // JsonCpp returns member names sorted. The URL asked for twice appears once, and the one
    // answered without data is absent.
    EXPECT_EQ(images.getMemberNames(),
              (std::vector<std::string>{"https://example.com/pic.gif?x=1", "ostrelEmbedded://attachments/A1.png"}));
    const Json::Value& png = images["ostrelEmbedded://attachments/A1.png"];
    const Bytes expectedPng = Png(3, 2);
    EXPECT_EQ(png["data"].asString(), Base64EncodeBytes(expectedPng));
    EXPECT_EQ(Base64DecodeBytes(png["data"].asString()), expectedPng);
    EXPECT_EQ(png["width"].asInt(), 3);
    EXPECT_EQ(png["height"].asInt(), 2);
    EXPECT_EQ(png["type"].asString(), "png");
    const Json::Value& notImage = images["https://example.com/pic.gif?x=1"];
    // Bytes that are not an image keep their entry with size 0 by 0, and the type still comes from
    // the URL's extension, not from the content.
    EXPECT_EQ(notImage["width"].asInt(), 0);
    EXPECT_EQ(notImage["height"].asInt(), 0);
    EXPECT_EQ(notImage["type"].asString(), "gif");

    // A completion run again changes nothing.
    pending[2].completion(pending[2].url, Png(1, 1));
    PumpMainQueue();
    // The late answer carried a different image, yet no second reply follows.
    EXPECT_EQ(view->evaluatedScripts().size(), 1u);
}

TEST_F(PrintImagesTest, ManyThreadsAnsweringAtOnceSendOneReply) {
    constexpr int kCount = 64;
    std::string urls;
    for (int i = 0; i < kCount; ++i) {
        urls.append(i ? "," : "").append("\"local:///img/").append(std::to_string(i)).append(".png\"");
    }
    Post(R"({"msg":"nativeBroadcast:REQUEST_PRINT_IMAGES","urls":[)" + urls + "]}");
    auto& pending = delegate->imageRequests;
    ASSERT_EQ(pending.size(), static_cast<std::size_t>(kCount));

    const Bytes png = Png(1, 1);
    // Threads share this counter, and each index below 64 is handed to exactly one of them. Each
    // of the eight threads also takes one index past the end before stopping, so it finishes at
    // 72.
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = next++; i < kCount; i = next++) {
                // Even indexes answer with an image and odd ones with none, so 32 entries are
                // expected, with 62 present and 63 absent.
                pending[i].completion(pending[i].url, i % 2 == 0 ? std::optional<Bytes>(png) : std::nullopt);
            }
        });
    }
    // All answers must be in before the queue is run, and the threads use locals of this test by
    // reference.
    for (auto& thread : threads) thread.join();
    PumpMainQueue();
    const Json::Value images = ReplyImages();
    EXPECT_EQ(images.size(), static_cast<Json::ArrayIndex>(kCount / 2));
    EXPECT_TRUE(images.isMember("local:///img/62.png"));
    EXPECT_FALSE(images.isMember("local:///img/63.png"));
}

// With no requests there is no last answer to trigger a reply, so not even an empty table goes
// out.
TEST_F(PrintImagesTest, AnEmptyListAsksNothingAndSendsNothing) {
    Post(R"({"msg":"nativeBroadcast:REQUEST_PRINT_IMAGES","urls":[]})");
    PumpMainQueue();
    EXPECT_TRUE(delegate->calls.empty());
    EXPECT_TRUE(view->evaluatedScripts().empty());
}

TEST_F(PrintImagesTest, AnswersAfterTheHandlerIsGoneSendNothing) {
    Post(R"({"msg":"nativeBroadcast:REQUEST_PRINT_IMAGES","urls":["local:///a.png"]})");
    ASSERT_EQ(delegate->imageRequests.size(), 1u);
    // The stored completion outlives the handler, so running it must not depend on the handler
    // still existing.
    handler.reset();
    std::thread([&] { delegate->imageRequests[0].completion("local:///a.png", Png(1, 1)); }).join();
    // Runs anything the late answer may have queued; without this, the empty list would prove
    // little.
    PumpMainQueue();
    EXPECT_TRUE(view->evaluatedScripts().empty());
}

TEST(PrintImageUrlTest, UrlsAndTheirPathExtensions) {
    struct Case {
        const char* url;
        bool forms;
        const char* extension;
    };
    // The two functions are checked independently, so a string that forms no URL can still have an
    // extension. Query, fragment and trailing slash are ignored, letter case is kept, and only the
    // last dot of the last path component counts: a.tar.gz gives gz, and dir.d/file gives nothing.
    // A dot in the host part gives none either. Cut-off or non-hex percent escapes, spaces, quotes
    // and raw non-ASCII bytes keep a string from forming a URL.
    const Case cases[] = {
        {"ostrelEmbedded://attachments/A1.png", true, "png"},
        {"https://example.com/p/pic.JPG?size=2#top", true, "JPG"},
        {"local:///home/u/a.tar.gz", true, "gz"},
        {"file:///tmp/dir.d/file", true, ""},
        {"https://example.com/a.b/", true, "b"},
        {"relative://Zm9v.YmFy", true, ""},
        {"data:image/png;base64,iVBORw0KGgo=", true, ""},
        {"ostrelEmbedded://attachments/A%201.png", true, "png"},
        {"has space.png", false, "png"},
        {"", false, ""},
        {"local:///a%2", false, ""},
        {"local:///a%zz.png", false, "png"},
        {"local:///caf\xC3\xA9.png", false, "png"},
        {"local:///quote\".png", false, "png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormsUrl(c.url), c.forms) << c.url;
        EXPECT_EQ(UrlPathExtension(c.url), c.extension) << c.url;
    }
}

}  // namespace
}  // namespace bridge_test
