/*
 * Lets the user tick stock check bills of the configured shop and hands their ids to the caller.
 * ChooseStockChecks fills the list with the default conditions, then runs the dialog modally.
 * Query reads the bills from the bill service, turns each record into display texts and passes the
 * whole set to the model. The ticks live in the model's bills: the check boxes write them through
 * setData, while the buttons, shortcuts, Space and double click change the bills directly and then
 * have the model announce it. Chosen collects the ticked ids at the end.
 */
#include "fuStockCheckBillSelect.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/GridDisplay.hpp"

#include "zembra/data/stream.hpp"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::billactions {

using namespace kv::client;
namespace data = zembra::data;
namespace rm = zembra::remoting;

namespace {
// The order must match the titles in headerData, which are picked by these numbers. cColumns stays
// last because it serves as the column count.
enum Column { cChosen, cCode, cDate, cMaker, cOperator, cMoney, cRemark, cColumns };

rm::DateTime DayOf(const QDate& d) { return rm::DateTime::fromCivil(d.year(), unsigned(d.month()), unsigned(d.day())); }

// A null id or an unavailable EMPLOYEES lookup gives an empty name, so the row is still listed.
QString EmployeeName(const data::Value& id) {
    if (id.isNull()) return {};
    auto* t = Framework().GetLookupInterface().GetTableByLogicalName(QStringLiteral("EMPLOYEES"));
    return t ? t->NameOf(id.asInt64()) : QString();
}
} // namespace

// The table is flat: a valid parent is a cell, and cells have no children.
int TkvStockCheckBillsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(bills_.size()); }
int TkvStockCheckBillsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cColumns; }

// Rows are numbered from 1 in the vertical header, so row 0 shows 1.
QVariant TkvStockCheckBillsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    static const char* const titles[] = {"选择", "单据编号", "单据日期", "制单人", "经手人", "盈亏金额", "备注"};
    return QString::fromUtf8(titles[section]);
}

// No column is editable as text; the first one only adds the check box.
Qt::ItemFlags TkvStockCheckBillsModel::flags(const QModelIndex& index) const {
    const Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    return index.column() == cChosen ? f | Qt::ItemIsUserCheckable : f;
}

// The tick column answers the check state role alone, which keeps text from appearing beside the
// box. The other columns return texts already formatted by Query.
QVariant TkvStockCheckBillsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const auto& b = bills_[static_cast<std::size_t>(index.row())];
    if (index.column() == cChosen) return role == Qt::CheckStateRole ? QVariant(b.Chosen ? Qt::Checked : Qt::Unchecked) : QVariant();
    if (role == Qt::TextAlignmentRole && index.column() == cMoney) return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case cCode: return b.Code;
    case cDate: return b.Date;
    case cMaker: return b.Maker;
    case cOperator: return b.Operator;
    case cMoney: return b.Money;
    case cRemark: return b.Remark;
    default: return {};
    }
}

// Only a tick can be changed here; any other column or role is refused with false, which tells the
// view that nothing was stored.
bool TkvStockCheckBillsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != cChosen || role != Qt::CheckStateRole) return false;
    bills_[static_cast<std::size_t>(index.row())].Chosen = value.toInt() == Qt::Checked;
    emit dataChanged(index, index);
    return true;
}

// The reset makes the view drop its selection and indexes into the old rows. Ticks are part of the
// bills, so those of the previous list go with it.
void TkvStockCheckBillsModel::SetBills(std::vector<Bill> bills) {
    beginResetModel();
    bills_ = std::move(bills);
    endResetModel();
}

// For callers that changed the ticks in the bills directly, past setData; without it the view
// would keep drawing the old boxes. An empty list has no last row to build an index from, hence
// the test.
void TkvStockCheckBillsModel::ChecksChanged() {
    if (!bills_.empty()) emit dataChanged(index(0, cChosen), index(rowCount() - 1, cChosen));
}

TfmStockCheckBillSelect::TfmStockCheckBillSelect(QWidget* parent) : TkvPickDialog(parent, QStringLiteral("确定"), QStringLiteral("退出")) {
    setObjectName(QStringLiteral("TfmStockCheckBillSelect"));
    setWindowTitle(QStringLiteral("盘点单选择"));
    resize(760, 460);
    auto* rows = new QWidget(this);
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    auto* filter = new QHBoxLayout;
    // Thirty days back up to today, both ends included: opened on 31 March, the range starts on 1
    // March.
    begin_ = new QDateEdit(QDate::currentDate().addDays(-30), rows);
    end_ = new QDateEdit(QDate::currentDate(), rows);
    for (auto* d : {begin_, end_}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    begin_->setObjectName(QStringLiteral("edBeginDate"));
    end_->setObjectName(QStringLiteral("edEndDate"));
    remark_ = new QLineEdit(rows);
    remark_->setObjectName(QStringLiteral("edRemark"));
    auto* query = new QPushButton(QStringLiteral("查询[&Q]"), rows);
    query->setObjectName(QStringLiteral("btnQuery"));
    filter->addWidget(new QLabel(QStringLiteral("单据日期"), rows));
    filter->addWidget(begin_);
    filter->addWidget(new QLabel(QStringLiteral("至"), rows));
    filter->addWidget(end_);
    filter->addWidget(new QLabel(QStringLiteral("备注"), rows));
    filter->addWidget(remark_, 1);
    filter->addWidget(query);
    column->addLayout(filter);
    column->addWidget(new QLabel(QStringLiteral("以下列表显示未审核的盘点单，请选择以进行自动合并，此功能适用于多人多批盘点的情况"), rows));
    grid_ = new QTableView(rows);
    grid_->setObjectName(QStringLiteral("cxGridBills"));
    model_ = new TkvStockCheckBillsModel(grid_);
    grid_->setModel(model_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // This keeps text editors from opening; the check boxes still react to clicks, because the
    // view offers the event to the delegate before it looks at the edit triggers.
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Space and Enter pressed in the grid reach eventFilter of this dialog first.
    grid_->installEventFilter(this);
    column->addWidget(grid_, 1);
    footer_ = new QLabel(QStringLiteral("共计：0 张单据"), rows);
    footer_->setObjectName(QStringLiteral("lblFooter"));
    column->addWidget(footer_);
    auto* all = AddButton(QStringLiteral("全 选[CTL+A]"));
    auto* invert = AddButton(QStringLiteral("反 选[CTL+Z]"));
    all->setObjectName(QStringLiteral("btnSelectAll"));
    invert->setObjectName(QStringLiteral("btnReverseAll"));
    OkButton()->setObjectName(QStringLiteral("btnOK"));
    CancelButton()->setObjectName(QStringLiteral("btnExit"));
    // the ticked takes are the pick ("确定" checks them); Enter is the query's in the conditions and
    // does nothing in the list, a double click ticks
    SetEnterPicks(false);
    SetRows(rows, {});
    // The shortcuts belong to actions of the dialog, so the grid need not have the focus; they run
    // the same CheckAll as the two buttons.
    auto* allKey = new QAction(this);
    allKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    auto* invertKey = new QAction(this);
    invertKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    addActions({allKey, invertKey});
    connect(allKey, &QAction::triggered, this, [this] { CheckAll(false); });
    connect(invertKey, &QAction::triggered, this, [this] { CheckAll(true); });
    connect(all, &QPushButton::clicked, this, [this] { CheckAll(false); });
    connect(invert, &QPushButton::clicked, this, [this] { CheckAll(true); });
    connect(query, &QPushButton::clicked, this, [this] { Query(); });
    connect(grid_, &QTableView::doubleClicked, this, [this] { ToggleSelected(); });
}

// An invalid date stops the query before the service is called, with the focus on the field
// concerned and the present list kept. Otherwise the answer is gathered in a local list and shown
// in one go.
void TfmStockCheckBillSelect::Query() {
    if (!begin_->date().isValid()) {
        begin_->setFocus();
        return ShowTip(QStringLiteral("单据起始日期不能为空，请输入！"));
    }
    if (!end_->date().isValid()) {
        end_->setFocus();
        return ShowTip(QStringLiteral("单据结束日期不能为空，请输入！"));
    }
    std::vector<TkvStockCheckBillsModel::Bill> bills;
    RunCommand([&] {
        TkvWaitCursor wait;
        // The upper bound is the day after the end date, so that times during the end date lie
        // before it: 31 March is sent as 1 April.
        auto sets = data::readDatasets(ServiceProxy().GetBillService().GetRefBill(
            "StockCheck", DayOf(begin_->date()), DayOf(end_->date().addDays(1)), ClientConfig().ShopId, -1, -1, -1, 2,
            remark_->text().toStdString(), 0));
        if (!sets.empty()) {
            auto& d = sets.front();
            for (d.first(); !d.empty() && !d.eof(); d.next()) {
                const auto text = [&](const char* f) { return d.isNull(f) ? QString() : QString::fromStdString(d.value(f).asString()); };
                TkvStockCheckBillsModel::Bill b;
                b.Id = d.value("ID_").asInt64();
                b.Code = text("CODE_");
                // Ten characters are the length of yyyy-MM-dd; whatever follows them is cut off.
                b.Date = text("BILLDATE").left(10);
                b.Maker = EmployeeName(d.value("BILLMAKER_ID"));
                b.Operator = EmployeeName(d.value("OPERATOR_ID"));
                // A null total is shown as asterisks instead of zero, and -12.5 becomes -12.50.
                b.Money = d.isNull("TOTALMONEY") ? QStringLiteral("***") : QString::number(d.value("TOTALMONEY").asDouble(), 'f', 2);
                b.Remark = text("REMARK");
                bills.push_back(std::move(b));
            }
        }
    });
    // The model comes first: the column widths and the count in the footer are taken from its new
    // rows.
    model_->SetBills(std::move(bills));
    FitColumnsToContent(grid_);
    footer_->setText(QStringLiteral("共计：%1 张单据").arg(model_->rowCount()));
}

// The ids come in list order, whatever order the bills were ticked in.
std::vector<std::int64_t> TfmStockCheckBillSelect::Chosen() const {
    std::vector<std::int64_t> ids;
    for (const auto& b : model_->Bills())
        if (b.Chosen) ids.push_back(b.Id);
    return ids;
}

// With nothing ticked the dialog stays open, so an accepted dialog has at least one id to give.
void TfmStockCheckBillSelect::accept() {
    if (Chosen().empty()) return ShowTip(QStringLiteral("请至少选择一张单据！"));
    QDialog::accept();
}

bool TfmStockCheckBillSelect::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space) {
            // Consuming the key matters: the view itself toggles a current check box on Space,
            // which would undo the tick just set.
            ToggleSelected();
            return true;
        }
        // Enter in the list would reach the query, which reads the takes afresh and loses the ticks
        if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
    }
    return QDialog::eventFilter(watched, event);
}

// With invert each tick is flipped, otherwise all are set, including those already ticked.
void TfmStockCheckBillSelect::CheckAll(bool invert) {
    for (auto& b : model_->Bills()) b.Chosen = invert ? !b.Chosen : true;
    model_->ChecksChanged();
}

// Each selected row flips its own tick, so a mixed selection stays mixed: ticked and unticked
// become unticked and ticked.
void TfmStockCheckBillSelect::ToggleSelected() {
    auto& bills = model_->Bills();
    for (const auto& i : grid_->selectionModel()->selectedRows())
        if (i.row() < static_cast<int>(bills.size())) bills[static_cast<std::size_t>(i.row())].Chosen ^= true;
    model_->ChecksChanged();
}

// Leaving the dialog without OK gives nullopt, not an empty list. The ids are read before the
// dialog, which owns the model, goes out of scope.
std::optional<std::vector<std::int64_t>> ChooseStockChecks(QWidget* parent) {
    TfmStockCheckBillSelect dialog(parent);
    dialog.Query();
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Chosen();
}

} // namespace kv::billactions
