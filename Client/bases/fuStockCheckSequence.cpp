/*
 * Lets the clerk mark which serial numbers of one goods were found and hands the marked ones back.
 * CountSerials runs the dialog modally and reads the result only after an accept. The grid is the
 * only state: the constructor fills one row per number, the clerk and the two mark buttons change
 * the check boxes in column 1, and Found reads them back.
 */
#include "fuStockCheckSequence.hpp"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::billactions {

TfmStockCheckSequence::TfmStockCheckSequence(const TkvSerialCountGoods& goods, const QStringList& inStock, const QStringList& counted,
                                             bool editable, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("TfmStockCheckSequence"));
    setWindowTitle(QStringLiteral("序列号盘点"));
    resize(480, 460);
    auto* column = new QVBoxLayout(this);
    auto* info = new QFormLayout;
    info->addRow(QStringLiteral("商品名称："), new QLabel(goods.Name, this));
    info->addRow(QStringLiteral("编码："), new QLabel(goods.Code, this));
    info->addRow(QStringLiteral("条形码："), new QLabel(goods.Barcode, this));
    info->addRow(QStringLiteral("产地："), new QLabel(goods.Area, this));
    column->addLayout(info);
    // Stock numbers keep their order and come first, then the counted ones not listed yet: stock
    // A, B with counted B, C gives rows A, B, C, with B and C ticked.
    QStringList codes = inStock;
    for (const auto& c : counted)
        if (!codes.contains(c)) codes << c;
    grid_ = new QTableWidget(static_cast<int>(codes.size()), 2, this);
    grid_->setObjectName(QStringLiteral("cxGridSequence"));
    grid_->setHorizontalHeaderLabels({QStringLiteral("序列号"), QStringLiteral("盘点标志")});
    grid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // This stops typing into the cells only; a click still toggles a check box, which is governed
    // by the item flags below.
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int r = 0; r < codes.size(); ++r) {
        grid_->setItem(r, 0, new QTableWidgetItem(codes[r]));
        auto* mark = new QTableWidgetItem;
        mark->setFlags(editable ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable : Qt::ItemIsSelectable);
        mark->setCheckState(counted.contains(codes[r]) ? Qt::Checked : Qt::Unchecked);
        grid_->setItem(r, 1, mark);
    }
    column->addWidget(grid_, 1);
    auto* buttons = new QHBoxLayout;
    auto* none = new QPushButton(QStringLiteral("全部未盘"), this);
    auto* all = new QPushButton(QStringLiteral("全部已盘"), this);
    auto* save = new QPushButton(QStringLiteral("保存"), this);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    none->setObjectName(QStringLiteral("btnNone"));
    all->setObjectName(QStringLiteral("btnAll"));
    save->setObjectName(QStringLiteral("btnSave"));
    cancel->setObjectName(QStringLiteral("btnCancel"));
    // With save disabled as well, a dialog that is not editable ends in a reject, so CountSerials
    // returns no list for it.
    for (auto* b : {none, all, save}) b->setEnabled(editable);
    buttons->addWidget(none);
    buttons->addWidget(all);
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
    connect(none, &QPushButton::clicked, this, [this] { MarkAll(false); });
    connect(all, &QPushButton::clicked, this, [this] { MarkAll(true); });
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The constructor puts an item in column 1 of every row, so none is tested for null here.
void TfmStockCheckSequence::MarkAll(bool found) {
    for (int r = 0; r < grid_->rowCount(); ++r) grid_->item(r, 1)->setCheckState(found ? Qt::Checked : Qt::Unchecked);
}

QStringList TfmStockCheckSequence::Found() const {
    QStringList codes;
    for (int r = 0; r < grid_->rowCount(); ++r)
        if (grid_->item(r, 1)->checkState() == Qt::Checked) codes << grid_->item(r, 0)->text();
    return codes;
}

// Cancelling gives nullopt, while saving with nothing ticked gives an empty list; a caller must
// keep the two apart.
std::optional<QStringList> CountSerials(const TkvSerialCountGoods& goods, const QStringList& inStock, const QStringList& counted,
                                        bool editable, QWidget* parent) {
    TfmStockCheckSequence dialog(goods, inStock, counted, editable, parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Found();
}

} // namespace kv::billactions
