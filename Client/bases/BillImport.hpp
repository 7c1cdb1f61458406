// Bills from and to files.
//  - The sale's order sheet: a spreadsheet of orders against goods (row 0 names a goods in each column
//    from D on, column A of each further row holds the order's own number, the cells between the
//    quantities); each non-zero cell becomes a line of its goods, remarked "内单号：" and the number.
//    A goods name the master data lacks is created in the goods class "导入商品".
//  - The bill exchange file (.xlsx, "导出单据" / "导入单据" of the other goods bills): the header
//    fields by caption, then under "明细" one row per line (goods code, name, unit, quantity, price,
//    discount, tax rate, remark, and the batch where the bill keeps batches). A draft takes such a
//    file as new lines and header values; codes, names and units are looked up again, so a file
//    travels between shops and account sets.
#pragma once

#include "kv/client/BillConfig.hpp"
#include "kv/client/BillHandler.hpp"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <vector>

namespace kv::billactions {

struct TkvOrderCell {
    QString OrderNo;
    QString GoodsName;
    kv::client::Numeric Qty;
};

struct TkvOrderSheet {
    QStringList GoodsNames;           // each name once, in column order
    std::vector<TkvOrderCell> Cells;  // row by row, left to right
};

// The orders of a sheet's cells (ReadSpreadsheet's rows). Rows without an order number, columns
// without a goods name, and empty, non-numeric or zero quantities are passed over.
TkvOrderSheet ReadOrderSheet(const std::vector<QStringList>& rows);

// The goods id of each name: the goods of that name in its base unit, or a goods made for it in
// the class "导入商品" (made too when missing). A name two goods carry stops with
// "商品<name>存在多条信息！" (what was made so far stays). A progress window
// "正在建立基本信息，请稍等......" steps through the names.
std::map<QString, std::int64_t> ResolveImportGoods(const QStringList& names);

// A line per cell, in the sheet's order, of its goods and quantity, under the progress window
// "正在导入数据，请稍等......".
void AddOrderLines(kv::client::TkvBillActionHandler& bill, const TkvOrderSheet& sheet, const std::map<QString, std::int64_t>& goods);

// "导入单据" of the sale: the storehouse first ("请先选择出库仓库！"), then the sheet the clerk picks.
// False when the clerk picked no file.
bool ImportSaleSpreadsheet(kv::client::TkvBillActionHandler& bill, const QString& path);

// Writes the open bill into an exchange file; false when the file cannot be written.
bool ExportBill(kv::client::TkvBillActionHandler& bill, const QString& path);
// Reads an exchange file into the open draft: the header values it holds and its lines after the
// lines there are. Nothing changes when a line's goods is not found or the file is no exchange
// file (the error names the row).
void ImportBill(kv::client::TkvBillActionHandler& bill, const QString& path);

} // namespace kv::billactions
