/*
 * Builds the partner list and the partner editor on the shared base-info framework, from two
 * screen descriptions that are mostly data. The editor works on two datasets: Table() with the
 * partner itself and fin_ with its financial rows, of which the row of the logged-in shop is read
 * and written. TfmPartnerEdit shows that row through FinValue and sends each finished edit back
 * through SetFinValue, with showingOwn_ raised while it fills its own controls so that showing a
 * value is not taken for an edit. StoreRecord sends the changes of both datasets in one call.
 * RegisterPartnerScreen has to run before the list or the editor can be opened by the framework.
 */
#include "fuPartner.hpp"

#include "fuSendSMS.hpp"
#include "hckvBaseInfoController.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/ServiceProxy.hpp"
#include "kv/client/Sms.hpp"

#include "kvLibrary.hpp"
#include "zembra/data/stream.hpp"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QVBoxLayout>

#include <algorithm>

namespace kv::baseinfo {

using namespace kv::client;
using namespace kv::baseforms;
namespace zd = zembra::data;
namespace rm = zembra::remoting;

namespace {

// The same number goes into the list's config, into the editor's constructor and into the key
// under which BaseInfoEditors() finds the editor, so the three have to change together.
constexpr int kPartnerBaseInfoType = 8;

// Closes an open edit by posting it, and leaves a dataset that is already browsing alone.
// StoreRecord relies on it to have typed values in the change log before asking for changes.
void Browse(zd::Dataset& ds) {
    if (ds.mode() != zd::EditMode::Browse) ds.post();
}

// The six amounts a copied partner starts without.
const QStringList& Amounts() {
    // The names stay in upper case because DoPasteRecord compares them with upper-cased field
    // names. The spelling RECIEVE is that of the dataset's fields and must match them.
    // AppendShopRow uses the same list to set the amounts to 0.
    static const QStringList amounts{QStringLiteral("INIRECIEVE"), QStringLiteral("INIPAY"), QStringLiteral("RECIEVE"),
                                     QStringLiteral("PAY"),        QStringLiteral("INIREMAIN"), QStringLiteral("REMAIN")};
    return amounts;
}

} // namespace

const TkvBaseInfoScreen& PartnerScreen() {
    // Built once, on the first call, and returned by reference afterwards, so the form's
    // constructor and the factory in RegisterPartnerScreen read one object that lives until the
    // program ends.
    static const TkvBaseInfoScreen screen{
        .caption = "往来单位",
        .actionClass = "TkvPartnerAction",
        .formClass = "TfmPartner",
        .actionId = kPartnerActionId,
        .config = {QStringLiteral("Partner"), QStringLiteral("PartnerClass"), kPartnerBaseInfoType, QStringLiteral("PartnerClass_Id"),
                   QStringLiteral("CODE_;PY_;NAME_;LINKMAN;ADDRESS;TELEPHONE1;TELEPHONE2;MOBILPHONE;EMAIL;ZIP;BANKCODE;TAXCODE")},
        .gridName = "gdPartner",
        .columns =
            {
                {.name = "clId", .caption = "Id_", .field = "ID_", .hidden = true},
                {.name = "clName", .caption = "单位名称", .field = "NAME_"},
                {.name = "clCode", .caption = "单位编码", .field = "CODE_"},
                {.name = "clPY", .caption = "拼音码", .field = "PY_"},
                {.name = "clType", .caption = "类型", .field = "PARTNERTYPE", .hidden = true},
                {.name = "clAddress", .caption = "联系地址", .field = "ADDRESS"},
                {.name = "clAliWW", .caption = "阿里旺旺号码", .field = "ALIWW"},
                {.name = "clTaxCode", .caption = "税号", .field = "TAXCODE"},
                {.name = "clClass", .caption = "单位类别", .field = "PARTNERCLASS_ID", .editor = TkvColumnEditor::Lookup, .lookup = "PARTNERCLASS"},
                {.name = "clBank", .caption = "银行帐号", .field = "BANKCODE"},
                {.name = "clLinkman", .caption = "联系人", .field = "LINKMAN"},
                {.name = "clMobile", .caption = "移动电话", .field = "MOBILPHONE"},
                {.name = "clPhone1", .caption = "固定电话", .field = "TELEPHONE1"},
                {.name = "clPhone2", .caption = "传真", .field = "TELEPHONE2"},
                {.name = "clEmail", .caption = "电子邮件", .field = "EMAIL"},
                {.name = "clZip", .caption = "邮政编码", .field = "ZIP"},
                {.name = "clRemark", .field = "REMARK", .editor = TkvColumnEditor::Memo},
                {.name = "clP6", .field = "P6"},
                {.name = "clP7", .field = "P7"},
                {.name = "clP8", .field = "P8"},
                {.name = "clP9", .field = "P9"},
            },
        .required = {},
        .expPropertyKind = epPartner,
        .toolbar = TkvToolbarKind::Standard,
        .exportable = true,
        .reports = {{"actPartnerAccountQuery", "应收应付查询", "单位应收应付查询", "PartnerId", "PARTNERCLASS_ID"}},
        // the server refuses a partner with money in any shop or on a bill, and says why
        .deleteRule = {.question = "确定要删除选中的往来单位信息吗？",
                       .remove = [](std::int64_t id) { ServiceProxy().GetBaseInfoService().DeletePartner(id); }},
    };
    return screen;
}

const TkvEditScreen& PartnerEditScreen() {
    // The fields marked as required here (NAME_, PY_, PARTNERCLASS_ID) are the same three that
    // have a message in the list further down; a field made required or optional needs both places
    // changed. The group title "基础信息" is also searched for by TfmPartnerEdit's constructor.
    static const TkvEditScreen screen{
        .caption = "往来单位信息",
        .page = "往来单位",
        .fields =
            {
                {.group = "基础信息", .caption = "单位名称*", .control = "edFullName", .field = "NAME_", .required = true},
                {.group = "基础信息", .caption = "拼音码*", .control = "edPYCOde", .field = "PY_", .required = true},
                {.group = "基础信息", .caption = "单位编码", .control = "edCode", .field = "CODE_"},
                {.group = "基础信息", .caption = "单位类别*", .control = "edPartnerClass", .field = "PARTNERCLASS_ID", .kind = TkvFieldKind::Lookup, .required = true, .lookup = "PARTNERCLASS"},
                {.group = "基础信息", .caption = "银行账号", .control = "edBankNo", .field = "BANKCODE"},
                {.group = "基础信息", .caption = "联系人", .control = "edMan", .field = "LINKMAN"},
                {.group = "基础信息", .caption = "移动电话", .control = "edMobile", .field = "MOBILPHONE"},
                {.group = "基础信息", .caption = "固定电话", .control = "edPhone1", .field = "TELEPHONE1"},
                {.group = "基础信息", .caption = "传真", .control = "edPhone2", .field = "TELEPHONE2"},
                {.group = "基础信息", .caption = "电子邮件", .control = "edEmail", .field = "EMAIL"},
                {.group = "基础信息", .caption = "邮政编码", .control = "edZIP", .field = "ZIP"},
                {.group = "基础信息", .caption = "地址", .control = "edAddress", .field = "ADDRESS"},
                {.group = "基础信息", .caption = "税号", .control = "edTaxNo", .field = "TAXCODE"},
                {.group = "基础信息", .caption = "阿里旺旺", .control = "edAliWW", .field = "ALIWW"},
                {.group = "基础信息", .caption = "备注", .control = "edRemark", .field = "REMARK", .kind = TkvFieldKind::Memo},
            },
        .required =
            {
                {.field = "NAME_", .message = "请输入单位名称!"},
                {.field = "PY_", .message = "请输入拼音码!"},
                {.field = "PARTNERCLASS_ID", .message = "请选择单位类别!"},
            },
        .expPropertyKind = epPartner,
        .height = 640,
        .logicalName = "Partner",
    };
    return screen;
}

// --- the list -------------------------------------------------------------------------------------

void TkvPartnerAction::ExecuteWithParams(const TkvParams& params) {
    // An action that already has its form does nothing more here. Otherwise the list opens only
    // when HasClassesOrOfferScreen returns true for the partner classes.
    if (Form()) return;
    if (HasClassesOrOfferScreen("PartnerClass", "往来单位类别")) TkvBaseInfoAction::ExecuteWithParams(params);
}

void TkvPartnerAction::LoadBaseInfoByClassId(std::int64_t classId) {
    // The rows are read first and the state is set after them: if Fill throws, CurrentClassId and
    // loaded_ still describe the previous read.
    Fill(QStringLiteral("GetPartnerByClassId"), {{"APartnerClassId", rm::Variant(classId)}});
    CurrentClassId = classId;
    loaded_ = Loaded::ByClass;
}

// The argument is ignored; the text sent to the server is the action's QueryString, which has to
// be set before the call.
void TkvPartnerAction::QueryAny(const QString&) {
    Fill(QStringLiteral("QueryPartner"), {{"AQueryStr", rm::Variant(QueryString.toStdString())}});
    loaded_ = Loaded::Query;
}

TfmPartner::TfmPartner(TkvBaseInfoAction& action) : TfmBaseInfoForm(action, PartnerScreen()) {
    SetUpRecordList();
    Grid()->setAcceptDrops(false);
    actSendSMS = NewAction(QStringLiteral("actSendSMS"), QStringLiteral("发送短信"));
    connect(actSendSMS, &QAction::triggered, this, [this] { SendSMS(); });
    // the grid's pop-up menu
    Grid()->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Each call makes a new separator owned by the form, since a widget holds the same QAction
    // only once and one shared separator would show in a single place of the menu.
    const auto separator = [this] {
        auto* s = new QAction(this);
        s->setSeparator(true);
        return s;
    };
    // With ActionsContextMenu the menu shows the grid's actions in the order they were added, so
    // the last separator here stands before the report actions and the SMS action comes at the
    // end.
    Grid()->addActions({aiNew, aiModify, aiDelete, aiSave, separator(), aiRefresh, separator(), actPrint, actPrintPreview, separator()});
    for (auto* a : reportActions) Grid()->addAction(a);
    Grid()->addAction(actSendSMS);
}

void TfmPartner::UpdateActions() {
    TfmBaseInfoForm::UpdateActions();
    // The selection model is tested before use because a view without a model has none. An enabled
    // action does not yet mean that a selected partner has a number; SendSMS finds that out.
    actSendSMS->setEnabled(CanSendSMS() && Model().rowCount() > 0 && Grid()->selectionModel() &&
                           Grid()->selectionModel()->hasSelection());
}

// Walks the selected rows from top to bottom and keeps one entry per mobile number. With rows 3
// and 7 selected and both holding number 555, the entry keeps the place of row 3 and takes the
// name of row 7. Rows whose name or number is blank after trimming are left out. The const_cast is
// there only to reach the dataset, which is read and not changed.
QList<QPair<QString, QString>> TfmPartner::SmsRecipients() const {
    auto& ds = const_cast<TfmPartner*>(this)->Action().MainTable().Data();
    QList<QPair<QString, QString>> recipients;  // mobile, name
    QList<QModelIndex> rows = Grid()->selectionModel()->selectedRows();
    // selectedRows promises no order, and the order decides which name a shared number ends up
    // with, so the indexes are sorted by row first.
    std::sort(rows.begin(), rows.end());
    for (const auto& index : rows) {
        // The grid's row number is used directly as the dataset's visible row number. This holds
        // as long as the grid shows the dataset's visible rows in their own order, with no sorting
        // in between.
        const auto& values = ds.visibleRow(static_cast<std::size_t>(index.row())).values;
        const QString name = ValueText(values[ds.requireField("NAME_")]).trimmed();
        const QString mobile = ValueText(values[ds.requireField("MOBILPHONE")]).trimmed();
        if (name.isEmpty() || mobile.isEmpty()) continue;
        // a later row with the same number names it
        auto same = std::find_if(recipients.begin(), recipients.end(), [&](const auto& r) { return r.first == mobile; });
        if (same != recipients.end()) same->second = name;
        else recipients.append({mobile, name});
    }
    return recipients;
}

void TfmPartner::SendSMS() {
    // The recipients are gathered before the dialog exists, so a selection without a single usable
    // number ends with a tip instead of an empty dialog.
    Run([this] {
        const auto recipients = SmsRecipients();
        if (recipients.isEmpty()) {
            ShowTip(QStringLiteral("选中的往来单位都没有移动电话号码！"));
            return;
        }
        TfmSendSMS dialog(recipients, this);
        dialog.exec();
    });
}

void TfmPartner::InitToolBar() {
    AddActionButtons({aiNew, aiModify, aiDelete, aiRefresh}, true);
    AddActionButtons({actPrint, actPrintPreview, actStyles, actQuickExport}, true);
    AddActionButtons({actGridColumnCustomize, actExit}, true);
}

void TfmPartner::RefreshExecute() {
    // Page 1 of the index tabs is the text search: refreshing there repeats the query, while the
    // other pages use the base class's refresh.
    if (pcIndexMode->currentIndex() == 1) QueryByText();
    else TfmBaseInfoForm::RefreshExecute();
}

// --- the editor -----------------------------------------------------------------------------------

TkvPartnerEditor::TkvPartnerEditor() : TkvBaseInfoEditor(kPartnerBaseInfoType, QStringLiteral("Partner"), kPartnerActionId) {}

std::unique_ptr<IkvBaseInfoEditForm> TkvPartnerEditor::CreateForm() { return std::make_unique<TfmPartnerEdit>(); }

// Expects two datasets from the server, the partner first and its financial rows second. Both
// checks come before the moves, so a failed load leaves the record already in the editor
// untouched. An empty partner set is an error for an id of 0 or more, but accepted for a negative
// id. The class of the loaded partner is remembered in lastClass_ for the next new record.
void TkvPartnerEditor::DoLoadRecord(std::int64_t id) {
    auto sets = zd::readDatasets(ServiceProxy().GetBaseInfoService().GetPartnerInfoById(id, std::nullopt));
    if (sets.size() < 2) throw std::runtime_error("没有找到该基本信息！");
    if (id >= 0 && sets[0].empty()) throw std::runtime_error("没有找到该基本信息！");
    Table() = std::move(sets[0]);
    fin_ = std::move(sets[1]);
    Table().first();
    if (!Table().empty() && !Table().isNull("PARTNERCLASS_ID")) lastClass_ = Table().value("PARTNERCLASS_ID").asInt64();
}

bool TkvPartnerEditor::ShopRow() const {
    // A row that is open for editing is taken to be the shop's row, and the cursor is left on it.
    // Otherwise locate moves the cursor, which is why fin_ is mutable and why even the const
    // FinValue can change its position.
    if (fin_.mode() != zd::EditMode::Browse) return true;
    return fin_.locate("SHOP_ID", zd::Value(ClientConfig().ShopId));
}

// Fields not set here, such as the credit limits and the terms, stay as append leaves them. The
// row is posted at once, so fin_ is back in browse mode and ShopRow can find it by SHOP_ID.
void TkvPartnerEditor::AppendShopRow(std::int64_t partnerId) {
    fin_.append();
    fin_.setValue("ID_", zd::Value(Framework().GetId()));
    fin_.setValue("CD_", NowStamp());
    fin_.setValue("MD_", NowStamp());
    fin_.setValue("PARTNER_ID", zd::Value(partnerId));
    fin_.setValue("SHOP_ID", zd::Value(ClientConfig().ShopId));
    for (const auto& f : Amounts()) fin_.setValue(f.toStdString(), zd::Value(0));
    fin_.post();
}

zd::Value TkvPartnerEditor::FinValue(const char* field) const {
    // A field that the dataset does not have gives NULL just like a missing shop row, so the
    // window can show every field without asking first.
    if (fin_.fieldIndex(field) < 0 || !ShopRow()) return {};
    return fin_.value(field);
}

// Does nothing when no record is loaded or being entered. Otherwise it makes sure of the shop's
// row, writes the value with a new MD_ stamp and posts immediately; the edit is then in fin_'s
// change log, where DoModified and StoreRecord look for it.
void TkvPartnerEditor::SetFinValue(const char* field, const zd::Value& value) {
    if (Table().empty() && Table().mode() == zd::EditMode::Browse) return;
    // ShopRow also places the cursor, so this line must come before the edit: without it the value
    // would go to whatever row fin_ happened to stand on.
    if (!ShopRow()) AppendShopRow(Table().value("ID_").asInt64());
    if (fin_.mode() == zd::EditMode::Browse) fin_.edit();
    fin_.setValue(field, value);
    fin_.setValue("MD_", NowStamp());
    fin_.post();
}

// Table() must already stand on the new partner with its ID_ filled in, because the shop's row
// made at the end is linked to that ID_. The financial rows of the previous partner are dropped
// first; an open edit is cancelled before the clear.
void TkvPartnerEditor::DoNewRecord() {
    if (fin_.mode() != zd::EditMode::Browse) fin_.cancel();
    fin_.clear();
    auto& partner = Table();
    // -1 means that no class is remembered yet. With lastClass_ 12 and ClassPreset 0 the new
    // partner gets class 12; with ClassPreset 15 it gets 15.
    if (lastClass_ >= 0) partner.setValue("PARTNERCLASS_ID", zd::Value(lastClass_));
    // the class chosen in the list wins over the last partner's
    if (ClassPreset > 0) partner.setValue("PARTNERCLASS_ID", zd::Value(ClassPreset));
    partner.setValue("MAKERID", zd::Value(ClientConfig().UserId));
    AppendShopRow(partner.value("ID_").asInt64());
}

// The check is made by the server, which also receives the record's own ID_. Both settings count
// as "1" when they are not configured, so duplicate names and codes are allowed by default. NULL
// texts are sent as empty strings.
void TkvPartnerEditor::Validate() {
    auto& ds = Table();
    const auto text = [&](const char* f) { return ds.isNull(f) ? std::string() : ds.value(f).asString(); };
    const auto allowed = [](const char* key) { return ClientConfig().DBValue(QString::fromLatin1(key), QStringLiteral("1")) == "1"; };
    ServiceProxy().GetBaseInfoService().CheckBaseInfo(allowed("CanSameName"), allowed("CanSameCode"), text("NAME_"), text("CODE_"),
                                                      ds.value("ID_").asInt64(), "Partner");
}

void TkvPartnerEditor::StoreRecord() {
    auto& partner = Table();
    // Both datasets are posted before hasChanges is asked, so that a value still in an open edit
    // is part of the delta.
    Browse(fin_);
    Browse(partner);
    std::vector<zd::Delta> deltas;
    if (fin_.hasChanges()) deltas.push_back(zd::makeDelta(fin_));
    if (partner.hasChanges()) deltas.push_back(zd::makeDelta(partner));
    // a refusal keeps both change logs for another try
    if (!deltas.empty()) ServiceProxy().GetBaseInfoService().SavePartner(zd::writeDeltas(deltas));
    // Reached only when the save did not throw: the changes become the new unchanged state, and
    // DoModified answers false for fin_ again. The selector for partners is then refreshed, even
    // when there was nothing to send.
    fin_.mergeChangeLog();
    partner.mergeChangeLog();
    if (auto* selector = BaseInfoSelectController().FindSelectorSetupByTableName(QStringLiteral("Partner")))
        if (selector->Refresh) selector->Refresh(true);
}

bool TkvPartnerEditor::DoModified() const { return fin_.mode() != zd::EditMode::Browse || fin_.hasChanges(); }

void TkvPartnerEditor::DoCancel() {
    // The open row has to be cancelled before the posted changes are undone; cancelUpdates then
    // takes back what SetFinValue and AppendShopRow posted.
    if (fin_.mode() != zd::EditMode::Browse) fin_.cancel();
    fin_.cancelUpdates();
}

// Remembers the shop row's values by field name, without the row's identity and its two stamps.
// The list is emptied first, so copying a partner without a row for this shop makes the later
// paste do nothing instead of pasting an older copy.
void TkvPartnerEditor::DoCopyRecord() {
    copied_.clear();
    if (!ShopRow()) return;
    for (std::size_t i = 0; i < fin_.fields().size(); ++i) {
        const QString name = QString::fromStdString(fin_.field(i).name).toUpper();
        if (name == QLatin1String("ID_") || name == QLatin1String("CD_") || name == QLatin1String("MD_")) continue;
        copied_.emplace_back(fin_.field(i).name, fin_.value(i));
    }
}

void TkvPartnerEditor::DoPasteRecord() {
    // The target row must exist already; for a new partner DoNewRecord has made it.
    if (copied_.empty() || !ShopRow()) return;
    fin_.edit();
    for (const auto& [name, value] : copied_) {
        // With a copied limit MAXRECIEVE of 5000 and a balance RECIEVE of 300, the new partner
        // gets the limit of 5000 and keeps the 0 that AppendShopRow gave its balance.
        const QString upper = QString::fromStdString(name).toUpper();
        // the new partner keeps its own link and starts without money
        if (upper == QLatin1String("PARTNER_ID") || Amounts().contains(upper)) continue;
        fin_.setValue(name, value);
    }
    fin_.post();
}

// --- the window -----------------------------------------------------------------------------------

TfmPartnerEdit::TfmPartnerEdit() : TfmBaseInfoEdit(PartnerEditScreen()) {
    setObjectName(QStringLiteral("TfmPartnerEdit"));
    actSaveAndClose->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    // The page, its vertical layout and the basic group come from the base class and are found by
    // object name and title. The names here must follow the base window, and the title must follow
    // the group in PartnerEditScreen, or there is nothing to rearrange below.
    auto* page = findChild<QWidget*>(QStringLiteral("tsBaseInfoEdit"));
    auto* pageLayout = qobject_cast<QVBoxLayout*>(page->layout());
    QGroupBox* basic = nullptr;
    for (auto* box : page->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly))
        if (box->title() == QStringLiteral("基础信息")) basic = box;
    const auto edit = [](const char* name) {
        auto* e = new QLineEdit;
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    edSaleSolution = new QComboBox;
    edSaleSolution->setObjectName(QStringLiteral("edSaleSolution"));
    edDiscountSolution = new QComboBox;
    edDiscountSolution->setObjectName(QStringLiteral("edDiscountSolution"));
    edIniReceive = edit("edIniReceive");
    edIniPay = edit("edIniPay");
    edReceive = edit("edReceive");
    edPay = edit("edPay");
    edOrderDays = edit("edOrderDays");
    edReceiveLimitDays = edit("edReceiveLimitDays");
    edPayDays = edit("edPayDays");
    edMaxReceive = edit("edMaxReceive");
    edMaxPay = edit("edMaxPay");
    edMaxDelta = edit("edMaxDelta");
    // Nine characters include the minus sign, so these two take at most 999999999 and at least
    // -99999999. A negative number can be typed, and CheckInput refuses it with a message.
    for (auto* e : {edReceiveLimitDays, edPayDays}) e->setMaxLength(9);
    for (auto* e : {edOrderDays, edReceiveLimitDays, edPayDays}) e->setValidator(new QIntValidator(-999999999, 999999999, e));
    edReceive->setReadOnly(true);
    edPay->setReadOnly(true);
    edReceive->setEnabled(false);
    edPay->setEnabled(false);
    // opening amounts only before the books are opened
    edIniReceive->setEnabled(!BusinessOpened());
    edIniPay->setEnabled(!BusinessOpened());

    auto* money = new QGroupBox(QStringLiteral("价格策略和往来信息"), page);
    money->setObjectName(QStringLiteral("gbMoney"));
    auto* form = new QFormLayout(money);
    form->addRow(QStringLiteral("预设售价"), edSaleSolution);
    form->addRow(QStringLiteral("预设折扣"), edDiscountSolution);
    form->addRow(QStringLiteral("期初应收款"), edIniReceive);
    form->addRow(QStringLiteral("期初应付款 "), edIniPay);
    form->addRow(QStringLiteral("累计应收款"), edReceive);
    form->addRow(QStringLiteral("累计应付款"), edPay);
    form->addRow(QStringLiteral("订货周期提醒(天)"), edOrderDays);
    form->addRow(QStringLiteral("默认收款期限(天)"), edReceiveLimitDays);
    form->addRow(QStringLiteral("默认付款期限(天)"), edPayDays);
    auto* limits = new QGroupBox(QStringLiteral("信用额度(注：值为0时不生效)"), page);
    limits->setObjectName(QStringLiteral("gbLimits"));
    auto* limitForm = new QFormLayout(limits);
    limitForm->addRow(QStringLiteral("应收"), edMaxReceive);
    limitForm->addRow(QStringLiteral("应付"), edMaxPay);
    limitForm->addRow(QStringLiteral("核销后"), edMaxDelta);
    // the class lookup keeps one line's height in the stretched group
    if (auto* cls = Control(QStringLiteral("edPartnerClass"))) cls->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // basic data on the left, money on the right
    pageLayout->removeWidget(basic);
    auto* columns = new QHBoxLayout;
    columns->addWidget(basic, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(money);
    right->addWidget(limits);
    if (ExtGroup()) {
        // removeWidget takes the group out of the layout only; the widget remains and can be
        // placed in the right column.
        pageLayout->removeWidget(ExtGroup());
        right->addWidget(ExtGroup());
    }
    right->addStretch();
    columns->addLayout(right, 1);
    pageLayout->insertLayout(0, columns);
    resize(760, 600);

    // The handler ignores changes made while the window fills its boxes and the index -1 of an
    // emptied box. The first entry carries no data and writes NULL, meaning no preset. The field
    // name is kept as a pointer, so it must be a string literal, as in money2.
    const auto choice = [this](QComboBox* box, const char* field) {
        connect(box, &QComboBox::currentIndexChanged, this, [this, box, field](int i) {
            if (showingOwn_ || !partner_ || i < 0) return;
            const QVariant v = box->itemData(i);
            partner_->SetFinValue(field, v.isNull() ? zd::Value() : zd::Value(static_cast<std::int64_t>(v.toLongLong())));
            UpdateActions();
        });
    };
    choice(edSaleSolution, "SALEPRICEID");
    choice(edDiscountSolution, "SALEDISCID");
    const auto money2 = [this](QLineEdit* e, const char* field, const char* negative) {
        connect(e, &QLineEdit::editingFinished, this, [this, e, field, negative] { MoneyEdited(e, field, negative); });
    };
    money2(edIniReceive, "INIRECIEVE", nullptr);
    money2(edIniPay, "INIPAY", nullptr);
    money2(edMaxReceive, "MAXRECIEVE", "应收信用额度不能小于0！");
    money2(edMaxPay, "MAXPAY", "应付信用额度不能小于0！");
    money2(edMaxDelta, "MAXDELTA", "应收信用额度不能小于0！");
    money2(edReceiveLimitDays, "RECIEVELIMITDAYS", nullptr);
    money2(edPayDays, "PAYLIMITDAYS", nullptr);
    connect(edOrderDays, &QLineEdit::editingFinished, this, [this] {
        if (showingOwn_ || !partner_) return;
        const QString t = edOrderDays->text().trimmed();
        // The order cycle belongs to the partner record, not to the shop's financial row, so it
        // goes through SetFieldValue; an empty edit writes NULL.
        partner_->SetFieldValue(QStringLiteral("ORDERDAYS"), t.isEmpty() ? zd::Value() : zd::Value(static_cast<std::int64_t>(t.toLongLong())));
        UpdateActions();
    });
}

// Refused input gives a tip, returns the focus to the edit and leaves the stored value as it was.
// A null message in negative lets negative values through, as for the opening amounts.
void TfmPartnerEdit::MoneyEdited(QLineEdit* e, const char* field, const char* negative) {
    if (showingOwn_ || !partner_) return;
    const QString text = e->text().trimmed();
    bool ok = true;
    const double v = text.isEmpty() ? 0.0 : text.toDouble(&ok);
    if (!ok) {
        ShowTip(QStringLiteral("输入的数据格式不正确！"));
        e->setFocus();
        return;
    }
    if (negative && v < 0) {
        ShowTip(QString::fromUtf8(negative));
        e->setFocus();
        return;
    }
    // The field's name decides the type. RECIEVELIMITDAYS and PAYLIMITDAYS become whole numbers,
    // or NULL when empty. The others become amounts with four decimals: "1234.56789" is stored as
    // 1234.5679 and an empty edit as 0.0000.
    const bool days = QByteArray(field).endsWith("DAYS");
    zd::Value value;
    if (days) value = text.isEmpty() ? zd::Value() : zd::Value(static_cast<std::int64_t>(text.toLongLong()));
    else value = zd::Value(zd::Numeric::parse(QString::number(v, 'f', 4).toStdString()));
    partner_->SetFinValue(field, value);
    UpdateActions();
}

void TfmPartnerEdit::FillChoices(QComboBox* box, const QString& names, const QString& none) {
    box->clear();
    // The entry for no preset is always first, at index 0, which ShowFinancial falls back to. When
    // the lookup table is not there, it is the only entry.
    box->addItem(none, QVariant());
    auto* table = Framework().GetLookupInterface().GetTableByLogicalName(names);
    if (!table || table->Data().fieldIndex("Id_") < 0) return;
    const auto& ds = table->Data();
    for (std::size_t r = 0; r < ds.recordCount(); ++r) {
        const auto& row = ds.visibleRow(r).values;
        box->addItem(ValueText(row[ds.requireField("Name_")]), QVariant::fromValue<qlonglong>(row[ds.requireField("Id_")].asInt64()));
    }
}

void TfmPartnerEdit::SetEditor(TkvBaseInfoEditor* editor) {
    TfmBaseInfoEdit::SetEditor(editor);
    partner_ = dynamic_cast<TkvPartnerEditor*>(editor);
    // Clearing and refilling a box fires currentIndexChanged; without the flag, the first added
    // entry would write NULL over the partner's preset.
    showingOwn_ = true;
    FillChoices(edSaleSolution, QStringLiteral("PriceNames"), QStringLiteral("不使用预设售价"));
    FillChoices(edDiscountSolution, QStringLiteral("DiscNames"), QStringLiteral("不使用预设折扣"));
    showingOwn_ = false;
}

void TfmPartnerEdit::RecordChanged() {
    TfmBaseInfoEdit::RecordChanged();
    ShowFinancial();
}

// Copies the partner's values into the controls and sets which may be edited. It must run after
// SetEditor has filled the two boxes, because the presets are looked up among their entries.
void TfmPartnerEdit::ShowFinancial() {
    if (!partner_) return;
    showingOwn_ = true;
    const auto money = [](const zd::Value& v) { return v.isNull() ? QStringLiteral("0.00") : QString::number(v.asDouble(), 'f', 2); };
    const auto whole = [](const zd::Value& v) { return v.isNull() ? QString() : QString::number(v.asInt64()); };
    const auto select = [](QComboBox* box, const zd::Value& v) {
        // Ids are compared as qlonglong, the type FillChoices stored. A preset missing from the
        // list shows as the first entry, while the field keeps its value because showingOwn_
        // silences the handler.
        const int i = v.isNull() ? 0 : box->findData(QVariant::fromValue<qlonglong>(v.asInt64()));
        box->setCurrentIndex(i < 0 ? 0 : i);
    };
    select(edSaleSolution, partner_->FinValue("SALEPRICEID"));
    select(edDiscountSolution, partner_->FinValue("SALEDISCID"));
    edIniReceive->setText(money(partner_->FinValue("INIRECIEVE")));
    edIniPay->setText(money(partner_->FinValue("INIPAY")));
    edReceive->setText(money(partner_->FinValue("RECIEVE")));
    // his payable, to who may see suppliers' payables (the server sends the others none)
    edPay->setText(UserPermit().SeesSuppliersPayable() ? money(partner_->FinValue("PAY")) : QStringLiteral("***"));
    edMaxReceive->setText(money(partner_->FinValue("MAXRECIEVE")));
    edMaxPay->setText(money(partner_->FinValue("MAXPAY")));
    edMaxDelta->setText(money(partner_->FinValue("MAXDELTA")));
    edReceiveLimitDays->setText(whole(partner_->FinValue("RECIEVELIMITDAYS")));
    edPayDays->setText(whole(partner_->FinValue("PAYLIMITDAYS")));
    auto& ds = partner_->Table();
    // A new record that is not posted yet may leave the dataset empty while it is being entered,
    // so the mode is asked as well; only an empty dataset in browse mode means that there is no
    // record to read.
    const bool any = !(ds.empty() && ds.mode() == zd::EditMode::Browse);
    edOrderDays->setText(any ? whole(ds.value("ORDERDAYS")) : QString());
    const bool free = !partner_->LockedByOther();
    for (QWidget* w : std::initializer_list<QWidget*>{edSaleSolution, edDiscountSolution, edMaxReceive, edMaxPay, edMaxDelta,
                                                      edReceiveLimitDays, edPayDays, edOrderDays})
        w->setEnabled(free);
    edIniReceive->setEnabled(free && !BusinessOpened());
    edIniPay->setEnabled(free && !BusinessOpened());
    showingOwn_ = false;
}

bool TfmPartnerEdit::CheckInput() {
    // The base class's checks come first. Each term is then tested for a negative value before it
    // is stored, so the first bad one stops the save with the focus on its edit.
    if (!TfmBaseInfoEdit::CheckInput()) return false;
    // the terms as typed, even when the clerk did not leave the edit
    for (auto [edit, field, message] : {std::tuple{edReceiveLimitDays, "RECIEVELIMITDAYS", "默认收款期限不能输入小于“0”的值！"},
                                        std::tuple{edPayDays, "PAYLIMITDAYS", "默认付款期限不能输入小于“0”的值！"}}) {
        const QString text = edit->text().trimmed();
        if (!text.isEmpty() && text.toLongLong() < 0) {
            ShowTip(QString::fromUtf8(message));
            edit->setFocus();
            return false;
        }
        // An empty text is not acceptable to QIntValidator, so clearing the edit raises no
        // editingFinished; this call is what turns a cleared term into NULL.
        MoneyEdited(edit, field, nullptr);
    }
    return true;
}

// Declares both screens and registers two factories that run later, when the list or an editor is
// needed. Build is called on the finished object and not in a base constructor, where TfmPartner's
// own overrides, such as InitToolBar, would not be in force yet.
void RegisterPartnerScreen() {
    Declare(PartnerScreen());
    Declare(PartnerEditScreen());
    AddScreen(PartnerScreen().Action(), [] {
        return std::make_unique<TkvPartnerAction>(PartnerScreen().config, [](TkvBaseInfoAction& action) -> QWidget* {
            auto* form = new TfmPartner(action);
            form->Build();
            return form;
        });
    });
    BaseInfoEditors()[kPartnerBaseInfoType] = [] { return std::make_unique<TkvPartnerEditor>(); };
}

} // namespace kv::baseinfo
