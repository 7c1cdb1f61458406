// Which part a bill's form holds, by the options of its declaration.
#include "SettlementGrid.hpp"
#include "SplitGrids.hpp"
#include "StockCheckViews.hpp"
#include "fuBillWithMoney.hpp"

namespace kv::billactions {

// The tests run in order and the first that holds decides: a declaration with both CountedLines
// and MoneyLines gets TkvStockCheckViews, and the other option goes unread. With none of them set
// the result is nullptr, so a caller must expect no part.
std::unique_ptr<TkvBillFormPart> MakeBillFormPart(TfmBillWithGoodsActionForm& form, const kv::client::TkvBillDeclaration& declaration) {
    if (declaration.Options.CountedLines) return std::make_unique<TkvStockCheckViews>(form);
    if (declaration.Options.SplitLines) return std::make_unique<TkvSplitGrids>(form);
    if (!declaration.Options.SettlementAccount.isEmpty()) return std::make_unique<TkvSettlementGrid>(form);
    if (declaration.Options.MoneyLines) return std::make_unique<TkvMoneyLines>(form);
    if (declaration.Options.ExchangeLines) return std::make_unique<TkvExchangeGrids>(form);
    return nullptr;
}

} // namespace kv::billactions
