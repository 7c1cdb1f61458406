/*
 * Builds the member card type list and its edit dialog from two static screen descriptions, and
 * registers them with an editor that supplies defaults and normalises a record before it is saved.
 * The list works on the loaded main table: search filters that table in place, and a model reset
 * refills the left pane from the same visible rows. In the dialog a field change goes from the
 * editor to the form's UpdateEnabling, which reads the choices back from the editor's table.
 * CheckInput covers the name and points by amount, while Validate covers points by goods and
 * clears an unused discount rate.
 */
#include "fuVIPCardType.hpp"

#include "RetailScreens.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"

#include "zembra/fb/types.hpp"

#include <QHeaderView>
#include <QTreeWidget>
#include <QStyledItemDelegate>

namespace kv::retail {

using namespace kv::client;
using namespace kv::baseforms;
namespace zd = zembra::data;

namespace {

// The list screen and the editor's constructor both take this id, so the two work under one
// action.
constexpr std::int64_t kVIPCardTypeActionId = 0x4F2328A300D3BFFC;

// 优惠方式 as the clerk reads it.
class TkvPromotionTypeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Null or empty text stays blank instead of reading as 折扣. The text is compared as a number,
    // so "0" and "0.00" both show 折扣, and a nonzero number shows 会员价.
    QString displayText(const QVariant& value, const QLocale& locale) const override {
        if (value.isNull() || value.toString().isEmpty()) return QString();
        return value.toString().toDouble() == 0 ? QStringLiteral("折扣") : QStringLiteral("会员价");
    }
};

// A missing column and a null both give the fallback, so a record with no PROMOTIONTYPE counts as
// 0, a discount. Callers can therefore compare choices without checking for null first.
std::int64_t IntOf(const zd::Dataset& ds, const char* field, std::int64_t fallback = 0) {
    if (ds.fieldIndex(field) < 0) return fallback;
    const auto& v = ds.value(field);
    if (v.isNull()) return fallback;
    try {
        return v.asInt64();
    } catch (const std::exception&) {
        // A value that refuses the integer conversion is read as a double and cut toward zero, so
        // 1.9 becomes 1.
        return static_cast<std::int64_t>(v.asDouble());
    }
}

// Null is not positive, so an empty standard is refused in the same way as a zero.
bool Positive(const zd::Value& v) { return !v.isNull() && v.asNumeric().units() > 0; }

} // namespace

// Built on the first call and shared afterwards; the list form and the registration get the same
// object. The 12 in the config recurs in the delete rule, the editor's constructor and the
// RetailEditors key, and these have to change together.
const TkvBaseInfoScreen& VIPCardTypeScreen() {
    static const TkvBaseInfoScreen screen{
        .caption = "VIP卡类型设置",
        .actionClass = "TkvVIPCardTypeAction",
        .formClass = "TfmVIPCardType",
        .actionId = kVIPCardTypeActionId,
        .config = {QStringLiteral("VIPCARDCLASS"), QString(), 12, QString(), QStringLiteral("NAME_;REMARK")},
        .gridName = "cvVIPCardType",
        .columns =
            {
                {.name = "clName", .caption = "卡类型名称", .field = "Name_"},
                {.name = "clPromotionType", .caption = "优惠方式", .field = "PromotionType"},
                {.name = "clDiscountRate", .caption = "折扣率", .field = "discountrate", .style = "StyleRate"},
                {.name = "clCanScore", .caption = "是否积分", .field = "CanScore", .editor = TkvColumnEditor::Check},
                {.name = "clRemark", .field = "Remark"},
            },
        .deleteRule = {.question = "确定要删除选中的VIP类型吗？",
                       .remove = [](std::int64_t id) { ServiceProxy().GetBaseInfoService().DeleteVipCardType(id); },
                       .refused = "该VIP类型已经有VIP卡在使用，不能删除！",
                       .lookupTable = 12},
    };
    return screen;
}

// The control names are looked up again as text by UpdateEnabling and CheckInput, so a renamed
// control must be renamed there too. The choice numbers are the stored values the code compares:
// SCORETYPE 0 is by amount and 1 is by goods, DISCOUNTTYPE 0 is the preset discount and 1 the
// uniform rate.
const TkvEditScreen& VIPCardTypeEditScreen() {
    static const TkvEditScreen screen{
        .caption = "会员卡类型",
        .page = "会员卡类型",
        .fields =
            {
                {.group = "基本信息", .caption = "卡类型名称*", .control = "edName", .field = "NAME_", .required = true},
                {.group = "基本信息", .caption = "允许积分", .control = "cbCanScore", .field = "CANSCORE", .kind = TkvFieldKind::Check},
                {.group = "优惠方式", .caption = "优惠方式", .control = "rgPromotionType", .field = "PROMOTIONTYPE",
                 .kind = TkvFieldKind::Choice, .choices = {{0, "折扣"}, {1, "会员价 (以商品信息中预设会员价为准)"}}},
                {.group = "优惠方式", .caption = "折扣方式", .control = "rgDiscountType", .field = "DISCOUNTTYPE",
                 .kind = TkvFieldKind::Choice, .choices = {{0, "商品预设折扣"}, {1, "统一折扣(%)"}}},
                {.group = "优惠方式", .caption = "预设折扣", .control = "cbPreDiscRate", .field = "PREDISCRATE",
                 .kind = TkvFieldKind::Lookup, .lookup = "DiscNames"},
                {.group = "优惠方式", .caption = "统一折扣(%)", .control = "edDiscountRate", .field = "DISCOUNTRATE",
                 .kind = TkvFieldKind::Number, .decimals = 2},
                {.group = "积分方式", .caption = "积分方式", .control = "rgScoreType", .field = "SCORETYPE", .kind = TkvFieldKind::Choice,
                 .choices = {{0, "按消费金额"}, {1, "按商品积分系数"}}},
                {.group = "积分方式", .caption = "每消费(元)", .control = "edMoneyStandard", .field = "MONEYSTANDARD",
                 .kind = TkvFieldKind::Number, .decimals = 2},
                {.group = "积分方式", .caption = "积分(分)", .control = "edScoreStandard", .field = "SCORESTANDARD",
                 .kind = TkvFieldKind::Number, .decimals = 2},
                {.group = "积分方式", .caption = "积分依据", .control = "rgGoodsScoreType", .field = "GOODSSCORETYPE",
                 .kind = TkvFieldKind::Choice, .choices = {{0, "商品消费金额"}, {1, "商品消费数量"}}},
                {.group = "积分方式", .caption = "特价积分系数：", .control = "edSpecialScoreRate", .field = "SPECIALSCORERATE",
                 .kind = TkvFieldKind::Number, .decimals = 4},
                {.group = "基本信息", .caption = "备注：", .control = "edRemark", .field = "REMARK", .kind = TkvFieldKind::Memo},
            },
        .required = {{.field = "NAME_", .message = "请输入卡类型名称！"}},
        .height = 520,
        .logicalName = "VIPCARDCLASS",
    };
    return screen;
}

// --- the list ------------------------------------------------------------------------------------

TfmVIPCardType::TfmVIPCardType(TkvBaseInfoAction& action) : TfmMemberList(action, VIPCardTypeScreen(), "合计：%1种会员") {
    for (auto* a : {actPrint, actPrintPreview, actStyles}) a->setVisible(true);
    // The column is found by field name, so reordering the columns does not move the delegate to a
    // wrong one. A Qt view does not own its delegate; the form as parent deletes it.
    Grid()->setItemDelegateForColumn(Model().ColumnOfField(QStringLiteral("PromotionType")), new TkvPromotionTypeDelegate(this));
    Grid()->setColumnWidth(0, 180);
    // the pane on the left lists the same types as the grid (no classes, no search page); a click
    // on one focuses its row
    pcIndexMode->setVisible(true);
    pcIndexMode->setTabVisible(1, false);
    pcIndexMode->setTabText(0, QStringLiteral("VIP卡类型"));
    ClassTree->setContextMenuPolicy(Qt::NoContextMenu);
    ClassTree->setRootIsDecorated(false);
    // This removes all receivers of the click, so it has to come before the connect below or it
    // would drop that one as well.
    disconnect(ClassTree, &QTreeWidget::itemClicked, nullptr, nullptr);
    connect(ClassTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (item) FocusType(item->text(1).toLongLong());
    });
    // The tree is rebuilt on a model reset, which keeps it in step with what a load or a filter
    // leaves in the grid.
    connect(&Model(), &QAbstractItemModel::modelReset, this, [this] { FillTypeTree(); });
    // the free-text search filters the loaded types
    disconnect(actQueryAny, &QAction::triggered, nullptr, nullptr);
    // Search runs on the loaded rows here; the earlier handlers were disconnected first so that
    // one trigger does not start two searches.
    connect(actQueryAny, &QAction::triggered, this, [this] { FilterTypes(edQueryAny->text()); });
}

// The tree is cleared before the columns are looked up, so a table without ID_ or NAME_ leaves it
// empty rather than stale.
void TfmVIPCardType::FillTypeTree() {
    auto& ds = Action().MainTable().Data();
    ClassTree->clear();
    const int id = ds.fieldIndex("ID_"), name = ds.fieldIndex("NAME_");
    if (id < 0 || name < 0) return;
    for (std::size_t r = 0; r < ds.recordCount(); ++r) {
        const auto& row = ds.visibleRow(r).values;
        if (row[std::size_t(id)].isNull()) continue;
        auto* item = new QTreeWidgetItem(ClassTree);
        item->setText(0, ValueText(row[std::size_t(name)]));
        // The id travels as decimal text in column 1, where the click handler reads it back with
        // toLongLong for FocusType.
        item->setText(1, QString::number(row[std::size_t(id)].asInt64()));
    }
}

bool TfmVIPCardType::FocusType(std::int64_t id) {
    auto& ds = Action().MainTable().Data();
    // Moving the cursor is avoided while a record is being edited or inserted. A type hidden by
    // the filter is not located, and the grid's selection then stays as it was.
    if (ds.mode() != zd::EditMode::Browse || !ds.locate("ID_", zd::Value(id))) return false;
    // The record number serves directly as the grid row, which relies on the model showing the
    // dataset's visible rows in the same order.
    const int row = ds.recNo();
    Grid()->clearSelection();
    Grid()->setCurrentIndex(Model().index(row, 0));
    Grid()->selectRow(row);
    Grid()->scrollTo(Model().index(row, 0));
    return true;
}

void TfmVIPCardType::FilterTypes(const QString& text) {
    auto& ds = Action().MainTable().Data();
    if (ds.mode() != zd::EditMode::Browse) return;
    QString typed = text.trimmed();
    // The old filter is switched off before its expression changes, and an empty search simply
    // leaves it off.
    ds.setFiltered(false);
    if (typed.isEmpty()) {
        ds.setFilter("");
    } else {
        // Quotes are doubled so that typed text cannot end the literal early: O'Neil becomes NAME_
        // like '%O''Neil%'.
        typed.replace(QLatin1Char('\''), QStringLiteral("''"));
        const QString pattern = QStringLiteral("'%") + typed + QStringLiteral("%'");
        ds.setFilterCaseInsensitive(true);
        ds.setFilter((QStringLiteral("NAME_ like ") + pattern + QStringLiteral(" or REMARK like ") + pattern).toStdString());
        ds.setFiltered(true);
    }
    // The cursor goes to the first remaining row before the model is reset, then the grid selects
    // row 0 if there is one. The actions are updated last because they depend on that row.
    ds.first();
    Model().Reset();
    if (Model().rowCount() > 0) Grid()->selectRow(0);
    UpdateActions();
}

void TfmVIPCardType::InitToolBar() {
    AddActionButtons({aiNew, aiModify, aiDelete, aiRefresh}, true);
    AddActionButtons({actPrint, actPrintPreview, actStyles}, true);
    AddActionButtons({actGridColumnCustomize, actExit}, true);
}

void TfmVIPCardType::InitOnShow() {
    TfmBaseInfoForm::InitOnShow();  // loads the whole table at once
}

// Filter and search box are cleared together, so the box does not show a text the grid no longer
// obeys. Pending editing is cancelled before the table is opened again.
void TfmVIPCardType::RefreshExecute() {
    Run([this] {
        auto& ds = Action().MainTable().Data();
        ds.setFiltered(false);
        ds.setFilter("");
        edQueryAny->clear();
        Action().CancelEditing();
        Action().OpenDataSet();
    });
}

// --- the editor ------------------------------------------------------------------------------------

TfmVIPCardTypeEdit::TfmVIPCardTypeEdit() : TfmBaseInfoEdit(VIPCardTypeEditScreen()) { setObjectName(QStringLiteral("TfmVIPCardTypeEdit")); }

// The form keeps its own borrowed pointer to the editor; UpdateEnabling does nothing while it is
// null, but CheckInput needs it set.
void TfmVIPCardTypeEdit::SetEditor(TkvBaseInfoEditor* editor) {
    TfmBaseInfoEdit::SetEditor(editor);
    editor_ = editor;
}

void TfmVIPCardTypeEdit::RecordChanged() {
    TfmBaseInfoEdit::RecordChanged();
    UpdateEnabling();
}

void TfmVIPCardTypeEdit::UpdateEnabling() {
    if (!editor_) return;
    const auto& ds = editor_->Table();
    // A record being inserted may not count as a row yet, so an empty table is accepted in Insert
    // mode.
    if (ds.empty() && ds.mode() != zd::EditMode::Insert) return;
    const bool scores = IntOf(ds, "CANSCORE") == 1;
    const bool discount = IntOf(ds, "PROMOTIONTYPE") == 0;
    const bool byAmount = IntOf(ds, "SCORETYPE") == 0;
    // Control and caption are switched together; a name without a widget is passed over.
    const auto enable = [this](const char* control, bool on) {
        if (auto* w = Control(QString::fromLatin1(control))) w->setEnabled(on);
        if (auto* l = Caption(QString::fromLatin1(control))) l->setEnabled(on);
    };
    // With CANSCORE 1 and SCORETYPE 1 the goods choice opens and both amount standards close. With
    // PROMOTIONTYPE 1 all three discount controls close, whatever DISCOUNTTYPE holds.
    enable("rgScoreType", scores);
    enable("rgDiscountType", discount);
    enable("cbPreDiscRate", discount && IntOf(ds, "DISCOUNTTYPE") == 0);
    enable("edDiscountRate", discount && IntOf(ds, "DISCOUNTTYPE") == 1);
    enable("edMoneyStandard", scores && byAmount);
    enable("edScoreStandard", scores && byAmount);
    enable("rgGoodsScoreType", scores && !byAmount);
}

bool TfmVIPCardTypeEdit::CheckInput() {
    if (!TfmBaseInfoEdit::CheckInput()) return false;
    auto& ds = editor_->Table();
    // The name is trimmed here, so one made of blanks is refused too.
    if (ValueText(ds.value("NAME_")).trimmed().isEmpty()) {
        ShowTip(QStringLiteral("请输入卡类型名称！"));
        Control(QStringLiteral("edName"))->setFocus();
        return false;
    }
    // The two standards matter only for points by amount. A new type starts with points allowed
    // and both standards at 0, so it is stopped here until they are filled in.
    if (IntOf(ds, "CANSCORE") == 1 && IntOf(ds, "SCORETYPE") == 0) {
        if (!Positive(ds.value("MONEYSTANDARD"))) {
            ShowTip(QStringLiteral("金额必须大于零！"));
            Control(QStringLiteral("edMoneyStandard"))->setFocus();
            return false;
        }
        if (!Positive(ds.value("SCORESTANDARD"))) {
            ShowTip(QStringLiteral("积分必须大于零！"));
            Control(QStringLiteral("edScoreStandard"))->setFocus();
            return false;
        }
    }
    return true;
}

TkvVIPCardTypeEditor::TkvVIPCardTypeEditor() : TkvBaseInfoEditor(12, QStringLiteral("VIPCARDCLASS"), kVIPCardTypeActionId) {}

// The const_cast is needed because Table() is not callable on a const editor; nothing is changed
// through it.
bool TkvVIPCardTypeEditor::ScoresByGoods() const {
    auto& ds = const_cast<TkvVIPCardTypeEditor*>(this)->Table();
    return (!ds.empty() || ds.mode() == zd::EditMode::Insert) && IntOf(ds, "CANSCORE") == 1 && IntOf(ds, "SCORETYPE") == 1;
}

void TkvVIPCardTypeEditor::DoNewRecord() {
    auto& ds = Table();
    // The defaults give a type with preset discount and points by amount. The rate of 100 is a
    // starting value for a uniform discount; Validate empties it when another choice is saved.
    const std::pair<const char*, zd::Value> defaults[] = {
        {"CANSCORE", zd::Value(std::int64_t{1})},       {"PROMOTIONTYPE", zd::Value(std::int64_t{0})},
        {"DISCOUNTTYPE", zd::Value(std::int64_t{0})},   {"SCORETYPE", zd::Value(std::int64_t{0})},
        {"DISCOUNTRATE", zd::Value(std::int64_t{100})}, {"MONEYSTANDARD", zd::Value(std::int64_t{0})},
        {"SCORESTANDARD", zd::Value(std::int64_t{0})},  {"PREDISCRATE", zd::Value(std::int64_t{1})},
        {"GOODSSCORETYPE", zd::Value(std::int64_t{0})}, {"SPECIALSCORERATE", zd::Value(std::int64_t{1})},
    };
    for (const auto& [field, value] : defaults)
        if (ds.fieldIndex(field) >= 0) ds.setValue(field, value);
}

void TkvVIPCardTypeEditor::DoLoadRecord(std::int64_t id) {
    TkvBaseInfoEditor::DoLoadRecord(id);
    auto& ds = Table();
    ds.first();
    // An empty coefficient is filled on loading so that the dialog shows the 1 that Validate would
    // put in anyway.
    if (ScoresByGoods() && ds.isNull("SPECIALSCORERATE")) {
        ds.edit();
        ds.setValue("SPECIALSCORERATE", zd::Value(std::int64_t{1}));
        ds.post();
    }
}

// The field's name is ignored because the whole enabling is recomputed from the record. The cast
// gives null when there is no form of this kind, and the change then passes quietly.
void TkvVIPCardTypeEditor::DoFieldChanged(const QString&) {
    if (auto* form = dynamic_cast<TfmVIPCardTypeEdit*>(Form())) form->UpdateEnabling();
}

void TkvVIPCardTypeEditor::Validate() {
    auto& ds = Table();
    // Values can be set only on a record in edit or insert mode, so a record at rest is opened
    // first.
    if (ds.mode() == zd::EditMode::Browse) ds.edit();
    // only a uniform discount keeps its rate
    if (!(IntOf(ds, "PROMOTIONTYPE") == 0 && IntOf(ds, "DISCOUNTTYPE") == 1)) ds.setValue("DISCOUNTRATE", zd::Value());
    if (ScoresByGoods()) {
        if (ds.isNull("SPECIALSCORERATE")) ds.setValue("SPECIALSCORERATE", zd::Value(std::int64_t{1}));
        else if (!Positive(ds.value("SPECIALSCORERATE"))) {
            // The record is posted before the throw so that it is not left open in edit mode. The
            // abort carries no message of its own because ShowTip has already told the clerk.
            ds.post();
            ShowTip(QStringLiteral("特价积分系数必须大于零！"));
            throw TkvSilentAbort();
        }
    }
    ds.post();
}

std::unique_ptr<IkvBaseInfoEditForm> TkvVIPCardTypeEditor::CreateForm() { return std::make_unique<TfmVIPCardTypeEdit>(); }

// The key 12 under which the editor's maker is stored matches the type number in the list's
// config.
void RegisterVIPCardTypeScreen() {
    AddRetailListScreen<TfmVIPCardType>(VIPCardTypeScreen());
    Declare(VIPCardTypeEditScreen());
    RetailEditors()[12] = {"TkvVIPCardTypeEditor", "TkvVIPCardTypeAction", [] { return std::make_unique<TkvVIPCardTypeEditor>(); }};
}

} // namespace kv::retail
