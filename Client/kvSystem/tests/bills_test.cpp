// What the bill screens take from kvSystem: the voucher view of a posted bill, the reference
// dialogs that copy an earlier bill's lines, the print module's field captions and report object,
// against the demo account set.
#include "SystemFixture.hpp"

#include "fuBillSelect.hpp"
#include "fuCredenceView.hpp"

#include "kv/client/BaseInfo.hpp"
#include "kv/client/DatasetModel.hpp"
#include "kv/client/EditStyles.hpp"
#include "zembra/data/stream.hpp"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTableView>

#include <fstream>

namespace kvsystemtest {
namespace {

namespace zd = zembra::data;

// A grid's visible column titles.
QStringList VisibleTitles(QTableView* grid) {
    // Titles follow the model's column order, not the order on screen, so a test can compare them
    // with a fixed list. Hidden columns are skipped, which is how a missing quantity column shows
    // up.
    QStringList titles;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (!grid->isColumnHidden(c)) titles << grid->model()->headerData(c, Qt::Horizontal).toString();
    return titles;
}

// A cell as its grid shows it: through the column's edit style when it has one.
QString Shown(QTableView* grid, int row, int column) {
    const QModelIndex i = grid->model()->index(row, column);
    // The model's own text can differ from what the delegate paints, so the delegate is asked
    // first; a column without such a delegate falls back to the display role.
    if (auto* styled = qobject_cast<TkvEditStyleDelegate*>(grid->itemDelegateForColumn(column))) return styled->CellText(i);
    return i.data().toString();
}

// The cell's column is wide enough for its text and the item's margins on both sides.
bool ShowsWhole(QTableView* grid, int row, int column) {
    // Qt's item views keep this style margin plus one pixel free on either side of a cell's text.
    // With a margin of 3 and a text 60 pixels wide, the column has to be at least 66 wide, or the
    // text is elided.
    const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    return grid->columnWidth(column) >= grid->fontMetrics().horizontalAdvance(Shown(grid, row, column)) + 2 * margin;
}

// The row of the grid whose column shows `text`, or -1.
int RowShowing(QTableView* grid, int column, const QString& text) {
    // Compares the model's display text, not the delegate's text that Shown gives, and stops at
    // the first match. Pass a value unique in its column, such as a bill code or a line id.
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        if (grid->model()->index(r, column).data().toString() == text) return r;
    return -1;
}

// The grid's cells of one column as text, row by row.
QStringList ColumnText(QTableView* grid, int column) {
    QStringList out;
    for (int r = 0; r < grid->model()->rowCount(); ++r) out << grid->model()->index(r, column).data().toString();
    return out;
}

// The purchases' bill list ("调用采购单") over tables of its own.
struct PurchaseList {
    // The tables stand before the dialog because members are built in order of declaration and the
    // dialog is handed references to both. The same order makes them outlive it on destruction.
    TkvDataTable bills{"cdsBill", "x"}, lines{"cdsBillDetail", "x"};
    TfmBillSelect d{"Purchase", bills, lines, SystemGlobals().dmServices->GetServiceByName("kvBillService"), ClientConfig().ShopId, {},
                    *SystemGlobals().dmUI};
};

// Puts a counting channel between the client's services and the real channel, so a test can check
// both what a screen shows and how many server calls it took, by names such as
// "kvBillService.GetRefBill".
class Bills : public SystemClient {
protected:
    void SetUp() override {
        // The base set-up comes first, as the next steps need the framework's channel and the
        // global service module.
        SystemClient::SetUp();
        counting = std::make_unique<CountingChannel>(Framework().Channel());
        // The service module gets a bare pointer while the fixture keeps ownership, so the
        // counting channel must live as long as services may call through it.
        SystemGlobals().dmServices->SetChannel(counting.get());
    }
    std::unique_ptr<CountingChannel> counting;
    // The first audited purchase, dated today at 10:00 so that the bill list's last month holds it:
    // its id and code (an id of "<null>" without one).
    std::pair<std::string, QString> PurchaseOfToday() {
        // Works on the database directly, past the client, so the new date has to be in place
        // before the dialog under test runs its query.
        auto att = server.Attach();
        const std::string bill = FirstValue(att,
            "SELECT FIRST 1 B.ID_ FROM BILL B JOIN BILLTYPE T ON T.ID_ = B.BILLTYPE_ID WHERE T.CODE_ = 'Purchase' AND B.BILLSTATUS = 1 ORDER BY B.ID_");
        // Returns before the update: "<null>" would otherwise be pasted into the SQL text as if it
        // were an id.
        if (bill == "<null>") return {bill, {}};
        att.executeImmediate("UPDATE BILL SET BILLDATE = DATEADD(600 MINUTE TO CAST(CURRENT_DATE AS TIMESTAMP)) WHERE ID_ = " + bill);
        return {bill, QString::fromStdString(FirstValue(att, "SELECT CODE_ FROM BILL WHERE ID_ = " + bill))};
    }
};

TEST_F(Bills, TheVoucherOfAPostedBillShowsItsDebitAndCreditLinesApartWithTheirSums) {
    auto att = server.Attach();
    // A posted bill, not reversed, whose voucher has lines on both sides; and a line of nothing.
    const std::string bill = FirstValue(att,
        "SELECT FIRST 1 C.BILL_ID FROM CREDENCE C WHERE NOT EXISTS (SELECT 1 FROM BILL R WHERE R.SPECIAL_ID = C.BILL_ID) "
        "GROUP BY C.BILL_ID HAVING SUM(IIF(C.CREDIT = 0 AND C.DEBIT <> 0, 1, 0)) > 0 AND SUM(IIF(C.DEBIT = 0 AND C.CREDIT <> 0, 1, 0)) > 0 "
        "ORDER BY C.BILL_ID");
    // FirstValue answers "<null>" when no bill fits. The id is pasted into SQL and passed to
    // std::stoll below, so the test has to stop here without one.
    ASSERT_NE(bill, "<null>");
    // Adds a line with 0 on both sides to the chosen voucher, under a fresh id from the generator.
    // The expected lists leave it out through their "<> 0" condition, so the view must drop it as
    // well.
    att.executeImmediate("INSERT INTO CREDENCE (ID_, BILL_ID, ACCOUNT_ID, DEBIT, CREDIT) SELECT FIRST 1 GEN_ID(GEN_KESTREL_ID, 1), " + bill +
                         ", ID_, 0, 0 FROM ACCOUNT ORDER BY ID_");
    // Gives one side's lines as "account|amount" in id order. Calling it with the two column names
    // swapped yields the other side, and the zero test on the opposite column keeps the sides
    // apart.
    auto side = [&](const char* amount, const char* other) {
        return SqlRows(att, std::string("SELECT A.NAME_, C.") + amount + " FROM CREDENCE C JOIN ACCOUNT A ON A.ID_ = C.ACCOUNT_ID WHERE C.BILL_ID = " +
                                bill + " AND C." + other + " = 0 AND C." + amount + " <> 0 ORDER BY C.ID_");
    };
    const auto debit = side("DEBIT", "CREDIT"), credit = side("CREDIT", "DEBIT");
    auto total = [](const std::vector<std::string>& rows) {
        double sum = 0;
        // Takes the number after the first bar, so "Cash|1200.0000" adds 1200. An account name
        // with a bar in it would break this split.
        for (const auto& r : rows) sum += std::stod(r.substr(r.find('|') + 1));
        return sum;
    };

    // What the view shows is copied out while it is open and compared after the modal call has
    // returned.
    std::vector<std::string> shownDebit, shownCredit;
    QString debitSum, creditSum, caption;
    // The steps are set up before the call that opens the window, because that call does not
    // return until the window has closed.
    ModalSteps steps({[&](QWidget* w) {
        auto* view = qobject_cast<TfmCredenceView*>(w);
        // An ASSERT inside a step leaves only that lambda, not the whole test; the test body goes
        // on after the modal call.
        ASSERT_NE(view, nullptr);
        caption = view->windowTitle();
        // Column 0 is the account name and column 1 the amount. Four decimals are written to match
        // the database's text, so 1200 becomes "1200.0000". The vectors are compared in order, so
        // the grids must also list lines by id.
        for (auto [grid, out] : {std::pair{view->DebitGrid, &shownDebit}, std::pair{view->CreditGrid, &shownCredit}})
            for (int r = 0; r < grid->model()->rowCount(); ++r)
                out->push_back(grid->model()->index(r, 0).data().toString().toStdString() + "|" +
                               QString::number(grid->model()->index(r, 1).data().toDouble(), 'f', 4).toStdString());
        debitSum = view->DebitSum->text();
        creditSum = view->CreditSum->text();
        Screenshot(view, "credence-view");
        // Closing the view here is what lets ShowBillCredence return.
        view->btnExit->click();
    }});
    Framework().GetBillSupportInterface().ShowBillCredence(std::stoll(bill));
    EXPECT_EQ(steps.Done(), 1u);
    EXPECT_EQ(caption, QStringLiteral("查看凭证"));
    EXPECT_EQ(shownDebit, debit);  // the line of nothing is on neither side
    EXPECT_EQ(shownCredit, credit);
    // The label shows two decimals although the rows are compared with four: a total of 537.6 has
    // to read "总计:537.60".
    EXPECT_EQ(debitSum, QStringLiteral("总计:") + QString::number(total(debit), 'f', 2));
    EXPECT_EQ(creditSum, QStringLiteral("总计:") + QString::number(total(credit), 'f', 2));
    // One call brings the whole voucher; the split into debit and credit needs no second one.
    EXPECT_EQ(counting->Count("kvBillService.GetBillCredence"), 1);
}

// A clerk without "查看成本" sees a sale's voucher with its cost lines (stock 1243, cost of sales
// 5401) as "***" and their side's total hidden; the money lines as they are. The server sends no
// cost amount to him.
TEST_F(Bills, AClerkWithoutCostSeesTheSalesCostLinesOfItsVoucherAsStars) {
    auto att = server.Attach();
    const std::string bill = FirstValue(att,
        "SELECT FIRST 1 C.BILL_ID FROM CREDENCE C JOIN BILL B ON B.ID_ = C.BILL_ID JOIN BILLTYPE T ON T.ID_ = B.BILLTYPE_ID "
        "JOIN ACCOUNT A ON A.ID_ = C.ACCOUNT_ID WHERE T.CODE_ = 'Sale' AND A.CODE_ STARTING WITH '5401' AND NOT EXISTS "
        "(SELECT 1 FROM BILL R WHERE R.SPECIAL_ID = B.ID_) ORDER BY C.BILL_ID");
    ASSERT_NE(bill, "<null>");
    // Builds the expected text in SQL. A voucher line has its amount on one side and 0 on the
    // other, so DEBIT + CREDIT is the amount whichever side it is on; lines with 0 on both are
    // left out.
    const auto lines = SqlRows(att, "SELECT A.NAME_ || '|' || IIF(A.CODE_ STARTING WITH '1243' OR A.CODE_ STARTING WITH '5401', '***', "
                                    "CAST(CAST(C.DEBIT + C.CREDIT AS NUMERIC(18,2)) AS VARCHAR(30))) FROM CREDENCE C JOIN ACCOUNT A ON A.ID_ = C.ACCOUNT_ID "
                                    "WHERE C.BILL_ID = " + bill + " AND (C.DEBIT <> 0 OR C.CREDIT <> 0) ORDER BY A.NAME_");
    // Guards against a match on a nearly empty voucher: money lines and cost lines must both be
    // there for the comparison to mean something.
    ASSERT_GE(lines.size(), 4u);
    // The first user's session has to end before the clerk logs in. The bill and its expected
    // lines were read straight from the database, so they do not depend on who is logged in.
    LoginObject().Logout();
    TkvLoginRequest r;
    r.ServerHost = "127.0.0.1";
    r.Port = port;
    r.AccountSet = QString::fromUtf8(kv::server::kDemoProfileName);
    r.User = "10102";  // 李娜: the demo gives her no "查看成本"
    r.Password = "123456";
    // TryLogin returns an empty optional on success; a value means the login was refused.
    ASSERT_FALSE(LoginObject().TryLogin(r).has_value());
    // Checks the precondition of the whole test: a user who may see costs would be shown plain
    // amounts instead of stars.
    ASSERT_FALSE(UserPermit().CanViewCost());

    std::vector<std::string> shown;
    QStringList sums;
    ModalSteps steps({[&](QWidget* w) {
        auto* view = qobject_cast<TfmCredenceView*>(w);
        ASSERT_NE(view, nullptr);
        for (auto* grid : {view->DebitGrid, view->CreditGrid})
            for (int row = 0; row < grid->model()->rowCount(); ++row) {
                // The display text tells a hidden amount from a number. Numbers are then read
                // through the edit role, so the shop's display format cannot alter the comparison.
                const QString amount = grid->model()->index(row, 1).data().toString();
                shown.push_back(grid->model()->index(row, 0).data().toString().toStdString() + "|" +
                                (amount == QLatin1String("***") ? amount : QString::number(grid->model()->index(row, 1).data(Qt::EditRole).toDouble(), 'f', 2))
                                    .toStdString());
            }
        // The stock line and the cost-of-sales line fall on opposite sides of the voucher, so each
        // side has a hidden amount and both totals are hidden with it.
        sums << view->DebitSum->text() << view->CreditSum->text();
        kvsystemtest::ScreenshotOnScreens(view, QStringLiteral("credence-view-without-cost"));
        view->btnExit->click();
    }});
    Framework().GetBillSupportInterface().ShowBillCredence(std::stoll(bill));
    EXPECT_EQ(steps.Done(), 1u);
    // The grids give the debit lines first and then the credit lines, while the query orders by
    // name under the database's own rules. Sorting both lists the same way leaves only the
    // contents to compare.
    std::sort(shown.begin(), shown.end());
    auto expected = lines;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(sums, (QStringList{"总计:***", "总计:***"}));
}

TEST_F(Bills, TheReferenceDialogsListTheAuditedBillsOfTheLastMonthAndCopyTheTickedLines) {
    // Collects the tips the dialogs raise, so it has to exist before the first dialog opens.
    Recorder recorder;
    auto att = server.Attach();
    // A posted purchase with at least three lines, dated late today: the end date takes the whole day.
    const std::string bill = FirstValue(att,
        "SELECT FIRST 1 B.ID_ FROM BILL B JOIN BILLTYPE T ON T.ID_ = B.BILLTYPE_ID WHERE T.CODE_ = 'Purchase' AND B.BILLSTATUS = 1 "
        "AND (SELECT COUNT(*) FROM BILLDETAIL D WHERE D.BILL_ID = B.ID_) >= 3 ORDER BY B.ID_");
    ASSERT_NE(bill, "<null>");
    // Numbers whose plain text differs from the display formats: an amount of 537.6, a price of 0.8, a
    // quantity of 2.346 and a discounted price of 0.8125 on the first line.
    att.executeImmediate("UPDATE BILL SET BILLDATE = DATEADD(1410 MINUTE TO CAST(CURRENT_DATE AS TIMESTAMP)), TOTALMONEY = 537.6, "
                         "GIVEUPMONEY = 0 WHERE ID_ = " + bill);
    const std::string code = FirstValue(att, "SELECT CODE_ FROM BILL WHERE ID_ = " + bill);
    // The id order matters twice: the first id is the line whose numbers are changed next, and the
    // first two are the lines expected in the target at the end.
    const auto lineIds = SqlRows(att, "SELECT ID_ FROM BILLDETAIL WHERE BILL_ID = " + bill + " ORDER BY ID_");
    att.executeImmediate("UPDATE BILLDETAIL SET PRICE = 0.8, QTY = 2.346, DISCPRICE = 0.8125 WHERE ID_ = " + lineIds.front());
    // What the cells of that bill and line show, and whether their columns show them whole.
    struct Cell {
        const char* what;
        QString shown;
        bool whole;
    };
    // Texts and column fit are noted while the dialogs are open, since their grids can no longer
    // be asked once SelectRefBill has returned.
    std::vector<Cell> cells;
    auto note = [&cells](const char* what, QTableView* grid, int row, int column) {
        cells.push_back({what, Shown(grid, row, column), ShowsWhole(grid, row, column)});
    };

    QString caption, qtyTitle;
    QDate start, end;
    // Both start as the opposite of what is expected, so a step that never ran fails the checks
    // instead of passing them. The -1 counts below serve the same end.
    bool statusShown = true, qty2Shown = true;
    QStringList codes;
    int lineRows = -1, afterSpace = -1, afterInvert = -1, afterAll = -1, afterRefusal = -1, afterBoxClick = -1, afterSecondBoxClick = -1;
    QStringList tipsAtRefusal;
    ModalSteps steps({
        [&](QWidget* w) {  // the bill dialog: the query has run
            auto* d = qobject_cast<TfmBillSelect*>(w);
            ASSERT_NE(d, nullptr);
            caption = d->windowTitle();
            start = d->edStart->date();
            end = d->edEnd->date();
            // isVisibleTo asks whether the button would show along with its dialog, so the answer
            // does not hang on the dialog itself being on screen.
            statusShown = d->rbUncompleted->isVisibleTo(d);
            codes = ColumnText(d->cvResult, 0);
            const int row = static_cast<int>(codes.indexOf(QString::fromStdString(code)));
            ASSERT_GE(row, 0);
            // OK takes the grid's current row, so this decides which bill's lines the second
            // dialog lists.
            d->cvResult->setCurrentIndex(d->cvResult->model()->index(row, 0));
            note("bill code", d->cvResult, row, 0);
            note("bill date", d->cvResult, row, 2);
            note("partner", d->cvResult, row, 3);
            note("amount (StyleCostSum: the money format)", d->cvResult, row, 6);
            ScreenshotOnScreens(d, QStringLiteral("kvSystem-ref-bill"));
            // The click on OK opens the line dialog modally. Putting it off lets this step return
            // first, so that the next step can serve the new window.
            ModalSteps::Later([d] { d->btnOK->click(); });
        },
        [&](QWidget* w) {  // the line dialog
            auto* d = qobject_cast<TfmBillDetailSelect*>(w);
            ASSERT_NE(d, nullptr);
            lineRows = d->Grid->model()->rowCount();
            // Column 15 holds the line's id, behind the titled columns 0 to 14, and is hidden from
            // the clerk. Finding the row by it avoids relying on the grid's order.
            const int line = RowShowing(d->Grid, 15, QString::fromStdString(lineIds.front()));
            ASSERT_GE(line, 0);
            note("price (StyleCostPrice: the price format)", d->Grid, line, 5);
            note("quantity (the quantity format)", d->Grid, line, 6);
            note("discounted price (StylePrice: the price format)", d->Grid, line, 9);
            qtyTitle = d->Grid->model()->headerData(6, Qt::Horizontal).toString();
            qty2Shown = !d->Grid->isColumnHidden(7);
            // The tips are copied right after the refusal, so a tip raised later in the dialog
            // could not be mistaken for this one.
            d->btnOK->click();  // nothing ticked: refused
            afterRefusal = d->isVisible();
            tipsAtRefusal = recorder.tips;
            // Three lines selected, Space: all three ticked.
            auto* sel = d->Grid->selectionModel();
            sel->clearSelection();
            // Select without a clear flag adds to the selection, and Rows widens the cell to its
            // whole row, so three passes leave rows 0 to 2 selected for the Space key.
            for (int r = 0; r < 3; ++r) sel->select(d->Grid->model()->index(r, 1), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            QTest::keyClick(d->Grid, Qt::Key_Space);
            afterSpace = d->CheckedCount();
            // With n lines and 3 ticked, inverting leaves n - 3 ticked. This is why the bill was
            // chosen with at least three lines.
            d->InvertAll();
            afterInvert = d->CheckedCount();
            d->CheckAll();
            afterAll = d->CheckedCount();
            // Every line is ticked at this point, so inverting clears them; the two toggles then
            // leave exactly rows 0 and 1 ticked. The clicks on row 2 below take the count to 3 and
            // back to 2.
            d->InvertAll();
            d->ToggleRow(0);
            d->ToggleRow(1);
            // a click on the "选中" box of a line ticks it, a second one unticks it
            const auto clickBox = [d](int row) {
                // Asks the style where it draws the check box instead of guessing a spot in the
                // cell. The option must carry HasCheckIndicator, or the style reserves no room for
                // a box.
                QStyleOptionViewItem option;
                option.initFrom(d->Grid->viewport());
                option.rect = d->Grid->visualRect(d->Grid->model()->index(row, 0));
                option.features |= QStyleOptionViewItem::HasCheckIndicator;
                const QRect box = d->Grid->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, d->Grid);
                // The click goes to the viewport, because visualRect and the box derived from it
                // are in viewport coordinates.
                QTest::mouseClick(d->Grid->viewport(), Qt::LeftButton, {}, box.center());
            };
            clickBox(2);
            afterBoxClick = d->CheckedCount();
            clickBox(2);
            afterSecondBoxClick = d->CheckedCount();
            ScreenshotOnScreens(d, QStringLiteral("kvSystem-ref-bill-lines"));
            QTest::keyClick(d->Grid, Qt::Key_Return);  // Enter is OK
        },
    });
    TkvRefBillTarget target;
    // The kind of bill is given in lower case here and as "Purchase" further down; both must lead
    // to the same list.
    EXPECT_TRUE(Framework().GetBillSupportInterface().SelectRefBill("purchase", target));
    EXPECT_EQ(steps.Done(), 2u);
    EXPECT_EQ(caption, QStringLiteral("调用采购单"));
    EXPECT_EQ(start, QDate::currentDate().addDays(-30));
    EXPECT_EQ(end, QDate::currentDate());
    EXPECT_FALSE(statusShown);  // purchases have no completion to choose
    // Opening the dialog runs the query once by itself; the step above found the rows without
    // asking for them.
    EXPECT_EQ(counting->Count("kvBillService.GetRefBill"), 1);
    // Counts what the list must hold: this shop's audited purchases from 30 days ago up to, but
    // not including, tomorrow's midnight. The bill moved to 1410 minutes after midnight, 23:30
    // today, is therefore still inside.
    EXPECT_EQ(codes.size(), std::stoi(FirstValue(att,
        "SELECT COUNT(*) FROM BILL B JOIN BILLTYPE T ON T.ID_ = B.BILLTYPE_ID WHERE T.CODE_ = 'Purchase' AND B.BILLSTATUS = 1 "
        "AND B.SRCSHOP_ID = " + std::to_string(ClientConfig().ShopId) +
        " AND B.BILLDATE >= DATEADD(-30 DAY TO CAST(CURRENT_DATE AS TIMESTAMP)) AND B.BILLDATE < DATEADD(1 DAY TO CAST(CURRENT_DATE AS TIMESTAMP))")));
    EXPECT_EQ(lineRows, static_cast<int>(lineIds.size()));
    // The cells read as in the bill itself, each whole in its column as the dialog first shows.
    const std::pair<const char*, QString> expected[] = {
        {"bill code", QString::fromStdString(code)},
        {"bill date", QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:30:00")},
        {"partner", QString::fromStdString(FirstValue(att, "SELECT P.NAME_ FROM BILL B JOIN PARTNER P ON P.ID_ = B.PARTNER_ID WHERE B.ID_ = " + bill))},
        {"amount (StyleCostSum: the money format)", QStringLiteral("537.60")},
        {"price (StyleCostPrice: the price format)", QStringLiteral("0.80")},
        {"quantity (the quantity format)", QStringLiteral("2.35")},
        {"discounted price (StylePrice: the price format)", QStringLiteral("0.81")},
    };
    // Stops before the loop if a step broke off early, since the loop uses one index for both
    // lists. The notes have to be taken in the order of the expected entries: four from the bill
    // dialog, then three from the line dialog.
    ASSERT_EQ(cells.size(), std::size(expected));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        EXPECT_STREQ(cells[i].what, expected[i].first);
        // The stored numbers are rounded for display only: 2.346 reads "2.35" and 0.8125 reads
        // "0.81".
        EXPECT_EQ(cells[i].shown, expected[i].second) << cells[i].what;
        EXPECT_TRUE(cells[i].whole) << cells[i].what << " \"" << cells[i].shown.toStdString() << "\"";
    }
    EXPECT_EQ(qtyTitle, QStringLiteral("采购数量"));
    EXPECT_FALSE(qty2Shown);
    EXPECT_TRUE(afterRefusal);
    EXPECT_EQ(tipsAtRefusal, QStringList{QStringLiteral("请至少选择一条记录！")});
    EXPECT_EQ(afterSpace, 3);
    EXPECT_EQ(afterBoxClick, 3);
    EXPECT_EQ(afterSecondBoxClick, 2);
    EXPECT_EQ(afterInvert, lineRows - 3);
    EXPECT_EQ(afterAll, lineRows);
    // The target holds the chosen bill and the two lines ticked last.
    ASSERT_EQ(target.Bill.recordCount(), 1u);
    EXPECT_EQ(target.Bill.visibleRow(0).values[target.Bill.requireField("ID_")].asString(), bill);
    ASSERT_EQ(target.Lines.recordCount(), 2u);
    // Rows 0 and 1 were ticked, so this also requires the line dialog to list lines by ascending
    // id.
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(target.Lines.visibleRow(i).values[target.Lines.requireField("ID_")].asString(), lineIds[i]);

    // Exit leaves the target as it was.
    ModalSteps exit({[](QWidget* w) { qobject_cast<TfmBillSelect*>(w)->btnExit->click(); }});
    TkvRefBillTarget untouched;
    EXPECT_FALSE(Framework().GetBillSupportInterface().SelectRefBill("Purchase", untouched));
    // Not even the field definitions may arrive: the bill table still has no columns, as in a
    // freshly made target.
    EXPECT_EQ(untouched.Bill.fields().size(), 0u);
}

TEST_F(Bills, EveryGridShowsAmountsPricesAndQuantitiesInTheShopsDisplayFormats) {
    // One row of each kind of field, by the names the bills use (any case, a trailing digit).
    struct Case {
        zd::Field field;
        zd::Value value;
        const char* shown;        // in the demo shop's formats: money and price "0.00", quantity "0.##"
        const char* reformatted;  // with money "0.000", price left empty, quantity "0.0"
    };
    // The field's name picks its format, as three cases show. HELPQTY3 follows the quantity
    // format, so 2.346 gives "2.35" and then "2.3". Tax and DetailSum follow the money format.
    // DiscRate, the date and the remark follow none and read the same both times. The null Debit
    // stays empty instead of showing a zero.
    const Case cases[] = {
        {{"TOTALMONEY1", zd::FieldType::Numeric, 0, 4}, zd::Value(zembra::fb::Numeric::fromDouble(537.6, 4)), "537.60", "537.600"},
        {{"CostPrice2", zd::FieldType::Double}, zd::Value(0.8), "0.80", "0.80"},
        {{"HELPQTY3", zd::FieldType::Double}, zd::Value(2.346), "2.35", "2.3"},
        {{"Qty", zd::FieldType::BigInt}, zd::Value(240), "240", "240.0"},
        {{"Tax", zd::FieldType::Double}, zd::Value(13.0), "13.00", "13.000"},
        {{"DetailSum", zd::FieldType::Double}, zd::Value(-1234.5), "-1234.50", "-1234.500"},
        {{"Debit", zd::FieldType::Double}, zd::Value(), "", ""},
        {{"DiscRate", zd::FieldType::Numeric, 0, 4}, zd::Value(zembra::fb::Numeric::fromDouble(95.5, 4)), "95.5", "95.5"},
        {{"BillDate", zd::FieldType::Timestamp}, zd::Value(zembra::fb::Timestamp::fromFields(2026, 12, 14, 23, 30, 0)),
         "2026-12-14 23:30:00", "2026-12-14 23:30:00"},
        {{"Remark", zd::FieldType::String, 40}, zd::Value("含税"), "含税", "含税"},
    };
    std::vector<zd::Field> fields;
    std::vector<zd::Value> row;
    std::vector<TkvColumnDecl> columns;
    // The loop variable is a reference, so the name pointer put into the column declaration points
    // into the cases array and stays valid for the whole test.
    for (const auto& c : cases) {
        fields.push_back(c.field);
        row.push_back(c.value);
        columns.push_back({"", "", c.field.name.c_str()});
    }
    zd::Dataset data("ROWS", fields);
    data.appendLoadedRow(row);
    data.loaded();
    // The read-only grids' model and the master-data lists' one show a cell alike.
    TkvDatasetModel listed(data);
    TkvGridModel edited(data, columns);
    // The same two models are checked before, during and after the change of formats, so a cell's
    // text must be made when it is asked for, not when the model is built.
    auto check = [&](bool reformatted) {
        for (int c = 0; c < static_cast<int>(std::size(cases)); ++c) {
            const char* expected = reformatted ? cases[c].reformatted : cases[c].shown;
            EXPECT_EQ(listed.index(0, c).data().toString(), QString::fromUtf8(expected)) << cases[c].field.name;
            EXPECT_EQ(edited.index(0, c).data().toString(), QString::fromUtf8(expected)) << cases[c].field.name;
        }
    };
    check(false);
    // The edit role keeps the number itself for code that reads it back.
    EXPECT_DOUBLE_EQ(listed.index(0, 2).data(Qt::EditRole).toDouble(), 2.346);

    // The shop's configuration as the server sends it: its formats take over, an empty one keeps the default.
    const QString saved = ClientConfig().DBConfigText();
    ClientConfig().SetDBValue("MoneyFormat", "0.000");
    ClientConfig().SetDBValue("PriceFormat", "");
    ClientConfig().SetDBValue("QtyFormat", "0.0");
    // Feeds the configuration's own text back in, so the three changed values pass through the
    // same reading of text that a configuration from the server does.
    ClientConfig().SetDBConfigText(ClientConfig().DBConfigText());
    check(true);
    // The configuration is shared by the whole client, so the old text is put back; the last check
    // proves that the default formats really returned.
    ClientConfig().SetDBConfigText(saved);
    check(false);
}

TEST_F(Bills, EachKindOfReferenceShowsItsOwnCaptionsAndColumns) {
    Recorder recorder;
    TdmUI& ui = *SystemGlobals().dmUI;
    TkvRemoteService& billService = SystemGlobals().dmServices->GetServiceByName("kvBillService");
    struct Case {
        const char* code;
        const char* caption;
        bool statusShown, allChecked, amountShown, completedShown;
        const char* qty;   // nullptr: hidden
        const char* qty2;  // nullptr: hidden
    };
    // "SALEORDER" in capitals shows that the code's case does not matter. "Transfer" gets the
    // general caption and quantity titles. The two quotation kinds hide the completion choice and
    // start with "all" chosen instead.
    const Case cases[] = {
        {"SALEORDER", "调用销售订单", true, false, true, true, "订单数量", "已发货数量"},
        {"PurchaseOrder", "调用采购订单", true, false, true, true, "订单数量", "已到货数量"},
        {"PurchasePrice", "调用采购报价单", false, true, false, false, "订货数量", "已到货数量"},
        {"SalePrice", "调用销售报价单", false, true, false, false, "订货数量", "已到货数量"},
        {"Sale", "调用销售单", false, false, true, false, "销售数量", nullptr},
        {"Transfer", "单据调用", true, false, true, true, "订货数量", "已到货数量"},
    };
    for (const auto& c : cases) {
        TkvDataTable bills("cdsBill", "x"), lines("cdsBillDetail", "x");
        TfmBillSelect d(c.code, bills, lines, billService, ClientConfig().ShopId, {}, ui);
        EXPECT_EQ(d.windowTitle(), QString::fromUtf8(c.caption)) << c.code;
        // The tables are made with the name "x"; building the dialog alone gives the bill table
        // the name the query uses.
        EXPECT_EQ(bills.LogicalName(), QStringLiteral("BillSelect"));
        // These dialogs are never shown, so isVisible would be false for every button; isVisibleTo
        // still tells the hidden ones apart.
        EXPECT_EQ(d.rbAll->isVisibleTo(&d), c.statusShown) << c.code;
        EXPECT_EQ(d.rbAll->isChecked(), c.allChecked) << c.code;
        const QStringList titles = VisibleTitles(d.cvResult);
        EXPECT_EQ(titles.contains("单据金额"), c.amountShown) << c.code;
        EXPECT_EQ(titles.contains("是否完成"), c.completedShown) << c.code;
        // Needs no rows: the kind alone decides the titles, so the dialog is built over an empty
        // table.
        TfmBillDetailSelect detail(RefBillKind(c.code), lines, ui);
        QStringList expected{"选中", "商品名称", "商品编码", "商品条码", "单位", "单价"};
        // A nullptr stands for a hidden column and adds no title, so "Sale" expects 14 titles and
        // the other kinds 15.
        if (c.qty) expected << QString::fromUtf8(c.qty);
        if (c.qty2) expected << QString::fromUtf8(c.qty2);
        expected << QStringList{"折扣率(%)", "折后价", "金额", "税率", "含税价", "规格", "备注"};
        EXPECT_EQ(VisibleTitles(detail.Grid), expected) << c.code;
    }

    // An empty start or end date: the tip, and nothing is asked.
    TkvDataTable bills("cdsBill", "x"), lines("cdsBillDetail", "x");
    TfmBillSelect d("Purchase", bills, lines, billService, ClientConfig().ShopId, {}, ui);
    // The date editor's minimum date stands for an empty date.
    d.edStart->setDate(d.edStart->minimumDate());
    d.Query();
    // The start date is filled in again so that the query gets past its first check and stops at
    // the end date. One tip is expected from each query.
    d.edStart->setDate(QDate::currentDate());
    d.edEnd->setDate(d.edEnd->minimumDate());
    d.Query();
    EXPECT_EQ(recorder.tips, (QStringList{"单据起始日期不能为空，请输入！", "单据结束日期不能为空，请输入！"}));
    // Covers the dialogs of the loop above too: building one does not ask the server, only a query
    // with both dates does.
    EXPECT_EQ(counting->Count("kvBillService.GetRefBill"), 0);
}

TEST_F(Bills, TheBillListFitsItsColumnsToRowsThatArriveAfterItShowsAndKeepsTheClerksWidths) {
    const auto [bill, code] = PurchaseOfToday();
    ASSERT_NE(bill, "<null>");
    PurchaseList list;
    auto& d = list.d;
    // The dialog first shows a day without bills: nothing to fit yet.
    d.edStart->setDate(QDate(2001, 1, 1));
    d.edEnd->setDate(QDate(2001, 1, 2));
    d.Query();
    d.show();
    ASSERT_EQ(d.cvResult->model()->rowCount(), 0);
    // The width before any rows came; a change from it is the sign that the columns have been
    // fitted.
    const int unfitted = d.cvResult->columnWidth(0);
    d.cvResult->setColumnWidth(1, 40);  // the clerk narrows "自定义编号"
    // The clerk asks for the last month: the rows come, the columns follow them.
    d.edStart->setDate(QDate::currentDate().addDays(-30));
    d.edEnd->setDate(QDate::currentDate());
    d.Query();
    // The fitting need not be finished when Query returns, so the test waits for it before looking
    // at widths.
    EXPECT_TRUE(WaitFor([&] { return d.cvResult->columnWidth(0) != unfitted; }));
    const int row = RowShowing(d.cvResult, 0, code);
    ASSERT_GE(row, 0);
    EXPECT_TRUE(ShowsWhole(d.cvResult, row, 0)) << code.toStdString();
    EXPECT_TRUE(ShowsWhole(d.cvResult, row, 2)) << Shown(d.cvResult, row, 2).toStdString();
    // The arriving rows widen only columns the clerk has not touched: the 40 pixels set by hand
    // must survive the fitting of columns 0 and 2.
    EXPECT_EQ(d.cvResult->columnWidth(1), 40);
}

// The bill list by mouse and keys: Enter queries again and picks nothing, a double click on a bill
// opens its lines (Esc there goes back to the list, Enter takes the ticked lines and the bill), Esc
// on the list leaves without a bill.
TEST_F(Bills, TheBillListQueriesOnEnterOpensTheLinesOnADoubleClickAndLeavesOnEsc) {
    const auto [bill, code] = PurchaseOfToday();
    ASSERT_NE(bill, "<null>");
    PurchaseList list;
    auto& d = list.d;
    d.Query();
    d.show();
    // Read after the first query, so that the check below measures just what the Enter key adds,
    // whatever was asked before.
    const int queries = counting->Count("kvBillService.GetRefBill");
    d.cvResult->setFocus();
    QTest::keyClick(d.cvResult, Qt::Key_Return);
    EXPECT_TRUE(d.isVisible()) << "Enter picks no bill";
    EXPECT_EQ(counting->Count("kvBillService.GetRefBill"), queries + 1) << "Enter is 查询";
    // Looked up only after Enter has queried again, since the new answer replaces the rows.
    const int row = RowShowing(d.cvResult, 0, code);
    ASSERT_GE(row, 0);
    const QPoint at = d.cvResult->visualRect(d.cvResult->model()->index(row, 0)).center();
    // The single click comes first, as with a real mouse: Qt's item views take a double click only
    // on the item that was pressed before it. The position is worked out once and used for both
    // openings.
    const auto doubleClick = [&] {
        QTest::mouseClick(d.cvResult->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(d.cvResult->viewport(), Qt::LeftButton, {}, at);
    };
    int ticked = -1;
    ModalSteps steps({
        [](QWidget* w) {
            auto* lines = qobject_cast<TfmBillDetailSelect*>(w);
            ASSERT_NE(lines, nullptr);
            // Sent after the step has returned, because the key closes the very window the step is
            // handling.
            ModalSteps::Later([lines] { QTest::keyClick(lines->Grid, Qt::Key_Escape); });
        },
        [&](QWidget* w) {
            auto* lines = qobject_cast<TfmBillDetailSelect*>(w);
            ASSERT_NE(lines, nullptr);
            lines->Grid->selectRow(0);
            QTest::keyClick(lines->Grid, Qt::Key_Space);
            ticked = lines->CheckedCount();
            ModalSteps::Later([lines] { QTest::keyClick(lines->Grid, Qt::Key_Return); });
        },
    });
    doubleClick();
    // Only the first step has run so far; the second waits for the next double click.
    EXPECT_EQ(steps.Done(), 1u);
    EXPECT_TRUE(d.isVisible()) << "Esc on the lines goes back to the list";
    EXPECT_FALSE(d.Chosen());
    doubleClick();
    EXPECT_EQ(steps.Done(), 2u);
    EXPECT_EQ(ticked, 1);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(d.Chosen());
    // The chosen bill is the table's current record, so the caller reads its fields directly; the
    // field name is matched in any case.
    EXPECT_EQ(list.bills.Data().value("Id_").asInt64(), std::stoll(bill));
    // The accepted dialog is shown again, so its result has to change from Accepted to Rejected
    // when Esc closes it.
    d.show();
    QTest::keyClick(d.cvResult, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
}

// Writes a caption file in the format the print module reads. The columns come from
// TdmPrint::EmptyCaptions, and each row gives action, field, caption and a flag in that table's
// column order.
void WriteCaptions(const fs::path& file, std::vector<std::tuple<std::int64_t, const char*, const char*>> rows) {
    zd::Dataset d = TdmPrint::EmptyCaptions();
    for (const auto& [action, field, caption] : rows)
        d.appendLoadedRow({zd::Value(action), zd::Value(field), zd::Value(caption), zd::Value(true)});
    d.loaded();
    const auto bytes = zd::writeDataset(d);
    // The folder may not exist yet, and a file stream does not create one.
    fs::create_directories(file.parent_path());
    // Binary mode keeps the bytes unchanged on Windows. The unnamed stream closes at the end of
    // the statement, so the file is complete before the module is restarted and reads it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(Bills, ThePrintModuleFiltersTheFieldCaptionsByActionAndKeepsItsTables) {
    Recorder recorder;
    const fs::path config = data.Path() / "Config";
    WriteCaptions(config / "BillMaster.dat", {{101, "CODE_", "单据编号"}, {202, "CODE_", "销售单号"}, {202, "BILLDATE", "开单日期"}});
    WriteCaptions(config / "BillDetail.dat", {{101, "QTY", "数量"}, {202, "PRICE", "售价"}});
    // The caption files are read when the module starts, so they must be written first, and the
    // interface must be fetched after the restart.
    RestartModule();
    IkvBillPrint& print = Framework().GetBillPrintInterface();
    auto* master = qobject_cast<TkvDataTable*>(print.GetPrintComponent("MDSBILLMASTERALIAS"));
    auto* detail = qobject_cast<TkvDataTable*>(print.FindComponentByName("mdsBillDetailAlias"));
    ASSERT_NE(master, nullptr);
    ASSERT_NE(detail, nullptr);
    // Before any filter is set the captions of both actions show. Action 202 then leaves two of
    // the three here and one of the two in the detail table.
    EXPECT_EQ(master->Data().recordCount(), 3u);
    print.FilterAliasesByAction(202);
    auto captions = [](TkvDataTable* t) {
        QStringList out;
        // recordCount counts the rows that pass the filter, so it is the right bound for
        // visibleRow.
        for (std::size_t i = 0; i < t->Data().recordCount(); ++i)
            out << QString::fromStdString(t->Data().visibleRow(i).values[t->Data().requireField("DisplayCaption")].asString());
        return out;
    };
    EXPECT_EQ(captions(master), (QStringList{"销售单号", "开单日期"}));
    EXPECT_EQ(captions(detail), QStringList{"售价"});
    print.FilterAliasesByAction(303);
    EXPECT_TRUE(captions(master).isEmpty());

    // The print tables and the report by name; amounts in words rounded to the fen.
    EXPECT_EQ(qobject_cast<TkvDataTable*>(print.GetComponentByName("cdsbill"))->LogicalName(), QStringLiteral("BILL_PRINT"));
    EXPECT_EQ(print.GetComponentByName("Report"), &print.GetReport());
    EXPECT_EQ(print.GetComponentByName("nothing"), nullptr);
    EXPECT_EQ(SystemGlobals().dmPrint->ReportDataSet("单据明细")->LogicalName(), QStringLiteral("BILLDETAIL_PRINT"));
    // The report finds its tables by their exact titles: "单据" is only the beginning of "单据明细" and
    // must find nothing.
    EXPECT_EQ(SystemGlobals().dmPrint->ReportDataSet("单据"), nullptr);
    // 1.235 is rounded up to 1.24 first, then spelled out as one yuan, two jiao and four fen.
    EXPECT_EQ(print.GetReport().UserFunction("MONEYTOCHINESE", {1.235}).toString(), QStringLiteral("壹元贰角肆分"));
    EXPECT_EQ(&print.GetDataAdapter(), print.GetComponentByName("DataAdapter"));
    EXPECT_EQ(print.GetDataAdapter().RemoteService()->ServiceName(), QStringLiteral("kvBillService"));

    // A damaged file leaves its table empty, logged; a missing one too, silently.
    std::ofstream(config / "BillDetail.dat", std::ios::binary | std::ios::trunc) << "not a table";
    fs::remove(config / "BillMaster.dat");
    RestartModule();
    // The restart replaces the module, so the interface and both tables are fetched anew and the
    // earlier pointers are not used again.
    IkvBillPrint& again = Framework().GetBillPrintInterface();
    auto* master2 = qobject_cast<TkvDataTable*>(again.GetPrintComponent("mdsBillMasterAlias"));
    auto* detail2 = qobject_cast<TkvDataTable*>(again.GetPrintComponent("mdsBillDetailAlias"));
    // Both tables must be open although they are empty, so that reports and filters can use them
    // as usual.
    EXPECT_TRUE(master2->Active());
    EXPECT_TRUE(detail2->Active());
    EXPECT_EQ(master2->Data().recordCount(), 0u);
    EXPECT_EQ(detail2->Data().recordCount(), 0u);
    EXPECT_EQ(recorder.log.filter("BillDetail.dat").size(), 1);
    EXPECT_EQ(recorder.log.filter("BillMaster.dat").size(), 0);
}

TEST_F(Bills, TheBillSupportsAdapterReadsABillsPrintDataAndTheServerSaysWhetherItPosts) {
    IkvBillSupport& support = Framework().GetBillSupportInterface();
    EXPECT_EQ(support.GetComponentByName("dataadapter"), &support.GetDataAdapter());
    // The answer comes from the server, as the count at the end shows, and with nothing being
    // posted it is false.
    EXPECT_FALSE(support.IsPostingBill());
    auto att = server.Attach();
    const std::string bill = FirstValue(att, "SELECT FIRST 1 ID_ FROM BILL WHERE BILLSTATUS = 1 ORDER BY ID_");
    TkvRemoteDataAdapter& adapter = support.GetDataAdapter();
    adapter.DataRequest.SetParam("ABillId", rm::Variant(static_cast<std::int64_t>(std::stoll(bill))));
    // Names the tables wanted from the server. The name has to be the logical name of the table
    // passed to Fill, here "BILL_PRINT", for the answer to find its place.
    adapter.DataRequest.SetParam("aTableNameArray", std::vector<rm::Variant>{rm::Variant(std::string("BILL_PRINT"))});
    TkvDataTable header("cdsBill", "BILL_PRINT");
    // Fill sends the request with the two parameters set above, so they have to be in place first;
    // it makes a single GetBillPrintData call.
    adapter.Fill({&header});
    ASSERT_EQ(header.Data().recordCount(), 1u);
    EXPECT_EQ(header.Data().visibleRow(0).values[header.Data().requireField("CODE_")].asString(),
              FirstValue(att, "SELECT CODE_ FROM BILL WHERE ID_ = " + bill));
    EXPECT_EQ(counting->Count("kvBillService.GetBillPrintData"), 1);
    EXPECT_EQ(counting->Count("kvSystemService.IsPostingBill"), 1);
}

} // namespace
} // namespace kvsystemtest
