// Prices of goods in named lists: "售价/折扣自定义" keeps the price and discount lists themselves,
// "物价管理" is a sheet of goods (rows) by price lists (columns) where prices are typed or worked out
// in bulk by the rules of "批量调整价格"; a save sends the changed price rows in one call.
#pragma once

#include <memory>

#include "fuActionForm.hpp"

#include "kv/client/DataTable.hpp"

#include <QDialog>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;
class QTreeWidget;

namespace kv::client {
class TkvPrinter;
}
class QTreeWidgetItem;

namespace kv::sysmodule {

// --- the rules of "批量调整价格" ---------------------------------------------------------------------

// Where a rule takes its base price from: a price list's id, or one of these.
inline constexpr std::int64_t kKeepPrice = 0;       // "保持原价"
inline constexpr std::int64_t kEqualTo = -1;        // "直接等于"
inline constexpr std::int64_t kRecentPurchase = -2; // "最近进价"

struct TkvPriceRule {
    std::int64_t PriceId = 0;  // the list it sets
    std::int64_t Source = kKeepPrice;
    QString Operator;          // "+", "-", "*", "/" or empty
    double Operand = 0;
};

// b op x; "/" by 0 and an empty operator give b itself.
double ApplyPriceOperator(double base, const QString& op, double operand);

// One goods' prices by list (a list without a price is absent) after the rules, top-down: a rule
// may use a price a rule above it set; an empty price counts as 0; a negative result leaves the
// price as it was.
std::map<std::int64_t, double> ApplyPriceRules(const std::vector<TkvPriceRule>& rules, double recentPurchasePrice,
                                               std::map<std::int64_t, double> prices);

// --- "售价/折扣自定义" -------------------------------------------------------------------------------------

class TfmPriceAndDiscLists : public QDialog {
    Q_OBJECT
public:
    explicit TfmPriceAndDiscLists(QWidget* parent = nullptr);
    // Reads both lists.
    void LoadLists();
    void AddList();
    void DeleteList();
    void SaveLists();

    QTabWidget* pcLists;
    QTableWidget* grdPrices;
    QTableWidget* grdDiscs;
    QLabel* lbPriceCount;
    QLabel* lbDiscCount;
    QPushButton* btnAdd;
    QPushButton* btnDelete;
    QPushButton* btnSave;
    kv::client::TkvDataTable Prices{QStringLiteral("cdsPriceNames"), QStringLiteral("PRICENAMES")};
    kv::client::TkvDataTable Discs{QStringLiteral("cdsDiscNames"), QStringLiteral("DISCNAMES")};

private:
    QTableWidget* GridOnShow() const;
    kv::client::TkvDataTable& TableOnShow();
    void Fill(QTableWidget* grid, kv::client::TkvDataTable& table, QLabel* count);
    void NameEdited(QTableWidget* grid, kv::client::TkvDataTable& table, QTableWidgetItem* cell);
    void UpdateButtons();
    bool SaveOne(kv::client::TkvDataTable& table, const char* notice, const std::vector<std::pair<const char*, const char*>>& inUse);
    bool filling_ = false;
};

// --- "批量调整价格" --------------------------------------------------------------------------------------

class TfmBatchAdjustPrices : public QDialog {
    Q_OBJECT
public:
    // `lists`: the price lists (id, name) in the order of the lookup table.
    TfmBatchAdjustPrices(const std::vector<std::pair<std::int64_t, QString>>& lists, QWidget* parent = nullptr);
    std::vector<TkvPriceRule> Rules() const;
    // Sets row `row`'s source (a list id or one of the three), operator and operand as a clerk would.
    void SetRule(int row, std::int64_t source, const QString& op, double operand);
    bool OnlySelected() const;

    QTableWidget* grdRules;
    QRadioButton* rbAll;
    QRadioButton* rbSelected;
    QPushButton* btnOk;
    QPushButton* btnCancel;

private:
    void SourceChanged(int row);
    std::vector<std::pair<std::int64_t, QString>> lists_;
};

// --- "物价管理" -------------------------------------------------------------------------------------------

class TfmPricesManager : public kv::baseforms::TkvActionForm {
    Q_OBJECT
public:
    explicit TfmPricesManager(kv::client::TkvActionHandler* action, QWidget* parent = nullptr);

    void InitOnShow() override;
    void LoadGoodsClassTree();
    void QueryPriceGoods();
    // A typed price: "0", "0.00", an empty cell and anything that reads as 0 remove the goods' price.
    void RecordPriceChange(std::int64_t goodsId, std::int64_t priceId, const QString& text);
    // Runs the rules on every listed goods (or the selected ones).
    void ApplyRules(const std::vector<TkvPriceRule>& rules, bool onlySelected);
    bool SavePrices();
    void RefreshPrices();
    void BatchAdjust();
    // The stored price of the goods in the list, as the sheet holds it now.
    std::optional<double> Price(std::int64_t goodsId, std::int64_t priceId) const;
    int GoodsRow(std::int64_t goodsId) const;
    int PriceColumn(std::int64_t priceId) const;
    QTreeWidgetItem* ClassNode(std::int64_t classId) const;
    bool HasChanges() const;
    // "打印", "打印预览", "打印样式": the sheet as the grid shows it.
    std::unique_ptr<kv::client::TkvPrinter> PricePrinter() const;

    QTabWidget* pcSearch;
    QTreeWidget* tvClasses;
    QLineEdit* edQuery;
    QPushButton* btnQuery;
    QCheckBox* ckLineMode;
    QCheckBox* ckOnlyBaseGoods;
    QTableWidget* grdPrices;
    QLabel* lbFooter;
    QAction* actRefresh;
    QAction* actBatchAdjust;
    QAction* actSave;
    QAction* actPrint;
    QAction* actPreview;
    QAction* actPrintStyle;
    kv::client::TkvDataTable Goods{QStringLiteral("cdsGoods"), QStringLiteral("P_GETGOODS")};
    kv::client::TkvDataTable PriceRows{QStringLiteral("cdsGoodsPrices"), QStringLiteral("GOODSALLPRICES")};
    kv::client::TkvDataTable Classes{QStringLiteral("cdsGoodsClass"), QStringLiteral("GoodsClasses")};

    void UpdateActions() override;

protected:
    void InitToolBar() override;

private:
    void BuildPriceColumns();
    void LoadPriceRows();
    void BuildPriceGrid();
    void RebuildIndex();
    void ShowPrice(int row, int column, std::optional<double> price);
    std::vector<std::pair<std::int64_t, QString>> PriceLists() const;
    std::map<std::pair<std::int64_t, std::int64_t>, std::uint32_t> index_;  // (goods, list) -> row id
    std::vector<std::int64_t> columnLists_;  // per grid column: the list id, 0 for the fixed ones
    bool filling_ = false;
    bool pricesLoaded_ = false;
    std::int64_t nextTempId_ = -1;
};

} // namespace kv::sysmodule
