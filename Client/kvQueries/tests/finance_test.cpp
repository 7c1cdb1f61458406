// The finance screens against their procedures and the books: the cash, bank and expense balance
// tables and their voucher lists with the running balance, the expenses per partner and employee,
// the business summaries and the profit statistics (their cost figures only for a user who may
// see cost), and the settlement of bills. Beside the report fixture's March, expense bills,
// receipts and a payment are posted through the bill service, one receipt reversed.
#include "QueriesFixture.hpp"

#include "AccountHistory.hpp"

#include "kv/client/ServiceProxy.hpp"
#include "zembra/report/chart.hpp"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <set>

namespace kvqueriestest {
namespace {

using zembra::db::report::Fixture;
namespace posting = zembra::db::posting;

// The fixture logs five more bills into the report fixture's March, so that the cash, bank and
// expense accounts and one customer, supplier and employee have figures known in advance. Tests
// compare a screen with the procedure's own rows, then with plain SQL over the vouchers, so an
// error shared by screen and procedure still shows.
class Finance : public QueriesClient {
protected:
    void SetUp() override {
        QueriesClient::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the code below would run against a server that never came up.
        if (HasFatalFailure()) return;
        auto att = server.Attach();
        posting::Book book(att);
        // Account ids are looked up by code; tests and SQL that need the id read it from these
        // members.
        cash = book.accountId("1001");
        bank = book.accountId("1002");
        stockLoss = book.accountId("55060001");
        depreciation = book.accountId("55060005");
        // Saves a bill and then sets its operator by SQL. The update comes before posting, and the
        // per-employee expense test later picks bills by this OPERATOR_ID. The returned id is what
        // Post and the SQL checks work with.
        const auto bill = [&](posting::Bill b, std::int64_t op) {
            const auto id = book.save(b);
            book.exec({"UPDATE BILL SET OPERATOR_ID = " + std::to_string(op) + " WHERE ID_ = " + std::to_string(id)});
            return id;
        };
        // 7 of expense on 55060001, paid from cash, for the supplier and with Zhang as operator.
        // It gives the expense balance table a leaf account with March business.
        fee = bill({.type = "CommonFee", .partner = Fixture::kSupplier, .account = cash, .date = "2026-03-05 11:00:00",
                    .lines = {{.price = "0", .total = "7", .account = stockLoss}}},
                   Fixture::kZhang);
        // 12 of expense on 55060005, paid from the bank. Its partner is the customer and its
        // operator is Li, the two persons the partner and employee statistics are checked for,
        // hence their lower bound of 12.
        fee2 = bill({.type = "CommonFee", .partner = Fixture::kCustomer, .account = bank, .date = "2026-03-06 11:00:00",
                     .lines = {{.price = "0", .total = "12", .account = depreciation}}},
                    Fixture::kLi);
        // 10 received into cash. The settlement test later assigns this bill to the fixture's
        // sale, so the amount there must stay 10 too.
        receipt = bill({.type = "Receive", .partner = Fixture::kCustomer, .date = "2026-03-07 11:00:00",
                        .lines = {{.price = "0", .total = "10", .account = cash}}},
                       Fixture::kZhang);
        // 5 received and reversed at the end of SetUp. The pair adds nothing to the cash balance
        // but leaves two lines in the voucher list, which the hiding test counts.
        reversedReceipt = bill({.type = "Receive", .partner = Fixture::kCustomer, .date = "2026-03-08 11:00:00",
                                .lines = {{.price = "0", .total = "5", .account = cash}}},
                               Fixture::kZhang);
        // 15 paid from the bank to the supplier, which gives the bank account a second movement
        // beside the fee of 12.
        payment = bill({.type = "Pay", .partner = Fixture::kSupplier, .date = "2026-03-09 11:00:00",
                        .lines = {{.price = "0", .total = "15", .account = bank}}},
                       Fixture::kWang);
        // Posting produces the voucher lines that the screens and Moved read. The reversal has to
        // follow, because it needs a bill that is already posted.
        for (auto id : {fee, fee2, receipt, reversedReceipt, payment}) Post(id);
        Post(reversedReceipt, true);
    }
    // Gives null both when the screen did not open and when it opened but is no tree query, so
    // callers assert on the result before using it.
    TfmTreeQuery* OpenTree(const char* caption) { return dynamic_cast<TfmTreeQuery*>(Open(QString::fromUtf8(caption))); }
    // Compares row by row in order, so a different sort order fails as well. With 5 rows shown
    // against 7 direct, the count is reported and the first 5 are still compared, which shows
    // where the lists part.
    static void SameRows(TfmQueryAction& form, const Rows& direct, const std::string& what) {
        const Rows shown = ShownRows(form);
        EXPECT_EQ(shown.size(), direct.size()) << what;
        for (std::size_t r = 0; r < std::min(shown.size(), direct.size()); ++r)
            if (shown[r] != direct[r]) {
                // Stops at the first difference: one row missing near the top shifts all that
                // follow, and reporting each would bury the cause.
                ADD_FAILURE() << what << " row " << r << "\nshown:  " << shown[r] << "\ndirect: " << direct[r];
                break;
            }
    }
    // Turns a footer or edit text back into a number: "合计:1,234.50" loses its label and comma and
    // gives 1234.5. Text that is no number, such as "***", gives 0, so withheld figures are
    // compared as text instead. The copy is there because remove changes the string it works on.
    static double Money(const QString& text) { return QString(text).remove(QLatin1Char(',')).remove(QStringLiteral("合计:")).toDouble(); }
    // Reads the first result row as a number. An empty result or text without a number throws and
    // so fails the test, which is why the sums in the queries are wrapped in COALESCE.
    double SqlNumber(const std::string& sql) { return std::stod(Sql(sql).at(0)); }
    // The movement of an account (its subtree's codes) in March, from the vouchers of posted bills.
    double Moved(const std::string& code) {
        // The code is matched as a prefix: '5506' takes in 55060001 and 55060005, while '1001'
        // takes the account and whatever codes begin with it. The date range is half open, so a
        // bill at any hour of 31 March counts. The sum is signed, with income on the credit side
        // negative, and no voucher at all gives 0.
        return SqlNumber("SELECT COALESCE(SUM(C.DELTASUM), 0) FROM CREDENCE C JOIN ACCOUNT A ON A.ID_ = C.ACCOUNT_ID JOIN BILL B ON B.ID_ = C.BILL_ID "
                         "WHERE A.CODE_ STARTING WITH '" + code + "' AND B.BILLSTATUS IN (1, 2) AND B.BILLDATE >= '2026-03-01' AND B.BILLDATE < '2026-04-01'");
    }

    // Filled by SetUp from the account codes; the tests use them as lookup values and in SQL.
    std::int64_t cash = 0, bank = 0, stockLoss = 0, depreciation = 0;
    // Ids of the bills saved in SetUp, kept so that a test can find a bill's row or name it in
    // SQL.
    std::int64_t fee = 0, fee2 = 0, receipt = 0, reversedReceipt = 0, payment = 0;
};

// One balance table with its voucher list. The first balance test finds its row by code, the drill
// test by account; both must name a leaf whose March movement is not zero, or the checks would
// compare nothing with nothing.
struct BalanceCase {
    const char* caption;
    const char* detail;
    std::vector<QString> roots;   // the tree's top accounts
    const char* account;          // a leaf account with March business
    const char* code;
};

// Both tables go through the same checks. The roots are compared by position, so their order here
// is the order of the tree. SetUp's bills supply the March business of 1001 and 55060001.
const std::vector<BalanceCase> kBalanceTables = {
    {"现金银行余额表", "现金银行明细查询", {QStringLiteral("现金"), QStringLiteral("银行存款")}, "1001", "1001"},
    {"费用统计表", "费用明细查询", {QStringLiteral("其它费用")}, "55060001", "55060001"},
};

// Works from the outside in: the tree, the rows against the procedure, the arithmetic within a
// row, then one account against the vouchers and the ledger.
TEST_F(Finance, TheBalanceTablesAreTheirProceduresOverTheAccountTreeAndTieToTheVouchers) {
    for (const auto& c : kBalanceTables) {
        SCOPED_TRACE(c.caption);
        auto* form = OpenTree(c.caption);
        // A fatal assertion ends the whole test, not just this table's turn, so a first screen
        // that fails to open leaves the second unchecked.
        ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
        // the tree stands on the root accounts, the first one chosen
        ASSERT_EQ(form->TypeTree->topLevelItemCount(), static_cast<int>(c.roots.size()));
        for (int i = 0; i < form->TypeTree->topLevelItemCount(); ++i) EXPECT_EQ(form->TypeTree->topLevelItem(i)->text(0), c.roots[i]);
        // The chosen node decides which rows the query brings, so the test for a single leaf root
        // relies on this starting choice.
        EXPECT_EQ(form->TypeTree->currentItem(), form->TypeTree->topLevelItem(0));
        March(*form);
        // Mode 0 follows the chosen tree node and mode 1 lists the accounts. Mode 1 comes last, so
        // the checks after the loop read the list.
        for (int mode : {0, 1}) {
            form->SetLineMode(mode);
            ASSERT_TRUE(form->RunQuery()) << tips.join(' ').toStdString();
            EXPECT_FALSE(form->Rows().empty()) << "mode " << mode;
            SameRows(*form, Direct(*form), std::string(c.caption) + " mode " + std::to_string(mode));
            // each row: the balance before, the movement, the balance after
            for (std::size_t r = 0; r < form->Rows().recordCount(); ++r) {
                // RowValue reads the current row, so the row has to be made current first. A row
                // that starts at 100 and moves by -27 must end at 73.
                form->SetCurrentRow(static_cast<int>(r));
                EXPECT_NEAR(form->RowValue(QStringLiteral("PRESUM")).toDouble() + form->RowValue(QStringLiteral("DELTASUM")).toDouble(), form->RowValue(QStringLiteral("TOTALSUM")).toDouble(), 1e-4);
            }
        }
        // the account's movement is its March vouchers; its balance now is the ledger's
        ASSERT_TRUE(form->LocateRow(QStringLiteral("OBJECTCODE"), QString::fromLatin1(c.code)));
        // LocateRow has made the account's row current. The same movement is summed here from the
        // vouchers without the procedure.
        EXPECT_NEAR(form->RowValue(QStringLiteral("DELTASUM")).toDouble(), Moved(c.code), 1e-4);
        // Without this, a table and a voucher sum that were both empty would agree at 0 and the
        // check above would prove nothing.
        EXPECT_NE(form->RowValue(QStringLiteral("DELTASUM")).toDouble(), 0.0);
        // The footer is read back from its displayed text, so a cent is allowed here where raw
        // values are held to 1e-4.
        EXPECT_NEAR(Money(form->FooterText(QStringLiteral("DELTASUM"))), Sum(*form, "DELTASUM"), 0.01);
        EXPECT_EQ(form->FooterText(QStringLiteral("OBJECTCODE")), QStringLiteral("共计：%1 个条目").arg(form->Rows().recordCount()));
        // the period up to today ends at the account's balance now
        form->edEndDate->setDate(QDate::currentDate());
        ASSERT_TRUE(form->RunQuery());
        // The query has loaded new rows, so the account must be found again before its value is
        // read.
        ASSERT_TRUE(form->LocateRow(QStringLiteral("OBJECTCODE"), QString::fromLatin1(c.code)));
        // TOTALREMAIN is the balance kept on the account itself. The shop is part of the condition
        // because a code alone need not name one account.
        EXPECT_NEAR(form->RowValue(QStringLiteral("TOTALSUM")).toDouble(),
                    SqlNumber(std::string("SELECT TOTALREMAIN FROM ACCOUNT WHERE CODE_ = '") + c.code + "' AND SHOP_ID = 2"), 1e-4);
    }
}

// Covers what a chosen root brings in the starting mode: a root without children stands for
// itself, a root with children is replaced by them.
TEST_F(Finance, AChosenLeafRootShowsItsOwnRowAndTheFeeRootItsAccounts) {
    auto* cashBank = OpenTree("现金银行余额表");
    ASSERT_NE(cashBank, nullptr);
    March(*cashBank);
    ASSERT_TRUE(cashBank->RunQuery());
    // The first root, cash, is the node chosen on opening, so no click in the tree is needed
    // before the query.
    ASSERT_EQ(cashBank->Rows().recordCount(), 1u) << "cash has no accounts below it";
    EXPECT_EQ(cashBank->RowValue(QStringLiteral("OBJECTCODE")).toString(), QStringLiteral("1001"));
    // The lone row counts as an account and not as a class, although it is also a root of the
    // tree.
    EXPECT_TRUE(cashBank->IsObjectRow());
    auto* fees = OpenTree("费用统计表");
    March(*fees);
    ASSERT_TRUE(fees->RunQuery());
    // Direct children alone are counted, by PARENT_ID; neither 5506 itself nor anything deeper
    // belongs in this view.
    EXPECT_EQ(Column(*fees, "OBJECTID").size(),
              static_cast<std::size_t>(SqlNumber("SELECT COUNT(*) FROM ACCOUNT WHERE PARENT_ID = (SELECT ID_ FROM ACCOUNT WHERE CODE_ = '5506' AND SHOP_ID = 2)")));
}

// Follows one row from the balance table into its voucher list. The balance before the period is
// the start, the lines are added up one by one, and the end must meet the row's balance after.
TEST_F(Finance, ABalanceRowOpensItsVouchersWithTheRunningBalanceEndingAtTheRowsBalance) {
    for (const auto& c : kBalanceTables) {
        SCOPED_TRACE(c.caption);
        auto* table = OpenTree(c.caption);
        ASSERT_NE(table, nullptr);
        // The list mode is set before the query so that the leaf account has a row of its own to
        // drill from.
        table->SetLineMode(1);
        March(*table);
        ASSERT_TRUE(table->RunQuery());
        ASSERT_TRUE(table->LocateRow(QStringLiteral("OBJECTCODE"), QString::fromLatin1(c.account)));
        // Both balances are taken before the drill, as the fixed ends that the detail list's
        // running balance must join.
        const double before = table->RowValue(QStringLiteral("PRESUM")).toDouble(), after = table->RowValue(QStringLiteral("TOTALSUM")).toDouble();
        const std::int64_t account = table->RowValue(QStringLiteral("OBJECTID")).toLongLong();
        ASSERT_TRUE(table->RunDrill(QStringLiteral("actShowDetail"))) << tips.join(' ').toStdString();
        auto* detail = Shown(QString::fromUtf8(c.detail));
        ASSERT_NE(detail, nullptr);
        // the row's account and the table's dates; "本月" chosen first, then the dates given
        EXPECT_EQ(detail->LookupEdit(QStringLiteral("edAccount"))->Value(), std::optional<std::int64_t>(account));
        EXPECT_EQ(detail->edBeginDate->date(), kMarchBegin);
        EXPECT_EQ(detail->edEndDate->date(), kMarchEnd);
        EXPECT_EQ(detail->edFastDate->currentIndex(), 4);
        // the server's lines; the balance before them and after each is the client's
        Rows direct = Direct(*detail), shown = ShownRows(*detail);
        // Fatal, because the loop below indexes both lists by the same row number.
        ASSERT_EQ(shown.size(), direct.size());
        ASSERT_FALSE(shown.empty());
        // The position of REMAIN among the fields, which is also its position among the cells of a
        // text row. The lambda below needs the field to exist.
        const int remain = detail->Rows().fieldIndex("REMAIN");
        // Splits a text row at its bars and drops the running balance, the one cell the server's
        // line does not supply. With REMAIN at position 1, "a|b|c" becomes a and c. All other
        // cells must match exactly.
        const auto withoutRemain = [remain](const std::string& row) {
            std::vector<std::string> cells;
            std::size_t from = 0;
            for (;;) {
                const std::size_t bar = row.find('|', from);
                cells.push_back(row.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
                // The last cell has no bar after it, so it is stored before the loop ends; an
                // empty last cell is kept as an empty string.
                if (bar == std::string::npos) break;
                from = bar + 1;
            }
            cells.erase(cells.begin() + remain);
            return cells;
        };
        for (std::size_t r = 0; r < shown.size(); ++r) EXPECT_EQ(withoutRemain(shown[r]), withoutRemain(direct[r])) << "row " << r;
        auto* pre = detail->findChild<QLineEdit*>(QStringLiteral("edPreRemain"));
        ASSERT_NE(pre, nullptr);
        // The edit shows cents, so the allowance is half a cent of rounding.
        EXPECT_NEAR(Money(pre->text()), before, 0.005);
        double running = before;
        // The three columns are read in the order shown, which matters because each balance builds
        // on the line above it.
        const auto inc = Column(*detail, "INCMONEY"), dec = Column(*detail, "DECMONEY"), remains = Column(*detail, "REMAIN");
        for (std::size_t r = 0; r < remains.size(); ++r) {
            // With 100 before, a line of 10 in gives 110 and a following line of 7 out gives 103.
            // One line out of order or left out puts the balances off from there on.
            running += inc[r] - dec[r];
            EXPECT_NEAR(remains[r], running, 1e-4) << "row " << r;
        }
        // remains has a last element because the list was asserted not to be empty above.
        EXPECT_NEAR(remains.back(), after, 1e-4) << "the last line's balance is the table's";
        // The voucher list is closed before the next table takes its turn.
        ActionController().CloseAction(QString::fromUtf8(c.detail), false);
    }
}

// One screen is taken through its refusal, its account lookup, the filter for reversed bills and
// the Enter key, on a filled list and on an empty one.
TEST_F(Finance, HidingReversedBillsKeepsTheBalancesAndEnterOpensTheBill) {
    auto* detail = Open(QStringLiteral("现金银行明细查询"));
    ASSERT_NE(detail, nullptr);
    // no account, no query
    tips.clear();
    // The tips were cleared just before, so the text compared next can come from this refusal
    // alone.
    EXPECT_FALSE(detail->RunQuery());
    EXPECT_EQ(tips.join(' '), QStringLiteral("请先选择科目名称"));
    // the lookup offers the leaf accounts below cash and bank only
    auto* lookup = detail->LookupEdit(QStringLiteral("edAccount"));
    // A set, because the order in which the lookup offers the accounts is not what is tested.
    std::set<std::int64_t> offered;
    for (const auto& item : lookup->Items()) offered.insert(item.Id);
    EXPECT_EQ(offered, (std::set<std::int64_t>{cash, bank}));
    lookup->SetValue(cash);
    March(*detail);
    ASSERT_TRUE(detail->RunQuery());
    // Maps each visible voucher line to its balance. The line's own id is the key, since row
    // numbers shift once the filter hides some rows.
    const auto balances = [&] {
        std::map<std::int64_t, double> out;
        auto& ds = detail->Rows();
        for (std::size_t r = 0; r < ds.recordCount(); ++r) {
            const auto& row = ds.visibleRow(r).values;
            out[row[static_cast<std::size_t>(ds.fieldIndex("CREDENCEID"))].asInt64()] = row[static_cast<std::size_t>(ds.fieldIndex("REMAIN"))].asDouble();
        }
        return out;
    };
    // Taken before the filter is set, as the reference for the balances that remain.
    const auto all = balances();
    // Finds the original receipt, not its copy, to check that a reversed bill is drawn in blue.
    ASSERT_TRUE(detail->LocateRow(QStringLiteral("BILLID"), QVariant(qint64(reversedReceipt))));
    EXPECT_EQ(detail->gdQuery->model()->index(detail->CurrentRow(), 1).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::blue));
    // The box filters the rows already loaded: the balances are read again at once, with no query
    // between.
    detail->ckShowUnRedWord->setChecked(true);
    const auto kept = balances();
    EXPECT_EQ(kept.size() + 2, all.size()) << "the reversed receipt and its copy are hidden";
    // The balances must not be worked out anew from the visible lines. If 100 becomes 105 by the
    // receipt and 100 again by its copy, a line between the two keeps its 5 although both are
    // hidden. The values are the same stored ones, so they are compared as equal doubles.
    for (const auto& [line, balance] : kept) EXPECT_DOUBLE_EQ(balance, all.at(line)) << "line " << line;
    // Enter opens the row's bill; on an empty list nothing
    std::vector<std::int64_t> opened;
    // The opener records the id instead of opening a bill window. It refers to a local vector, so
    // it has to be taken out again before the test ends.
    ActionController().SetBillOpener([&opened](std::int64_t id, int) {
        opened.push_back(id);
        return true;
    });
    // The filter is still on, so row 0 is the first of the visible lines; its bill id is noted
    // before the key is sent.
    detail->SetCurrentRow(0);
    const std::int64_t first = detail->RowValue(QStringLiteral("BILLID")).toLongLong();
    QTest::keyClick(detail->gdQuery, Qt::Key_Return);
    // A month before any of the books' business, to get an empty list without changing the
    // account.
    detail->edBeginDate->setDate(QDate(2020, 1, 1));
    detail->edEndDate->setDate(QDate(2020, 1, 31));
    ASSERT_TRUE(detail->RunQuery());
    EXPECT_TRUE(detail->Rows().empty());
    // The balance before does not come from the lines, since there are none; it must equal what
    // the procedure gives for that account and begin date.
    EXPECT_NEAR(Money(detail->findChild<QLineEdit*>(QStringLiteral("edPreRemain"))->text()),
                SqlNumber("SELECT AREMAIN FROM P_GETPREREMAIN(" + std::to_string(cash) + ", '2020-01-01', 1)"), 0.005)
        << "the balance before shows on an empty list too";
    // The second Enter finds no row. The final comparison with a single id proves both that the
    // first one opened its bill and that this one opened none.
    QTest::keyClick(detail->gdQuery, Qt::Key_Return);
    ActionController().SetBillOpener(nullptr);
    EXPECT_EQ(opened, (std::vector<std::int64_t>{first}));
}

// A cost-of-sales account a shop keeps among its expenses (a code of 5401… under 其它费用): to a clerk
// without "查看成本" its figures, and those of 其它费用 above it, come withheld. The fee table shows "***"
// in their rows and in every footer that sums them, the other expense accounts as the books hold
// them; its detail list shows its lines' amounts, the balance before them and every running balance
// "***", and asks the server for no balance it would refuse.
TEST_F(Finance, AWithheldAccountAmongTheExpensesShowsWithheldAndSoDoesEveryTotalOfIt) {
    // The SELECT supplies the id of 5506 as the parent, so the account hangs among the expenses
    // while its code begins with 5401. That mismatch is the case under test.
    Execute("INSERT INTO ACCOUNT (ID_, CODE_, NAME_, SHOP_ID, PARENT_ID, INIREMAIN, TOTALSUM, TOTALREMAIN, DIRECTION) "
            "SELECT 90951, '54019901', '销售成本调整', 2, ID_, 0, 0, 0, 1 FROM ACCOUNT WHERE CODE_ = '5506' AND SHOP_ID = 2");
    {
        auto att = server.Attach();
        posting::Book book(att);
        // an expense bill may not pick a cost-of-sales account: its voucher line is moved there after posting
        posting::Bill fee{.type = "CommonFee", .partner = Fixture::kSupplier, .account = cash, .date = "2026-03-10 11:00:00",
                          .lines = {{.price = "0", .total = "9", .account = stockLoss}}};
        // The bill is saved on an ordinary expense account. Once its line has moved, 55060001 no
        // longer holds the 9, and Moved, which reads the vouchers, leaves it out as well.
        const auto id = book.save(fee);
        Post(id);
        // Both conditions are needed: the account alone would also take SetUp's fee of 7, and the
        // bill alone would also take its cash line.
        book.exec({"UPDATE CREDENCE SET ACCOUNT_ID = 90951 WHERE ACCOUNT_ID = " + std::to_string(stockLoss) + " AND BILL_ID = " + std::to_string(id)});
    }
    constexpr std::int64_t kClerk = 10101;
    // The right is set before the login, so that the session opens with it already withdrawn.
    SetOption(kClerk, "查看成本", "0");
    // Checks the ground first: "001" says that 5506 and 54019901 are withheld and 55060001 is
    // visible. If the server judged otherwise, the screens below would fail for a reason that is
    // not theirs.
    ASSERT_EQ(Sql("SELECT F_ACCOUNT_MONEYVISIBLE(10101, '5506') || F_ACCOUNT_MONEYVISIBLE(10101, '54019901') || "
                  "F_ACCOUNT_MONEYVISIBLE(10101, '55060001') FROM RDB$DATABASE").at(0), "001");
    LoginAs(kClerk, {0x33A8DFD500C7974C, 0x183412A600C7974C});
    auto* table = OpenTree("费用统计表");
    ASSERT_NE(table, nullptr) << tips.join(' ').toStdString();
    const QString withheld = QStringLiteral("***");
    // Returns the text the grid displays, not the value behind it, and leaves the located row
    // current. It uses EXPECT because a fatal assertion cannot be used in a function that returns
    // a value.
    const auto shown = [&](const char* code, const char* field) {
        EXPECT_TRUE(table->LocateRow(QStringLiteral("OBJECTCODE"), QString::fromLatin1(code))) << code;
        return table->gdQuery->model()->index(table->CurrentRow(), table->ColumnOf(QString::fromLatin1(field))).data().toString();
    };
    March(*table);
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        table->SetLineMode(mode);
        ASSERT_TRUE(table->RunQuery()) << tips.join(' ').toStdString();
        // All three figures of the row are withheld. A sum over a withheld figure would give it
        // away by subtraction, so each footer must hide it too.
        for (const char* field : {"PRESUM", "DELTASUM", "TOTALSUM"}) {
            EXPECT_EQ(shown("54019901", field), withheld) << field;
            EXPECT_EQ(table->FooterText(QString::fromLatin1(field)), withheld) << field;
        }
        // The helper moved the current row to 54019901, so the visible account has to be located
        // again before its value is read.
        ASSERT_TRUE(table->LocateRow(QStringLiteral("OBJECTCODE"), QStringLiteral("55060001")));
        EXPECT_NEAR(table->RowValue(QStringLiteral("DELTASUM")).toDouble(), Moved("55060001"), 1e-4);
        // The value alone could be right while the grid still drew "***"; this looks at the drawn
        // text.
        EXPECT_NE(shown("55060001", "DELTASUM"), withheld);
    }
    ScreenshotsAtBothSizes(table, QStringLiteral("finance-fees-withheld"));
    // its vouchers: the fee's line, without its amount or any balance
    ASSERT_TRUE(table->LocateRow(QStringLiteral("OBJECTCODE"), QStringLiteral("54019901")));
    // Cleared so that the empty tips checked after the drill show that opening this list raised no
    // message, such as a refused balance.
    tips.clear();
    ASSERT_TRUE(table->RunDrill(QStringLiteral("actShowDetail"))) << tips.join(' ').toStdString();
    auto* detail = Shown(QStringLiteral("费用明细查询"));
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(tips.isEmpty()) << tips.join(' ').toStdString();
    // The moved line of 9 is the account's only voucher. It has to be listed although its amount
    // is not shown.
    ASSERT_EQ(detail->Rows().recordCount(), 1u);
    for (const char* field : {"INCMONEY", "DECMONEY", "REMAIN"})
        EXPECT_EQ(detail->gdQuery->model()->index(0, detail->ColumnOf(QString::fromLatin1(field))).data().toString(), withheld) << field;
    EXPECT_EQ(detail->findChild<QLineEdit*>(QStringLiteral("edPreRemain"))->text(), withheld);
    ScreenshotsAtBothSizes(detail, QStringLiteral("finance-fee-detail-withheld"));
}

// The table's quick date entry and the detail's are separate. The drill passes the dates
// themselves, and the detail's entry must not follow the table's.
TEST_F(Finance, ADrillMadeWithAllDatesOrAPeriodKeepsTheDetailsOwnEntryAndTheDates) {
    auto* table = OpenTree("费用统计表");
    ASSERT_NE(table, nullptr);
    table->SetLineMode(1);
    table->ChooseFastDate(7);  // 所有
    ASSERT_TRUE(table->RunQuery());
    ASSERT_TRUE(table->LocateRow(QStringLiteral("OBJECTCODE"), QStringLiteral("55060005")));
    // Read from the table after the choice, because the dates that stand for "所有" are set by the
    // form and are not known to the test.
    const QDate begin = table->edBeginDate->date(), end = table->edEndDate->date();
    ASSERT_TRUE(table->RunDrill(QStringLiteral("actShowDetail")));
    auto* detail = Shown(QStringLiteral("费用明细查询"));
    ASSERT_NE(detail, nullptr);
    // The table stands on entry 7, so a 4 here shows that the entry was not copied, while the
    // dates below were.
    EXPECT_EQ(detail->edFastDate->currentIndex(), 4) << "its own entry";
    EXPECT_EQ(detail->edBeginDate->date(), begin);
    EXPECT_EQ(detail->edEndDate->date(), end);
    // The fee of 12 is the account's whole business over all dates. The number is exact as a
    // double, so no tolerance is needed.
    EXPECT_EQ(Sum(*detail, "INCMONEY"), 12.0);
}

TEST_F(Finance, ComparingAnAccountAcrossPeriodsShowsTheOpenPeriodToToday) {
    auto* table = OpenTree("现金银行余额表");
    ASSERT_NE(table, nullptr);
    auto* compare = table->findChild<QAction*>(QStringLiteral("actShowCompare"));
    ASSERT_NE(compare, nullptr);
    table->UpdateActions();
    March(*table);
    ASSERT_TRUE(table->RunQuery());
    // The test runs no event loop at this point, so the actions' state is brought up to date by
    // hand before it is read.
    table->UpdateActions();
    EXPECT_TRUE(compare->isEnabled());
    ASSERT_TRUE(table->LocateRow(QStringLiteral("OBJECTCODE"), QStringLiteral("1001")));
    const double now = SqlNumber("SELECT TOTALREMAIN FROM ACCOUNT WHERE CODE_ = '1001' AND SHOP_ID = 2");
    // One row for each closed period of the account in this shop and one more for the period still
    // open; with 2 closed periods the list has 3 rows.
    const auto periods = 1 + static_cast<std::size_t>(SqlNumber("SELECT COUNT(*) FROM MONTHBALANCE WHERE CODE_ = '1001' AND SHOP_ID = 2"));
    bool shown = false;
    // The callback is queued before the action is triggered, because the trigger does not return
    // until the dialog closes. The callback runs within the dialog's own event loop, which also
    // keeps the captured flag alive.
    QTimer::singleShot(0, [&shown, now, periods] {
        // The test holds no pointer to the dialog, so it is searched for among the top-level
        // windows.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* history = qobject_cast<TfmAccountHistory*>(w)) {
                shown = true;
                EXPECT_EQ(history->windowTitle(), QStringLiteral("历史记录"));
                EXPECT_EQ(history->Rows().recordCount(), periods) << "the closed periods and the open one";
                EXPECT_NEAR(Money(history->edTotalRemain->text()), now, 0.005);
                EXPECT_NEAR(Money(history->edTotalSum->text()),
                            history->Rows().visibleRow(0).values[static_cast<std::size_t>(history->Rows().fieldIndex("TOTALSUM"))].asDouble(), 0.005);
                Screenshot(history, QStringLiteral("finance-compare"));
                // Closes the dialog from inside; without it the trigger below would wait for a
                // user.
                history->reject();
            }
    });
    compare->trigger();
    // If the dialog never appeared, none of the checks in the callback would have run and the test
    // would pass empty; the flag rules that out.
    EXPECT_TRUE(shown);
}

// One statistic per kind of person, with the list it drills to. Since lookup, refusal text and SQL
// column differ together, they stand in one row.
struct PersonCase {
    const char* caption;
    const char* detail;
    const char* lookup;
    const char* refusal;
    // Located as the row's OBJECTID, expected in the detail's lookup and put into the SQL, so one
    // id ties all three together.
    std::int64_t person;
    const char* personSql;  // the bills' column that names him
};

// Goes from the statistic to the expense bills behind one person's row, and holds both to the same
// voucher sum.
TEST_F(Finance, ExpensesPerPartnerAndEmployeeAreTheirExpenseBills) {
    const std::vector<PersonCase> cases = {
        {"单位费用统计", "费用明细查询(按往来单位)", "edPartner", "请选择往来单位", Fixture::kCustomer, "PARTNER_ID"},
        {"职员费用统计", "费用明细查询(按职员)", "edEmployee", "请选择职员!", Fixture::kLi, "OPERATOR_ID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        auto* form = OpenTree(c.caption);
        ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
        March(*form);
        // Ends in list mode, where the person has a row of his own whatever class he belongs to.
        for (int mode : {0, 1}) {
            form->SetLineMode(mode);
            ASSERT_TRUE(form->RunQuery()) << tips.join(' ').toStdString();
            SameRows(*form, Direct(*form), std::string(c.caption) + " mode " + std::to_string(mode));
        }
        // his row: the expense vouchers of his bills in March (the depreciation of 12)
        ASSERT_TRUE(form->LocateRow(QStringLiteral("OBJECTID"), QVariant(qint64(c.person))));
        // The sum takes every account whose code begins with 5506, not just the depreciation, so
        // another expense bill of this person in March would be counted on both sides.
        const double fees = SqlNumber(std::string("SELECT COALESCE(SUM(C.DELTASUM), 0) FROM CREDENCE C JOIN ACCOUNT A ON A.ID_ = C.ACCOUNT_ID ") +
                                      "JOIN BILL B ON B.ID_ = C.BILL_ID WHERE A.CODE_ STARTING WITH '5506' AND B.BILLSTATUS IN (1, 2) AND B." +
                                      c.personSql + " = " + std::to_string(c.person) + " AND B.BILLDATE >= '2026-03-01' AND B.BILLDATE < '2026-04-01'");
        EXPECT_NEAR(form->RowValue(QStringLiteral("FEE")).toDouble(), fees, 1e-4);
        // The 12 that SetUp posted is the least there can be; this keeps an empty statistic from
        // agreeing with an empty sum.
        EXPECT_GE(fees, 12.0);
        EXPECT_NEAR(Money(form->FooterText(QStringLiteral("FEE"))), Sum(*form, "FEE"), 0.01);
        // his expense bills, summing to his row
        ASSERT_TRUE(form->RunDrill(QStringLiteral("actShowDetail")));
        auto* detail = Shown(QString::fromUtf8(c.detail));
        ASSERT_NE(detail, nullptr);
        EXPECT_EQ(detail->LookupEdit(QString::fromLatin1(c.lookup))->Value(), std::optional<std::int64_t>(c.person));
        EXPECT_EQ(detail->edBeginDate->date(), kMarchBegin);
        SameRows(*detail, Direct(*detail), c.detail);
        // The list holds the same bills that make up the row, so the row, the lines and the footer
        // all come to one figure.
        EXPECT_NEAR(Sum(*detail, "FEE"), fees, 1e-4);
        EXPECT_NEAR(Money(detail->FooterText(QStringLiteral("FEE"))), fees, 0.01);
        // without a person: refused, the lookup focused
        detail->LookupEdit(QString::fromLatin1(c.lookup))->SetValue(std::nullopt);
        // Cleared so that the refusal is the only message when its exact wording is compared, down
        // to the exclamation mark that one of the two has.
        tips.clear();
        EXPECT_FALSE(detail->RunQuery());
        EXPECT_EQ(tips.join(' '), QString::fromUtf8(c.refusal));
        // a class row opens nothing
        form->SetLineMode(0);
        // Runs when the tree view has a class row at all; data without classes skips this part.
        if (form->LocateRow(QStringLiteral("ISTYPE"), QStringLiteral("类"))) {
            // An action's state follows the current row once the actions are updated, so this must
            // come between locating the row and reading the state.
            form->UpdateActions();
            EXPECT_FALSE(form->DrillAction(QStringLiteral("actShowDetail"))->isEnabled());
        }
    }
}

// Checks the daily table against the vouchers, then its column bands, its chart and the chart's
// options, and after that the monthly table.
TEST_F(Finance, TheBusinessSummariesAreTheVouchersOfTheDaysAndMonths) {
    auto* day = Open(QStringLiteral("每日经营状况表"));
    ASSERT_NE(day, nullptr) << tips.join(' ').toStdString();
    March(*day);
    ASSERT_TRUE(day->RunQuery()) << tips.join(' ').toStdString();
    SameRows(*day, Direct(*day), "per day");
    // Sales are credited to 5101, so its movement is negative: sales of 100 stand there as -100.
    // The sign is turned to match the income shown; cost and expenses are debits and need no
    // turning.
    EXPECT_NEAR(Sum(*day, "SALEINCOME"), -Moved("5101"), 1e-4);
    EXPECT_NEAR(Sum(*day, "COSTSUM"), Moved("5401"), 1e-4);
    EXPECT_NEAR(Sum(*day, "FEEOUTCOME"), Moved("5506"), 1e-4);
    EXPECT_NEAR(Money(day->FooterText(QStringLiteral("PROFIT"))), Sum(*day, "PROFIT"), 0.01);
    EXPECT_EQ(day->FooterText(QStringLiteral("BILLDATE")), QStringLiteral("共计:%1个条目").arg(day->Rows().recordCount()));
    // The bands are the headings above groups of columns. A column is looked up by its field, so
    // the check does not depend on its place in the grid.
    ASSERT_EQ(day->BandBars.size(), 1u);
    EXPECT_EQ(day->BandBars.front()->BandOf(day->ColumnOf(QStringLiteral("COSTSUM"))), QStringLiteral("支出"));
    EXPECT_EQ(day->BandBars.front()->BandOf(day->ColumnOf(QStringLiteral("SALEPROFITPERCENT"))), QStringLiteral("其它信息"));
    // the line leaves out the days without the figure and the grid unfiltered
    auto* line = day->findChild<QRadioButton*>(QStringLiteral("rbLine"));
    ASSERT_NE(line, nullptr);
    line->setChecked(true);
    day->ChartValueButtons.at(4)->setChecked(true);  // 费用支出
    day->DrawChart();
    const auto fees = Column(*day, "FEEOUTCOME");
    // One point for each day whose expense is not zero: figures of 7, 0 and 12 give two points.
    EXPECT_EQ(day->dbctQuery->pointCount(), static_cast<int>(std::count_if(fees.begin(), fees.end(), [](double v) { return v != 0; })));
    // Makes sure that the data has a day without expenses; otherwise leaving such days out would
    // not be tested.
    EXPECT_LT(day->dbctQuery->pointCount(), static_cast<int>(day->Rows().recordCount()));
    // The days left out of the chart must still be in the grid, so no filter may stay on the rows
    // once the chart is drawn.
    EXPECT_FALSE(day->Rows().filtered());
    // the option box: the figures in a tall one for the line and the pie, the profit rate alone in
    // a low one for the bars
    auto* box = day->ChartValueButtons.front()->parentWidget();
    auto* barOptions = day->findChild<QWidget*>(QStringLiteral("plBarOptions"));
    ASSERT_NE(barOptions, nullptr);
    // The bars come first and last, so the change back from a tall box to a low one is covered and
    // the chart drawn afterwards is a bar chart.
    for (auto* mode : {day->rbBar, day->rbPie, line, day->rbBar}) {
        SCOPED_TRACE(mode->text().toStdString());
        mode->setChecked(true);
        const bool bars = mode == day->rbBar;
        EXPECT_EQ(box->height(), bars ? 104 : 291);
        // isHidden asks for the widget's own state; isVisible would also be false whenever a
        // parent is not on screen.
        EXPECT_EQ(barOptions->isHidden(), !bars);
        EXPECT_EQ(day->ChartValueButtons.front()->isHidden(), bars);
    }
    day->DrawChart();
    EXPECT_GT(day->dbctQuery->pointCount(), 0);

    auto* month = Open(QStringLiteral("每月经营状况表"));
    ASSERT_NE(month, nullptr);
    // This table covers all periods, so it offers no dates and the test sets none.
    EXPECT_FALSE(month->plDateInput->isVisible());
    ASSERT_TRUE(month->RunQuery()) << tips.join(' ').toStdString();
    SameRows(*month, Direct(*month), "per month");
    // each month closed, then the open period
    EXPECT_EQ(month->Rows().recordCount(), 1 + static_cast<std::size_t>(SqlNumber("SELECT COUNT(*) FROM MONTHBALANCEHISTORY WHERE MOTION = 0 AND SHOPID = 2")));
    // The closed months come first and the open period is the last row.
    month->SetCurrentRow(static_cast<int>(month->Rows().recordCount()) - 1);
    EXPECT_EQ(month->RowValue(QStringLiteral("MONTHBALANCENAME")).toString(), QStringLiteral("本期"));
}

// 每日经营状况表's 回款金额 of a day is what the customers paid that day: an exchange that owes the
// customer 1.00 and pays nothing collects nothing (it read 1.00), one that pays him 1.00 back
// collects -1.00, one he pays 5.00 for 5.00; each as the payments of the day's bills hold it (plain
// SQL). Each exchange is alone on its day.
TEST_F(Finance, TheDaysMoneyCollectedIsWhatTheCustomersPaid) {
    // Declared outside the loop because the book works through this attachment for all three
    // bills.
    auto att = server.Attach();
    posting::Book book(att);
    auto* day = Open(QStringLiteral("每日经营状况表"));
    ASSERT_NE(day, nullptr) << tips.join(' ').toStdString();
    // The total is seen from the shop: a negative one is owed to the customer. The payments say
    // what really changed hands, and shown is the cell's text. The first two cases share a total
    // and differ in the payment alone.
    struct Case {
        const char* day;
        const char* total;
        std::vector<std::pair<std::int64_t, std::string>> payments;
        const char* shown;
    } cases[] = {
        {"2026-04-15", "-1", {}, "0.00"},
        {"2026-04-16", "-1", {{1, "-1"}}, "-1.00"},
        {"2026-04-17", "5", {{1, "5"}}, "5.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day);
        // The goods returned count 10, so the goods handed out cost 10 plus the total: 9 for a
        // total of -1 and 15 for a total of 5.
        const std::string out = std::to_string(10 + std::stod(c.total));  // 1 back at 10.00, 1 out at the rest
        // The line with inout 1 comes back from the customer and the one with -1 goes out. Both
        // are the same goods, so the bill differs from a plain swap in price alone.
        posting::Bill exchange{.type = "SaleAndReturn", .partner = Fixture::kCustomer, .store = Fixture::kMainStore,
                               .date = std::string(c.day) + " 10:00:00", .total = c.total, .payments = c.payments,
                               .lines = {{.goods = fix.x, .qty = 1, .price = "10", .inout = 1}, {.goods = fix.x, .qty = 1, .price = out, .inout = -1}}};
        const auto bill = book.save(exchange);
        Post(bill);
        const QDate date = QDate::fromString(QString::fromLatin1(c.day), Qt::ISODate);
        // Begin and end are the same day, so the single row expected below is that of this bill
        // alone.
        day->edBeginDate->setDate(date);
        day->edEndDate->setDate(date);
        ASSERT_TRUE(day->RunQuery()) << tips.join(' ').toStdString();
        ASSERT_EQ(day->Rows().recordCount(), 1u);
        const QModelIndex cell = day->gdQuery->model()->index(0, day->ColumnOf(QStringLiteral("BACKMONEY")));
        EXPECT_EQ(cell.data().toString(), QString::fromLatin1(c.shown));
        // The unrounded value against the stored payments. The unpaid exchange has no payment row,
        // where SUM gives null, and COALESCE makes that 0.
        EXPECT_NEAR(day->RowValue(QStringLiteral("BACKMONEY")).toDouble(),
                    SqlNumber("SELECT COALESCE(SUM(P.MONEY), 0) FROM BILLPAYMENT P JOIN BILL B ON B.ID_ = P.BILL_ID WHERE B.BILLSTATUS = 1 AND "
                              "B.BILLDATE >= '" + std::string(c.day) + "' AND B.BILLDATE < DATEADD(1 DAY TO CAST('" + c.day + "' AS DATE))"),
                    1e-4);
    }
}

// A figure the server withholds from a clerk without "查看成本" reads "***" in the reports, as in
// the bills, and so does the sum of its column; what he may see reads as the books hold it.
TEST_F(Finance, AClerkWithoutCostReadsWithheldFiguresAndTheirSumsAsWithheld) {
    // Any row for this right is removed before the new one goes in, so that one row decides and no
    // earlier value can stand beside it.
    Execute("DELETE FROM USERPERMIT WHERE NAME_ = '查看成本' AND USERID = " + std::to_string(Fixture::kWang));
    Execute("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), '查看成本', '0', " +
            std::to_string(Fixture::kWang) + ")");
    // The login follows the change of the right, and the screens are opened after it, so they
    // belong to this user's session.
    LoginAs(Fixture::kWang, {0x341379C200EEC280, 0x6E0EE4EC01064B2C});
    // The withheld fields are the cost and whatever would reveal it, such as a profit beside a
    // visible sale. The shown ones prove that the rest is not hidden along with them.
    struct Screen {
        const char* caption;
        std::vector<const char*> withheld, shown;
    } screens[] = {
        {"每日经营状况表", {"COSTSUM", "OUTCOMETOTAL", "PROFIT", "SALEPROFIT", "SALEPROFITPERCENT"}, {"SALEINCOME", "FEEOUTCOME"}},
        {"职员创利统计", {"ACOSTSUM", "APROFIT", "APROFITSUM"}, {"ASALESUM"}},
    };
    for (const auto& s : screens) {
        SCOPED_TRACE(s.caption);
        auto* form = Open(QString::fromUtf8(s.caption));
        ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
        // Screens without a tree have no line mode; the cast gives null for them and the step is
        // passed over.
        if (auto* tree = dynamic_cast<TfmTreeQuery*>(form)) tree->SetLineMode(1);
        March(*form);
        ASSERT_TRUE(form->RunQuery()) << tips.join(' ').toStdString();
        // The checks below loop over the rows, so without any row they would all pass unseen.
        ASSERT_GT(form->Rows().recordCount(), 0u);
        auto* model = form->gdQuery->model();
        for (const char* f : s.withheld) {
            const int c = form->ColumnOf(QString::fromLatin1(f));
            // An unknown field is stopped here; otherwise the loop would ask the model for a
            // column that does not exist.
            ASSERT_GE(c, 0) << f;
            for (int r = 0; r < model->rowCount(); ++r) EXPECT_EQ(model->index(r, c).data().toString(), QStringLiteral("***")) << f << " row " << r;
            // a column with a sum sums to "***" (the profit's has one on either screen)
            const QString sum = form->FooterText(QString::fromLatin1(f));
            // A blank footer means that the column has no sum and is passed over, except for the
            // two profit fields: they are known to have one, so a blank there fails.
            const bool summed = !sum.isEmpty() || f == std::string("PROFIT") || f == std::string("APROFITSUM");
            if (summed) EXPECT_TRUE(sum.endsWith(QStringLiteral("***"))) << f << ": " << sum.toStdString();
        }
        for (const char* f : s.shown) {
            const int c = form->ColumnOf(QString::fromLatin1(f));
            for (int r = 0; r < model->rowCount(); ++r) EXPECT_NE(model->index(r, c).data().toString(), QStringLiteral("***")) << f;
            // A visible column's footer must be a plain sum; a "***" here would mean that
            // withholding had spread too far.
            EXPECT_FALSE(form->FooterText(QString::fromLatin1(f)).contains(QStringLiteral("***"))) << f;
        }
        ScreenshotsAtBothSizes(form, QStringLiteral("kvQueries-withheld-%1").arg(QString::fromUtf8(s.caption)));
    }
}

// First with the right to see cost, where the figures tie to procedures and vouchers, then as a
// user without it, where the values themselves must be missing and not just their display.
TEST_F(Finance, TheProfitStatisticsAreTheirProceduresAndCostStaysWithThoseWhoMaySeeIt) {
    for (const char* caption : {"职员创利统计", "客户创利统计"}) {
        SCOPED_TRACE(caption);
        auto* form = OpenTree(caption);
        ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
        EXPECT_TRUE(form->ColumnVisible(QStringLiteral("P6")));
        March(*form);
        for (int mode : {0, 1}) {
            form->SetLineMode(mode);
            ASSERT_TRUE(form->RunQuery()) << tips.join(' ').toStdString();
            SameRows(*form, Direct(*form), std::string(caption) + " mode " + std::to_string(mode));
        }
        // In list mode the employees together account for all March sales. The same is not asked
        // of the customers' table.
        if (std::string(caption) == "职员创利统计") EXPECT_NEAR(Sum(*form, "ASALESUM"), -Moved("5101"), 1e-4) << "every employee in list mode";
        EXPECT_NEAR(Money(form->FooterText(QStringLiteral("APROFITSUM"))), Sum(*form, "APROFITSUM"), 0.01);
    }
    // an employee without "查看成本" sees the sales and expenses, never the cost or the profits
    Execute("DELETE FROM USERPERMIT WHERE NAME_ = '查看成本' AND USERID = " + std::to_string(Fixture::kWang));
    // The right is stored as '0', an explicit refusal, after the statement above has removed what
    // was there.
    Execute("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), '查看成本', '0', " +
            std::to_string(Fixture::kWang) + ")");
    LoginAs(Fixture::kWang, {0x341379C200EEC280, 0x6E0EE4EC01064B2C});
    auto* profit = OpenTree("职员创利统计");
    ASSERT_NE(profit, nullptr) << tips.join(' ').toStdString();
    profit->SetLineMode(1);
    March(*profit);
    ASSERT_TRUE(profit->RunQuery()) << tips.join(' ').toStdString();
    // The sales must still be complete for this user; withholding the cost may not cost him rows.
    EXPECT_NEAR(Sum(*profit, "ASALESUM"), -Moved("5101"), 1e-4);
    // Column gives plain numbers, in which a withheld figure and a true zero look alike, so the
    // loop after this one asks the rows themselves for null.
    for (const char* hidden : {"ACOSTSUM", "APROFIT", "APROFITSUM"})
        for (double v : Column(*profit, hidden)) EXPECT_EQ(v, 0.0) << hidden << " reached a user without the right";
    auto& rows = profit->Rows();
    for (std::size_t r = 0; r < rows.recordCount(); ++r)
        EXPECT_TRUE(rows.visibleRow(r).values[static_cast<std::size_t>(rows.fieldIndex("ACOSTSUM"))].isNull());
    auto* day = Open(QStringLiteral("每日经营状况表"));
    ASSERT_NE(day, nullptr);
    March(*day);
    ASSERT_TRUE(day->RunQuery());
    EXPECT_NEAR(Sum(*day, "SALEINCOME"), -Moved("5101"), 1e-4);
    auto& days = day->Rows();
    // The totals and the rate must be null as well, not only the cost: the cost could be worked
    // out from the sales and the profit.
    for (std::size_t r = 0; r < days.recordCount(); ++r)
        for (const char* hidden : {"COSTSUM", "OUTCOMETOTAL", "PROFIT", "SALEPROFIT", "SALEPROFITPERCENT"})
            EXPECT_TRUE(days.visibleRow(r).values[static_cast<std::size_t>(days.fieldIndex(hidden))].isNull()) << hidden;
}

TEST_F(Finance, TheSettlementOfBillsByTypeAndStateOpensTheBillsSettlements) {
    // the customer's receipt settles 10 of the sale
    Execute("INSERT INTO BILLASSIGN (ID_, BILLID, REFBILLID, MONEY, REFBILLMONEY, AUDITED, REFRESHING) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " +
            std::to_string(receipt) + ", " + std::to_string(fix.sale) + ", 10, 89.4, 1, 1)");
    // Opened after the settlement has been inserted, so that the query finds it.
    auto* form = Open(QStringLiteral("单据结算查询"));
    ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
    auto* types = form->findChild<QComboBox*>(QStringLiteral("cbBillType"));
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->currentText(), QStringLiteral("全部"));
    // The last entry of the type list, next to the first one, "全部", which is the one chosen on
    // opening.
    EXPECT_EQ(types->itemText(types->count() - 1), QStringLiteral("销售退换货单"));
    March(*form);
    ASSERT_TRUE(form->RunQuery()) << tips.join(' ').toStdString();
    // posted bills of March; a red-word copy (SPECIAL_ID naming the bill it reverses) leaves nothing open
    const std::string march = " AND BILLDATE >= '2026-03-01' AND BILLDATE < '2026-04-01' AND SRCSHOP_ID = 2 AND BILLSTATUS = 1 AND SPECIAL_ID IS NULL";
    // With "全部" chosen the list covers these seven bill types and no others; the shared condition
    // limits both counts in this test to the same March bills.
    EXPECT_EQ(form->Rows().recordCount(),
              static_cast<std::size_t>(SqlNumber("SELECT COUNT(*) FROM BILL WHERE BILLTYPE_ID IN (41, 107, 109, 110, 1670, 1671, 1672)" + march)));
    // a bill's money left: its total less what was paid at once and settled since
    ASSERT_TRUE(form->LocateRow(QStringLiteral("BILLID"), QVariant(qint64(fix.sale))));
    // The three parts are taken from the tables. Only audited settlements count, and a bill
    // without any gets 0 through COALESCE instead of a null result.
    EXPECT_NEAR(form->RowValue(QStringLiteral("LEFTMONEY")).toDouble(),
                SqlNumber("SELECT B.TOTALMONEY - B.CURMONEY - COALESCE((SELECT SUM(A.MONEY) FROM BILLASSIGN A WHERE A.REFBILLID = B.ID_ AND A.AUDITED = 1), 0) "
                          "FROM BILL B WHERE B.ID_ = " + std::to_string(fix.sale)), 1e-4);
    // States the expected numbers outright: a total of 89.4 with nothing paid at once and 10
    // settled leaves 79.4.
    EXPECT_NEAR(form->RowValue(QStringLiteral("LEFTMONEY")).toDouble(), form->RowValue(QStringLiteral("TOTALMONEY")).toDouble() - 10, 1e-4)
        << "nothing paid at once, 10 settled";
    // the type chosen by name
    types->setCurrentText(QStringLiteral("销售出库单"));
    ASSERT_TRUE(form->RunQuery());
    EXPECT_EQ(form->Rows().recordCount(), static_cast<std::size_t>(SqlNumber("SELECT COUNT(*) FROM BILL WHERE BILLTYPE_ID = 109" + march)));
    // The bars on both sides make this a match of the whole cell, so a longer type name that
    // contains this one does not pass.
    for (const auto& row : ShownRows(*form)) EXPECT_NE(row.find("|销售出库单|"), std::string::npos) << row;
    // settled and open bills: each mode shows its part, the settled green and bold
    const auto left = Column(*form, "LEFTMONEY");
    // The settled bills are counted from the values while all rows are shown; the modes are then
    // measured against this number.
    const auto settled = static_cast<std::size_t>(std::count(left.begin(), left.end(), 0.0));
    auto* bills = static_cast<TfmQueryAction*>(form);
    // Triggers the checkable action with this text. If none has it nothing happens, and the row
    // counts that follow bring it to light.
    const auto choose = [bills](const char* caption) {
        for (auto* a : bills->findChildren<QAction*>())
            if (a->text() == QString::fromUtf8(caption) && a->isCheckable()) a->trigger();
    };
    choose("显示已结清单据");
    EXPECT_EQ(form->Rows().recordCount(), settled);
    // March may have no settled sale; the look of a settled row can be checked only when there is
    // one.
    if (settled > 0) {
        EXPECT_TRUE(form->gdQuery->model()->index(0, 0).data(Qt::FontRole).value<QFont>().bold());
        EXPECT_EQ(form->gdQuery->model()->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::darkGreen));
    }
    choose("显示未结清单据");
    // The two modes divide the list: of 5 bills with 2 settled, this one shows 3.
    EXPECT_EQ(form->Rows().recordCount(), left.size() - settled);
    // A new query loads all the rows again, and the chosen mode has to be applied to them as well.
    ASSERT_TRUE(form->RunQuery());
    EXPECT_EQ(form->Rows().recordCount(), left.size() - settled) << "the mode holds after a query";
    choose("显示所有");
    EXPECT_EQ(form->Rows().recordCount(), left.size());

    // "结算明细": the bill's settlements this year, what was left after each from the server
    ASSERT_TRUE(form->LocateRow(QStringLiteral("BILLID"), QVariant(qint64(fix.sale))));
    // Kept from the list before the drill, to be compared with the bill code in the window that
    // opens.
    const QString code = form->RowValue(QStringLiteral("BILLCODE")).toString();
    ASSERT_TRUE(form->RunDrill(QStringLiteral("actShowAssignDetail"))) << tips.join(' ').toStdString();
    auto* history = Shown(QStringLiteral("单据结算明细查询"));
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->findChild<QLineEdit*>(QStringLiteral("edBillCode"))->text(), code);
    EXPECT_EQ(history->edFastDate->currentIndex(), 6);
    // Worked out from today's date, since the detail starts on its own entry for this year and not
    // on the list's March.
    EXPECT_EQ(history->edBeginDate->date(), QDate(QDate::currentDate().year(), 1, 1));
    // The code in the edit is for the reader; the query runs on the id, so the parameter is
    // checked too.
    EXPECT_EQ(history->ParamObject().Find(QStringLiteral("ABillId"))->value.toLongLong(), fix.sale);
    SameRows(*history, Direct(*history), "settlements");
    // The one settlement inserted at the start of this test; the row must name the receipt as the
    // bill that settled.
    ASSERT_EQ(history->Rows().recordCount(), 1u);
    EXPECT_EQ(history->RowValue(QStringLiteral("BILLID")).toLongLong(), receipt);
    EXPECT_NEAR(history->RowValue(QStringLiteral("MONEY")).toDouble(), 10.0, 1e-4);
    // The amount left right after this settlement, so just its own 10 is taken off and no later
    // one would be.
    EXPECT_NEAR(history->RowValue(QStringLiteral("LEFTMONEY")).toDouble(),
                SqlNumber("SELECT TOTALMONEY - CURMONEY - 10 FROM BILL WHERE ID_ = " + std::to_string(fix.sale)), 1e-4)
        << "what was left after it";
    ScreenshotsAtBothSizes(history, QStringLiteral("finance-单据结算明细查询"));
}

// Goes through the screens to save pictures. Beyond each screen opening, nothing is asserted about
// its content.
TEST_F(Finance, Screenshots) {
    for (const char* caption : {"现金银行余额表", "现金银行明细查询", "费用统计表", "费用明细查询", "单位费用统计", "费用明细查询(按往来单位)",
                                "职员费用统计", "费用明细查询(按职员)", "每日经营状况表", "每月经营状况表", "职员创利统计", "客户创利统计",
                                "单据结算查询"}) {
        auto* form = Open(QString::fromUtf8(caption));
        ASSERT_NE(form, nullptr) << caption << tips.join(' ').toStdString();
        // The screens have different lookups, so each is filled where it exists. The account must
        // suit the screen: cash for those of cash and bank, an expense account for the others.
        if (auto* account = form->LookupEdit(QStringLiteral("edAccount")))
            account->SetValue(QString::fromUtf8(caption).startsWith(QStringLiteral("现金")) ? cash : stockLoss);
        // The partner is needed for the expense list per partner. Other screens that have this
        // lookup keep it empty, so that it does not narrow what the picture shows.
        if (auto* partner = form->LookupEdit(QStringLiteral("edPartner")); partner && QString::fromUtf8(caption).startsWith(QStringLiteral("费用")))
            partner->SetValue(Fixture::kCustomer);
        if (auto* employee = form->LookupEdit(QStringLiteral("edEmployee"))) employee->SetValue(Fixture::kLi);
        if (auto* tree = dynamic_cast<TfmTreeQuery*>(form)) tree->SetLineMode(1);
        March(*form);
        form->RunQuery();
        ScreenshotsAtBothSizes(form, QStringLiteral("finance-%1").arg(QString::fromUtf8(caption)));
        // Some screens have no chart, or have its tab hidden; they get the pictures of the grid
        // alone.
        if (form->pcQuery->count() > 1 && form->pcQuery->isTabVisible(1)) {
            form->pcQuery->setCurrentIndex(1);
            form->DrawChart();
            ScreenshotsAtBothSizes(form, QStringLiteral("finance-%1-chart").arg(QString::fromUtf8(caption)));
        }
        // Each screen is closed before the next opens, so open windows do not pile up over the
        // thirteen.
        ActionController().CloseAction(QString::fromUtf8(caption), false);
    }
}

} // namespace
} // namespace kvqueriestest
