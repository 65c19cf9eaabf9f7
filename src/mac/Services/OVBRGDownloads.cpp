// Downloads of the file-system service, over libcurl. Each request runs all
// its items at once on a thread of its own (one multi handle), so the items
// finish one at a time on that thread and the countdown needs no lock. Each
// body streams into a temporary file beside its destination, never more of
// it than the item allows, and is moved into place only when it arrived whole
// with a 2xx status; the completion is handed to the main queue after the
// last item unless the request was cancelled. Bodies are asked for as they
// are: the files are checked byte for byte against their signatures.
#include "Services/OVBRGFileSystemDelegate.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "Foundation/PlatformText.h"
#include "Services/CurlTransfers.h"
#include "Update/AccountServerRequests.h"
#include "Util/GuidFactory.h"
#include "kit/MainQueue.h"

namespace {

// How long the thread waits for activity before it looks at the session again.
constexpr int kPollMilliseconds = 1000;

class DownloadItem {
public:
    explicit DownloadItem(const DownloadFileItem& item)
        : url_(item.url), destination_(item.destinationPath), maxBytes_(item.maxBytes) {}
    DownloadItem(const DownloadItem&) = delete;
    DownloadItem& operator=(const DownloadItem&) = delete;
    ~DownloadItem() {
        if (easy_ != nullptr) curl_easy_cleanup(easy_);
        discardTemporary();
    }

    // A temporary file beside the destination and a transfer into it; false
    // when either cannot be had (the item then fails without a transfer).
    bool prepare(CurlTransferRules rules) {
        PlatformString url = ToNSString(url_);
        PlatformString destination = ToNSString(destination_);
        if (!url || !destination) return false;
        destination_ = *destination;
        std::string pattern = destination_ + ".download-XXXXXX";
        int fd = ::mkstemp(pattern.data());
        if (fd < 0) return false;
        temporaryPath_ = pattern;
        file_ = ::fdopen(fd, "wb");
        if (file_ == nullptr) {
            ::close(fd);
            return false;
        }
        easy_ = curl_easy_init();
        if (easy_ == nullptr) return false;
        curl_easy_setopt(easy_, CURLOPT_URL, url->c_str());
        // A body announced longer than allowed is refused before it comes.
        rules.maxAnnouncedBytes = maxBytes_;
        ApplyCommonCurlOptions(easy_, rules);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &DownloadItem::WriteBody);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
        return true;
    }

    CURL* easy() const { return easy_; }

    // The transfer ended with result: move the body into place when it is
    // whole and the reply was a success.
    void finish(CURLcode result) {
        long status = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        bool closed = closeFile();
        if (result != CURLE_OK || !closed || writeFailed_ || status < 200 || status > 299) {
            discardTemporary();
            return;
        }
        // The new file takes the old one's place in one step: a move that
        // fails leaves the old file where it was.
        if (::rename(temporaryPath_.c_str(), destination_.c_str()) == 0) {
            temporaryPath_.clear();
        } else {
            discardTemporary();
        }
    }

private:
    static size_t WriteBody(char* bytes, size_t size, size_t count, void* context) {
        auto* item = static_cast<DownloadItem*>(context);
        size_t length = size * count;
        // A body longer than allowed ends as soon as it passes the bound.
        if (length > item->maxBytes_ - item->written_) return 0;
        item->written_ += length;
        if (std::fwrite(bytes, 1, length, item->file_) != length) {
            item->writeFailed_ = true;
            return 0;  // stops the transfer
        }
        return length;
    }

    bool closeFile() {
        if (file_ == nullptr) return false;
        bool ok = std::fclose(file_) == 0;
        file_ = nullptr;
        return ok;
    }

    void discardTemporary() {
        closeFile();
        if (!temporaryPath_.empty()) ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
    }

    std::string url_;
    std::string destination_;
    const std::uint64_t maxBytes_;
    std::uint64_t written_ = 0;
    std::string temporaryPath_;
    std::FILE* file_ = nullptr;
    CURL* easy_ = nullptr;
    bool writeFailed_ = false;
};

struct MultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Runs every item of one request to its end, or until the session is
// cancelled; answers false for a cancelled request. Items that curl gives up
// on count as failed: their files are not moved into place.
bool RunTransfers(std::vector<std::unique_ptr<DownloadItem>>& items, OVBRGUrlSession& session) {
    std::unique_ptr<CURLM, MultiCleanup> multi(curl_multi_init());
    if (!multi) return !session.isCancelled();
    session.setWakeUp([handle = multi.get()] { curl_multi_wakeup(handle); });
    int running = 0;
    for (auto& item : items) {
        if (curl_multi_add_handle(multi.get(), item->easy()) != CURLM_OK) item->finish(CURLE_FAILED_INIT);
        else ++running;
    }
    while (running > 0 && !session.isCancelled()) {
        int stillRunning = 0;
        if (curl_multi_perform(multi.get(), &stillRunning) != CURLM_OK) break;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            DownloadItem* item = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &item);
            CURLcode result = message->data.result;
            curl_multi_remove_handle(multi.get(), message->easy_handle);
            --running;
            // A cancel that came while the body arrived still keeps it out.
            item->finish(session.isCancelled() ? CURLE_ABORTED_BY_CALLBACK : result);
        }
        if (running > 0 && curl_multi_poll(multi.get(), nullptr, 0, kPollMilliseconds, nullptr) != CURLM_OK) break;
    }
    session.setWakeUp({});
    for (auto& item : items) curl_multi_remove_handle(multi.get(), item->easy());
    return !session.isCancelled();
}

}  // namespace

std::vector<std::string> OVBRGFileSystemDelegate::downloadFiles(const std::vector<DownloadFileItem>& items,
                                                                std::function<void()> completion) {
    auto session = std::make_shared<OVBRGUrlSession>();
    std::string requestId = GuidFactory::NewGuidString();
    // Listed before any transfer starts, so that a finishing item finds it.
    sessionList.storeUrlSession(session, requestId);

    InitialiseCurlOnce();
    CurlTransferRules rules;
    rules.httpRedirects = CurrentAccountServerSettings().allowLoopbackHttp;
    rules.deadline = downloadTimeLimits.deadline;
    rules.lowSpeedBytesPerSecond = downloadTimeLimits.lowSpeedBytesPerSecond;
    rules.lowSpeedWindow = downloadTimeLimits.lowSpeedWindow;
    auto transfers = std::make_shared<std::vector<std::unique_ptr<DownloadItem>>>();
    for (const DownloadFileItem& item : items) {
        auto transfer = std::make_unique<DownloadItem>(item);
        if (transfer->prepare(rules)) transfers->push_back(std::move(transfer));
    }
    // Only a request still listed completes: a cancelled one never does.
    auto complete = [this, requestId, completion = std::move(completion)] {
        if (sessionList.clearUrlSession(requestId) && completion) kit::MainQueue::shared()->post(completion);
    };
    // Nothing to fetch (no items, or none that could start): done at once,
    // answered from the main queue all the same.
    if (transfers->empty()) {
        complete();
        return {requestId};
    }
    auto run = [session, transfers, complete] {
        const bool ranToEnd = RunTransfers(*transfers, *session);
        transfers->clear();
        if (ranToEnd) complete();
    };
    try {
        std::thread(run).detach();
    } catch (const std::system_error&) {
        // No thread to be had: every item fails, and the request still ends.
        transfers->clear();
        complete();
    }
    return {requestId};
}

void OVBRGFileSystemDelegate::cancelDownload(const std::vector<std::string>& requestIds) {
    for (const std::string& requestId : requestIds) sessionList.cancelUrlSession(requestId);
}
