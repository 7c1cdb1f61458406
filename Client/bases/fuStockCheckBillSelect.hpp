// "盘点单选择": the shop's stock takes not posted yet, dated in a range, for the clerk to tick the
// ones the smart merge joins into the open take (several counters, several batches of counting).
#pragma once

#include "fuPickDialog.hpp"

#include "kv/client/DataTable.hpp"

#include <QAbstractTableModel>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

#include <cstdint>
#include <optional>
#include <vector>

namespace kv::billactions {

class TkvStockCheckBillsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Bill {
        std::int64_t Id = 0;
        QString Code, Date, Maker, Operator, Money, Remark;
        bool Chosen = false;  // "选择"
    };
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    void SetBills(std::vector<Bill> bills);
    std::vector<Bill>& Bills() { return bills_; }
    void ChecksChanged();

private:
    std::vector<Bill> bills_;
};

class TfmStockCheckBillSelect : public kv::baseforms::TkvPickDialog {
    Q_OBJECT
public:
    explicit TfmStockCheckBillSelect(QWidget* parent = nullptr);
    // "查询[&Q]": the drafts dated from the start to the end day.
    void Query();
    // The ids of the ticked bills (after OK).
    std::vector<std::int64_t> Chosen() const;
    QDateEdit* BeginDate() const { return begin_; }
    QDateEdit* EndDate() const { return end_; }
    QTableView* Grid() const { return grid_; }
    TkvStockCheckBillsModel* Bills() const { return model_; }

    // "确定": at least one take ticked, else the tip and the dialog stays.
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CheckAll(bool invert);
    void ToggleSelected();
    QDateEdit* begin_ = nullptr;
    QDateEdit* end_ = nullptr;
    QLineEdit* remark_ = nullptr;
    QTableView* grid_ = nullptr;
    QLabel* footer_ = nullptr;
    TkvStockCheckBillsModel* model_ = nullptr;
};

// The bills the clerk ticked; none when he left the dialog.
std::optional<std::vector<std::int64_t>> ChooseStockChecks(QWidget* parent);

} // namespace kv::billactions
