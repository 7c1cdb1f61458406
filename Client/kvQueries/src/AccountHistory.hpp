// "历史记录": one account across the closed periods and the open one, with the balance brought
// forward, the movement summed over all periods and the balance now. The open period's row carries
// the profit not yet closed when the account is the period's profit (3142) or the owner's equity (05).
#pragma once

#include <QDialog>

#include <memory>

class QLineEdit;
class QTableView;

namespace kv::client {
class TkvDatasetModel;
}

namespace zembra::data {
class Dataset;
}

namespace kv::queries {

class TfmAccountHistory : public QDialog {
    Q_OBJECT
public:
    TfmAccountHistory(const QString& accountCode, const QString& accountName, QWidget* parent);
    ~TfmAccountHistory() override;

    QTableView* Grid() const { return grid_; }
    QLineEdit* edIniRemain;     // 期初余额
    QLineEdit* edTotalSum;      // 累计发生额
    QLineEdit* edTotalRemain;   // 累计余额
    const zembra::data::Dataset& Rows() const { return *rows_; }
    // The row shown as current (the last closed period, else the first row); -1 without rows.
    int CurrentRow() const;

private:
    void Load(const QString& accountCode);

    std::unique_ptr<zembra::data::Dataset> rows_;
    kv::client::TkvDatasetModel* model_;
    QTableView* grid_;
};

} // namespace kv::queries
