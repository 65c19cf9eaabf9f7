#pragma once
// Script text sent into the page: string literals that carry any text
// unchanged, and the one statement through which every outgoing message goes.
#include <string>
#include <string_view>

// Appends `text` as a double-quoted script string literal. Backslash, double
// quote, every character below U+0020 and the line separators U+2028 and
// U+2029 are escaped, so the page reads back exactly `text`; bytes that are
// not UTF-8 arrive as U+FFFD. The literal is also valid JSON.
void AppendScriptStringLiteral(std::string& out, std::string_view text);

// window.nativeCommsReceiver("<name>", "<data>", "Native");
std::string MakeNativeCommsStatement(std::string_view name, std::string_view data);
