// A cash sale as the till hands it to SaveRetailBill: the header, a row per line and the till's
// payment written into the empty tables NewRetailBill gives (Bill, BillDetail, BillPayment,
// RETAILPAYMENT), and their deltas. Tests and benchmarks share it.
#pragma once

#include "BillDraft.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/fb/types.hpp"
#include "zembra/remoting/values.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kv::testsupport {

// A line of a till sale: its goods (its own base goods at rate 1), quantity and price, sold out of
// the sale's storehouse.
struct TkvTillLine {
    std::int64_t goods = 0;
    double qty = 1;
    double price = 0;
};

// A till sale: the bill's id, code and number, its date, shop, storehouse, partner and terminal, the
// cashier (0: none named) and its lines. The allowance `giveup` is taken off the total, the rest is
// paid in cash; `paymentRow` writes the cash also as a row of BillPayment (type 1). With a discount
// rate the header and the lines carry it (the discounted price is the price).
struct TkvTillSale {
    std::int64_t bill = 0;
    std::string code;
    std::int64_t billNo = 1;
    zembra::fb::Timestamp date;
    std::int64_t shop = 0;
    std::int64_t store = 0;
    std::int64_t partner = 0;
    std::int64_t pos = 0;
    std::int64_t operatorId = 0;
    std::vector<TkvTillLine> lines;
    double giveup = 0;
    bool paymentRow = false;
    std::optional<double> discRate = std::nullopt;
};

// The deltas of `sale` written into `tables` (NewRetailBill's empty tables); every row id but the
// bill's is taken from `newId`.
inline zembra::remoting::Binary TillSaleDeltas(std::vector<zembra::data::Dataset> tables, const TkvTillSale& sale,
                                               const std::function<std::int64_t()>& newId) {
    constexpr std::int64_t kTillBillType = 1670;
    double total = 0;
    for (const auto& l : sale.lines) total += l.qty * l.price;
    const double paid = total - sale.giveup;
    auto& head = tables.at(0);
    head.append();
    head.setValue("ID_", sale.bill);
    head.setValue("CODE_", sale.code);
    head.setValue("BILLNO", sale.billNo);
    head.setValue("BILLDATE", sale.date);
    head.setValue("BILLTYPE_ID", kTillBillType);
    head.setValue("SRCSHOP_ID", sale.shop);
    head.setValue("DESTSTOREHOUSE_ID", sale.store);
    head.setValue("PARTNER_ID", sale.partner);
    if (sale.operatorId > 0) head.setValue("OPERATOR_ID", sale.operatorId);
    head.setValue("BILLSTATUS", std::int64_t(0));
    head.setValue("POSID", sale.pos);
    if (sale.discRate) head.setValue("DISCRATE", *sale.discRate);
    head.setValue("TOTALMONEY", paid);
    head.setValue("GIVEUPMONEY", sale.giveup);
    head.setValue("LEFTMONEY", 0.0);
    head.post();
    auto& detail = tables.at(1);
    for (const auto& l : sale.lines) {
        AppendLineRow(detail, newId(), sale.bill, kTillBillType, l.goods);
        detail.setValue("QTY", l.qty);
        detail.setValue("PRICE", l.price);
        if (sale.discRate) detail.setValue("DISCRATE", *sale.discRate);
        detail.setValue("DISCPRICE", l.price);
        detail.setValue("TOTALMONEY", l.qty * l.price);
        detail.setValue("INOUT", std::int64_t(-1));
        detail.setValue("DESTSTOREHOUSE_ID", sale.store);
        detail.post();
    }
    if (sale.paymentRow) {
        auto& pay = tables.at(2);
        pay.append();
        pay.setValue("ID_", newId());
        pay.setValue("BILL_ID", sale.bill);
        pay.setValue("PAYMENTTYPE_ID", std::int64_t(1));
        pay.setValue("MONEY", paid);
        pay.post();
    }
    auto& retail = tables.at(3);
    retail.append();
    retail.setValue("ID_", newId());
    retail.setValue("BILL_ID", sale.bill);
    retail.setValue("TOTALMONEY", total);
    retail.setValue("ACTUALRECEIVE", paid);
    retail.setValue("RECEIVED", paid);
    retail.setValue("CASHRECEIVED", paid);
    retail.setValue("CHANGE", 0.0);
    retail.setValue("GIVEUPMONEY", sale.giveup);
    retail.post();
    std::vector<zembra::data::Delta> deltas;
    for (std::size_t at = 0; at < 4; ++at)
        if (at != 2 || sale.paymentRow) deltas.push_back(zembra::data::makeDelta(tables[at]));
    return zembra::data::writeDeltas(deltas);
}

} // namespace kv::testsupport
