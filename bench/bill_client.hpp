#pragma once

// A sale as the bill screen makes it, through the generated proxies only: NewBill gives the empty
// tables, the header and lines are added, ids of the lines come from the system service, and the
// deltas are saved with numbering; then it may be posted.

#include "kvLibrary.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/fb/types.hpp"
#include "zembra/remoting/values.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zembra::bench {

// The demo account set's clerk, storehouse, customer and the goods the benchmarks sell.
inline constexpr std::int64_t kDemoClerk = 10101;
inline constexpr std::int64_t kDemoStore = 10301;
inline constexpr std::int64_t kDemoCustomer = 10502;
inline const std::int64_t kDemoGoods[] = {30010, 30020, 30030};

struct SaleLine {
    std::int64_t goods;
    double qty;
    double price;
};

// A new sale's id and the deltas that save it.
struct PreparedSale {
    std::int64_t id = 0;
    remoting::Binary deltas;
};

// NewBill, then the header dated now and the lines (their ids from `nextId`) as the deltas to save.
inline PreparedSale PrepareSale(::kvLibrary::TkvBillService_Proxy& bills, const std::vector<SaleLine>& lines,
                                const std::function<std::int64_t()>& nextId) {
    std::optional<::kvLibrary::BillInfo> info;
    auto tables = data::readDatasets(bills.NewBill("Sale", info, std::nullopt));
    if (!info || tables.size() < 2) throw std::runtime_error("NewBill gave no bill");
    const std::int64_t id = info->BillId;
    auto& bill = tables.at(0);
    auto& detail = tables.at(1);
    double total = 0;
    for (const auto& l : lines) total += l.qty * l.price;
    const auto now = std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
    bill.append();
    bill.setValue("ID_", id);
    bill.setValue("CODE_", std::string());
    bill.setValue("BILLDATE", fb::Timestamp::fromSysTime(now));
    bill.setValue("BILLTYPE_ID", info->BillTypeId);
    bill.setValue("SRCSHOP_ID", std::int64_t(2));
    bill.setValue("DESTSTOREHOUSE_ID", kDemoStore);
    bill.setValue("PARTNER_ID", kDemoCustomer);
    bill.setValue("OPERATOR_ID", kDemoClerk);
    bill.setValue("BILLSTATUS", std::int64_t(0));
    bill.setValue("TOTALMONEY", total);
    bill.setValue("GIVEUPMONEY", 0.0);
    bill.post();
    for (const auto& l : lines) {
        detail.append();
        detail.setValue("ID_", nextId());
        detail.setValue("BILL_ID", id);
        detail.setValue("BILLTYPE_ID", info->BillTypeId);
        detail.setValue("GOODS_ID", l.goods);
        detail.setValue("BASEGOODSID", l.goods);
        detail.setValue("GOODSRATE", 1.0);
        detail.setValue("QTY", l.qty);
        detail.setValue("PRICE", l.price);
        detail.setValue("DISCPRICE", l.price);
        detail.setValue("TOTALMONEY", l.qty * l.price);
        detail.setValue("INOUT", std::int64_t(-1));
        detail.setValue("DESTSTOREHOUSE_ID", kDemoStore);
        detail.setValue("COSTECC", std::int64_t(2));
        detail.post();
    }
    const std::vector<data::Delta> deltas{data::makeDelta(bill), data::makeDelta(detail)};
    return {id, data::writeDeltas(deltas)};
}

// Saves a new sale dated now with the lines (numbered, as the screen's save does); returns its id.
inline std::int64_t SaveSale(::kvLibrary::TkvBillService_Proxy& bills, ::kvLibrary::TkvSystemService_Proxy& system,
                             const std::vector<SaleLine>& lines, std::string* code = nullptr) {
    const PreparedSale sale = PrepareSale(bills, lines, [&] { return system.GetId(); });
    const std::string got = bills.SaveBillData(sale.id, sale.deltas, true);
    if (code) *code = got;
    return sale.id;
}

// Posts a saved bill as the bill screen does (credit limits answered "go on").
inline void PostSale(::kvLibrary::TkvBillService_Proxy& bills, std::int64_t billId) {
    ::kvLibrary::BillPostInfo info;
    info.BillId = billId;
    info.IgnorOverCredit = true;
    bills.PostBill(info);
}

} // namespace zembra::bench
