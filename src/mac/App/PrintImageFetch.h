#pragma once
// Fetching an image of a print job that is not a local address: "data:"
// addresses are decoded here, http and https ones fetched on a thread of
// their own (no other protocol, no redirect to another one), with a time-out
// and a size cap, so that a page can neither make the program reach other
// kinds of service nor keep a print job waiting for ever.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using PrintImageCompletion =
    std::function<void(const std::string& url, std::optional<std::vector<std::uint8_t>> bytes)>;

// Calls completion exactly once, on any thread, with the bytes or none.
void FetchPrintImage(const std::string& url, PrintImageCompletion completion);

// The bytes of a "data:" address (Base64 or percent-encoded); none when malformed.
std::optional<std::vector<std::uint8_t>> DecodeDataUrl(const std::string& url);
