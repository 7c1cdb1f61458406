// The bills of money as a clerk works them: accounts and amounts typed into the line grid of the
// bill screen, the checks before saving with their texts, posting checked in the vouchers and
// balances it writes, and the reversal that takes it back.
#include "BillFixture.hpp"

#include "fuBillWithMoney.hpp"
#include "fuQueryAction.hpp"

#include "kv/client/EditStyles.hpp"

#include <QLineEdit>
#include <QTest>

using namespace kvbilltest;

namespace {

constexpr std::int64_t kCash = 183;       // 1001 现金
constexpr std::int64_t kBank = 184;       // 1002 银行存款
constexpr std::int64_t kLoss = 143;       // 55060001 商品报损, under 5506
constexpr std::int64_t kGiftsOut = 144;   // 55060002, under 5506
constexpr std::int64_t kStockGain = 133;  // 51040001, under 5104
constexpr std::int64_t kAssets = 117;     // 1501 固定资产

class FinanceBills : public BillClient {
protected:
    TkvBillActionHandler Engine(const TkvBillDeclaration& d) {
        return TkvBillActionHandler(d, TkvBillServices::FromFramework(), TkvBillUser::FromFramework(d.ActionId));
    }
    // Keys as a clerk presses them, into whatever has the focus.
    static void Keys(const QString& text) {
        for (const QChar c : text) QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    }
    // Puts the cursor on the first line's account cell and types an account there: by keys, or a
    // name (not typed by keys) through the input method into the cell's list.
    void TypeAccount(TfmBillWithGoodsActionForm* form, const QString& typed) {
        auto* grid = form->GetDetailGrid();
        const QModelIndex cell = form->Lines()->index(0, form->Lines()->ColumnOf(QStringLiteral("ACCOUNT_ID")));
        grid->setFocus();
        grid->setCurrentIndex(cell);
        if (typed.toLatin1() == typed.toUtf8()) {
            Keys(typed);
        } else {
            grid->edit(cell);
            auto* lookup = qobject_cast<TdgBaseInfoEdit*>(grid->indexWidget(cell));
            ASSERT_TRUE(lookup);
            lookup->Editor()->insert(typed);
        }
    }
    // Types into a cell of the line grid and presses Enter; an account or partner cell takes the
    // name typed into its list.
    void TypeCell(TfmBillWithGoodsActionForm* form, int row, const char* field, const QString& text) {
        QCoreApplication::processEvents();
        auto* grid = form->GetDetailGrid();
        const QModelIndex index = form->Lines()->index(row, form->Lines()->ColumnOf(QString::fromLatin1(field)));
        ASSERT_TRUE(index.isValid()) << field;
        grid->setFocus();
        grid->setCurrentIndex(index);
        grid->edit(index);
        QCoreApplication::processEvents();
        QWidget* editor = grid->indexWidget(index);
        ASSERT_TRUE(editor) << field;
        QLineEdit* line = qobject_cast<QLineEdit*>(editor);
        if (auto* lookup = qobject_cast<TdgBaseInfoEdit*>(editor)) line = lookup->Editor();
        ASSERT_TRUE(line) << field;
        line->setFocus();
        line->selectAll();
        // a name comes through the input method, figures from the keys
        if (text.toLatin1() == text.toUtf8()) QTest::keyClicks(line, text);
        else line->insert(text);
        QTest::keyClick(line, Qt::Key_Return);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    std::string Name(std::int64_t account) { return One("SELECT NAME_ FROM ACCOUNT WHERE ID_ = " + std::to_string(account)); }
    // An account's balance (its own and what the accounts under it moved).
    double Remain(std::int64_t account) { return std::stod(One("SELECT COALESCE(TOTALREMAIN, 0) FROM ACCOUNT WHERE ID_ = " + std::to_string(account))); }
    // The voucher lines a bill wrote: account, partner, debit, credit.
    std::vector<std::string> Credence(std::int64_t bill) {
        return Sql("SELECT ACCOUNT_ID, COALESCE(PARTNER_ID, 0), DEBIT, CREDIT FROM CREDENCE WHERE BILL_ID = " + std::to_string(bill) +
                   " ORDER BY ACCOUNT_ID, DEBIT, CREDIT");
    }
};

// Every bill of money lines typed by keyboard alone: on the empty row's account cell the clerk types
// an account's pinyin, code or name and one Enter or Tab, which takes it and puts the cursor on the
// amount, where "10" and Enter make the line's amount; the account keeps its name, nothing of the
// amount goes into it. A text that names no account leaves the cell empty.
TEST_F(FinanceBills, AnAccountTypedWithOneEnterOrTabMovesOnToTheAmount) {
    struct Case {
        const char* screen;
        QString typed;  // keys, or a name through the input method
        Qt::Key key;
        std::int64_t account;
    } cases[] = {
        {"收款单", QStringLiteral("xj"), Qt::Key_Return, kCash},
        {"付款单", QStringLiteral("1002"), Qt::Key_Tab, kBank},
        {"一般费用单", QStringLiteral("房租水电"), Qt::Key_Return, 11001},
        {"一般费用单", QStringLiteral("yzf"), Qt::Key_Tab, 11002},
        {"内部转款单", QStringLiteral("yhck"), Qt::Key_Tab, kBank},
        {"借款单", QStringLiteral("XJ"), Qt::Key_Return, kCash},
        {"还款单", QStringLiteral("1001"), Qt::Key_Return, kCash},
        {"会计凭证", QStringLiteral("fzsd"), Qt::Key_Return, 11001},
        {"会计凭证", QStringLiteral("现金"), Qt::Key_Tab, kCash},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " " + c.typed.toStdString());
        auto* form = OpenBillScreen(c.screen);
        ASSERT_TRUE(form);
        QApplication::setActiveWindow(form);
        auto& e = form->Engine();
        if (form->HeaderEditor(QStringLiteral("PARTNER_ID"))) e.SetHeader("PARTNER_ID", kSupplier);
        if (QLatin1String(c.screen) == QLatin1String("内部转款单")) e.SetHeader("ACCOUNT_ID", kCash);
        QCoreApplication::processEvents();
        auto* grid = form->GetDetailGrid();
        auto* lines = form->Lines();
        const QModelIndex cell = lines->index(0, lines->ColumnOf(QStringLiteral("ACCOUNT_ID")));
        ASSERT_NO_FATAL_FAILURE(TypeAccount(form, c.typed));
        QTest::keyClick(QApplication::focusWidget(), c.key);
        ASSERT_TRUE(WaitFor([&] { return grid->currentIndex().column() == lines->ColumnOf(QStringLiteral("TOTALMONEY")); }))
            << "at column " << grid->currentIndex().column() << ": " << dialogs.LastTip().toStdString();
        EXPECT_EQ(grid->currentIndex().row(), 0);
        EXPECT_FALSE(grid->indexWidget(cell)) << "the account's editor is still open";
        ASSERT_EQ(e.LineCount(), 1) << dialogs.LastTip().toStdString();
        EXPECT_EQ(e.Line(0, "ACCOUNT_ID").asInt64(), c.account);
        Keys(QStringLiteral("10"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(WaitFor([&] { return !e.Line(0, "TOTALMONEY").isNull() && e.Line(0, "TOTALMONEY").asDouble() == 10; }))
            << "the amount is " << (e.Line(0, "TOTALMONEY").isNull() ? std::string("empty") : e.Line(0, "TOTALMONEY").asString());
        EXPECT_EQ(e.Line(0, "ACCOUNT_ID").asInt64(), c.account);
        EXPECT_EQ(lines->data(cell).toString().toStdString(), Name(c.account));
        if (QLatin1String(c.screen) == QLatin1String("一般费用单") && c.key == Qt::Key_Return) ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-account-typed"));
        CloseScreens();
    }
    // nothing of that name: the cell stays empty and no line is made
    auto* form = OpenBillScreen("收款单");
    ASSERT_TRUE(form);
    QApplication::setActiveWindow(form);
    auto* grid = form->GetDetailGrid();
    const QModelIndex cell = form->Lines()->index(0, form->Lines()->ColumnOf(QStringLiteral("ACCOUNT_ID")));
    grid->setFocus();
    grid->setCurrentIndex(cell);
    Keys(QStringLiteral("qqqq"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return !grid->indexWidget(cell); }));
    EXPECT_EQ(form->Engine().LineCount(), 0);
    EXPECT_EQ(form->Lines()->data(cell).toString(), QString());
}

// The money bills typed as a clerk types them: an account by its name, pinyin or code, Tab, the
// amount's figures at once and Enter, then 保存. The amount typed is the line's, whatever the
// amount cell showed before (a new line's 0.00), and the bill is saved with it.
TEST_F(FinanceBills, AnAmountTypedRightAfterTheAccountsTabIsSavedAsTyped) {
    struct Case {
        const char* screen;
        QString typed;  // keys, or a name through the input method
        const char* amount;
        std::int64_t account;
        std::string stored;  // the line as saved: account|amount
    } cases[] = {
        {"一般费用单", QStringLiteral("房租水电"), "80", 11001, "11001|80.0000"},
        {"一般费用单", QStringLiteral("YZF"), "20", 11002, "11002|20.0000"},
        {"借款单", QStringLiteral("XJ"), "300", kCash, "183|300.0000"},
        {"还款单", QStringLiteral("1002"), "45.5", kBank, "184|45.5000"},
        {"其它收入单", QStringLiteral("51040001"), "12.34", kStockGain, "133|12.3400"},
        {"内部转款单", QStringLiteral("yhck"), "500", kBank, "184|500.0000"},
        {"收款单", QStringLiteral("xj"), "60", kCash, "183|60.0000"},
        {"付款单", QStringLiteral("1002"), "70", kBank, "184|70.0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " " + c.typed.toStdString());
        auto* form = OpenBillScreen(c.screen);
        ASSERT_TRUE(form);
        QApplication::setActiveWindow(form);
        auto& e = form->Engine();
        if (form->HeaderEditor(QStringLiteral("PARTNER_ID"))) e.SetHeader("PARTNER_ID", kSupplier);
        if (form->HeaderEditor(QStringLiteral("ACCOUNT_ID"))) e.SetHeader("ACCOUNT_ID", c.account == kCash ? kBank : kCash);
        QCoreApplication::processEvents();
        auto* grid = form->GetDetailGrid();
        auto* lines = form->Lines();
        const QModelIndex cell = lines->index(0, lines->ColumnOf(QStringLiteral("ACCOUNT_ID")));
        ASSERT_NO_FATAL_FAILURE(TypeAccount(form, c.typed));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(WaitFor([&] { return grid->currentIndex().column() == lines->ColumnOf(QStringLiteral("TOTALMONEY")); }))
            << "at column " << grid->currentIndex().column() << ": " << dialogs.LastTip().toStdString();
        // the window handles what the Tab set going before the clerk's next key comes
        QCoreApplication::processEvents();
        // as after Enter: the cursor on the amount, no editor open that would keep the 0.00 it shows
        EXPECT_FALSE(grid->Editing()) << "an editor is open on the amount";
        EXPECT_FALSE(grid->indexWidget(cell)) << "the account's editor is still open";
        Keys(QString::fromLatin1(c.amount));
        if (QLatin1String(c.screen) == QLatin1String("借款单")) ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-amount-typed-after-tab"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCoreApplication::processEvents();
        form->Run("actSave");
        ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
        EXPECT_EQ(Sql("SELECT ACCOUNT_ID || '|' || TOTALMONEY FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(e.BillId())),
                  std::vector<std::string>{c.stored});
        EXPECT_EQ(One("SELECT TOTALMONEY FROM BILL WHERE ID_ = " + std::to_string(e.BillId())), c.stored.substr(c.stored.find('|') + 1));
        CloseScreens();
    }
}

// 一般费用单 typed as the clerk does: the cash account it pays from, two expense lines made in the
// grid's empty row by their names and amounts; saved, the bill's amount is the lines'; posted, the
// expenses are debited and the cash credited; reversed, the cash is back.
TEST_F(FinanceBills, ExpenseBillTypedInTheGridIsPostedAndReversed) {
    auto* form = OpenBillScreen("一般费用单");
    ASSERT_TRUE(form);
    ASSERT_TRUE(dynamic_cast<TkvMoneyLines*>(form->Part()));
    auto& e = form->Engine();
    ASSERT_EQ(e.State(), TkvBillState::New);
    // the first field is the account paid from; it offers the cash and bank accounts only
    auto* account = qobject_cast<TdgBaseInfoEdit*>(form->HeaderEditor(QStringLiteral("ACCOUNT_ID")));
    ASSERT_TRUE(account);
    EXPECT_EQ(form->GetFirstFocusControl(), account->Editor());
    std::set<std::int64_t> offered;
    for (const auto& item : CashAndBankAccounts()) offered.insert(item.Id);
    EXPECT_TRUE(offered.count(kCash) && offered.count(kBank));
    for (const auto id : offered) EXPECT_TRUE(QString::fromStdString(One("SELECT CODE_ FROM ACCOUNT WHERE ID_ = " + std::to_string(id))).startsWith("100"));
    // the expense lines offer the leaf accounts under 5506, not 5506 itself
    std::set<std::int64_t> expenses;
    for (const auto& item : LeafAccounts({QStringLiteral("5506")})) expenses.insert(item.Id);
    EXPECT_TRUE(expenses.count(kLoss) && !expenses.count(142) && !expenses.count(kCash));

    e.SetHeader("PARTNER_ID", kSupplier);
    e.SetHeader("ACCOUNT_ID", kCash);
    TypeCell(form, 0, "ACCOUNT_ID", QString::fromStdString(Name(kLoss)));
    ASSERT_EQ(e.LineCount(), 1) << dialogs.LastTip().toStdString();
    EXPECT_EQ(e.Line(0, "ACCOUNT_ID").asInt64(), kLoss);
    TypeCell(form, 0, "TOTALMONEY", QStringLiteral("120.5"));
    // an amount typed into the empty row makes a line too; its account follows
    TypeCell(form, 1, "TOTALMONEY", QStringLiteral("30"));
    ASSERT_EQ(e.LineCount(), 2);
    TypeCell(form, 1, "ACCOUNT_ID", QString::fromStdString(Name(kGiftsOut)));
    TypeCell(form, 1, "REMARK", QStringLiteral("礼品"));
    EXPECT_EQ(form->Lines()->data(form->Lines()->index(1, 0)).toString().toStdString(), Name(kGiftsOut));
    EXPECT_DOUBLE_EQ(e.Header("TOTALMONEY").asDouble(), 150.5);
    QCoreApplication::processEvents();
    Screenshot(form, QStringLiteral("kvBillActions-commonfee-1024"));
    form->resize(1366, 768);
    Screenshot(form, QStringLiteral("kvBillActions-commonfee-1366"));

    form->Run("actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    const std::int64_t bill = e.BillId();
    const std::string b = std::to_string(bill);
    EXPECT_EQ(One("SELECT TOTALMONEY || '/' || ACCOUNT_ID || '/' || PARTNER_ID FROM BILL WHERE ID_ = " + b), "150.5000/183/" + std::to_string(kSupplier));
    EXPECT_EQ(Sql("SELECT ACCOUNT_ID, TOTALMONEY, COALESCE(REMARK, '') FROM BILLDETAIL WHERE BILL_ID = " + b + " ORDER BY ID_"),
              (std::vector<std::string>{"143|120.5000|", "144|30.0000|礼品"}));
    const double cash = Remain(kCash);
    form->Run("actAudit");
    ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    // the expenses name the partner they were paid to
    const std::string p = std::to_string(kSupplier);
    EXPECT_EQ(Credence(bill), (std::vector<std::string>{"143|" + p + "|120.5000|0.0000", "144|" + p + "|30.0000|0.0000", "183|0|0.0000|150.5000"}));
    EXPECT_NEAR(Remain(kCash), cash - 150.5, 0.005);
    form->Run("actRedWord");
    EXPECT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + b), "2");
    EXPECT_NEAR(Remain(kCash), cash, 0.005);
}

// The checks of 一般费用单 before it is saved, each with its text, the bill kept unsaved: the account
// paid from, lines, a line's account (named when it is the only line, else its deletion asked) and
// its amount.
TEST_F(FinanceBills, ExpenseBillChecks) {
    auto e = Engine(CommonFeeBill());
    const auto refusal = [&](const std::function<void()>& fill) {
        e.NewBill();
        fill();
        const QString text = RefusalOf([&] { e.SaveBill(); });
        EXPECT_EQ(e.State(), TkvBillState::New);
        return text.toStdString();
    };
    const auto line = [&](std::int64_t account, double money) {
        const int row = e.AddMoneyLine();
        if (account) e.SetLine(row, "ACCOUNT_ID", account);
        e.SetLine(row, "TOTALMONEY", billmath::Num(money));
    };
    EXPECT_EQ(refusal([&] { line(kLoss, 5); }), "请选择付款账户！");
    EXPECT_EQ(refusal([&] { e.SetHeader("ACCOUNT_ID", kCash); }), "此一般费用单没有录入费用信息，请先录入费用信息再保存！ ");
    EXPECT_EQ(refusal([&] {
                  e.SetHeader("ACCOUNT_ID", kCash);
                  line(0, 5);
              }),
              "请选择科目名称!");
    for (const double bad : {0.0, -1.0})
        EXPECT_EQ(refusal([&] {
                      e.SetHeader("ACCOUNT_ID", kCash);
                      line(kLoss, bad);
                  }),
                  "金额不对，请输入大于零的值！");
    // declined, the line without account stays and nothing is saved
    dialogs.answers = {TkvAnswer::No};
    EXPECT_EQ(refusal([&] {
                  e.SetHeader("ACCOUNT_ID", kCash);
                  line(0, 5);
                  line(kLoss, 7);
              }),
              "");
    EXPECT_EQ(e.LineCount(), 2);
    EXPECT_EQ(dialogs.questions.last().toStdString(), "单据明细中存在没有选择“科目名称”的行，是否删除此行信息？");
    // all lines without account, each deletion agreed: the last leaves nothing, refused without a
    // word (the silent abort the screen shows nothing for)
    dialogs.answers = {TkvAnswer::Yes, TkvAnswer::Yes};
    const int tips = dialogs.tips.size();
    EXPECT_EQ(refusal([&] {
                  e.SetHeader("ACCOUNT_ID", kCash);
                  line(0, 5);
                  line(0, 7);
              }),
              GetErrorMessage(TkvSilentAbort()).toStdString());
    EXPECT_EQ(e.LineCount(), 0);
    EXPECT_EQ(dialogs.tips.size(), tips);
    // agreed, the line goes and the other is saved
    dialogs.answers = {TkvAnswer::Yes};
    e.NewBill();
    e.SetHeader("ACCOUNT_ID", kCash);
    line(kLoss, 5);
    line(0, 9);
    e.SaveBill();
    ASSERT_EQ(e.State(), TkvBillState::Saved);
    EXPECT_EQ(One("SELECT COUNT(*) || '/' || SUM(TOTALMONEY) FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(e.BillId())), "1/5.0000");
    EXPECT_EQ(One("SELECT TOTALMONEY FROM BILL WHERE ID_ = " + std::to_string(e.BillId())), "5.0000");
}

// An amount that shows as 0.00 is no amount: every bill of money lines that asks a positive
// amount refuses a line of 0.004 as it refuses one of 0, with its own words, and keeps the bill
// unsaved; a cent is saved.
TEST_F(FinanceBills, EveryMoneyBillRefusesALineThatShowsAsZero) {
    const auto hasRule = [](const TkvBillDeclaration& d, TkvBillRule r) { return std::find(d.Rules.begin(), d.Rules.end(), r) != d.Rules.end(); };
    int bills = 0;
    for (const auto& d : BillDeclarations()) {
        if (!hasRule(d, TkvBillRule::MoneyLinesValid)) continue;
        ++bills;
        SCOPED_TRACE(d.Caption.toStdString());
        auto e = Engine(d);
        const auto column = std::find_if(d.Columns.begin(), d.Columns.end(), [](const TkvBillColumn& c) { return QLatin1String(c.Field) == QLatin1String("ACCOUNT_ID"); });
        ASSERT_NE(column, d.Columns.end());
        const auto offered = LeafAccounts(column->Parents);
        ASSERT_FALSE(offered.empty());
        const std::int64_t account = offered.back().Id == kCash ? offered.front().Id : offered.back().Id;
        const std::string expected = d.Money.StrictAmounts ? "金额输入不正确，请输入大于0的金额！" : "金额不对，请输入大于零的值！";
        for (const double amount : {0.0, 0.004, 0.01}) {
            SCOPED_TRACE(amount);
            e.NewBill();
            if (hasRule(d, TkvBillRule::AccountRequired)) e.SetHeader("ACCOUNT_ID", kCash);
            if (hasRule(d, TkvBillRule::PartnerRequired)) e.SetHeader("PARTNER_ID", kSupplier);
            const int row = e.AddMoneyLine();
            e.SetLine(row, "ACCOUNT_ID", account);
            e.SetLine(row, "TOTALMONEY", billmath::Num(amount));
            const QString refusal = RefusalOf([&] { e.SaveBill(); });
            if (amount < 0.005) {
                EXPECT_EQ(refusal.toStdString(), expected);
                EXPECT_EQ(One("SELECT COUNT(*) FROM BILL WHERE ID_ = " + std::to_string(e.BillId())), "0");
            } else {
                EXPECT_EQ(refusal.toStdString(), "");
                EXPECT_EQ(One("SELECT TOTALMONEY FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(e.BillId())), "0.0100");
            }
        }
    }
    EXPECT_EQ(bills, 16);
}

// The clerk's own keys: 0.004 typed into an expense's and a loan's amount shows 0.00 and 保存 is
// refused with the amount's words, the cursor on it; nothing is saved.
TEST_F(FinanceBills, AnAmountTypedAsZeroIsRefusedOnTheScreen) {
    for (const char* screen : {"一般费用单", "借款单"}) {
        SCOPED_TRACE(screen);
        auto* form = OpenBillScreen(screen);
        ASSERT_TRUE(form);
        auto& e = form->Engine();
        if (form->HeaderEditor(QStringLiteral("ACCOUNT_ID"))) e.SetHeader("ACCOUNT_ID", kCash);
        e.SetHeader("PARTNER_ID", kSupplier);
        TypeCell(form, 0, "ACCOUNT_ID", QString::fromStdString(Name(QLatin1String(screen) == QLatin1String("借款单") ? kBank : kLoss)));
        TypeCell(form, 0, "TOTALMONEY", QStringLiteral("0.004"));
        ASSERT_EQ(e.LineCount(), 1);
        const int amount = form->Lines()->ColumnOf(QStringLiteral("TOTALMONEY"));
        EXPECT_EQ(form->Lines()->data(form->Lines()->index(0, amount)).toString(), QStringLiteral("0.00"));
        form->Run("actSave");
        EXPECT_EQ(dialogs.LastTip().toStdString(), "金额不对，请输入大于零的值！");
        EXPECT_EQ(e.State(), TkvBillState::New);
        EXPECT_EQ(form->GetDetailGrid()->currentIndex().column(), amount);
        EXPECT_EQ(One("SELECT COUNT(*) FROM BILL WHERE ID_ = " + std::to_string(e.BillId())), "0");
        if (QLatin1String(screen) == QLatin1String("一般费用单")) ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-commonfee-zero-amount"));
        CloseScreens();
    }
}

// Without a default payment type the expense bill's screen does not open.
TEST_F(FinanceBills, ExpenseBillNeedsADefaultPaymentType) {
    Execute("UPDATE PAYMENTTYPE SET ISDEFAULT = 0");
    Framework().GetLookupInterface().LoadAllLookups();
    EXPECT_FALSE(OpenBillScreen("一般费用单"));
    EXPECT_EQ(dialogs.LastTip().toStdString(), "请先配置默认支付方式！");
}

// The money lines count and sum under their own columns in their own words: an expense bill's and a
// voucher's "共计0条明细" and "共计 ￥,0.00" (a negative sum "￥-20.00 "), a receipt's "金额￥：0.00", at the
// shop's money decimals;
// each text fits its column, and the goods form's footer line is not shown beside them.
TEST_F(FinanceBills, MoneyLineFootersUnderTheirColumns) {
    struct Typed {
        int row;
        const char* field;
        QString text;
    };
    struct Case {
        const char* screen;
        std::vector<Typed> typing;
        std::map<std::string, QString> empty, footers;
    };
    const QString cash = QString::fromStdString(Name(kCash)), bank = QString::fromStdString(Name(kBank));
    const Case cases[] = {
        {"一般费用单",
         {{0, "ACCOUNT_ID", QString::fromStdString(Name(kLoss))}, {0, "TOTALMONEY", "1234.5"}, {1, "ACCOUNT_ID", QString::fromStdString(Name(kGiftsOut))},
          {1, "TOTALMONEY", "30"}},
         {{"ACCOUNT_ID", "共计0条明细"}, {"TOTALMONEY", "共计 ￥0.00"}},
         {{"ACCOUNT_ID", "共计2条明细"}, {"TOTALMONEY", "共计 ￥1,264.50"}}},
        {"会计凭证",
         {{0, "ACCOUNT_ID", cash}, {0, "TOTALMONEY", "1234.5"}, {1, "ACCOUNT_ID", bank}, {1, "TOTALMONEY2", "-20"}},
         {{"ACCOUNT_ID", "共计0条明细"}, {"TOTALMONEY", "共计 ￥0.00"}, {"TOTALMONEY2", "共计 ￥0.00"}},
         {{"ACCOUNT_ID", "共计2条明细"}, {"TOTALMONEY", "共计 ￥1,234.50"}, {"TOTALMONEY2", "￥-20.00 "}}},
        {"收款单",
         {{0, "ACCOUNT_ID", cash}, {0, "TOTALMONEY", "1234.5"}, {1, "ACCOUNT_ID", bank}, {1, "TOTALMONEY", "30"}},
         {{"ACCOUNT_ID", "共计0条明细"}, {"TOTALMONEY", "金额￥：0.00"}},
         {{"ACCOUNT_ID", "共计2条明细"}, {"TOTALMONEY", "金额￥：1264.50"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        auto* form = OpenBillScreen(c.screen);
        ASSERT_TRUE(form);
        auto* part = dynamic_cast<TkvMoneyLines*>(form->Part());
        ASSERT_TRUE(part && part->LineFooter());
        QCoreApplication::processEvents();
        EXPECT_FALSE(form->Footer()->isVisible());
        EXPECT_TRUE(part->LineFooter()->isVisible());
        const auto check = [&](const std::map<std::string, QString>& footers) {
            for (const auto& [field, text] : footers) {
                const int column = form->Lines()->ColumnOf(QString::fromStdString(field));
                EXPECT_EQ(part->LineFooter()->Text(column), text) << field;
                EXPECT_FALSE(form->GetDetailGrid()->isColumnHidden(column)) << field;
                EXPECT_GE(form->GetDetailGrid()->columnWidth(column), form->GetDetailGrid()->fontMetrics().horizontalAdvance(text) + 6) << field;
            }
            // no other column has a footer
            for (int column = 0; column < form->Lines()->columnCount(); ++column)
                if (!footers.count(form->Lines()->Column(column).Field))
                    EXPECT_EQ(part->LineFooter()->Text(column), QString()) << form->Lines()->Column(column).Field;
        };
        check(c.empty);
        for (const auto& t : c.typing) TypeCell(form, t.row, t.field, t.text);
        ASSERT_EQ(form->Engine().LineCount(), 2) << dialogs.LastTip().toStdString();
        check(c.footers);
        CloseScreens();
    }
}

// One bill of each simple finance type, as its declaration has it: saved with one line of 100 on an
// account its line column offers, posted, and reversed. Posting moves the cash or bank account, the
// partner's receivable or payable and the account the bill type books against as docs/posting.md
// says, in a balanced voucher; the reversal takes every figure back.
TEST_F(FinanceBills, EachSimpleFinanceBillPostsAndReverses) {
    constexpr std::int64_t kPrepaid = 116;  // 1301 待摊费用
    constexpr std::int64_t kDepreciation = 147;  // 55060005
    const auto account = [this](std::int64_t id) { return [this, id] { return Remain(id); }; };
    // the partner's balance of the session's shop: 0 receivable, 1 payable
    const auto partner = [this](std::int64_t id, int column) {
        return [this, id, column] {
            const auto v = One("SELECT " + std::string(column == 0 ? "RECIEVE" : "PAY") + " FROM PARTNERFINACIAL WHERE PARTNER_ID = " +
                               std::to_string(id) + " AND SHOP_ID = " + std::to_string(ClientConfig().ShopId > 0 ? ClientConfig().ShopId : 2));
            return v == "<none>" ? 0.0 : std::stod(v);
        };
    };
    struct Figure {
        const char* what;
        std::function<double()> read;
        double moves;
    };
    struct Case {
        TkvBillDeclaration bill;
        std::int64_t partnerId, accountId, line;
        double paid;
        int moveMode;
        std::vector<Figure> figures;
    };
    const Case cases[] = {
        {CommonFeeBill(), kSupplier, kCash, kLoss, 0, -1, {{"cash", account(kCash), -100}}},
        {OtherIncomeBill(), 0, kCash, kStockGain, 0, -1, {{"cash", account(kCash), 100}}},
        {IncreaseMoneyBill(), 0, kBank, kStockGain, 0, -1, {{"bank", account(kBank), 100}}},
        {DecreaseMoneyBill(), 0, kBank, kLoss, 0, -1, {{"bank", account(kBank), -100}}},
        {ShiftMoneyBill(), 0, kCash, kBank, 0, -1, {{"cash", account(kCash), -100}, {"bank", account(kBank), 100}}},
        {PayIncreaseBill(), kSupplier, 0, kLoss, 0, -1, {{"payable", partner(kSupplier, 1), 100}}},
        {PayDecreaseBill(), kSupplier, 0, kStockGain, 0, -1, {{"payable", partner(kSupplier, 1), -100}}},
        {RecieveIncreaseBill(), kCustomer, 0, kStockGain, 0, -1, {{"receivable", partner(kCustomer, 0), 100}}},
        {RecieveDecreaseBill(), kCustomer, 0, kLoss, 0, -1, {{"receivable", partner(kCustomer, 0), -100}}},
        {EquipmentBuyBill(), kSupplier, kCash, kAssets, 40, -1,
         {{"cash", account(kCash), -40}, {"payable", partner(kSupplier, 1), 60}, {"assets", account(kAssets), 100}}},
        {EquipmentSaleBill(), kCustomer, kBank, kAssets, 30, -1,
         {{"bank", account(kBank), 30}, {"receivable", partner(kCustomer, 0), 70}, {"assets", account(kAssets), -100}}},
        {EquipmentDepreciationBill(), 0, 0, kAssets, 0, -1, {{"assets", account(kAssets), -100}, {"depreciation", account(kDepreciation), 100}}},
        {ShareFeeIncreaseBill(), 0, 0, kCash, 0, -1, {{"cash", account(kCash), -100}, {"prepaid", account(kPrepaid), 100}}},
        {ShareFeeDecreaseBill(), 0, 0, kLoss, 0, -1, {{"prepaid", account(kPrepaid), -100}, {"loss", account(kLoss), 100}}},
        {BorrowMoneyBill(), kCustomer, 0, kCash, 0, 0, {{"cash", account(kCash), -100}, {"lent", partner(kCustomer, 0), 100}}},
        {ReturnMoneyBill(), kCustomer, 0, kCash, 0, 0, {{"cash", account(kCash), 100}, {"lent", partner(kCustomer, 0), -100}}},
    };
    std::set<QString> types;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bill.Caption.toStdString());
        types.insert(c.bill.Code);
        // the line's account is one its column offers
        std::set<std::int64_t> offered;
        for (const auto& item : LeafAccounts(c.bill.Columns.front().Parents)) offered.insert(item.Id);
        EXPECT_TRUE(offered.count(c.line));
        auto e = Engine(c.bill);
        e.NewBill();
        if (c.moveMode >= 0) EXPECT_EQ(e.Header("MOVEMODE").asInt64(), c.moveMode);  // a loan starts lent or repaid to us
        if (c.partnerId) e.SetHeader("PARTNER_ID", c.partnerId);
        if (c.accountId) e.SetHeader("ACCOUNT_ID", c.accountId);
        const int row = e.AddMoneyLine();
        e.SetLine(row, "ACCOUNT_ID", c.line);
        e.SetLine(row, "TOTALMONEY", billmath::Num(100.0));
        if (c.paid) e.SetHeader("CURMONEY", billmath::Num(c.paid));
        e.SaveBill();
        ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
        const std::string b = std::to_string(e.BillId());
        EXPECT_EQ(One("SELECT TOTALMONEY || '/' || LEFTMONEY FROM BILL WHERE ID_ = " + b),
                  QStringLiteral("100.0000/%1").arg(100 - c.paid, 0, 'f', 4).toStdString());
        std::vector<double> before;
        for (const auto& f : c.figures) before.push_back(f.read());
        e.PostBill();
        ASSERT_EQ(e.State(), TkvBillState::Posted);
        EXPECT_EQ(One("SELECT IIF(COUNT(*) > 1 AND SUM(DEBIT) = SUM(CREDIT), 1, 0) FROM CREDENCE WHERE BILL_ID = " + b), "1");
        for (std::size_t i = 0; i < c.figures.size(); ++i)
            EXPECT_NEAR(c.figures[i].read(), before[i] + c.figures[i].moves, 0.005) << c.figures[i].what;
        e.RedWordBill();
        EXPECT_EQ(e.State(), TkvBillState::Reversed);
        for (std::size_t i = 0; i < c.figures.size(); ++i) EXPECT_NEAR(c.figures[i].read(), before[i], 0.005) << c.figures[i].what;
    }
    EXPECT_EQ(types.size(), 16u);
}

// The checks that set the members apart: the header each asks for, their empty-bill texts, the
// strict amounts of the transfer and the fixed-asset bills, the transfer to its own account, and
// the amount paid at once on a fixed-asset purchase or sale.
TEST_F(FinanceBills, SimpleFinanceBillChecks) {
    const auto save = [&](const TkvBillDeclaration& d, const std::function<void(TkvBillActionHandler&)>& fill) {
        auto e = Engine(d);
        e.NewBill();
        fill(e);
        const QString text = RefusalOf([&] { e.SaveBill(); });
        return text.toStdString();
    };
    const auto line = [](TkvBillActionHandler& e, std::int64_t account, const zd::Value& money) {
        const int row = e.AddMoneyLine();
        e.SetLine(row, "ACCOUNT_ID", account);
        e.SetLine(row, "TOTALMONEY", money);
    };
    const zd::Value hundred(billmath::Num(100.0));
    struct Case {
        TkvBillDeclaration bill;
        std::function<void(TkvBillActionHandler&)> fill;
        const char* refusal;
    };
    const Case cases[] = {
        {IncreaseMoneyBill(), [&](auto& e) { line(e, kStockGain, hundred); }, "请选择收款账户！"},
        {ShiftMoneyBill(), [&](auto& e) { line(e, kBank, hundred); }, "请选择转出账户！"},
        {EquipmentSaleBill(), [&](auto& e) { line(e, kAssets, hundred); }, "请选择收款账户！"},
        {PayDecreaseBill(), [&](auto& e) { line(e, kStockGain, hundred); }, "请选择往来单位！"},
        // the payable increase asks for its lines before its partner
        {PayIncreaseBill(), [](auto&) {}, "请先录入账户信息再保存！ "},
        {BorrowMoneyBill(), [&](auto& e) { e.SetHeader("PARTNER_ID", kCustomer); }, "此借款单没有录入金额信息，请先录入金额信息再保存！ "},
        {ReturnMoneyBill(), [&](auto& e) { e.SetHeader("PARTNER_ID", kCustomer); }, "此还款单没有录入金额信息，请先录入金额信息再保存！ "},
        {EquipmentDepreciationBill(), [](auto&) {}, "请先录入单据明细信息再保存！ "},
        {ShareFeeDecreaseBill(), [](auto&) {}, "此一般费用单没有录入费用信息，请先录入费用信息再保存！ "},
        {ShiftMoneyBill(), [&](auto& e) { e.SetHeader("ACCOUNT_ID", kCash); }, "此内部转款单没有录入明细信息，请先录入明细信息再保存！ "},
        // strict amounts: an empty amount and one not above 0 have their own texts
        {EquipmentDepreciationBill(), [&](auto& e) { line(e, kAssets, zd::Value()); }, "请输入金额！"},
        {EquipmentDepreciationBill(), [&](auto& e) { line(e, kAssets, zd::Value(billmath::Num(0.0))); }, "金额输入不正确，请输入大于0的金额！"},
        {ShareFeeIncreaseBill(), [&](auto& e) { line(e, kCash, zd::Value()); }, "金额不对，请输入大于零的值！"},
        // a transfer to the account it leaves, refused before its amount is looked at
        {ShiftMoneyBill(),
         [&](auto& e) {
             e.SetHeader("ACCOUNT_ID", kCash);
             line(e, kCash, zd::Value(billmath::Num(0.0)));
         },
         "转入帐户不能与转出帐户相同！"},
        // paid at once: between 0 and the total, a cent above refused
        {EquipmentBuyBill(),
         [&](auto& e) {
             e.SetHeader("ACCOUNT_ID", kCash);
             line(e, kAssets, hundred);
             e.SetHeader("CURMONEY", billmath::Num(100.01));
         },
         "付款金额必须在“0”与“100.00”之间！"},
        {EquipmentSaleBill(),
         [&](auto& e) {
             e.SetHeader("ACCOUNT_ID", kBank);
             line(e, kAssets, hundred);
             e.SetHeader("CURMONEY", billmath::Num(-1.0));
         },
         "收款金额必须在“0”与“100.00”之间！"},
        {EquipmentBuyBill(),
         [&](auto& e) {
             e.SetHeader("ACCOUNT_ID", kCash);
             line(e, kAssets, hundred);
             e.SetHeader("CURMONEY", billmath::Num(100.0));
         },
         ""},
    };
    for (const auto& c : cases) EXPECT_EQ(save(c.bill, c.fill), c.refusal) << c.bill.Caption.toStdString();
    // nothing paid at once is asked about; no keeps the bill unsaved
    dialogs.answers = {TkvAnswer::No};
    EXPECT_EQ(save(EquipmentSaleBill(),
                   [&](auto& e) {
                       e.SetHeader("ACCOUNT_ID", kBank);
                       line(e, kAssets, hundred);
                   }),
              "");
    EXPECT_EQ(dialogs.questions.last().toStdString(), "收款金额为零，是否继续？");
}

// Every simple finance bill opens on its screen as a clerk opens it, with its header and the line
// grid's account column under its caption; on a small screen only the lending and repaying bills
// narrow their edits.
TEST_F(FinanceBills, EverySimpleFinanceScreenOpens) {
    for (const auto& d : {OtherIncomeBill(), IncreaseMoneyBill(), DecreaseMoneyBill(), ShiftMoneyBill(), PayIncreaseBill(), PayDecreaseBill(),
                          RecieveIncreaseBill(), RecieveDecreaseBill(), EquipmentBuyBill(), EquipmentSaleBill(), EquipmentDepreciationBill(),
                          ShareFeeIncreaseBill(), ShareFeeDecreaseBill(), BorrowMoneyBill(), ReturnMoneyBill()}) {
        SCOPED_TRACE(d.Caption.toStdString());
        auto* form = OpenBillScreen(d.Caption.toUtf8().constData());
        ASSERT_TRUE(form);
        EXPECT_EQ(form->Engine().State(), TkvBillState::New);
        EXPECT_EQ(form->Lines()->headerData(0, Qt::Horizontal).toString(), d.Columns.front().Caption);
        EXPECT_EQ(form->HeaderEditor(QStringLiteral("ACCOUNT_ID")) != nullptr, d.Rules.front() == TkvBillRule::AccountRequired);
        if (d.Caption == QStringLiteral("借款单")) ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-borrowmoney"));
        if (d.Caption == QStringLiteral("固定资产购买")) ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-equipmentbuy"));
        // a small screen: the remark narrows only on those two; the date and names show whole on every one
        form->ApplySmallScreenLayout(1000);
        const auto fixed = [&](const char* field) {
            auto* w = form->HeaderEditor(QString::fromLatin1(field));
            return w && w->minimumWidth() == w->maximumWidth();
        };
        const bool narrows = d.Caption == QStringLiteral("借款单") || d.Caption == QStringLiteral("还款单");
        EXPECT_EQ(fixed("REMARK"), narrows);
        EXPECT_FALSE(fixed("BILLDATE"));
        EXPECT_FALSE(fixed("OPERATOR_ID"));
        if (d.Caption == QStringLiteral("借款单")) {
            QCoreApplication::processEvents();
            Screenshot(form, QStringLiteral("kvBillActions-borrowmoney-small"));
        }
        CloseScreens();
    }
}

// A voucher of four lines typed into the grid: a receivable line without its partner, unbalanced
// sides and a line on the profit account are each refused with their texts, and the voucher is
// saved once mended; posted, the accounts and the partners' balances move, reversed, they are back.
TEST_F(FinanceBills, VoucherOfFourLinesRefusedUntilBalancedThenPostedAndReversed) {
    constexpr std::int64_t kReceivable = 111, kPayable = 121;
    auto* form = OpenBillScreen("会计凭证");
    ASSERT_TRUE(form);
    auto& e = form->Engine();
    auto* hint = form->findChild<QLabel*>(QStringLiteral("lblHint"));
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->text(), QStringLiteral("提示：借方金额或贷方金额不允许同时有值，当选\n      择应收或应付科目时请选择往来单位"));
    auto* operatorEdit = qobject_cast<TdgBaseInfoEdit*>(form->HeaderEditor(QStringLiteral("OPERATOR_ID")));
    ASSERT_TRUE(operatorEdit);
    EXPECT_EQ(form->GetFirstFocusControl(), operatorEdit->Editor());
    const auto partnerName = [this](std::int64_t id) { return QString::fromStdString(One("SELECT NAME_ FROM PARTNER WHERE ID_ = " + std::to_string(id))); };
    const auto account = [this](std::int64_t id) { return QString::fromStdString(Name(id)); };
    const int partnerColumn = form->Lines()->ColumnOf(QStringLiteral("PARTNER_ID"));
    TypeCell(form, 0, "ACCOUNT_ID", account(kCash));
    TypeCell(form, 0, "TOTALMONEY", QStringLiteral("300"));
    // the debit and credit cells show money at the shop's decimals (typing takes four); a text that
    // is no number is refused and the amount kept
    auto* debit = qobject_cast<TkvEditStyleDelegate*>(form->GetDetailGrid()->itemDelegateForColumn(form->Lines()->ColumnOf(QStringLiteral("TOTALMONEY"))));
    ASSERT_TRUE(debit);
    EXPECT_EQ(debit->CellText(form->Lines()->index(0, form->Lines()->ColumnOf(QStringLiteral("TOTALMONEY")))), QStringLiteral("300.00"));
    TypeCell(form, 0, "TOTALMONEY", QStringLiteral("3o0"));
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("输入的数据格式不正确！"));
    EXPECT_EQ(billmath::Num(e.Line(0, "TOTALMONEY")), billmath::Num(300.0));
    EXPECT_TRUE(qobject_cast<TkvEditStyleDelegate*>(form->GetDetailGrid()->itemDelegateForColumn(form->Lines()->ColumnOf(QStringLiteral("TOTALMONEY2")))));
    TypeCell(form, 1, "ACCOUNT_ID", account(kReceivable));
    TypeCell(form, 1, "TOTALMONEY2", QStringLiteral("100"));
    TypeCell(form, 2, "ACCOUNT_ID", account(kStockGain));
    TypeCell(form, 2, "TOTALMONEY2", QStringLiteral("150"));
    TypeCell(form, 3, "ACCOUNT_ID", account(kPayable));
    TypeCell(form, 3, "PARTNER_ID", partnerName(kSupplier));
    TypeCell(form, 3, "TOTALMONEY2", QStringLiteral("40"));
    ASSERT_EQ(e.LineCount(), 4) << dialogs.LastTip().toStdString();
    // a partner only on the receivable and payable lines
    EXPECT_FALSE(form->Lines()->flags(form->Lines()->index(0, partnerColumn)) & Qt::ItemIsEditable);
    EXPECT_TRUE(form->Lines()->flags(form->Lines()->index(1, partnerColumn)) & Qt::ItemIsEditable);
    EXPECT_EQ(e.Line(3, "PARTNER_ID").asInt64(), kSupplier);
    const auto saveRefused = [&](const char* text) {
        form->Run("actSave");
        EXPECT_EQ(e.State(), TkvBillState::New);
        EXPECT_EQ(dialogs.LastTip().toStdString(), text);
    };
    saveRefused("应收和应付账款类科目请输入往来单位名称！");
    EXPECT_EQ(form->GetDetailGrid()->currentIndex().row(), 1);
    EXPECT_EQ(form->GetDetailGrid()->currentIndex().column(), partnerColumn);
    TypeCell(form, 1, "PARTNER_ID", partnerName(kCustomer));
    saveRefused("借方金额总额和贷方金额总额不相等， 请检查！");
    // the profit account may not be booked: the line is left without account
    TypeCell(form, 2, "ACCOUNT_ID", account(152));
    EXPECT_EQ(dialogs.LastTip().toStdString(), "“利润”科目不允许调整，请选择其它科目！");
    EXPECT_EQ(e.Line(2, "ACCOUNT_ID").asInt64(), -1);
    dialogs.answers = {TkvAnswer::No};
    form->Run("actSave");
    EXPECT_EQ(e.State(), TkvBillState::New);
    EXPECT_EQ(dialogs.questions.last().toStdString(), "单据明细中存在没有选择“科目名称”的行，是否删除此行信息？");
    TypeCell(form, 2, "ACCOUNT_ID", account(kStockGain));
    TypeCell(form, 3, "TOTALMONEY2", QStringLiteral("50"));
    QCoreApplication::processEvents();
    Screenshot(form, QStringLiteral("kvBillActions-voucher-1024"));
    form->resize(1366, 768);
    Screenshot(form, QStringLiteral("kvBillActions-voucher-1366"));
    form->Run("actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    const std::int64_t bill = e.BillId();
    EXPECT_EQ(One("SELECT TOTALMONEY FROM BILL WHERE ID_ = " + std::to_string(bill)), "300.0000");
    const auto balances = [&] {
        return One("SELECT (SELECT COALESCE(SUM(RECIEVE), 0) FROM PARTNERFINACIAL WHERE PARTNER_ID = " + std::to_string(kCustomer) +
                   ") || '/' || (SELECT COALESCE(SUM(PAY), 0) FROM PARTNERFINACIAL WHERE PARTNER_ID = " + std::to_string(kSupplier) +
                   ") FROM RDB$DATABASE");
    };
    const std::string before = balances();
    const double cash = Remain(kCash);
    form->Run("actAudit");
    ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    const std::string c = std::to_string(kCustomer), p = std::to_string(kSupplier);
    EXPECT_EQ(Credence(bill), (std::vector<std::string>{"111|" + c + "|0.0000|100.0000", "121|" + p + "|0.0000|50.0000",
                                                        "133|0|0.0000|150.0000", "183|0|300.0000|0.0000"}));
    EXPECT_NEAR(Remain(kCash), cash + 300, 0.005);
    const auto moved = QString::fromStdString(balances()).split('/');
    const auto was = QString::fromStdString(before).split('/');
    EXPECT_NEAR(moved[0].toDouble(), was[0].toDouble() - 100, 0.005);
    EXPECT_NEAR(moved[1].toDouble(), was[1].toDouble() + 50, 0.005);
    form->Run("actRedWord");
    EXPECT_EQ(e.State(), TkvBillState::Reversed);
    EXPECT_EQ(balances(), before);
    EXPECT_NEAR(Remain(kCash), cash, 0.005);
}

// A voucher line's own checks, one line each, and the partner a line keeps only on a partner account.
TEST_F(FinanceBills, VoucherLineChecks) {
    auto e = Engine(VoucherBill());
    const auto money = [](double v) { return zd::Value(billmath::Num(v)); };
    struct Case {
        std::int64_t account, partner;
        double debit, credit;
        const char* refusal;
    };
    const Case cases[] = {
        {0, 0, 10, 0, "请选择科目名称!"},
        {kCash, 0, 0, 0, "请输入借方金额或贷方金额！"},
        {kCash, 0, 50, 50, "借方金额和贷方金额不能同时大于0 ！"},
        {113, 0, 10, 0, "应收和应付账款类科目请输入往来单位名称！"},  // 11420001, a receivable under 1142
        {kCash, 0, 10, 0, "借方金额总额和贷方金额总额不相等， 请检查！"},
    };
    for (const auto& c : cases) {
        e.NewBill();
        const int row = e.AddMoneyLine();
        if (c.account) e.SetLine(row, "ACCOUNT_ID", c.account);
        if (c.partner) e.SetLine(row, "PARTNER_ID", c.partner);
        e.SetLine(row, "TOTALMONEY", money(c.debit));
        e.SetLine(row, "TOTALMONEY2", money(c.credit));
        EXPECT_EQ(RefusalOf([&] { e.SaveBill(); }).toStdString(), c.refusal) << c.account << " " << c.debit << " " << c.credit;
    }
    EXPECT_EQ(RefusalOf([&] { e.NewBill(); e.SaveBill(); }).toStdString(), "此会计凭证没有录入凭证信息，请先录入凭证信息再保存！ ");
    // a line moved from a receivable to a cash account forgets its partner; a negative side is allowed
    e.NewBill();
    int row = e.AddMoneyLine();
    e.SetLine(row, "ACCOUNT_ID", std::int64_t(111));
    e.SetLine(row, "PARTNER_ID", kCustomer);
    EXPECT_TRUE(e.IsPartnerAccount(row));
    e.SetLine(row, "ACCOUNT_ID", kBank);
    EXPECT_TRUE(e.Line(row, "PARTNER_ID").isNull());
    e.SetLine(row, "TOTALMONEY", money(-20));
    row = e.AddMoneyLine();
    e.SetLine(row, "ACCOUNT_ID", kCash);
    e.SetLine(row, "TOTALMONEY2", money(-20));
    e.SaveBill();
    EXPECT_EQ(e.State(), TkvBillState::Saved);
    EXPECT_EQ(One("SELECT TOTALMONEY FROM BILL WHERE ID_ = " + std::to_string(e.BillId())), "-20.0000");
}

// The demo's posted receipts, payments and expense bills open on their screens from wherever a bill
// is opened by id (the ledgers' and the cash tables' drill to a bill), with their lines and, for a
// receipt or payment, its settlement rows.
TEST_F(FinanceBills, DemoReceiptsPaymentsAndExpensesOpenByTheirId) {
    const std::pair<int, const char*> types[] = {{1621, "收款单"}, {1622, "付款单"}, {1623, "一般费用单"}};
    for (const auto& [type, caption] : types) {
        SCOPED_TRACE(caption);
        const auto id = One("SELECT FIRST 1 ID_ FROM BILL WHERE BILLTYPE_ID = " + std::to_string(type) + " AND BILLSTATUS = 1 ORDER BY ID_");
        ASSERT_NE(id, "<none>");
        ASSERT_TRUE(ActionController().OpenBill(std::stoll(id)));
        auto* action = dynamic_cast<TkvBillAction*>(ActionController().OpenAction(QString::fromUtf8(caption)));
        ASSERT_TRUE(action && action->BillForm());
        auto& e = action->BillForm()->Engine();
        EXPECT_EQ(e.BillId(), std::stoll(id));
        EXPECT_EQ(e.State(), TkvBillState::Posted);
        EXPECT_EQ(std::to_string(e.LineCount()), One("SELECT COUNT(*) FROM BILLDETAIL WHERE BILL_ID = " + id));
        EXPECT_EQ(action->BillForm()->Lines()->data(action->BillForm()->Lines()->index(0, 0)).toString().isEmpty(),
                  One("SELECT FIRST 1 COALESCE(ACCOUNT_ID, 0) FROM BILLDETAIL WHERE BILL_ID = " + id + " ORDER BY ID_") == "0");
        if (type != 1623) {
            QCoreApplication::processEvents();
            auto* grid = action->BillForm()->findChild<QTableView*>(QStringLiteral("cvPayBillDetail"));
            ASSERT_TRUE(grid);
            EXPECT_EQ(std::to_string(grid->model()->rowCount()),
                      One("SELECT COUNT(*) FROM BILLASSIGN WHERE ISREDWORD = 0 AND BILLID = " + id));
        }
        CloseScreens();
    }
}

} // namespace
