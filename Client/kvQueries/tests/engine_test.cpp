// The query engine itself: the fast-date list (a Monday, a year boundary, a closed accounting
// period), the date refusals, the registrations in their order, the locate dialog, the page-header
// fields and closing with screens open.
#include "QueriesFixture.hpp"

#include "AccountStatements.hpp"

#include <algorithm>

#include <QFile>
#include <QLineEdit>
#include <QRadioButton>

#include <set>

namespace kvqueriestest {
namespace {

TEST(FastDates, EachEntryGivesItsRange) {
    struct Case {
        const char* what;
        int entry;
        QDate today, begin, end;
    };
    const QDate booksOpen(2025, 7, 1);
    const Case cases[] = {
        {"今天", 0, {2026, 12, 16}, {2026, 12, 16}, {2026, 12, 16}},
        {"昨天 on New Year's Day", 1, {2027, 1, 1}, {2026, 12, 31}, {2026, 12, 31}},
        {"本周 on a Monday", 2, {2026, 12, 14}, {2026, 12, 14}, {2026, 12, 14}},
        {"本周 on a Sunday", 2, {2026, 12, 20}, {2026, 12, 14}, {2026, 12, 20}},
        {"上一周 on a Monday", 3, {2026, 12, 14}, {2026, 12, 7}, {2026, 12, 13}},
        {"上一周 across the year", 3, {2027, 1, 6}, {2026, 12, 28}, {2027, 1, 3}},
        {"本月", 4, {2026, 12, 16}, {2026, 12, 1}, {2026, 12, 16}},
        {"上一月 in January", 5, {2027, 1, 15}, {2026, 12, 1}, {2026, 12, 31}},
        {"上一月 in March of a leap year", 5, {2028, 3, 31}, {2028, 2, 1}, {2028, 2, 29}},
        {"本年 on New Year's Day", 6, {2027, 1, 1}, {2027, 1, 1}, {2027, 1, 1}},
        {"所有", 7, {2026, 12, 16}, booksOpen, {2026, 12, 16}},
    };
    for (const auto& c : cases) {
        const auto r = FastDateRange(c.entry, c.today, booksOpen);
        EXPECT_EQ(r.begin, c.begin) << c.what;
        EXPECT_EQ(r.end, c.end) << c.what;
    }
}

class Engine : public QueriesClient {
protected:
    void SetUp() override { Start(false); }
};

TEST_F(Engine, TheModuleRegistersItsScreensInOrderAndTheFastDatesTakeTheClosedPeriods) {
    // the table: each caption once, in the groups' order
    std::set<QString> captions;
    for (const auto& row : kQueryActions) captions.insert(QString::fromUtf8(row.caption));
    EXPECT_EQ(captions.size(), std::size(kQueryActions));
    EXPECT_EQ(QString::fromUtf8(kQueryActions[0].caption), QStringLiteral("采购明细查询(按商品)"));
    EXPECT_EQ(QString::fromUtf8(std::end(kQueryActions)[-1].caption), QStringLiteral("销售退货明细查询(按商品)(草稿)"));
    // the declared rows are live with their declaration's id, type and classes, in the table's order
    std::vector<QString> live;
    for (const auto& info : ActionRepository().GetFullActionList())
        if (info.Module.isEmpty() || info.Module == QStringLiteral("kvQueries"))
            if (FindQueryScreen(info.Caption)) live.push_back(info.Caption);
    std::vector<QString> expected;
    for (const auto& row : kQueryActions)
        if (const auto* screen = FindQueryScreen(QString::fromUtf8(row.caption))) {
            const auto* info = ActionRepository().FindAction(QString::fromUtf8(row.caption));
            ASSERT_NE(info, nullptr) << row.caption;
            EXPECT_EQ(info->Id, screen->id) << row.caption;
            EXPECT_EQ(info->ActionType, screen->actionType) << row.caption;
            EXPECT_EQ(info->ActionClass, QString::fromLatin1(screen->actionClass)) << row.caption;
            EXPECT_EQ(info->FormClass, QString::fromLatin1(screen->formClass)) << row.caption;
            expected.push_back(QString::fromUtf8(row.caption));
        }
    EXPECT_EQ(live, expected);
    // every declared screen has its row in the table (a caption the table lacks would never be started)
    EXPECT_EQ(expected.size(), QueryScreens().size());
    // and every row its screen: a declaration, or one of the account statements with a form of their own
    for (const auto& row : kQueryActions)
        EXPECT_TRUE(FindQueryScreen(QString::fromUtf8(row.caption)) || FindStatement(QString::fromUtf8(row.caption))) << row.caption;
    // an action id names one screen
    std::set<std::int64_t> ids;
    for (const auto& row : kQueryActions)
        if (const auto* info = ActionRepository().FindAction(QString::fromUtf8(row.caption))) ids.insert(info->Id);
    EXPECT_EQ(ids.size(), std::size(kQueryActions));
    EXPECT_GE(expected.size(), 37u);  // at least the seventeen statistics, sixteen detail lists, the stock, batch, limit and shelf-life reports
    EXPECT_FALSE(ActionRepository().FindAction(QStringLiteral("销售明细查询(按商品)"))->Standalone);
    EXPECT_TRUE(ActionRepository().FindAction(QStringLiteral("销售统计(按商品)"))->Standalone);
    // a second registration changes nothing
    module->RegisterModuleActions();

    // two closed periods of the books follow "---会计期---"
    Execute("INSERT INTO MONTHBALANCEHISTORY (ID_, NAME_, MOTION, BEGINDATE, ENDDATE, SHOPID) VALUES "
            "(GEN_ID(GEN_KESTREL_ID, 1), '2026年11月', 0, '2026-11-01', '2026-11-30', 2)");
    Execute("INSERT INTO MONTHBALANCEHISTORY (ID_, NAME_, MOTION, BEGINDATE, ENDDATE, SHOPID) VALUES "
            "(GEN_ID(GEN_KESTREL_ID, 1), '2026年12月', 0, '2026-12-01', '2026-12-31', 2)");
    auto* form = Open(QStringLiteral("销售统计(按客户)"));
    ASSERT_NE(form, nullptr);
    // shown: 本月
    EXPECT_EQ(form->edFastDate->currentText(), QStringLiteral("本月"));
    EXPECT_EQ(form->edBeginDate->date(), QDate(QDate::currentDate().year(), QDate::currentDate().month(), 1));
    EXPECT_EQ(form->edEndDate->date(), QDate::currentDate());
    // the demo's own closes with ours, newest first
    ASSERT_GE(form->edFastDate->count(), 11);
    EXPECT_GT(form->edFastDate->findText(QStringLiteral("2026年12月")), 8);
    EXPECT_EQ(form->edFastDate->itemText(8), QStringLiteral("---会计期---"));
    const int november = form->edFastDate->findText(QStringLiteral("2026年11月"));
    ASSERT_GT(november, 8);
    form->ChooseFastDate(november);
    EXPECT_EQ(form->edBeginDate->date(), QDate(2026, 11, 1));
    EXPECT_EQ(form->edEndDate->date(), QDate(2026, 11, 30));
    form->ChooseFastDate(8);  // the separator changes nothing
    EXPECT_EQ(form->edBeginDate->date(), QDate(2026, 11, 1));
    form->ChooseFastDate(7);
    EXPECT_EQ(form->edBeginDate->date(), ClientConfig().PeriodBeginDate.isValid() ? ClientConfig().PeriodBeginDate : QDate::currentDate());

    // the begin date after the end date is refused with what it checks, and nothing is sent
    form->edBeginDate->setDate(QDate(2026, 3, 2));
    form->edEndDate->setDate(QDate(2026, 3, 1));
    EXPECT_FALSE(form->RunQuery());
    EXPECT_EQ(tips.last(), QStringLiteral("起始日期不能大于结束日期！"));
    EXPECT_FALSE(form->Result().Active());
    EXPECT_FALSE(form->IsQuerying());
    EXPECT_TRUE(form->actQuery->isEnabled());

    // without the retail module the retail boxes are not offered, yet their flags go as checked
    EXPECT_FALSE(form->CheckBox(QStringLiteral("ckIncludeRetail"))->isVisible());
    EXPECT_FALSE(form->CheckBox(QStringLiteral("ckIncludeRetailReturn"))->isVisible());
    EXPECT_TRUE(form->CheckBox(QStringLiteral("ckIncludeSale"))->isVisible());
    form->edBeginDate->setDate(QDate(2026, 3, 1));
    ASSERT_TRUE(form->RunQuery());
    EXPECT_EQ(form->ParamObject().Find(QStringLiteral("INCLUDERETAILBILL"))->value.toInt(), 1);
    EXPECT_EQ(form->ParamObject().Find(QStringLiteral("INCLUDERETAILRETURNBILL"))->value.toInt(), 1);
}

TEST_F(Engine, TheLocateDialogFindsInTheChosenColumnAndItsCaseBoxMeansWhatItSays) {
    Execute("UPDATE STOREHOUSE SET NAME_ = 'Main store' WHERE ID_ = (SELECT MIN(ID_) FROM STOREHOUSE WHERE ID_ > 0)");
    auto* form = Open(QStringLiteral("销售统计(按仓库)"));
    ASSERT_NE(form, nullptr);
    auto* tree = dynamic_cast<TfmTreeQuery*>(form);
    form->edBeginDate->setDate(QDate(2000, 1, 1));
    tree->SetLineMode(1);
    ASSERT_TRUE(form->RunQuery());
    // the demo's sales: rows to search in
    ASSERT_GT(form->Rows().recordCount(), 0u);
    const int rows = form->gdQuery->model()->rowCount();
    TfmQueryResultLocator locator(form->gdQuery, form);
    EXPECT_FALSE(locator.LocateNext());
    EXPECT_EQ(tips.last(), QStringLiteral("请选择要定位的列！"));
    locator.cbGridColumn->setCurrentIndex(locator.cbGridColumn->findText(QStringLiteral("仓库名称/类名称")));
    bool hasMain = false;
    for (int r = 0; r < rows; ++r) {
        form->SetCurrentRow(r);
        hasMain = hasMain || form->RowValue(QStringLiteral("OBJECTNAME")).toString() == QStringLiteral("Main store");
    }
    form->SetCurrentRow(0);
    locator.edKey->setText(QStringLiteral("MAIN"));
    locator.rbByCircle->setChecked(true);
    locator.ckCaseSensitive->setChecked(true);
    EXPECT_FALSE(locator.LocateNext());  // ticked: the case must match
    locator.ckCaseSensitive->setChecked(false);
    EXPECT_EQ(locator.LocateNext(), hasMain);
    if (hasMain) EXPECT_EQ(form->RowValue(QStringLiteral("OBJECTNAME")).toString(), QStringLiteral("Main store"));
    // backward from the first row finds nothing and leaves the row
    form->SetCurrentRow(0);
    locator.rbByBackWard->setChecked(true);
    EXPECT_FALSE(locator.LocateNext());
    EXPECT_EQ(form->CurrentRow(), 0);
    EXPECT_EQ(form->gdQuery->model()->rowCount(), rows);
}

TEST_F(Engine, PageHeaderFieldsComeFromTheFileAndAMissingFileGivesNone) {
    auto* form = Open(QStringLiteral("库存数量查询"));
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->FillPagerFields(QStringLiteral("/nonexistent/kvQueryHeaderFooter.xml")).empty());
    const QString file = QString::fromStdString((data.Path() / "kvQueryHeaderFooter.xml").string());
    const auto write = [&file](const char* text) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    write("<Root><Action name=\"TkvOtherAction\"><Header><F name=\"X\" Caption=\"x\" ControlName=\"edStoreHouse\" DataType=\"String\" Size=\"1\" ValueProperties=\"Text\"/></Header></Action>"
          "<Action name=\"tkvstockreportaction\"><Header>"
          "<F name=\"Store\" Caption=\"仓库\" ControlName=\"EDSTOREHOUSE\" DataType=\"String\" Size=\"20\" ValueProperties=\"Text\"/>"
          "<F name=\"From\" Caption=\"起始日期\" ControlName=\"edBeginDate\" DataType=\"Date\" Size=\"0\" ValueProperties=\"EditValue\"/>"
          "</Header></Action></Root>");
    const auto fields = form->FillPagerFields(file);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].name, QStringLiteral("Store"));
    EXPECT_EQ(fields[0].size, 20);
    EXPECT_EQ(fields[1].value.toDate(), form->edBeginDate->date());
    write("<Root><Action name=\"TkvStockReportAction\"><Header><F name=\"X\" Caption=\"x\" ControlName=\"edNothing\" DataType=\"String\" Size=\"1\"/></Header></Action></Root>");
    try {
        form->FillPagerFields(file);
        ADD_FAILURE() << "an unknown control was accepted";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "找不到控件<edNothing> ！");
    }
    write("<Root><Action name=\"TkvOther\"/></Root>");
    EXPECT_TRUE(form->FillPagerFields(file).empty());
}

TEST_F(Engine, ClosingWithScreensOpenAndAQueryDoneLosesNothingAndNeverCrashes) {
    for (const char* caption : {"销售统计(按商品)", "采购统计(按供应商)", "库存数量查询", "销售明细查询(按客户)"}) {
        auto* form = Open(QString::fromUtf8(caption));
        ASSERT_NE(form, nullptr) << caption;
        form->RunQuery();
        auto* lookup = form->findChild<TdgBaseInfoEdit*>();
        if (lookup && lookup->isEnabled()) lookup->Editor()->setText(QStringLiteral("半"));
    }
    EXPECT_TRUE(ActionController().CloseAll());
    EXPECT_EQ(ActionController().GetActivedActionCount(), 0);
}

} // namespace
} // namespace kvqueriestest
