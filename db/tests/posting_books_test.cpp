// Making posting cheaper must not change what it books. One day of a shop's bills (purchases, sales
// with payments, give-up and logistics money, returns, red-word reversals, batches chosen and
// costed first in first out, last in first out or by hand, serial numbers, gifts, moves, a split,
// a stock take, a cost change, a batch change, an order executed, a till sale, a receipt, and
// postings that are refused) is saved and posted in an account set made of the steps up to the one
// before posting was made cheaper (or up to the last step that changed what posting books, below),
// and in one made of every step; the rows that posting writes must
// be the same in both. Rows are compared by what names them (bill codes, line positions, goods,
// storehouse and partner names), not by their generated ids.
#include "posting_book.hpp"

#include "zembra/db/steps.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zembra::db::posting {
namespace {

// The last step whose posting procedures the books are compared against: up to the step before
// posting was made cheaper (260), moved since to the last step that means to book differently (a
// stock take's gain and loss booked apart); a later such step moves it to itself.
constexpr int kStepBeforeCheaperPosting = 276;

using Rows = std::vector<std::vector<std::string>>;

// A bill line named by its bill's code and its position among the bill's lines.
std::string lineName(const std::string& detailId) {
    return "(SELECT NB.CODE_ || '#' || (SELECT COUNT(*) FROM BILLDETAIL NX WHERE NX.BILL_ID = ND.BILL_ID AND NX.ID_ <= ND.ID_) "
           "FROM BILLDETAIL ND JOIN BILL NB ON NB.ID_ = ND.BILL_ID WHERE ND.ID_ = " + detailId + ")";
}

// A cost layer named by the line that made it and its position among that line's layers.
std::string layerName(const std::string& layerId) {
    return "(SELECT " + lineName("LL.BILLDETAIL_ID") + " || '/' || (SELECT COUNT(*) FROM STOCK_BATCH LY "
           "WHERE LY.BILLDETAIL_ID = LL.BILLDETAIL_ID AND LY.ID_ <= LL.ID_) FROM STOCK_BATCH LL WHERE LL.ID_ = " + layerId + ")";
}

std::string name(const char* table, const std::string& id) {
    return std::string("(SELECT NAME_ FROM ") + table + " WHERE ID_ = " + id + ")";
}

// Every row posting writes, as text, table by table.
Rows books(Book& b) {
    Rows all;
    auto add = [&](const std::string& table, const std::string& sql) {
        Rows rows = b.rows(sql);
        std::sort(rows.begin(), rows.end());
        for (auto& r : rows) {
            r.insert(r.begin(), table);
            all.push_back(std::move(r));
        }
    };
    add("STOCK", "SELECT " + name("STOREHOUSE", "K.STOREHOUSE_ID") + ", " + name("GOODS", "K.GOODSID") +
                     ", K.QTY, K.COSTSUM, K.COSTPRICE, K.HELPQTY, K.INIQTY, K.INICOSTSUM FROM STOCK K");
    add("STOCK_BATCH", "SELECT " + layerName("S.ID_") + ", " + name("STOREHOUSE", "S.STOREHOUSE_ID") + ", " +
                           name("GOODS", "S.GOODSID") + ", S.STOCKDATE, S.INIQTY, S.QTY, S.COSTPRICE, S.INICOSTSUM, "
                           "S.COSTSUM, S.INICOSTPRICE, S.BATCH_CODE, S.HELPQTY, S.INIHELPQTY FROM STOCK_BATCH S");
    add("STOCKIO", "SELECT " + lineName("IO.BILLDETAIL_ID") + ", (SELECT CODE_ FROM BILL WHERE ID_ = IO.BILL_ID), "
                       "(SELECT COUNT(*) FROM STOCKIO Z WHERE Z.BILL_ID = IO.BILL_ID AND Z.ID_ <= IO.ID_), " +
                       name("STOREHOUSE", "IO.STOREHOUSE_ID") + ", " + name("GOODS", "IO.GOODS_ID") + ", " +
                       layerName("IO.BATCHID") + ", IO.QTY, IO.COSTPRICE, IO.COSTSUM, IO.PRICE, IO.HELPQTY FROM STOCKIO IO");
    add("SEQUENCESTOCK", "SELECT " + name("GOODS", "S.GOODSID") + ", " + name("STOREHOUSE", "S.STOREHOUSEID") +
                             ", S.SEQUENCECODE, S.COSTPRICE, " + layerName("S.BATCH_ID") + " FROM SEQUENCESTOCK S");
    add("SEQUENCESTOCKIO", "SELECT " + lineName("S.BILLDETAIL_ID") + ", " + name("GOODS", "S.GOODSID") + ", " +
                               name("STOREHOUSE", "S.STOREHOUSEID") + ", S.SEQUENCECODE, S.INOUT, S.COSTPRICE, " +
                               layerName("S.BATCH_ID") + " FROM SEQUENCESTOCKIO S");
    add("CREDENCE", "SELECT (SELECT CODE_ FROM BILL WHERE ID_ = C.BILL_ID), (SELECT COUNT(*) FROM CREDENCE Z WHERE "
                        "Z.BILL_ID = C.BILL_ID AND Z.ID_ <= C.ID_), (SELECT CODE_ FROM ACCOUNT WHERE ID_ = C.ACCOUNT_ID), " +
                        name("PARTNER", "C.PARTNER_ID") + ", C.SHOP_ID, C.DEBIT, C.CREDIT, C.DELTASUM, C.PARTNERRECIEVE, "
                        "C.PARTNERPAY, C.ISCHECKED, C.REMAIN FROM CREDENCE C");
    // the accounts posting moved (a later step may add an account it never moves to the chart)
    add("ACCOUNT", "SELECT CODE_, DEBIT, CREDIT, TOTALSUM, TOTALREMAIN FROM ACCOUNT WHERE COALESCE(DEBIT, 0) <> 0 OR COALESCE(CREDIT, 0) <> 0");
    add("PARTNERFINACIAL", "SELECT " + name("PARTNER", "F.PARTNER_ID") + ", F.SHOP_ID, F.RECIEVE, F.PAY, F.REMAIN "
                                                                       "FROM PARTNERFINACIAL F");
    add("MATERIALFLOWFINACIAL", "SELECT " + name("MATERIALFLOWCOMPANY", "F.MATERIALFLOWCOMPANY_ID") +
                                    ", F.SHOP_ID, F.RECIEVE, F.PAY, F.REMAIN FROM MATERIALFLOWFINACIAL F");
    add("BILL", "SELECT CODE_, BILLSTATUS, COSTSUM, LEFTMONEY, LEFTMATERIALFLOWMONEY, VIPSCORE, AUDITOR_ID, REFCOMPLETED, "
                "(SELECT CODE_ FROM BILL O WHERE O.ID_ = BILL.SPECIAL_ID) FROM BILL");
    add("BILLDETAIL", "SELECT " + lineName("D.ID_") + ", D.INOUT, D.COSTPRICE, D.QTY2, D.QTY3, " + layerName("D.BATCH_ID") +
                          ", " + layerName("D.NEWBATCHID") + " FROM BILLDETAIL D");
    add("TRADELINE", "SELECT " + lineName("T.DETAILID") + ", T.BILLDATE, T.BILLTYPE_ID, T.RAWSTATUS, T.REDWORD, T.SHOP_ID, " +
                         name("PARTNER", "T.PARTNER_ID") + ", " + name("STOREHOUSE", "T.STOREHOUSE_ID") + ", " +
                         name("GOODS", "T.GOODS_ID") + ", T.GOODSRATE, T.INOUT, T.LINEQTY, T.BASEQTY, T.LINESALE, "
                         "T.LINENET, T.LINETAX, T.LINEMONEY, T.IOCOST, T.LINEDIR, T.SIGN, T.DIR, T.ISRETURN, T.LINEKIND "
                         "FROM TRADELINE T");
    add("VIPCARD", "SELECT CODE_, CURSCORE, DELTASCORE FROM VIPCARD");
    return all;
}

// The shop's day; returns what each refused posting answered.
std::vector<std::string> tradeADay(Book& b) {
    std::vector<std::string> refused;
    auto post = [&](Bill& bill, const std::string& code = "") {
        const auto id = b.save(bill);
        const std::string why = b.refusal([&] { b.post(id, 1, code); });
        if (!why.empty()) refused.push_back(bill.code + ": " + why);
        return id;
    };
    auto layerOf = [&](const Bill& bill, std::size_t line) {
        return std::stoll(b.text("SELECT BATCH_ID FROM BILLDETAIL WHERE ID_ = " + num(bill.lines.at(line).id)));
    };
    const auto main = b.storehouse("主仓"), branch = b.storehouse("分仓");
    const auto supplier = b.partner("供应商"), customer = b.partner("客户"), careful = b.partner("限额客户", "50");
    const auto flow = b.flowCompany("快运");
    const auto average = b.goods("均价"), fifo = b.goods("先进先出", 0), lifo = b.goods("后进先出", 1),
               byHand = b.goods("手选批次", 3), phone = b.goods("手机", 2, true, "台"), kit = b.goods("套装");
    const auto box = b.unit(average, "箱", 12);

    Bill p1{.type = "Purchase", .code = "CG1", .partner = supplier, .store = main, .date = "2026-11-01 09:00:00",
            .giveUp = "3", .payments = {{1, "100"}},
            .lines = {{.goods = average, .qty = 100, .price = "5", .inout = 1},
                      {.goods = fifo, .qty = 10, .price = "4", .inout = 1, .batchCode = "F1"},
                      {.goods = lifo, .qty = 10, .price = "6", .inout = 1, .batchCode = "L1"},
                      {.goods = byHand, .qty = 5, .price = "7", .inout = 1, .batchCode = "H1"},
                      {.goods = phone, .qty = 2, .price = "1000", .inout = 1, .serials = {"SN1", "SN2"}},
                      {.goods = box, .qty = 2, .price = "50", .inout = 1}},
            .flowCompany = flow, .flowMoney = "20"};
    post(p1);
    Bill p2{.type = "Purchase", .code = "CG2", .partner = supplier, .store = main, .date = "2026-11-02 09:00:00",
            .lines = {{.goods = fifo, .qty = 10, .price = "8", .inout = 1, .batchCode = "F2"},
                      {.goods = lifo, .qty = 10, .price = "9", .inout = 1, .batchCode = "L2"},
                      {.goods = byHand, .qty = 5, .price = "11", .inout = 1, .batchCode = "H2"},
                      {.goods = average, .qty = 20, .price = "6.5", .inout = 1}}};
    post(p2);

    Bill s1{.type = "Sale", .code = "XS1", .partner = customer, .store = main, .giveUp = "2.5",
            .payments = {{2, "40"}},
            .lines = {{.goods = average, .qty = 30, .price = "9", .inout = -1},
                      {.goods = fifo, .qty = 15, .price = "12", .inout = -1},
                      {.goods = lifo, .qty = 15, .price = "12", .inout = -1},
                      {.goods = byHand, .qty = 3, .price = "15", .inout = -1, .batch = layerOf(p2, 2)},
                      {.goods = phone, .qty = 1, .price = "1500", .inout = -1, .serials = {"SN1"}},
                      {.goods = box, .qty = 1, .price = "90", .inout = -1},
                      {.goods = average, .qty = 1, .price = "0", .inout = -1}},   // a give-away line
            .flowCompany = flow, .flowMoney = "15"};
    post(s1, "XS1-N");
    Bill noLayer{.type = "Sale", .code = "XS2", .partner = customer, .store = main,
                 .lines = {{.goods = byHand, .qty = 1, .price = "15", .inout = -1}}};
    post(noLayer);
    Bill tooMuch{.type = "Sale", .code = "XS3", .partner = customer, .store = main,
                 .lines = {{.goods = lifo, .qty = 50, .price = "12", .inout = -1}}};
    post(tooMuch);
    Bill overLimit{.type = "Sale", .code = "XS4", .partner = careful, .store = main,
                   .lines = {{.goods = average, .qty = 10, .price = "9", .inout = -1}}};
    const auto overId = b.save(overLimit);
    const std::string why = b.refusal([&] { b.post(overId, 0); });
    if (!why.empty()) refused.push_back("XS4: " + why);

    Bill back{.type = "SaleReturn", .code = "XT1", .partner = customer, .store = main,
              .lines = {{.goods = average, .qty = 4, .price = "9", .inout = 1},
                        {.goods = phone, .qty = 1, .price = "1500", .inout = 1, .serials = {"SN1"}}}};
    post(back);
    Bill toSupplier{.type = "PurchaseReturn", .code = "CT1", .partner = supplier, .store = main,
                    .lines = {{.goods = fifo, .qty = 2, .price = "8", .inout = -1},
                              {.goods = average, .qty = 5, .price = "5.5", .inout = -1}}};
    post(toSupplier);
    Bill gift{.type = "SendOut", .code = "ZS1", .store = main,
              .lines = {{.goods = average, .qty = 2, .price = "0", .inout = -1}}};
    post(gift);
    Bill gotGift{.type = "SendIn", .code = "HZ1", .store = main,
                 .lines = {{.goods = kit, .qty = 3, .price = "4", .inout = 1}}};
    post(gotGift);
    Bill move{.type = "MOVEGOODS", .code = "DB1", .store = branch, .srcStore = main, .moveMode = 1,
              .lines = {{.goods = fifo, .qty = 2, .price = "9", .inout = 2},
                        {.goods = average, .qty = 10, .price = "0", .inout = 2},
                        {.goods = phone, .qty = 1, .price = "0", .inout = 2, .serials = {"SN2"}}}};
    post(move);
    Bill split{.type = "SPLIT", .code = "CZ1", .store = main, .srcStore = main,
               .lines = {{.goods = kit, .qty = 1, .price = "0", .inout = -1},
                         {.goods = average, .qty = 2, .price = "3", .inout = 1},
                         {.goods = lifo, .qty = 1, .price = "1", .inout = 1, .batchCode = "L3"}}};
    post(split);
    Bill count{.type = "StockCheck", .code = "PD1", .store = main,
               .lines = {{.goods = average, .qty = 60, .price = "0", .inout = 0, .qty2 = 58},
                         {.goods = kit, .qty = 1, .price = "0", .inout = 0, .qty2 = 2}}};
    post(count);
    Bill revalue{.type = "COSTCHANGE", .code = "TJ1", .store = main,
                 .lines = {{.goods = average, .qty = 10, .price = "0", .inout = 0, .costPrice = "5.2", .costPrice2 = "6"}}};
    post(revalue);
    const auto branchLayer = b.text("SELECT FIRST 1 ID_ FROM STOCK_BATCH WHERE STOREHOUSE_ID = " + num(branch) +
                                    " AND QTY > 0 ORDER BY ID_");
    Bill relabel{.type = "GOODSBATCHCHANGE", .code = "PC1", .store = branch,
                 .lines = {{.goods = fifo, .qty = 2, .price = "0", .inout = 2, .batch = std::stoll(branchLayer),
                            .newBatchCode = "F-NEW"}}};
    post(relabel);

    Bill order{.type = "SaleOrder", .code = "DD1", .partner = customer, .store = main,
               .lines = {{.goods = average, .qty = 10, .price = "9", .inout = 0}}};
    post(order);
    Bill fromOrder{.type = "Sale", .code = "XS5", .partner = customer, .store = main,
                   .lines = {{.goods = average, .qty = 6, .price = "9", .inout = -1, .refLine = order.lines[0].id}}};
    post(fromOrder);
    Bill till{.type = "RETAIL", .code = "LS1", .partner = customer, .store = main, .payments = {{1, "18"}},
              .lines = {{.goods = average, .qty = 2, .price = "9", .inout = -1}}};
    post(till);
    const auto receive = b.accountId("1001");
    Bill receipt{.type = "Receive", .code = "SK1", .partner = customer,
                 .lines = {{.qty = 0, .price = "0", .total = "100", .account = receive}}};
    post(receipt);

    Bill s6{.type = "Sale", .code = "XS6", .partner = customer, .store = main, .giveUp = "1", .payments = {{1, "20"}},
            .lines = {{.goods = average, .qty = 3, .price = "9", .inout = -1},
                      {.goods = fifo, .qty = 1, .price = "12", .inout = -1},
                      {.goods = lifo, .qty = 1, .price = "12", .inout = -1}}};
    post(s6);

    // reversals: the first sale's serial number came back with the return, the layer the move took
    // was relabelled, and the second purchase's goods are sold: those three are refused
    for (const char* code : {"XS6", "XS1-N", "CT1", "DB1", "CG2", "XS5"}) {
        const std::string no = b.refusal([&] {
            b.redWord(static_cast<std::int64_t>(b.number(std::string("SELECT ID_ FROM BILL WHERE CODE_ = '") + code + "'")));
        });
        if (!no.empty()) refused.push_back(std::string(code) + " reversed: " + no);
    }
    return refused;
}

struct Day {
    std::vector<std::string> refused;
    Rows books;
};

Day tradeADayIn(fb::Attachment att) {
    Book b(att);
    Day day;
    day.refused = tradeADay(b);
    day.books = books(b);
    att.detach();
    return day;
}

TEST(PostingBooks, PostingBooksWhatItBookedBeforeItWasMadeCheaper) {
    TempDatabase before(TempDatabase::Options{.demo = false, .steps = false});
    {
        fb::Attachment att = before.attach();
        applySteps(att, stepsUpTo(kStepBeforeCheaperPosting));
        att.detach();
    }
    TempDatabase now;

    const Day was = tradeADayIn(before.attach());
    const Day is = tradeADayIn(now.attach());

    // the day's refusals are there to be compared too
    EXPECT_EQ(was.refused.size(), 6u);
    EXPECT_EQ(is.refused, was.refused);
    ASSERT_GT(was.books.size(), 150u);
    EXPECT_EQ(is.books.size(), was.books.size());
    for (std::size_t i = 0; i < std::min(is.books.size(), was.books.size()); ++i)
        if (is.books[i] != was.books[i]) {
            std::string a, b;
            for (const auto& v : was.books[i]) a += v + " | ";
            for (const auto& v : is.books[i]) b += v + " | ";
            ADD_FAILURE() << "first difference, row " << i << "\nbefore: " << a << "\nnow:    " << b;
            break;
        }
}

// What an account set shows of its bills' money: per bill its money before and after the allowance,
// the allowance and what is left open; the vouchers; the partners' balances; and the give-up
// statistic's sums. `before` and `after` are how the account set reads the money before and
// after the allowance.
Rows figures(Book& b, const std::string& before, const std::string& after) {
    Rows all;
    for (auto& r : b.rows("SELECT CODE_, " + before + ", " + after + ", GIVEUPMONEY, LEFTMONEY, BILLSTATUS FROM BILL ORDER BY CODE_"))
        all.push_back(r);
    for (auto& r : b.rows("SELECT (SELECT CODE_ FROM BILL WHERE ID_ = C.BILL_ID), (SELECT CODE_ FROM ACCOUNT WHERE ID_ = "
                          "C.ACCOUNT_ID), " + name("PARTNER", "C.PARTNER_ID") + ", C.DEBIT, C.CREDIT FROM CREDENCE C ORDER BY C.ID_"))
        all.push_back(r);
    for (auto& r : b.rows("SELECT " + name("PARTNER", "F.PARTNER_ID") + ", F.RECIEVE, F.PAY FROM PARTNERFINACIAL F ORDER BY 1"))
        all.push_back(r);
    auto signedBy = [](const std::string& money) {
        return "SUM(CASE WHEN A.BILLTYPE_ID IN (109, 1672, 1670) THEN " + money + " ELSE -(" + money + ") END)";
    };
    for (auto& r : b.rows("SELECT " + signedBy(before) + ", " + signedBy("GIVEUPMONEY") + ", " + signedBy(after) +
                          " FROM BILL A WHERE (A.BILLSTATUS = 1 OR A.BILLTYPE_ID = 1670) AND A.BILLTYPE_ID IN (109, 110, 1672, 1670) "
                          "AND A.GIVEUPMONEY <> 0"))
        all.push_back(r);
    return all;
}

TEST(PostingBooks, BillsStoredBeforeTheTotalWasTheFinalAmountReadTheSameAfterIt) {
    TempDatabase db(TempDatabase::Options{.demo = false, .steps = false});
    fb::Attachment att = db.attach();
    applySteps(att, stepsUpTo(kStepTotalAfterAllowance - 1));
    Book b(att);
    const auto main = b.storehouse("主仓");
    const auto customer = b.partner("客户"), supplier = b.partner("供应商");
    const auto g = b.goods("商品");

    // as the bill screens saved them then: TOTALMONEY the lines' sum, the allowance beside it, and
    // what is left open after the allowance and the payment
    Bill purchase{.type = "Purchase", .code = "CG1", .partner = supplier, .store = main, .giveUp = "3",
                  .payments = {{1, "50"}}, .lines = {{.goods = g, .qty = 10, .price = "40", .inout = 1}}};
    b.post(b.save(purchase));
    auto sale = [&](const std::string& code) {
        Bill bill{.type = "Sale", .code = code, .partner = customer, .store = main, .giveUp = "4.40",
                  .payments = {{2, "100"}}, .lines = {{.goods = g, .qty = 2, .price = "107.20", .inout = -1}}};
        const auto id = b.save(bill);
        b.exec({"UPDATE BILL SET CURMONEY = 100, LEFTMONEY = 110 WHERE ID_ = " + num(id)});
        return id;
    };
    b.post(sale("XS1"));
    const auto draft = sale("XS2");
    Bill back{.type = "SaleReturn", .code = "XT1", .partner = customer, .store = main, .giveUp = "1",
              .lines = {{.goods = g, .qty = 1, .price = "107.20", .inout = 1}}};
    b.post(b.save(back));
    Bill receipt{.type = "Receive", .code = "SK1", .partner = customer, .giveUp = "5",
                 .lines = {{.qty = 0, .price = "0", .total = "100", .account = b.accountId("1001")}}};
    b.post(b.save(receipt));
    Bill till{.type = "RETAIL", .code = "LS1", .store = main, .giveUp = "2", .total = "105.20", .payments = {{1, "105.20"}},
              .lines = {{.goods = g, .qty = 1, .price = "107.20", .inout = -1}}};
    b.post(b.save(till));

    const Rows was = figures(b, "F_BILL_GROSSMONEY(BILLTYPE_ID, TOTALMONEY, GIVEUPMONEY)",
                             "F_BILL_GROSSMONEY(BILLTYPE_ID, TOTALMONEY, GIVEUPMONEY) - GIVEUPMONEY");
    const UpgradeResult upgrade = applySteps(att, builtInSteps());
    ASSERT_FALSE(upgrade.applied.empty());
    EXPECT_EQ(upgrade.applied.front(), kStepTotalAfterAllowance);
    EXPECT_EQ(figures(b, "TOTALMONEY + GIVEUPMONEY", "TOTALMONEY"), was);

    EXPECT_EQ(b.rows("SELECT CODE_, TOTALMONEY, GIVEUPMONEY, LEFTMONEY FROM BILL WHERE CODE_ IN ('XS1', 'XS2', 'SK1', 'LS1') "
                     "ORDER BY CODE_"),
              (Rows{{"LS1", "105.2000", "2.0000", "0.0000"},
                    {"SK1", "100.0000", "5.0000", "<null>"},
                    {"XS1", "210.0000", "4.4000", "110.0000"},
                    {"XS2", "210.0000", "4.4000", "110.0000"}}));
    // the give-up statistic: the sale's 214.40 and the till's 107.20 before their allowances, less
    // the return's 107.20; 4.40 + 2 − 1 given up
    EXPECT_EQ(was.back(), (std::vector<std::string>{"214.4000", "5.4000", "209.0000"}));

    // the draft stored before the step posts after it as its twin posted before it did
    b.post(draft);
    auto vouchers = [&](const std::string& code) {
        return b.rows("SELECT (SELECT CODE_ FROM ACCOUNT WHERE ID_ = C.ACCOUNT_ID), C.DEBIT, C.CREDIT FROM CREDENCE C "
                      "JOIN BILL B ON B.ID_ = C.BILL_ID WHERE B.CODE_ = '" + code + "' ORDER BY C.ID_");
    };
    EXPECT_EQ(vouchers("XS2"), vouchers("XS1"));
    EXPECT_EQ(b.text("SELECT LEFTMONEY FROM BILL WHERE CODE_ = 'XS2'"), "110.0000");
    EXPECT_EQ(b.text("SELECT SUM(C.DEBIT) FROM CREDENCE C JOIN BILL B ON B.ID_ = C.BILL_ID JOIN ACCOUNT A ON A.ID_ = C.ACCOUNT_ID "
                     "WHERE B.CODE_ = 'XS1' AND A.CODE_ = '1131'"),
              "210.0000");
    att.detach();
}

} // namespace
} // namespace zembra::db::posting
