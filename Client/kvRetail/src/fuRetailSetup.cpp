/*
 * Edits the till's local settings and key table in a dialog of two tabs. The constructor builds
 * the controls and loads the lists of terminals, payment types and commands; ConfigToControls then
 * puts the current settings into them, and has to come after the lists because it selects entries
 * by id. OkExecute drives the way back: duplicate keys are refused, the keys are written,
 * CheckInput tests the other settings, ControlsToConfig copies them into config_, and the
 * terminal's registration on the server is renewed. Cancel leaves the other settings alone, but
 * keys written before a refused check stay written.
 */
#include "fuRetailSetup.hpp"

#include "RetailDevices.hpp"
#include "RetailCommands.hpp"
#include "RetailShortcuts.hpp"

#include "kv/client/BaseInfoEdit.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/Framework.hpp"

#include "FieldControls.hpp"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <pugixml.hpp>

#include <algorithm>

namespace kv::retail {

using namespace kv::client;
namespace zd = zembra::data;

namespace {

// The fixed accounts a till's payment types must lie below: cash and bank deposits.
constexpr std::int64_t kCashAccountId = 183;
constexpr std::int64_t kBankAccountId = 184;

// The key column: a fixed list of the key texts (15 rows shown), the choice written at once.
class TkvKeyTextDelegate : public QStyledItemDelegate {
public:
    TkvKeyTextDelegate(QStringList texts, QObject* parent) : QStyledItemDelegate(parent), texts_(std::move(texts)) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* combo = new QComboBox(parent);
        // The blank first entry lets the user take a key away from a command. It is also where
        // setEditorData lands when the cell's text is not in the list.
        combo->addItem(QString());
        combo->addItems(texts_);
        combo->setMaxVisibleItems(15);
        // The activated signal comes from a choice by the user and not from setCurrentIndex, so
        // filling the editor writes nothing back. The cast is needed because createEditor is const
        // while commitData is a non-const signal.
        connect(combo, &QComboBox::activated, this, [this, combo] { emit const_cast<TkvKeyTextDelegate*>(this)->commitData(combo); });
        return combo;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* combo = static_cast<QComboBox*>(editor);
        // findText gives -1 for an unknown text, and max turns that into 0, the blank entry.
        combo->setCurrentIndex(std::max(0, combo->findText(index.data().toString())));
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        model->setData(index, static_cast<QComboBox*>(editor)->currentText());
    }

private:
    QStringList texts_;
};

// The GUID text without braces, upper case.
QString GuidText(const QString& text) { return text.trimmed().remove(QLatin1Char('{')).remove(QLatin1Char('}')).toUpper(); }

// The source is a function, so the items are looked up when the edit asks for them. The name is
// captured by value because the function outlives this call.
TdgBaseInfoEdit* Picker(const QString& logicalName, const char* name, QWidget* parent) {
    auto* edit = new TdgBaseInfoEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->SetSource([logicalName] { return kv::baseforms::LookupItems(logicalName); });
    return edit;
}

} // namespace

// Fills the lists but puts no saved setting into the controls. Adding the first item to an empty
// combo box makes it current, so until ConfigToControls runs the combos show their first entry,
// not the configured one.
TfmRetailSetup::TfmRetailSetup(TkvRetailConfig& config, QWidget* parent)
    : QDialog(parent ? parent : Framework().MainWidget()), config_(config) {
    setObjectName(QStringLiteral("TfmRetailSetup"));
    setWindowTitle(QStringLiteral("本地配置"));
    pcSetup = new QTabWidget(this);
    pcSetup->setObjectName(QStringLiteral("pcSetup"));

    // --- 常规 ---
    auto* general = new QWidget;
    auto* generalLayout = new QHBoxLayout(general);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    generalLayout->addLayout(left, 1);
    generalLayout->addLayout(right, 1);

    auto* defaults = new QGroupBox(QStringLiteral("零售单默认值"));
    auto* defaultsForm = new QFormLayout(defaults);
    edStorehouse = Picker(QStringLiteral("STOREHOUSE"), "edStorehouse", defaults);
    edPartner = Picker(QStringLiteral("PARTNER"), "edPartner", defaults);
    edOperator = Picker(QStringLiteral("EMPLOYEES"), "edOperator", defaults);
    edCashAccount = new QComboBox;
    edCashAccount->setObjectName(QStringLiteral("edCashAccount"));
    edCardAccount = new QComboBox;
    edCardAccount->setObjectName(QStringLiteral("edCardAccount"));
    cbCurrentPos = new QComboBox;
    cbCurrentPos->setObjectName(QStringLiteral("cbCurrentPos"));
    defaultsForm->addRow(QStringLiteral("默认出库仓库："), edStorehouse);
    defaultsForm->addRow(QStringLiteral("默认往来单位："), edPartner);
    defaultsForm->addRow(QStringLiteral("默认业务员："), edOperator);
    defaultsForm->addRow(QStringLiteral("现金支付方式："), edCashAccount);
    defaultsForm->addRow(QStringLiteral("银行卡支付方式："), edCardAccount);
    defaultsForm->addRow(QStringLiteral("当前POS："), cbCurrentPos);
    left->addWidget(defaults);

    auto* round = new QGroupBox(QStringLiteral("抹零选项"));
    round->setObjectName(QStringLiteral("gbRound"));
    auto* roundLayout = new QVBoxLayout(round);
    rgRoundType = new QButtonGroup(this);
    rgRoundType->setObjectName(QStringLiteral("rgRoundType"));
    auto* kinds = new QHBoxLayout;
    const char* roundCaptions[] = {"不处理", "四舍五入", "只入不舍", "只舍不入"};
    // The button ids 0 to 3 are cast to TkvRetailRoundType and back, so the order of the captions
    // has to follow that enum. Id 1, for example, is "四舍五入".
    for (int i = 0; i < 4; ++i) {
        auto* b = new QRadioButton(QString::fromUtf8(roundCaptions[i]));
        rgRoundType->addButton(b, i);
        kinds->addWidget(b);
    }
    roundLayout->addLayout(kinds);
    auto* rangeRow = new QFormLayout;
    cbRound = new QComboBox;
    cbRound->setObjectName(QStringLiteral("cbRound"));
    // The position in this list is stored as TkvRetailRoundRange, so entries cannot be moved or
    // inserted without changing the enum alike.
    cbRound->addItems({QStringLiteral("元"), QStringLiteral("角"), QStringLiteral("分")});
    rangeRow->addRow(QStringLiteral("保留到"), cbRound);
    roundLayout->addLayout(rangeRow);
    left->addWidget(round);
    left->addStretch();

    auto* printing = new QGroupBox(QStringLiteral("打印与钱箱"));
    auto* printingForm = new QFormLayout(printing);
    cbPrintMode = new QComboBox;
    cbPrintMode->setObjectName(QStringLiteral("cbPrintMode"));
    // Here too the position is the stored value, cast to TkvRetailPrintMode.
    cbPrintMode->addItems({QStringLiteral("结算时打印"), QStringLiteral("输入即打印"), QStringLiteral("不打印")});
    cbPaper = new QComboBox;
    cbPaper->setObjectName(QStringLiteral("cbPaper"));
    // Unlike the lists above, the paper is stored by its item data, 58 or 80, and not by its
    // position.
    cbPaper->addItem(QStringLiteral("58毫米"), 58);
    cbPaper->addItem(QStringLiteral("80毫米"), 80);
    edPrinter = new QLineEdit;
    edPrinter->setObjectName(QStringLiteral("edPrinter"));
    edPrinter->setPlaceholderText(QStringLiteral("空：系统默认打印机"));
    edPrinter->setToolTip(QStringLiteral("空：系统默认打印机；/dev/usb/lp0：小票打印机设备；tcp://地址:9100：网络小票打印机"));
    edDrawerPort = new QLineEdit;
    edDrawerPort->setObjectName(QStringLiteral("edDrawerPort"));
    edDrawerPort->setToolTip(QStringLiteral("钱箱所接的端口：/dev/lp0 或 tcp://地址:9100"));
    cbOpenDrawer = new QCheckBox(QStringLiteral("结算时开钱箱(并口)"));
    cbOpenDrawer->setObjectName(QStringLiteral("cbOpenDrawer"));
    btnTest = new QPushButton(QStringLiteral("测试"));
    btnTest->setObjectName(QStringLiteral("btnTest"));
    auto* drawerRow = new QHBoxLayout;
    drawerRow->addWidget(cbOpenDrawer);
    drawerRow->addWidget(btnTest);
    drawerRow->addStretch();
    printingForm->addRow(QStringLiteral("打印方式："), cbPrintMode);
    printingForm->addRow(QStringLiteral("小票宽度："), cbPaper);
    printingForm->addRow(QStringLiteral("小票打印机："), edPrinter);
    printingForm->addRow(QStringLiteral("钱箱端口："), edDrawerPort);
    printingForm->addRow(drawerRow);
    right->addWidget(printing);

    auto* other = new QGroupBox(QStringLiteral("其它"));
    auto* otherLayout = new QVBoxLayout(other);
    cbImmediatePost = new QCheckBox(QStringLiteral("保存单据后立即审核"));
    cbImmediatePost->setObjectName(QStringLiteral("cbImmediatePost"));
    cbShowPayInfo = new QCheckBox(QStringLiteral("显示支付信息"));
    cbShowPayInfo->setObjectName(QStringLiteral("cbShowPayInfo"));
    cbShowVIPInfo = new QCheckBox(QStringLiteral("显示会员信息"));
    cbShowVIPInfo->setObjectName(QStringLiteral("cbShowVIPInfo"));
    otherLayout->addWidget(cbImmediatePost);
    otherLayout->addWidget(cbShowPayInfo);
    otherLayout->addWidget(cbShowVIPInfo);
    right->addWidget(other);
    right->addStretch();
    pcSetup->addTab(general, QStringLiteral("常规"));

    // --- 快捷键 ---
    auto* keys = new QWidget;
    auto* keysLayout = new QVBoxLayout(keys);
    ShortcutsGrid = new QTableWidget(0, 2, keys);
    ShortcutsGrid->setObjectName(QStringLiteral("ShortcutsGrid"));
    ShortcutsGrid->setHorizontalHeaderLabels({QStringLiteral("功能名称"), QStringLiteral("快捷键")});
    ShortcutsGrid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    ShortcutsGrid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    ShortcutsGrid->verticalHeader()->setDefaultSectionSize(22);
    ShortcutsGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Moving onto a key cell opens its list at once. The name cells stay closed, because
    // LoadShortcutRows leaves the editable flag off them.
    ShortcutsGrid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    keysLayout->addWidget(ShortcutsGrid);
    pcSetup->addTab(keys, QStringLiteral("快捷键"));

    btnOk = new QPushButton(QStringLiteral("确定[&Y]"));
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new QPushButton(QStringLiteral("取消[&C]"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // A focused button without autoDefault does not take Enter itself, so the key reaches
    // keyPressEvent, which decides between OkExecute, reject and moving on.
    btnOk->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pcSetup, 1);
    layout->addLayout(buttons);

    connect(btnOk, &QPushButton::clicked, this, [this] { OkExecute(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Tries the port as it is typed now, so it can be tested before the settings are confirmed.
    connect(btnTest, &QPushButton::clicked, this, [this] { OpenCashDrawerOn(edDrawerPort->text()); });

    // the lists: terminals and payment types as they stand now
    for (const auto& pos : kv::baseforms::OfferedItems(QStringLiteral("POS"))) cbCurrentPos->addItem(pos.Name, QVariant::fromValue<qlonglong>(pos.Id));
    LoadPaymentTypes();
    LoadShortcutRows();
    resize(760, 460);
    pcSetup->setCurrentIndex(0);
}

// Fills both payment combos from the same rows and keeps the account of each type in
// paymentAccounts_, where CheckInput finds it through AccountOfPaymentType. Everything is cleared
// first, so a second call does not double the entries, and a reply without datasets leaves both
// lists empty.
void TfmRetailSetup::LoadPaymentTypes() {
    // read again, so that the list is current
    const auto stream = ServiceProxy().GetBaseInfoService().GetBaseInfoByClassId("PAYMENTTYPE", 0);
    auto sets = zd::readDatasets(stream);
    paymentAccounts_.clear();
    for (auto* combo : {edCashAccount, edCardAccount}) combo->clear();
    if (sets.empty()) return;
    const auto& ds = sets.front();
    const auto id = ds.requireField("ID_"), name = ds.requireField("NAME_"), account = ds.requireField("ACCOUNT_ID");
    for (const auto& row : ds.rows()) {
        const std::int64_t typeId = row.values[id].asInt64();
        // A type without an account is kept with -1, the same answer AccountOfPaymentType gives
        // for an unknown type.
        paymentAccounts_.emplace_back(typeId, row.values[account].isNull() ? -1 : row.values[account].asInt64());
        for (auto* combo : {edCashAccount, edCardAccount}) combo->addItem(ValueText(row.values[name]), QVariant::fromValue<qlonglong>(typeId));
    }
}

// Lists the commands that can be bound to a key, with the key text they have now. The name in
// column 0 is what ShortcutsToRegistry later finds the command by.
void TfmRetailSetup::LoadShortcutRows() {
    auto& registry = config_.Shortcuts();
    ShortcutsGrid->setRowCount(0);
    for (const auto& record : registry.Commands()) {
        if (!record.Command || !record.Command->Bindable) continue;
        const int r = ShortcutsGrid->rowCount();
        ShortcutsGrid->insertRow(r);
        auto* name = new QTableWidgetItem(record.Name);
        // Enabled but not editable: a changed name would no longer match its command when the keys
        // are written back.
        name->setFlags(Qt::ItemIsEnabled);
        ShortcutsGrid->setItem(r, 0, name);
        ShortcutsGrid->setItem(r, 1, new QTableWidgetItem(record.ShortcutText));
    }
    // The view does not take ownership of a delegate, so the grid is given as its parent and
    // deletes it.
    ShortcutsGrid->setItemDelegateForColumn(1, new TkvKeyTextDelegate(registry.KeyTexts(), ShortcutsGrid));
    if (ShortcutsGrid->rowCount() > 0) ShortcutsGrid->setCurrentCell(0, 1);
}

// The id behind the current entry, or -1 when nothing is selected. CheckInput tests the index
// itself before it relies on this id.
std::int64_t TfmRetailSetup::ComboId(const QComboBox* combo) const {
    return combo->currentIndex() < 0 ? -1 : combo->currentData().toLongLong();
}

// A negative id clears the selection. So does an id the list no longer has, because findData then
// gives -1: a saved terminal 7 that is no longer offered shows as empty, and CheckInput asks for a
// new choice.
void TfmRetailSetup::SetComboId(QComboBox* combo, std::int64_t id) {
    combo->setCurrentIndex(id < 0 ? -1 : combo->findData(QVariant::fromValue<qlonglong>(id)));
}

std::int64_t TfmRetailSetup::AccountOfPaymentType(std::int64_t id) const {
    for (const auto& [type, account] : paymentAccounts_)
        if (type == id) return account;
    return -1;
}

// Copies the settings into the controls. The lists have to be loaded by then, or SetComboId finds
// no entry and leaves the combo empty. Stored ids below zero mean "not set" and become an empty
// picker.
void TfmRetailSetup::ConfigToControls() {
    const auto pick = [](TdgBaseInfoEdit* edit, std::int64_t id) { edit->SetValue(id < 0 ? std::nullopt : std::optional<std::int64_t>(id)); };
    pick(edStorehouse, config_.DefaultStorehouseId);
    pick(edPartner, config_.DefaultPartnerId);
    pick(edOperator, config_.DefaultOperatorId);
    SetComboId(edCashAccount, config_.DefaultCashPaymentTypeId);
    SetComboId(edCardAccount, config_.DefaultCardPaymentTypeId);
    SetComboId(cbCurrentPos, config_.PosId);
    cbImmediatePost->setChecked(config_.ImmediatePost);
    cbOpenDrawer->setChecked(config_.OpenDrawer);
    cbShowPayInfo->setChecked(config_.ShowPayInfo);
    cbShowVIPInfo->setChecked(config_.ShowVIPInfo);
    // button() gives null for a value without a radio button, and the selection then stays as it
    // was.
    if (auto* b = rgRoundType->button(static_cast<int>(config_.RoundType))) b->setChecked(true);
    cbRound->setCurrentIndex(static_cast<int>(config_.RoundRange));
    cbPrintMode->setCurrentIndex(static_cast<int>(config_.PrintMode));
    // Any width other than 80 shows as 58, so confirming the dialog stores one of these two.
    cbPaper->setCurrentIndex(config_.ReceiptPaper == 80 ? 1 : 0);
    edPrinter->setText(config_.ReceiptPrinter);
    edDrawerPort->setText(config_.DrawerPort);
}

// The reverse of ConfigToControls, except for the terminal: PosId is left to OkExecute, which
// still needs the old one to unregister it. Call it after CheckInput has passed, since it tests
// nothing itself.
void TfmRetailSetup::ControlsToConfig() {
    const auto id = [](TdgBaseInfoEdit* edit) { return edit->Value().value_or(-1); };
    config_.DefaultStorehouseId = id(edStorehouse);
    config_.DefaultPartnerId = id(edPartner);
    config_.DefaultOperatorId = id(edOperator);
    config_.DefaultCashPaymentTypeId = ComboId(edCashAccount);
    config_.DefaultCardPaymentTypeId = ComboId(edCardAccount);
    config_.ImmediatePost = cbImmediatePost->isChecked();
    config_.PrintMode = static_cast<TkvRetailPrintMode>(std::max(0, cbPrintMode->currentIndex()));
    config_.OpenDrawer = cbOpenDrawer->isChecked();
    // checkedId is -1 while no button is checked; max makes that 0, "不处理". The other enum settings
    // fall back to their first value in the same way.
    config_.RoundType = static_cast<TkvRetailRoundType>(std::max(0, rgRoundType->checkedId()));
    config_.RoundRange = static_cast<TkvRetailRoundRange>(std::max(0, cbRound->currentIndex()));
    config_.ShowPayInfo = cbShowPayInfo->isChecked();
    config_.ShowVIPInfo = cbShowVIPInfo->isChecked();
    config_.ReceiptPaper = cbPaper->currentData().toInt();
    config_.ReceiptPrinter = edPrinter->text().trimmed();
    config_.DrawerPort = edDrawerPort->text().trimmed();
}

// Sorting brings equal keys next to each other, so comparing neighbours is enough: "F5", "F2",
// "f5" become "F2", "F5", "F5" and the last two match. Upper case makes the comparison ignore
// case, and blank cells are left out because many commands may have no key.
bool TfmRetailSetup::HasDuplicateShortcuts() const {
    QStringList keys;
    for (int r = 0; r < ShortcutsGrid->rowCount(); ++r) {
        const auto* item = ShortcutsGrid->item(r, 1);
        const QString key = item ? item->text().trimmed() : QString();
        if (!key.isEmpty()) keys << key.toUpper();
    }
    keys.sort();
    for (int i = 1; i < keys.size(); ++i)
        if (keys[i] == keys[i - 1]) return true;
    return false;
}

// Passes blank texts on as well, so that a key taken away in the grid reaches the registry too.
// Duplicates have to be ruled out beforehand with HasDuplicateShortcuts, as nothing is compared
// here.
void TfmRetailSetup::ShortcutsToRegistry() {
    auto& registry = config_.Shortcuts();
    for (int r = 0; r < ShortcutsGrid->rowCount(); ++r) {
        const auto* item = ShortcutsGrid->item(r, 1);
        registry.SetShortcutText(ShortcutsGrid->item(r, 0)->text(), item ? item->text().trimmed() : QString());
    }
    registry.WriteShortcuts();
}

// Stops at the first setting that fails, shows its message and, where a control is given, moves
// the focus there. It changes nothing in config_, so a refusal leaves the old settings in force.
// The account and terminal tests ask the server and need a connection.
bool TfmRetailSetup::CheckInput() {
    const auto refuse = [](const QString& message, QWidget* focus) {
        ShowTip(message);
        if (focus) focus->setFocus();
        return false;
    };
    // Text and value are both tested, so a field whose text was erased is refused even if an id is
    // still held behind it. The same goes for the partner and the operator.
    if (edStorehouse->Editor()->text().trimmed().isEmpty() || !edStorehouse->Value())
        return refuse(QStringLiteral("请选择默认出库仓库！"), edStorehouse->Editor());
    if (edPartner->Editor()->text().trimmed().isEmpty() || !edPartner->Value())
        return refuse(QStringLiteral("请选择默认往来单位！"), edPartner->Editor());
    if (edOperator->Editor()->text().trimmed().isEmpty() || !edOperator->Value())
        return refuse(QStringLiteral("请选择默认业务员！"), edOperator->Editor());
    // A payment type is judged by the account it posts to: its id is first turned into that
    // account, and the server then tells whether the account belongs to the fixed cash or bank
    // account.
    auto& service = ServiceProxy().GetBaseInfoService();
    if (edCashAccount->currentIndex() < 0) return refuse(QStringLiteral("请选择现金支付方式！"), edCashAccount);
    if (!service.AccountIdBelongTo(AccountOfPaymentType(ComboId(edCashAccount)), kCashAccountId))
        return refuse(QStringLiteral("所选择现金支付方式不属于现金科目！"), edCashAccount);
    if (edCardAccount->currentIndex() < 0) return refuse(QStringLiteral("请选择银行卡支付方式！"), edCardAccount);
    if (!service.AccountIdBelongTo(AccountOfPaymentType(ComboId(edCardAccount)), kBankAccountId))
        return refuse(QStringLiteral("所选择银行卡支付方式不属于银行存款科目！"), edCardAccount);
    // A range matters only when something is rounded, so type 0 passes without one, while types 1
    // to 3 need a choice in cbRound.
    if (rgRoundType->checkedId() > 0 && cbRound->currentIndex() < 0) return refuse(QStringLiteral("请选择舍入方式！"), nullptr);
    if (cbCurrentPos->currentIndex() < 0) return refuse(QStringLiteral("请选择本机对应的POS机！"), cbCurrentPos);
    // a terminal online for another client is taken; this client's own registration passes
    if (const auto holder = OnlineHolder(ComboId(cbCurrentPos)))
        return refuse(QStringLiteral("您选择的POS机已经被用户<%1>使用，请重新选择！").arg(*holder), cbCurrentPos);
    return true;
}

// The name of the user who holds the terminal in another session. Nothing is returned when the
// terminal is not in the online list or is held by this client's own session, so reopening the
// setup and keeping the same terminal is allowed.
std::optional<QString> TfmRetailSetup::OnlineHolder(std::int64_t posId) const {
    pugi::xml_document doc;
    const std::string list = ServiceProxy().GetRetailService().GetOnlinePosList();
    if (!doc.load_string(list.c_str())) return std::nullopt;
    // Both session ids go through GuidText, because they may differ in braces and case: "{ab12}"
    // and "AB12" count as equal.
    const QString mine = GuidText(QString::fromStdString(Framework().TcpChannel().sessionId().toString()));
    for (const auto pos : doc.document_element().children("Pos")) {
        // An entry without a PosId reads as -1, which matches no selected terminal; CheckInput has
        // already refused an empty choice.
        if (pos.attribute("PosId").as_llong(-1) != posId) continue;
        if (GuidText(QString::fromUtf8(pos.attribute("SessionId").value())) == mine) return std::nullopt;
        return QString::fromUtf8(pos.attribute("UserName").value());
    }
    return std::nullopt;
}

// The order matters: the tests come before the settings are copied, and the old terminal is
// released before the new one is registered. The returns on a refusal skip accept, so the dialog
// stays open with what was entered.
void TfmRetailSetup::OkExecute() {
    RunCommand([this] {
        Framework().CheckConnection(true);
        if (HasDuplicateShortcuts()) {
            ShowTip(QStringLiteral("存在重复的快捷键！"));
            return;
        }
        // the keys are written even when a setting below is refused
        ShortcutsToRegistry();
        if (!CheckInput()) return;
        // Taken before config_.PosId is overwritten below, as it is the one record here of which
        // terminal to release.
        const std::int64_t previous = config_.PosId;
        ControlsToConfig();
        auto& retail = ServiceProxy().GetRetailService();
        // With no terminal set before, there is nothing to release. An unchanged terminal goes
        // through both steps as well: 3 is unregistered and then registered again.
        if (previous > 0) retail.UnregisterPos(previous);
        config_.PosId = ComboId(cbCurrentPos);
        retail.RegisterPos(config_.PosId);
        Framework().GetLookupInterface().RefreshTable(17, zembra::remoting::DateTime());
        accept();
    });
}

// Takes Escape and both Enter keys itself and leaves the rest to QDialog. Enter confirms only on
// btnOk, so it can be used to walk through the fields without closing the dialog.
void TfmRetailSetup::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        reject();
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Enter moves on as Tab does; a picker acts on its typed text first
        QWidget* focus = focusWidget();
        // The focus lies on the line edit inside a picker, so the picker is looked for as its
        // parent. It has to act on the typed text before the focus moves on or the settings are
        // read.
        if (focus && focus->parentWidget())
            if (auto* picker = qobject_cast<TdgBaseInfoEdit*>(focus->parentWidget())) picker->ValidateText();
        if (focus == btnOk) OkExecute();
        else if (focus == btnCancel) reject();
        else focusNextChild();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace kv::retail
