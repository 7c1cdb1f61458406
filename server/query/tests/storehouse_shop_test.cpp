// A report of a storehouse reads that storehouse's shop, over TCP on a fresh demo account set with a
// branch (shop 7, its storehouse 17301 "分店仓") that bought, lost and sold goods the main shop holds
// too: whoever may act for the branch (the administrator, whose session is the main shop's; the
// branch's clerk; a main-shop clerk granted the branch) gets the branch's figures, as plain SQL reads
// them from the stock and the movements; a clerk who may not is refused. Before, a report asked of
// another shop's storehouse than the session's read that storehouse among the session shop's and
// answered rows of 0 in place of its stock.
#include "query_client.hpp"

#include "posting_book.hpp"

#include "kv/query/QueryService.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/db/query_text.hpp"

#include <cmath>
#include <functional>
#include <map>

namespace storehouse_shop_test {

using namespace kvtest;
namespace kvl = ::kvLibrary;
using zembra::db::posting::Bill;

constexpr std::int64_t kBranchStore = 17301;
constexpr std::int64_t kMainStore = 10301;
constexpr std::int64_t kBranchClerk = 17101;
constexpr std::int64_t kMainClerk = 10101;
const char* const kRefused = "仓库“分店仓”属于门店“城东分店”，您没有该门店的权限！";

const rm::DateTime kBegin = rm::DateTime::fromCivil(2026, 1, 1);
const rm::DateTime kEnd = rm::DateTime::fromCivil(2026, 12, 31);

using Figures = std::map<std::int64_t, double>;  // goods → figure

// The figure of each row summed by its goods: the column `key`, or `one` for every row where the
// report is of one goods; rows of goods other than `goods` are not counted.
Figures ByGoods(const rm::Binary& stream, const std::string& key, std::int64_t one,
                const std::function<double(const data::Dataset&)>& figure, const std::vector<std::int64_t>& goods) {
    Figures out;
    auto sets = data::readDatasets(stream);
    if (sets.empty()) return out;
    auto& ds = sets.front();
    for (ds.first(); !ds.eof(); ds.next()) {
        if (!key.empty() && ds.value(key).isNull()) continue;
        const std::int64_t id = key.empty() ? one : ds.value(key).asInt64();
        if (std::find(goods.begin(), goods.end(), id) != goods.end()) out[id] += figure(ds);
    }
    return out;
}

double Num(const data::Dataset& ds, const char* column) { return ds.value(column).isNull() ? 0 : std::stod(ds.value(column).asString()); }

class StorehouseShopReports : public ServerTest {
protected:
    void SetUp() override {
        kv::query::RegisterQueryService();
        ServerTest::SetUp();
        AddBranchShop({kBranchClerk});
        for (const auto clerk : {kMainClerk, kBranchClerk}) GrantScreensReadingAll(clerk, {"kvQueryService"}, EveryReportProcedure());
        att_ = Attach();
        zembra::db::posting::Book book(att_);
        goodsA_ = book.goods("分店甲");
        goodsB_ = book.goods("分店乙");
        const std::int64_t supplier = book.partner("分店供应商"), customer = book.partner("分店客户");
        auto post = [&](Bill bill) { book.post(book.save(bill)); };
        // the branch: bought 20 of A and 30 of B, lost 3 of A; the main shop bought 5 of A and sold 2
        post({.type = "Purchase", .partner = supplier, .store = kBranchStore, .shop = 7,
              .lines = {{.goods = goodsA_, .qty = 20, .price = "2", .inout = 1}, {.goods = goodsB_, .qty = 30, .price = "3", .inout = 1}}});
        post({.type = "Loss", .store = kBranchStore, .shop = 7, .date = "2026-12-05 10:00:00", .lines = {{.goods = goodsA_, .qty = 3, .price = "0", .inout = -1}}});
        post({.type = "Purchase", .partner = supplier, .store = kMainStore, .lines = {{.goods = goodsA_, .qty = 5, .price = "2", .inout = 1}}});
        post({.type = "Sale", .partner = customer, .store = kMainStore, .lines = {{.goods = goodsA_, .qty = 2, .price = "9", .inout = -1}}});
    }
    void TearDown() override {
        att_.detach();
        ServerTest::TearDown();
    }
    // Per goods of the two, the first column of `sql`'s rows keyed by the goods in its first column.
    Figures Sql(const std::string& sql) {
        Figures out;
        for (const auto& row : zembra::db::queryRows(att_, sql))
            if (row.size() == 2 && row[1] != "<null>") out[std::stoll(row[0])] = std::stod(row[1]);
        return out;
    }
    std::string Goods() const { return std::to_string(goodsA_) + ", " + std::to_string(goodsB_); }

    fb::Attachment att_;
    std::int64_t goodsA_ = 0, goodsB_ = 0;
};

// A report asked of the branch's storehouse: the procedure and its list as the screen sends them,
// the goods column and figure of its rows, and the plain SQL of the same figures in that storehouse.
struct StorehouseReport {
    std::string procedure;
    std::function<std::vector<kvl::kvQueryParam>(std::int64_t goods)> list;
    std::string key;
    std::function<double(const data::Dataset&)> figure;
    std::function<std::string(const std::string& goods)> sql;
};

std::vector<kvl::kvQueryParam> StockList(std::int64_t store, bool history) {
    std::vector<kvl::kvQueryParam> l = {Param("ASEARCH", 0), Param("QueryGOODSNAME", rm::Variant()), Param("QueryGOODSCODE", rm::Variant()),
                                        Param("QueryGOODSSPECIAL", rm::Variant()), Param("QueryStr", rm::Variant()), Param("LineMode", 1),
                                        Param("AGOODSCLASS_ID", std::int64_t{1}), Param("ASTOREHOUSE_ID", store),
                                        Param("AMULTIUNITDESCRIPT", 0), Param("APRICEMODE", std::int64_t{0}), Param("QueryAvailStock", 1)};
    if (history) {
        l.push_back(Param("ABeginDate", kBegin, 4));
        l.push_back(Param("AENDDATE", kEnd, 5));
    }
    return l;
}

std::vector<StorehouseReport> Reports() {
    const auto stockNow = [](const std::string& goods) {
        return "SELECT GOODSID, SUM(QTY) FROM STOCK WHERE STOREHOUSE_ID = 17301 AND GOODSID IN (" + goods + ") GROUP BY GOODSID";
    };
    const auto stockCount = [](const data::Dataset& ds) { return Num(ds, "ASTOCK_COUNT"); };
    return {
        // 库存数量查询, now and at dates
        {"P_REPORT_STOCK", [](std::int64_t) { return StockList(kBranchStore, false); }, "OBJECTID", stockCount, stockNow},
        {"P_REPORT_STOCK_HISTORY", [](std::int64_t) { return StockList(kBranchStore, true); }, "OBJECTID", stockCount, stockNow},
        // 库存分布查询's column of the storehouse
        {"P_REPORT_STOCK_DISTTRIBUTE",
         [](std::int64_t) {
             return std::vector<kvl::kvQueryParam>{Param("AGOODSCLASS_ID", std::int64_t{1}), Param("ASTOREHOUSE_ID", kBranchStore),
                                                   Param("QueryStr", rm::Variant()), Param("LineMode", 1), Param("ASEARCH", 0),
                                                   Param("QueryGOODSNAME", rm::Variant()), Param("QueryGOODSCODE", rm::Variant()),
                                                   Param("QueryGOODSSPECIAL", rm::Variant())};
         },
         "OBJECTID", stockCount, stockNow},
        // 库存明细: one goods' movements in the storehouse, in less out
        {"P_REPORT_STOCK_DETAIL",
         [](std::int64_t goods) {
             return std::vector<kvl::kvQueryParam>{Param("ASTARTDATE", kBegin, 4), Param("AENDDATE", kEnd, 5), Param("AGOODSID", goods),
                                                   Param("ASTOREHOUSE_ID", kBranchStore)};
         },
         "", [](const data::Dataset& ds) { return Num(ds, "AINCOUNT") - Num(ds, "AOUTCOUNT"); },
         [](const std::string& goods) {
             return "SELECT GOODS_ID, SUM(QTY) FROM STOCKIO WHERE STOREHOUSE_ID = 17301 AND GOODS_ID IN (" + goods + ") GROUP BY GOODS_ID";
         }},
        // 报损单统计 of the storehouse
        {"P_REPORT_LOSS",
         [](std::int64_t) {
             return std::vector<kvl::kvQueryParam>{Param("ASTARTDATE", kBegin, 4), Param("AENDDATE", kEnd, 5), Param("ASTOREHOUSE_ID", kBranchStore),
                                                   Param("AEMPLOYEE_ID", rm::Variant()), Param("AMULTIUNITDESCRIPT", 0)};
         },
         "AGOODSID", [](const data::Dataset& ds) { return Num(ds, "AQTY"); },
         [](const std::string& goods) {
             return "SELECT IO.GOODS_ID, -SUM(IO.QTY) FROM STOCKIO IO JOIN BILL B ON B.ID_ = IO.BILL_ID WHERE B.BILLTYPE_ID = 1601 "
                    "AND IO.STOREHOUSE_ID = 17301 AND IO.GOODS_ID IN (" + goods + ") GROUP BY IO.GOODS_ID";
         }},
        // 采购统计(按商品) of the storehouse: a trade report of its shop's bills
        {"P_REPORT_PURCHASE_GOODS",
         [](std::int64_t) {
             return std::vector<kvl::kvQueryParam>{Param("ASEARCH", 0), Param("QueryGOODSNAME", rm::Variant()), Param("QueryGOODSCODE", rm::Variant()),
                                                   Param("QueryGOODSSPECIAL", rm::Variant()), Param("QueryStr", rm::Variant()), Param("LineMode", 1),
                                                   Param("TREE_ID", std::int64_t{1}), Param("STARTDATE", kBegin, 4), Param("ENDDATE", kEnd, 5),
                                                   Param("PARTNER_ID", rm::Variant()), Param("EMPLOYEE_ID", rm::Variant()), Param("IsWithReturn", 1),
                                                   Param("STOREHOUSE_ID", kBranchStore), Param("AMULTIUNITDESCRIPT", 0)};
         },
         "OBJECTID", [](const data::Dataset& ds) { return Num(ds, "PURCHASE_COUNT"); },
         [](const std::string& goods) {
             return "SELECT D.GOODS_ID, SUM(D.QTY) FROM BILLDETAIL D JOIN BILL B ON B.ID_ = D.BILL_ID WHERE B.BILLTYPE_ID = 41 "
                    "AND B.BILLSTATUS = 1 AND B.DESTSTOREHOUSE_ID = 17301 AND D.GOODS_ID IN (" + goods + ") GROUP BY D.GOODS_ID";
         }},
    };
}

TEST_F(StorehouseShopReports, AReportOfAStorehouseAnswersItsShopsFiguresToWhoeverMayActForIt) {
    auto admin = std::make_unique<QueryClient>(module_->Port(), 0);
    auto branch = std::make_unique<QueryClient>(module_->Port(), kBranchClerk);
    auto main = std::make_unique<QueryClient>(module_->Port(), kMainClerk);
    struct Asked {
        const StorehouseReport* report;
        Figures expected;
    };
    std::vector<Asked> asked;
    const auto reports = Reports();
    for (const auto& report : reports) {
        Figures expected = Sql(report.sql(Goods()));
        ASSERT_EQ(expected.size(), report.procedure == "P_REPORT_LOSS" ? 1u : 2u) << report.procedure;
        for (const auto& [goods, figure] : expected) ASSERT_NE(figure, 0) << report.procedure << " " << goods;
        asked.push_back({&report, std::move(expected)});
    }
    const auto read = [&](QueryClient& c, const Asked& a) {
        const StorehouseReport& r = *a.report;
        if (!r.key.empty())  // a report of every goods answers both at once
            return ByGoods(c.query.ExecuteQueryBySP(r.procedure, r.list(0)), r.key, 0, r.figure, {goodsA_, goodsB_});
        Figures got;
        for (const auto& [goods, _] : a.expected)
            for (const auto& [id, figure] : ByGoods(c.query.ExecuteQueryBySP(r.procedure, r.list(goods)), "", goods, r.figure, {goods}))
                got[id] = figure;
        return got;
    };
    for (const auto& a : asked) {
        SCOPED_TRACE(a.report->procedure);
        EXPECT_EQ(read(*admin, a), a.expected) << "the administrator, in the main shop";
        EXPECT_EQ(read(*branch, a), a.expected) << "the branch's clerk";
        EXPECT_EQ(Refusal([&] { read(*main, a); }), kRefused) << "a main-shop clerk who may not act for the branch";
    }
    Execute("INSERT INTO PERMIT_SHOP (ID_, USER_ID, SHOP_ID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " + std::to_string(kMainClerk) + ", 7)");
    for (const auto& a : asked) EXPECT_EQ(read(*main, a), a.expected) << a.report->procedure << ": the main-shop clerk granted the branch";
}

// 库存明细's opening balance (GetPreGoodsStockInfo) of a storehouse is its stock before the day,
// whatever shop the screen sends beside it, as plain SQL reads it from the movements: the branch's
// storehouse asked in the main shop, and a storehouse of no shop, which is the main shop's.
TEST_F(StorehouseShopReports, TheStockBeforeADayOfAStorehouseIsItsShops) {
    constexpr std::int64_t kNoShopStore = 10303;
    Execute("UPDATE STOREHOUSE SET SHOP_ID = NULL WHERE ID_ = " + std::to_string(kNoShopStore));
    {
        zembra::db::posting::Book book(att_);
        book.buy(goodsB_, kNoShopStore, 6, "3", "2026-12-02 09:00:00");
    }
    auto admin = std::make_unique<QueryClient>(module_->Port(), 0);
    auto main = std::make_unique<QueryClient>(module_->Port(), kMainClerk);
    const struct Case {
        QueryClient* who;
        std::int64_t goods, store;
        rm::DateTime day;
        std::string before;
        double qty;
    } cases[] = {
        {admin.get(), goodsA_, kBranchStore, rm::DateTime::fromCivil(2026, 12, 3), "2026-12-03", 20},  // before the loss
        {admin.get(), goodsA_, kBranchStore, rm::DateTime::fromCivil(2027, 1, 1), "2027-01-01", 17},
        {main.get(), goodsB_, kNoShopStore, rm::DateTime::fromCivil(2027, 1, 1), "2027-01-01", 6},
        {main.get(), goodsB_, kNoShopStore, rm::DateTime::fromCivil(2026, 12, 2), "2026-12-02", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.store) + " before " + c.before);
        const std::string sum = Scalar("SELECT COALESCE(SUM(IO.QTY), 0) FROM STOCKIO IO JOIN BILL B ON B.ID_ = IO.BILL_ID WHERE IO.STOREHOUSE_ID = " +
                                       std::to_string(c.store) + " AND IO.GOODS_ID = " + std::to_string(c.goods) + " AND B.BILLDATE < '" +
                                       c.before + "'");
        EXPECT_EQ(std::stod(sum), c.qty);
        EXPECT_EQ(c.who->query.GetPreGoodsStockInfo(c.goods, c.store, 2, c.day)->Qty, c.qty);
    }
    EXPECT_EQ(Refusal([&] { main->query.GetPreGoodsStockInfo(goodsA_, kBranchStore, 2, cases[1].day); }), kRefused);
}

} // namespace storehouse_shop_test
