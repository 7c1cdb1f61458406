// Where a sale line's price or discount may come from, and the clerk's choice among them: the
// promotion ("促销价" / "促销折扣"), what this partner was last given ("往来跟踪价" / "往来跟踪折扣")
// and the preset price or discount lists the user may use, each with its priority (the shop's
// PromotionPricePriority, TracePricePriority and PrePricePriority, 1 first). The engine takes a new
// line's price and discount from the first source in priority that has one; the bill form's price
// and discount pickers list the sources with the line's current one ticked and apply the one chosen.
#pragma once

#include "kv/client/BillHandler.hpp"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kv::client {

// The priorities of the three sources of a sale price or discount.
struct TkvSalePriorities {
    int Promotion = 1;
    int Tracked = 2;
    int Preset = 3;
    // From the shop's configuration (the defaults while no framework runs).
    static TkvSalePriorities FromClientConfig();
    // Writes them into the client configuration (SaveDBConfig stores them).
    void ToClientConfig() const;
};

enum class TkvSaleSourceKind { Price, Discount };

// One row of a picker: a source and its value (a price with no source value is empty; a discount
// without one reads 100, no discount).
struct TkvSaleSource {
    bool Checked = false;
    QString Name;
    std::optional<Numeric> Value;
    int Priority = 0;
    std::int64_t ListId = 0;   // the preset list's id; 0 for the promotion and the tracked row
    bool IsPromotion = false;
};

// A preset list's value for the goods (GetPrePrices / GetPreDiscs).
struct TkvPresetValue {
    QString Name;
    Numeric Value;
    std::int64_t ListId = 0;
};

// The rows of a picker in priority order: the promotion row, the tracked row, then each preset list
// (a preset price list named like a row already there takes that row's place; preset discount lists
// are always rows of their own). The line's current source is ticked: the preset list it took when
// the preset priority is the selected one, else the first row of the selected priority.
std::vector<TkvSaleSource> SaleSourceRows(TkvSaleSourceKind kind, const TkvGoodsSaleInfo& info,
                                          const std::vector<TkvPresetValue>& presets, const TkvSalePriorities& priorities);

// Ticking a row unticks every row of another name (names compared without case).
void TickSaleSource(std::vector<TkvSaleSource>& rows, int row);

// What a picker shows for one line.
struct TkvSaleSourceList {
    TkvSaleSourceKind Kind = TkvSaleSourceKind::Price;
    std::int64_t GoodsId = 0;
    std::int64_t PartnerId = 0;
    QString GoodsName;
    std::vector<TkvSaleSource> Rows;
    std::int64_t DefaultPresetId = 0;  // the partner's default preset list (0: none)
    bool HasTracked = false;           // the partner has bought the goods (a tracked value)
};

// The sources of a line's price or discount: the goods' information for the bill's partner,
// storehouse, date and the line's quantity (GetGoodsInfoList), and the preset lists of the goods.
TkvSaleSourceList LoadSaleSources(TkvBillActionHandler& bill, int row, TkvSaleSourceKind kind);

// Writes the chosen source's value into the line (with `everyLineOfGoods`, the shop's
// "CanMultiInfo", into every line of the same goods, from the first) with the line's promotion flag
// (ISPROMOTIONPRICE / ISPROMOTIONDISCOUNT), and remembers the source for the goods. A value the
// line refuses (a discount below the user's right) raises the line's error; that line keeps its
// value and flag, lines before it keep the new value.
void ApplySaleSource(TkvBillActionHandler& bill, int row, TkvSaleSourceKind kind, const TkvSaleSource& source, bool everyLineOfGoods);

} // namespace kv::client
