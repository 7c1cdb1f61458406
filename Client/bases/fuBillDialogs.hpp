// The small windows of the bill form: the bill search ("单据查询"), the serial-number entry and
// list, the batch of an incoming line and the stock window ("库存信息").
#pragma once

#include "kv/client/BaseInfoEdit.hpp"
#include "kv/client/BillConfig.hpp"
#include "kv/client/BillHandler.hpp"

#include "zembra/data/dataset.hpp"

#include <QDate>
#include <QDialog>
#include <QLineEdit>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kv::billactions {

// The bills of the bill type between two dates (the last 30 days first); the chosen bill's id.
// `hideMoney`: the bills' money is a cost the user may not see, shown "***".
std::optional<std::int64_t> SearchBillDialog(const kv::client::TkvBillDeclaration& declaration, bool hideMoney, QWidget* parent);
// The serial numbers of a line, one per row; none when cancelled.
std::optional<QStringList> SerialInputDialog(const QString& goodsName, const QStringList& codes, QWidget* parent);
void ShowSerialList(const QString& goodsName, const QStringList& codes, QWidget* parent);
// A serial number in stock and the goods and batch it belongs to.
struct TkvSequenceItem {
    std::int64_t GoodsId = 0;
    std::int64_t StorehouseId = 0;
    std::int64_t BatchId = 0;  // 0: none
    QString Code;
    QString Remark;
    QString GoodsName;
};
// "序列号选择": the goods a serial number is held under in the storehouse, read from the bill
// service's list of them ("P_GETSEQUENCEGOODSINFOLIST"); the ticked rows, each with its own batch;
// none when cancelled.
std::optional<std::vector<TkvSequenceItem>> ChooseSequences(const QString& code, std::int64_t storehouseId, QWidget* parent);

// "序列号快速录入" of a bill whose goods go out: each code typed or scanned is looked up in the
// bill's storehouse and handed on with its goods (a code under several goods asks which). The
// window stays open for the next code; it is the form's and goes when closed.
class TfmSequenceFastInput : public QDialog {
    Q_OBJECT
public:
    TfmSequenceFastInput(std::function<std::int64_t()> storehouse, std::function<void(const std::vector<TkvSequenceItem>&)> add,
                         QWidget* parent);
    QLineEdit* CodeEdit() const { return edSequenceCode_; }
    // Looks up the typed code and hands it on; the edit's text is selected for the next one.
    void TakeCode();

private:
    QLineEdit* edSequenceCode_;
    std::function<std::int64_t()> storehouse_;
    std::function<void(const std::vector<TkvSequenceItem>&)> add_;
};

// "出入库记录": what a stored line moved in and out of stock (the engine's StockMovements), a row
// per movement; without `showCost` the cost price and amount are left out.
void ShowStockMovements(const QString& goodsName, zembra::data::Dataset movements, bool showCost, QWidget* parent);

// "成本价" (F8 in the line grid): the cost price of a line's goods in its unit and storehouse, in a
// small window of `owner` (one per owner, reused) placed at `at` (global). It takes no focus, so a
// cell being typed stays open; figures in the bill's formats, those the user may not see "***".
QWidget* ShowCostPriceWindow(const kv::client::TkvBillActionHandler::CostPriceInfo& info, const kv::client::TkvBillRounding& format,
                             QWidget* owner, const QPoint& at);

// The batch code and made date of an incoming line; none when cancelled.
std::optional<std::pair<QString, QDate>> BatchDialog(const QString& code, const QDate& madeDate, QWidget* parent);
// The stock of a goods per storehouse ("库存信息", the one window of the module), placed at the
// right edge of `parent` from `top` down when it opens or another screen takes it over; no goods (0)
// leaves it empty. The window belongs to the screen that showed it last: it shows only while that
// screen does and closes when that screen goes (closed, or at a new login).
// The row of the line's storehouse (`storehouseId`, 0: none) is the window's current row.
void ShowStockWindow(std::int64_t baseGoodsId, QWidget* parent, int top = 120, std::int64_t storehouseId = 0);
// While the window is shown, it follows the line the clerk moves to, its goods and its storehouse;
// `reload` reads the stock again also for the goods it shows (after a posting moved it).
void RefreshStockWindow(std::int64_t baseGoodsId, bool reload = false, std::int64_t storehouseId = 0);
QWidget* StockWindow();
// Closes the window where `owner` showed it last: its bill is saved, the lines it followed are done.
void CloseStockWindow(QWidget* owner);

} // namespace kv::billactions
