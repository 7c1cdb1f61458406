// Cost figures reach only a user who may see cost: over TCP, every query dataset, every report
// procedure, the bill tables, the print tables and the stock a clerk reads hold no cost and no
// purchase price for a clerk without "查看成本", and hold them for a clerk with it.
#include "query_client.hpp"
#include "server_fixture.hpp"

#include "kv/app/ValueConversion.hpp"
#include "kv/baseinfo/BaseInfoService.hpp"
#include "kv/finance/FinanceService.hpp"
#include "kv/framework/FrameworkService.hpp"
#include "kv/goods/GoodsService.hpp"
#include "kv/posting/BillService.hpp"
#include "kv/query/ProcedureList.hpp"
#include "kv/query/QueryService.hpp"
#include "kv/query/QueryWhere.hpp"
#include "kv/retail/RetailService.hpp"
#include "kv/system/SystemService.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <tuple>

namespace {

using namespace kvtest;
namespace kvl = ::kvLibrary;

constexpr std::int64_t kBlind = 10101;   // a demo clerk: no "查看成本"
constexpr std::int64_t kSeeing = 10102;  // a demo clerk given "查看成本"

struct CostClient : kvtest::LoggedInChannel {
    CostClient(std::uint16_t port, std::int64_t user)
        : LoggedInChannel(port, user), bill(channel), query(channel), retail(channel), baseInfo(channel), finance(channel), lookup(channel),
          framework(channel), system(channel) {}
    kvl::TkvBillService_Proxy bill;
    kvl::TkvQueryService_Proxy query;
    kvl::TkvRetailService_Proxy retail;
    kvl::TkvBaseInfoService_Proxy baseInfo;
    kvl::TkvFinanceService_Proxy finance;
    kvl::TkvLookupService_Proxy lookup;
    kvl::TkvFrameworkService_Proxy framework;
    kvl::TkvSystemService_Proxy system;
};

// Whether a column of a dataset or procedure carries a cost or a purchase price: a cost, a
// profit (money less cost) or a recent purchase price anywhere; any price or money of a purchase
// report, of a stock bill report, a cost change or a split report and of the goods' in/out
// analysis (all at cost).
bool CostColumn(const std::string& source, const std::string& column) {
    static const std::regex cost("COST(PRICE|SUM)|SUM_COST|PROFIT|RECENTPRICE|STOCKPRICE");
    static const std::regex atCost("PURCHASE|PCRETURN|GOODSIOANALYZE|_LOSS|OVERFLOW|SEND(IN|OUT)|OTHER(IN|OUT)|ENDPRODUCTIN|MATERIAL|"
                                   "MOVEGOODS|COSTCHANGE|SPLIT");
    static const std::regex money("PRICE|MONEY|SUM|^TAX$");
    if (std::regex_search(column, cost)) return true;
    return std::regex_search(source, atCost) && std::regex_search(column, money) && column.rfind("RETAIL", 0) != 0;
}

// The cost columns of each dataset in a stream that hold a figure in some row: "dataset.column".
std::set<std::string> Figures(const std::string& source, const rm::Binary& stream) {
    std::set<std::string> found;
    for (auto& ds : data::readDatasets(stream)) {
        for (ds.first(); !ds.eof(); ds.next())
            for (std::size_t i = 0; i < ds.fields().size(); ++i) {
                std::string name = ds.fields()[i].name;
                for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                if (!CostColumn(source, name) || ds.value(i).isNull()) continue;
                const auto kind = ds.value(i).kind();
                const bool number = kind == fb::ValueKind::Int || kind == fb::ValueKind::Numeric || kind == fb::ValueKind::Double;
                if (number && ds.value(i).asDouble() == 0) continue;
                found.insert(ds.name() + "." + name);
            }
    }
    return found;
}

// Whether `read` is of a dataset that declares no one, the administrator's alone: refused to each of
// `clerks` alike, it hands none of them anything (docs/rights.md, Who may read a dataset or a report
// by its name). Checks that every clerk is refused it the same way.
template <class Client, class Read>
bool AdministratorsAlone(Read&& read, std::initializer_list<Client*> clerks) {
    std::optional<bool> alone;
    for (Client* c : clerks) {
        const std::string refused = Refusal([&] { read(*c); });
        const bool administrators = refused.rfind("只有系统管理员可以读取“", 0) == 0;
        if (!alone) alone = administrators;
        else EXPECT_EQ(administrators, *alone) << refused;
    }
    return alone.value_or(false);
}

class CostFiguresTest : public ServerTest {
protected:
    void SetUp() override {
        kv::retail::RegisterRetailServices();
        kv::posting::RegisterBillServices();
        kv::query::RegisterQueryService();
        kv::baseinfo::RegisterBaseInfoService();
        kv::finance::RegisterFinanceServices();
        kv::goods::RegisterGoodsServices();
        kv::framework::RegisterFrameworkService();
        kv::system::RegisterSystemService();
        ServerTest::SetUp();
        Execute("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") VALUES (GEN_ID(GEN_KESTREL_ID, 1), 10102, '查看成本', '1')");
        // both clerks may open every screen that reads a dataset or a report by its name, so that what
        // tells them apart is "查看成本" alone
        std::vector<const data::ReadDeclaration*> reports;
        for (const auto& p : kv::query::QueryProcedures().Entries()) reports.push_back(&p.read);
        for (const std::int64_t clerk : {kBlind, kSeeing})
            GrantScreensReadingAll(clerk, {"kvQueryService", "kvBaseInfoService", "kvFinanceService", "kvGoodsService", "kvLookupService",
                                           "kvSystemService", "kvBillService", "kvRetailService", "kvFrameworkService"},
                                   reports);
    }
    std::string First(const std::string& sql) { return Scalar(sql); }
};

// Each read, made as the clerk who may not see cost and as the one who may: what the first is sent
// of the cost columns, and what the second is.
TEST_F(CostFiguresTest, EveryDatasetAndReportProcedureWithholdsCostFromAUserWithoutTheRight) {
    CostClient blind(module_->Port(), kBlind), seeing(module_->Port(), kSeeing);
    const std::int64_t purchase = std::stoll(First("SELECT FIRST 1 ID_ FROM BILL WHERE BILLTYPE_ID = 41 AND BILLSTATUS = 1 ORDER BY ID_"));
    const std::int64_t sale = std::stoll(First("SELECT FIRST 1 ID_ FROM BILL WHERE BILLTYPE_ID = 109 AND BILLSTATUS = 1 ORDER BY ID_"));

    struct Read {
        std::string name;
        std::function<rm::Binary(CostClient&)> call;
    };
    std::vector<Read> reads = {
        {"GetBillData of a PURCHASE", [&](CostClient& c) { return c.bill.GetBillData(purchase, std::nullopt); }},
        {"GetBillData of a sale", [&](CostClient& c) { return c.bill.GetBillData(sale, std::nullopt); }},
        {"GetBillPrintData of a PURCHASE", [&](CostClient& c) { return c.bill.GetBillPrintData(purchase, std::nullopt); }},
        {"GetBillPrintData of a sale", [&](CostClient& c) { return c.bill.GetBillPrintData(sale, std::nullopt); }},
        {"GetData STOCK", [&](CostClient& c) { return c.bill.GetData(kvl::StringArray{"STOCK"}, std::nullopt); }},
        {"GetData STOCK_BATCH", [&](CostClient& c) { return c.bill.GetData(kvl::StringArray{"STOCK_BATCH"}, std::nullopt); }},
        {"LoadStore", [&](CostClient& c) { return c.bill.LoadStore(10301); }},
    };
    for (const auto& ds : module_->SchemaOf("kvQueryService").datasets()) {
        if (ds.name.find('$') != std::string::npos) continue;
        reads.push_back({"ExecuteQuery " + ds.name, [name = ds.name](CostClient& c) { return c.query.ExecuteQuery(name, std::nullopt); }});
    }
    // every report procedure over the year, every kind of bill included
    kvl::kvQueryParamList year;
    for (const char* from : {"ABEGINDATE", "BEGINDATE", "ASTARTDATE", "STARTDATE"})
        year.push_back(Param(from, rm::Variant(rm::DateTime::fromCivil(2025, 1, 1))));
    for (const char* to : {"AENDDATE", "ENDDATE"}) year.push_back(Param(to, rm::Variant(rm::DateTime::fromCivil(2027, 12, 31))));
    for (const char* flag : {"INCLUDEPURCHASEBILL", "INCLUDEPURCHASERETURNBILL", "INCLUDERETAILBILL", "INCLUDERETAILRETURNBILL",
                             "INCLUDESALEBILL", "INCLUDESALERETURNBILL", "AALLGOODS", "AZEROQTY"})
        year.push_back(Param(flag, rm::Variant(std::int32_t(1))));
    for (const auto& p : kv::query::QueryProcedures().Entries())
        reads.push_back({"ExecuteQueryBySP " + p.name, [name = p.name, year](CostClient& c) { return c.query.ExecuteQueryBySP(name, year); }});

    std::set<std::string> seenSomewhere;
    for (const auto& read : reads) {
        if (AdministratorsAlone(read.call, {&blind, &seeing})) continue;
        rm::Binary asBlind, asSeeing;
        try {
            asBlind = read.call(blind);
            asSeeing = read.call(seeing);
        } catch (const std::exception& e) {
            ADD_FAILURE() << read.name << ": " << e.what();
            continue;
        }
        EXPECT_EQ(Figures(read.name, asBlind), std::set<std::string>{}) << read.name;
        for (const auto& f : Figures(read.name, asSeeing)) seenSomewhere.insert(read.name + ": " + f);
    }
    // the clerk with the right is sent them: the paths the audit named, among the others
    for (const char* expected : {"GetBillData of a PURCHASE: BILLDETAIL.PRICE", "GetBillData of a PURCHASE: BILLDETAIL.TOTALMONEY",
                                 "GetBillData of a sale: BILLDETAIL.COSTPRICE",
                                 "GetBillPrintData of a sale: BILLDETAIL_PRINT.COSTPRICE", "LoadStore: LOADSTORE.COSTPRICE",
                                 "ExecuteQueryBySP P_REPORT_BRISKSALE: P_REPORT_BRISKSALE.SUM_COST",
                                 "ExecuteQueryBySP P_REPORT_PURCHASEPRICEHISTORY: P_REPORT_PURCHASEPRICEHISTORY.PRICE",
                                 "ExecuteQueryBySP P_REPORT_PURCHASE_GOODS: P_REPORT_PURCHASE_GOODS.SUM_PURCHASE",
                                 "ExecuteQuery SALECOSTREPORT: SALECOSTREPORT.COSTSUM"})
        EXPECT_TRUE(seenSomewhere.count(expected)) << expected;
    EXPECT_GE(seenSomewhere.size(), 40u);

    // the goods' in/out detail lists a purchase's lines among the sales': their prices and money
    // are the purchase's, withheld line by line
    const auto purchaseMoney = [&](CostClient& c) {
        auto sets = data::readDatasets(c.query.ExecuteQueryBySP("P_REPORT_GOODSINOUT_DETAIL", year));
        auto& ds = sets.at(0);
        std::set<std::string> money;
        for (ds.first(); !ds.eof(); ds.next()) {
            const std::string kind = ds.value("BILLTYPENAME").asString();
            for (const char* column : {"PRICE", "DISCPRICE", "TOTALMONEY"})
                if (!ds.value(column).isNull()) money.insert(kind + "." + column);
        }
        return money;
    };
    const auto blindMoney = purchaseMoney(blind), seeingMoney = purchaseMoney(seeing);
    EXPECT_FALSE(blindMoney.count("采购入库单.PRICE") || blindMoney.count("采购入库单.TOTALMONEY"));
    EXPECT_TRUE(blindMoney.count("销售出库单.PRICE")) << "a sale's price is everyone's";
    EXPECT_TRUE(seeingMoney.count("采购入库单.PRICE") && seeingMoney.count("采购入库单.TOTALMONEY"));
}

// The goods pick list (its stock's average cost) and the goods info of the bill lines (the last
// purchase price, the stock's cost price): a clerk without the right is sent none of them, one with
// it is sent them as the database holds them.
TEST_F(CostFiguresTest, ThePickListAndTheGoodsInfoHoldNoCostForAClerkWithoutTheRight) {
    CostClient blind(module_->Port(), kBlind), seeing(module_->Port(), kSeeing);
    constexpr std::int64_t kStore = 10301;
    // a goods of the storehouse with stock at a cost and a posted purchase
    const std::string goods = First("SELECT FIRST 1 S.GOODSID FROM STOCK S WHERE S.STOREHOUSE_ID = 10301 AND S.QTY > 0 AND S.COSTSUM > 0 "
                                    "AND EXISTS (SELECT 1 FROM TRADELINE L WHERE L.PURCHASEGOODS = S.GOODSID AND L.GOODS_ID = S.GOODSID "
                                    "AND L.BILLTYPE_ID = 41 AND L.RAWSTATUS IN (1, 2) AND L.REDWORD = 0) ORDER BY S.GOODSID");
    const std::string name = First("SELECT NAME_ FROM GOODS WHERE ID_ = " + goods);
    const struct {
        const char* name;
        std::function<rm::Binary(CostClient&)> read;
    } pickLists[] = {
        {"GetBaseGoodsByName", [&](CostClient& c) { return c.lookup.GetBaseGoodsByName(name, false, kStore, true); }},
        {"GetGoodsByName", [&](CostClient& c) { return c.lookup.GetGoodsByName(name, false, kStore, false); }},
        {"GetBaseGoodsByClassId", [&](CostClient& c) { return c.lookup.GetBaseGoodsByClassId(0, kStore, false); }},
        {"GetGoodsByClassId", [&](CostClient& c) { return c.lookup.GetGoodsByClassId(0, kStore, true); }},
    };
    for (const auto& p : pickLists) {
        EXPECT_EQ(Figures(p.name, p.read(blind)), std::set<std::string>{}) << p.name;
        EXPECT_EQ(Figures(p.name, p.read(seeing)), std::set<std::string>{"P_GETGOODS_FOR_SELECT.AVGCOSTPRICE"}) << p.name;
    }

    const auto info = [&](CostClient& c) {
        const auto day = rm::DateTime::fromCivil(2030, 1, 1);
        auto list = c.baseInfo.GetGoodsInfoList("~" + goods + "~", 0, kStore, day, day, 2, 1, true, false, true, false, true, false, 1,
                                                false);
        if (!list || list->size() != 1) throw std::runtime_error("no goods info");
        return list->at(0);
    };
    const kvl::GoodsInfo asBlind = info(blind), asSeeing = info(seeing);
    EXPECT_EQ(asBlind.RecentCostPrice, 0.0);
    EXPECT_EQ(asBlind.StockPrice, 0.0);
    EXPECT_GT(asSeeing.RecentCostPrice, 0.0);
    EXPECT_DOUBLE_EQ(asSeeing.StockPrice,
                     std::stod(First("SELECT CAST(COSTSUM / QTY AS NUMERIC(18,4)) FROM STOCK WHERE STOREHOUSE_ID = 10301 AND GOODSID = " + goods)));
    // what is no cost comes to both alike
    EXPECT_EQ(asBlind.StockQty, asSeeing.StockQty);
    EXPECT_EQ(asBlind.RetailPrice, asSeeing.RetailPrice);
    EXPECT_GT(asBlind.StockQty, 0.0);
}

// A bill line's tracked price is the partner's last price of the goods: on a purchase line (in/out
// flag 1) the supplier's last purchase price, which a clerk without the right is not sent, as he is
// not sent the recent cost; on a sale line the customer's last sale price, which he is.
TEST_F(CostFiguresTest, APurchaseLinesTrackedPriceIsWithheldFromAClerkWithoutTheRight) {
    CostClient blind(module_->Port(), kBlind), seeing(module_->Port(), kSeeing);
    // the newest posted line of a goods with a partner in the main shop, in the line's direction, by plain SQL
    const auto newest = [&](const std::string& goods, const std::string& partner, int inout) {
        return First("SELECT FIRST 1 D.PRICE FROM BILLDETAIL D JOIN BILL B ON B.ID_ = D.BILL_ID WHERE D.GOODS_ID = " + goods +
                     " AND B.PARTNER_ID = " + partner + " AND D.INOUT = " + std::to_string(inout) +
                     " AND B.BILLSTATUS = 1 AND B.SPECIAL_ID IS NULL AND COALESCE(B.SRCSHOP_ID, 2) = 2 "
                     "ORDER BY B.BILLDATE DESC, B.ID_ DESC, D.ID_ DESC");
    };
    const auto pair = [&](std::int64_t type) {
        const std::string row = First("SELECT FIRST 1 D.GOODS_ID || '/' || B.PARTNER_ID FROM BILLDETAIL D JOIN BILL B ON B.ID_ = D.BILL_ID "
                                      "WHERE B.BILLTYPE_ID = " + std::to_string(type) + " AND B.BILLSTATUS = 1 AND B.PARTNER_ID > 0 "
                                      "AND COALESCE(B.SRCSHOP_ID, 2) = 2 ORDER BY D.ID_");
        return std::pair{row.substr(0, row.find('/')), row.substr(row.find('/') + 1)};
    };
    const auto [bought, supplier] = pair(41);
    const auto [sold, customer] = pair(109);
    const auto tracked = [&](CostClient& c, const std::string& goods, const std::string& partner, int inout) {
        const auto day = rm::DateTime::fromCivil(2030, 1, 1);
        const auto list = c.baseInfo.GetGoodsInfoList("~" + goods + "~", std::stoll(partner), 10301, day, day, 2, inout, true, true, false,
                                                      false, false, false, 1, false);
        if (!list || list->size() != 1) throw std::runtime_error("no goods info");
        const auto price = list->at(0).TrackedPrice.get<double>();
        return price ? First("SELECT CAST(" + std::to_string(*price) + " AS NUMERIC(18,4)) FROM RDB$DATABASE") : std::string("<none>");
    };
    const struct {
        const char* name;
        CostClient* clerk;
        std::string goods, partner;
        int inout;
        bool withheld;
    } cases[] = {
        {"a purchase line, without the right", &blind, bought, supplier, 1, true},
        {"a purchase line, with the right", &seeing, bought, supplier, 1, false},
        {"a sale line, without the right", &blind, sold, customer, -1, false},
        {"a sale line, with the right", &seeing, sold, customer, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string price = newest(c.goods, c.partner, c.inout);
        ASSERT_NE(price, "<null>") << "the demo has a posted line of the pair";
        EXPECT_EQ(tracked(*c.clerk, c.goods, c.partner, c.inout), c.withheld ? "<none>" : price);
    }
}

// The money of a purchase comes back to a clerk who may not see it as nothing he could save: his
// save of such a stored bill may change its other fields, but writing its money, a line's quantity,
// a new line or a removed one is refused and the bill stays as it was; a clerk with the right may.
TEST_F(CostFiguresTest, AClerkWhoMayNotSeeABillsMoneyCannotSaveItBack) {
    CostClient blind(module_->Port(), kBlind), seeing(module_->Port(), kSeeing);
    const std::string draft = First("SELECT FIRST 1 ID_ FROM BILL WHERE BILLTYPE_ID = 41 ORDER BY ID_");
    Execute("UPDATE BILL SET BILLSTATUS = 0, BILLMAKER_ID = NULL WHERE ID_ = " + draft);
    const std::string money = "SELECT (SELECT SUM(TOTALMONEY) || '/' || SUM(PRICE) || '/' || SUM(QTY) || '/' || COUNT(*) FROM BILLDETAIL "
                              "WHERE BILL_ID = " + draft + ") || '/' || TOTALMONEY FROM BILL WHERE ID_ = " + draft;
    const std::string remark = "SELECT COALESCE(REMARK, '') FROM BILL WHERE ID_ = " + draft;

    struct Change {
        const char* name;
        std::function<void(data::Dataset& head, data::Dataset& lines)> make;
    };
    const auto set = [](data::Dataset& d, const char* field, data::Value v) {
        d.first();
        d.edit();
        d.setValue(field, std::move(v));
        d.post();
    };
    const Change changes[] = {
        {"a line's quantity", [&](data::Dataset&, data::Dataset& l) { set(l, "QTY", 99.0); }},
        {"a line's price", [&](data::Dataset&, data::Dataset& l) { set(l, "PRICE", 1.0); }},
        {"the bill's money", [&](data::Dataset& h, data::Dataset&) { set(h, "TOTALMONEY", 1.0); }},
        {"a line removed", [&](data::Dataset&, data::Dataset& l) {
             l.first();
             l.remove();
         }},
        {"a line added", [&](data::Dataset&, data::Dataset& l) {
             l.first();
             const data::Value goods = l.value("GOODS_ID");
             l.append();
             l.setValue("ID_", std::stoll(First("SELECT GEN_ID(GEN_KESTREL_ID, 1) FROM RDB$DATABASE")));
             l.setValue("BILL_ID", std::stoll(draft));
             l.setValue("BILLTYPE_ID", std::int64_t(41));
             l.setValue("GOODS_ID", goods);
             l.setValue("QTY", 1.0);
             l.post();
         }},
    };
    const auto save = [&](CostClient& c, const std::function<void(data::Dataset&, data::Dataset&)>& make) {
        auto tables = data::readDatasets(c.bill.GetBillData(std::stoll(draft), std::nullopt));
        make(tables.at(0), tables.at(1));
        const std::vector<data::Delta> deltas{data::makeDelta(tables.at(0)), data::makeDelta(tables.at(1))};
        return Refusal([&] { c.bill.SaveBillData(std::stoll(draft), data::writeDeltas(deltas), false); });
    };
    const std::string before = First(money);
    for (const auto& change : changes) {
        EXPECT_EQ(save(blind, change.make), "您没有“查看成本”的权限，看不到这张单据的金额，不能修改它的金额、数量和商品行！") << change.name;
        EXPECT_EQ(First(money), before) << change.name;
    }
    // what is not withheld goes in, and leaves the money as stored
    EXPECT_EQ(save(blind, [&](data::Dataset& h, data::Dataset&) { set(h, "REMARK", std::string("改过")); }), "<no error>");
    EXPECT_EQ(First(remark), "改过");
    EXPECT_EQ(First(money), before);
    // the clerk who sees the money may change it
    EXPECT_EQ(save(seeing, changes[0].make), "<no error>");
    EXPECT_NE(First(money), before);
}

// A condition of the bill list on money the clerk is not sent sees what he is sent (nothing, for a
// purchase), so that no condition tells a purchase's money apart; the clerk who may see it narrows
// the purchases by it.
TEST_F(CostFiguresTest, AConditionOnMoneyTheClerkIsNotSentSeesWhatHeIsSent) {
    CostClient blind(module_->Port(), kBlind), seeing(module_->Port(), kSeeing);
    const auto purchases = [&](CostClient& c, std::optional<kvl::kvQueryParamList> list) {
        auto sets = data::readDatasets(c.query.ExecuteQuery("BILLPAYMENT", list));
        auto& ds = sets.at(0);
        std::size_t n = 0;
        for (ds.first(); !ds.eof(); ds.next()) n += ds.value("BILLTYPE_ID").asInt64() == 41 ? 1 : 0;
        return n;
    };
    const auto text = [](const char* condition) {
        kvl::kvQueryParam p;
        p.IsTextCondition = true;
        p.ParamValue = std::string(condition);
        return kvl::kvQueryParamList{p};
    };
    // every purchase of the demo holds money between 0.01 and 1,000,000
    ASSERT_EQ(First("SELECT COUNT(*) FROM BILL WHERE BILLTYPE_ID = 41 AND NOT COALESCE(TOTALMONEY, 0) BETWEEN 0.01 AND 1000000"), "0");
    const std::size_t listed = purchases(blind, std::nullopt);
    ASSERT_GT(listed, 0u);
    ASSERT_EQ(purchases(seeing, std::nullopt), listed);
    struct Case {
        const char* name;
        kvl::kvQueryParamList list;
        std::size_t blind, seeing;
    };
    const Case cases[] = {
        {"money above 0", {Param("TOTALMONEY", rm::Variant(0.0), kv::query::qcGreater)}, 0, listed},
        {"money of 0 or less", {Param("TOTALMONEY", rm::Variant(0.0), kv::query::qcLessOrEqual)}, 0, 0},
        {"text: not above 0", text("NOT TOTALMONEY > 0"), 0, 0},
        {"text: between", text("TOTALMONEY BETWEEN 0.01 AND 1000000"), 0, listed},
        {"text: no money", text("TOTALMONEY IS NULL"), listed, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(purchases(blind, c.list), c.blind) << c.name;
        EXPECT_EQ(purchases(seeing, c.list), c.seeing) << c.name;
    }
    // a sale's money is everyone's: the clerk narrows his sales by it
    auto sales = data::readDatasets(blind.query.ExecuteQuery("BILLPAYMENT", cases[0].list));
    std::size_t sold = 0;
    auto& listedSales = sales.at(0);
    for (listedSales.first(); !listedSales.eof(); listedSales.next()) sold += listedSales.value("BILLTYPE_ID").asInt64() == 109 ? 1 : 0;
    EXPECT_GT(sold, 0u);
}

// The master-data service reads a dataset by its name for the screens (a search, a where clause, a
// record by its id): a clerk without the right is sent no cost figure there either (the goods' last
// purchase price), and a search or a condition on a cost column sees what he is sent, so that it
// tells no cost apart; the clerk who may see cost finds the goods by it.
TEST_F(CostFiguresTest, TheMasterDataReadsByNameWithholdCostAndItsConditionsSeeWhatIsSent) {
    CostClient blind(module_->Port(), kBlind), seeing(module_->Port(), kSeeing);
    const std::int64_t goods = std::stoll(First("SELECT FIRST 1 ID_ FROM GOODS WHERE RECENTPRICE > 0 ORDER BY ID_"));
    // a last purchase price of that goods as its digits, and how many goods hold a positive one
    const std::string digits = First("SELECT CAST(CAST(RECENTPRICE AS NUMERIC(18,2)) AS VARCHAR(20)) FROM GOODS WHERE ID_ = " +
                                     std::to_string(goods));
    const std::size_t priced = std::stoul(First("SELECT COUNT(*) FROM GOODS WHERE RECENTPRICE > 0"));
    ASSERT_GT(priced, 0u);
    const auto rows = [](const rm::Binary& stream) { return data::readDatasets(stream).at(0).recordCount(); };
    struct Case {
        const char* name;
        std::function<rm::Binary(CostClient&)> read;
        std::size_t blindRows, seeingRows;  // SIZE_MAX: not counted
    };
    const Case cases[] = {
        {"every goods", [](CostClient& c) { return c.baseInfo.QueryAnyBaseInfo("GOODS", "", "", ""); }, SIZE_MAX, SIZE_MAX},
        {"a goods by its id", [&](CostClient& c) { return c.baseInfo.GetBaseInfoById("GOODS", goods, std::nullopt); }, 1, 1},
        {"a goods for validation", [&](CostClient& c) { return c.baseInfo.GetValidateBaseInfo("GOODS", goods); }, 1, 1},
        {"where the last purchase price is above 0",
         [](CostClient& c) { return c.baseInfo.QueryAnyBaseInfo("GOODS", "", "", "RECENTPRICE > 0"); }, 0, priced},
        {"searched by the last purchase price's digits",
         [&](CostClient& c) { return c.baseInfo.QueryAnyBaseInfo("GOODS", "RECENTPRICE", digits, ""); }, 0, SIZE_MAX},
    };
    for (const auto& c : cases) {
        const rm::Binary asBlind = c.read(blind), asSeeing = c.read(seeing);
        EXPECT_EQ(Figures("GOODS", asBlind), std::set<std::string>{}) << c.name;
        if (c.seeingRows != 0) EXPECT_EQ(Figures("GOODS", asSeeing), (std::set<std::string>{"GOODS.RECENTPRICE"})) << c.name;
        if (c.blindRows != SIZE_MAX) EXPECT_EQ(rows(asBlind), c.blindRows) << c.name;
        if (c.seeingRows != SIZE_MAX) EXPECT_EQ(rows(asSeeing), c.seeingRows) << c.name;
        else EXPECT_GT(rows(asSeeing), 0u) << c.name;
    }
    // the stock table by its name is the administrator's: its cost reaches neither clerk so
    for (CostClient* c : {&blind, &seeing})
        EXPECT_EQ(Refusal([&] { c->baseInfo.QueryAnyBaseInfo("STOCK", "", "", ""); }), "只有系统管理员可以读取“STOCK”！");
}

// The voucher lines a bill made ("查看凭证", and the generic read of them): a clerk without the
// right is sent every amount of a purchase (its stock, tax and payable are its purchase price) and
// a sale's stock, cost-of-sales and inter-shop lines as nothing, the sale's receivable and income as stored;
// the clerk with the right is sent every amount as stored.
TEST_F(CostFiguresTest, TheVoucherOfABillHandsItsCostLinesOnlyToWhoMaySeeCost) {
    CostClient blind(module_->Port(), kBlind), seeing(module_->Port(), kSeeing);
    // a line as "account|debit|credit", an amount not sent "***"
    const auto amount = [](const data::Value& v) {
        if (v.isNull()) return std::string("***");
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", v.asDouble());
        return std::string(text);
    };
    const auto sent = [&](const rm::Binary& stream) {
        auto ds = data::readDatasets(stream).at(0);
        std::multiset<std::string> lines;
        for (ds.first(); !ds.eof(); ds.next())
            lines.insert(std::to_string(ds.value("ACCOUNT_ID").asInt64()) + "|" + amount(ds.value("DEBIT")) + "|" + amount(ds.value("CREDIT")));
        return lines;
    };
    // the same lines read by plain SQL, those matching `hidden` without their amount
    const auto stored = [&](const std::string& where, const std::string& hidden) {
        const auto side = [&](const char* column) {
            return std::string("IIF((") + hidden + ") AND C." + column + " <> 0, '***', CAST(CAST(C." + column +
                   " AS NUMERIC(18,2)) AS VARCHAR(30)))";
        };
        const std::string list = First("SELECT LIST(C.ACCOUNT_ID || '|' || " + side("DEBIT") + " || '|' || " + side("CREDIT") +
                                       ", ';') FROM CREDENCE C JOIN ACCOUNT A ON A.ID_ = C.ACCOUNT_ID WHERE " + where);
        std::multiset<std::string> lines;
        for (std::size_t at = 0; list != "<null>" && at <= list.size();) {
            const std::size_t end = std::min(list.find(';', at), list.size());
            lines.insert(list.substr(at, end - at));
            at = end + 1;
        }
        return lines;
    };
    const std::string posted = "B.BILLSTATUS = 1 AND EXISTS (SELECT 1 FROM CREDENCE C WHERE C.BILL_ID = B.ID_ AND C.DEBIT <> 0) AND "
                               "NOT EXISTS (SELECT 1 FROM BILL R WHERE R.SPECIAL_ID = B.ID_)";
    const std::string purchase = First("SELECT FIRST 1 B.ID_ FROM BILL B WHERE B.BILLTYPE_ID = 41 AND " + posted + " ORDER BY B.ID_");
    const std::string sale = First("SELECT FIRST 1 B.ID_ FROM BILL B WHERE B.BILLTYPE_ID = 109 AND " + posted + " ORDER BY B.ID_");
    ASSERT_NE(purchase, "<null>");
    ASSERT_NE(sale, "<null>");
    // part of the sale's goods taken from another shop's storehouse, as posting books it: that shop's
    // stock against the inter-shop account 11420004 at cost
    for (const auto& [code, debit, credit] : {std::tuple{"11420004", "6", "0"}, std::tuple{"1243", "0", "6"}})
        Execute(std::string("INSERT INTO CREDENCE (ID_, SHOP_ID, BILL_ID, ACCOUNT_ID, DEBIT, CREDIT, DELTASUM) SELECT GEN_ID(GEN_KESTREL_ID, 1), 2, ") +
                sale + ", ID_, " + debit + ", " + credit + ", " + debit + " - " + credit + " FROM ACCOUNT WHERE SHOP_ID = 2 AND CODE_ = '" + code + "'");
    const char* costAccount = "A.CODE_ STARTING WITH '1243' OR A.CODE_ STARTING WITH '5401' OR A.CODE_ STARTING WITH '11420004'";
    ASSERT_NE(First("SELECT COUNT(*) FROM CREDENCE C JOIN ACCOUNT A ON A.ID_ = C.ACCOUNT_ID WHERE C.BILL_ID = " + sale + " AND (" +
                    costAccount + ") AND C.DEBIT + C.CREDIT <> 0"),
              "0");

    struct Case {
        const char* name;
        CostClient& client;
        std::string bill;
        std::string hidden;  // the lines sent without their amount
    };
    const Case cases[] = {
        {"a purchase to the clerk without the right", blind, purchase, "1 = 1"},
        {"a sale to the clerk without the right", blind, sale, costAccount},
        {"a purchase to the clerk with the right", seeing, purchase, "1 = 0"},
        {"a sale to the clerk with the right", seeing, sale, "1 = 0"},
    };
    for (const auto& c : cases) {
        const auto lines = stored("C.BILL_ID = " + c.bill, c.hidden);
        ASSERT_GE(lines.size(), 2u) << c.name;
        EXPECT_EQ(sent(c.client.bill.GetBillCredence(std::stoll(c.bill))), lines) << c.name;
    }

    // the voucher lines of every bill read by their name are the administrator's: neither clerk gets
    // one that way
    for (CostClient* c : {&blind, &seeing})
        EXPECT_EQ(Refusal([&] { c->bill.GetData(kvl::StringArray{"CREDENCE"}, std::nullopt); }), "只有系统管理员可以读取“CREDENCE”！");
}

// A bill's summary (asked to open a stored bill in its screen, or for a query row's cards) holds a
// purchase's money only for who may see cost; a sale's money for both.
TEST_F(CostFiguresTest, ABillsSummaryHoldsAPurchasesMoneyOnlyForWhoMaySeeCost) {
    CostClient blind(module_->Port(), kBlind), seeing(module_->Port(), kSeeing);
    const std::string purchase = First("SELECT FIRST 1 ID_ FROM BILL WHERE BILLTYPE_ID = 41 AND TOTALMONEY <> 0 ORDER BY ID_");
    const std::string sale = First("SELECT FIRST 1 ID_ FROM BILL WHERE BILLTYPE_ID = 109 AND TOTALMONEY <> 0 ORDER BY ID_");
    ASSERT_NE(purchase, "<null>");
    ASSERT_NE(sale, "<null>");
    const auto stored = [&](const std::string& bill) {
        return First("SELECT CAST(TOTALMONEY AS NUMERIC(18,2)) || '|' || CAST(COALESCE(LEFTMONEY, 0) AS NUMERIC(18,2)) FROM BILL "
                     "WHERE ID_ = " + bill);
    };
    const auto sent = [](CostClient& c, const std::string& bill) {
        const auto info = c.bill.GetBillInfo(std::stoll(bill));
        char text[64];
        std::snprintf(text, sizeof text, "%.2f|%.2f", info->TotalMoney.toDouble(), info->LeftMoney.toDouble());
        return std::string(text);
    };
    struct Case {
        const char* name;
        CostClient& client;
        std::string bill, money;
    };
    const Case cases[] = {
        {"a purchase to the clerk without the right", blind, purchase, "0.00|0.00"},
        {"a purchase to the clerk with the right", seeing, purchase, stored(purchase)},
        {"a sale to the clerk without the right", blind, sale, stored(sale)},
        {"a sale to the clerk with the right", seeing, sale, stored(sale)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sent(c.client, c.bill), c.money) << c.name;
        EXPECT_EQ(c.client.bill.GetBillInfo(std::stoll(c.bill))->BillCode, First("SELECT CODE_ FROM BILL WHERE ID_ = " + c.bill)) << c.name;
    }
}

// The stock's and the cost of sales' figures (the stock take's book stock, an account's voucher
// lines, balances and closed months) and a purchase's money in a payment's settlement: the clerk
// without the right is sent none of them, the clerk with it all; the other accounts' figures reach
// both. A clerk of another shop, even with the right, is sent no stock and no account of the main shop.
TEST_F(CostFiguresTest, TheStockAndCostOfSalesAccountsAndAPaymentsPurchasesHoldNoCostForAClerkWithoutTheRight) {
    CostClient blind(module_->Port(), kBlind), seeing(module_->Port(), kSeeing);
    const std::string stockAccount = First("SELECT ID_ FROM ACCOUNT WHERE CODE_ = '1243' AND SHOP_ID = 2");
    const std::string costAccount = First("SELECT ID_ FROM ACCOUNT WHERE CODE_ = '5401' AND SHOP_ID = 2");
    // a month closed: its balances kept
    Execute("INSERT INTO MONTHBALANCE (ID_, CODE_, NAME_, SHOP_ID, PARENT_ID, INIDEBIT, INICREDIT, INIREMAIN, DEBIT, CREDIT, TOTALSUM, "
            "TOTALREMAIN, DIRECTION, HISTORYID) SELECT ID_, CODE_, NAME_, SHOP_ID, PARENT_ID, INIDEBIT, INICREDIT, INIREMAIN, DEBIT, CREDIT, "
            "TOTALSUM, TOTALREMAIN, DIRECTION, 77 FROM ACCOUNT WHERE SHOP_ID = 2");
    // a payment to the supplier of a posted purchase, settling it
    const std::string purchase = First("SELECT FIRST 1 ID_ FROM BILL WHERE BILLTYPE_ID = 41 AND BILLSTATUS = 1 AND SRCSHOP_ID = 2 AND "
                                       "PARTNER_ID IS NOT NULL ORDER BY ID_");
    const std::string supplier = First("SELECT PARTNER_ID FROM BILL WHERE ID_ = " + purchase);
    Execute("UPDATE BILL SET LEFTMONEY = TOTALMONEY, CURMONEY = 3 WHERE ID_ = " + purchase);  // 3 paid with the purchase
    Execute("INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, PARTNER_ID, BILLSTATUS, TOTALMONEY) VALUES (90801, 'FK-1', "
            "CURRENT_DATE, 1622, 2, " + supplier + ", 0, 10)");
    Execute("INSERT INTO BILLASSIGN (ID_, BILLID, REFBILLID, REFBILLMONEY, REFBILLTOTALMONEY, REFBILLLEFTMONEY, OLDMONEY, MONEY, CURLEFTMONEY, "
            "AUDITED) SELECT 90802, 90801, ID_, TOTALMONEY, TOTALMONEY, LEFTMONEY, 0, 10, LEFTMONEY - 10, 0 FROM BILL WHERE ID_ = " + purchase);
    // a logistics payment to a carrier settling the purchase's logistics money
    Execute("UPDATE BILL SET MATERIALFLOWMONEY = 6, LEFTMATERIALFLOWMONEY = 6 WHERE ID_ = " + purchase);
    Execute("INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, PARTNER_ID, BILLSTATUS, TOTALMONEY) VALUES (90804, 'WLFK-1', "
            "CURRENT_DATE, 1675, 2, " + supplier + ", 0, 6)");
    Execute("INSERT INTO MATERIALFLOWBILLASSIGN (ID_, BILLID, REFBILLID, REFBILLMONEY, REFBILLLEFTMONEY, OLDMONEY, MONEY, CURLEFTMONEY, AUDITED) "
            "SELECT 90805, 90804, ID_, MATERIALFLOWMONEY, LEFTMATERIALFLOWMONEY, 0, 6, 0, 0 FROM BILL WHERE ID_ = " + purchase);

    // the figures of a stream's columns that hold one (not null, not 0), in rows `row` picks
    using Pick = std::function<bool(const data::Dataset&)>;
    const auto figures = [](const rm::Binary& stream, std::vector<std::string> columns, Pick row = {}) {
        std::vector<double> out;
        auto ds = data::readDatasets(stream).at(0);
        for (ds.first(); !ds.eof(); ds.next())
            if (!row || row(ds))
                for (const auto& c : columns)
                    if (!ds.isNull(c) && ds.value(c).asDouble() != 0) out.push_back(ds.value(c).asDouble());
        return out;
    };
    // one figure of a withheld account is refused (it cannot say withheld): nothing is sent
    const auto one = [](const std::function<rm::Currency()>& read) {
        try {
            const rm::Currency v = read();
            return v.raw() == 0 ? std::vector<double>{} : std::vector<double>{v.toDouble()};
        } catch (const rm::RemoteException& e) {
            if (std::string(e.what()).find("您没有“查看成本”的权限，看不到科目“") != 0) throw;
            return std::vector<double>{};
        }
    };
    const Pick costRows = [](const data::Dataset& ds) {
        const std::string code = ds.value("CODE_").asString();
        return code.rfind("1243", 0) == 0 || code.rfind("5401", 0) == 0;
    };
    const std::vector<std::string> balances{"INIDEBIT", "INICREDIT", "INIREMAIN", "DEBIT", "CREDIT", "TOTALSUM", "TOTALREMAIN"};
    const std::vector<std::string> lines{"DEBIT", "CREDIT", "REMAIN", "DELTASUM"};
    // a purchase's money and what was paid of it before; what is open of it is his who pays it
    const std::vector<std::string> purchaseFigures{"REFBILLMONEY", "REFBILLTOTALMONEY", "OLDMONEY"};
    const auto later = kv::app::ToDateTime(fb::Timestamp::parse("2030-01-01"));
    const auto from = kv::app::ToDateTime(fb::Timestamp::parse("1900-01-01"));
    struct Read {
        const char* name;
        std::function<std::vector<double>(CostClient&)> figures;
    };
    const Read reads[] = {
        {"the book stock of every storehouse", [&](CostClient& c) { return figures(c.bill.GetBillDataByStock(0, later), {"COSTPRICE"}); }},
        {"the book stock of a storehouse", [&](CostClient& c) { return figures(c.bill.GetBillDataByStock(10301, later), {"COSTPRICE"}); }},
        {"the stock account's lines", [&](CostClient& c) { return figures(c.finance.GetCredenceData(std::stoll(stockAccount), from, later), lines); }},
        {"the cost of sales' lines", [&](CostClient& c) { return figures(c.finance.GetCredenceData(std::stoll(costAccount), from, later), lines); }},
        {"the stock's value", [&](CostClient& c) { return one([&] { return c.finance.GetAccountFieldValue("TOTALREMAIN", "1243", 0, 2); }); }},
        {"the cost of sales", [&](CostClient& c) { return one([&] { return c.finance.GetAccountFieldValue("DEBIT", "5401", 0, 2); }); }},
        {"the stock's value in a closed month", [&](CostClient& c) { return one([&] { return c.finance.GetAccountFieldValue("TOTALREMAIN", "1243", 77, 2); }); }},
        {"the stock before a day", [&](CostClient& c) { return one([&] { return c.finance.GetPreRemain(std::stoll(stockAccount), later, 1); }); }},
        {"the accounts read by name", [&](CostClient& c) { return figures(c.finance.GetData(kvl::StringArray{"ACCOUNT"}, std::nullopt), balances, costRows); }},
        {"the closed months read by name", [&](CostClient& c) { return figures(c.finance.GetData(kvl::StringArray{"MONTHBALANCE"}, std::nullopt), balances, costRows); }},
        {"the voucher lines read by name", [&](CostClient& c) {
             return figures(c.finance.GetData(kvl::StringArray{"Credences"}, std::nullopt), lines, [&](const data::Dataset& ds) {
                 const auto a = std::to_string(ds.value("ACCOUNT_ID").asInt64());
                 return a == stockAccount || a == costAccount; }); }},
        {"a payment's open purchases", [&](CostClient& c) { return figures(c.finance.GetBillForAssign(std::stoll(supplier), 2, "2121", 90801), purchaseFigures); }},
        {"a payment's settled purchases", [&](CostClient& c) { return figures(c.finance.GetAssignedBill(90801), purchaseFigures); }},
        {"what was paid of a purchase before the payment", [&](CostClient& c) {
             const double paid = c.finance.GetOtherBillPayMoney(std::stoll(purchase), 90801);
             return paid == 0 ? std::vector<double>{} : std::vector<double>{paid}; }},
        {"a logistics payment's settled purchases", [&](CostClient& c) { return figures(c.finance.GetAssignedMaterialFlowBill(90804), {"REFBILLMONEY", "OLDMONEY"}); }},
        {"the accounts of the account screen", [&](CostClient& c) { return figures(c.baseInfo.GetData(kvl::StringArray{"ACCOUNT"}, std::nullopt), balances, costRows); }},
        {"the stock accounts by their parent's code", [&](CostClient& c) { return figures(c.baseInfo.GetChildAccountsByParentCodeList("1243,5401", 0, 2, false), balances, costRows); }},
        {"the closed months of the account screen", [&](CostClient& c) { return figures(c.baseInfo.GetData(kvl::StringArray{"MONTHBALANCE"}, std::nullopt), balances, costRows); }},
        {"the accounts' lookup", [&](CostClient& c) { return figures(c.lookup.GetLookupByLogicalName("ACCOUNT"), {"INIREMAIN", "TOTALREMAIN"}, costRows); }},
        {"the accounts' lookup read by name", [&](CostClient& c) { return figures(c.lookup.GetData(kvl::StringArray{"ACCOUNT"}, std::nullopt), {"INIREMAIN", "TOTALREMAIN"}, costRows); }},
        {"the accounts of the framework", [&](CostClient& c) { return figures(c.framework.GetData(kvl::StringArray{"ACCOUNT"}, std::nullopt), balances, costRows); }},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.name);
        if (AdministratorsAlone(r.figures, {&blind, &seeing})) continue;
        EXPECT_EQ(r.figures(blind), std::vector<double>{});
        EXPECT_FALSE(r.figures(seeing).empty());
    }
    // the cash account, a sale's open money and the amount a payment settles are everyone's
    EXPECT_EQ(blind.finance.GetAccountFieldValue("TOTALREMAIN", "1001", 0, 2).raw(), seeing.finance.GetAccountFieldValue("TOTALREMAIN", "1001", 0, 2).raw());
    EXPECT_EQ(figures(blind.finance.GetAssignedBill(90801), {"MONEY"}), std::vector<double>{10});
    // what is open of the purchases he pays is his, as the clerk with the right reads it
    for (const auto& open : std::vector<std::vector<std::string>>{{"REFBILLLEFTMONEY"}, {"CURLEFTMONEY"}}) {
        const auto listed = figures(blind.finance.GetBillForAssign(std::stoll(supplier), 2, "2121", 90801), open);
        EXPECT_FALSE(listed.empty()) << open[0];
        EXPECT_EQ(listed, figures(seeing.finance.GetBillForAssign(std::stoll(supplier), 2, "2121", 90801), open)) << open[0];
        EXPECT_EQ(figures(blind.finance.GetAssignedBill(90801), open), figures(seeing.finance.GetAssignedBill(90801), open)) << open[0];
    }

    // a clerk of another shop with the right: none of the main shop's stock or accounts
    Execute("INSERT INTO SHOP (ID_, NAME_, CODE_) VALUES (7, '城东分店', '07')");
    Execute("INSERT INTO DEPARTMENT (ID_, NAME_, CODE_, PARENTID, SHOP_ID) VALUES (17001, '分店门店', '71', 1, 7)");
    Execute("INSERT INTO STOREHOUSE (ID_, CODE_, NAME_, SHOP_ID, STOREHOUSECLASS_ID) SELECT 17301, '71', '分店仓', 7, STOREHOUSECLASS_ID "
            "FROM STOREHOUSE WHERE ID_ = 10301");
    Execute("INSERT INTO STOCK (ID_, GOODSID, STOREHOUSE_ID, QTY, COSTSUM) SELECT 90803, GOODSID, 17301, 4, 8 FROM STOCK WHERE ID_ = "
            "(SELECT MIN(ID_) FROM STOCK WHERE QTY > 0)");
    Execute("INSERT INTO EMPLOYEES (ID_, NAME_, CODE_, DEPARTMENT_ID, PASSWD, CANLOGIN) SELECT 17101, '分店员', '17101', 17001, PASSWD, 1 "
            "FROM EMPLOYEES WHERE ID_ = 10102");
    Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) SELECT GEN_ID(GEN_KESTREL_ID, 1), 17101, ACTIONID, "
            "OWNER_TYPE, PERMITFLAGS FROM PERMIT WHERE USER_ID = 10102");
    Execute("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") VALUES (GEN_ID(GEN_KESTREL_ID, 1), 17101, '查看成本', '1')");
    CostClient branch(module_->Port(), 17101);
    const auto storehouses = [](const rm::Binary& stream) {
        std::set<std::int64_t> out;
        auto ds = data::readDatasets(stream).at(0);
        for (ds.first(); !ds.eof(); ds.next()) out.insert(ds.value("DESTSTOREHOUSE_ID").asInt64());
        return out;
    };
    EXPECT_EQ(storehouses(branch.bill.GetBillDataByStock(0, later)), std::set<std::int64_t>{17301});
    EXPECT_EQ(figures(branch.bill.GetBillDataByStock(17301, later), {"COSTPRICE"}), std::vector<double>{2});
    EXPECT_GT(storehouses(seeing.bill.GetBillDataByStock(0, later)).size(), 1u);
    EXPECT_EQ(Refusal([&] { branch.bill.GetBillDataByStock(10301, later); }),
              "仓库“" + First("SELECT NAME_ FROM STOREHOUSE WHERE ID_ = 10301") + "”属于门店“鑫源商贸总店”，您没有该门店的权限！");
    EXPECT_EQ(Refusal([&] { branch.finance.GetCredenceData(std::stoll(stockAccount), from, later); }), "您没有查看该门店数据的权限！");
    EXPECT_EQ(Refusal([&] { branch.finance.GetPreRemain(std::stoll(stockAccount), later, 1); }), "您没有查看该门店数据的权限！");
    EXPECT_EQ(figures(branch.finance.GetData(kvl::StringArray{"ACCOUNT"}, std::nullopt), {"SHOP_ID"}, [](const data::Dataset& ds) {
                  return ds.value("SHOP_ID").asInt64() != 7; }), std::vector<double>{});
}

// A clerk without "查看成本" settles a purchase from what is open of it, the one figure of it he is
// sent: a row he writes keeps none of the purchase's money or what was paid of it before that he
// sends (both from the bill, plain SQL), and the database asks of it only whether the open money he
// was shown is still the bill's, so no figure he sends can ask it about the purchase's money.
TEST_F(CostFiguresTest, AClerkWithoutTheRightSettlesAPurchaseFromWhatIsOpenAndWritesNoneOfItsMoney) {
    const std::string purchase = First("SELECT FIRST 1 ID_ FROM BILL WHERE BILLTYPE_ID = 41 AND BILLSTATUS = 1 AND TOTALMONEY > 20 AND "
                                       "PARTNER_ID IS NOT NULL ORDER BY ID_");
    const std::string supplier = First("SELECT PARTNER_ID FROM BILL WHERE ID_ = " + purchase);
    Execute("UPDATE BILL SET LEFTMONEY = TOTALMONEY - 4, MATERIALFLOWMONEY = 0 WHERE ID_ = " + purchase);  // 4 paid before
    const double total = std::stod(First("SELECT TOTALMONEY FROM BILL WHERE ID_ = " + purchase)), open = total - 4;
    Execute("INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, PARTNER_ID, BILLSTATUS, TOTALMONEY) VALUES (90901, 'FK-9', "
            "CURRENT_DATE, 1622, 2, " + supplier + ", 0, 10)");
    CostClient blind(module_->Port(), kBlind);
    auto listed = data::readDatasets(blind.finance.GetBillForAssign(std::stoll(supplier), 2, "2121", 90901)).at(0);
    listed.first();
    while (!listed.eof() && listed.value("REFBILLID").asInt64() != std::stoll(purchase)) listed.next();
    ASSERT_FALSE(listed.eof());
    EXPECT_NEAR(listed.value("REFBILLLEFTMONEY").asDouble(), open, 0.00005);
    EXPECT_TRUE(listed.isNull("REFBILLMONEY") && listed.isNull("OLDMONEY"));
    struct Case {
        const char* name;
        double shownOpen, refBillMoney, oldMoney;
        const char* refusal;  // empty: written
    } cases[] = {
        {"the open money as listed, no figures", open, -1, -1, ""},
        {"the open money as listed, figures of his own", open, 1, 999, ""},
        {"another open money, with figures that would make it", open - 1, total, 5, "剩余金额与原单剩余金额不符！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Execute("DELETE FROM BILLASSIGN WHERE BILLID = 90901");
        data::Dataset d = data::readDatasets(blind.finance.GetAssignedBill(90901)).at(0);
        d.setName("BILLASSIGN");
        d.append();
        d.setValue("ID_", std::stoll(First("SELECT GEN_ID(GEN_KESTREL_ID, 1) FROM RDB$DATABASE")));
        d.setValue("BILLID", std::int64_t(90901));
        d.setValue("REFBILLID", std::stoll(purchase));
        d.setValue("MONEY", 3.0);
        d.setValue("REFBILLLEFTMONEY", c.shownOpen);
        if (c.refBillMoney >= 0) d.setValue("REFBILLMONEY", c.refBillMoney);
        if (c.refBillMoney >= 0) d.setValue("REFBILLTOTALMONEY", c.refBillMoney);
        if (c.oldMoney >= 0) d.setValue("OLDMONEY", c.oldMoney);
        d.setValue("AUDITED", std::int64_t(0));
        d.post();
        const std::string refusal = Refusal([&] { blind.finance.UpdateData(data::writeDeltas(std::vector<data::Delta>{data::makeDelta(d)})); });
        EXPECT_EQ(refusal, *c.refusal ? c.refusal : "<no error>");
        const std::string stored = First("SELECT COALESCE(CAST(MIN(REFBILLMONEY) AS NUMERIC(18,2)) || '|' || CAST(MIN(REFBILLTOTALMONEY) AS "
                                         "NUMERIC(18,2)) || '|' || CAST(MIN(OLDMONEY) AS NUMERIC(18,2)), 'none') FROM BILLASSIGN WHERE BILLID = 90901");
        const auto cents = [](double v) {
            char text[32];
            std::snprintf(text, sizeof text, "%.2f", v);
            return std::string(text);
        };
        EXPECT_EQ(stored, *c.refusal ? "none" : cents(total) + "|" + cents(total) + "|4.00");
    }
}

// Posting adds a voucher line to its account and to every account above it: 资产 01 less its other
// children is the stock 1243, 成本费用 04 less its others the cost of sales 5401, 其他应收款 1142 less
// its others the stock moved between shops at cost (内部往来 11420004). A clerk without "查看成本" is
// sent no figure of an account above or below a cost account (a sub-account of the stock under a
// code of its own too), by any read of the accounts; a clerk with it and the administrator get them
// all, and the other accounts' figures stay everyone's.
TEST_F(CostFiguresTest, TheAccountsAboveAndBelowTheStockAndCostOfSalesHoldNoFigureForAClerkWithoutTheRight) {
    const std::string stock = First("SELECT ID_ FROM ACCOUNT WHERE CODE_ = '1243' AND SHOP_ID = 2");
    Execute("INSERT INTO ACCOUNT (ID_, CODE_, NAME_, SHOP_ID, PARENT_ID, INIDEBIT, INICREDIT, INIREMAIN, DEBIT, CREDIT, TOTALSUM, TOTALREMAIN, "
            "DIRECTION, ISSYSACCOUNT) VALUES (90811, '9801', '寄售商品', 2, " + stock + ", 4, 0, 4, 3, 0, 3, 7, 1, 0)");
    // stock of 6 moved into another shop's storehouse at cost, as posting books it: 11420004 and the
    // accounts above it
    Execute("UPDATE ACCOUNT SET DEBIT = COALESCE(DEBIT, 0) + 6, TOTALSUM = COALESCE(TOTALSUM, 0) + 6, TOTALREMAIN = COALESCE(TOTALREMAIN, 0) + 6 "
            "WHERE SHOP_ID = 2 AND CODE_ IN ('11420004', '1142', '01')");
    Execute("INSERT INTO MONTHBALANCE (ID_, CODE_, NAME_, SHOP_ID, PARENT_ID, INIDEBIT, INICREDIT, INIREMAIN, DEBIT, CREDIT, TOTALSUM, "
            "TOTALREMAIN, DIRECTION, HISTORYID) SELECT ID_, CODE_, NAME_, SHOP_ID, PARENT_ID, INIDEBIT, INICREDIT, INIREMAIN, DEBIT, CREDIT, "
            "TOTALSUM, TOTALREMAIN, DIRECTION, 77 FROM ACCOUNT WHERE SHOP_ID = 2");
    CostClient blind(module_->Port(), kBlind), seeing(module_->Port(), kSeeing), admin(module_->Port(), 0);

    // what the audit read: the parent less its other children is the withheld account, to the cent
    const auto sum = [&](const std::string& where) {
        return First("SELECT CAST(COALESCE(SUM(TOTALREMAIN), 0) AS NUMERIC(18,2)) FROM ACCOUNT WHERE SHOP_ID = 2 AND " + where);
    };
    ASSERT_NE(sum("CODE_ = '1243'"), "0.00") << "the demo set holds stock";
    EXPECT_EQ(First("SELECT CAST((SELECT TOTALREMAIN FROM ACCOUNT WHERE SHOP_ID = 2 AND CODE_ = '01') - (SELECT SUM(TOTALREMAIN) FROM "
                    "ACCOUNT WHERE SHOP_ID = 2 AND PARENT_ID = 101 AND CODE_ <> '1243') AS NUMERIC(18,2)) FROM RDB$DATABASE"),
              sum("CODE_ = '1243'"));
    EXPECT_EQ(First("SELECT CAST((SELECT TOTALREMAIN FROM ACCOUNT WHERE SHOP_ID = 2 AND CODE_ = '1142') - (SELECT SUM(TOTALREMAIN) FROM "
                    "ACCOUNT WHERE SHOP_ID = 2 AND PARENT_ID = 112 AND CODE_ <> '11420004') AS NUMERIC(18,2)) FROM RDB$DATABASE"),
              sum("CODE_ = '11420004'"));

    const std::set<std::string> withheld = {"01", "04", "1142", "11420004", "1243", "5401", "9801"};
    const std::vector<std::string> balances{"INIDEBIT", "INICREDIT", "INIREMAIN", "DEBIT", "CREDIT", "TOTALSUM", "TOTALREMAIN"};
    // the figures (not null, not 0) of the rows of the withheld accounts in a stream
    const auto figures = [&](const rm::Binary& stream) {
        std::vector<std::string> out;
        auto ds = data::readDatasets(stream).at(0);
        for (ds.first(); !ds.eof(); ds.next()) {
            const std::string code = ds.value("CODE_").asString();
            if (!withheld.contains(code)) continue;
            for (const auto& c : balances)
                if (ds.fieldIndex(c) >= 0 && !ds.isNull(c) && ds.value(c).asDouble() != 0) out.push_back(code + "." + c);
        }
        return out;
    };
    // one figure of a withheld account is refused with the account's name: nothing is sent
    const auto sent = [&](const std::string& code, const std::function<rm::Currency()>& read) {
        try {
            return read().raw() != 0;
        } catch (const rm::RemoteException& e) {
            EXPECT_EQ(std::string(e.what()), "您没有“查看成本”的权限，看不到科目“" + code + " " +
                                                 First("SELECT TRIM(NAME_) FROM ACCOUNT WHERE SHOP_ID = 2 AND CODE_ = '" + code + "'") + "”的金额！");
            return false;
        }
    };
    const auto values = [&](CostClient& c, std::int64_t history) {
        std::vector<std::string> out;
        for (const auto& code : withheld)
            for (const auto& column : balances)
                if (sent(code, [&] { return c.finance.GetAccountFieldValue(column, code, history, 2); })) out.push_back(code + "." + column);
        return out;
    };
    const auto later = kv::app::ToDateTime(fb::Timestamp::parse("2030-01-01"));
    const auto before = [&](CostClient& c) {
        std::vector<std::string> out;
        for (const auto& code : withheld)
            if (sent(code, [&] {
                    return c.finance.GetPreRemain(std::stoll(First("SELECT ID_ FROM ACCOUNT WHERE SHOP_ID = 2 AND CODE_ = '" + code + "'")), later, 1);
                }))
                out.push_back(code);
        return out;
    };
    struct Read {
        const char* name;
        std::function<std::vector<std::string>(CostClient&)> figures;
    };
    const Read reads[] = {
        {"one figure of an account", [&](CostClient& c) { return values(c, 0); }},
        {"one figure of a closed month", [&](CostClient& c) { return values(c, 77); }},
        {"an account before a day", before},
        {"the accounts read by name", [&](CostClient& c) { return figures(c.finance.GetData(kvl::StringArray{"ACCOUNT"}, std::nullopt)); }},
        {"the closed months read by name", [&](CostClient& c) { return figures(c.finance.GetData(kvl::StringArray{"MONTHBALANCE"}, std::nullopt)); }},
        {"the accounts of the account screen", [&](CostClient& c) { return figures(c.baseInfo.GetData(kvl::StringArray{"ACCOUNT"}, std::nullopt)); }},
        {"the accounts by their parents' codes", [&](CostClient& c) { return figures(c.baseInfo.GetChildAccountsByParentCodeList("01,04", 0, 2, false)); }},
        {"a closed month's accounts by their parents' codes", [&](CostClient& c) { return figures(c.baseInfo.GetChildAccountsByParentCodeList("", 77, 2, false)); }},
        {"the closed months of the account screen", [&](CostClient& c) { return figures(c.baseInfo.GetData(kvl::StringArray{"MONTHBALANCE"}, std::nullopt)); }},
        {"the accounts' lookup", [&](CostClient& c) { return figures(c.lookup.GetLookupByLogicalName("ACCOUNT")); }},
        {"the accounts' lookup read by name", [&](CostClient& c) { return figures(c.lookup.GetData(kvl::StringArray{"ACCOUNT"}, std::nullopt)); }},
        {"the accounts of the framework", [&](CostClient& c) { return figures(c.framework.GetData(kvl::StringArray{"ACCOUNT"}, std::nullopt)); }},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.name);
        if (AdministratorsAlone(r.figures, {&blind, &seeing})) continue;
        EXPECT_EQ(r.figures(blind), std::vector<std::string>{});
        EXPECT_FALSE(r.figures(seeing).empty());
        EXPECT_EQ(r.figures(admin), r.figures(seeing)) << "the administrator sees cost";
    }
    const auto seen = values(seeing, 0);
    for (const char* figure : {"01.TOTALREMAIN", "04.DEBIT", "1142.TOTALREMAIN", "11420004.DEBIT", "1243.TOTALREMAIN", "5401.DEBIT", "9801.TOTALREMAIN"})
        EXPECT_NE(std::find(seen.begin(), seen.end(), figure), seen.end()) << figure;
    // the other accounts, above (负债 02) and beside (应收账款 1131, 现金 1001, 1142's other children), are everyone's
    for (const char* code : {"02", "1131", "1001", "11420001", "11420003"}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(blind.finance.GetAccountFieldValue("TOTALREMAIN", code, 0, 2).raw(), seeing.finance.GetAccountFieldValue("TOTALREMAIN", code, 0, 2).raw());
        EXPECT_EQ(blind.finance.GetAccountFieldValue("TOTALREMAIN", code, 0, 2).toDouble(),
                  std::stod(First("SELECT TOTALREMAIN FROM ACCOUNT WHERE SHOP_ID = 2 AND CODE_ = '" + std::string(code) + "'")));
    }
}

// A figure of an account withheld from a clerk without "查看成本" comes back withheld by every call
// that names the account (the scope kind "account": an operation's argument, a dataset's parameter,
// a report procedure's input), never as 0: one figure is refused, for a single value cannot say
// withheld; rows have it NULL, row by row where a report lists several accounts. The clerk with the
// right and the administrator are sent what the books hold, and so is the clerk without it of every
// other account; an account of a shop the clerk may not act for is refused.
TEST_F(CostFiguresTest, AWithheldAccountsFiguresComeBackWithheldByEveryCallThatNamesIt) {
    Execute("INSERT INTO MONTHBALANCE (ID_, CODE_, NAME_, SHOP_ID, PARENT_ID, INIDEBIT, INICREDIT, INIREMAIN, DEBIT, CREDIT, TOTALSUM, "
            "TOTALREMAIN, DIRECTION, HISTORYID) SELECT ID_, CODE_, NAME_, SHOP_ID, PARENT_ID, INIDEBIT, INICREDIT, INIREMAIN + 1, DEBIT, CREDIT, "
            "TOTALSUM, TOTALREMAIN + 1, DIRECTION, 77 FROM ACCOUNT WHERE SHOP_ID = 2");
    CostClient blind(module_->Port(), kBlind), seeing(module_->Port(), kSeeing), admin(module_->Port(), 0);
    const auto id = [&](const std::string& code) -> std::int64_t { return std::stoll(First("SELECT ID_ FROM ACCOUNT WHERE SHOP_ID = 2 AND CODE_ = '" + code + "'")); };
    // whether plain SQL withholds an account's figures from the clerk
    const auto withheld = [&](const std::string& code) { return First("SELECT F_ACCOUNT_MONEYVISIBLE(10101, '" + code + "') FROM RDB$DATABASE") == "0"; };
    const auto refusal = [&](const std::string& code) {
        return "您没有“查看成本”的权限，看不到科目“" + code + " " + First("SELECT TRIM(NAME_) FROM ACCOUNT WHERE SHOP_ID = 2 AND CODE_ = '" + code + "'") +
               "”的金额！";
    };
    ASSERT_TRUE(withheld("1243") && withheld("04") && withheld("01") && withheld("5401"));
    ASSERT_FALSE(withheld("1001") || withheld("5506") || withheld("03"));

    // An answer: "<account code> <row>.<COLUMN>" → the figure (NULL "<null>"), or "refused" → the refusal.
    using Answer = std::map<std::string, std::string>;
    const auto figure = [](const data::Dataset& ds, const char* column) { return ds.isNull(column) ? std::string("<null>") : ds.value(column).asString(); };
    const auto rows = [&](const rm::Binary& stream, const std::string& accountColumn, const std::string& named, const std::string& rowColumn,
                          std::vector<const char*> columns) {
        Answer out;
        auto ds = data::readDatasets(stream).at(0);
        for (ds.first(); !ds.eof(); ds.next()) {
            const std::string code = accountColumn.empty() ? named : ds.value(accountColumn).asString();
            for (const char* c : columns) out[code + " " + ds.value(rowColumn).asString() + "." + c] = figure(ds, c);
        }
        return out;
    };
    const auto one = [](const rm::Currency& v) { return Answer{{"value", v.toString()}}; };
    const auto procedure = [](CostClient& c, const char* name, const char* input, rm::Variant value) {
        return c.query.ExecuteQueryBySP(name, kvl::kvQueryParamList{Param(input, std::move(value))});
    };
    const std::vector<const char*> balances{"PRESUM", "DELTASUM", "TOTALSUM"};
    const auto later = kv::app::ToDateTime(fb::Timestamp::parse("2030-01-01"));
    struct Case {
        std::string call, account;  // the call and the code of the account it names
        bool oneFigure;
        std::function<Answer(CostClient&)> read;
        std::string anchor;     // an entry of the answer the clerk with the right is sent ...
        std::string anchorSql;  // ... as plain SQL reads it
    };
    const std::string account = "SELECT CAST(TOTALREMAIN AS NUMERIC(18,4)) FROM ACCOUNT WHERE SHOP_ID = 2 AND CODE_ = ";
    const Case cases[] = {
        {"GetAccountFieldValue", "04", true, [&](CostClient& c) { return one(c.finance.GetAccountFieldValue("TOTALREMAIN", "04", 0, 2)); },
         "value", account + "'04'"},
        {"GetAccountFieldValue of a closed month", "1243", true,
         [&](CostClient& c) { return one(c.finance.GetAccountFieldValue("TOTALREMAIN", "1243", 77, 2)); }, "value",
         "SELECT CAST(TOTALREMAIN AS NUMERIC(18,4)) FROM MONTHBALANCE WHERE HISTORYID = 77 AND CODE_ = '1243'"},
        {"GetAccountFieldValue", "5401", true, [&](CostClient& c) { return one(c.finance.GetAccountFieldValue("DEBIT", "5401", 0, 2)); }, "value",
         "SELECT CAST(DEBIT AS NUMERIC(18,4)) FROM ACCOUNT WHERE SHOP_ID = 2 AND CODE_ = '5401'"},
        {"GetPreRemain", "1243", true, [&](CostClient& c) { return one(c.finance.GetPreRemain(id("1243"), later, 1)); }, "value",
         "SELECT CAST(A.INIREMAIN + (SELECT COALESCE(SUM(C.DEBIT - C.CREDIT), 0) FROM CREDENCE C JOIN BILL B ON B.ID_ = C.BILL_ID "
         "WHERE C.ACCOUNT_ID = A.ID_ AND B.BILLDATE < '2030-01-01') AS NUMERIC(18,4)) FROM ACCOUNT A WHERE A.ID_ = " + std::to_string(id("1243"))},
        {"GetPreRemain", "5401", true, [&](CostClient& c) { return one(c.finance.GetPreRemain(id("5401"), later, 1)); }, "value",
         "SELECT CAST(A.INIREMAIN + (SELECT COALESCE(SUM(C.DEBIT - C.CREDIT), 0) FROM CREDENCE C JOIN BILL B ON B.ID_ = C.BILL_ID "
         "WHERE C.ACCOUNT_ID = A.ID_ AND B.BILLDATE < '2030-01-01') AS NUMERIC(18,4)) FROM ACCOUNT A WHERE A.ID_ = " + std::to_string(id("5401"))},
        {"GetAccountHistoryData", "1243", false,
         [&](CostClient& c) { return rows(c.system.GetAccountHistoryData("1243", 2), "", "1243", "HISTORYID", {"INIREMAIN", "TOTALSUM", "TOTALREMAIN"}); },
         "1243 77.TOTALREMAIN", "SELECT CAST(TOTALREMAIN AS NUMERIC(18,4)) FROM MONTHBALANCE WHERE HISTORYID = 77 AND CODE_ = '1243'"},
        {"GetCredenceData", "5401", false,
         [&](CostClient& c) {
             return rows(c.finance.GetCredenceData(id("5401"), kv::app::ToDateTime(fb::Timestamp::parse("1900-01-01")), later), "", "5401", "ID_",
                         {"DEBIT", "CREDIT"}); },
         "", ""},
        {"GetData ACCOUNTHISTORY", "1243", false, [&](CostClient& c) {
             kvl::TableRequestInfo request;
             request.MaxRecords = -1;
             request.Parameters = kvl::DataParameterArray{{"AACCOUNTCODE", rm::Variant("1243")}, {"ASHOPID", rm::Variant(std::int64_t{2})}};
             return rows(c.system.GetData(kvl::StringArray{"ACCOUNTHISTORY"}, kvl::TableRequestInfoArray{request}), "", "1243", "HISTORYID",
                         {"INIREMAIN", "TOTALSUM", "TOTALREMAIN"}); },
         "1243 77.TOTALREMAIN", "SELECT CAST(TOTALREMAIN AS NUMERIC(18,4)) FROM MONTHBALANCE WHERE HISTORYID = 77 AND CODE_ = '1243'"},
        {"P_REPORT_CASHBANK", "01", false,
         [&](CostClient& c) { return rows(procedure(c, "P_REPORT_CASHBANK", "TREE_ID", rm::Variant(id("01"))), "OBJECTCODE", "", "OBJECTID", balances); },
         "1001 " + std::to_string(id("1001")) + ".TOTALSUM", account + "'1001'"},
        {"P_REPORT_FEE", "04", false,
         [&](CostClient& c) { return rows(procedure(c, "P_REPORT_FEE", "TREE_ID", rm::Variant(id("04"))), "OBJECTCODE", "", "OBJECTID", balances); },
         "5401 " + std::to_string(id("5401")) + ".TOTALSUM", account + "'5401'"},
        {"P_REPORT_CREDENCE_DT", "1243", false,
         [&](CostClient& c) {
             return rows(procedure(c, "P_REPORT_CREDENCE_DT", "ACCOUNT_ID", rm::Variant(id("1243"))), "", "1243", "CREDENCEID", {"INCMONEY", "DECMONEY"}); },
         "", ""},
        {"P_REPORT_CREDENCE_DT named by a text", "1243", false,
         [&](CostClient& c) {
             return rows(procedure(c, "P_REPORT_CREDENCE_DT", "ACCOUNT_ID", rm::Variant(" " + std::to_string(id("1243")))), "", "1243", "CREDENCEID",
                         {"INCMONEY", "DECMONEY"}); },
         "", ""},
        {"P_REPORT_CREDENCE_DT", "1001", false,
         [&](CostClient& c) {
             return rows(procedure(c, "P_REPORT_CREDENCE_DT", "ACCOUNT_ID", rm::Variant(id("1001"))), "", "1001", "CREDENCEID", {"INCMONEY", "DECMONEY"}); },
         "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call + " " + c.account);
        const Answer full = c.read(admin);
        ASSERT_FALSE(full.empty());
        if (AdministratorsAlone(c.read, {&blind, &seeing})) continue;
        EXPECT_EQ(c.read(seeing), full) << "the clerk with the right is sent what the administrator is";
        if (!c.anchor.empty()) {
            ASSERT_TRUE(full.count(c.anchor)) << c.anchor;
            EXPECT_DOUBLE_EQ(std::stod(full.at(c.anchor)), std::stod(First(c.anchorSql))) << c.anchor;
        }
        Answer expected;
        if (c.oneFigure) {
            expected = {{"refused", refusal(c.account)}};
        } else {
            // the figures of the rows of withheld accounts NULL, the others as the books hold them
            for (const auto& [key, value] : full) expected[key] = withheld(key.substr(0, key.find(' '))) ? "<null>" : value;
        }
        Answer got;
        try {
            got = c.read(blind);
        } catch (const rm::RemoteException& e) {
            got = {{"refused", e.what()}};
        }
        EXPECT_EQ(got, expected);
    }
    // the report of a sale's stock lines: the sales' cost of goods are among what it withholds
    const Answer lines = rows(procedure(admin, "P_REPORT_CREDENCE_DT", "ACCOUNT_ID", rm::Variant(id("1243"))), "", "1243", "CREDENCEID", {"DECMONEY"});
    EXPECT_GT(std::count_if(lines.begin(), lines.end(), [](const auto& e) { return e.second != "<null>" && std::stod(e.second) > 0; }), 0);

    // an account of a shop the clerk may not act for is refused, whichever way it is named
    Execute("INSERT INTO SHOP (ID_, NAME_, CODE_) VALUES (7, '城东分店', '07')");
    Execute("UPDATE ACCOUNT SET INIREMAIN = 5, TOTALREMAIN = 5 WHERE SHOP_ID = 7 AND CODE_ = '1001'");
    const std::int64_t branchCash = std::stoll(First("SELECT ID_ FROM ACCOUNT WHERE SHOP_ID = 7 AND CODE_ = '1001'"));
    for (const auto& [call, read] : std::vector<std::pair<std::string, std::function<void()>>>{
             {"P_REPORT_CASHBANK", [&] { procedure(blind, "P_REPORT_CASHBANK", "TREE_ID", rm::Variant(branchCash)); }},
             {"P_REPORT_CREDENCE_DT", [&] { procedure(blind, "P_REPORT_CREDENCE_DT", "ACCOUNT_ID", rm::Variant(branchCash)); }},
             {"GetPreRemain", [&] { blind.finance.GetPreRemain(branchCash, later, 1); }},
             {"GetCredenceData", [&] { blind.finance.GetCredenceData(branchCash, later, later); }}})
        EXPECT_EQ(Refusal(read), "您没有查看该门店数据的权限！") << call;
    EXPECT_EQ(Refusal([&] { procedure(blind, "P_REPORT_CASHBANK", "TREE_ID", rm::Variant("现金")); }), "参数TREE_ID应为科目的编号！");
}

// The stock account saved from the account screen: a clerk without the right, who read its figures
// as empty, writes what he changed and none of them; a change of a figure, or a code that would hand
// him its figures, is refused and writes nothing; a clerk with the right changes a figure.
TEST_F(CostFiguresTest, AClerkWithoutTheRightSavesTheStockAccountWithoutItsFigures) {
    for (const auto user : {kBlind, kSeeing}) {
        Execute("DELETE FROM PERMIT WHERE USER_ID = " + std::to_string(user) + " AND ACTIONID = 261128161868423052");  // 会计科目
        Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " +
                std::to_string(user) + ", 261128161868423052, 0, 15)");
    }
    CostClient blind(module_->Port(), kBlind), seeing(module_->Port(), kSeeing);
    const std::int64_t stock = std::stoll(First("SELECT ID_ FROM ACCOUNT WHERE CODE_ = '1243' AND SHOP_ID = 2"));
    const auto stored = [&] {
        return First("SELECT NAME_ || '/' || CODE_ || '/' || COALESCE(INIDEBIT, -1) || '/' || COALESCE(INICREDIT, -1) || '/' || "
                     "COALESCE(INIREMAIN, -1) || '/' || COALESCE(DEBIT, -1) || '/' || COALESCE(CREDIT, -1) || '/' || COALESCE(TOTALSUM, -1) || "
                     "'/' || COALESCE(TOTALREMAIN, -1) FROM ACCOUNT WHERE ID_ = " + std::to_string(stock));
    };
    const auto figures = [&] { const std::string s = stored(); return s.substr(s.find('/', s.find('/') + 1)); };
    const auto save = [&](CostClient& c, const std::function<void(data::Dataset&)>& change) {
        auto ds = data::readDatasets(c.baseInfo.GetData(kvl::StringArray{"ACCOUNT"}, std::nullopt)).at(0);
        for (ds.first(); !ds.eof() && ds.value("ID_").asInt64() != stock; ds.next()) {}
        ASSERT_FALSE(ds.eof());
        ds.edit();
        change(ds);
        ds.post();
        c.baseInfo.UpdateData(data::writeDeltas(std::vector<data::Delta>{data::makeDelta(ds)}));
    };
    const std::string refused = "您没有“查看成本”的权限，看不到这个科目的金额，不能修改它的金额！";
    struct Case {
        const char* name;
        CostClient* clerk;
        std::function<void(data::Dataset&)> change;
        std::string refusal;  // empty: saved
    };
    const Case cases[] = {
        {"its name, without the right", &blind, [](data::Dataset& d) { d.setValue("NAME_", std::string("库存商品（总店）")); }, ""},
        {"its opening debit, without the right", &blind, [](data::Dataset& d) { d.setValue("INIDEBIT", 123.0); }, refused},
        {"its balance given as 0, without the right", &blind, [](data::Dataset& d) { d.setValue("TOTALREMAIN", 0.0); }, refused},
        {"a code outside the stock, without the right", &blind, [](data::Dataset& d) { d.setValue("CODE_", std::string("1999")); }, refused},
        {"its opening debit, with the right", &seeing, [](data::Dataset& d) { d.setValue("INIDEBIT", 123.0); }, ""},
        // posting books the stock by the account's code: no save moves it
        {"a code outside the stock, with the right", &seeing, [](data::Dataset& d) { d.setValue("CODE_", std::string("1999")); },
         "字段CODE_是关键字段，不能修改！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = stored(), figuresBefore = figures();
        EXPECT_EQ(Refusal([&] { save(*c.clerk, c.change); }), c.refusal.empty() ? "<no error>" : c.refusal);
        if (!c.refusal.empty()) EXPECT_EQ(stored(), before);
        else if (c.clerk == &blind) EXPECT_EQ(figures(), figuresBefore);
    }
    EXPECT_EQ(First("SELECT NAME_ || '/' || CODE_ || '/' || INIDEBIT FROM ACCOUNT WHERE ID_ = " + std::to_string(stock)), "库存商品（总店）/1243/123.0000");
}

} // namespace

// What a figure is, not its name, decides who is sent it: a purchase's prices and money read by the
// bill lines with their goods, the bill summaries, the price history, the till's reads of a bill, the
// lines a new bill calls in, the overdue bills' warning, the last purchase price of the system
// screens' goods list, and the figures of the stock account (1243) read as a cash and bank
// report, as an expense report, as its voucher lines or as the account's history. A clerk without
// the right is sent none of them in the rows that hold them; a clerk with it is sent them as plain
// SQL reads them.
TEST_F(CostFiguresTest, APurchasesMoneyAndTheStockAccountsFiguresAreWithheldByWhatTheyAre) {
    Execute("INSERT INTO MONTHBALANCEHISTORY (ID_, NAME_, BEGINDATE, ENDDATE, SHOPID) VALUES (78, '月结存', '2026-01-01', '2026-01-31', 2)");
    Execute("INSERT INTO MONTHBALANCE (ID_, CODE_, NAME_, SHOP_ID, PARENT_ID, INIDEBIT, INICREDIT, INIREMAIN, DEBIT, CREDIT, TOTALSUM, "
            "TOTALREMAIN, DIRECTION, HISTORYID) SELECT ID_, CODE_, NAME_, SHOP_ID, PARENT_ID, INIDEBIT, INICREDIT, INIREMAIN, DEBIT, CREDIT, "
            "TOTALSUM, TOTALREMAIN, DIRECTION, 78 FROM ACCOUNT WHERE SHOP_ID = 2 AND CODE_ = '1243'");
    using Clerk = CostClient;
    Clerk blind(module_->Port(), kBlind), seeing(module_->Port(), kSeeing);
    const std::string purchase = First("SELECT FIRST 1 ID_ FROM BILL WHERE BILLTYPE_ID = 41 AND BILLSTATUS = 1 AND SRCSHOP_ID = 2 "
                                       "AND EXISTS (SELECT 1 FROM BILLDETAIL D WHERE D.BILL_ID = BILL.ID_ AND D.PRICE > 0) ORDER BY ID_");
    const std::string stockAccount = First("SELECT ID_ FROM ACCOUNT WHERE CODE_ = '1243' AND SHOP_ID = 2");
    Execute("UPDATE BILL SET HOPEDATE = CURRENT_DATE - 30, LEFTMONEY = TOTALMONEY WHERE ID_ = " + purchase);  // overdue, unpaid
    const auto request = [](kvl::DataParameterArray params) {
        kvl::TableRequestInfoArray info(1);
        info[0].MaxRecords = -1;
        info[0].Parameters = std::move(params);
        return info;
    };
    const rm::Variant from(rm::DateTime::fromCivil(2000, 1, 1)), to(rm::DateTime::fromCivil(2100, 1, 1));
    kvl::kvQueryParamList tree{Param("TREE_ID", rm::Variant(std::int64_t(std::stoll(stockAccount)))), Param("LINEMODE", rm::Variant(std::int32_t(1))),
                               Param("ASHOPID", rm::Variant(std::int64_t(2)))};
    struct Case {
        const char* name;
        std::function<rm::Binary(Clerk&)> read;
        const char *key, *column;
        std::string sql;  // "key, figure" of the rows that hold what is withheld
    };
    const Case cases[] = {
        {"the bill lines with their goods", [](Clerk& c) { return c.bill.GetData(kvl::StringArray{"BILLDETAILWITHPRICE"}, std::nullopt); },
         "ID_", "PRICE", "SELECT ID_, PRICE FROM BILLDETAIL WHERE BILLTYPE_ID = 41"},
        {"a bill's summary", [](Clerk& c) { return c.bill.GetData(kvl::StringArray{"BillInfo"}, std::nullopt); }, "ID_", "TOTALMONEY",
         "SELECT ID_, TOTALMONEY FROM BILL WHERE BILLTYPE_ID = 41"},
        // (their price is sent: the new bill takes it as its own)
        {"the lines a new bill calls in", [](Clerk& c) { return c.bill.GetData(kvl::StringArray{"RefBillDetail"}, std::nullopt); }, "ID_",
         "TOTALMONEY", "SELECT ID_, TOTALMONEY FROM BILLDETAIL WHERE BILLTYPE_ID = 41"},
        {"the price history of the purchases",
         [&](Clerk& c) {
             return c.framework.GetData(kvl::StringArray{"HISTORYPRICES"},
                                        request({{"STARTDATE", from}, {"ENDDATE", to}, {"BILLTYPEID", rm::Variant(std::int64_t(41))}}));
         },
         "BILLID", "PRICE", "SELECT B.ID_, D.PRICE FROM BILLDETAIL D JOIN BILL B ON B.ID_ = D.BILL_ID WHERE B.BILLTYPE_ID = 41 AND B.BILLSTATUS = 1"},
        {"the till's goods of a purchase",
         [&](Clerk& c) { return c.retail.GetData(kvl::StringArray{"RetailGoods"}, request({{"ABILL_ID", rm::Variant(std::int64_t(std::stoll(purchase)))}})); },
         "ITEMID", "PRICE", "SELECT ID_, PRICE FROM BILLDETAIL WHERE BILL_ID = " + purchase},
        {"the till's print of a purchase",
         [&](Clerk& c) {
             return c.retail.GetData(kvl::StringArray{"RETAILDETAIL_PRINT"}, request({{"ABILLID", rm::Variant(std::int64_t(std::stoll(purchase)))}}));
         },
         "ID_", "TOTALMONEY", "SELECT ID_, TOTALMONEY FROM BILLDETAIL WHERE BILL_ID = " + purchase},
        {"the cash and bank report of the stock account", [&](Clerk& c) { return c.query.ExecuteQueryBySP("P_REPORT_CASHBANK", tree); },
         "OBJECTID", "TOTALSUM", "SELECT OBJECTID, TOTALSUM FROM P_REPORT_CASHBANK(NULL, 0, NULL, NULL, NULL, 1, NULL, NULL, " + stockAccount + ", 2)"},
        {"the expense report of the stock account", [&](Clerk& c) { return c.query.ExecuteQueryBySP("P_REPORT_FEE", tree); }, "OBJECTID",
         "PRESUM", "SELECT OBJECTID, PRESUM FROM P_REPORT_FEE(NULL, 0, NULL, NULL, NULL, 1, NULL, NULL, " + stockAccount + ", 2)"},
        {"the overdue bills' warning", [](Clerk& c) { return c.query.ExecuteQuery("OverLimitDayWarn", std::nullopt); }, "BILLID", "TOTALMONEY",
         "SELECT ID_, TOTALMONEY FROM BILL WHERE ID_ = " + purchase},
        {"the goods list of the system screens", [](Clerk& c) { return c.system.GetData(kvl::StringArray{"P_GETGOODS"}, std::nullopt); },
         "OBJECTID", "RECENTPURCHASEPRICE", "SELECT OBJECTID, RECENTPURCHASEPRICE FROM P_GETGOODS(NULL, NULL, NULL, NULL, NULL)"},
        {"the voucher lines of the stock account",
         [&](Clerk& c) {
             return c.query.ExecuteQueryBySP("P_REPORT_CREDENCE_DT", kvl::kvQueryParamList{Param("ACCOUNT_ID", rm::Variant(std::int64_t(std::stoll(stockAccount))))});
         },
         "CREDENCEID", "INCMONEY", "SELECT CREDENCEID, INCMONEY FROM P_REPORT_CREDENCE_DT(NULL, NULL, " + stockAccount + ", 2)"},
        {"the stock account's history", [](Clerk& c) { return c.system.GetAccountHistoryData("1243", 2); }, "HISTORYID", "TOTALREMAIN",
         "SELECT HISTORYID, TOTALREMAIN FROM MONTHBALANCE WHERE CODE_ = '1243' AND SHOP_ID = 2 UNION ALL "
         "SELECT 0, TOTALREMAIN FROM ACCOUNT WHERE CODE_ = '1243' AND SHOP_ID = 2"},
    };
    const auto text = [](const data::Value& v) {
        if (v.isNull()) return std::string("<null>");
        char out[40];
        std::snprintf(out, sizeof out, "%.4f", v.asDouble());
        return std::string(out);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // by plain SQL: the rows and what they hold
        std::multiset<std::string> stored;
        std::set<std::string> keys;
        {
            fb::Attachment att = Attach();
            fb::Transaction tr(att, {.readOnly = true});
            fb::Statement st(att, tr, c.sql);
            st.open(tr);
            while (st.fetch()) {
                const std::string key = std::to_string(st.getInt64(0));
                keys.insert(key);
                stored.insert(key + "=" + (st.isNull(1) ? std::string("<null>") : text(data::Value(st.getDouble(1)))));
            }
        }
        ASSERT_FALSE(keys.empty());
        if (AdministratorsAlone(c.read, {&blind, &seeing})) continue;
        const auto sent = [&](Clerk& clerk) {
            std::multiset<std::string> rows;
            auto ds = data::readDatasets(c.read(clerk)).at(0);
            for (ds.first(); !ds.eof(); ds.next()) {
                const std::string key = std::to_string(ds.value(c.key).asInt64());
                if (keys.count(key)) rows.insert(key + "=" + text(ds.value(c.column)));
            }
            return rows;
        };
        std::multiset<std::string> withheld;
        for (const auto& row : stored) withheld.insert(row.substr(0, row.find('=')) + "=<null>");
        EXPECT_EQ(sent(blind), withheld);
        EXPECT_EQ(sent(seeing), stored);
    }
}
