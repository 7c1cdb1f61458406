// "序列号盘点": a serial-number goods of a stock take counted by its numbers. The dialog lists the
// numbers the storehouse holds of the goods (and those the line counted already that it does not
// hold) with their mark "盘点标志", ticked for the numbers the line holds; the clerk ticks the numbers
// he found ("全部已盘", "全部未盘" for all at once) and "保存" gives the ticked ones.
#pragma once

#include <QDialog>
#include <QStringList>
#include <QTableWidget>

#include <optional>

namespace kv::billactions {

struct TkvSerialCountGoods {
    QString Name, Code, Barcode, Area;
};

class TfmStockCheckSequence : public QDialog {
    Q_OBJECT
public:
    // `inStock`: the storehouse's numbers; `counted`: the line's. A bill that may not change shows them only.
    TfmStockCheckSequence(const TkvSerialCountGoods& goods, const QStringList& inStock, const QStringList& counted, bool editable,
                          QWidget* parent = nullptr);
    QTableWidget* Grid() const { return grid_; }
    // Ticks every number, or none.
    void MarkAll(bool found);
    QStringList Found() const;

private:
    QTableWidget* grid_ = nullptr;
};

// The numbers found, after "保存"; none when the clerk cancelled.
std::optional<QStringList> CountSerials(const TkvSerialCountGoods& goods, const QStringList& inStock, const QStringList& counted,
                                        bool editable, QWidget* parent);

} // namespace kv::billactions
