// Reading a bill asks the right to open the screen of its type: over TCP, clerks whose rights on the
// bill screens differ (set by SQL) call every operation that reads one bill, and each answer is either
// the refusal or the lines the database holds for that bill (counted by plain SQL). A bill called into
// another type ("调单", "调用报价单") is read by a clerk who makes bills of that other type; a type
// without a screen (the repair desk's) by the administrator alone, the bill tables whole too.
#include "server_fixture.hpp"

#include "kv/posting/BillChecks.hpp"
#include "kv/posting/BillService.hpp"
#include "kv/retail/RetailService.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"

#include <functional>
#include <strings.h>

namespace {

using namespace kvtest;
namespace kvl = ::kvLibrary;

constexpr std::int64_t kAdmin = 0;
constexpr std::int64_t kEveryScreen = 10101;    // the demo clerk: every right on every bill screen
constexpr std::int64_t kNoPurchase = 10102;     // every bill screen but the purchase's
constexpr std::int64_t kSeller = 10103;         // the sale screen alone, with every right on it
constexpr std::int64_t kSaleViewer = 10104;     // the sale screen alone, opened only: reads, makes nothing
constexpr std::int64_t kSalePreviewer = 10105;  // the sale screen alone, opened and previewed only

const char* kNoOpenRight = "您没有此单据的使用权限！";
const char* kNoVoucherRight = "您没有此单据的查看凭证权限！";
const char* kNoPrintRight = "您没有此单据的打印权限！";

struct ReadClient : LoggedInChannel {
    ReadClient(std::uint16_t port, std::int64_t user) : LoggedInChannel(port, user), bill(channel), billEx(channel), retail(channel) {}
    kvl::TkvBillService_Proxy bill;
    kvl::TkvBillServiceEx_Proxy billEx;
    kvl::TkvRetailService_Proxy retail;
};

// The rows of the answer's table of that name, as "<n> rows".
std::string RowsOf(const rm::Binary& answer, const char* table) {
    for (const auto& d : data::readDatasets(answer))
        if (strcasecmp(d.name().c_str(), table) == 0) return std::to_string(d.recordCount()) + " rows";
    return std::string("no table ") + table;
}

class BillReadTest : public ServerTest {
protected:
    void SetUp() override {
        kv::retail::RegisterRetailServices();
        kv::posting::RegisterBillServices();
        ServerTest::SetUp();
        // the clerks' rows on the bill screens, from the demo clerk's
        const std::string screens = "(SELECT ACTIONID FROM BILLTYPE WHERE ACTIONID IS NOT NULL)";
        const std::string screenOf = "(SELECT ACTIONID FROM BILLTYPE WHERE CODE_ = ";
        Execute("DELETE FROM PERMIT WHERE USER_ID = 10102 AND ACTIONID = " + screenOf + "'Purchase')");
        Execute("DELETE FROM PERMIT WHERE USER_ID IN (10103, 10104, 10105) AND ACTIONID IN " + screens);
        Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) SELECT GEN_ID(GEN_KESTREL_ID, 1), 10103, ACTIONID, 0, -1 "
                "FROM BILLTYPE WHERE CODE_ = 'Sale'");
        Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) SELECT GEN_ID(GEN_KESTREL_ID, 1), 10104, ACTIONID, 0, 1 "
                "FROM BILLTYPE WHERE CODE_ = 'Sale'");
        Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) SELECT GEN_ID(GEN_KESTREL_ID, 1), 10105, ACTIONID, 0, "
                "1 + 32 FROM BILLTYPE WHERE CODE_ = 'Sale'");
    }

public:
    // A bill of the main shop of a type, with two lines, as plain SQL writes it.
    std::int64_t AddBill(std::int64_t type) {
        const std::string id = Scalar("SELECT GEN_ID(GEN_KESTREL_ID, 1) FROM RDB$DATABASE");
        const std::string t = std::to_string(type);
        Execute("INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, DESTSTOREHOUSE_ID, BILLMAKER_ID, PARTNER_ID, BILLSTATUS, "
                "DISCRATE, TAXRATE, TOTALMONEY, GIVEUPMONEY) VALUES (" + id + ", 'R-" + id + "', '2026-01-10 10:00:00', " + t +
                ", 2, 10301, 0, 10511, 0, 100, 0, 12, 0)");
        for (const char* goods : {"30010", "30020"})
            Execute("INSERT INTO BILLDETAIL (ID_, BILL_ID, BILLTYPE_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, PRICE, DISCRATE, DISCPRICE, "
                    "TOTALMONEY, INOUT, DESTSTOREHOUSE_ID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " + id + ", " + t + ", " + goods +
                    ", " + goods + ", 1, 2, 3, 100, 3, 6, -1, 10301)");
        return std::stoll(id);
    }
};

// Each operation that reads one bill, over TCP, for a clerk and a bill (of a type): the answer as the
// refusal, or "<n> rows" of the bill's lines (of the listed bills for GetRefBill, which lists a type).
TEST_F(BillReadTest, EveryReadOfABillAsksTheRightToOpenItsScreenOrADeclaredCallIn) {
    enum Call { Load, LoadEx, Print, CallInList, CallInLines, TillLoad, TillPrint, Voucher, Goods, Payments, TillGoods, LineGoods, Materials };
    const char* calls[] = {"GetBillData", "kvBillServiceEx.GetBillData", "GetBillPrintData", "GetRefBill", "GetRefBillDetail",
                           "GetRetailBill", "GetRetailBillPrint", "GetBillCredence", "GetBillGoodsInfo", "GetBillPaymentType",
                           "GetRetailGoods", "GetBillGoodsBaseInfo", "GetMaterialsData"};
    struct Bill {
        const char* code;
        std::int64_t id;
    };
    std::map<std::string, Bill> bills;
    for (const auto& [code, type] : std::initializer_list<std::pair<const char*, std::int64_t>>{
             {"Purchase", 41}, {"PurchaseOrder", 106}, {"SaleOrder", 108}, {"Sale", 109}, {"SalePrice", 1669}, {"RETAIL", 1670},
             {"RepairIn", 1676}})
        bills[code] = {code, AddBill(type)};
    // the demo's posted bills, which have vouchers
    bills["posted Purchase"] = {"Purchase", 41100};
    bills["posted Sale"] = {"Sale", 41300};
    bills["posted RETAIL"] = {"RETAIL", 41500};
    const auto lines = [&](const char* code) {
        return Scalar("SELECT COUNT(*) FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(bills.at(code).id)) + " rows";
    };
    const auto voucherRows = [&](const char* code) {
        return Scalar("SELECT COUNT(*) FROM CREDENCE WHERE BILL_ID = " + std::to_string(bills.at(code).id)) + " rows";
    };
    const auto goodsRows = [&](const char* code) {
        return Scalar("SELECT COUNT(*) FROM P_BILL_GOODSINFO(" + std::to_string(bills.at(code).id) + ")") + " rows";
    };
    const auto paymentRows = [&](const char* code) {
        return Scalar("SELECT COUNT(*) FROM BILLPAYMENT WHERE BILL_ID = " + std::to_string(bills.at(code).id)) + " rows";
    };
    const auto firstLine = [&](const char* code) {
        return std::stoll(Scalar("SELECT MIN(ID_) FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(bills.at(code).id)));
    };
    const auto materialRows = [&](const char* code) {
        return Scalar("SELECT COUNT(*) FROM P_GETMATERIALS(" + std::to_string(firstLine(code)) + ")") + " rows";
    };
    const auto listed = [&](const char* code) {
        return Scalar("SELECT COUNT(*) FROM BILL B JOIN BILLTYPE T ON T.ID_ = B.BILLTYPE_ID WHERE T.CODE_ = '" + std::string(code) +
                      "' AND B.BILLSTATUS = 0 AND B.SRCSHOP_ID = 2 AND B.BILLDATE BETWEEN '2026-01-01' AND '2026-02-01'") + " rows";
    };
    struct Case {
        std::int64_t user;
        const char* bill;
        Call call;
        bool refused;
        const char* refusal = nullptr;  // when not the open right's (the voucher's by its call)
    };
    const Case cases[] = {
        // a clerk with every bill screen reads every bill of them, in each way
        {kEveryScreen, "Purchase", Load, false},     {kEveryScreen, "Purchase", LoadEx, false},
        {kEveryScreen, "Purchase", Print, false},    {kEveryScreen, "Purchase", CallInLines, false},
        {kEveryScreen, "Purchase", CallInList, false}, {kEveryScreen, "RETAIL", TillLoad, false},
        {kEveryScreen, "RETAIL", TillPrint, false},  {kEveryScreen, "Sale", Load, false},
        // the purchase screen not his: no purchase is loaded or printed for him, though his purchase
        // return calls one in; the other types still reach him
        {kNoPurchase, "Purchase", Load, true},       {kNoPurchase, "Purchase", LoadEx, true},
        {kNoPurchase, "Purchase", Print, true},      {kNoPurchase, "Purchase", CallInLines, false},
        {kNoPurchase, "Purchase", CallInList, false}, {kNoPurchase, "Purchase", TillLoad, true},
        {kNoPurchase, "Purchase", TillPrint, true},  {kNoPurchase, "PurchaseOrder", Load, false},
        {kNoPurchase, "Sale", Print, false},         {kNoPurchase, "RETAIL", TillLoad, false},
        // the sale screen alone: his sales; a sale calls in its sale order and quotation, never to be
        // loaded or printed on their own; no purchase order, no till bill
        {kSeller, "Sale", Load, false},              {kSeller, "Sale", Print, false},
        {kSeller, "SaleOrder", CallInList, false},   {kSeller, "SaleOrder", CallInLines, false},
        {kSeller, "SalePrice", CallInLines, false},  {kSeller, "SaleOrder", Load, true},
        {kSeller, "SaleOrder", LoadEx, true},        {kSeller, "SaleOrder", Print, true},
        {kSeller, "PurchaseOrder", CallInLines, true}, {kSeller, "PurchaseOrder", CallInList, true},
        {kSeller, "Purchase", CallInLines, true},    {kSeller, "RETAIL", TillLoad, true},
        {kSeller, "RETAIL", TillPrint, true},
        // the sale screen opened only: he reads sales but makes none, so calls nothing in
        {kSaleViewer, "Sale", Load, false},          {kSaleViewer, "Sale", CallInLines, false},
        {kSaleViewer, "SaleOrder", CallInLines, true}, {kSaleViewer, "SalePrice", CallInList, true},
        // printing asks "打印" or "打印预览" beside opening the screen
        {kSaleViewer, "Sale", Print, true, kNoPrintRight}, {kSalePreviewer, "Sale", Print, false},
        {kSalePreviewer, "Sale", Load, false},       {kSalePreviewer, "Purchase", Print, true},
        // the repair desk has no screen: the administrator's, whatever the clerk holds
        {kEveryScreen, "RepairIn", Load, true},      {kEveryScreen, "RepairIn", Print, true},
        {kEveryScreen, "RepairIn", CallInLines, true}, {kEveryScreen, "RepairIn", TillLoad, true},
        {kAdmin, "RepairIn", Load, false},           {kAdmin, "RepairIn", LoadEx, false},
        {kAdmin, "Purchase", CallInLines, false},    {kAdmin, "RETAIL", TillPrint, false},
        // a bill's voucher: its screen's "查看凭证" (the till's: opening it)
        {kEveryScreen, "posted Purchase", Voucher, false}, {kEveryScreen, "posted RETAIL", Voucher, false},
        {kNoPurchase, "posted Purchase", Voucher, true}, {kSeller, "posted Sale", Voucher, false},
        {kSaleViewer, "posted Sale", Voucher, true},  {kSaleViewer, "posted RETAIL", Voucher, true},
        // a bill read in part: its goods, its payments, the till's goods of it
        {kEveryScreen, "Purchase", Goods, false},     {kEveryScreen, "posted RETAIL", Payments, false},
        {kEveryScreen, "RETAIL", TillGoods, false},   {kNoPurchase, "Purchase", Goods, true},
        {kNoPurchase, "Purchase", Payments, true},    {kNoPurchase, "Purchase", TillGoods, true},
        {kSeller, "SaleOrder", Goods, true},          {kSeller, "RETAIL", TillGoods, true},
        {kEveryScreen, "RepairIn", Goods, true},      {kAdmin, "RepairIn", Goods, false},
        // one line of it: its goods, a repair line's materials
        {kEveryScreen, "Purchase", LineGoods, false}, {kNoPurchase, "Purchase", LineGoods, true},
        {kEveryScreen, "RepairIn", Materials, true},  {kAdmin, "RepairIn", Materials, false},
    };
    std::map<std::int64_t, std::unique_ptr<ReadClient>> clients;
    for (const auto& c : cases) {
        const Bill& bill = bills.at(c.bill);
        SCOPED_TRACE(std::to_string(c.user) + " " + calls[c.call] + " of a " + c.bill);
        auto& client = clients[c.user];
        if (!client) client = std::make_unique<ReadClient>(module_->Port(), c.user);
        std::string answer;
        const std::string refusal = Refusal([&] {
            switch (c.call) {
            case Load: answer = RowsOf(client->bill.GetBillData(bill.id, std::nullopt), "BILLDETAIL"); break;
            case LoadEx: answer = RowsOf(client->billEx.GetBillData(bill.id, std::nullopt), "BILLDETAIL"); break;
            case Print: answer = RowsOf(client->bill.GetBillPrintData(bill.id, std::nullopt), "BILLDETAIL_PRINT"); break;
            case CallInLines: answer = RowsOf(client->bill.GetRefBillDetail(bill.id), "RefBillDetail"); break;
            case CallInList:
                answer = RowsOf(client->bill.GetRefBill(bill.code, rm::DateTime::fromCivil(2026, 1, 1), rm::DateTime::fromCivil(2026, 2, 1), 2, -1,
                                                        -1, -1, 2, "", 0),
                                "RefBill");
                break;
            case TillLoad: answer = RowsOf(client->retail.GetRetailBill(bill.id, std::nullopt), "BILLDETAIL"); break;
            case TillPrint: answer = RowsOf(client->retail.GetRetailBillPrint(bill.id, std::nullopt), "RETAILDETAIL_PRINT"); break;
            case Voucher: answer = RowsOf(client->bill.GetBillCredence(bill.id), "CREDENCE"); break;
            case Goods: answer = std::to_string(client->bill.GetBillGoodsInfo(bill.id).value_or(kvl::GoodsBaseInfoArray{}).size()) + " rows"; break;
            case Payments: answer = RowsOf(client->bill.GetBillPaymentType(bill.id), "BILLPAYMENT"); break;
            case TillGoods: answer = RowsOf(client->retail.GetRetailGoods(bill.id), "RetailGoods"); break;
            case LineGoods: answer = client->bill.GetBillGoodsBaseInfo(firstLine(c.bill)) ? "1 rows" : "0 rows"; break;
            case Materials: answer = RowsOf(client->bill.GetMaterialsData(firstLine(c.bill)), "P_GETMATERIALS"); break;
            }
        });
        if (c.refused) {
            EXPECT_EQ(refusal, c.refusal ? c.refusal : c.call == Voucher ? kNoVoucherRight : kNoOpenRight);
        } else {
            EXPECT_EQ(refusal, "<no error>");
            const std::string sent = c.call == CallInList ? listed(c.bill)
                                     : c.call == Voucher  ? voucherRows(c.bill)
                                     : c.call == Goods    ? goodsRows(c.bill)
                                     : c.call == Payments ? paymentRows(c.bill)
                                     : c.call == LineGoods ? std::string("1 rows")
                                     : c.call == Materials ? materialRows(c.bill)
                                                          : lines(c.bill);
            EXPECT_EQ(answer, sent);
            if (c.call == Voucher) EXPECT_NE(answer, "0 rows");
        }
    }
}

// A bill type given a screen reads by that screen's right; one with neither a screen nor a
// declaration is refused to all but the administrator as a type no rule knows. Every call-in the
// bill screens make is declared between types that exist.
TEST_F(BillReadTest, ATypeIsReadByTheScreenItIsGivenAndATypeNoRuleKnowsByNoOne) {
    const std::int64_t repair = AddBill(1676);
    ReadClient clerk(module_->Port(), kEveryScreen), admin(module_->Port(), kAdmin);
    Execute("UPDATE BILLTYPE SET ACTIONID = (SELECT ACTIONID FROM BILLTYPE WHERE CODE_ = 'Sale') WHERE ID_ = 1676");
    EXPECT_EQ(RowsOf(clerk.bill.GetBillData(repair, std::nullopt), "BILLDETAIL"), "2 rows");
    Execute("INSERT INTO BILLTYPE (ID_, CODE_, NAME_, PY_, PREFIX, DATAFORMAT, NUMBERFORMAT, RESETMODE, DELIMITER1, DELIMITER2, "
            "CURNUMBER, SHOP_ID) VALUES (1999, 'NewKind', '新单据', 'XDJ', 'XDJ', 'YYYYMMDD', '0001', 0, '-', '-', 0, 2)");
    const std::int64_t unknown = AddBill(1999);
    EXPECT_EQ(Refusal([&] { clerk.bill.GetBillData(unknown, std::nullopt); }), "单据类型<NewKind>没有权限规则！");
    EXPECT_EQ(RowsOf(admin.bill.GetBillData(unknown, std::nullopt), "BILLDETAIL"), "2 rows");

    for (const char* read : {"SaleOrder", "SalePrice", "Sale", "PurchaseOrder", "PurchasePrice", "Purchase"})
        for (const auto* in : kv::posting::checks::CallInsOf(read)) {
            SCOPED_TRACE(std::string(in->ReadingType) + " calls in " + in->ReadType);
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILLTYPE WHERE ACTIONID IS NOT NULL AND CODE_ IN ('" + std::string(in->ReadingType) +
                             "', '" + in->ReadType + "')"),
                      "2");
        }
}

// The generic read of the bill tables hands every bill of every type: the administrator's (the table
// read by its name declares no one), even for a clerk holding every bill screen; nothing else changes.
TEST_F(BillReadTest, TheBillTablesWholeAreTheAdministratorsWhileATypeHasNoScreen) {
    AddBill(1676);
    ReadClient clerk(module_->Port(), kEveryScreen), admin(module_->Port(), kAdmin);
    const auto read = [](ReadClient& c) { return RowsOf(c.bill.GetData(kvl::StringArray{"BILL"}, std::nullopt), "BILL"); };
    EXPECT_EQ(Refusal([&] { read(clerk); }), "只有系统管理员可以读取“BILL”！");
    EXPECT_EQ(read(admin), Scalar("SELECT COUNT(*) FROM BILL") + " rows");
}

// A bill line's stock movements ("出入库记录", BILLDETAILBATCH read by the line's id) are read as its
// bill: by a clerk who may open the bill's screen in a shop he may act for (as plain SQL counts them),
// refused to one without the screen and to a clerk of another shop.
TEST_F(BillReadTest, ALinesStockMovementsAreReadAsItsBill) {
    AddBranchShop({17101});  // a clerk of the branch with the demo clerk's rights
    const std::string line = Scalar("SELECT FIRST 1 IO.BILLDETAIL_ID FROM STOCKIO IO JOIN BILL B ON B.ID_ = IO.BILL_ID "
                                    "WHERE B.BILLTYPE_ID = 41 AND COALESCE(B.SRCSHOP_ID, 2) = 2 ORDER BY IO.ID_");
    ASSERT_NE(line, "<null>");
    const std::string moved = Scalar("SELECT COUNT(*) FROM STOCKIO WHERE BILLDETAIL_ID = " + line +
                                     " OR BILLDETAIL_ID IN (SELECT ID_ FROM BILLDETAIL WHERE OLDID = " + line + ")") + " rows";
    const std::string mainShop = Scalar("SELECT NAME_ FROM SHOP WHERE ID_ = 2");
    const auto read = [&](std::int64_t user) {
        ReadClient c(module_->Port(), user);
        kvl::TableRequestInfo request;
        request.MaxRecords = -1;
        request.Parameters = kvl::DataParameterArray{{"BILLDETAILID", rm::Variant(std::int64_t{std::stoll(line)})}};
        std::string rows;
        const std::string refused = Refusal([&] {
            rows = RowsOf(c.bill.GetData(kvl::StringArray{"BILLDETAILBATCH"}, kvl::TableRequestInfoArray{request}), "BILLDETAILBATCH");
        });
        return refused == "<no error>" ? rows : refused;
    };
    const struct {
        std::int64_t user;
        std::string answer;
    } cases[] = {
        {kEveryScreen, moved},
        {kAdmin, moved},
        {kNoPurchase, kNoOpenRight},
        {17101, "这是门店“" + mainShop + "”的单据，您没有该门店的权限！"},
    };
    ASSERT_NE(moved, "0 rows");
    for (const auto& c : cases) EXPECT_EQ(read(c.user), c.answer) << c.user;
}

} // namespace
