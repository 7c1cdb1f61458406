// "商品库存上下限报警设置": the upper and lower stock limit of each goods in one storehouse, or in all
// the shop's storehouses as one ("所有仓库", storehouse -2), which the stock alarm and its report
// compare the stock with. The goods are narrowed by class or by a search text; the limits are typed
// in the grid or set for every shown goods at once ("批量设置") and saved through the system
// service's generic update of "STOCKLIMIT"; a goods without limits is offered at 0 and 0 and stored
// only once it was edited.
#pragma once

#include "fuActionForm.hpp"

#include "kv/client/Actions.hpp"
#include "kv/client/DataTable.hpp"

#include "zembra/data/dataset.hpp"

#include <cstdint>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTableWidget;
class QTreeWidget;

namespace kv::client {
class TdgBaseInfoEdit;
}

namespace kv::billactions {

inline constexpr std::int64_t kAllStorehouses = -2;

// One goods' limits on screen.
struct TkvStockLimitRow {
    std::int64_t GoodsId = 0;
    std::int64_t ClassId = 0;
    QString Code, BarCode, Name, Unit, Special;
    double UpLimit = 0, DownLimit = 0;
    double LoadedUp = 0, LoadedDown = 0;  // as loaded, for 撤销
    bool Stored = false;   // the server holds limits of it
    bool Changed = false;  // kept at saving: stored, or edited since loaded
};

class TfmStockWarnConfig : public kv::baseforms::TkvActionForm {
    Q_OBJECT
public:
    TfmStockWarnConfig(kv::client::TkvActionHandler* action, QWidget* parent = nullptr);

    QTabWidget* pcQueryMode;
    QTreeWidget* tlGoodsClass;
    QLineEdit* edQueryByGoods;
    QLineEdit* edUpLimit;
    QLineEdit* edDownLimit;
    kv::client::TdgBaseInfoEdit* edStoreHouse;
    QCheckBox* ckAllStoreHouse;
    QTableWidget* cvGoods;
    QLabel* lbFooter;
    QAction *actSetup, *actSave, *actCancel, *actQueryAny;

    const std::vector<TkvStockLimitRow>& Rows() const { return rows_; }
    // Pending edits: rows whose limits differ from what was loaded.
    bool HasChanges() const;
    // The storehouse the limits belong to: -2 for all, the chosen one, or none.
    std::optional<std::int64_t> StorehouseId() const;

    // Loads the rows of the class or search shown; with `stored` the server's limits are read anew.
    void RefreshRows(bool stored = true);
    void BatchSet();
    // False when nothing was saved (a check failed or the server refused).
    bool Save();
    void Undo();
    void QueryAny();
    void UpdateActions() override;

protected:
    void InitToolBar() override;
    void InitOnShow() override;
    QWidget* GetFirstFocusControl() override;

private:
    void LoadClasses();
    void ShowRows();
    void ShowCodesWhole();
    void ShowLimit(int row, int column);
    void LimitEdited(int row, int column);
    void FocusGoods(std::int64_t goodsId);
    std::int64_t CurrentGoods() const;
    std::int64_t ClassId() const;
    QString QueryText() const;
    void AllStorehousesToggled(bool on);

    kv::client::TkvDataTable classes_{QStringLiteral("cdsClassTree"), QStringLiteral("GoodsClass")};
    zembra::data::Dataset stored_;  // the server's limit rows as last read (the shape of "STOCKLIMIT")
    std::vector<TkvStockLimitRow> rows_;
    std::int64_t loadedStore_ = 0;  // the storehouse the rows were loaded for
    bool filling_ = false;
};

class TkvStockWarnConfigAction : public kv::client::TkvActionHandler {
public:
    ~TkvStockWarnConfigAction() override { CloseForm(); }
    void ExecuteWithParams(const kv::client::TkvParams& params) override;
    // Pending limits are saved, dropped or kept open at the clerk's word.
    bool CanClose() override;
    TfmStockWarnConfig* ScreenForm() const;
};

} // namespace kv::billactions
