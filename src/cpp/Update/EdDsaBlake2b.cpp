#include "Update/EdDsaBlake2b.h"

#include <sodium.h>

#include "Update/SodiumInit.h"

namespace EdDsaBlake2b {

namespace {

using Hash = std::array<std::uint8_t, crypto_generichash_BYTES_MAX>;  // 64 bytes

// Wipes what it holds when it goes, so expanded secret keys and nonces never
// outlive the call.
template <std::size_t N>
struct Secret {
    std::array<std::uint8_t, N> bytes{};
    ~Secret() { sodium_memzero(bytes.data(), bytes.size()); }
    std::uint8_t* data() { return bytes.data(); }
};

class Blake2b512 {
public:
    Blake2b512() { crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX); }
    ~Blake2b512() { sodium_memzero(&state_, sizeof state_); }
    Blake2b512(const Blake2b512&) = delete;
    Blake2b512& operator=(const Blake2b512&) = delete;

    void update(const std::uint8_t* bytes, std::size_t size) { crypto_generichash_update(&state_, bytes, size); }
    void final(std::uint8_t* out) { crypto_generichash_final(&state_, out, crypto_generichash_BYTES_MAX); }
    ChunkSink sink() {
        return [this](const std::uint8_t* bytes, std::size_t size) { update(bytes, size); };
    }

private:
    crypto_generichash_state state_;
};

// A 64-byte digest reduced to a scalar mod L.
void Reduce(const std::uint8_t* hash, std::uint8_t* scalar) { crypto_core_ed25519_scalar_reduce(scalar, hash); }

// h = BLAKE2b-512(seed); a = clamp(h[0..31]) reduced mod L (libsodium's
// scalar product reads only reduced scalars); h[32..63] is the nonce prefix.
void ExpandSecret(const Key& secretKey, Secret<64>& expanded, Secret<32>& scalar) {
    crypto_generichash(expanded.data(), 64, secretKey.data(), secretKey.size(), nullptr, 0);
    Secret<64> wide;
    std::copy(expanded.bytes.begin(), expanded.bytes.begin() + 32, wide.bytes.begin());
    wide.bytes[0] &= 248;
    wide.bytes[31] &= 127;
    wide.bytes[31] |= 64;
    Reduce(wide.data(), scalar.data());
}

// k = BLAKE2b-512(R || A || M) mod L.
bool Challenge(const std::uint8_t* r, const Key& publicKey, const MessageSource& message, std::uint8_t* k) {
    Blake2b512 hash;
    hash.update(r, 32);
    hash.update(publicKey.data(), publicKey.size());
    if (!message(hash.sink())) return false;
    Hash digest{};
    hash.final(digest.data());
    Reduce(digest.data(), k);
    return true;
}

}  // namespace

MessageSource BytesSource(std::string_view bytes) {
    return [bytes](const ChunkSink& sink) {
        sink(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        return true;
    };
}

Key PublicKey(const Key& secretKey) {
    EnsureSodiumInitialised();
    Secret<64> expanded;
    Secret<32> a;
    ExpandSecret(secretKey, expanded, a);
    Key publicKey{};
    crypto_scalarmult_ed25519_base_noclamp(publicKey.data(), a.data());
    return publicKey;
}

bool Sign(const Key& secretKey, const Key& publicKey, const MessageSource& message, Signature& signature) {
    EnsureSodiumInitialised();
    Secret<64> expanded;
    Secret<32> a;
    ExpandSecret(secretKey, expanded, a);

    // r = BLAKE2b-512(prefix || M) mod L; R = rB.
    Secret<32> r;
    {
        Blake2b512 hash;
        hash.update(expanded.data() + 32, 32);
        if (!message(hash.sink())) return false;
        Secret<64> digest;
        hash.final(digest.data());
        Reduce(digest.data(), r.data());
    }
    Signature out{};
    if (crypto_scalarmult_ed25519_base_noclamp(out.data(), r.data()) != 0) return false;

    // S = (k * a + r) mod L.
    std::uint8_t k[32];
    if (!Challenge(out.data(), publicKey, message, k)) return false;
    Secret<32> ka;
    crypto_core_ed25519_scalar_mul(ka.data(), k, a.data());
    crypto_core_ed25519_scalar_add(out.data() + 32, ka.data(), r.data());
    signature = out;
    return true;
}

bool Verify(const Signature& signature, const Key& publicKey, const MessageSource& message) {
    if (!EnsureSodiumInitialised()) return false;
    const std::uint8_t* r = signature.data();
    const std::uint8_t* s = signature.data() + 32;

    // S must be canonical (below L): reducing it must leave it as it is.
    std::uint8_t wide[64] = {};
    std::copy(s, s + 32, wide);
    std::uint8_t reduced[32];
    Reduce(wide, reduced);
    if (sodium_memcmp(reduced, s, 32) != 0) return false;

    std::uint8_t k[32];
    if (!Challenge(r, publicKey, message, k)) return false;

    // Accept exactly when SB - kA == R. Each step refuses points that are not
    // on the curve, not canonical or of small order, and a zero scalar.
    std::uint8_t sb[32];
    std::uint8_t ka[32];
    std::uint8_t check[32];
    if (crypto_scalarmult_ed25519_base_noclamp(sb, s) != 0) return false;
    if (crypto_scalarmult_ed25519_noclamp(ka, k, publicKey.data()) != 0) return false;
    if (crypto_core_ed25519_sub(check, sb, ka) != 0) return false;
    return sodium_memcmp(check, r, 32) == 0;
}

}  // namespace EdDsaBlake2b
