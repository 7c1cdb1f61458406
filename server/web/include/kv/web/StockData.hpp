// What the web stock page reads from an account set, each read on a connection of the account
// set's pool, through the statements of the schema "kvWeb" (server/web/schemas/kvWeb.xml).
#pragma once

#include "kv/app/ServerDataModule.hpp"

#include "zembra/data/schema.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::web {

struct StorehouseEntry {
    std::int64_t Id = 0;
    std::string Code, Name;
};

struct GoodsClassEntry {
    std::int64_t Id = 0;
    std::optional<std::int64_t> ParentId;
    std::string Code, Name;
};

// One goods of the stock grid, quantities in its base unit, as display texts.
struct StockRow {
    std::int64_t GoodsId = 0;
    std::string Code, Name, Special, Unit;
    std::string Qty;        // "12", "2.5"
    std::string CostPrice;  // "3.80"; empty when unknown
    std::string CostSum;    // "45.60"
};

// What a user may see: the storehouses of his shop and of the shops his PERMIT_SHOP rows grant,
// under his shop's storehouse-rights switch, and the cost columns.
struct UserScope {
    std::int64_t ShopId = 2;
    bool StorehouseControl = false;
    bool ViewCost = false;
};

class TStockData {
public:
    explicit TStockData(kv::app::TServerDataModule& module);

    // The administrator (user 0) is never restricted and always sees costs.
    UserScope ScopeOf(const std::string& profile, std::int64_t userId, std::int64_t shopId);
    std::vector<StorehouseEntry> Storehouses(const std::string& profile, std::int64_t userId, const UserScope& scope);
    std::vector<GoodsClassEntry> GoodsClasses(const std::string& profile);
    // The goods of the class and its sub-classes with stock in the storehouse; storehouse 0: the sum
    // over every storehouse the user may see.
    std::vector<StockRow> Stock(const std::string& profile, std::int64_t userId, const UserScope& scope,
                                std::int64_t classId, std::int64_t storehouseId);

private:
    kv::app::TServerDataModule& module_;
    zembra::data::SchemaSet schemas_;
    const zembra::data::Schema& schema_;
};

// A quantity without trailing zeros ("12", "2.5", "-3"); money with two decimals; a price with
// two to four ("3.80", "0.8333").
std::string QuantityText(const zembra::fb::Value& value);
std::string MoneyText(const zembra::fb::Value& value);
std::string PriceText(const zembra::fb::Value& value);

} // namespace kv::web
