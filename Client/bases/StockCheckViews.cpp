/*
 * Turns the bill form into a stock take with four views: the form's own grid shows all counted
 * lines, only gains or only losses, and a second grid in the same place shows stock that has no
 * line yet. SetView is the one way between them; view_ then decides which commands are enabled or
 * visible and what is printed. The uncounted rows are loaded on entering their view, ticked there,
 * and turned into lines by ConvertToCounted, which goes back to the counted view. Work that
 * follows an editor or a newly shown bill is queued, so that the form finishes its own handling
 * first.
 */
#include "StockCheckViews.hpp"

#include "fuStockCheckBillSelect.hpp"
#include "fuStockCheckSequence.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/GridDisplay.hpp"
#include "kv/client/Progress.hpp"

#include "zembra/report/defaults.hpp"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <unordered_map>

namespace kv::billactions {

using namespace kv::client;
namespace data = zembra::data;
using billmath::Num;

namespace {

// The titles in headerData follow this order, and data() aligns everything from cQty on to the
// right, so figures belong after cQty. cColumns stays last, as it is the column count.
enum Column { cSelected, cCode, cName, cUnit, cSpecial, cStorehouse, cQty, cCostPrice, cHelpQty, cColumns };

QString Figure(const Numeric& n, int decimals) { return QString::number(n.toDouble(), 'f', decimals); }

// An empty id becomes 0.
std::int64_t IdOf(const data::Value& v) { return v.isNull() ? 0 : v.asInt64(); }

} // namespace

// --- the uncounted stock ---------------------------------------------------------------------

TkvUncountedModel::TkvUncountedModel(TkvBillActionHandler& engine, QObject* parent) : QAbstractTableModel(parent), engine_(engine) {}

int TkvUncountedModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }

int TkvUncountedModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cColumns; }

QVariant TkvUncountedModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    static const char* const titles[] = {"选中", "商品编码", "商品名称", "单位", "规格", "仓库", "库存数量", "成本价", "辅助库存数量"};
    return QString::fromUtf8(titles[section]);
}

Qt::ItemFlags TkvUncountedModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // The tick can be changed only while the bill can be edited; setData asks the same, so the two
    // must stay in step.
    return index.column() == cSelected && engine_.Editable() ? f | Qt::ItemIsUserCheckable : f;
}

QVariant TkvUncountedModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& row = rows_[static_cast<std::size_t>(index.row())];
    // The tick column answers the check state and nothing else, so no text stands beside the box.
    if (index.column() == cSelected) return role == Qt::CheckStateRole ? QVariant(row.Selected ? Qt::Checked : Qt::Unchecked) : QVariant();
    if (role == Qt::TextAlignmentRole && index.column() >= cQty) return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    const auto* g = engine_.Goods().Find(row.Stock.GoodsId);
    const auto text = [](const std::string& s) { return QString::fromStdString(s); };
    const auto& rounding = engine_.ReCalc().Rounding();
    switch (index.column()) {
    // Goods the engine does not know show their id, so the row can still be told apart.
    case cCode: return g ? text(g->code) : QString::number(row.Stock.GoodsId);
    case cName: return g ? text(g->name) : QString();
    case cUnit: return g ? text(g->unitname) : QString();
    case cSpecial: return g ? text(g->Special) : QString();
    case cStorehouse: {
        auto* t = Framework().GetLookupInterface().GetTableByLogicalName(QStringLiteral("STOREHOUSE"));
        return t ? t->NameOf(row.Stock.StorehouseId) : QString();
    }
    case cQty: return Figure(row.Stock.Qty, rounding.Qty);
    // The cost is masked here, in the model, so whatever reads the cell's text gets the mask too.
    case cCostPrice: return engine_.User().CanViewCost ? Figure(row.Stock.CostPrice, rounding.Price) : QStringLiteral("***");
    case cHelpQty: return Figure(row.Stock.HelpQty, rounding.Qty);
    default: return {};
    }
}

bool TkvUncountedModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != cSelected || role != Qt::CheckStateRole || !engine_.Editable()) return false;
    rows_[static_cast<std::size_t>(index.row())].Selected = value.toInt() == Qt::Checked;
    emit dataChanged(index, index);
    return true;
}

void TkvUncountedModel::ChecksChanged() {
    // Rows are changed directly through Rows(), which the view cannot notice; this tells it to
    // redraw the whole tick column. An empty table has no index to report.
    if (!rows_.empty()) emit dataChanged(index(0, cSelected), index(rowCount() - 1, cSelected));
}

// Reads the book stock for the take's storehouse and date, then drops the rows that already have a
// line. Views may not read the rows between begin and end of the reset, so the error path must end
// it as well before passing the error on to the caller's RunCommand.
void TkvUncountedModel::Load() {
    beginResetModel();
    rows_.clear();
    try {
        const auto& store = engine_.Header("DESTSTOREHOUSE_ID");
        auto sets = data::readDatasets(engine_.Services().Bill->GetBillDataByStock(IdOf(store), engine_.StockCheckDate()));
        if (!sets.empty()) {
            auto& d = sets.front();
            for (d.first(); !d.empty() && !d.eof(); d.next())
                rows_.push_back({{.GoodsId = IdOf(d.value("GOODS_ID")),
                                  .StorehouseId = IdOf(d.value("DESTSTOREHOUSE_ID")),
                                  .CostPrice = Num(d.value("COSTPRICE")),
                                  .Qty = Num(d.value("QTY2")),
                                  .HelpQty = Num(d.value("HELPQTY2"))}});
        }
        // a goods the take has a line of is counted: for each line the first row of its goods goes
        std::unordered_map<std::int64_t, std::vector<std::size_t>> rowsOf;
        // Filled from the end, so back() is the first remaining row of a goods. With goods 7 in
        // rows 0 and 3 the list is {3, 0}: the first line of goods 7 removes row 0, the second row
        // 3, and a third finds the list empty and is skipped.
        for (std::size_t i = rows_.size(); i-- > 0;) rowsOf[rows_[i].Stock.GoodsId].push_back(i);
        // Rows are only marked at first; erasing them here would shift the indexes held in rowsOf.
        std::vector<bool> gone(rows_.size(), false);
        for (int line = 0; line < engine_.LineCount(); ++line) {
            // The stock rows are matched by the line's BASEGOODSID, not by its GOODS_ID.
            auto it = rowsOf.find(IdOf(engine_.Line(line, "BASEGOODSID")));
            if (it == rowsOf.end() || it->second.empty()) continue;
            gone[it->second.back()] = true;
            it->second.pop_back();
        }
        std::vector<TkvUncountedRow> left;
        std::vector<std::int64_t> goods;
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (!gone[i]) {
                left.push_back(rows_[i]);
                goods.push_back(rows_[i].Stock.GoodsId);
            }
        rows_ = std::move(left);
        // data() looks up code, name and unit through the engine, so the goods are made known
        // before the reset ends and the view asks for them.
        engine_.KnowGoods(goods);
    } catch (...) {
        endResetModel();
        throw;
    }
    endResetModel();
}

// --- the views -------------------------------------------------------------------------------

TkvStockCheckViews::TkvStockCheckViews(TfmBillWithGoodsActionForm& form) : form_(form), engine_(form.Engine()) {
    auto* grid = form_.GetDetailGrid();
    uncounted_ = new TkvUncountedModel(engine_, this);
    // A sibling of the form's grid, placed right after it in the layout. One of the two is hidden
    // at a time, so they take turns in the same space.
    uncountedGrid_ = new QTableView(grid->parentWidget());
    uncountedGrid_->setObjectName(QStringLiteral("cxGridUnchecked"));
    uncountedGrid_->setModel(uncounted_);
    uncountedGrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    uncountedGrid_->setSelectionMode(QAbstractItemView::ExtendedSelection);  // several rows at once only here
    uncountedGrid_->verticalHeader()->setDefaultSectionSize(24);
    uncountedGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    uncountedGrid_->hide();
    // The space key is caught in eventFilter to tick the selected rows.
    uncountedGrid_->installEventFilter(this);
    if (auto* column = qobject_cast<QVBoxLayout*>(grid->parentWidget()->layout())) column->insertWidget(column->indexOf(grid) + 1, uncountedGrid_);
    // a counted quantity typed with Enter: on to the next goods' code
    connect(grid->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
        // Qt's delegate gives this hint when an edit ends with Enter; Tab and loss of focus give
        // others and leave the cursor alone. The call is queued so that the editor is gone when
        // QuantityTyped asks whether the grid is editing.
        if (hint == QAbstractItemDelegate::SubmitModelCache) QMetaObject::invokeMethod(this, [this] { QuantityTyped(); }, Qt::QueuedConnection);
    });
}

// The common condition of the commands that change the take: there is a bill, it is open for
// editing, and this user may modify it.
bool TkvStockCheckViews::Draft() const {
    return engine_.State() != TkvBillState::Empty && engine_.Editable() && engine_.CanModifyBill();
}

// First adapts commands the form already has, then adds the take's own. Conditions are closures
// that read view_ when asked, so SetView has to call UpdateActions after a change.
void TkvStockCheckViews::AddCommands(std::vector<TfmBillWithGoodsActionForm::Command>& commands) {
    using Command = TfmBillWithGoodsActionForm::Command;
    const auto shown = [this] { return engine_.State() != TkvBillState::Empty && engine_.State() != TkvBillState::Discarded; };
    for (auto& c : commands) {
        const QString name = QString::fromLatin1(c.Name);
        if (name == QLatin1String("actRefBill")) {
            // the take's call-in is the merge of other takes
            c.Caption = QStringLiteral("智能合并");
            c.Run = [this] { Merge(); };
            c.Enabled = [this] { return Draft(); };  // a draft only
            c.Hidden = false;
        } else if (name == QLatin1String("actSave") || name == QLatin1String("actAudit")) {
            // The form's own condition still counts; it is captured by value because c.Enabled is
            // being replaced.
            c.Enabled = [this, was = c.Enabled] { return view_ != View::Uncounted && was(); };
        } else if (name == QLatin1String("actNewRecord") || name == QLatin1String("actDeleteRecord")) {
            // Adding and deleting act on the bill's lines, which are not on screen in the
            // uncounted view.
            c.Visible = [this] { return view_ != View::Uncounted; };
        }
    }
    // Makes one closure per view, with the view fixed in it.
    const auto view = [this](View v) { return [this, v] { SetView(v); }; };
    const auto inUncounted = [this] { return view_ == View::Uncounted; };
    commands.push_back({"actRefreshCost", QStringLiteral("刷新成本"), {}, [this] { RefreshCost(); },
                        [this] { return Draft() && engine_.LineCount() > 0; }});
    commands.push_back({"actShowCheckWin", QStringLiteral("显示盘赢"), {}, view(View::Gains), shown});
    commands.push_back({"actShowCheckLost", QStringLiteral("显示盘亏"), {}, view(View::Losses), shown});
    commands.push_back({"actShowChecked", QStringLiteral("已盘商品"), {}, view(View::Counted), shown});
    commands.push_back({"actShowUnchecked", QStringLiteral("未盘商品"), {}, view(View::Uncounted), shown});
    commands.push_back({"actConvertToChecked", QStringLiteral("未盘转已盘"), {}, [this] { ConvertToCounted(); },
                        [this] { return Draft() && view_ == View::Uncounted; }});
    // CountsSerials is false for any line when SequenceMode is 0, so the command could not be
    // enabled there.
    commands.push_back({"actSeqCheck", QStringLiteral("序列号盘点"), {}, [this] { CountBySerials(CurrentLine()); },
                        [this] { return view_ != View::Uncounted && CountsSerials(CurrentLine()); }, engine_.Config().SequenceMode == 0});
    // Enabled in the uncounted view only: a disabled action does not take its shortcut, so
    // elsewhere Ctrl+A and Ctrl+Z are not taken by these two commands.
    Command all{"actSelectAll", QStringLiteral("全选[CTRL+A]"), QKeySequence(Qt::CTRL | Qt::Key_A), [this] { CheckAll(false); }, inUncounted};
    all.Visible = inUncounted;
    commands.push_back(std::move(all));
    Command invert{"actReverseAll", QStringLiteral("反选[CTRL+Z]"), QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { CheckAll(true); }, inUncounted};
    invert.Visible = inUncounted;
    commands.push_back(std::move(invert));
}

void TkvStockCheckViews::AddButtons() {
    const auto a = [this](const char* n) { return form_.CommandAction(n); };
    form_.AddActionButton(a("actRefreshCost"), true);
    form_.AddActionButton(a("actRefBill"));
    auto* control = form_.AddSubItem(QStringLiteral("盘点控制"),
                                     {a("actShowChecked"), a("actShowUnchecked"), a("actShowCheckWin"), a("actShowCheckLost"),
                                      a("actConvertToChecked")},
                                     false);
    // the serial-number count is there too (the bar holds no more at 1024 pixels)
    if (engine_.Config().SequenceMode != 0 && control->menu()) control->menu()->addAction(a("actSeqCheck"));
    control->setObjectName(QStringLiteral("btnCheckViews"));
    // the pop-up menus: the checks, then the views
    const auto separator = [this](QWidget* on) {
        // Each separator is a new action owned by its grid, while the commands are the same action
        // objects in both menus and so share one state.
        auto* s = new QAction(on);
        s->setSeparator(true);
        on->addAction(s);
    };
    for (QWidget* grid : {static_cast<QWidget*>(form_.GetDetailGrid()), static_cast<QWidget*>(uncountedGrid_)}) {
        separator(grid);
        grid->addActions({a("actSelectAll"), a("actReverseAll")});
        separator(grid);
        grid->addActions({a("actShowChecked"), a("actShowUnchecked"), a("actShowCheckWin"), a("actShowCheckLost"), a("actConvertToChecked")});
        // The menu is made of the widget's actions in the order they were added, so the calls
        // above set its layout.
        grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    }
}

void TkvStockCheckViews::PrintLines(TkvDataTable& lines) {
    // the gain or loss at cost of each line; none where the cost is not the user's to see
    auto& d = lines.Data();
    // Needs both columns: one to fill, one to calculate from.
    if (d.fieldIndex("detailSum") < 0 || d.fieldIndex("COSTPRICE") < 0) return;
    // An empty figure counts as 0 at the calculation scale, so the subtraction below has an
    // operand.
    const auto number = [&](const char* field) { return d.isNull(field) ? Numeric(0, billmath::kScale) : Num(d.value(field)); };
    for (d.first(); !d.empty() && !d.eof(); d.next()) {
        d.edit();
        // Counted less book, times cost, rounded to the money decimals: 8 counted, 10 in the
        // books, cost 2.50 gives −5.00, a loss.
        const Numeric sum = billmath::Mul(number("QTY") - number("QTY2"), number("COSTPRICE"), engine_.ReCalc().Rounding().Money);
        // With no cost the sum stays empty; a 0 would read as a line without difference.
        d.setValue("detailSum", d.isNull("COSTPRICE") ? data::Value() : data::Value(sum));
        d.post();
    }
    d.mergeChangeLog();
    // The same comparison as the line filter in SetView, so the print holds the lines on screen.
    // The other views print every line and clear a filter set earlier.
    if (view_ == View::Gains) lines.SetFilter(QStringLiteral("QTY > QTY2"));
    else if (view_ == View::Losses) lines.SetFilter(QStringLiteral("QTY < QTY2"));
    else lines.SetFilter(QString());
}

// The title is chosen now, from the view at the time of the call, and carried by value; the
// template is built only when the returned function runs, whatever the view is by then.
std::function<zembra::report::ReportTemplate()> TkvStockCheckViews::PrintTemplate() {
    namespace zr = zembra::report;
    const QString title = view_ == View::Gains ? QStringLiteral("盘点单（盘盈）") : view_ == View::Losses ? QStringLiteral("盘点单（盘亏）") : QStringLiteral("盘点单");
    return [title] {
        // Describes a right-aligned figure column. `sum` asks for a total and is off for the cost
        // price, as adding up unit prices gives no meaningful figure.
        const auto figure = [](const char* field, const char* caption, const char* format, bool sum) {
            return zr::ListColumn{.field = QString::fromLatin1(field), .caption = QString::fromUtf8(caption), .width = 70,
                                  .align = zr::HAlign::Right, .format = QString::fromLatin1(format), .sum = sum};
        };
        auto t = zr::formTemplate(title,
                                  {{QStringLiteral("单据编号："), QStringLiteral("[单据主体.CODE_]")},
                                   {QStringLiteral("单据日期："), QStringLiteral("[单据主体.BILLDATE]"), QStringLiteral("yyyy-MM-dd")},
                                   {QStringLiteral("盘点仓库："), QStringLiteral("[单据主体.DESTSTOREHOUSE_NAME]")},
                                   {QStringLiteral("截止日期："), QStringLiteral("[单据主体.HOPEDATE]"), QStringLiteral("yyyy-MM-dd")},
                                   {QStringLiteral("经手人："), QStringLiteral("[单据主体.OPERATOR]")},
                                   {QStringLiteral("备注："), QStringLiteral("[单据主体.REMARK]")}},
                                  QStringLiteral("单据明细"),
                                  {{.field = QStringLiteral("GOODSCODE"), .caption = QStringLiteral("商品编码"), .width = 90},
                                   {.field = QStringLiteral("GOODSNAME"), .caption = QStringLiteral("商品名称"), .width = 180},
                                   {.field = QStringLiteral("GOODSUNIT"), .caption = QStringLiteral("单位"), .width = 40, .align = zr::HAlign::Center},
                                   figure("QTY2", "库存数量", "0.##", true),
                                   figure("QTY", "盘点数量", "0.##", true),
                                   figure("QTY3", "盈亏数量", "0.##", true),
                                   figure("COSTPRICE", "成本价", "0.00", false),
                                   figure("detailSum", "盈亏金额", "0.00", true)},
                                  {{QStringLiteral("制单人："), QStringLiteral("[单据主体.BILLMAKER]")},
                                   {QStringLiteral("审核人："), QStringLiteral("[单据主体.AUDITOR]")}});
        // The name is the same for all views; only the title tells gains and losses apart.
        t.name = QStringLiteral("盘点单");
        return t;
    };
}

void TkvStockCheckViews::SetView(View v) {
    if (v == view_) return;
    auto* grid = form_.GetDetailGrid();
    // An open edit is finished first, since its line may drop out of the new view or its grid be
    // hidden.
    grid->CommitEdit();
    if (auto* header = form_.findChild<QScrollArea*>(QStringLiteral("scrollHeader"))) header->setVisible(v != View::Uncounted);
    if (v == View::Uncounted) {
        // The rows are loaded before view_ changes, so after a failed load the grid shown so far
        // stays in place.
        if (!RunCommand([&] {
            TkvWaitCursor wait;
            uncounted_->Load();
        })) return;
        view_ = v;
        grid->hide();
        uncountedGrid_->show();
        // Column widths are fitted on the first showing only, so widths the user sets later are
        // kept. The mark is kept on the grid itself.
        if (!uncountedGrid_->property("fitted").toBool()) {
            FitColumnsToContent(uncountedGrid_);
            uncountedGrid_->setProperty("fitted", true);
        }
        uncountedGrid_->setFocus();
        if (uncounted_->rowCount() > 0) uncountedGrid_->setCurrentIndex(uncounted_->index(0, cCode));
    } else {
        view_ = v;
        auto& e = engine_;
        // No filter means all of the bill's lines.
        if (v == View::Counted) form_.Lines()->LineFilter = nullptr;
        else
            form_.Lines()->LineFilter = [&e, gains = v == View::Gains](int line) {
                // Both comparisons are strict: 12 counted against 10 is a gain, 8 against 10 a
                // loss, and 10 against 10 shows in neither view.
                const Numeric counted = Num(e.Line(line, "QTY")), book = Num(e.Line(line, "QTY2"));
                return gains ? counted > book : counted < book;
            };
        // The model works out its rows from the filter, so it is refreshed before the grid is
        // shown again.
        form_.Lines()->Refresh();
        uncountedGrid_->hide();
        grid->show();
    }
    form_.UpdateActions();
}

void TkvStockCheckViews::BillShown() {
    // another bill, a new one: back to all counted goods
    if (engine_.BillId() == shownBill_) return;
    shownBill_ = engine_.BillId();
    // Queued, so the view changes after the form is done showing the bill, not in the middle of
    // it.
    if (view_ != View::Counted) QMetaObject::invokeMethod(this, [this] { SetView(View::Counted); }, Qt::QueuedConnection);
}

bool TkvStockCheckViews::GoodsEntered(int row) {
    // a goods counted: its quantity is typed next (a serial-number goods is counted by its numbers)
    const int line = form_.Lines()->EngineRow(form_.Lines()->ModelRow(row));
    if (CountsSerials(line)) {
        // Returns false for goods counted by serial numbers, as the cursor does not go to the
        // quantity; the dialog opens once the entry has been handled.
        QMetaObject::invokeMethod(this, [this, line] { CountBySerials(line); }, Qt::QueuedConnection);
        return false;
    }
    QMetaObject::invokeMethod(
        this,
        [this, row] {
            auto* grid = form_.GetDetailGrid();
            // The position is worked out when the call runs, not when it was queued, as rows may
            // have changed in between.
            const QModelIndex qty = form_.Lines()->index(form_.Lines()->ModelRow(row), form_.Lines()->ColumnOf(QStringLiteral("QTY")));
            if (!qty.isValid()) return;
            grid->setCurrentIndex(qty);
            grid->setFocus();
        },
        Qt::QueuedConnection);
    return true;
}

int TkvStockCheckViews::CurrentLine() const {
    const auto i = form_.GetDetailGrid()->currentIndex();
    const int line = i.isValid() ? form_.Lines()->EngineRow(i.row()) : -1;
    // Rows beyond the bill's lines, and no current cell at all, come out as −1, which
    // CountsSerials answers with false.
    return line >= 0 && line < engine_.LineCount() ? line : -1;
}

bool TkvStockCheckViews::CountsSerials(int line) const {
    if (line < 0 || line >= engine_.LineCount() || engine_.Config().SequenceMode == 0) return false;
    const auto* g = engine_.Goods().Find(IdOf(engine_.Line(line, "GOODS_ID")));
    return g && g->SequenceManage;
}

void TkvStockCheckViews::CountBySerials(int line) {
    // Asked again because the call may come from the queue, when the line is no longer what it
    // was.
    if (!CountsSerials(line)) return;
    const auto* g = engine_.Goods().Find(IdOf(engine_.Line(line, "GOODS_ID")));
    QStringList inStock;
    if (!RunCommand([&] {
        TkvWaitCursor wait;
        const std::int64_t base = IdOf(engine_.Line(line, "BASEGOODSID"));
        auto sets = zembra::data::readDatasets(
            engine_.Services().Goods->GetSequenceBatch(base > 0 ? base : g->id, engine_.LineStorehouse(line), IdOf(engine_.Line(line, "BATCH_ID"))));
        if (!sets.empty())
            for (auto& d = sets.front(); !d.empty() && !d.eof(); d.next()) inStock << QString::fromStdString(d.value("SEQUENCECODE").asString());
    })) return;
    // A take that cannot be changed still opens the dialog to look at the numbers, but its result
    // is dropped below.
    const bool editable = Draft();
    const auto found = CountSerials({QString::fromStdString(g->name), QString::fromStdString(g->code), QString::fromStdString(g->barcode),
                                     QString::fromStdString(g->Area)},
                                    inStock, engine_.Serials(line), editable, &form_);
    if (!found || !editable) return;
    RunCommand([&] {
        engine_.SetSerials(line, *found);
        const auto rate = Num(engine_.Line(line, "GOODSRATE"));
        // The numbers count single pieces while QTY is in the line's unit, so the count is divided
        // by its rate: 24 numbers at a rate of 12 give 2.0000. A rate of zero counts as 1, which
        // also avoids dividing by zero.
        engine_.SetLine(line, "QTY", billmath::Div(Numeric(found->size(), 0), billmath::IsZero(rate) ? Numeric(1, 0) : rate, 4));
    });
}

void TkvStockCheckViews::QuantityTyped() {
    auto* grid = form_.GetDetailGrid();
    auto* lines = form_.Lines();
    // By the time this runs the clerk may have started another edit or moved to another column;
    // then the cursor stays where he put it.
    if (grid->Editing() || grid->currentIndex().column() != lines->ColumnOf(QStringLiteral("QTY"))) return;
    if (!engine_.Editable()) return;
    // The last row's GOODSINPUT cell, where the next code is typed.
    grid->setCurrentIndex(lines->index(lines->rowCount() - 1, lines->ColumnOf(QStringLiteral("GOODSINPUT"))));
}

bool TkvStockCheckViews::eventFilter(QObject* watched, QEvent* event) {
    if (watched == uncountedGrid_ && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        ToggleSelected();
        // Used up here, so the table does not also apply its own meaning of the space key to the
        // selection.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void TkvStockCheckViews::CheckAll(bool invert) {
    if (view_ != View::Uncounted || !engine_.Editable()) return;
    // Selecting all sets every tick whatever it was; inverting flips each one.
    for (auto& r : uncounted_->Rows()) r.Selected = invert ? !r.Selected : true;
    uncounted_->ChecksChanged();
    uncountedGrid_->setFocus();
}

void TkvStockCheckViews::ToggleSelected() {
    if (!engine_.Editable()) return;
    auto& rows = uncounted_->Rows();
    // selectedRows gives one index per row, so no row is flipped twice. Each row flips by itself:
    // of two selected rows, one ticked and one not, the ticks change places.
    for (const auto& i : uncountedGrid_->selectionModel()->selectedRows())
        if (i.row() < static_cast<int>(rows.size())) rows[static_cast<std::size_t>(i.row())].Selected ^= true;
    uncounted_->ChecksChanged();
}

void TkvStockCheckViews::ConvertToCounted() {
    // The stock figures are copied out of the model, so the new lines do not depend on its rows.
    std::vector<TkvBillActionHandler::BookStock> chosen;
    for (const auto& r : uncounted_->Rows())
        if (r.Selected) chosen.push_back(r.Stock);
    if (!RunCommand([&] {
        // The progress window appears only for more than one row, and goes with the optional when
        // the command ends, also on an error.
        std::optional<TkvProgress> progress;
        if (chosen.size() > 1) progress.emplace(QStringLiteral("正在填充商品,请稍候..."));
        engine_.AddUncountedLines(chosen);
    })) return;
    // Reached only on success. After an error the uncounted view stays with its ticks, so the
    // clerk can try again.
    SetView(View::Counted);
}

void TkvStockCheckViews::RefreshCost() {
    // Without the cut-off date nothing is read; the clerk gets a tip and the cursor goes to the
    // field to fill in.
    if (engine_.Header("HOPEDATE").isNull()) {
        ShowTip(QStringLiteral("请先录入截止日期!"));
        if (auto* date = form_.HeaderEditor(QStringLiteral("HOPEDATE"))) date->setFocus();
        return;
    }
    QStringList skipped;
    RunCommand([&] {
        TkvProgress progress(QStringLiteral("正在刷新库存信息, 请稍候..."));
        skipped = engine_.RefreshBookStock();
    });
    // One tip for each goods the engine passed over. If the command fails before returning its
    // list, `skipped` is still empty and no tips follow.
    for (const auto& name : skipped) ShowTip(QStringLiteral("盘点仓库为空，商品“%1”成本刷新不成功！").arg(name));
}

void TkvStockCheckViews::Merge() {
    // A value still being typed is put into its line before the lines are counted and the question
    // is asked.
    form_.GetDetailGrid()->CommitEdit();
    if (engine_.LineCount() > 0 && !Ask(QStringLiteral("智能合并将会覆盖所录入的明细，是否继续？"))) return;
    const auto chosen = ChooseStockChecks(&form_);
    // Cancelling and choosing nothing both leave the take as it is.
    if (!chosen || chosen->empty()) return;
    QStringList ids;
    // The ids travel as one text with commas: 12 and 15 become "12,15".
    for (const auto id : *chosen) ids << QString::number(id);
    RunCommand([&] {
        TkvProgress progress(QStringLiteral("正在进行智能合并，请稍候..."));
        engine_.Services().Bill->MergeStockCheckBill(ids.join(QLatin1Char(',')).toStdString(), engine_.StockCheckDate(), engine_.BillId(),
                                                     !NumberAtPosting());
        // The merge is done by the service, not in the engine's data, so the bill is opened again
        // to show its new lines. If the merge fails this is not reached and the entered lines
        // remain.
        engine_.OpenBill(engine_.BillId());
    });
}

} // namespace kv::billactions
