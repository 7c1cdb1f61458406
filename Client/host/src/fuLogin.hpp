// The login dialog: server address and port, the account sets the server offers
// (kvService.GetConnections), user id and password. "登录" tries the login and keeps the dialog open
// with the server's refusal; "取消" closes it.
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

    QLineEdit* edServer;
    QSpinBox* edPort;
    QComboBox* cbAccountSet;
    QLineEdit* edUser;
    QLineEdit* edPassword;
    QPushButton* btnLogin;
    QPushButton* btnCancel;
    QLabel* lbMessage;

private:
    void TryLogin();
    kv::client::TkvLoginAttempt attempt_;
    QString wantedAccountSet_;
};

// The framework's login dialog: shows TfmLogin modally.
bool RunLoginDialog(const kv::client::TkvLoginRequest& initial, const kv::client::TkvLoginAttempt& attempt);

} // namespace kv::host
