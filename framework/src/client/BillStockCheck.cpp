// A stock take on the bill engine (option CountedLines): each line holds what was counted (QTY)
// against the book stock (QTY2) and cost (COSTPRICE) of its goods in its storehouse at the cut-off
// date, read from the goods' stock movements up to that day; the difference QTY3 = QTY − QTY2 is
// worth TOTALMONEY = QTY3 × COSTPRICE, and posting turns it into a gain or a loss of stock.
#include "kv/client/BillHandler.hpp"

#include <set>

namespace kv::client {

namespace data = zembra::data;
namespace rm = zembra::remoting;
using namespace billmath;

rm::DateTime TkvBillActionHandler::StockCheckDate() {
    data_.Bill.first();
    if (data_.Bill.empty() || data_.Bill.fieldIndex("HOPEDATE") < 0 || data_.Bill.isNull("HOPEDATE")) return BillDate();
    const std::chrono::year_month_day ymd(data_.Bill.value("HOPEDATE").asTimestamp().date().sysDays());
    return rm::DateTime::fromCivil(int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
}

void TkvBillActionHandler::ReadBookStock() {
    auto& l = data_.Detail;
    const std::int64_t goods = l.isNull("GOODS_ID") ? 0 : l.value("GOODS_ID").asInt64();
    const std::int64_t store = LineStorehouse();
    const std::int64_t batch = l.isNull("BATCH_ID") ? 0 : l.value("BATCH_ID").asInt64();
    std::optional<::kvLibrary::goodsStockInfo> info;
    if (goods > 0 && store > 0) info = svc_.BaseInfo->GetGoodsStockInfo(goods, store, StockCheckDate(), batch);
    // as the uncounted stock and a merge give it: a gain comes in at it, a loss leaves at the stock's own
    l.setValue("COSTPRICE", StockCost(info));
    l.setValue("QTY2", info ? Round(Num(info->Qty), recalc_.Rounding().Qty) : Numeric(0, kScale));
    l.setValue("HELPQTY2", info ? Round(Num(info->HelpQty), recalc_.Rounding().Qty) : Numeric(0, kScale));
}

void TkvBillActionHandler::CountLine() {
    auto& l = data_.Detail;
    const Numeric diff = Num(l.value("QTY")) - Num(l.value("QTY2"));
    l.setValue("QTY3", diff);
    l.setValue("HELPQTY3", Num(l.value("HELPQTY")) - Num(l.value("HELPQTY2")));
    l.setValue("INOUT", std::int64_t(0));
    // the line's price is its cost: a printed line reads as a priced one
    l.setValue("PRICE", Num(l.value("COSTPRICE")));
    l.setValue("TOTALMONEY", Round(Mul(diff, Num(l.value("COSTPRICE"))), recalc_.Rounding().Money));
}

QStringList TkvBillActionHandler::RefreshBookStock() {
    Require(TkvBillCommand::EditLines);
    QStringList skipped;
    auto& l = data_.Detail;
    for (int row = 0; row < LineCount(); ++row) {
        MoveTo(row);
        if (l.isNull("GOODS_ID") || l.value("GOODS_ID").asInt64() <= 0) continue;
        if (l.isNull("DESTSTOREHOUSE_ID") || l.value("DESTSTOREHOUSE_ID").asInt64() < 1) {
            const auto* g = goods_.Find(l.value("GOODS_ID").asInt64());
            skipped << (g ? QString::fromStdString(g->name) : QString::number(l.value("GOODS_ID").asInt64()));
            continue;
        }
        l.edit();
        ReadBookStock();
        CountLine();
        l.post();
    }
    RecalcTotals();
    Changed();
    return skipped;
}

void TkvBillActionHandler::AddUncountedLines(const std::vector<BookStock>& rows) {
    Require(TkvBillCommand::EditLines);
    if (rows.empty()) return;
    std::vector<std::int64_t> ids;
    for (const auto& r : rows) ids.push_back(r.GoodsId);
    KnowGoods(ids);
    std::vector<::kvLibrary::GoodsInfo> lines;
    for (const auto& r : rows)
        if (const auto* g = goods_.Find(r.GoodsId)) lines.push_back(*g);
    bookGiven_ = true;
    int first = -1;
    try {
        first = FillLines(lines, -1, Numeric(0, kScale), nullptr);
    } catch (...) {
        bookGiven_ = false;
        throw;
    }
    bookGiven_ = false;
    if (first < 0) return;
    auto& l = data_.Detail;
    std::size_t i = 0;
    for (const auto& r : rows) {
        if (!goods_.Find(r.GoodsId)) continue;
        MoveTo(first + static_cast<int>(i++));
        l.edit();
        l.setValue("DESTSTOREHOUSE_ID", r.StorehouseId);
        l.setValue("COSTPRICE", r.CostPrice.rescaled(kScale));
        l.setValue("QTY2", r.Qty.rescaled(kScale));
        l.setValue("HELPQTY2", r.HelpQty.rescaled(kScale));
        l.setValue("QTY", Numeric(0, kScale));
        l.setValue("HELPQTY", Numeric(0, kScale));
        CountLine();
        l.post();
    }
    RecalcTotals();
    Changed();
}

void TkvBillActionHandler::KnowGoods(const std::vector<std::int64_t>& goodsIds) {
    std::string list;
    std::set<std::int64_t> asked;
    for (const auto id : goodsIds)
        if (id > 0 && !goods_.Find(id) && asked.insert(id).second) list += (list.empty() ? "~" : ";~") + std::to_string(id) + "~";
    if (list.empty()) return;
    // the goods as they are, in their own units: no prices, no stock
    const auto goods = svc_.BaseInfo->GetGoodsInfoList(list, 0, -1, BillDate(), StockCheckDate(), user_.ShopId, 0, false, false, false,
                                                       false, false, decl_.Options.NeedMultiInfo, 0.0, false);
    if (goods)
        for (const auto& g : *goods) goods_.Add(g);
}

} // namespace kv::client
