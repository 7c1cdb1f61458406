// The till's local settings, one set per client machine (the file kvRetail.xml in the client's
// configuration folder): what a new retail bill gets (storehouse, partner, operator), which payment
// types count as cash and bank card, which POS terminal this machine is, when the receipt prints, how
// the total is rounded, whether the cash drawer opens and what the till screen shows. An id below 0
// means "not set".
#pragma once

#include <QString>

#include <cstdint>
#include <filesystem>
#include <memory>

namespace kv::retail {

class TkvRetailShortcuts;

enum class TkvRetailRoundType { rrtNone, rrtRoundUpDown, rrtRoundUp, rrtRoundDown };
enum class TkvRetailRoundRange { rrrYuan, rrrJiao, rrrFen };
enum class TkvRetailPrintMode { rpmBalance, rpmOnline, rpmNone };

class TkvRetailConfig {
public:
    // The key table (its commands registered, the key file read), then the settings file.
    TkvRetailConfig();
    ~TkvRetailConfig();

    TkvRetailShortcuts& Shortcuts() { return *shortcuts_; }

    // In the order they are written to the file.
    TkvRetailRoundType RoundType = TkvRetailRoundType::rrtRoundUpDown;
    TkvRetailRoundRange RoundRange = TkvRetailRoundRange::rrrJiao;
    std::int64_t DefaultStorehouseId = -1;
    std::int64_t DefaultPartnerId = -1;
    std::int64_t DefaultOperatorId = -1;
    std::int64_t DefaultCashPaymentTypeId = -1;
    std::int64_t DefaultCardPaymentTypeId = -1;
    bool ImmediatePost = false;
    TkvRetailPrintMode PrintMode = TkvRetailPrintMode::rpmBalance;
    std::int64_t PosId = -1;
    bool OpenDrawer = false;
    bool ShowPayInfo = false;
    bool ShowVIPInfo = false;
    // The receipt and the drawer of this till (written after the thirteen above): the roll's width
    // (58 or 80 mm); the receipt printer: empty for the system's default printer (through the report
    // layer), else an ESC/POS printer as a device file ("/dev/usb/lp0") or "tcp://host:9100"; the
    // drawer's port in the same forms.
    int ReceiptPaper = 58;
    QString ReceiptPrinter;
    QString DrawerPort = QStringLiteral("/dev/lp0");

    // kvRetail.xml in the client's configuration folder.
    static std::filesystem::path ConfigFile();
    // The ids, print mode, posting and rounding back to their defaults (the drawer and the two
    // panels keep their values).
    void SetDefaults();
    // SetDefaults, then the file's values when it exists.
    void LoadConfig();
    // Writes every setting to the file.
    void SaveConfig() const;
    // Whether every setting is usable; the first failing check's message is shown when asked.
    bool CheckConfig(bool showMessage) const;
    // The set-up dialog ("本地配置"); true when it was confirmed (and saved).
    bool ShowSetup();

private:
    std::unique_ptr<TkvRetailShortcuts> shortcuts_;
};

} // namespace kv::retail
