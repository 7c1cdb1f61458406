// The reconciliation of a partner's or an employee's account, by bill and by detail, as the
// receivable/payable screens open it ("Type", then the partner or employee): the voucher lines and
// their movements against plain SQL, the balances before the period and after the last row against
// the ledger, the red-word rows, the ticks stored on the server and drawn orange, and the display
// modes of the reconciliation by bill.
#include "QueriesFixture.hpp"

#include "Reconciliation.hpp"

#include <QLineEdit>

namespace kvqueriestest {
namespace {

using zembra::db::report::Fixture;

// Checks the two reconciliation screens by opening them with launch parameters and setting what
// their grids hold beside totals that plain SQL takes from the same tables. The helpers split the
// work: some build the SQL side (period, numbers, ledger), the others read or tick grid rows
// through the form's dataset and table model. Row numbers refer to the rows currently shown, so
// they go stale when a filter or a new query changes the view and must be looked up again. Ticks
// are written to the database, and later steps in a test build on the ticks of earlier ones. The
// ledger and voucher totals are taken for shop 2.
class Reconciliation : public QueriesClient {
protected:
    // Opens a reconciliation as a receivable/payable screen's row does.
    template <class Form>
    Form* OpenFor(const char* caption, const char* type, const char* idName, std::int64_t id) {
        // Returns null both when the command refuses to run and when the form that appears is not
        // of class Form, because dynamic_cast then fails. Callers therefore assert on the pointer
        // before using it.
        TkvParams list;
        list.AddParam(QStringLiteral("Type"), QString::fromLatin1(type));
        list.AddParam(QString::fromLatin1(idName), QVariant(qint64(id)));
        if (!ActionController().ExecuteWithParams(QString::fromUtf8(caption), list)) return nullptr;
        return dynamic_cast<Form*>(Shown(QString::fromUtf8(caption), {1200, 700}));
    }
    // The period of the screen as SQL conditions on B.BILLDATE.
    static std::string Period(TfmQueryAction& form) {
        // The end is exclusive and one day late, so that bills with a time of day on the last date
        // still count: an end date of 31 December becomes BILLDATE < '(next year)-01-01'.
        return "B.BILLDATE >= '" + form.edBeginDate->date().toString(QStringLiteral("yyyy-MM-dd")).toStdString() + "' AND B.BILLDATE < '" +
               form.edEndDate->date().addDays(1).toString(QStringLiteral("yyyy-MM-dd")).toStdString() + "'";
    }
    static std::string Date(const QDate& d) { return "'" + d.toString(QStringLiteral("yyyy-MM-dd")).toStdString() + "'"; }
    // SUM over no rows gives NULL, which arrives here as the text "<null>". Both that and an empty
    // result count as 0, since a partner without movements has a zero balance; std::stod would
    // throw on the text.
    double Number(const std::string& sql) {
        const auto rows = Sql(sql);
        return rows.empty() || rows.front() == "<null>" ? 0.0 : std::stod(rows.front());
    }
    // A number of the field in each row the screen holds, in order.
    static std::vector<double> Values(TfmQueryAction& form, const char* field) { return Column(form, field); }
    // Orders the ids as text, not as numbers, so "10" comes before "9". The lists taken from the
    // grid are compared in this same order.
    static std::vector<std::string> Sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
    // The row (of those shown) whose `field` is `value`; -1 without one.
    static int RowOf(TfmQueryAction& form, const char* field, std::int64_t value) {
        // An unknown field gives a negative index, which stops the loop before it starts and
        // yields -1. With several matching rows the first one wins, and null values are passed
        // over before they are read as a number.
        auto& ds = form.Rows();
        const int f = ds.fieldIndex(field);
        for (std::size_t r = 0; f >= 0 && r < ds.recordCount(); ++r)
            if (const auto& v = ds.visibleRow(r).values[static_cast<std::size_t>(f)]; !v.isNull() && v.asInt64() == value) return int(r);
        return -1;
    }
    // Ticks or clears the flag of a row as a click on its box does.
    static bool Tick(TfmQueryAction& form, int row, bool on) {
        // Writes through the model's check-state role, so the form's own storing code runs. The
        // result is the model's answer: false means the tick was refused, which the by-detail test
        // relies on.
        auto* model = form.gdQuery->model();
        const QModelIndex cell = model->index(row, form.ColumnOf(QStringLiteral("ISCHECKED")));
        return model->setData(cell, on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
    // The BILLCODE cell stands for the whole row when its colour or font is asked for.
    static QVariant Look(TfmQueryAction& form, int row, Qt::ItemDataRole role) {
        return form.gdQuery->model()->data(form.gdQuery->model()->index(row, form.ColumnOf(QStringLiteral("BILLCODE"))), role);
    }
    // The balances of each row follow from those before it: before + the movements so far.
    static void ExpectRunning(TfmPartnerReconciliation& form, const char* receiveSum, const char* paySum, const char* receive,
                              const char* pay, const char* remain) {
        const double r0 = form.edPreRecieve->text().remove(QLatin1Char(',')).toDouble();
        const double p0 = form.edPrePay->text().remove(QLatin1Char(',')).toDouble();
        EXPECT_NEAR(form.edPreRemain->text().remove(QLatin1Char(',')).toDouble(), r0 - p0, 0.005);
        const auto rs = Column(form, receiveSum), ps = Column(form, paySum), rb = Column(form, receive), pb = Column(form, pay),
                   left = Column(form, remain);
        double r = r0, p = p0;
        // Adds up the movements independently and compares each row with the running total: an
        // opening 100 followed by 89.4 and -20 must show 189.4, then 169.4. The opening comes from
        // displayed text, so the tolerance leaves room for half a cent of rounding. A failed
        // ASSERT leaves this helper but not the test that called it.
        for (std::size_t i = 0; i < rs.size(); ++i) {
            r += rs[i];
            p += ps[i];
            ASSERT_NEAR(rb[i], r, 0.006) << "row " << i;
            ASSERT_NEAR(pb[i], p, 0.006) << "row " << i;
            // Tighter than the checks above, because both sides come from the row's own fields and
            // no displayed text is involved.
            ASSERT_NEAR(left[i], rb[i] - pb[i], 1e-4) << "row " << i;
        }
    }
    // The partner's ledger in the shop: receivable and payable.
    std::pair<double, double> Ledger(std::int64_t partner) {
        const std::string p = std::to_string(partner);
        return {Number("SELECT SUM(RECIEVE) FROM PARTNERFINACIAL WHERE SHOP_ID = 2 AND PARTNER_ID = " + p),
                Number("SELECT SUM(PAY) FROM PARTNERFINACIAL WHERE SHOP_ID = 2 AND PARTNER_ID = " + p)};
    }
};

// The same four accounts as in the form's own "D.Code_ in" condition; their order does not matter
// to IN. If the form's list changes, this one must follow, or the two sides select different
// voucher lines.
const char* const kAccounts = "('1131', '11420001', '2121', '21230001')";

TEST_F(Reconciliation, ByBillRunsThePartnersBalanceFromTheLedgerThroughItsVoucherLines) {
    auto* form = OpenFor<TfmCheckPartnerAccountByBillQuery>("往来对账(按单据)", "Partner", "PartnerId", Fixture::kCustomer);
    ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
    ASSERT_TRUE(form->Result().Active()) << tips.join(' ').toStdString();
    EXPECT_EQ(*form->LookupEdit(QStringLiteral("edPartner"))->Value(), Fixture::kCustomer);
    EXPECT_FALSE(form->LookupEdit(QStringLiteral("edEmployeeId"))->Value().has_value());
    EXPECT_EQ(form->edFastDate->currentIndex(), 6) << "本年";
    EXPECT_EQ(form->edBeginDate->date(), QDate(QDate::currentDate().year(), 1, 1));
    std::vector<std::string> texts;
    // Picks the entries marked as text, which hold pieces of SQL; the plain parameter values are
    // left out. The ids in the expected strings are written out, so they must stay equal to the
    // fixture's constants.
    for (const auto& e : form->ParamObject().Entries())
        if (e.text) texts.push_back(e.name.toStdString());
    EXPECT_EQ(texts, (std::vector<std::string>{" And A.PARTNER_ID = 10511", " and D.Code_ in ('2121', '1131', '11420001', '21230001')"}));

    // the customer's voucher lines on the partner accounts of the period, with their movements
    const std::string lines = "FROM CREDENCE A JOIN BILL B ON B.ID_ = A.BILL_ID JOIN ACCOUNT D ON D.ID_ = A.ACCOUNT_ID WHERE A.PARTNER_ID = " +
                              std::to_string(Fixture::kCustomer) + " AND A.SHOP_ID = 2 AND " + Period(*form) + " AND D.CODE_ IN " + kAccounts;
    // Comparing the ids themselves, duplicates included, catches a join that drops a line as well
    // as one that doubles it; a row count could hide one behind the other.
    EXPECT_EQ(Texts(*form, "ID_"), Sorted(Sql("SELECT A.ID_ " + lines)));
    // Also protects the later calls of back(), which are undefined on an empty list.
    ASSERT_GE(form->Rows().recordCount(), 5u) << "sale, return, reversed sale and its copy";
    // Receivable accounts grow by debit less credit and payable ones by credit less debit, so a
    // sale with debit 89.4 and credit 0 adds 89.4 here. Within the four accounts, the prefix 11
    // selects the two receivable ones and 21 the two payable ones.
    EXPECT_NEAR(Sum(*form, "RECIEVESUM"), Number("SELECT SUM(A.DEBIT - A.CREDIT) " + lines + " AND D.CODE_ STARTING WITH '11'"), 1e-4);
    EXPECT_NEAR(Sum(*form, "PAYSUM"), Number("SELECT SUM(A.CREDIT - A.DEBIT) " + lines + " AND D.CODE_ STARTING WITH '21'"), 1e-4);
    // the March sale: its receivable as booked
    const int sale = RowOf(*form, "BILL_ID", fix.sale);
    // A row of -1 cast to std::size_t would index far past the end of the vector, so this has to
    // stop the test first.
    ASSERT_GE(sale, 0);
    EXPECT_NEAR(Values(*form, "RECIEVESUM")[std::size_t(sale)], 89.4, 1e-9);
    EXPECT_EQ(form->FooterText(QStringLiteral("BILLCODE")), QStringLiteral("共计%1条明细").arg(form->Rows().recordCount()));

    // before the period: the ledger less what moved since; after the last row: the ledger
    const std::string before = "FROM P_GETPARTNERPREREMAIN(" + Date(form->edBeginDate->date()) + ", " + std::to_string(Fixture::kCustomer) + ", -1, 2)";
    EXPECT_NEAR(form->edPreRecieve->text().remove(QLatin1Char(',')).toDouble(), Number("SELECT RECIEVE " + before), 0.005);
    EXPECT_NEAR(form->edPrePay->text().remove(QLatin1Char(',')).toDouble(), Number("SELECT PAY " + before), 0.005);
    ExpectRunning(*form, "RECIEVESUM", "PAYSUM", "PARTNERRECIEVE", "PARTNERPAY", "REMAIN");
    const auto [recieve, pay] = Ledger(Fixture::kCustomer);
    // The last row can equal the whole ledger only if the period reaches past the partner's last
    // movement, as nothing after the end date is added in the grid.
    EXPECT_NEAR(Values(*form, "PARTNERRECIEVE").back(), recieve, 1e-4);
    EXPECT_NEAR(Values(*form, "PARTNERPAY").back(), pay, 1e-4);

    // the reversed sale blue, its copy red; hiding them keeps the balances they ran
    const int reversed = RowOf(*form, "BILL_ID", fix.reversed), copy = RowOf(*form, "BILL_ID", fix.reversal);
    ASSERT_GE(reversed, 0);
    ASSERT_GE(copy, 0);
    EXPECT_EQ(Look(*form, reversed, Qt::ForegroundRole).value<QColor>(), QColor(Qt::blue));
    EXPECT_EQ(Look(*form, copy, Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    // Kept before the filter goes on, to show that hiding rows does not recalculate the balances
    // over the rows left visible. The row number may shift under the filter, so the sale is looked
    // up again below.
    const double saleBalance = Values(*form, "PARTNERRECIEVE")[std::size_t(sale)];
    form->ckShowUnRedWord->setChecked(true);
    EXPECT_EQ(RowOf(*form, "BILL_ID", fix.reversed), -1);
    EXPECT_EQ(RowOf(*form, "BILL_ID", fix.reversal), -1);
    EXPECT_NEAR(Values(*form, "PARTNERRECIEVE")[std::size_t(RowOf(*form, "BILL_ID", fix.sale))], saleBalance, 1e-9);
    // Brings all rows back, so that the row numbers in sale and reversed, taken from the
    // unfiltered view, are valid for the ticks that follow.
    form->ckShowUnRedWord->setChecked(false);

    // a tick is stored at once and drawn orange and bold; a reversed bill's row stays blue
    const auto stored = [&](int row) {
        // Asks the database rather than the grid, taking the line's id from the shown row. The row
        // number must therefore belong to the current view.
        return Sql("SELECT ISCHECKED FROM CREDENCE WHERE ID_ = " + std::to_string(form->Rows().visibleRow(std::size_t(row)).values[std::size_t(form->Rows().fieldIndex("ID_"))].asInt64())).at(0);
    };
    ASSERT_TRUE(Tick(*form, sale, true));
    EXPECT_EQ(stored(sale), "1");
    EXPECT_EQ(Look(*form, sale, Qt::ForegroundRole).value<QColor>(), QColor(255, 128, 0));
    EXPECT_TRUE(Look(*form, sale, Qt::FontRole).value<QFont>().bold());
    ASSERT_TRUE(Tick(*form, reversed, true));
    EXPECT_EQ(stored(reversed), "1");
    // The colour of a reversed bill takes precedence over the orange of a tick, although the tick
    // itself has been stored.
    EXPECT_EQ(Look(*form, reversed, Qt::ForegroundRole).value<QColor>(), QColor(Qt::blue));
    // Brings the enabled states up to date before the button is read.
    form->UpdateActions();
    EXPECT_FALSE(form->actSaveFlags->isEnabled()) << "every tick is stored already";
    ScreenshotsAtBothSizes(form, QStringLiteral("kvQueries-check-by-bill"));

    // the display modes; a new query shows every row again
    const std::size_t all = form->Rows().recordCount();
    form->actShowChecked->trigger();
    EXPECT_EQ(Texts(*form, "BILL_ID"), Sorted({std::to_string(fix.sale), std::to_string(fix.reversed)}));
    // The two filters combine: of the two ticked rows, the reversed sale is hidden and the March
    // sale remains.
    form->ckShowUnRedWord->setChecked(true);
    EXPECT_EQ(Texts(*form, "BILL_ID"), std::vector<std::string>{std::to_string(fix.sale)});
    form->actShowUnChecked->trigger();
    // Two rows are ticked, the sale and the reversed sale, and the copy is hidden by the check
    // box. The reversed sale falls under both filters but is subtracted once, so 5 rows would
    // leave 2.
    EXPECT_EQ(form->Rows().recordCount(), all - 2 - 1) << "neither ticked nor the copy";
    form->actShowAll->trigger();
    // Showing all rows also clears the check box; otherwise the reversed sale and its copy would
    // still be hidden.
    EXPECT_FALSE(form->ckShowUnRedWord->isChecked());
    EXPECT_EQ(form->Rows().recordCount(), all);
    form->actShowChecked->trigger();
    // The query runs while the ticked-only mode is on, to prove that it resets the mode instead of
    // filtering the new rows.
    ASSERT_TRUE(form->RunQuery());
    EXPECT_EQ(form->Rows().recordCount(), all);
    EXPECT_EQ(form->ShowMode(), TfmCheckPartnerAccountByBillQuery::TkvShowMode::All);

    // cleared again
    ASSERT_TRUE(Tick(*form, RowOf(*form, "BILL_ID", fix.sale), false));
    EXPECT_EQ(stored(RowOf(*form, "BILL_ID", fix.sale)), "0");
    ASSERT_TRUE(form->RunQuery());
    // Read after a fresh query, so the cleared flag comes from the server and not from the value
    // the click left in the grid.
    EXPECT_EQ(form->Rows().visibleRow(std::size_t(RowOf(*form, "BILL_ID", fix.sale))).values[std::size_t(form->Rows().fieldIndex("ISCHECKED"))].asInt64(), 0);
}

TEST_F(Reconciliation, ByDetailPutsABillsMovementOnItsFirstLineAndTicksTheLineOrTheVoucher) {
    // The type is in lower case here, unlike "Partner" in the by-bill test, and the partner lookup
    // must be filled all the same.
    auto* form = OpenFor<TfmCheckPartnerAccountByDetailQuery>("往来对账(按明细)", "partner", "PartnerId", Fixture::kCustomer);
    ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
    ASSERT_TRUE(form->Result().Active()) << tips.join(' ').toStdString();
    EXPECT_EQ(*form->LookupEdit(QStringLiteral("edPartner"))->Value(), Fixture::kCustomer);
    EXPECT_EQ(ShownRows(*form).size(), Direct(*form).size());
    // the movements add up to the customer's on the receivable and payable accounts
    const std::string lines = "FROM CREDENCE A JOIN BILL B ON B.ID_ = A.BILL_ID JOIN ACCOUNT D ON D.ID_ = A.ACCOUNT_ID WHERE A.PARTNER_ID = " +
                              std::to_string(Fixture::kCustomer) + " AND A.SHOP_ID = 2 AND " + Period(*form);
    // Accounts are matched by prefix here, not by the four exact codes, so 11420001 counts through
    // 1142 and so would any other account below it.
    EXPECT_NEAR(Sum(*form, "RECEIVESUM"),
                Number("SELECT SUM(A.DEBIT - A.CREDIT) " + lines + " AND (D.CODE_ STARTING WITH '1131' OR D.CODE_ STARTING WITH '1142')"), 1e-4);
    EXPECT_NEAR(Sum(*form, "PAYSUM"),
                Number("SELECT SUM(A.CREDIT - A.DEBIT) " + lines + " AND (D.CODE_ STARTING WITH '2121' OR D.CODE_ STARTING WITH '2123')"), 1e-4);
    // The same check as by bill, but this screen's fields are spelled RECEIVE where the other has
    // RECIEVE; the names cannot be swapped between the two.
    ExpectRunning(*form, "RECEIVESUM", "PAYSUM", "RECEIVE", "PAY", "DELTAREMAIN");
    const auto [recieve, pay] = Ledger(Fixture::kCustomer);
    EXPECT_NEAR(Values(*form, "RECEIVE").back(), recieve, 1e-4);
    EXPECT_NEAR(Values(*form, "PAY").back(), pay, 1e-4);
    const auto receiveSums = Column(*form, "RECEIVESUM"), paySums = Column(*form, "PAYSUM"), deltas = Column(*form, "DELTASUM");
    for (std::size_t i = 0; i < deltas.size(); ++i) EXPECT_NEAR(deltas[i], receiveSums[i] - paySums[i], 1e-4) << i;
    EXPECT_NEAR(form->FooterText(QStringLiteral("DELTASUM")).remove(QLatin1Char(',')).toDouble(), Sum(*form, "RECEIVESUM") - Sum(*form, "PAYSUM"), 0.005);

    // the March sale: ten bottles and a box (24 bottles), the bill's 89.40 on the first
    auto& ds = form->Rows();
    // Returns a copy of the value, so what it gives stays valid when the dataset is edited further
    // down, while a new call sees the edited row.
    const auto field = [&](std::size_t row, const char* name) { return ds.visibleRow(row).values[std::size_t(ds.fieldIndex(name))]; };
    const std::string saleCode = Sql("SELECT CODE_ FROM BILL WHERE ID_ = " + std::to_string(fix.sale)).at(0);
    std::vector<std::string> saleRows;
    int firstSaleRow = -1;
    for (std::size_t r = 0; r < ds.recordCount(); ++r)
        if (field(r, "BILLCODE").asString() == saleCode) {
            // Remembers the sale's first line, the one that carries the money, for the tick tests
            // below.
            if (firstSaleRow < 0) firstSaleRow = int(r);
            saleRows.push_back(Norm(field(r, "QTY").asString()) + "|" + Norm(field(r, "BASEQTY").asString()) + "|" +
                               Norm(field(r, "RECEIVESUM").asString()));
        }
    // Quantity, quantity in bottles and receivable of each line: one box is 24 bottles. The second
    // line must show 0, since repeating 89.40 there would bring the bill into the column total
    // twice, as 178.80.
    EXPECT_EQ(saleRows, (std::vector<std::string>{"10.0000|10.0000|89.4000", "1.0000|24.0000|0.0000"}));
    // the red-word copy's quantity is negative beside its negative money
    const std::string copyCode = Sql("SELECT CODE_ FROM BILL WHERE ID_ = " + std::to_string(fix.reversal)).at(0);
    // Without this flag the loop would pass silently if no row of the copy were found.
    bool copySeen = false;
    for (std::size_t r = 0; r < ds.recordCount(); ++r)
        if (field(r, "BILLCODE").asString() == copyCode) {
            copySeen = true;
            EXPECT_EQ(Norm(field(r, "QTY").asString()), "-2.0000");
            EXPECT_LT(field(r, "RECEIVESUM").asDouble(), 0);
            EXPECT_EQ(Look(*form, int(r), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
        }
    EXPECT_TRUE(copySeen);

    // a goods row's tick goes to its bill line, a row without a line to its voucher line, a row
    // with neither is refused
    ASSERT_GE(firstSaleRow, 0);
    const std::int64_t line = field(std::size_t(firstSaleRow), "DETAILID").asInt64();
    const std::int64_t credence = field(std::size_t(firstSaleRow), "CREDENCEID").asInt64();
    // The row must have both targets at the start, because the steps below take them away one at a
    // time.
    ASSERT_GT(line, 0);
    ASSERT_GT(credence, 0);
    ASSERT_TRUE(Tick(*form, firstSaleRow, true));
    EXPECT_EQ(Sql("SELECT ISCHECKED FROM BILLDETAIL WHERE ID_ = " + std::to_string(line)).at(0), "1");
    EXPECT_EQ(Look(*form, firstSaleRow, Qt::ForegroundRole).value<QColor>(), QColor(255, 128, 0));
    // A null table means that the tick must be refused; id is not read then.
    struct Case {
        bool withLine, withVoucher;
        const char* table;
        std::int64_t id;
    };
    // The order matters, as both cases edit the same row and nothing is restored: the first
    // empties DETAILID, the second then empties CREDENCEID as well, which leaves no target.
    for (const Case c : {Case{false, true, "CREDENCE", credence}, Case{false, false, nullptr, 0}}) {
        SCOPED_TRACE(c.withVoucher);
        ds.moveTo(std::size_t(firstSaleRow));
        ds.edit();
        if (!c.withLine) ds.setValue("DETAILID", zembra::data::Value());
        if (!c.withVoucher) ds.setValue("CREDENCEID", zembra::data::Value());
        ds.post();
        // Drops earlier messages, so the checks below see only those of this tick.
        tips.clear();
        // Kept so that the refused case can show the voucher line's flag unchanged.
        const std::string credenceBefore = Sql("SELECT ISCHECKED FROM CREDENCE WHERE ID_ = " + std::to_string(credence)).at(0);
        const bool ticked = Tick(*form, firstSaleRow, false);
        EXPECT_EQ(ticked, c.table != nullptr);
        if (c.table) {
            EXPECT_EQ(Sql(std::string("SELECT ISCHECKED FROM ") + c.table + " WHERE ID_ = " + std::to_string(c.id)).at(0), "0");
            EXPECT_TRUE(tips.isEmpty());
        } else {
            EXPECT_EQ(tips, QStringList{QStringLiteral("找不到设置对账标志的目标ID")});
            EXPECT_EQ(Sql("SELECT ISCHECKED FROM CREDENCE WHERE ID_ = " + std::to_string(credence)).at(0), credenceBefore);
        }
    }
    // The clearing went to the voucher line alone; a form still using the bill line's old id would
    // have reset this flag to 0.
    EXPECT_EQ(Sql("SELECT ISCHECKED FROM BILLDETAIL WHERE ID_ = " + std::to_string(line)).at(0), "1") << "the line keeps its tick";
    ScreenshotsAtBothSizes(form, QStringLiteral("kvQueries-check-by-detail"));
}

// An employee's reconciliation: the partner movements of the bills he handled, every partner, with
// the balances before the period of his bills.
TEST_F(Reconciliation, AnEmployeesReconciliationHoldsTheBillsHeHandled) {
    auto* byBill = OpenFor<TfmCheckPartnerAccountByBillQuery>("往来对账(按单据)", "Employee", "EmployeeId", Fixture::kZhang);
    ASSERT_NE(byBill, nullptr);
    ASSERT_TRUE(byBill->Result().Active()) << tips.join(' ').toStdString();
    EXPECT_FALSE(byBill->LookupEdit(QStringLiteral("edPartner"))->Value().has_value());
    EXPECT_EQ(*byBill->LookupEdit(QStringLiteral("edEmployeeId"))->Value(), Fixture::kZhang);
    std::vector<std::string> texts;
    for (const auto& e : byBill->ParamObject().Entries())
        if (e.text) texts.push_back(e.name.toStdString());
    // Without a partner the condition becomes PARTNER_ID > 0, which leaves out lines that belong
    // to no partner, and a condition on the bill's operator joins it, making three pieces instead
    // of two.
    EXPECT_EQ(texts, (std::vector<std::string>{" And A.PARTNER_ID > 0 ", " And B.OPERATOR_ID = 10101",
                                               " and D.Code_ in ('2121', '1131', '11420001', '21230001')"}));
    const std::string lines = "FROM CREDENCE A JOIN BILL B ON B.ID_ = A.BILL_ID JOIN ACCOUNT D ON D.ID_ = A.ACCOUNT_ID "
                              "WHERE A.PARTNER_ID > 0 AND B.OPERATOR_ID = " + std::to_string(Fixture::kZhang) + " AND A.SHOP_ID = 2 AND " +
                              Period(*byBill) + " AND D.CODE_ IN " + kAccounts;
    EXPECT_EQ(Texts(*byBill, "ID_"), Sorted(Sql("SELECT A.ID_ " + lines)));
    EXPECT_NE(RowOf(*byBill, "BILL_ID", fix.sale), -1);
    // This sale has another operator, so finding it would mean that the operator condition had no
    // effect.
    EXPECT_EQ(RowOf(*byBill, "BILL_ID", fix.saleGiveUp), -1) << "李's sale";
    // The second argument is the partner and the third the employee, with -1 for the one not asked
    // for; the partner test fills them the other way round.
    const std::string before = "FROM P_GETPARTNERPREREMAIN(" + Date(byBill->edBeginDate->date()) + ", -1, " + std::to_string(Fixture::kZhang) + ", 2)";
    EXPECT_NEAR(byBill->edPreRecieve->text().remove(QLatin1Char(',')).toDouble(), Number("SELECT RECIEVE " + before), 0.005);
    EXPECT_NEAR(byBill->edPrePay->text().remove(QLatin1Char(',')).toDouble(), Number("SELECT PAY " + before), 0.005);
    ExpectRunning(*byBill, "RECIEVESUM", "PAYSUM", "PARTNERRECIEVE", "PARTNERPAY", "REMAIN");

    // The by-bill form stays open and is read again below, so opening this one must not destroy
    // it.
    auto* byDetail = OpenFor<TfmCheckPartnerAccountByDetailQuery>("往来对账(按明细)", "Employee", "EmployeeId", Fixture::kZhang);
    ASSERT_NE(byDetail, nullptr);
    ASSERT_TRUE(byDetail->Result().Active()) << tips.join(' ').toStdString();
    // The employee travels here as a named parameter value, while the by-bill screen puts the id
    // into a piece of SQL.
    EXPECT_EQ(byDetail->ParamObject().Find(QStringLiteral("EmployeeId"))->value.toLongLong(), Fixture::kZhang);
    EXPECT_EQ(byDetail->edPreRecieve->text(), byBill->edPreRecieve->text());
    // The two screens choose accounts differently, by prefix and by exact code, so the totals
    // agree only while his bills have no movements on other accounts under those prefixes.
    EXPECT_NEAR(Sum(*byDetail, "RECEIVESUM"), Sum(*byBill, "RECIEVESUM"), 1e-4) << "no loans among his bills";
    ExpectRunning(*byDetail, "RECEIVESUM", "PAYSUM", "RECEIVE", "PAY", "DELTAREMAIN");
}

} // namespace
} // namespace kvqueriestest
