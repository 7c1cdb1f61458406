// The account statements against the chart of accounts: every account's figures as the books hold
// them (the balance brought forward their balance less their movement), the open period's profit on
// 3142 and the equity so that the asset balance's footers stand level, the profit and loss figures,
// and the ledger of a leaf account whose running balance ends where the cash table's row does.
#include "QueriesFixture.hpp"

#include "AccountHistory.hpp"
#include "AccountStatements.hpp"

#include "zembra/data/dataset.hpp"

#include <QDateEdit>
#include <QDialog>
#include <QPointer>

#include <algorithm>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>

namespace kvqueriestest {
namespace {

// The tests open a statement by its caption and compare the text in its two account trees with
// figures read straight from the tables of shop 2. OpenStatement gives the form, Account the
// books' side, and Find and Cell the screen's side.
class Statements : public QueriesClient {
protected:
    // Returns nullptr when the action is refused, is not open afterwards or has a form of another
    // type, so callers assert on the pointer and print `tips`. The form is shown and its events
    // run before it is handed back, so that layout and visibility can be read at once.
    TfmAccountDetail* OpenStatement(const char* caption) {
        if (!ActionController().ExecuteAction(QString::fromUtf8(caption))) return nullptr;
        auto* action = ActionController().OpenAction(QString::fromUtf8(caption));
        auto* form = action ? qobject_cast<TfmAccountDetail*>(action->Form()) : nullptr;
        if (form) {
            form->resize(1024, 700);
            form->show();
            QCoreApplication::processEvents();
        }
        return form;
    }
    // `field` goes into the SQL as a column name, so it must be one of ACCOUNT's. An unknown code
    // makes at(0) throw, which fails the test instead of comparing with a silent 0.
    double Account(const std::string& code, const char* field) {
        return std::stod(Sql(std::string("SELECT ") + field + " FROM ACCOUNT WHERE CODE_ = '" + code + "' AND SHOP_ID = 2").at(0));
    }
    // Walks the whole tree depth first, collapsed branches included, and compares column 0, the
    // account code. Returns nullptr when the code is not in this tree.
    static QTreeWidgetItem* Find(QTreeWidget* tree, const QString& code) {
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->text(0) == code) return *it;
        return nullptr;
    }
    static double Cell(QTreeWidgetItem* item, int column) { return QString(item->text(column)).remove(QLatin1Char(',')).toDouble(); }
};

// A statement and the codes its left and right trees must have at the top level, in that order and
// with no others.
struct StatementCase {
    const char* caption;
    QStringList leftRoots, rightRoots;
};

TEST_F(Statements, EveryAccountShowsItsBooksAndTheBalanceBroughtForwardIsTheBalanceLessTheMovement) {
    const std::vector<StatementCase> cases = {
        {"资产平衡表", {"01"}, {"02", "05"}},
        {"资产负债表", {"01"}, {"02"}},
        {"损益表", {"03"}, {"04"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        auto* form = OpenStatement(c.caption);
        ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
        // `tree` and `roots` are taken in pairs, so the same checks run on both sides of each
        // statement.
        for (auto [tree, roots] : {std::pair{form->tlLeftAccount, c.leftRoots}, std::pair{form->tlRightAccount, c.rightRoots}}) {
            QStringList top;
            for (int i = 0; i < tree->topLevelItemCount(); ++i) top << tree->topLevelItem(i)->text(0);
            EXPECT_EQ(top, roots);
            int checked = 0;
            for (QTreeWidgetItemIterator it(tree); *it; ++it) {
                const std::string code = (*it)->text(0).toStdString();
                // Stands before the skip below, so it holds for 3142 and 05 too: a balance of 500
                // with a movement of 120 must show 380 brought forward. The tolerance is half of
                // the last decimal shown.
                EXPECT_NEAR(Cell(*it, 2), Cell(*it, 4) - Cell(*it, 3), 0.005) << code;
                // ACCOUNT alone does not give what these two show on the asset balance; the next
                // test works their figures out.
                if (code == "3142" || code == "05") continue;  // the open period's profit added
                EXPECT_NEAR(Cell(*it, 4), Account(code, "TOTALREMAIN"), 0.005) << code;
                EXPECT_NEAR(Cell(*it, 3), Account(code, "TOTALSUM"), 0.005) << code;
                ++checked;
            }
            // An empty tree would pass the loop without comparing anything, so more than one
            // account must have been checked against the books.
            EXPECT_GT(checked, 1);
        }
        // a leaf's picture, the focused parent's and another parent's
        auto* top = form->tlLeftAccount->topLevelItem(0);
        // The picture depends on the tree's current item as well as on the node: the same root
        // gives 13 while it is current and 11 once the leaf is. The root must have children here,
        // or `leaf` would still be `top` and could not give 33.
        form->tlLeftAccount->setCurrentItem(top);
        QTreeWidgetItem* leaf = top;
        while (leaf->childCount() > 0) leaf = leaf->child(0);
        EXPECT_EQ(TfmAccountDetail::NodeImage(form->tlLeftAccount, top), 13);
        EXPECT_EQ(TfmAccountDetail::NodeImage(form->tlLeftAccount, leaf), 33);
        form->tlLeftAccount->setCurrentItem(leaf);
        EXPECT_EQ(TfmAccountDetail::NodeImage(form->tlLeftAccount, top), 11);
        // What a statement shows before anything is chosen: the open period named after this year,
        // the sixth entry of the quick dates, and a begin date on the first of this month.
        EXPECT_EQ(form->edPeromidName->text(), QStringLiteral("%1-本期").arg(QDate::currentDate().year()));
        EXPECT_EQ(form->edFastDate->currentIndex(), 5);
        EXPECT_EQ(form->edBeginDate->date(), QDate(QDate::currentDate().year(), QDate::currentDate().month(), 1));
    }
}

// The profit is income (03) less expense (04). With 03 at 500 and 04 at 380, 3142 must show 120
// and 05 its own balance plus 120; the movements are worked out the same way from TOTALSUM.
TEST_F(Statements, TheAssetBalanceAddsTheOpenPeriodsProfitAndItsFootersStandLevel) {
    auto* form = OpenStatement("资产平衡表");
    ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
    const double profit = Account("03", "TOTALREMAIN") - Account("04", "TOTALREMAIN");
    const double movement = Account("03", "TOTALSUM") - Account("04", "TOTALSUM");
    // With a profit of 0 the checks below would pass even if the statement never added it.
    EXPECT_NE(profit, 0.0) << "the month's sales made a profit";
    auto* open = Find(form->tlRightAccount, QStringLiteral("3142"));
    ASSERT_NE(open, nullptr);
    // 3142 is expected to show the profit alone, with nothing from its own row in ACCOUNT, while
    // 05 further down keeps its own balance and has the profit added on top.
    EXPECT_NEAR(Cell(open, 4), profit, 0.005);
    EXPECT_NEAR(Cell(open, 3), movement, 0.005);
    auto* equity = Find(form->tlRightAccount, QStringLiteral("05"));
    ASSERT_NE(equity, nullptr);
    EXPECT_NEAR(Cell(equity, 4), Account("05", "TOTALREMAIN") + profit, 0.005);
    // Both totals are optionals and empty when figures are withheld, so they are tested before
    // being dereferenced.
    ASSERT_TRUE(form->LeftTotal() && form->RightTotal());
    EXPECT_NEAR(*form->LeftTotal(), Account("01", "TOTALREMAIN"), 0.005);
    EXPECT_NEAR(*form->RightTotal(), Account("02", "TOTALREMAIN") + Account("05", "TOTALREMAIN") + profit, 0.005);
    // Follows from double entry: 01 = 02 + 05 + (03 - 04), for example 1000 = 600 + 280 + 120.
    // Without the open period's profit the right side would fall short by exactly that amount.
    EXPECT_NEAR(*form->LeftTotal(), *form->RightTotal(), 0.005) << "the books balance";
    EXPECT_EQ(form->lbLeftFooter->text(), form->lbRightFooter->text());
    EXPECT_TRUE(form->lbLeftFooter->text().startsWith(QStringLiteral("合计:")));
}

TEST_F(Statements, TheProfitAndLossStatementShowsTheProfitAndItsMovement) {
    auto* form = OpenStatement("损益表");
    ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
    ASSERT_NE(form->edProfit, nullptr);
    const double profit = Account("03", "TOTALREMAIN") - Account("04", "TOTALREMAIN");
    const double delta = Account("03", "TOTALSUM") - Account("04", "TOTALSUM");
    // Value() is the number itself and not text rounded for display, hence a much tighter
    // tolerance than for the tree cells. The displayed text is checked separately below.
    EXPECT_NEAR(*form->edProfit->Value(), profit, 0.00005);
    EXPECT_NEAR(*form->edProfitDelta->Value(), delta, 0.00005);
    // at the shop's decimals for money (two in the demo set), as every money figure shows
    EXPECT_EQ(form->edProfit->text(), QString::number(profit, 'f', 2));
    EXPECT_EQ(form->edProfitDelta->text(), QString::number(delta, 'f', 2));
    // an income account keeps its balance on the credit side: a credit raises it, and the movement
    // is credit less debit, from the books' balance before March to theirs before April
    const std::string income = Sql("SELECT ID_ FROM ACCOUNT WHERE CODE_ = '5101' AND SHOP_ID = 2").at(0);
    // The rest of the test rests on this sign: it is the reason for credit less debit in the loop
    // and for the -1 handed to P_GETPREREMAIN.
    ASSERT_EQ(Sql("SELECT DIRECTION FROM ACCOUNT WHERE ID_ = " + income).at(0), "-1");
    // ShowLedger is given only the tree, so the period and the current account have to be set
    // before it is called.
    form->edBeginDate->setDate(kMarchBegin);
    form->edEndDate->setDate(kMarchEnd);
    form->tlLeftAccount->setCurrentItem(Find(form->tlLeftAccount, QStringLiteral("5101")));
    ASSERT_TRUE(form->ShowLedger(form->tlLeftAccount)) << tips.join(' ').toStdString();
    // Starts from the balance on the screen, which the next line ties to the database's balance
    // before March 1. Any difference there would carry through every row below.
    double running = *form->edPreRemain->Value();
    EXPECT_NEAR(running, std::stod(Sql("SELECT AREMAIN FROM P_GETPREREMAIN(" + income + ", '2026-03-01', -1)").at(0)), 1e-4);
    const auto& ledger = form->Ledger();
    ASSERT_GT(ledger.recordCount(), 0u);
    for (std::size_t r = 0; r < ledger.recordCount(); ++r) {
        const auto& row = ledger.visibleRow(r).values;
        const auto at = [&](const char* f) { return row[static_cast<std::size_t>(ledger.fieldIndex(f))].asDouble(); };
        // Rebuilds the balance row by row in the order shown: 100 before, then a credit of 30,
        // gives 130, and a debit of 10 after it gives 120. Rows in another order would fail on
        // REMAIN even with the right amounts.
        running += at("CREDIT") - at("DEBIT");
        EXPECT_NEAR(at("DELTASUM"), at("CREDIT") - at("DEBIT"), 1e-4) << "row " << r;
        EXPECT_NEAR(at("REMAIN"), running, 1e-4) << "row " << r;
    }
    // The balance before April 1 takes in all of March, so a voucher missing from the ledger or
    // one too many shows up here.
    EXPECT_NEAR(running, std::stod(Sql("SELECT AREMAIN FROM P_GETPREREMAIN(" + income + ", '2026-04-01', -1)").at(0)), 1e-4);
    // The totals belong to the asset balance; the profit and loss statement shows its two profit
    // fields instead.
    EXPECT_FALSE(form->lbLeftFooter->isVisible());
}

// Unlike the income account above, 1131 is read with direction 1: a debit raises its balance. The
// test goes from a parent that has no ledger to the leaf's rows, then to a refused query and the
// opening of a voucher's bill.
TEST_F(Statements, ALeafAccountsLedgerRunsFromTheBalanceBeforeAndAParentHasNone) {
    auto* form = OpenStatement("资产负债表");
    ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
    // a parent account loads nothing
    form->tlLeftAccount->setCurrentItem(Find(form->tlLeftAccount, QStringLiteral("01")));
    // The refusal must also leave no ledger account behind, which LedgerAccount() reports as 0;
    // the query button then stays disabled.
    EXPECT_FALSE(form->ShowLedger(form->tlLeftAccount));
    EXPECT_EQ(form->LedgerAccount(), 0);
    // Brings the button's state up to date now, so the check does not depend on when the form
    // would do it by itself.
    form->UpdateActions();
    EXPECT_FALSE(form->btnQuery->isEnabled());
    // the receivables in March: their vouchers, the balance before them and after each
    form->edBeginDate->setDate(kMarchBegin);
    form->edEndDate->setDate(kMarchEnd);
    form->tlLeftAccount->setCurrentItem(Find(form->tlLeftAccount, QStringLiteral("1131")));
    ASSERT_TRUE(form->ShowLedger(form->tlLeftAccount)) << tips.join(' ').toStdString();
    EXPECT_EQ(form->gbLedger->title(), QStringLiteral("明细帐本： ") + Find(form->tlLeftAccount, QStringLiteral("1131"))->text(1));
    const std::string account = Sql("SELECT ID_ FROM ACCOUNT WHERE CODE_ = '1131' AND SHOP_ID = 2").at(0);
    // The date is the bill's, since the voucher is reached through it. The range is half open, so
    // a bill dated March 31 with a time of day still counts as March.
    const Rows lines = Sql("SELECT C.ID_ FROM CREDENCE C JOIN BILL B ON B.ID_ = C.BILL_ID WHERE C.ACCOUNT_ID = " + account +
                           " AND B.BILLDATE >= '2026-03-01' AND B.BILLDATE < '2026-04-01' ORDER BY B.BILLDATE, B.MD_");
    const auto& ledger = form->Ledger();
    ASSERT_EQ(ledger.recordCount(), lines.size());
    // Without any vouchers the loop and the comparison of the ids would have nothing to prove, and
    // row 0 is needed further down.
    ASSERT_FALSE(lines.empty());
    const double before = std::stod(Sql("SELECT AREMAIN FROM P_GETPREREMAIN(" + account + ", '2026-03-01', 1)").at(0));
    EXPECT_NEAR(*form->edPreRemain->Value(), before, 0.00005);
    EXPECT_EQ(form->edPreRemain->text(), QString::number(before, 'f', 2)) << "in the money style";
    double running = before;
    for (std::size_t r = 0; r < ledger.recordCount(); ++r) {
        const auto& row = ledger.visibleRow(r).values;
        const auto at = [&](const char* f) { return row[static_cast<std::size_t>(ledger.fieldIndex(f))]; };
        // Debit less credit here: 100 before, a debit of 84 and then a credit of 50 give 184 and
        // 134.
        running += at("DEBIT").asDouble() - at("CREDIT").asDouble();
        EXPECT_NEAR(at("DELTASUM").asDouble(), at("DEBIT").asDouble() - at("CREDIT").asDouble(), 1e-4);
        EXPECT_NEAR(at("REMAIN").asDouble(), running, 1e-4);
    }
    // the account's vouchers of the month, in the order of their bills
    Rows ids;
    for (std::size_t r = 0; r < ledger.recordCount(); ++r)
        ids.push_back(std::to_string(ledger.visibleRow(r).values[static_cast<std::size_t>(ledger.fieldIndex("ID_"))].asInt64()));
    // Both lists are sorted as text, so this compares which vouchers are there and not their
    // order. Text order puts "10" before "9", which does no harm as both sides are sorted alike.
    Rows want = lines;
    std::sort(ids.begin(), ids.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ids, want);
    // it ends at the books' balance before April
    EXPECT_NEAR(running, std::stod(Sql("SELECT AREMAIN FROM P_GETPREREMAIN(" + account + ", '2026-04-01', 1)").at(0)), 1e-4);
    EXPECT_EQ(form->ledgerFooter->Text(1), QStringLiteral("共有 %1 张单据").arg(lines.size()));
    // "查 询" again with the begin date after the end date is refused
    form->UpdateActions();
    EXPECT_TRUE(form->btnQuery->isEnabled());
    // Later than the March end date still set in the form. The tips are emptied next, so that the
    // refusal's message is the only one compared.
    form->edBeginDate->setDate(QDate(2026, 4, 2));
    tips.clear();
    EXPECT_FALSE(form->QueryLedger());
    EXPECT_EQ(tips.join(' '), QStringLiteral("结束日期不能大于起始日期！"));
    // a voucher's bill opens on a double click
    std::vector<std::int64_t> opened;
    // Stands in for the real opener, so the double click records the id instead of opening a bill
    // screen. The lambda holds a reference to the local `opened`, which is why the opener is taken
    // out again before the test ends.
    ActionController().SetBillOpener([&opened](std::int64_t id, int) {
        opened.push_back(id);
        return true;
    });
    form->gdBillList->setCurrentIndex(form->gdBillList->model()->index(0, 0));
    // The signal is emitted directly, with the current index set to the first row just before; no
    // mouse event or cell position is involved.
    emit form->gdBillList->doubleClicked(form->gdBillList->currentIndex());
    ActionController().SetBillOpener(nullptr);
    ASSERT_EQ(opened.size(), 1u);
    const std::string first = std::to_string(ledger.visibleRow(0).values[static_cast<std::size_t>(ledger.fieldIndex("ID_"))].asInt64());
    // The id opened is the bill's SPECIAL_ID when it has one, otherwise its own: a bill 50 with
    // SPECIAL_ID 7 opens 7, and with none opens 50.
    EXPECT_EQ(std::to_string(opened[0]), Sql("SELECT COALESCE(B.SPECIAL_ID, B.ID_) FROM CREDENCE C JOIN BILL B ON B.ID_ = C.BILL_ID WHERE C.ID_ = " + first).at(0));
}

// The dialog is never run modally: Choose() takes the current row into its public fields, and the
// test hands those to the form's ChoosePeriod. First the open period, then a closed one if the
// data has any.
TEST_F(Statements, ThePeriodDialogOffersTheOpenPeriodAndItLoadsTheOpenBooks) {
    auto* form = OpenStatement("资产平衡表");
    ASSERT_NE(form, nullptr);
    TfmPeromidSelect dialog(form);
    EXPECT_TRUE(tips.isEmpty()) << tips.join(' ').toStdString();
    const auto closes = static_cast<std::size_t>(std::stoi(Sql("SELECT COUNT(*) FROM MONTHBALANCEHISTORY WHERE MOTION = 0 AND SHOPID = 2").at(0)));
    // The open period is a row of its own, so with no closes the dialog still lists one row.
    ASSERT_EQ(dialog.Rows().recordCount(), closes + 1) << "the closes and the open period";
    // the open period, chosen at opening
    ASSERT_TRUE(dialog.Choose());
    // 0 stands for the open period; a closed one carries an id above 0, as checked further down.
    EXPECT_EQ(dialog.HistoryId, 0);
    EXPECT_EQ(dialog.PeriodName, QStringLiteral("%1-本期").arg(QDate::currentDate().year()));
    EXPECT_EQ(dialog.EndDate, QDate::currentDate());
    Screenshot(&dialog, QStringLiteral("finance-period-dialog"));
    // The period's name becomes the first entry of the quick dates and is selected, and the dates
    // move with it.
    form->ChoosePeriod(dialog.HistoryId, dialog.PeriodName, dialog.BeginDate, dialog.EndDate);
    EXPECT_EQ(form->edFastDate->itemText(0), dialog.PeriodName);
    EXPECT_EQ(form->edFastDate->currentIndex(), 0);
    EXPECT_EQ(form->edEndDate->date(), QDate::currentDate());
    ASSERT_TRUE(form->LeftTotal() && form->RightTotal());
    EXPECT_NEAR(*form->LeftTotal(), *form->RightTotal(), 0.005);
    // Everything below needs a closed period, so with none in the data the test ends here.
    if (closes == 0) return;
    // a closed period: its frozen figures, no profit added to 3142
    dialog.Grid()->setCurrentIndex(dialog.Grid()->model()->index(0, 0));
    ASSERT_TRUE(dialog.Choose());
    ASSERT_GT(dialog.HistoryId, 0);
    form->ChoosePeriod(dialog.HistoryId, dialog.PeriodName, dialog.BeginDate, dialog.EndDate);
    EXPECT_EQ(form->HistoryId(), dialog.HistoryId);
    EXPECT_EQ(form->edPeromidName->text(), dialog.PeriodName);
    // Reads the period's own copy of the balances, not ACCOUNT. The inner SELECT gives null when
    // the account has no row, COALESCE turns that into 0, and the one-row RDB$DATABASE makes sure
    // there is a row to read.
    const auto frozen = [&](const char* code) {
        return std::stod(Sql("SELECT COALESCE((SELECT TOTALREMAIN FROM MONTHBALANCE WHERE HISTORYID = " + std::to_string(dialog.HistoryId) +
                             " AND CODE_ = '" + code + "' AND SHOP_ID = 2), 0) FROM RDB$DATABASE").at(0));
    };
    if (auto* open = Find(form->tlRightAccount, QStringLiteral("3142"))) EXPECT_NEAR(Cell(open, 4), frozen("3142"), 0.005);
    // An empty total is compared as -1 and so shows as a failed check, where dereferencing it
    // would be undefined.
    EXPECT_NEAR(form->LeftTotal().value_or(-1), frozen("01"), 0.005);
    // The tree may be empty only when the period was stored without any balances.
    EXPECT_EQ(form->tlLeftAccount->topLevelItemCount() > 0,
              std::stoi(Sql("SELECT COUNT(*) FROM MONTHBALANCE WHERE HISTORYID = " + std::to_string(dialog.HistoryId)).at(0)) > 0);
}

// A clerk without "查看成本" is sent the figures of the stock (1243), the cost of sales (5401) and the
// accounts above them (01, 04) withheld: the statements show "***" for them and for everything worked
// out from them (the open period's profit 3142 = 03 less 04, the equity 05 it adds to, the totals of
// both sides, the profit figures, the ledger's balances, the period comparison), and every other
// account as the books hold it, with no error. The administrator sees every figure and a level sheet.
TEST_F(Statements, WithheldFiguresAndWhatIsWorkedOutFromThemShowWithheldAndTheRestAsTheBooksHoldThem) {
    constexpr std::int64_t kClerk = 10101;
    SetOption(kClerk, "查看成本", "0");
    // Asks the database itself who may see an account's money, so the expected rows follow its
    // rule and not a list kept in the test.
    const auto withheldFrom = [&](std::int64_t user, const std::string& code) {
        return Sql("SELECT F_ACCOUNT_MONEYVISIBLE(" + std::to_string(user) + ", '" + code + "') FROM RDB$DATABASE").at(0) == "0";
    };
    // Makes sure the option has taken effect and that the clerk still sees some accounts;
    // otherwise one of the two branches below would never be tried.
    ASSERT_TRUE(withheldFrom(kClerk, "1243") && withheldFrom(kClerk, "04") && !withheldFrom(kClerk, "1131"));
    const double profit = Account("03", "TOTALREMAIN") - Account("04", "TOTALREMAIN");
    const double movement = Account("03", "TOTALSUM") - Account("04", "TOTALSUM");
    const QString withheld = QStringLiteral("***");
    struct Role {
        const char* name;
        std::int64_t user;  // -1: the administrator the fixture logged in
    };
    // The administrator comes first because the fixture is already logged in as one; the clerk's
    // login replaces that and nothing switches back.
    for (const Role role : {Role{"the administrator", -1}, Role{"a clerk without cost", kClerk}}) {
        SCOPED_TRACE(role.name);
        if (role.user > 0) LoginAs(role.user, {0x3C79C76E00F5A018, 0x75A5CFB800F5A06C, 0x45A9D0AB00F5A06C});
        const bool blind = role.user > 0;
        // a figure worked out from the costs is withheld from whom they are
        const auto hidden = [&](const std::string& code) { return blind && (withheldFrom(kClerk, code) || code == "3142" || code == "05"); };
        for (const char* caption : {"资产平衡表", "资产负债表", "损益表"}) {
            SCOPED_TRACE(caption);
            tips.clear();
            auto* form = OpenStatement(caption);
            ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
            EXPECT_TRUE(tips.isEmpty()) << tips.join(' ').toStdString();
            const bool balance = caption == std::string("资产平衡表");
            int shown = 0, withheldRows = 0;
            for (auto* tree : {form->tlLeftAccount, form->tlRightAccount})
                for (QTreeWidgetItemIterator it(tree); *it; ++it) {
                    const std::string code = (*it)->text(0).toStdString();
                    SCOPED_TRACE(code);
                    // 3142 and 05 depend on the costs only where the profit is added to them, on
                    // the asset balance. On the other statements they are expected to show their
                    // own books, even to the clerk.
                    if (hidden(code) && (balance || (code != "3142" && code != "05"))) {
                        for (int c = 2; c < 5; ++c) EXPECT_EQ((*it)->text(c), withheld);
                        ++withheldRows;
                        continue;
                    }
                    const bool open = balance && (code == "3142" || code == "05");
                    const double added = open ? profit : 0, addedMovement = open ? movement : 0;
                    // With a profit of 50 on the asset balance, 3142 is expected at 0 + 50, an
                    // equity of 1000 at 1050, and any other account at its own balance with 0
                    // added.
                    const double books = code == "3142" && balance ? 0 : Account(code, "TOTALREMAIN");
                    EXPECT_NEAR(Cell(*it, 4), books + added, 0.005);
                    EXPECT_NEAR(Cell(*it, 3), (code == "3142" && balance ? 0 : Account(code, "TOTALSUM")) + addedMovement, 0.005);
                    ++shown;
                }
            EXPECT_GT(shown, 5);
            // The clerk must meet a withheld row on each statement, 01 on the first two and 04 on
            // the third, and the administrator on none.
            EXPECT_EQ(withheldRows > 0, blind);
            if (balance) {
                EXPECT_EQ(form->LeftTotal().has_value(), !blind);
                EXPECT_EQ(form->RightTotal().has_value(), !blind);
                if (blind) {
                    EXPECT_EQ(form->lbLeftFooter->text(), QStringLiteral("合计:***"));
                    EXPECT_EQ(form->lbRightFooter->text(), QStringLiteral("合计:***"));
                } else {
                    EXPECT_EQ(form->lbLeftFooter->text(), form->lbRightFooter->text()) << "the sheet balances";
                }
                // the period comparison of the profit, the equity and the stock
                for (const char* code : {"3142", "05", "1243"}) {
                    // Built directly with the statement as parent, and gone at the end of each
                    // round. It has its figures once constructed, so a complaint while loading
                    // would already be in `tips`.
                    TfmAccountHistory history(QString::fromLatin1(code), QString::fromLatin1(code), form);
                    EXPECT_TRUE(tips.isEmpty()) << tips.join(' ').toStdString();
                    if (blind) {
                        EXPECT_EQ(history.edTotalRemain->text(), withheld) << code;
                        EXPECT_EQ(history.edTotalSum->text(), withheld) << code;
                    } else {
                        const double now = code == std::string("3142") ? profit : Account(code, "TOTALREMAIN") + (code == std::string("05") ? profit : 0);
                        EXPECT_NEAR(QString(history.edTotalRemain->text()).remove(QLatin1Char(',')).toDouble(), now, 0.005) << code;
                    }
                }
                // the stock's ledger in March: its lines come without figures, and so do the balances
                form->edBeginDate->setDate(kMarchBegin);
                form->edEndDate->setDate(kMarchEnd);
                form->tlLeftAccount->setCurrentItem(Find(form->tlLeftAccount, QStringLiteral("1243")));
                // The ledger still opens for the clerk, with its rows in place. Only the figures
                // are missing: null in the dataset, and "***" in the grid, the balance before and
                // the footer.
                ASSERT_TRUE(form->ShowLedger(form->tlLeftAccount)) << tips.join(' ').toStdString();
                EXPECT_TRUE(tips.isEmpty()) << tips.join(' ').toStdString();
                ASSERT_GT(form->Ledger().recordCount(), 0u);
                const int remain = form->Ledger().fieldIndex("REMAIN");
                EXPECT_EQ(form->Ledger().visibleRow(0).values[static_cast<std::size_t>(remain)].isNull(), blind);
                for (int column : {3, 4, 5, 6})
                    EXPECT_EQ(form->gdBillList->model()->index(0, column).data().toString() == withheld, blind) << column;
                EXPECT_EQ(form->edPreRemain->text() == withheld, blind);
                EXPECT_EQ(form->ledgerFooter->Text(3) == withheld, blind);
                ScreenshotsAtBothSizes(form, QStringLiteral("finance-withheld-%1-%2").arg(QString::fromUtf8(caption)).arg(blind ? "clerk" : "admin"));
            }
            if (caption == std::string("损益表")) {
                ASSERT_NE(form->edProfit, nullptr);
                if (blind) {
                    EXPECT_EQ(form->edProfit->text(), withheld);
                    EXPECT_EQ(form->edProfitDelta->text(), withheld);
                    EXPECT_EQ(form->Printer().Sources().variables.value(QStringLiteral("Profit")).toString(), withheld) << "printed as shown";
                } else {
                    EXPECT_NEAR(form->edProfit->Value().value_or(0), profit, 0.00005);
                }
                ScreenshotsAtBothSizes(form, QStringLiteral("finance-withheld-%1-%2").arg(QString::fromUtf8(caption)).arg(blind ? "clerk" : "admin"));
            }
            // Each statement, and the clerk's first one after the login, starts with no screen
            // left open from the round before.
            CloseScreens();
        }
    }
}

// A small screen (narrower than 1024) gets a lower account panel and the date strip's controls at
// fixed distances, each after the one before it; a wide one the standard 414 pixels.
TEST_F(Statements, OnASmallScreenTheAccountsAreLowerAndTheDateStripCloser) {
    const auto* decl = FindStatement(QStringLiteral("资产负债表"));
    ASSERT_NE(decl, nullptr);
    // The action and the form are built by hand so that the screen width can be passed in. The
    // action is declared outside the loop because each round's form is built on it.
    TkvAccountDetailAction action(*decl);
    // 1024 and 1023 stand on either side of the limit: 1024 still gets the 414 pixels, 1023 the
    // 250.
    for (const int screen : {1366, 1024, 1023}) {
        SCOPED_TRACE(screen);
        TfmAccountDetail form(action, *decl);
        form.ApplySmallScreenLayout(screen);
        form.resize(1024, 768);
        form.show();
        QCoreApplication::processEvents();
        Screenshot(&form, QStringLiteral("finance-statement-on-a-%1-screen").arg(screen));
        const bool small = screen < 1024;
        EXPECT_EQ(form.AccountPanelHeight(), small ? 250 : 414);
        EXPECT_EQ(form.plAccount->height(), form.AccountPanelHeight());
        // back to it from another layout
        form.findChild<QAction*>(QStringLiteral("actOnlyDetailListMode"))->trigger();
        EXPECT_TRUE(form.plAccount->isHidden());
        form.findChild<QAction*>(QStringLiteral("actStandMode"))->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(form.plAccount->height(), form.AccountPanelHeight());
        if (!small) continue;
        // where each control stands: so far after the right edge of the one before, or after the
        // left edge of its label
        struct Place {
            QWidget* control;
            QWidget* after;
            int distance;
            bool fromLeftEdge;
        };
        // Each row's `after` is the control of the row before it, so the rows form one chain from
        // the quick dates to the balance before. Distances are relative, so one wrong gap fails
        // only its own row.
        const Place places[] = {
            {form.lbFrom, form.edFastDate, 20, false},       {form.edBeginDate, form.lbFrom, 20, true},
            {form.lbTo, form.edBeginDate, 20, false},        {form.edEndDate, form.lbTo, 20, true},
            {form.btnQuery, form.edEndDate, 20, false},      {form.lbPeromid, form.btnQuery, 16, false},
            {form.edPeromidName, form.lbPeromid, 56, true},  {form.lbPreRemain, form.edPeromidName, 16, false},
            {form.edPreRemain, form.lbPreRemain, 56, true},
        };
        for (const auto& p : places) {
            SCOPED_TRACE(p.control->objectName().toStdString());
            // With edFastDate at 100 and 120 wide, lbFrom belongs at 100 + 120 + 20 = 240, and
            // edBeginDate, measured from the label's left edge, at 260.
            const int from = p.fromLeftEdge ? p.after->x() : p.after->x() + p.after->width();
            EXPECT_EQ(p.control->x(), from + p.distance);
        }
    }
}

// Printing needs a style made for the statement: without one it is refused; a stored one gets each
// tree in the order the screen shows it, with the depth of each account.
TEST_F(Statements, PrintingNeedsAStoredStyleAndPrintsBothTreesAsShown) {
    auto* form = OpenStatement("资产平衡表");
    ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
    tips.clear();
    // Both ways of printing must refuse, and each leaves its own message, which is why the text is
    // expected twice.
    EXPECT_FALSE(form->RunPrint(true));
    EXPECT_FALSE(form->RunPrint(false));
    EXPECT_EQ(tips.join(' '), QStringLiteral("没有指定打印格式！ 没有指定打印格式！"));
    // a style over each tree's dataset in turn, its fields named by the tree's captions: its accounts
    // as the tree shows them, each with its depth and balance
    std::int64_t style = 0;
    for (auto [tree, dataset] : {std::pair{form->tlLeftAccount, "资产"}, std::pair{form->tlRightAccount, "负债"}}) {
        SCOPED_TRACE(dataset);
        const QString xml = QStringLiteral(
            "<report name=\"资产平衡表\"><band kind=\"detail\" height=\"6\" dataset=\"%1\">"
            "<text x=\"0\" y=\"0\" width=\"60\" height=\"6\">[%1.科目编码]</text><text x=\"60\" y=\"0\" width=\"20\" height=\"6\">[%1.层次]</text>"
            "<text x=\"80\" y=\"0\" width=\"40\" height=\"6\">[%1.\"当前余额\"]</text></band></report>")
                                .arg(QString::fromUtf8(dataset));
        // Starts as 0 for a style not stored yet; the second round passes the id it got back, so
        // the same style is saved again with the other dataset.
        style = form->Printer().Styles().Save({style, QStringLiteral("资产平衡表"), true, xml});
        ASSERT_GT(style, 0);
        QStringList shown;
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            // Counts the parents: 0 for a top account, 1 for its children, the figure the style
            // prints as 层次.
            int depth = 0;
            for (auto* p = (*it)->parent(); p; p = p->parent()) ++depth;
            shown << QStringLiteral("%1|%2|%3").arg((*it)->text(0)).arg(depth).arg(Cell(*it, 4), 0, 'f', 2);
        }
        QStringList printed;
        // Prepare() lays the report out without a dialog. Lines with fewer than three cells cannot
        // come from the detail band, which has three texts, and are passed over. Comparing the
        // lists as they stand also checks the order.
        for (const auto& line : form->Printer().Prepare()->rows())
            if (line.size() >= 3) printed << QStringLiteral("%1|%2|%3").arg(line[0].text, line[1].text).arg(line[2].value.toDouble(), 0, 'f', 2);
        EXPECT_EQ(printed, shown);
        EXPECT_GT(shown.size(), 3);
    }
    // with the style the preview opens
    tips.clear();
    // RunPrint does not return while the preview is open, so the step that closes it has to be set
    // up beforehand. The rejection is put off until the window is running, and the QPointer turns
    // null if it has gone by then.
    kvsystemtest::ModalSteps preview({[](QWidget* window) { kvsystemtest::ModalSteps::Later([w = QPointer<QWidget>(window)] {
        if (auto* d = qobject_cast<QDialog*>(w.data())) d->reject();
    }); }});
    EXPECT_TRUE(form->RunPrint(true)) << tips.join(' ').toStdString();
    EXPECT_EQ(preview.Done(), 1u);
}

// Fills a ledger on each statement so that the pictures show rows: 5101 on the profit and loss
// statement, whose trees hold only 03 and 04, and 1131 on the others. ShowLedger's result is not
// checked; the picture is taken either way.
TEST_F(Statements, Screenshots) {
    for (const char* caption : {"资产平衡表", "资产负债表", "损益表"}) {
        auto* form = OpenStatement(caption);
        ASSERT_NE(form, nullptr) << caption;
        form->edBeginDate->setDate(kMarchBegin);
        form->edEndDate->setDate(kMarchEnd);
        if (auto* leaf = Find(form->tlLeftAccount, QString::fromLatin1(caption == std::string("损益表") ? "5101" : "1131"))) {
            form->tlLeftAccount->setCurrentItem(leaf);
            form->ShowLedger(form->tlLeftAccount);
        }
        ScreenshotsAtBothSizes(form, QStringLiteral("finance-%1").arg(QString::fromUtf8(caption)));
    }
}

} // namespace
} // namespace kvqueriestest
