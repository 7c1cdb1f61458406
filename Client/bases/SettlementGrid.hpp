// The settlement grid of a receipt or payment, below its money lines: the partner's open bills
// that the bill's money settles, the amount the clerk gives each ("本次收款金额" / "本次付款金额"),
// what is left to settle, and the commands "自动结算", "保存结算结果", "重新结算", "结算明细" and
// "查看单据". The rows go to the server with the bill's save and posting, or by "保存结算结果".
#pragma once

#include "fuBillWithMoney.hpp"

#include "kv/client/BillSettlement.hpp"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QLabel>
#include <QTableView>

namespace kv::queries {
class TkvFooterBar;
}

namespace kv::billactions {

// The settlement rows as the grid shows them: reversed bills left out unless shown.
class TkvSettlementModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TkvSettlementModel(kv::client::TkvBillSettlement& settlement, QString moneyWord, QObject* parent);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    void Refresh();
    // The settlement row a grid row shows.
    int RowOf(int gridRow) const { return shown_.at(static_cast<std::size_t>(gridRow)); }
    int ColumnOf(const char* field) const;
    bool ShowRedWord = false;
    bool Editable = false;
    std::function<void(const kv::client::TkvBillError&)> OnError;

private:
    kv::client::TkvBillSettlement& settlement_;
public:
    struct Column {
        const char* Field;
        QString Caption;
        const char* Style = nullptr;  // an amount: the edit style of kvSystem that shows (and for MONEY edits) it
    };
    const Column& ColumnAt(int c) const { return columns_.at(static_cast<std::size_t>(c)); }

private:
    std::vector<Column> columns_;
    std::vector<int> shown_;
};

class TkvSettlementGrid : public QObject, public TkvMoneyLines {
    Q_OBJECT
public:
    explicit TkvSettlementGrid(TfmBillWithGoodsActionForm& form);
    void AddCommands(std::vector<TfmBillWithGoodsActionForm::Command>& commands) override;
    void AddButtons() override;
    void BillShown() override;
    kv::client::TkvBillSettlement& Settlement() { return settlement_; }
    QTableView* Grid() const { return grid_; }
    TkvSettlementModel* Model() const { return model_; }
    // The sums and the count under the grid's columns.
    kv::queries::TkvFooterBar* Footer() const { return footer_; }
    // The payable total (the lines and the allowance) less what the rows settle.
    kv::client::Numeric LeftToSettle() const;

private:
    // The settlement sent; with a message unless `silent`. False when it was refused (shown).
    bool SaveSettlement(bool silent);
    void AutoAssign();
    void Resettle();
    void ShowSettled(bool detail);
    void Refresh();
    // What is left to settle and the sums under the grid, as the rows stand.
    void ShowTotals();
    std::int64_t Partner() const;
    kv::client::TkvBillActionHandler& engine_;
    kv::client::TkvBillSettlement settlement_;
    TkvSettlementModel* model_ = nullptr;
    QTableView* grid_ = nullptr;
    QLabel* left_ = nullptr;
    kv::queries::TkvFooterBar* footer_ = nullptr;
    QCheckBox* redWord_ = nullptr;
    std::int64_t bill_ = 0;
    std::int64_t partner_ = 0;
    bool ready_ = false;
};

} // namespace kv::billactions
