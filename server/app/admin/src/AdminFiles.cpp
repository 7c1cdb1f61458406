/*
 * Stores a menu text and an SMS account as two small files in the data folder, passing the
 * confidential values through the text cipher. Each object takes its path and passphrase from the
 * configuration and keeps no content, so a read goes to the disk. The mutexes belong to the
 * process rather than to an object, so separate objects for the same file still exclude each
 * other. They cover the file access only; the cipher work runs outside them.
 */
#include "kv/app/admin/AdminFiles.hpp"

#include "kv/app/admin/TextCipher.hpp"
#include "kv/shared/Files.hpp"
#include "kv/shared/IniFile.hpp"
#include "kv/shared/Text.hpp"

#include <mutex>

namespace kv::app {

namespace {

constexpr const char* kSmsSection = "sms";

std::mutex& MenuFileMutex() {
    static std::mutex m;
    return m;
}

std::mutex& SmsFileMutex() {
    static std::mutex m;
    return m;
}

} // namespace

TkvMenuFile::TkvMenuFile(const kv::server::TkvServerConfig& config)
    : path_(config.DataFolder / kMenuFileName), key_(config.MenuKey) {}

std::string TkvMenuFile::Read() const {
    std::string content;
    {
        std::lock_guard lock(MenuFileMutex());
        std::error_code ec;
        // The error_code overload does not throw: a path that cannot be examined counts as absent
        // and gives an empty text.
        if (!std::filesystem::exists(path_, ec)) return {};
        content = kv::ReadWholeFile(path_);
    }
    const std::string text = kv::Trim(content);
    // rfind limited to position 0 is a prefix test; it does not search further into the text.
    if (text.rfind("<?xml", 0) == 0) return text;
    return DecryptText(text, key_);
}

void TkvMenuFile::Write(const std::string& menuText) const {
    const std::string encrypted = EncryptText(menuText, key_) + "\n";
    std::lock_guard lock(MenuFileMutex());
    kv::WriteFileAtomically(path_, encrypted, 0600);
}

TkvSmsSettings::TkvSmsSettings(const kv::server::TkvServerConfig& config)
    : path_(config.DataFolder / kSmsFileName), key_(config.SmsKey) {}

std::optional<TkvSmsAccount> TkvSmsSettings::Read() const {
    kv::IniFile ini;
    {
        std::lock_guard lock(SmsFileMutex());
        std::error_code ec;
        if (!std::filesystem::exists(path_, ec)) return std::nullopt;
        ini = kv::IniFile::load(path_);
    }
    TkvSmsAccount account;
    if (auto user = ini.readString(kSmsSection, "username"); !user.empty()) account.UserName = DecryptText(user, key_);
    if (auto password = ini.readString(kSmsSection, "password"); !password.empty())
        account.Password = DecryptText(password, key_);
    account.Signature = ini.readString(kSmsSection, "signature");
    return account;
}

void TkvSmsSettings::Write(const TkvSmsAccount& account) const {
    // Empty values are encrypted too and so stored as non-empty text; the empty checks in Read
    // serve entries that are missing or blank.
    const std::string user = EncryptText(account.UserName, key_);
    const std::string password = EncryptText(account.Password, key_);
    // Held from load to save, so that no other Write in this process can come between them and
    // have its changes overwritten.
    std::lock_guard lock(SmsFileMutex());
    std::filesystem::create_directories(path_.parent_path());
    std::error_code ec;
    kv::IniFile ini = std::filesystem::exists(path_, ec) ? kv::IniFile::load(path_) : kv::IniFile{};
    ini.writeString(kSmsSection, "username", user);
    ini.writeString(kSmsSection, "password", password);
    ini.writeString(kSmsSection, "signature", account.Signature);
    ini.save(path_, 0600);
}

} // namespace kv::app
