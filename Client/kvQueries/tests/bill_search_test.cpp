// "单据查询" over the known March: the list and each condition against plain SQL over BILL, the bill
// code that overrides the rest, the status filter, the back-filled mark, the amounts withheld from a
// user without "查看成本" (grid and printout), the advanced conditions (the rows' entries, the
// dialog's query against SQL), copying selected bills into drafts and deleting selected drafts
// (checked by SQL), a caller's values, and the bill a row opens.
#include "QueriesFixture.hpp"

#include "BillSearch.hpp"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>

#include <map>
#include <set>

namespace kvqueriestest {
namespace {

constexpr std::int64_t kBillSearch = 0x0AFC504D01049F8C;
using Ids = std::vector<std::int64_t>;

class BillSearch : public QueriesClient {
protected:
    TfmBillSearch* OpenSearch() {
        auto* form = dynamic_cast<TfmBillSearch*>(Open(QStringLiteral("单据查询")));
        if (form) March(*form);
        return form;
    }
    std::string Shop() const { return std::to_string(ClientConfig().ShopId > 0 ? ClientConfig().ShopId : 2); }
    // The ids of the bills of March of the session's shop that plain SQL finds with `where`.
    Ids SqlIds(const std::string& where) {
        Ids out;
        for (const auto& r : Sql("SELECT a.ID_ FROM BILL a WHERE a.BILLSTATUS IN (0, 1, 2) AND a.SRCSHOP_ID = " + Shop() +
                                 " AND a.BILLDATE >= '2026-03-01' AND a.BILLDATE < '2026-04-01'" + where + " ORDER BY a.ID_"))
            out.push_back(std::stoll(r));
        return out;
    }
    // The Y_ID of the rows the screen shows (the filter's), sorted.
    static Ids ShownIds(TfmQueryAction& form) {
        Ids out;
        auto& ds = form.Rows();
        const int f = ds.fieldIndex("Y_ID");
        for (std::size_t r = 0; r < ds.recordCount(); ++r) out.push_back(ds.visibleRow(r).values[static_cast<std::size_t>(f)].asInt64());
        std::sort(out.begin(), out.end());
        return out;
    }
    // The position in the view of a bill's row.
    static int RowOf(TfmQueryAction& form, std::int64_t id) {
        auto& ds = form.Rows();
        const int f = ds.fieldIndex("Y_ID");
        for (std::size_t r = 0; r < ds.recordCount(); ++r)
            if (ds.visibleRow(r).values[static_cast<std::size_t>(f)].asInt64() == id) return static_cast<int>(r);
        return -1;
    }
    static QString Cell(TfmQueryAction& form, std::int64_t id, const char* field) {
        return form.gdQuery->model()->index(RowOf(form, id), form.ColumnOf(QString::fromLatin1(field))).data().toString();
    }
    static void ClearConditions(TfmBillSearch& form) {
        for (auto* lookup : {form.PPartner, form.PBillType, form.PAuditor, form.PBillMaker, form.POperator}) lookup->SetValue(std::nullopt);
        form.edBillCode->clear();
    }
    std::int64_t Scalar(const std::string& sql) { return std::stoll(Sql(sql).at(0)); }
};

// The list of the period holds the bills of every kind and state of the shop with their money before
// the allowance; each lookup narrows it as the same condition in SQL does; a bill code finds its bill
// whatever the dates and lookups say.
TEST_F(BillSearch, TheListAndEachConditionShowWhatPlainSqlFinds) {
    auto* form = OpenSearch();
    ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
    const std::int64_t maker = Scalar("SELECT BILLMAKER_ID FROM BILL WHERE ID_ = " + std::to_string(fix.sale));
    const std::int64_t auditor = Scalar("SELECT AUDITOR_ID FROM BILL WHERE ID_ = " + std::to_string(fix.sale));
    struct Case {
        kv::client::TdgBaseInfoEdit* lookup;
        std::int64_t value;
        std::string where;
    };
    const Case cases[] = {
        {nullptr, 0, ""},
        {form->PPartner, fix.kCustomer, " AND a.PARTNER_ID = " + std::to_string(fix.kCustomer)},
        {form->PBillType, 109, " AND a.BILLTYPE_ID = 109"},
        {form->POperator, fix.kZhang, " AND a.OPERATOR_ID = " + std::to_string(fix.kZhang)},
        {form->PBillMaker, maker, " AND a.BILLMAKER_ID = " + std::to_string(maker)},
        {form->PAuditor, auditor, " AND a.AUDITOR_ID = " + std::to_string(auditor)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        ClearConditions(*form);
        if (c.lookup) c.lookup->SetValue(c.value);
        ASSERT_TRUE(form->RunQuery()) << tips.join(' ').toStdString();
        const Ids want = SqlIds(c.where);
        EXPECT_FALSE(want.empty());
        EXPECT_EQ(ShownIds(*form), want);
    }
    // the money of each bill as the bill lists show it, the count and sum under the grid
    ClearConditions(*form);
    ASSERT_TRUE(form->RunQuery());
    double sum = 0;
    for (const auto& r : Sql("SELECT ID_, COALESCE(TOTALMONEY, 0) + COALESCE(GIVEUPMONEY, 0) FROM BILL a WHERE a.BILLSTATUS IN (0, 1, 2) "
                             "AND a.SRCSHOP_ID = " + Shop() + " AND a.BILLDATE >= '2026-03-01' AND a.BILLDATE < '2026-04-01'")) {
        const auto bar = r.find('|');
        const std::int64_t id = std::stoll(r.substr(0, bar));
        ASSERT_TRUE(form->LocateRow(QStringLiteral("Y_ID"), QVariant(qint64(id))));
        EXPECT_NEAR(form->RowValue(QStringLiteral("TOTALMONEY")).toDouble(), std::stod(r.substr(bar + 1)), 1e-9) << id;
        sum += std::stod(r.substr(bar + 1));
    }
    EXPECT_EQ(form->FooterText(QStringLiteral("BILLCODE")), QStringLiteral("总共 %1 张单据").arg(SqlIds("").size()));
    EXPECT_NEAR(QLocale::c().toDouble(form->FooterText(QStringLiteral("TOTALMONEY")).remove(QLatin1Char(','))), sum, 0.005);

    // the April bill by its code, though the dates and the partner say otherwise
    const QString code = QString::fromStdString(Sql("SELECT CODE_ FROM BILL WHERE ID_ = " + std::to_string(fix.nextMonth)).at(0));
    form->PPartner->SetValue(fix.kSupplier);
    form->edBillCode->setText(QStringLiteral("  %1 ").arg(code));
    ASSERT_TRUE(form->RunQuery());
    EXPECT_EQ(ShownIds(*form), Ids{fix.nextMonth});
    EXPECT_EQ(form->ParamObject().Entries().size(), 1u);
    ScreenshotsAtBothSizes(form, QStringLiteral("kvQueries-bill-search-by-code"));
    form->edBillCode->clear();
    form->PPartner->SetValue(std::nullopt);
    ASSERT_TRUE(form->RunQuery());
    ScreenshotsAtBothSizes(form, QStringLiteral("kvQueries-bill-search"));
}

// The status buttons and "隐藏红冲单据" filter the rows held, without a new query.
TEST_F(BillSearch, TheStatusButtonsAndTheRedWordBoxFilterTheRows) {
    auto* form = OpenSearch();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->RunQuery());
    struct Case {
        QRadioButton* button;
        bool hideRedWord;
        const char* statuses;
    };
    const Case cases[] = {
        {form->rbAll, false, "0, 1, 2"},     {form->rbAll, true, "0, 1"},  {form->rbAudited, false, "1, 2"},
        {form->rbAudited, true, "1"},        {form->rbDraft, false, "0"},  {form->rbDraft, true, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.statuses) + (c.hideRedWord ? " hiding red word" : ""));
        form->ckShowUnRedWord->setChecked(c.hideRedWord);
        c.button->click();
        EXPECT_EQ(ShownIds(*form), SqlIds(std::string(" AND a.BILLSTATUS IN (") + c.statuses + ")"));
    }
}

// "补单": a bill entered on another day than its date; "实际开单日期" is offered hidden.
TEST_F(BillSearch, ABillEnteredADayOrMoreAfterItsDateIsMarkedBackFilled) {
    Execute("UPDATE BILL SET CD_ = BILLDATE WHERE BILLDATE >= '2026-03-01' AND BILLDATE < '2026-04-01'");
    Execute("UPDATE BILL SET CD_ = BILLDATE + 1 WHERE ID_ = " + std::to_string(fix.sale));
    Execute("UPDATE BILL SET CD_ = BILLDATE + 0.5 WHERE ID_ = " + std::to_string(fix.saleReturn));
    Execute("UPDATE BILL SET CD_ = BILLDATE - 3 WHERE ID_ = " + std::to_string(fix.purchase));
    auto* form = OpenSearch();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->RunQuery());
    EXPECT_FALSE(form->ColumnVisible(QStringLiteral("Y_CD")));
    for (const auto& [bill, mark] : {std::pair{fix.sale, "是"}, std::pair{fix.saleReturn, "否"}, std::pair{fix.purchase, "是"},
                                     std::pair{fix.retail, "否"}})
        EXPECT_EQ(Cell(*form, bill, "ISFREELY"), QString::fromUtf8(mark)) << bill;
}

// The "补单" column's filter list: "是" and "否" show the back-filled bills or the others as SQL finds
// them, beside the status buttons; "(定制过滤)" asks for the comparison and a cancel keeps the filter
// as it was; "(全部显示)" shows every row again; the filter reads under the grid.
TEST_F(BillSearch, TheBackFilledColumnFiltersItsRowsFromItsList) {
    Execute("UPDATE BILL SET CD_ = BILLDATE WHERE BILLDATE >= '2026-03-01' AND BILLDATE < '2026-04-01'");
    Execute("UPDATE BILL SET CD_ = BILLDATE + 2 WHERE ID_ IN (" + std::to_string(fix.sale) + ", " + std::to_string(fix.purchase) + ")");
    auto* form = OpenSearch();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->RunQuery());
    QStringList items;
    for (auto* a : form->BackFilledFilterMenu()->actions()) items << a->text();
    EXPECT_EQ(items, TfmBillSearch::BackFilledFilterItems());
    EXPECT_EQ(items, (QStringList{"(全部显示)", "(定制过滤)", "是", "否"}));
    const std::string backFilled = " AND (a.CD_ >= CAST(a.BILLDATE AS TIMESTAMP) + 1 OR a.CD_ <= CAST(a.BILLDATE AS TIMESTAMP) - 1)";
    const Ids all = ShownIds(*form), yes = SqlIds(backFilled), no = SqlIds(" AND NOT (a.CD_ >= CAST(a.BILLDATE AS TIMESTAMP) + 1 OR a.CD_ <= CAST(a.BILLDATE AS TIMESTAMP) - 1)");
    ASSERT_EQ(yes, (Ids{std::min(fix.sale, fix.purchase), std::max(fix.sale, fix.purchase)}));
    ASSERT_FALSE(no.empty());
    EXPECT_EQ(all.size(), yes.size() + no.size());

    // answers the custom filter once it is up
    const auto answer = [](int op, const char* value, bool ok) {
        QTimer::singleShot(0, [op, value, ok] {
            auto* dialog = qobject_cast<TfmBackFilledFilter*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("自定义过滤"));
            dialog->cbOperator->setCurrentIndex(op);
            dialog->cbValue->setCurrentText(QString::fromUtf8(value));
            if (ok) dialog->accept();
            else dialog->reject();
        });
    };
    const struct {
        const char* item;
        int op;
        const char* value;
        bool ok;
        Ids shown;
        const char* text;
    } cases[] = {
        {"是", 0, "", true, yes, "补单 = 是"},
        {"否", 0, "", true, no, "补单 = 否"},
        {"(定制过滤)", 1, "否", true, yes, "补单 <> 否"},
        {"(定制过滤)", 0, "否", false, yes, "补单 <> 否"},   // cancelled: as it was
        {"(定制过滤)", 1, "是", true, no, "补单 <> 是"},
        {"(全部显示)", 0, "", true, all, ""},
    };
    for (const auto& c : cases) {
        const QString item = QString::fromUtf8(c.item);
        if (item == QStringLiteral("(定制过滤)")) answer(c.op, c.value, c.ok);
        EXPECT_EQ(form->ChooseBackFilledFilter(item), c.ok) << c.item;
        EXPECT_EQ(ShownIds(*form), c.shown) << c.item << " " << c.value;
        EXPECT_EQ(form->lblColumnFilter->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(form->lblColumnFilter->isVisible(), *c.text != 0);
    }
    // beside the status buttons, and kept by the next query
    form->ChooseBackFilledFilter(QStringLiteral("是"));
    form->rbDraft->click();
    EXPECT_EQ(ShownIds(*form), SqlIds(backFilled + " AND a.BILLSTATUS = 0"));
    form->rbAll->click();
    ASSERT_TRUE(form->RunQuery());
    EXPECT_EQ(ShownIds(*form), yes);
    ScreenshotsAtBothSizes(form, QStringLiteral("kvQueries-bill-search-back-filled"));
}

// A user without "查看成本" reads "***" for the money of purchase-side bills: the server sends it
// null, the grid and the printout show the mark, the other kinds keep their money.
TEST_F(BillSearch, AUserWhoMayNotSeeCostReadsStarsForTheMoneyOfPurchaseSideBills) {
    Execute("DELETE FROM USERPERMIT WHERE NAME_ = '查看成本' AND USERID = " + std::to_string(fix.kLi));
    Execute("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), '查看成本', '0', " +
            std::to_string(fix.kLi) + ")");
    LoginAs(fix.kLi, {kBillSearch});
    auto* form = OpenSearch();
    ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
    ASSERT_TRUE(form->RunQuery()) << tips.join(' ').toStdString();
    const auto* printed = form->Printer().Sources().dataset(QStringLiteral("frdsQuery"));
    ASSERT_NE(printed, nullptr);
    const int printedMoney = printed->fieldIndex(QStringLiteral("TOTALMONEY"));
    const int printedId = printed->fieldIndex(QStringLiteral("Y_ID"));
    const auto printedMoneyOf = [&](std::int64_t id) {
        for (int r = 0; r < printed->rowCount(); ++r)
            if (printed->value(r, printedId).toLongLong() == id) return printed->value(r, printedMoney).toString();
        return QStringLiteral("(none)");
    };
    for (const auto& [bill, withheld] : {std::pair{fix.purchase, true}, std::pair{fix.purchaseReturn, true}, std::pair{fix.sale, false},
                                         std::pair{fix.saleReturn, false}, std::pair{fix.retail, false}}) {
        SCOPED_TRACE(bill);
        ASSERT_TRUE(form->LocateRow(QStringLiteral("Y_ID"), QVariant(qint64(bill))));
        EXPECT_EQ(form->RowValue(QStringLiteral("TOTALMONEY")).isNull(), withheld);
        EXPECT_EQ(Cell(*form, bill, "TOTALMONEY") == QStringLiteral("***"), withheld);
        EXPECT_EQ(printedMoneyOf(bill) == QStringLiteral("***"), withheld);
        // the mark lines up on the right as the amounts do
        const auto cell = form->gdQuery->model()->index(RowOf(*form, bill), form->ColumnOf(QStringLiteral("TOTALMONEY")));
        EXPECT_TRUE(cell.data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight);
    }
    // the total of the amounts, on screen and printed, is withheld with them: neither their sum
    // nor a sum that leaves them out
    const auto printedTotal = [&] {
        for (const auto& line : form->Printer().Prepare()->rows())
            if (!line.empty() && line.front().text == QStringLiteral("合计")) {
                QStringList texts;
                for (const auto& c : line) texts << c.text;
                return texts.mid(1).join(' ').trimmed();
            }
        return QStringLiteral("(no total)");
    };
    EXPECT_EQ(form->FooterText(QStringLiteral("TOTALMONEY")), QStringLiteral("***"));
    EXPECT_EQ(printedTotal(), QStringLiteral("***"));
    ScreenshotsAtBothSizes(form, QStringLiteral("kvQueries-bill-search-no-cost"));
    // a list of bills whose amounts he may read adds them up
    form->edBillCode->setText(QString::fromStdString(Sql("SELECT CODE_ FROM BILL WHERE ID_ = " + std::to_string(fix.sale)).at(0)));
    ASSERT_TRUE(form->RunQuery()) << tips.join(' ').toStdString();
    ASSERT_EQ(ShownIds(*form), Ids{fix.sale});
    const double money = form->RowValue(QStringLiteral("TOTALMONEY")).toDouble();
    EXPECT_NE(money, 0.0);
    EXPECT_DOUBLE_EQ(form->FooterText(QStringLiteral("TOTALMONEY")).remove(QLatin1Char(',')).toDouble(), money);
    EXPECT_DOUBLE_EQ(printedTotal().remove(QLatin1Char(',')).toDouble(), money);
}

// The rows of the advanced search become the query's entries: header fields as entries, line fields
// as one EXISTS text; "为空" needs no value; a text's quote is doubled in the EXISTS text and sent as
// typed in an entry; a row without a comparison sets nothing.
TEST(BillSearchConditions, TheRowsBecomeEntriesAndOneExistsText) {
    struct RowValue {
        const char* caption;
        const char* op;
        QVariant value;
    };
    struct Case {
        std::vector<RowValue> rows;
        std::vector<std::pair<QString, TkvCondition>> entries;  // name and kind of each entry
        QString text;                                          // the EXISTS text, empty without one
    };
    const Case cases[] = {
        {{}, {}, {}},
        {{{"表头备注", "为空", {}}}, {{QStringLiteral("a.Remark"), TkvCondition::IsNull}}, {}},
        {{{"明细备注", "为空", {}}}, {}, QStringLiteral("and exists (select 1 from billdetail z where z.bill_id = a.id_ and z.Remark IS NULL )")},
        {{{"明细备注", "包含", QStringLiteral("abc")}, {"商品", "=", QVariant(qint64(1001))}},
         {},
         QStringLiteral("and exists (select 1 from billdetail z where z.bill_id = a.id_ and z.Remark CONTAINING 'abc' and z.goods_id = 1001)")},
        {{{"明细备注一", "=", QStringLiteral("O'Neil")}, {"商品单价", ">=", 12.5}},
         {},
         QStringLiteral("and exists (select 1 from billdetail z where z.bill_id = a.id_ and z.Remark1 = 'O''Neil' and z.price >= 12.5)")},
        {{{"自定义编号", "包含", QStringLiteral("x'y")}, {"往来单位", "=", QVariant(qint64(10511))}, {"单据状态", "=", 1}},
         {{QStringLiteral("a.BillStatus"), TkvCondition::Equal},
          {QStringLiteral("a.partner_id"), TkvCondition::Equal},
          {QStringLiteral("a.customcode"), TkvCondition::Containing}},
         {}},
        // a row whose value is empty sets nothing, unless it tests for null
        {{{"往来单位", "=", {}}, {"表头摘要", "不为空", {}}}, {{QStringLiteral("a.remark2"), TkvCondition::NotNull}}, {}},
    };
    for (const auto& c : cases) {
        TkvBSQConditionBuilder builder;
        for (const auto& r : c.rows) {
            auto* row = builder.Row(QString::fromUtf8(r.caption));
            ASSERT_NE(row, nullptr) << r.caption;
            row->Operator = QString::fromUtf8(r.op);
            row->Value = r.value;
        }
        TkvQueryParamObject params;
        params.AddParamMap(QStringLiteral("left over"), TkvCondition::Equal, 1);
        builder.BuildParams(params);
        std::vector<std::pair<QString, TkvCondition>> entries;
        QString text;
        for (const auto& e : params.Entries()) {
            if (e.text) text = e.name;
            else entries.emplace_back(e.name, e.condition);
        }
        EXPECT_EQ(entries, c.entries) << text.toStdString();
        EXPECT_EQ(text, c.text);
        // a text entry travels as typed: the server binds it
        if (const auto* e = params.Find(QStringLiteral("a.customcode"))) EXPECT_EQ(e->value.toString(), QStringLiteral("x'y"));
    }
    // the date rows from the screen's dates, the end day whole; an unknown comparison is refused
    TkvBSQConditionBuilder builder;
    builder.SetDateRange(QDate(2026, 3, 1), QDate(2026, 3, 31));
    builder.SetConditionValue(QStringLiteral("没有这一行"), 1);
    TkvQueryParamObject params;
    builder.BuildParams(params);
    ASSERT_EQ(params.Entries().size(), 2u);
    EXPECT_EQ(params.Entries()[0].condition, TkvCondition::AtLeast);
    EXPECT_EQ(params.Entries()[0].value.toDate(), QDate(2026, 3, 1));
    EXPECT_EQ(params.Entries()[1].condition, TkvCondition::AtMost);
    EXPECT_EQ(params.Entries()[1].value.toDate(), QDate(2026, 4, 1));
    builder.Row(QStringLiteral("商品税率"))->Operator = QStringLiteral("like");
    builder.Row(QStringLiteral("商品税率"))->Value = 1;
    EXPECT_THROW(builder.BuildParams(params), TkvBSQError);
    EXPECT_THROW(TkvBSQConditionBuilder::OperatorToSql(QStringLiteral("~")), TkvBSQError);
}

// "高级查询": the dialog opens with the screen's dates and lookups; the line conditions chosen in it
// find the bills plain SQL finds with the same EXISTS; cancelled, nothing is queried; with no
// comparison in any row every bill comes.
TEST_F(BillSearch, TheAdvancedDialogQueriesWithItsConditionsAlone) {
    Execute("UPDATE BILLDETAIL SET REMARK = 'O''Neil 礼盒' WHERE BILL_ID = " + std::to_string(fix.sale));
    Execute("UPDATE BILLDETAIL SET REMARK = 'Neil' WHERE BILL_ID = " + std::to_string(fix.saleReturn));
    auto* form = OpenSearch();
    ASSERT_NE(form, nullptr);
    form->PPartner->SetValue(fix.kCustomer);
    // answers the dialog once it is up: `edit` changes it, then OK (or cancel)
    const auto answer = [&](std::function<void(TfmBillSearchConditions&)> edit, bool ok) {
        QTimer::singleShot(0, [edit, ok] {
            auto* dialog = qobject_cast<TfmBillSearchConditions*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            edit(*dialog);
            if (ok) dialog->accept();
            else dialog->reject();
        });
    };
    const auto row = [](TfmBillSearchConditions& d, const char* caption) {
        for (int i = 0; i < d.cvConditions->rowCount(); ++i)
            if (d.cvConditions->item(i, 0)->text() == QString::fromUtf8(caption)) return i;
        return -1;
    };
    answer(
        [&](TfmBillSearchConditions& d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("单据查询（高级条件）"));
            // the screen's values stand in the rows
            EXPECT_EQ(d.OperatorEditor(row(d, "起始时间"))->currentText(), QStringLiteral(">="));
            EXPECT_EQ(qobject_cast<QDateEdit*>(d.ValueEditor(row(d, "结束时间")))->date(), QDate(2026, 4, 1));
            EXPECT_EQ(d.OperatorEditor(row(d, "往来单位"))->currentText(), QStringLiteral("="));
            EXPECT_EQ(*qobject_cast<TdgBaseInfoEdit*>(d.ValueEditor(row(d, "往来单位")))->Value(), fix.kCustomer);
            EXPECT_EQ(d.OperatorEditor(row(d, "制单人"))->currentText(), QString());
            d.OperatorEditor(row(d, "明细备注"))->setCurrentText(QStringLiteral("包含"));
            qobject_cast<QLineEdit*>(d.ValueEditor(row(d, "明细备注")))->setText(QStringLiteral("O'Neil"));
            d.resize(560, 620);
            Screenshot(&d, QStringLiteral("kvQueries-bill-search-conditions"));
        },
        true);
    ASSERT_TRUE(form->AdvancedQuery()) << tips.join(' ').toStdString();
    const Ids withRemark = SqlIds(" AND a.PARTNER_ID = " + std::to_string(fix.kCustomer) +
                                  " AND EXISTS (SELECT 1 FROM BILLDETAIL z WHERE z.BILL_ID = a.ID_ AND z.REMARK CONTAINING 'O''Neil')");
    EXPECT_EQ(withRemark, Ids{fix.sale});
    EXPECT_EQ(ShownIds(*form), withRemark);
    // the form's own conditions played no part: none of its entries were sent
    EXPECT_EQ(form->ParamObject().Find(QStringLiteral("SRCSHOP_ID")), nullptr);

    // cancelled: the rows stay as they were
    answer([](TfmBillSearchConditions&) {}, false);
    EXPECT_FALSE(form->AdvancedQuery());
    EXPECT_EQ(ShownIds(*form), withRemark);

    // no comparison anywhere: every bill in any state of every day of the session's shop (the server
    // binds the list to it)
    form->PPartner->SetValue(std::nullopt);
    answer(
        [&](TfmBillSearchConditions& d) {
            for (int i = 0; i < d.cvConditions->rowCount(); ++i) d.OperatorEditor(i)->setCurrentIndex(0);
        },
        true);
    ASSERT_TRUE(form->AdvancedQuery());
    EXPECT_TRUE(form->ParamObject().Entries().empty());
    EXPECT_EQ(form->Rows().recordCount(), static_cast<std::size_t>(Scalar("SELECT COUNT(*) FROM BILL WHERE BILLSTATUS IN (0, 1, 2) AND SRCSHOP_ID = " + Shop())));
}

// "复制草稿": three selected bills of which one is a retail bill give two drafts with consecutive
// ids, each a draft of its source; one selected bill gives one. "删除选中单据" deletes only the
// selected drafts; a selection of posted bills is asked about and left alone.
TEST_F(BillSearch, SelectedBillsAreCopiedIntoDraftsAndSelectedDraftsDeleted) {
    auto* form = OpenSearch();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->RunQuery());
    const auto drafts = [&] { return Scalar("SELECT COUNT(*) FROM BILL WHERE BILLSTATUS = 0"); };
    const std::int64_t before = drafts();
    std::string known;
    for (const auto& r : Sql("SELECT ID_ FROM BILL")) known += (known.empty() ? "" : ", ") + r;
    const std::string fresh = " WHERE ID_ NOT IN (" + known + ")";
    form->SelectRows({RowOf(*form, fix.sale), RowOf(*form, fix.retail), RowOf(*form, fix.saleReturn)});
    ASSERT_TRUE(form->actCopyToDraft->isEnabled());
    ASSERT_TRUE(form->CopyToDraft()) << dialogs.tips.join(' ').toStdString();
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("单据复制完成！"));
    const Rows copies = Sql("SELECT ID_, BILLTYPE_ID, BILLSTATUS, TOTALMONEY, (SELECT COUNT(*) FROM BILLDETAIL d WHERE d.BILL_ID = b.ID_) "
                            "FROM BILL b" + fresh + " ORDER BY ID_");
    ASSERT_EQ(copies.size(), 2u) << dialogs.tips.join(' ').toStdString();
    EXPECT_EQ(drafts(), before + 2);
    const auto id = [](const std::string& r) { return std::stoll(r.substr(0, r.find('|'))); };
    EXPECT_EQ(id(copies[1]), id(copies[0]) + 1);
    const auto source = [&](std::int64_t bill) {
        return Sql("SELECT BILLTYPE_ID, 0, TOTALMONEY, (SELECT COUNT(*) FROM BILLDETAIL d WHERE d.BILL_ID = b.ID_) FROM BILL b WHERE ID_ = " +
                   std::to_string(bill)).at(0);
    };
    EXPECT_EQ(copies[0].substr(copies[0].find('|') + 1), source(fix.sale));
    EXPECT_EQ(copies[1].substr(copies[1].find('|') + 1), source(fix.saleReturn));
    // the list asked again, the first selected bill current again
    EXPECT_EQ(form->RowValue(QStringLiteral("Y_ID")).toLongLong(), fix.sale);

    // one bill: one draft of it
    form->SelectRows({RowOf(*form, fix.purchase)});
    ASSERT_TRUE(form->CopyToDraft());
    EXPECT_EQ(drafts(), before + 3);
    EXPECT_EQ(Sql("SELECT BILLTYPE_ID FROM BILL" + fresh + " AND ID_ NOT IN (" + std::to_string(id(copies[0])) + ", " +
                  std::to_string(id(copies[1])) + ")"),
              Rows{"41"});
    // a retail bill alone may not be copied
    form->SelectRows({RowOf(*form, fix.retail)});
    EXPECT_FALSE(form->actCopyToDraft->isEnabled());

    // posted bills only: asked, nothing deleted
    form->SelectRows({RowOf(*form, fix.sale), RowOf(*form, fix.purchase)});
    dialogs.answers = {TkvAnswer::Yes};
    EXPECT_FALSE(form->BatchDelete());
    EXPECT_EQ(dialogs.questions.value(0),
              QStringLiteral("所选单据中，已审核或已红冲及\"零售单\",\"零售退货单\",\"期初入库单\" 将不能删除，是否继续？"));
    EXPECT_EQ(drafts(), before + 3);
    // answered no: nothing happens
    form->SelectRows({RowOf(*form, fix.draftSale)});
    dialogs.answers = {TkvAnswer::No};
    EXPECT_FALSE(form->BatchDelete());
    EXPECT_EQ(drafts(), before + 3);
    // two drafts and a posted bill: the drafts go
    form->SelectRows({RowOf(*form, fix.draftSale), RowOf(*form, fix.sale), RowOf(*form, fix.draftReturn)});
    dialogs.answers = {TkvAnswer::Yes};
    ASSERT_TRUE(form->BatchDelete()) << dialogs.tips.join(' ').toStdString();
    EXPECT_EQ(Sql("SELECT ID_ FROM BILL WHERE ID_ IN (" + std::to_string(fix.draftSale) + ", " + std::to_string(fix.draftReturn) + ", " +
                  std::to_string(fix.sale) + ")"),
              Rows{std::to_string(fix.sale)});
    EXPECT_EQ(drafts(), before + 1);
    EXPECT_EQ(RowOf(*form, fix.draftSale), -1);
}

// Opened by another screen with a partner and a period, the list is that partner's; a row opens its
// bill, a red-word copy the bill it reverses.
TEST_F(BillSearch, ACallersValuesRunTheQueryAndARowOpensItsBill) {
    std::vector<std::int64_t> opened;
    ActionController().SetBillOpener([&](std::int64_t id, int) {
        opened.push_back(id);
        return true;
    });
    TkvParams params;
    params.AddParam(QStringLiteral("Partner_Id"), QVariant(qint64(fix.kCustomer)));
    params.AddParam(QStringLiteral("StartDate"), QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
    params.AddParam(QStringLiteral("EndDate"), QDateTime(QDate(2026, 3, 31), QTime(0, 0)));
    ASSERT_TRUE(ActionController().ExecuteWithParams(QStringLiteral("单据查询"), params)) << tips.join(' ').toStdString();
    auto* form = dynamic_cast<TfmBillSearch*>(Shown(QStringLiteral("单据查询")));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(*form->PPartner->Value(), fix.kCustomer);
    EXPECT_EQ(form->edBeginDate->date(), QDate(2026, 3, 1));
    EXPECT_EQ(form->edEndDate->date(), QDate(2026, 3, 31));
    EXPECT_EQ(ShownIds(*form), SqlIds(" AND a.PARTNER_ID = " + std::to_string(fix.kCustomer)));

    form->SetCurrentRow(RowOf(*form, fix.sale));
    QTest::keyClick(form->gdQuery, Qt::Key_Return);
    const auto copyRow = RowOf(*form, fix.reversal);
    ASSERT_GE(copyRow, 0);
    form->SetCurrentRow(copyRow);
    emit form->gdQuery->doubleClicked(form->gdQuery->currentIndex());
    EXPECT_EQ(opened, (std::vector<std::int64_t>{fix.sale, fix.reversed}));
    ActionController().SetBillOpener(nullptr);
}

} // namespace
} // namespace kvqueriestest
