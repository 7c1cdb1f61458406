// "本地配置": the till's local settings (defaults of a new retail bill, cash and card payment types,
// rounding, printing, drawer, the panels shown, which POS terminal this machine is) and, on the
// second page, the keys of the POS commands. OK checks, saves the keys first, then the settings,
// and moves the server's registration of the terminal.
#pragma once

#include "PosSettings.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <optional>

namespace kv::client {
class TdgBaseInfoEdit;
}

namespace kv::retail {

class TfmRetailSetup : public QDialog {
    Q_OBJECT
public:
    explicit TfmRetailSetup(TkvRetailConfig& config, QWidget* parent = nullptr);

    // The settings into the controls and back.
    void ConfigToControls();
    void ControlsToConfig();
    // Two rows bound to one key text (in any case); rows without a key never count.
    bool HasDuplicateShortcuts() const;
    // The grid's keys into the registry, written to the key file.
    void ShortcutsToRegistry();
    // The checks of OK in order; false after the message (the control focused).
    bool CheckInput();
    // OK: the checks, the keys, the settings, the terminal's registration; the dialog closes only
    // when all went through.
    void OkExecute();

    QTabWidget* pcSetup;
    QButtonGroup* rgRoundType;
    QComboBox *cbRound, *cbPrintMode, *cbCurrentPos, *edCashAccount, *edCardAccount, *cbPaper;
    kv::client::TdgBaseInfoEdit *edStorehouse, *edPartner, *edOperator;
    QCheckBox *cbImmediatePost, *cbOpenDrawer, *cbShowPayInfo, *cbShowVIPInfo;
    QLineEdit *edPrinter, *edDrawerPort;
    QPushButton *btnTest, *btnOk, *btnCancel;
    QTableWidget* ShortcutsGrid;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void LoadPaymentTypes();
    void LoadShortcutRows();
    std::int64_t ComboId(const QComboBox* combo) const;
    void SetComboId(QComboBox* combo, std::int64_t id);
    // The account of a payment type (PAYMENTTYPE.ACCOUNT_ID); -1 when not found.
    std::int64_t AccountOfPaymentType(std::int64_t id) const;
    // The user holding the terminal online when another client holds it; none when it is free or
    // this client's own.
    std::optional<QString> OnlineHolder(std::int64_t posId) const;
    TkvRetailConfig& config_;
    std::vector<std::pair<std::int64_t, std::int64_t>> paymentAccounts_;  // payment type -> account
};

} // namespace kv::retail
