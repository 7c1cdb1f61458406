// The receivable and payable screens: the balances per partner and per employee against their
// procedures and PARTNERFINACIAL, the money collected with its drill to the bills whose total is the
// row's, the detail lists' refusal without a person, and the two alarm lists as the system's alarms
// open them ("RunQuery"), with their filters, against hand-made overdue bills and credit limits.
#include "QueriesFixture.hpp"

#include <QRadioButton>

namespace kvqueriestest {
namespace {

using zembra::db::report::Fixture;

// Drives the balance, collection and alarm screens through their captions, as the action
// controller opens them, and checks the shown rows against other sources: the Direct rows of the
// same form, SQL on PARTNERFINACIAL and BILL, and the grid's own sums. Drills and parameterised
// openings lead to a second screen, which Shown fetches by caption and whose lookups, dates and
// rows are then compared with the row it came from. The alarm test and the clerk test first change
// bills, limits, options or permits in the database, so those changes must come before the query
// that should show them.
class Receivables : public QueriesClient {
protected:
    // Null has two causes here: the screen did not open, or it opened as a form that is no
    // TfmTreeQuery. SetLineMode is called through this type, hence the cast.
    TfmTreeQuery* OpenTree(const char* caption) { return dynamic_cast<TfmTreeQuery*>(Open(QString::fromUtf8(caption))); }
    // The button is found by its whole visible text, so a changed caption gives null. The alarm
    // test uses the pointer at once, so its captions must match the screen's exactly.
    static QRadioButton* Filter(TfmQueryAction& form, const char* caption) {
        for (auto* b : form.RowFilterButtons)
            if (b->text() == QString::fromUtf8(caption)) return b;
        return nullptr;
    }
};

TEST_F(Receivables, TheBalancesPerPartnerAndPerEmployeeAreTheirProceduresAndThePartnersLedger) {
    for (const char* caption : {"单位应收应付查询", "职员应收应付查询"}) {
        SCOPED_TRACE(caption);
        auto* form = OpenTree(caption);
        ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
        EXPECT_FALSE(form->plDateInput->isVisible()) << "the balances now, without dates";
        // Mode 1 is last on purpose for what follows the loop: the footer check after it runs on
        // the rows of list mode.
        for (int mode : {0, 1}) {
            form->SetLineMode(mode);
            ASSERT_TRUE(form->RunQuery()) << tips.join(' ').toStdString();
            EXPECT_FALSE(form->Rows().empty());
            const Rows shown = ShownRows(*form), direct = Direct(*form);
            EXPECT_EQ(shown.size(), direct.size());
            // The size check above does not stop the test, so the loop ends with the shorter list.
            // It also stops at the first differing row, because one missing row would shift and
            // report all those after it.
            for (std::size_t r = 0; r < std::min(shown.size(), direct.size()); ++r)
                if (shown[r] != direct[r]) {
                    ADD_FAILURE() << "row " << r << " mode " << mode << "\nshown:  " << shown[r] << "\ndirect: " << direct[r];
                    break;
                }
        }
        // the sums under the grid are those of the rows
        EXPECT_NEAR(form->FooterText(QStringLiteral("RECIEVE")).remove(QLatin1Char(',')).toDouble(), Sum(*form, "RECIEVE"), 0.01);
    }
    // a partner's row is its ledger: PARTNERFINACIAL's receivable and payable
    auto* partners = OpenTree("单位应收应付查询");
    partners->SetLineMode(1);
    ASSERT_TRUE(partners->LocateRow(QStringLiteral("OBJECTID"), QVariant(qint64(Fixture::kCustomer))));
    // An aggregate without GROUP BY returns one row whatever matches, so at(0) exists. Only shop 2
    // is summed, the shop the screen's figures are compared for.
    const auto ledger = Sql("SELECT SUM(RECIEVE), SUM(PAY) FROM PARTNERFINACIAL WHERE PARTNER_ID = " + std::to_string(Fixture::kCustomer) +
                            " AND SHOP_ID = 2").at(0);
    // Sql hands a row back as one string with "|" between the columns: "120.5|30" splits into
    // 120.5 before the bar and 30 after it.
    const double recieve = std::stod(ledger.substr(0, ledger.find('|'))), pay = std::stod(ledger.substr(ledger.find('|') + 1));
    // A zero receivable would let the comparison below pass on a row that was never filled in.
    EXPECT_NE(recieve, 0.0);
    EXPECT_NEAR(partners->RowValue(QStringLiteral("RECIEVE")).toDouble(), recieve, 1e-4);
    EXPECT_NEAR(partners->RowValue(QStringLiteral("PAY")).toDouble(), pay, 1e-4);
    // The remaining balance is receivable less payable, so 120.5 and 30 leave 90.5; it turns
    // negative when more is owed to the partner than by him.
    EXPECT_NEAR(partners->RowValue(QStringLiteral("REMAIN")).toDouble(), recieve - pay, 1e-4);

    // the reconciliation by bill and by detail open for the row's partner, this year; a double click
    // opens the first
    partners->UpdateActions();
    // The drill takes its partner from the current row, which LocateRow set above, and
    // UpdateActions has brought the actions' state in line with that row first.
    ASSERT_TRUE(partners->RunDrill(QStringLiteral("actCheckByDetail")));
    const QModelIndex cell = partners->gdQuery->model()->index(partners->CurrentRow(), 2);
    // The signal is emitted directly, so no mouse event or visible cell is needed. The index must
    // lie in the current row, since that row's partner is expected in the screen that opens.
    emit partners->gdQuery->doubleClicked(cell);
    for (const char* caption : {"往来对账(按明细)", "往来对账(按单据)"}) {
        SCOPED_TRACE(caption);
        auto* check = Shown(QString::fromUtf8(caption));
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(*check->LookupEdit(QStringLiteral("edPartner"))->Value(), Fixture::kCustomer);
        // The employee lookup must stay empty: a value there would show that the drill passed more
        // than the partner.
        EXPECT_FALSE(check->LookupEdit(QStringLiteral("edEmployeeId"))->Value().has_value());
        EXPECT_EQ(check->edFastDate->currentIndex(), 6);
        ASSERT_TRUE(check->Result().Active()) << tips.join(' ').toStdString();
        EXPECT_FALSE(check->Rows().empty());
    }
    // a class row opens neither
    partners->SetLineMode(0);
    // Class rows carry "类" in ISTYPE and appear in mode 0, so the mode is switched back before one
    // is looked for.
    ASSERT_TRUE(partners->LocateRow(QStringLiteral("ISTYPE"), QStringLiteral("类")));
    partners->UpdateActions();
    EXPECT_FALSE(partners->DrillAction(QStringLiteral("actShowDetail"))->isEnabled());
    EXPECT_FALSE(partners->DrillAction(QStringLiteral("actCheckByDetail"))->isEnabled());

    // shown from elsewhere with the partner and its class: found; an alarm's list runs the query
    const std::int64_t partnerClass = std::stoll(Sql("SELECT PARTNERCLASS_ID FROM PARTNER WHERE ID_ = " + std::to_string(Fixture::kCustomer)).at(0));
    // Closed first so that the parameters meet a newly opened screen; otherwise the partner row
    // located earlier could satisfy the checks below without them.
    ActionController().CloseAction(QStringLiteral("单位应收应付查询"), false);
    TkvParams show;
    show.AddParam(QStringLiteral("PartnerId"), QVariant(qint64(Fixture::kCustomer)));
    // The cast names one QVariant constructor: std::int64_t can be long, which would fit several
    // of them equally well.
    show.AddParam(QStringLiteral("TreeId"), QVariant(qint64(partnerClass)));
    ASSERT_TRUE(ActionController().ExecuteWithParams(QStringLiteral("单位应收应付查询"), show));
    auto* located = dynamic_cast<TfmTreeQuery*>(Shown(QStringLiteral("单位应收应付查询")));
    ASSERT_NE(located, nullptr);
    EXPECT_EQ(located->GetCurrentClassId().toLongLong(), partnerClass);
    EXPECT_EQ(located->RowValue(QStringLiteral("OBJECTID")).toLongLong(), Fixture::kCustomer);
    ActionController().CloseAction(QStringLiteral("单位应收应付查询"), false);
    TkvParams alarm;
    alarm.AddParam(QStringLiteral("RunQuery"), true);
    ASSERT_TRUE(ActionController().ExecuteWithParams(QStringLiteral("单位应收应付查询"), alarm));
    auto* alarmed = Shown(QStringLiteral("单位应收应付查询"));
    ASSERT_NE(alarmed, nullptr);
    // The test itself runs no query on this screen, so an active result can only come from the
    // "RunQuery" parameter.
    EXPECT_TRUE(alarmed->Result().Active());
    ScreenshotsAtBothSizes(alarmed, QStringLiteral("kvQueries-partner-account"));
}

TEST_F(Receivables, MoneyCollectedDrillsToTheBillsThatAddUpToTheRow) {
    struct Case {
        const char* statistic;
        const char* detail;
        const char* lookup;
        const char* refusal;
    };
    // Both statistics take the same path and differ in the detail screen, its lookup and its
    // refusal. The refusals are compared whole, so the "!" that only the employee's text ends with
    // matters.
    for (const Case c : {Case{"职员回款统计", "回款明细查询(按职员)", "edEmployee", "请选择职员!"},
                         Case{"往来单位回款统计", "回款明细查询(按往来单位)", "edPartner", "请选择往来单位"}}) {
        SCOPED_TRACE(c.statistic);
        auto* form = OpenTree(c.statistic);
        ASSERT_NE(form, nullptr);
        March(*form);
        form->SetLineMode(1);
        ASSERT_TRUE(form->RunQuery());
        EXPECT_EQ(ShownRows(*form), Direct(*form));
        // the object with the most sales
        const auto sale = Column(*form, "SALEMONEY"), back = Column(*form, "BACKMONEY");
        ASSERT_FALSE(sale.empty());
        // The position in the column doubles as the grid row: sales of 100, 250 and 80 give 1,
        // which SetCurrentRow then selects. On a tie the first row wins.
        const auto most = std::max_element(sale.begin(), sale.end()) - sale.begin();
        ASSERT_GT(sale[static_cast<std::size_t>(most)], 0.0);
        form->SetCurrentRow(static_cast<int>(most));
        const std::int64_t object = form->RowValue(QStringLiteral("OBJECTID")).toLongLong();
        ASSERT_TRUE(form->RunDrill(QStringLiteral("actShowDetail")));
        auto* detail = Shown(QString::fromUtf8(c.detail));
        ASSERT_NE(detail, nullptr);
        EXPECT_EQ(*detail->LookupEdit(QString::fromUtf8(c.lookup))->Value(), object);
        EXPECT_EQ(detail->edBeginDate->date(), kMarchBegin);
        EXPECT_EQ(detail->edEndDate->date(), kMarchEnd);
        ASSERT_TRUE(detail->Result().Active());
        EXPECT_EQ(ShownRows(*detail), Direct(*detail));
        EXPECT_NEAR(Sum(*detail, "SALEMONEY"), sale[static_cast<std::size_t>(most)], 1e-4);
        EXPECT_NEAR(Sum(*detail, "BACKMONEY"), back[static_cast<std::size_t>(most)], 1e-4);
        // hiding red-word bills keeps the audited ones only
        detail->ckShowUnRedWord->setChecked(true);
        for (const auto& s : Texts(*detail, "BILLSTATUS")) EXPECT_EQ(s, "1");
        // The filter is taken off again so that the refusal and the screenshot below do not depend
        // on it.
        detail->ckShowUnRedWord->setChecked(false);
        // without a person: refused, no query
        tips.clear();
        // The earlier tips were cleared just before, because the check below expects the refusal
        // to be the only one in the list.
        detail->LookupEdit(QString::fromUtf8(c.lookup))->SetValue(std::nullopt);
        EXPECT_FALSE(detail->RunQuery());
        EXPECT_EQ(tips, QStringList{QString::fromUtf8(c.refusal)});
        Screenshot(detail, QStringLiteral("kvQueries-%1").arg(QString::fromUtf8(c.detail)));
    }
}

TEST_F(Receivables, TheAlarmListsShowTheOverdueBillsAndThePartnersOverTheirLimits) {
    // two bills due three days ago with money left: a purchase (payable) and a sale (receivable)
    const auto due = Sql("SELECT FIRST 1 ID_ FROM BILL WHERE BILLSTATUS = 1 AND SRCSHOP_ID = 2 AND BILLTYPE_ID = 41 AND LEFTMONEY > 0 "
                         "UNION ALL SELECT FIRST 1 ID_ FROM BILL WHERE BILLSTATUS = 1 AND SRCSHOP_ID = 2 AND BILLTYPE_ID = 109 AND LEFTMONEY > 0");
    ASSERT_EQ(due.size(), 2u);
    Execute("UPDATE BILL SET HOPEDATE = CURRENT_DATE - 3 WHERE ID_ IN (" + due[0] + ", " + due[1] + ")");
    // the customer over its receivable limit, the supplier over its payable one
    Execute("UPDATE PARTNERFINACIAL SET MAXRECIEVE = 0.01, MAXPAY = 0, MAXDELTA = 0 WHERE SHOP_ID = 2 AND PARTNER_ID = " +
            std::to_string(Fixture::kCustomer) + " AND RECIEVE > 0.01");
    Execute("UPDATE PARTNERFINACIAL SET MAXPAY = 0.01, MAXRECIEVE = 0, MAXDELTA = 0 WHERE SHOP_ID = 2 AND PARTNER_ID = " +
            std::to_string(Fixture::kSupplier) + " AND PAY > 0.01");

    TkvParams runQuery;
    runQuery.AddParam(QStringLiteral("RunQuery"), true);
    ASSERT_TRUE(ActionController().ExecuteWithParams(QStringLiteral("往来账超期报警"), runQuery));
    auto* overdue = Shown(QStringLiteral("往来账超期报警"));
    ASSERT_NE(overdue, nullptr);
    ASSERT_TRUE(overdue->Result().Active()) << tips.join(' ').toStdString();
    const auto codes = Sql("SELECT CODE_ FROM BILL WHERE ID_ IN (" + due[0] + ", " + due[1] + ") ORDER BY CODE_");
    // The whole column is compared, so the list must be sorted by code and hold no other overdue
    // bill. The warning types below also need the purchase's code to sort before the sale's.
    EXPECT_EQ(Texts(*overdue, "CODE_"), codes);
    EXPECT_EQ(Texts(*overdue, "OVERDAYS"), (std::vector<std::string>{"3", "3"}));
    EXPECT_EQ(Texts(*overdue, "WARNTYPE"), (std::vector<std::string>{"应付超期", "应收超期"}));
    Filter(*overdue, "只显示应收超期报警")->setChecked(true);
    EXPECT_EQ(Texts(*overdue, "WARNTYPE"), std::vector<std::string>{"应收超期"});
    // a new query keeps the chosen filter
    ASSERT_TRUE(overdue->RunQuery());
    // One code is expected, not two: the receivable filter chosen before the query still hides the
    // purchase.
    EXPECT_EQ(Texts(*overdue, "CODE_"), Sql("SELECT CODE_ FROM BILL WHERE ID_ = " + due[1]));
    Screenshot(overdue, QStringLiteral("kvQueries-overdue-alarm"));

    ASSERT_TRUE(ActionController().ExecuteWithParams(QStringLiteral("往来单位信用额度报警"), runQuery));
    auto* credit = Shown(QStringLiteral("往来单位信用额度报警"));
    ASSERT_NE(credit, nullptr);
    ASSERT_TRUE(credit->Result().Active()) << tips.join(' ').toStdString();
    EXPECT_EQ(credit->ParamObject().Find(QStringLiteral("A.SHOP_ID"))->value.toLongLong(), 2);
    const auto names = Sql("SELECT NAME_ FROM PARTNER WHERE ID_ IN (" + std::to_string(Fixture::kCustomer) + ", " +
                           std::to_string(Fixture::kSupplier) + ") ORDER BY NAME_");
    ASSERT_EQ(names.size(), 2u);
    std::vector<std::string> shown = Texts(*credit, "NAME_");
    EXPECT_EQ(shown, names);
    Filter(*credit, "只显示应付报警")->setChecked(true);
    EXPECT_EQ(Texts(*credit, "WARNTYPE"), std::vector<std::string>{"应付"});
    EXPECT_EQ(Texts(*credit, "NAME_"), Sql("SELECT NAME_ FROM PARTNER WHERE ID_ = " + std::to_string(Fixture::kSupplier)));
    // This choice lifts the payable filter, and the customer must come back without a new query.
    Filter(*credit, "显示应收应付报警")->setChecked(true);
    EXPECT_EQ(Texts(*credit, "NAME_"), names);
    ScreenshotsAtBothSizes(credit, QStringLiteral("kvQueries-credit-alarm"));
}

// A supplier's payable is his who pays suppliers: to a clerk without "查看成本" who may not open
// 付款单, 单位应收应付查询 shows "***" for every payable (应付余额) and every balance worked out of it
// (核销后余额), class rows and sums too, and the receivable as the books hold it; to the same clerk
// once 付款单 is his, every figure as the partners' ledger holds it.
TEST_F(Receivables, AClerkWhoPaysNoSupplierSeesHisPayablesAsWithheld) {
    constexpr std::int64_t kClerk = 10101;
    // Set once for both passes, so the permit for the payment screen is the only thing that
    // differs between them.
    SetOption(kClerk, "查看成本", "0");
    const QString stars = QStringLiteral("***");
    for (const bool pays : {false, true}) {
        SCOPED_TRACE(pays ? "he pays suppliers" : "he pays no supplier");
        // 1 grants the screen and -1 denies it. The permit is written before LoginAs, so the
        // clerk's session starts with this pass's rights.
        SetPermit(kClerk, TkvUserPermit::kPaymentScreenAction, pays ? 1 : -1);
        LoginAs(kClerk, {0x1566BECF010649EC});
        // A fatal assertion inside a helper returns from that helper only, so the test must ask
        // for it here or it would go on without a proper login.
        ASSERT_FALSE(HasFatalFailure());
        auto* form = OpenTree("单位应收应付查询");
        ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
        form->SetLineMode(0);
        ASSERT_TRUE(form->RunQuery()) << tips.join(' ').toStdString();
        ASSERT_GT(form->Rows().recordCount(), 1u);
        auto* model = form->gdQuery->model();
        for (const char* f : {"PAY", "REMAIN"}) {
            const int c = form->ColumnOf(QString::fromLatin1(f));
            ASSERT_GE(c, 0) << f;
            for (int r = 0; r < model->rowCount(); ++r) {
                if (pays) EXPECT_NE(model->index(r, c).data().toString(), stars) << f << " row " << r;
                else EXPECT_EQ(model->index(r, c).data().toString(), stars) << f << " row " << r;
            }
            // Only the end of the footer is compared, so text before the stars is allowed. The one
            // check serves both passes: stars must be there when he does not pay and absent when
            // he does.
            EXPECT_EQ(form->FooterText(QString::fromLatin1(f)).endsWith(stars), !pays) << f << ": " << form->FooterText(QString::fromLatin1(f)).toStdString();
        }
        const int recieve = form->ColumnOf(QStringLiteral("RECIEVE"));
        for (int r = 0; r < model->rowCount(); ++r) EXPECT_NE(model->index(r, recieve).data().toString(), stars) << "row " << r;
        EXPECT_NEAR(form->FooterText(QStringLiteral("RECIEVE")).remove(QLatin1Char(',')).toDouble(), Sum(*form, "RECIEVE"), 0.01);
        // a partner's row against his ledger
        form->SetLineMode(1);
        ASSERT_TRUE(form->RunQuery()) << tips.join(' ').toStdString();
        ASSERT_TRUE(form->LocateRow(QStringLiteral("OBJECTID"), QVariant(qint64(Fixture::kSupplier))));
        const auto ledger = Sql("SELECT RECIEVE, PAY FROM PARTNERFINACIAL WHERE SHOP_ID = 2 AND PARTNER_ID = " + std::to_string(Fixture::kSupplier)).at(0);
        const double owed = std::stod(ledger.substr(0, ledger.find('|'))), pay = std::stod(ledger.substr(ledger.find('|') + 1));
        // The ledger must hold a payable, or the withheld and the shown figure would prove nothing
        // about each other.
        ASSERT_NE(pay, 0.0);
        EXPECT_NEAR(form->RowValue(QStringLiteral("RECIEVE")).toDouble(), owed, 1e-4);
        if (pays) {
            EXPECT_NEAR(form->RowValue(QStringLiteral("PAY")).toDouble(), pay, 1e-4);
            EXPECT_NEAR(form->RowValue(QStringLiteral("REMAIN")).toDouble(), owed - pay, 1e-4);
        } else {
            // An invalid or a null value passes, a figure does not: the payable must be missing
            // from the row's data, not merely covered by stars in the grid.
            EXPECT_FALSE(form->RowValue(QStringLiteral("PAY")).isValid() && !form->RowValue(QStringLiteral("PAY")).isNull()) << "sent none";
        }
        ScreenshotsAtBothSizes(form, QStringLiteral("kvQueries-partner-balances-%1").arg(pays ? QStringLiteral("payer") : QStringLiteral("no-payer")));
        // The next pass logs in with another permit and must open the screen anew, not find this
        // one with its rows already loaded.
        CloseScreens();
    }
}

} // namespace
} // namespace kvqueriestest
