// The bill services over TCP with the generated proxies, on a fresh demo account set: saving,
// numbering, posting and red-word reversal read back by plain SQL; the server locks; the
// pre-posting checks by bill type; the second bill service; what a stock take and a cost change
// book, as the vouchers and the reports that read them show it.
#include "query_client.hpp"
#include "server_fixture.hpp"

#include "kv/finance/FinanceService.hpp"
#include "kv/posting/BillCode.hpp"
#include "kv/posting/BillService.hpp"
#include "kv/query/ProcedureList.hpp"
#include "kv/query/QueryService.hpp"
#include "kv/server/ServerLocks.hpp"
#include "kv/shared/Text.hpp"
#include "kv/testsupport/BillDraft.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

namespace {

using namespace kvtest;
namespace kvl = ::kvLibrary;

constexpr std::int64_t kStore = 10301;
constexpr std::int64_t kSupplier = 10501;
constexpr std::int64_t kCustomer = 10502;
constexpr std::int64_t kUser = 10101;
const std::int64_t kGoods[] = {30010, 30020, 30030};

struct BillClient : kvtest::LoggedInChannel {
    explicit BillClient(std::uint16_t port, std::int64_t user = kUser, const std::string& password = "123456")
        : LoggedInChannel(port, std::to_string(user), password), bill(channel), billEx(channel), query(channel) {}
    kvl::TkvBillService_Proxy bill;
    kvl::TkvBillServiceEx_Proxy billEx;
    kvl::TkvQueryService_Proxy query;
};

struct Line {
    std::int64_t goods;
    double qty;
    double price;
    int inout;
    std::int64_t store = kStore;
    std::optional<double> qty2 = std::nullopt;        // a stock take's book quantity
    std::optional<double> costPrice = std::nullopt;   // a cost change's old cost, a gain's cost
    std::optional<double> costPrice2 = std::nullopt;  // a cost change's new cost
};

class PostingTest : public ServerTest {
protected:
    void SetUp() override {
        kv::posting::RegisterBillServices();
        kv::finance::RegisterFinanceServices();  // who pays suppliers: the credit checks ask it
        kv::query::RegisterQueryService();
        ServerTest::SetUp();
        client_ = std::make_unique<BillClient>(module_->Port());
    }
    void TearDown() override {
        client_.reset();
        kv::server::ServerLocks().SetDefaultWaitMs(kv::server::TkvServerLocks::kDefaultWaitMs);
        ServerTest::TearDown();
    }

    std::int64_t NewId() { return std::stoll(Scalar("SELECT GEN_ID(GEN_KESTREL_ID, 1) FROM RDB$DATABASE")); }
    // The goods whose stock movements the reports do not all find: they reach a goods' movements
    // through its bill lines (P_GOODS_STOCKIO), so every movement must name a line of a goods of
    // its goods' base. Empty when they find them all, with their quantities and money, while the
    // lines wait to be filed and once they are filed.
    std::string GoodsWhoseMovementsTheLinesMiss() {
        const std::string waiting = MovementsMissed();
        Execute("EXECUTE BLOCK AS DECLARE N INTEGER; BEGIN SELECT FILED FROM P_FILE_GOODSLINES INTO N; END");
        const std::string filed = MovementsMissed();
        return waiting == filed ? waiting : "waiting: " + waiting + "; filed: " + filed;
    }
    std::string MovementsMissed() {
        return Scalar("SELECT LIST(G.GOODS_ID) FROM (SELECT DISTINCT GOODS_ID FROM STOCKIO) G "
                      "WHERE (SELECT COUNT(*) || '/' || COALESCE(SUM(QTY), 0) || '/' || COALESCE(SUM(COSTSUM), 0) "
                      "FROM STOCKIO WHERE GOODS_ID = G.GOODS_ID) IS DISTINCT FROM "
                      "(SELECT COUNT(*) || '/' || COALESCE(SUM(QTY), 0) || '/' || COALESCE(SUM(COSTSUM), 0) "
                      "FROM P_GOODS_STOCKIO(G.GOODS_ID))");
    }
    double Number(const std::string& sql) {
        const std::string v = Scalar(sql);
        return v == "<null>" ? 0.0 : std::stod(v);
    }
    double StockQty(std::int64_t goods) {
        return Number("SELECT COALESCE(SUM(QTY), 0) FROM STOCK WHERE GOODSID = " + std::to_string(goods) +
                      " AND STOREHOUSE_ID = " + std::to_string(kStore));
    }
    double Receivable(std::int64_t partner) {
        return Number("SELECT COALESCE(SUM(RECIEVE), 0) FROM PARTNERFINACIAL WHERE PARTNER_ID = " + std::to_string(partner));
    }

    // A new line of a bill's lines table, appended with its id, bill and type.
    void NewLine(data::Dataset& detail, std::int64_t bill, std::int64_t type) {
        detail.append();
        detail.setValue("ID_", NewId());
        detail.setValue("BILL_ID", bill);
        detail.setValue("BILLTYPE_ID", type);
    }

    // A bill as the bill screen makes it: NewBill, rows added to the empty tables, the deltas saved.
    std::int64_t Save(BillClient& c, const std::string& type, std::int64_t partner, const std::vector<Line>& lines,
                      const std::string& date = "2026-01-15", bool fillCode = true, std::string* code = nullptr) {
        kv::testsupport::TkvBillDraft draft(c.bill, type);
        double total = 0;
        for (const auto& l : lines) total += l.qty * l.price;
        auto& bill = draft.Head(
            {.date = fb::Timestamp::parse(date), .shop = 2, .store = kStore, .partner = partner, .operatorId = kUser, .total = total});
        bill.setValue("CODE_", std::string());
        bill.setValue("BILLMAKER_ID", kUser);
        for (const auto& l : lines) {
            auto& detail = draft.AddLine(NewId(), {.goods = l.goods, .qty = l.qty, .price = l.price, .inout = l.inout, .store = l.store});
            if (l.qty2) detail.setValue("QTY2", *l.qty2);
            if (l.costPrice) detail.setValue("COSTPRICE", *l.costPrice);
            if (l.costPrice2) detail.setValue("COSTPRICE2", *l.costPrice2);
        }
        const std::string got = draft.Save(fillCode);
        if (code) *code = got;
        return draft.Id();
    }

    // A bill of money lines as its screen makes it, for the supplier, with the header's cash or bank
    // account when given; a line's debit is its amount (none: left empty).
    struct MoneyLine {
        std::int64_t account;
        std::optional<double> debit;
        double credit = 0;
        std::int64_t partner = 0;
    };
    std::int64_t SaveMoneyBill(const std::string& type, std::int64_t header, const std::vector<MoneyLine>& lines) {
        std::optional<kvl::BillInfo> info;
        auto tables = data::readDatasets(client_->bill.NewBill(type, info, std::nullopt));
        const std::int64_t id = info->BillId;
        auto& bill = tables.at(0);
        auto& detail = tables.at(1);
        bill.append();
        bill.setValue("ID_", id);
        bill.setValue("BILLDATE", fb::Timestamp::parse("2026-01-15"));
        bill.setValue("BILLTYPE_ID", info->BillTypeId);
        bill.setValue("SRCSHOP_ID", std::int64_t(2));
        bill.setValue("PARTNER_ID", kSupplier);
        if (header) bill.setValue("ACCOUNT_ID", header);
        bill.setValue("BILLMAKER_ID", kUser);
        bill.setValue("OPERATOR_ID", kUser);
        bill.setValue("BILLSTATUS", std::int64_t(0));
        double total = 0;
        for (const auto& l : lines) total += l.debit.value_or(0);
        bill.setValue("TOTALMONEY", total);
        bill.post();
        for (const auto& l : lines) {
            NewLine(detail, id, info->BillTypeId);
            detail.setValue("ACCOUNT_ID", l.account);
            if (l.partner) detail.setValue("PARTNER_ID", l.partner);
            if (l.debit) detail.setValue("TOTALMONEY", *l.debit);
            detail.setValue("TOTALMONEY2", l.credit);
            detail.post();
        }
        client_->bill.SaveBillData(id, data::writeDeltas(std::vector<data::Delta>{data::makeDelta(bill), data::makeDelta(detail)}), true);
        return id;
    }
    std::int64_t AccountId(const char* code) { return std::stoll(Scalar(std::string("SELECT ID_ FROM ACCOUNT WHERE CODE_ = '") + code + "'")); }

    kvl::BillPostInfo PostInfo(std::int64_t billId, bool redWord = false) {
        kvl::BillPostInfo p;
        p.BillId = billId;
        p.UserId = 0;  // what a client might claim: the session's user audits anyway
        p.IsRedWord = redWord;
        p.RedWordBillId = redWord ? NewId() : 0;
        p.IgnorOverCredit = true;
        p.BillDate = rm::DateTime::fromCivil(2026, 1, 15);
        p.PeromidBeginDate = rm::DateTime::fromCivil(1900, 1, 1);  // never trusted
        return p;
    }

    std::unique_ptr<BillClient> client_;
};

TEST_F(PostingTest, PurchaseSaleAndRedWordReversalMoveStockCostAndBalance) {
    double before[3];
    for (int i = 0; i < 3; ++i) before[i] = StockQty(kGoods[i]);
    const double receivableBefore = Receivable(kCustomer);

    std::string code;
    const auto purchase = Save(*client_, "Purchase", kSupplier,
                               {{kGoods[0], 10, 5, 1}, {kGoods[1], 10, 6, 1}, {kGoods[2], 10, 7, 1}}, "2026-01-15", true, &code);
    EXPECT_EQ(code.rfind("CGRKD-20260115-", 0), 0u) << code;
    EXPECT_EQ(Scalar("SELECT CODE_ FROM BILL WHERE ID_ = " + std::to_string(purchase)), code);
    client_->bill.PostBill(PostInfo(purchase));
    const std::string p = std::to_string(purchase);
    EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + p), "1");
    EXPECT_EQ(Scalar("SELECT AUDITOR_ID FROM BILL WHERE ID_ = " + p), std::to_string(kUser));
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(StockQty(kGoods[i]), before[i] + 10);
    EXPECT_DOUBLE_EQ(Number("SELECT SUM(COSTSUM) FROM STOCKIO WHERE BILL_ID = " + p), 180.0);
    EXPECT_DOUBLE_EQ(Number("SELECT COSTPRICE FROM BILLDETAIL WHERE BILL_ID = " + p + " AND GOODS_ID = 30020"), 6.0);

    const auto sale = Save(*client_, "Sale", kCustomer, {{kGoods[0], 4, 9, -1}, {kGoods[1], 4, 9, -1}, {kGoods[2], 4, 9, -1}});
    client_->bill.PostBill(PostInfo(sale));
    const std::string s = std::to_string(sale);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(StockQty(kGoods[i]), before[i] + 6);
    const double cogs = -Number("SELECT SUM(COSTSUM) FROM STOCKIO WHERE BILL_ID = " + s);
    EXPECT_GT(cogs, 0.0);
    EXPECT_DOUBLE_EQ(Number("SELECT COSTSUM FROM BILL WHERE ID_ = " + s), cogs);
    EXPECT_DOUBLE_EQ(Receivable(kCustomer), receivableBefore + 108);

    auto reversal = PostInfo(sale, true);
    client_->bill.PostBill(reversal);
    const std::string r = std::to_string(reversal.RedWordBillId);
    EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + s), "2");
    EXPECT_EQ(Scalar("SELECT CODE_ FROM BILL WHERE ID_ = " + r), "红冲-" + Scalar("SELECT CODE_ FROM BILL WHERE ID_ = " + s));
    EXPECT_EQ(Scalar("SELECT SPECIAL_ID FROM BILL WHERE ID_ = " + r), s);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILLDETAIL R JOIN BILLDETAIL O ON O.ID_ = R.OLDID WHERE R.BILL_ID = " + r +
                     " AND R.INOUT = -O.INOUT AND R.QTY = O.QTY"),
              "3");
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(StockQty(kGoods[i]), before[i] + 10);
    EXPECT_DOUBLE_EQ(Receivable(kCustomer), receivableBefore);

    const std::string bills = Scalar("SELECT COUNT(*) FROM BILL");
    const std::string again = Refusal([&] { client_->bill.PostBill(PostInfo(sale, true)); });
    EXPECT_EQ(again.rfind("此单已经被红冲！红冲时间 \"", 0), 0u) << again;
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILL"), bills);
    EXPECT_DOUBLE_EQ(Receivable(kCustomer), receivableBefore);
}

// A line of goods kept by serial number posts only with as many numbers as its quantity, whichever
// way it moves: a sale saved without its numbers (a client with serial numbers switched off) or
// holding too few, a purchase with too many, are refused and leave the stock and its numbers as they
// were. The numbers are the draft's as stored, written beside its save (a draft of a sale saved before
// the save counted them, or by another program).
TEST_F(PostingTest, ASerialLineIsPostedOnlyWithAsManyNumbersAsItsQuantity) {
    constexpr std::int64_t kPhone = 30310;  // 智能手机 A1, numbers in kStore as it has phones
    const std::string phone = std::to_string(kPhone);
    const auto numbersInStore = [&] {
        return Scalar("SELECT COUNT(*) FROM SEQUENCESTOCK WHERE GOODSID = " + phone + " AND STOREHOUSEID = " + std::to_string(kStore));
    };
    struct Case {
        const char* type;
        std::int64_t partner;
        int inout;
        std::vector<std::string> numbers;
        const char* refusal;  // nullptr: posts
    } cases[] = {
        {"Sale", kCustomer, -1, {}, "商品<智能手机 A1>是序列号商品，但在明细中没有录入序列号！"},
        {"Sale", kCustomer, -1, {"SN10050100002"}, "商品<智能手机 A1>的序列号个数<1>与数量<2>不符！"},
        {"Purchase", kSupplier, 1, {"SN-NEW-1", "SN-NEW-2", "SN-NEW-3"}, "商品<智能手机 A1>的序列号个数<3>与数量<2>不符！"},
        {"Sale", kCustomer, -1, {"SN10050100002", "SN10050100003"}, nullptr},
        {"Purchase", kSupplier, 1, {"SN-NEW-1", "SN-NEW-2"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " with " + std::to_string(c.numbers.size()) + " numbers");
        kv::testsupport::TkvBillDraft draft(client_->bill, c.type);
        draft.Head({.date = fb::Timestamp::parse("2026-01-15"), .shop = 2, .store = kStore, .partner = c.partner,
                    .operatorId = kUser, .total = 2 * 1500.0})
            .setValue("BILLMAKER_ID", kUser);
        const std::int64_t line = NewId();
        draft.AddLine(line, {.goods = kPhone, .qty = 2, .price = 1500, .inout = c.inout, .store = kStore});
        draft.Save();
        for (const auto& number : c.numbers)
            Execute("INSERT INTO SEQUENCEDETAIL (ID_, GOODSID, BILLID, BILLDETAILID, SEQUENCECODE) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " +
                    phone + ", " + std::to_string(draft.Id()) + ", " + std::to_string(line) + ", '" + number + "')");
        const double stock = StockQty(kPhone);
        const int numbers = std::stoi(numbersInStore());
        const std::string refusal = Refusal([&] { client_->bill.PostBill(PostInfo(draft.Id())); });
        const std::string b = std::to_string(draft.Id());
        if (c.refusal) {
            EXPECT_EQ(refusal, c.refusal);
            EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + b), "0");
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM STOCKIO WHERE BILL_ID = " + b), "0");
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM SEQUENCESTOCKIO WHERE BILL_ID = " + b), "0");
            EXPECT_DOUBLE_EQ(StockQty(kPhone), stock);
            EXPECT_EQ(numbersInStore(), std::to_string(numbers));
        } else {
            EXPECT_EQ(refusal, "<no error>");
            EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + b), "1");
            EXPECT_DOUBLE_EQ(StockQty(kPhone), stock + 2 * c.inout);
            EXPECT_EQ(numbersInStore(), std::to_string(numbers + 2 * c.inout));
        }
        // the storehouse holds as many numbers as phones
        EXPECT_DOUBLE_EQ(StockQty(kPhone), std::stod(numbersInStore()));
    }
}

// A line going out of goods kept by serial number is saved only with as many numbers as its
// quantity, whoever speaks the protocol: a save that sends numbers, or changes a line that holds
// some, is refused with how many are missing (any other count with the count that differs) and
// writes nothing. A sale sent without any number (a client with serial numbers switched off) is
// saved, as is a purchase's line coming in: posting counts those.
TEST_F(PostingTest, ALineGoingOutIsSavedOnlyWithAsManyNumbersAsItsQuantity) {
    constexpr std::int64_t kPhone = 30310;  // 智能手机 A1, numbers in kStore as it has phones
    const std::string phone = std::to_string(kPhone);
    struct Case {
        const char* name;
        const char* type;
        std::int64_t partner;
        int inout;
        std::vector<std::vector<std::string>> lines;  // a line of 2 phones each, with these numbers
        const char* refusal;                          // nullptr: saved
    } cases[] = {
        {"a sale with one number of two", "Sale", kCustomer, -1, {{"SN10050100002"}},
         "商品<智能手机 A1>的数量是2，只录入了1个序列号，还差1个！"},
        {"a sale with three numbers for two", "Sale", kCustomer, -1, {{"SN10050100002", "SN10050100003", "SN10050100004"}},
         "商品<智能手机 A1>的序列号个数<3>与数量<2>不符！"},
        {"a sale whose second line has none", "Sale", kCustomer, -1, {{"SN10050100002", "SN10050100003"}, {}},
         "商品<智能手机 A1>的数量是2，只录入了0个序列号，还差2个！"},
        {"a purchase return with one number of two", "PurchaseReturn", kSupplier, -1, {{"SN10050100002"}},
         "商品<智能手机 A1>的数量是2，只录入了1个序列号，还差1个！"},
        {"a sale with both numbers", "Sale", kCustomer, -1, {{"SN10050100002", "SN10050100003"}}, nullptr},
        {"a sale without numbers", "Sale", kCustomer, -1, {{}}, nullptr},
        {"a purchase with one new number of two", "Purchase", kSupplier, 1, {{"SN-NEW-1"}}, nullptr},
    };
    std::int64_t stored = 0, storedLine = 0;  // the sale saved with both numbers
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kv::testsupport::TkvBillDraft draft(client_->bill, c.type, kvl::StringArray{"SequenceDetail"});
        draft.Head({.date = fb::Timestamp::parse("2026-01-15"), .shop = 2, .store = kStore, .partner = c.partner,
                    .operatorId = kUser, .total = 2 * 1500.0 * c.lines.size()});
        std::size_t numbers = 0;
        std::vector<std::int64_t> lines;
        for (const auto& l : c.lines) {
            lines.push_back(NewId());
            draft.AddLine(lines.back(), {.goods = kPhone, .qty = 2, .price = 1500, .inout = c.inout, .store = kStore});
        }
        auto& serials = draft.Table(2);
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            for (const auto& number : c.lines[i]) {
                serials.append();
                serials.setValue("ID_", NewId());
                serials.setValue("GOODSID", kPhone);
                serials.setValue("BILLID", draft.Id());
                serials.setValue("BILLDETAILID", lines[i]);
                serials.setValue("SEQUENCECODE", number);
                serials.post();
                ++numbers;
            }
        const std::string b = std::to_string(draft.Id());
        EXPECT_EQ(Refusal([&] { draft.Save(); }), c.refusal ? c.refusal : "<no error>");
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILL WHERE ID_ = " + b), c.refusal ? "0" : "1");
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILLDETAIL WHERE BILL_ID = " + b), c.refusal ? "0" : std::to_string(c.lines.size()));
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM SEQUENCEDETAIL WHERE BILLID = " + b), c.refusal ? "0" : std::to_string(numbers));
        if (!c.refusal && numbers == 2 && c.inout == -1) {
            stored = draft.Id();
            storedLine = lines[0];
        }
    }

    // the stored sale's quantity raised without a number more: its numbers are counted all the same
    ASSERT_GT(stored, 0);
    const std::string line = "SELECT QTY FROM BILLDETAIL WHERE ID_ = " + std::to_string(storedLine);
    ASSERT_EQ(Scalar(line), "2.0000");
    auto tables = data::readDatasets(client_->bill.GetBillData(stored, kvl::StringArray{"SequenceDetail"}));
    ASSERT_GE(tables.size(), 2u);
    auto& detail = tables[1];
    detail.first();
    detail.edit();
    detail.setValue("QTY", 3.0);
    detail.post();
    EXPECT_EQ(Refusal([&] {
                  client_->bill.SaveBillData(stored, data::writeDeltas(std::vector<data::Delta>{data::makeDelta(detail)}), false);
              }),
              "商品<智能手机 A1>的数量是3，只录入了2个序列号，还差1个！");
    EXPECT_EQ(Scalar(line), "2.0000");
}

// NewBill answers the empty tables of a new bill under the names the schema gives them, the
// payment and serial-number tables only when asked for, and writes nothing.
TEST_F(PostingTest, NewBillAnswersTheAskedTablesUnderTheirSchemaNames) {
    using Names = std::vector<std::string>;
    struct Case { std::optional<kvl::StringArray> asked; Names tables; };
    const Case cases[] = {
        {std::nullopt, {"BILL", "BILLDETAIL", "BILLEXTRA"}},
        {kvl::StringArray{"billpayment"}, {"BILL", "BILLDETAIL", "BILLPAYMENT", "BILLEXTRA"}},
        {kvl::StringArray{"SequenceDetail", "BillPayment", "Goods"},
         {"BILL", "BILLDETAIL", "BILLPAYMENT", "SEQUENCEDETAIL", "BILLEXTRA"}},
    };
    const std::string bills = Scalar("SELECT COUNT(*) FROM BILL");
    const std::string schema = client_->bill.GetSchema("");
    for (const auto& c : cases) {
        std::optional<kvl::BillInfo> info;
        const auto tables = data::readDatasets(client_->bill.NewBill("Sale", info, c.asked));
        Names names;
        for (const auto& t : tables) {
            names.push_back(t.name());
            EXPECT_EQ(t.recordCount(), 0u);
            EXPECT_NE(schema.find("<dataset name=\"" + t.name() + "\""), std::string::npos) << t.name();
        }
        EXPECT_EQ(names, c.tables);
        ASSERT_TRUE(info);
        EXPECT_GT(info->BillId, 0);
        EXPECT_EQ(info->BillTypeCode, "Sale");
        EXPECT_EQ(info->BillTypeId, 109);
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILL"), bills);
}

// The demo's drafts are there to be opened and posted: each one posts as it stands, each on a fresh
// copy of the demo account set.
TEST_F(PostingTest, EveryDemoDraftPostsAsItStands) {
    std::vector<std::int64_t> drafts;
    std::string list = Scalar("SELECT LIST(ID_, ';') FROM (SELECT ID_ FROM BILL WHERE BILLSTATUS = 0 ORDER BY ID_)");
    ASSERT_NE(list, "<null>");
    for (const auto& id : kv::CreateStringListFromString(list)) drafts.push_back(std::stoll(id));
    ASSERT_GE(drafts.size(), 2u);
    for (std::size_t i = 0; i < drafts.size(); ++i) {
        if (i > 0) {  // a fresh copy
            TearDown();
            SetUp();
        }
        const std::string id = std::to_string(drafts[i]);
        SCOPED_TRACE(Scalar("SELECT CODE_ FROM BILL WHERE ID_ = " + id));
        const std::string refusal = Refusal([&] { client_->bill.PostBill(PostInfo(drafts[i])); });
        EXPECT_EQ(refusal, "<no error>");
        EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + id), "1");
        EXPECT_NE(Scalar("SELECT COUNT(*) FROM STOCKIO WHERE BILL_ID = " + id), "0");
        EXPECT_EQ(GoodsWhoseMovementsTheLinesMiss(), "<null>");
    }
}

// A reversal cancels the bill as a whole: neither the cancelled bill nor its "红冲-" copy is left
// with money to settle, so no settlement offers either of them.
TEST_F(PostingTest, ReversedPurchaseAndSaleLeaveNothingOpenOnEitherBill) {
    auto open = [&](std::int64_t id) {
        return Scalar("SELECT LEFTMONEY || '/' || LEFTMATERIALFLOWMONEY FROM BILL WHERE ID_ = " + std::to_string(id));
    };
    const auto purchase = Save(*client_, "Purchase", kSupplier, {{kGoods[0], 10, 5.1, 1}});
    client_->bill.PostBill(PostInfo(purchase));
    EXPECT_EQ(open(purchase), "51.0000/0.0000");
    const auto sale = Save(*client_, "Sale", kCustomer, {{kGoods[1], 2, 9, -1}});
    Execute("UPDATE BILL SET MATERIALFLOWCOMPANY_ID = 10601, MATERIALFLOWMONEY = 5 WHERE ID_ = " + std::to_string(sale));
    client_->bill.PostBill(PostInfo(sale));
    EXPECT_EQ(open(sale), "13.0000/5.0000");

    std::string ids;
    for (const auto bill : {purchase, sale}) {
        const auto reversal = PostInfo(bill, true);
        client_->bill.PostBill(reversal);
        EXPECT_EQ(open(bill), "0.0000/0.0000");
        EXPECT_EQ(open(reversal.RedWordBillId), "0.0000/0.0000");
        ids += (ids.empty() ? "" : ", ") + std::to_string(bill) + ", " + std::to_string(reversal.RedWordBillId);
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILL WHERE ID_ IN (" + ids + ") AND (COALESCE(LEFTMONEY, 0) <> 0 OR "
                     "COALESCE(LEFTMATERIALFLOWMONEY, 0) <> 0)"),
              "0");
    EXPECT_EQ(GoodsWhoseMovementsTheLinesMiss(), "<null>");  // the reversals' movements too

    // A payment's settlement row refreshed from the reversed purchase finds nothing left to pay.
    const std::string pay = std::to_string(NewId()), row = std::to_string(NewId());
    Execute("INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, PARTNER_ID, BILLMAKER_ID, BILLSTATUS) VALUES (" +
            pay + ", 'FKD-T1', '2026-01-15', 1622, 2, " + std::to_string(kSupplier) + ", " + std::to_string(kUser) + ", 0)");
    Execute("INSERT INTO BILLASSIGN (ID_, BILLID, REFBILLID, ISREDWORD, SHOP_ID, REFBILLMONEY, MONEY, AUDITED, REFRESHING) "
            "VALUES (" + row + ", " + pay + ", " + std::to_string(purchase) + ", 0, 2, 51, 0, 0, 1)");
    EXPECT_EQ(Scalar("SELECT REFBILLLEFTMONEY || '/' || OLDMONEY FROM BILLASSIGN WHERE ID_ = " + row), "0.0000/51.0000");
}

TEST_F(PostingTest, BillBeforeThePeriodStartIsRefusedBeforeAnythingIsWritten) {
    const auto bill = Save(*client_, "Purchase", kSupplier, {{kGoods[0], 3, 5, 1}}, "2025-12-31", false);
    const std::string b = std::to_string(bill);
    const double stock = StockQty(kGoods[0]);
    const std::string billNo = Scalar("SELECT BILLNO FROM BILL WHERE ID_ = " + b);
    auto info = PostInfo(bill);
    info.NewBillNumberAfterPost = true;
    EXPECT_EQ(Refusal([&] { client_->bill.PostBill(info); }), "单据日期不能小于本期开始日期！");
    EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + b), "0");
    EXPECT_EQ(Scalar("SELECT BILLNO FROM BILL WHERE ID_ = " + b), billNo);
    EXPECT_DOUBLE_EQ(StockQty(kGoods[0]), stock);
    // a bill dated on the period's first day posts, and is numbered at posting since it had no code
    Execute("UPDATE BILL SET BILLDATE = '2026-01-01' WHERE ID_ = " + b);
    client_->bill.PostBill(PostInfo(bill));
    EXPECT_EQ(Scalar("SELECT CODE_ FROM BILL WHERE ID_ = " + b).rfind("CGRKD-20260101-", 0), 0u);
}

TEST_F(PostingTest, SaveRefusesForeignRowsStatusChangesAndPostedBills) {
    const auto mine = Save(*client_, "Purchase", kSupplier, {{kGoods[0], 1, 5, 1}});
    const auto other = Save(*client_, "Purchase", kSupplier, {{kGoods[1], 1, 5, 1}});
    const std::string otherLine = Scalar("SELECT ID_ FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(other));

    // a line of another bill, claimed as one of this bill's
    auto tables = data::readDatasets(client_->bill.GetBillData(other, std::nullopt));
    auto& detail = tables.at(1);
    ASSERT_EQ(detail.recordCount(), 1u);
    detail.edit();
    detail.setValue("QTY", 99.0);
    detail.post();
    auto forged = data::makeDelta(detail);
    forged.changes.at(0).oldValues.at(static_cast<std::size_t>(forged.fieldIndex("BILL_ID"))) = mine;
    forged.changes.at(0).newValues.at(static_cast<std::size_t>(forged.fieldIndex("BILL_ID"))) = mine;
    const std::vector<data::Delta> foreign{forged};
    EXPECT_EQ(Refusal([&] { client_->bill.SaveBillData(mine, data::writeDeltas(foreign), false); }),
              "保存的数据不属于当前单据，不能保存！");
    EXPECT_DOUBLE_EQ(Number("SELECT QTY FROM BILLDETAIL WHERE ID_ = " + otherLine), 1.0);

    // a save cannot post a bill by writing its status
    auto own = data::readDatasets(client_->bill.GetBillData(mine, std::nullopt));
    own.at(0).edit();
    own.at(0).setValue("BILLSTATUS", std::int64_t(1));
    own.at(0).post();
    const std::vector<data::Delta> status{data::makeDelta(own.at(0))};
    EXPECT_EQ(Refusal([&] { client_->bill.SaveBillData(mine, data::writeDeltas(status), false); }),
              "单据的审核状态只能由审核操作改变，不能保存！");

    // a posted bill is read-only; the message names its auditor
    client_->bill.PostBill(PostInfo(mine));
    auto posted = data::readDatasets(client_->bill.GetBillData(mine, std::nullopt));
    posted.at(0).edit();
    posted.at(0).setValue("REMARK", std::string("changed"));
    posted.at(0).post();
    const std::vector<data::Delta> change{data::makeDelta(posted.at(0))};
    const std::string refusal = Refusal([&] { client_->bill.SaveBillData(mine, data::writeDeltas(change), false); });
    EXPECT_EQ(refusal.rfind("当前单据已被\"张伟\"于\"", 0), 0u) << refusal;
    EXPECT_EQ(Scalar("SELECT REMARK FROM BILL WHERE ID_ = " + std::to_string(mine)), "<null>");
}

// A quantity or an amount beyond what the books hold is refused with the system's own message before
// anything is written (not by the engine's overflow in a trigger); a bill at the bounds saves and posts.
TEST_F(PostingTest, FiguresBeyondWhatTheBooksHoldAreRefusedBeforeTheDatabase) {
    const std::string bills = "SELECT COUNT(*) FROM BILL";
    const std::string before = Scalar(bills);
    const struct {
        double qty, price;
        const char* refusal;
    } cases[] = {
        {1e14, 1e-6, "对不起，您输入的数量过大！"},   // the line's and the bill's money within bounds
        {-1e14, 1e-6, "对不起，您输入的数量过大！"},
        {1e14, 1, "对不起，您输入的金额过大！"},      // the bill's money is looked at first
        {1e8 + 1, 0.01, "对不起，您输入的数量过大！"},
        {1, 1e14, "对不起，您输入的金额过大！"},
        {1e8, 1e3, "对不起，您输入的金额过大！"},   // each within bounds, the line's amount not
    };
    for (const auto& c : cases)
        EXPECT_EQ(Refusal([&] { Save(*client_, "Purchase", kSupplier, {{kGoods[0], c.qty, c.price, 1}}); }), c.refusal)
            << c.qty << " × " << c.price;
    EXPECT_EQ(Scalar(bills), before) << "nothing written";

    const auto largest = Save(*client_, "Purchase", kSupplier, {{kGoods[0], 1e8, 100, 1}});
    client_->bill.PostBill(PostInfo(largest));
    EXPECT_EQ(Scalar("SELECT BILLSTATUS || '/' || TOTALMONEY FROM BILL WHERE ID_ = " + std::to_string(largest)), "1/10000000000.0000");
}

TEST_F(PostingTest, SecondPostingWaitsForTheFirstAndGetsTheBusyMessageWhenTheWaitRunsOut) {
    const auto bill = Save(*client_, "Purchase", kSupplier, {{kGoods[0], 1, 5, 1}});
    auto& locks = kv::server::ServerLocks();
    const kv::server::LockScope demo{"DEMO"};
    // another account set's posting, or a lock of the whole server, does not hold this one up
    for (const auto& other : {kv::server::LockScope{"SHOP2"}, kv::server::LockScope{}}) {
        const auto free = Save(*client_, "Purchase", kSupplier, {{kGoods[0], 1, 5, 1}});
        locks.Lock(kv::server::lkPostBill, other, "");
        client_->bill.PostBill(PostInfo(free));
        locks.Unlock(kv::server::lkPostBill, other);
        EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(free)), "1") << other.Name;
    }
    // another posting of this account set holds the lock: this one waits and goes through once it
    // is released
    locks.Lock(kv::server::lkPostBill, demo, "");
    std::atomic<bool> done{false};
    std::thread poster([&] {
        client_->bill.PostBill(PostInfo(bill));
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done.load());
    EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(bill)), "0");
    locks.Unlock(kv::server::lkPostBill, demo);
    poster.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(bill)), "1");

    // with the wait shortened by the setting, a posting or a save that stays busy gets its message
    // as the busy class, which a client tells from a failure; nothing is written
    const auto second = Save(*client_, "Purchase", kSupplier, {{kGoods[0], 1, 5, 1}});
    locks.SetDefaultWaitMs(100);
    auto busy = [&](int kind, const std::function<void()>& call) {
        locks.Lock(kind, demo, "");
        std::string seen = "<no error>";
        try {
            call();
        } catch (const kvl::EServerBusy& e) {
            seen = std::to_string(e.LockKind) + " " + e.what();
        } catch (const std::exception& e) {
            seen = std::string("not busy: ") + e.what();
        }
        locks.Unlock(kind, demo);
        return seen;
    };
    EXPECT_EQ(busy(kv::server::lkPostBill, [&] { client_->bill.PostBill(PostInfo(second)); }),
              "1 服务器正在处理其它客户端的审核操作，请稍后再试！");
    EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(second)), "0");
    // an ordinary save does not wait for the save lock (opening stock and the till take it)
    EXPECT_EQ(busy(kv::server::lkSaveBill, [&] { Save(*client_, "Purchase", kSupplier, {{kGoods[0], 1, 5, 1}}); }),
              "<no error>");
    EXPECT_EQ(busy(kv::server::lkBillCode, [&] { client_->bill.GetBillCode(second); }),
              "2 获取单据编号失败，系统忙，可能其它用户正在进行操作，请稍后再试！");
    // reads do not wait for a numbering or a save in progress
    for (const int kind : {kv::server::lkBillCode, kv::server::lkSaveBill})
        EXPECT_EQ(busy(kind, [&] { client_->bill.GetBillData(second, kvl::StringArray{}); }), "<no error>") << kind;
}

// Another client changes the bill (a save, a settlement) while it is being posted: the posting waits
// for the bill's row, is refused by the engine once that change commits, and is made again from the
// start on the bill as it now is, so that the bill is posted once and keeps the change.
TEST_F(PostingTest, APostingThatMeetsAConcurrentChangeOfItsBillIsMadeAgainAndPostsOnce) {
    const auto bill = Save(*client_, "Purchase", kSupplier, {{kGoods[0], 3, 5, 1}});
    const double stock = StockQty(kGoods[0]);
    fb::Attachment other = Attach();
    std::string outcome = "<running>";
    {
        fb::Transaction change(other);
        fb::Statement remark(other, change, "UPDATE BILL SET REMARK = '改过' WHERE ID_ = :ID");
        remark.set("ID", bill).execute(change);
        std::thread poster([&] { outcome = kvtest::Refusal([&] { client_->bill.PostBill(PostInfo(bill)); }); });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(outcome, "<running>");
        change.commit();
        poster.join();
    }
    EXPECT_EQ(outcome, "<no error>");
    EXPECT_EQ(Scalar("SELECT BILLSTATUS || ' ' || REMARK FROM BILL WHERE ID_ = " + std::to_string(bill)), "1 改过");
    EXPECT_DOUBLE_EQ(StockQty(kGoods[0]), stock + 3);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM STOCKIO WHERE BILL_ID = " + std::to_string(bill)), "1");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM CREDENCE WHERE BILL_ID = " + std::to_string(bill) + " AND ACCOUNT_ID = "
                     "(SELECT FIRST 1 ID_ FROM ACCOUNT WHERE CODE_ = '1243' ORDER BY ID_)"),
              "1");
}

// Postings that wait at the same time are made in one round: one transaction, one commit. A posting
// of the round that fails is undone alone, what it wrote before the failure included, and its
// caller hears its own error; the others are posted. Here the failing one reverses a purchase whose
// goods have been sold since: the reversal marks the purchase and writes its copy before the
// ledgers refuse to take the stock below zero.
TEST_F(PostingTest, PostingsThatWaitTogetherAreCommittedTogetherAndAFailingOneIsUndoneAlone) {
    const auto sold = Save(*client_, "Purchase", kSupplier, {{kGoods[1], 2, 5, 1}});
    client_->bill.PostBill(PostInfo(sold));
    client_->bill.PostBill(PostInfo(Save(*client_, "Sale", kCustomer, {{kGoods[1], StockQty(kGoods[1]), 9, -1}})));
    std::vector<kvl::BillPostInfo> postings;
    for (int i = 0; i < 4; ++i) postings.push_back(PostInfo(Save(*client_, "Purchase", kSupplier, {{kGoods[0], 1, 5, 1}})));
    postings.insert(postings.begin() + 2, PostInfo(sold, true));
    const double stock = StockQty(kGoods[0]);
    // which transaction posts each bill from here on
    Execute("CREATE TABLE POSTED_IN (BILL_ID BIGINT, TR BIGINT)");
    Execute("CREATE TRIGGER POSTED_IN_BILL FOR BILL AFTER UPDATE AS BEGIN IF (NEW.BILLSTATUS = 1 AND OLD.BILLSTATUS = 0) THEN "
            "INSERT INTO POSTED_IN VALUES (NEW.ID_, CURRENT_TRANSACTION); END");

    // the posting lock is held (as a retail posting holds it) while the five arrive: the first
    // takes it once it is released, the others wait in line and make the next round together
    std::vector<std::unique_ptr<BillClient>> clients;
    for (std::size_t i = 0; i < postings.size(); ++i) clients.push_back(std::make_unique<BillClient>(module_->Port()));
    auto& locks = kv::server::ServerLocks();
    const kv::server::LockScope demo{"DEMO"};
    locks.Lock(kv::server::lkPostBill, demo, "");
    std::vector<std::string> outcomes(postings.size(), "<running>");
    std::vector<std::thread> posters;
    for (std::size_t i = 0; i < postings.size(); ++i)
        posters.emplace_back([&, i] { outcomes[i] = Refusal([&] { clients[i]->bill.PostBill(postings[i]); }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "<running>"), 5);
    locks.Unlock(kv::server::lkPostBill, demo);
    for (auto& t : posters) t.join();

    for (std::size_t i = 0; i < postings.size(); ++i) {
        const std::string id = std::to_string(postings[i].BillId);
        if (postings[i].IsRedWord) {
            EXPECT_NE(outcomes[i].find("库存不足"), std::string::npos) << outcomes[i];
            EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + id), "1");
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILL WHERE SPECIAL_ID = " + id), "0");
        } else {
            EXPECT_EQ(outcomes[i], "<no error>");
            EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + id), "1");
        }
    }
    EXPECT_DOUBLE_EQ(StockQty(kGoods[0]), stock + 4);
    EXPECT_DOUBLE_EQ(StockQty(kGoods[1]), 0);
    // the four were written by at most two transactions (the first to come may have made a round
    // of its own before the others arrived)
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM POSTED_IN"), "4");
    EXPECT_LE(std::stoi(Scalar("SELECT COUNT(DISTINCT TR) FROM POSTED_IN")), 2);
}

// A round's transaction runs the posting procedures and triggers for many bills; the engine keeps
// what an attachment compiled and the memory of its largest transaction until it closes, so rounds
// led on pooled connections would make every pooled attachment that large in turn.
TEST_F(PostingTest, PostingRoundsOfManyClientsAreMadeOnOneConnectionOfTheAccountSet) {
    constexpr int kClients = 6, kSales = 4;
    client_->bill.PostBill(PostInfo(Save(*client_, "Purchase", kSupplier, {{kGoods[0], kClients * kSales, 5, 1}})));
    const int movements = std::stoi(Scalar("SELECT COUNT(*) FROM STOCKIO"));
    std::vector<std::thread> clerks;
    std::atomic<int> failures{0};
    for (int i = 0; i < kClients; ++i)
        clerks.emplace_back([&] {
            try {
                BillClient c(module_->Port());
                for (int k = 0; k < kSales; ++k) c.bill.PostBill(PostInfo(Save(c, "Sale", kCustomer, {{kGoods[0], 1, 9, -1}})));
            } catch (const std::exception&) {
                ++failures;
            }
        });
    for (auto& t : clerks) t.join();
    ASSERT_EQ(failures.load(), 0);
    EXPECT_EQ(std::stoi(Scalar("SELECT COUNT(*) FROM STOCKIO")), movements + kClients * kSales);
    // the server's attachments (the pool's and the round's), and those that wrote stock movements
    const std::string theServers =
        " FROM MON$ATTACHMENTS A WHERE A.MON$SYSTEM_FLAG = 0 AND A.MON$ATTACHMENT_ID <> CURRENT_CONNECTION";
    EXPECT_GE(std::stoi(Scalar("SELECT COUNT(*)" + theServers)), 3);  // saves ran side by side on pooled ones
    EXPECT_EQ(Scalar("SELECT COUNT(*)" + theServers +
                     " AND EXISTS (SELECT 1 FROM MON$TABLE_STATS T JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = T.MON$RECORD_STAT_ID"
                     " WHERE T.MON$STAT_ID = A.MON$STAT_ID AND T.MON$TABLE_NAME = 'STOCKIO' AND R.MON$RECORD_INSERTS > 0)"),
              "1");
}

// The account set collects cooperatively: a row's older versions go when a later transaction reads
// the row, and only those older than the oldest snapshot still open. A transaction of the server
// left open after its call would keep every row's versions from then on, and the stock rows and
// balances that each posting changes would grow chains of them all day. After a clerk's calls of
// every kind (a new bill, a save, a posting, a list read), no attachment of the server holds a
// transaction.
TEST_F(PostingTest, NoTransactionOfTheServerOutlivesItsCall) {
    client_->bill.PostBill(PostInfo(Save(*client_, "Purchase", kSupplier, {{kGoods[0], 5, 5, 1}})));
    const std::int64_t sale = Save(*client_, "Sale", kCustomer, {{kGoods[0], 1, 9, -1}});
    client_->bill.GetData(kvl::StringArray{"BILLTYPE"}, std::nullopt);
    client_->bill.PostBill(PostInfo(sale));
    const std::string open = "SELECT COUNT(*) FROM MON$TRANSACTIONS T JOIN MON$ATTACHMENTS A ON A.MON$ATTACHMENT_ID = T.MON$ATTACHMENT_ID "
                             "WHERE A.MON$SYSTEM_FLAG = 0 AND A.MON$ATTACHMENT_ID <> CURRENT_CONNECTION";
    // a call answers as its transaction ends: give the last one a moment
    for (int i = 0; i < 50 && Scalar(open) != "0"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Scalar(open), "0");
    EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(sale)), "1");
}

TEST_F(PostingTest, TwentyClientsNumberingBillsOfOneTypeAtOnceGetTwentyCodes) {
    std::vector<std::int64_t> bills;
    for (int i = 0; i < 20; ++i) bills.push_back(Save(*client_, "Sale", kCustomer, {{kGoods[0], 1, 9, -1}}, "2026-02-03", false));
    std::vector<std::string> codes(20);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < 20; ++i)
        threads.emplace_back([&, i] {
            try {
                BillClient c(module_->Port());
                codes[static_cast<std::size_t>(i)] = c.bill.GetBillCode(bills[static_cast<std::size_t>(i)]);
            } catch (const std::exception&) {
                ++failures;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    const std::set<std::string> distinct(codes.begin(), codes.end());
    EXPECT_EQ(distinct.size(), 20u);
    EXPECT_TRUE(distinct.count("XSCKD-20260203-0001"));
    EXPECT_TRUE(distinct.count("XSCKD-20260203-0020"));
    EXPECT_EQ(Scalar("SELECT COUNT(DISTINCT BILLNO) FROM BILL WHERE BILLDATE = '2026-02-03' AND BILLTYPE_ID = 109"), "20");
    // renumbering a bill in the same period gives it the next free number, not its old one (the
    // bills numbered first and second: whichever thread came last holds the highest number)
    auto holding = [&](const std::string& code) {
        return bills.at(static_cast<std::size_t>(std::find(codes.begin(), codes.end(), code) - codes.begin()));
    };
    const std::int64_t first = holding("XSCKD-20260203-0001"), second = holding("XSCKD-20260203-0002");
    EXPECT_EQ(client_->bill.GetBillCode(first), "XSCKD-20260203-0021");
    EXPECT_EQ(Refusal([&] { client_->bill.GetBillCode(-5); }), "获取单据编号发生错误!生成单据编号时，该单据不存在！");
    // a code held by a bill of another type is skipped
    const auto purchase = Save(*client_, "Purchase", kSupplier, {{kGoods[0], 1, 5, 1}}, "2026-02-03", false);
    Execute("UPDATE BILL SET CODE_ = 'XSCKD-20260203-0022' WHERE ID_ = " + std::to_string(purchase));
    EXPECT_EQ(client_->bill.GetBillCode(second), "XSCKD-20260203-0023");
}

TEST_F(PostingTest, ANumberIsHandedOutAtOnceAndStaysTakenUntilTheTransactionOfItsBillEnds) {
    // another save that has its number and has not committed yet (held here as the service holds it)
    const auto slow = Save(*client_, "Sale", kCustomer, {{kGoods[0], 1, 9, -1}}, "2026-04-01", false);
    fb::Attachment att = Attach();
    auto held = std::make_unique<kv::posting::HeldBillNumbers>();
    auto tr = std::make_unique<fb::Transaction>(att);
    EXPECT_EQ(kv::posting::NewBillCode(att, *tr, slow, "DEMO", *held), "XSCKD-20260401-0001");
    // saves of the same type and day go on meanwhile, with the numbers that follow
    std::string code;
    Save(*client_, "Sale", kCustomer, {{kGoods[0], 1, 9, -1}}, "2026-04-01", true, &code);
    EXPECT_EQ(code, "XSCKD-20260401-0002");
    // the slow save fails: its number, below the day's highest now, stays unused
    tr->rollback();
    held.reset();
    Save(*client_, "Sale", kCustomer, {{kGoods[0], 1, 9, -1}}, "2026-04-01", true, &code);
    EXPECT_EQ(code, "XSCKD-20260401-0003");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILL WHERE BILLTYPE_ID = 109 AND BILLNO = 1 AND BILLDATE = '2026-04-01'"), "0");
    // a failed save that held the day's highest number leaves it to the next bill
    held = std::make_unique<kv::posting::HeldBillNumbers>();
    tr = std::make_unique<fb::Transaction>(att);
    EXPECT_EQ(kv::posting::NewBillCode(att, *tr, slow, "DEMO", *held), "XSCKD-20260401-0004");
    tr->rollback();
    held.reset();
    Save(*client_, "Sale", kCustomer, {{kGoods[0], 1, 9, -1}}, "2026-04-01", true, &code);
    EXPECT_EQ(code, "XSCKD-20260401-0004");
}

TEST_F(PostingTest, TheNumberAfterTheTopBillIsDeletedOrAtTheNextMidnightFollowsTheBillsStored) {
    auto saved = [&](const std::string& date) {
        std::string code;
        const auto id = Save(*client_, "Sale", kCustomer, {{kGoods[0], 1, 9, -1}}, date, true, &code);
        return std::make_pair(id, code);
    };
    EXPECT_EQ(saved("2026-03-10").second, "XSCKD-20260310-0001");
    EXPECT_EQ(saved("2026-03-10 15:30:00").second, "XSCKD-20260310-0002");
    const auto top = saved("2026-03-10");
    EXPECT_EQ(top.second, "XSCKD-20260310-0003");
    EXPECT_EQ(Scalar("SELECT LASTNO FROM BILLNUMBER WHERE BILLTYPE_ID = 109 AND PERIODSTART = '2026-03-10'"), "3");
    // the top bill deleted: its number is free again, as the period's bills say
    Execute("DELETE FROM BILL WHERE ID_ = " + std::to_string(top.first));
    const auto again = saved("2026-03-10");
    EXPECT_EQ(again.second, "XSCKD-20260310-0003");
    // the top bill moved to another day: its number is free again, its code (kept) is not
    Execute("UPDATE BILL SET BILLDATE = '2026-03-12 10:00:00' WHERE ID_ = " + std::to_string(again.first));
    const auto moved = saved("2026-03-10");
    EXPECT_EQ(moved.second, "XSCKD-20260310-0004");
    Execute("DELETE FROM BILL WHERE ID_ = " + std::to_string(moved.first));
    Execute("UPDATE BILL SET CODE_ = NULL WHERE ID_ = " + std::to_string(again.first));
    EXPECT_EQ(saved("2026-03-10").second, "XSCKD-20260310-0003");
    // a bill dated exactly at the next midnight belongs to this day's period as well
    const auto midnight = saved("2026-03-11");
    EXPECT_EQ(midnight.second, "XSCKD-20260311-0001");
    Execute("UPDATE BILL SET BILLNO = 7 WHERE ID_ = " + std::to_string(midnight.first));
    EXPECT_EQ(saved("2026-03-10 18:00:00").second, "XSCKD-20260310-0008");
    // another type keeps its own count in the same period
    std::string purchase;
    Save(*client_, "Purchase", kSupplier, {{kGoods[0], 1, 5, 1}}, "2026-03-10", true, &purchase);
    EXPECT_EQ(purchase, "CGRKD-20260310-0001");
}

TEST_F(PostingTest, PrePostingChecksAnswerByBillType) {
    const std::int64_t goods = kGoods[2];
    const double stock = StockQty(goods);
    const auto sale = Save(*client_, "Sale", kCustomer, {{goods, stock + 5, 9, -1}});
    const auto order = Save(*client_, "SaleOrder", kCustomer, {{goods, stock + 5, 9, -1}});
    const auto loss = Save(*client_, "Loss", 0, {{goods, stock + 5, 9, -1}});
    // a bill without a maker still gets its type's answers
    Execute("UPDATE BILL SET BILLMAKER_ID = NULL WHERE ID_ = " + std::to_string(loss));

    auto rows = [](const rm::Binary& b) { return data::readDatasets(b).at(0).recordCount(); };
    struct Case {
        std::int64_t bill;
        bool redWord;
        std::size_t negativeRows;
        std::size_t noCostRows;
    } cases[] = {
        {sale, false, 1, 1},   // no cost on the line yet
        {sale, true, 0, 1},    // a red-word sale reports no negative stock
        {order, false, 0, 0},  // orders have no answers of their own: empty datasets
        {loss, false, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bill);
        EXPECT_EQ(rows(client_->bill.PostBill_CheckNegativeStock(c.bill, c.redWord)), c.negativeRows);
        auto noCost = data::readDatasets(client_->bill.PostBill_CheckNoCostPrice(c.bill, c.redWord)).at(0);
        EXPECT_EQ(noCost.recordCount(), c.noCostRows);
        EXPECT_GE(noCost.fieldIndex("RECENTPRICE"), 0);
        EXPECT_FALSE(client_->bill.PostBill_CheckSequence(c.bill, c.redWord).has_value());
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILLGOODSCHECK"), "0");

    // cost prices are filled from the stock, never for a red-word check
    const std::string line = "SELECT COSTPRICE FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(sale);
    client_->bill.PostBill_FillCostPrice(sale, true);
    EXPECT_EQ(Scalar(line), "<null>");
    client_->bill.PostBill_FillCostPrice(sale, false);
    EXPECT_DOUBLE_EQ(Number(line), Number("SELECT COSTPRICE FROM STOCK WHERE GOODSID = " + std::to_string(goods) +
                                         " AND STOREHOUSE_ID = " + std::to_string(kStore)));
    EXPECT_EQ(rows(client_->bill.PostBill_CheckNoCostPrice(sale, false)), 0u);
    EXPECT_EQ(rows(client_->bill.PostBill_CheckBelowCostPrice(sale, false)),
              Number(line) > 9 ? 1u : 0u);

    // credit limits: a sale is a pay delta of its total for the partner
    using R = kvl::BillOverPayReceive;
    Execute("UPDATE OR INSERT INTO PARTNERFINACIAL (ID_, PARTNER_ID, SHOP_ID, PAY, RECIEVE, MAXPAY, MAXRECIEVE, MAXDELTA) "
            "VALUES (GEN_ID(GEN_KESTREL_ID, 1), " + std::to_string(kCustomer) + ", 2, 0, 0, 10, 0, 0) MATCHING (PARTNER_ID, SHOP_ID)");
    EXPECT_EQ(client_->bill.PostBill_CheckReceivePay(sale, false), R::boprOverPay);
    EXPECT_EQ(client_->bill.PostBill_CheckReceivePay(sale, true), R::boprNone);
    EXPECT_EQ(client_->bill.PostBill_CheckReceivePay(order, false), R::boprNone);
    // the bill's final amount counts, its allowance being off TOTALMONEY already
    const std::string saleId = std::to_string(sale);
    Execute("UPDATE BILL SET GIVEUPMONEY = 2 WHERE ID_ = " + saleId);
    for (const auto& [below, answer] : {std::pair{"0.01", R::boprOverPay}, std::pair{"0", R::boprNone}}) {
        Execute(std::string("UPDATE PARTNERFINACIAL SET MAXPAY = (SELECT TOTALMONEY - ") + below + " FROM BILL WHERE ID_ = " + saleId +
                ") WHERE PARTNER_ID = " + std::to_string(kCustomer));
        EXPECT_EQ(client_->bill.PostBill_CheckReceivePay(sale, false), answer) << below;
    }
    Execute("UPDATE BILL SET GIVEUPMONEY = 0 WHERE ID_ = " + saleId);
    Execute("UPDATE PARTNERFINACIAL SET MAXPAY = 0 WHERE PARTNER_ID = " + std::to_string(kCustomer));
    EXPECT_EQ(client_->bill.PostBill_CheckReceivePay(sale, false), R::boprNone);

    EXPECT_TRUE(client_->bill.PostBill_CheckMaterialFlow(sale, false));
    EXPECT_TRUE(client_->bill.PostBill_CheckMaterialFlow(sale, true));
}

TEST_F(PostingTest, SecondServiceConvertsCodesAndIdsAndLoadsFiveTables) {
    std::string code;
    const auto bill = Save(*client_, "Purchase", kSupplier, {{kGoods[0], 1, 5, 1}}, "2026-01-15", true, &code);
    EXPECT_EQ(client_->billEx.BillIdToCode(bill), code);
    EXPECT_EQ(client_->billEx.BillCodeToId(code), bill);
    EXPECT_EQ(client_->billEx.BillTypeIdToCode(41), "Purchase");
    EXPECT_EQ(client_->billEx.BillTypeCodeToId("Purchase"), 41);
    EXPECT_EQ(Refusal([&] { client_->billEx.BillTypeCodeToId("PURCHASE"); }), "单据类别编码：PURCHASE不存在！");
    EXPECT_EQ(client_->bill.BillTypeCodeToId("PURCHASE"), 41);
    EXPECT_EQ(Refusal([&] { client_->billEx.BillIdToCode(-1); }), "单据Id：-1不存在！");
    const auto tables = data::readDatasets(client_->billEx.GetBillData(bill, std::nullopt));
    ASSERT_EQ(tables.size(), 5u);
    EXPECT_EQ(tables[0].recordCount(), 1u);
    EXPECT_EQ(tables[1].recordCount(), 1u);
    EXPECT_EQ(data::readDatasets(client_->billEx.GetBillData(-1, std::nullopt)).at(0).recordCount(), 0u);
    // the service's own GetBillData gives the asked optional tables only
    EXPECT_EQ(data::readDatasets(client_->bill.GetBillData(bill, std::nullopt)).size(), 3u);
    EXPECT_EQ(data::readDatasets(client_->bill.GetBillData(bill, kvl::StringArray{"billpayment", "SequenceDetail"})).size(), 5u);
    const auto print = data::readDatasets(client_->bill.GetBillPrintData(bill, std::nullopt));
    ASSERT_EQ(print.size(), 4u);
    EXPECT_EQ(print[0].value("CODE_").asString(), code);
    EXPECT_EQ(print[0].value("BILLMAKER").asString(), "张伟");
    EXPECT_EQ(print[0].value("PARTNER_NAME").asString(), "华东食品批发有限公司");
    EXPECT_DOUBLE_EQ(print[0].value("TOTALQTY").asDouble(), 1.0);
    EXPECT_EQ(print[1].recordCount(), 1u);
    EXPECT_EQ(print[1].value("PRIORITY").asString(), "");
    EXPECT_EQ(print[2].recordCount(), 1u);  // the partner
    const auto info = client_->bill.GetBillInfo(bill);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->BillCode, code);
    EXPECT_EQ(info->BillMakerName, "张伟");
    EXPECT_EQ(client_->bill.GetBillTypeIdByBillId(bill), 41);
}

TEST_F(PostingTest, GoodsAndStockReadsComeFromTheAccountSetsProcedures) {
    const auto bill = Save(*client_, "Purchase", kSupplier, {{kGoods[0], 2, 5, 1}, {kGoods[1], 1, 5, 1}});
    const auto goods = client_->bill.GetBillGoodsInfo(bill);
    ASSERT_TRUE(goods.has_value());
    ASSERT_EQ(goods->size(), 2u);
    std::set<std::int64_t> ids;
    for (const auto& g : *goods) ids.insert(g.id);
    EXPECT_EQ(ids, (std::set<std::int64_t>{kGoods[0], kGoods[1]}));
    EXPECT_EQ(goods->front().name, Scalar("SELECT NAME_ FROM GOODS WHERE ID_ = " + std::to_string(goods->front().id)));
    // a bill without lines has no array at all
    const auto empty = Save(*client_, "Purchase", kSupplier, {});
    EXPECT_FALSE(client_->bill.GetBillGoodsInfo(empty).has_value());

    const auto stock = data::readDatasets(client_->bill.GetBillDataByStock(kStore, rm::DateTime::fromCivil(2026, 12, 31))).at(0);
    EXPECT_EQ(stock.recordCount(), static_cast<std::size_t>(std::stoll(
        Scalar("SELECT COUNT(*) FROM P_BILLDETAILFROMSTOCK('2026-12-31', " + std::to_string(kStore) + ")"))));
    EXPECT_GT(stock.recordCount(), 0u);
    EXPECT_TRUE(client_->bill.GetSequenceGoods("NO-SUCH-SERIAL", kStore)->empty());
    EXPECT_EQ(client_->bill.GetBillTypeIdByBillId(-1), 0);
    EXPECT_FALSE(client_->bill.CheckBillExists(-1));
}

TEST_F(PostingTest, SplitTemplatesAreSavedAndReadWithTheirGoods) {
    auto templates = data::readDatasets(client_->bill.GetSplitTemplete()).at(0);
    const std::size_t before = templates.recordCount();
    auto lines = data::readDatasets(client_->bill.GetSplitTempleteDetail(-1)).at(0);
    const std::int64_t templ = NewId();
    templates.append();
    templates.setValue("ID_", templ);
    templates.setValue("NAME_", std::string("礼盒拆装"));
    templates.setValue("SHOPID", std::int64_t(2));
    templates.post();
    lines.append();
    lines.setValue("ID_", NewId());
    lines.setValue("TEMPLETEID", templ);
    lines.setValue("GOODSID", kGoods[0]);
    lines.setValue("QTY", 2.0);
    lines.setValue("INOUT", std::int64_t(1));
    lines.post();
    auto d1 = data::makeDelta(templates), d2 = data::makeDelta(lines);
    d1.name = "SplitTemplete";
    d2.name = "SplitTempleteDetail";
    client_->bill.SaveSplitTemplete(data::writeDeltas(std::vector<data::Delta>{d1, d2}));
    EXPECT_EQ(data::readDatasets(client_->bill.GetSplitTemplete()).at(0).recordCount(), before + 1);
    auto saved = data::readDatasets(client_->bill.GetSplitTempleteDetail(templ)).at(0);
    ASSERT_EQ(saved.recordCount(), 1u);
    EXPECT_EQ(saved.value("GOODSNAME").asString(), Scalar("SELECT NAME_ FROM GOODS WHERE ID_ = " + std::to_string(kGoods[0])));

    const auto store = data::readDatasets(client_->bill.LoadStore(kStore)).at(0);
    EXPECT_EQ(store.recordCount(),
              static_cast<std::size_t>(std::stoll(Scalar("SELECT COUNT(*) FROM STOCK WHERE STOREHOUSE_ID = " + std::to_string(kStore)))));
}

TEST_F(PostingTest, ReferenceBillsFollowTheConditionsAndLinesNameTheirGoods) {
    const auto bill = Save(*client_, "Purchase", kSupplier, {{kGoods[0], 2, 5, 1}});
    Execute("UPDATE BILL SET REMARK = '参考单' WHERE ID_ = " + std::to_string(bill));
    auto find = [&](std::int64_t maker, std::int64_t partner, const std::string& remark) {
        auto d = data::readDatasets(client_->bill.GetRefBill("purchase", rm::DateTime::fromCivil(2026, 1, 14),
                                                             rm::DateTime::fromCivil(2026, 1, 16), 2, maker, -1, partner, 2,
                                                             remark, 0)).at(0);
        return d.locate("ID_", bill);
    };
    EXPECT_TRUE(find(-1, -1, ""));           // a negative id means any
    EXPECT_TRUE(find(kUser, kSupplier, "参考%"));
    EXPECT_FALSE(find(0, -1, ""));           // 0 asks for maker 0
    EXPECT_FALSE(find(-1, kCustomer, ""));
    EXPECT_FALSE(find(-1, -1, "别的%"));

    auto lines = data::readDatasets(client_->bill.GetRefBillDetail(bill)).at(0);
    ASSERT_EQ(lines.recordCount(), 1u);
    EXPECT_EQ(lines.value("GOODS_ID").asInt64(), kGoods[0]);
    EXPECT_EQ(lines.value("CHECKED").asInt64(), 0);
    EXPECT_EQ(lines.value("GOODSNAME").asString(), Scalar("SELECT NAME_ FROM GOODS WHERE ID_ = " + std::to_string(kGoods[0])));
    const std::string line = Scalar("SELECT ID_ FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(bill));
    const auto info = client_->bill.GetBillGoodsBaseInfo(std::stoll(line));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->id, kGoods[0]);
    EXPECT_EQ(info->name, Scalar("SELECT NAME_ FROM GOODS WHERE ID_ = " + std::to_string(kGoods[0])));
    EXPECT_EQ(Refusal([&] { client_->bill.GetBillGoodsBaseInfo(-1); }), "单据明细中没有商品信息!");
}

// The goods of a bill are read twice: all of them from P_BILL_GOODSINFO, one line's from the goods
// table, whose columns are spelt differently; both reads hand out the same goods.
TEST_F(PostingTest, BothGoodsReadsOfABillHandOutTheSameGoods) {
    const std::string goods = std::to_string(kGoods[2]);
    Execute("UPDATE GOODS SET P6 = '产地甲', P7 = '规格乙', P8 = '等级丙', P9 = '包装丁', REMARK = '两种读法' WHERE ID_ = " + goods);
    const auto bill = Save(*client_, "Purchase", kSupplier, {{kGoods[2], 1, 5, 1}});
    const auto all = client_->bill.GetBillGoodsInfo(bill);
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 1u);
    const auto& listed = all->front();
    const auto line = client_->bill.GetBillGoodsBaseInfo(
        std::stoll(Scalar("SELECT ID_ FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(bill))));
    ASSERT_TRUE(line.has_value());
    for (const auto* g : {&listed, &*line}) {
        SCOPED_TRACE(g == &listed ? "GetBillGoodsInfo" : "GetBillGoodsBaseInfo");
        EXPECT_EQ(g->id, kGoods[2]);
        EXPECT_EQ(g->code, Scalar("SELECT CODE_ FROM GOODS WHERE ID_ = " + goods));
        EXPECT_EQ(g->name, Scalar("SELECT NAME_ FROM GOODS WHERE ID_ = " + goods));
        EXPECT_EQ(g->unitname, Scalar("SELECT UNIT FROM GOODS WHERE ID_ = " + goods));
        EXPECT_EQ(g->barcode, Scalar("SELECT BARCODE FROM GOODS WHERE ID_ = " + goods));
        EXPECT_EQ(g->BaseGoodsId, std::stoll(Scalar("SELECT BASEGOODSID FROM GOODS WHERE ID_ = " + goods)));
        EXPECT_EQ(g->ExpProperty1, "产地甲");
        EXPECT_EQ(g->ExpProperty2, "规格乙");
        EXPECT_EQ(g->ExpProperty3, "等级丙");
        EXPECT_EQ(g->ExpProperty4, "包装丁");
        EXPECT_EQ(g->Remark, "两种读法");
    }
    EXPECT_DOUBLE_EQ(listed.MinPrice, line->MinPrice);
    EXPECT_EQ(listed.Special, line->Special);
    EXPECT_EQ(listed.HelpUnit, line->HelpUnit);
    EXPECT_DOUBLE_EQ(listed.HelpRate, line->HelpRate);
}

// The bill screen's rights, checked by the server before it writes: 杨磊 (10106) may only make and
// change drafts in the demo account set, the other employees hold every right, the administrator
// holds every right without PERMIT rows, a type that loses its screen action id is refused to all
// but the administrator (it is none of the types declared without a screen).
TEST_F(PostingTest, RightsOfTheBillScreenAreCheckedBeforeAnythingIsWritten) {
    enum class Op { SaveNew, Modify, Void, Post, RedWord };
    constexpr std::int64_t kDraftsOnly = 10106, kClerk = 10105;
    const std::string purchaseAction = "6520443014626975628";  // 0x5A7D446001049F8C
    struct Case {
        const char* name;
        std::int64_t user;
        std::optional<std::int64_t> flags;  // the user's PERMITFLAGS on the purchase screen; none: the demo's
        bool dropRow;                       // the user holds no PERMIT row on the purchase screen
        bool typeUnchecked;                 // the purchase type loses its action id
        Op op;
        const char* refusal;  // empty: allowed
    };
    const Case cases[] = {
        {"full rights post", 10102, {}, false, false, Op::Post, ""},
        {"full rights reverse", 10102, {}, false, false, Op::RedWord, ""},
        {"full rights void", 10102, {}, false, false, Op::Void, ""},
        {"drafts only saves a new bill", kDraftsOnly, {}, false, false, Op::SaveNew, ""},
        {"drafts only changes a draft", kDraftsOnly, {}, false, false, Op::Modify, ""},
        {"drafts only posts", kDraftsOnly, {}, false, false, Op::Post, "您没有此单据的审核权限！"},
        {"drafts only reverses", kDraftsOnly, {}, false, false, Op::RedWord, "您没有此单据的红冲权限！"},
        {"drafts only voids", kDraftsOnly, {}, false, false, Op::Void, "作废单据发生错误!您没有此单据的作废权限！"},
        // the screen opened (使用, which the rights editor grants with any other right): the bill is read
        {"modify without new", kClerk, 1 | 1 << 2, false, false, Op::SaveNew, "您没有此单据的新建权限！"},
        {"new without modify", kClerk, 1 | 1 << 1, false, false, Op::Modify, "您没有此单据的修改权限！"},
        {"every bit but post", kClerk, ~(std::int64_t(1) << 6), false, false, Op::Post, "您没有此单据的审核权限！"},
        {"no row posts", kClerk, {}, true, false, Op::Post, "您没有此单据的审核权限！"},
        {"no row, type without action id", kClerk, {}, true, true, Op::Post, "单据类型<Purchase>没有权限规则！"},
        {"administrator, type without action id", 0, {}, true, true, Op::Post, ""},
        {"administrator without rows", 0, {}, true, false, Op::Post, ""},
        {"administrator reverses", 0, {}, true, false, Op::RedWord, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string user = std::to_string(c.user);
        // the bill the case works on, made (and posted for a reversal) by a user with every right
        const std::int64_t bill = c.op == Op::SaveNew ? 0 : Save(*client_, "Purchase", kSupplier, {{kGoods[0], 2, 5, 1}});
        if (c.op == Op::RedWord) client_->bill.PostBill(PostInfo(bill));
        if (c.dropRow) Execute("DELETE FROM PERMIT WHERE USER_ID = " + user + " AND ACTIONID = " + purchaseAction);
        if (c.flags)
            Execute("UPDATE PERMIT SET PERMITFLAGS = " + std::to_string(*c.flags) + " WHERE USER_ID = " + user +
                    " AND ACTIONID = " + purchaseAction);
        if (c.typeUnchecked) Execute("UPDATE BILLTYPE SET ACTIONID = NULL WHERE ID_ = 41");

        const std::string b = std::to_string(bill);
        const std::string status = bill ? Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + b) : "";
        const std::string total = bill ? Scalar("SELECT TOTALMONEY || '/' || COALESCE(REMARK, '') FROM BILL WHERE ID_ = " + b) : "";
        const std::string bills = Scalar("SELECT COUNT(*) FROM BILL");
        const double stock = StockQty(kGoods[0]);

        BillClient caller(module_->Port(), c.user, c.user == 0 ? "admin" : "123456");
        const std::string got = Refusal([&] {
            switch (c.op) {
            case Op::SaveNew: Save(caller, "Purchase", kSupplier, {{kGoods[0], 2, 5, 1}}); break;
            case Op::Modify: {  // the remark: a clerk without "查看成本" may change it, not the money he is not sent
                auto tables = data::readDatasets(caller.bill.GetBillData(bill, std::nullopt));
                auto& head = tables.at(0);
                head.first();
                head.edit();
                head.setValue("REMARK", std::string("改过"));
                head.post();
                const std::vector<data::Delta> deltas{data::makeDelta(head)};
                caller.bill.SaveBillData(bill, data::writeDeltas(deltas), false);
                break;
            }
            case Op::Void: {
                auto tables = data::readDatasets(caller.bill.GetBillData(bill, std::nullopt));
                std::vector<data::Delta> deltas;
                for (auto& t : tables) {
                    while (!t.empty()) {
                        t.first();
                        t.remove();
                    }
                    deltas.push_back(data::makeDelta(t));
                }
                caller.bill.SaveDiscardedBillData(bill, data::writeDeltas(deltas));
                break;
            }
            case Op::Post: caller.bill.PostBill(PostInfo(bill)); break;
            case Op::RedWord: caller.bill.PostBill(PostInfo(bill, true)); break;
            }
        });
        if (c.typeUnchecked) Execute("UPDATE BILLTYPE SET ACTIONID = " + purchaseAction + " WHERE ID_ = 41");
        if (*c.refusal) {
            EXPECT_EQ(got, c.refusal);
            // nothing written: the bill as it was, no bill more or less, the stock untouched
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILL"), bills);
            if (bill) {
                EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + b), status);
                EXPECT_EQ(Scalar("SELECT TOTALMONEY || '/' || COALESCE(REMARK, '') FROM BILL WHERE ID_ = " + b), total);
            }
            EXPECT_DOUBLE_EQ(StockQty(kGoods[0]), stock);
            continue;
        }
        EXPECT_EQ(got, "<no error>");
        switch (c.op) {
        case Op::SaveNew: EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILL"), std::to_string(std::stoll(bills) + 1)); break;
        case Op::Modify: EXPECT_EQ(Scalar("SELECT REMARK FROM BILL WHERE ID_ = " + b), "改过"); break;
        case Op::Void: EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILL WHERE ID_ = " + b), "0"); break;
        case Op::Post:
            EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + b), "1");
            EXPECT_EQ(Scalar("SELECT AUDITOR_ID FROM BILL WHERE ID_ = " + b), user);
            EXPECT_DOUBLE_EQ(StockQty(kGoods[0]), stock + 2);
            break;
        case Op::RedWord:
            EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + b), "2");
            EXPECT_DOUBLE_EQ(StockQty(kGoods[0]), stock - 2);
            break;
        }
    }
}

// Every other bill-writing call of the bill services asks the right of the bill screen whose bill it
// writes, before anything is committed: refused, the state read by plain SQL stays as it was;
// granted, the call writes. The clerk (10105) holds every right in the demo but the flags a case
// gives him on the call's screen; 杨磊 (10106) may open, make and change (flags 7) and holds no row
// on a screen the demo does not know; the administrator holds every right without rows.
TEST_F(PostingTest, EveryBillWritingCallAsksTheRightOfItsBillScreen) {
    enum class Call { BuildFromOrder, MergeIntoDraft, CopyToDraft, CopyBatch, MergeStockTakes, BuildRepair, StopOrder,
                      BatchDelete, Number, FillCostPrice, UpdateData, ExecuteCommand, UpdateDataEx, SaveRetail, PostRetail,
                      SaveRetailReturn, SaveLogisticsReceipt };
    constexpr std::int64_t kDraftsOnly = 10106, kClerk = 10105;
    const std::string purchase = "6520443014626975628", sale = "1508621427539222480", saleOrder = "7145009032733171664",
                      stockCheck = "8660452393034751884", pointOfSale = "6020810426855765196",
                      receipt = "5468255973627904748", repair = "4242";
    const char* generic = "单据数据只能通过单据的保存、作废和审核操作修改！";
    // the repair bill gets a screen of its own here, on which only the clerk holds a row
    Execute("UPDATE BILLTYPE SET ACTIONID = " + repair + " WHERE ID_ = 1677");
    Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " +
            std::to_string(kClerk) + ", " + repair + ", 0, -1)");
    struct Case {
        const char* name;
        std::int64_t user;
        Call call;
        std::optional<std::int64_t> flags;  // the clerk's PERMITFLAGS on the call's screen
        const char* refusal;                // empty: the call writes
        const char* returns = nullptr;      // the clerk's "允许零售退货"; none: no row
    };
    const Case cases[] = {
        {"order into a new purchase", kClerk, Call::BuildFromOrder, 1 << 1, ""},
        {"order into a new purchase without new", kClerk, Call::BuildFromOrder, 1 << 2, "生成单据数据发生错误!您没有此单据的新建权限！"},
        {"order merged into a draft", kDraftsOnly, Call::MergeIntoDraft, {}, ""},
        {"order merged into a draft without modify", kClerk, Call::MergeIntoDraft, 1 << 1, "生成单据数据发生错误!您没有此单据的修改权限！"},
        {"copy to draft", kDraftsOnly, Call::CopyToDraft, {}, ""},
        {"copy to draft without new", kClerk, Call::CopyToDraft, 1 << 2, "您没有此单据的新建权限！"},
        {"batch copy, the second's screen without new", kClerk, Call::CopyBatch, 1 << 2, "您没有此单据的新建权限！"},
        {"merge stock takes", kClerk, Call::MergeStockTakes, (1 << 1) | (1 << 3), ""},
        {"merge stock takes without delete", kDraftsOnly, Call::MergeStockTakes, {}, "发生错误:您没有此单据的删除权限！"},
        {"merge stock takes without new", kClerk, Call::MergeStockTakes, 1 << 3, "发生错误:您没有此单据的新建权限！"},
        {"administrator merges without rows", 0, Call::MergeStockTakes, {}, ""},
        {"repair bill", kClerk, Call::BuildRepair, 1 << 1, ""},
        {"repair bill without a row on its screen", kDraftsOnly, Call::BuildRepair, {}, "发生错误:您没有此单据的新建权限！"},
        {"stop an order", kClerk, Call::StopOrder, 1 << 6, ""},
        {"stop an order without post", kDraftsOnly, Call::StopOrder, {}, "订单终止错误:您没有此单据的审核权限！"},
        {"batch delete", kClerk, Call::BatchDelete, 1 << 3, ""},
        {"batch delete without delete", kDraftsOnly, Call::BatchDelete, {}, "您没有此单据的删除权限！"},
        {"number a draft", kDraftsOnly, Call::Number, {}, ""},
        {"number without new or modify", kClerk, Call::Number, 1 << 6, "您没有此单据的保存权限！"},
        {"cost prices before posting", kClerk, Call::FillCostPrice, 1 << 6, ""},
        {"cost prices without post", kDraftsOnly, Call::FillCostPrice, {}, "您没有此单据的审核权限！"},
        {"generic delta", kClerk, Call::UpdateData, {}, generic},
        {"generic delta by the administrator", 0, Call::UpdateData, {}, ""},
        {"generic command", kClerk, Call::ExecuteCommand, {}, generic},
        {"generic command by the administrator", 0, Call::ExecuteCommand, {}, ""},
        {"generic delta on the second service", kDraftsOnly, Call::UpdateDataEx, {}, generic},
        {"retail with the right to open the till", kClerk, Call::SaveRetail, 1, ""},
        {"retail without it", kClerk, Call::SaveRetail, 0, "您没有此单据的新建权限！"},
        {"retail posted with the right to open the till", kClerk, Call::PostRetail, 1, ""},
        {"retail posted without it", kClerk, Call::PostRetail, ~std::int64_t(1), "您没有此单据的审核权限！"},
        {"retail return, the option never set", kClerk, Call::SaveRetailReturn, 1, ""},
        {"retail return with the option on", kClerk, Call::SaveRetailReturn, 1, "", "1"},
        {"retail return with the option off", kClerk, Call::SaveRetailReturn, -1, "您没有零售退货的权限！", "0"},
        {"logistics receipt", kClerk, Call::SaveLogisticsReceipt, 1 << 1, ""},
        {"logistics receipt without new on receipts", kClerk, Call::SaveLogisticsReceipt, 1 << 2, "您没有此单据的新建权限！"},
    };
    const auto id = [](std::int64_t v) { return std::to_string(v); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // the bills the call works on, made by a user with every right; the screen whose rights it
        // asks; the call; what it writes, read by plain SQL
        std::string action;
        std::function<void(BillClient&)> run;
        std::string state;
        const auto headTotal = [&](std::int64_t bill, const char* name) {
            return [=, this](BillClient& caller) {
                auto tables = data::readDatasets(client_->bill.GetBillData(bill, std::nullopt));
                auto& head = tables.at(0);
                head.first();
                head.edit();
                head.setValue("TOTALMONEY", 99.0);
                head.post();
                auto delta = data::makeDelta(head);
                delta.name = name;
                const std::vector<data::Delta> deltas{delta};
                if (std::string(name) == "Bill") caller.bill.UpdateData(data::writeDeltas(deltas));
                else caller.billEx.UpdateData(data::writeDeltas(deltas));
            };
        };
        switch (c.call) {
        case Call::BuildFromOrder: case Call::MergeIntoDraft: {
            const auto order = Save(*client_, "PurchaseOrder", kSupplier, {{kGoods[0], 5, 5, 1}});
            const bool merge = c.call == Call::MergeIntoDraft;
            const auto dest = merge ? Save(*client_, "Purchase", kSupplier, {{kGoods[1], 1, 5, 1}}) : NewId();
            action = purchase;
            run = [=](BillClient& b) { b.bill.BuildBillFromOrderBill(dest, order, 41, merge, false, 0, true, 0); };
            state = "SELECT COUNT(*) FROM BILLDETAIL WHERE BILL_ID = " + id(dest);
            break;
        }
        case Call::CopyToDraft: {
            const auto src = Save(*client_, "Purchase", kSupplier, {{kGoods[0], 1, 5, 1}});
            const auto dest = NewId();
            action = purchase;
            run = [=](BillClient& b) { b.bill.CopyBillToDraft(dest, src, false, 0); };
            state = "SELECT COUNT(*) FROM BILL WHERE ID_ = " + id(dest);
            break;
        }
        case Call::CopyBatch: {
            const auto first = Save(*client_, "Purchase", kSupplier, {{kGoods[0], 1, 5, 1}});
            const auto second = Save(*client_, "Sale", kCustomer, {{kGoods[0], 1, 9, -1}});
            const auto d1 = NewId(), d2 = NewId();
            action = sale;
            run = [=](BillClient& b) { b.bill.CopyBillDraftBatch(false, kvl::LargeIntArray{d1, d2}, kvl::LargeIntArray{first, second}, std::nullopt); };
            state = "SELECT COUNT(*) FROM BILL WHERE ID_ IN (" + id(d1) + ", " + id(d2) + ")";
            break;
        }
        case Call::MergeStockTakes: {
            const auto a = Save(*client_, "StockCheck", 0, {{kGoods[0], 3, 0, 0}});
            const auto b = Save(*client_, "StockCheck", 0, {{kGoods[1], 4, 0, 0}});
            const auto dest = NewId();
            action = stockCheck;
            run = [=](BillClient& caller) {
                caller.bill.MergeStockCheckBill(id(a) + "," + id(b), rm::DateTime::fromCivil(2026, 1, 15), dest, false);
            };
            state = "SELECT LIST(ID_) FROM (SELECT ID_ FROM BILL WHERE ID_ IN (" + id(a) + ", " + id(b) + ", " + id(dest) + ") ORDER BY ID_)";
            break;
        }
        case Call::BuildRepair: {
            BillClient admin(module_->Port(), 0, "admin");  // the repair-in has no screen: the administrator's
            const auto in = Save(admin, "RepairIn", kCustomer, {{kGoods[0], 1, 0, 0}});
            const auto line = std::stoll(Scalar("SELECT ID_ FROM BILLDETAIL WHERE BILL_ID = " + id(in)));
            action = repair;
            run = [=](BillClient& b) { b.bill.BuildDoRepairBill(in, line, false); };
            state = "SELECT COUNT(*) FROM BILL WHERE BILLTYPE_ID = 1677 AND REFORDERBILL_ID = " + id(line);
            break;
        }
        case Call::StopOrder: {
            const auto order = Save(*client_, "SaleOrder", kCustomer, {{kGoods[0], 2, 9, -1}});
            client_->bill.PostBill(PostInfo(order));
            action = saleOrder;
            run = [=](BillClient& b) { b.bill.StopOrderBill(order); };
            state = "SELECT COALESCE(FORCESTOPED, 0) FROM BILL WHERE ID_ = " + id(order);
            break;
        }
        case Call::BatchDelete: case Call::ExecuteCommand: {
            const auto bill = Save(*client_, "Purchase", kSupplier, {{kGoods[0], 1, 5, 1}});
            action = purchase;
            if (c.call == Call::BatchDelete) run = [=](BillClient& b) { b.bill.BatchDeleteBills(kvl::LargeIntArray{bill}); };
            else run = [=](BillClient& b) { b.bill.ExecuteCommand("P_DELETE_BILL", kvl::DataParameterArray{{"ABillId", rm::Variant(bill)}}); };
            state = "SELECT COUNT(*) FROM BILL WHERE ID_ = " + id(bill);
            break;
        }
        case Call::Number: {
            const auto bill = Save(*client_, "Purchase", kSupplier, {{kGoods[0], 1, 5, 1}}, "2026-01-15", false);
            action = purchase;
            run = [=](BillClient& b) { b.bill.GetBillCode(bill); };
            state = "SELECT BILLNO FROM BILL WHERE ID_ = " + id(bill);
            break;
        }
        case Call::FillCostPrice: {
            const auto bill = Save(*client_, "Sale", kCustomer, {{kGoods[2], 1, 9, -1}});
            action = sale;
            run = [=](BillClient& b) { b.bill.PostBill_FillCostPrice(bill, false); };
            state = "SELECT COALESCE(COSTPRICE, -1) FROM BILLDETAIL WHERE BILL_ID = " + id(bill);
            break;
        }
        case Call::UpdateData: case Call::UpdateDataEx: {
            const auto bill = Save(*client_, "Purchase", kSupplier, {{kGoods[0], 1, 5, 1}});
            action = purchase;
            run = headTotal(bill, c.call == Call::UpdateData ? "Bill" : "BILL");
            state = "SELECT TOTALMONEY FROM BILL WHERE ID_ = " + id(bill);
            break;
        }
        case Call::SaveRetail: {
            action = pointOfSale;
            run = [this](BillClient& b) { Save(b, "Retail", 0, {{kGoods[0], 1, 9, -1}}); };
            state = "SELECT COUNT(*) FROM BILL WHERE BILLTYPE_ID = 1670";
            break;
        }
        case Call::PostRetail: {
            const auto bill = Save(*client_, "Retail", 0, {{kGoods[0], 1, 9, -1}});
            action = pointOfSale;
            run = [=, this](BillClient& b) { b.bill.PostBill(PostInfo(bill)); };
            state = "SELECT BILLSTATUS FROM BILL WHERE ID_ = " + id(bill);
            break;
        }
        case Call::SaveRetailReturn: {
            action = pointOfSale;
            run = [this](BillClient& b) { Save(b, "RetailReturn", 0, {{kGoods[0], 1, 9, 1}}); };
            state = "SELECT COUNT(*) FROM BILL WHERE BILLTYPE_ID = 1671";
            break;
        }
        case Call::SaveLogisticsReceipt: {
            action = receipt;
            run = [this](BillClient& b) { Save(b, "MaterialFlowReceive", 0, {}); };
            state = "SELECT COUNT(*) FROM BILL WHERE BILLTYPE_ID = 1674";
            break;
        }
        }
        Execute("UPDATE PERMIT SET PERMITFLAGS = -1 WHERE USER_ID = " + id(kClerk));
        if (c.flags)
            Execute("UPDATE PERMIT SET PERMITFLAGS = " + id(*c.flags) + " WHERE USER_ID = " + id(kClerk) + " AND ACTIONID = " + action);
        Execute("DELETE FROM USERPERMIT WHERE USERID = " + id(kClerk));
        if (c.returns)
            Execute("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") VALUES (GEN_ID(GEN_KESTREL_ID, 1), " + id(kClerk) +
                    ", '允许零售退货', '" + c.returns + "')");

        const std::string before = Scalar(state);
        BillClient caller(module_->Port(), c.user, c.user == 0 ? "admin" : "123456");
        const std::string got = Refusal([&] { run(caller); });
        if (*c.refusal) {
            EXPECT_EQ(got, c.refusal);
            EXPECT_EQ(Scalar(state), before);
        } else {
            EXPECT_EQ(got, "<no error>");
            EXPECT_NE(Scalar(state), before);
        }
    }
}

// Storehouse and partner-class rights bind while the shop's switches are on (both off in the
// demo): saving, posting and copying a bill need the user's right on every storehouse of the bill
// and its lines and on the class of its partner; a user limited to the partners made by that user
// may use no other; the administrator is never restricted.
TEST_F(PostingTest, StorehouseAndPartnerClassRightsBindWhileTheirSwitchesAreOn) {
    enum class Op { Save, SaveLineElsewhere, Post, Copy };
    constexpr std::int64_t kClerk = 10105, kShopStore = 10302;
    constexpr std::int64_t kSupplierClass = 10405, kCustomerClass = 10401;
    struct Case {
        const char* name;
        bool storehouseControl, partnerControl;
        std::vector<std::int64_t> stores, classes;  // the clerk's storehouse and partner-class rights
        std::int64_t user;
        Op op;
        const char* refusal;         // empty: allowed
        bool ownPartnersOnly = false;  // the clerk's "只允许使用本人创建的往来单位"
        std::int64_t supplierMaker = 0;
    };
    const std::string total = "您没有使用仓库\"总仓\"的权限！", shopStore = "您没有使用仓库\"门店仓\"的权限！",
                      supplier = "您没有使用往来单位\"华东食品批发有限公司\"的权限！";
    const Case cases[] = {
        {"switches off, no rights", false, false, {}, {}, kClerk, Op::Save, ""},
        {"storehouse of the bill not granted", true, false, {kShopStore}, {}, kClerk, Op::Save, total.c_str()},
        {"storehouse granted", true, false, {kStore}, {}, kClerk, Op::Save, ""},
        {"a line's storehouse not granted", true, false, {kStore}, {}, kClerk, Op::SaveLineElsewhere, shopStore.c_str()},
        {"every storehouse granted", true, false, {kStore, kShopStore}, {}, kClerk, Op::SaveLineElsewhere, ""},
        {"posting in a storehouse not granted", true, false, {}, {}, kClerk, Op::Post, total.c_str()},
        {"partner's class not granted", false, true, {}, {kCustomerClass}, kClerk, Op::Save, supplier.c_str()},
        {"partner's parent class does not grant it", false, true, {}, {10402}, kClerk, Op::Save, supplier.c_str()},
        {"partner's class granted", false, true, {}, {kSupplierClass}, kClerk, Op::Save, ""},
        {"posting with the partner's class", true, true, {kStore}, {kSupplierClass}, kClerk, Op::Post, ""},
        {"copying a partner not granted", false, true, {}, {}, kClerk, Op::Copy, supplier.c_str()},
        {"another's partner while only one's own may be used", false, false, {}, {}, kClerk, Op::Save, supplier.c_str(), true},
        {"one's own partner", false, false, {}, {}, kClerk, Op::Save, "", true, kClerk},
        {"administrator", true, true, {}, {}, 0, Op::Post, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Execute(std::string("UPDATE SYSCONFIG SET CURVALUE = '") + (c.storehouseControl ? "1" : "0") +
                "' WHERE NAME_ = 'StorehouseControl' AND SHOPID = 2");
        Execute(std::string("UPDATE SYSCONFIG SET CURVALUE = '") + (c.partnerControl ? "1" : "0") +
                "' WHERE NAME_ = 'PartnerControl' AND SHOPID = 2");
        Execute("DELETE FROM PERMIT_STOREHOUSE");
        Execute("DELETE FROM PERMIT_PARTNERCLASS");
        Execute("DELETE FROM USERPERMIT WHERE USERID = " + std::to_string(kClerk));
        if (c.ownPartnersOnly)
            Execute("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") VALUES (GEN_ID(GEN_KESTREL_ID, 1), " +
                    std::to_string(kClerk) + ", '只允许使用本人创建的往来单位', '1')");
        Execute("UPDATE PARTNER SET MAKERID = " + std::to_string(c.supplierMaker) + " WHERE ID_ = " + std::to_string(kSupplier));
        for (const auto s : c.stores)
            Execute("INSERT INTO PERMIT_STOREHOUSE (ID_, USER_ID, STOREHOUSE_ID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " +
                    std::to_string(kClerk) + ", " + std::to_string(s) + ")");
        for (const auto k : c.classes)
            Execute("INSERT INTO PERMIT_PARTNERCLASS (ID_, USER_ID, PARTNERCLASS_ID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " +
                    std::to_string(kClerk) + ", " + std::to_string(k) + ")");

        // the bill of a post or copy, made by the administrator, whom no switch restricts
        BillClient admin(module_->Port(), 0, "admin");
        const std::int64_t bill = c.op == Op::Post || c.op == Op::Copy ? Save(admin, "Purchase", kSupplier, {{kGoods[0], 2, 5, 1}}) : 0;
        const std::int64_t copy = NewId();
        const std::string b = std::to_string(bill);
        const std::string bills = Scalar("SELECT COUNT(*) FROM BILL");
        const double stock = StockQty(kGoods[0]);

        BillClient caller(module_->Port(), c.user, c.user == 0 ? "admin" : "123456");
        const std::string got = Refusal([&] {
            switch (c.op) {
            case Op::Save: Save(caller, "Purchase", kSupplier, {{kGoods[0], 2, 5, 1}}); break;
            case Op::SaveLineElsewhere: Save(caller, "Purchase", kSupplier, {{kGoods[0], 2, 5, 1}, {kGoods[1], 1, 5, 1, kShopStore}}); break;
            case Op::Post: caller.bill.PostBill(PostInfo(bill)); break;
            case Op::Copy: caller.bill.CopyBillToDraft(copy, bill, false, 0); break;
            }
        });
        if (*c.refusal) {
            EXPECT_EQ(got, c.refusal);
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILL"), bills);
            if (bill) {
                EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + b), "0");
            }
            EXPECT_DOUBLE_EQ(StockQty(kGoods[0]), stock);
            continue;
        }
        EXPECT_EQ(got, "<no error>");
        switch (c.op) {
        case Op::Save: case Op::SaveLineElsewhere: case Op::Copy:
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILL"), std::to_string(std::stoll(bills) + 1));
            break;
        case Op::Post:
            EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + b), "1");
            EXPECT_DOUBLE_EQ(StockQty(kGoods[0]), stock + 2);
            break;
        }
    }
}

// Logistics through the bill service on the demo account set: a sale whose logistics money the
// demo's logistics company collects, the company's receipt that settles it, and the service's
// red-word reversal of the receipt.
TEST_F(PostingTest, LogisticsReceiptSettlesTheSaleFreightAndItsReversalGivesItBack) {
    constexpr std::int64_t kCompany = 10601;
    const std::string company = std::to_string(kCompany);
    auto flow = [&] {
        return Scalar("SELECT RECIEVE || '/' || PAY || '/' || REMAIN FROM MATERIALFLOWFINACIAL WHERE SHOP_ID = 2 AND "
                      "MATERIALFLOWCOMPANY_ID = " + company);
    };
    const double receivable = Receivable(kCustomer);
    const auto sale = Save(*client_, "Sale", kCustomer, {{kGoods[0], 2, 50, -1}});
    const std::string s = std::to_string(sale);
    Execute("UPDATE BILL SET MATERIALFLOWCOMPANY_ID = " + company + ", MATERIALFLOWMONEY = 80 WHERE ID_ = " + s);
    client_->bill.PostBill(PostInfo(sale));
    EXPECT_EQ(flow(), "80.0000/0.0000/80.0000");
    EXPECT_DOUBLE_EQ(Receivable(kCustomer), receivable + 20);
    EXPECT_EQ(Scalar("SELECT LEFTMATERIALFLOWMONEY FROM BILL WHERE ID_ = " + s), "80.0000");

    const std::int64_t receipt = NewId(), row = NewId();
    const std::string r = std::to_string(receipt);
    Execute("INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, BILLMAKER_ID, OPERATOR_ID, BILLSTATUS, "
            "TOTALMONEY, MATERIALFLOWCOMPANY_ID, HANDLEFEE) VALUES (" + r + ", 'WLSK-T1', '2026-01-15', 1674, 2, " +
            std::to_string(kUser) + ", " + std::to_string(kUser) + ", 0, 77, " + company + ", 3)");
    Execute("INSERT INTO BILLDETAIL (ID_, BILL_ID, BILLTYPE_ID, ACCOUNT_ID, TOTALMONEY, INOUT) VALUES (" +
            std::to_string(NewId()) + ", " + r + ", 1674, 183, 77, 0)");
    Execute("INSERT INTO MATERIALFLOWBILLASSIGN (ID_, BILLID, REFBILLID, ISREDWORD, SHOP_ID, REFBILLMONEY, OLDMONEY, "
            "MONEY, AUDITED, REFRESHING) VALUES (" + std::to_string(row) + ", " + r + ", " + s + ", 0, 2, 80, 0, 80, 0, 0)");
    EXPECT_TRUE(client_->bill.PostBill_CheckMaterialFlow(receipt, true));
    client_->bill.PostBill(PostInfo(receipt));
    EXPECT_EQ(flow(), "0.0000/0.0000/0.0000");
    EXPECT_EQ(Scalar("SELECT LEFTMATERIALFLOWMONEY FROM BILL WHERE ID_ = " + s), "0.0000");
    EXPECT_EQ(Scalar("SELECT SUM(C.DEBIT - C.CREDIT) FROM CREDENCE C JOIN ACCOUNT A ON A.ID_ = C.ACCOUNT_ID "
                     "WHERE C.BILL_ID = " + r + " AND A.CODE_ = '55060006'"),
              "3.0000");
    // the settled sale can no longer be reversed without its settlement
    EXPECT_FALSE(client_->bill.PostBill_CheckMaterialFlow(sale, true));

    client_->bill.PostBill(PostInfo(receipt, true));
    EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + r), "2");
    EXPECT_EQ(flow(), "80.0000/0.0000/80.0000");
    EXPECT_EQ(Scalar("SELECT LEFTMATERIALFLOWMONEY FROM BILL WHERE ID_ = " + s), "80.0000");
    EXPECT_TRUE(client_->bill.PostBill_CheckMaterialFlow(sale, true));
}

// A stock take that finds goods of one kind and misses goods of another books the gain whole on
// 51040001 and the loss whole on 55060001 (not their difference on one account): the vouchers, the
// expense table's 商品报损 and the day's business summary show both; its reversal puts every
// balance back.
TEST_F(PostingTest, AStockTakeBooksItsGainAndItsLossApartAndItsReversalTakesBothBack) {
    constexpr std::int64_t kReturnStore = 10303;
    Execute("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") VALUES (GEN_ID(GEN_KESTREL_ID, 1), " + std::to_string(kUser) +
            ", '查看成本', '1')");
    const auto stock = [&] {
        return Scalar("SELECT LIST(GOODSID || ':' || QTY || '/' || COSTSUM, ' ') FROM (SELECT GOODSID, QTY, COSTSUM FROM STOCK "
                      "WHERE STOREHOUSE_ID = " + std::to_string(kReturnStore) + " AND GOODSID IN (30010, 30030) ORDER BY GOODSID)");
    };
    const auto balances = [&] {
        return Scalar("SELECT LIST(CODE_ || ':' || DEBIT || '/' || CREDIT || '/' || TOTALREMAIN, ' ') FROM (SELECT CODE_, DEBIT, CREDIT, "
                      "TOTALREMAIN FROM ACCOUNT WHERE CODE_ IN ('1243', '5104', '51040001', '5506', '55060001') ORDER BY CODE_)");
    };
    ASSERT_EQ(stock(), "<null>") << "the return store holds none of the two goods";
    const auto purchase = Save(*client_, "Purchase", kSupplier,
                               {{kGoods[0], 10, 3, 1, kReturnStore}, {kGoods[2], 10, 3, 1, kReturnStore}}, "2026-06-16");
    client_->bill.PostBill(PostInfo(purchase));
    const std::string stockBefore = stock(), booksBefore = balances();
    EXPECT_EQ(stockBefore, "30010:10.0000/30.0000 30030:10.0000/30.0000");

    // 3 found at 3.00 (9.00), 2 missing at the stock's 3.00 (6.00)
    const auto take = Save(*client_, "StockCheck", 0,
                           {{kGoods[0], 13, 0, 0, kReturnStore, 10, 3}, {kGoods[2], 8, 0, 0, kReturnStore, 10}}, "2026-06-17");
    client_->bill.PostBill(PostInfo(take));
    const std::string t = std::to_string(take);
    EXPECT_EQ(stock(), "30010:13.0000/39.0000 30030:8.0000/24.0000");
    EXPECT_EQ(Scalar("SELECT LIST(A.CODE_ || ' ' || C.DEBIT || '/' || C.CREDIT, ', ') FROM (SELECT * FROM CREDENCE WHERE BILL_ID = " + t +
                     " ORDER BY ID_) C JOIN ACCOUNT A ON A.ID_ = C.ACCOUNT_ID"),
              "1243 3.0000/0.0000, 51040001 0.0000/9.0000, 55060001 6.0000/0.0000");

    const kvl::kvQueryParamList day = {Param("ShopId", std::int64_t{2}), Param("BEGINDATE", rm::DateTime::fromCivil(2026, 6, 17), 4),
                                       Param("ENDDATE", rm::DateTime::fromCivil(2026, 6, 17), 5)};
    const kvl::kvQueryParamList fees = {Param("QueryStr", rm::Variant()), Param("LineMode", 1),
                                        Param("STARTDATE", rm::DateTime::fromCivil(2026, 6, 17), 4),
                                        Param("ENDDATE", rm::DateTime::fromCivil(2026, 6, 17), 5), Param("TREE_ID", std::int64_t{-1})};
    for (const char* report : {"P_REPORT_BUSINESSPERDAY", "P_REPORT_FEE"}) GrantScreensOf(kUser, kv::query::QueryProcedures().Find(report)->read);
    const auto summary = [&] {
        auto sets = data::readDatasets(client_->query.ExecuteQueryBySP("P_REPORT_BUSINESSPERDAY", day));
        auto& ds = sets.at(0);
        std::string out;
        for (ds.first(); !ds.eof(); ds.next())
            for (const char* f : {"OTHERINCOME", "FEEOUTCOME", "PROFIT"}) out += std::string(f) + "=" + ds.value(f).asString() + " ";
        return out;
    };
    const auto lossFee = [&] {
        auto sets = data::readDatasets(client_->query.ExecuteQueryBySP("P_REPORT_FEE", fees));
        auto& ds = sets.at(0);
        for (ds.first(); !ds.eof(); ds.next())
            if (ds.value("OBJECTCODE").asString() == "55060001")
                return ds.value("OBJECTNAME").asString() + " " + ds.value("DELTASUM").asString();
        return std::string("none");
    };
    EXPECT_EQ(summary(), "OTHERINCOME=9.0000 FEEOUTCOME=6.0000 PROFIT=3.0000 ");
    EXPECT_EQ(lossFee(), "商品报损 6.0000");

    auto reversal = PostInfo(take, true);
    client_->bill.PostBill(reversal);
    EXPECT_EQ(stock(), stockBefore);
    EXPECT_EQ(balances(), booksBefore);
    EXPECT_EQ(summary(), "OTHERINCOME=0.0000 FEEOUTCOME=0.0000 PROFIT=0.0000 ");
    EXPECT_EQ(lossFee(), "商品报损 0.0000");
    EXPECT_EQ(GoodsWhoseMovementsTheLinesMiss(), "<null>");
}

// A cost change line keeps the average cost its goods have in the storehouse after it: 4 of 10
// bought at 5.00 raised to 8.00 leave 62.00 over 10, 6.20 (调后成本均价 of the cost change detail).
TEST_F(PostingTest, ACostChangeLineKeepsTheAverageCostAfterTheChange) {
    constexpr std::int64_t kReturnStore = 10303;
    Execute("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") VALUES (GEN_ID(GEN_KESTREL_ID, 1), " + std::to_string(kUser) +
            ", '查看成本', '1')");
    ASSERT_EQ(Scalar("SELECT COUNT(*) FROM STOCK WHERE STOREHOUSE_ID = 10303 AND GOODSID = 30020"), "0");
    client_->bill.PostBill(PostInfo(Save(*client_, "Purchase", kSupplier, {{kGoods[1], 10, 5, 1, kReturnStore}}, "2026-06-16")));
    const auto change = Save(*client_, "COSTCHANGE", 0, {{kGoods[1], 4, 0, 0, kReturnStore, 10, 5, 8}}, "2026-06-17");
    // the bill names its storehouse, as the cost change screen asks for one
    Execute("UPDATE BILL SET DESTSTOREHOUSE_ID = 10303 WHERE ID_ = " + std::to_string(change));
    client_->bill.PostBill(PostInfo(change));
    EXPECT_EQ(Scalar("SELECT QTY || '/' || COSTSUM FROM STOCK WHERE STOREHOUSE_ID = 10303 AND GOODSID = 30020"), "10.0000/62.0000");

    GrantScreensReading(kUser, "kvQueryService", {"COSTCHANGEDETAIL"});
    const auto detail = [&] {
        auto sets = data::readDatasets(client_->query.ExecuteQuery(
            "COSTCHANGEDETAIL", kvl::kvQueryParamList{Param("A.Goods_Id", std::int64_t{30020}), Param("B.DestStoreHouse_Id", kReturnStore)}));
        auto& ds = sets.at(0);
        std::string out;
        for (ds.first(); !ds.eof(); ds.next())
            for (const char* f : {"QTY", "OLDCOSTPRICE", "NEWCOSTPRICE", "AVGCOSTPRICE", "DELTASUM"})
                out += ds.value(f).asString() + (std::string(f) == "DELTASUM" ? "; " : " ");
        return out;
    };
    EXPECT_EQ(detail(), "4 5 8 6.2 12; ");

    // its red-word copy takes the change back and carries the figure of the line it reverses
    client_->bill.PostBill(PostInfo(change, true));
    EXPECT_EQ(Scalar("SELECT QTY || '/' || COSTSUM FROM STOCK WHERE STOREHOUSE_ID = 10303 AND GOODSID = 30020"), "10.0000/50.0000");
    EXPECT_EQ(detail(), "4 5 8 6.2 12; -4 5 8 6.2 -12; ");
}

// A money bill books only the accounts its screen offers: leaf accounts under its type's parents in
// the lines, a cash or bank account in the header; the voucher no profit account, a partner on a
// receivable or payable line, one side per line and debits equal to credits. Each refusal over TCP
// has the screen's text and stores nothing; a bill stored with such an account is not posted.
TEST_F(PostingTest, MoneyBillsBookOnlyTheAccountsTheirScreensOffer) {
    const auto save = [&](const std::string& type, std::int64_t header, const std::vector<MoneyLine>& lines) {
        return SaveMoneyBill(type, header, lines);
    };
    const auto account = [&](const char* code) { return AccountId(code); };
    const std::int64_t cash = account("1001"), bank = account("1002"), profit = account("3142"), stock = account("1243"),
                       expenses = account("5506"), fee = account("55060001"), income = account("51040001"), receivable = account("1131");
    const auto notOffered = [&](const char* code, const char* caption) {
        return "“" + Scalar(std::string("SELECT NAME_ FROM ACCOUNT WHERE CODE_ = '") + code + "'") + "”不是“" + caption +
               "”可以选择的科目，请选择其它科目！";
    };
    struct Case {
        const char* name;
        std::string type;
        std::int64_t header;
        std::vector<MoneyLine> lines;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"an expense on the profit account", "CommonFee", cash, {{profit, 100}}, notOffered("3142", "科目名称")},
        {"an expense on the stock", "CommonFee", cash, {{stock, 100}}, notOffered("1243", "科目名称")},
        {"an expense on a parent account", "CommonFee", cash, {{expenses, 100}}, notOffered("5506", "科目名称")},
        {"an expense on no account", "CommonFee", cash, {{987654321, 100}}, "科目不存在，请选择“科目名称”！"},
        {"an expense paid from an expense", "CommonFee", fee, {{fee, 100}}, notOffered("55060001", "付款账户")},
        {"income on an expense", "OtherIncome", bank, {{fee, 100}}, notOffered("55060001", "科目名称")},
        {"a receipt into an income account", "Receive", 0, {{income, 100}}, notOffered("51040001", "收款账户")},
        {"a transfer to the same account", "ShiftMoney", cash, {{cash, 100}}, "转入帐户不能与转出帐户相同！"},
        {"a voucher on the profit account", "AccountCredence", 0, {{profit, 100}, {cash, 0, 100}}, "“利润”科目不允许调整，请选择其它科目！"},
        {"a voucher on a parent account", "AccountCredence", 0, {{expenses, 100}, {cash, 0, 100}}, notOffered("5506", "科目名称")},
        {"a receivable without partner", "AccountCredence", 0, {{receivable, 100}, {cash, 0, 100}}, "应收和应付账款类科目请输入往来单位名称！"},
        {"a line on both sides", "AccountCredence", 0, {{fee, 50, 50}}, "借方金额和贷方金额不能同时大于0 ！"},
        {"a line on neither side", "AccountCredence", 0, {{fee, 100}, {cash, 0, 100}, {bank, 0, 0}}, "请输入借方金额或贷方金额！"},
        {"debits above credits", "AccountCredence", 0, {{fee, 100}, {cash, 0, 99.99}}, "借方金额总额和贷方金额总额不相等， 请检查！"},
        {"a logistics receipt on the profit account", "MaterialFlowReceive", 0, {{profit, 1000}}, notOffered("3142", "收款账户")},
        {"a logistics payment on the stock", "MaterialFlowPay", 0, {{stock, 500}}, notOffered("1243", "付款账户")},
        {"a logistics receipt on an expense", "MaterialFlowReceive", 0, {{fee, 1000}}, notOffered("55060001", "收款账户")},
        {"a logistics payment without lines on the stock", "MaterialFlowPay", stock, {}, notOffered("1243", "付款账户")},
    };
    const std::string state = "SELECT (SELECT COUNT(*) FROM BILL) || '/' || (SELECT COUNT(*) FROM BILLDETAIL) || '/' || "
                              "(SELECT COUNT(*) FROM CREDENCE) FROM RDB$DATABASE";
    const std::string before = Scalar(state);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Refusal([&] { save(c.type, c.header, c.lines); }), c.message);
        EXPECT_EQ(Scalar(state), before);
    }

    // what the screens offer saves and posts
    const auto expense = save("CommonFee", cash, {{fee, 100}});
    const auto voucher = save("AccountCredence", 0, {{receivable, 100, 0, kCustomer}, {cash, 0, 100}});
    for (const auto bill : {expense, voucher}) client_->bill.PostBill(PostInfo(bill));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILL WHERE BILLSTATUS = 1 AND ID_ IN (" + std::to_string(expense) + ", " + std::to_string(voucher) + ")"), "2");
    // a logistics receipt into the bank, a payment from the cash without lines
    for (const auto& [type, header, lines] : {std::tuple{"MaterialFlowReceive", std::int64_t(0), std::vector<MoneyLine>{{bank, 1000}}},
                                              std::tuple{"MaterialFlowPay", cash, std::vector<MoneyLine>{}}}) {
        const auto bill = save(type, header, lines);
        EXPECT_EQ(Scalar("SELECT COALESCE(ACCOUNT_ID, 0) || '/' || (SELECT COUNT(*) FROM BILLDETAIL WHERE BILL_ID = B.ID_) FROM BILL B WHERE ID_ = " +
                         std::to_string(bill)),
                  std::to_string(header) + "/" + std::to_string(lines.size()));
    }
    // a draft that names the profit account as stored is not posted
    const auto draft = save("CommonFee", cash, {{fee, 100}});
    Execute("UPDATE BILLDETAIL SET ACCOUNT_ID = " + std::to_string(profit) + " WHERE BILL_ID = " + std::to_string(draft));
    EXPECT_EQ(Refusal([&] { client_->bill.PostBill(PostInfo(draft)); }), notOffered("3142", "科目名称"));
    EXPECT_EQ(Scalar("SELECT BILLSTATUS || '/' || (SELECT COUNT(*) FROM CREDENCE WHERE BILL_ID = B.ID_) FROM BILL B WHERE ID_ = " +
                     std::to_string(draft)), "0/0");
}

// Every money bill whose screen asks a positive amount refuses over the wire, as the screen does, a
// line of 0 or less, or none: with "金额不对，请输入大于零的值！", or where the screen words an empty
// amount apart, "请输入金额！" and "金额输入不正确，请输入大于0的金额！"; nothing is saved. A draft
// whose amount became 0 as stored is not posted; a cent saves and posts.
TEST_F(PostingTest, MoneyBillsRefuseALineAmountThatIsNotPositive) {
    const std::int64_t cash = AccountId("1001"), bank = AccountId("1002"), fee = AccountId("55060001"), income = AccountId("51040001"),
                       assets = AccountId("1501");
    constexpr const char* kPositive = "金额不对，请输入大于零的值！";
    constexpr const char* kNotAbove = "金额输入不正确，请输入大于0的金额！";
    struct Case {
        std::string type;
        std::int64_t header, line;
        std::optional<double> amount;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"CommonFee", cash, fee, 0, kPositive},
        {"CommonFee", cash, fee, -20, kPositive},
        {"CommonFee", cash, fee, std::nullopt, kPositive},
        {"OtherIncome", cash, income, 0, kPositive},
        {"IncreaseMoney", bank, income, 0, kPositive},
        {"DecreaseMoney", bank, fee, 0, kPositive},
        {"PayIncrease", 0, fee, 0, kPositive},
        {"PayDecrease", 0, income, 0, kPositive},
        {"RecieveIncrease", 0, income, 0, kPositive},
        {"RecieveDecrease", 0, fee, 0, kPositive},
        {"ShareFeeIncrease", 0, cash, 0, kPositive},
        {"ShareFeeDeCrease", 0, fee, 0, kPositive},
        {"BorrowMoney", 0, cash, 0, kPositive},
        {"ReturnMoney", 0, bank, -1, kPositive},
        {"ShiftMoney", cash, bank, 0, kNotAbove},
        {"ShiftMoney", cash, bank, std::nullopt, "请输入金额！"},
        {"EquipmentBuy", cash, assets, 0, kNotAbove},
        {"EquipmentSale", bank, assets, -5, kNotAbove},
        {"EquipmentDepreciation", 0, assets, std::nullopt, "请输入金额！"},
    };
    const std::string state = "SELECT (SELECT COUNT(*) FROM BILL) || '/' || (SELECT COUNT(*) FROM BILLDETAIL) || '/' || "
                              "(SELECT COUNT(*) FROM CREDENCE) FROM RDB$DATABASE";
    const std::string before = Scalar(state);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + " " + (c.amount ? std::to_string(*c.amount) : std::string("empty")));
        // a good line first: the line at fault is found wherever it stands
        EXPECT_EQ(Refusal([&] { SaveMoneyBill(c.type, c.header, {{c.line, 10}, {c.line, c.amount}}); }), c.message);
        EXPECT_EQ(Scalar(state), before);
    }
    // a cent is an amount: saved and posted; the same draft with its amount made 0 is not posted
    const auto cent = SaveMoneyBill("CommonFee", cash, {{fee, 0.01}});
    client_->bill.PostBill(PostInfo(cent));
    EXPECT_EQ(Scalar("SELECT BILLSTATUS || '/' || (SELECT SUM(DEBIT) FROM CREDENCE WHERE BILL_ID = B.ID_) FROM BILL B WHERE ID_ = " +
                     std::to_string(cent)), "1/0.0100");
    const auto draft = SaveMoneyBill("BorrowMoney", 0, {{cash, 300}});
    Execute("UPDATE BILLDETAIL SET TOTALMONEY = 0 WHERE BILL_ID = " + std::to_string(draft));
    EXPECT_EQ(Refusal([&] { client_->bill.PostBill(PostInfo(draft)); }), kPositive);
    EXPECT_EQ(Scalar("SELECT BILLSTATUS || '/' || (SELECT COUNT(*) FROM CREDENCE WHERE BILL_ID = B.ID_) FROM BILL B WHERE ID_ = " +
                     std::to_string(draft)), "0/0");
}

} // namespace
