/*
 * Produces random tokens, hashes texts to hex and compares texts, using OpenSSL's RAND_bytes,
 * SHA256 and CRYPTO_memcmp.
 */
#include "store/Secrets.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>
#include <vector>

namespace pellora::store {

std::string randomUrlSafe(size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    // Throws runtime_error when RAND_bytes fails instead of returning any output.
    if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1)
        throw std::runtime_error("the random generator failed");
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (unsigned char byte : raw) {
        // Each byte is appended to buffer and six-bit groups are read from its top; bits above the
        // ones still pending are dropped by the 0x3f mask.
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(alphabet[(buffer >> bits) & 0x3f]);
        }
    }
    // Leftover bits are padded with zeros on the right: 1 byte gives one full character plus 2
    // bits, so 2 characters; 3 bytes give exactly 4.
    if (bits > 0)
        out.push_back(alphabet[(buffer << (6 - bits)) & 0x3f]);
    return out;
}

// Each digest byte becomes two characters, high nibble first, so the result is always 64
// characters.
std::string sha256Hex(std::string_view text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * SHA256_DIGEST_LENGTH);
    for (unsigned char byte : digest) {
        out.push_back(hex[byte >> 4]);
        out.push_back(hex[byte & 0xf]);
    }
    return out;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    // Texts of different lengths return false before CRYPTO_memcmp, which compares exactly
    // a.size() bytes.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace pellora::store
