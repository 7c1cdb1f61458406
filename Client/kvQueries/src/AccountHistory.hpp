// "历史记录": one account across the closed periods and the open one, with the balance brought
// forward, the movement summed over all periods and the balance now. The open period's row carries
// the profit not yet closed when the account is the period's profit (3142) or the owner's equity (05).
#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>
#include <optional>

class QLineEdit;
class QTableView;

namespace kv::client {
class TkvDatasetModel;
}

namespace zembra::data {
class Dataset;
}

namespace kv::queries {

// A figure of the books, none where the server withheld it from the user (a cost he may not see):
// what is worked out from a withheld figure is withheld too, and shows "***".
using TkvFigure = std::optional<double>;
inline TkvFigure Plus(TkvFigure a, TkvFigure b) { return a && b ? TkvFigure(*a + *b) : std::nullopt; }
inline TkvFigure Minus(TkvFigure a, TkvFigure b) { return a && b ? TkvFigure(*a - *b) : std::nullopt; }
// The text a withheld figure shows.
inline constexpr const char* kWithheldFigure = "***";

// The profit of a period not yet on the books (3142): the income (03) less the costs (04) of the
// shop's books for the period (0: the open one), as its balance brought forward, its movement and
// its balance; withheld where either side is.
struct TkvProfitFigures {
    TkvFigure broughtForward, movement, balance;
};
TkvProfitFigures ProfitOfPeriod(std::int64_t historyId, std::int64_t shop);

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
