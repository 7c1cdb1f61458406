// The login dialog: server address and port, the account sets the server offers
// (kvService.GetConnections), user id, password and the shop to work in. The shop list holds "本人所属门店"
// until the clerk goes to it: then the server, once it has proven the password, offers the shops he
// may work in (his own first). "登录" tries the login and keeps the dialog open with the server's
// refusal; "取消" closes it.
#pragma once

#include "kv/client/Login.hpp"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace kv::host {

class TfmLogin : public QDialog {
    Q_OBJECT
public:
    TfmLogin(const kv::client::TkvLoginRequest& initial, kv::client::TkvLoginAttempt attempt, QWidget* parent = nullptr);
    // Reads the account sets of the server in the address fields.
    void RefreshAccountSets();
    kv::client::TkvLoginRequest Request() const;
    // Asks the server for the shops of the user and password typed (once for the same ones).
    void LoadShops();

    QLineEdit* edServer;
    QSpinBox* edPort;
    QComboBox* cbAccountSet;
    QLineEdit* edUser;
    QLineEdit* edPassword;
    QComboBox* cbShop;
    QPushButton* btnLogin;
    QPushButton* btnCancel;
    QLabel* lbMessage;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TryLogin();
    // Back to "本人所属门店" alone: the user, the password or the account set changed.
    void ResetShops();
    QString shopsOf_;  // the user and account set whose shops the list holds; empty: none asked
    kv::client::TkvLoginAttempt attempt_;
    QString wantedAccountSet_;
};

// The framework's login dialog: shows TfmLogin modally.
bool RunLoginDialog(const kv::client::TkvLoginRequest& initial, const kv::client::TkvLoginAttempt& attempt);

} // namespace kv::host
