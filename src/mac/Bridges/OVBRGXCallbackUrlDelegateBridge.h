#pragma once
// Where x-callback-url traffic meets the desktop. Requests leave through the
// kit's workspace; answers come back as URLs of the program's own scheme,
// which the application's "open" handler passes to receiveResponse.
#include "Foundation/PlatformText.h"

class OVBRGXCallbackUrlDelegateBridge {
public:
    OVBRGXCallbackUrlDelegateBridge() = delete;

    // The entry point for a URL of the program's scheme that the desktop
    // opened in the program, as its text stands. Safe from any thread and at
    // any moment: an answer reaches the x-callback-url client later, on the
    // main queue. True when the text is an answer URL
    // ("marrowvale://x-callback-url/...", the scheme without regard to case);
    // anything else is left alone and answers false.
    static bool receiveResponse(const PlatformString& url);
    // Opens a request URL without raising the other program and returns at
    // once; when no program takes it, its request fails.
    static void openUrl(const PlatformString& url);
    static void openUrlInBackground(const PlatformString& url);
};
