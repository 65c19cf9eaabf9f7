#pragma once
// Proof that a downloaded file is genuine: a file's whole content checked
// against a detached EdDSA (BLAKE2b) signature, the bundle whose signature
// travels in its own file name, and the signed manifest of program
// installers. Keys and signatures travel as standard padded Base64 (44 and 88
// characters). Files are read in pieces through the file-system service, so
// memory does not grow with their size. No state: any thread may call these.
#include <optional>
#include <string>
#include <vector>

#include <json/json.h>

#include "Update/EdDsaBlake2b.h"

// The public key that bundles are checked with; none verifies nothing.
using BundleVerificationKey = std::optional<EdDsaBlake2b::Key>;

// The file's bytes, read in pieces through the file-system service.
EdDsaBlake2b::MessageSource FileMessageSource(const std::string& path);

bool VerifyFileSignature(const std::string& path, const std::string& publicKeyBase64,
                         const std::string& signatureBase64);
// The file name, cut at "_" and ".", has at least four pieces and its
// second-to-last is Base64 of the Base64 of the file's signature.
bool VerifyFileNameSignature(const std::string& path, const BundleVerificationKey& key);

// The members "fullInstaller", "patchFromVersion" and "version" (null when
// missing) as compact JSON with a line feed: what the manifest signature covers.
std::string CanonicalManifestText(const Json::Value& manifest);
// Base64 of the signature of the canonical text; "" when a key does not
// decode to 32 bytes.
std::string SignManifest(const Json::Value& manifest, const std::string& secretKeyBase64,
                         const std::string& publicKeyBase64);
// {"downloadUrl", "fileSize", "updateSignature"} of a file; null when it is
// missing or cannot be read.
Json::Value BuildManifestFileEntry(const std::string& path, const std::string& baseDownloadUrl,
                                   const EdDsaBlake2b::Key& secretKey, const EdDsaBlake2b::Key& publicKey);
// What follows the first "Patch", up to the first ".exe"; "" without "Patch".
std::string PatchKeyFromFileName(const std::string& name);
// Fills version, fullInstaller, patchFromVersion and appcastSignature of the
// manifest; false, with the manifest untouched, for an unusable key or a
// file that is missing or unreadable.
bool BuildManifest(const std::string& version, const std::string& fullInstallerPath,
                   const std::vector<std::string>& patchPaths, const std::string& baseDownloadUrl,
                   const std::string& secretKeyBase64, Json::Value& manifest);
bool VerifyManifest(const Json::Value& manifest, const std::string& publicKeyBase64);
bool VerifyFullInstallerFile(const Json::Value& manifest, const std::string& path, const std::string& publicKeyBase64);
bool VerifyPatchFile(const Json::Value& manifest, const std::string& path, const std::string& fromVersion,
                     const std::string& publicKeyBase64);
