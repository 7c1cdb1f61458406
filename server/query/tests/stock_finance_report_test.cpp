// The report procedures of the stock, finance, retail and member screens over TCP with the generated
// proxies on a fresh demo account set: each answers ExecuteQueryBySP for its screen's exact list
// (the names as the screen writes them, a trailing blank included), its declared inputs are the
// screen's plus the ones the server fills, and it returns the fields the screen reads; cost figures
// only for a user who may see them, the goods in/out lines of other users' bills only for a user
// who may see those.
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

// One logged-in connection as one user. Construction connects and logs in, or throws, so a test
// that holds a client can call the query proxy at once. When the login is refused, the members
// already built are destroyed as the exception leaves the constructor.
struct ReportClient {
    ReportClient(std::uint16_t port, std::int64_t user, const std::string& password)
        : channel(rm::ClientChannelSettings{.port = port}), login(channel), query(channel) {
        // The proxies are built on a channel that is not yet connected, and the login below is the
        // first call sent over it, so this has to come first.
        channel.connect();
        std::string error;
        // A refusal comes back as false with its text in error. Throwing puts that text in the
        // failing test's message, where a session that is not logged in would only show up later
        // as refused queries. The user id travels as decimal text, so the admin logs in as "0".
        if (!login.ClientLogin(std::to_string(user), password, "Demo", error)) throw std::runtime_error("login: " + error);
    }
    // Declared before both proxies because members are built in declaration order and destroyed in
    // reverse: the proxies are constructed from the channel, and it outlives them.
    rm::TcpClientChannel channel;
    kvl::TLoginService_Proxy login;
    kvl::TkvQueryService_Proxy query;
};

// Used to compare names without regard to case: the screens mix ShopId, SHOPID and Goods_Id. The
// cast to unsigned char is needed because toupper is undefined for a negative char, which bytes of
// Chinese text can be.
std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Builds one entry of a screen's list. An empty rm::Variant stands for an input the user left
// blank. The integer type follows the caller's literal, so ids are written as std::int64_t while
// flags stay int. The screens' lists below give condition 4 to the start date of a range and 5 to
// its end; everything else keeps 0.
kvl::kvQueryParam P(std::string name, rm::Variant value, int condition = 0) {
    kvl::kvQueryParam p;
    p.ParamName = std::move(name);
    p.Condition = condition;
    p.ParamValue = std::move(value);
    return p;
}

// The range takes in the demo's bills, and two tests depend on that: they assert that the stock
// detail and the goods in/out lines are not empty. The direct select in the goods in/out test
// writes the same two days as literals, so change them together.
const rm::DateTime kBegin = rm::DateTime::fromCivil(2026, 1, 1);
const rm::DateTime kEnd = rm::DateTime::fromCivil(2026, 12, 31);

// The tree screens' own entries, first in their lists: the class page of the tree base.
std::vector<kvl::kvQueryParam> Tree(int lineMode = 0) {
    // Every filter is blank, so nothing is narrowed by name, code or text. The screen table uses
    // LineMode 0, while the cost test passes 1.
    return {P("ASEARCH", 0), P("QueryGOODSNAME", rm::Variant()), P("QueryGOODSCODE", rm::Variant()),
            P("QueryGOODSSPECIAL", rm::Variant()), P("QueryStr", rm::Variant()), P("LineMode", lineMode)};
}

// Joins list fragments in order and leaves duplicates in. P_REPORT_GOODSDATEOVER, for instance,
// gets ASEARCH from the tree part and ASearch again from its own part, and both are sent. The
// comparison with the declared inputs works on a set of upper-case names, so the pair counts once
// there.
std::vector<kvl::kvQueryParam> operator+(std::vector<kvl::kvQueryParam> a, const std::vector<kvl::kvQueryParam>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One screen's query: the procedure name as the screen sends it, its list, and the fields its grid
// and drill-downs read.
struct Screen {
    // Sent to the server exactly as written, with its case and blanks. Only the lookup in the
    // database's system tables uses a trimmed, upper-case copy.
    std::string procedure;
    // Names are checked against the procedure's declared inputs in both directions, so a missing
    // entry fails the test just as a surplus one does.
    std::vector<kvl::kvQueryParam> params;
    // Each of these must be among the returned fields. Fields the procedure returns beyond them
    // are not reported, and case does not matter.
    std::vector<std::string> reads;
};

// Inputs the server fills from the session whatever the list holds.
const std::set<std::string> kServerFilled = {"ASHOPID", "SHOPID", "SESSION_ID", "AUSERID"};

// The table that drives the first test: a new report screen is covered by adding a row here.
// Fragments that several screens share are built first and joined per row. The ids (goods 30010,
// storehouse 10301, partner 10511, card 10912 and so on) are passed as literals, so they belong to
// the demo account set the tests run on.
std::vector<Screen> Screens() {
    // The totals of the stock bill screens prefix their inputs with A, while the detail screens
    // next to them send STARTDATE and EMPLOYEE_ID without it. Inputs are matched by name, so the
    // two fragments cannot stand in for each other.
    const std::vector<kvl::kvQueryParam> stockBill = {P("ASTARTDATE", kBegin, 4), P("AENDDATE", kEnd, 5), P("ASTOREHOUSE_ID", rm::Variant()),
                                                      P("AEMPLOYEE_ID", rm::Variant())};
    // The drill-down from one line of the totals, hence a fixed goods id where the other filters
    // are blank.
    const std::vector<kvl::kvQueryParam> stockDetail = {P("STARTDATE", kBegin, 4), P("ENDDATE", kEnd, 5), P("EMPLOYEE_ID", rm::Variant()),
                                                        P("STOREHOUSE_ID", rm::Variant()), P("Goods_Id", std::int64_t{30010})};
    const std::vector<std::string> statReads = {"AGOODSID", "AGOODSCODE", "ABARCODE", "AGOODSNAME", "AGOODSSPECIAL", "AGOODSUNIT",
                                                "AQTY", "ASUM", "MULTIUNITDESCRIPT", "MULTIUNITQTY", "P6", "P9"};
    const std::vector<std::string> detailReads = {"BILLID", "BILLDATE", "BILLCODE", "OPERATORNAME", "STOREHOUSENAME", "QTY",
                                                  "TOTALMONEY", "BILLSTATUS", "SPECIAL_ID"};
    const auto amu = std::vector<kvl::kvQueryParam>{P("AMULTIUNITDESCRIPT", 1)};
    const auto partner = std::vector<kvl::kvQueryParam>{P("APARTNER_ID", rm::Variant())};
    // Shared by the current stock and the stock history, which therefore have to return the same
    // columns. A field added for one of them is demanded of both.
    const std::vector<std::string> stockReads = {"ISTYPE", "OBJECTID", "OBJECTCODE", "ABARCODE", "OBJECTNAME", "SPECIAL", "AREA",
                                                 "AGOODS_UNIT", "INIQTY", "ASTOCK_COUNT", "AAVAILSTOCKQTY", "ACOSTPRICE", "ARECENTPRICE",
                                                 "ACOSTSUM", "MULTIUNITDESCRIPT", "MULTIUNITQTY", "P6", "P7", "P8", "P9", "HELPUNIT",
                                                 "INIHELPQTY", "HELPQTY", "SEQUENCEMANAGE", "COSTECC"};
    // What the two stock lists send after the tree part; the history puts its date range between
    // the two.
    const auto stockTail = std::vector<kvl::kvQueryParam>{P("AGOODSCLASS_ID", std::int64_t{1}), P("ASTOREHOUSE_ID", rm::Variant()),
                                                          P("AMULTIUNITDESCRIPT", 1), P("APRICEMODE", std::int64_t{0}),
                                                          P("QueryAvailStock", 1)};
    // The finance screens call the start of the range BEGINDATE, not STARTDATE. ShopId becomes
    // SHOPID in the comparison, a name that is also among the server-filled inputs; being in a
    // set, it is still expected only once.
    const auto money = std::vector<kvl::kvQueryParam>{P("ShopId", std::int64_t{2}), P("BEGINDATE", kBegin, 4), P("ENDDATE", kEnd, 5)};
    const std::vector<std::string> profitReads = {"ISTYPE", "OBJECTID", "ACODE", "ANAME", "ASALESUM", "ACOSTSUM", "APROFIT",
                                                  "AOTHERINCOME", "AFEESUM", "APROFITSUM", "P6"};
    const std::vector<std::string> balanceReads = {"ISTYPE", "OBJECTID", "OBJECTCODE", "OBJECTNAME", "PRESUM", "DELTASUM", "TOTALSUM"};
    const std::vector<std::string> billMoneyReads = {"BILLID", "BILLDATE", "BILLCODE", "BILLTYPENAME", "SALEMONEY", "BACKMONEY", "REMARK",
                                                     "BILLSTATUS", "SPECIAL_ID"};
    const std::vector<std::string> feeDetailReads = {"BILLID", "BILLDATE", "BILLCODE", "BILLTYPENAME", "FEE", "REMARK", "BILLSTATUS",
                                                     "SPECIAL_ID"};
    // The takings totals and their bill-by-bill detail send the same list, so one fragment serves
    // both.
    const auto takings = std::vector<kvl::kvQueryParam>{P("ASTARTDATE", kBegin, 4), P("AENDDATE", kEnd, 5), P("APOSID", rm::Variant()),
                                                        P("AOPERATORID", rm::Variant())};
    // The base of the three reports on one member card. The consumption details add AISWITHRETURN
    // to it, and the score detail sends it as it is.
    const auto card = std::vector<kvl::kvQueryParam>{P("STARTDATE", kBegin, 4), P("ENDDATE", kEnd, 5), P("CARDID", std::int64_t{10912})};
    const auto business = std::vector<std::string>{"SALEINCOME", "OTHERINCOME", "INCOMETOTAL", "COSTSUM", "FEEOUTCOME", "OUTCOMETOTAL",
                                                   "PROFIT", "BACKMONEY", "PAY", "SALEPROFIT", "SALEPROFITPERCENT"};
    // Takes its first list by value, so extending detailReads with PARTNERNAME for the send-in and
    // send-out details leaves the shared list unchanged for the other rows.
    auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Rows are grouped by screen area, and most totals reports are followed by their _DT detail.
    // The order has no effect on the result, since each row is queried on its own.
    return {
        // stock
        {"P_REPORT_STOCK", Tree() + stockTail, stockReads},
        {"P_REPORT_STOCK_HISTORY", Tree() + std::vector<kvl::kvQueryParam>{P("ABeginDate", kBegin, 4), P("AENDDATE", kEnd, 5)} + stockTail,
         stockReads},
        {"P_REPORT_STOCK_DISTTRIBUTE",
         {P("AGOODSCLASS_ID", std::int64_t{1}), P("ASTOREHOUSE_ID", std::int64_t{10301}), P("QueryStr", rm::Variant()), P("LineMode", 0),
          P("ASEARCH", 0), P("QueryGOODSNAME", rm::Variant()), P("QueryGOODSCODE", rm::Variant()), P("QueryGOODSSPECIAL", rm::Variant())},
         {"ISTYPE", "OBJECTID", "OBJECTCODE", "ABARCODE", "OBJECTNAME", "SPECIAL", "AGOODS_UNIT", "AREA", "ASTOCK_COUNT", "ACOSTSUM", "P6"}},
        {"P_REPORT_STOCK_DETAIL",
         {P("ASTARTDATE", kBegin, 4), P("AENDDATE", kEnd, 5), P("AGOODSID", std::int64_t{30010}), P("ASTOREHOUSE_ID", rm::Variant())},
         {"AUDITDATE", "ABILLDATE", "ABILLCODE", "ABILLTYPENAME", "AOPERATORNAME", "ASTOREHOUSENAME", "AINCOUNT", "AOUTCOUNT", "ARESTCOUNT",
          "ACOSTPRICE", "ACOSTSUM", "ARESTSUM", "HELPQTYIN", "HELPQTYOUT", "HELPQTYREMAIN", "ABILLSTATUS", "ASPECIAL_ID", "ABILLID"}},
        {"P_REPORT_STOCKWARN", {P("ASTOREHOUSE_ID", std::int64_t{-1})},
         {"GOODSCODE", "BARCODE", "GOODSNAME", "GOODSUNIT", "SPECIAL", "WARNQTY", "STOCKQTY", "WARNTYPENAME", "WARNTYPE", "STOREHOUSENAME"}},
        {"P_REPORT_GOODSIOANALYZE",
         Tree() + std::vector<kvl::kvQueryParam>{P("STARTDATE", kBegin, 4), P("ENDDATE", kEnd, 5), P("TREE_ID", std::int64_t{1}),
                                                 P("STOREHOUSE_ID", rm::Variant()), P("EMPLOYEE_ID", rm::Variant())},
         {"ISTYPE", "OBJECTID", "OBJECTCODE", "ABARCODE", "OBJECTNAME", "SPECIAL", "AGOODS_UNIT", "P6", "PREQTY", "PREMONEY", "PURCHASEQTY",
          "SALERETURNMONEY", "SENDINQTY", "MOVEINQTY", "OVERFLOWQTY", "SPLITINQTY", "COSTCHANGEINMONEY", "CHECKSTOCKINQTY", "TOTALINQTY",
          "SALEQTY", "PURCHASERETURNQTY", "SENDOUTQTY", "MOVEOUTQTY", "LOSSQTY", "SPLITOUTQTY", "COSTCHANGEOUTMONEY", "CHECKSTOCKOUTQTY",
          "TOTALOUTMONEY", "OTHERINQTY", "OTHEROUTMONEY", "MATERIALREQUESTQTY", "ENDPRODUCTINMONEY", "MATERIALRETURNQTY",
          "MATERIALRETURNMONEY", "CURQTY", "CURMONEY"}},
        {"P_REPORT_GOODSINOUT_DETAIL",
         {P("STARTDATE", kBegin, 4), P("ENDDATE", kEnd, 5), P("Partner_Id", rm::Variant()), P("EMPLOYEE_ID", rm::Variant()),
          P("Goods_Id", rm::Variant()), P("STOREHOUSE_ID", rm::Variant()), P("AMULTIUNITDESCRIPT", 0), P("Batch_Id", std::int64_t{0})},
         {"BILLID", "BILLDATE", "BILLCODE", "CUSTOMCODE", "BILLTYPENAME", "OPERATORNAME", "STOREHOUSENAME", "PARTNERNAME", "GOODSCODE",
          "BARCODE", "GOODSNAME", "SPECAIL", "UNIT", "INQTY", "OUTQTY", "PRICE", "DISCRATE", "DISCPRICE", "TAXRATE", "TAXPRICE", "TAX",
          "TOTALMONEY", "RETAILPRICE", "RETAILMONEY", "COSTPRICE", "COSTSUM", "PROFIT", "PROFITRATE", "DETAILREMARK", "MASTERREMARK",
          "REMARK1", "REMARK4", "MULTIUNITDESCRIPT", "P6", "BILLSTATUS", "SPECIAL_ID"}},
        {"P_REPORT_STOCKBATCH", {P("AGoodsId", std::int64_t{30050}), P("AStorehouseId", rm::Variant()), P("AZEROQTY", 1)},
         {"BATCHID", "GOODSID", "STOREHOUSE_ID", "STOREHOUSE", "INSTOCKDATE", "UNIT", "AREA", "MADE_DATE", "BATCH_CODE", "GUARANTEEDAYS",
          "OVERDATE", "INIQTY", "QTY", "INIHELPQTY", "HELPQTY", "COSTPRICE", "INICOSTSUM", "COSTSUM"}},
        {"P_REPORT_GOODSDATEOVER",
         Tree() + std::vector<kvl::kvQueryParam>{P("TREE_ID", std::int64_t{1}), P("ASHOPID", std::int64_t{2}),
                                                 P("ASTOREHOUSE_ID", rm::Variant()), P("ASearch", 0), P("STARTDATE", kBegin, 4),
                                                 P("ENDDATE", kEnd, 5)},
         {"ISTYPE", "OBJECTID", "OBJECTCODE", "OBJECTNAME", "BARCODE", "UNIT", "SPECAIL", "BATCHID", "BATCHCODE", "MADEDATE",
          "GUARANTEEDAYS", "OVERDATE", "STOREHOUSENAME", "QTY"}},
        // stock bills
        {"P_REPORT_LOSS", stockBill + amu, statReads},
        {"P_REPORT_LOSS_DT", stockDetail, detailReads},
        {"P_REPORT_OVERFLOW", stockBill + amu, statReads},
        {"P_REPORT_OVERFLOW_DT", stockDetail, detailReads},
        {"P_REPORT_SENDIN", stockBill + partner + amu, statReads},
        {"P_REPORT_SendIn_DT", stockDetail + std::vector<kvl::kvQueryParam>{P("Partner_Id", rm::Variant())}, plus(detailReads, {"PARTNERNAME"})},
        {"P_REPORT_SENDOUT", stockBill + partner + amu, statReads},
        {"P_REPORT_SENDOUT_DT", stockDetail + std::vector<kvl::kvQueryParam>{P("Partner_Id", rm::Variant())}, plus(detailReads, {"PARTNERNAME"})},
        {"P_REPORT_OTHERIN", stockBill + amu, statReads},
        {"P_REPORT_OTHERIN_DT", stockDetail, detailReads},
        {"P_REPORT_OTHEROUT", stockBill + amu, statReads},
        {"P_REPORT_OTHEROUT_DT", stockDetail, detailReads},
        {"P_REPORT_ENDPRODUCTIN ", stockBill + amu, statReads},
        {"P_REPORT_ENDPRODUCTIN_DT", stockDetail, detailReads},
        {"P_REPORT_MATERIALREQUEST", stockBill + amu, statReads},
        {"P_REPORT_MATERIALREQUEST_DT", stockDetail, detailReads},
        {"P_REPORT_MATERIAL_RETURN", stockBill, statReads},
        {"P_REPORT_MATERIALRETURN_DT", stockDetail, detailReads},
        {"P_REPORT_MOVEGOODS",
         {P("ASTARTDATE", kBegin, 4), P("AENDDATE", kEnd, 5), P("ASRCSTOREHOUSE_ID", rm::Variant()), P("ADSTSTOREHOUSE_ID", rm::Variant()),
          P("AEMPLOYEE_ID", rm::Variant()), P("AMOVEMODE", 0), P("AMULTIUNITDESCRIPT", 0)},
         {"AGOODSID", "AGOODSCODE", "ABARCODE", "AGOODSNAME", "AGOODSSPECIAL", "AGOODSUNIT", "AMOVEPRICE", "AQTY", "ASUM", "ADELTASUM",
          "MULTIUNITDESCRIPT", "P6"}},
        {"P_REPORT_MOVEGOODS_DT",
         {P("STARTDATE", kBegin, 4), P("ENDDATE", kEnd, 5), P("EMPLOYEE_ID", rm::Variant()), P("SRCSTOREHOUSE_ID", rm::Variant()),
          P("DESTSTOREHOUSE_ID", rm::Variant()), P("Goods_Id", std::int64_t{30010}), P("AMOVEMODE", 0)},
         {"BILLID", "BILLDATE", "BILLCODE", "OPERATORNAME", "SRCSTOREHOUSENAME", "DESTSTOREHOUSENAME", "QTY", "COSTPRICE", "PRICE",
          "TOTALMONEY", "DELTASUM", "BILLSTATUS", "SPECIAL_ID"}},
        // finance
        {"P_REPORT_BUSINESSPERDAY", {P("ShopId", std::int64_t{2}), P("BEGINDATE", kBegin, 4), P("ENDDATE", kEnd, 5)},
         plus({"BILLDATE"}, business)},
        {"P_REPORT_BUSINESSPERMONTH", {P("ShopId", std::int64_t{2})}, plus({"MONTHBALANCENAME"}, business)},
        {"P_REPORT_PROFIT_EMPLOYEE",
         Tree() + std::vector<kvl::kvQueryParam>{P("ASTARTDATE", kBegin, 4), P("AENDDATE", kEnd, 5), P("ATREEID", std::int64_t{1})},
         profitReads},
        {"P_REPORT_PROFIT_PARTNER",
         Tree() + std::vector<kvl::kvQueryParam>{P("ASTARTDATE", kBegin, 4), P("AENDDATE", kEnd, 5), P("ATREEID", std::int64_t{2})},
         profitReads},
        {"P_REPORT_BACKMONEYBYEMPLOYEE", Tree() + std::vector<kvl::kvQueryParam>{P("TREE_ID", std::int64_t{1})} + money,
         {"ISTYPE", "OBJECTID", "CODE_", "NAME_", "SALEMONEY", "BACKMONEY"}},
        {"P_REPORT_BACKMONEYBYPARTNER", Tree() + std::vector<kvl::kvQueryParam>{P("TREE_ID", std::int64_t{2})} + money,
         {"ISTYPE", "OBJECTID", "CODE_", "NAME_", "SALEMONEY", "BACKMONEY"}},
        {"P_REPORT_BKMONEYBYEMPLOYEE_DT",
         {P("EMPLOYEEID", std::int64_t{10101}), P("BEGINDATE", kBegin, 4), P("ENDDATE", kEnd, 5), P("ShopId", std::int64_t{2})},
         billMoneyReads},
        {"P_REPORT_BKMONEYBYPARTNER_DT",
         {P("Partner_Id", std::int64_t{10511}), P("BEGINDATE", kBegin, 4), P("ENDDATE", kEnd, 5), P("ShopId", std::int64_t{2})},
         billMoneyReads},
        {"P_REPORT_PARTNERACCOUNT", Tree() + std::vector<kvl::kvQueryParam>{P("TREE_ID", std::int64_t{2}), P("ShopId", std::int64_t{2})},
         {"ISTYPE", "OBJECTID", "CODE_", "NAME_", "RECIEVE", "PAY", "REMAIN", "LINKMAN", "TELEPHONE1", "MOBILPHONE", "ADDRESS"}},
        {"P_REPORT_EMPLOYEEACCOUNT", Tree() + std::vector<kvl::kvQueryParam>{P("TREE_ID", std::int64_t{1}), P("ShopId", std::int64_t{2})},
         {"ISTYPE", "OBJECTID", "CODE_", "NAME_", "RECIEVE", "PAY", "REMAIN", "TELEPHONE1", "MOBILPHONE", "ADDRESS"}},
        {"P_REPORT_PARTNERACCOUNTBYDETAIL",
         {P("BeginDate", kBegin, 4), P("EndDate", kEnd, 5), P("PartnerId", std::int64_t{10511}), P("EmployeeId", rm::Variant()),
          P("AMULTIUNITDESCRIPT", 1)},
         {"BILLDATE", "PARTNERNAME", "BILLMAKERNAME", "OPERATORNAME", "BILLTYPENAME", "BILLCODE", "BILLCUSTOMCODE", "GOODSCODE", "BARCODE",
          "GOODSNAME", "UNITNAME", "SPECIAL", "QTY", "BASEQTY", "DISCPRICE", "TAXPRICE", "MASTERREMARK", "DETAILREMARK", "ACCOUNTCODE",
          "ACCOUNTNAME", "RECEIVESUM", "RECEIVE", "PAYSUM", "PAY", "DELTASUM", "DELTAREMAIN", "ISCHECKED", "SPECIAL_ID", "BILLSTATUS",
          "DETAILID", "CREDENCEID"}},
        {"P_REPORT_CASHBANK",
         Tree() + std::vector<kvl::kvQueryParam>{P("STARTDATE", kBegin, 4), P("ENDDATE", kEnd, 5), P("TREE_ID", std::int64_t{-1})},
         balanceReads},
        {"P_REPORT_CREDENCE_DT", {P("STARTDATE", kBegin, 4), P("ENDDATE", kEnd, 5), P("ACCOUNT_ID", std::int64_t{183})},
         {"BILLID", "BILLDATE", "BILLCODE", "PARTNERNAME", "BILLTYPENAME", "OPERATORNAME", "INCMONEY", "DECMONEY", "REMAIN", "REMARK",
          "BILLSTATUS", "SPECIAL_ID"}},
        {"P_REPORT_FEE", Tree() + std::vector<kvl::kvQueryParam>{P("STARTDATE", kBegin, 4), P("ENDDATE", kEnd, 5), P("TREE_ID", std::int64_t{-1})},
         balanceReads},
        {"P_REPORT_FEEBYPARTNER", Tree() + std::vector<kvl::kvQueryParam>{P("TREE_ID", std::int64_t{2})} + money,
         {"ISTYPE", "OBJECTID", "CODE_", "NAME_", "FEE"}},
        {"P_REPORT_FEEBYPARTNER_DT",
         {P("Partner_Id", std::int64_t{10511}), P("BEGINDATE", kBegin, 4), P("ENDDATE", kEnd, 5), P("ShopId", std::int64_t{2})},
         feeDetailReads},
        {"P_REPORT_FEEBYEMPLOYEE", Tree() + std::vector<kvl::kvQueryParam>{P("TREE_ID", std::int64_t{1})} + money,
         {"ISTYPE", "OBJECTID", "CODE_", "NAME_", "FEE"}},
        {"P_REPORT_FEEBYEMPLOYEE_DT",
         {P("EMPLOYEEID", std::int64_t{10103}), P("BEGINDATE", kBegin, 4), P("ENDDATE", kEnd, 5), P("ShopId", std::int64_t{2})},
         feeDetailReads},
        // retail and members
        {"P_REPORT_SCOREDETAIL", card,
         {"BILLID", "BILLDATE", "BILLCODE", "BILLTYPENAME", "OPERATORNAME", "INCSCORE", "DECSCORE", "CURSCORE", "REMARK", "BILLSTATUS",
          "SPECIAL_ID"}},
        {"P_REPORT_VIPCONSUME",
         {P("ASTARTDATE", kBegin, 4), P("AENDDATE", kEnd, 5), P("ACARDCODE", std::string()), P("AISWITHRETURN", 1), P("ACardId", std::int64_t{0})},
         {"CARDID", "CARDCODE", "HOLDERNAME", "CARDTYPENAME", "RETAILSUM", "RETURNSUM", "COSTSUM", "PROFIT", "BILLQTY", "BILLMONEY",
          "SPECIAL_ID"}},
        {"P_REPORT_CONSUMEDBILLDETAIL", card + std::vector<kvl::kvQueryParam>{P("AISWITHRETURN", 1)},
         {"BILLID", "BILLDATE", "BILLCODE", "BILLTYPENAME", "OPERATORNAME", "TOTALMONEY", "COSTSUM", "PROFIT", "REMARK", "BILLSTATUS",
          "SPECIAL_ID"}},
        {"P_REPORT_CONSUMEDGOODSDETAIL", card + std::vector<kvl::kvQueryParam>{P("AISWITHRETURN", 1), P("AMULTIUNITDESCRIPT", 1)},
         {"NAME", "CODE", "BARCODE", "SPECIAL", "UNIT", "QTY", "TOTALMONEY", "COSTPRICE", "COSTSUM", "PROFIT"}},
        {"P_REPORT_RETAILMONEY", takings,
         {"POSID", "POSNAME", "OPERATORID", "OPERATORCODE", "OPERATORNAME", "CASHTOTAL", "BANKMONEYTOTAL", "PARTNERTOTAL", "EFFACETOTAL",
          "GIVEUPMONEY", "TOTALMONEY"}},
        {"P_REPORT_RETAILDETAILMONEY", takings,
         {"BILLID", "BILLDATE", "BILLCODE", "BILLTYPENAME", "CARDNO", "POSNAME", "OPERATORNAME", "QTY", "PRICE", "CASHTOTAL", "BANKTOTAL",
          "PARTNERTOTAL", "GIVEUPMONEY", "EFFACETOTAL", "TOTALMONEY", "REMARK", "BILLSTATUS", "SPECIAL_ID"}},
    };
}

// The first dataset of a result stream: its field names (upper case) and rows as text.
struct Result {
    // Upper-cased once by Decode, in the dataset's order. Position i here is position i in each
    // row.
    std::vector<std::string> fields;
    std::vector<std::vector<std::string>> rows;
    // Finds a field by name in any case and returns its position, or -1 when the dataset has no
    // such field. The first test relies on the -1 to report a missing field. Callers that index a
    // row with the result need a field that is present, because -1 would point outside the row.
    int column(const std::string& name) const {
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i] == Upper(name)) return static_cast<int>(i);
        return -1;
    }
};

// Turns a reply into plain text that tests can compare with string literals and with what Sql
// returns. Field names are collected before any row is read, so a report without rows still shows
// its columns. A stream without datasets gives an empty Result, in which every column lookup
// returns -1.
Result Decode(const rm::Binary& stream) {
    auto sets = data::readDatasets(stream);
    Result r;
    if (sets.empty()) return r;
    // A reference to the dataset itself, not a copy; first and next below move its own cursor.
    auto& ds = sets.front();
    for (const auto& f : ds.fields()) r.fields.push_back(Upper(f.name));
    for (ds.first(); !ds.eof(); ds.next()) {
        std::vector<std::string> row;
        // Null gets a marker of its own, so a withheld cost can be told from a cost of 0 or an
        // empty text. The cost test rests on this difference.
        for (std::size_t i = 0; i < ds.fields().size(); ++i) row.push_back(ds.value(i).isNull() ? "<null>" : ds.value(i).asString());
        r.rows.push_back(std::move(row));
    }
    return r;
}

class StockFinanceReports : public ServerTest {
protected:
    // The query service is registered before the base set-up runs, so that it is already known to
    // whatever that set-up starts. Keep this order.
    void SetUp() override {
        kv::query::RegisterQueryService();
        ServerTest::SetUp();
    }
    // Each call opens a new connection with its own login, so several users can be compared side
    // by side. User 0 is the admin; the clerks share one password. Called as a temporary, the
    // client lives until the end of the full expression, long enough for one query.
    std::unique_ptr<ReportClient> As(std::int64_t user) {
        return std::make_unique<ReportClient>(module_->Port(), user, user == 0 ? "admin" : "123456");
    }
    // Reads the database directly on an attachment of its own, past the server and its rights
    // checks. Tests use it for the figures that a server answer is measured against.
    std::vector<std::vector<std::string>> Sql(const std::string& sql) {
        fb::Attachment att = Attach();
        return zembra::db::queryRows(att, sql);
    }
    // `clerk` may open every report screen, for a test that reads what they read.
    void ClerkMayOpenEveryReport(std::int64_t clerk) {
        // Collected from the registry the server itself uses, so a newly registered procedure is
        // covered without touching this test. The list holds pointers to the registry's
        // declarations, not copies.
        std::vector<const data::ReadDeclaration*> procedures;
        for (const auto& p : kv::query::QueryProcedures().Entries()) procedures.push_back(&p.read);
        GrantScreensReadingAll(clerk, {"kvQueryService"}, procedures);
    }
    // Deletes before inserting, so the user ends up with exactly one row for the option whether or
    // not the demo data already had one. The tests write "0" to withhold a right and "1" to give
    // it. VALUE is quoted because it is a reserved word in Firebird. Name and value are pasted
    // into the SQL text and must not contain a quote.
    void SetOption(std::int64_t user, const std::string& name, const std::string& value) {
        Execute("DELETE FROM USERPERMIT WHERE USERID = " + std::to_string(user) + " AND NAME_ = '" + name + "'");
        Execute("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") VALUES (GEN_ID(GEN_KESTREL_ID, 1), " + std::to_string(user) +
                ", '" + name + "', '" + value + "')");
    }
};

// Runs every screen's list through the server as the admin and makes two checks per screen: the
// names sent against the inputs declared in the database, then the fields returned against those
// the screen reads. Values and row counts are not looked at, so a report that is empty on the demo
// data still passes.
TEST_F(StockFinanceReports, EachScreenListReachesItsProcedureAndGetsTheFieldsItReads) {
    auto admin = As(0);
    for (const auto& screen : Screens()) {
        // Adds the procedure name to each failure in this round; without it a failed comparison
        // would not say which screen it belongs to.
        SCOPED_TRACE(screen.procedure);
        // The procedure's declared inputs are what the screen sends plus what the server fills.
        std::string name = screen.procedure;
        while (!name.empty() && name.back() == ' ') name.pop_back();
        // Sets, because only the names matter here, not their order or repetition.
        std::set<std::string> declared, sent;
        // Parameter type 0 selects inputs; outputs are 1. The system tables hold unquoted names in
        // upper case and padded with blanks, hence Upper and TRIM: P_REPORT_SendIn_DT is looked up
        // as P_REPORT_SENDIN_DT. A procedure that does not exist gives no rows, so declared stays
        // empty and the comparison fails.
        for (const auto& row : Sql("SELECT TRIM(RDB$PARAMETER_NAME) FROM RDB$PROCEDURE_PARAMETERS WHERE RDB$PROCEDURE_NAME = '" +
                                   Upper(name) + "' AND RDB$PARAMETER_TYPE = 0"))
            declared.insert(row[0]);
        for (const auto& p : screen.params) sent.insert(Upper(p.ParamName));
        std::set<std::string> expected = sent;
        // Server-filled names are expected only where the procedure declares them.
        // P_REPORT_LOSS_DT, for example, is sent five names; if it also declares AUSERID, expected
        // holds six, and if it does not, the five remain.
        for (const auto& filled : kServerFilled)
            if (declared.count(filled)) expected.insert(filled);
        EXPECT_EQ(declared, expected);

        Result result;
        try {
            // The untrimmed name goes out, so "P_REPORT_ENDPRODUCTIN " reaches the server with its
            // blank, as the screen sends it.
            result = Decode(admin->query.ExecuteQueryBySP(screen.procedure, screen.params));
        } catch (const std::exception& e) {
            // Records the failure and moves on to the next screen, so one run shows every broken
            // report. Checking the fields of the empty result would only add a failure for each of
            // them.
            ADD_FAILURE() << e.what();
            continue;
        }
        for (const auto& field : screen.reads) EXPECT_GE(result.column(field), 0) << field;
    }
}

// The same rule as for the reports, on a call that returns a record: two clerks ask the same
// question and differ in the cost option alone.
TEST_F(StockFinanceReports, TheStockBeforeADayShowsItsCostOnlyWithTheCostRight) {
    SetOption(10101, "查看成本", "0");
    SetOption(10102, "查看成本", "1");
    // Well past the 2026 range of the other tests, so the movements they read lie before it.
    const auto day = rm::DateTime::fromCivil(2030, 1, 1);
    const auto hidden = As(10101)->query.GetPreGoodsStockInfo(30010, 10301, 2, day);
    const auto shown = As(10102)->query.GetPreGoodsStockInfo(30010, 10301, 2, day);
    // Both results are dereferenced below, so a missing one has to stop the test here.
    ASSERT_TRUE(hidden && shown);
    EXPECT_EQ(hidden->Qty, shown->Qty);
    // Guards the two checks that follow: for goods without any cost, a zero would prove nothing.
    EXPECT_NE(shown->CostSum, rm::Currency{}) << "the goods has a cost to hide";
    // In this record a withheld cost is a zero amount, whereas the report rows give null.
    EXPECT_EQ(hidden->CostSum, rm::Currency{});
    EXPECT_EQ(hidden->CostPrice, rm::Currency{});
}

// Two clerks with the same report grants and opposite cost options run the same queries, so a
// difference in the answers comes from the option. Quantities must agree, and cost columns must be
// null for the one without the right.
TEST_F(StockFinanceReports, CostFiguresNeedTheCostRight) {
    for (const std::int64_t clerk : {10101, 10102}) ClerkMayOpenEveryReport(clerk);
    // 10101 may not see cost; 10102 may.
    SetOption(10101, "查看成本", "0");
    SetOption(10102, "查看成本", "1");
    auto blind = As(10101);
    auto seeing = As(10102);
    // The stock list of one storehouse as the given client sees it; only the price mode varies
    // between calls.
    const auto stock = [&](ReportClient& c, std::int64_t priceMode) {
        return Decode(c.query.ExecuteQueryBySP("P_REPORT_STOCK", Tree(1) + std::vector<kvl::kvQueryParam>{
                                                                       P("AGOODSCLASS_ID", std::int64_t{1}),
                                                                       P("ASTOREHOUSE_ID", std::int64_t{10301}),
                                                                       P("AMULTIUNITDESCRIPT", 0), P("APRICEMODE", priceMode),
                                                                       P("QueryAvailStock", 0)}));
    };
    // Mode 0 values the stock at cost and is asked by both clerks. Mode 5 values it at price list
    // 5 and is asked by the clerk who may not see cost.
    const Result hidden = stock(*blind, 0), shown = stock(*seeing, 0), atPrice = stock(*blind, 5);
    // Without rows the loop below would check nothing and pass.
    ASSERT_FALSE(hidden.rows.empty());
    // Rows are compared by position, so both clerks must get the same number of them.
    ASSERT_EQ(hidden.rows.size(), shown.rows.size());
    bool anyCost = false;
    for (std::size_t r = 0; r < hidden.rows.size(); ++r) {
        for (const char* f : {"ACOSTPRICE", "ACOSTSUM", "ARECENTPRICE"})
            EXPECT_EQ(hidden.rows[r][hidden.column(f)], "<null>") << f;
        EXPECT_EQ(hidden.rows[r][hidden.column("ASTOCK_COUNT")], shown.rows[r][shown.column("ASTOCK_COUNT")]);
        // Notes whether the permitted clerk sees a cost in at least one row. If nobody did, the
        // nulls above would not show that anything was withheld.
        anyCost = anyCost || shown.rows[r][shown.column("ACOSTSUM")] != "<null>";
        // a preset price is no cost: its value comes back, the recent purchase price does not
        EXPECT_EQ(atPrice.rows[r][atPrice.column("ARECENTPRICE")], "<null>");
    }
    EXPECT_TRUE(anyCost);
    // the demo's goods have retail prices (list 5): their stock value at that price comes back
    ASSERT_NE(Sql("SELECT COUNT(*) FROM GOODSPRICES WHERE PRICEID = 5")[0][0], "0");
    // One valued row is enough, since not every goods need have a price in list 5.
    EXPECT_TRUE(std::any_of(atPrice.rows.begin(), atPrice.rows.end(),
                            [&](const auto& row) { return row[atPrice.column("ACOSTSUM")] != "<null>"; }));
    // The dates go in with condition 0 here, not the screen's 4 and 5, and the report still has to
    // answer with rows.
    const Result hiddenDetail = Decode(blind->query.ExecuteQueryBySP(
        "P_REPORT_STOCK_DETAIL", kvl::kvQueryParamList{P("ASTARTDATE", kBegin), P("AENDDATE", kEnd), P("AGOODSID", std::int64_t{30010}),
                                                       P("ASTOREHOUSE_ID", rm::Variant())}));
    ASSERT_FALSE(hiddenDetail.rows.empty());
    for (const auto& row : hiddenDetail.rows) EXPECT_EQ(row[hiddenDetail.column("ACOSTSUM")], "<null>");
    // A list that names the user parameter itself changes nothing.
    const Result forged = Decode(blind->query.ExecuteQueryBySP(
        "P_REPORT_STOCK", Tree(1) + std::vector<kvl::kvQueryParam>{P("AGOODSCLASS_ID", std::int64_t{1}), P("AUSERID", std::int64_t{0})}));
    // The list sent 0, the admin's user id. Had it replaced the session's user, the costs could
    // come back here.
    for (const auto& row : forged.rows) EXPECT_EQ(row[forged.column("ACOSTSUM")], "<null>");
}

// Compares what a clerk without the right gets with a direct count of his own lines, then gives
// him the right and expects more.
TEST_F(StockFinanceReports, GoodsInOutLinesOfOtherUsersNeedTheRight) {
    for (const std::int64_t clerk : {10101, 10102, 10103}) ClerkMayOpenEveryReport(clerk);
    // The demo's posted bills are handled by several employees; 10101 handled some of them.
    const auto operators = Sql("SELECT DISTINCT OPERATOR_ID FROM BILL WHERE BILLSTATUS = 1 AND BILLTYPE_ID IN (41, 109, 1670)");
    // With a single operator, a clerk's own lines would be all the lines, and the test could not
    // tell the two cases apart.
    ASSERT_GT(operators.size(), 1u);
    SetOption(10101, "查看其它人单据", "0");
    auto own = As(10101);
    const std::vector<kvl::kvQueryParam> anyone = {P("STARTDATE", kBegin), P("ENDDATE", kEnd), P("EMPLOYEE_ID", rm::Variant())};
    const std::vector<kvl::kvQueryParam> other = {P("STARTDATE", kBegin), P("ENDDATE", kEnd), P("EMPLOYEE_ID", std::int64_t{10102})};
    // The inputs are positional and must follow the declared order. 10101 stands in fourth place,
    // where the screen's list has EMPLOYEE_ID, so the count is of his own lines.
    const std::string mine = Sql("SELECT COUNT(*) FROM P_REPORT_GOODSINOUT_DETAIL('2026-01-01', '2026-12-31', NULL, 10101, NULL, NULL, 0, "
                                 "NULL, 2, 0)")[0][0];
    // A count of 0 would let an empty answer pass as correct.
    ASSERT_NE(mine, "0");
    // Leaving the employee blank and naming 10102 must both give his own lines: the filter he
    // sends neither widens the answer nor switches it to a colleague.
    for (const auto& list : {anyone, other}) {
        const Result r = Decode(own->query.ExecuteQueryBySP("P_REPORT_GOODSINOUT_DETAIL", list));
        EXPECT_EQ(std::to_string(r.rows.size()), mine);
    }
    // The client logged in while the option was still "0" and is not logged in again. The next
    // query therefore passes only if the server looks at the option per call and not just at
    // login.
    SetOption(10101, "查看其它人单据", "1");
    const Result all = Decode(own->query.ExecuteQueryBySP("P_REPORT_GOODSINOUT_DETAIL", anyone));
    EXPECT_GT(all.rows.size(), static_cast<std::size_t>(std::stoi(mine)));
}

// 库存分布查询 asks one storehouse's stock per call: a storehouse the clerk may not use (another shop's)
// is refused him as the stock list refuses it, while his own answers its rows as a direct select of
// the procedure does.
TEST_F(StockFinanceReports, TheStockPerStorehouseIsOfAStorehouseTheClerkMayUse) {
    // Must run before the insert below, which puts stock into the storehouse it creates.
    AddBranchShop({});  // the branch's storehouse 17301 "分店仓", of a shop the demo clerk may not act for
    // Copies the goods of one stock row, the one with the lowest ID that has a positive quantity,
    // into the branch storehouse: 4 units with a total cost of 8. The storehouse then has
    // something to show, so a refusal cannot be confused with an empty answer.
    Execute("INSERT INTO STOCK (ID_, GOODSID, STOREHOUSE_ID, QTY, COSTSUM) SELECT GEN_ID(GEN_KESTREL_ID, 1), GOODSID, 17301, 4, 8 FROM STOCK "
            "WHERE ID_ = (SELECT MIN(ID_) FROM STOCK WHERE QTY > 0)");
    // He may open the report itself, so what is refused below is the storehouse.
    ClerkMayOpenEveryReport(10101);
    auto clerk = As(10101);
    // The screen's own list with LineMode 1; only the storehouse changes between calls.
    const auto stockOf = [&](std::int64_t storehouse) {
        return std::vector<kvl::kvQueryParam>{P("AGOODSCLASS_ID", std::int64_t{1}), P("ASTOREHOUSE_ID", storehouse), P("QueryStr", rm::Variant()),
                                              P("LineMode", 1), P("ASEARCH", 0), P("QueryGOODSNAME", rm::Variant()),
                                              P("QueryGOODSCODE", rm::Variant()), P("QueryGOODSSPECIAL", rm::Variant())};
    };
    // Counts the rows the procedure gives for the same clerk when the server is not in between.
    const auto direct = [&](std::int64_t storehouse) {
        return Sql("SELECT COUNT(*) FROM P_REPORT_STOCK_DISTTRIBUTE(NULL, 0, NULL, NULL, NULL, 1, 1, " + std::to_string(storehouse) +
                   ", 2, 10101)")[0][0];
    };
    // The procedure itself hands out these rows even with the clerk's id, so the refusal below has
    // to come from the server.
    ASSERT_NE(direct(17301), "0") << "the other shop's storehouse holds stock";
    // The whole message is compared, including the names of the storehouse and its shop, so a
    // change to the server's wording has to be repeated here.
    EXPECT_EQ(Refusal([&] { clerk->query.ExecuteQueryBySP("P_REPORT_STOCK_DISTTRIBUTE", stockOf(17301)); }),
              "仓库“分店仓”属于门店“城东分店”，您没有该门店的权限！");
    const Result own = Decode(clerk->query.ExecuteQueryBySP("P_REPORT_STOCK_DISTTRIBUTE", stockOf(10301)));
    EXPECT_EQ(std::to_string(own.rows.size()), direct(10301));
    // Rules out that the equality above held only because both counts were 0.
    EXPECT_NE(direct(10301), "0");
}

} // namespace
