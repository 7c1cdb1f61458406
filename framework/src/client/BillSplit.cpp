// A split on the bill engine (option SplitLines): goods taken apart or put together on one bill.
// Consumed lines (INOUT −1) leave the "before" storehouse at their cost; produced lines (INOUT 1)
// enter the "after" storehouse at a price of their own, the goods' cost when chosen; the bill's
// amount is what was made less what went into it. Posting shares the consumed cost over the
// produced lines by their price (docs/posting.md).
#include "kv/client/BillHandler.hpp"

#include "kv/client/ClientMessages.hpp"

namespace kv::client {

namespace data = zembra::data;
using namespace billmath;

void TkvBillActionHandler::ReadSplitCost(bool chosen) {
    auto& l = data_.Detail;
    data_.Bill.first();
    const bool consumed = LineInOut() == -1;
    const std::int64_t goods = l.isNull("GOODS_ID") ? 0 : l.value("GOODS_ID").asInt64();
    if (consumed && l.isNull("SRCSTOREHOUSE_ID")) l.setValue("SRCSTOREHOUSE_ID", data_.Bill.value("SRCSTOREHOUSE_ID"));
    if (consumed) l.setValue("DESTSTOREHOUSE_ID", data::Value());
    // a goods chosen is costed in the "before" storehouse on both sides; a refresh asks each line's own
    const char* storeField = chosen || consumed ? "SRCSTOREHOUSE_ID" : "DESTSTOREHOUSE_ID";
    const auto& storeValue = chosen ? data_.Bill.value("SRCSTOREHOUSE_ID") : l.value(storeField);
    const std::int64_t store = storeValue.isNull() ? 0 : storeValue.asInt64();
    const std::int64_t batch = l.isNull("BATCH_ID") ? 0 : l.value("BATCH_ID").asInt64();
    std::optional<::kvLibrary::goodsStockInfo> info;
    if (goods > 0 && store > 0) info = svc_.BaseInfo->GetGoodsStockInfo(goods, store, BillDate(), batch);
    const Numeric cost = StockCost(info);  // a consumed line's amount is what posting takes out
    if (consumed) {
        l.setValue("COSTPRICE", cost);
        l.setValue("PRICE", Numeric(0, kScale));
    } else {
        l.setValue("COSTPRICE", chosen ? cost : Numeric(0, kScale));
        l.setValue("PRICE", cost);
    }
}

void TkvBillActionHandler::SplitLine() {
    auto& l = data_.Detail;
    const Numeric price = Num(l.value("PRICE")), cost = Num(l.value("COSTPRICE"));
    const Numeric unit = price.units() > 0 ? price : cost.units() > 0 ? cost : Numeric(0, kScale);
    l.setValue("TOTALMONEY", Round(Mul(Num(l.value("QTY")), unit), recalc_.Rounding().Money));
}

void TkvBillActionHandler::RefreshSplitCosts() {
    Require(TkvBillCommand::EditLines);
    auto& l = data_.Detail;
    for (int row = 0; row < LineCount(); ++row) {
        MoveTo(row);
        if (l.isNull("GOODS_ID") || l.value("GOODS_ID").asInt64() <= 0) continue;
        l.edit();
        ReadSplitCost(false);
        SplitLine();
        l.post();
    }
    RecalcTotals();
    Changed();
}

void TkvBillActionHandler::CheckSplitSides() {
    auto& b = data_.Bill;
    auto& l = data_.Detail;
    b.first();
    if (b.isNull("SRCSTOREHOUSE_ID") || b.value("SRCSTOREHOUSE_ID").asInt64() <= 0)
        throw TkvBillError(QStringLiteral("请选择“拆装前仓库”！"), QStringLiteral("SRCSTOREHOUSE_ID"));
    if (b.isNull("DESTSTOREHOUSE_ID") || b.value("DESTSTOREHOUSE_ID").asInt64() <= 0)
        throw TkvBillError(QStringLiteral("请选择“拆装后仓库”！"), QStringLiteral("DESTSTOREHOUSE_ID"));
    int consumed = 0, produced = 0;
    for (int row = 0; row < LineCount(); ++row) {
        MoveTo(row);
        const bool in = LineInOut() == 1;
        if (l.isNull("GOODS_ID") || l.value("GOODS_ID").asInt64() == 0)
            throw TkvBillError(in ? QStringLiteral("请选择拆装后商品！") : QStringLiteral("请选择拆装前商品！"), QStringLiteral("GOODSINPUT"), row);
        if (!in && LineCostMethod() == 3 && (l.isNull("BATCH_ID") || l.value("BATCH_ID").asInt64() == 0))
            throw TkvBillError(QStringLiteral("手工指定成本算法的拆装前商品请选择出库批次！"), QStringLiteral("BATCH_CODE"), row);
        ++(in ? produced : consumed);
    }
    if (consumed == 0) throw TkvBillError(QStringLiteral("“拆装前”明细不能为空！"), QStringLiteral("GOODSINPUT"));
    if (produced == 0) throw TkvBillError(QStringLiteral("“拆装后”明细不能为空！"), QStringLiteral("GOODSINPUT"));
    for (int row = LineCount() - 1; row >= 0; --row) {
        MoveTo(row);
        if (Num(l.value("QTY")).units() <= 0) throw TkvBillError(QStringLiteral("商品的数量必须大于0,请重新输入！"), QStringLiteral("QTY"), row);
        if (LineInOut() == 1 && Num(l.value("PRICE")).units() <= 0 && !AskWithCancel(QStringLiteral("商品的单价为空或等于0，是否继续？")))
            throw TkvBillError(QString(), QStringLiteral("PRICE"), row);
    }
}

} // namespace kv::client
