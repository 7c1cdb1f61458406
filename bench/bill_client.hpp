#pragma once

// A sale as the bill screen makes it, through the generated proxies only: NewBill gives the empty
// tables, the header and lines are added, ids of the lines come from the system service, and the
// deltas are saved with numbering; then it may be posted.

#include "kv/testsupport/BillDraft.hpp"

#include "kvLibrary.hpp"

#include "zembra/fb/types.hpp"
#include "zembra/remoting/values.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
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
    kv::testsupport::TkvBillDraft draft(bills, "Sale");
    double total = 0;
    for (const auto& l : lines) total += l.qty * l.price;
    const auto now = std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
    draft.Head({.date = fb::Timestamp::fromSysTime(now), .shop = 2, .store = kDemoStore, .partner = kDemoCustomer,
                .operatorId = kDemoClerk, .total = total})
        .setValue("CODE_", std::string());
    for (const auto& l : lines) draft.AddLine(nextId(), {.goods = l.goods, .qty = l.qty, .price = l.price, .inout = -1, .store = kDemoStore});
    return {draft.Id(), draft.Deltas()};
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
