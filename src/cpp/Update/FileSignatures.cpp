/*
 * Checks files and installer manifests against EdDSA signatures, and builds and signs such
 * manifests. File content flows through FileMessageSource, which the signing and verifying calls
 * pull from, so one reader serves both directions. BuildManifest makes an entry for each file,
 * then signs the text that CanonicalManifestText derives from them; VerifyManifest rebuilds that
 * same text, so any change to it invalidates existing signatures. A file's own signature is
 * checked separately, from its manifest entry or from its file name. Failures come back as false,
 * an empty string or a null value.
 */
#include "Update/FileSignatures.h"

#include <cstdint>
#include <exception>
#include <fstream>

#include <sodium.h>

#include "Platform/OVFileSystemDelegate.h"
#include "Util/Base64.h"
#include "Util/JsonUtils.h"
#include "Util/PathUtils.h"
#include "Util/StringUtils.h"

using EdDsaBlake2b::Key;
using EdDsaBlake2b::Signature;

namespace {

constexpr std::size_t kChunkSize = 1 << 16;

// The text must decode to exactly 32 bytes; any other length is refused.
bool DecodeKey(const std::string& text, Key& key) { return Base64DecodeExact(text, key.data(), key.size()); }

bool DecodeSignature(const std::string& text, Signature& signature) {
    return Base64DecodeExact(text, signature.data(), signature.size());
}

// The destructor wipes the key on every return path, early failures included. sodium_memzero is
// used because a compiler may drop a plain memset on memory about to go away.
struct SecretKey {
    Key bytes{};
    ~SecretKey() { sodium_memzero(bytes.data(), bytes.size()); }
};

// The signature is decoded before the file is read, so a malformed one costs no pass over a large
// file.
bool VerifyFileWithKey(const std::string& path, const Key& publicKey, const std::string& signatureBase64) {
    if (!gFileSystemDelegate->fileExists(path)) return false;
    Signature signature{};
    if (!DecodeSignature(signatureBase64, signature)) return false;
    return EdDsaBlake2b::Verify(signature, publicKey, FileMessageSource(path));
}

std::optional<std::string> EntrySignature(const Json::Value* entry) {
    return entry != nullptr ? JsonFindString(*entry, "updateSignature") : std::nullopt;
}

}  // namespace

// Nothing is opened until the source is called. It holds its own copy of the path and reopens the
// file on each call, which signing needs because it reads the message twice.
EdDsaBlake2b::MessageSource FileMessageSource(const std::string& path) {
    return [path](const EdDsaBlake2b::ChunkSink& sink) {
        std::ifstream in = gFileSystemDelegate->openInputStream(path);
        if (!in) return false;
        std::vector<char> chunk(kChunkSize);
        while (in) {
            // The last read usually comes up short and sets the fail state, yet gcount still tells
            // how many bytes arrived, so they are passed on before the loop ends. A file of 70000
            // bytes arrives as 65536 and then 4464.
            in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            const std::streamsize got = in.gcount();
            if (got > 0) sink(reinterpret_cast<const std::uint8_t*>(chunk.data()), static_cast<std::size_t>(got));
        }
        // Only the end of the file may stop the reading; an error never
        // passes for a shorter file.
        return in.eof() && !in.bad();
    };
}

bool VerifyFileSignature(const std::string& path, const std::string& publicKeyBase64,
                         const std::string& signatureBase64) {
    Key publicKey{};
    if (!DecodeKey(publicKeyBase64, publicKey)) return false;
    return VerifyFileWithKey(path, publicKey, signatureBase64);
}

bool VerifyFileNameSignature(const std::string& path, const BundleVerificationKey& key) {
    try {
        if (!key) return false;
        // Neither "_" nor "." belongs to the standard Base64 alphabet, so the cut leaves the
        // signature piece whole. For "app_1_SIG.zip" the pieces are app, 1, SIG and zip, and SIG
        // is taken. The minimum of four also keeps the index in range.
        const std::vector<std::string> pieces = Split(GetFileName(path), "_.", true);
        if (pieces.size() < 4) return false;
        // Only the outer Base64 is undone here; VerifyFileWithKey undoes the inner one. A 64-byte
        // signature is 88 characters after the first encoding and 120 after the second.
        return VerifyFileWithKey(path, *key, Base64DecodeString(pieces[pieces.size() - 2]));
    } catch (const std::exception&) {
        return false;
    }
}

std::string CanonicalManifestText(const Json::Value& manifest) {
    // Only these three members are copied, so appcastSignature can be added after signing without
    // altering the text. A missing member and an explicit null give the same text.
    Json::Value canonical(Json::objectValue);
    for (const char* member : {"fullInstaller", "patchFromVersion", "version"}) {
        const Json::Value* value = JsonFind(manifest, member);
        canonical[member] = value != nullptr ? *value : Json::Value();
    }
    return JsonWriteCompact(canonical);
}

// The public key is hashed into the signature as given and not compared with the secret one. A
// pair that does not belong together yields a signature that fails verification.
std::string SignManifest(const Json::Value& manifest, const std::string& secretKeyBase64,
                         const std::string& publicKeyBase64) {
    const std::string text = CanonicalManifestText(manifest);
    SecretKey secret;
    Key publicKey{};
    if (!DecodeKey(secretKeyBase64, secret.bytes) || !DecodeKey(publicKeyBase64, publicKey)) return {};
    Signature signature{};
    if (!EdDsaBlake2b::Sign(secret.bytes, publicKey, EdDsaBlake2b::BytesSource(text), signature)) return {};
    return Base64EncodeBytes(signature.data(), signature.size());
}

Json::Value BuildManifestFileEntry(const std::string& path, const std::string& baseDownloadUrl, const Key& secretKey,
                                   const Key& publicKey) {
    if (!gFileSystemDelegate->fileExists(path)) return Json::Value();
    // The size is counted from what the signature covers, so the two always agree.
    std::uint64_t size = 0;
    const EdDsaBlake2b::MessageSource file = FileMessageSource(path);
    auto counted = [&](const EdDsaBlake2b::ChunkSink& sink) {
        // Sign runs this source twice, so the count restarts with each pass; without the reset a
        // 1000-byte file would be recorded as 2000.
        size = 0;
        return file([&](const std::uint8_t* bytes, std::size_t count) {
            size += count;
            sink(bytes, count);
        });
    };
    Signature signature{};
    if (!EdDsaBlake2b::Sign(secretKey, publicKey, counted, signature)) return Json::Value();
    Json::Value entry(Json::objectValue);
    // The slash is added here, so the base address is given without one at its end.
    entry["downloadUrl"] = baseDownloadUrl + "/" + GetFileName(path);
    entry["fileSize"] = Json::UInt64(size);
    entry["updateSignature"] = Base64EncodeBytes(signature.data(), signature.size());
    return entry;
}

// "AppPatch1.2.exe" gives "1.2": the search finds "Patch" at 3, adding its length of 5 leaves
// "1.2.exe", and the cut at ".exe" does the rest. VerifyPatchFile looks entries up by this key.
std::string PatchKeyFromFileName(const std::string& name) {
    const std::string::size_type patch = name.find("Patch");
    if (patch == std::string::npos) return {};
    std::string key = name.substr(patch + 5);
    const std::string::size_type exe = key.find(".exe");
    return exe == std::string::npos ? key : key.substr(0, exe);
}

bool BuildManifest(const std::string& version, const std::string& fullInstallerPath,
                   const std::vector<std::string>& patchPaths, const std::string& baseDownloadUrl,
                   const std::string& secretKeyBase64, Json::Value& manifest) {
    SecretKey secret;
    if (!DecodeKey(secretKeyBase64, secret.bytes)) return false;
    const Key publicKey = EdDsaBlake2b::PublicKey(secret.bytes);
    const std::string publicKeyBase64 = Base64EncodeBytes(publicKey.data(), publicKey.size());

    // Everything is assembled in a local value and copied out only once each file has been signed,
    // which is what leaves the caller's manifest untouched on failure.
    Json::Value built(Json::objectValue);
    built["version"] = version;
    built["fullInstaller"] = BuildManifestFileEntry(fullInstallerPath, baseDownloadUrl, secret.bytes, publicKey);
    if (built["fullInstaller"].isNull()) return false;
    Json::Value patches(Json::objectValue);
    for (const std::string& patchPath : patchPaths) {
        Json::Value entry = BuildManifestFileEntry(patchPath, baseDownloadUrl, secret.bytes, publicKey);
        if (entry.isNull()) return false;
        // If two patches yield the same key, the later one replaces the earlier.
        patches[PatchKeyFromFileName(GetFileNameWithoutExtension(patchPath))] = entry;
    }
    built["patchFromVersion"] = patches;
    // Signing comes after all three covered members are in place, since the signature is over
    // their final content.
    const std::string signature = SignManifest(built, secretKeyBase64, publicKeyBase64);

    // Other members of an existing object are kept; a value that is not an object is replaced.
    if (!manifest.isObject()) manifest = Json::Value(Json::objectValue);
    manifest["version"] = built["version"];
    manifest["patchFromVersion"] = built["patchFromVersion"];
    manifest["fullInstaller"] = built["fullInstaller"];
    manifest["appcastSignature"] = signature;
    return true;
}

bool VerifyManifest(const Json::Value& manifest, const std::string& publicKeyBase64) {
    Key publicKey{};
    if (!DecodeKey(publicKeyBase64, publicKey)) return false;
    // The text is rebuilt from the parsed members, so whitespace in the received JSON does not
    // matter.
    const std::string text = CanonicalManifestText(manifest);
    Signature signature{};
    if (!DecodeSignature(JsonGetString(manifest, "appcastSignature"), signature)) return false;
    return EdDsaBlake2b::Verify(signature, publicKey, EdDsaBlake2b::BytesSource(text));
}

// This checks the file against its entry only; the manifest's own signature is checked by
// VerifyManifest.
bool VerifyFullInstallerFile(const Json::Value& manifest, const std::string& path, const std::string& publicKeyBase64) {
    const std::optional<std::string> signature = EntrySignature(JsonFind(manifest, "fullInstaller"));
    return signature && VerifyFileSignature(path, publicKeyBase64, *signature);
}

// The version must match a key of patchFromVersion. Without such an entry, or without a signature
// in it, the answer is false.
bool VerifyPatchFile(const Json::Value& manifest, const std::string& path, const std::string& fromVersion,
                     const std::string& publicKeyBase64) {
    const Json::Value* patches = JsonFind(manifest, "patchFromVersion");
    const std::optional<std::string> signature =
        EntrySignature(patches != nullptr ? JsonFind(*patches, fromVersion) : nullptr);
    return signature && VerifyFileSignature(path, publicKeyBase64, *signature);
}
