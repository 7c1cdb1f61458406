// The small windows of the bill form: the bill search ("单据查询"), the serial-number entry and
// list, the batch of an incoming line and the stock window ("库存信息").
#pragma once

#include "kv/client/BaseInfoEdit.hpp"
#include "kv/client/BillConfig.hpp"

#include <QDate>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kv::billactions {

// The bills of the bill type between two dates (the last 30 days first); the chosen bill's id.
std::optional<std::int64_t> SearchBillDialog(const kv::client::TkvBillDeclaration& declaration, QWidget* parent);
// The serial numbers of a line, one per row; none when cancelled.
std::optional<QStringList> SerialInputDialog(const QString& goodsName, const QStringList& codes, QWidget* parent);
void ShowSerialList(const QString& goodsName, const QStringList& codes, QWidget* parent);
// The batch code and made date of an incoming line; none when cancelled.
std::optional<std::pair<QString, QDate>> BatchDialog(const QString& code, const QDate& madeDate, QWidget* parent);
// The stock of a goods per storehouse (the one window of the module).
void ShowStockWindow(std::int64_t baseGoodsId, QWidget* parent);
QWidget* StockWindow();

} // namespace kv::billactions
