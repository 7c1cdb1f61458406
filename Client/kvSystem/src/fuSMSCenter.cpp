/*
 * Sends text messages to a list of recipients, shows the log of sent ones, edits the SMS account
 * and displays a help page. Recipients come from the picker's server search or from an imported
 * sheet and end up in `list_`, which the grid only mirrors: a change is made to `list_` first and
 * ShowList then redraws the rows, except for a tick, which goes from the cell back into `list_`.
 * Sending turns the ticked entries into "number=name" lines, strips them to distinct numbers and
 * posts one SMSLOG row to the SMS service, which does the delivery. RegisterSMSScreens makes both
 * screens known to the framework.
 */
#include "fuSMSCenter.hpp"

#include "DataModules.hpp"
#include "ScreenHelpers.hpp"
#include "SheetReader.hpp"
#include "hckvSystemController.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/Permit.hpp"

#include "zembra/data/stream.hpp"

#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <set>

namespace kv::sysmodule {

using namespace kv::client;
namespace zd = zembra::data;
namespace rm = zembra::remoting;

namespace {

// Indexed by a recipient's ObjectType. The first three stand in the same order as the picker's
// kinds, and 3 is what ImportFile gives to numbers read from a sheet, so a change of order here
// must be made in those places too.
const char* const kTypeNames[] = {"往来单位", "职员", "会员", "其他"};
constexpr int kIdRole = kRecordIdRole;

TkvRemoteService& SmsRemote() { return SystemGlobals().dmServices->GetServiceByName(QStringLiteral("kvSMSService")); }

// An optional "+", one digit, then at least four more digits, spaces or hyphens: "12345" passes,
// while "1234" and a heading such as "电话" do not. The whole cell has to match, so a number with
// text beside it is refused.
bool LooksLikePhone(const QString& text) {
    static const QRegularExpression phone(QStringLiteral("^\\+?[0-9][0-9 \\-]{4,}$"));
    return phone.match(text.trimmed()).hasMatch();
}

} // namespace

// Gives one line per number, not per recipient: a ticked entry named A with "111；222" yields
// "111=A" and "222=A". Unticked entries and entries without a number yield nothing, so the result
// can be empty although the list is not. A number shared by two recipients appears twice here;
// Send removes the repeat.
QStringList SMSRecipientLines(const std::vector<TkvSMSRecipient>& list) {
    QStringList lines;
    // Full-width commas and both kinds of semicolon become a plain comma, so that a single split
    // handles however the numbers were typed.
    static const QRegularExpression separators(QStringLiteral("[，；;]"));
    for (const auto& r : list) {
        if (!r.Selected) continue;
        QString numbers = r.PhoneNo;
        numbers.replace(separators, QStringLiteral(","));
        for (const QString& n : numbers.split(QLatin1Char(','), Qt::SkipEmptyParts))
            if (!n.trimmed().isEmpty()) lines << n.trimmed() + QLatin1Char('=') + r.Name;
    }
    return lines;
}

// Finds the number column by content, since a sheet's layout is not known. For the rows
// {"姓名","电话"} and {"A","13800"}, column 0 has no match and column 1 matches in the second row; the
// first row is then skipped as a heading and the result is ("13800", "A").
std::vector<std::pair<QString, QString>> ImportedNumbers(const std::vector<QStringList>& rows) {
    int numberColumn = -1, width = 0;
    // Rows may differ in length, so the search runs to the widest one and each access below checks
    // the row's own size.
    for (const auto& row : rows) width = std::max(width, static_cast<int>(row.size()));
    for (int c = 0; c < width && numberColumn < 0; ++c)
        for (const auto& row : rows)
            if (c < row.size() && LooksLikePhone(row[c])) {
                // The break leaves only the inner loop; the outer one stops because numberColumn
                // is no longer negative. The leftmost column with a match therefore wins.
                numberColumn = c;
                break;
            }
    std::vector<std::pair<QString, QString>> out;
    if (numberColumn < 0) return out;
    for (const auto& row : rows) {
        if (numberColumn >= row.size() || !LooksLikePhone(row[numberColumn])) continue;  // a heading or an empty line
        // The name is the first non-blank cell outside the number column, and stays empty when the
        // row holds nothing but the number.
        QString name;
        for (int c = 0; c < row.size() && name.isEmpty(); ++c)
            if (c != numberColumn && !row[c].trimmed().isEmpty()) name = row[c].trimmed();
        out.emplace_back(row[numberColumn].trimmed(), name);
    }
    return out;
}

// --- picker -----------------------------------------------------------------------------------------------

TfmSMSRecipientPicker::TfmSMSRecipientPicker(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("选择短信接收者"));
    resize(520, 420);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    cbKind = new QComboBox(this);
    // The second argument is the kind's name as Search sends it to the service. The position of
    // each entry matters as well, because Chosen takes the object type from the index.
    cbKind->addItem(QStringLiteral("往来单位"), QStringLiteral("Partner"));
    cbKind->addItem(QStringLiteral("职员"), QStringLiteral("Employee"));
    cbKind->addItem(QStringLiteral("会员"), QStringLiteral("VIP"));
    edSearch = new QLineEdit(this);
    edSearch->setPlaceholderText(QStringLiteral("名称、拼音或编码"));
    auto* search = new QPushButton(QStringLiteral("查询"), this);
    top->addWidget(cbKind);
    top->addWidget(edSearch, 1);
    top->addWidget(search);
    layout->addLayout(top);
    grdObjects = NewGrid(this, {QStringLiteral("选中"), QStringLiteral("名称"), QStringLiteral("电话号码")});
    grdObjects->setColumnWidth(0, 50);
    grdObjects->setColumnWidth(1, 220);
    layout->addWidget(grdObjects);
    auto* buttons = new QHBoxLayout;
    btnOk = new QPushButton(QStringLiteral("确 定"), this);
    auto* cancel = new QPushButton(QStringLiteral("取 消"), this);
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(search, &QPushButton::clicked, this, &TfmSMSRecipientPicker::Search);
    connect(edSearch, &QLineEdit::returnPressed, this, &TfmSMSRecipientPicker::Search);
    // Connected after the kinds were added, so filling the box does not start a search on a
    // half-built dialog. The first search is left to whoever opens the picker.
    connect(cbKind, &QComboBox::currentIndexChanged, this, &TfmSMSRecipientPicker::Search);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Replaces the grid with the service's matches for the chosen kind and text. Ticks do not survive
// a new search, since Chosen reads just the rows on show; recipients from two searches have to be
// added in two rounds.
void TfmSMSRecipientPicker::Search() {
    TkvWaitCursor wait;
    const auto stream = SmsRemote().As<::kvLibrary::IkvSMSService>().GetSelectDataByName(cbKind->currentData().toString().toStdString(),
                                                                                            edSearch->text().trimmed().toStdString());
    auto sets = zd::readDatasets(stream);
    // Cleared before the test for an empty answer, so that no rows of the previous search stay
    // behind when nothing comes back.
    grdObjects->setRowCount(0);
    if (sets.empty()) return;
    auto& d = sets.front();
    int row = 0;
    for (d.first(); !d.eof(); d.next(), ++row) {
        grdObjects->insertRow(row);
        auto* check = new QTableWidgetItem;
        // Without the editable flag the cell can be ticked but not typed into.
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        check->setCheckState(Qt::Unchecked);
        // The object's id travels on the tick cell, which is where Chosen looks for it.
        check->setData(kIdRole, QVariant::fromValue<qlonglong>(d.value("ID_").asInt64()));
        grdObjects->setItem(row, 0, check);
        grdObjects->setItem(row, 1, ReadOnlyItem(FieldText(d, "NAME_")));
        grdObjects->setItem(row, 2, ReadOnlyItem(FieldText(d, "PHONE")));
    }
}

// Collects the ticked rows from the grid itself. Every row must have its three cells, as Search
// sets them, because they are read without a null check.
std::vector<TkvSMSRecipient> TfmSMSRecipientPicker::Chosen() const {
    static const int kTypes[] = {0, 1, 2};
    std::vector<TkvSMSRecipient> out;
    for (int r = 0; r < grdObjects->rowCount(); ++r) {
        if (grdObjects->item(r, 0)->checkState() != Qt::Checked) continue;
        TkvSMSRecipient one;
        one.ObjectId = grdObjects->item(r, 0)->data(kIdRole).toLongLong();
        one.Name = grdObjects->item(r, 1)->text();
        one.PhoneNo = grdObjects->item(r, 2)->text();
        // All rows get the type of the kind now selected, which works because a change of kind
        // runs Search again. The clamp turns an index of -1 (nothing selected) into 0.
        one.ObjectType = kTypes[std::clamp(cbKind->currentIndex(), 0, 2)];
        out.push_back(one);
    }
    return out;
}

// Only asks for the text: after it is accepted the caller reads edContent and does the sending.
// The number of recipients is passed in for display.
TfmSMSSend::TfmSMSSend(int recipients, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("发送短信"));
    resize(420, 260);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("接收号码：%1个").arg(recipients), this));
    layout->addWidget(new QLabel(QStringLiteral("短信内容："), this));
    edContent = new QPlainTextEdit(this);
    layout->addWidget(edContent);
    auto* buttons = new QHBoxLayout;
    btnSend = new QPushButton(QStringLiteral("发 送"), this);
    auto* cancel = new QPushButton(QStringLiteral("取 消"), this);
    buttons->addStretch();
    buttons->addWidget(btnSend);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(btnSend, &QPushButton::clicked, this, [this] {
        // Text of blanks alone counts as empty and keeps the dialog open. The trimming is for this
        // test; the caller gets the text as typed.
        if (edContent->toPlainText().trimmed().isEmpty()) return ShowTip(QStringLiteral("请输入短信内容！"));
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// --- settings -------------------------------------------------------------------------------------------

TfmSMSSetup::TfmSMSSetup(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("短信设置"));
    setMinimumWidth(380);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    edUser = new QLineEdit(this);
    edPassword = new QLineEdit(this);
    edPassword->setEchoMode(QLineEdit::Password);
    edSignature = new QLineEdit(this);
    lbServer = new QLabel(this);
    form->addRow(QStringLiteral("短信账号："), edUser);
    form->addRow(QStringLiteral("密码："), edPassword);
    form->addRow(QStringLiteral("短信签名："), edSignature);
    form->addRow(QStringLiteral("短信网关："), lbServer);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("保 存"), this);
    auto* cancel = new QPushButton(QStringLiteral("取 消"), this);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] {
        if (Save()) accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Must succeed before Save is used: the fields start empty, and Save would write them back as they
// are.
bool TfmSMSSetup::Load() {
    return RunCommand([this] {
        std::string user, password, signature, server;
        ServiceProxy().GetKvService().GetSMSLoginInfo(user, password, signature, server);
        edUser->setText(QString::fromStdString(user));
        edPassword->setText(QString::fromStdString(password));  // the server's mask, never the password
        edSignature->setText(QString::fromStdString(signature));
        lbServer->setText(QString::fromStdString(server));
    });
}

bool TfmSMSSetup::Save() {
    return RunCommand([this] {
        // The password goes untrimmed, as blanks may belong to it. If the field was not touched,
        // what is sent back is the mask that Load put there.
        ServiceProxy().GetKvService().SaveSMSLoginInfo(edUser->text().trimmed().toStdString(), edPassword->text().toStdString(),
                                                       edSignature->text().trimmed().toStdString());
    });
}

// The dialog is shown only after the current settings were read, so a failed read cannot lead to
// blank fields being saved over them.
void ShowSMSSetup(QWidget* parent) {
    TfmSMSSetup dialog(parent);
    if (dialog.Load()) dialog.exec();
}

// --- the centre ---------------------------------------------------------------------------------------------

TfmSMSCenter::TfmSMSCenter(TkvActionHandler* action, QWidget* parent) : TkvActionForm(action, QStringLiteral("fmSMSCenter"), parent) {
    auto* body = new QWidget(this);
    layout()->addWidget(body);
    auto* row = new QHBoxLayout(body);
    auto* nav = new QVBoxLayout;
    auto* group = new QLabel(QStringLiteral("短信功能"), body);
    group->setStyleSheet(QStringLiteral("font-weight: bold"));
    // FunctionChosen switches on the row number, so these captions and its cases must keep the
    // same order.
    nbFunctions = new QListWidget(body);
    nbFunctions->addItems({QStringLiteral("发送短信"), QStringLiteral("短信设置"), QStringLiteral("定时发送"), QStringLiteral("短信日志")});
    nbFunctions->setFixedWidth(140);
    nav->addWidget(group);
    nav->addWidget(nbFunctions);
    row->addLayout(nav);
    // Pages are addressed by the order they are added in: 0 is the send page, 1 the log.
    pages = new QStackedWidget(body);
    row->addWidget(pages, 1);

    auto* sendPage = new QWidget(pages);
    auto* sendLayout = new QVBoxLayout(sendPage);
    auto* buttons = new QHBoxLayout;
    btnAdd = new QPushButton(QStringLiteral("添加接收者"), sendPage);
    btnSelectAll = new QPushButton(QStringLiteral("全部选中"), sendPage);
    btnUnselect = new QPushButton(QStringLiteral("取消选中"), sendPage);
    btnSend = new QPushButton(QStringLiteral("发送短信"), sendPage);
    btnImport = new QPushButton(QStringLiteral("从电子表格导入"), sendPage);
    for (auto* b : {btnAdd, btnSelectAll, btnUnselect, btnSend, btnImport}) buttons->addWidget(b);
    buttons->addStretch();
    sendLayout->addLayout(buttons);
    grdList = NewGrid(sendPage, {QStringLiteral("选中"), QStringLiteral("发送名称"), QStringLiteral("对象类别"), QStringLiteral("电话号码")});
    grdList->setObjectName(QStringLiteral("grdList"));
    grdList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grdList->setColumnWidth(0, 50);
    grdList->setColumnWidth(1, 220);
    grdList->setColumnWidth(2, 90);
    grdList->setContextMenuPolicy(Qt::CustomContextMenu);
    // Lets eventFilter see the Enter key before the grid handles it.
    grdList->installEventFilter(this);
    sendLayout->addWidget(grdList);
    lbCount = new QLabel(QStringLiteral("共有0条记录"), sendPage);
    sendLayout->addWidget(lbCount);
    pages->addWidget(sendPage);

    auto* logPage = new QWidget(pages);
    auto* logLayout = new QVBoxLayout(logPage);
    auto* filters = new QHBoxLayout;
    // The log's range starts as the first of the current month up to today.
    edStart = new QDateEdit(QDate(QDate::currentDate().year(), QDate::currentDate().month(), 1), logPage);
    edEnd = new QDateEdit(QDate::currentDate(), logPage);
    for (auto* e : {edStart, edEnd}) {
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        e->setCalendarPopup(true);
        // the whole date beside the popup's button
        e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) + 40);
    }
    cbOperator = new QComboBox(logPage);
    cbOperator->setMinimumWidth(120);
    // The empty first entry stands for no chosen sender; QueryLog passes its -1 on as the operator
    // id.
    cbOperator->addItem(QString(), QVariant::fromValue<qlonglong>(-1));
    edContent = new QLineEdit(logPage);
    btnQuery = new QPushButton(QStringLiteral("查询"), logPage);
    // the labels as wide as their texts; the content filter takes the room left
    const auto label = [&](const char* text) {
        auto* l = new QLabel(QString::fromUtf8(text), logPage);
        l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        filters->addWidget(l);
    };
    label("开始日期：");
    filters->addWidget(edStart);
    label("结束日期：");
    filters->addWidget(edEnd);
    label("发送者：");
    filters->addWidget(cbOperator);
    label("内容：");
    filters->addWidget(edContent, 1);
    filters->addWidget(btnQuery);
    logLayout->addLayout(filters);
    grdLog = NewGrid(logPage, {QStringLiteral("发送时间"), QStringLiteral("发送者"), QStringLiteral("接收号码"), QStringLiteral("短信条数"),
                               QStringLiteral("短信内容")});
    grdLog->setColumnWidth(0, 150);
    grdLog->setColumnWidth(2, 200);
    logLayout->addWidget(grdLog);
    pages->addWidget(logPage);

    auto* menu = new QMenu(grdList);
    const auto item = [&](const QString& caption, std::function<void()> run) {
        connect(menu->addAction(caption), &QAction::triggered, this, std::move(run));
    };
    // Goes through the button instead of calling the code directly. QAbstractButton::click does
    // nothing on a disabled button, so the menu's send entry obeys the same conditions that
    // UpdateActions sets for btnSend.
    item(QStringLiteral("添加接收者"), [this] { btnAdd->click(); });
    item(QStringLiteral("发送短信"), [this] { btnSend->click(); });
    item(QStringLiteral("全部选中"), [this] { SelectAll(true); });
    item(QStringLiteral("取消选中"), [this] { SelectAll(false); });
    item(QStringLiteral("删除"), [this] { DeleteSelected(); });
    item(QStringLiteral("全部删除"), [this] { DeleteAll(); });
    item(QStringLiteral("短信设置"), [this] { ShowSMSSetup(this); });
    // The position arrives in the viewport's coordinates, below the header, hence the mapping
    // through the viewport and not the grid.
    connect(grdList, &QWidget::customContextMenuRequested, this, [this, menu](const QPoint& at) { menu->popup(grdList->viewport()->mapToGlobal(at)); });

    connect(btnAdd, &QPushButton::clicked, this, [this] {
        TfmSMSRecipientPicker picker(this);
        // Run before exec so that the picker opens with rows already in it.
        picker.Search();
        if (picker.exec() == QDialog::Accepted) AddRecipients(picker.Chosen());
    });
    connect(btnImport, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("导入短信发送对象文件"), QString(),
                                                          QStringLiteral("电子表格文件(*.xls *.xlsx);;逗号分隔的文本文件(*.txt)"));
        if (!file.isEmpty()) ImportFile(file);
    });
    connect(btnSelectAll, &QPushButton::clicked, this, [this] { SelectAll(true); });
    connect(btnUnselect, &QPushButton::clicked, this, [this] { SelectAll(false); });
    connect(btnSend, &QPushButton::clicked, this, [this] {
        // Counts numbers, not ticks: zero also covers ticked recipients that have no phone number.
        const int count = static_cast<int>(SMSRecipientLines(list_).size());
        if (count == 0) return ShowTip(QStringLiteral("请先选中短信接收者！"));
        TfmSMSSend dialog(count, this);
        if (dialog.exec() == QDialog::Accepted) Send(dialog.edContent->toPlainText());
    });
    connect(btnQuery, &QPushButton::clicked, this, &TfmSMSCenter::QueryLog);
    // itemClicked, not a change of the current row: a second click on the settings entry opens the
    // dialog again although the row is already current.
    connect(nbFunctions, &QListWidget::itemClicked, this, [this](QListWidgetItem* it) { FunctionChosen(nbFunctions->row(it)); });
    // Carries a user's tick back into `list_`. The signal also fires while ShowList sets cells,
    // and filling_ keeps those from being taken for ticks. It relies on grid row r showing
    // list_[r].
    connect(grdList, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* cell) {
        if (filling_ || cell->column() != 0) return;
        const auto at = static_cast<std::size_t>(cell->row());
        if (at < list_.size()) list_[at].Selected = cell->checkState() == Qt::Checked;
    });

    // The employees for the log's sender choice.
    if (auto* employees = SystemGlobals().dmLookup ? SystemGlobals().dmLookup->GetTableByName(QStringLiteral("tbl_EMPLOYEES")) : nullptr;
        employees && employees->Active()) {
        auto& d = employees->Data();
        for (d.first(); !d.eof(); d.next())
            cbOperator->addItem(FieldText(d, "NAME_"), QVariant::fromValue<qlonglong>(d.value("ID_").asInt64()));
    }
    nbFunctions->setCurrentRow(0);
}

// Each selected row is flipped on its own, so a selection of one ticked and one unticked row ends
// up unticked and ticked. Rows are gathered in a set so that none is flipped twice. Returning true
// keeps the key from the grid's own handling.
bool TfmSMSCenter::eventFilter(QObject* watched, QEvent* event) {
    // Enter in the list ticks or unticks every selected row.
    if (watched == grdList && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            std::set<int> rows;
            for (const auto& range : grdList->selectedRanges())
                for (int r = range.topRow(); r <= range.bottomRow(); ++r) rows.insert(r);
            for (int r : rows)
                if (r < static_cast<int>(list_.size())) list_[static_cast<std::size_t>(r)].Selected = !list_[static_cast<std::size_t>(r)].Selected;
            ShowList();
            return true;
        }
    }
    return TkvActionForm::eventFilter(watched, event);
}

// The settings and the timed sending leave the page on show as it is; a row outside 0 to 3 does
// nothing.
void TfmSMSCenter::FunctionChosen(int item) {
    switch (item) {
    case 0: pages->setCurrentIndex(0); break;
    case 1: ShowSMSSetup(this); break;
    case 2: ShowTip(QStringLiteral("此功能暂时未实现！")); break;
    case 3: pages->setCurrentIndex(1); break;
    default: break;
    }
}

// The order of the tests matters: without an initialized framework the answer is yes before
// UserPermit is asked. Administrators always may; for others the option has to read "1" once
// trimmed.
bool TfmSMSCenter::MaySend() const {
    if (!TkvFramework::Initialized() || UserPermit().IsAdministrator()) return true;
    return UserPermit().UserOption(QStringLiteral("允许发送短信"), QStringLiteral("1")).trimmed() == QLatin1String("1");
}

// Depends on whether the list has rows, not on ticks; the case of no ticked number is answered by
// the send button's handler.
void TfmSMSCenter::UpdateActions() {
    TkvActionForm::UpdateActions();
    const bool rows = !list_.empty();
    btnSelectAll->setEnabled(rows);
    btnUnselect->setEnabled(rows);
    btnSend->setEnabled(rows && MaySend());
}

// Rebuilds the grid from `list_` and has to be called after every change to it, or row numbers and
// list positions drift apart. setItem deletes the cell it replaces, so the old items need no
// cleanup.
void TfmSMSCenter::ShowList() {
    filling_ = true;
    grdList->setRowCount(static_cast<int>(list_.size()));
    for (int r = 0; r < static_cast<int>(list_.size()); ++r) {
        const auto& one = list_[static_cast<std::size_t>(r)];
        auto* check = new QTableWidgetItem;
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        check->setCheckState(one.Selected ? Qt::Checked : Qt::Unchecked);
        grdList->setItem(r, 0, check);
        grdList->setItem(r, 1, ReadOnlyItem(one.Name));
        // The clamp keeps the array access in range whatever type an entry carries: -1 is shown as
        // the first name, 7 as the last.
        grdList->setItem(r, 2, ReadOnlyItem(QString::fromUtf8(kTypeNames[std::clamp(one.ObjectType, 0, 3)])));
        grdList->setItem(r, 3, ReadOnlyItem(one.PhoneNo));
    }
    lbCount->setText(QStringLiteral("共有%1条记录").arg(list_.size()));
    filling_ = false;
    // The list may just have become empty or gained its first row, which switches the buttons.
    UpdateActions();
}

// An entry is a duplicate only if both id and type agree: id 5 as 往来单位 and id 5 as 职员 are two
// recipients. Entries without an id never count as duplicates. One that is already listed is left
// alone, so an unticked entry stays unticked; new ones are added ticked.
void TfmSMSCenter::AddRecipients(const std::vector<TkvSMSRecipient>& chosen) {
    for (const auto& one : chosen) {
        const bool listed = std::any_of(list_.begin(), list_.end(), [&](const TkvSMSRecipient& r) {
            return r.ObjectId && one.ObjectId && *r.ObjectId == *one.ObjectId && r.ObjectType == one.ObjectType;
        });
        if (listed) continue;
        list_.push_back(one);
        list_.back().Selected = true;
    }
    ShowList();
}

// A sheet that cannot be read gives a tip and leaves the list unchanged. With no ids to go by,
// duplicates are told by the number's text, so "138 0000" and "1380000" count as different.
void TfmSMSCenter::ImportFile(const QString& fileName) {
    std::vector<std::pair<QString, QString>> numbers;
    try {
        numbers = ImportedNumbers(ReadSheet(fileName));
    } catch (const std::exception& e) {
        return ShowTip(QString::fromUtf8(e.what()));
    }
    std::set<QString> listed;
    // An entry's whole phone text is compared, so one that holds several numbers does not match
    // any of them singly.
    for (const auto& r : list_) listed.insert(r.PhoneNo.trimmed());
    for (const auto& [number, name] : numbers) {
        // insert reports false for a number already present, which covers both the existing list
        // and repeats inside the sheet.
        if (!listed.insert(number).second) continue;
        TkvSMSRecipient one;
        one.Name = name;
        one.PhoneNo = number;
        // 3 is "其他" in kTypeNames: the number belongs to no known object, and ObjectId is left
        // unset.
        one.ObjectType = 3;
        list_.push_back(one);
    }
    ShowList();
}

void TfmSMSCenter::SelectAll(bool on) {
    for (auto& r : list_) r.Selected = on;
    ShowList();
}

// Works on the highlighted rows, not on the ticked ones.
void TfmSMSCenter::DeleteSelected() {
    std::set<int> rows;
    for (const auto& range : grdList->selectedRanges())
        for (int r = range.topRow(); r <= range.bottomRow(); ++r) rows.insert(r);
    if (rows.empty()) return;
    if (!Ask(QStringLiteral("确认删除选中的记录吗？"))) return;
    // By position in the list: imported numbers have no id to find them by.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (*it < static_cast<int>(list_.size())) list_.erase(list_.begin() + *it);
    ShowList();
}

void TfmSMSCenter::DeleteAll() {
    // An empty list returns before the question is asked.
    if (list_.empty() || !Ask(QStringLiteral("确认删除列表中的所有记录吗？"))) return;
    list_.clear();
    ShowList();
}

// Returns false if no ticked entry has a number or if the exchange with the service fails, true
// once the log row was accepted. The list and its ticks are kept either way, so a failed message
// can be sent again.
bool TfmSMSCenter::Send(const QString& content) {
    const QStringList lines = SMSRecipientLines(list_);
    if (lines.isEmpty()) return false;
    QStringList numbers;
    for (const QString& line : lines) {
        // Takes the part before the first "=", so a name that itself contains "=" does no harm.
        const QString number = line.section(QLatin1Char('='), 0, 0);
        // Two recipients sharing a number would otherwise get the message twice.
        if (!numbers.contains(number)) numbers << number;
    }
    const int current = grdList->currentRow();
    try {
        TkvWaitCursor wait;
        // One log row carries the message and its numbers; the server sends it and stores the count.
        auto& service = SmsRemote().As<::kvLibrary::IDataAbstractService>();
        ::kvLibrary::TableRequestInfo empty;
        // No existing log rows are wanted, just a dataset with the table's fields to append the
        // new one to.
        empty.MaxRecords = 0;
        auto sets = zd::readDatasets(service.GetData(::kvLibrary::StringArray{"SMSLOG"}, ::kvLibrary::TableRequestInfoArray{empty}));
        // Caught below like a failure of the call, so the user sees it as the reason why sending
        // failed.
        if (sets.empty()) throw std::runtime_error("服务器的应答中没有数据表 SMSLOG");
        zd::Dataset& row = sets.front();
        row.append();
        row.setValue("ID_", zd::Value(Framework().GetId()));
        row.setValue("PHONENO", zd::Value(numbers.join(QLatin1Char(',')).toStdString()));
        row.setValue("CONTENT", zd::Value(content.toStdString()));
        // Completes the appended row; the delta is taken from the dataset right after.
        row.post();
        ApplyDeltas(SmsRemote(), {NamedDelta(row, "SMSLOG")});
    } catch (const std::exception& e) {
        ShowError(QStringLiteral("发送短信失败：") + GetErrorMessage(e));
        return false;
    }
    // currentRow is -1 when no cell was current, and the row count is checked again before the
    // cell is restored.
    if (current >= 0 && current < grdList->rowCount()) grdList->setCurrentCell(current, 1);
    ShowTip(QStringLiteral("短信已发送！"));
    return true;
}

// Fills the shared cdsSMSLog table through the service and then copies it to the grid. If the call
// fails it returns before the grid is cleared, so the previous result stays visible.
void TfmSMSCenter::QueryLog() {
    TkvWaitCursor wait;
    auto* table = SystemGlobals().dmSMS->Table(QStringLiteral("cdsSMSLog"));
    // The service takes dates as days since 1899-12-30, the zero of OLE dates: 1900-01-01 becomes
    // 2.0. Whole days mean midnight.
    const auto day = [](const QDate& d) { return rm::DateTime::fromDays(static_cast<double>(QDate(1899, 12, 30).daysTo(d))); };
    if (!RunCommand([&] {
        FillByCall(SmsRemote(), QStringLiteral("QuerySMSLog"),
                   {{"AStartDate", rm::Variant(day(edStart->date()))},
                    {"EndDate", rm::Variant(day(edEnd->date().addDays(1)))},
                    {"AOperatorId", rm::Variant(static_cast<std::int64_t>(cbOperator->currentData().toLongLong()))},
                    {"AContent", rm::Variant(edContent->text().trimmed().toStdString())}},
                   *table);
    })) return;
    auto& d = table->Data();
    grdLog->setRowCount(0);
    int row = 0;
    for (d.first(); !d.eof(); d.next(), ++row) {
        grdLog->insertRow(row);
        // Keeps 19 characters, the length of "yyyy-MM-dd hh:mm:ss", which drops any fraction of a
        // second.
        grdLog->setItem(row, 0, ReadOnlyItem(FieldText(d, "CD_").left(19)));
        grdLog->setItem(row, 1, ReadOnlyItem(FieldText(d, "OPERATORNAME")));
        grdLog->setItem(row, 2, ReadOnlyItem(FieldText(d, "PHONENO")));
        grdLog->setItem(row, 3, ReadOnlyItem(FieldText(d, "SMSCOUNT")));
        grdLog->setItem(row, 4, ReadOnlyItem(FieldText(d, "CONTENT")));
    }
}

// --- knowledge ------------------------------------------------------------------------------------------------

TfmKnowledge::TfmKnowledge(TkvActionHandler* action, QWidget* parent) : TkvActionForm(action, QStringLiteral("fmKnowledge"), parent) {
    wbKnowledge = new QTextBrowser(this);
    layout()->addWidget(wbKnowledge);
    // A plain page: no scripts, nothing fetched; a link opens in the system's browser, https only.
    wbKnowledge->setOpenLinks(false);
    connect(wbKnowledge, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        // QUrl gives the scheme in lower case, so a link written with "HTTPS" passes as well.
        // Clicks on other links have no effect.
        if (url.scheme() == QLatin1String("https")) QDesktopServices::openUrl(url);
    });
    // A page in the client's data folder, read as UTF-8, takes the place of the built-in text. The
    // built-in one appears whenever the file cannot be opened, not only when it is absent.
    const auto file = TkvClientConfig::DataFolder() / "Config" / "Knowledge.html";
    QFile page(QString::fromStdString(file.string()));
    if (page.open(QIODevice::ReadOnly)) {
        wbKnowledge->setHtml(QString::fromUtf8(page.readAll()));
    } else {
        wbKnowledge->setHtml(QStringLiteral(
            "<h2>软件知识</h2>"
            "<h3>开始使用</h3><p>先在“基本信息”中录入商品、往来单位、职员和仓库，录入期初数据后在“系统维护”中执行“开账”。</p>"
            "<h3>权限</h3><p>系统管理员在“系统授权”中为每个职员分配功能权限、价格和折扣权限、仓库权限及往来单位权限。</p>"
            "<h3>单据编号</h3><p>在“系统配置”的“高级”页中可以为每种单据设置单据标识、日期格式、分隔符和流水号位数。</p>"
            "<h3>期间处理</h3><p>建议每月做一次“月结存”；“年结存”会将当前余额结转为期初并删除账务明细，之后需要重新开账。</p>"
            "<h3>物价</h3><p>“物价管理”中可以逐个修改商品价格，也可以用“批量调整价格”按规则由上至下计算各价格。</p>"));
    }
}

// --- actions ------------------------------------------------------------------------------------------------

namespace {

// Action handler for a screen with one form at a time: TForm needs a constructor taking the
// handler and a Build method. While Form() is set, running the action again creates nothing.
template <class TForm>
class TkvScreenAction final : public TkvActionHandler {
public:
    void ExecuteWithParams(const TkvParams&) override {
        if (Form()) return;
        auto* form = new TForm(this);
        // Called on the finished object, since virtual calls made inside a base constructor would
        // not reach TForm's overrides. SetForm comes last, so the handler does not hold a form
        // whose Build threw.
        form->Build();
        SetForm(form);
    }
};

} // namespace

// Has to run before either screen can be opened through the framework. What is registered is a
// factory, so handlers are made when asked for and not here.
void RegisterSMSScreens() {
    RegisterSystemScreen({.caption = "短信中心", .actionClass = "TkvSMSCenterAction", .formClass = "TfmSMSCenter", .actionId = 0x48A0452C021C4E48},
                         [] { return std::make_unique<TkvScreenAction<TfmSMSCenter>>(); });
    RegisterSystemScreen({.caption = "软件知识", .actionClass = "TkvKnowledgeAction", .formClass = "TfmKnowledge", .actionId = 0x46EFB57B016C4DF8},
                         [] { return std::make_unique<TkvScreenAction<TfmKnowledge>>(); });
}

} // namespace kv::sysmodule
