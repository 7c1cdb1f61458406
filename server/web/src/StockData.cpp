/*
 * Reads the figures behind the stock pages from an account set's database and turns them into
 * display text. TStockData's query methods hand a dataset of the kvWeb schema and its parameters
 * to ReadRows, which leases a connection and passes each row to a lambda. A caller takes the
 * user's scope from ScopeOf first, because Storehouses and Stock put its flags and shop into their
 * own queries.
 */
#include "kv/web/StockData.hpp"

#include "zembra/data/fill.hpp"
#include "zembra/fb/error.hpp"
#include "zembra/fb/transaction.hpp"

#include <cmath>

ZEMBRA_DECLARE_SCHEMAS(kvWebSchemas);

namespace kv::web {

namespace fb = zembra::fb;
namespace data = zembra::data;

namespace {

// Opens a dataset of the schema on a pooled connection of the account set, in a read-only
// transaction, and hands each row to `row`.
template <class RowFn>
void ReadRows(kv::app::TServerDataModule& module, const std::string& profile, const data::SchemaDataset& dataset,
              const data::ParamValues& params, RowFn&& row) {
    // The lease stands outside the try block so that the handler below can still report to it
    // after the transaction and the dataset have been destroyed.
    zembra::data::Lease lease = module.AcquireConnection(profile);
    try {
        fb::Transaction tr(lease.attachment(), fb::TransactionOptions::readOnlySnapshot());
        data::Dataset rows = data::openDataset(lease.attachment(), tr, dataset, params);
        // The transaction ends before the rows are walked, so it is not held open while the
        // callbacks run; the loop relies on the dataset keeping its rows after the commit.
        tr.commit();
        for (rows.first(); !rows.eof(); rows.next()) row(rows);
    } catch (const fb::Error& e) {
        // The lease is told of the database error before it goes out of scope, and the caller
        // still gets the exception.
        lease.noteError(e);
        throw;
    }
}

std::string Text(const data::Dataset& rows, const char* field) { return rows.value(field).asString(); }

} // namespace

// Null counts as zero here, unlike in MoneyText. "12.500" becomes "12.5" and "3.000" becomes "3",
// while "100" has no point and keeps its zeros.
std::string QuantityText(const fb::Value& value) {
    if (value.isNull()) return "0";
    std::string text = value.asString();
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    // A negative zero such as "-0.000" has been cut down to "-0" by now.
    return text == "-0" ? "0" : text;
}

// Null gives an empty text, not "0.00". A Numeric is rescaled without passing through a double;
// other kinds are converted from one.
std::string MoneyText(const fb::Value& value) {
    if (value.isNull()) return {};
    if (value.kind() == fb::ValueKind::Numeric) return value.asNumeric().rescaled(2).toString();
    return fb::Numeric::fromDouble(value.asDouble(), 2).toString();
}

std::string PriceText(const fb::Value& value) {
    std::string text = MoneyText(value);
    if (text.empty() || value.kind() != fb::ValueKind::Numeric || value.asNumeric().scale() <= 2) return text;
    // the price as stored, but at least two decimals: 3.8 -> "3.80", 0.8333 -> "0.8333"
    text = value.asNumeric().toString();
    // For "12.5000" the dot is at 2, so four decimals shrink to three and then two, and the loop
    // stops at "12.50".
    const std::size_t dot = text.find('.');
    while (dot != std::string::npos && text.size() - dot - 1 > 2 && text.back() == '0') text.pop_back();
    return text;
}

// Members are initialized in the order the class declares them, so schemas_ must stay declared
// before schema_, which is taken from it.
TStockData::TStockData(kv::app::TServerDataModule& module)
    : module_(module), schemas_(kvWebSchemas()), schema_(schemas_.of("kvWeb")) {}

UserScope TStockData::ScopeOf(const std::string& profile, std::int64_t userId, std::int64_t shopId) {
    UserScope scope;
    scope.ShopId = shopId;
    // User 0 has no rights row to read: costs are shown and no query runs.
    if (userId == 0) {
        scope.ViewCost = true;
        return scope;
    }
    ReadRows(module_, profile, schema_.dataset("UserScope"), {{"ASHOPID", shopId}, {"AUSERID", userId}},
             [&](const data::Dataset& r) {
                 scope.StorehouseControl = Text(r, "STOREHOUSECONTROL") == "1";
                 scope.ViewCost = Text(r, "VIEWCOST") == "1";
             });
    return scope;
}

std::vector<StorehouseEntry> TStockData::Storehouses(const std::string& profile, std::int64_t userId, const UserScope& scope) {
    std::vector<StorehouseEntry> list;
    ReadRows(module_, profile, schema_.dataset("Storehouses"),
             {{"ACONTROL", scope.StorehouseControl ? 1 : 0}, {"AUSERID", userId}, {"ASHOPID", scope.ShopId}},
             [&](const data::Dataset& r) {
                 list.push_back({r.value("ID_").asInt64(), Text(r, "CODE_"), Text(r, "NAME_")});
             });
    return list;
}

std::vector<GoodsClassEntry> TStockData::GoodsClasses(const std::string& profile) {
    std::vector<GoodsClassEntry> list;
    ReadRows(module_, profile, schema_.dataset("GoodsClasses"), {}, [&](const data::Dataset& r) {
        GoodsClassEntry e{r.value("ID_").asInt64(), std::nullopt, Text(r, "CODE_"), Text(r, "NAME_")};
        // ParentId stays empty for a class without a parent, which is how callers recognize a
        // root.
        if (!r.isNull("PARENTID")) e.ParentId = r.value("PARENTID").asInt64();
        list.push_back(std::move(e));
    });
    return list;
}

std::vector<StockRow> TStockData::Stock(const std::string& profile, std::int64_t userId, const UserScope& scope,
                                        std::int64_t classId, std::int64_t storehouseId) {
    std::vector<StockRow> rows;
    ReadRows(module_, profile, schema_.dataset("Stock"),
             {{"ACLASSID", classId}, {"ASTOREHOUSEID", storehouseId}, {"ACONTROL", scope.StorehouseControl ? 1 : 0},
              {"AUSERID", userId}, {"ASHOPID", scope.ShopId}},
             [&](const data::Dataset& r) {
                 StockRow row{r.value("ID_").asInt64(), Text(r, "CODE_"), Text(r, "NAME_"), Text(r, "SPECIAL"), Text(r, "UNIT"),
                              QuantityText(r.value("QTY")), {}, {}};
                 // Without the right to see costs both cost texts stay empty in the row itself.
                 // With several storehouses, a sum of 100 over a quantity of 8 gives 12.5000,
                 // shown as "12.50"; a zero or null quantity leaves the price empty instead of
                 // dividing.
                 if (scope.ViewCost) {
                     row.CostSum = MoneyText(r.value("COSTSUM"));
                     // one storehouse: its average cost; several: the sum's average
                     if (r.value("STOCKROWS").asInt64() == 1) row.CostPrice = PriceText(r.value("COSTPRICE"));
                     else if (!r.isNull("QTY") && r.value("QTY").asDouble() != 0 && !r.isNull("COSTSUM"))
                         row.CostPrice = PriceText(fb::Value(fb::Numeric::fromDouble(r.value("COSTSUM").asDouble() / r.value("QTY").asDouble(), 4)));
                 }
                 rows.push_back(std::move(row));
             });
    return rows;
}

} // namespace kv::web
