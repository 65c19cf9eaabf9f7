#pragma once
// The key pair of the tests' own: the program the update roads run
// (ostrel-sendral-testkey) verifies with its public key, and the tests sign
// bundles, manifests and installers with its secret. Made for the tests and
// trusted by nothing else.
#include <cstdio>
#include <string>

#include "Update/EdDsaBlake2b.h"
#include "Util/Base64.h"

namespace e2e {

inline const EdDsaBlake2b::Key& TestBundleSecretKey() {
    static const EdDsaBlake2b::Key secret = {0xec, 0x80, 0xf3, 0xd5, 0xb1, 0x05, 0xf3, 0x14, 0x51, 0x24, 0xba,
                                             0xf6, 0x4a, 0xf6, 0x33, 0xf8, 0xa9, 0xfc, 0xe4, 0xcb, 0xdb, 0x10,
                                             0x40, 0x7f, 0x31, 0xe6, 0xa7, 0xaa, 0xc0, 0xb2, 0xc4, 0x09};
    return secret;
}

inline const EdDsaBlake2b::Key& TestBundlePublicKey() {
    static const EdDsaBlake2b::Key key = EdDsaBlake2b::PublicKey(TestBundleSecretKey());
    return key;
}

inline std::string TestBundlePublicKeyHex() {
    std::string hex;
    for (const std::uint8_t byte : TestBundlePublicKey()) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

// Standard Base64, as manifests are signed and checked with.
inline std::string TestBundleSecretKeyBase64() {
    return Base64EncodeBytes(TestBundleSecretKey().data(), TestBundleSecretKey().size());
}
inline std::string TestBundlePublicKeyBase64() {
    return Base64EncodeBytes(TestBundlePublicKey().data(), TestBundlePublicKey().size());
}

}  // namespace e2e
