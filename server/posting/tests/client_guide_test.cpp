// The walk-through of docs/client-guide.md, step by step, through the generated proxies on the
// demo account set: what the guide tells a new client to send is what the server accepts, and the
// figures come out right.
#include "server_fixture.hpp"

#include "kv/goods/GoodsService.hpp"
#include "kv/posting/BillService.hpp"
#include "kv/system/SystemService.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/remoting/event_receiver.hpp"

#include <map>

namespace {

using namespace kvtest;
namespace kvl = ::kvLibrary;

// Runs one client session over a single TCP channel: log in, draw record ids, pick goods from the
// stock, save and post a sale, then save, post and reverse a purchase. The login, bill, system and
// lookup proxies share that channel, so the session the login makes serves them all. The fill
// lambda turns the empty tables of NewBill into the deltas SaveBillData takes, for both bills.
// Most results are compared by plain SQL with figures read beforehand. The steps build on each
// other, so their order matters.
constexpr std::int64_t kShop = 2;
constexpr std::int64_t kStore = 10301;
constexpr std::int64_t kSupplier = 10501;
constexpr std::int64_t kCustomer = 10502;
constexpr std::int64_t kClerk = 10101;
constexpr std::int64_t kCash = 1;


// Keeps the table name of each single-table notification for step 9 to check; list notifications
// are dropped.
struct PartnerEvents final : kvl::IBaseInfoChangedSink {
    std::vector<std::string> tables;
    void BaseInfoChanged(const std::string& table) override { tables.push_back(table); }
    void BaseInfoListChanged(const std::optional<kvl::StringArray>&) override {}
};

// What fill needs for one bill line. It is built by position, so the field order matters: {goods,
// base, 1, 10, 3} is rate 1, quantity 10, price 3.
struct Line {
    std::int64_t goods, baseGoods;
    double rate, qty, price;
};

class ClientGuide : public ServerTest {
protected:
    // The services are registered before the base SetUp, because the server is already there to
    // connect to once that returns.
    void SetUp() override {
        kv::posting::RegisterBillServices();
        kv::goods::RegisterGoodsServices();
        kv::system::RegisterSystemService();
        ServerTest::SetUp();
    }
    // A SUM over no rows is NULL, which Scalar gives as the text "<null>"; std::stod would throw
    // on it, so it counts as 0.
    double Number(const std::string& sql) {
        const std::string v = Scalar(sql);
        return v == "<null>" ? 0.0 : std::stod(v);
    }
    double Stock(std::int64_t goods) {
        return Number("SELECT SUM(QTY) FROM STOCK WHERE STOREHOUSE_ID = " + std::to_string(kStore) +
                      " AND GOODSID = " + std::to_string(goods));
    }
    // The column name goes into the SQL as it stands, so pass literals such as "RECIEVE" or "PAY".
    // The sum runs over all rows of the partner.
    double Partner(const char* column, std::int64_t partner) {
        return Number(std::string("SELECT SUM(") + column + ") FROM PARTNERFINACIAL WHERE PARTNER_ID = " +
                      std::to_string(partner));
    }
};

TEST_F(ClientGuide, ASessionSavesPostsAndReversesBillsAsTheGuideSays) {
    // 1. Connect and greet; before login only the login operations answer.
    rm::TcpClientChannel channel(rm::ClientChannelSettings{.port = module_->Port()});
    channel.connect();
    kvl::TLoginService_Proxy login(channel);
    kvl::TkvBillService_Proxy bill(channel);
    std::optional<kvl::BillInfo> info;
    EXPECT_NE(Refusal([&] { bill.NewBill("Sale", info, std::nullopt); }).find("please log in first"), std::string::npos);

    // 2. Log in: a refusal says why and leaves no session; then the clerk.
    std::string error;
    EXPECT_FALSE(login.ClientLogin(std::to_string(kClerk), "654321", "Demo", error));
    EXPECT_EQ(error, "登录密码不正确！");
    // The same string takes the message of each login call, so it is emptied before the next one
    // that prints it on failure.
    error.clear();
    // the shops he may log in to (his own alone), no session made; a shop not his is refused
    std::optional<kvl::LoginShopArray> shops;
    ASSERT_TRUE(login.GetLoginShops(std::to_string(kClerk), "123456", "Demo", shops, error)) << error;
    // An assertion rather than an expectation, since the next line reads the first element.
    ASSERT_TRUE(shops && shops->size() == 1u);
    EXPECT_EQ(shops->front().id, 2);
    EXPECT_TRUE(channel.sessionId().isNil());
    // The shop is added without giving the clerk any right on it, so it exists but is not his.
    Execute("INSERT INTO SHOP (ID_, NAME_, CODE_) VALUES (8, '城西分店', '08')");
    EXPECT_FALSE(login.ClientLoginToShop(std::to_string(kClerk), "123456", "Demo", 8, error));
    EXPECT_EQ(error, "您没有门店“城西分店”的权限，不能登录到该门店！");
    EXPECT_TRUE(channel.sessionId().isNil());
    error.clear();
    ASSERT_TRUE(login.ClientLogin(std::to_string(kClerk), "123456", "Demo", error)) << error;

    // 3. Record ids: one, or a block of consecutive ones; nothing is written.
    kvl::TkvSystemService_Proxy system(channel);
    const std::string billsBefore = Scalar("SELECT COUNT(*) FROM BILL");
    const std::int64_t one = system.GetId();
    // The answer is the first id of the block, which runs from block to block + 24; the next
    // single id must therefore lie above block + 24.
    const std::int64_t block = system.GetStepId(25);
    EXPECT_GT(block, one);
    EXPECT_GT(system.GetId(), block + 24);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BILL"), billsBefore);

    // 5 (goods): stock rows of the storehouse with their goods, and which goods go by serial number.
    kvl::TkvLookupService_Proxy lookup(channel);
    kvl::TableRequestInfo all;
    all.MaxRecords = -1;
    std::vector<data::Dataset> reads = data::readDatasets(bill.LoadStore(kStore));
    auto goodsRead = data::readDatasets(lookup.GetData(kvl::StringArray{"GOODS"}, kvl::TableRequestInfoArray{all}));
    ASSERT_EQ(reads.size(), 1u);
    ASSERT_EQ(goodsRead.size(), 1u);
    reads.push_back(std::move(goodsRead.at(0)));
    // Filled from GOODS, because the stock rows alone do not give the base goods or tell whether
    // serial numbers are kept; a NULL SEQUENCEMANAGE counts as no.
    std::map<std::int64_t, std::pair<std::int64_t, bool>> goodsInfo;  // id -> base goods, by serial number
    reads[0].first();
    reads[1].first();
    for (auto& g = reads[1]; !g.eof(); g.next())
        goodsInfo[g.value("ID_").asInt64()] = {g.value("BASEGOODSID").asInt64(),
                                               !g.isNull("SEQUENCEMANAGE") && g.value("SEQUENCEMANAGE").asInt64() != 0};
    std::vector<Line> lines;
    for (auto& s = reads[0]; !s.eof() && lines.size() < 20; s.next()) {
        const std::int64_t goods = s.value("GOODSID").asInt64();
        // Each line sells 2, so a row needs at least 2 in stock. Goods kept by serial number are
        // passed over because fill sends no serial numbers, and posting refuses such a line
        // without them.
        if (s.value("STOREHOUSE_ID").asInt64() != kStore || s.value("QTY").asDouble() < 2 ||
            s.value("COSTECC").asInt64() != 2 || goodsInfo[goods].second)
            continue;
        // The price is taken before the line is added, so prices run 10, 11, up to 29. They add up
        // to 390, and at 2 pieces a line the sale comes to 780.
        lines.push_back({goods, goodsInfo[goods].first, 1, 2, 10.0 + static_cast<double>(lines.size())});
    }
    // The figures 780 and 680 below hold for exactly twenty lines, so the test stops here if the
    // stock offers fewer.
    ASSERT_EQ(lines.size(), 20u);

    // 4. A new sale with its payments table.
    const auto tables = data::readDatasets(bill.NewBill("Sale", info, kvl::StringArray{"BillPayment"}));
    ASSERT_TRUE(info);
    std::vector<std::string> names;
    for (const auto& t : tables) names.push_back(t.name());
    // fill picks the tables by position, so their order is asserted before it is used.
    ASSERT_EQ(names, (std::vector<std::string>{"BILL", "BILLDETAIL", "BILLPAYMENT", "BILLEXTRA"}));
    EXPECT_EQ(info->BillTypeCode, "Sale");

    // 5. Fill the header, twenty lines and a cash payment.
    auto fill = [&](std::vector<data::Dataset> t, const kvl::BillInfo& bi, std::int64_t partner,
                    const std::vector<Line>& ls, int inout, double paid) {
        auto& head = t.at(0);
        auto& detail = t.at(1);
        double total = 0;
        for (const auto& l : ls) total += l.qty * l.price;
        head.append();
        head.setValue("ID_", bi.BillId);
        head.setValue("CODE_", std::string());
        head.setValue("BILLDATE", fb::Timestamp::parse("2026-01-15"));
        head.setValue("BILLTYPE_ID", bi.BillTypeId);
        head.setValue("SRCSHOP_ID", kShop);
        head.setValue("DESTSTOREHOUSE_ID", kStore);
        head.setValue("PARTNER_ID", partner);
        head.setValue("BILLMAKER_ID", kClerk);
        head.setValue("OPERATOR_ID", kClerk);
        head.setValue("BILLSTATUS", std::int64_t(0));
        head.setValue("TOTALMONEY", total);
        head.setValue("GIVEUPMONEY", 0.0);
        head.setValue("CURMONEY", paid);
        head.setValue("DISCRATE", 100.0);
        head.setValue("TAXRATE", 0.0);
        head.post();
        // One call draws a block with an id for each line, and lineId++ walks through it, instead
        // of a call to the server per line.
        std::int64_t lineId = system.GetStepId(static_cast<std::int32_t>(ls.size()));
        for (const auto& l : ls) {
            detail.append();
            detail.setValue("ID_", lineId++);
            detail.setValue("BILL_ID", bi.BillId);
            detail.setValue("BILLTYPE_ID", bi.BillTypeId);
            detail.setValue("GOODS_ID", l.goods);
            detail.setValue("BASEGOODSID", l.baseGoods);
            detail.setValue("GOODSRATE", l.rate);
            detail.setValue("QTY", l.qty);
            detail.setValue("PRICE", l.price);
            detail.setValue("DISCRATE", 100.0);
            // No discount and no tax: all three prices are equal, and the line's money is quantity
            // times price, the same product the header total adds up.
            detail.setValue("DISCPRICE", l.price);
            detail.setValue("TAXRATE", 0.0);
            detail.setValue("TAXPRICE", l.price);
            detail.setValue("TAX", 0.0);
            detail.setValue("TOTALMONEY", l.qty * l.price);
            // The quantity stays positive; the direction is carried by INOUT alone.
            detail.setValue("INOUT", std::int64_t(inout));
            detail.setValue("DESTSTOREHOUSE_ID", kStore);
            detail.post();
        }
        std::vector<data::Delta> deltas{data::makeDelta(head), data::makeDelta(detail)};
        // Table 2 is BILLPAYMENT only when NewBill was asked for it. The purchase below does not
        // ask, so it must pass 0 here.
        if (paid != 0) {
            auto& pay = t.at(2);
            pay.append();
            pay.setValue("ID_", system.GetId());
            pay.setValue("BILL_ID", bi.BillId);
            pay.setValue("PAYMENTTYPE_ID", kCash);
            pay.setValue("MONEY", paid);
            pay.post();
            deltas.push_back(data::makeDelta(pay));
        }
        return data::writeDeltas(deltas);
    };
    // Stock and receivable are read before the sale, so the checks compare differences and do not
    // depend on the demo's own figures.
    std::map<std::int64_t, double> stockBefore;
    for (const auto& l : lines) stockBefore[l.goods] = Stock(l.goods);
    const double receivable = Partner("RECIEVE", kCustomer);

    // 6. Save: the answer is the bill's code.
    const std::string code = bill.SaveBillData(info->BillId, fill(tables, *info, kCustomer, lines, -1, 100), true);
    // rfind with position 0 tests for a prefix. The date part is the header's BILLDATE; the
    // running number after it is left open.
    EXPECT_EQ(code.rfind("XSCKD-20260115-", 0), 0u) << code;
    const std::string sale = std::to_string(info->BillId);

    // 7. Post; what a client claims for the auditor and the dates is ignored.
    kvl::BillPostInfo post;
    post.BillId = info->BillId;
    // None of these claims may count: the auditor read back below is the clerk of the session, and
    // a period beginning in 2030 must not make the bill of 2026-01-15 too early to post.
    post.UserId = 0;
    post.IgnorOverCredit = true;
    post.BillDate = rm::DateTime::fromCivil(2030, 1, 1);
    post.PeromidBeginDate = rm::DateTime::fromCivil(2030, 1, 1);
    bill.PostBill(post);
    auto posted = data::readDatasets(bill.GetBillData(info->BillId, std::nullopt));
    posted.at(0).first();
    EXPECT_EQ(posted.at(0).value("BILLSTATUS").asInt64(), 1);
    EXPECT_EQ(posted.at(0).value("AUDITOR_ID").asInt64(), kClerk);
    EXPECT_EQ(posted.at(0).value("CODE_").asString(), code);
    EXPECT_EQ(posted.at(1).recordCount(), 20u);
    EXPECT_EQ(Scalar("SELECT LEFTMONEY FROM BILL WHERE ID_ = " + sale), "680.0000");  // 780 less 100 paid
    for (const auto& l : lines) EXPECT_DOUBLE_EQ(Stock(l.goods), stockBefore[l.goods] - 2) << l.goods;
    // Only the unpaid part becomes a receivable: 780 less 100.
    EXPECT_DOUBLE_EQ(Partner("RECIEVE", kCustomer), receivable + 680);
    // The voucher must balance, and account 5101 is credited with the whole 780, whatever was paid
    // in cash.
    EXPECT_EQ(Scalar("SELECT SUM(DEBIT) - SUM(CREDIT) FROM CREDENCE WHERE BILL_ID = " + sale), "0.0000");
    EXPECT_EQ(Scalar("SELECT SUM(C.CREDIT) FROM CREDENCE C JOIN ACCOUNT A ON A.ID_ = C.ACCOUNT_ID WHERE A.CODE_ = '5101' "
                     "AND C.BILL_ID = " + sale),
              "780.0000");

    // 8. A purchase of 51.00, posted, then reversed.
    std::optional<kvl::BillInfo> pi;
    const auto purchaseTables = data::readDatasets(bill.NewBill("Purchase", pi, std::nullopt));
    // 10 × 3 + 7 × 3 = 51. These are the first two goods of the sale, so their stock is read
    // afresh below: stockBefore no longer holds after the sale took 2 of each.
    const std::vector<Line> bought{{lines[0].goods, lines[0].baseGoods, 1, 10, 3}, {lines[1].goods, lines[1].baseGoods, 1, 7, 3}};
    const double payable = Partner("PAY", kSupplier);
    const double stock0 = Stock(bought[0].goods);
    bill.SaveBillData(pi->BillId, fill(purchaseTables, *pi, kSupplier, bought, 1, 0), true);
    kvl::BillPostInfo buy;
    buy.BillId = pi->BillId;
    buy.IgnorOverCredit = true;
    bill.PostBill(buy);
    const std::string purchase = std::to_string(pi->BillId);
    EXPECT_EQ(Scalar("SELECT LEFTMONEY FROM BILL WHERE ID_ = " + purchase), "51.0000");
    EXPECT_DOUBLE_EQ(Partner("PAY", kSupplier), payable + 51);
    EXPECT_DOUBLE_EQ(Stock(bought[0].goods), stock0 + 10);

    // The reversal names the same bill; the client also supplies the id under which the server
    // writes the red-word copy.
    kvl::BillPostInfo reverse = buy;
    reverse.IsRedWord = true;
    reverse.RedWordBillId = system.GetId();
    bill.PostBill(reverse);
    const std::string copy = std::to_string(reverse.RedWordBillId);
    // The original goes to status 2; the copy stands as posted, with the original's code behind a
    // prefix and the original's id in SPECIAL_ID.
    EXPECT_EQ(Scalar("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + purchase), "2");
    EXPECT_EQ(Scalar("SELECT BILLSTATUS || ' ' || CODE_ || ' ' || SPECIAL_ID FROM BILL WHERE ID_ = " + copy),
              "1 红冲-" + Scalar("SELECT CODE_ FROM BILL WHERE ID_ = " + purchase) + " " + purchase);
    // Neither bill may keep money open to settle.
    EXPECT_EQ(Scalar("SELECT LIST(LEFTMONEY) FROM BILL WHERE ID_ IN (" + purchase + ", " + copy + ")"), "0.0000,0.0000");
    EXPECT_DOUBLE_EQ(Partner("PAY", kSupplier), payable);
    EXPECT_DOUBLE_EQ(Stock(bought[0].goods), stock0);
    // A second reversal is refused. Only the start of the message is compared, because the time of
    // the first reversal follows.
    EXPECT_EQ(Refusal([&] { bill.PostBill(reverse); }).rfind("此单已经被红冲！红冲时间", 0), 0u);

    // 9. Events: the postings named partners.
    PartnerEvents sink;
    // Created after the postings, so their events must have been waiting for this session until
    // poll fetches them. The handler refers to sink, which is declared first and so outlives the
    // receiver.
    rm::EventReceiver receiver(channel, "kvLibrary");
    receiver.addHandler("BaseInfoChangedSink", [&](const rm::Message& e) { kvl::TBaseInfoChangedSink_Invoker::dispatch(e, sink); });
    receiver.poll();
    // Needed beside the next check, which would also hold for an empty list.
    EXPECT_FALSE(sink.tables.empty());
    EXPECT_TRUE(std::all_of(sink.tables.begin(), sink.tables.end(), [](const std::string& t) { return t == "Partner"; }));

    // 10. End.
    login.Logout();
    // After the logout the same proxy gets the same refusal as before the login.
    EXPECT_NE(Refusal([&] { bill.GetBillData(info->BillId, std::nullopt); }).find("please log in first"), std::string::npos);
}

} // namespace
