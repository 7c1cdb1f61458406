/*
 * Turns a password into a self-describing PBKDF2 string and later checks a password against it.
 * HashPassword draws a fresh salt and joins scheme, iteration count, salt and key with '$'.
 * VerifyPassword splits that string, derives a key with the stored salt and count, and compares.
 * The string carries all its parameters, so changing the count for new hashes leaves old ones
 * verifiable.
 */
#include "kv/shared/PasswordHash.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <stdexcept>
#include <vector>

namespace kv {

namespace {

std::string toHex(const std::vector<unsigned char>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

bool fromHex(std::string_view text, std::vector<unsigned char>& out) {
    if (text.empty() || text.size() % 2) return false;
    out.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned v = 0;
        // Parsing exactly two characters and requiring both to be consumed refuses "4g", where
        // from_chars would stop after the 4.
        auto r = std::from_chars(text.data() + i, text.data() + i + 2, v, 16);
        if (r.ec != std::errc{} || r.ptr != text.data() + i + 2) return false;
        out.push_back(static_cast<unsigned char>(v));
    }
    return true;
}

std::vector<unsigned char> derive(std::string_view password, const std::vector<unsigned char>& salt, int iterations,
                                  std::size_t length) {
    std::vector<unsigned char> key(length);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), static_cast<int>(key.size()), key.data()) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return key;
}

} // namespace

std::string RandomPassword(std::size_t length) {
    static constexpr std::string_view kAlphabet = "23456789abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ";
    std::string out;
    while (out.size() < length) {
        unsigned char b = 0;
        if (RAND_bytes(&b, 1) != 1) throw std::runtime_error("no random bytes for a password");
        // The alphabet has 56 characters, so only bytes below 4 * 56 = 224 are used. Taking 224 to
        // 255 as well would favour the first 32 characters.
        if (b < 256 / kAlphabet.size() * kAlphabet.size()) out += kAlphabet[b % kAlphabet.size()];  // no bias
    }
    return out;
}

// The count must lie within 1 to 10'000'000, the range VerifyPassword accepts. The result ends in
// 32 hex digits of salt and 64 of key.
std::string HashPassword(std::string_view password, int iterations) {
    std::vector<unsigned char> salt(16);
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) throw std::runtime_error("no random bytes for a salt");
    return "pbkdf2$" + std::to_string(iterations) + "$" + toHex(salt) + "$" + toHex(derive(password, salt, iterations, 32));
}

bool VerifyPassword(std::string_view stored, std::string_view password) {
    std::vector<std::string_view> part;
    std::size_t from = 0;
    // Empty fields are kept, so a doubled '$' changes the field count instead of being overlooked.
    for (std::size_t at; (at = stored.find('$', from)) != std::string_view::npos; from = at + 1)
        part.push_back(stored.substr(from, at - from));
    part.push_back(stored.substr(from));
    if (part.size() != 4 || part[0] != "pbkdf2") return false;
    int iterations = 0;
    auto r = std::from_chars(part[1].data(), part[1].data() + part[1].size(), iterations);
    // The upper bound limits how much computing a stored string can demand.
    if (r.ec != std::errc{} || r.ptr != part[1].data() + part[1].size() || iterations < 1 || iterations > 10'000'000)
        return false;
    std::vector<unsigned char> salt, want;
    if (!fromHex(part[2], salt) || !fromHex(part[3], want) || want.size() != 32) return false;
    const auto got = derive(password, salt, iterations, want.size());
    // CRYPTO_memcmp takes the same time wherever the keys differ. Both hold 32 bytes here, as the
    // length was checked above.
    return CRYPTO_memcmp(got.data(), want.data(), want.size()) == 0;
}

} // namespace kv
