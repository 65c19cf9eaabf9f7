#pragma once
// Which addresses the update services may reach. The reply of the account
// server is not signed, so every address taken from it (downloads, notes,
// appcast), like the two configured base addresses, must be https; plain
// http only to 127.0.0.1, and only while the test-only switch allows it.
#include <string>

bool IsAllowedServiceUrl(const std::string& url, bool allowLoopbackHttp);

// The host part of an allowed address ("www.example.com"); "" otherwise.
std::string ServiceUrlHost(const std::string& url);
