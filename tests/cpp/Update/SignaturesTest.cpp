// The three signature schemes against the reference vectors, bundles whose
// signature travels in their file name, and installer manifests.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sodium.h>

#include "Update/AccountServerRequests.h"
#include "Update/EdDsaBlake2b.h"
#include "Update/FileSignatures.h"
#include "Update/SodiumInit.h"
#include "Util/Base64.h"
#include "support/SignedBundles.h"
#include "support/TestSupport.h"

namespace {

using ostrel::test::BundleKeys;
using ostrel::test::MakeBundleKeys;
using ostrel::test::ReadWholeFile;
using ostrel::test::TempDir;
using ostrel::test::WriteWholeFile;

// Turns each pair of hex digits into a byte; "-" stands for an empty value, because the fields are
// split at white space and an empty one could not be seen. An odd last digit is dropped, so "abc"
// gives the single byte 0xab.
std::vector<std::uint8_t> FromHex(const std::string& hex) {
    if (hex == "-") return {};
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// A wrong length is reported but does not stop the test. The copy is limited to the shorter size,
// so it stays in bounds, and missing bytes remain zero.
template <std::size_t N>
std::array<std::uint8_t, N> Array(const std::vector<std::uint8_t>& bytes) {
    std::array<std::uint8_t, N> out{};
    EXPECT_EQ(bytes.size(), N);
    std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
    return out;
}

// Built from a range, so zero bytes inside a message are kept and its length is preserved.
std::string Text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// For blake2b-512 the signature field holds the expected digest, and the two keys are not used.
struct Vector {
    std::string scheme;
    std::vector<std::uint8_t> secret, publicKey, message, signature;
};

// A file that cannot be opened gives an empty list without an error here; the counts at the end of
// the vector test catch that.
std::vector<Vector> ReadVectors() {
    std::ifstream in(ostrel::test::TestDataPath("signatures/vectors.txt"));
    std::vector<Vector> vectors;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string scheme, secret, publicKey, message, signature;
        // The order of the fields is the format of the file. A line with too few of them leaves
        // the rest as empty strings, which become empty values.
        fields >> scheme >> secret >> publicKey >> message >> signature;
        vectors.push_back({scheme, FromHex(secret), FromHex(publicKey), FromHex(message), FromHex(signature)});
    }
    return vectors;
}

// Puts a signing key in place for SignRequestBody and restores the earlier settings source when it
// goes out of scope. The source is shared by the whole process, so nested instances must end in
// reverse order, as local variables do.
class ScopedSigningKey {
public:
    explicit ScopedSigningKey(const std::string& keyBase64) {
        // The lambda holds its own copy of the key, because it is called after the constructor's
        // parameter may be gone.
        previous_ = SetAccountServerSettingsSource([keyBase64] {
            AccountServerSettings settings;
            settings.requestSigningKey = keyBase64;
            return settings;
        });
    }
    ~ScopedSigningKey() { SetAccountServerSettingsSource(previous_); }

private:
    AccountServerSettingsSource previous_;
};

TEST(Signatures, MatchTheReferenceVectorsOfAllThreeSchemes) {
    // libsodium has to be initialised before its functions are called directly below.
    ASSERT_TRUE(EnsureSodiumInitialised());
    const std::vector<Vector> vectors = ReadVectors();
    int counted[3] = {0, 0, 0};
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.scheme + " message of " + std::to_string(v.message.size()) + " bytes");
        const std::string message = Text(v.message);
        if (v.scheme == "eddsa-blake2b") {
            ++counted[0];
            const auto secret = Array<32>(v.secret);
            const auto publicKey = Array<32>(v.publicKey);
            const auto expected = Array<64>(v.signature);
            EXPECT_EQ(EdDsaBlake2b::PublicKey(secret), publicKey);
            EdDsaBlake2b::Signature signature{};
            // Comparing with a stored signature works because this kind of signature is
            // deterministic: the same key and message give the same 64 bytes.
            ASSERT_TRUE(EdDsaBlake2b::Sign(secret, publicKey, EdDsaBlake2b::BytesSource(message), signature));
            EXPECT_EQ(signature, expected);
            EXPECT_TRUE(EdDsaBlake2b::Verify(expected, publicKey, EdDsaBlake2b::BytesSource(message)));
            // The other scheme's check refuses it: the two never mix.
            EXPECT_NE(
                crypto_sign_verify_detached(expected.data(), v.message.data(), v.message.size(), publicKey.data()), 0);
            // An empty message has no byte to flip, so "x" takes its place and becomes "y".
            // Otherwise the middle byte changes, index 2 in a message of 5 bytes.
            std::string altered = message.empty() ? std::string("x") : message;
            altered[altered.size() / 2] ^= 0x01;
            EXPECT_FALSE(EdDsaBlake2b::Verify(expected, publicKey, EdDsaBlake2b::BytesSource(altered)));
        } else if (v.scheme == "ed25519-sha512") {
            ++counted[1];
            const ScopedSigningKey key(Base64EncodeBytes(v.secret.data(), v.secret.size()));
            EXPECT_EQ(SignRequestBody(message), Base64EncodeBytes(v.signature.data(), v.signature.size()));
            // libsodium answers 0 for a valid signature, the reverse of the Verify functions here,
            // which answer true.
            EXPECT_EQ(
                crypto_sign_verify_detached(v.signature.data(), v.message.data(), v.message.size(), v.publicKey.data()),
                0);
        } else if (v.scheme == "blake2b-512") {
            ++counted[2];
            std::array<std::uint8_t, 64> digest{};
            // The null key of length 0 selects the plain, unkeyed hash; a key would give another
            // digest.
            crypto_generichash(digest.data(), digest.size(), v.message.data(), v.message.size(), nullptr, 0);
            EXPECT_EQ(digest, Array<64>(v.signature));
            EXPECT_EQ(hashRepresentation(message), Base64EncodeBytes(v.signature.data(), v.signature.size()));
        }
    }
    // Guards against vectors that were never compared: an unreadable file or a misspelt scheme
    // passes through the loop without a failure and shows only in these counts.
    EXPECT_EQ(counted[0], 8);
    EXPECT_EQ(counted[1], 8);
    EXPECT_EQ(counted[2], 6);
}

TEST(Signatures, KnownAnswerOfTheRequestBody) {
    std::array<std::uint8_t, 32> seed{};
    // The seed runs 1, 8, 15 and so on up to 218 at index 31. These bytes are part of the known
    // answers, so changing the formula means replacing every expected text below.
    for (int i = 0; i < 32; ++i) seed[i] = static_cast<std::uint8_t>((7 * i + 1) % 256);
    const std::string body = "operatingSystem=Linux&platform=desktop&currentShell=3.4.1";
    {
        const ScopedSigningKey key(Base64EncodeBytes(seed.data(), seed.size()));
        EXPECT_EQ(SignRequestBody(body),
                  "GjHD7J+sn9QHxEucZleITHVPLWsuaoUiLhs3D1JFFzhc8TcJ6cuKoREf1FIhgULPw5vJUJoToG6hM8emP2q/BA==");
        // An empty body is signed like any other. The 64 bytes of a signature make 22 groups of
        // three, the last one padded, and so 88 Base64 characters.
        EXPECT_EQ(SignRequestBody("").size(), 88u);
    }
    EdDsaBlake2b::Signature signature{};
    const EdDsaBlake2b::Key publicKey = EdDsaBlake2b::PublicKey(seed);
    EXPECT_EQ(Base64EncodeBytes(publicKey.data(), 32), "Nnr+PFvE2kerU/eTpjZSHz8wh+0MHXa3KDIBr44USgY=");
    // Same seed and same body as above, yet another signature, which pins the two schemes apart.
    ASSERT_TRUE(EdDsaBlake2b::Sign(seed, publicKey, EdDsaBlake2b::BytesSource(body), signature));
    EXPECT_EQ(Base64EncodeBytes(signature.data(), 64),
              "4waYdNaNKAGTmyZEWqZjDo2vAsqXl6CSsY7tqzYtzpHuDKAzgbfoDH03ZRQu2/nZmkoWeRmGv3yJ0zAZJuxpDQ==");
}

TEST(Signatures, RequestSigningKeyOfAnotherLengthGivesNoSignature) {
    // 31 and 33 lie on either side of the required 32 bytes, and 0 stands for a key that is not
    // set. Each must give empty text, not a signature made with a cut or padded key.
    for (std::size_t length : {0u, 31u, 33u}) {
        const std::string bytes(length, '\x07');
        const ScopedSigningKey key(length == 0 ? std::string() : Base64EncodeString(bytes));
        EXPECT_EQ(SignRequestBody("body"), "") << length;
    }
}

TEST(Signatures, StreamedVerificationRefusesNonCanonicalAndForeignSignatures) {
    const BundleKeys keys = MakeBundleKeys();
    const std::string message(200000, 'm');
    EdDsaBlake2b::Signature signature{};
    ASSERT_TRUE(EdDsaBlake2b::Sign(keys.secret, keys.publicKey, EdDsaBlake2b::BytesSource(message), signature));
    // Fed in odd pieces it verifies just the same.
    auto pieces = [&](const EdDsaBlake2b::ChunkSink& sink) {
        for (std::size_t at = 0; at < message.size(); at += 4099) {
            sink(reinterpret_cast<const std::uint8_t*>(message.data()) + at,
                 std::min<std::size_t>(4099, message.size() - at));
        }
        return true;
    };
    EXPECT_TRUE(EdDsaBlake2b::Verify(signature, keys.publicKey, pieces));

    // S + L is the same scalar, but not canonical.
    static const std::uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                            0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                            0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    EdDsaBlake2b::Signature shifted = signature;
    unsigned carry = 0;
    // Adds the order to S, the second half of the signature, byte by byte. If the first byte of S
    // were 0x20, then 0x20 + 0xed = 0x10d, which stores 0x0d and carries 1. Both top bytes are at
    // most 0x10, so the last carry is 0 and nothing is lost.
    for (int i = 0; i < 32; ++i) {
        const unsigned sum = signature[32 + i] + kOrder[i] + carry;
        shifted[32 + i] = static_cast<std::uint8_t>(sum);
        carry = sum >> 8;
    }
    // Accepting this form would give one message two valid signatures under the same key.
    EXPECT_FALSE(EdDsaBlake2b::Verify(shifted, keys.publicKey, EdDsaBlake2b::BytesSource(message)));

    const BundleKeys other = MakeBundleKeys();
    EXPECT_FALSE(EdDsaBlake2b::Verify(signature, other.publicKey, EdDsaBlake2b::BytesSource(message)));
    EdDsaBlake2b::Key identity{};
    identity[0] = 1;  // the neutral point: small order
    EXPECT_FALSE(EdDsaBlake2b::Verify(signature, identity, EdDsaBlake2b::BytesSource(message)));
    // A message that cannot be read verifies nothing.
    EXPECT_FALSE(EdDsaBlake2b::Verify(signature, keys.publicKey, [](const EdDsaBlake2b::ChunkSink&) { return false; }));
}

class FileNameSignatureTest : public testing::Test {
protected:
    // A signed bundle in the folder; answers its path.
    std::string SignedBundle(const std::string& content = "bundle bytes") {
        // The final name contains a signature over the content, so the content has to exist first
        // under a plain name, be signed, and only then be renamed.
        const std::string unsigned_path = dir_.file("unsigned");
        WriteWholeFile(unsigned_path, content);
        const std::string path = dir_.file(ostrel::test::SignedBundleName("editor_3.4.1", unsigned_path, keys_));
        std::rename(unsigned_path.c_str(), path.c_str());
        return path;
    }

    TempDir dir_;
    // The fixture is built anew for every test, so each one has its own key pair.
    BundleKeys keys_ = MakeBundleKeys();
};

TEST_F(FileNameSignatureTest, AcceptsTheSignedFileAndRefusesEveryChange) {
    const std::string path = SignedBundle();
    // The extra 1 skips the slash between folder and name.
    const std::string name = path.substr(dir_.path().size() + 1);
    // The signature is Base64 encoded twice: 64 bytes become 88 characters, and those become 120.
    EXPECT_EQ(ostrel::test::SignaturePiece(path, keys_).size(), 120u);
    EXPECT_TRUE(VerifyFileNameSignature(path, keys_.publicKey));

    EXPECT_FALSE(VerifyFileNameSignature(path, std::nullopt)) << "no key verifies nothing";
    EXPECT_FALSE(VerifyFileNameSignature(path, MakeBundleKeys().publicKey)) << "wrong key";

    std::string content = ReadWholeFile(path);
    // Flips one bit, turning the "d" of "bundle" into "D"; the same operation further down turns
    // it back.
    content[3] ^= 0x20;
    WriteWholeFile(path, content);
    EXPECT_FALSE(VerifyFileNameSignature(path, keys_.publicKey)) << "one byte changed";
    content[3] ^= 0x20;
    WriteWholeFile(path, content);
    // Confirms that the file is whole again, so the refusals that follow can only come from the
    // names.
    ASSERT_TRUE(VerifyFileNameSignature(path, keys_.publicKey));

    // Another signature piece: a character changed, one that does not decode
    // to 64 bytes, and a name with too few pieces (the file is not read).
    std::string renamed = name;
    // The prefix "editor_3.4.1_" takes 13 characters, so index 20 lies inside the signature piece.
    // Choosing between Q and R makes sure the character really changes.
    renamed[20] = renamed[20] == 'Q' ? 'R' : 'Q';
    const std::string otherPiece =
        dir_.file("editor_3.4.1_" + Base64EncodeString(Base64EncodeString("short")) + ".idxar");
    // The last name is built without the version, by joining the signature piece directly to
    // "editor_".
    for (const std::string& target : {dir_.file(renamed), otherPiece, dir_.file("editor_" + name.substr(13))}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(std::rename(path.c_str(), target.c_str()), 0);
        EXPECT_FALSE(VerifyFileNameSignature(target, keys_.publicKey));
        // Each round starts from the original path, so the file has to move back before the next
        // rename.
        ASSERT_EQ(std::rename(target.c_str(), path.c_str()), 0);
    }
    // The name is well formed and carries a real signature, but there is no such file to check it
    // against.
    EXPECT_FALSE(VerifyFileNameSignature(dir_.file("missing_3.4.1_" + name.substr(13)), keys_.publicKey));
}

TEST_F(FileNameSignatureTest, FileSignatureNeedsExactKeyAndSignatureLengths) {
    const std::string path = SignedBundle();
    const std::string piece = ostrel::test::SignaturePiece(path, keys_);
    // One decoding removes the outer layer and leaves the signature as Base64 text, the form
    // VerifyFileSignature takes.
    const std::string signature = Base64DecodeString(piece);
    const std::string key = Base64EncodeBytes(keys_.publicKey.data(), 32);
    EXPECT_TRUE(VerifyFileSignature(path, key, signature));
    EXPECT_FALSE(VerifyFileSignature(path, Base64EncodeString(std::string(31, 'k')), signature));
    EXPECT_FALSE(VerifyFileSignature(path, Base64EncodeString(std::string(33, 'k')), signature));
    EXPECT_FALSE(VerifyFileSignature(path, key, Base64EncodeString(std::string(63, 's'))));
    // On Linux a folder can be opened for reading and fails only when it is read, so a successful
    // open is not enough to go on.
    EXPECT_FALSE(VerifyFileSignature(dir_.path(), key, signature)) << "a folder is no file";
}

class ManifestTest : public testing::Test {
protected:
    void SetUp() override {
        WriteWholeFile(dir_.file("Setup-3.6.0.exe"), std::string(5000, 'F'));
        WriteWholeFile(dir_.file("Sendral-Patch3.5.0.exe"), "patch from 3.5.0");
        // Gives the same key, 3.5.0, as the patch above it, so that two patches compete for one
        // entry.
        WriteWholeFile(dir_.file("Other-Patch3.5.0.exe"), "a later patch from 3.5.0");
        WriteWholeFile(dir_.file("Sendral-Patch3.4.9.exe"), "patch from 3.4.9");
    }

    std::string SecretBase64() const { return Base64EncodeBytes(keys_.secret.data(), 32); }
    std::string PublicBase64() const { return Base64EncodeBytes(keys_.publicKey.data(), 32); }

    TempDir dir_;
    BundleKeys keys_ = MakeBundleKeys();
};

TEST_F(ManifestTest, BuildsSignsAndVerifiesManifestAndFiles) {
    Json::Value manifest(Json::objectValue);
    manifest["note"] = "kept";
    // The object passed in is extended, not replaced, which is why the note survives. Each address
    // is the base, a slash and the bare file name, without the local folder.
    ASSERT_TRUE(BuildManifest(
        "3.6.0", dir_.file("Setup-3.6.0.exe"),
        {dir_.file("Sendral-Patch3.5.0.exe"), dir_.file("Sendral-Patch3.4.9.exe"), dir_.file("Other-Patch3.5.0.exe")},
        "https://downloads.example", SecretBase64(), manifest));
    EXPECT_EQ(manifest["note"].asString(), "kept");
    EXPECT_EQ(manifest["fullInstaller"]["downloadUrl"].asString(), "https://downloads.example/Setup-3.6.0.exe");
    EXPECT_EQ(manifest["fullInstaller"]["fileSize"].asUInt64(), 5000u);
    // Member names come back sorted, so 3.4.9 is first although its patch was passed second.
    EXPECT_EQ(manifest["patchFromVersion"].getMemberNames(), (std::vector<std::string>{"3.4.9", "3.5.0"}));
    EXPECT_EQ(manifest["patchFromVersion"]["3.5.0"]["downloadUrl"].asString(),
              "https://downloads.example/Other-Patch3.5.0.exe")
        << "the later patch of a key replaces the earlier";
    EXPECT_EQ(manifest["appcastSignature"].asString().size(), 88u);

    const std::string text = CanonicalManifestText(manifest);
    // The signature covers this text, so its member order and final newline are part of the
    // format. Changing either would make manifests that are already signed fail verification.
    EXPECT_LT(text.find("\"fullInstaller\""), text.find("\"patchFromVersion\""));
    EXPECT_LT(text.find("\"patchFromVersion\""), text.find("\"version\""));
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find("note"), std::string::npos);

    EXPECT_TRUE(VerifyManifest(manifest, PublicBase64()));
    EXPECT_TRUE(VerifyFullInstallerFile(manifest, dir_.file("Setup-3.6.0.exe"), PublicBase64()));
    EXPECT_TRUE(VerifyPatchFile(manifest, dir_.file("Sendral-Patch3.4.9.exe"), "3.4.9", PublicBase64()));
    // The file is intact but is held against the entry of another version, whose signature belongs
    // to different content. The next check asks for a version that has no entry at all.
    EXPECT_FALSE(VerifyPatchFile(manifest, dir_.file("Sendral-Patch3.4.9.exe"), "3.5.0", PublicBase64()));
    EXPECT_FALSE(VerifyPatchFile(manifest, dir_.file("Sendral-Patch3.4.9.exe"), "1.0", PublicBase64()));
    EXPECT_FALSE(VerifyFullInstallerFile(manifest, dir_.file("Sendral-Patch3.4.9.exe"), PublicBase64()));

    Json::Value other = manifest;
    other["note"] = "changed";
    EXPECT_TRUE(VerifyManifest(other, PublicBase64())) << "members outside the canonical text are free";
    // Replacing the two objects with plain text also checks that a member of the wrong kind leads
    // to a refusal, not to an exception.
    for (const char* member : {"version", "fullInstaller", "patchFromVersion"}) {
        Json::Value changed = manifest;
        changed[member] = "changed";
        EXPECT_FALSE(VerifyManifest(changed, PublicBase64())) << member;
    }
    Json::Value unsigned_manifest = manifest;
    unsigned_manifest.removeMember("appcastSignature");
    EXPECT_FALSE(VerifyManifest(unsigned_manifest, PublicBase64()));
    EXPECT_FALSE(VerifyManifest(manifest, Base64EncodeString(std::string(33, 'k'))));
}

TEST_F(ManifestTest, RefusesUnusableKeysAndMissingFilesLeavingTheManifestUntouched) {
    Json::Value manifest(Json::objectValue);
    // A value that a successful build would overwrite with 3.6.0, so a partial write would show in
    // the comparison below.
    manifest["version"] = "old";
    const Json::Value before = manifest;
    EXPECT_FALSE(BuildManifest("3.6.0", dir_.file("Setup-3.6.0.exe"), {}, "https://d",
                               Base64EncodeString(std::string(31, 'k')), manifest));
    EXPECT_FALSE(BuildManifest("3.6.0", dir_.file("missing.exe"), {}, "https://d", SecretBase64(), manifest));
    // The installer is readable and only the patch is missing, so the failure can come after part
    // of the work is done. The manifest must still be unchanged, which means that nothing may be
    // stored in it before every file has succeeded.
    EXPECT_FALSE(BuildManifest("3.6.0", dir_.file("Setup-3.6.0.exe"), {dir_.file("Missing-Patch1.exe")}, "https://d",
                               SecretBase64(), manifest));
    EXPECT_EQ(manifest, before);
    // The signing functions report failure through their result: empty text here, and a null value
    // for a file entry.
    EXPECT_EQ(SignManifest(manifest, Base64EncodeString(std::string(33, 'k')), PublicBase64()), "");
    EXPECT_TRUE(BuildManifestFileEntry(dir_.file("missing.exe"), "https://d", keys_.secret, keys_.publicKey).isNull());
}

// The key begins after the first "Patch", so "PatchPatch1" keeps its second one, and it stops at
// ".exe" even when more follows. A name without "Patch" and a name with nothing after it both give
// empty text, so a caller cannot tell them apart.
TEST(PatchKey, IsWhatFollowsPatchUpToExe) {
    const std::pair<const char*, const char*> cases[] = {
        {"Sendral-Patch3.5.0", "3.5.0"},
        {"Sendral-Patch3.5.0.exe.part", "3.5.0"},
        {"Sendral-3.5.0", ""},
        {"PatchPatch1", "Patch1"},
        {"x-Patch", ""},
    };
    for (const auto& [name, key] : cases) EXPECT_EQ(PatchKeyFromFileName(name), key) << name;
}

}  // namespace
