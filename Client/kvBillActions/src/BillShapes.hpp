// What the goods bills' declarations share, as pieces a declaration joins: the header's bill
// identity, people and remarks, and the lines' goods identity, batch and unit columns. A family
// (TradeBills.cpp, StockBills.cpp, StockCheckAndSplit.cpp) builds its header and columns from these
// and adds only what is its own.
#pragma once

#include "kv/client/BillConfig.hpp"

#include <QString>

#include <initializer_list>
#include <vector>

namespace kv::billactions {

// The header groups.
inline const QString kHeadGroup = QStringLiteral("单据表头");
inline const QString kPaymentGroup = QStringLiteral("支付和折扣");
inline const QString kRemarksGroup = QStringLiteral("备注和说明");

// "单据编号": the bill's code (CODE_, a code of its own elsewhere).
kv::client::TkvBillHeaderField BillCodeField();
// "单据编号", "单据日期", the second date when the bill has one ("收款日期", "截止日期"), "自定义编号".
std::vector<kv::client::TkvBillHeaderField> BillIdentityFields(const char* secondDate = "");
// "制单人" and "经手人" in the bill's head.
std::vector<kv::client::TkvBillHeaderField> PeopleFields();
// "备注" and "摘要".
std::vector<kv::client::TkvBillHeaderField> RemarkFields();

// "商品编码" (typed or picked, the lines' count), "条形码", "商品名称", "单位", "规格" and the four
// extended properties (hidden; the form gives them the names the clerk chose), each as wide as its
// usual content.
std::vector<kv::client::TkvBillColumn> GoodsIdentityColumns();
// "批号", "生产日期", "保质期(天)", "到期日期": typed on lines coming in, picked from stock on lines of
// goods costed by hand going out.
std::vector<kv::client::TkvBillColumn> BatchColumns();
// The quantity in the base goods' other units: "辅助单位", "辅助单位数量".
std::vector<kv::client::TkvBillColumn> MultiUnitColumns();
// What follows a bill's figures, for the goods that need it: "产地", the batch columns where the bill
// has them, and the quantity in the base goods' other units. The figures come first, so that a
// narrow screen shows them beside the goods.
std::vector<kv::client::TkvBillColumn> GoodsDetailColumns(bool batches);
// The goods' origin, read-only: "产地".
kv::client::TkvBillColumn AreaColumn();
// The line's remark: "备 注".
kv::client::TkvBillColumn RemarkColumn();

// Puts the pieces after what `to` holds.
template <typename T>
void Append(std::vector<T>& to, std::initializer_list<std::vector<T>> pieces) {
    for (const auto& piece : pieces) to.insert(to.end(), piece.begin(), piece.end());
}

} // namespace kv::billactions
