/*
 * Wraps OpenSSL's cipher and Base64 calls in two functions that mirror each other. Encryption
 * builds IV and cipher text in one buffer and encodes it; decryption decodes that buffer, checks
 * its length and splits it at the same offset. Both derive the key anew and share no state of
 * their own. Unusable input is reported as ETextCipherError, while a failure to get a context, an
 * IV or an encryption is a plain runtime_error.
 */
#include "kv/app/admin/TextCipher.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <memory>
#include <vector>

namespace kv::app {

namespace {

constexpr std::size_t kKeySize = 16;
constexpr std::size_t kIvSize = 16;
constexpr std::size_t kBlockSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Hashing gives a key of the right size from a passphrase of any length. A change to this
// derivation would make files already stored unreadable.
std::array<unsigned char, kKeySize> KeyOf(std::string_view passphrase) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(passphrase.data()), passphrase.size(), digest);
    std::array<unsigned char, kKeySize> key{};
    std::copy(digest, digest + kKeySize, key.begin());
    return key;
}

CipherContext NewContext() {
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) throw std::runtime_error("AES: no cipher context");
    return ctx;
}

std::string Base64(const std::vector<unsigned char>& bytes) {
    // Four characters for each three bytes begun, plus one for the NUL that EVP_EncodeBlock
    // appends and the resize drops: 48 bytes need 4 * 16 + 1 = 65, cut to 64.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::vector<unsigned char> FromBase64(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') clean.push_back(c);
    if (clean.empty() || clean.size() % 4 != 0) throw ETextCipherError("加密文本的格式不正确");
    std::vector<unsigned char> out(clean.size() / 4 * 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    if (n < 0) throw ETextCipherError("加密文本的格式不正确");
    // EVP_DecodeBlock counts the zero bytes that stand for '=' as data, so they are taken off
    // here: "QUI=" decodes to 3 bytes, of which 2 remain.
    std::size_t padding = 0;
    if (clean.back() == '=') ++padding;
    if (clean.size() > 1 && clean[clean.size() - 2] == '=') ++padding;
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

} // namespace

std::string EncryptText(std::string_view plain, std::string_view passphrase) {
    const auto key = KeyOf(passphrase);
    // Padding adds 1 to 16 bytes, so one spare block is enough. A text of 5 bytes gets a buffer of
    // 37 and ends as 16 + 16 = 32; a text of 16 bytes gains a whole padding block and ends as 48.
    std::vector<unsigned char> out(kIvSize + plain.size() + kBlockSize);
    if (RAND_bytes(out.data(), static_cast<int>(kIvSize)) != 1) throw std::runtime_error("AES: no random IV");
    auto ctx = NewContext();
    int written = 0, last = 0;
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), out.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out.data() + kIvSize, &written, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + kIvSize + written, &last) != 1)
        throw std::runtime_error("AES: encryption failed");
    out.resize(kIvSize + static_cast<std::size_t>(written + last));
    return Base64(out);
}

std::string DecryptText(std::string_view encrypted, std::string_view passphrase) {
    const auto bytes = FromBase64(encrypted);
    // Even an empty text encrypts to one padding block, so 32 bytes is the least that can be
    // valid; "QUJD" decodes to 3 and stops here.
    if (bytes.size() < kIvSize + kBlockSize || (bytes.size() - kIvSize) % kBlockSize != 0)
        throw ETextCipherError("加密文本的长度不正确");
    const auto key = KeyOf(passphrase);
    std::string out(bytes.size() - kIvSize, '\0');
    auto ctx = NewContext();
    int written = 0, last = 0;
    auto* dest = reinterpret_cast<unsigned char*>(out.data());
    // The IV is read from the first 16 bytes, where EncryptText put it. A wrong key usually shows
    // only in EVP_DecryptFinal_ex, when the padding does not fit.
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), bytes.data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), dest, &written, bytes.data() + kIvSize, static_cast<int>(bytes.size() - kIvSize)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), dest + written, &last) != 1)
        throw ETextCipherError("解密失败：密钥不对或文本已损坏");
    out.resize(static_cast<std::size_t>(written + last));
    return out;
}

} // namespace kv::app
