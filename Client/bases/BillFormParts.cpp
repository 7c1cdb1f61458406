// Which part a bill's form holds, by the options of its declaration.
#include "StockCheckViews.hpp"

namespace kv::billactions {

std::unique_ptr<TkvBillFormPart> MakeBillFormPart(TfmBillWithGoodsActionForm& form, const kv::client::TkvBillDeclaration& declaration) {
    if (declaration.Options.CountedLines) return std::make_unique<TkvStockCheckViews>(form);
    return nullptr;
}

} // namespace kv::billactions
