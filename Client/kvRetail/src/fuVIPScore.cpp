/*
 * Shows VIP cards with their points in a read-only list and lets a clerk add or take off points by
 * hand through a small dialog. The action fills the list by card type or by search, and the list
 * form picks the focused card and runs the editor on it. The dialog writes the clerk's input into
 * the editor's public fields, checks it there, and the editor sends one signed amount to the bill
 * service and reads the card again. After the dialog the list is refreshed and the same card is
 * selected by its id. A request to locate a card that comes before the form has shown is held
 * until it has.
 */
#include "fuVIPScore.hpp"

#include "RetailScreens.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/Progress.hpp"

#include "zembra/fb/types.hpp"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QRegularExpressionValidator>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <cmath>

namespace kv::retail {

using namespace kv::client;
using namespace kv::baseforms;
namespace zd = zembra::data;
namespace rm = zembra::remoting;

namespace {
constexpr std::int64_t kVIPScoreActionId = 0x4B84B4C400D3D028;

// The empty test comes first because the later calls read the current row. A result without the
// CANSCORE column, or with a null in it, counts as a card that cannot earn points, so only an
// exact 1 enables the editor.
bool CanScore(const zd::Dataset& ds) {
    if (ds.empty() || ds.fieldIndex("CANSCORE") < 0 || ds.isNull("CANSCORE")) return false;
    return ds.value("CANSCORE").asDouble() == 1;
}
} // namespace

const TkvBaseInfoScreen& VIPScoreScreen() {
    static const TkvBaseInfoScreen screen{
        .caption = "VIP积分管理",
        .actionClass = "TkvVIPScoreAction",
        .formClass = "TfmVIPScore",
        .actionId = kVIPScoreActionId,
        .config = {.LogicalName = QStringLiteral("SCOREVIPCARD"), .ClassLogicalName = QStringLiteral("VIPCardClass"), .BaseInfoType = 14, .ClassIdField = QStringLiteral("VIPCARDCLASS_ID"),
                   .QueryFields = QStringLiteral("A.PY_;A.NAME_;A.CODE_;A.SEX;A.IDCARDCODE;A.TEL;A.ADDR;A.REMARK")},
        .gridName = "cvVIPScore",
        .columns =
            {
                {.name = "clCanScore", .caption = "允许积分", .field = "CanScore", .editor = TkvColumnEditor::Check},
                {.name = "clCode", .caption = "VIP卡号", .field = "Code_"},
                {.name = "clClass", .caption = "VIP卡类型", .field = "VIPCARDCLASS_ID", .editor = TkvColumnEditor::Lookup, .lookup = "VIPCardClass"},
                {.name = "clName", .caption = "持卡人姓名", .field = "Name_"},
                {.name = "clIniScore", .caption = "初始积分", .field = "IniScore", .style = "StyleScore"},
                {.name = "clDeltaScore", .caption = "发生积分", .field = "DeltaScore", .style = "StyleScore"},
                {.name = "clModifiedScore", .caption = "冲减积分", .field = "ModifiedScore", .style = "StyleScore"},
                {.name = "clCurScore", .caption = "当前积分", .field = "CurScore", .style = "StyleScore"},
                {.name = "clIdCard", .caption = "证件号码", .field = "IDCARDCODE"},
                {.name = "clAddr", .caption = "地址", .field = "ADDR"},
                {.name = "clTel", .caption = "电话", .field = "TeL"},
                {.name = "clBirthday", .caption = "生日", .field = "Birthday"},
                {.name = "clPartner", .caption = "往来单位", .field = "PartnerId", .editor = TkvColumnEditor::Lookup, .lookup = "PARTNER"},
                {.name = "clRemark", .field = "Remark"},
            },
    };
    return screen;
}

const TkvEditScreen& VIPScoreEditScreen() {
    static const TkvEditScreen screen{
        .caption = "会员积分信息",
        .page = "会员积分信息",
        .fields =
            {
                {.group = "会员信息", .caption = "VIP卡号", .control = "edCode", .field = "CODE_", .readOnly = true},
                {.group = "会员信息", .caption = "持卡人姓名", .control = "edName", .field = "NAME_", .readOnly = true},
                {.group = "会员信息", .caption = "VIP卡类型", .control = "edVIPClass", .field = "VIPCARDCLASS_ID",
                 .kind = TkvFieldKind::Lookup, .lookup = "VIPCardClass", .readOnly = true},
                {.group = "会员信息", .caption = "电话", .control = "edTel", .field = "TEL", .readOnly = true},
                {.group = "积分信息", .caption = "当前积分", .control = "edCurScore", .field = "CURSCORE", .kind = TkvFieldKind::Number,
                 .decimals = 2, .readOnly = true},
                {.group = "积分信息", .caption = "发生积分", .control = "edDeltaScore", .field = "DELTASCORE", .kind = TkvFieldKind::Number,
                 .decimals = 2, .readOnly = true},
            },
        .height = 460,
        .logicalName = "VIPCARD",
    };
    return screen;
}

// --- the list ------------------------------------------------------------------------------------

TkvVIPScoreAction::TkvVIPScoreAction() : TkvBaseInfoAction(VIPScoreScreen().config, MakeListForm<TfmVIPScore>()) {}

// The base call comes first so that the form is there to be asked for. Without p1 the list simply
// opens; with it, p1 is the card type and p2 the card.
void TkvVIPScoreAction::ExecuteWithParams(const TkvParams& params) {
    TkvBaseInfoAction::ExecuteWithParams(params);
    if (!params.HasParam(QStringLiteral("p1"))) return;
    if (auto* form = dynamic_cast<TfmVIPScore*>(Form()))
        form->LocateCard(params.Value(QStringLiteral("p1")).toLongLong(), params.Value(QStringLiteral("p2")).toLongLong());
}

// CurrentClassId and loaded_ are set after Fill, so if Fill throws they still describe the rows
// loaded before.
void TkvVIPScoreAction::LoadBaseInfoByClassId(std::int64_t classId) {
    TkvProgress progress(QStringLiteral("正在获取VIP信息，请稍候..."));
    Fill(QStringLiteral("GetScoreVIPsByClassId"), {{"AClassId", rm::Variant(classId)}});
    CurrentClassId = classId;
    loaded_ = Loaded::ByClass;
}

// The argument is ignored: the search text is taken from QueryString, which lets RefreshExecute
// repeat the last search by calling this with no argument.
void TkvVIPScoreAction::QueryAny(const QString&) {
    TkvProgress progress(QStringLiteral("正在获取VIP信息，请稍候..."));
    Fill(QStringLiteral("GetQueryAnyScoreVIPData"), {{"AQueryStr", rm::Variant(QueryString.toStdString())}});
    loaded_ = Loaded::Query;
}

TfmVIPScore::TfmVIPScore(TkvBaseInfoAction& action) : TfmMemberList(action, VIPScoreScreen(), "合计：%1名会员", "Birthday") {
    actScoreProcess = NewAction(QStringLiteral("actScoreProcess"), QStringLiteral("积分处理"));
    actScoreDetail = NewAction(QStringLiteral("actScoreDetail"), QStringLiteral("积分明细"));
    actSaveList = NewAction(QStringLiteral("actSaveList"), QStringLiteral("保存"));
    connect(actScoreProcess, &QAction::triggered, this, [this] { ScoreProcess(); });
    connect(actScoreDetail, &QAction::triggered, this, [this] { ScoreDetail(); });
    // the list is read only: a double click adjusts the points while that is allowed
    disconnect(Grid(), &QTableView::doubleClicked, nullptr, nullptr);
    // The null receiver above drops every connection on the grid's double click, so this one has
    // to be made afterwards or it would be dropped too. The actions are updated first because the
    // enabled state decides whether the editor opens.
    connect(Grid(), &QTableView::doubleClicked, this, [this] {
        UpdateActions();
        if (actScoreProcess->isEnabled()) ScoreProcess();
    });
}

void TfmVIPScore::InitToolBar() {
    AddActionButtons({aiRefresh, actSaveList, aiCancel}, true);
    AddActionButtons({actScoreProcess, actScoreDetail}, true);
    AddActionButtons({actGridColumnCustomize, actExit}, true);
}

// The base sets the common actions first and the lines below then override some of them; in the
// other order aiCancel could be enabled again. Adjusting points needs a row, a card that earns
// points and permit 2, while the detail needs only a row.
void TfmVIPScore::UpdateActions() {
    TfmBaseInfoForm::UpdateActions();
    const bool rows = Model().rowCount() > 0;
    actScoreDetail->setEnabled(rows);
    actScoreProcess->setEnabled(rows && CanScore(Action().MainTable().Data()) && HasPermit(2));
    actSaveList->setEnabled(false);  // nothing on this list is edited
    aiCancel->setEnabled(false);
}

// On tab 1 a refresh repeats the search; on the other tabs the base reloads the list.
void TfmVIPScore::RefreshExecute() {
    if (pcIndexMode->currentIndex() == 1) Run([this] { Action().QueryAny(); });
    else TfmBaseInfoForm::RefreshExecute();
}

void TfmVIPScore::ScoreProcess() {
    Run([this] {
        auto& ds = Action().MainTable().Data();
        if (ds.empty()) return;
        const QModelIndex current = Grid()->currentIndex();
        // Grid rows and dataset records share one index, so the dataset is moved to the focused
        // row before anything is read from it. CanScore is then asked again for exactly that card,
        // whatever the action's enabled state was based on.
        if (current.isValid()) ds.moveTo(static_cast<std::size_t>(current.row()));
        if (!CanScore(ds)) return;
        // The id is kept before the refresh because the reload can change the row order; the card
        // is found again by id, not by its old row number.
        const std::int64_t id = ds.value("Id_").asInt64();
        TkvVIPScoreEditor editor;
        editor.SetListForm(this);
        editor.Execute(id);
        Action().Refresh();
        ds.locate("ID_", zd::Value(id));
        if (ds.recNo() >= 0) Grid()->selectRow(ds.recNo());
    });
}

void TfmVIPScore::ScoreDetail() {
    auto& ds = Action().MainTable().Data();
    if (ds.empty()) return;
    const QModelIndex current = Grid()->currentIndex();
    if (current.isValid()) ds.moveTo(static_cast<std::size_t>(current.row()));
    TkvParams params;
    // Here p1 is the card's id, p2 the holder's name and p3 the card number, unlike this list's
    // own parameters, where p1 is the card type.
    params.AddParam(QStringLiteral("p1"), QVariant::fromValue<qlonglong>(ds.value("Id_").asInt64()));
    params.AddParam(QStringLiteral("p2"), ValueText(ds.value("Name_")));
    params.AddParam(QStringLiteral("p3"), ValueText(ds.value("Code_")));
    ActionController().ExecuteWithParams(QStringLiteral("VIP积分明细查询"), params);
}

void TfmVIPScore::InitOnShow() {
    TfmBaseInfoForm::InitOnShow();
    // The flag must be set before LocateCard, which would otherwise only store the request again.
    // For example, LocateCard(5, 42) before showing keeps 5 and 42; this call then passes them on,
    // and LocateCard puts both back to -1, the mark for nothing waiting.
    shown_ = true;
    if (pendingClass_ >= 0) LocateCard(pendingClass_, pendingCard_);
}

void TfmVIPScore::LocateCard(std::int64_t classId, std::int64_t cardId) {
    if (!shown_) {
        // the screen loads its tree when it shows; the card is found then
        pendingClass_ = classId;
        pendingCard_ = cardId;
        return;
    }
    pendingClass_ = pendingCard_ = -1;
    // The iterator walks nested nodes too, and column 1 of a node holds its card type id. If no
    // node matches, the tree selection stays as it is but the cards of the type are still loaded
    // below.
    for (QTreeWidgetItemIterator it(ClassTree); *it; ++it)
        if ((*it)->text(1).toLongLong() == classId) {
            ClassTree->setCurrentItem(*it);
            ClassTree->scrollToItem(*it);
            break;
        }
    LoadClass(classId);
    auto& ds = Action().MainTable().Data();
    if (ds.locate("ID_", zd::Value(cardId))) {
        Grid()->selectRow(ds.recNo());
        Grid()->scrollTo(Model().index(ds.recNo(), 0));
    }
}

// --- the points editor -----------------------------------------------------------------------------

TfmVIPScoreEdit::TfmVIPScoreEdit() : TfmBaseInfoEdit(VIPScoreEditScreen()) {
    setObjectName(QStringLiteral("TfmVIPScoreEdit"));
    for (auto* a : {actNew, actSaveAndNew, actCopyAndNew}) a->setVisible(false);
    auto* box = new QGroupBox(QStringLiteral("积分操作"));
    box->setObjectName(QStringLiteral("gbScoreProcess"));
    auto* form = new QFormLayout(box);
    auto* kinds = new QWidget;
    auto* kindsLayout = new QHBoxLayout(kinds);
    kindsLayout->setContentsMargins(0, 0, 0, 0);
    rbAdd = new QRadioButton(QStringLiteral("增加积分"));
    rbAdd->setObjectName(QStringLiteral("rbAdd"));
    rbReduce = new QRadioButton(QStringLiteral("减少积分"));
    rbReduce->setObjectName(QStringLiteral("rbReduce"));
    kindsLayout->addWidget(rbAdd);
    kindsLayout->addWidget(rbReduce);
    kindsLayout->addStretch();
    form->addRow(QStringLiteral("操作类型"), kinds);
    edScore = new QLineEdit;
    edScore->setObjectName(QStringLiteral("edScore"));
    edScore->setAlignment(Qt::AlignRight);
    // Up to 12 digits and 2 decimals can be typed, and no sign: 150.25 is accepted, -5 is not. The
    // direction comes only from the radio buttons.
    edScore->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,12}(\\.\\d{0,2})?")), edScore));
    form->addRow(QStringLiteral("冲减分数"), edScore);
    edDescript = new QLineEdit;
    edDescript->setObjectName(QStringLiteral("edDescript"));
    form->addRow(QStringLiteral("处理描述"), edDescript);
    auto* page = static_cast<QVBoxLayout*>(Pages()->widget(0)->layout());
    // Inserting at count - 1 puts the box before the last item of the page's layout: with three
    // items it becomes the third and the old last one the fourth.
    page->insertWidget(page->count() - 1, box);
    // The two buttons share a parent and so exclude each other; rbAdd toggles on either choice,
    // which makes one connection enough.
    connect(rbAdd, &QRadioButton::toggled, this, [this] { Changed(); });
    connect(edScore, &QLineEdit::textChanged, this, [this] { Changed(); });
    connect(edDescript, &QLineEdit::textChanged, this, [this] {
        if (score_) score_->Descript = edDescript->text();
    });
}

void TfmVIPScoreEdit::SetEditor(TkvBaseInfoEditor* editor) {
    TfmBaseInfoEdit::SetEditor(editor);
    // With an editor of another type score_ is null; the input handlers then do nothing and
    // CheckInput refuses.
    score_ = dynamic_cast<TkvVIPScoreEditor*>(editor);
}

void TfmVIPScoreEdit::RecordChanged() {
    // a loaded card starts with no change: add, 0, no description
    resetting_ = true;
    // Setting the widgets emits the same signals as typing, so resetting_ keeps Changed from
    // marking the fresh card as modified. The editor's own fields are cleared before the base
    // call, so it meets an unmodified record.
    rbAdd->setChecked(true);
    edScore->setText(QStringLiteral("0"));
    edDescript->clear();
    resetting_ = false;
    if (score_) {
        score_->Amount = {};
        score_->Reduce = false;
        score_->Descript.clear();
        score_->ScoreModified = false;
    }
    TfmBaseInfoEdit::RecordChanged();
}

void TfmVIPScoreEdit::Changed() {
    if (resetting_ || !score_) return;
    const QString text = edScore->text().trimmed();
    // An empty box counts as zero, which CheckInput later refuses. Typing 12.5 with rbReduce
    // checked gives Amount 12.5 and Reduce true; the amount itself stays unsigned until
    // StoreRecord.
    score_->Amount = text.isEmpty() ? zembra::fb::Numeric() : zembra::fb::Numeric::parse(text.toStdString());
    score_->Reduce = rbReduce->isChecked();
    score_->ScoreModified = true;
    UpdateActions();
}

bool TfmVIPScoreEdit::CheckInput() {
    if (!score_) return false;
    const auto refuse = [this](const QString& message) {
        ShowTip(message);
        edScore->setFocus();
        return false;
    };
    if (score_->Amount.units() <= 0) return refuse(QStringLiteral("冲减分数必须大于零！"));
    if (score_->Reduce) {
        const auto& ds = score_->Table();
        // A null balance counts as zero, so no reduction passes. The comparison is exact and
        // allows equality: with 100 points, taking off 100 is accepted and 100.01 is refused.
        // Additions have no such limit.
        const auto current = ds.isNull("CURSCORE") ? zembra::fb::Numeric() : ds.value("CURSCORE").asNumeric();
        if (score_->Amount > current) return refuse(QStringLiteral("冲减分数不能大于当前积分！"));
    }
    return true;
}

// The 14 is the same number as BaseInfoType in the list's configuration and the key this editor is
// registered under below; keep the three in step.
TkvVIPScoreEditor::TkvVIPScoreEditor() : TkvBaseInfoEditor(14, QStringLiteral("VIPCARD"), kVIPScoreActionId) {}

void TkvVIPScoreEditor::StoreRecord() {
    const std::int64_t id = Table().value("Id_").asInt64();
    // The sign is applied here: 12.5 with Reduce set is sent as -12.5. ScoreModified is cleared
    // only after the service call, so if that throws the change still counts as unsaved. Loading
    // last brings in the balance the server now holds.
    double delta = Amount.toDouble();
    if (Reduce) delta = -delta;
    ServiceProxy().GetBillService().ModifyVIPScore(id, delta, ClientConfig().UserId, Descript.toStdString());
    ScoreModified = false;
    LoadRecord(id);
}

std::unique_ptr<IkvBaseInfoEditForm> TkvVIPScoreEditor::CreateForm() { return std::make_unique<TfmVIPScoreEdit>(); }

// Only the screen descriptions and factories are handed over here; actions and editors are created
// when a factory is called.
void RegisterVIPScoreScreen() {
    Declare(VIPScoreScreen());
    Declare(VIPScoreEditScreen());
    AddRetailScreen(ActionOf(VIPScoreScreen()), [] { return std::make_unique<TkvVIPScoreAction>(); });
    RetailEditors()[14] = {"TkvVIPScoreEditor", "TkvVIPScoreAction", [] { return std::make_unique<TkvVIPScoreEditor>(); }};
}

} // namespace kv::retail
