#pragma once
// Web-application bundles as the maker ships them, for the update tests: a
// real indexed archive (block "webapp" with "appVersion.json"), signed with a
// key pair made for the test, its signature carried in its file name.
#include <cstdint>
#include <cstdio>
#include <string>

#include <sodium.h>

#include "Archive/IndexedArchiver.h"
#include "Update/EdDsaBlake2b.h"
#include "Update/FileSignatures.h"
#include "Util/Base64.h"

namespace ostrel::test {

struct BundleKeys {
    EdDsaBlake2b::Key secret{};
    EdDsaBlake2b::Key publicKey{};
};

inline BundleKeys MakeBundleKeys() {
    BundleKeys keys;
    randombytes_buf(keys.secret.data(), keys.secret.size());
    keys.publicKey = EdDsaBlake2b::PublicKey(keys.secret);
    return keys;
}

// Writes an archive with "appVersion.json" and a page beside it, whose
// bytes are the file at pageFile when one is named.
inline bool WriteBundleArchive(const std::string& path, const std::string& appVersionJson,
                               const std::string& page = "<html>page</html>", const std::string& pageFile = "") {
    const std::string empty = path + ".empty";
    if (!IndexedArchiver::CreateArchive(empty, {"webapp"})) return false;
    ArchiveDataBuffer version(appVersionJson.data(), appVersionJson.size());
    ArchiveDataBuffer pageBytes(page.data(), page.size());
    const bool written = IndexedArchiver::CopyArchiveWithChanges(
        empty, path,
        {ArchiveChange::PutData({"webapp", "appVersion.json", ""}, version),
         pageFile.empty() ? ArchiveChange::PutData({"webapp", "index.html", ""}, pageBytes)
                          : ArchiveChange::PutFile({"webapp", "index.html", ""}, "index.html", pageFile)});
    std::remove(empty.c_str());
    return written;
}

// Base64 of the Base64 of the file's signature: the piece its name carries.
inline std::string SignaturePiece(const std::string& path, const BundleKeys& keys) {
    EdDsaBlake2b::Signature signature{};
    if (!EdDsaBlake2b::Sign(keys.secret, keys.publicKey, FileMessageSource(path), signature)) return {};
    return Base64EncodeString(Base64EncodeBytes(signature.data(), signature.size()));
}

// "<stem>_<piece>.idxar" for the file at path.
inline std::string SignedBundleName(const std::string& stem, const std::string& path, const BundleKeys& keys) {
    return stem + "_" + SignaturePiece(path, keys) + ".idxar";
}

}  // namespace ostrel::test
