// What the stock bills show beyond a trade bill: the move's "调拨方式" and its line storehouses. The
// bill form holds these when a declaration asks for them (the option MoveLines, the header field
// kind MoveMode, a line column of kind Storehouse).
#pragma once

#include "kv/client/BillHandler.hpp"

#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>

class QRadioButton;

namespace kv::billactions {

class TkvBillLinesModel;

// "调拨方式": 0 "同价调拨" (the goods move at their cost), 1 "变价调拨" (at a new price).
class TkvMoveModeBox : public QWidget {
    Q_OBJECT
public:
    explicit TkvMoveModeBox(QWidget* parent);
    int Mode() const;
    // Shows a mode without telling it as a change.
    void SetMode(int mode);
    QRadioButton* Button(int mode) const { return mode == 0 ? same_ : changed_; }
signals:
    void ModeChosen(int mode);

private:
    QRadioButton* same_;
    QRadioButton* changed_;
};

// A line's storehouse: picked from the storehouses. One click on the cell opens its list, and the
// storehouse chosen there goes into the line at once.
class TkvStorehouseDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index) override;
};

// At "同价调拨" the move's price ("调拨单价") and difference columns are hidden; at "变价调拨" shown.
void ShowMoveModeColumns(kv::client::TkvBillActionHandler& engine, QTableView* grid, const TkvBillLinesModel* lines);

} // namespace kv::billactions
