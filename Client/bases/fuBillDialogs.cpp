/*
 * Supplies the small windows used around bills: the bill query, serial number entry and choice,
 * stock movements, batch, cost price and current stock. The modal ones build a dialog on the
 * stack, run exec() and hand back an optional in which nullopt means no result; their lambdas
 * refer to local variables, which holds because exec() returns before those go out of scope.
 * TfmSequenceFastInput works through callbacks instead and turns to ChooseSequences when one code
 * matches several goods. The cost price window exists once per owner, while the stock window is a
 * single one in g_stock that changes screens through SetOwner.
 */
#include "fuBillDialogs.hpp"

#include "fuPickDialog.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/DatasetModel.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/GridDisplay.hpp"

#include "zembra/data/stream.hpp"

#include <QCloseEvent>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace kv::billactions {

using namespace kv::client;
namespace data = zembra::data;
namespace rm = zembra::remoting;

namespace {

// OK and exit in Chinese, whatever translations are loaded.
QDialogButtonBox* OkExit(QDialog* d) {
    auto* box = new QDialogButtonBox(d);
    // The object names matter beyond lookup from outside: TfmSequenceFastInput finds its OK button
    // by this one.
    box->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("btnOK"));
    box->addButton(QStringLiteral("退出"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("btnExit"));
    QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return box;
}

// Passes on year, month and day alone; the casts are needed because QDate returns signed numbers.
rm::DateTime Day(const QDate& d) { return rm::DateTime::fromCivil(d.year(), unsigned(d.month()), unsigned(d.day())); }

} // namespace

namespace {

// The search's rows; the money shows "***" to a user who may not see it (the server sends none).
class TkvSearchBillModel : public TkvDatasetModel {
public:
    // Works on the caller's dataset by reference, so that dataset must outlive the model and a
    // Reset() must follow whenever its rows are replaced.
    TkvSearchBillModel(data::Dataset& rows, QStringList fields, QStringList titles, bool hideMoney)
        : TkvDatasetModel(rows, std::move(fields), std::move(titles)), hideMoney_(hideMoney) {}
    QVariant data(const QModelIndex& index, int role) const override {
        // Only the display text of the money column is masked; other roles and columns come from
        // the base class unchanged.
        if (hideMoney_ && role == Qt::DisplayRole && ColumnField(index.column()) == QLatin1String("TOTALMONEY")) return QStringLiteral("***");
        return TkvDatasetModel::data(index, role);
    }

private:
    bool hideMoney_;
};

} // namespace

// Returns the Y_ID of the chosen bill, or nullopt when the window is closed without a choice. The
// query runs once before the window opens, so the clerk starts with the last 30 days.
std::optional<std::int64_t> SearchBillDialog(const TkvBillDeclaration& declaration, bool hideMoney, QWidget* parent) {
    QDialog d(parent);
    d.setObjectName(QStringLiteral("TfmBillSearch"));
    d.setWindowTitle(QStringLiteral("单据查询"));
    auto* begin = new QDateEdit(QDate::currentDate().addDays(-30), &d);
    auto* end = new QDateEdit(QDate::currentDate(), &d);
    for (auto* e : {begin, end}) {
        e->setCalendarPopup(true);
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    begin->setObjectName(QStringLiteral("edBeginDate"));
    end->setObjectName(QStringLiteral("edEndDate"));
    auto* search = new QPushButton(QStringLiteral("查询"), &d);
    search->setObjectName(QStringLiteral("btnSearch"));
    auto* close = new QPushButton(QStringLiteral("关闭"), &d);
    auto* conditions = new QHBoxLayout;
    conditions->addWidget(new QLabel(QStringLiteral("起始日期："), &d));
    conditions->addWidget(begin);
    conditions->addWidget(new QLabel(QStringLiteral("结束日期："), &d));
    conditions->addWidget(end);
    conditions->addWidget(search);
    conditions->addWidget(close);
    conditions->addStretch();
    data::Dataset rows;
    // Runs parallel to the titles below: position n in one belongs to position n in the other, so
    // a column has to be added to both.
    const QStringList fields{"BILLCODE", "BILLSTATUSNAME", "BILLDATE", "PARTNERNAME", "TOTALMONEY", "OPERATORNAME", "BILLMAKERNAME",
                             "AUDITORNAME", "CCODE"};
    const QStringList titles{"单据编号", "单据状态", "单据日期", "往来单位", "单据金额", "经手人", "制单人", "审核人", "自定义编号"};
    auto* grid = new QTableView(&d);
    grid->setObjectName(QStringLiteral("gridSearchBill"));
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* footer = new QLabel(QStringLiteral("总共 0 张单据"), &d);
    footer->setObjectName(QStringLiteral("lblCount"));
    // one model over the rows of every query: the columns keep the widths they were fitted to
    TkvSearchBillModel model(rows, fields, titles, hideMoney);
    grid->setModel(&model);
    const auto run = [&] {
        RunCommand([&] {
            TkvWaitCursor wait;
            // The day after the chosen end is sent: for an end of 31 May the service gets 1 June,
            // without a time of day. User id 0 stands in when nobody is logged in.
            auto stream = ServiceProxy().GetQueryService().DoSearchBill(Day(begin->date()), Day(end->date().addDays(1)),
                                                                        LoginObject().LoggedIn() ? UserPermit().UserId() : 0,
                                                                        declaration.Code.toStdString());
            auto sets = data::readDatasets(stream);
            // The model holds a reference to rows, so the new data is moved into the same object
            // and the model is then told to start over. A reply without datasets gives an empty
            // table.
            rows = sets.empty() ? data::Dataset() : std::move(sets.front());
            model.Reset();
            // a column widens to what this query shows: a whole bill number, date and partner
            for (int c = 0; c < model.columnCount() && rows.recordCount() > 0; ++c)
                grid->setColumnWidth(c, std::max(grid->columnWidth(c), ContentWidth(grid, c)));
            // the count and the sum of the bills' money
            double sum = 0;
            if (const int money = rows.fieldIndex("TOTALMONEY"); money >= 0)
                for (std::size_t r = 0; r < rows.recordCount(); ++r) {
                    const auto& v = rows.visibleRow(r).values.at(static_cast<std::size_t>(money));
                    // Null amounts are skipped but the bill still counts: 100, null and 50.5 give
                    // three bills and a sum of 150.50.
                    if (!v.isNull()) sum += v.asDouble();
                }
            footer->setText(QStringLiteral("总共 %1 张单据    单据金额合计：%2")
                                .arg(rows.recordCount())
                                .arg(hideMoney && rows.recordCount() > 0 ? QStringLiteral("***") : QString::number(sum, 'f', 2)));
        });
    };
    QObject::connect(search, &QPushButton::clicked, &d, run);
    QObject::connect(close, &QPushButton::clicked, &d, &QDialog::reject);
    QObject::connect(grid, &QTableView::doubleClicked, &d, [&] {
        // A double click in an empty table must not accept, since there would be no bill to
        // return.
        if (rows.recordCount() > 0) d.accept();
    });
    auto* layout = new QVBoxLayout(&d);
    auto* group = new QGroupBox(QStringLiteral("查询条件"), &d);
    group->setLayout(conditions);
    layout->addWidget(group);
    layout->addWidget(grid, 1);
    layout->addWidget(footer);
    d.resize(820, 480);
    // Gives the columns their starting widths before the first query, which from then on can only
    // widen them.
    FitColumnsToContent(grid);
    run();
    if (d.exec() != QDialog::Accepted) return std::nullopt;
    const auto current = grid->currentIndex();
    // Guards the row access below, because an accepted dialog does not prove that a current row
    // exists within the rows.
    if (!current.isValid() || static_cast<std::size_t>(current.row()) >= rows.recordCount()) return std::nullopt;
    // Y_ID is not among the shown columns, so it is read from the dataset row; view rows and
    // visible rows share the same order.
    return rows.visibleRow(static_cast<std::size_t>(current.row())).values.at(rows.requireField("Y_ID")).asInt64();
}

// Starts from the codes already held and returns the whole list after editing, not just the
// additions. An empty list means every code was removed; nullopt means the clerk backed out and
// the old codes stand.
std::optional<QStringList> SerialInputDialog(const QString& goodsName, const QStringList& codes, QWidget* parent) {
    QDialog d(parent);
    d.setObjectName(QStringLiteral("TfmSequenceFastInput"));
    d.setWindowTitle(QStringLiteral("序列号快速录入"));
    auto* name = new QLabel(QStringLiteral("商品：") + goodsName, &d);
    auto* code = new QLineEdit(&d);
    code->setObjectName(QStringLiteral("edSequenceCode"));
    auto* list = new QListWidget(&d);
    list->setObjectName(QStringLiteral("lvSequence"));
    list->addItems(codes);
    auto* count = new QLabel(&d);
    const auto recount = [&] { count->setText(QStringLiteral("总共%1个序列号").arg(list->count())); };
    recount();
    // Enter takes the typed (or scanned) code and keeps the edit for the next one
    QObject::connect(code, &QLineEdit::returnPressed, &d, [&] {
        const QString t = code->text().trimmed();
        if (t.isEmpty()) return;
        // The list also holds the codes passed in, so a code entered in an earlier session of the
        // dialog is caught as a duplicate too.
        if (!list->findItems(t, Qt::MatchExactly).isEmpty()) {
            ShowTip(QStringLiteral("序列号<%1>已经录入！").arg(t));
        } else {
            list->addItem(t);
            recount();
        }
        // Cleared after a duplicate as well, so the next scan does not get appended to the refused
        // code.
        code->clear();
    });
    auto* remove = new QPushButton(QStringLiteral("删除"), &d);
    QObject::connect(remove, &QPushButton::clicked, &d, [&] {
        // Deleting an item also takes it out of the list; without a current item this deletes a
        // null pointer, which does nothing.
        delete list->currentItem();
        recount();
    });
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("序列号："), code);
    auto* layout = new QVBoxLayout(&d);
    layout->addWidget(name);
    layout->addLayout(form);
    layout->addWidget(list, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(count);
    row->addStretch();
    row->addWidget(remove);
    layout->addLayout(row);
    layout->addWidget(OkExit(&d));
    // Enter belongs to the code edit (a scanner ends each code with it), never to a button
    for (auto* b : d.findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    d.resize(360, 380);
    code->setFocus();
    if (d.exec() != QDialog::Accepted) return std::nullopt;
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

void ShowSerialList(const QString& goodsName, const QStringList& codes, QWidget* parent) {
    QDialog d(parent);
    d.setObjectName(QStringLiteral("TfmSequenceView"));
    d.setWindowTitle(QStringLiteral("查看序列号 - ") + goodsName);
    auto* list = new QListWidget(&d);
    list->addItems(codes);
    auto* layout = new QVBoxLayout(&d);
    layout->addWidget(list);
    layout->addWidget(new QLabel(QStringLiteral("总共%1个序列号").arg(codes.size()), &d));
    auto* box = new QDialogButtonBox(&d);
    box->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    QObject::connect(box, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    layout->addWidget(box);
    d.exec();
}

// The dataset is a parameter of this function and so outlives the dialog and the model over it,
// which both end before it does.
void ShowStockMovements(const QString& goodsName, data::Dataset movements, bool showCost, QWidget* parent) {
    QDialog d(parent);
    d.setObjectName(QStringLiteral("TfmBillDetailBatch"));
    d.setWindowTitle(QStringLiteral("出入库记录 - ") + goodsName);
    QStringList fields{"BILLCODE", "STOREHOUSENAME", "STOCKDATE", "COSTPRICE", "UNIT", "QTY", "COSTSUM",
                       "BATCH_CODE", "MADE_DATE", "GUARANTEEDAYS", "OVERDATE"};
    QStringList titles{QStringLiteral("单据编号"), QStringLiteral("仓库"), QStringLiteral("出入库日期"), QStringLiteral("成本价"),
                       QStringLiteral("单位"), QStringLiteral("数量"), QStringLiteral("成本金额"), QStringLiteral("批号"),
                       QStringLiteral("生产日期"), QStringLiteral("保质期(天)"), QStringLiteral("到期日期")};
    if (!showCost)
        for (const char* cost : {"COSTPRICE", "COSTSUM"}) {
            // The position is looked up anew on each pass because the first removal shifts the
            // rest: COSTPRICE goes from index 3, after which COSTSUM has moved from 6 to 5. Fields
            // and titles lose the same index, so they stay in step.
            const auto at = fields.indexOf(QLatin1String(cost));
            fields.removeAt(at);
            titles.removeAt(at);
        }
    movements.first();
    auto* grid = new QTableView(&d);
    grid->setObjectName(QStringLiteral("gridStockMovements"));
    // The view is the model's parent, so the model goes away with the dialog.
    grid->setModel(new TkvDatasetModel(movements, fields, titles, grid));
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->resizeColumnsToContents();
    auto* layout = new QVBoxLayout(&d);
    layout->addWidget(grid, 1);
    layout->addWidget(new QLabel(QStringLiteral("共%1条出入库记录").arg(movements.recordCount()), &d));
    auto* box = new QDialogButtonBox(&d);
    box->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    QObject::connect(box, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    layout->addWidget(box);
    d.resize(820, 320);
    d.exec();
}

namespace {

// The goods a serial number is held under in a storehouse, as the bill service lists them.
std::vector<TkvSequenceItem> LoadSequences(const QString& code, std::int64_t storehouseId) {
    ::kvLibrary::TableRequestInfo request;
    request.MaxRecords = -1;
    request.Parameters = ::kvLibrary::DataParameterArray{{"ASequenceCode", rm::Variant(code.toStdString())},
                                                         {"AStorehouseId", rm::Variant(storehouseId)}};
    // One name goes with one request, so only the first dataset of the reply is of interest.
    auto sets = data::readDatasets(ServiceProxy().GetBillService().GetData(::kvLibrary::StringArray{"P_GETSEQUENCEGOODSINFOLIST"},
                                                                           ::kvLibrary::TableRequestInfoArray{request}));
    std::vector<TkvSequenceItem> found;
    if (sets.empty()) return found;
    auto& rows = sets.front();
    // Turns a null number into 0 so that callers need no null check. A column missing from the
    // reply is not treated as null; requireField is asked for it by name.
    const auto id = [&](const auto& row, const char* field) -> std::int64_t {
        const auto& v = row.at(rows.requireField(field));
        return v.isNull() ? 0 : v.asInt64();
    };
    const auto text = [&](const auto& row, const char* field) {
        const auto& v = row.at(rows.requireField(field));
        return v.isNull() ? QString() : QString::fromStdString(v.asString());
    };
    for (std::size_t r = 0; r < rows.recordCount(); ++r) {
        const auto& row = rows.visibleRow(r).values;
        // The storehouse comes from the argument, not from the row. A batch id that is null or
        // negative ends up as 0: both -1 and null are stored as 0.
        found.push_back({id(row, "GOODSID"), storehouseId, std::max<std::int64_t>(id(row, "BATCHID"), 0), text(row, "SEQUENCECODE"),
                         text(row, "REMARK"), text(row, "GOODSNAME")});
    }
    return found;
}

} // namespace

// Lets the clerk tick which goods a serial number is meant for. Grid row r always shows found[r];
// the grid is not sortable, and the pick below depends on that.
std::optional<std::vector<TkvSequenceItem>> ChooseSequences(const QString& code, std::int64_t storehouseId, QWidget* parent) {
    const auto found = LoadSequences(code, storehouseId);
    kv::baseforms::TkvPickDialog d(parent, QStringLiteral("确定"), QStringLiteral("退出"));
    d.setObjectName(QStringLiteral("TfmSequenceList"));
    d.setWindowTitle(QStringLiteral("序列号选择"));
    d.OkButton()->setObjectName(QStringLiteral("btnOK"));
    d.CancelButton()->setObjectName(QStringLiteral("btnExit"));
    auto* rows = new QWidget(&d);
    // The grid is made with its final row count, so the loop only has to fill in cells.
    auto* grid = new QTableWidget(static_cast<int>(found.size()), 4, rows);
    grid->setObjectName(QStringLiteral("gridSequence"));
    grid->setHorizontalHeaderLabels({QStringLiteral("选中"), QStringLiteral("商品名称"), QStringLiteral("序列号"), QStringLiteral("备注")});
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int r = 0; r < static_cast<int>(found.size()); ++r) {
        const auto& f = found[static_cast<std::size_t>(r)];
        // The tick cell is checkable although the grid has no edit triggers, as a check state is
        // not an editor.
        auto* tick = new QTableWidgetItem;
        tick->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        tick->setCheckState(Qt::Unchecked);
        grid->setItem(r, 0, tick);
        grid->setItem(r, 1, new QTableWidgetItem(f.GoodsName));
        grid->setItem(r, 2, new QTableWidgetItem(f.Code));
        grid->setItem(r, 3, new QTableWidgetItem(f.Remark));
    }
    auto* count = new QLabel(QStringLiteral("总共%1个序列号").arg(found.size()), rows);
    // Space ticks the selected rows that are not ticked and unticks the ticked ones
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), grid, nullptr, nullptr, Qt::WidgetShortcut);
    QObject::connect(space, &QShortcut::activated, grid, [grid] {
        // Each selected row is flipped on its own: with one ticked and one unticked row selected,
        // the two swap states.
        for (const auto& i : grid->selectionModel()->selectedRows()) {
            auto* tick = grid->item(i.row(), 0);
            tick->setCheckState(tick->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        }
    });
    auto* layout = new QVBoxLayout(rows);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grid, 1);
    layout->addWidget(count);
    // the ticked rows are the pick, each with its own goods and batch
    std::vector<TkvSequenceItem> chosen;
    // Serves as the check behind the OK button: it collects the ticked rows and returns false,
    // after telling the clerk why, when there is nothing to take.
    d.SetRows(rows, [&] {
        if (found.empty()) {
            ShowTip(QStringLiteral("没有序列号可以选择！"));
            return false;
        }
        // The check can run more than once, for example after a refusal, so the earlier pick is
        // dropped before collecting again.
        chosen.clear();
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 0)->checkState() == Qt::Checked) chosen.push_back(found[static_cast<std::size_t>(r)]);
        if (chosen.empty()) ShowTip(QStringLiteral("请至少选择一个序列号！"));
        return !chosen.empty();
    });
    d.resize(520, 320);
    FitColumnsToContent(grid);
    // Selecting the first row lets Space work at once; it does not tick the row.
    if (!found.empty()) grid->selectRow(0);
    if (d.exec() != QDialog::Accepted) return std::nullopt;
    return chosen;
}

// Stays open for one code after another. It deletes itself on closing, so it must be created with
// new, and whatever the two callbacks refer to has to live as long as the window does.
TfmSequenceFastInput::TfmSequenceFastInput(std::function<std::int64_t()> storehouse,
                                           std::function<void(const std::vector<TkvSequenceItem>&)> add, QWidget* parent)
    : QDialog(parent), storehouse_(std::move(storehouse)), add_(std::move(add)) {
    setObjectName(QStringLiteral("TfmSequenceFastInput"));
    setWindowTitle(QStringLiteral("序列号快速录入"));
    setAttribute(Qt::WA_DeleteOnClose);
    edSequenceCode_ = new QLineEdit(this);
    edSequenceCode_->setObjectName(QStringLiteral("edSequenceCode"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("序列号："), edSequenceCode_);
    auto* box = OkExit(this);
    // OkExit has connected OK to accept(), which would end the dialog after one code. That
    // connection is removed so that OK only takes the code.
    disconnect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::accepted, this, &TfmSequenceFastInput::TakeCode);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::close);
    // As the default button, OK is pressed by Enter in the edit, so a scanner that ends its code
    // with Enter triggers TakeCode.
    box->findChild<QPushButton*>(QStringLiteral("btnOK"))->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(box);
    resize(340, 110);
    edSequenceCode_->setFocus();
}

// Looks the typed code up in the current storehouse and passes what it finds to the add callback.
// One match is added directly, several go through ChooseSequences, and none leads to a tip.
void TfmSequenceFastInput::TakeCode() {
    const QString code = edSequenceCode_->text().trimmed();
    try {
        if (code.isEmpty()) return;
        // Asked again for every code, because the storehouse of the bill may change while this
        // window is open. A missing callback counts as no storehouse.
        const std::int64_t store = storehouse_ ? storehouse_() : 0;
        if (store <= 0) return ShowTip(QStringLiteral("在快速录入序列号前请先选择仓库!"));
        const auto found = ServiceProxy().GetBillService().GetSequenceGoods(code.toStdString(), store);
        if (!found || found->empty()) {
            ShowTip(QStringLiteral("您录入的序列号不存在，可能在其它仓库中有库存！"));
        } else {
            std::vector<TkvSequenceItem> items;
            if (found->size() == 1) {
                const auto& f = found->front();
                // A batch id of 0 or less is stored as 0, in line with what LoadSequences does for
                // the rows offered in the choice.
                items.push_back({f.GoodsId, store, f.BatchId > 0 ? f.BatchId : 0, QString::fromStdString(f.SequenceCode),
                                 QString::fromStdString(f.Remark), QString::fromStdString(f.GoodsName)});
            } else if (auto chosen = ChooseSequences(code, store, this)) {
                // held under several goods: the clerk ticks which
                items = std::move(*chosen);
            }
            // The list is still empty if the clerk backed out of the choice, and then nothing is
            // added.
            if (!items.empty() && add_) add_(items);
        }
    } catch (const std::exception& e) {
        ShowError(GetErrorMessage(e));
    }
    // Reached after a lookup, whether it succeeded or failed. With the old code selected, the next
    // scan overwrites it.
    edSequenceCode_->setFocus();
    edSequenceCode_->selectAll();
}

// Returns the trimmed batch code with its production date. Cancelling gives nullopt, and so does
// pressing OK with a blank code, in that case after a tip.
std::optional<std::pair<QString, QDate>> BatchDialog(const QString& code, const QDate& madeDate, QWidget* parent) {
    QDialog d(parent);
    d.setObjectName(QStringLiteral("TfmBatch"));
    d.setWindowTitle(QStringLiteral("批号"));
    auto* edCode = new QLineEdit(code, &d);
    edCode->setObjectName(QStringLiteral("edBatchCode"));
    // An invalid date, such as a default QDate, opens the edit on today instead.
    auto* edDate = new QDateEdit(madeDate.isValid() ? madeDate : QDate::currentDate(), &d);
    edDate->setObjectName(QStringLiteral("edMadeDate"));
    edDate->setCalendarPopup(true);
    edDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    auto* form = new QFormLayout(&d);
    form->addRow(QStringLiteral("批号："), edCode);
    form->addRow(QStringLiteral("生产日期："), edDate);
    form->addRow(OkExit(&d));
    if (d.exec() != QDialog::Accepted) return std::nullopt;
    if (edCode->text().trimmed().isEmpty()) {
        ShowTip(QStringLiteral("请输入批号！"));
        return std::nullopt;
    }
    return std::pair{edCode->text().trimmed(), edDate->date()};
}

namespace {

// A floating panel with the cost figures of one goods line. It is a child of its owner and goes
// with it; closing only hides it, so it can be filled and shown again.
class TfmCostPriceMini : public QWidget {
public:
    explicit TfmCostPriceMini(QWidget* owner) : QWidget(owner, Qt::Tool) {
        setObjectName(QStringLiteral("TfmCostPriceMini"));
        setWindowTitle(QStringLiteral("成本价"));
        // Keeps the keyboard in the bill while the panel appears, so the clerk can go on typing.
        setAttribute(Qt::WA_ShowWithoutActivating);
        auto* form = new QFormLayout(this);
        // Adds one captioned row and returns its value label, which Show fills later. The text can
        // be selected with the mouse for copying.
        const auto field = [&](const char* name, const QString& caption) {
            auto* value = new QLabel(this);
            value->setObjectName(QString::fromLatin1(name));
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            form->addRow(caption, value);
            return value;
        };
        goods_ = field("lblGoods", QStringLiteral("商品："));
        unit_ = field("lblUnit", QStringLiteral("单位："));
        store_ = field("lblStorehouse", QStringLiteral("仓库："));
        qty_ = field("lblQty", QStringLiteral("库存数量："));
        price_ = field("lblCostPrice", QStringLiteral("成本价："));
        sum_ = field("lblCostSum", QStringLiteral("成本金额："));
        QFont bold = price_->font();
        bold.setBold(true);
        price_->setFont(bold);
        auto* close = new QPushButton(QStringLiteral("关闭"), this);
        close->setObjectName(QStringLiteral("btnClose"));
        // A click on the button does not take the focus either.
        close->setFocusPolicy(Qt::NoFocus);
        connect(close, &QPushButton::clicked, this, &QWidget::hide);
        form->addRow(close);
    }
    void Show(const kv::client::TkvBillActionHandler::CostPriceInfo& info, const kv::client::TkvBillRounding& format) {
        // A missing amount means the user gets asterisks; a present one is written with the given
        // decimals, so 12.5 at four decimals reads 12.5000.
        const auto money = [](const std::optional<double>& v, int decimals) {
            return v ? QString::number(*v, 'f', decimals) : QStringLiteral("***");
        };
        goods_->setText(info.GoodsName);
        unit_->setText(info.Unit);
        store_->setText(info.Storehouse);
        qty_->setText(QString::number(info.Qty, 'f', format.Qty));
        price_->setText(money(info.CostPrice, format.Price));
        sum_->setText(money(info.CostSum, format.Money));
        // The texts may be longer or shorter than those shown before, so the size is fitted again.
        adjustSize();
    }

private:
    QLabel *goods_, *unit_, *store_, *qty_, *price_, *sum_;
};

} // namespace

// Reuses the panel of this owner if there is one and creates it otherwise, so repeated calls move
// and refill a single window. The owner must not be null.
QWidget* ShowCostPriceWindow(const kv::client::TkvBillActionHandler::CostPriceInfo& info, const kv::client::TkvBillRounding& format,
                             QWidget* owner, const QPoint& at) {
    // Searches direct children only, so a panel belonging to a nested widget is not picked up. The
    // cast is dynamic_cast because the class has no Q_OBJECT for qobject_cast.
    auto* window = dynamic_cast<TfmCostPriceMini*>(owner->findChild<QWidget*>(QStringLiteral("TfmCostPriceMini"), Qt::FindDirectChildrenOnly));
    if (!window) window = new TfmCostPriceMini(owner);
    window->Show(info, format);
    window->move(at);
    window->show();
    return window;
}

namespace {

// Shows the stock of one goods by storehouse. It has no Qt parent, so its life is tied to the
// owning screen by the connection and event filter made in SetOwner.
class TfmMiniStockInfo : public QWidget {
public:
    TfmMiniStockInfo() : QWidget(nullptr, Qt::Tool) {
        setObjectName(QStringLiteral("TfmMiniStockInfo"));
        setWindowTitle(QStringLiteral("库存信息"));
        name_ = new QLineEdit(this);
        unit_ = new QLineEdit(this);
        for (auto* e : {name_, unit_}) e->setReadOnly(true);
        grid_ = new QTableView(this);
        grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        auto* form = new QFormLayout;
        form->addRow(QStringLiteral("品名"), name_);
        form->addRow(QStringLiteral("单位"), unit_);
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addWidget(grid_, 1);
        resize(300, 260);
    }
    std::int64_t GoodsId() const { return goodsId_; }
    QWidget* Owner() const { return owner_; }
    // The screen the window belongs to: it goes when that screen goes, and shows only while that
    // screen does (another tab in front hides it, the screen's tab brings it back).
    void SetOwner(QWidget* owner) {
        // Returning early for the same owner avoids a second connection and keeps away_ as it is.
        if (owner == owner_) return;
        if (owner_) {
            // The former screen must no longer hide, show or delete this window once another one
            // has taken it over.
            disconnect(owner_, nullptr, this, nullptr);
            owner_->removeEventFilter(this);
        }
        owner_ = owner;
        away_ = false;
        if (owner) {
            owner->installEventFilter(this);
            connect(owner, &QObject::destroyed, this, [this] {
                hide();
                // Deletion is put off to the event loop; when it happens, the QPointer in g_stock
                // turns null and the next request makes a new window.
                deleteLater();
            });
        }
    }
    void Clear() {
        // Order matters: the view drops the model, then the model goes, and only then the rows it
        // reads.
        grid_->setModel(nullptr);
        model_.reset();
        rows_ = data::Dataset();
        name_->clear();
        unit_->clear();
        // Real ids here are above 0, so -1 matches none of them and the next goods is loaded.
        goodsId_ = -1;
    }
    // Fetches rows and headings afresh from the services, without comparing with what is shown;
    // skipping needless loads is up to RefreshStockWindow. An id of 0 or less empties the window.
    void LoadGoods(std::int64_t goodsId) {
        if (goodsId <= 0) return Clear();
        TkvWaitCursor wait;
        goodsId_ = goodsId;
        ::kvLibrary::TableRequestInfo all;
        all.MaxRecords = -1;
        all.Parameters = ::kvLibrary::DataParameterArray{{"GOODSID", rm::Variant(goodsId)}};
        auto sets = data::readDatasets(ServiceProxy().GetGoodsService().GetData(::kvLibrary::StringArray{"GOODSSTOCKDETAIL"},
                                                                                ::kvLibrary::TableRequestInfoArray{all}));
        // The view is detached first because the old model reads rows_, which the next line
        // replaces.
        grid_->setModel(nullptr);
        rows_ = sets.empty() ? data::Dataset() : std::move(sets.front());
        model_ = std::make_unique<TkvDatasetModel>(rows_, QStringList{"STOREHOUSENAME", "QTY"}, QStringList{"仓库", "库存数量"});
        grid_->setModel(model_.get());
        if (auto g = ServiceProxy().GetBaseInfoService().GetGoodsBaseInfo(goodsId)) {
            name_->setText(QString::fromStdString(g->name));
            unit_->setText(QString::fromStdString(g->unitname));
        }
    }
    // The row of that storehouse becomes the current one (none: no row).
    void MarkStorehouse(std::int64_t storehouseId) {
        if (!model_) return;
        int at = -1;
        // Stops at the first match: for storehouses 3, 7, 7 and a search for 7, at becomes 1. Rows
        // with a null storehouse are passed over. The scan moves the dataset's cursor along.
        for (int r = 0; r < static_cast<int>(rows_.recordCount()) && at < 0; ++r) {
            rows_.moveTo(static_cast<std::size_t>(r));
            if (!rows_.isNull("STOREHOUSE_ID") && rows_.value("STOREHOUSE_ID").asInt64() == storehouseId) at = r;
        }
        grid_->clearSelection();
        // An invalid index clears the current row, so the mark of an earlier storehouse does not
        // linger.
        grid_->setCurrentIndex(at < 0 ? QModelIndex() : model_->index(at, 0));
        if (at >= 0) grid_->selectRow(at);
    }

protected:
    // Follows the owner's visibility without swallowing its events. away_ is set only if the
    // window was visible when its screen went, so one the clerk had closed does not come back with
    // the screen.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == owner_ && event->type() == QEvent::Hide && isVisible()) {
            away_ = true;
            hide();
        } else if (watched == owner_ && event->type() == QEvent::Show && away_) {
            away_ = false;
            show();
        }
        return QWidget::eventFilter(watched, event);
    }
    void closeEvent(QCloseEvent* event) override {
        // hide() sends no close event, so hiding along with the screen leaves the flag set while a
        // real close clears it.
        away_ = false;  // closed by the clerk: it stays closed
        QWidget::closeEvent(event);
    }

private:
    QLineEdit *name_, *unit_;
    QPointer<QWidget> owner_;
    bool away_ = false;  // hidden while its screen is: shown again with it
    std::int64_t goodsId_ = -1;
    QTableView* grid_;
    data::Dataset rows_;
    // Declared after rows_ and therefore destroyed before it, which suits a model that reads those
    // rows.
    std::unique_ptr<TkvDatasetModel> model_;
};

// The one stock window of the program; it becomes null by itself when the window is deleted.
QPointer<TfmMiniStockInfo> g_stock;

} // namespace

QWidget* StockWindow() { return g_stock; }

void CloseStockWindow(QWidget* owner) {
    // Only the screen that owns the window may close it; a screen that has lost it to another
    // changes nothing. Closing hides the window but keeps the object for the next use.
    if (g_stock && g_stock->Owner() == owner) g_stock->close();
}

void RefreshStockWindow(std::int64_t baseGoodsId, bool reload, std::int64_t storehouseId) {
    // A window that is closed, or hidden along with its screen, is not refreshed, which saves the
    // service calls.
    if (!g_stock || !g_stock->isVisible()) return;
    // Moving between lines of the same goods does not query again: goods 12 in storehouse 3 and
    // then in 7 causes one load and two marks.
    if (baseGoodsId != g_stock->GoodsId() || reload) g_stock->LoadGoods(baseGoodsId);
    g_stock->MarkStorehouse(storehouseId);
}

void ShowStockWindow(std::int64_t baseGoodsId, QWidget* parent, int top, std::int64_t storehouseId) {
    if (!g_stock) g_stock = new TfmMiniStockInfo;
    // another screen's 实时库存 takes the window over: it moves onto that screen
    const bool taken = g_stock->Owner() != parent;
    g_stock->SetOwner(parent);
    // A window already open on this screen stays where the clerk has put it; it is placed only
    // when it appears or changes screens.
    if ((!g_stock->isVisible() || taken) && parent) {
        // Puts it 10 pixels inside the right edge: a screen 1000 wide and a window 300 wide give x
        // = 690, then converted to global coordinates.
        const QPoint right = parent->mapToGlobal(QPoint(parent->width() - g_stock->width() - 10, top));
        g_stock->move(right);
    }
    g_stock->LoadGoods(baseGoodsId);
    g_stock->MarkStorehouse(storehouseId);
    g_stock->show();
    g_stock->raise();
}

} // namespace kv::billactions
