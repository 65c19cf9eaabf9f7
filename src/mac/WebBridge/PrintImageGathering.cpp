/*
 * Collects the answers to a known number of image requests and passes them on as one JSON object
 * keyed by URL, once the last has arrived. Answers may come in any order and from several threads,
 * since the shared state changes only under the lock. The helpers below check the characters of a
 * URL and find its file extension, which becomes an image's "type".
 */
#include "WebBridge/PrintImageGathering.h"

#include <array>
#include <utility>

#include "Util/Base64.h"
#include "Util/PathUtils.h"
#include "Util/StringUtils.h"
#include "WebBridge/ImageSize.h"

PrintImageGathering::PrintImageGathering(std::size_t expected, Reply reply)
    : answered_(expected, false), outstanding_(expected), images_(Json::objectValue), reply_(std::move(reply)) {}

void PrintImageGathering::answer(std::size_t index, const std::string& url,
                                 const std::optional<ScriptMessageHandlerDelegate::Bytes>& bytes) {
    // The slow part (reading the image, Base64) happens outside the lock.
    Json::Value entry;
    if (bytes) {
        const ImageSize size = ReadImageSize(*bytes);
        entry["data"] = Base64EncodeBytes(*bytes);
        entry["width"] = size.width;
        entry["height"] = size.height;
        entry["type"] = UrlPathExtension(url);
    }
    Reply reply;
    Json::Value images;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An index counts once; a repeated or out-of-range answer must not lower the count, or the
        // reply would go out early.
        if (index >= answered_.size() || answered_[index]) {
            return;
        }
        answered_[index] = true;
        --outstanding_;
        // An answer without bytes still counts but leaves no entry. Two indexes with the same URL
        // share one entry, the later replacing the earlier.
        if (bytes) {
            images_[url] = std::move(entry);
        }
        if (outstanding_ != 0) {
            return;
        }
        // Moved out under the lock and called after it, so the reply may take its time or call
        // back in without a deadlock.
        reply = std::move(reply_);
        images = std::move(images_);
    }
    if (reply) {
        reply(std::move(images));
    }
}

namespace {

constexpr std::array<bool, 256> MakeUrlCharacterTable() {
    std::array<bool, 256> allowed{};
    for (int c = 'a'; c <= 'z'; ++c) allowed[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) allowed[c] = true;
    for (int c = '0'; c <= '9'; ++c) allowed[c] = true;
    for (char c : std::string_view("-._~:/?#[]@!$&'()*+,;=%")) allowed[static_cast<unsigned char>(c)] = true;
    return allowed;
}
constexpr std::array<bool, 256> kUrlCharacter = MakeUrlCharacterTable();

}  // namespace

bool FormsUrl(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!kUrlCharacter[static_cast<unsigned char>(text[i])]) {
            return false;
        }
        // Both hex digits must lie within the text: "a%2" fails because 1 + 2 reaches its size of
        // 3.
        if (text[i] == '%' && (i + 2 >= text.size() || HexDigitValue(text[i + 1]) < 0 ||
                                HexDigitValue(text[i + 2]) < 0)) {
            return false;
        }
    }
    return true;
}

std::string UrlPathExtension(const std::string& url) {
    std::string_view rest(url);
    rest = rest.substr(0, rest.find_first_of("?#"));
    // Skip "scheme:" and an authority ("//host"); an opaque URL such as a
    // data: URL has no path.
    if (const auto colon = rest.find(':'); colon != std::string_view::npos && rest.find('/') > colon) {
        rest.remove_prefix(colon + 1);
        if (rest.substr(0, 2) == "//") {
            const auto slash = rest.find('/', 2);
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        } else if (rest.substr(0, 1) != "/") {
            return "";
        }
    }
    while (!rest.empty() && rest.back() == '/') {
        rest.remove_suffix(1);
    }
    const std::string_view name = SplitFilePath(rest).name;
    const auto dot = name.rfind('.');
    // A name whose only dot comes first, such as ".png", has no extension.
    if (dot == std::string_view::npos || dot == 0) {
        return "";
    }
    return std::string(name.substr(dot + 1));
}
