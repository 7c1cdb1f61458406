// Receipts and payments as a clerk settles them: the partner's open bills in the settlement grid
// below the money lines, settled automatically or by hand and re-settled, saved with the bill and
// counted once it is posted; each checked in BILLASSIGN, the settled bills' open money, the partner's
// balance and the cash account; a reversal undoes the settlement with the bill.
#include "BillFixture.hpp"

#include "SettlementGrid.hpp"
#include "fuBillWithMoney.hpp"
#include "fuQueryAction.hpp"

#include "kv/client/EditStyles.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

using namespace kvbilltest;

namespace {

constexpr std::int64_t kCash = 183;
constexpr std::int64_t kBank = 184;

class Settlements : public BillClient {
protected:
    void SetUp() override {
        BillClient::SetUp();
        if (HasFatalFailure()) return;
        ClientConfig().SetDBValue(QStringLiteral("ShowDetailForAssign"), QStringLiteral("1"));
        // a partner with no bills yet: what is open of him is what the test made
        const auto id = One("SELECT FIRST 1 ID_ FROM PARTNER P WHERE ID_ > 0 AND NOT EXISTS (SELECT 1 FROM BILL WHERE PARTNER_ID = P.ID_) ORDER BY ID_");
        ASSERT_NE(id, "<none>");
        partner = std::stoll(id);
        goods = SaleGoods(1);
        ASSERT_EQ(goods.size(), 1u);
    }
    // A posted bill of one goods line to the partner at that amount; its id.
    std::int64_t Posted(const TkvBillDeclaration& d, double money) {
        TkvBillActionHandler e(d, TkvBillServices::FromFramework(), TkvBillUser::FromFramework(d.ActionId));
        e.NewBill();
        e.SetHeader("PARTNER_ID", partner);
        e.SetHeader("DESTSTOREHOUSE_ID", kStore);
        const int row = e.AddGoods({goods[0].Id});
        e.SetLine(row, "QTY", billmath::Num(1.0));
        e.SetLine(row, "PRICE", billmath::Num(money));
        e.SaveBill();
        e.PostBill();
        EXPECT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
        return e.BillId();
    }
    std::string Left(std::int64_t bill) { return One("SELECT LEFTMONEY FROM BILL WHERE ID_ = " + std::to_string(bill)); }
    double Balance(const char* column) {
        const auto v = One("SELECT COALESCE(SUM(" + std::string(column) + "), 0) FROM PARTNERFINACIAL WHERE PARTNER_ID = " + std::to_string(partner));
        return std::stod(v);
    }
    double Remain(std::int64_t account) { return std::stod(One("SELECT TOTALREMAIN FROM ACCOUNT WHERE ID_ = " + std::to_string(account))); }
    std::vector<std::string> Assigned(std::int64_t bill) {
        return Sql("SELECT REFBILLID, MONEY, AUDITED FROM BILLASSIGN WHERE BILLID = " + std::to_string(bill) + " ORDER BY REFBILLDATE, REFBILLID");
    }
    // Opens the screen, names the partner and types one money line.
    TfmBillWithGoodsActionForm* Enter(const char* caption, std::int64_t account, const QString& money) {
        auto* form = OpenBillScreen(caption);
        if (!form) return nullptr;
        auto& e = form->Engine();
        e.SetHeader("PARTNER_ID", partner);
        const int row = e.AddMoneyLine();
        e.SetLine(row, "ACCOUNT_ID", account);
        e.SetLine(row, "TOTALMONEY", billmath::Num(money.toDouble()));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return form;
    }
    // The same, saved: the screen and its settlement part (none, the failure recorded, when it did
    // not save).
    struct Screen {
        TfmBillWithGoodsActionForm* Form = nullptr;
        TkvSettlementGrid* Part = nullptr;
    };
    Screen Saved(const char* caption, std::int64_t account, const QString& money) {
        auto* form = Enter(caption, account, money);
        auto* part = form ? dynamic_cast<TkvSettlementGrid*>(form->Part()) : nullptr;
        EXPECT_TRUE(part) << caption;
        if (!part) return {};
        form->Run("actSave");
        EXPECT_EQ(form->Engine().State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
        return form->Engine().State() == TkvBillState::Saved ? Screen{form, part} : Screen{};
    }
    // Types an amount into a settlement row's "本次…金额" and presses Enter.
    void TypeMoney(TkvSettlementGrid* part, int row, const QString& text) {
        auto* grid = part->Grid();
        const QModelIndex index = part->Model()->index(row, part->Model()->ColumnOf("MONEY"));
        grid->setFocus();
        grid->setCurrentIndex(index);
        grid->edit(index);
        QCoreApplication::processEvents();
        auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(index));
        ASSERT_TRUE(editor);
        editor->selectAll();
        if (text.isEmpty()) QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    std::int64_t partner = 0;
    std::vector<DemoGoods> goods;
};

// A receipt of 250 from a customer with three open sales of 100, 120 and 80: choosing him lists the
// sales oldest first, "自动结算" gives them 100, 120 and the last 30, nothing is left to settle;
// saved and posted, the rows count and the sales keep 0, 0 and 50 open, his receivable and the cash
// move by 250. Reversed, the rows are gone and every figure is back.
TEST_F(Settlements, ReceiptSettlesThreeSalesAutomaticallyAndIsReversed) {
    const std::int64_t sales[] = {Posted(SaleBill(), 100), Posted(SaleBill(), 120), Posted(SaleBill(), 80)};
    auto* form = Enter("收款单", kCash, QStringLiteral("250"));
    ASSERT_TRUE(form);
    auto* part = dynamic_cast<TkvSettlementGrid*>(form->Part());
    ASSERT_TRUE(part);
    ASSERT_EQ(part->Model()->rowCount(), 3);
    auto* left = form->findChild<QLabel*>(QStringLiteral("lblLeftMoney"));
    ASSERT_TRUE(left);
    EXPECT_EQ(left->text(), QStringLiteral("250.00"));
    // not stored yet: nothing can be settled
    form->Run("actAutoAssign");
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("单据尚未保存，请先保存单据!"));
    form->Run("actSave");
    auto& e = form->Engine();
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    const std::int64_t bill = e.BillId();
    EXPECT_EQ(One("SELECT TOTALMONEY FROM BILL WHERE ID_ = " + std::to_string(bill)), "250.0000");
    EXPECT_EQ(Assigned(bill).size(), 3u);
    form->Run("actAutoAssign");
    QCoreApplication::processEvents();
    EXPECT_EQ(left->text(), QStringLiteral("0.00"));
    const int money = part->Model()->ColumnOf("MONEY");
    EXPECT_EQ(part->Model()->data(part->Model()->index(2, money)).toString(), QStringLiteral("30.00"));
    // under the grid: the number of bills under their codes, the sums under the amounts
    auto* model = part->Model();
    const auto footer = [&](const char* f) { return part->Footer()->Text(model->ColumnOf(f)); };
    EXPECT_EQ(footer("REFBILLCODE"), QStringLiteral("共计：3 张单据"));
    EXPECT_EQ(footer("REFBILLMONEY"), QStringLiteral("合计：￥300.00"));
    EXPECT_EQ(footer("MONEY"), QStringLiteral("合计：￥250.00"));
    EXPECT_TRUE(part->Grid()->isColumnHidden(model->ColumnOf("OLDMONEY")));
    // at 1024 wide a bill's whole number shows, and so do the sums
    for (const char* f : {"REFBILLCODE", "REFBILLMONEY", "MONEY"}) {
        const int c = model->ColumnOf(f);
        const QString widest = std::max(model->data(model->index(0, c)).toString(), footer(f), [&](const QString& a, const QString& b) {
            return part->Grid()->fontMetrics().horizontalAdvance(a) < part->Grid()->fontMetrics().horizontalAdvance(b);
        });
        EXPECT_LT(part->Grid()->fontMetrics().horizontalAdvance(widest) + 12, part->Grid()->columnWidth(c)) << f;
    }
    // the lines' "单据总金额" and "已付金额" are read only and empty: a line carries no settled bill;
    // sorting by them leaves the lines as they are
    for (const char* f : {"REFBILLMONEY", "OLDMONEY"}) {
        auto* lines = form->Lines();
        const int c = lines->ColumnOf(QString::fromLatin1(f));
        ASSERT_GE(c, 0) << f;
        EXPECT_FALSE(lines->flags(lines->index(0, c)) & Qt::ItemIsEditable) << f;
        EXPECT_EQ(lines->data(lines->index(0, c)).toString(), QString()) << f;
        lines->sort(c);
        EXPECT_EQ(lines->data(lines->index(0, lines->ColumnOf(QStringLiteral("TOTALMONEY")))).toString(), QStringLiteral("250.00"));
    }
    EXPECT_EQ(form->Lines()->headerData(form->Lines()->ColumnOf(QStringLiteral("REFBILLMONEY")), Qt::Horizontal).toString(), QStringLiteral("单据总金额"));
    EXPECT_EQ(form->Lines()->headerData(form->Lines()->ColumnOf(QStringLiteral("OLDMONEY")), Qt::Horizontal).toString(), QStringLiteral("已付金额"));
    Screenshot(form, QStringLiteral("kvBillActions-receipt-1024"));
    form->resize(1366, 768);
    Screenshot(form, QStringLiteral("kvBillActions-receipt-1366"));
    const double receivable = Balance("RECIEVE"), cash = Remain(kCash);
    form->Run("actAudit");
    ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    const std::string s0 = std::to_string(sales[0]), s1 = std::to_string(sales[1]), s2 = std::to_string(sales[2]);
    EXPECT_EQ(Assigned(bill), (std::vector<std::string>{s0 + "|100.0000|1", s1 + "|120.0000|1", s2 + "|30.0000|1"}));
    EXPECT_EQ(Left(sales[0]) + "/" + Left(sales[1]) + "/" + Left(sales[2]), "0.0000/0.0000/50.0000");
    EXPECT_NEAR(Balance("RECIEVE"), receivable - 250, 0.005);
    EXPECT_NEAR(Remain(kCash), cash + 250, 0.005);
    // reversed: the settlement goes with it
    form->Run("actRedWord");
    EXPECT_EQ(e.State(), TkvBillState::Reversed) << dialogs.LastTip().toStdString();
    EXPECT_TRUE(dialogs.questions.contains(QStringLiteral("红冲单据将会删除所有结算明细，是否继续？")));
    EXPECT_TRUE(Assigned(bill).empty());
    EXPECT_EQ(Left(sales[0]) + "/" + Left(sales[1]) + "/" + Left(sales[2]), "100.0000/120.0000/80.0000");
    EXPECT_NEAR(Balance("RECIEVE"), receivable, 0.005);
    EXPECT_NEAR(Remain(kCash), cash, 0.005);
}

// One sale settled by hand in part: an amount beyond the sale is refused with its bounds and the old
// amount kept; 20 of 120 saved with "保存结算结果"; another receipt posted meanwhile settles the same
// sale, so saving the first again is refused by the database and "重新结算" brings its rows to the
// sale's present figures; then it saves and posts, and the sale keeps what neither settled.
TEST_F(Settlements, ReceiptSettledByHandInPartAndResettled) {
    const std::int64_t sale = Posted(SaleBill(), 120);
    const auto [form, part] = Saved("收款单", kBank, QStringLiteral("60"));
    ASSERT_TRUE(part);
    auto& e = form->Engine();
    ASSERT_EQ(part->Model()->rowCount(), 1);
    ASSERT_TRUE(part->Model()->flags(part->Model()->index(0, part->Model()->ColumnOf("MONEY"))) & Qt::ItemIsEditable);
    TypeMoney(part, 0, QStringLiteral("130"));
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("输入错误，录入金额必须在“0.000000”与 “120.000000”之间"));
    EXPECT_EQ(part->Settlement().Assigned(), billmath::Num(0.0));
    // the sale's figures and the amount given show at the shop's money decimals; a text that is no
    // number is refused and the amount kept, an emptied cell is 0
    const auto shown = [&](const char* f) {
        const int c = part->Model()->ColumnOf(f);
        auto* style = qobject_cast<TkvEditStyleDelegate*>(part->Grid()->itemDelegateForColumn(c));
        return style ? style->CellText(part->Model()->index(0, c)) : QStringLiteral("<no style>");
    };
    TypeMoney(part, 0, QStringLiteral("20"));
    EXPECT_EQ(part->Settlement().Assigned(), billmath::Num(20.0));
    EXPECT_EQ(shown("MONEY"), QStringLiteral("20.00"));
    EXPECT_EQ(shown("REFBILLMONEY"), QStringLiteral("120.00"));
    EXPECT_EQ(shown("CURLEFTMONEY"), QStringLiteral("120.00"));
    TypeMoney(part, 0, QStringLiteral("2o"));
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("输入的数据格式不正确！"));
    EXPECT_EQ(part->Settlement().Assigned(), billmath::Num(20.0));
    const auto tips = dialogs.tips.size();
    TypeMoney(part, 0, QString());
    EXPECT_EQ(dialogs.tips.size(), tips);
    EXPECT_EQ(shown("MONEY"), QStringLiteral("0.00"));
    TypeMoney(part, 0, QStringLiteral("20"));
    EXPECT_EQ(part->Settlement().Assigned(), billmath::Num(20.0));
    form->Run("actAssignSave");
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("保存结算数据成功!"));
    EXPECT_EQ(Assigned(e.BillId()), (std::vector<std::string>{std::to_string(sale) + "|20.0000|0"}));
    EXPECT_EQ(Left(sale), "120.0000");  // a draft's settlement does not count yet

    // another receipt settles 50 of the same sale and is posted
    {
        TkvBillActionHandler other(ReceiveBill(), TkvBillServices::FromFramework(), TkvBillUser::FromFramework(ReceiveBill().ActionId));
        TkvBillSettlement rows(ServiceProxy().GetFinanceService(), ServiceProxy().GetSystemService(), QStringLiteral("1131"));
        other.NewBill();
        other.SetHeader("PARTNER_ID", partner);
        const int row = other.AddMoneyLine();
        other.SetLine(row, "ACCOUNT_ID", kCash);
        other.SetLine(row, "TOTALMONEY", billmath::Num(50.0));
        other.SaveBill();
        rows.Load(other.BillId());
        ASSERT_EQ(rows.AddOpenBills(other.BillId(), partner, ClientConfig().ShopId, kClerk), 1);
        rows.AutoAssign(billmath::Num(50.0), false);
        rows.Save(false, billmath::Num(0.0), QStringLiteral("收款单"));
        other.PostBill();
        EXPECT_EQ(Left(sale), "70.0000");
    }
    // the first receipt's row was made from the sale as it was: the database refuses it now
    TypeMoney(part, 0, QStringLiteral("25"));
    form->Run("actAudit");
    EXPECT_EQ(e.State(), TkvBillState::Saved);
    EXPECT_TRUE(dialogs.tips.join('\n').contains(QStringLiteral("保存结算数据失败，剩余金额与原单剩余金额不符！")));
    EXPECT_EQ(Assigned(e.BillId()), (std::vector<std::string>{std::to_string(sale) + "|20.0000|0"}));
    form->Run("actAssignBill");
    EXPECT_TRUE(dialogs.questions.contains(QStringLiteral("重新结算可能会覆盖您录入的金额，是否继续？")));
    ASSERT_EQ(part->Model()->rowCount(), 1);
    auto& rows = part->Settlement().Rows();
    rows.first();
    EXPECT_EQ(billmath::Num(rows.value("OLDMONEY")), billmath::Num(50.0));
    EXPECT_EQ(billmath::Num(rows.value("MONEY")), billmath::Num(20.0));
    form->Run("actAudit");
    ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    EXPECT_EQ(Assigned(e.BillId()), (std::vector<std::string>{std::to_string(sale) + "|20.0000|1"}));
    EXPECT_EQ(Left(sale), "50.0000");
}

// A sale the receipt lists is reversed meanwhile: "重新结算" marks its row a red-word row, which the
// grid hides until "显示红冲单据" is ticked and then shows red and not to be given money;
// "自动结算" refuses while it shows and passes over it while hidden. "查看单据" opens the settled bill.
TEST_F(Settlements, AReversedSaleIsHiddenPassedOverOrBlocksAutomaticSettlement) {
    const std::int64_t reversed = Posted(SaleBill(), 100);
    const std::int64_t open = Posted(SaleBill(), 50);
    auto* form = Enter("收款单", kCash, QStringLiteral("80"));
    ASSERT_TRUE(form);
    auto* part = dynamic_cast<TkvSettlementGrid*>(form->Part());
    ASSERT_TRUE(part);
    auto& e = form->Engine();
    form->Run("actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    ASSERT_EQ(part->Model()->rowCount(), 2);
    {
        TkvBillActionHandler sale(SaleBill(), TkvBillServices::FromFramework(), TkvBillUser::FromFramework(SaleBill().ActionId));
        sale.OpenBill(reversed);
        sale.RedWordBill();
        ASSERT_EQ(sale.State(), TkvBillState::Reversed) << dialogs.LastTip().toStdString();
    }
    form->Run("actAssignBill");
    auto* model = part->Model();
    const auto listed = [&] {
        std::vector<std::int64_t> ids;
        for (int r = 0; r < model->rowCount(); ++r) {
            auto& rows = part->Settlement().Rows();
            rows.moveTo(static_cast<std::size_t>(model->RowOf(r)));
            ids.push_back(rows.value("REFBILLID").asInt64());
        }
        return ids;
    };
    EXPECT_EQ(listed(), (std::vector<std::int64_t>{open}));
    auto* shown = form->findChild<QCheckBox*>(QStringLiteral("ckDisplayRedWordBill"));
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->isChecked());
    shown->setChecked(true);
    const auto both = listed();  // the two sales are of one date: in either order
    ASSERT_EQ(std::set<std::int64_t>(both.begin(), both.end()), (std::set<std::int64_t>{reversed, open}));
    const int red = both[0] == reversed ? 0 : 1, money = model->ColumnOf("MONEY");
    EXPECT_EQ(model->data(model->index(red, 0), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_FALSE(model->data(model->index(1 - red, 0), Qt::ForegroundRole).isValid());
    EXPECT_FALSE(model->flags(model->index(red, money)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model->flags(model->index(1 - red, money)) & Qt::ItemIsEditable);
    form->Run("actAutoAssign");
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("系统不允许对红冲单据自动结算，请反选“显示红冲单据”再自动结算"));
    EXPECT_EQ(part->Settlement().Assigned(), billmath::Num(0.0));
    shown->setChecked(false);
    form->Run("actAutoAssign");
    EXPECT_EQ(part->Settlement().Assigned(), billmath::Num(50.0));
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("lblLeftMoney"))->text(), QStringLiteral("30.00"));
    form->Run("actAssignSave");
    EXPECT_EQ(Sql("SELECT REFBILLID, MONEY, ISREDWORD FROM BILLASSIGN WHERE BILLID = " + std::to_string(e.BillId()) + " ORDER BY REFBILLID"),
              (std::vector<std::string>{std::to_string(reversed) + "|0.0000|1", std::to_string(open) + "|50.0000|0"}));

    // the settled bill opens from the command
    std::vector<std::int64_t> opened;
    ActionController().SetBillOpener([&opened](std::int64_t id, int) {
        opened.push_back(id);
        return true;
    });
    part->Grid()->setCurrentIndex(model->index(0, model->ColumnOf("REFBILLCODE")));
    form->Run("actShowBill");
    ActionController().SetBillOpener(nullptr);
    EXPECT_EQ(opened, (std::vector<std::int64_t>{open}));
}

// Settling by hand, the clerk sees what is left: an amount typed into a row moves "可结算金额" and
// the sum under "本次收款金额" at once; "保存结算结果" works out each row's "剩余金额" and its sum
// follows; an allowance typed and a line's amount changed move what is left to settle too.
TEST_F(Settlements, WhatIsLeftFollowsTheAmountsTypedAndTheSavedSettlement) {
    Posted(SaleBill(), 100);
    Posted(SaleBill(), 120);
    const auto [form, part] = Saved("收款单", kCash, QStringLiteral("150"));
    ASSERT_TRUE(part);
    auto& e = form->Engine();
    auto* model = part->Model();
    ASSERT_EQ(model->rowCount(), 2);
    auto* left = form->findChild<QLabel*>(QStringLiteral("lblLeftMoney"));
    ASSERT_TRUE(left);
    const auto footer = [&](const char* f) { return part->Footer()->Text(model->ColumnOf(f)); };
    EXPECT_EQ(left->text(), QStringLiteral("150.00"));
    EXPECT_EQ(footer("MONEY"), QStringLiteral("合计：￥0.00"));
    EXPECT_EQ(footer("CURLEFTMONEY"), QStringLiteral("合计：￥220.00"));
    TypeMoney(part, 0, QStringLiteral("100"));
    EXPECT_EQ(part->Settlement().Assigned(), billmath::Num(100.0)) << dialogs.LastTip().toStdString();
    EXPECT_EQ(left->text(), QStringLiteral("50.00"));
    EXPECT_EQ(footer("MONEY"), QStringLiteral("合计：￥100.00"));
    TypeMoney(part, 1, QStringLiteral("30.5"));
    EXPECT_EQ(left->text(), QStringLiteral("19.50"));
    EXPECT_EQ(footer("MONEY"), QStringLiteral("合计：￥130.50"));
    ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-receipt-by-hand"));
    form->Run("actAssignSave");
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("保存结算数据成功!"));
    EXPECT_EQ(footer("CURLEFTMONEY"), QStringLiteral("合计：￥89.50"));  // 0 and 89.50 left
    EXPECT_EQ(Sql("SELECT MONEY, CURLEFTMONEY FROM BILLASSIGN WHERE BILLID = " + std::to_string(e.BillId()) + " ORDER BY REFBILLID"),
              (std::vector<std::string>{"100.0000|0.0000", "30.5000|89.5000"}));
    EXPECT_EQ(left->text(), QStringLiteral("19.50"));
    // the allowance settles on top of the money, the money line typed down leaves less to settle
    auto* allowance = qobject_cast<QLineEdit*>(form->HeaderEditor(QStringLiteral("GIVEUPMONEY")));
    ASSERT_TRUE(allowance);
    allowance->setFocus();
    allowance->selectAll();
    QTest::keyClicks(allowance, QStringLiteral("10"));
    QTest::keyClick(allowance, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return left->text() == QStringLiteral("29.50"); })) << left->text().toStdString();
    auto* grid = form->GetDetailGrid();
    const QModelIndex money = form->Lines()->index(0, form->Lines()->ColumnOf(QStringLiteral("TOTALMONEY")));
    grid->setFocus();
    grid->setCurrentIndex(money);
    grid->edit(money);
    auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(money));
    ASSERT_TRUE(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("140"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return left->text() == QStringLiteral("19.50"); })) << left->text().toStdString();
}

// Reversing a settled receipt asks both questions before anything changes: a "否" to either leaves
// the receipt posted, its settlement rows stored and the sales settled; two "是" reverse it and
// take the settlement away with it.
TEST_F(Settlements, AReversalDeclinedAtEitherQuestionChangesNothing) {
    const std::int64_t sale = Posted(SaleBill(), 100);
    auto* form = Saved("收款单", kCash, QStringLiteral("60")).Form;
    ASSERT_TRUE(form);
    auto& e = form->Engine();
    form->Run("actAutoAssign");
    form->Run("actAudit");
    ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    const std::string b = std::to_string(e.BillId());
    const std::vector<std::string> settled{std::to_string(sale) + "|60.0000|1"};
    ASSERT_EQ(Assigned(e.BillId()), settled);
    ASSERT_EQ(Left(sale), "40.0000");
    const QString settlement = QStringLiteral("红冲单据将会删除所有结算明细，是否继续？"), reversal = QStringLiteral("确定要红字反冲此单据吗？");
    struct Case {
        std::deque<TkvAnswer> answers;
        QStringList asked;
    } declined[] = {
        {{TkvAnswer::No}, {settlement}},
        {{TkvAnswer::Yes, TkvAnswer::No}, {settlement, reversal}},
    };
    for (const auto& c : declined) {
        SCOPED_TRACE(c.asked.join('/').toStdString());
        dialogs.questions.clear();
        dialogs.answers = c.answers;
        form->UpdateActions();
        form->Run("actRedWord");
        QCoreApplication::processEvents();
        EXPECT_EQ(dialogs.questions, c.asked);
        EXPECT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + b), "1");
        EXPECT_EQ(Assigned(e.BillId()), settled);
        EXPECT_EQ(Left(sale), "40.0000");
        EXPECT_EQ(e.State(), TkvBillState::Posted);
        EXPECT_EQ(dynamic_cast<TkvSettlementGrid*>(form->Part())->Model()->rowCount(), 1);
    }
    dialogs.questions.clear();
    dialogs.answers = {TkvAnswer::Yes, TkvAnswer::Yes};
    form->UpdateActions();
    form->Run("actRedWord");
    EXPECT_EQ(dialogs.questions, (QStringList{settlement, reversal}));
    EXPECT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + b), "2");
    EXPECT_TRUE(Assigned(e.BillId()).empty());
    EXPECT_EQ(Left(sale), "100.0000");
}

// A payment of 70 to a supplier with a purchase of 100 and a purchase return of 30 open: the return
// is taken first (what is owed back enlarges what can be paid), then the purchase gets the whole
// 100; posted, the payable falls by 70 and both bills are settled. Reversed, the rows are gone and
// both bills, the payable and the bank are as they were.
TEST_F(Settlements, PaymentToASupplierTakesTheReturnFirst) {
    SetOption(kClerk, "查看成本", "1");  // a purchase's money is listed only to who may see it
    const std::int64_t purchase = Posted(PurchaseBill(), 100);
    const std::int64_t returned = Posted(PurchaseReturnBill(), 30);
    auto* form = Enter("付款单", kBank, QStringLiteral("70"));
    ASSERT_TRUE(form);
    auto* part = dynamic_cast<TkvSettlementGrid*>(form->Part());
    ASSERT_TRUE(part);
    EXPECT_EQ(part->Model()->headerData(part->Model()->ColumnOf("MONEY"), Qt::Horizontal).toString(), QStringLiteral("本次付款金额"));
    auto& e = form->Engine();
    form->Run("actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    ASSERT_EQ(part->Model()->rowCount(), 2);
    const std::string before = Left(purchase) + "/" + Left(returned);
    form->Run("actAutoAssign");
    ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-payment"));
    const double payable = Balance("PAY"), bank = Remain(kBank);
    form->Run("actAudit");
    ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    EXPECT_EQ(Assigned(e.BillId()),
              (std::vector<std::string>{std::to_string(purchase) + "|100.0000|1", std::to_string(returned) + "|-30.0000|1"}));
    EXPECT_EQ(Left(purchase) + "/" + Left(returned), "0.0000/0.0000");
    EXPECT_NEAR(Balance("PAY"), payable - 70, 0.005);
    EXPECT_NEAR(Remain(kBank), bank - 70, 0.005);
    form->Run("actRedWord");
    EXPECT_EQ(e.State(), TkvBillState::Reversed) << dialogs.LastTip().toStdString();
    EXPECT_TRUE(Assigned(e.BillId()).empty());
    EXPECT_EQ(part->Model()->rowCount(), 0);
    EXPECT_EQ(Left(purchase) + "/" + Left(returned), before);
    EXPECT_EQ(before, "100.0000/-30.0000");
    EXPECT_NEAR(Balance("PAY"), payable, 0.005);
    EXPECT_NEAR(Remain(kBank), bank, 0.005);
}

// A clerk without "查看成本" pays his supplier: the settlement grid shows what is open of each
// purchase ("剩余金额", and its sum), never the purchase's money ("应付总金额" and its sum "***"); an
// amount he types is bounded by what is open, "自动结算" spreads the payment over it, and posted the
// rows count. A second payment finds what the first left open; its rows hold the purchases' money
// and what was paid before as the bills give them (plain SQL), though the clerk never sent them.
TEST_F(Settlements, AClerkWithoutTheCostRightSettlesWhatIsOpenOfHisPurchases) {
    SetOption(kClerk, "查看成本", "0");
    const std::int64_t purchases[] = {Posted(PurchaseBill(), 100), Posted(PurchaseBill(), 80)};
    const std::string p0 = std::to_string(purchases[0]), p1 = std::to_string(purchases[1]);
    const auto rows = [&](std::int64_t bill) {
        return Sql("SELECT REFBILLID, REFBILLMONEY, REFBILLTOTALMONEY, OLDMONEY, REFBILLLEFTMONEY, MONEY, CURLEFTMONEY, AUDITED FROM "
                   "BILLASSIGN WHERE BILLID = " + std::to_string(bill) + " ORDER BY REFBILLDATE, REFBILLID");
    };
    struct Payment {
        const char* money;
        const char* open[2];  // each purchase's 剩余金额 as listed
        const char* openSum;
        const char* settled[2];  // "自动结算"
        std::vector<std::string> stored;
        const char* left;  // what stays open of both, posted
    } payments[] = {
        {"50", {"100.00", "80.00"}, "合计：￥180.00", {"50.00", "0.00"},
         {p0 + "|100.0000|100.0000|0.0000|100.0000|50.0000|50.0000|1", p1 + "|80.0000|80.0000|0.0000|80.0000|0.0000|80.0000|1"},
         "50.0000/80.0000"},
        {"60", {"50.00", "80.00"}, "合计：￥130.00", {"50.00", "10.00"},
         {p0 + "|100.0000|100.0000|50.0000|50.0000|50.0000|0.0000|1", p1 + "|80.0000|80.0000|0.0000|80.0000|10.0000|70.0000|1"},
         "0.0000/70.0000"},
    };
    for (const auto& pay : payments) {
        SCOPED_TRACE(pay.money);
        const auto [form, part] = Saved("付款单", kBank, QString::fromLatin1(pay.money));
        ASSERT_TRUE(part);
        auto* model = part->Model();
        ASSERT_EQ(model->rowCount(), 2);
        const auto shown = [&](int row, const char* f) {
            const int c = model->ColumnOf(f);
            auto* style = qobject_cast<TkvEditStyleDelegate*>(part->Grid()->itemDelegateForColumn(c));
            return style ? style->CellText(model->index(row, c)) : QStringLiteral("<no style>");
        };
        const auto footer = [&](const char* f) { return part->Footer()->Text(model->ColumnOf(f)); };
        for (int r = 0; r < 2; ++r) {
            EXPECT_EQ(shown(r, "REFBILLMONEY"), QStringLiteral("***")) << r;
            EXPECT_EQ(shown(r, "CURLEFTMONEY"), QString::fromLatin1(pay.open[r])) << r;
        }
        EXPECT_EQ(footer("REFBILLMONEY"), QStringLiteral("合计：***"));
        EXPECT_EQ(footer("CURLEFTMONEY"), QString::fromUtf8(pay.openSum));
        EXPECT_EQ(footer("MONEY"), QStringLiteral("合计：￥0.00"));
        // typed: bounded by what is open of the purchase
        TypeMoney(part, 0, QStringLiteral("120"));
        EXPECT_EQ(dialogs.LastTip(), QStringLiteral("输入错误，录入金额必须在“0.000000”与 “%1.000000”之间").arg(QString::fromLatin1(pay.open[0]).chopped(3)));
        TypeMoney(part, 0, QStringLiteral("20"));
        EXPECT_EQ(part->Settlement().Assigned(), billmath::Num(20.0));
        form->Run("actAutoAssign");
        EXPECT_TRUE(dialogs.questions.contains(QStringLiteral("自动结算可能会覆盖您录入的金额，是否继续？")));
        for (int r = 0; r < 2; ++r) EXPECT_EQ(shown(r, "MONEY"), QString::fromLatin1(pay.settled[r])) << r;
        EXPECT_EQ(footer("MONEY"), QStringLiteral("合计：￥%1.00").arg(QString::fromLatin1(pay.money)));
        if (&pay == &payments[0]) ShotsAtTwoSizes(form, QStringLiteral("kvBillActions-payment-without-cost"));
        form->Run("actAudit");
        ASSERT_EQ(form->Engine().State(), TkvBillState::Posted) << dialogs.tips.join('\n').toStdString();
        EXPECT_EQ(rows(form->Engine().BillId()), pay.stored);
        EXPECT_EQ(Left(purchases[0]) + "/" + Left(purchases[1]), pay.left);
        ASSERT_TRUE(ActionController().CloseAction(QStringLiteral("付款单"), false));
    }
}

// Money and prices read at the shop's decimals ("价格格式", "金额格式" of 系统配置) wherever they show:
// the sum under a receipt's lines, the amount a receipt gives a sale in its settlement row, and the
// price of that sale's line in "销售明细查询(按商品)" and "销售明细列表". A sale of 3 at 209.52 (628.56),
// a receipt of 2100: at the demo shop's two places, and at a shop keeping prices at three places and
// money at one.
TEST_F(Settlements, MoneyAndPricesShowAtTheShopsDecimals) {
    UseModule("kvQueries");
    SetPermit(kClerk, 0x4D3A1A2101054B2C, 0xFF);  // 销售明细查询(按商品)
    SetPermit(kClerk, 0x392F6C3200D3D028, 0xFF);  // 销售明细列表
    LoginAs("10101", "123456");
    Framework().GetLookupInterface().LoadAllLookups();
    ClientConfig().SetDBValue(QStringLiteral("ShowDetailForAssign"), QStringLiteral("1"));
    TkvBillActionHandler sale(SaleBill(), TkvBillServices::FromFramework(), TkvBillUser::FromFramework(SaleBill().ActionId));
    sale.NewBill();
    sale.SetHeader("PARTNER_ID", partner);
    sale.SetHeader("DESTSTOREHOUSE_ID", kStore);
    sale.AddGoods({goods[0].Id});
    sale.SetLine(0, "QTY", billmath::Num(3.0));
    sale.SetLine(0, "PRICE", billmath::Num(209.52));
    sale.SaveBill();
    sale.PostBill();
    ASSERT_EQ(sale.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    ASSERT_EQ(One("SELECT TOTALMONEY FROM BILL WHERE ID_ = " + std::to_string(sale.BillId())), "628.5600");
    const QString code = sale.Code();
    const QDate day = QDate::fromString(QString::fromStdString(One("SELECT CAST(BILLDATE AS DATE) FROM BILL WHERE ID_ = " +
                                                                   std::to_string(sale.BillId()))), Qt::ISODate);

    const auto [form, part] = Saved("收款单", kCash, QStringLiteral("2100"));
    ASSERT_TRUE(part);
    ASSERT_EQ(part->Model()->rowCount(), 1);
    TypeMoney(part, 0, QStringLiteral("628.56"));
    ASSERT_EQ(part->Settlement().Assigned(), billmath::Num(628.56));
    auto* money = dynamic_cast<TkvMoneyLines*>(form->Part());
    // the text a grid's cell shows, through its column's style
    const auto cellText = [](QTableView* grid, const QModelIndex& index) {
        if (auto* style = qobject_cast<TkvEditStyleDelegate*>(grid->itemDelegateForColumn(index.column()))) return style->CellText(index);
        return index.data().toString();
    };
    // the sale's price in each sale detail screen
    std::map<QString, kv::queries::TfmQueryAction*> details;
    for (const char* caption : {"销售明细查询(按商品)", "销售明细列表"}) {
        ASSERT_TRUE(ActionController().ExecuteAction(QString::fromUtf8(caption))) << dialogs.LastTip().toStdString();
        auto* action = ActionController().OpenAction(QString::fromUtf8(caption));
        auto* q = action ? qobject_cast<kv::queries::TfmQueryAction*>(action->Form()) : nullptr;
        ASSERT_TRUE(q) << caption;
        q->resize(1024, 700);
        q->show();
        q->edBeginDate->setDate(day);
        q->edEndDate->setDate(day);
        if (auto* g = q->LookupEdit(QStringLiteral("edGoods"))) g->SetValue(goods[0].Id);
        ASSERT_TRUE(q->RunQuery()) << caption << " " << dialogs.LastTip().toStdString();
        details[QString::fromUtf8(caption)] = q;
    }
    const auto price = [&](kv::queries::TfmQueryAction* q) {
        if (!q->LocateRow(QStringLiteral("BILLCODE"), code)) return QStringLiteral("<no row of the sale>");
        return cellText(q->gdQuery, q->gdQuery->currentIndex().siblingAtColumn(q->ColumnOf(QStringLiteral("PRICE"))));
    };
    struct Shop {
        const char* price;
        const char* money;
        QString receiptSum, settled, salePrice;
    } shops[] = {
        {"0.00", "0.00", QStringLiteral("金额￥：2100.00"), QStringLiteral("628.56"), QStringLiteral("209.52")},
        {"0.000", "0.0", QStringLiteral("金额￥：2100.0"), QStringLiteral("628.6"), QStringLiteral("209.520")},
    };
    for (const auto& shop : shops) {
        SCOPED_TRACE(std::string(shop.price) + " " + shop.money);
        ClientConfig().PriceFormat = QString::fromLatin1(shop.price);
        ClientConfig().MoneyFormat = QString::fromLatin1(shop.money);
        form->RefreshFormats();
        QCoreApplication::processEvents();
        ASSERT_TRUE(money && money->LineFooter());
        EXPECT_EQ(money->LineFooter()->Text(form->Lines()->ColumnOf(QStringLiteral("TOTALMONEY"))), shop.receiptSum);
        EXPECT_EQ(cellText(part->Grid(), part->Model()->index(0, part->Model()->ColumnOf("MONEY"))), shop.settled);
        for (const auto& [caption, q] : details) EXPECT_EQ(price(q), shop.salePrice) << caption.toStdString();
    }
    ClientConfig().PriceFormat = ClientConfig().MoneyFormat = QStringLiteral("0.00");
    form->RefreshFormats();
    for (const int width : {1024, 1366}) {
        form->resize(width, 768);
        details.begin()->second->resize(width, 768);
        QCoreApplication::processEvents();
        Screenshot(form, QStringLiteral("kvBillActions-receipt-shop-decimals-%1").arg(width));
        Screenshot(details.begin()->second, QStringLiteral("kvBillActions-sale-detail-shop-decimals-%1").arg(width));
    }
}

} // namespace
