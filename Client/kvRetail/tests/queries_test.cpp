// The retail and member query screens against sales and returns rung up at the till by keys: the
// points history with its running balance, the members' consumption and its two drill-downs, the
// takings by terminal and cashier against the bills' vouchers, the batch audit posting the bills the
// till saved without posting them, and the rows opening their bills in the till. Every screen's rows
// are checked by plain SQL on the account set.
#include "TillFixture.hpp"

#include "RetailQueries.hpp"
#include "fuVIPManager.hpp"
#include "fuVIPScore.hpp"

#include <QProgressDialog>

#include <algorithm>
#include <set>

namespace {

using namespace kvretailtest;
using kv::queries::TfmQueryAction;

// VIP0007: no points yet, of a type that earns them (a point a yuan in these tests); its points
// before any period are its opening points
constexpr std::int64_t kCard = 10917;
// The code of the card kCard. Tests type it at the till and compare it with what the screens show,
// so the two constants must name the same row of VIPCARD.
const QString kCardCode = QStringLiteral("VIP0007");

// The tests share one pattern. Ring makes real bills at the till, OpenQuery or Shown gives the
// form of a screen, Texts and Cell read the rows it lists, and Sql or Number works out the same
// figures straight from the tables. Expected values are computed from the data rather than written
// down, so bills already in the account set don't disturb them.
class RetailQueries : public TillClient {
protected:
    void SetUp() override {
        TillClient::SetUp();
        // A fatal assertion leaves only the function it stands in, so a failed base set-up has to
        // be noticed here before the account set is changed further.
        if (HasFatalFailure()) return;
        // the cashier may open the query screens and the two member lists that open them
        for (const auto& row : kRetailActionRows)
            if (row.group == 2 || QString::fromUtf8(row.caption).startsWith(QStringLiteral("VIP")))
                SetPermit(kCashier, ActionRepository().FindAction(QString::fromUtf8(row.caption))->Id, 0xFFFF);
        // The cost columns are visible to begin with; the consumption test takes this right away
        // again to see them emptied.
        SetOption(kCashier, "查看成本", "1");
        // The rule belongs to the card's type, so other cards of the same type earn by it too.
        Execute("UPDATE VIPCARDCLASS SET CANSCORE = 1, SCORETYPE = 0, MONEYSTANDARD = 1, SCORESTANDARD = 1 WHERE ID_ = "
                "(SELECT VIPCARDCLASS_ID FROM VIPCARD WHERE ID_ = " + std::to_string(kCard) + ")");
        // The login comes last, after the permits, the option and the card type are written, so
        // the session starts with them.
        LoginAs(kCashier);
    }
    // Rings a bill up by keys on the open till and settles it: a return with `refund`, the card when
    // given, each goods by its code with its quantity, paid in cash (`byCard` of it by card). The
    // bill's id.
    std::int64_t Ring(TfmRetailAction* s, const QString& card, const std::vector<std::pair<TillGoods, int>>& lines, bool refund = false,
                      const QString& byCard = {}) {
        // F7 switches between sale and return, so it is pressed only when the till stands in the
        // other mode. A return after a sale needs it once, and a second return wouldn't.
        if (refund != TillAction()->IsReturn()) Key(s, Qt::Key_F7);
        if (!card.isEmpty()) {
            Type(s, card);
            Key(s, Qt::Key_F3);
        }
        // A scanned line starts with quantity 1, so the number and F2 are sent only for other
        // quantities. They must follow their own scan, because F2 works on the line just added.
        for (const auto& [goods, qty] : lines) {
            Scan(s, goods.Code);
            if (qty != 1) {
                Type(s, QString::number(qty));
                Key(s, Qt::Key_F2);
            }
        }
        // The number and total are read before settling, because afterwards the till holds another
        // bill.
        const std::int64_t id = Bill().GetBillId();
        const auto total = Bill().GetTotal();
        // An empty byCard counts as zero. The value is brought to four decimals to be taken from
        // the bill's total.
        const auto card_ = byCard.isEmpty() ? zd::Numeric(0, 4) : zd::Numeric::parse(byCard.toStdString()).rescaled(4);
        // The answer is laid ready before Enter, since the payment dialog opens inside that key
        // press. With a total of 9.00 and byCard "1" it is 8.00 in cash and "1" by card.
        Answer({MoneyText(total - card_), byCard});
        Key(s, Qt::Key_Return);
        // A settled bill makes way for one with another number, so an unchanged number means the
        // payment was refused. The collected messages then say why.
        EXPECT_NE(Bill().GetBillId(), id) << "not settled: " << dialogs.tips.join('\n').toStdString();
        return id;
    }
    // The form of an open query screen, shown at 1024x768.
    template <class Form = TfmQueryAction>
    Form* Shown(const char* caption) {
        // The result is null both when there is no such action and when its form is of another
        // class, so callers check it before use.
        auto* action = ActionController().OpenAction(QString::fromUtf8(caption));
        auto* form = action ? dynamic_cast<Form*>(action->Form()) : nullptr;
        if (form) {
            form->resize(1024, 768);
            form->show();
            // Lets the pending resize and show events run before a test reads focus or takes a
            // picture.
            QCoreApplication::processEvents();
        }
        return form;
    }
    template <class Form = TfmQueryAction>
    Form* OpenQuery(const char* caption) {
        // Runs the action as a menu would and gives null when it refuses, for instance for lack of
        // a right.
        if (!ActionController().ExecuteAction(QString::fromUtf8(caption))) return nullptr;
        return Shown<Form>(caption);
    }
    // Saves one picture for each width, named like "kvRetail-takings-1024" and
    // "kvRetail-takings-1366", and leaves the form at 1024x768 for the steps that follow.
    static void Screenshots(QWidget* form, const QString& name) {
        for (const QSize size : {QSize(1024, 768), QSize(1366, 768)}) {
            form->resize(size);
            QCoreApplication::processEvents();
            Screenshot(form, QStringLiteral("%1-%2").arg(name).arg(size.width()));
        }
        form->resize(1024, 768);
    }
    // A field of every row the screen shows, as text ("" for null).
    static std::vector<std::string> Texts(TfmQueryAction& form, const char* field) {
        std::vector<std::string> out;
        auto& ds = form.Rows();
        // A field the rows don't have gives a negative index and so an empty list. A misspelt name
        // then fails the comparison instead of reading outside the row.
        const int f = ds.fieldIndex(field);
        for (std::size_t r = 0; f >= 0 && r < ds.recordCount(); ++r) {
            const auto& v = ds.visibleRow(r).values[static_cast<std::size_t>(f)];
            out.push_back(v.isNull() ? std::string() : v.asString());
        }
        return out;
    }
    // Null reads as 0.0, so use IsNull where an empty cell must be told from a zero. The row and
    // the field must exist; tests check the record count first.
    static double Cell(TfmQueryAction& form, std::size_t row, const char* field) {
        const auto& v = form.Rows().visibleRow(row).values[static_cast<std::size_t>(form.Rows().fieldIndex(field))];
        return v.isNull() ? 0.0 : v.asDouble();
    }
    // Needed for hidden costs: Cell would show 0.0 for an empty cell and for a real zero alike.
    static bool IsNull(TfmQueryAction& form, std::size_t row, const char* field) {
        return form.Rows().visibleRow(row).values[static_cast<std::size_t>(form.Rows().fieldIndex(field))].isNull();
    }
    // A value that isn't found gives the number of rows, one past the last. Callers compare it
    // with recordCount() or have already made sure that the value is listed.
    static std::size_t RowOf(TfmQueryAction& form, const char* field, const std::string& value) {
        const auto texts = Texts(form, field);
        return static_cast<std::size_t>(std::find(texts.begin(), texts.end(), value) - texts.begin());
    }
    // Joins numbers for an SQL IN list: 12 and 15 become "12, 15". The list must not be empty,
    // since "IN ()" isn't valid SQL.
    static std::string Ids(const std::vector<std::int64_t>& ids) {
        std::string out;
        for (auto id : ids) out += (out.empty() ? "" : ", ") + std::to_string(id);
        return out;
    }
    // This month's period as the screens open with it.
    static std::string ThisMonth() {
        // The end is the day after today and is excluded, so bills of today count whatever their
        // time. On 15 March 2026 the period runs from '2026-03-01' up to, but without,
        // '2026-03-16'.
        const QDate today = QDate::currentDate();
        return "BILLDATE >= '" + QDate(today.year(), today.month(), 1).toString(Qt::ISODate).toStdString() + "' AND BILLDATE < '" +
               today.addDays(1).toString(Qt::ISODate).toStdString() + "'";
    }
    // The stock cost a posted bill's lines moved, counted positive on a sale.
    double CostOf(std::int64_t bill) {
        // Stock leaving on a sale is booked as a negative cost, hence the minus sign; a return
        // comes out negative. COALESCE makes a bill without stock movements count as 0 instead of
        // null.
        return -Number("SELECT COALESCE(SUM(IO.COSTSUM), 0) FROM STOCKIO IO JOIN BILLDETAIL D ON D.ID_ = IO.BILLDETAIL_ID WHERE D.BILL_ID = " +
                       std::to_string(bill));
    }
};

// --- members -------------------------------------------------------------------------------------

TEST_F(RetailQueries, ThePointsHistoryOfACardRunsFromThePointsBeforeThePeriodToTheCardsPoints) {
    const auto goods = ShopGoods(2);
    ASSERT_EQ(goods.size(), 2u);
    auto* s = OpenTill();
    ASSERT_TRUE(s);
    // Three units are sold and one comes back, so the history gets one row that adds points and
    // one that takes some away.
    const auto sale = Ring(s, kCardCode, {{goods[0], 2}, {goods[1], 1}});
    const auto refund = Ring(s, kCardCode, {{goods[0], 1}}, true);
    // The till is closed here so that finding it open at the end proves that the history row
    // opened it.
    ActionController().CloseAction(QStringLiteral("零售单"), false);
    ASSERT_EQ(Sql("SELECT BILLSTATUS FROM BILL WHERE ID_ IN (" + Ids({sale, refund}) + ")"), (std::vector<std::string>{"1", "1"}));

    // "积分明细" on the points list opens the history of the focused card for this month at once
    const std::string classId = One("SELECT VIPCARDCLASS_ID FROM VIPCARD WHERE ID_ = " + std::to_string(kCard));
    // The points list gets the card's type as p1 and the card as p2, which puts the focus on the
    // card. The detail action below works on the focused row.
    TkvParams locate;
    locate.AddParam(QStringLiteral("p1"), QVariant::fromValue<qlonglong>(std::stoll(classId)));
    locate.AddParam(QStringLiteral("p2"), QVariant::fromValue<qlonglong>(kCard));
    ASSERT_TRUE(ActionController().ExecuteWithParams(QStringLiteral("VIP积分管理"), locate));
    auto* points = dynamic_cast<TfmVIPScore*>(ActionController().OpenAction(QStringLiteral("VIP积分管理"))->Form());
    ASSERT_NE(points, nullptr);
    points->show();
    QCoreApplication::processEvents();
    points->actScoreDetail->trigger();
    auto* history = Shown<kv::retail::TfmVIPScoreDetailQuery>("VIP积分明细查询");
    ASSERT_NE(history, nullptr) << dialogs.tips.join('\n').toStdString();
    EXPECT_EQ(history->edVIPCardNo->text(), kCardCode);
    EXPECT_EQ(history->edHolderName->text().toStdString(), One("SELECT NAME_ FROM VIPCARD WHERE ID_ = " + std::to_string(kCard)));
    EXPECT_EQ(history->edBeginDate->date(), QDate(QDate::currentDate().year(), QDate::currentDate().month(), 1));
    EXPECT_EQ(history->edEndDate->date(), QDate::currentDate());

    // the rows are the card's changes of the month, the sale's and the return's among them; the
    // points before the month and the running balance end at the card's points now
    const std::string changes = " FROM VIPSCOREHISTORY H LEFT JOIN BILL B ON B.ID_ = H.BILLID WHERE H.CARDID = " + std::to_string(kCard) +
                                " AND COALESCE(B.BILLDATE, H.CD_) >= '" +
                                history->edBeginDate->date().toString(Qt::ISODate).toStdString() + "'";
    const auto ids = Texts(*history, "BILLID");
    // The count uses the same condition as the sum below. A change made by a bill is dated by the
    // bill, and one without a bill by its own CD_; the left join keeps the latter in.
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(Number("SELECT COUNT(*)" + changes)));
    for (auto bill : {sale, refund}) EXPECT_NE(std::find(ids.begin(), ids.end(), std::to_string(bill)), ids.end()) << bill;
    const double now = Number("SELECT CURSCORE FROM VIPCARD WHERE ID_ = " + std::to_string(kCard));
    // Works backwards from today's points: if the card has 5 now and the period brought +6 and -1,
    // it had 0 before. No end date is needed in the SQL because the period ends today.
    const double before = now - Number("SELECT COALESCE(SUM(H.DELTASCORE), 0)" + changes);
    EXPECT_NEAR(history->edPreScore->text().toDouble(), before, 0.005);
    double running = before;
    // Replays the balance from the top row down, so it checks the order of the rows as well as
    // their amounts. Points gained and points taken stand in separate columns, both without a
    // sign.
    for (std::size_t r = 0; r < ids.size(); ++r) {
        running += Cell(*history, r, "INCSCORE") - Cell(*history, r, "DECSCORE");
        EXPECT_NEAR(Cell(*history, r, "CURSCORE"), running, 0.005) << "row " << r;
    }
    EXPECT_NEAR(running, now, 0.005);
    // Both bills were found in the list above, so these are real rows. The return's row is used
    // again at the end, when the same period is listed.
    const std::size_t saleRow = RowOf(*history, "BILLID", std::to_string(sale)), refundRow = RowOf(*history, "BILLID", std::to_string(refund));
    EXPECT_NEAR(Cell(*history, saleRow, "INCSCORE"), Number("SELECT DELTASCORE FROM VIPSCOREHISTORY WHERE BILLID = " + std::to_string(sale)), 0.005);
    // The table holds a return's change as a negative number, while DECSCORE shows the same amount
    // as a positive one.
    EXPECT_NEAR(Cell(*history, refundRow, "DECSCORE"), -Number("SELECT DELTASCORE FROM VIPSCOREHISTORY WHERE BILLID = " + std::to_string(refund)),
                0.005);
    EXPECT_GT(Cell(*history, refundRow, "DECSCORE"), 0.0) << "the return takes its points back";
    EXPECT_EQ(history->FooterText(QStringLiteral("BILLCODE")), QStringLiteral("共计:%1条明细").arg(ids.size()));
    EXPECT_EQ(history->CurrentRow(), 0);
    Screenshots(history, QStringLiteral("kvRetail-points-history"));

    // a period after every change: no rows, the points before it are the card's points
    history->edBeginDate->setDate(QDate::currentDate().addDays(1));
    history->edEndDate->setDate(QDate::currentDate().addDays(1));
    ASSERT_TRUE(history->RunQuery());
    EXPECT_EQ(history->Rows().recordCount(), 0u);
    EXPECT_NEAR(history->edPreScore->text().toDouble(), now, 0.005);

    // the card found once is not asked for again while its code stays: renamed on the server, the
    // same code still finds it; one letter changed asks again, and no card has it
    history->ChooseFastDate(kv::queries::kFastDateThisMonth);
    // The code is changed behind the screen's back, so a new lookup of the old code would find
    // nothing. The query still succeeds, and the lower-case text shows that case doesn't count as
    // a change.
    Execute("UPDATE VIPCARD SET CODE_ = 'VIPX007' WHERE ID_ = " + std::to_string(kCard));
    history->edVIPCardNo->setText(QStringLiteral("vip0007"));
    ASSERT_TRUE(history->RunQuery()) << dialogs.tips.join('\n').toStdString();
    EXPECT_EQ(history->Rows().recordCount(), ids.size());
    history->edVIPCardNo->setText(QStringLiteral("VIP0008X"));
    // A failed lookup empties the card fields but returns before the rows are touched. The next
    // step relies on the empty code this leaves.
    EXPECT_FALSE(history->RunQuery());
    EXPECT_EQ(dialogs.tips.last(), QStringLiteral("此VIP卡号不存在，请重新录入!"));
    EXPECT_EQ(history->edVIPCardNo->text(), QString());
    EXPECT_EQ(history->edHolderName->text(), QString());
    EXPECT_EQ(history->Rows().recordCount(), ids.size()) << "the rows stay as they were";
    // The same empty code is refused in two places with slightly different words. The action's own
    // message has no exclamation mark, the one from RunQuery has, so the exact text tells which
    // check answered.
    history->actQuery->trigger();
    EXPECT_EQ(dialogs.tips.last(), QStringLiteral("请先输入VIP卡号"));
    EXPECT_FALSE(history->RunQuery());
    EXPECT_EQ(dialogs.tips.last(), QStringLiteral("请先输入VIP卡号!"));
    // the new code is looked up afresh
    history->edVIPCardNo->setText(QStringLiteral("VIPX007"));
    ASSERT_TRUE(history->RunQuery());
    EXPECT_EQ(history->Rows().recordCount(), ids.size());
    // kCardCode names the card by this code, so it is put back before the test goes on.
    Execute("UPDATE VIPCARD SET CODE_ = 'VIP0007' WHERE ID_ = " + std::to_string(kCard));

    // Enter on the return's row opens it in the till, read only
    history->SetCurrentRow(static_cast<int>(refundRow));
    QTest::keyClick(history->gdQuery, Qt::Key_Return);
    ASSERT_NE(TillAction(), nullptr) << dialogs.tips.join('\n').toStdString();
    EXPECT_EQ(Bill().GetBillId(), refund);
    EXPECT_FALSE(Bill().Editing());
    EXPECT_TRUE(TillAction()->IsReturn());
}

// Every card of the account set: from the books' first day the points before the period are the
// card's opening points, and from any day the running balance ends at the card's points, also for a
// period that starts after a bill that gave points was made
TEST_F(RetailQueries, EveryCardsPointsHistoryStartsAtItsOpeningPointsAndEndsAtItsPoints) {
    auto* history = OpenQuery<kv::retail::TfmVIPScoreDetailQuery>("VIP积分明细查询");
    ASSERT_NE(history, nullptr) << dialogs.tips.join('\n').toStdString();
    const QDate today = QDate::currentDate();
    const QDate firstDay(2026, 1, 1), afterAMembersSale(2026, 1, 8), thisMonth(today.year(), today.month(), 1);
    // Without such a bill the second start date would test nothing more than the first one.
    ASSERT_NE(Number("SELECT COUNT(*) FROM VIPSCOREHISTORY H JOIN BILL B ON B.ID_ = H.BILLID WHERE B.BILLDATE < '2026-01-08'"), 0)
        << "the account set has a member's sale before the second period";
    const auto cards = Sql("SELECT CODE_ FROM VIPCARD ORDER BY CODE_");
    ASSERT_GE(cards.size(), 8u);
    // One form serves all the cards in turn, so a card or balance kept from the previous query
    // would show up as a wrong figure.
    for (const auto& code : cards) {
        const std::string card = "FROM VIPCARD WHERE CODE_ = '" + code + "'";
        for (const QDate begin : {firstDay, afterAMembersSale, thisMonth}) {
            const std::string where = code + " from " + begin.toString(Qt::ISODate).toStdString();
            history->edVIPCardNo->setText(QString::fromStdString(code));
            history->edBeginDate->setDate(begin);
            history->edEndDate->setDate(today);
            ASSERT_TRUE(history->RunQuery()) << where << ": " << dialogs.tips.join('\n').toStdString();
            const double before = history->edPreScore->text().toDouble();
            // From the first day no change lies before the period, so the opening points stand
            // alone; a null INISCORE counts as 0. For later dates just the final balance is
            // compared.
            if (begin == firstDay) EXPECT_NEAR(before, Number("SELECT COALESCE(INISCORE, 0) " + card), 0.005) << where;
            const std::size_t rows = history->Rows().recordCount();
            // A period without changes has no last row. The points before it are then the balance,
            // which lets cards that were never used pass through the same check.
            const double last = rows == 0 ? before : Cell(*history, rows - 1, "CURSCORE");
            EXPECT_NEAR(last, Number("SELECT CURSCORE " + card), 0.005) << where;
        }
    }
}

// Follows one card from its totals to its bills and its goods, comparing each level with the
// tables, and then repeats the three screens for a cashier who may not see costs.
TEST_F(RetailQueries, TheMembersConsumptionTotalsItsBillsAndGoodsAndHidesCostWithoutTheRight) {
    const auto goods = ShopGoods(2);
    ASSERT_EQ(goods.size(), 2u);
    auto* s = OpenTill();
    ASSERT_TRUE(s);
    const auto sale = Ring(s, kCardCode, {{goods[0], 3}, {goods[1], 1}});
    const auto refund = Ring(s, kCardCode, {{goods[0], 1}}, true);
    // A bill of another card in the same period. It must stay out of this card's figures and
    // appear once the card filter is emptied.
    const auto other = Ring(s, QStringLiteral("VIP0002"), {{goods[1], 2}}, false);
    ActionController().CloseAction(QStringLiteral("零售单"), false);

    // "消费查询" of the member list on the card: its code shown, this month, its totals
    auto* members = Open<TfmVIPManager>("VIP管理");
    ASSERT_NE(members, nullptr) << dialogs.tips.join('\n').toStdString();
    // Moves the member list to the card, since the consumption action takes the row in focus.
    ASSERT_TRUE(members->Action().MainTable().Data().locate("ID_", zd::Value(kCard))) << "the card's type is the one the list opens with";
    members->actConsumeQuery->trigger();
    auto* totals = Shown<kv::retail::TfmRetailQuery>("VIP消费统计");
    ASSERT_NE(totals, nullptr) << dialogs.tips.join('\n').toStdString();
    EXPECT_EQ(totals->edVIPCardNo->text(), kCardCode);
    ASSERT_EQ(Texts(*totals, "CARDID"), std::vector<std::string>{std::to_string(kCard)});
    // by SQL: the posted retail bills of the card this month, a return negative
    const std::string bills = " FROM BILL WHERE CARD_ID = " + std::to_string(kCard) + " AND BILLSTATUS IN (1, 2) AND BILLTYPE_ID IN (1670, 1671) AND " +
                              ThisMonth();
    // The sign turns once for a return and once more when SPECIAL_ID is set. A sale of 10 counts
    // 10 and a return of 10 counts -10, while a return with SPECIAL_ID set counts 10 again.
    const std::string signedMoney = "IIF(BILLTYPE_ID = 1671, -1, 1) * IIF(SPECIAL_ID IS NULL, 1, -1) * TOTALMONEY";
    const double retail = Number("SELECT SUM(" + signedMoney + ")" + bills);
    // Returns are summed without a sign here, because RETURNSUM shows them as a positive amount
    // while RETAILSUM already has them taken off.
    const double returned = Number("SELECT COALESCE(SUM(TOTALMONEY), 0)" + bills + " AND BILLTYPE_ID = 1671");
    std::vector<std::int64_t> cardBills;
    // The order by date and then number matters: the screen that lists the bills is later compared
    // with this list item by item.
    for (const auto& id : Sql("SELECT ID_" + bills + " ORDER BY BILLDATE, ID_")) cardBills.push_back(std::stoll(id));
    double cost = 0;
    // CostOf is negative for a return, so the sum is the cost of what the member kept.
    for (auto id : cardBills) cost += CostOf(id);
    EXPECT_NEAR(Cell(*totals, 0, "RETAILSUM"), retail, 1e-4);
    EXPECT_NEAR(Cell(*totals, 0, "RETURNSUM"), returned, 1e-4);
    EXPECT_GT(returned, 0.0);
    EXPECT_NEAR(Cell(*totals, 0, "COSTSUM"), cost, 1e-4) << "the cost the bills' lines moved, a return's back";
    EXPECT_NEAR(Cell(*totals, 0, "PROFIT"), retail - cost, 1e-4);
    // BILLQTY counts the sales and leaves the returns out, unlike the money columns beside it.
    EXPECT_EQ(Cell(*totals, 0, "BILLQTY"), Number("SELECT COUNT(*)" + bills + " AND BILLTYPE_ID = 1670"));
    // the member list's card counted for that query only: the code alone afterwards (every card
    // whose code it is), and an empty code every card
    totals->edVIPCardNo->clear();
    ASSERT_TRUE(totals->RunQuery());
    const auto cards = Texts(*totals, "CARDCODE");
    EXPECT_NE(std::find(cards.begin(), cards.end(), "VIP0002"), cards.end());
    // After the first query the card's number is gone from the parameters, and -1 stands for no
    // particular card.
    EXPECT_EQ(totals->ParamObject().Find(QStringLiteral("ACardId"))->value.toLongLong(), -1);
    // without returns: the sales alone
    totals->edVIPCardNo->setText(QStringLiteral("vip0007"));
    // With returns left out, RETAILSUM becomes the plain sum of the sales, so it may be compared
    // without the sign expression.
    totals->CheckBox(QStringLiteral("ckWithReturn"))->setChecked(false);
    ASSERT_TRUE(totals->RunQuery());
    ASSERT_EQ(totals->Rows().recordCount(), 1u);
    EXPECT_NEAR(Cell(*totals, 0, "RETAILSUM"), Number("SELECT SUM(TOTALMONEY)" + bills + " AND BILLTYPE_ID = 1670"), 1e-4);
    EXPECT_NEAR(Cell(*totals, 0, "RETURNSUM"), 0.0, 1e-4);
    // The returns are switched on again and the query repeated, because the drill-downs below are
    // compared with figures that include them.
    totals->CheckBox(QStringLiteral("ckWithReturn"))->setChecked(true);
    ASSERT_TRUE(totals->RunQuery());
    Screenshots(totals, QStringLiteral("kvRetail-member-consumption"));

    // by bill: the card's bills, each at its money, signed
    totals->UpdateActions();
    ASSERT_TRUE(totals->RunDrill(QStringLiteral("actBillDetail"))) << dialogs.tips.join('\n').toStdString();
    auto* byBill = Shown<kv::retail::TfmRetailQuery>("VIP消费明细查询(按单据)");
    ASSERT_NE(byBill, nullptr);
    // The totals screen was last given "vip0007" in small letters, yet the drill-down shows the
    // code as the card has it.
    EXPECT_EQ(byBill->edVIPCardNo->text(), kCardCode);
    std::vector<std::string> want;
    for (auto id : cardBills) want.push_back(std::to_string(id));
    EXPECT_EQ(Texts(*byBill, "BILLID"), want);
    for (std::size_t r = 0; r < cardBills.size(); ++r)
        EXPECT_NEAR(Cell(*byBill, r, "TOTALMONEY"), Number("SELECT " + signedMoney + " FROM BILL WHERE ID_ = " + want[r]), 1e-4);
    EXPECT_NE(std::find(want.begin(), want.end(), std::to_string(sale)), want.end());
    EXPECT_EQ(std::find(want.begin(), want.end(), std::to_string(other)), want.end());
    EXPECT_LT(Cell(*byBill, RowOf(*byBill, "BILLID", std::to_string(refund)), "TOTALMONEY"), 0.0) << "a return counts negative";
    Screenshots(byBill, QStringLiteral("kvRetail-member-bills"));

    // by goods: quantities sold less returned, the money, the cost the lines moved; the multi-unit
    // column shown asks for the description
    ASSERT_TRUE(totals->RunDrill(QStringLiteral("actGoodsDetail")));
    auto* byGoods = Shown<kv::retail::TfmRetailQuery>("VIP消费明细查询(按商品)");
    ASSERT_NE(byGoods, nullptr);
    for (const auto& g : goods) {
        // A goods that isn't listed gives the row count, which the next check catches before Cell
        // could read past the end.
        const std::size_t r = RowOf(*byGoods, "GOODSID", std::to_string(g.Id));
        ASSERT_LT(r, byGoods->Rows().recordCount()) << g.Code.toStdString();
        const std::string lines = " FROM BILLDETAIL D JOIN BILL B ON B.ID_ = D.BILL_ID WHERE B.ID_ IN (" + Ids(cardBills) + ") AND D.GOODS_ID = " +
                                  std::to_string(g.Id);
        // Quantities are netted per goods. In this test the first goods has 3 sold and 1 returned,
        // so it adds 2, and the second adds 1; the card's other bills of the month join in on both
        // sides.
        EXPECT_NEAR(Cell(*byGoods, r, "QTY"), Number("SELECT SUM(D.QTY * IIF(B.BILLTYPE_ID = 1671, -1, 1))" + lines), 1e-4);
        EXPECT_NEAR(Cell(*byGoods, r, "TOTALMONEY"), Number("SELECT SUM(D.TOTALMONEY * IIF(B.BILLTYPE_ID = 1671, -1, 1))" + lines), 1e-4);
        // The cost is summed over the stock movements of this one goods in the card's bills. The
        // minus sign turns outgoing stock into a positive cost, as in CostOf.
        EXPECT_NEAR(Cell(*byGoods, r, "COSTSUM"),
                    -Number("SELECT COALESCE(SUM(IO.COSTSUM), 0) FROM STOCKIO IO JOIN BILLDETAIL D ON D.ID_ = IO.BILLDETAIL_ID WHERE D.BILL_ID IN (" +
                            Ids(cardBills) + ") AND D.GOODS_ID = " + std::to_string(g.Id)),
                    1e-4);
    }
    EXPECT_EQ(byGoods->ParamObject().Find(QStringLiteral("AMULTIUNITDESCRIPT"))->value.toInt(), 0);
    // Showing the column doesn't fill it by itself. The parameter changes from 0 to 1 with the
    // next query, and only then do the rows carry the text.
    byGoods->SetColumnVisible(QStringLiteral("MULTIUNITDESCRIPT"), true);
    ASSERT_TRUE(byGoods->RunQuery());
    EXPECT_EQ(byGoods->ParamObject().Find(QStringLiteral("AMULTIUNITDESCRIPT"))->value.toInt(), 1);
    EXPECT_FALSE(IsNull(*byGoods, 0, "MULTIUNITDESCRIPT"));
    Screenshots(byGoods, QStringLiteral("kvRetail-member-goods"));

    // a clerk without "查看成本" receives no cost figure on any of the three
    SetOption(kCashier, "查看成本", "0");
    // The cashier logs in again after the option is changed, so that the session works without the
    // right.
    LoginAs(kCashier);
    // Passes the code as p1 and the card's number as p2, which opens the totals on this card
    // without going through the member list.
    TkvParams fromList;
    fromList.AddParam(QStringLiteral("p1"), kCardCode);
    fromList.AddParam(QStringLiteral("p2"), QVariant::fromValue<qlonglong>(kCard));
    ASSERT_TRUE(ActionController().ExecuteWithParams(QStringLiteral("VIP消费统计"), fromList));
    // The form is asked for again after the new login instead of trusting the earlier pointer.
    totals = Shown<kv::retail::TfmRetailQuery>("VIP消费统计");
    ASSERT_NE(totals, nullptr);
    ASSERT_EQ(totals->Rows().recordCount(), 1u);
    // The sales figure is still there, so the missing right empties the cost columns and not the
    // whole row.
    EXPECT_NEAR(Cell(*totals, 0, "RETAILSUM"), retail, 1e-4);
    totals->UpdateActions();
    ASSERT_TRUE(totals->RunDrill(QStringLiteral("actBillDetail")));
    ASSERT_TRUE(totals->RunDrill(QStringLiteral("actGoodsDetail")));
    for (const auto& [caption, fields] : std::vector<std::pair<const char*, std::vector<const char*>>>{
             {"VIP消费统计", {"COSTSUM", "PROFIT"}},
             {"VIP消费明细查询(按单据)", {"COSTSUM", "PROFIT"}},
             {"VIP消费明细查询(按商品)", {"COSTPRICE", "COSTSUM", "PROFIT"}}}) {
        auto* form = Shown(caption);
        ASSERT_NE(form, nullptr) << caption;
        // Rows must exist, or the loop below would pass without looking at anything.
        ASSERT_GT(form->Rows().recordCount(), 0u) << caption;
        for (std::size_t r = 0; r < form->Rows().recordCount(); ++r)
            for (const char* f : fields) EXPECT_TRUE(IsNull(*form, r, f)) << caption << " " << f << " row " << r;
    }
}

// --- terminals --------------------------------------------------------------------------------------

TEST_F(RetailQueries, TheTakingsOfATerminalAndCashierAreTheirBillsVouchersAndDrillToTheBills) {
    const auto goods = ShopGoods(2);
    ASSERT_EQ(goods.size(), 2u);
    auto* s = OpenTill();
    ASSERT_TRUE(s);
    // Three kinds of takings: a cash sale, a sale with 1 yuan of it by card, and a return. They
    // give the report money in both columns and something to take off.
    const auto cash = Ring(s, QString(), {{goods[0], 2}});
    const auto mixed = Ring(s, kCardCode, {{goods[1], 3}}, false, QStringLiteral("1"));
    const auto refund = Ring(s, QString(), {{goods[0], 1}}, true);
    ActionController().CloseAction(QStringLiteral("零售单"), false);
    const std::vector<std::int64_t> ours = {cash, mixed, refund};

    auto* takings = OpenQuery<kv::retail::TfmRetailQuery>("零售收银报表");
    ASSERT_NE(takings, nullptr) << dialogs.tips.join('\n').toStdString();
    EXPECT_EQ(QApplication::focusWidget(), takings->cbPos);
    ASSERT_GE(takings->cbPos->count(), 2);
    // Terminal and cashier together narrow the report to a single row, which is why row 0 is read
    // from here on.
    takings->SetPos(kPos);
    takings->LookupEdit(QStringLiteral("edOperator"))->SetValue(kCashier);
    ASSERT_TRUE(takings->RunQuery());
    ASSERT_EQ(takings->Rows().recordCount(), 1u);
    EXPECT_EQ(Texts(*takings, "POSID"), std::vector<std::string>{std::to_string(kPos)});
    EXPECT_EQ(Texts(*takings, "OPERATORID"), std::vector<std::string>{std::to_string(kCashier)});
    // by SQL: the terminal's posted bills of the cashier this month; cash and bank from their vouchers
    const std::string bills = "SELECT ID_ FROM BILL WHERE POSID = " + std::to_string(kPos) + " AND OPERATOR_ID = " + std::to_string(kCashier) +
                              " AND BILLSTATUS IN (1, 2) AND BILLTYPE_ID IN (1670, 1671) AND " + ThisMonth();
    // Sums debit less credit over the vouchers of the bills above, so money paid back lowers the
    // result. Matching the start of the code takes in sub-accounts: "1002" also covers a code such
    // as 100201.
    const auto onAccount = [&](const char* code) {
        return Number("SELECT COALESCE(SUM(C.DEBIT - C.CREDIT), 0) FROM CREDENCE C JOIN ACCOUNT A ON A.ID_ = C.ACCOUNT_ID WHERE C.BILL_ID IN (" +
                      bills + ") AND A.CODE_ STARTING WITH '" + code + "'");
    };
    EXPECT_NEAR(Cell(*takings, 0, "CASHTOTAL"), onAccount("1001"), 1e-4);
    EXPECT_NEAR(Cell(*takings, 0, "BANKMONEYTOTAL"), onAccount("1002"), 1e-4);
    EXPECT_GT(Cell(*takings, 0, "BANKMONEYTOTAL"), 0.0) << "the card part of the mixed payment";
    EXPECT_NEAR(Cell(*takings, 0, "TOTALMONEY"),
                Number("SELECT SUM(IIF(BILLTYPE_ID = 1671, -1, 1) * IIF(SPECIAL_ID IS NULL, 1, -1) * TOTALMONEY) FROM BILL WHERE ID_ IN (" + bills + ")"),
                1e-4);
    EXPECT_EQ(takings->FooterText(QStringLiteral("POSNAME")), QStringLiteral("共计:1条明细"));
    Screenshots(takings, QStringLiteral("kvRetail-takings"));
    // Del clears the terminal: every terminal
    takings->cbPos->setFocus();
    // With no terminal selected the parameter has no value at all, which the query takes as no
    // limit.
    QTest::keyClick(takings->cbPos, Qt::Key_Delete);
    EXPECT_EQ(takings->cbPos->currentIndex(), -1);
    EXPECT_FALSE(takings->SourceValue(QStringLiteral("@pos")).isValid());

    // "明细查询" (double click) opens the row's bills
    takings->SetPos(kPos);
    ASSERT_TRUE(takings->RunQuery());
    // The signal is sent directly for the first cell, so the test doesn't depend on where the row
    // is drawn.
    emit takings->gdQuery->doubleClicked(takings->gdQuery->model()->index(0, 0));
    auto* detail = Shown<kv::retail::TfmRetailQuery>("零售收银明细查询");
    ASSERT_NE(detail, nullptr) << dialogs.tips.join('\n').toStdString();
    // The drill-down must carry over both conditions of the row; missing one of them, it would
    // list bills of other terminals or cashiers.
    EXPECT_EQ(detail->cbPos->currentData().toLongLong(), kPos);
    EXPECT_EQ(*detail->LookupEdit(QStringLiteral("edOperator"))->Value(), kCashier);
    std::vector<std::string> want;
    // The expected list holds this cashier's bills of the month, including any made before this
    // test. The test's own three are therefore looked up in it rather than compared with it.
    for (const auto& id : Sql(bills + " ORDER BY BILLDATE, ID_")) want.push_back(id);
    EXPECT_EQ(Texts(*detail, "BILLID"), want);
    for (auto id : ours) EXPECT_NE(std::find(want.begin(), want.end(), std::to_string(id)), want.end());
    const std::size_t mixedRow = RowOf(*detail, "BILLID", std::to_string(mixed));
    // The two ways of paying must add up to the bill. The card part is 1.0, the "1" given to Ring,
    // and the rest is cash.
    EXPECT_NEAR(Cell(*detail, mixedRow, "CASHTOTAL") + Cell(*detail, mixedRow, "BANKTOTAL"),
                Number("SELECT TOTALMONEY FROM BILL WHERE ID_ = " + std::to_string(mixed)), 1e-4);
    EXPECT_NEAR(Cell(*detail, mixedRow, "BANKTOTAL"), 1.0, 1e-4);
    EXPECT_EQ(Texts(*detail, "CARDNO")[mixedRow], kCardCode.toStdString());
    // The bill itself stores a positive total; the detail screen shows it negative because it is a
    // return.
    EXPECT_NEAR(Cell(*detail, RowOf(*detail, "BILLID", std::to_string(refund)), "TOTALMONEY"),
                -Number("SELECT TOTALMONEY FROM BILL WHERE ID_ = " + std::to_string(refund)), 1e-4);
    Screenshots(detail, QStringLiteral("kvRetail-takings-detail"));

    // Enter on a bill opens it in the till
    detail->SetCurrentRow(static_cast<int>(mixedRow));
    QTest::keyClick(detail->gdQuery, Qt::Key_Return);
    ASSERT_NE(TillAction(), nullptr) << dialogs.tips.join('\n').toStdString();
    EXPECT_EQ(Bill().GetBillId(), mixed);
    EXPECT_FALSE(Bill().Editing());
}

// The till saving without posting (its setting): the bills wait for the batch audit.
class BatchAudit : public RetailQueries {
protected:
    void SetUp() override {
        RetailQueries::SetUp();
        if (HasFatalFailure()) return;
        // The false makes the till at this terminal save its bills unposted. Posting beyond the
        // stock is also forbidden below, so that a batch can be made to fail by emptying the
        // stock.
        WriteSettings(kPos, false);
        Execute("UPDATE SYSCONFIG SET CURVALUE = '0' WHERE NAME_ = 'CanNegtiveStock'");
    }
    // Lists the bills of this test's terminal and cashier, so a batch doesn't post others. The
    // result is null when the screen doesn't open or the query fails. The progress callback is set
    // before a batch can start.
    kv::retail::TfmRetailBatchAudit* OpenAudit() {
        auto* form = OpenQuery<kv::retail::TfmRetailBatchAudit>("零售单批量审核");
        if (!form) return nullptr;
        form->SetPos(kPos);
        form->LookupEdit(QStringLiteral("edOperator"))->SetValue(kCashier);
        form->OnProgress = [this](QProgressDialog& p) { progressTitles << p.windowTitle(); };
        return form->RunQuery() ? form : nullptr;
    }
    // Window titles in the order the progress appeared, one for each bill being posted. A test
    // that expects none empties the list first.
    QStringList progressTitles;
};

TEST_F(BatchAudit, TheBatchPostsEveryHeldBillMovingStockAndPoints) {
    const auto goods = ShopGoods(2);
    ASSERT_EQ(goods.size(), 2u);
    // Stock and points are noted before the sale, so the later checks compare differences and
    // don't depend on the starting levels.
    const double stock0 = Stock(goods[0].Id), stock1 = Stock(goods[1].Id);
    const double points = Number("SELECT CURSCORE FROM VIPCARD WHERE ID_ = " + std::to_string(kCard));
    auto* s = OpenTill();
    ASSERT_TRUE(s);
    const auto first = Ring(s, kCardCode, {{goods[0], 2}});
    const auto second = Ring(s, QString(), {{goods[1], 1}});
    ActionController().CloseAction(QStringLiteral("零售单"), false);
    const std::string both = Ids({first, second});
    // Status 0 is a bill saved but not posted, and 1 a posted one. The stock is still untouched at
    // this point.
    ASSERT_EQ(Sql("SELECT BILLSTATUS FROM BILL WHERE ID_ IN (" + both + ")"), (std::vector<std::string>{"0", "0"}));
    EXPECT_EQ(Stock(goods[0].Id), stock0) << "saved, not posted";

    auto* audit = OpenAudit();
    ASSERT_NE(audit, nullptr) << dialogs.tips.join('\n').toStdString();
    EXPECT_EQ(Texts(*audit, "BILLID"), (std::vector<std::string>{std::to_string(first), std::to_string(second)}));
    // A bill without a card has null in CARDNO, which Texts turns into an empty string.
    EXPECT_EQ(Texts(*audit, "CARDNO"), (std::vector<std::string>{kCardCode.toStdString(), ""}));
    EXPECT_NEAR(Cell(*audit, 0, "TOTALMONEY"), Number("SELECT TOTALMONEY FROM BILL WHERE ID_ = " + std::to_string(first)), 1e-4);
    EXPECT_NEAR(Cell(*audit, 0, "QTY"), 2.0, 1e-4);
    audit->UpdateActions();
    EXPECT_TRUE(audit->actBatchAudit->isEnabled());
    Screenshots(audit, QStringLiteral("kvRetail-batch-audit"));

    // Posts the listed bills one after another. Those that succeed leave the list, so an empty
    // list here means that both went through.
    audit->actBatchAudit->trigger();
    EXPECT_EQ(audit->Rows().recordCount(), 0u);
    EXPECT_EQ(progressTitles, (QStringList{"正在审核：[" + QString::fromStdString(One("SELECT CODE_ FROM BILL WHERE ID_ = " + std::to_string(first))) + "]",
                                           "正在审核：[" + QString::fromStdString(One("SELECT CODE_ FROM BILL WHERE ID_ = " + std::to_string(second))) + "]"}));
    EXPECT_EQ(Sql("SELECT BILLSTATUS FROM BILL WHERE ID_ IN (" + both + ")"), (std::vector<std::string>{"1", "1"}));
    EXPECT_EQ(Stock(goods[0].Id), stock0 - 2);
    EXPECT_EQ(Stock(goods[1].Id), stock1 - 1);
    EXPECT_GT(Number("SELECT CURSCORE FROM VIPCARD WHERE ID_ = " + std::to_string(kCard)), points);
    // One history row for the bill shows that its points were given once, not at saving and again
    // at posting.
    EXPECT_EQ(Number("SELECT COUNT(*) FROM VIPSCOREHISTORY WHERE BILLID = " + std::to_string(first)), 1);
    // The second bill has no card and earns no points, so its vouchers serve as the proof that it
    // was posted.
    EXPECT_GT(Number("SELECT COUNT(*) FROM CREDENCE WHERE BILL_ID = " + std::to_string(second)), 0);
    // The button's state is worked out again here; with nothing left to post it must be off.
    audit->UpdateActions();
    EXPECT_FALSE(audit->actBatchAudit->isEnabled());
    // A new query asks the server, which shows that the bills are really done and weren't merely
    // taken off the screen.
    EXPECT_TRUE(audit->RunQuery());
    EXPECT_EQ(audit->Rows().recordCount(), 0u);
}

TEST_F(BatchAudit, FailuresAreReportedOnceAndTheBillsComeBackAndAClosedPeriodIsLeftAlone) {
    const auto goods = ShopGoods(2);
    ASSERT_EQ(goods.size(), 2u);
    auto* s = OpenTill();
    ASSERT_TRUE(s);
    const auto first = Ring(s, QString(), {{goods[0], 1}});
    const auto second = Ring(s, QString(), {{goods[1], 1}});
    ActionController().CloseAction(QStringLiteral("零售单"), false);
    const std::string both = Ids({first, second});

    // both fail on stock that is no longer there: one message, the second's; both listed again
    const std::string store = " WHERE STOREHOUSE_ID = " + std::to_string(kShopStore) + " AND GOODSID IN (" + Ids({goods[0].Id, goods[1].Id}) + ")";
    // Keeps each stock row as number and quantity, for example "57|12.5", to be written back after
    // the failure.
    const auto kept = Sql("SELECT ID_ || '|' || QTY FROM STOCK" + store);
    // The stock is emptied after the bills were saved. Selling at the till succeeded, and it is
    // the posting that now finds nothing to take.
    Execute("UPDATE STOCK SET QTY = 0" + store);
    auto* audit = OpenAudit();
    ASSERT_NE(audit, nullptr);
    ASSERT_EQ(audit->Rows().recordCount(), 2u);
    // Earlier steps may have left messages, so the test counts from here: two failures must add
    // exactly one.
    const int tips = dialogs.tips.size();
    audit->actBatchAudit->trigger();
    ASSERT_EQ(dialogs.tips.size(), tips + 1) << dialogs.tips.join('\n').toStdString();
    // The goods of the second bill. Its name must be in the message and that of the first bill's
    // goods must not, which shows that the last failure is the one reported.
    const QString name1 = QString::fromStdString(One("SELECT NAME_ FROM GOODS WHERE ID_ = " + std::to_string(goods[1].Id)));
    EXPECT_TRUE(dialogs.tips.last().startsWith(QStringLiteral("部分单据审核不成功！"))) << dialogs.tips.last().toStdString();
    EXPECT_TRUE(dialogs.tips.last().contains(QStringLiteral("商品<%1>").arg(name1))) << dialogs.tips.last().toStdString();
    EXPECT_FALSE(dialogs.tips.last().contains(QString::fromStdString(One("SELECT NAME_ FROM GOODS WHERE ID_ = " + std::to_string(goods[0].Id)))));
    EXPECT_EQ(Texts(*audit, "BILLID").size(), 2u) << "the bills not posted are listed again";
    EXPECT_EQ(Sql("SELECT BILLSTATUS FROM BILL WHERE ID_ IN (" + both + ")"), (std::vector<std::string>{"0", "0"}));
    // Takes the kept text apart at the bar: "57|12.5" puts 12.5 back into row 57. Without this the
    // postings below would fail again.
    for (const auto& row : kept)
        Execute("UPDATE STOCK SET QTY = " + row.substr(row.find('|') + 1) + " WHERE ID_ = " + row.substr(0, row.find('|')));

    // a bill dated before the open period drops out quietly and comes back with the next query;
    // a batch of one shows no progress
    ServiceProxy().GetRetailService().PostRetailBill(second, "", kCashier);  // one bill left to list
    EXPECT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(second)), "1");
    const QDate periodBegin = ClientConfig().PeriodBeginDate;
    // Moving the start of the open period to tomorrow puts today's bill into a closed one. This is
    // the client's setting alone; the account set isn't changed.
    ClientConfig().PeriodBeginDate = QDate::currentDate().addDays(1);
    progressTitles.clear();
    ASSERT_TRUE(audit->RunQuery());
    ASSERT_EQ(audit->Rows().recordCount(), 1u);
    // The bill isn't posted and no message appears, yet it leaves the list. Its status stays 0, so
    // the next query finds it again.
    audit->actBatchAudit->trigger();
    EXPECT_EQ(dialogs.tips.size(), tips + 1);
    EXPECT_TRUE(progressTitles.isEmpty());
    EXPECT_EQ(audit->Rows().recordCount(), 0u);
    EXPECT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(first)), "0");
    ASSERT_TRUE(audit->RunQuery());
    EXPECT_EQ(Texts(*audit, "BILLID"), std::vector<std::string>{std::to_string(first)});
    // the open period again: posted alone, without a progress window
    ClientConfig().PeriodBeginDate = periodBegin;
    audit->actBatchAudit->trigger();
    EXPECT_TRUE(progressTitles.isEmpty());
    EXPECT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(first)), "1");
}

TEST_F(BatchAudit, TheBatchAuditWaitsForTheBooksToOpen) {
    const auto* info = ActionRepository().FindAction(QStringLiteral("零售单批量审核"));
    ASSERT_NE(info, nullptr);
    // The condition is a callable that a screen may lack, so its presence is asserted before it is
    // called.
    ASSERT_TRUE(info->Available);
    ClientConfig().BooksOpened = false;
    // The condition reads the setting each time it is called. The same registration answers
    // differently once the books are open, with no need to register the screen again.
    EXPECT_FALSE(info->Available());
    ClientConfig().BooksOpened = true;
    EXPECT_TRUE(info->Available());
}

} // namespace
