#pragma once

// What the till benchmarks share: goods of plentiful stock at a retail price of 5 in the demo set's
// shop, and a cash sale of one of each as the till hands it to SaveRetailBill.

#include "kv/testsupport/TillSale.hpp"

#include "zembra/fb/attachment.hpp"
#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"

#include <string>
#include <vector>

namespace zembra::bench {

// The demo set's shop storehouse and terminal the till sells from.
constexpr std::int64_t kTillStore = 10302, kTillPos = 10951;

// `count` goods with ids from `firstId`, coded `codePrefix` + id, at a retail price of 5 in the shop
// and `stock` of each in its storehouse through one posted purchase; row ids are taken from `next`.
inline std::vector<std::int64_t> addTillGoods(fb::Attachment& att, std::int64_t firstId, int count, const std::string& codePrefix,
                                              std::int64_t stock, std::int64_t& next) {
    std::vector<std::int64_t> goods;
    fb::Transaction tr(att);
    for (int i = 0; i < count; ++i) {
        goods.push_back(firstId + i);
        const std::string id = std::to_string(goods.back());
        att.executeImmediate(tr, "INSERT INTO GOODS (ID_, NAME_, CODE_, BASEGOODSID, RATE, COSTECC, UNIT) VALUES (" + id + ", '商品" + id +
                                     "', '" + codePrefix + id + "', " + id + ", 1, 2, '个')");
        att.executeImmediate(tr, "INSERT INTO GOODSPRICES (ID_, GOODSID, PRICEID, PRICE, SHOPID) VALUES (" + std::to_string(next++) + ", " +
                                     id + ", 5, 5, 2)");
    }
    const std::int64_t purchase = next++;
    att.executeImmediate(tr, "INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, DESTSTOREHOUSE_ID, PARTNER_ID, BILLSTATUS, "
                             "TOTALMONEY, GIVEUPMONEY, BILLMAKER_ID) VALUES (" + std::to_string(purchase) + ", '" + codePrefix + "P" +
                                 std::to_string(purchase) + "', '2026-11-01', 41, 2, " + std::to_string(kTillStore) + ", 10501, 0, " +
                                 std::to_string(stock * 2 * count) + ", 0, 10101)");
    for (const std::int64_t g : goods)
        att.executeImmediate(tr, "INSERT INTO BILLDETAIL (ID_, BILL_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, PRICE, TOTALMONEY, INOUT, "
                                 "DESTSTOREHOUSE_ID) VALUES (" + std::to_string(next++) + ", " + std::to_string(purchase) + ", " +
                                     std::to_string(g) + ", " + std::to_string(g) + ", 1, " + std::to_string(stock) + ", 2, " +
                                     std::to_string(stock * 2) + ", 1, " + std::to_string(kTillStore) + ")");
    fb::executeProcedure(att, tr, "P_AUDITBILL_EX", {fb::Value(purchase), fb::Value(0), fb::Value(""), fb::Value(10101), fb::Value(1)});
    tr.commit();
    return goods;
}

// A cash sale of one of each goods at 5 from the demo set's shop terminal, for
// kv::testsupport::TillSaleDeltas.
inline kv::testsupport::TkvTillSale tillSale(std::int64_t bill, const std::string& code, const std::vector<std::int64_t>& goods) {
    kv::testsupport::TkvTillSale sale;
    sale.bill = bill;
    sale.code = code;
    sale.date = fb::Timestamp(fb::Date::fromYmd(2026, 12, 1), fb::Time());
    sale.shop = 2;
    sale.store = kTillStore;
    sale.partner = 10511;
    sale.pos = kTillPos;
    for (const std::int64_t g : goods) sale.lines.push_back({.goods = g, .qty = 1, .price = 5});
    return sale;
}

} // namespace zembra::bench
