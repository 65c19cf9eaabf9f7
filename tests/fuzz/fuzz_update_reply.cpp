// What the update manager takes from the account server's reply, on arbitrary
// text: the addresses it may reach, the bundle file name a link gives and the
// file version of a version record. A name that comes out is always one file
// in the cache folder; an allowed address is always https or loopback http.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Update/OVVersionManager.h"
#include "Update/ServiceUrls.h"
#include "Util/SafeFiles.h"
#include "Util/StringUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string name = OVVersionManager::BundleFileNameFromLink(text);
    if (!name.empty() && (!IsSafePathComponent(name) || !OVVersionManager::IsUsableBundleFileName(name))) std::abort();
    for (bool loopback : {false, true}) {
        if (!IsAllowedServiceUrl(text, loopback)) continue;
        const std::string scheme = ToLower(text.substr(0, text.find("://")));
        if (scheme != "https" && !(loopback && scheme == "http" && ServiceUrlHost(text) == "127.0.0.1")) std::abort();
        if (ServiceUrlHost(text).empty()) std::abort();
    }
    OVVersionManager::ParseFileVersion(text);
    return 0;
}
