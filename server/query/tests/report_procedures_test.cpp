// The trade report procedures as the screens reach them: a contract table of each procedure's
// inputs (the names the screen sends, in its order) and outputs (the fields its grid and its
// drill-downs read) against RDB$PROCEDURE_PARAMETERS; each procedure over TCP with its screen's
// exact list against a direct select; and the sale bill-line list pinned to the session user who
// may not see other users' bills.
#include "query_client.hpp"
#include "server_fixture.hpp"

#include "kv/query/ProcedureList.hpp"
#include "kv/query/QueryService.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/db/query_text.hpp"

#include <algorithm>
#include <cctype>
#include <set>

namespace {

using namespace kvtest;
namespace kvl = ::kvLibrary;
using Names = std::vector<std::string>;

// Folds ASCII names to one case for comparison, since the screens' lists mix spellings such as
// "Partner_Id" and "PARTNER_ID". The cast to unsigned char is needed because std::toupper is
// undefined for a negative char, which a byte above 127 becomes where char is signed.
std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Joins two lists in order and keeps duplicates. The left one is taken by value, so a long chain
// of + hands its temporary along. At least one side must already be a Names: a bare brace list
// can't be an operand, which is why the table writes Names{...}.
Names operator+(Names a, const Names& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- the contract ---------------------------------------------------------------------------

const Names kFlags = {"IncludeSaleBill", "IncludeSaleReturnBill", "IncludeRetailBill", "IncludeRetailReturnBill"};
// The same four flags as kFlags, in the spelling the statistics send. The contract check folds
// case and would take either, but the TCP test sends each name as written, so the two spellings
// stay apart.
const Names kStatFlags = {"INCLUDESALEBILL", "INCLUDESALERETURNBILL", "INCLUDERETAILBILL", "INCLUDERETAILRETURNBILL"};
// The usual order of the four lookups. The two return lists by partner
// (P_REPORT_PCRETURN_PARTNER_DT and P_REPORT_SALERETURN_PARTNER_DT) put EMPLOYEE_ID before
// Partner_Id, so they spell their own list out.
const Names kIds = {"Partner_Id", "EMPLOYEE_ID", "Goods_Id", "STOREHOUSE_ID"};
// what the tree form binds before every statistic's own parameters (the goods search on goods only)
const Names kTreeStart = {"QueryStr", "LineMode", "STARTDATE", "ENDDATE", "TREE_ID"};
// Goes in front of kTreeStart, not after it, in the contracts of the statistics by goods. On the
// test run ASEARCH is 0 and the three texts are null.
const Names kGoodsSearch = {"ASEARCH", "QueryGOODSNAME", "QueryGOODSCODE", "QueryGOODSSPECIAL"};
const Names kDates = {"STARTDATE", "ENDDATE"};

// Closes the outputs of the detail lists. P_REPORT_SALERETURN_PARTNER_DT writes the three names
// out itself because its last one is spelt "billid".
const Names kHidden = {"BILLSTATUS", "SPECIAL_ID", "BILLID"};
const Names kExt = {"P6", "P7", "P8", "P9"};
const Names kMulti = {"MULTIUNITDESCRIPT", "MULTIUNITQTY"};
// Opens the outputs of each tree statistic. kBrisk carries the same four names, but scattered
// through its own order, so it doesn't build on this list.
const Names kTreeHead = {"ISTYPE", "OBJECTID", "OBJECTCODE", "OBJECTNAME"};
// The second column's name is passed in because the procedures disagree on it: SPECAIL for sales
// and purchases, SPECIAL for the returns. Case is folded in the comparison but letters are not, so
// each contract must use its procedure's own spelling.
Names GoodsCols(const std::string& spec) { return Names{"BARCODE", spec, "AREA", "UNIT"} + kMulti; }
const Names kSale = {"SEND_COUNT", "SALE_COUNT", "SALE_PRICE", "SUM_SALE", "PRICE_DISCOUNT", "SUM_WITHDISCOUNT", "SUM_DISCOUNT",
                     "PRICE_WITHTAX", "SUM_WITHTAX", "SUM_TAX", "COSTPRICE", "SUM_COST", "PROFIT", "PROFIT_RATE", "SALE_PERCENT",
                     "PROFIT_PERCENT"};
const Names kPurchase = {"PURCHASE_COUNT", "PURCHASE_PRICE", "SUM_PURCHASE", "PRICE_WITHTAX", "SUM_WITHTAX", "SUM_TAX"};
// Builds the six figures of a return statistic, two of them named after what was returned:
// Returns("SALE") starts with QTY_SALE and DISCOUNTSUM_SALE, Returns("PURCHASE") with QTY_PURCHASE
// and DISCOUNTSUM_PURCHASE. The other four are the same for both.
Names Returns(const std::string& of) {
    return {"QTY_" + of, "DISCOUNTSUM_" + of, "QTY_RETURN", "DISCOUNTSUM_RETURN", "RETURNRATE_QTY", "RETURNRATE_MONEY"};
}
// The four kBy lists each leave out the name their drill-down is already about: this one has no
// OPERATORNAME, kByGoods no GOODSNAME, kByPartner no PARTNERNAME and kByStore no STOREHOUSENAME.
const Names kByEmployee = {"BILLDATE", "BILLCODE", "BILLTYPENAME", "PARTNERNAME", "STOREHOUSENAME", "TOTALMONEY"};
const Names kByGoods = {"BILLDATE", "BILLCODE", "BILLTYPENAME", "OPERATORNAME", "STOREHOUSENAME", "PARTNERNAME", "OUTQTY", "INQTY",
                        "PRICE", "TOTALMONEY"};
const Names kByPartner = {"BILLDATE", "BILLCODE", "BILLTYPENAME", "OPERATORNAME", "STOREHOUSENAME", "GOODSNAME", "OUTQTY", "INQTY",
                          "PRICE", "TOTALMONEY"};
const Names kByStore = {"BILLDATE", "BILLCODE", "BILLTYPENAME", "OPERATORNAME", "PARTNERNAME", "TOTALMONEY"};
// Differs from kByGoods in the quantity: a return has a single QTY where the other has OUTQTY and
// INQTY.
const Names kSaleReturnByGoods = {"BILLDATE", "BILLCODE", "BillTypeName", "OPERATORNAME", "STOREHOUSENAME", "PARTNERNAME", "QTY",
                                  "PRICE", "TOTALMONEY"};
// Kept apart from kBillLinesMid because the sale list has PARTNERCODE between the two halves and
// the purchase list has not.
const Names kBillLines = {"BILLDATE", "BILLCODE", "CUSTOMCODE", "BILLTYPENAME", "OPERATORNAME", "STOREHOUSENAME"};
const Names kBillLinesMid = {"PARTNERNAME", "GOODSCODE", "BARCODE", "GOODSNAME", "SPECAIL", "UNIT", "QTY", "PRICE", "DISCRATE",
                             "DISCPRICE", "TAXRATE", "TAXPRICE", "TAX", "TOTALMONEY", "BILLSTATUS", "SPECIAL_ID"};
const Names kPriceHistory = {"BILLDATE", "Billcode", "BillTypeName", "OperatorName", "BARCODE", "CODE_", "GoodsName", "UNIT",
                             "SPECIAL", "PRICE", "DISCRATE", "DISCPRICE", "TAXRATE", "TAXPRICE", "PARTNERNAME", "MasterRemark",
                             "DetailRemark", "BILLID"};
// Built from kMulti and kExt while the program starts. Namespace constants of one source file are
// initialised from top to bottom, so both must stay above this line, or it would read vectors not
// yet built.
const Names kBrisk = Names{"OBJECTCODE", "BARCODE", "OBJECTNAME", "SPECAIL", "AREA", "unit", "SEND_COUNT", "SALE_COUNT", "INI_QTY",
                           "PURCHASE_QTY", "SALE_PRICE", "SUM_SALE", "PRICE_DISCOUNT", "SUM_WITHDISCOUNT", "SUM_DISCOUNT",
                           "PRICE_WITHTAX", "SUM_WITHTAX", "SUM_TAX", "COSTPRICE", "SUM_COST", "PROFIT", "PROFIT_RATE",
                           "SALE_PERCENT", "PROFIT_PERCENT", "IsType", "ObjectId"} + kMulti + kExt;

// One row of the table. The procedure name goes over TCP as written, even in mixed case like
// P_REPORT_SALE_Customer, and is put through Upper for the direct SQL.
struct Contract {
    std::string procedure;
    Names inputs;    // the screen's list, in its order (ASHOPID, which the server sets, comes besides)
    Names outputs;
};

// The table is a static inside the function, so it is built on the first call, from a running
// test, when the name lists above are ready. Both tests walk the same instance by reference. A new
// row needs the count in TheContractMatchesTheDatabase raised too.
const std::vector<Contract>& Contracts() {
    static const std::vector<Contract> table = {
        // detail lists
        {"P_REPORT_PURCHASE_EMPLOYEE_DT", kDates + Names{"IsWithReturn"} + kIds, kByEmployee + kHidden},
        {"P_REPORT_PURCHASE_GOODS_DT", kDates + Names{"IsWithReturn"} + kIds, kByGoods + kHidden},
        {"P_REPORT_PURCHASE_PARTNER_DT", kDates + Names{"IsWithReturn"} + kIds, kByPartner + kHidden},
        {"P_REPORT_PURCHASE_STOREHOUSE_DT", kDates + Names{"IsWithReturn"} + kIds, kByStore + kHidden},
        {"P_REPORT_PCRETURN_EMPLOYEE_DT", kDates + kIds,
         Names{"BILLDATE", "BILLCODE", "PARTNERNAME", "STOREHOUSENAME", "TOTALMONEY"} + kHidden},
        {"P_REPORT_PCRETURN_GOODS_DT", kDates + kIds,
         Names{"BILLDATE", "BILLCODE", "OPERATORNAME", "STOREHOUSENAME", "PARTNERNAME", "QTY", "PRICE", "TOTALMONEY"} + kHidden},
        {"P_REPORT_PCRETURN_PARTNER_DT", kDates + Names{"EMPLOYEE_ID", "Partner_Id", "Goods_Id", "STOREHOUSE_ID"},
         Names{"BILLDATE", "BILLCODE", "OPERATORNAME", "STOREHOUSENAME", "QTY", "PRICE", "TOTALMONEY"} + kHidden},
        {"P_REPORT_PCRETURN_STOREHOUSE_DT", kDates + kIds,
         Names{"BILLDATE", "BILLCODE", "OPERATORNAME", "PARTNERNAME", "TOTALMONEY"} + kHidden},
        {"P_REPORT_SALE_EMPLOYEE_DT", kDates + kFlags + kIds, kByEmployee + kHidden},
        {"P_REPORT_SALE_GOODS_DT", kDates + kFlags + kIds, kByGoods + kHidden},
        {"P_REPORT_SALE_PARTNER_DT", kDates + kFlags + kIds, kByPartner + kHidden},
        {"P_REPORT_SALE_STOREHOUSE_DT", kDates + kFlags + kIds, kByStore + kHidden},
        {"P_REPORT_SALERETURN_EMPLOYEE_DT", kDates + kIds,
         Names{"BILLDATE", "BILLCODE", "BillTypeName", "PARTNERNAME", "STOREHOUSENAME", "TOTALMONEY"} + kHidden},
        {"P_REPORT_SALERETURN_GOODS_DT", kDates + kIds, kSaleReturnByGoods + kHidden},
        {"P_REPORT_SALERETURN_PARTNER_DT", kDates + Names{"EMPLOYEE_ID", "Partner_Id", "Goods_Id", "STOREHOUSE_ID"},
         Names{"BILLDATE", "BILLCODE", "BillTypeName", "OPERATORNAME", "STOREHOUSENAME", "QTY", "PRICE", "TOTALMONEY", "BILLSTATUS",
               "SPECIAL_ID", "billid"}},
        {"P_REPORT_SLRETURN_STOREHOUSE_DT", kDates + kIds,
         Names{"BILLDATE", "BILLCODE", "BillTypeName", "OPERATORNAME", "PARTNERNAME", "TOTALMONEY"} + kHidden},
        // bill-line lists
        {"P_REPORT_SALE_BILLDETAIL", kDates + kFlags + kIds + Names{"AMULTIUNITDESCRIPT"},
         kBillLines + Names{"PARTNERCODE"} + kBillLinesMid +
             Names{"RETAILPRICE", "RETAILMONEY", "CostPrice", "Costsum", "Profit", "ProfitRate", "DETAILREMARK", "MASTERREMARK",
                   "remark1", "remark2", "remark3", "remark4", "BILLID"} + kMulti + kExt},
        {"P_REPORT_PURCHASE_BILLDETAIL",
         kDates + Names{"IncludePurchaseBill", "IncludePurchaseReturnBill"} + kIds + Names{"AMULTIUNITDESCRIPT"},
         kBillLines + kBillLinesMid + Names{"RETAILPRICE", "RETAILMONEY", "DETAILREMARK", "MASTERREMARK", "BILLID"} + kMulti + kExt},
        // draft reports
        {"CUSTOMIZE_SALE_GOODS",
         kGoodsSearch + kTreeStart + kStatFlags + Names{"Partner_Id", "EMPLOYEE_ID", "STOREHOUSE_ID", "AMULTIUNITDESCRIPT"},
         kTreeHead + GoodsCols("SPECAIL") + kSale + kExt},
        {"CUSTOMIZE_SALERETURN_GOODS", kGoodsSearch + kTreeStart + Names{"Partner_Id", "EMPLOYEE_ID", "STOREHOUSE_ID", "AMULTIUNITDESCRIPT"},
         kTreeHead + GoodsCols("SPECIAL") + Returns("SALE") + kExt},
        {"CUSTOMIZE_SALE_GOODS_DT", kDates + kFlags + kIds, kByGoods + kHidden},
        {"CUSTOMIZE_SALERETURN_GOODS_DT", kDates + kIds, kSaleReturnByGoods + kHidden},
        // statistics
        {"P_REPORT_PURCHASE_EMPLOYEE", kTreeStart + Names{"PARTNER_ID", "GOODS_ID", "STOREHOUSE_ID", "IsWithReturn"},
         kTreeHead + kPurchase + kExt},
        {"P_REPORT_PURCHASE_GOODS",
         kGoodsSearch + kTreeStart + Names{"PARTNER_ID", "EMPLOYEE_ID", "IsWithReturn", "STOREHOUSE_ID", "AMULTIUNITDESCRIPT"},
         kTreeHead + GoodsCols("SPECAIL") + kPurchase + kExt},
        {"P_REPORT_PURCHASE_STOREHOUSE", kTreeStart + Names{"PARTNER_ID", "EMPLOYEE_ID", "GOODS_ID", "IsWithReturn"},
         kTreeHead + kPurchase + kExt + Names{"GOODSUNIT"}},
        {"P_REPORT_PURCHASE_VENDOR", kTreeStart + Names{"EMPLOYEE_ID", "GOODS_ID", "STOREHOUSE_ID", "IsWithReturn"},
         kTreeHead + kPurchase + kExt + Names{"GOODSID"}},
        {"P_REPORT_PCRETURN_EMPLOYEE", kTreeStart + Names{"Partner_Id", "Goods_Id", "STOREHOUSE_ID"},
         kTreeHead + Returns("PURCHASE") + kExt},
        {"P_REPORT_PURCHASERETURN_GOODS", kGoodsSearch + kTreeStart + Names{"Partner_Id", "EMPLOYEE_ID", "STOREHOUSE_ID", "AMULTIUNITDESCRIPT"},
         kTreeHead + GoodsCols("SPECIAL") + Returns("PURCHASE") + kExt},
        {"P_REPORT_PURCHASERETURN_PARTNER", kTreeStart + Names{"Goods_Id", "EMPLOYEE_ID", "STOREHOUSE_ID"},
         kTreeHead + Returns("PURCHASE") + kExt},
        {"P_REPORT_PCRETURN_STOREHOUSE", kTreeStart + Names{"Partner_Id", "EMPLOYEE_ID", "Goods_Id"}, kTreeHead + Returns("PURCHASE") + kExt},
        {"P_REPORT_SALE_Customer", kTreeStart + kStatFlags + Names{"Goods_Id", "EMPLOYEE_ID", "STOREHOUSE_ID"}, kTreeHead + kSale + kExt},
        {"P_REPORT_SALE_Employee", kTreeStart + kStatFlags + Names{"Partner_Id", "Goods_Id", "STOREHOUSE_ID"}, kTreeHead + kSale + kExt},
        {"P_REPORT_SALE_GOODS",
         kGoodsSearch + kTreeStart + kStatFlags + Names{"Partner_Id", "EMPLOYEE_ID", "STOREHOUSE_ID", "AMULTIUNITDESCRIPT"},
         kTreeHead + GoodsCols("SPECAIL") + kSale + kExt},
        {"P_REPORT_SALE_StoreHouse", kTreeStart + kStatFlags + Names{"Partner_Id", "EMPLOYEE_ID", "Goods_Id"}, kTreeHead + kSale + kExt},
        {"P_REPORT_SALERETURN_EMPLOYEE", kTreeStart + Names{"Partner_Id", "Goods_Id", "STOREHOUSE_ID"}, kTreeHead + Returns("SALE") + kExt},
        {"P_REPORT_SALERETURN_GOODS", kGoodsSearch + kTreeStart + Names{"Partner_Id", "EMPLOYEE_ID", "STOREHOUSE_ID", "AMULTIUNITDESCRIPT"},
         kTreeHead + GoodsCols("SPECIAL") + Returns("SALE") + kExt},
        {"P_REPORT_SALERETURN_PARTNER", kTreeStart + Names{"Goods_Id", "EMPLOYEE_ID", "STOREHOUSE_ID"}, kTreeHead + Returns("SALE") + kExt},
        {"P_REPORT_SALERETURN_STOREHOUSE", kTreeStart + Names{"Partner_Id", "EMPLOYEE_ID", "Goods_Id"}, kTreeHead + Returns("SALE") + kExt},
        // price history, brisk and slow-selling goods
        {"P_REPORT_SALEPRICEHISTORY", kDates + Names{"AGoodsId", "APARTNERID"}, kPriceHistory},
        {"P_REPORT_PURCHASEPRICEHISTORY", kDates + Names{"AGoodsId", "APARTNERID"}, kPriceHistory},
        {"P_REPORT_BRISKSALE", kDates + kStatFlags + Names{"Partner_Id", "EMPLOYEE_ID", "STOREHOUSE_ID", "AMULTIUNITDESCRIPT"}, kBrisk},
        {"P_REPORT_UNMARKETABLEGOODS", kDates + kStatFlags + Names{"Partner_Id", "EMPLOYEE_ID", "STOREHOUSE_ID", "AMULTIUNITDESCRIPT"},
         kBrisk},
    };
    return table;
}

// Turns a list into a set for comparison, so order, case and repeats no longer count: {"billid",
// "BILLID"} becomes one entry. A wrong order in a contract therefore doesn't show here.
std::set<std::string> UpperSet(const Names& names) {
    std::set<std::string> out;
    for (const auto& n : names) out.insert(Upper(n));
    return out;
}

// The value a screen sends for a parameter on a plain run over January: the demo's month.
rm::Variant ScreenValue(const std::string& name) {
    // Folded first, so that "IsWithReturn" or "AGoodsId" meets the upper-case names below.
    const std::string n = Upper(name);
    if (n == "STARTDATE") return rm::DateTime::fromCivil(2026, 1, 1);
    if (n == "ENDDATE") return rm::DateTime::fromCivil(2026, 1, 31);
    // The prefix covers both flag spellings and the two purchase flags, IncludePurchaseBill and
    // IncludePurchaseReturnBill, so each kind of bill is switched on.
    if (n.starts_with("INCLUDE") || n == "ISWITHRETURN" || n == "LINEMODE" || n == "AMULTIUNITDESCRIPT") return std::int32_t{1};
    if (n == "TREE_ID") return std::int64_t{-1};
    if (n == "ASEARCH") return std::int32_t{0};
    // Matches the price histories' AGoodsId alone. The filter Goods_Id folds to GOODS_ID, a
    // different name, and falls through to null.
    if (n == "AGOODSID") return std::int64_t{30010};
    return rm::Variant{};   // empty lookups and searches
}
// The same value as a literal of a direct select.
std::string Literal(const std::string& name) {
    // Must agree with ScreenValue branch by branch. If one gets a new case and the other does not,
    // the TCP run and the direct select ask different questions and their counts can't be
    // compared.
    const std::string n = Upper(name);
    if (n == "STARTDATE") return "'2026-01-01'";
    if (n == "ENDDATE") return "'2026-01-31'";
    if (n.starts_with("INCLUDE") || n == "ISWITHRETURN" || n == "LINEMODE" || n == "AMULTIUNITDESCRIPT") return "1";
    if (n == "TREE_ID") return "-1";
    if (n == "ASEARCH") return "0";
    if (n == "AGOODSID") return "30010";
    // Has no twin in ScreenValue: the TCP test sends 99 for the shop, while the direct select
    // names shop 2, the one the session is expected to impose.
    if (n == "ASHOPID") return "2";
    // Also catches an input that has no branch above, so an unexpected parameter is passed as NULL
    // without complaint.
    return "NULL";
}

class ReportProcedureTest : public ServerTest {
protected:
    // The query service is registered before the base fixture sets the server up; keep this order,
    // as the tests reach the service through the module_ that the base provides.
    void SetUp() override {
        kv::query::RegisterQueryService();
        ServerTest::SetUp();
    }
    // Opens an attachment for each call and gives the cells back as text, which is why counts are
    // compared as strings.
    std::vector<std::vector<std::string>> Sql(const std::string& sql) {
        fb::Attachment att = Attach();
        return zembra::db::queryRows(att, sql);
    }
    // Type 0 is an input and 1 an output in Firebird's catalogue. Unquoted names are stored there
    // in upper case and may come blank-padded, hence Upper and TRIM. The order by number gives the
    // declared order, which the positional call in the TCP test relies on. An unknown procedure
    // yields an empty list, so the contract check fails on it.
    Names Parameters(const std::string& procedure, int type) {
        Names out;
        for (const auto& r : Sql("SELECT TRIM(RDB$PARAMETER_NAME) FROM RDB$PROCEDURE_PARAMETERS WHERE RDB$PROCEDURE_NAME = '" +
                                 Upper(procedure) + "' AND RDB$PARAMETER_TYPE = " + std::to_string(type) + " ORDER BY RDB$PARAMETER_NUMBER"))
            out.push_back(r[0]);
        return out;
    }
};

TEST_F(ReportProcedureTest, TheContractMatchesTheDatabase) {
    // Guards the table itself: a row dropped by mistake would otherwise just go unchecked.
    ASSERT_EQ(Contracts().size(), 42u);
    for (const auto& c : Contracts()) {
        // Equality works both ways: a parameter the database has and the screen doesn't send fails
        // as surely as a missing one. ASHOPID is added here because the table leaves it out.
        EXPECT_EQ(UpperSet(Parameters(c.procedure, 0)), UpperSet(c.inputs + Names{"ASHOPID"})) << c.procedure << " inputs";
        EXPECT_EQ(UpperSet(Parameters(c.procedure, 1)), UpperSet(c.outputs)) << c.procedure << " outputs";
    }
}

TEST_F(ReportProcedureTest, EachAnswersItsScreensListOverTcpAsADirectSelectDoes) {
    // The rights are granted before the client is made, and that one client then serves the whole
    // walk.
    GrantScreensReadingAll(10101, {"kvQueryService"}, EveryReportProcedure());
    QueryClient client(module_->Port());
    for (const auto& c : Contracts()) {
        kvl::kvQueryParamList list;
        for (const auto& name : c.inputs) list.push_back(Param(name, ScreenValue(name)));
        list.push_back(Param("ASHOPID", std::int64_t{99}));   // the server sets the session's shop instead
        auto sets = data::readDatasets(client.query.ExecuteQueryBySP(c.procedure, list));
        // An ASSERT, since sets[0] is read right below; a failure ends the test and leaves the
        // remaining procedures unvisited.
        ASSERT_EQ(sets.size(), 1u) << c.procedure;
        Names fields;
        for (const auto& f : sets[0].fields()) fields.push_back(f.name);
        EXPECT_EQ(UpperSet(fields), UpperSet(c.outputs)) << c.procedure;

        std::string args;
        // Walks the catalogue's order, not the screen's, because a select passes arguments by
        // position while the TCP list names them. For declared inputs STARTDATE, ENDDATE, AGOODSID
        // the text would be '2026-01-01', '2026-01-31', 30010.
        for (const auto& name : Parameters(c.procedure, 0)) args += (args.empty() ? "" : ", ") + Literal(name);
        const auto direct = Sql("SELECT COUNT(*) FROM " + Upper(c.procedure) + "(" + args + ")");
        // Compares the number of rows, not their cells. The direct count is for shop 2, so a
        // server that let the sent 99 through would differ wherever the two shops' row counts do.
        EXPECT_EQ(std::to_string(sets[0].recordCount()), direct[0][0]) << c.procedure;
    }
    // the demo's January has business: the sale statistic by goods is not empty
    const kvl::kvQueryParamList january{Param("STARTDATE", ScreenValue("STARTDATE")), Param("ENDDATE", ScreenValue("ENDDATE")),
                                       Param("LineMode", std::int32_t{1})};
    // Without this, the loop's equal counts could all be 0 against 0. The list is short on purpose
    // of the check: dates and LineMode, with flags, searches and lookups left out.
    auto sale = data::readDatasets(client.query.ExecuteQueryBySP("P_REPORT_SALE_GOODS", january));
    ASSERT_EQ(sale.size(), 1u);
    EXPECT_GT(sale[0].recordCount(), 0u);
}

// Without "查看其它人单据" the sale bill-line list shows the session user's own lines, whatever
// employee the list names; with it, the one named (or everyone's).
TEST_F(ReportProcedureTest, TheSaleLineListPinsAUserWhoMayNotSeeOthersToHisOwnLines) {
    // Both clerks get the same screens, so the permit value written next, '0' for 10102 and '1'
    // for 10103, is what sets them apart.
    for (const std::int64_t clerk : {10102, 10103}) GrantScreensReadingAll(clerk, {"kvQueryService"}, EveryReportProcedure());
    Execute("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), '查看其它人单据', '0', 10102)");
    Execute("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), '查看其它人单据', '1', 10103)");
    // Logs in as the given user and collects the operator of each line returned. A multiset
    // ignores the order of rows but keeps their number, so a lost or doubled line still shows.
    auto operators = [&](std::int64_t user, rm::Variant employee) {
        QueryClient client(module_->Port(), user);
        kvl::kvQueryParamList list{Param("STARTDATE", ScreenValue("STARTDATE")), Param("ENDDATE", ScreenValue("ENDDATE"))};
        for (const auto& f : kFlags) list.push_back(Param(f, std::int32_t{1}));
        list.push_back(Param("EMPLOYEE_ID", std::move(employee)));
        auto sets = data::readDatasets(client.query.ExecuteQueryBySP("P_REPORT_SALE_BILLDETAIL", list));
        std::multiset<std::string> out;
        auto& ds = sets.at(0);
        const int column = ds.fieldIndex("OPERATORNAME");
        for (ds.first(); !ds.eof(); ds.next()) out.insert(ds.value(static_cast<std::size_t>(column)).asString());
        return out;
    };
    // The same lines without the server's pinning. The arguments follow the contract's order: two
    // dates, four flags, partner, employee, goods, storehouse, AMULTIUNITDESCRIPT and, last, shop
    // 2.
    auto direct = [&](const std::string& employee) {
        std::multiset<std::string> out;
        for (const auto& r : Sql("SELECT OPERATORNAME FROM P_REPORT_SALE_BILLDETAIL('2026-01-01', '2026-01-31', 1, 1, 1, 1, NULL, " +
                                 employee + ", NULL, NULL, 0, 2)"))
            out.insert(r[0]);
        return out;
    };
    const auto own = direct("10102");
    // If the clerk had no lines in January, the two pinned comparisons below could pass on empty
    // results.
    ASSERT_FALSE(own.empty());
    // The list names 10101, yet the answer must be the lines of 10102; the next check does the
    // same with no employee named.
    EXPECT_EQ(operators(10102, std::int64_t{10101}), own);
    EXPECT_EQ(operators(10102, rm::Variant{}), own);
    EXPECT_EQ(operators(10103, std::int64_t{10101}), direct("10101"));
    const auto all = operators(10103, rm::Variant{});
    EXPECT_EQ(all, direct("NULL"));
    // Strictly more than the clerk's own lines, which proves that there were other users' lines
    // for the pin to hold back.
    EXPECT_GT(all.size(), own.size());
}

TEST(ProcedureListTest, PinsTheSessionUserAlwaysOrOnlyForOwnBills) {
    // The text has one procedure per line, then NAME=kind entries, with # starting a note. "user"
    // goes to userParameters and "ownuser" to ownUserParameters. The lower-case p_a is found under
    // either case.
    const auto list = kv::query::ProcedureList::Parse("p_a AUSER=user EMPLOYEE_ID=ownuser # note\nP_B\n", "test");
    // An ASSERT, because the lines below dereference what Find returns.
    ASSERT_NE(list.Find("P_A"), nullptr);
    EXPECT_EQ(list.Find("p_a")->userParameters, Names{"AUSER"});
    EXPECT_EQ(list.Find("p_a")->ownUserParameters, Names{"EMPLOYEE_ID"});
    EXPECT_TRUE(list.Find("P_B")->ownUserParameters.empty());
    // Four refusals: an unknown kind, an entry without "=", an entry without a name, and a
    // procedure listed twice.
    for (const char* bad : {"P_A X=other", "P_A X", "P_A =user", "P_A\nP_A"})
        EXPECT_THROW(kv::query::ProcedureList::Parse(bad, "test"), std::runtime_error) << bad;
}

// An input naming an account by its id is declared so, beside the kind of the figures it reports.
TEST(ProcedureListTest, DeclaresTheInputsThatNameAnAccount) {
    // The lower-case tree_id must come back as TREE_ID. The account-of entry is a setting of the
    // procedure's figures, kept under numbers, and not an input called by that name.
    const auto list = kv::query::ProcedureList::Parse("P_T tree_id=account account-money=PRESUM account-of=OBJECTID\n", "test");
    EXPECT_EQ(list.Find("P_T")->accountParameters, Names{"TREE_ID"});
    EXPECT_EQ(list.Find("P_T")->numbers.accountOf, "OBJECTID");
    // The kind must match whole: "accounts" is refused, not read as "account" with a letter to
    // spare.
    EXPECT_THROW(kv::query::ProcedureList::Parse("P_A ID=accounts", "test"), std::runtime_error);
}

} // namespace
