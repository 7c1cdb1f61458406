// The line grid of the bill form and the editors of its goods-code, unit and batch cells.
#pragma once

#include "BillLinesModel.hpp"

#include <QStyledItemDelegate>
#include <QTableView>

#include <cstdint>
#include <functional>
#include <vector>

namespace kv::billactions {

// The line grid: a cell still being typed goes in before a command runs or the screen closes.
class TkvBillGrid : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;
    void CommitEdit();
    // Closes the open editor, its text dropped.
    void CancelEdit();
    bool Editing() const { return state() == QAbstractItemView::EditingState; }
    // A double-click on a cell that this answers true for opens no editor.
    std::function<bool(const QModelIndex&)> OnDoubleClick;
    // How often the clerk has pressed the mouse on the grid: a move of the cursor queued before
    // his last press gives way to where he clicked.
    int Presses() const { return presses_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles = {}) override;

private:
    int presses_ = 0;
};

// The width a line column starts at in `grid`: its declared width or, on a bill of goods, its kind's
// (the goods code ten digits, a figure eight, a unit four), never narrower than its caption; 0 where
// neither gives one (the grid's default stands).
int BillColumnWidth(const kv::client::TkvBillColumn& column, const QTableView& grid, bool goodsLines);

// The unit column's editor: the units of the line's base goods.
class TkvUnitDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    TkvUnitDelegate(kv::client::TkvBillActionHandler& engine, QObject* parent) : QStyledItemDelegate(parent), engine_(engine) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    kv::client::TkvBillActionHandler& engine_;
};

// The batch column's editor: for an incoming line of goods costed by hand a drop-down of the batch
// codes its storehouse keeps of the goods (a new code may still be typed), else a plain text; for an
// outgoing line of goods costed by hand a list of the batches with stock in its storehouse, one of
// which it leaves from ("cbStockBatch", nothing typed).
class TkvBatchDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    TkvBatchDelegate(kv::client::TkvBillActionHandler& engine, QObject* parent) : QStyledItemDelegate(parent), engine_(engine) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    kv::client::TkvBillActionHandler& engine_;
};

// The goods-code column's editor: a line edit whose button ("选择商品"), or Enter on an empty cell,
// asks for the goods selector with the text typed so far. The text typed is looked up here: the one
// goods it names, or those the clerk picks in the goods selector where several answer it, go to the
// lines model; none found is refused ("没有找到商品").
class TkvGoodsCodeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    TkvGoodsCodeDelegate(kv::client::TkvBillActionHandler& engine, QObject* parent) : QStyledItemDelegate(parent), engine_(engine) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    std::function<void(int row, const QString& text)> OnPickGoods;

private:
    // The goods `text` names for the bill's line (the empty row: LineCount()); none when the clerk
    // closed the selector.
    std::vector<std::int64_t> TypedGoods(const TkvBillLinesModel& lines, const QModelIndex& index, const QString& text) const;
    kv::client::TkvBillActionHandler& engine_;
};

} // namespace kv::billactions
