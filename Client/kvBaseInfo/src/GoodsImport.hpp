// Goods from a spreadsheet (read by the framework's ReadSpreadsheet): its first row names the
// columns, one goods per further row. Each row is checked here; the good rows go to the server in
// one import (BatchCreateGoodsInfo), the others are named by their row number and why.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace kv::baseinfo {

struct TkvImportedGoods {
    int row = 0;  // the spreadsheet's row number, from 1
    QString name, code, unit, barcode, special, pinyin, ext[4];
};

struct TkvGoodsImport {
    std::vector<TkvImportedGoods> goods;
    QStringList refused;  // "第N行：why"
};

// Maps the columns by the captions of the first row ("商品名称", "商品编码", "单位", "条形码", "规格",
// "拼音码", "扩展属性一" ... "扩展属性四") and checks every further row: a name and a unit, each value
// within the size its field takes. Blank rows are skipped.
TkvGoodsImport ParseGoodsRows(const std::vector<QStringList>& rows);

// The import document of BatchCreateGoodsInfo: new goods in the class, matched by code.
QString GoodsImportXml(const std::vector<TkvImportedGoods>& goods, std::int64_t classId);

} // namespace kv::baseinfo
