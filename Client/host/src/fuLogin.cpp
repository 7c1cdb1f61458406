#include "fuLogin.hpp"

#include "Pictures.hpp"

#include "kv/client/Framework.hpp"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kv::host {

using namespace kv::client;

TfmLogin::TfmLogin(const TkvLoginRequest& initial, TkvLoginAttempt attempt, QWidget* parent)
    : QDialog(parent), attempt_(std::move(attempt)), wantedAccountSet_(initial.AccountSet) {
    setObjectName("fmLogin");
    setWindowTitle(QStringLiteral("用户登录"));
    auto* layout = new QVBoxLayout(this);
    auto* banner = new QLabel(this);
    banner->setPixmap(ProductPicture(380, 90));
    banner->setAlignment(Qt::AlignCenter);
    layout->addWidget(banner);

    auto* form = new QFormLayout;
    edServer = new QLineEdit(initial.ServerHost, this);
    edServer->setObjectName("edServer");
    edPort = new QSpinBox(this);
    edPort->setObjectName("edPort");
    edPort->setRange(1, 65535);
    edPort->setValue(initial.Port);
    auto* serverRow = new QHBoxLayout;
    serverRow->addWidget(edServer, 1);
    serverRow->addWidget(new QLabel(QStringLiteral("端口"), this));
    serverRow->addWidget(edPort);
    form->addRow(QStringLiteral("服务器："), serverRow);
    cbAccountSet = new QComboBox(this);
    cbAccountSet->setObjectName("cbAccountSet");
    auto* refresh = new QPushButton(QStringLiteral("刷新"), this);
    refresh->setObjectName("btnRefresh");
    auto* setRow = new QHBoxLayout;
    setRow->addWidget(cbAccountSet, 1);
    setRow->addWidget(refresh);
    form->addRow(QStringLiteral("账套："), setRow);
    edUser = new QLineEdit(initial.User, this);
    edUser->setObjectName("edUser");
    edUser->setPlaceholderText(QStringLiteral("职员编号，管理员为 0"));
    form->addRow(QStringLiteral("用户："), edUser);
    edPassword = new QLineEdit(initial.Password, this);
    edPassword->setObjectName("edPassword");
    edPassword->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("密码："), edPassword);
    layout->addLayout(form);

    lbMessage = new QLabel(this);
    lbMessage->setObjectName("lbMessage");
    lbMessage->setStyleSheet("color: #c00000;");
    lbMessage->setWordWrap(true);
    layout->addWidget(lbMessage);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnLogin = new QPushButton(QStringLiteral("登录"), this);
    btnLogin->setObjectName("btnLogin");
    btnLogin->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName("btnCancel");
    buttons->addWidget(btnLogin);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    connect(btnLogin, &QPushButton::clicked, this, [this] { TryLogin(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(refresh, &QPushButton::clicked, this, [this] { RefreshAccountSets(); });
    connect(edServer, &QLineEdit::editingFinished, this, [this] { RefreshAccountSets(); });
    resize(420, 360);
    RefreshAccountSets();
    if (!initial.User.isEmpty()) edPassword->setFocus();
}

TkvLoginRequest TfmLogin::Request() const {
    TkvLoginRequest r;
    r.ServerHost = edServer->text().trimmed();
    r.Port = edPort->value();
    r.AccountSet = cbAccountSet->currentText();
    r.User = edUser->text().trimmed();
    r.Password = edPassword->text();
    return r;
}

void TfmLogin::RefreshAccountSets() {
    const QString keep = cbAccountSet->currentText().isEmpty() ? wantedAccountSet_ : cbAccountSet->currentText();
    cbAccountSet->clear();
    lbMessage->clear();
    try {
        Framework().SetServer(edServer->text().trimmed(), edPort->value());
        auto& tcp = Framework().TcpChannel();
        if (!tcp.connected()) tcp.connect();
        const auto names = ServiceProxy().GetKvService().GetConnections();
        if (names)
            for (const auto& n : *names) cbAccountSet->addItem(QString::fromStdString(n));
    } catch (const std::exception& e) {
        lbMessage->setText(QStringLiteral("无法连接服务器：%1").arg(QString::fromUtf8(e.what())));
    }
    const int at = cbAccountSet->findText(keep);
    if (at >= 0) cbAccountSet->setCurrentIndex(at);
}

void TfmLogin::TryLogin() {
    lbMessage->clear();
    std::optional<QString> refusal;
    {
        TkvWaitCursor wait;
        refusal = attempt_(Request());
    }
    if (!refusal) {
        accept();
        return;
    }
    lbMessage->setText(*refusal);
    ShowTip(*refusal);
    edPassword->selectAll();
    edPassword->setFocus();
}

bool RunLoginDialog(const TkvLoginRequest& initial, const TkvLoginAttempt& attempt) {
    TfmLogin dialog(initial, attempt, Framework().MainWidget());
    return dialog.exec() == QDialog::Accepted;
}

} // namespace kv::host
