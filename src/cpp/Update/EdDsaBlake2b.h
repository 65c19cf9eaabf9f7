#pragma once
// EdDSA over Curve25519 with BLAKE2b-512 as its hash: the signatures of
// web-application bundles and installer manifests. It is RFC 8032's Ed25519
// with SHA-512 replaced by BLAKE2b-512 throughout (key expansion and both
// nonce hashes), so neither its keys nor its signatures mix with libsodium's
// crypto_sign. Composed here on libsodium's ed25519 group operations.
//
// The message is read through a source that hands it over in pieces, so a
// large file is never held whole; signing reads it twice, verifying once.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace EdDsaBlake2b {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kSignatureSize = 64;

using Key = std::array<std::uint8_t, kKeySize>;
using Signature = std::array<std::uint8_t, kSignatureSize>;

// Receives the message piece by piece.
using ChunkSink = std::function<void(const std::uint8_t* bytes, std::size_t size)>;
// Feeds the whole message to the sink, from its start, each time it is
// called; false when the message could not be read.
using MessageSource = std::function<bool(const ChunkSink& sink)>;

// A source over bytes held in memory.
MessageSource BytesSource(std::string_view bytes);

// The public key of a 32-byte secret key (the seed).
Key PublicKey(const Key& secretKey);

// Signs with the secret key and the public key given (taken as it is, as the
// reference implementation does); false when the message could not be read.
bool Sign(const Key& secretKey, const Key& publicKey, const MessageSource& message, Signature& signature);

// True exactly when the signature is valid for the message under the public
// key. A key or a signature that is not canonical, a key of small order and
// an unreadable message all give false.
bool Verify(const Signature& signature, const Key& publicKey, const MessageSource& message);

}  // namespace EdDsaBlake2b
