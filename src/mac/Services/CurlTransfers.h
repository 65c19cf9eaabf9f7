#pragma once
// What every libcurl transfer of the program has in common: libcurl set up
// once per process, only http and https, redirects to https only (to http as
// well only under the test-only loopback switch), a bounded number of
// redirects, no signals, and the time and size rules of the caller.
#include <chrono>
#include <cstdint>

#include <curl/curl.h>

struct CurlTransferRules {
    // Follow redirects to http too: only under the test-only loopback switch.
    bool httpRedirects = false;
    // Ask for compressed replies; never for files checked byte for byte.
    bool compressedReplies = false;
    // The whole transfer ends within this; zero for no deadline.
    std::chrono::milliseconds deadline{0};
    // A transfer slower than this many bytes a second over the window fails.
    long lowSpeedBytesPerSecond = 1;
    std::chrono::seconds lowSpeedWindow{60};
    // A reply that announces a longer body fails before the body; zero for
    // no such bound (the writer then counts on its own).
    std::uint64_t maxAnnouncedBytes = 0;
};

void InitialiseCurlOnce();
void ApplyCommonCurlOptions(CURL* easy, const CurlTransferRules& rules);
