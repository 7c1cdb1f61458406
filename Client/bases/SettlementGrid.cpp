/*
 * Puts a table of bills to settle under a receipt's or payment's own lines and keeps it in step
 * with the bill on show. The grid owns one settlement object, and the model reads and writes its
 * rows by reference through a list of shown row numbers, so a grid row must be mapped before it is
 * used on the settlement. BillShown loads or refills the rows when the bill or its partner
 * changes. Code that changes the set of rows must then run Refresh, which renews the model, the
 * totals and the actions. AddCommands wraps the form's save, audit, red-word and discard commands
 * so that bill and settlement are stored in the right order.
 */
#include "SettlementGrid.hpp"

#include "fuQueryAction.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/EditStyles.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/GridDisplay.hpp"
#include "kv/client/ServiceProxy.hpp"

#include <QAction>
#include <QDate>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv::billactions {

using namespace kv::client;
namespace data = zembra::data;
using billmath::Num;

namespace {
QString MoneyText(const Numeric& n) { return QString::number(n.toDouble(), 'f', 2); }
// The footer: the number of bills under their codes, the sums under the amounts.
const QString kCountFormat = QStringLiteral("共计：0, 张单据");
// The part after the semicolon formats negative sums and puts the minus behind the currency sign,
// so -5 reads ￥-5.00.
const QString kSumFormat = QStringLiteral("合计：￥,0.00;合计：￥-,0.00");
// A figure the user is not sent, and the sum of a column that holds one.
const QString kWithheld = QStringLiteral("***");
const QString kWithheldSum = QStringLiteral("合计：***");
// The clerk's amount on a row: the style's editor and number check; a cell emptied is 0.
class TkvSettledMoneyDelegate : public TkvEditStyleDelegate {
public:
    using TkvEditStyleDelegate::TkvEditStyleDelegate;
    // Empty text skips the base delegate and reaches the model's setData as an empty string, which
    // hands SetMoney std::nullopt. Other text takes the base delegate's path.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (auto* e = qobject_cast<QLineEdit*>(editor); e && e->text().trimmed().isEmpty()) {
            model->setData(index, QString(), Qt::EditRole);
            return;
        }
        TkvEditStyleDelegate::setModelData(editor, model, index);
    }
};
// A value counts as on when, trimmed, it is "1" or "true" in either case; an empty or different
// text is off.
bool OptionOn(const char* key) {
    const QString v = ClientConfig().DBValue(QString::fromLatin1(key)).trimmed();
    return v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}
} // namespace

// --- the rows ---------------------------------------------------------------------------------

TkvSettlementModel::TkvSettlementModel(TkvBillSettlement& settlement, QString moneyWord, QObject* parent)
    : QAbstractTableModel(parent), settlement_(settlement) {
    // The word itself picks the caption: 收款 gives 应收总金额, and a different word gives the payable
    // wording.
    const bool receipt = moneyWord == QStringLiteral("收款");
    // the bills' figures in two decimals, the amount the clerk gives in four
    columns_ = {{"REFBILLCODE", QStringLiteral("单据编号")},
                {"REFBILLTYPENAME", QStringLiteral("单据类型")},
                {"REFBILLDATE", QStringLiteral("单据日期")},
                {"REFBILLMONEY", receipt ? QStringLiteral("应收总金额") : QStringLiteral("应付总金额"), "StyleMoney"},
                {"OLDMONEY", QStringLiteral("已付金额"), "StyleMoney"},  // hidden
                {"CURLEFTMONEY", QStringLiteral("剩余金额"), "StyleMoney"},
                {"MONEY", QStringLiteral("本次%1金额").arg(moneyWord), "StyleMoneyEx"},
                {"REMARK", QStringLiteral("备 注")}};
}

// Counts the rows on show, not the settlement's rows. A valid parent gives 0, because a table's
// cells have no children.
int TkvSettlementModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(shown_.size()); }
int TkvSettlementModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(columns_.size()); }

// Gives -1 for a field without a column. Callers use the result directly as a column index, so a
// field renamed in columns_ must be renamed at those calls too.
int TkvSettlementModel::ColumnOf(const char* field) const {
    for (std::size_t c = 0; c < columns_.size(); ++c)
        if (QLatin1String(columns_[c].Field) == QLatin1String(field)) return static_cast<int>(c);
    return -1;
}

// The row is mapped with RowOf first, since the settlement's row numbers differ from the grid's
// while red-word rows are hidden. Colour and alignment are answered before a value is looked up;
// display and edit then share the lookup and part only for styled amounts, where the editor gets a
// double and the display a text.
QVariant TkvSettlementModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int row = RowOf(index.row());
    const auto& c = columns_.at(static_cast<std::size_t>(index.column()));
    const auto& rows = settlement_.Rows();
    if (role == Qt::ForegroundRole) return settlement_.IsRedWord(row) ? QVariant(QColor(Qt::red)) : QVariant();
    if (role == Qt::TextAlignmentRole && c.Style) return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    // A field missing from the row set leaves the cell blank; the asterisks are kept for a field
    // that is there but null.
    const int f = rows.fieldIndex(c.Field);
    if (f < 0) return {};
    const auto& v = rows.visibleRow(static_cast<std::size_t>(row)).values.at(static_cast<std::size_t>(f));
    // a bill's figure the server did not send (a purchase's money, to a user without "查看成本")
    if (v.isNull()) return c.Style && QLatin1String(c.Field) != QLatin1String("MONEY") ? kWithheld : QString();
    // an amount's number for its style, its two decimals where no style shows it
    if (c.Style) return role == Qt::EditRole ? QVariant(Num(v).toDouble()) : QVariant(MoneyText(Num(v)));
    // Ten characters keep the date and drop a time behind it: "2026-12-16 08:30:00" becomes
    // "2026-12-16".
    if (QLatin1String(c.Field) == QLatin1String("REFBILLDATE")) return QString::fromStdString(v.asString()).left(10);
    return QString::fromStdString(v.asString());
}

// The vertical header numbers the grid's rows from 1, so the numbers run without gaps even when
// red-word rows are hidden.
QVariant TkvSettlementModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    return columns_.at(static_cast<std::size_t>(section)).Caption;
}

// Editable is set by the grid's Refresh from the bill's state. The missing edit flag has a second
// use: a double click on a cell without it opens the bill of that row.
Qt::ItemFlags TkvSettlementModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (!index.isValid() || !Editable || settlement_.IsRedWord(RowOf(index.row()))) return f;
    const QLatin1String field(columns_.at(static_cast<std::size_t>(index.column())).Field);
    return field == QLatin1String("MONEY") || field == QLatin1String("REMARK") ? f | Qt::ItemIsEditable : f;
}

// Returns false after a TkvBillError, which goes to OnError instead of up to the view; other
// exceptions are not caught here.
bool TkvSettlementModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid()) return false;
    const int row = RowOf(index.row());
    const QLatin1String field(columns_.at(static_cast<std::size_t>(index.column())).Field);
    const QString text = value.toString().trimmed();
    try {
        if (field == QLatin1String("MONEY")) {
            bool ok = true;
            const double d = text.isEmpty() ? 0 : text.toDouble(&ok);
            // Thrown to be caught at the end of this same function, so a bad number is reported
            // the same way as an amount that SetMoney refuses.
            if (!ok) throw TkvBillError(QStringLiteral("“%1”不是有效的数字！").arg(text), QString::fromLatin1(field), row);
            settlement_.SetMoney(row, text.isEmpty() ? std::nullopt : std::optional<Numeric>(Num(d)));
        } else {
            // Whatever is not MONEY is written to REMARK. This relies on flags() offering just
            // these two columns for editing; a further editable column needs its own branch.
            auto& rows = settlement_.Rows();
            rows.moveTo(static_cast<std::size_t>(row));
            rows.edit();
            rows.setValue("REMARK", text.toStdString());
            rows.post();
        }
    } catch (const TkvBillError& e) {
        if (OnError) OnError(e);
        return false;
    }
    // The whole row is announced, not just the edited cell, so its other figures are repainted.
    // The grid also listens to this signal to renew what is left and the footer.
    emit dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(columnCount() - 1));
    return true;
}

// The same rows shown again are repainted, so that an amount the clerk is typing stays his.
void TkvSettlementModel::Refresh() {
    // Holds settlement row numbers in grid order. With rows 0, 1 and 2, where 1 is a red-word row
    // and hidden, the list is {0, 2} and grid row 1 stands for settlement row 2.
    std::vector<int> shown;
    for (std::size_t r = 0; r < settlement_.Rows().recordCount(); ++r)
        if (ShowRedWord || !settlement_.IsRedWord(static_cast<int>(r))) shown.push_back(static_cast<int>(r));
    // Row numbers are compared, not bills: three rows replaced by three others give the same list
    // and take the repaint path.
    if (shown == shown_) {
        // With no rows there is no bottom-right cell to name, so the signal is left out.
        if (!shown_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        return;
    }
    // The list may change only between these two calls, because the view drops its indexes,
    // selection and open editor on a reset.
    beginResetModel();
    shown_ = std::move(shown);
    endResetModel();
}

// --- the grid ---------------------------------------------------------------------------------

TkvSettlementGrid::TkvSettlementGrid(TfmBillWithGoodsActionForm& form)
    : TkvMoneyLines(form), engine_(form.Engine()),
      settlement_(ServiceProxy().GetFinanceService(), ServiceProxy().GetSystemService(), form.Engine().Config().SettlementAccount) {
    // The settlement account alone decides between the receipt's and the payment's wording.
    const bool receipt = engine_.Config().SettlementAccount == QStringLiteral("1131");
    auto* host = form_.GetDetailGrid()->parentWidget();
    auto* panel = new QWidget(host);
    // AddButtons finds this panel and the bar below by their object names, so both places must
    // change together.
    panel->setObjectName(QStringLiteral("pnlAssign"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 4, 0, 0);
    auto* bar = new QHBoxLayout;
    bar->setObjectName(QStringLiteral("barAssign"));
    bar->addWidget(new QLabel(QStringLiteral("可结算金额："), panel));
    left_ = new QLabel(QStringLiteral("0.00"), panel);
    left_->setObjectName(QStringLiteral("lblLeftMoney"));
    left_->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    bar->addWidget(left_);
    bar->addStretch();
    column->addLayout(bar);
    model_ = new TkvSettlementModel(settlement_, receipt ? QStringLiteral("收款") : QStringLiteral("付款"), panel);
    model_->OnError = [this](const TkvBillError& e) { ShowError(QString::fromUtf8(e.what())); };
    // an amount typed into a row shows at once what is left and the sums
    connect(model_, &QAbstractItemModel::dataChanged, this, [this] { ShowTotals(); });
    grid_ = new QTableView(panel);
    grid_->setObjectName(QStringLiteral("cvPayBillDetail"));
    grid_->setModel(model_);
    grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed |
                           QAbstractItemView::SelectedClicked);
    grid_->verticalHeader()->setDefaultSectionSize(24);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setContextMenuPolicy(Qt::ActionsContextMenu);
    // A double click on an editable cell starts the editor, so the bill is opened only from the
    // other cells. A double click with the right button held is ignored.
    connect(grid_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        if (i.isValid() && !(QGuiApplication::mouseButtons() & Qt::RightButton) && !(model_->flags(i) & Qt::ItemIsEditable))
            ShowSettled(false);
    });
    column->addWidget(grid_, 1);
    footer_ = new kv::queries::TkvFooterBar(grid_, panel);
    footer_->setObjectName(QStringLiteral("AssignFooter"));
    column->addWidget(footer_);
    grid_->setColumnHidden(model_->ColumnOf("OLDMONEY"), true);
    // Columns without a style, or with a name EditStyleOf does not find, keep the view's default
    // delegate. MONEY gets its own delegate so that its cell can be emptied.
    for (int c = 0; c < model_->columnCount(); ++c)
        if (const char* name = model_->ColumnAt(c).Style)
            if (const auto* style = kv::queries::EditStyleOf(QString::fromLatin1(name)))
                grid_->setItemDelegateForColumn(c, c == model_->ColumnOf("MONEY") ? new TkvSettledMoneyDelegate(*style, grid_)
                                                                                  : style->CreateDelegate(grid_));
    // a whole bill number (an exchange's "XSTHHD-20261216-0001" too) and the footer's texts without eliding
    const QFontMetrics fm = grid_->fontMetrics();
    // Room for the text margin on both sides plus 8 pixels: a focus margin of 2 gives 2 * (2 + 1)
    // + 8 = 14.
    const int pad = 2 * (grid_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid_) + 1) + 8;
    // Takes the wider of a bill number and the footer's count text, which stands under the same
    // column.
    grid_->setColumnWidth(model_->ColumnOf("REFBILLCODE"), std::max(BillNumberWidth(fm), fm.horizontalAdvance(FormatFloat(kCountFormat, 9999))) + pad);
    // Measured on the negative sum -999999.99, whose text has both the minus and the group
    // separator.
    for (const char* f : {"REFBILLMONEY", "OLDMONEY", "CURLEFTMONEY", "MONEY"})
        grid_->setColumnWidth(model_->ColumnOf(f), fm.horizontalAdvance(FormatFloat(kSumFormat, -999999.99)) + pad);
    if (auto* lines = qobject_cast<QVBoxLayout*>(host->layout())) lines->addWidget(panel, 2);
    // Created here because its handler belongs to the grid, but placed on the bar by AddButtons,
    // behind the buttons.
    redWord_ = new QCheckBox(QStringLiteral("显示红冲单据"), panel);
    redWord_->setObjectName(QStringLiteral("ckDisplayRedWordBill"));
    connect(redWord_, &QCheckBox::toggled, this, [this](bool on) {
        model_->ShowRedWord = on;
        Refresh();
    });
    // Until this is set BillShown stops after the base's part, since the rest needs the model,
    // grid, label and footer built above.
    ready_ = true;
}

// The base's commands are added first because the loop at the end looks them up by name and
// replaces their handlers.
void TkvSettlementGrid::AddCommands(std::vector<TfmBillWithGoodsActionForm::Command>& commands) {
    TkvMoneyLines::AddCommands(commands);
    auto* e = &engine_;
    // The same three conditions as model_->Editable in Refresh; keep them alike, or commands and
    // cells would disagree on whether the bill can be changed.
    const auto editable = [e] { return e->Status() != 2 && e->CanModifyBill() && e->State() != TkvBillState::Empty; };
    const auto rows = [this] { return !settlement_.Rows().empty(); };
    // True means that the message has been shown and the caller must stop.
    const auto notSaved = [this] {
        if (!engine_.IsNew()) return false;
        ShowError(QStringLiteral("单据尚未保存，请先保存单据!"));
        return true;
    };
    commands.push_back({"actAutoAssign", QStringLiteral("自动结算"), {},
                        [this, notSaved] {
                            if (notSaved()) return;
                            if (settlement_.Assigned().units() != 0 && !Ask(QStringLiteral("自动结算可能会覆盖您录入的金额，是否继续？"))) return;
                            RunCommand([&] {
                                // The full amount is handed over, not what is left, since amounts
                                // already given may be overwritten: 1000.00 received and 20.00
                                // given up make 1020.00 to spread.
                                const Numeric payable = Num(engine_.Header("TOTALMONEY")) + Num(engine_.Header("GIVEUPMONEY"));
                                settlement_.AutoAssign(payable, redWord_->isChecked());
                            });
                            Refresh();
                        },
                        [editable, rows] { return editable() && rows(); }});
    // its idle update shows what is left to settle
    commands.push_back({"actAssignSave", QStringLiteral("保存结算结果"), {},
                        [this, notSaved] {
                            if (!notSaved()) SaveSettlement(false);
                        },
                        [this, editable, rows] {
                            // Runs whenever the command's state is asked for, so ShowTotals must
                            // not update the actions itself, or the two could call each other
                            // without end.
                            ShowTotals();
                            return editable() && rows();
                        }});
    commands.push_back({"actAssignBill", QStringLiteral("重新结算"), {},
                        [this, notSaved] {
                            if (notSaved()) return;
                            if (settlement_.Assigned().units() != 0 && !Ask(QStringLiteral("重新结算可能会覆盖您录入的金额，是否继续？"))) return;
                            Resettle();
                        },
                        [this, editable] { return editable() && Partner() > 0; }});
    // Needs rows but not an editable bill, so the bills can still be looked up when nothing may be
    // changed.
    commands.push_back({"actShowBill", QStringLiteral("查看单据"), {}, [this] { ShowSettled(false); }, rows});
    for (auto& c : commands) {
        const QLatin1String name(c.Name);
        // Copied before c.Run is replaced, because the new handlers of save and audit call the
        // original one.
        auto run = c.Run;
        if (name == QLatin1String("actShowAssignDetail")) {
            c.Run = [this] { ShowSettled(true); };
            c.Enabled = rows;
        } else if (name == QLatin1String("actSave")) {
            // The bill is saved first, and its settlement follows only if the bill did reach the
            // Saved state.
            c.Run = [this, run] {
                run();
                if (engine_.State() == TkvBillState::Saved) SaveSettlement(true);
            };
        } else if (name == QLatin1String("actAudit")) {
            // Here the order is the reverse of saving: changed rows are stored before the audit,
            // and a failure to store them stops it.
            c.Run = [this, run] {
                if (settlement_.HasChanges() && !SaveSettlement(true)) return;
                run();
                if (engine_.Status() == 1) {  // the server counts the rows from now on
                    settlement_.Load(engine_.BillId());
                    Refresh();
                }
            };
        } else if (name == QLatin1String("actRedWord")) {
            // both questions come first: a "否" to either leaves the bill and its settlement as they were
            c.Run = [this] {
                // The base's handler is not called; this one asks its questions itself. The
                // emptied settlement must be stored before the bill is reversed, and if that fails
                // the bill is not touched. Afterwards the rows are loaded anew.
                const bool settled = !settlement_.Rows().empty();
                if (settled && !Ask(QStringLiteral("红冲单据将会删除所有结算明细，是否继续？"))) return;
                if (!Ask(QStringLiteral("确定要红字反冲此单据吗？"))) return;
                if (settled) {
                    settlement_.Clear();
                    if (!SaveSettlement(true)) return;
                }
                RunCommand([&] { engine_.RedWordBill(); });
                settlement_.Load(engine_.BillId());
                Refresh();
            };
        } else if (name == QLatin1String("actDiscard")) {
            c.Run = [this] {
                if (!Ask(QStringLiteral("是否要作废此单？作废后将会被永久删除！"))) return;
                RunCommand([&] {
                    // A bill that was never saved has no stored settlement, so it is discarded
                    // straight away. Otherwise the rows are removed first, and the return leaves
                    // the bill undiscarded when that fails.
                    if (!engine_.IsNew() && !settlement_.Rows().empty()) {
                        settlement_.Clear();
                        if (!SaveSettlement(true)) return;
                    }
                    engine_.DiscardBill();
                });
            };
        }
    }
}

// Has to run after the form has made actions of the commands, since it fetches them by name; a
// button whose action is absent is left out.
void TkvSettlementGrid::AddButtons() {
    auto* bar = form_.findChild<QHBoxLayout*>(QStringLiteral("barAssign"));
    auto* panel = form_.findChild<QWidget*>(QStringLiteral("pnlAssign"));
    if (!bar || !panel) return;
    for (const char* name : {"actAutoAssign", "actAssignSave", "actAssignBill", "actShowAssignDetail"}) {
        auto* action = form_.CommandAction(name);
        if (!action) continue;
        auto* button = new QToolButton(panel);
        // The "act" prefix is swapped for "btn": actAutoAssign gives btnAutoAssign.
        button->setObjectName(QStringLiteral("btn") + QString::fromLatin1(name).mid(3));
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setDefaultAction(action);
        bar->addWidget(button);
    }
    bar->addWidget(redWord_);
    // The grid's context menu policy shows exactly the actions added to the widget, so these two
    // become its right-click menu.
    grid_->addActions({form_.CommandAction("actShowAssignDetail"), form_.CommandAction("actShowBill")});
}

// 0 means no partner: an empty or discarded bill, no bill row, or a null field. The state is
// checked before the header is read. The const_cast is there to call the handler's accessors from
// a const method, and nothing is changed through it.
std::int64_t TkvSettlementGrid::Partner() const {
    auto& e = const_cast<TkvBillActionHandler&>(engine_);
    if (e.State() == TkvBillState::Empty || e.State() == TkvBillState::Discarded || e.Data().Bill.empty()) return 0;
    const auto& v = e.Header("PARTNER_ID");
    return v.isNull() ? 0 : v.asInt64();
}

Numeric TkvSettlementGrid::LeftToSettle() const {
    auto& e = const_cast<TkvBillActionHandler&>(engine_);
    if (e.State() == TkvBillState::Empty || e.State() == TkvBillState::Discarded) return Numeric(0, billmath::kScale);
    return Num(e.Header("TOTALMONEY")) + Num(e.Header("GIVEUPMONEY")) - settlement_.Assigned();
}

void TkvSettlementGrid::BillShown() {
    TkvMoneyLines::BillShown();
    if (!ready_) return;
    RunCommand([&] {
        // Both remembered ids go back to 0, so that the next bill shown counts as another one and
        // is loaded.
        if (engine_.State() == TkvBillState::Empty || engine_.State() == TkvBillState::Discarded) {
            settlement_.Load(0);
            bill_ = partner_ = 0;
        } else if (engine_.BillId() != bill_) {  // another bill: its stored rows
            bill_ = engine_.BillId();
            settlement_.Load(engine_.IsNew() ? 0 : bill_);
            // A stored bill's partner is taken as known, so the check below does not replace its
            // stored rows. A new bill starts from 0, so a partner already on it counts as a
            // change.
            partner_ = engine_.IsNew() ? 0 : Partner();
        }
        // Clearing the partner leaves the rows as they are; only a different partner above 0 on an
        // editable bill replaces them.
        if (const std::int64_t partner = Partner(); partner > 0 && partner != partner_ && engine_.Editable()) {
            // another partner: his open bills in place of the rows of the one before
            settlement_.Clear();
            // With the option off the rows of the partner before are still removed, and none are
            // added here.
            if (OptionOn("ShowDetailForAssign"))
                settlement_.AddOpenBills(engine_.BillId(), partner, ClientConfig().ShopId, engine_.User().UserId);
            partner_ = partner;
        }
    });
    Refresh();
}

// Editable is set before the model refreshes, since the repainted cells ask flags() for it. The
// totals are called explicitly because a model reset sends no dataChanged, and they come after it
// because the footer counts the model's rows.
void TkvSettlementGrid::Refresh() {
    model_->Editable = engine_.Status() != 2 && engine_.CanModifyBill() && engine_.State() != TkvBillState::Empty;
    grid_->setSelectionMode(model_->Editable ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    model_->Refresh();
    ShowTotals();
    form_.UpdateActions();
}

void TkvSettlementGrid::ShowTotals() {
    // The text is set only when it differs, as this also runs on idle updates and would otherwise
    // repaint the label for nothing.
    if (const QString left = QString::asprintf("%.2f", LeftToSettle().toDouble()); left_->text() != left) left_->setText(left);
    auto& rows = settlement_.Rows();
    // The count is of the rows on show, so ticking the red-word box can change it.
    std::map<int, QString> footer{{model_->ColumnOf("REFBILLCODE"), FormatFloat(kCountFormat, model_->rowCount())}};
    for (const char* f : {"REFBILLMONEY", "OLDMONEY", "CURLEFTMONEY", "MONEY"}) {
        const int field = rows.fieldIndex(f);
        bool withheld = false;
        // One null is enough to withhold the sum, and the scan stops there: 100, null and 50 show
        // asterisks rather than 150, which would pass for the full figure.
        for (std::size_t r = 0; field >= 0 && r < rows.recordCount() && !withheld; ++r)
            withheld = rows.visibleRow(r).values.at(static_cast<std::size_t>(field)).isNull();
        footer[model_->ColumnOf(f)] = withheld ? kWithheldSum : FormatFloat(kSumFormat, TkvBillReCalc::Sum(rows, f).toDouble());
    }
    footer_->SetTexts(std::move(footer));
}

// Returns true only when the settlement was stored, and audit, red-word and discard go on only
// then. `silent` leaves out the success message; errors are shown either way.
bool TkvSettlementGrid::SaveSettlement(bool silent) {
    // An amount still open in the detail grid's editor is committed first, so that LeftToSettle
    // below counts it.
    form_.GetDetailGrid()->CommitEdit();
    try {
        settlement_.Save(engine_.Status() == 1, LeftToSettle(), engine_.Declaration().Caption);
        if (!silent) ShowTip(QStringLiteral("保存结算数据成功!"));
        Refresh();
        return true;
    } catch (const TkvBillError& e) {
        ShowError(QString::fromUtf8(e.what()));
        // An error that names a row moves the focus to the bill's own lines, to the TOTALMONEY
        // column; std::max keeps the column index from being negative.
        if (e.Row >= 0) {
            form_.GetDetailGrid()->setFocus();
            form_.GetDetailGrid()->setCurrentIndex(form_.Lines()->index(0, std::max(form_.Lines()->ColumnOf(QStringLiteral("TOTALMONEY")), 0)));
        }
    } catch (const std::exception& e) {
        ShowError(GetErrorMessage(e));
    }
    Refresh();
    return false;
}

// Asks nothing itself; the command that calls it has already asked whether given amounts may be
// overwritten.
void TkvSettlementGrid::Resettle() {
    RunCommand([&] {
        settlement_.Resettle(engine_.BillId(), Partner(), ClientConfig().ShopId, engine_.User().UserId);
    });
    Refresh();
}

// With `detail` false it opens the bill of the current row, otherwise it runs the settlement query
// for that bill. Without a current row it does nothing.
void TkvSettlementGrid::ShowSettled(bool detail) {
    const QModelIndex i = grid_->currentIndex();
    if (!i.isValid() || settlement_.Rows().empty()) return;
    auto& rows = settlement_.Rows();
    // Moves the settlement's cursor to the row, mapped from the grid's row number. The reads by
    // field name below, including those inside the command, depend on it staying there.
    rows.moveTo(static_cast<std::size_t>(model_->RowOf(i.row())));
    const std::int64_t ref = rows.isNull("REFBILLID") ? 0 : rows.value("REFBILLID").asInt64();
    RunCommand([&] {
        if (!detail) {
            ActionController().OpenBill(ref);
            return;
        }
        const QVariant today = QDate::currentDate();
        // The values are passed by the names p1 to p6, so a name must keep its value. p5 comes
        // from REFBILLTOTALMONEY, a field of the row that has no column in the grid.
        TkvParams params;
        params.AddParam(QStringLiteral("p1"), QVariant::fromValue<qlonglong>(ref));
        params.AddParam(QStringLiteral("p2"), QString::fromStdString(rows.value("REFBILLCODE").asString()));
        params.AddParam(QStringLiteral("p3"), today);
        params.AddParam(QStringLiteral("p4"), today);
        params.AddParam(QStringLiteral("p5"), Num(rows.value("REFBILLTOTALMONEY")).toDouble());
        params.AddParam(QStringLiteral("p6"), 6);
        ActionController().ExecuteWithParams(QStringLiteral("单据结算明细查询"), params);
    });
}

} // namespace kv::billactions
