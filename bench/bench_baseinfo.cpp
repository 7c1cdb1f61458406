// The goods information of 200 bill lines with every group asked for (recent price, tracked price,
// other prices, promotion, stock, units) — a client's GetGoodsInfoList over TCP through the
// generated proxy, with the id upload, the procedure and the array built from its rows — against
// the baseline of the same id upload and P_GOODSINFO_LIST run directly, every row read.
// Prints the ratio (goal: at most 1.3) and the pages one direct call fetches (exact on a busy
// machine, where two runs' times are not).
//
// The clerk's typing path besides: GetGoodsInfoList over TCP of a sale's 20 goods for a customer who
// bought each of them in the main shop (the tracked price, the recent price, the other prices,
// promotion, stock, units), on a demo set and on one where a branch (shop 7) then sold each of the 20
// goods to the same customer 2,000 times, newer than the main shop's sales (posted bills written
// straight into the tables and filed as the server's job files them). The main shop's clerk waits
// for his shop's lines only: goal at most 1.2 times the plain set's time. Prints the pages the
// procedure fetches on each set.
#include "demo_server.hpp"
#include "io_stats.hpp"
#include "ratio_reporter.hpp"

#include "kv/baseinfo/BaseInfoService.hpp"

#include "zembra/fb/attachment.hpp"
#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"

#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zembra;

constexpr int kGoods = 200;

struct Server {
    bench::DemoServer demo{"kvbench-baseinfo-"};
    std::unique_ptr<fb::Attachment> att;
    std::unique_ptr<::kvLibrary::TkvBaseInfoService_Proxy> base;
    std::string ids;
    std::int64_t list = 7'000'000;

    Server() {
        kv::baseinfo::RegisterBaseInfoService();
        demo.start();
        att = std::make_unique<fb::Attachment>(fb::Attachment::attach(demo.path));
        {
            // 200 goods, each with a box unit, prices in the shop's lists and stock in the storehouse
            fb::Transaction tr(*att);
            for (int i = 0; i < kGoods; ++i) {
                const std::string id = std::to_string(8'000'000 + i * 2), box = std::to_string(8'000'001 + i * 2);
                att->executeImmediate(tr, "INSERT INTO GOODS (ID_, NAME_, CODE_, UNIT, BASEGOODSID, RATE, COSTECC, GOODSCLASS_ID) VALUES (" +
                                              id + ", '商品" + id + "', 'BG" + id + "', '个', " + id + ", 1, 2, 1)");
                att->executeImmediate(tr, "INSERT INTO GOODS (ID_, NAME_, CODE_, UNIT, BASEGOODSID, RATE, COSTECC, GOODSCLASS_ID) VALUES (" +
                                              box + ", '商品" + id + "', 'BX" + id + "', '箱', " + id + ", 12, 2, 1)");
                for (int list = 5; list <= 7; ++list)
                    att->executeImmediate(tr, "INSERT INTO GOODSPRICES (ID_, GOODSID, PRICEID, PRICE, SHOPID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " +
                                                  id + ", " + std::to_string(list) + ", 9, 2)");
                att->executeImmediate(tr, "INSERT INTO STOCK (ID_, STOREHOUSE_ID, GOODSID, INIQTY, QTY, COSTPRICE, COSTSUM) VALUES "
                                          "(GEN_ID(GEN_KESTREL_ID, 1), 10301, " + id + ", 0, 100, 4, 400)");
                ids += (ids.empty() ? "" : ";") + (i % 2 ? box : id);
            }
            tr.commit();
        }
        base = std::make_unique<::kvLibrary::TkvBaseInfoService_Proxy>(*demo.channel);
    }
    ~Server() {
        base.reset();
        att.reset();
    }

    std::size_t direct() {
        fb::Transaction tr(*att);
        const std::int64_t session = ++list;
        fb::Statement up(*att, tr, "EXECUTE PROCEDURE P_INSERTTMPGOODSIDS(:S, :T)");
        up.set("S", session).set("T", ids).execute(tr);
        fb::Statement st(*att, tr,
                         "SELECT * FROM P_GOODSINFO_LIST(:S, 10511, 2, -1, 10301, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, "
                         "1, 1, 1, 1, 1, 1, 1, 0)");
        st.set("S", session).open(tr);
        std::size_t rows = 0;
        while (st.fetch()) {
            for (int c = 0; c < st.columnCount(); ++c) benchmark::DoNotOptimize(st.getValue(c));
            ++rows;
        }
        st.close();
        fb::Statement clear(*att, tr, "DELETE FROM TMPGOODSIDS WHERE SESSIONID = :S");
        clear.set("S", session).execute(tr);
        tr.commit();
        return rows;
    }

    std::size_t overTcp() {
        auto got = base->GetGoodsInfoList(ids, 10511, 10301, remoting::DateTime::fromCivil(2026, 6, 2),
                                          remoting::DateTime::fromCivil(2026, 6, 2), 2, -1, true, true, true, true, true,
                                          true, 1, false);
        return got ? got->size() : 0;
    }
};

std::unique_ptr<Server> server;

// The typing path's sets: 20 goods, each bought by the customer in the main shop; with `branchSales`
// the branch then sells them to him that many times.
constexpr int kTyped = 20;
constexpr int kBranchSales = 2000;
constexpr std::int64_t kCustomer = 10511;

struct TypingSet {
    bench::DemoServer demo;
    std::unique_ptr<fb::Attachment> att;
    std::unique_ptr<::kvLibrary::TkvBaseInfoService_Proxy> base;
    std::string ids;
    std::int64_t next = 9'000'000;  // bill and line ids, above the demo set's
    std::int64_t session = 9'900'000;

    explicit TypingSet(int branchSales) : demo(branchSales ? "kvbench-typing-branch-" : "kvbench-typing-") {
        // the set is grown before it is served: its client's session does not wait through the growth
        att = std::make_unique<fb::Attachment>(fb::Attachment::attach(demo.path));
        std::vector<std::int64_t> goods;
        {
            fb::Transaction tr(*att);
            for (int i = 0; i < kTyped; ++i) {
                const std::string id = std::to_string(8'500'000 + i);
                att->executeImmediate(tr, "INSERT INTO GOODS (ID_, NAME_, CODE_, UNIT, BASEGOODSID, RATE, COSTECC, GOODSCLASS_ID) VALUES (" + id +
                                              ", '录入商品" + id + "', 'TY" + id + "', '个', " + id + ", 1, 2, 1)");
                for (int list = 5; list <= 7; ++list)
                    att->executeImmediate(tr, "INSERT INTO GOODSPRICES (ID_, GOODSID, PRICEID, PRICE, SHOPID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " +
                                                  id + ", " + std::to_string(list) + ", 9, 2)");
                att->executeImmediate(tr, "INSERT INTO STOCK (ID_, STOREHOUSE_ID, GOODSID, INIQTY, QTY, COSTPRICE, COSTSUM) VALUES "
                                          "(GEN_ID(GEN_KESTREL_ID, 1), 10301, " + id + ", 0, 100, 4, 400)");
                goods.push_back(8'500'000 + i);
                ids += (ids.empty() ? "" : ";") + id;
            }
            if (branchSales) {
                att->executeImmediate(tr, "INSERT INTO SHOP (ID_, NAME_, CODE_) VALUES (7, '城东分店', '07')");
                att->executeImmediate(tr, "INSERT INTO STOREHOUSE (ID_, CODE_, NAME_, SHOP_ID, STOREHOUSECLASS_ID) "
                                          "SELECT 17301, '71', '分店仓', 7, STOREHOUSECLASS_ID FROM STOREHOUSE WHERE ID_ = 10301");
            }
            tr.commit();
        }
        // the customer's purchases in the main shop, then the branch's sales to him, newer
        sell(goods, 2, 10301, 5, "2026-06-01 09:00:00", 9.5);
        if (branchSales) sell(goods, 7, 17301, branchSales, "2026-07-01 09:00:00", 8.5);
        fileLines();
    }
    // Serves the grown set and logs its client in.
    void serve() {
        kv::baseinfo::RegisterBaseInfoService();
        demo.start();
        base = std::make_unique<::kvLibrary::TkvBaseInfoService_Proxy>(*demo.channel);
    }
    ~TypingSet() {
        base.reset();
        att.reset();
    }

    // `count` posted sales of the shop to the customer, each of every goods, a minute apart from `from`.
    void sell(const std::vector<std::int64_t>& goods, std::int64_t shop, std::int64_t store, int count, const char* from, double price) {
        fb::Transaction tr(*att);
        fb::Statement bill(*att, tr,
                           "INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, DESTSTOREHOUSE_ID, BILLMAKER_ID, OPERATOR_ID, "
                           "PARTNER_ID, BILLSTATUS, DISCRATE, TAXRATE, TOTALMONEY, CURMONEY, LEFTMONEY, GIVEUPMONEY, MOVEMODE) VALUES "
                           "(:ID, :CODE, DATEADD(:N MINUTE TO TIMESTAMP '" + std::string(from) + "'), 109, :SHOP, :STORE, 10101, 10101, :P, 1, 100, 0, "
                           ":TOTAL, 0, :TOTAL, 0, 0)");
        fb::Statement line(*att, tr,
                           "INSERT INTO BILLDETAIL (ID_, BILL_ID, GOODS_ID, BASEGOODSID, DESTSTOREHOUSE_ID, QTY, PRICE, DISCPRICE, TAXPRICE, "
                           "TOTALMONEY, TAX, INOUT, GOODSRATE, DISCRATE, TAXRATE) VALUES (:ID, :B, :G, :G, :STORE, 1, :PRICE, :PRICE, :PRICE, "
                           ":PRICE, 0, -1, 1, 100, 0)");
        for (int n = 0; n < count; ++n) {
            const std::int64_t id = next++;
            bill.set("ID", id).set("CODE", "TY-" + std::to_string(id)).set("N", n).set("SHOP", shop)
                .set("STORE", store).set("P", kCustomer).set("TOTAL", price * static_cast<double>(goods.size()));
            bill.execute(tr);
            for (const auto g : goods) {
                line.set("ID", next++).set("B", id).set("G", g).set("STORE", store).set("PRICE", price);
                line.execute(tr);
            }
        }
        tr.commit();
    }
    // Files the waiting lines, as the server's background job does.
    void fileLines() {
        fb::Transaction tr(*att);
        fb::Statement st(*att, tr, "SELECT FILED FROM P_FILE_GOODSLINES");
        st.open(tr);
        st.fetch();
        st.close();
        tr.commit();
    }

    std::size_t typed() {
        const auto day = remoting::DateTime::fromCivil(2026, 12, 1);
        auto got = base->GetGoodsInfoList(ids, kCustomer, 10301, day, day, 2, -1, true, true, true, true, true, true, 1, false);
        return got ? got->size() : 0;
    }
    // The pages P_GOODSINFO_LIST fetches for the 20 goods with the sale's options, run directly.
    std::int64_t pages() {
        const auto before = bench::pageCounts(*att);
        fb::Transaction tr(*att);
        const std::int64_t s = ++session;
        fb::Statement up(*att, tr, "EXECUTE PROCEDURE P_INSERTTMPGOODSIDS(:S, :T)");
        up.set("S", s).set("T", ids).execute(tr);
        fb::Statement st(*att, tr,
                         "SELECT * FROM P_GOODSINFO_LIST(:S, :P, 2, -1, 10301, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, 1, 1, 1, 1, 1, 1, 1, 0)");
        st.set("S", s).set("P", kCustomer).open(tr);
        while (st.fetch()) {
        }
        st.close();
        tr.rollback();
        return bench::pageCounts(*att).fetches - before.fetches;
    }
};

std::unique_ptr<TypingSet> plainSet, branchSet;

// Both sets are grown before any is served, so that no client's session idles through a growth;
// each is served when its benchmark runs, one after the other (served together, the first one's
// session was lost once the second started).
void growTypingSets() {
    if (plainSet) return;
    plainSet = std::make_unique<TypingSet>(0);
    branchSet = std::make_unique<TypingSet>(kBranchSales);
}

TypingSet& typingSet(bool branch) {
    growTypingSets();
    TypingSet& set = branch ? *branchSet : *plainSet;
    if (!set.base) set.serve();
    return set;
}

Server& theServer() {
    if (!server) server = std::make_unique<Server>();
    return *server;
}

void BM_GoodsInfoListProcedure(benchmark::State& state) {
    Server& s = theServer();
    for (auto _ : state)
        if (s.direct() != kGoods) state.SkipWithError("rows missing");
}

void BM_GetGoodsInfoListOverTcp(benchmark::State& state) {
    Server& s = theServer();
    for (auto _ : state)
        if (s.overTcp() != kGoods) state.SkipWithError("rows missing");
}

// The sale's 20 goods as the clerk enters them, on the demo set and after the branch's sales.
void BM_TypingTwentyGoods(benchmark::State& state) {
    TypingSet& s = typingSet(false);
    for (auto _ : state)
        if (s.typed() != kTyped) state.SkipWithError("rows missing");
}

void BM_TypingTwentyGoodsAfterBranchSales(benchmark::State& state) {
    TypingSet& s = typingSet(true);
    for (auto _ : state)
        if (s.typed() != kTyped) state.SkipWithError("rows missing");
}

BENCHMARK(BM_GoodsInfoListProcedure)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_GetGoodsInfoListOverTcp)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_TypingTwentyGoods)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_TypingTwentyGoodsAfterBranchSales)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    bench::initialize(argc, argv, 3);
    growTypingSets();  // first: no server's session idles through the growth
    auto t = bench::runBenchmarks().real;  // median milliseconds
    if (t.count("BM_GoodsInfoListProcedure") && t.count("BM_GetGoodsInfoListOverTcp"))
        std::cout << "GetGoodsInfoList of " << kGoods << " goods with every group over TCP: " << t["BM_GetGoodsInfoListOverTcp"]
                  << " ms, " << t["BM_GetGoodsInfoListOverTcp"] / t["BM_GoodsInfoListProcedure"]
                  << " x P_GOODSINFO_LIST run directly (" << t["BM_GoodsInfoListProcedure"] << " ms; goal at most 1.3 x)\n";
    if (server) {
        const auto before = bench::pageCounts(*server->att);
        server->direct();
        std::cout << "P_GOODSINFO_LIST of " << kGoods << " goods run directly fetches "
                  << bench::pageCounts(*server->att).fetches - before.fetches << " pages\n";
    }
    server.reset();
    if (t.count("BM_TypingTwentyGoods") && t.count("BM_TypingTwentyGoodsAfterBranchSales"))
        std::cout << "GetGoodsInfoList of the sale's " << kTyped << " goods for the customer: " << t["BM_TypingTwentyGoods"] << " ms; after "
                  << kBranchSales << " sales of another shop to him " << t["BM_TypingTwentyGoodsAfterBranchSales"] << " ms, "
                  << t["BM_TypingTwentyGoodsAfterBranchSales"] / t["BM_TypingTwentyGoods"] << " x (goal at most 1.2 x)\n";
    if (plainSet && branchSet)
        std::cout << "P_GOODSINFO_LIST of the " << kTyped << " goods fetches " << plainSet->pages() << " pages, after the branch's sales "
                  << branchSet->pages() << "\n";
    plainSet.reset();
    branchSet.reset();
    return 0;
}
