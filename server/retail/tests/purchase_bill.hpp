// A purchase of one goods line as the bill screen saves it, and a till sale of one as the till saves
// it, for the tests that act on the bills of a shop over TCP.
#pragma once

#include "server_fixture.hpp"

#include "kv/testsupport/TillSale.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"

#include <functional>
#include <string>

namespace kvtest {

struct Purchase {
    std::int64_t shop = 0;  // 0: saved without a shop
    std::int64_t store = 0;
    std::int64_t partner = 0;
    std::int64_t goods = 0;
    double qty = 10;
    std::int64_t lineStore = 0;  // the line's own storehouse (0: the header's)
};

// Saves the purchase through `bill` (at 5 a piece) and answers its id; `scalar` reads one value by
// plain SQL.
inline std::int64_t SavePurchase(::kvLibrary::TkvBillService_Proxy& bill, const std::function<std::string(const std::string&)>& scalar,
                                 const Purchase& p) {
    std::optional<::kvLibrary::BillInfo> info;
    auto tables = data::readDatasets(bill.NewBill("Purchase", info, std::nullopt));
    const std::int64_t id = info->BillId;
    auto& head = tables.at(0);
    auto& detail = tables.at(1);
    head.append();
    head.setValue("ID_", id);
    head.setValue("BILLDATE", fb::Timestamp::parse(scalar("SELECT CURRENT_TIMESTAMP FROM RDB$DATABASE")));
    head.setValue("BILLTYPE_ID", info->BillTypeId);
    if (p.shop != 0) head.setValue("SRCSHOP_ID", p.shop);
    head.setValue("DESTSTOREHOUSE_ID", p.store);
    head.setValue("PARTNER_ID", p.partner);
    head.setValue("BILLSTATUS", std::int64_t(0));
    head.setValue("TOTALMONEY", p.qty * 5);
    head.setValue("GIVEUPMONEY", 0.0);
    head.post();
    detail.append();
    detail.setValue("ID_", std::stoll(scalar("SELECT GEN_ID(GEN_KESTREL_ID, 1) FROM RDB$DATABASE")));
    detail.setValue("BILL_ID", id);
    detail.setValue("BILLTYPE_ID", info->BillTypeId);
    detail.setValue("GOODS_ID", p.goods);
    detail.setValue("BASEGOODSID", p.goods);
    detail.setValue("GOODSRATE", 1.0);
    detail.setValue("QTY", p.qty);
    detail.setValue("PRICE", 5.0);
    detail.setValue("DISCPRICE", 5.0);
    detail.setValue("TOTALMONEY", p.qty * 5);
    detail.setValue("INOUT", std::int64_t(1));
    detail.setValue("DESTSTOREHOUSE_ID", p.lineStore ? p.lineStore : p.store);
    detail.post();
    const std::vector<data::Delta> deltas{data::makeDelta(head), data::makeDelta(detail)};
    bill.SaveBillData(id, data::writeDeltas(deltas), true);
    return id;
}

struct TillSale {
    std::int64_t shop = 0;
    std::int64_t store = 0;
    std::int64_t partner = 0;
    std::int64_t goods = 0;
    std::int64_t pos = 0;
    bool post = false;
};

// Saves the till sale (3 at 2 a piece, paid in cash) through `retail`, numbered by `numbering` (the
// terminal's next code), and answers its id; `scalar` reads one value by plain SQL.
inline std::int64_t SaveTillSale(::kvLibrary::TkvRetailService_Proxy& retail, ::kvLibrary::TkvRetailService_Proxy& numbering,
                                 const std::function<std::string(const std::string&)>& scalar, const TillSale& t) {
    const auto newId = [&] { return std::stoll(scalar("SELECT GEN_ID(GEN_KESTREL_ID, 1) FROM RDB$DATABASE")); };
    std::int64_t unused = 0;
    auto tables = data::readDatasets(retail.NewRetailBill(unused, std::nullopt));
    const std::int64_t id = newId();
    const std::string code = numbering.GetRetailBillCode("", t.pos, false);
    const kv::testsupport::TkvTillSale sale{.bill = id,
                                            .code = code,
                                            .billNo = std::stoll(code.substr(code.size() - 4)),
                                            .date = fb::Timestamp::parse(scalar("SELECT CURRENT_TIMESTAMP FROM RDB$DATABASE")),
                                            .shop = t.shop,
                                            .store = t.store,
                                            .partner = t.partner,
                                            .pos = t.pos,
                                            .lines = {{.goods = t.goods, .qty = 3, .price = 2}},
                                            .discRate = 100.0};
    retail.SaveRetailBill(id, kv::testsupport::TillSaleDeltas(std::move(tables), sale, newId), t.post, code, 0);
    return id;
}

} // namespace kvtest
