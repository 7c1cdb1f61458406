// Posting a 20-line sale with P_AUDITBILL_EX (stock, cost, vouchers and the customer's balance, in
// its own committed transaction), against the baseline of the raw stock updates such a posting
// needs at the least: one UPDATE of a STOCK row per line, committed.
#include "ratio_reporter.hpp"
#include "zembra/db/temp_database.hpp"
#include "zembra/fb/attachment.hpp"
#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zembra;

// Sets both the number of goods in the shop and the lines of each bill, since saveBill writes one
// line per goods.
constexpr int kLines = 20;

// An account set with one storehouse, one customer and 20 goods in plentiful stock.
struct Shop {
    // Declared before att, which is opened from it; members are destroyed in reverse, so the
    // attachment closes before the database goes.
    db::TempDatabase db;
    fb::Attachment att = db.attach();
    std::vector<std::int64_t> goods;
    std::int64_t next = 5'000'000;   // ids of the benchmark's own rows
    // These two ids are repeated as literals in the constructor's INSERTs and must stay equal to
    // them.
    const std::int64_t store = 4'000'001;
    const std::int64_t customer = 4'000'002;

    Shop() {
        fb::Transaction tr(att);
        att.executeImmediate(tr, "INSERT INTO STOREHOUSE (ID_, NAME_, CODE_, SHOP_ID) VALUES (4000001, '仓', 'B1', 2)");
        att.executeImmediate(tr, "INSERT INTO PARTNER (ID_, NAME_, CODE_) VALUES (4000002, '客户', 'C1')");
        for (int i = 0; i < kLines; ++i) {
            goods.push_back(4'000'100 + i);
            std::string id = std::to_string(goods.back());
            att.executeImmediate(tr, "INSERT INTO GOODS (ID_, NAME_, CODE_, BASEGOODSID, RATE, COSTECC) VALUES (" +
                                         id + ", '商品" + id + "', 'G" + id + "', " + id + ", 1, 2)");
        }
        // saveBill works in a transaction of its own, which can't see these rows until they are
        // committed.
        tr.commit();
        // A purchase of 1,000,000,000 of each goods stocks the shop; a sale or a round of raw
        // updates then takes 1 of each.
        std::int64_t purchase = saveBill(41, 1, 1'000'000'000);
        post(purchase);
    }

    // A draft bill of the type with one line per goods, in its own committed transaction.
    std::int64_t saveBill(int type, int inout, double qty) {
        fb::Transaction tr(att);
        std::int64_t bill = next++;
        fb::Statement header(att, tr,
            "INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, DESTSTOREHOUSE_ID, PARTNER_ID, "
            "BILLSTATUS, TOTALMONEY, GIVEUPMONEY) VALUES (:id, :code, CURRENT_TIMESTAMP, :type, 2, :store, :partner, "
            "0, :total, 0)");
        // Money is passed as an integer scaled by 10,000, and 50000 is the price of 5 in that
        // form. A sale of 1 per line totals 1 * 20 * 50000 = 1,000,000, that is 100.0000. The
        // purchase reaches 10^15, which a double still holds exactly.
        header.set("id", bill).set("code", "B" + std::to_string(bill)).set("type", type).set("store", store)
            .set("partner", customer).set("total", fb::Numeric(qty * kLines * 50000, 4));
        header.execute(tr);
        // One statement serves all the lines, with its parameters set anew for each. :goods fills
        // both GOODS_ID and BASEGOODSID, matching goods that are their own base at rate 1.
        fb::Statement line(att, tr,
            "INSERT INTO BILLDETAIL (ID_, BILL_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, PRICE, TOTALMONEY, INOUT) "
            "VALUES (:id, :bill, :goods, :goods, 1, :qty, 5, :money, :inout)");
        for (std::int64_t g : goods) {
            line.set("id", next++).set("bill", bill).set("goods", g).set("qty", qty)
                .set("money", fb::Numeric(static_cast<std::int64_t>(qty * 50000), 4)).set("inout", inout);
            line.execute(tr);
        }
        tr.commit();
        return bill;
    }

    // The commit belongs to the posting and is timed with it.
    void post(std::int64_t bill) {
        fb::Transaction tr(att);
        fb::executeProcedure(att, tr, "P_AUDITBILL_EX",
                             {fb::Value(bill), fb::Value(0), fb::Value(""), fb::Value(0), fb::Value(1)});
        tr.commit();
    }
};

std::unique_ptr<Shop> shop;

// Both benchmarks use the same shop, so the stock changes of one remain for the other.
Shop& theShop() {
    if (!shop) shop = std::make_unique<Shop>();
    return *shop;
}

void BM_RawStockUpdates(benchmark::State& state) {
    Shop& s = theShop();
    for (auto _ : state) {
        // Each iteration opens, fills and commits its own transaction, so the baseline carries the
        // cost of a commit just as a posting does.
        fb::Transaction tr(s.att);
        // Both right-hand sides read the row's old values: a quantity of 10 with cost sum 20 and
        // cost price 2 becomes 9 and 18.
        fb::Statement update(s.att, tr,
            "UPDATE STOCK SET QTY = QTY - 1, COSTSUM = COSTSUM - COSTPRICE WHERE GOODSID = :goods "
            "AND STOREHOUSE_ID = :store");
        for (std::int64_t g : s.goods) update.set("goods", g).set("store", s.store).execute(tr);
        tr.commit();
    }
}

void BM_PostSale20Lines(benchmark::State& state) {
    Shop& s = theShop();
    for (auto _ : state) {
        // Every iteration posts a fresh draft, and writing that draft is kept out of the measured
        // time.
        state.PauseTiming();
        std::int64_t bill = s.saveBill(109, -1, 1);
        state.ResumeTiming();
        s.post(bill);
    }
}

BENCHMARK(BM_RawStockUpdates)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PostSale20Lines)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
    bench::initialize(argc, argv, 3);
    auto t = bench::runBenchmarks().real;  // median milliseconds
    // A filter may leave one of the two out, and indexing the map would then insert a zero and
    // divide by it. With medians of 5 ms and 2 ms this prints 200 postings/s, 2.5 x and 500 /s.
    if (t.count("BM_RawStockUpdates") && t.count("BM_PostSale20Lines"))
        std::cout << "posting a " << kLines << "-line sale: " << 1000 / t["BM_PostSale20Lines"] << " postings/s, "
                  << t["BM_PostSale20Lines"] / t["BM_RawStockUpdates"] << " x the raw stock updates ("
                  << 1000 / t["BM_RawStockUpdates"] << " /s)\n";
    // Closes the attachment and drops the database before main returns, not during static
    // destruction.
    shop.reset();
    return 0;
}
