// The client's settings: the logged-in user and shop, the shop's configuration from the server
// (LoadDBConfig) and the client's own file Config/ClientConfig.xml in the client's data folder.
#pragma once

#include <QDate>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <map>

namespace kv::client {

class TkvClientConfig {
public:
    // The client's data folder: $ZEMBRA_CLIENT_DATA, else $XDG_DATA_HOME/zembra, else ~/.local/share/zembra.
    static std::filesystem::path DataFolder();
    std::filesystem::path ConfigFile() const { return DataFolder() / "Config" / "ClientConfig.xml"; }

    // --- the session (set at login) ---
    std::int64_t UserId = 0;
    QString UserName;
    std::int64_t ShopId = 0;
    bool BooksOpened = false;
    QDate PeriodBeginDate;

    // --- display formats: the shop's MoneyFormat, PriceFormat and QtyFormat (LoadDBConfig); the
    // grids show amounts, prices and quantities in them ---
    QString MoneyFormat = QStringLiteral("0.00");
    QString PriceFormat = QStringLiteral("0.00");
    QString QtyFormat = QStringLiteral("0.##");

    // --- the client's file ---
    int UIStyle = 3;                  // 1 standard, 2 ultra-flat, 3 Office 2003
    // Serial numbers ("启用序列号管理"): the shop's setting SequenceEnabled once the shop's
    // configuration is read (LoadDBConfig, "系统配置"); the file's value until then.
    bool SequenceEnabled = false;
    bool MaterialFlowEnabled = false; // logistics
    QString HomePage;                 // "访问主页" (hidden when empty; http and https only)
    QString PublicAddressService;     // http(s) address that answers the public address as text; empty: off
    QString AddressDirectory;         // host of the address directory; empty: not used
    QString LastServer = QStringLiteral("127.0.0.1");
    int LastPort = 8099;
    QString LastAccountSet;
    QString LastUser;
    bool PromptPrinter = false;       // "打印时显示打印机选择对话框"
    // The look of edits and grids ("界面设置"); colours are 24-bit with red in the low byte.
    int FocusedColor = 16771297;
    int GridEvenColor = 16777215;
    int GridOddColor = 16777215;
    int GridSelectedColor = 8388608;
    int RowHeight = 17;
    bool ShowLineNumber = true;

    // Reads the file (missing or unreadable: the defaults stay). `create` writes it when missing.
    void LoadXMLConfig(bool create = false);
    void SaveXMLConfig() const;

    // --- the shop's configuration on the server ---
    // Reads it through kvSystemService.LoadDBConfig; the period begin date and the books-opened flag
    // follow from it.
    void LoadDBConfig();
    void SaveDBConfig();
    // Parses the configuration document (root "Root", one element per key).
    void SetDBConfigText(const QString& xml);
    QString DBConfigText() const;
    QString DBValue(const QString& key, const QString& fallback = QString()) const;
    void SetDBValue(const QString& key, const QString& value);

private:
    // The client's switches that follow the shop's configuration.
    void FollowDBConfig();
    std::map<QString, QString> dbConfig_;
};

} // namespace kv::client
