// The two files of the server's data folder that the administration (and the framework service)
// keep: the menu definition "Menus.dat" and the SMS account "config/sms.ini". Each is read whole on
// every call and replaced atomically under a lock of its own, so that two writers never mix their
// texts and a reader sees either the old or the new file.
#pragma once

#include "kv/server/ServerConfig.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace kv::app {

inline constexpr const char* kMenuFileName = "Menus.dat";
inline constexpr const char* kSmsFileName = "config/sms.ini";

// The menu definition: plain XML text (a file that begins with "<?xml" after blanks and line
// breaks) or that text encrypted with the menu key. Always written encrypted.
class TkvMenuFile {
public:
    explicit TkvMenuFile(const kv::server::TkvServerConfig& config);
    const std::filesystem::path& Path() const { return path_; }

    // Empty when the file does not exist; the trimmed text when it begins with "<?xml" (exactly
    // so, in lower case); otherwise the trimmed text decrypted (ETextCipherError when it is not
    // the encryption of a text under the menu key).
    std::string Read() const;
    // Replaces the file with the encrypted text and a line break (mode 0600).
    void Write(const std::string& menuText) const;

private:
    std::filesystem::path path_;
    std::string key_;
};

// The SMS account: section "sms", "username" and "password" encrypted with the SMS key,
// "signature" in plain text.
struct TkvSmsAccount {
    std::string UserName;
    std::string Password;
    std::string Signature;
};

class TkvSmsSettings {
public:
    explicit TkvSmsSettings(const kv::server::TkvServerConfig& config);
    const std::filesystem::path& Path() const { return path_; }

    // Nullopt when the file does not exist. An empty stored value reads as empty.
    std::optional<TkvSmsAccount> Read() const;
    // Writes the three values (creating the file and its folder; mode 0600); the file's other
    // sections and keys stay.
    void Write(const TkvSmsAccount& account) const;

private:
    std::filesystem::path path_;
    std::string key_;
};

} // namespace kv::app
