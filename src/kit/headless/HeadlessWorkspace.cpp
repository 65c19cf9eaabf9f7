/*
 * Records requests to open URIs and files instead of launching anything, and answers each on the
 * main queue. What would succeed is set up by the test: registered schemes decide for URIs, and
 * content types are looked up by path. One mutex guards these tables and the request list.
 */
#include "kit/headless/HeadlessWorkspace.h"

#include <algorithm>
#include <utility>

#include "kit/MainQueue.h"

namespace kit {

namespace {

std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::string SchemeOf(const std::string& uri) {
    const auto colon = uri.find(':');
    return colon == std::string::npos ? std::string() : LowerAscii(uri.substr(0, colon));
}

}  // namespace

void HeadlessWorkspace::openUri(const std::string& uri, Completion completion) {
    const bool launched = hasHandlerForScheme(SchemeOf(uri));
    // A refused URI is recorded as well. The scheme lookup has released the mutex by now, which
    // record() locks again.
    record({Request::Kind::Uri, uri}, launched, launched ? "" : "Operation not supported", std::move(completion));
}

void HeadlessWorkspace::openFile(const std::string& path, Completion completion) {
    // Succeeds for any path, as the disk is not consulted.
    record({Request::Kind::File, path}, true, "", std::move(completion));
}

bool HeadlessWorkspace::hasHandlerForScheme(const std::string& scheme) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return schemes_.count(LowerAscii(scheme)) != 0;
}

bool HeadlessWorkspace::fileIsOfContentType(const std::string& path, const std::vector<std::string>& types) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = contentTypes_.find(path);
    // Matches the exact type set for the path; a path with none set matches nothing.
    return found != contentTypes_.end() && std::find(types.begin(), types.end(), found->second) != types.end();
}

void HeadlessWorkspace::setContentType(const std::string& path, const std::string& type) {
    std::lock_guard<std::mutex> lock(mutex_);
    contentTypes_[path] = type;
}

void HeadlessWorkspace::setHandlerForScheme(const std::string& scheme, bool present) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (present) {
        schemes_.insert(LowerAscii(scheme));
    } else {
        schemes_.erase(LowerAscii(scheme));
    }
}

std::vector<HeadlessWorkspace::Request> HeadlessWorkspace::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void HeadlessWorkspace::clearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

void HeadlessWorkspace::record(Request request, bool launched, const std::string& error, Completion completion) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(std::move(request));
    }
    if (completion) {
        // Posted after the lock is released and the request stored, so the completion finds it in
        // requests() unless it was cleared meanwhile.
        MainQueue::shared()->post([completion = std::move(completion), launched, error] { completion(launched, error); });
    }
}

}  // namespace kit
