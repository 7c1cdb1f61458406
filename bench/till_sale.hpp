#pragma once

// What the till benchmarks share: goods of plentiful stock at a retail price of 5 in the demo set's
// shop, and a cash sale of one of each as the till hands it to SaveRetailBill.

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"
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

struct TillSale {
    std::int64_t bill = 0;
    std::string code;
    std::int64_t operatorId = 0;  // 0: none named
    double giveup = 0;            // the allowance taken off the total
    bool paymentRow = false;      // the cash also as a row of BillPayment (type 1)
};

// The deltas of a cash sale of one of each goods at 5, written into `tables` (NewRetailBill's empty
// Bill, BillDetail, BillPayment and RETAILPAYMENT); row ids are taken from `next`.
inline remoting::Binary tillSaleDeltas(std::vector<data::Dataset> tables, const std::vector<std::int64_t>& goods, const TillSale& sale,
                                       std::int64_t& next) {
    const double total = 5.0 * static_cast<double>(goods.size()), paid = total - sale.giveup;
    auto& head = tables.at(0);
    head.append();
    head.setValue("ID_", sale.bill);
    head.setValue("CODE_", sale.code);
    head.setValue("BILLNO", std::int64_t(1));
    head.setValue("BILLDATE", fb::Timestamp(fb::Date::fromYmd(2026, 12, 1), fb::Time()));
    head.setValue("BILLTYPE_ID", std::int64_t(1670));
    head.setValue("SRCSHOP_ID", std::int64_t(2));
    head.setValue("DESTSTOREHOUSE_ID", kTillStore);
    head.setValue("PARTNER_ID", std::int64_t(10511));
    if (sale.operatorId > 0) head.setValue("OPERATOR_ID", sale.operatorId);
    head.setValue("BILLSTATUS", std::int64_t(0));
    head.setValue("POSID", kTillPos);
    head.setValue("TOTALMONEY", paid);
    head.setValue("GIVEUPMONEY", sale.giveup);
    head.post();
    auto& lines = tables.at(1);
    for (const std::int64_t g : goods) {
        lines.append();
        lines.setValue("ID_", next++);
        lines.setValue("BILL_ID", sale.bill);
        lines.setValue("BILLTYPE_ID", std::int64_t(1670));
        lines.setValue("GOODS_ID", g);
        lines.setValue("BASEGOODSID", g);
        lines.setValue("GOODSRATE", 1.0);
        lines.setValue("QTY", 1.0);
        lines.setValue("PRICE", 5.0);
        lines.setValue("DISCPRICE", 5.0);
        lines.setValue("TOTALMONEY", 5.0);
        lines.setValue("INOUT", std::int64_t(-1));
        lines.setValue("DESTSTOREHOUSE_ID", kTillStore);
        lines.post();
    }
    if (sale.paymentRow) {
        auto& pay = tables.at(2);
        pay.append();
        pay.setValue("ID_", next++);
        pay.setValue("BILL_ID", sale.bill);
        pay.setValue("PAYMENTTYPE_ID", std::int64_t(1));
        pay.setValue("MONEY", paid);
        pay.post();
    }
    auto& retail = tables.at(3);
    retail.append();
    retail.setValue("ID_", next++);
    retail.setValue("BILL_ID", sale.bill);
    retail.setValue("TOTALMONEY", total);
    retail.setValue("ACTUALRECEIVE", paid);
    retail.setValue("RECEIVED", paid);
    retail.setValue("CASHRECEIVED", paid);
    retail.setValue("GIVEUPMONEY", sale.giveup);
    retail.post();
    std::vector<data::Delta> out;
    for (std::size_t i = 0; i < 4; ++i)
        if (i != 2 || sale.paymentRow) out.push_back(data::makeDelta(tables[i]));
    return data::writeDeltas(out);
}

} // namespace zembra::bench
