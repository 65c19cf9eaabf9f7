#pragma once
// What every libcurl transfer of the program has in common: libcurl set up
// once per process, only http and https (also on redirects, which may be
// narrowed further), a bounded number of redirects, compressed replies, no
// signals, and a transfer that moves nothing for a minute fails.
#include <curl/curl.h>

void InitialiseCurlOnce();
void ApplyCommonCurlOptions(CURL* easy, const char* redirectProtocols = "http,https");
