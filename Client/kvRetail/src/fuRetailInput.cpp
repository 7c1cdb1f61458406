/*
 * Asks the cashier for a value or a choice in modal dialogs. The input window hands its text to an
 * optional check and closes once that agrees. The held-bill dialog works on the two pick tables
 * shared through RetailData(): a new row in the upper grid moves the record of cdsPickBill, the
 * after-scroll step follows, and the lower grid is then reset, so the selected id and the checks
 * are read from those tables and not from the grids. The goods and batch pickers answer with
 * positions in the caller's vector, and a picker set beforehand is called in place of the dialog.
 */
#include "fuRetailInput.hpp"

#include "duRetail.hpp"
#include "fuPickDialog.hpp"
#include "hckvRetailController.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/DatasetModel.hpp"
#include "kv/client/Framework.hpp"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

namespace kv::retail {

using namespace kv::client;

TfmRetailInput::TfmRetailInput(const QString& prompt, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("输入窗口"));
    setObjectName(QStringLiteral("fmRetailInput"));
    auto* layout = new QVBoxLayout(this);
    lbPrompt = new QLabel(prompt.isEmpty() ? QStringLiteral("请输入：") : prompt, this);
    lbPrompt->setObjectName(QStringLiteral("lbPrompt"));
    lbPrompt->setWordWrap(true);
    auto* hint = new QLabel(QStringLiteral("请输入内容，按回车键确定，按ESC键取消"), this);
    hint->setObjectName(QStringLiteral("Label2"));
    edInput = new QLineEdit(this);
    edInput->setObjectName(QStringLiteral("edInput"));
    edInput->setFrame(false);
    QFont big = edInput->font();
    big.setPointSize(big.pointSize() + 4);
    edInput->setFont(big);
    layout->addWidget(lbPrompt);
    layout->addWidget(edInput);
    layout->addWidget(hint);
    resize(420, 140);
    edInput->setFocus();
}

QString TfmRetailInput::Text() const { return edInput->text().trimmed(); }

void TfmRetailInput::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // With no check set, Enter accepts whatever is typed, even an empty text. A refused text
        // leaves the window open as it stands, so the cashier can correct it.
        if (!OnCheckInput || OnCheckInput(Text())) accept();
        return;
    case Qt::Key_Escape: reject(); return;
    default: QDialog::keyPressEvent(event);
    }
}

TfmPickBill::TfmPickBill(QWidget* parent) : TkvPickDialog(parent) {
    setWindowTitle(QStringLiteral("提单"));
    setObjectName(QStringLiteral("fmPickBill"));
    auto& dm = RetailData();
    bills_ = new TkvDatasetModel(dm.cdsPickBill->Data(), {"CODE_", "MD_", "TOTALMONEY"}, {"单号", "挂单时间", "金额"}, this);
    lines_ = new TkvDatasetModel(dm.cdsPickBillDetail->Data(), {"CODE_", "GOODSNAME", "GOODSUNIT", "QTY", "RETAILPRICE", "DISCRATE", "DISCPRICE", "TOTALMONEY"},
                                 {"编码", "品名", "单位", "数量", "单价", "折扣", "折后价", "金额"}, this);
    auto makeGrid = [this](const char* name, TkvDatasetModel* model) {
        auto* grid = new QTableView(this);
        grid->setObjectName(QString::fromLatin1(name));
        grid->setModel(model);
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        grid->horizontalHeader()->setStretchLastSection(true);
        grid->verticalHeader()->hide();
        return grid;
    };
    cvRetail = makeGrid("cvRetail", bills_);
    cvDetail = makeGrid("cvDetail", lines_);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(cvRetail);
    splitter->addWidget(cvDetail);
    OkButton()->setDefault(true);
    SetRows(splitter, [this] { return CanPick(); });
    // The grid row is used as the record number, so the grid has to keep the order of the dataset.
    // The record moves first, because the after-scroll step and the lower grid work from the
    // current bill.
    connect(cvRetail->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        auto& d = RetailData().cdsPickBill->Data();
        if (current.isValid() && current.row() < int(d.recordCount())) d.moveTo(std::size_t(current.row()));
        RetailData().cdsPickBillAfterScroll();
        lines_->Reset();
    });
    // Run by hand as well as through the handler: with no held bills no row is selected below, the
    // handler does not run, and the lower grid still has to be brought up to date.
    dm.cdsPickBill->Data().first();
    dm.cdsPickBillAfterScroll();
    lines_->Reset();
    if (bills_->rowCount() > 0) cvRetail->selectRow(0);
    resize(720, 480);
}

TfmPickBill::~TfmPickBill() = default;

// Reads the current record of cdsPickBill, which the grid's handler keeps on the selected row.
// Gives -1 when there are no bills or the record stands past the end.
std::int64_t TfmPickBill::SelectedBillId() const {
    auto& d = RetailData().cdsPickBill->Data();
    return d.empty() || d.eof() ? -1 : d.value("ID_").asInt64();
}

void TfmPickBill::Confirm() { Pick(); }

// The detail table has to belong to the current bill by now, which the row handler sees to. A
// refusal shows its reason and leaves the choice open.
bool TfmPickBill::CanPick() const {
    auto& dm = RetailData();
    if (dm.cdsPickBill->Data().empty()) {
        ShowTip(QStringLiteral("没有可选择的零售挂单！"));
        return false;
    }
    if (dm.cdsPickBillDetail->Data().empty()) {
        ShowTip(QStringLiteral("当前单据没有商品明细，不能提单！"));
        return false;
    }
    return true;
}

namespace {
// Kept inside the function so that it exists from the first call on, even if SetGoodsPicker runs
// during static initialisation. It starts empty, which means the dialog is used.
TkvGoodsPicker& Picker() {
    static TkvGoodsPicker picker;
    return picker;
}
} // namespace

void SetGoodsPicker(TkvGoodsPicker picker) { Picker() = std::move(picker); }

// Rows are added in the order of choices, so the current row is also the index into that vector.
int PickGoods(const std::vector<TkvGoodsChoice>& choices, QWidget* parent) {
    if (Picker()) return Picker()(choices, parent);
    kv::baseforms::TkvPickDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("选择商品"));
    auto* list = new QListWidget(&dialog);
    // One arg call with four texts fills the places in a single pass, so a "%2" inside a goods
    // name stays as it is.
    for (const auto& c : choices) list->addItem(QStringLiteral("%1  %2  %3  %4").arg(c.Code, c.Name, c.Unit, c.Barcode));
    list->setCurrentRow(0);
    dialog.SetRows(list);
    QObject::connect(list, &QListWidget::itemActivated, &dialog, &QDialog::accept);  // Enter too
    dialog.resize(480, 320);
    return dialog.exec() == QDialog::Accepted ? list->currentRow() : -1;
}

namespace {
TkvBatchPicker& BatchPicker() {
    static TkvBatchPicker picker;
    return picker;
}
} // namespace

void SetBatchPicker(TkvBatchPicker picker) { BatchPicker() = std::move(picker); }

// The result holds ascending row numbers whatever the order of the clicks: rows 2 and 0 selected
// give {0, 2}. It is empty after a cancel, and also when the dialog is accepted with nothing
// selected.
std::vector<int> PickBatches(const std::vector<TkvBatchChoice>& choices, QWidget* parent) {
    if (BatchPicker()) return BatchPicker()(choices, parent);
    kv::baseforms::TkvPickDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("选择批次"));
    auto* list = new QListWidget(&dialog);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (const auto& c : choices)
        list->addItem(QStringLiteral("批号 %1  生产日期 %2  库存 %3  成本价 %4").arg(c.BatchCode, c.MadeDate, c.Qty, c.CostPrice));
    // This selects the first batch too, so accepting at once gives {0}.
    list->setCurrentRow(0);
    dialog.SetRows(static_cast<QWidget*>(list), {});  // several rows: "确定" only, a double click selects
    dialog.resize(560, 320);
    std::vector<int> chosen;
    if (dialog.exec() != QDialog::Accepted) return chosen;
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->isSelected()) chosen.push_back(row);
    return chosen;
}

} // namespace kv::retail
