/*
 * Collects server, account set, user, password and shop, and hands them to a login attempt
 * supplied by the caller. Request gathers the fields into one record, which serves both the
 * attempt and the shop query. Account sets are read in the constructor and again on refresh, while
 * the shops wait until the clerk enters the shop list. shopsOf_ ties the loaded shops to one
 * login, and editing the user, password or account set clears it. A refusal keeps the dialog open;
 * success closes it as accepted.
 */
#include "fuLogin.hpp"

#include "Pictures.hpp"

#include "kv/client/Framework.hpp"

#include <QEvent>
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
    cbShop = new QComboBox(this);
    cbShop->setObjectName("cbShop");
    cbShop->installEventFilter(this);
    form->addRow(QStringLiteral("门店："), cbShop);
    ResetShops();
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
    // The user, the password and the account set decide which shops the server offers, so a change
    // to one of them drops the loaded list. The password must be connected too, because the key in
    // LoadShops leaves it out.
    connect(edUser, &QLineEdit::textChanged, this, [this] { ResetShops(); });
    connect(edPassword, &QLineEdit::textChanged, this, [this] { ResetShops(); });
    connect(cbAccountSet, &QComboBox::currentTextChanged, this, [this] { ResetShops(); });
    resize(420, 390);
    // Needs lbMessage for its errors, and its changes to cbAccountSet reach ResetShops through the
    // connection above. It asks the server before the dialog is shown.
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
    // The item data carries the shop id; 0 is the placeholder entry that ResetShops adds.
    r.ShopId = cbShop->currentData().toLongLong();
    return r;
}

void TfmLogin::ResetShops() {
    // A null shopsOf_ with a single entry means the list is already reset, so typing a name does
    // not rebuild it at each key. The first call, from the constructor, finds no entries and goes
    // on to add the placeholder.
    if (shopsOf_.isNull() && cbShop->count() == 1) return;
    cbShop->clear();
    cbShop->addItem(QStringLiteral("本人所属门店"), QVariant::fromValue<qlonglong>(0));
    shopsOf_.clear();
}

void TfmLogin::LoadShops() {
    const TkvLoginRequest r = Request();
    // The separator keeps neighbouring fields apart: without it, port 80 with set "1A" and port
    // 801 with set "A" would both read "801A". Host and port are part of the key, so a changed
    // address asks again even though it does not call ResetShops itself.
    const QString key = r.ServerHost + QChar(1) + QString::number(r.Port) + QChar(1) + r.AccountSet + QChar(1) + r.User;
    if (key == shopsOf_) return;
    lbMessage->clear();
    std::variant<std::vector<TkvLoginShop>, QString> answer;
    {
        TkvWaitCursor wait;
        answer = LoginShops(r);
    }
    if (const auto* refusal = std::get_if<QString>(&answer)) {
        // shopsOf_ is not set on a refusal, so the next visit to the list asks again.
        lbMessage->setText(*refusal);
        return;
    }
    const qlonglong chosen = r.ShopId;
    cbShop->clear();
    for (const auto& shop : std::get<std::vector<TkvLoginShop>>(answer))
        cbShop->addItem(shop.Name.isEmpty() ? shop.Code : shop.Name, QVariant::fromValue<qlonglong>(shop.Id));
    // An empty answer still leaves one entry to choose, with id 0.
    if (cbShop->count() == 0) cbShop->addItem(QStringLiteral("本人所属门店"), QVariant::fromValue<qlonglong>(0));
    // Keeps the earlier choice if it is still offered: with ids 3 and 7 and a choice of 7, the
    // index is 1. A choice that is not found gives -1, and the first shop is selected.
    const int at = cbShop->findData(QVariant::fromValue(chosen));
    cbShop->setCurrentIndex(at >= 0 ? at : 0);
    shopsOf_ = key;
}

bool TfmLogin::eventFilter(QObject* watched, QEvent* event) {
    // the clerk goes to the shop list (by Tab or by the mouse): it offers his shops
    if (watched == cbShop && (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress)) LoadShops();
    // The event is passed on, so the combo box still takes the focus or opens its list, after
    // LoadShops has run.
    return QDialog::eventFilter(watched, event);
}

void TfmLogin::RefreshAccountSets() {
    // Read before the list is cleared. While the list is empty, as on the first call or after a
    // failed one, the account set from the initial request is the one to look for.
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
        // The attempt returns no value for success and the reason as text for a refusal. The wait
        // cursor ends with this block, before the result is shown.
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
