/*
 * Shows the member cards as a list, opens consumption, points and text message functions for them,
 * and edits a card together with its photo. Opening goes through the action, which either loads
 * the birthday reminders or first makes sure a card type exists. The editor holds two datasets,
 * the card and its photo, plus a flag telling whether the card has been used; the dialog reads and
 * changes the photo through the editor. Saving applies the card first and the photo second, then
 * blanks the password. The list remembers which card types earn points, to decide when points
 * management is available.
 */
#include "fuVIPManager.hpp"

#include "RetailScreens.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/Progress.hpp"
#include "kv/client/Sms.hpp"

#include "fuSendSMS.hpp"

#include <QDate>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QStyledItemDelegate>
#include <QHeaderView>
#include <QMenu>
#include <QPixmap>
#include <QVBoxLayout>

namespace kv::retail {

using namespace kv::client;
using namespace kv::baseforms;
namespace zd = zembra::data;
namespace rm = zembra::remoting;

namespace {

// Used by both the list screen and the card editor, which therefore act under the same action id.
constexpr std::int64_t kVIPManagerActionId = 0x105346D900D3D028;

// Reads a date whether the field holds a timestamp, a plain date or text. For text the first ten
// characters are parsed as yyyy-mm-dd, dropping a time behind them. Null or unreadable text gives
// an invalid QDate, which CheckInput treats as not entered.
QDate DateOf(const zd::Value& v) {
    if (v.isNull()) return {};
    switch (v.kind()) {
    case zembra::fb::ValueKind::Timestamp: {
        const auto d = v.asTimestamp().date();
        return QDate(d.year(), static_cast<int>(d.month()), static_cast<int>(d.day()));
    }
    case zembra::fb::ValueKind::Date: {
        const auto d = v.asDate();
        return QDate(d.year(), static_cast<int>(d.month()), static_cast<int>(d.day()));
    }
    default: return QDate::fromString(ValueText(v).left(10), Qt::ISODate);
    }
}

// Dates are written as ISO text, the form DateOf can read back in its default branch.
zd::Value DateValue(const QDate& d) { return zd::Value(d.toString(Qt::ISODate).toStdString()); }

// A full-width form or a Chinese character: anything outside ASCII.
bool HasMultiByteChar(const QString& text) {
    // The test is on UTF-16 units above 0x7F, so a full-width "Ａ" or "１" is caught although it
    // looks like a plain letter or digit. An empty text passes; CheckInput refuses that case
    // beforehand.
    for (const QChar c : text)
        if (c.unicode() > 0x7F) return true;
    return false;
}

} // namespace

// One shared object, built on the first call. BaseInfoType 13 is repeated in the editor's
// constructor and as the RetailEditors key, so the three must stay equal.
const TkvBaseInfoScreen& VIPManagerScreen() {
    static const TkvBaseInfoScreen screen{
        .caption = "VIP管理",
        .actionClass = "TkvVIPManagerAction",
        .formClass = "TfmVIPManager",
        .actionId = kVIPManagerActionId,
        .config = {.LogicalName = QStringLiteral("VIPCard"), .ClassLogicalName = QStringLiteral("VIPCardClass"), .BaseInfoType = 13, .ClassIdField = QStringLiteral("VIPCARDClass_Id"),
                   .QueryFields = QStringLiteral("PY_;NAME_;CODE_;SEX;IDCARDCODE;TEL;ADDR;REMARK")},
        .gridName = "cvVIP",
        .columns =
            {
                {.name = "clIsValid", .caption = "有效", .field = "IsValid", .editor = TkvColumnEditor::Check},
                {.name = "clCode", .caption = "VIP卡号", .field = "Code_"},
                {.name = "clClass", .caption = "VIP卡类型", .field = "VIPCARDCLASS_ID", .editor = TkvColumnEditor::Lookup, .lookup = "VIPCardClass"},
                {.name = "clName", .caption = "持卡人姓名", .field = "Name_"},
                {.name = "clIdCard", .caption = "证件号码", .field = "IDCARDCODE"},
                {.name = "clAddr", .caption = "地址", .field = "Addr"},
                {.name = "clTel", .caption = "电话", .field = "TEL"},
                {.name = "clBirthday", .caption = "生日", .field = "BirthDay"},
                {.name = "clCanOweMoney", .caption = "允许欠款", .field = "CANOWEMONEY", .editor = TkvColumnEditor::Check},
                {.name = "clCD", .caption = "签发日期", .field = "Cd_"},
                {.name = "clValidity", .caption = "有效期至", .field = "VALIDITYDATE"},
                {.name = "clPartner", .caption = "往来单位", .field = "PARTNERID", .editor = TkvColumnEditor::Lookup, .lookup = "PARTNER"},
                {.name = "clRemark", .field = "Remark"},
            },
        .exportable = true,
        .deleteRule = {.question = "确定要删除选中的VIP卡吗？",
                       .remove = [](std::int64_t id) { ServiceProxy().GetBaseInfoService().DeleteVip(id); },
                       .refused = "该VIP卡已经在单据使用，不能删除！"},
    };
    return screen;
}

// The order of the groups matters: the dialog's constructor takes the page's first three widgets
// as holder, card and points. Adding or moving a group means changing that constructor as well.
// The current points are read-only because StoreRecord derives them from the initial points while
// a card is unused.
const TkvEditScreen& VIPEditScreen() {
    static const TkvEditScreen screen{
        .caption = "会员信息",
        .page = "会员信息",
        .fields =
            {
                {.group = "持卡人", .caption = "VIP卡号*", .control = "edCode", .field = "CODE_", .required = true},
                {.group = "持卡人", .caption = "持卡人姓名*", .control = "edName", .field = "NAME_", .required = true},
                {.group = "持卡人", .caption = "拼音码*", .control = "edPYCode", .field = "PY_", .required = true},
                {.group = "持卡人", .caption = "VIP卡类型*", .control = "edVIPClass", .field = "VIPCARDCLASS_ID", .kind = TkvFieldKind::Lookup,
                 .required = true, .lookup = "VIPCardClass"},
                {.group = "持卡人", .caption = "性别", .control = "cbSex", .field = "SEX"},
                {.group = "持卡人", .caption = "生日", .control = "edBirthday", .field = "BIRTHDAY", .kind = TkvFieldKind::Date},
                {.group = "持卡人", .caption = "生日提醒", .control = "cbBirthPrompt", .field = "BIRTHPROMPT", .kind = TkvFieldKind::Check},
                {.group = "持卡人", .caption = "证件号码", .control = "edIDCardCode", .field = "IDCARDCODE"},
                {.group = "持卡人", .caption = "电话", .control = "edTel", .field = "TEL"},
                {.group = "持卡人", .caption = "地址", .control = "edAddr", .field = "ADDR"},
                {.group = "会员卡", .caption = "签发日期*", .control = "edCD", .field = "CD_", .kind = TkvFieldKind::Date, .required = true},
                {.group = "会员卡", .caption = "有效期至*", .control = "edValidityDate", .field = "VALIDITYDATE", .kind = TkvFieldKind::Date,
                 .required = true},
                {.group = "会员卡", .caption = "允许欠款", .control = "cbCanOweMoney", .field = "CANOWEMONEY", .kind = TkvFieldKind::Check},
                {.group = "会员卡", .caption = "对应往来单位", .control = "edPartner", .field = "PARTNERID", .kind = TkvFieldKind::Lookup,
                 .lookup = "PARTNER"},
                {.group = "会员卡", .caption = "会员卡密码", .control = "edPassword", .field = "PASSWD", .kind = TkvFieldKind::Password,
                 .hint = "不显示已设的密码；输入新密码才会修改"},
                {.group = "积分", .caption = "初始积分", .control = "edIniScore", .field = "INISCORE", .kind = TkvFieldKind::Number},
                {.group = "积分", .caption = "当前积分", .control = "edCurScore", .field = "CURSCORE", .kind = TkvFieldKind::Number,
                 .readOnly = true},
                {.group = "积分", .caption = "累计消费金额", .control = "edMoney", .field = "MONEY", .kind = TkvFieldKind::Number,
                 .readOnly = true},
                {.group = "积分", .caption = "备注", .control = "edRemark", .field = "REMARK", .kind = TkvFieldKind::Memo},
            },
        .height = 600,
        .logicalName = "VIPCARD",
        .width = 760,
    };
    return screen;
}

// --- the list action -------------------------------------------------------------------------------

TkvVIPManagerAction::TkvVIPManagerAction() : TkvBaseInfoAction(VIPManagerScreen().config, MakeListForm<TfmVIPManager>()) {}

// There are three ways through: the birthday reminder, a refusal when no card type exists, and the
// normal opening.
void TkvVIPManagerAction::ExecuteWithParams(const TkvParams& params) {
    // The base call comes first because LoadBirthPrompt works on the form and table it prepares;
    // the reminder rows then replace what was loaded.
    if (params.HasParam(QStringLiteral("VIPBirthPrompt"))) {
        TkvBaseInfoAction::ExecuteWithParams(params);
        LoadBirthPrompt();
        return;
    }
    // The server is asked only while there is no form, so returning to an open list costs no extra
    // call.
    if (!Form() && !ServiceProxy().GetBaseInfoService().CheckHasClasses("VIPCARDCLASS")) {
        // no card type yet: the list does not open; the clerk may make one first
        if (Ask(QStringLiteral("请先建立 “%1” 信息, 是否添加“%1”信息？").arg(QStringLiteral("VIP卡类型"))))
            ActionController().ExecuteAction(QStringLiteral("VIP卡类型设置"));
        return;
    }
    TkvBaseInfoAction::ExecuteWithParams(params);
}

void TkvVIPManagerAction::LoadBirthPrompt() {
    TkvProgress progress(QStringLiteral("正在获取VIP信息，请稍候..."));
    auto* form = dynamic_cast<TfmVIPManager*>(Form());
    // Painting is held back while the rows are replaced. Both the normal and the failing path must
    // switch it on again, or the grid would stay frozen.
    if (form) form->Grid()->setUpdatesEnabled(false);
    try {
        // Without a setting, or with one that is not a number, the days come out as 0.
        const int days = ClientConfig().DBValue(QStringLiteral("VIPBirthPromptBeforeDays"), QStringLiteral("0")).toInt();
        Fill(QStringLiteral("GetVIPBirthPrompt"), {{"ABeforeDays", rm::Variant(static_cast<std::int32_t>(days))}});
        // The table now holds reminder cards instead of an ordinary load, so the record of what
        // was loaded is reset.
        loaded_ = Loaded::None;
    } catch (...) {
        if (form) form->Grid()->setUpdatesEnabled(true);
        // The exception goes on to the caller once the grid paints again.
        throw;
    }
    if (form) form->Grid()->setUpdatesEnabled(true);
}

// --- the list ----------------------------------------------------------------------------------------

TfmVIPManager::TfmVIPManager(TkvBaseInfoAction& action) : TfmMemberList(action, VIPManagerScreen(), "合计：%1名会员", "BirthDay") {
    actConsumeQuery = NewAction(QStringLiteral("actConsumeQuery"), QStringLiteral("消费查询"));
    actScoreManage = NewAction(QStringLiteral("actScoreManage"), QStringLiteral("积分管理"));
    actSendSMS = NewAction(QStringLiteral("actSendSMS"), QStringLiteral("发送短信"));
    connect(actSendSMS, &QAction::triggered, this, [this] { SendSMS(); });
    for (auto* a : {actPrint, actPrintPreview, actStyles}) a->setVisible(true);
    // The consumption report gets the card number as p1 and the card's id as p2. An empty list has
    // no current record to read, hence the early return.
    connect(actConsumeQuery, &QAction::triggered, this, [this] {
        auto& ds = Action().MainTable().Data();
        if (ds.empty()) return;
        TkvParams params;
        params.AddParam(QStringLiteral("p1"), ValueText(ds.value("Code_")));
        params.AddParam(QStringLiteral("p2"), QVariant::fromValue<qlonglong>(ds.value("Id_").asInt64()));
        ActionController().ExecuteWithParams(QStringLiteral("VIP消费统计"), params);
    });
    // Here p1 is the card type's id and p2 the card's id, unlike the consumption query, which
    // passes the card number first. UpdateActions enables this action only when the current card
    // has a type, so the type's id can be read without a null check.
    connect(actScoreManage, &QAction::triggered, this, [this] {
        auto& ds = Action().MainTable().Data();
        if (ds.empty()) return;
        TkvParams params;
        params.AddParam(QStringLiteral("p1"), QVariant::fromValue<qlonglong>(ds.value("VIPCARDCLASS_ID").asInt64()));
        params.AddParam(QStringLiteral("p2"), QVariant::fromValue<qlonglong>(ds.value("Id_").asInt64()));
        ActionController().ExecuteWithParams(QStringLiteral("VIP积分管理"), params);
    });
    // With this policy Qt builds the context menu from the grid's own actions, in the order they
    // are added below.
    Grid()->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    Grid()->addActions({aiNew, aiModify, aiDelete, separator, actSendSMS});
}

void TfmVIPManager::InitToolBar() {
    AddActionButtons({aiNew, aiModify, aiDelete, aiRefresh}, true);
    AddActionButtons({actPrint, actPrintPreview, actStyles, actQuickExport}, true);
    AddActionButtons({actConsumeQuery, actScoreManage}, true);
    AddActionButtons({actGridColumnCustomize, actExit}, true);
}

// The base loads first because the scoring types are read from the class table.
void TfmVIPManager::LoadRecords() {
    TfmBaseInfoForm::LoadRecords();
    LoadScoringTypes();
}

// The set is emptied before anything else, so a type that no longer earns points does not linger
// after a reload. If ID_ or CANSCORE is missing the set stays empty and points management is
// disabled for all cards.
void TfmVIPManager::LoadScoringTypes() {
    scoring_.clear();
    const auto& ds = Action().ClassTable().Data();
    const int id = ds.fieldIndex("ID_"), canScore = ds.fieldIndex("CANSCORE");
    if (id < 0 || canScore < 0) return;
    for (std::size_t r = 0; r < ds.recordCount(); ++r) {
        const auto& row = ds.visibleRow(r).values;
        const auto& v = row[static_cast<std::size_t>(canScore)];
        // The flag is compared as a double, which works for integer and decimal columns alike;
        // null counts as no points.
        if (!v.isNull() && v.asDouble() == 1) scoring_.insert(row[static_cast<std::size_t>(id)].asInt64());
    }
}

void TfmVIPManager::UpdateActions() {
    TfmBaseInfoForm::UpdateActions();
    const auto& ds = Action().MainTable().Data();
    const bool rows = Model().rowCount() > 0;
    actConsumeQuery->setEnabled(rows);
    // Messages go to the selected rows, so a current row without a selection is not enough.
    actSendSMS->setEnabled(CanSendSMS() && Action().MainTable().Active() && rows && Grid()->selectionModel()->hasSelection());
    // The tests run from left to right: there must be a current record before its type is read,
    // and the type must not be null before it is converted. A card whose type has CANSCORE 0 is
    // not in the set, so the action stays disabled.
    actScoreManage->setEnabled(rows && ds.recNo() >= 0 && !ds.isNull("VIPCARDCLASS_ID") &&
                               scoring_.count(ds.value("VIPCARDCLASS_ID").asInt64()) > 0);
}

// Returns pairs of phone and holder, one for each phone. Rows lacking either are left out, and a
// table without the two columns gives an empty list.
QList<QPair<QString, QString>> TfmVIPManager::SmsRecipients() const {
    QList<QPair<QString, QString>> recipients;
    const auto& ds = const_cast<TfmVIPManager*>(this)->Action().MainTable().Data();
    const int name = ds.fieldIndex("NAME_"), tel = ds.fieldIndex("TEL");
    if (name < 0 || tel < 0) return recipients;
    auto rows = Grid()->selectionModel()->selectedRows();
    // Qt does not promise selected rows in grid order. Sorting fixes the order of the recipients
    // and also which name wins for a shared phone.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const auto& index : rows) {
        const auto& row = ds.visibleRow(static_cast<std::size_t>(index.row())).values;
        const QString holder = ValueText(row[static_cast<std::size_t>(name)]).trimmed();
        const QString phone = ValueText(row[static_cast<std::size_t>(tel)]).trimmed();
        if (holder.isEmpty() || phone.isEmpty()) continue;
        auto same = std::find_if(recipients.begin(), recipients.end(), [&](const auto& r) { return r.first == phone; });
        // A repeated phone keeps its first place but takes the later name. Rows (Li, 111), (Wang,
        // 222), (Zhao, 111) give 111 with Zhao, then 222 with Wang, so nobody gets the message
        // twice.
        if (same != recipients.end()) same->second = holder;
        else recipients.append({phone, holder});
    }
    return recipients;
}

// The dialog does not open when no selected card has both a name and a phone. It is modal and
// lives on the stack, so it is gone when exec returns.
void TfmVIPManager::SendSMS() {
    Run([this] {
        const auto recipients = SmsRecipients();
        if (recipients.isEmpty()) return;
        kv::baseforms::TfmSendSMS dialog(recipients, this);
        dialog.exec();
    });
}

// --- the card editor ---------------------------------------------------------------------------------

TfmVIPEdit::TfmVIPEdit() : TfmBaseInfoEdit(VIPEditScreen()) {
    setObjectName(QStringLiteral("TfmVIPEdit"));
    auto* box = new QGroupBox(QStringLiteral("照片"));
    box->setObjectName(QStringLiteral("gbPhoto"));
    auto* layout = new QVBoxLayout(box);
    edPhoto = new QLabel;
    edPhoto->setObjectName(QStringLiteral("edPhoto"));
    edPhoto->setToolTip(QStringLiteral("请双击编辑照片"));
    // The fixed size is also the frame ShowPhoto scales the picture into.
    edPhoto->setFixedSize(120, 150);
    edPhoto->setAlignment(Qt::AlignCenter);
    edPhoto->setFrameShape(QFrame::StyledPanel);
    // A QLabel has no double-click signal, so the dialog watches the label's events in
    // eventFilter.
    edPhoto->installEventFilter(this);
    layout->addWidget(edPhoto, 0, Qt::AlignHCenter);
    layout->addStretch();
    // the holder beside the photo, the card beside the points: the dialog fits a 768-pixel screen
    auto* page = static_cast<QVBoxLayout*>(Pages()->widget(0)->layout());
    // All three widgets are fetched before the first is removed, because removing one shifts the
    // positions of the rest. The cast above relies on the page having a vertical layout.
    QWidget* holder = page->itemAt(0)->widget();
    QWidget* card = page->itemAt(1)->widget();
    QWidget* points = page->itemAt(2)->widget();
    // removeWidget takes a widget out of the layout without deleting it, so it can be placed again
    // in the new rows.
    for (auto* w : {holder, card, points}) page->removeWidget(w);
    auto* top = new QHBoxLayout;
    top->addWidget(holder, 1);
    top->addWidget(box);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(card, 1);
    bottom->addWidget(points, 1);
    // The two rows go in at the top, ahead of anything still left in the page's layout.
    page->insertLayout(0, top);
    page->insertLayout(1, bottom);
}

void TfmVIPEdit::SetEditor(TkvBaseInfoEditor* editor) {
    TfmBaseInfoEdit::SetEditor(editor);
    // An editor of another class gives null here. The photo and enabling methods then do nothing,
    // and CheckInput refuses.
    vip_ = dynamic_cast<TkvVIPEditor*>(editor);
}

// The photo and the enabling both depend on the record, so they are refreshed after the base has
// taken over the new one.
void TfmVIPEdit::RecordChanged() {
    TfmBaseInfoEdit::RecordChanged();
    ShowPhoto();
    UpdateEnabling();
}

void TfmVIPEdit::UpdateEnabling() {
    if (!vip_) return;
    const auto& ds = vip_->Table();
    // A new card may not count as a row until it is posted, so Insert mode is let through with an
    // empty table.
    if (ds.empty() && ds.mode() != zd::EditMode::Insert) return;
    // A null flag counts as not allowed to owe, and the partner box is then disabled.
    const bool owe = !ds.isNull("CANOWEMONEY") && ds.value("CANOWEMONEY").asDouble() == 1;
    if (auto* w = Control(QStringLiteral("edPartner"))) w->setEnabled(owe);
    // Initial points are open only while the card is unused, the same condition under which
    // StoreRecord copies them to the current points.
    if (auto* w = Control(QStringLiteral("edIniScore"))) w->setEnabled(!vip_->CardUsed());
}

bool TfmVIPEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edPhoto && event->type() == QEvent::MouseButtonDblClick) {
        // The hook, when set, supplies the path in place of the file dialog. A cancelled dialog
        // returns an empty path and leaves the photo as it is.
        const QString path = ChoosePhotoHook ? ChoosePhotoHook()
                                             : QFileDialog::getOpenFileName(this, QStringLiteral("选择照片"), QString(),
                                                                            QStringLiteral("照片文件 (*.jpg)"));
        if (!path.isEmpty()) LoadPhotoFile(path);
        // Returning true ends the event here; other events go on to the base class.
        return true;
    }
    return TfmBaseInfoEdit::eventFilter(watched, event);
}

// Returns true only when the photo has been handed to the editor; each refusal leaves the previous
// photo in place. Nothing is sent to the server until the card is stored.
bool TfmVIPEdit::LoadPhotoFile(const QString& path) {
    if (!vip_) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowTip(QStringLiteral("无法读取照片文件：%1").arg(path));
        return false;
    }
    // The size is checked before reading, so a huge file is not pulled into memory. A file of
    // exactly the limit is accepted.
    if (file.size() > kMaxVIPPhotoBytes) {
        ShowTip(QStringLiteral("图片文件太大,请选择低于512K字节的图片文件!"));
        return false;
    }
    const QByteArray bytes = file.readAll();
    // A JPEG starts with the bytes FF D8, so the content decides and a renamed PNG is refused. The
    // length is tested first because a shorter file has no second byte to look at.
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xD8) {
        ShowTip(QStringLiteral("图片文件格式不是JPG格式!"));
        return false;
    }
    vip_->SetPhoto(bytes);
    // The picture is drawn from what the editor now holds, so SetPhoto has to come first.
    ShowPhoto();
    UpdateActions();
    return true;
}

// Three outcomes: a readable photo is shown, no bytes give the invitation to choose one, and bytes
// that cannot be decoded give a message instead. Proportions are kept, so a 600 by 600 picture
// becomes 120 by 120 in the 120 by 150 frame.
void TfmVIPEdit::ShowPhoto() {
    const QByteArray bytes = vip_ ? vip_->PhotoBytes() : QByteArray();
    QPixmap pixmap;
    if (!bytes.isEmpty() && pixmap.loadFromData(bytes, "JPEG"))
        edPhoto->setPixmap(pixmap.scaled(edPhoto->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else {
        edPhoto->setPixmap(QPixmap());
        edPhoto->setText(bytes.isEmpty() ? QStringLiteral("双击选择照片") : QStringLiteral("照片无法显示"));
    }
}

// The local checks come before the call to the server, so an incomplete card costs no round trip.
// The first failure ends the check, which means the clerk sees one message at a time.
bool TfmVIPEdit::CheckInput() {
    if (!vip_) return false;
    auto& ds = vip_->Table();
    const auto text = [&](const char* f) { return ValueText(ds.value(f)).trimmed(); };
    // Returns false in all cases, so a check can report, move the focus and leave in one
    // statement.
    const auto refuse = [this](const QString& message, const char* control) {
        ShowTip(message);
        if (control)
            if (auto* w = Control(QString::fromLatin1(control))) w->setFocus();
        return false;
    };
    if (text("CODE_").isEmpty()) return refuse(QStringLiteral("请输入VIP卡号!"), "edCode");
    if (HasMultiByteChar(text("CODE_"))) return refuse(QStringLiteral("会员卡编号中不能包含全角字符或汉字！"), "edCode");
    if (text("NAME_").isEmpty()) return refuse(QStringLiteral("请输入持卡人姓名!"), "edName");
    if (text("PY_").isEmpty()) return refuse(QStringLiteral("请输入拼音码!"), "edPYCode");
    if (ds.isNull("VIPCARDCLASS_ID")) return refuse(QStringLiteral("请选择VIP卡类型!"), "edVIPClass");
    const QDate issued = DateOf(ds.value("CD_")), validTo = DateOf(ds.value("VALIDITYDATE"));
    if (!issued.isValid()) return refuse(QStringLiteral("请输入发卡日期!"), "edCD");
    if (!validTo.isValid()) return refuse(QStringLiteral("请输入有效期!"), "edValidityDate");
    // The number is sent trimmed, as it was checked above, together with the record's own id.
    if (!ServiceProxy().GetBaseInfoService().CheckVIPUniq(text("CODE_").toStdString(), ds.value("Id_").asInt64()))
        return refuse(QStringLiteral("VIP卡号发生重复，请检查!"), "edCode");
    // Equal dates are refused too: a card issued on the 1st must be valid to the 2nd or later.
    if (validTo <= issued) return refuse(QStringLiteral("有效日期不能小于或等于发卡日期!"), "edValidityDate");
    return true;
}

TkvVIPEditor::TkvVIPEditor() : TkvBaseInfoEditor(13, QStringLiteral("VIPCARD"), kVIPManagerActionId) {}

void TkvVIPEditor::DoNewRecord() {
    auto& ds = Table();
    // A negative preset means that no card type was chosen beforehand, and the field is left for
    // the clerk.
    if (ClassPreset >= 0) ds.setValue("VIPCARDCLASS_ID", zd::Value(ClassPreset));
    for (const char* f : {"MONEY", "INISCORE", "DELTASCORE", "MODIFIEDSCORE", "CURSCORE", "CANOWEMONEY"}) ds.setValue(f, zd::Value(std::int64_t{0}));
    ds.setValue("SEX", zd::Value(std::string("男")));
    // Valid for one year from today by the local clock; from 29 February Qt gives 28 February of
    // the next year.
    ds.setValue("VALIDITYDATE", DateValue(QDate::currentDate().addYears(1)));
    ds.setValue("SHOPID", zd::Value(ClientConfig().ShopId));
    // A new card has not been used, so StoreRecord will take its current points from the initial
    // ones.
    used_ = false;
    photoModified_ = false;
    // The photo dataset is prepared under the new card's id, so no photo of a previously edited
    // card remains.
    LoadPhoto(ds.value("ID_").asInt64());
}

// Leaves one of two states: a dataset without fields when the server returned none, which SetPhoto
// and StoreRecord then skip, or one positioned on its first row.
void TkvVIPEditor::LoadPhoto(std::int64_t id) {
    auto sets = zd::readDatasets(ServiceProxy().GetBaseInfoService().GetVIPPhoto(id));
    photo_ = sets.empty() ? zd::Dataset() : std::move(sets.front());
    if (photo_.fields().empty()) return;
    // A card without a photo gets an empty row carrying its id, so there is a row for SetPhoto to
    // fill. StoreRecord removes it again if it is still empty.
    if (photo_.empty()) {
        photo_.append();
        photo_.setValue("VIPID", zd::Value(id));
        photo_.post();
    }
    photo_.first();
    photoModified_ = false;
}

void TkvVIPEditor::DoLoadRecord(std::int64_t id) {
    TkvBaseInfoEditor::DoLoadRecord(id);
    // A negative id has no stored card behind it, so neither the photo nor the use of the card is
    // asked for.
    if (id < 0) return;
    LoadPhoto(id);
    // Asked once on loading and kept; it governs both the initial points box and the copying of
    // points on saving.
    used_ = ServiceProxy().GetRetailService().IsVIPUsed(id);
}

// A missing row, a missing column and a null all give an empty array, which ShowPhoto reads as no
// photo.
QByteArray TkvVIPEditor::PhotoBytes() const {
    if (photo_.empty() || photo_.fieldIndex("PHOTO") < 0 || photo_.isNull("PHOTO")) return {};
    const auto bytes = photo_.value("PHOTO").asBytes();
    // This QByteArray constructor copies the data, which is needed because the local bytes end
    // with the method.
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Does nothing if the photo dataset has no fields. Otherwise the change stays in the dataset until
// StoreRecord applies it or DoCancel takes it back.
void TkvVIPEditor::SetPhoto(const QByteArray& bytes) {
    if (photo_.fields().empty()) return;
    if (photo_.empty()) {
        photo_.append();
        photo_.setValue("VIPID", zd::Value(Table().value("ID_").asInt64()));
    } else {
        photo_.first();
        photo_.edit();
    }
    photo_.setValue("PHOTO", zd::Value(zembra::fb::Bytes(bytes.begin(), bytes.end())));
    photo_.post();
    photoModified_ = true;
}

// An open edit is cancelled before the posted changes are undone, since SetPhoto posts at once and
// its change would survive a plain cancel.
void TkvVIPEditor::DoCancel() {
    if (photo_.mode() != zd::EditMode::Browse) photo_.cancel();
    photo_.cancelUpdates();
    photoModified_ = false;
}

void TkvVIPEditor::DoPasteRecord() {
    auto& ds = Table();
    // money, stored value, points and the password belong to the card copied
    ds.setValue("PASSWD", zd::Value());
    // The stored value becomes null, whereas the amounts and points below start from 0.
    ds.setValue("REMAIN", zd::Value());
    for (const char* f : {"MONEY", "INISCORE", "DELTASCORE", "CURSCORE"}) ds.setValue(f, zd::Value(std::int64_t{0}));
}

// The order counts: the card's fields are settled and posted, then its changes are applied, and
// the photo follows once the card it belongs to has been handled.
void TkvVIPEditor::StoreRecord() {
    auto& ds = Table();
    // A copied or new record may already be in an editing mode; only one at rest has to be opened
    // before values are set.
    if (ds.mode() == zd::EditMode::Browse) ds.edit();
    // an empty password box changes nothing: only a typed one travels
    if (!ds.isNull("PASSWD") && ValueText(ds.value("PASSWD")).isEmpty()) ds.setValue("PASSWD", zd::Value());
    // an unused card's current points are its initial points
    if (!used_) ds.setValue("CURSCORE", ds.value("INISCORE"));
    // the photo row belongs to this card (a copied card's new id)
    ds.post();
    // Runs after the post, so the last values set above are among the changes applied.
    ApplyDatasetChanges(ds, QStringLiteral("VIPCARD"));
    if (!photo_.fields().empty()) {
        photo_.first();
        if (!photo_.empty()) {
            // The row is opened only when at rest, and its card id is set again on each save.
            if (photo_.mode() == zd::EditMode::Browse) photo_.edit();
            photo_.setValue("VIPID", ds.value("ID_"));
            photo_.post();
            // An empty photo row is removed rather than stored, so a card without a picture leaves
            // no blank row among the photo changes.
            if (photo_.isNull("PHOTO") || photo_.value("PHOTO").asBytes().empty()) photo_.remove();
        }
        ApplyDatasetChanges(photo_, QStringLiteral("VIPPHOTO"));
    }
    photoModified_ = false;
    // the stored password is never read back: the box stays empty
    ds.first();
    // If a password was typed, it is cleared once it has been applied. Without mergeChangeLog this
    // blanking would remain in the change log as one more edit of the card, to be applied at a
    // later save.
    if (!ds.isNull("PASSWD")) {
        ds.edit();
        ds.setValue("PASSWD", zd::Value());
        ds.post();
        ds.mergeChangeLog();
    }
}

std::unique_ptr<IkvBaseInfoEditForm> TkvVIPEditor::CreateForm() { return std::make_unique<TfmVIPEdit>(); }

// The list is registered with a maker for its own action class, because the birthday and card type
// checks live in that class's ExecuteWithParams. The editor is filed under 13, the BaseInfoType of
// the list.
void RegisterVIPManagerScreen() {
    Declare(VIPManagerScreen());
    Declare(VIPEditScreen());
    AddRetailScreen(ActionOf(VIPManagerScreen()), [] { return std::make_unique<TkvVIPManagerAction>(); });
    RetailEditors()[13] = {.editorClass = "TkvVIPEditor", .actionClass = "TkvVIPManagerAction", .maker = [] { return std::make_unique<TkvVIPEditor>(); }};
}

} // namespace kv::retail
