#pragma once
// WebKitGTK takes a custom user agent only when it is a valid HTTP header
// value, and refuses texts such as "Name3:Platform" (webkit_settings_set_user_agent
// keeps its default). What the page reads is navigator.userAgent, so a
// script run at document start gives it the exact text; HTTP requests keep
// the engine's own header.
#include <string>

namespace kit::gtk {

// The script that makes navigator.userAgent answer userAgent.
std::string UserAgentScript(const std::string& userAgent);

}  // namespace kit::gtk
