// The retail service over TCP with the generated proxies on a fresh demo account set: till bills
// as the till makes them (new, lines, payments, save with posting), read back by plain SQL; the
// refusals; numbering and posting at once; prices.
#include "server_fixture.hpp"

#include "kv/finance/FinanceService.hpp"
#include "kv/posting/BillService.hpp"
#include "kv/retail/RetailService.hpp"
#include "kv/server/ServerLocks.hpp"
#include "kv/server/ServerObject.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/remoting/event_receiver.hpp"

#include <pugixml.hpp>

#include <atomic>
#include <map>
#include <set>
#include <thread>

namespace {

using namespace kvtest;
namespace kvl = ::kvLibrary;

// Stock() counts this storehouse alone, and the bill header and a line's default destination name
// it too. A line moved from another storehouse is therefore invisible to Stock().
constexpr std::int64_t kStore = 10302;     // the shop's storehouse
constexpr std::int64_t kDefaultPartner = 10511;
constexpr std::int64_t kCashier = 10105;   // 陈静
constexpr std::int64_t kOther = 10104;     // 刘洋
// Ring() numbers its bills on this terminal, whose sale codes begin with LSD01- and return codes
// with LSTHD01-.
constexpr std::int64_t kPos = 10951;
constexpr std::int64_t kCard = 10911;      // 普通会员: a point for every 10 yuan received
// The values written to PAYMENTTYPE_ID. In the first test the money of the first ends on account
// 183, that of the second on account 184.
constexpr std::int64_t kCash = 1, kBankCard = 2;

// One login with the retail, bill and finance proxies on the same channel, so the calls of a test
// act as one session. The base is constructed before the members, so the channel exists when the
// proxies take it. Tests that need two users or two connections make two of these.
struct RetailClient : kvtest::LoggedInChannel {
    explicit RetailClient(std::uint16_t port, std::int64_t user = kCashier)
        : LoggedInChannel(port, user), retail(channel), bill(channel), finance(channel) {}
    // Logs in at a chosen shop, for a clerk who works elsewhere than in his own shop.
    RetailClient(std::uint16_t port, std::int64_t user, AtShop shop)
        : LoggedInChannel(port, user, shop), retail(channel), bill(channel), finance(channel) {}
    kvl::TkvRetailService_Proxy retail;
    kvl::TkvBillService_Proxy bill;
    kvl::TkvFinanceService_Proxy finance;
};

// The tests fill this by position as well as by name: {30010, 1, 0.5, 0, kPromotionStore} is
// goods, quantity, price, destination, source. A member put in between would shift those values
// without an error wherever the types convert.
struct TillLine {
    std::int64_t goods;
    double qty;
    double price = -1;  // -1: the price the till's price procedure offers
    std::int64_t dest = kStore;  // the line's own storehouses; 0: none (the bill's)
    std::int64_t src = 0;
    // Taken as given and not looked up, so a test can send a rate that does not belong to the
    // goods' unit.
    double rate = 1;     // GOODSRATE
};

// A till bill as the till saves it.
struct Till {
    // 1670 is a sale and 1671 a return. The type decides the direction of the lines in Deltas()
    // and the number series asked for in Ring().
    std::int64_t type = 1670;
    std::vector<TillLine> lines;
    std::int64_t card = 0;
    std::int64_t partner = kDefaultPartner;
    double giveup = 0;
    double rounding = 0;  // the amount the rounding cuts off the lines' total
    double cash = 0, bankCard = 0;
    // Written as BILLSTATUS: 0 for an ordinary bill, 3 for a held one. The server itself sets 1
    // when the bill is posted.
    int status = 0;
    // Nothing is received and the amount stays due on the partner. Leave cash and bankCard at 0
    // with it, because payment rows are written for positive amounts whether or not this is set.
    bool charged = false;
    // a serial-number row of the first goods naming this line: 0 the bill's first line, -1 none
    std::optional<std::int64_t> serialLine;
};

// Each test gets its own logged-in client against the server of the base fixture. A typical test
// reads figures by SQL, sends a bill through Ring(), and compares the figures afterwards, so the
// expectations are differences and do not depend on what the demo data holds.
class RetailTest : public ServerTest {
protected:
    // The order matters: the services are registered before the base fixture sets up, and the
    // client comes last because it needs the port of the module.
    void SetUp() override {
        kv::retail::RegisterRetailServices();
        kv::posting::RegisterBillServices();
        kv::finance::RegisterFinanceServices();
        ServerTest::SetUp();
        client_ = std::make_unique<RetailClient>(module_->Port());
    }
    // The client goes before the base fixture is torn down, so it does not outlive the server it
    // is connected to.
    void TearDown() override {
        client_.reset();
        ServerTest::TearDown();
    }

    // The generator is advanced by the query itself and generators stand outside transactions in
    // Firebird, so two callers never get the same id, even when one of them later fails to save.
    std::int64_t NewId() { return std::stoll(Scalar("SELECT GEN_ID(GEN_KESTREL_ID, 1) FROM RDB$DATABASE")); }
    // A null counts as 0, so a SUM over no rows compares equal to zero. A check against 0
    // therefore cannot tell a missing row total from a balanced one.
    double Number(const std::string& sql) {
        const std::string v = Scalar(sql);
        return v == "<null>" ? 0.0 : std::stod(v);
    }
    // Sums the rows because a goods may have several in one storehouse; with none the result is 0.
    double Stock(std::int64_t goods) {
        return Number("SELECT COALESCE(SUM(QTY), 0) FROM STOCK WHERE GOODSID = " + std::to_string(goods) +
                      " AND STOREHOUSE_ID = " + std::to_string(kStore));
    }
    // Net debit of one account on the bill's voucher: positive when debited, negative when
    // credited. Income of 114.5 thus reads as -114.5, and an account the bill does not touch reads
    // as 0.
    double Voucher(std::int64_t bill, const std::string& accountCode) {
        return Number("SELECT COALESCE(SUM(C.DEBIT - C.CREDIT), 0) FROM CREDENCE C JOIN ACCOUNT A ON A.ID_ = C.ACCOUNT_ID "
                      "WHERE C.BILL_ID = " + std::to_string(bill) + " AND A.CODE_ = '" + accountCode + "'");
    }
    // The sum over all rows of the partner, so tests compare it before and after a bill.
    double Receivable(std::int64_t partner) {
        return Number("SELECT COALESCE(SUM(RECIEVE), 0) FROM PARTNERFINACIAL WHERE PARTNER_ID = " + std::to_string(partner));
    }
    double Points(std::int64_t card) { return Number("SELECT CURSCORE FROM VIPCARD WHERE ID_ = " + std::to_string(card)); }

    // The till's deltas for a bill; `id` and `code` are the bill's.
    rm::Binary Deltas(RetailClient& c, const Till& t, std::int64_t id, const std::string& code) {
        // The id passed here is not used further: the rows carry the `id` of the caller. That lets
        // a test build rows naming one bill and save them under another.
        std::int64_t newId = 0;
        auto tables = data::readDatasets(c.retail.NewRetailBill(newId, std::nullopt));
        // The datasets are known by their position alone: bill, lines, payments, retail payment,
        // serial numbers. They go back in the same order at the end.
        auto& bill = tables.at(0);
        auto& detail = tables.at(1);
        auto& payment = tables.at(2);
        auto& retailPayment = tables.at(3);
        auto& serials = tables.at(4);
        double lines = 0;
        std::int64_t firstLine = 0;
        for (const auto& l : t.lines) {
            double price = l.price;
            // The server names the price that applies: kind 1 is the member price, 2 the
            // promotion, otherwise the retail price. It is asked for kStore whatever storehouse
            // the line names, so a line from another storehouse needs its price given when the two
            // differ.
            if (price < 0) {
                rm::Currency retail, vip, promotion;
                double rate = 0;
                std::int32_t kind = 0;
                c.retail.GetRetailPriceInfo(kStore, l.goods, t.card, retail, vip, promotion, rate, kind);
                price = (kind == 1 ? vip : kind == 2 ? promotion : retail).toDouble();
            }
            detail.append();
            detail.setValue("ID_", NewId());
            // Kept for a serial-number row that has to name a line of this bill; the id is not
            // known before this point. 0 marks that no line has been added yet.
            if (firstLine == 0) firstLine = detail.value("ID_").asInt64();
            detail.setValue("BILL_ID", id);
            detail.setValue("BILLTYPE_ID", t.type);
            detail.setValue("GOODS_ID", l.goods);
            detail.setValue("BASEGOODSID", l.goods);
            detail.setValue("GOODSRATE", l.rate);
            detail.setValue("QTY", l.qty);
            detail.setValue("PRICE", price);
            // No discount: the rate is 100 and the discounted price equals the price, so the line
            // total is simply quantity times price.
            detail.setValue("DISCRATE", 100.0);
            detail.setValue("DISCPRICE", price);
            detail.setValue("TOTALMONEY", l.qty * price);
            // A sale takes goods out (-1), a return brings them in (1). The quantity itself stays
            // positive in both.
            detail.setValue("INOUT", std::int64_t(t.type == 1670 ? -1 : 1));
            // A storehouse of 0 leaves the field unset instead of writing 0, which is how a line
            // says that the bill's storehouse applies.
            if (l.dest) detail.setValue("DESTSTOREHOUSE_ID", l.dest);
            if (l.src) detail.setValue("SRCSTOREHOUSE_ID", l.src);
            detail.post();
            lines += l.qty * price;
        }
        // What the customer really pays: 114.5 of lines less 0.5 rounding and 4 allowance is 110.
        const double actual = lines - t.rounding - t.giveup;
        bill.append();
        bill.setValue("ID_", id);
        bill.setValue("CODE_", code);
        // The running number is the last four characters of the code, so LSD99-20260101-0001 gives
        // 1. A code shorter than four characters makes substr throw, and one whose tail does not
        // begin with a number makes stoll throw.
        bill.setValue("BILLNO", std::int64_t(std::stoll(code.substr(code.size() - 4))));
        bill.setValue("BILLDATE", fb::Timestamp::parse(Scalar("SELECT CURRENT_TIMESTAMP FROM RDB$DATABASE")));
        bill.setValue("BILLTYPE_ID", t.type);
        bill.setValue("SRCSHOP_ID", std::int64_t(2));
        bill.setValue("DESTSTOREHOUSE_ID", kStore);
        bill.setValue("PARTNER_ID", t.partner);
        // The operator is the cashier whatever user the client logged in as; the same goes for the
        // shop and the terminal.
        bill.setValue("OPERATOR_ID", kCashier);
        bill.setValue("BILLSTATUS", std::int64_t(t.status));
        bill.setValue("POSID", kPos);
        bill.setValue("DISCRATE", 100.0);
        // The allowance is taken off the bill's total but the rounding is not: 114.5 less 4 is
        // 110.5 here, while the retail payment row carries the 110 received.
        bill.setValue("TOTALMONEY", lines - t.giveup);
        bill.setValue("GIVEUPMONEY", t.giveup);
        // A paid bill leaves nothing due. A charged one leaves its lines less the rounding, 10 for
        // five pieces at 2.
        bill.setValue("LEFTMONEY", t.charged ? lines - t.rounding : 0.0);
        if (t.card > 0) {
            bill.setValue("CARD_ID", t.card);
            bill.setValue("VIPSCORE", Points(t.card));  // what the till writes: the card's points
        }
        bill.post();
        // One row for each kind of payment with a positive amount: 80 in cash and 30 by card make
        // two rows, a charged sale makes none.
        for (const auto& [money, type] : {std::pair{t.cash, kCash}, std::pair{t.bankCard, kBankCard}}) {
            if (money <= 0) continue;
            payment.append();
            payment.setValue("ID_", NewId());
            payment.setValue("BILL_ID", id);
            payment.setValue("PAYMENTTYPE_ID", type);
            payment.setValue("MONEY", money);
            payment.post();
        }
        // Written once for a bill, even when no payment row was, since it also carries the
        // rounding and the allowance.
        retailPayment.append();
        retailPayment.setValue("ID_", NewId());
        retailPayment.setValue("BILL_ID", id);
        retailPayment.setValue("TOTALMONEY", lines);
        retailPayment.setValue("ACTUALRECEIVE", actual);
        // Both kinds of payment together, 80 + 30 = 110, while the next field holds the cash part
        // alone.
        retailPayment.setValue("RECEIVED", t.charged ? 0.0 : t.cash + t.bankCard);
        retailPayment.setValue("CASHRECEIVED", t.charged ? 0.0 : t.cash);
        retailPayment.setValue("CHANGE", 0.0);
        retailPayment.setValue("FRACTIONTYPE", std::int64_t(1));
        retailPayment.setValue("FRACTIONRANGE", std::int64_t(1));
        retailPayment.setValue("FRACTION", t.rounding);
        retailPayment.setValue("GIVEUPMONEY", t.giveup);
        retailPayment.post();
        if (t.serialLine) {
            serials.append();
            serials.setValue("ID_", NewId());
            serials.setValue("BILLID", id);
            serials.setValue("GOODSID", t.lines.at(0).goods);
            // Three cases: 0 becomes the id of the first line made above, a positive value is sent
            // as it is and may belong to another bill, and a negative one leaves the field unset
            // so that the row names no line.
            if (*t.serialLine >= 0) serials.setValue("BILLDETAILID", *t.serialLine == 0 ? firstLine : *t.serialLine);
            serials.setValue("SEQUENCECODE", std::string("SN-TILL-1"));
            serials.post();
        }
        std::vector<data::Delta> deltas;
        // All five tables are sent, also those without rows, and in the order in which they were
        // received.
        for (auto* d : {&bill, &detail, &payment, &retailPayment, &serials}) deltas.push_back(data::makeDelta(*d));
        return data::writeDeltas(deltas);
    }

    // Numbers, saves and (when asked) posts a till bill; returns its id.
    std::int64_t Ring(RetailClient& c, const Till& t, bool post = true) {
        // The code comes first because it is needed twice: inside the rows that Deltas() builds
        // and as an argument of the save. A return asks for its own series.
        const std::string code = c.retail.GetRetailBillCode("", kPos, t.type == 1671);
        const std::int64_t id = NewId();
        // A refused save throws, so no id is returned and a variable the caller assigns from
        // Ring() keeps its old value. A posting refused after the save does not throw.
        c.retail.SaveRetailBill(id, Deltas(c, t, id, code), post, code, 0);
        return id;
    }

    // Logged in as kCashier. A pointer, because it can only be made once the server has a port and
    // must be dropped before the server goes.
    std::unique_ptr<RetailClient> client_;
};

// Three bills in a row act on the same card, so each check builds on the one before: the points go
// from the start to +11 with the sale, to +4 with the return and to -7 with the reversal.
TEST_F(RetailTest, MemberSaleWithAllowanceAndRoundingPostsStockIncomeCashAllowanceAndPoints) {
    const std::int64_t goods[] = {30010, 30090, 30430, 30060, 30040};
    double before[5];
    for (int i = 0; i < 5; ++i) before[i] = Stock(goods[i]);
    const double partnerBefore = Receivable(kDefaultPartner);
    const double pointsBefore = Points(kCard);

    // 6 + 13 + 79 + 13.5 + 3 = 114.5; the till rounds 0.5 off and allows 4: 110 received
    Till sale{.lines = {{30010, 3}, {30090, 2}, {30430, 1}, {30060, 3}, {30040, 1}},
              .card = kCard, .giveup = 4, .rounding = 0.5, .cash = 80, .bankCard = 30};
    const auto id = Ring(*client_, sale);

    EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(id)), "1");
    // In the order of `goods`, so index i means the same goods in all three arrays.
    const double sold[] = {3, 2, 1, 3, 1};
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(Stock(goods[i]), before[i] - sold[i]) << goods[i];
    EXPECT_DOUBLE_EQ(Voucher(id, "5101"), -114.5);          // income: the lines
    EXPECT_DOUBLE_EQ(Voucher(id, "55060004"), 4.5);         // allowance and rounding
    // Looked up by account id and not by code, unlike the checks through Voucher().
    EXPECT_DOUBLE_EQ(Number("SELECT SUM(C.DEBIT - C.CREDIT) FROM CREDENCE C WHERE C.BILL_ID = " + std::to_string(id) +
                            " AND C.ACCOUNT_ID = 183"), 80);  // cash
    EXPECT_DOUBLE_EQ(Number("SELECT SUM(C.DEBIT - C.CREDIT) FROM CREDENCE C WHERE C.BILL_ID = " + std::to_string(id) +
                            " AND C.ACCOUNT_ID = 184"), 30);  // bank card
    // Paid in full, so nothing may reach the receivable account.
    EXPECT_DOUBLE_EQ(Voucher(id, "1131"), 0);
    // The whole voucher balances: 80 + 30 + 4.5 debited against 114.5 credited, and the two
    // accounts compared next cancel each other.
    EXPECT_DOUBLE_EQ(Number("SELECT SUM(DEBIT - CREDIT) FROM CREDENCE WHERE BILL_ID = " + std::to_string(id)), 0);
    // The amount itself is not pinned, as it depends on the cost of the stock; the two sides just
    // have to agree.
    EXPECT_DOUBLE_EQ(Voucher(id, "5401"), -Voucher(id, "1243"));
    EXPECT_DOUBLE_EQ(Receivable(kDefaultPartner), partnerBefore);
    EXPECT_DOUBLE_EQ(Number("SELECT LEFTMONEY FROM BILL WHERE ID_ = " + std::to_string(id)), 0);
    // 11 points for 110 received: on the card, in its history and as the bill's own
    EXPECT_DOUBLE_EQ(Points(kCard), pointsBefore + 11);
    // Compared as text, so the two decimals of the column count as well.
    EXPECT_EQ(Scalar("SELECT DELTASCORE FROM VIPSCOREHISTORY WHERE BILLID = " + std::to_string(id)), "11.00");
    // The till wrote the card's total into this field; after posting it has to hold what this bill
    // earned.
    EXPECT_DOUBLE_EQ(Number("SELECT VIPSCORE FROM BILL WHERE ID_ = " + std::to_string(id)), 11);

    // a return of the 79 yuan goods takes the goods and its 7 points back, paid back in cash
    const auto back = Ring(*client_, Till{.type = 1671, .lines = {{30430, 1}}, .card = kCard, .cash = 79});
    // Index 2 is goods 30430: one sold, one returned, so the stock is back where it began.
    EXPECT_DOUBLE_EQ(Stock(30430), before[2]);
    // 79 yuan give 7 points, the rest of 9 yuan counting for nothing, so 11 - 7 = 4 remain.
    EXPECT_DOUBLE_EQ(Points(kCard), pointsBefore + 4);
    EXPECT_EQ(Scalar("SELECT DELTASCORE FROM VIPSCOREHISTORY WHERE BILLID = " + std::to_string(back)), "-7.00");
    EXPECT_DOUBLE_EQ(Voucher(back, "5101"), 79);
    EXPECT_DOUBLE_EQ(Receivable(kDefaultPartner), partnerBefore);

    // a red-word reversal of the sale takes its points back too
    kvl::BillPostInfo reverse;
    // The reversal goes through the bill service by the id of the posted sale, not through the
    // retail service that made it.
    reverse.BillId = id;
    reverse.IsRedWord = true;
    reverse.IgnorOverCredit = true;
    client_->bill.PostBill(reverse);
    // The return stays in force, so its 7 points are still taken off: 4 - 11 = -7.
    EXPECT_DOUBLE_EQ(Points(kCard), pointsBefore - 7);
    // Index 2 is left out. The return had already brought goods 30430 back to its first stock, and
    // the reversal brings the sold piece in again, so it no longer equals before[2].
    for (int i : {0, 1, 3, 4}) EXPECT_DOUBLE_EQ(Stock(goods[i]), before[i]) << goods[i];
}

TEST_F(RetailTest, ChargedSaleLeavesWhatIsDueOnTheCardsPartner) {
    // The card has to be allowed to owe, and its partner has to be the one the sale names, since
    // the amount due is booked on that partner.
    Execute("UPDATE VIPCARD SET CANOWEMONEY = 1, PARTNERID = 10512 WHERE ID_ = 10912");
    const double before = Receivable(10512);
    const auto id = Ring(*client_, Till{.lines = {{30010, 5}}, .card = 10912, .partner = 10512, .charged = true});
    EXPECT_DOUBLE_EQ(Receivable(10512), before + 10);
    EXPECT_DOUBLE_EQ(Voucher(id, "1131"), 10);
    EXPECT_DOUBLE_EQ(Number("SELECT LEFTMONEY FROM BILL WHERE ID_ = " + std::to_string(id)), 10);
    // a receipt of the partner may settle it
    auto offered = data::readDatasets(client_->finance.GetBillForAssign(10512, 2, "1131", 0)).at(0);
    bool found = false;
    // The partner may have other open bills, so the list is searched for this sale and its place
    // in the list does not matter.
    for (offered.first(); !offered.eof(); offered.next())
        if (offered.value("REFBILLID").asInt64() == id) {
            found = true;
            EXPECT_DOUBLE_EQ(offered.value("CURLEFTMONEY").asDouble(), 10);
        }
    EXPECT_TRUE(found);
}

TEST_F(RetailTest, HeldBillIsSavedButNotPostedAndIsPickedUpByItsMaker) {
    // Ring() asks for posting here as usual; the status 3 is what keeps the bill unposted, as the
    // next two checks show.
    const auto id = Ring(*client_, Till{.lines = {{30010, 1}}, .cash = 2, .status = 3});
    EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(id)), "3");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM CREDENCE WHERE BILL_ID = " + std::to_string(id)), "0");
    auto picked = data::readDatasets(client_->retail.GetBillToPickup(kCashier, std::nullopt));
    // Fatal, because the next two lines index both datasets.
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[0].recordCount(), 1u);
    EXPECT_EQ(picked[1].recordCount(), 1u);

    // the terminal's holder clears its held bills
    client_->retail.RegisterPos(kPos);
    // The terminal must be registered to the caller first, otherwise the call is refused, as the
    // refusal cases below show for terminal 10952.
    client_->retail.ClearHangUpBill(kPos);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILL WHERE ID_ = " + std::to_string(id)), "0");
}

TEST_F(RetailTest, APostingRefusedAfterTheSaveLeavesTheSaleSavedAndIsLogged) {
    // the books' period begins after today: the sale is saved, its posting refused and undone
    Execute("DELETE FROM SYSCONFIG WHERE NAME_ = 'PeromidBeginDate'");
    // The delete before it leaves this as the sole row of that name, so no earlier setting can win
    // over it.
    Execute("INSERT INTO SYSCONFIG (ID_, NAME_, CURVALUE, SHOPID) VALUES (90700, 'PeromidBeginDate', '60000', 2)");
    const double stock = Stock(30010);
    // Drops what was logged before, so that a match further down can only come from this sale.
    ClearEvents();
    // The save returns normally although the posting fails, which is why an id is available for
    // the checks.
    const auto id = Ring(*client_, Till{.lines = {{30010, 2}}, .cash = 4});
    EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(id)), "0");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(id)), "1");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM CREDENCE WHERE BILL_ID = " + std::to_string(id)), "0");
    EXPECT_DOUBLE_EQ(Stock(30010), stock);
    bool logged = false;
    // Both parts of an event are joined before the search, so the text is found whichever part
    // carries it.
    for (const auto& e : Events(kv::server::WM_SERVER_LOG))
        logged = logged || (e.first + e.second).find("零售单保存后审核失败：单据日期不能小于本期开始日期！") != std::string::npos;
    EXPECT_TRUE(logged);
    // posting it on its own says why
    EXPECT_EQ(Refusal([&] { client_->retail.PostRetailBill(id, "", 0); }), "单据日期不能小于本期开始日期！");
}

TEST_F(RetailTest, RefusalsWriteNothing) {
    // These four rights of cashier 10105 set the limits that the cases cross: he may change prices
    // but not below 80 percent, so 1.5 against 2 (75 percent) is too low, and he may allow at most
    // 2, so 3 is too much.
    Execute("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (90001, '零售价格修改', '1', 10105)");
    Execute("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (90002, '最低销售折扣权限', '80', 10105)");
    Execute("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (90003, '允许零售折让', '1', 10105)");
    Execute("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (90004, '零售最高折让金额', '2', 10105)");
    const auto posted = Ring(*client_, Till{.lines = {{30010, 1}}, .cash = 2});
    const auto held = Ring(*client_, Till{.lines = {{30010, 1}}, .cash = 2, .status = 3});
    // A second session that keeps terminal 10952 for the whole test; the cases on a terminal held
    // by somebody else rest on it.
    RetailClient other(module_->Port(), kOther);
    other.retail.RegisterPos(10952);

    struct Case {
        const char* name;
        std::function<void()> call;
        std::string message;
    };
    // Outside the lambdas so that the id of the last attempt can still be read after the loop.
    std::int64_t fresh = 0;
    // Saves without posting under a new id. The id is set before the call, so it is known even
    // when the save throws.
    const auto saveNew = [&](const Till& t, const std::function<void(rm::Binary&)>& = {}) {
        fresh = NewId();
        client_->retail.SaveRetailBill(fresh, Deltas(*client_, t, fresh, "LSD99-20260101-0001"), false, "", 0);
    };
    // The calls run in the loop below, but the messages are built here. The one that quotes the
    // posting time reads MD_ now, cut to 19 characters, which ends it at the seconds. It stays
    // right because no case may change the posted bill.
    const std::vector<Case> cases = {
        {"held bill posted", [&] { client_->retail.PostRetailBill(held, "", 0); }, "挂单不能审核，请先提单结算！"},
        {"price under the minimum", [&] { saveNew(Till{.lines = {{30010, 1, 1.5}}, .cash = 1.5}); },
         "输入的零售价已低于允许的最低销售折扣！"},
        {"allowance over the limit", [&] { saveNew(Till{.lines = {{30430, 1}}, .giveup = 3, .cash = 76}); },
         "您输入的折让金额已超过您的零售折让最高金额！"},
        {"a serial-number row naming a line of the posted sale",
         [&] { saveNew(Till{.lines = {{30010, 1}}, .cash = 2, .serialLine = std::stoll(Scalar("SELECT MIN(ID_) FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(posted)))}); },
         "保存的数据不属于当前单据，不能保存！"},
        {"a serial-number row naming no line", [&] { saveNew(Till{.lines = {{30010, 1}}, .cash = 2, .serialLine = -1}); },
         "保存的数据不属于当前单据，不能保存！"},
        {"foreign rows",
         [&] {
             // the lines of a new bill that name the posted one
             fresh = NewId();
             // The rows name the posted bill while the save names the new one, and this mismatch
             // is what must be refused.
             client_->retail.SaveRetailBill(fresh, Deltas(*client_, Till{.lines = {{30010, 1}}, .cash = 2}, posted, "X0001"), false, "", 0);
         },
         "保存的数据不属于当前单据，不能保存！"},
        {"posted bill changed",
         [&] { client_->retail.SaveRetailBill(posted, Deltas(*client_, Till{.lines = {{30010, 1}}, .cash = 2}, posted, "X0001"), false, "", 0); },
         "当前单据已被\"陈静\"于\"" + Scalar("SELECT SUBSTRING(CAST(MD_ AS VARCHAR(30)) FROM 1 FOR 19) FROM BILL WHERE ID_ = " +
                                              std::to_string(posted)) + "\"审核(红冲)，不能再进行保存操作！"},
        {"terminal held elsewhere", [&] { client_->retail.RegisterPos(10952); }, "您当前配置的POS机已经被用户<刘洋>使用，请重新选择POS机！"},
        {"unknown terminal", [&] { client_->retail.RegisterPos(1); }, "零售配置不正确，指定的POS机不存在！请先配置后再处理零售单据！"},
        {"another's held bills cleared", [&] { client_->retail.ClearHangUpBill(10952); }, "POS机没有被您使用，不能清除它的挂单！"},
        {"generic bill write",
         [&] {
             // Reads the posted bill and sends an edited copy through the general update call. Had
             // it been written, the total of 0 would show in the sum compared below.
             data::Dataset d = data::readDatasets(client_->retail.GetRetailBill(posted, std::nullopt)).at(0);
             d.first();
             d.edit();
             d.setValue("TOTALMONEY", 0.0);
             d.post();
             client_->retail.UpdateData(data::writeDeltas(std::vector<data::Delta>{data::makeDelta(d)}));
         },
         "单据数据只能通过单据的保存、作废和审核操作修改！"},
    };
    // Count, money and status in one string, so a bill added, an amount altered or a status moved
    // all show up. It is read after the posted and held bills exist, so they belong to the
    // starting state.
    const std::string billsBefore = Scalar("SELECT COUNT(*) || '/' || SUM(COALESCE(TOTALMONEY, 0)) || '/' || SUM(BILLSTATUS) FROM BILL");
    const std::string linesBefore = Scalar("SELECT COUNT(*) FROM BILLDETAIL");
    const std::string vouchersBefore = Scalar("SELECT COUNT(*) FROM CREDENCE");
    const std::string serialsBefore = Scalar("SELECT COUNT(*) FROM SEQUENCEDETAIL");
    // The figures are compared after each case and not once at the end, so a write is reported
    // under the name of the case that made it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Refusal(c.call), c.message);
        EXPECT_EQ(Scalar("SELECT COUNT(*) || '/' || SUM(COALESCE(TOTALMONEY, 0)) || '/' || SUM(BILLSTATUS) FROM BILL"), billsBefore);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILLDETAIL"), linesBefore);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM CREDENCE"), vouchersBefore);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM SEQUENCEDETAIL"), serialsBefore);
    }
    // a serial-number row naming a line of its own bill is kept
    saveNew(Till{.lines = {{30010, 1}}, .cash = 2, .serialLine = 0});
    // The join counts the row only if the line it names belongs to the same bill. `fresh` now
    // holds the id of the save just made.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM SEQUENCEDETAIL S JOIN BILLDETAIL D ON D.ID_ = S.BILLDETAILID WHERE S.BILLID = " +
                     std::to_string(fresh) + " AND D.BILL_ID = S.BILLID"),
              "1");
    // the terminal stays its holder's, whoever else tries to take it offline
    client_->retail.UnregisterPos(10952);
    std::string name;
    // The attempt by a session that is not the holder raises no error, so the state has to be
    // asked to see that it changed nothing.
    EXPECT_TRUE(client_->retail.IsPosRegistered(10952, name));
    EXPECT_EQ(name, "刘洋");
    other.retail.UnregisterPos(10952);
    EXPECT_FALSE(client_->retail.IsPosRegistered(10952, name));
}

// Both clients hold a terminal, so the list is checked from both sides: each sees the other's
// name, and a session id only beside its own terminal.
TEST_F(RetailTest, TheOnlineTerminalListNamesTheHolderButShowsOnlyYourOwnSession) {
    RetailClient other(module_->Port(), kOther);
    other.retail.RegisterPos(10952);
    client_->retail.RegisterPos(kPos);
    // whoever holds a session id can act as that session: another client's never leaves the server
    const auto sessionOf = [](const std::string& xml, std::int64_t pos) {
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_string(xml.c_str())) << xml;
        for (const auto node : doc.child("PosList").children("Pos"))
            if (node.attribute("PosId").as_llong() == pos)
                return std::pair<std::string, std::string>{node.attribute("UserName").as_string(), node.attribute("SessionId").as_string()};
        // Recorded as a failure of its own because the empty pair returned here would satisfy the
        // checks for an empty session id. The ASSERT macros cannot be used, since the lambda
        // returns a value.
        ADD_FAILURE() << "terminal " << pos << " not listed: " << xml;
        return std::pair<std::string, std::string>{};
    };
    const auto seenByClient = client_->retail.GetOnlinePosList();
    EXPECT_EQ(sessionOf(seenByClient, 10952), (std::pair<std::string, std::string>{"刘洋", ""}));
    EXPECT_FALSE(sessionOf(seenByClient, kPos).second.empty());
    const auto seenByOther = other.retail.GetOnlinePosList();
    EXPECT_FALSE(sessionOf(seenByOther, 10952).second.empty());
    EXPECT_TRUE(sessionOf(seenByOther, kPos).second.empty());
}

// A till stands in its shop (POS.SHOP_ID; none, or 0, the main shop 2): a clerk takes it only for a
// shop he may act for (his own, or one his PERMIT_SHOP rows grant); a refusal names the till and its
// shop. A refusal adds nothing to the
// online list and tells no other client; a terminal taken tells the others once. The cases run in
// order, each terminal refused before it is taken.
TEST_F(RetailTest, ATillIsTakenOnlyForAShopTheClerkMayActFor) {
    // The branch is shop 7. Clerk 17101 has that shop alone, while 17102 is also granted the main
    // shop by the row that follows.
    AddBranchShop({17101, 17102});
    Execute("INSERT INTO PERMIT_SHOP (ID_, USER_ID, SHOP_ID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), 17102, 2)");
    Execute("INSERT INTO POS (ID_, CODE_, NAME_, SHOP_ID) VALUES (17951, '71', '分店收银台', 7)");
    Execute("INSERT INTO POS (ID_, CODE_, NAME_, SHOP_ID) VALUES (17952, '72', '无门店收银台', NULL)");
    Execute("INSERT INTO POS (ID_, CODE_, NAME_, SHOP_ID) VALUES (17953, '73', '零门店收银台', 0)");
    // a session of the main shop hears of every terminal taken or freed by another
    struct Listener : kvl::ISendMessageSink {
        // The receiver works on the client's channel, so the client must be declared before it:
        // members are built in that order and destroyed in reverse. The handler keeps `this`, so
        // the object must stay where it was built.
        explicit Listener(std::uint16_t port) : client(port, kOther), events(client.channel, "kvLibrary") {
            events.addHandler("SendMessageSink", [this](const rm::Message& event) { kvl::TSendMessageSink_Invoker::dispatch(event, *this); });
        }
        // Counts the messages of type 100 and ignores all others; the comparison adds 1 or 0.
        void NotifyMessage(const std::string& xml) override { taken += xml.find("Type=\"100\"") != std::string::npos; }
        // Starts from zero at each call, so the result is what this poll delivered and not a
        // running total.
        int Waiting() {
            taken = 0;
            events.poll();
            return taken;
        }
        RetailClient client;
        rm::EventReceiver events;
        int taken = 0;
    } listener(module_->Port());
    // The sessions stay open through all the cases, so a terminal taken by one clerk is still his
    // when the later cases run.
    std::map<std::int64_t, std::unique_ptr<RetailClient>> clerks;
    // All elements must have one type for the list to be deduced, hence the casts beside kCashier.
    for (const std::int64_t user : {std::int64_t(17101), std::int64_t(17102), kCashier, std::int64_t(0)})
        clerks[user] = std::make_unique<RetailClient>(module_->Port(), user);
    // the refusal names the till and its shop
    const auto otherShop = [](const std::string& till, const std::string& shop) {
        return "POS机“" + till + "”属于门店“" + shop + "”，您没有该门店的权限！";
    };
    // An empty holder goes with a refusal: the terminal must then still be free.
    struct Case {
        const char* name;
        std::int64_t user, pos;
        std::string refusal;  // empty: taken
        std::string holder;
    };
    const Case cases[] = {
        {"a branch clerk, a till of the main shop", 17101, kPos, otherShop("收银台一", "鑫源商贸总店"), ""},
        {"a branch clerk, a till of no shop", 17101, 17952, otherShop("无门店收银台", "鑫源商贸总店"), ""},
        {"a branch clerk, a till of shop 0", 17101, 17953, otherShop("零门店收银台", "鑫源商贸总店"), ""},
        {"a cashier of the main shop, the branch's till", kCashier, 17951, otherShop("分店收银台", "城东分店"), ""},
        {"a branch clerk, his shop's till", 17101, 17951, "", "分店员17101"},
        {"a branch clerk granted the main shop, its till", 17102, kPos, "", "分店员17102"},
        {"a cashier of the main shop, a till of no shop", kCashier, 17952, "", "陈静"},
        {"the administrator, a till of shop 0", 0, 17953, "", Scalar("SELECT NAME_ FROM EMPLOYEES WHERE ID_ = 0")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes up what earlier cases and logins left behind, so that the count at the end belongs
        // to this case alone.
        listener.Waiting();
        EXPECT_EQ(Refusal([&] { clerks.at(c.user)->retail.RegisterPos(c.pos); }), c.refusal.empty() ? "<no error>" : c.refusal);
        std::string holder;
        // Asked by the listener's session, so it is the state that others see and not what the
        // clerk's own session believes.
        EXPECT_EQ(listener.client.retail.IsPosRegistered(c.pos, holder), !c.holder.empty());
        EXPECT_EQ(holder, c.holder);
        EXPECT_EQ(listener.Waiting(), c.refusal.empty() ? 1 : 0);
    }
}

// A clerk who chose another of his shops at login works in it and still acts for his own: he takes
// the tills of both, and of no third shop; the administrator in the branch takes any.
TEST_F(RetailTest, AClerkInAnotherOfHisShopsTakesItsTillsAndHisOwnShops) {
    AddBranchShop({17101, 17102});
    Execute("INSERT INTO PERMIT_SHOP (ID_, USER_ID, SHOP_ID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), 17102, 2)");
    // The third shop, for which clerk 17102 has no grant.
    Execute("INSERT INTO SHOP (ID_, NAME_, CODE_) VALUES (8, '城西分店', '08')");
    Execute("INSERT INTO POS (ID_, CODE_, NAME_, SHOP_ID) VALUES (17951, '71', '分店收银台', 7)");
    Execute("INSERT INTO POS (ID_, CODE_, NAME_, SHOP_ID) VALUES (18951, '81', '城西收银台', 8)");
    // His own shop is 7; he works in 2 here, so taking tills of both shows that the choice at
    // login does not replace his own shop.
    RetailClient granted(module_->Port(), 17102, RetailClient::AtShop{2});
    RetailClient administrator(module_->Port(), 0, RetailClient::AtShop{7});
    // the tills written, as the till list announces them
    kvl::TkvBaseInfoService_Proxy(administrator.channel).NotifyBaseInfoChanged("Pos", -1);
    // Refusal() gives "<no error>" when the call goes through, so success and refusal are checked
    // in the same way.
    EXPECT_EQ(Refusal([&] { granted.retail.RegisterPos(kPos); }), "<no error>") << "the shop he chose";
    EXPECT_EQ(Refusal([&] { granted.retail.RegisterPos(17951); }), "<no error>") << "his own shop";
    EXPECT_EQ(Refusal([&] { granted.retail.RegisterPos(18951); }), "POS机“城西收银台”属于门店“城西分店”，您没有该门店的权限！");
    EXPECT_EQ(Refusal([&] { administrator.retail.RegisterPos(18951); }), "<no error>");
    // nor does he number another shop's till
    EXPECT_EQ(Refusal([&] { (void)granted.retail.GetRetailBillCode("", 18951, false); }),
              "POS机“城西收银台”属于门店“城西分店”，您没有该门店的权限！");
    // The refused call must not even start a number series for the till. The same query gives 1
    // once the administrator has numbered it, which shows that it looks in the right place.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM RETAILBILLNUMBER WHERE POSID = 18951"), "0");
    EXPECT_EQ(Refusal([&] { (void)granted.retail.GetRetailBillCode("", 17951, false); }), "<no error>") << "his own shop's";
    EXPECT_EQ(Refusal([&] { (void)administrator.retail.GetRetailBillCode("", 18951, false); }), "<no error>");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM RETAILBILLNUMBER WHERE POSID = 18951"), "1");
    std::string holder;
    // Still his, although he took a second till afterwards: one clerk may hold several at once.
    EXPECT_TRUE(administrator.retail.IsPosRegistered(kPos, holder));
    EXPECT_EQ(holder, "分店员17102");
}

TEST_F(RetailTest, TwentyThreadsNumberingOneTerminalGetTwentyCodes) {
    // The connections are made before the first thread starts, so the threads spend their time on
    // numbering and not on logging in.
    std::vector<std::unique_ptr<RetailClient>> clients;
    for (int i = 0; i < 20; ++i) clients.push_back(std::make_unique<RetailClient>(module_->Port()));
    // Sized in advance and written by index: each thread has its own element, so no lock is
    // needed, and the strings are read after the joins.
    std::vector<std::string> codes(20);
    std::vector<std::thread> threads;
    for (int i = 0; i < 20; ++i)
        threads.emplace_back([&, i] { codes[static_cast<std::size_t>(i)] = clients[static_cast<std::size_t>(i)]->retail.GetRetailBillCode("", kPos, false); });
    for (auto& t : threads) t.join();
    // A code given out twice would leave fewer than twenty in the set.
    const std::set<std::string> distinct(codes.begin(), codes.end());
    EXPECT_EQ(distinct.size(), 20u);
    for (const auto& c : codes) {
        ASSERT_GE(c.size(), 4u);
        // Deltas() reads these four characters as the bill's number, so they have to be numeric.
        // The rfind at position 0 that follows tests for the prefix.
        EXPECT_NO_THROW((void)std::stoi(c.substr(c.size() - 4))) << c;
        EXPECT_EQ(c.rfind("LSD01-", 0), 0u) << c;
    }
    // a return numbers apart, an unknown terminal gets none
    EXPECT_EQ(client_->retail.GetRetailBillCode("", kPos, true).rfind("LSTHD01-", 0), 0u);
    EXPECT_EQ(Refusal([&] { client_->retail.GetRetailBillCode("", 1, false); }), "生成零售单号失败！");
}

// Both bills move goods 30010 in the same storehouse, so the two postings meet on the same stock.
// Each runs over its own connection and neither may fail because of the other.
TEST_F(RetailTest, RetailAndBillPostingAtOnceBothSucceed) {
    RetailClient other(module_->Port(), kOther);
    // a purchase saved by the bill service, posted while a till bill is saved and posted
    std::optional<kvl::BillInfo> info;
    // NewBill fills `info` with the id and type that the rows and the later posting use.
    auto tables = data::readDatasets(other.bill.NewBill("Purchase", info, std::nullopt));
    auto& bill = tables.at(0);
    auto& detail = tables.at(1);
    bill.append();
    bill.setValue("ID_", info->BillId);
    bill.setValue("BILLDATE", fb::Timestamp::parse(Scalar("SELECT CURRENT_TIMESTAMP FROM RDB$DATABASE")));
    bill.setValue("BILLTYPE_ID", info->BillTypeId);
    bill.setValue("SRCSHOP_ID", std::int64_t(2));
    bill.setValue("DESTSTOREHOUSE_ID", kStore);
    bill.setValue("PARTNER_ID", std::int64_t(10501));
    bill.setValue("BILLSTATUS", std::int64_t(0));
    bill.setValue("TOTALMONEY", 20.0);
    bill.post();
    detail.append();
    detail.setValue("ID_", NewId());
    detail.setValue("BILL_ID", info->BillId);
    detail.setValue("GOODS_ID", std::int64_t(30010));
    detail.setValue("BASEGOODSID", std::int64_t(30010));
    detail.setValue("GOODSRATE", 1.0);
    detail.setValue("QTY", 10.0);
    detail.setValue("PRICE", 2.0);
    detail.setValue("TOTALMONEY", 20.0);
    detail.setValue("INOUT", std::int64_t(1));
    detail.setValue("DESTSTOREHOUSE_ID", kStore);
    detail.post();
    // Saved before the threads start, so that the second thread has nothing to do but post it.
    other.bill.SaveBillData(info->BillId, data::writeDeltas(std::vector<data::Delta>{data::makeDelta(bill), data::makeDelta(detail)}), true);

    std::int64_t retailId = 0;
    // An exception leaving a thread function would end the whole program, so each thread keeps its
    // message here and the test compares it after the joins.
    std::string retailError, billError;
    std::thread till([&] {
        try {
            // Two at 2 and one at 3 make the 7 paid.
            retailId = Ring(*client_, Till{.lines = {{30010, 2}, {30040, 1}}, .cash = 7});
        } catch (const std::exception& e) {
            retailError = e.what();
        }
    });
    std::thread office([&] {
        try {
            kvl::BillPostInfo p;
            p.BillId = info->BillId;
            p.IgnorOverCredit = true;
            other.bill.PostBill(p);
        } catch (const std::exception& e) {
            billError = e.what();
        }
    });
    till.join();
    office.join();
    // Checked before the statuses, so that a failure shows the server's message first.
    EXPECT_EQ(retailError, "");
    EXPECT_EQ(billError, "");
    EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(retailId)), "1");
    EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(info->BillId)), "1");
}

TEST_F(RetailTest, PricesTheLowestWinsAndCardsShowNoPassword) {
    // a retail promotion of goods 30010 at 1.5 in the shop's storehouse, and a card type with a
    // uniform 90% for the card 10912
    Execute("INSERT INTO PROMOTION (ID_, NAME_, PROMOTIONTYPE, FLAG, DATEKIND) VALUES (90100, '特价', 1, 1, 0)");
    Execute("INSERT INTO PROMOTIONWITHGOODS (ID_, PROMOTIONID, GOODSID, PRICE) VALUES (90101, 90100, 30010, 1.5)");
    Execute("INSERT INTO PROMOTIONWITHSTOREHOUSE (ID_, PROMOTIONID, STOREHOUSEID) VALUES (90102, 90100, 10302)");
    // 90 percent of 2 is 1.8 and of 79 is 71.1, the member prices expected below.
    Execute("UPDATE VIPCARDCLASS SET PROMOTIONTYPE = 0, DISCOUNTTYPE = 1, DISCOUNTRATE = 90 WHERE ID_ = 10902");
    struct Case {
        std::int64_t goods, card;
        double retail, vip, promotion;
        int type;
    };
    const Case cases[] = {
        {30010, 0, 2.0, 0, 1.5, 2},        // the promotion beats the retail price
        {30010, 10912, 2.0, 1.8, 1.5, 2},  // and the member price
        {30430, 10912, 79, 71.1, 0, 1},    // no promotion: the member price
        {30430, 0, 79, 0, 0, 0},           // no card: retail
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.goods) + "/" + std::to_string(c.card));
        rm::Currency retail, vip, promotion;
        double rate = 0;
        // Starts at a value that is none of the kinds, so an answer that left it untouched would
        // not pass for retail, which is 0.
        std::int32_t type = -1;
        client_->retail.GetRetailPriceInfo(kStore, c.goods, c.card, retail, vip, promotion, rate, type);
        EXPECT_DOUBLE_EQ(retail.toDouble(), c.retail);
        EXPECT_DOUBLE_EQ(vip.toDouble(), c.vip);
        EXPECT_DOUBLE_EQ(promotion.toDouble(), c.promotion);
        EXPECT_EQ(type, c.type);
    }
    // without a price row the in-out values come back as sent
    rm::Currency r = rm::Currency::fromDouble(7), v = rm::Currency::fromDouble(8);
    double d = 9;
    // 999999 stands for goods without a price row; the call answers false instead of throwing.
    EXPECT_FALSE(client_->retail.GetVIPPrice(999999, 10912, r, v, d));
    EXPECT_DOUBLE_EQ(r.toDouble(), 7);

    auto card = data::readDatasets(client_->retail.GetVipDataByCode("VIP0002")).at(0);
    EXPECT_EQ(card.recordCount(), 1u);
    // A negative index means that there is no such field: the column is left out altogether and
    // not sent blank.
    EXPECT_LT(card.fieldIndex("PASSWD"), 0);
    Execute("UPDATE VIPCARD SET VALIDITYDATE = '2020-01-01' WHERE ID_ = 10912");
    // An expired card is answered with an empty dataset and not with a refusal.
    EXPECT_EQ(data::readDatasets(client_->retail.GetVipDataByCode("VIP0002")).at(0).recordCount(), 0u);
}

// A promotion below a goods' minimum sale price (30010: 1.50 against 1.70) takes a cashier who may
// not sell below it ("允许低于最低售价" off) down to the minimum only: the till is offered 1.70, and a
// sale at 1.50 is refused with nothing written; a cashier with the right, or one without a row for
// it, is offered and sells at 1.50.
TEST_F(RetailTest, APromotionNeverSellsBelowTheMinimumPriceWithoutTheRight) {
    // the newest promotion of the goods, so that it wins on any day
    Execute("INSERT INTO PROMOTION (ID_, CD_, NAME_, PROMOTIONTYPE, FLAG, DATEKIND) VALUES (90100, CURRENT_TIMESTAMP, '特价', 1, 1, 0)");
    Execute("INSERT INTO PROMOTIONWITHGOODS (ID_, PROMOTIONID, GOODSID, PRICE) VALUES (90101, 90100, 30010, 1.5)");
    Execute("INSERT INTO PROMOTIONWITHSTOREHOUSE (ID_, PROMOTIONID, STOREHOUSEID) VALUES (90102, 90100, 10302)");
    // The whole test rests on this minimum from the demo data, so it stops here if that price is
    // another one.
    ASSERT_EQ(Scalar("SELECT PRICE FROM GOODSPRICES WHERE GOODSID = 30010 AND PRICEID = 7 AND SHOPID = 2"), "1.7000");
    // The offered and the sold price are separate so that a cashier who is offered 1.70 can still
    // try 1.50.
    struct Case {
        const char* right;  // the cashier's "允许低于最低售价", nullptr: no row
        double offered;
        double sold;
        std::string refusal;
    };
    const Case cases[] = {
        {"0", 1.7, 1.7, ""},
        {"0", 1.7, 1.5, "销售单价不能低于此商品的最低售价\"1.70\""},
        {"1", 1.5, 1.5, ""},
        {nullptr, 1.5, 1.5, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.right ? c.right : "no row") + " sold at " + std::to_string(c.sold));
        // Clears the row of the case before, so rights do not pile up and the case without a row
        // really has none.
        Execute("DELETE FROM USERPERMIT WHERE USERID = 10105 AND NAME_ = '允许低于最低售价'");
        if (c.right)
            Execute(std::string("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), "
                                "'允许低于最低售价', '") + c.right + "', 10105)");
        rm::Currency retail, vip, promotion;
        double rate = 0;
        std::int32_t type = -1;
        client_->retail.GetRetailPriceInfo(kStore, 30010, 0, retail, vip, promotion, rate, type);
        EXPECT_DOUBLE_EQ(promotion.toDouble(), c.offered);
        // Still a promotion even when its price was lifted to the minimum of 1.70.
        EXPECT_EQ(type, 2);

        const std::string bills = Scalar("SELECT COUNT(*) FROM BILL"), lines = Scalar("SELECT COUNT(*) FROM BILLDETAIL");
        std::int64_t id = 0;
        // The price is given, so Deltas() does not ask for one and the server has to judge what
        // the till sends. Two at 1.7 are paid with 3.4.
        const std::string refusal = Refusal([&] { id = Ring(*client_, Till{.lines = {{30010, 2, c.sold}}, .cash = 2 * c.sold}); });
        EXPECT_EQ(refusal, c.refusal.empty() ? "<no error>" : c.refusal);
        if (c.refusal.empty()) {
            // The expected price is formatted by the database with the same four decimals, so 1.7
            // is compared as 1.7000 and not as a C++ rendering of the number.
            EXPECT_EQ(Scalar("SELECT BILLSTATUS || '/' || PRICE FROM BILL B JOIN BILLDETAIL D ON D.BILL_ID = B.ID_ WHERE B.ID_ = " +
                             std::to_string(id)),
                      "1/" + Scalar("SELECT CAST(" + std::to_string(c.sold) + " AS NUMERIC(18,4)) FROM RDB$DATABASE"));
        } else {
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILL"), bills);
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILLDETAIL"), lines);
        }
    }
}

// A till line is priced at the storehouse posting takes it from: the line's own, else the bill's. A
// cashier without "零售价格修改" who names another storehouse with a promotion as a line's source,
// while posting moves the bill's storehouse, is refused and nothing is saved; a line that does move
// the promotion's storehouse sells at its price.
TEST_F(RetailTest, TillPricesAreThoseOfTheStorehousePostingMoves) {
    // Must differ from kStore: the promotion holds here, while the bill header that Deltas()
    // writes names kStore.
    constexpr std::int64_t kPromotionStore = 10301;
    Execute("INSERT INTO PROMOTION (ID_, CD_, NAME_, PROMOTIONTYPE, FLAG, DATEKIND) VALUES (90100, CURRENT_TIMESTAMP, '特价', 1, 1, 0)");
    Execute("INSERT INTO PROMOTIONWITHGOODS (ID_, PROMOTIONID, GOODSID, PRICE) VALUES (90101, 90100, 30010, 0.5)");
    Execute("INSERT INTO PROMOTIONWITHSTOREHOUSE (ID_, PROMOTIONID, STOREHOUSEID) VALUES (90102, 90100, " + std::to_string(kPromotionStore) + ")");
    Execute("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (90001, '零售价格修改', '0', 10105)");
    // With this right the minimum price cannot be the reason for a refusal at 0.5, which leaves
    // the missing right to change prices as the one under test.
    Execute("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (90002, '允许低于最低售价', '1', 10105)");
    rm::Currency retail, vip, promotion;
    double rate = 0;
    std::int32_t type = -1;
    client_->retail.GetRetailPriceInfo(kPromotionStore, 30010, 0, retail, vip, promotion, rate, type);
    // These checks make sure that the promotion holds in one storehouse and not in the other;
    // without that difference the cases would prove nothing.
    ASSERT_EQ(type, 2);
    ASSERT_DOUBLE_EQ(promotion.toDouble(), 0.5);
    client_->retail.GetRetailPriceInfo(kStore, 30010, 0, retail, vip, promotion, rate, type);
    ASSERT_EQ(type, 0);
    // The price is read from the server and used in a case below, so the test does not depend on a
    // fixed figure.
    const double shelf = retail.toDouble();
    ASSERT_GT(shelf, 0.5);

    struct Case {
        const char* name;
        TillLine line;
        // Compared for the cases that sell; a refused one moves nothing.
        std::int64_t moved;   // the storehouse posting takes the goods from
        const char* refusal;  // empty: sold
    };
    const Case cases[] = {
        {"the promotion's storehouse named as the line's source", {30010, 1, 0.5, 0, kPromotionStore}, kStore, "您没有权限修改商品零售价格！"},
        {"the promotion's storehouse as source beside the bill's as destination", {30010, 1, 0.5, kStore, kPromotionStore}, kStore,
         "您没有权限修改商品零售价格！"},
        {"the bill's storehouse at its price", {30010, 1, shelf, 0}, kStore, ""},
        {"the promotion's storehouse moved at its price", {30010, 1, 0.5, kPromotionStore}, kPromotionStore, ""},
    };
    // Four figures read as one string in a single query. The outer table has one row, so the query
    // answers one value.
    const std::string books = "SELECT (SELECT COUNT(*) FROM BILL) || '/' || (SELECT COUNT(*) FROM BILLDETAIL) || '/' || "
                              "(SELECT SUM(QTY) FROM STOCK) || '/' || (SELECT COUNT(*) FROM CREDENCE) FROM RDB$DATABASE";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = Scalar(books);
        std::int64_t id = 0;
        // The cash equals the price because each case sells a single piece.
        const std::string refusal = Refusal([&] { id = Ring(*client_, Till{.lines = {c.line}, .cash = c.line.price}); });
        EXPECT_EQ(refusal, *c.refusal ? c.refusal : "<no error>");
        if (*c.refusal) {
            EXPECT_EQ(Scalar(books), before);
            continue;
        }
        // LIST(DISTINCT ...) gives a single id when all movements of the bill touch one
        // storehouse, so the promotion's case must read 1/10301. A movement in a second storehouse
        // would lengthen the list.
        EXPECT_EQ(Scalar("SELECT B.BILLSTATUS || '/' || LIST(DISTINCT S.STOREHOUSE_ID) FROM BILL B JOIN STOCKIO S ON S.BILL_ID = B.ID_ "
                         "WHERE B.ID_ = " + std::to_string(id) + " GROUP BY B.BILLSTATUS"),
                  "1/" + std::to_string(c.moved));
    }
}

// A till line moves its quantity times its rate: a rate that is not its unit's is refused when the
// till saves the bill, and when a bill whose line was written off it past the save is posted.
TEST_F(RetailTest, ATillLinesRateIsItsUnits) {
    const char* refusal = "商品<矿泉水>的换算率50不是其单位“瓶”的换算率1！";
    const std::string books = "SELECT (SELECT COUNT(*) FROM BILL) || '/' || (SELECT COUNT(*) FROM BILLDETAIL) || '/' || "
                              "(SELECT SUM(QTY) FROM STOCK) || '/' || (SELECT COUNT(*) FROM CREDENCE) FROM RDB$DATABASE";
    const std::string before = Scalar(books);
    // The price is left to the server, so the rate of 50 is the one thing wrong with this bill.
    EXPECT_EQ(Refusal([&] { Ring(*client_, Till{.lines = {{.goods = 30010, .qty = 1, .rate = 50}}, .cash = 2}); }), refusal);
    EXPECT_EQ(Scalar(books), before);

    // Saved without posting, which leaves room to change the line between the save and the
    // posting.
    const std::int64_t id = Ring(*client_, Till{.lines = {{30010, 1}}, .cash = 2}, false);
    // Written straight into the table and so past the check made at saving; the posting has to
    // find the rate by itself.
    Execute("UPDATE BILLDETAIL SET GOODSRATE = 50 WHERE BILL_ID = " + std::to_string(id));
    const double stock = Stock(30010);
    EXPECT_EQ(Refusal([&] { client_->retail.PostRetailBill(id, "", 0); }), refusal);
    // The refused posting leaves the bill saved with status 0, and the stock is the one read just
    // before.
    EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(id)), "0");
    EXPECT_DOUBLE_EQ(Stock(30010), stock);
}

} // namespace
