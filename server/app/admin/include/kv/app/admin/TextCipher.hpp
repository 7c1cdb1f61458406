// The text encryption of the menu file and of the SMS account: AES-128 in CBC mode with PKCS#7
// padding, the key taken from a passphrase (the first 16 bytes of its SHA-256), a fresh random IV
// per text, and the result written as Base64 of IV followed by the cipher text.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kv::app {

// A text that is not the encryption of anything under this passphrase.
class ETextCipherError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string EncryptText(std::string_view plain, std::string_view passphrase);
// Blanks and line breaks around and inside the Base64 text are ignored. Throws ETextCipherError
// for a text that is not Base64, too short, or does not decrypt under the passphrase.
std::string DecryptText(std::string_view encrypted, std::string_view passphrase);

} // namespace kv::app
