// A purchase of one goods line as the bill screen saves it, and a till sale of one as the till saves
// it, for the tests that act on the bills of a shop over TCP.
#pragma once

#include "server_fixture.hpp"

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
    auto& bill = tables.at(0);
    auto& detail = tables.at(1);
    auto& retailPayment = tables.at(3);
    bill.append();
    bill.setValue("ID_", id);
    bill.setValue("CODE_", code);
    bill.setValue("BILLNO", std::int64_t(std::stoll(code.substr(code.size() - 4))));
    bill.setValue("BILLDATE", fb::Timestamp::parse(scalar("SELECT CURRENT_TIMESTAMP FROM RDB$DATABASE")));
    bill.setValue("BILLTYPE_ID", std::int64_t(1670));
    bill.setValue("SRCSHOP_ID", t.shop);
    bill.setValue("DESTSTOREHOUSE_ID", t.store);
    bill.setValue("PARTNER_ID", t.partner);
    bill.setValue("BILLSTATUS", std::int64_t(0));
    bill.setValue("POSID", t.pos);
    bill.setValue("DISCRATE", 100.0);
    bill.setValue("TOTALMONEY", 6.0);
    bill.setValue("GIVEUPMONEY", 0.0);
    bill.setValue("LEFTMONEY", 0.0);
    bill.post();
    detail.append();
    detail.setValue("ID_", newId());
    detail.setValue("BILL_ID", id);
    detail.setValue("BILLTYPE_ID", std::int64_t(1670));
    detail.setValue("GOODS_ID", t.goods);
    detail.setValue("BASEGOODSID", t.goods);
    detail.setValue("GOODSRATE", 1.0);
    detail.setValue("QTY", 3.0);
    detail.setValue("PRICE", 2.0);
    detail.setValue("DISCRATE", 100.0);
    detail.setValue("DISCPRICE", 2.0);
    detail.setValue("TOTALMONEY", 6.0);
    detail.setValue("INOUT", std::int64_t(-1));
    detail.setValue("DESTSTOREHOUSE_ID", t.store);
    detail.post();
    retailPayment.append();
    retailPayment.setValue("ID_", newId());
    retailPayment.setValue("BILL_ID", id);
    retailPayment.setValue("TOTALMONEY", 6.0);
    retailPayment.setValue("ACTUALRECEIVE", 6.0);
    retailPayment.setValue("RECEIVED", 6.0);
    retailPayment.setValue("CASHRECEIVED", 6.0);
    retailPayment.setValue("CHANGE", 0.0);
    retailPayment.post();
    std::vector<data::Delta> deltas;
    for (auto* d : {&bill, &detail, &retailPayment}) deltas.push_back(data::makeDelta(*d));
    retail.SaveRetailBill(id, data::writeDeltas(deltas), t.post, code, 0);
    return id;
}

} // namespace kvtest
