// Which part a bill's form holds, by the options of its declaration.
#include "SplitGrids.hpp"
#include "StockCheckViews.hpp"

namespace kv::billactions {

std::unique_ptr<TkvBillFormPart> MakeBillFormPart(TfmBillWithGoodsActionForm& form, const kv::client::TkvBillDeclaration& declaration) {
    if (declaration.Options.CountedLines) return std::make_unique<TkvStockCheckViews>(form);
    if (declaration.Options.SplitLines) return std::make_unique<TkvSplitGrids>(form);
    return nullptr;
}

} // namespace kv::billactions
