// TdmUI: the named edit styles every module applies to grid columns and editors by name, the display
// styles of grid rows and sums, the stock query view's columns and the shared image lists.
#pragma once

#include "DataModule.hpp"

#include "kv/client/EditStyles.hpp"

#include <QIcon>
#include <QList>

#include <vector>

class QTableView;

namespace zembra::data {
class Dataset;
}

namespace kv::sysmodule {

// A column of a declared grid view: caption and field.
struct TkvViewColumn {
    const char* caption;
    const char* field;
    const char* style = nullptr;
};

// The stock query view: the columns of a goods stock list.
inline constexpr TkvViewColumn kStockQueryView[] = {
    {"商品编码", "CODE_"},       {"条形码", "BarCode"},   {"商品名称", "GoodsName"},
    {"单位", "Unit"},            {"所在仓库", "StoreHouse"}, {"库存数量", "Qty", "StyleQty"},
    {"库存成本价", "CostPrice", "StyleCostPrice"}, {"批发价", "SalePrice", "StylePrice"}, {"零售价", "RetailPrice", "StylePrice"},
};

// A grid of the module's dialogs: read-only, whole rows selected, no row numbers, columns as wide
// as what they show (FitColumnsToContent), the last one taking the room left.
QTableView* MakeReadOnlyGrid(QWidget* parent);

class TdmUI : public TkvDataModule {
    Q_OBJECT
public:
    explicit TdmUI(QObject* parent = nullptr);

    // The edit style of that name (any case), or nullptr.
    const kv::client::TkvEditStyle* GetBillRepositoryItem(const QString& name) const;
    // The first display style whose name matches ignoring case, or nullptr.
    const kv::client::TkvDisplayStyle* GetEditStyleByName(const QString& name) const;
    const std::vector<kv::client::TkvEditStyle>& EditStyles() const { return editStyles_; }

    // Applies the named edit style to a grid column (its delegate); false when there is no such style.
    bool SetColumnEditingStyle(QTableView* view, int column, const QString& styleName) const;
    // The stock query view: a read-only grid over a goods stock list with its nine columns, the
    // quantity and prices in their styles.
    QTableView* CreateStockQueryView(zembra::data::Dataset& stock, QWidget* parent) const;
    static QStringList StockQueryFields();
    static QStringList StockQueryCaptions();

    const QList<QIcon>& SmallIL() const { return small_; }
    const QList<QIcon>& BigIL() const { return big_; }

private:
    std::vector<kv::client::TkvEditStyle> editStyles_;
    std::vector<kv::client::TkvDisplayStyle> displayStyles_;
    QList<QIcon> small_, big_;
};

} // namespace kv::sysmodule
