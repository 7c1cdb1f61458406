/*
 * Finds bills by partner, staff, kind, period or code, or by conditions set row by row in a
 * dialog, and copies the bills found to drafts or deletes them in batches. Ordinary and advanced
 * queries meet in BindQueryParams: an advanced one leaves its prepared parameters in conditions_,
 * and they are used up by a single query. FetchRows then works out the "补单" column, and
 * RowFilterText gives the filter on the rows. A copy or a deletion runs the query again, and the
 * earlier row is found by its Y_ID. One permission test masks amounts on the grid and in print.
 */
#include "BillSearch.hpp"

#include "kv/client/BillHandler.hpp"
#include "kv/client/ClientConfig.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/ServiceProxy.hpp"

#include "zembra/report/data.hpp"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kv::queries {

using namespace kv::client;
namespace zd = zembra::data;

namespace {

// The literals in this file are UTF-8 and hold Chinese text, so they go through here and not
// through a Latin-1 conversion.
QString U(const char* text) { return QString::fromUtf8(text); }

// The kinds whose money is a purchase price or a cost; the server withholds it the same way.
const char* const kCostBillTypes[] = {"Purchase", "PurchaseOrder", "PurchaseReturn", "COSTCHANGE", "SPLIT",    "MOVEGOODS",
                                      "SendIn",   "SendOut",       "IniGoodsStock",  "Loss",       "OVERFLOW", "StockCheck"};

// Kinds that are never copied into a draft: opening stock, retail and retail returns.
constexpr std::int64_t kNotCopied[] = {1667, 1670, 1671};

// Kinds whose drafts are never deleted from the list.
const char* const kNotDeleted[] = {"INIGOODSSTOCK", "Retail", "RetailReturn"};

// The array length is deduced, so a list can grow without a count to maintain. The code is trimmed
// and compared without regard to case: " retail " matches "Retail". The entries themselves are not
// trimmed and must be written without blanks.
template <std::size_t N>
bool InList(const QString& code, const char* const (&list)[N]) {
    return std::any_of(std::begin(list), std::end(list), [&](const char* c) { return code.trimmed().compare(U(c), Qt::CaseInsensitive) == 0; });
}

// A value in a text condition: a string quoted with its quotes doubled, else its plain text.
QString SqlValue(const QVariant& value, bool string) {
    // Only the value's own type matters here: a double is written with up to 15 significant
    // digits, so 0.1 stays "0.1", and an id becomes its plain digits.
    if (!string) {
        if (value.typeId() == QMetaType::Double) return QString::number(value.toDouble(), 'g', 15);
        return value.toString();
    }
    QString text = value.toString();
    // Doubling the quote keeps it inside the literal: O'Neil becomes 'O''Neil'. Without it the
    // literal would end after the O.
    text.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// The printed list with the amounts of rows the user may not read as "***".
class TkvMaskedRows : public zembra::report::ReportData {
public:
    // Looks up both columns once, in any case of their names. A column that is not found leaves
    // its index at -1, and then no row counts as masked.
    explicit TkvMaskedRows(std::shared_ptr<const zembra::report::ReportData> rows) : rows_(std::move(rows)) {
        const QStringList fields = rows_->fields();
        for (int i = 0; i < fields.size(); ++i) {
            if (fields[i].compare(QLatin1String("TOTALMONEY"), Qt::CaseInsensitive) == 0) money_ = i;
            if (fields[i].compare(QLatin1String("BILLTYPECODE"), Qt::CaseInsensitive) == 0) code_ = i;
        }
    }
    QStringList fields() const override { return rows_->fields(); }
    int rowCount() const override { return rows_->rowCount(); }
    // Only the amount is replaced, and only in rows whose kind is withheld; every other value
    // passes through from the wrapped rows.
    QVariant value(int row, int field) const override {
        if (field == money_ && Masked(row)) return QStringLiteral("***");
        return rows_->value(row, field);
    }
    // Stops at the first masked row. FillPrintSources asks this to decide whether the totals must
    // be hidden too.
    bool AnyMasked() const {
        for (int r = 0; r < rowCount(); ++r)
            if (Masked(r)) return true;
        return false;
    }

private:
    // Judged row by row from the kind of bill, so one printed list can show a sale's amount and
    // hide a purchase's.
    bool Masked(int row) const { return money_ >= 0 && code_ >= 0 && !HasCostPermitByBillType(rows_->value(row, code_).toString()); }
    std::shared_ptr<const zembra::report::ReportData> rows_;
    int money_ = -1, code_ = -1;
};

// The layout under `root` that holds `widget` itself.
QLayout* LayoutHolding(QLayout* root, QWidget* widget) {
    // Ends the recursion: an item that is a widget or a spacer has no layout and arrives here as
    // null.
    if (!root) return nullptr;
    for (int i = 0; i < root->count(); ++i) {
        // Compares direct items only and searches nested layouts depth first. The caller needs the
        // innermost layout, because indexOf finds a widget only among a layout's own items.
        if (root->itemAt(i)->widget() == widget) return root;
        if (auto* found = LayoutHolding(root->itemAt(i)->layout(), widget)) return found;
    }
    return nullptr;
}

} // namespace

// Withholds an amount only when the user may not view costs and the kind is in the cost list. A
// kind missing from that list, an empty code included, is readable by everyone, so a new kind of
// bill priced at cost has to be entered there. The grid and the print both rely on this test.
bool HasCostPermitByBillType(const QString& billTypeCode) { return MayViewCost() || !InList(billTypeCode, kCostBillTypes); }

// --- the condition rows ----------------------------------------------------------------------------

TkvBSQConditionBuilder::TkvBSQConditionBuilder() {
    using K = TkvBSQValueKind;
    using C = TkvControlKind;
    // The choices of a row are one text separated by semicolons, split when the dialog is built.
    // Each piece must be known to OperatorToCondition, otherwise choosing it makes BuildParams
    // throw.
    const char* compare = "=;<;>;<=;>=;<>";
    const char* text = "=;包含;为空;不为空";
    // Two rows on the same field make up the period. SetDateRange finds them by these captions, so
    // a caption changed here must be changed there as well.
    AddConditionRow("起始时间", "a.BillDate", compare, K::Date);
    AddConditionRow("结束时间", "a.BillDate", compare, K::Date);
    AddConditionRow("单据状态", "a.BillStatus", "=", K::Status);
    // The field prefixes matter: "a." is the bill itself and "z." the line of the bill, the alias
    // that BuildParams gives the table in its subquery.
    AddLookupConditionRow("往来单位", "a.partner_id", C::Partner);
    AddLookupConditionRow("仓库", "a.deststorehouse_id", C::Storehouse);
    AddLookupConditionRow("制单人", "a.Billmaker_id", C::Employee);
    AddLookupConditionRow("经手人", "a.Operator_id", C::Employee);
    AddLookupConditionRow("审核人", "a.auditor_id", C::Employee);
    AddConditionRow("自定义编号", "a.customcode", "=;<;>;<=;>=;<>;包含;为空;不为空", K::Text, false, true);
    AddLookupConditionRow("单据类型", "a.BillType_Id", C::BillType);
    AddConditionRow("表头备注", "a.Remark", text, K::Text, false, true);
    AddConditionRow("表头摘要", "a.remark2", text, K::Text, false, true);
    // The first flag marks a field of the bill's lines and sends the row into the subquery; the
    // second marks a text whose value has to be quoted there.
    AddConditionRow("明细备注", "z.Remark", text, K::Text, true, true);
    AddConditionRow("明细备注一", "z.Remark1", text, K::Text, true, true);
    AddConditionRow("明细备注二", "z.Remark2", text, K::Text, true, true);
    AddConditionRow("明细备注三", "z.Remark3", text, K::Text, true, true);
    AddConditionRow("明细备注四", "z.Remark4", text, K::Text, true, true);
    // A detail row without the string flag: the value is the id of the goods and goes into the
    // text condition unquoted.
    AddLookupConditionRow("商品", "z.goods_id", C::Goods, true);
    AddConditionRow("商品单价", "z.price", compare, K::Currency, true);
    AddConditionRow("商品折扣", "z.discrate", compare, K::Spin, true);
    AddConditionRow("商品税率", "z.taxrate", compare, K::Spin, true);
}

// Leaves Operator and Value alone. BuildParams skips a row whose operator is empty, so an added
// row narrows nothing until a preset or the dialog gives it one.
void TkvBSQConditionBuilder::AddConditionRow(const char* caption, const char* field, const char* operators, TkvBSQValueKind kind,
                                             bool detail, bool string) {
    TkvBSQCondition row;
    row.FieldCaption = U(caption);
    row.FieldName = U(field);
    row.Operators = U(operators);
    row.Kind = kind;
    row.IsDetailField = detail;
    row.IsStringField = string;
    rows_.push_back(std::move(row));
}

// Relies on AddConditionRow having just appended the row, so that the last one is the row whose
// lookup kind is set. A lookup can only be tested for equality.
void TkvBSQConditionBuilder::AddLookupConditionRow(const char* caption, const char* field, TkvControlKind selectType, bool detail) {
    AddConditionRow(caption, field, "=", TkvBSQValueKind::Lookup, detail);
    rows_.back().SelectType = selectType;
}

// Returns a pointer into the vector, valid only until another row is added; null for a caption
// that no row has.
TkvBSQCondition* TkvBSQConditionBuilder::Row(const QString& caption) {
    for (auto& r : rows_)
        if (r.FieldCaption == caption) return &r;
    return nullptr;
}

// Puts the end one day on, so bills entered later during the last day are still found: with an end
// of 5 March the limit is 6 March 00:00, and a bill of 5 March 15:30 passes. The dialog shows this
// later date, too.
void TkvBSQConditionBuilder::SetDateRange(const QDate& begin, const QDate& end) {
    if (auto* r = Row(QStringLiteral("起始时间"))) r->Operator = QStringLiteral(">="), r->Value = begin;
    if (auto* r = Row(QStringLiteral("结束时间"))) r->Operator = QStringLiteral("<="), r->Value = end.addDays(1);
}

// A caption without a row is passed over silently, so a misspelt one loses its preset without any
// message.
void TkvBSQConditionBuilder::SetConditionValue(const QString& caption, const QVariant& value) {
    if (auto* r = Row(caption)) r->Operator = QStringLiteral("="), r->Value = value;
}

// Matches the text exactly and throws for anything not in the table, the empty text included.
// BuildParams therefore skips rows with an empty operator before it asks.
TkvCondition TkvBSQConditionBuilder::OperatorToCondition(const QString& op) {
    static const std::pair<const char*, TkvCondition> table[] = {
        {"=", TkvCondition::Equal},        {"<>", TkvCondition::NotEqual},    {">", TkvCondition::Greater},
        {"<", TkvCondition::Less},         {">=", TkvCondition::AtLeast},     {"<=", TkvCondition::AtMost},
        {"包含", TkvCondition::Containing}, {"为空", TkvCondition::IsNull},     {"不为空", TkvCondition::NotNull}};
    for (const auto& [text, condition] : table)
        if (op == U(text)) return condition;
    throw TkvBSQError("非法的比较符！");
}

// Going through OperatorToCondition first means that only texts from the table get into the
// statement; the default branch can then use the text as it stands, since just the six comparison
// signs reach it.
QString TkvBSQConditionBuilder::OperatorToSql(const QString& op) {
    switch (OperatorToCondition(op)) {
    case TkvCondition::Containing: return QStringLiteral(" CONTAINING ");
    case TkvCondition::IsNull: return QStringLiteral(" IS NULL ");
    case TkvCondition::NotNull: return QStringLiteral(" IS NOT NULL ");
    default: return QLatin1Char(' ') + op + QLatin1Char(' ');
    }
}

// Conditions on the bill become mapped parameters, while those on its lines are gathered into one
// EXISTS clause. Because they share it, a single line has to meet them all: goods 5 with a price
// above 10 gives "and exists (select 1 from billdetail z where z.bill_id = a.id_ and z.goods_id =
// 5 and z.price > 10)". An unknown operator throws, and QueryWithConditions catches that.
void TkvBSQConditionBuilder::BuildParams(TkvQueryParamObject& params) const {
    // Starts from nothing, so parameters left in the object by the caller do not mix with these.
    params.Clear();
    QString detail;
    for (const auto& r : rows_) {
        if (r.Operator.isEmpty()) continue;
        const TkvCondition kind = OperatorToCondition(r.Operator);
        const bool nullTest = kind == TkvCondition::IsNull || kind == TkvCondition::NotNull;
        // Invalid, null and empty text all count as no value. A zero does not: status 0 is "未审核"
        // and must still narrow the query.
        const bool noValue = !r.Value.isValid() || r.Value.isNull() || (r.Value.typeId() == QMetaType::QString && r.Value.toString().isEmpty());
        // A null test on the bill needs no value, so it is added before the check that drops rows
        // without one.
        if (!r.IsDetailField && nullTest) {
            params.AddParamMap(r.FieldName, kind, QVariant());
            continue;
        }
        if (noValue && !nullTest) continue;
        if (r.IsDetailField) {
            // Opened by the first detail row only and closed after the loop. Without detail
            // conditions no clause is added at all.
            if (detail.isEmpty()) detail = QStringLiteral("and exists (select 1 from billdetail z where z.bill_id = a.id_");
            detail += QStringLiteral(" and ") + r.FieldName + OperatorToSql(r.Operator);
            if (!nullTest) detail += SqlValue(r.Value, r.IsStringField);
            continue;
        }
        // a header value travels as a bound value: a text as it was typed
        if (r.IsStringField) params.AddParamMap(r.FieldName, kind, r.Value.toString());
        else params.AddParamMap(r.FieldName, kind, r.Value);
    }
    if (!detail.isEmpty()) params.AddTextCondition(detail + QLatin1Char(')'));
}

// The dialog works on rows_ by reference but writes to it only in PostEdits, which runs after
// acceptance. Cancelling therefore leaves every row as it was.
bool TkvBSQConditionBuilder::ShowConditions(QWidget* parent) {
    TfmBillSearchConditions dialog(rows_, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    dialog.PostEdits();
    return true;
}

// --- the dialog ------------------------------------------------------------------------------------

TfmBillSearchConditions::TfmBillSearchConditions(std::vector<TkvBSQCondition>& rows, QWidget* parent) : QDialog(parent), rows_(rows) {
    setObjectName(QStringLiteral("TfmBillSearchConditions"));
    setWindowTitle(QStringLiteral("单据查询（高级条件）"));
    auto* layout = new QVBoxLayout(this);
    cvConditions = new QTableWidget(static_cast<int>(rows.size()), 3, this);
    cvConditions->setObjectName(QStringLiteral("cvConditions"));
    cvConditions->setHorizontalHeaderLabels({QStringLiteral("字段名"), QStringLiteral("比较符"), QStringLiteral("比较值")});
    cvConditions->verticalHeader()->hide();
    cvConditions->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    cvConditions->setColumnWidth(0, 110);
    cvConditions->setColumnWidth(1, 90);
    cvConditions->setSelectionMode(QAbstractItemView::NoSelection);
    // Table row i stands for rows[i]. PostEdits reads back by the same index, so neither the table
    // nor the vector may be reordered while the dialog lives.
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const auto& r = rows[static_cast<std::size_t>(i)];
        auto* name = new QTableWidgetItem(r.FieldCaption);
        name->setFlags(Qt::ItemIsEnabled);
        cvConditions->setItem(i, 0, name);
        auto* op = new QComboBox;
        // The blank first choice means that the row is not used; it is what a row without an
        // operator shows.
        op->addItem(QString());
        op->addItems(r.Operators.split(QLatin1Char(';')));
        op->setCurrentText(r.Operator);
        op->setEditable(false);
        cvConditions->setCellWidget(i, 1, op);
        QWidget* value = nullptr;
        switch (r.Kind) {
        case TkvBSQValueKind::Date: {
            // A date editor cannot be empty and starts with today when the row has no value. Only
            // the blank operator keeps an unused date out of the query.
            auto* date = new QDateEdit(r.Value.isValid() ? r.Value.toDate() : QDate::currentDate());
            date->setCalendarPopup(true);
            date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
            value = date;
            break;
        }
        case TkvBSQValueKind::Status: {
            auto* status = new QComboBox;
            // Each choice carries its number as data, the same 0, 1 and 2 that RowFilterText
            // compares with billstatus.
            for (const auto& [caption, v] : {std::pair{"未审核", 0}, std::pair{"已审核", 1}, std::pair{"已红冲", 2}})
                status->addItem(U(caption), v);
            // An index of -1 leaves the box without a choice, which PostEdits turns back into no
            // value. findData gives -1 for an unknown number as well.
            status->setCurrentIndex(r.Value.isValid() && !r.Value.isNull() ? status->findData(r.Value.toInt()) : -1);
            value = status;
            break;
        }
        case TkvBSQValueKind::Lookup: {
            auto* lookup = new TdgBaseInfoEdit;
            SetLookupSource(*lookup, r.SelectType);
            if (r.Value.isValid() && !r.Value.isNull()) lookup->SetValue(r.Value.toLongLong());
            value = lookup;
            break;
        }
        default: {
            auto* edit = new QLineEdit(r.Value.toString());
            // The validator still lets unfinished input such as "-" stand, which is why PostEdits
            // converts the text again and checks the result.
            if (r.Kind != TkvBSQValueKind::Text) edit->setValidator(new QDoubleValidator(edit));
            value = edit;
            break;
        }
        }
        cvConditions->setCellWidget(i, 2, value);
        cvConditions->setRowHeight(i, 26);
    }
    layout->addWidget(cvConditions, 1);
    auto* buttons = new QDialogButtonBox;
    auto* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOk"));
    auto* cancel = buttons->addButton(QStringLiteral("取消[&X]"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnExit"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(560, 620);
}

// The cast depends on column 1 holding a combo box, as the constructor puts there. PostEdits uses
// the result unchecked, so every row needs one.
QComboBox* TfmBillSearchConditions::OperatorEditor(int row) const { return qobject_cast<QComboBox*>(cvConditions->cellWidget(row, 1)); }

QWidget* TfmBillSearchConditions::ValueEditor(int row) const { return cvConditions->cellWidget(row, 2); }

// Picks the conversion by the class of the editor, not by the row's kind. Everything it cannot
// read as a value becomes an invalid QVariant, and BuildParams then drops the row unless its
// operator is a null test.
void TfmBillSearchConditions::PostEdits() {
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        auto& r = rows_[static_cast<std::size_t>(i)];
        r.Operator = OperatorEditor(i)->currentText();
        QWidget* editor = ValueEditor(i);
        if (auto* date = qobject_cast<QDateEdit*>(editor)) r.Value = date->date();
        else if (auto* lookup = qobject_cast<TdgBaseInfoEdit*>(editor)) {
            // Text typed but not yet validated is put through ValidateText first, so that the
            // value read next belongs to what the field shows.
            if (lookup->Editor()->isModified()) lookup->ValidateText();
            r.Value = lookup->Value() ? QVariant(qint64(*lookup->Value())) : QVariant();
        } else if (auto* combo = qobject_cast<QComboBox*>(editor)) r.Value = combo->currentIndex() < 0 ? QVariant() : combo->currentData();
        else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            const QString text = edit->text();
            if (r.Kind == TkvBSQValueKind::Text) r.Value = text.isEmpty() ? QVariant() : QVariant(text);
            else {
                // Numbers are read with a decimal point whatever the system's locale: "12.5" gives
                // 12.5. Empty or unfinished input fails the conversion and counts as no value, not
                // as 0.
                bool number = false;
                const double v = QLocale::c().toDouble(text.trimmed(), &number);
                r.Value = number ? QVariant(v) : QVariant();
            }
        }
    }
}

// --- the screen ------------------------------------------------------------------------------------

TfmBillSearch::TfmBillSearch(TkvQueryAction& action, const TkvQueryScreen& screen) : TfmQueryAction(action, screen) {
    // The lookups are fetched by the names that DeclareBillSearch gives its controls; both places
    // must change together.
    PPartner = LookupEdit(QStringLiteral("PPartner"));
    PBillType = LookupEdit(QStringLiteral("PBillType"));
    PAuditor = LookupEdit(QStringLiteral("PAuditor"));
    PBillMaker = LookupEdit(QStringLiteral("PBillMaker"));
    POperator = LookupEdit(QStringLiteral("POperator"));
    PInstorehouse = LookupEdit(QStringLiteral("PInstorehouse"));
    POutStorehouse = LookupEdit(QStringLiteral("POutStorehouse"));
    // the storehouse lookups stay hidden with their labels: they narrow nothing
    for (auto* hidden : {PInstorehouse, POutStorehouse}) {
        int row = 0, column = 0, rows = 0, columns = 0;
        // Finds the lookup's cell in the grid and takes the one to its left as the label. This
        // holds only as long as each label stands directly before its control.
        ConditionsLayout()->getItemPosition(ConditionsLayout()->indexOf(hidden), &row, &column, &rows, &columns);
        if (auto* label = ConditionsLayout()->itemAtPosition(row, column - 1)) label->widget()->hide();
        hidden->hide();
    }
    edBillCode = new QLineEdit;
    edBillCode->setObjectName(QStringLiteral("edBillCode"));
    edBillCode->setMaximumWidth(260);
    // Taken after the declared controls are laid out, so the bill code gets a new row beneath
    // them.
    const int row = ConditionsLayout()->rowCount();
    ConditionsLayout()->addWidget(new QLabel(QStringLiteral("单据编号")), row, 0);
    ConditionsLayout()->addWidget(edBillCode, row, 1);
    connect(edBillCode, &QLineEdit::returnPressed, actQuery, &QAction::trigger);
    // The buttons come in the order of rowFilters in DeclareBillSearch: all, audited, draft.
    // Reordering that list would swap their meaning in RowFilterText.
    rbAll = RowFilterButtons.at(0);
    rbAudited = RowFilterButtons.at(1);
    rbDraft = RowFilterButtons.at(2);
    rbAll->setObjectName(QStringLiteral("rbAll"));
    rbAudited->setObjectName(QStringLiteral("rbAudited"));
    rbDraft->setObjectName(QStringLiteral("rbDraft"));
    // Copying and deleting work on several bills at once, so the grid has to allow more than one
    // selected row.
    gdQuery->setSelectionMode(QAbstractItemView::ExtendedSelection);

    actAdvancedQuery = NewAction(QStringLiteral("actAdvancedQuery"), QStringLiteral("高级查询"));
    actCopyToDraft = NewAction(QStringLiteral("actCopyToDraft"), QStringLiteral("复制草稿"));
    actBatchDelete = NewAction(QStringLiteral("actBatchDelete"), QStringLiteral("删除选中单据"));
    connect(actAdvancedQuery, &QAction::triggered, this, [this] { AdvancedQuery(); });
    connect(actCopyToDraft, &QAction::triggered, this, [this] { CopyToDraft(); });
    connect(actBatchDelete, &QAction::triggered, this, [this] { BatchDelete(); });
    GridPopupMenu()->addSeparator();
    GridPopupMenu()->addAction(actCopyToDraft);
    GridPopupMenu()->addAction(actBatchDelete);
    // Bound to the selection model the grid has now. Setting another model on the grid would
    // replace it, and the actions would no longer follow the selection.
    connect(gdQuery->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });

    // the "补单" column's filter list opens from its header's menu; the filter shows under the grid
    auto* header = gdQuery->horizontalHeader();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint& at) {
        // Other columns' headers open no menu. The position is mapped from the header, as that is
        // the widget the point refers to.
        if (header->logicalIndexAt(at) == ColumnOf(QStringLiteral("ISFREELY"))) BackFilledFilterMenu()->popup(header->mapToGlobal(at));
    });
    lblColumnFilter = new QLabel(this);
    lblColumnFilter->setObjectName(QStringLiteral("lblColumnFilter"));
    lblColumnFilter->hide();
    if (auto* box = qobject_cast<QBoxLayout*>(footer->parentWidget() ? LayoutHolding(footer->parentWidget()->layout(), footer) : nullptr))
        box->insertWidget(box->indexOf(footer) + 1, lblColumnFilter);

    // an amount the user may not read shows "***"
    SetCellText([this](const zd::Row& row, const QString& field) -> std::optional<QString> {
        // Gives a text only for TOTALMONEY in a row whose kind is withheld. Without a BILLTYPECODE
        // column nothing is masked, the same rule as in TkvMaskedRows.
        if (field.compare(QLatin1String("TOTALMONEY"), Qt::CaseInsensitive) != 0) return std::nullopt;
        const int code = Rows().fieldIndex("BILLTYPECODE");
        if (code < 0 || HasCostPermitByBillType(QString::fromStdString(row.values[static_cast<std::size_t>(code)].asString())))
            return std::nullopt;
        return QStringLiteral("***");
    });
}

// --- the "补单" column's filter ---------------------------------------------------------------------

TfmBackFilledFilter::TfmBackFilledFilter(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TfmBackFilledFilter"));
    setWindowTitle(QStringLiteral("自定义过滤"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("显示“补单”满足以下条件的行："), this), 0, 0, 1, 2);
    cbOperator = new QComboBox(this);
    cbOperator->setObjectName(QStringLiteral("cbOperator"));
    // ChooseBackFilledFilter goes by position: index 0 is "=", the other "<>". Keep this order.
    cbOperator->addItems({QStringLiteral("等于"), QStringLiteral("不等于")});
    cbValue = new QComboBox(this);
    cbValue->setObjectName(QStringLiteral("cbValue"));
    // These texts are compared with the ISFREELY values written by FetchRows, so they must be
    // spelt the same in both places.
    cbValue->addItems({QStringLiteral("是"), QStringLiteral("否")});
    grid->addWidget(cbOperator, 1, 0);
    grid->addWidget(cbValue, 1, 1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 2, 0, 1, 2);
}

// The texts serve as captions of the menu and as keys in ChooseBackFilledFilter; a text changed
// only here would be refused there.
QStringList TfmBillSearch::BackFilledFilterItems() {
    return {QStringLiteral("(全部显示)"), QStringLiteral("(定制过滤)"), QStringLiteral("是"), QStringLiteral("否")};
}

// An empty operator means no filter. Returns false, with the filter untouched, when the dialog is
// cancelled or the item is unknown.
bool TfmBillSearch::ChooseBackFilledFilter(const QString& item) {
    if (item == QStringLiteral("(全部显示)")) {
        backFilledOperator_.clear();
        backFilledValue_.clear();
    } else if (item == QStringLiteral("(定制过滤)")) {
        TfmBackFilledFilter dialog(this);
        // Opens the dialog on the filter in force, so that it can be adjusted and not only
        // replaced.
        if (!backFilledOperator_.isEmpty()) {
            dialog.cbOperator->setCurrentIndex(backFilledOperator_ == QStringLiteral("=") ? 0 : 1);
            dialog.cbValue->setCurrentText(backFilledValue_);
        }
        if (dialog.exec() != QDialog::Accepted) return false;
        backFilledOperator_ = dialog.cbOperator->currentIndex() == 0 ? QStringLiteral("=") : QStringLiteral("<>");
        backFilledValue_ = dialog.cbValue->currentText();
    } else if (item == QStringLiteral("是") || item == QStringLiteral("否")) {
        backFilledOperator_ = QStringLiteral("=");
        backFilledValue_ = item;
    } else {
        return false;
    }
    // By now both fields are settled, which has to come before ApplyRowFilters, as RowFilterText
    // builds its condition from them.
    lblColumnFilter->setText(BackFilledFilterText());
    lblColumnFilter->setVisible(!backFilledOperator_.isEmpty());
    ApplyRowFilters();
    return true;
}

// Shows the stored operator as a sign and not as the dialog's word, for example "补单 <> 否".
QString TfmBillSearch::BackFilledFilterText() const {
    if (backFilledOperator_.isEmpty()) return {};
    return QStringLiteral("补单 %1 %2").arg(backFilledOperator_, backFilledValue_);
}

// Built on first use and kept, with the form as its owner. Each connection captures its own copy
// of the text, since the loop variable is gone when the item is chosen.
QMenu* TfmBillSearch::BackFilledFilterMenu() {
    if (!backFilledMenu_) {
        backFilledMenu_ = new QMenu(this);
        backFilledMenu_->setObjectName(QStringLiteral("pmBackFilledFilter"));
        for (const QString& item : BackFilledFilterItems())
            connect(backFilledMenu_->addAction(item), &QAction::triggered, this, [this, item] { ChooseBackFilledFilter(item); });
    }
    return backFilledMenu_;
}

// The batch deletion gets no button here; the constructor puts it in the grid's popup menu.
void TfmBillSearch::InitToolBar() {
    AddActionButtons({actPrint, actPrintPreview, actPrintStyles, actQuickExport});
    AddActionButtons({actExport, actQuery}, true);
    AddActionButton(actAdvancedQuery, true);
    AddActionButton(actCopyToDraft, true);
    AddActionButtons({actLocate, actGridColumnCustomize}, true);
    AddActionButton(actExit, true);
}

// Tries three sources in turn: the prepared conditions of an advanced query, the bill code, then
// the declared parameters through the base class. False means that the dates were unusable and the
// user has been told.
bool TfmBillSearch::BindQueryParams(TkvQueryParamObject& params) {
    if (conditions_) {
        // Moved out and cleared at once, so the next ordinary query goes by the fields on the
        // screen again. This branch comes before the date check, because an advanced query brings
        // its own dates.
        params = std::move(*conditions_);
        conditions_.reset();
        return true;
    }
    // Checked before the bill code is looked at, so even a search by code needs two valid dates on
    // the screen.
    if (edBeginDate->text().trimmed().isEmpty() || edEndDate->text().trimmed().isEmpty() || !edBeginDate->date().isValid() ||
        !edEndDate->date().isValid()) {
        ShowTip(QStringLiteral("查询的起始日期或结束日期输入不正确，请重新选择！"));
        return false;
    }
    // a bill code finds its bill whatever the other conditions say
    if (const QString code = edBillCode->text().trimmed(); !code.isEmpty()) {
        params.AddParamMap(QStringLiteral("a.code_"), TkvCondition::Equal, code);
        return true;
    }
    return TfmQueryAction::BindQueryParams(params);
}

// Joins the status buttons, the red-word check and the "补单" filter. With "所有" and the check set,
// and "是" chosen for "补单", the result is "(billstatus <> 2) and ISFREELY = '是'". Drafts ignore the
// check, since status 0 already excludes 2.
std::string TfmBillSearch::RowFilterText() {
    const bool hideRedWord = ckShowUnRedWord->isChecked();
    std::string status;
    if (rbAudited->isChecked()) status = hideRedWord ? "billstatus = 1" : "billstatus in (1,2)";
    else if (rbDraft->isChecked()) status = "BillStatus = 0";
    else status = hideRedWord ? "billstatus <> 2" : "";
    // With no status condition the column's condition stands alone; wrapping an empty status would
    // give "() and ...", which is no valid condition.
    if (backFilledOperator_.isEmpty()) return status;
    const std::string column = "ISFREELY " + backFilledOperator_.toStdString() + " '" + backFilledValue_.toStdString() + "'";
    return status.empty() ? column : "(" + status + ") and " + column;
}

// Runs the base query and copies its rows into a dataset with one more field. The result of
// ISFREELY is appended last in each row, matching the field's place at the end of the list.
zd::Dataset TfmBillSearch::FetchRows(const TkvQueryParamObject& params) {
    // Read before the base class fetches, while the old rows are still there. DoAfterQueryData
    // uses it to return to the same bill; an empty list leaves nothing to return to.
    remembered_ = Rows().recordCount() > 0 ? RowValue(QStringLiteral("Y_ID")) : QVariant();
    zd::Dataset in = TfmQueryAction::FetchRows(params);
    // "补单": a bill entered on another day than its date
    std::vector<zd::Field> fields = in.fields();
    fields.push_back(zd::Field{.name = "ISFREELY", .type = zd::FieldType::String, .size = 2, .inDelta = false});
    zd::Dataset out(in.name(), fields);
    const int date = in.fieldIndex("BILLDATE"), entered = in.fieldIndex("Y_CD");
    for (std::size_t r = 0; r < in.recordCount(); ++r) {
        std::vector<zd::Value> values = in.visibleRow(r).values;
        bool backFilled = false;
        // Without either column, or with a null in one of them, the row gets "否".
        if (date >= 0 && entered >= 0 && !values[std::size_t(date)].isNull() && !values[std::size_t(entered)].isNull()) {
            const auto gap = values[std::size_t(entered)].asTimestamp().toSysTime() - values[std::size_t(date)].asTimestamp().toSysTime();
            // Counts elapsed time in either direction, not calendar days: from 1 March 10:00 to 2
            // March 09:00 is 23 hours and gives "否", while 2 March 10:00 gives "是".
            backFilled = std::chrono::abs(gap) >= std::chrono::days(1);
        }
        values.emplace_back(backFilled ? "是" : "否");
        out.appendLoadedRow(std::move(values));
    }
    out.loaded();
    return out;
}

// Does nothing beyond the base class when no bill was remembered. A bill no longer in the result
// is not located, and no row is selected for it.
void TfmBillSearch::DoAfterQueryData() {
    TfmQueryAction::DoAfterQueryData();
    if (!remembered_.isValid() || remembered_.isNull()) return;
    gdQuery->setFocus();
    if (LocateRow(QStringLiteral("Y_ID"), remembered_)) gdQuery->selectRow(CurrentRow());
}

// Reads a cell of the visible rows. A missing column, a row out of range and a null all give an
// invalid QVariant, so callers can use isValid as their null test. Integers come back as numbers
// and everything else as text.
QVariant TfmBillSearch::ValueAt(int row, const char* field) const {
    // Rows() is not const, so the cast is needed to read from const methods; nothing is changed
    // through it.
    auto& ds = const_cast<TfmBillSearch*>(this)->Rows();
    const int f = ds.fieldIndex(field);
    if (f < 0 || row < 0 || static_cast<std::size_t>(row) >= ds.recordCount()) return {};
    const auto& v = ds.visibleRow(static_cast<std::size_t>(row)).values[static_cast<std::size_t>(f)];
    if (v.isNull()) return {};
    if (v.kind() == zembra::fb::ValueKind::Int) return QVariant(qint64(v.asInt64()));
    return QString::fromStdString(v.asString());
}

// Refuses the kinds in kNotCopied and any bill with a SPECIAL_ID, whatever its number; only a null
// there lets the bill pass.
bool TfmBillSearch::MayCopy(int row) const {
    const std::int64_t type = ValueAt(row, "Y_BILLTYPE").toLongLong();
    return std::find(std::begin(kNotCopied), std::end(kNotCopied), type) == std::end(kNotCopied) && !ValueAt(row, "SPECIAL_ID").isValid();
}

// Lists rows that are selected across all columns, in the order the selection model gives.
// CopyToDraft takes the first as the bill to return to.
std::vector<int> TfmBillSearch::SelectedRows() const {
    std::vector<int> rows;
    for (const auto& index : gdQuery->selectionModel()->selectedRows()) rows.push_back(index.row());
    return rows;
}

// Moves the current row to the first one given without touching the selection, then adds the rows
// one by one. The current row counts because UpdateActions judges the copy action by it. An empty
// list just clears the selection.
void TfmBillSearch::SelectRows(const std::vector<int>& rows) {
    gdQuery->clearSelection();
    if (!rows.empty()) gdQuery->selectionModel()->setCurrentIndex(gdQuery->model()->index(rows.front(), 0), QItemSelectionModel::NoUpdate);
    for (int r : rows)
        gdQuery->selectionModel()->select(gdQuery->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TfmBillSearch::UpdateActions() {
    TfmQueryAction::UpdateActions();
    const bool rows = Result().Active() && Rows().recordCount() > 0;
    const bool selected = rows && !SelectedRows().empty();
    // Only the current row decides whether copying is offered; CopyToDraft then tests each
    // selected row again. Deletion is offered for any selection and sorts out the bills itself.
    actCopyToDraft->setEnabled(selected && MayCopy(CurrentRow()));
    actBatchDelete->setEnabled(selected);
}

// Starts from a fresh builder each time, filled with the period and five lookups of the screen, so
// conditions from an earlier dialog do not return. The captions must be those of the builder's
// rows.
bool TfmBillSearch::AdvancedQuery() {
    TkvBSQConditionBuilder builder;
    builder.SetDateRange(edBeginDate->date(), edEndDate->date());
    const std::pair<TdgBaseInfoEdit*, const char*> preset[] = {
        {PPartner, "往来单位"}, {PBillMaker, "制单人"}, {POperator, "经手人"}, {PAuditor, "审核人"}, {PBillType, "单据类型"}};
    for (const auto& [lookup, caption] : preset)
        if (lookup->Value()) builder.SetConditionValue(U(caption), QVariant(qint64(*lookup->Value())));
    if (!builder.ShowConditions(this)) return false;
    return QueryWithConditions(builder);
}

// Hands the parameters to BindQueryParams through conditions_, since RunQuery takes none. A
// builder with a bad operator ends in an error message before any query is run.
bool TfmBillSearch::QueryWithConditions(const TkvBSQConditionBuilder& builder) {
    TkvQueryParamObject params;
    try {
        builder.BuildParams(params);
    } catch (const TkvBSQError& e) {
        ShowError(QString::fromUtf8(e.what()));
        return false;
    }
    conditions_ = std::move(params);
    const bool ok = RunQuery();
    // Cleared here as well, in case the run ended before BindQueryParams took them; otherwise the
    // next ordinary query would pick them up.
    conditions_.reset();
    return ok;
}

// Copies the selected bills that may be copied and leaves out the others: of three selected with
// one retail bill among them, two are copied. True only when at least one bill was copied and no
// error occurred.
bool TfmBillSearch::CopyToDraft() {
    // Refreshes the actions first, as the method can be called without the menu. An enabled action
    // guarantees a selection, which the use of its first element below depends on.
    UpdateActions();
    if (!actCopyToDraft->isEnabled()) return false;
    const std::vector<int> selected = SelectedRows();
    std::vector<int> rows;
    std::copy_if(selected.begin(), selected.end(), std::back_inserter(rows), [this](int r) { return MayCopy(r); });
    // Noted before the query runs again, after which the row numbers may mean other bills.
    const QVariant first = ValueAt(selected.front(), "Y_ID");
    // The range is at least 1, because a range of 0 to 0 would show a busy bar. The null button
    // text leaves out the cancel button, so the copy cannot be interrupted from here.
    QProgressDialog progress(QStringLiteral("正在复制单据..."), QString(), 0, std::max<int>(1, static_cast<int>(rows.size())), this);
    progress.setWindowTitle(QStringLiteral("正在复制单据..."));
    progress.setMinimumDuration(0);
    // Keeps the user from changing the selection while the rows are being copied; enabled again
    // below, on failure too, as the errors are caught.
    gdQuery->setEnabled(false);
    const bool needCode = !NumberAtPosting();
    bool ok = true;
    try {
        auto& bills = ServiceProxy().GetBillService();
        if (selected.size() == 1) {
            if (!rows.empty()) {
                const std::int64_t id = Framework().GetId();
                bills.CopyBillToDraft(id, ValueAt(rows.front(), "Y_ID").toLongLong(), needCode, ValueAt(rows.front(), "Y_BILLTYPE").toLongLong());
                progress.setValue(1);
            }
        } else if (!rows.empty()) {
            // the copies take consecutive ids of one reservation
            const std::int64_t firstId = Framework().GetStepId(static_cast<int>(rows.size()));
            ::kvLibrary::LargeIntArray dest, source;
            // Position i of one array belongs to position i of the other: with a first id of 500
            // and three bills, the copies get 500, 501 and 502 in the order of their sources.
            for (std::size_t i = 0; i < rows.size(); ++i) {
                dest.push_back(firstId + static_cast<std::int64_t>(i));
                source.push_back(ValueAt(rows[i], "Y_ID").toLongLong());
            }
            bills.CopyBillDraftBatch(needCode, dest, source, std::nullopt);
            progress.setValue(static_cast<int>(rows.size()));
        }
    } catch (const std::exception& e) {
        ShowError(QStringLiteral("单据复制失败：") + GetErrorMessage(e));
        ok = false;
    }
    progress.close();
    gdQuery->setEnabled(true);
    // a failed batch ends here; a failed single copy carries on as the others do
    if (!ok && selected.size() > 1) return false;
    ShowTip(QStringLiteral("单据复制完成！"));
    RunQuery();
    // The query may have selected the remembered row again; clearing leaves only the first
    // copied-from bill selected.
    gdQuery->clearSelection();
    if (first.toLongLong() > 0 && LocateRow(QStringLiteral("Y_ID"), first)) {
        gdQuery->setFocus();
        gdQuery->selectRow(CurrentRow());
    }
    return ok && !rows.empty();
}

// Deletes the drafts among the selected bills after a confirmation. False when refused, when no
// bill qualifies or when the command fails; in these cases the list is not queried again.
bool TfmBillSearch::BatchDelete() {
    UpdateActions();
    if (!actBatchDelete->isEnabled()) return false;
    if (!Ask(QStringLiteral("所选单据中，已审核或已红冲及\"零售单\",\"零售退货单\",\"期初入库单\" 将不能删除，是否继续？"),
             QStringLiteral("确认删除单据")))
        return false;
    ::kvLibrary::LargeIntArray ids;
    // A null status would also read as 0, the value of a draft, so isValid is tested too and such
    // a bill is kept.
    for (int r : SelectedRows())
        if (ValueAt(r, "BILLSTATUS").toLongLong() == 0 && ValueAt(r, "BILLSTATUS").isValid() &&
            !InList(ValueAt(r, "BILLTYPECODE").toString(), kNotDeleted))
            ids.push_back(ValueAt(r, "Y_ID").toLongLong());
    // The server is not called when the filter leaves no bill.
    if (ids.empty()) return false;
    if (!RunCommand([&] {
        ServiceProxy().GetBillService().BatchDeleteBills(ids);
    })) return false;
    RunQuery();
    return true;
}

// Adds the period and the lookups' displayed texts, not their ids, to the base class's fields. The
// two hidden storehouse lookups are included.
std::vector<TfmQueryAction::PagerField> TfmBillSearch::FillPagerFields(const QString& file) const {
    std::vector<PagerField> out = TfmQueryAction::FillPagerFields(file);
    out.push_back({.name = QStringLiteral("hd_StartDate"), .caption = QStringLiteral("起始日期"), .dataType = QStringLiteral("ftDateTime"), .value = edBeginDate->date()});
    out.push_back({.name = QStringLiteral("hd_EndDate"), .caption = QStringLiteral("结束日期"), .dataType = QStringLiteral("ftDateTime"), .value = edEndDate->date()});
    const std::pair<const char*, std::pair<const char*, TdgBaseInfoEdit*>> texts[] = {
        {"hd_instorehouse", {"入库仓库", PInstorehouse}}, {"hd_outstorehouse", {"出库仓库", POutStorehouse}},
        {"hd_partner", {"往来单位", PPartner}},           {"hd_billtype", {"单据类别", PBillType}},
        {"hd_auditor", {"审核人", PAuditor}},             {"hd_billmaker", {"制单人", PBillMaker}}};
    for (const auto& [name, field] : texts)
        out.push_back({.name = QString::fromLatin1(name), .caption = U(field.first), .dataType = QStringLiteral("ftString"), .value = field.second->Editor()->text(), .size = 50});
    return out;
}

// Replaces the list by a masked one for users who may not view costs. The replacement goes under
// the same name, so the print layout needs no change.
void TfmBillSearch::FillPrintSources() {
    TfmQueryAction::FillPrintSources();
    // Cleared first, so that a hook set for an earlier print with masked rows does not hide the
    // totals of this one.
    PrinterObject().BeforePrint = nullptr;
    if (MayViewCost()) return;
    auto& sources = PrinterObject().Sources();
    auto rows = sources.datasets.value(QStringLiteral("frdsQuery"));
    if (!rows) return;
    auto masked = std::make_shared<TkvMaskedRows>(rows);
    sources.add(QStringLiteral("frdsQuery"), masked);
    if (!masked->AnyMasked()) return;
    // a total of the amounts over rows that hide theirs reads "***" as they do
    PrinterObject().BeforePrint = [](zembra::report::ReportTemplate& t) {
        // Matches a whole bracketed expression that holds sum, avg, max or min over totalmoney:
        // "[Sum(frdsQuery.TOTALMONEY)]" becomes "***", and text around the brackets stays. A plain
        // "[frdsQuery.TOTALMONEY]" is not matched, as TkvMaskedRows already masks it row by row.
        static const QRegularExpression total(QStringLiteral(R"(\[[^\]]*\b(sum|avg|max|min)\s*\([^\]]*\btotalmoney\b[^\]]*\])"),
                                              QRegularExpression::CaseInsensitiveOption);
        for (auto& band : t.bands)
            for (auto& item : band.items) item.text.replace(total, QStringLiteral("***"));
    };
}

void DeclareBillSearch() {
    using F = TkvFooterKind;
    // The identity of the screen; the settings that follow are read by name or by position in
    // TfmBillSearch, so the two belong together.
    TkvQueryScreen s = NamedScreen({.caption = "单据查询", .actionClass = "TkvBillSearchQueryAction", .formClass = "TfmBillSearch", .id = 0x0AFC504D01049F8C, .logicalName = "BillSearch"}, 10);
    s.method = "ExecuteQuery";
    // The names are the keys for LookupEdit in the constructor and the sources of the parameters
    // below.
    s.controls = {{.name = "PPartner", .caption = "往来单位", .kind = TkvControlKind::Partner},     {.name = "PBillType", .caption = "单据类别", .kind = TkvControlKind::BillType},
                  {.name = "PAuditor", .caption = "审核人", .kind = TkvControlKind::Employee},      {.name = "PBillMaker", .caption = "制单人", .kind = TkvControlKind::Employee},
                  {.name = "POperator", .kind = TkvControlKind::Employee},     {.name = "PInstorehouse", .caption = "入库仓库", .kind = TkvControlKind::Storehouse},
                  {.name = "POutStorehouse", .caption = "出库仓库", .kind = TkvControlKind::Storehouse}};
    // the in-storehouse is the bill's source storehouse, the out-storehouse its destination
    s.params = {{.name = "SRCSHOP_ID", .source = "@shop"},
                {.name = "A.BILLDATE", .source = "@range"},
                {.name = "a.srcstorehouse_id", .source = "PInstorehouse"},
                {.name = "a.deststorehouse_id", .source = "POutStorehouse"},
                {.name = "a.partner_id", .source = "PPartner"},
                {.name = "a.billtype_id", .source = "PBillType"},
                {.name = "a.operator_id", .source = "POperator"},
                {.name = "a.billmaker_id", .source = "PBillMaker"},
                {.name = "a.auditor_id", .source = "PAuditor"}};
    // ISFREELY does not come from the server; FetchRows adds it. Several hidden columns are still
    // needed: Y_ID finds a bill again, Y_BILLTYPE and SPECIAL_ID decide on copying, BILLSTATUS on
    // deletion, and BILLTYPECODE on masking and deletion.
    s.columns = {{.field = "ISFREELY", .caption = "补单", .computed = true},
                 {.field = "Y_CD", .caption = "实际开单日期", .visible = false, .dateOnly = true},
                 {.field = "BILLCODE", .footer = F::Count, .footerText = "总共 0 张单据", .width = 150},
                 {.field = "BILLTYPENAME", .caption = "单据类别"},
                 {.field = "BILLSTATUSNAME", .caption = "单据状态"},
                 {.field = "BILLDATE", .width = 140},
                 {.field = "PARTNERNAME", .width = 150},
                 {.field = "INSTOREHOUSENAME", .caption = "入库仓库", .visible = false},
                 {.field = "OUTSTOREHOUSENAME", .caption = "出库仓库", .visible = false},
                 {.field = "TOTALMONEY", .caption = "单据金额", .style = "StyleMoney", .footer = F::Sum},
                 {.field = "OPERATORNAME"},
                 {.field = "BILLMAKERNAME", .caption = "制单人"},
                 {.field = "AUDITORNAME", .caption = "审核人"},
                 {.field = "CCODE", .caption = "自定义编号"},
                 {.field = "REMARK"},
                 {.field = "SPECIAL_ID", .caption = "红冲单据", .visible = false},
                 {.field = "BILLSTATUS", .caption = "状态", .visible = false},
                 {.field = "Y_ID", .caption = "单据", .visible = false},
                 {.field = "Y_BILLTYPE", .caption = "单据类型", .visible = false},
                 {.field = "BILLTYPECODE", .caption = "类型编码", .visible = false}};
    // The order fixes which button is rbAll, rbAudited and rbDraft. The conditions are those
    // RowFilterText gives while red-word bills are shown, so a changed status has to be changed in
    // both places.
    s.rowFilters = {{"所有", ""}, {"已审核", "billstatus in (1,2)"}, {"未审核", "BillStatus = 0"}};
    s.redWordFilter = true;
    // a caller's partner, period and bill kind, each when its list holds it
    s.drillIn = {"partner_id=PPartner", "startdate=@begin", "enddate=@end", "billtype_id=PBillType"};
    s.enterOpensBill = true;
    // Supplies TfmBillSearch in place of the general query form; without it the declaration would
    // lack the advanced query, the copy and the deletion.
    s.makeForm = [](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* { return new TfmBillSearch(action, screen); };
    AddQueryScreen(std::move(s));
}

} // namespace kv::queries
