/*
 * Collects one text and a list of phone numbers, then hands both to the SMS service as a single
 * appended SMSLOG row. The table widget itself holds the recipients: the constructor fills it, the
 * Delete key takes rows out, and both the counter label and the sending code read what is left in
 * it. Sending validates first, then fetches the log table, appends to it and applies the delta.
 * The free function at the end looks up one recipient and runs the dialog modally for it.
 */
#include "fuSendSMS.hpp"

#include "kv/client/BaseInfo.hpp"
#include "kv/client/Deltas.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/ServiceProxy.hpp"

#include "kvLibrary.hpp"
#include "zembra/data/stream.hpp"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

namespace kv::baseforms {

using namespace kv::client;
namespace zd = zembra::data;

TfmSendSMS::TfmSendSMS(const QList<QPair<QString, QString>>& recipients, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmSendSMS"));
    setWindowTitle(QStringLiteral("发送短信"));
    auto* layout = new QVBoxLayout(this);
    lvRecipients = new QTableWidget(static_cast<int>(recipients.size()), 2, this);
    lvRecipients->setObjectName(QStringLiteral("lvRecipients"));
    lvRecipients->setHorizontalHeaderLabels({QStringLiteral("手机号码"), QStringLiteral("姓名")});
    lvRecipients->horizontalHeader()->setStretchLastSection(true);
    lvRecipients->verticalHeader()->hide();
    lvRecipients->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvRecipients->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int r = 0; r < recipients.size(); ++r) {
        lvRecipients->setItem(r, 0, new QTableWidgetItem(recipients[r].first));
        lvRecipients->setItem(r, 1, new QTableWidgetItem(recipients[r].second));
    }
    lvRecipients->setColumnWidth(0, 140);
    layout->addWidget(new QLabel(QStringLiteral("接收人（选中后按 Delete 键可移除）："), this));
    layout->addWidget(lvRecipients, 1);
    layout->addWidget(new QLabel(QStringLiteral("短信内容："), this));
    edContent = new QPlainTextEdit(this);
    edContent->setObjectName(QStringLiteral("edContent"));
    layout->addWidget(edContent, 1);
    auto* bar = new QHBoxLayout;
    lblCount = new QLabel(this);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    btnSend = new QPushButton(QStringLiteral("发送"), this);
    btnSend->setObjectName(QStringLiteral("btnSend"));
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    bar->addWidget(lblCount, 1);
    bar->addWidget(btnSend);
    bar->addWidget(btnCancel);
    layout->addLayout(bar);
    resize(460, 420);

    connect(edContent, &QPlainTextEdit::textChanged, this, [this] { ShowCount(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The dialog closes on a successful Send; after a refusal or an error it stays open with the
    // text and the recipients intact for another try.
    connect(btnSend, &QPushButton::clicked, this, [this] {
        if (Send()) accept();
    });
    auto* remove = new QAction(this);
    remove->setShortcut(QKeySequence::Delete);
    // The shortcut is bound to the table's own focus. With a wider context, Delete pressed while
    // typing the message would remove a recipient instead of a character.
    remove->setShortcutContext(Qt::WidgetShortcut);
    lvRecipients->addAction(remove);
    connect(remove, &QAction::triggered, this, [this] {
        const int row = lvRecipients->currentRow();
        // currentRow is -1 when no cell is current, for example once the list is empty, so the key
        // then changes nothing.
        if (row >= 0) lvRecipients->removeRow(row);
        ShowCount();
    });
    ShowCount();
}

QStringList TfmSendSMS::Numbers() const {
    QStringList numbers;
    for (int r = 0; r < lvRecipients->rowCount(); ++r) numbers << lvRecipients->item(r, 0)->text();
    return numbers;
}

// Counts the raw text, while Send measures it trimmed: 400 characters followed by a line break
// show as 401 here and still pass the check there.
void TfmSendSMS::ShowCount() {
    lblCount->setText(QStringLiteral("接收人 %1 个，已输入 %2 字（最多 %3 字）")
                          .arg(lvRecipients->rowCount())
                          .arg(edContent->toPlainText().size())
                          .arg(kMaxSmsLength));
}

// The checks run from recipients to text to length, and the first that fails shows its tip before
// the service is contacted. The trimmed text is what gets measured and stored, so a message of
// blanks counts as empty.
bool TfmSendSMS::Send() {
    const QString content = edContent->toPlainText().trimmed();
    const QStringList numbers = Numbers();
    const auto refuse = [](const QString& text) {
        ShowTip(text);
        return false;
    };
    if (numbers.isEmpty()) return refuse(QStringLiteral("请至少保留一个接收人！"));
    if (content.isEmpty()) return refuse(QStringLiteral("请输入短信内容！"));
    if (content.size() > kMaxSmsLength) return refuse(QStringLiteral("短信内容不能超过%1个字！").arg(kMaxSmsLength));
    if (!RunCommand([&] {
        TkvWaitCursor wait;
        auto& service = ServiceProxy().GetSMSService();
        ::kvLibrary::TableRequestInfoArray info(1);
        info[0].MaxRecords = 0;
        auto sets = zd::readDatasets(service.GetData(::kvLibrary::StringArray{"SMSLOG"}, info));
        // The row needs the log's own table to be appended to, so a reply without one has to end
        // the command here; thrown inside RunCommand, it makes Send return false.
        if (sets.empty()) throw std::runtime_error("短信服务没有返回短信记录表！");
        auto& log = sets[0];
        log.append();
        log.setValue("ID_", zd::Value(Framework().GetId()));
        // All recipients share this one row: numbers A and B are stored as "A,B", in the order of
        // the list.
        log.setValue("PHONENO", zd::Value(numbers.join(QLatin1Char(',')).toStdString()));
        log.setValue("CONTENT", zd::Value(content.toStdString()));
        log.post();
        ApplyDelta(service, zd::makeDelta(log));
    })) return false;
    ShowInformation(QStringLiteral("短信已发送。"), QStringLiteral("发送短信"));
    return true;
}

// A negative id ends the call without a message. A failed lookup and a lookup that finds no number
// are kept apart: the first leaves through RunCommand, the second gets the tip worded for a
// partner or an employee.
bool SendSMSTo(TkvSmsKind kind, std::int64_t id, QWidget* parent) {
    if (id < 0) return false;
    std::optional<TkvSmsRecipient> recipient;
    if (!RunCommand([&] {
        recipient = SmsRecipient(kind, id);
    })) return false;
    if (!recipient) {
        ShowTip(kind == TkvSmsKind::Partner ? QStringLiteral("该往来单位没有手机号码！") : QStringLiteral("该职员没有手机号码！"));
        return false;
    }
    TfmSendSMS dialog({{recipient->phone, recipient->name}}, parent);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace kv::baseforms
