#include "kv/client/Sms.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/Permit.hpp"
#include "kv/client/ServiceProxy.hpp"

#include "zembra/data/stream.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::client {

namespace zd = zembra::data;

namespace {

zd::Dataset ReadSmsDataset(const char* name, std::int32_t maxRecords) {
    ::kvLibrary::TableRequestInfo request;
    request.MaxRecords = maxRecords;
    auto sets = zd::readDatasets(ServiceProxy().GetSMSService().GetData(::kvLibrary::StringArray{name}, ::kvLibrary::TableRequestInfoArray{request}));
    if (sets.empty()) throw std::runtime_error(std::string("读取短信数据失败：") + name);
    return std::move(sets.front());
}

} // namespace

bool CanSendSMS() {
    const TkvUserPermit& permit = UserPermit();
    return permit.IsAdministrator() || permit.UserOption(QStringLiteral("允许发送短信"), QStringLiteral("1")).trimmed() == u"1";
}

std::optional<TkvSmsRecipient> SmsRecipient(TkvSmsKind kind, std::int64_t id) {
    // the recipient lists give each one's number to send to as PHONE
    zd::Dataset people = ReadSmsDataset(kind == TkvSmsKind::Partner ? "PARTNER" : "EMPLOYEES", -1);
    if (!people.locate("ID_", zd::Value(id)) || people.isNull("PHONE")) return std::nullopt;
    TkvSmsRecipient r{QString::fromStdString(people.value("PHONE").asString()).trimmed(),
                      people.isNull("NAME_") ? QString() : QString::fromStdString(people.value("NAME_").asString()).trimmed()};
    if (r.phone.isEmpty()) return std::nullopt;
    return r;
}

void SendSMS(const QStringList& phones, const QString& content) {
    zd::Dataset log = ReadSmsDataset("SMSLOG", 0);
    log.append();
    log.setValue("ID_", zd::Value(Framework().GetId()));
    log.setValue("PHONENO", zd::Value(phones.join(QLatin1Char(',')).toStdString()));
    log.setValue("CONTENT", zd::Value(content.toStdString()));
    log.post();
    zd::Delta delta = zd::makeDelta(log);
    delta.name = "SMSLOG";
    const auto answer = ServiceProxy().GetSMSService().UpdateData(zd::writeDeltas(std::span<const zd::Delta>(&delta, 1)));
    for (const auto& r : zd::readDeltas(answer))
        for (const auto& c : r.changes)
            if (c.status == zd::ChangeStatus::Failed) throw std::runtime_error(c.message);
}

TfmSendSMS::TfmSendSMS(std::vector<TkvSmsRecipient> recipients, QWidget* parent) : QDialog(parent), recipients_(std::move(recipients)) {
    setObjectName(QStringLiteral("TfmSendSMS"));
    setWindowTitle(QStringLiteral("发送短信"));
    auto* layout = new QVBoxLayout(this);
    QStringList names;
    for (const auto& r : recipients_) names << (r.name.isEmpty() ? r.phone : QStringLiteral("%1 <%2>").arg(r.name, r.phone));
    lbRecipients = new QLabel(QStringLiteral("接收者：") + names.join(QStringLiteral("，")));
    lbRecipients->setWordWrap(true);
    layout->addWidget(lbRecipients);
    layout->addWidget(new QLabel(QStringLiteral("短信内容：")));
    edContent = new QPlainTextEdit;
    edContent->setObjectName(QStringLiteral("edContent"));
    layout->addWidget(edContent, 1);
    lbCount = new QLabel;
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lbCount);
    buttons->addStretch();
    btnSend = new QPushButton(QStringLiteral("发送"));
    btnSend->setObjectName(QStringLiteral("btnSend"));
    auto* cancel = new QPushButton(QStringLiteral("取消"));
    buttons->addWidget(btnSend);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    const auto count = [this] { lbCount->setText(QStringLiteral("已输入%1个字").arg(edContent->toPlainText().size())); };
    count();
    connect(edContent, &QPlainTextEdit::textChanged, this, count);
    connect(btnSend, &QPushButton::clicked, this, [this] { Send(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(420, 260);
}

bool TfmSendSMS::Send() {
    if (edContent->toPlainText().trimmed().isEmpty()) {
        ShowTip(QStringLiteral("短信内容不能为空！"));
        edContent->setFocus();
        return false;
    }
    QStringList phones;
    for (const auto& r : recipients_) phones << r.phone;
    try {
        SendSMS(phones, edContent->toPlainText());
    } catch (const std::exception& e) {
        ShowError(GetErrorMessage(e));
        return false;
    }
    ShowInformation(QStringLiteral("短信已发送。"), QStringLiteral("提示"));
    accept();
    return true;
}

bool SendSMSTo(TkvSmsKind kind, std::int64_t id, QWidget* parent) {
    std::optional<TkvSmsRecipient> recipient;
    try {
        recipient = SmsRecipient(kind, id);
    } catch (const std::exception& e) {
        ShowError(GetErrorMessage(e));
        return false;
    }
    if (!recipient) {
        ShowTip(kind == TkvSmsKind::Partner ? QStringLiteral("该往来单位没有手机号码！") : QStringLiteral("该职员没有手机号码！"));
        return false;
    }
    TfmSendSMS dialog({*recipient}, parent);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace kv::client
