// The order screens over orders planted for partners of their own: the statistics and analyses
// against plain SQL of the orders' lines, ticking (a completed order refused), the bills built from
// the ticked orders through the bill service (merged or not, the order's kind or the other one, a
// failure half way), the execution detail of an order partly received, the overdue partners as the
// alarm window opens them with their drill-downs, and the quotation lines.
#include "QueriesFixture.hpp"

#include "OrderReports.hpp"
#include "posting_book.hpp"

#include "kv/client/ServiceProxy.hpp"

#include <QApplication>
#include <QDateEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace kvqueriestest {
namespace {

using zembra::db::posting::Bill;
using zembra::db::posting::Book;
using zembra::db::posting::Line;

constexpr std::int64_t kStore = 10301;
constexpr std::int64_t kGoodsA = 30010, kGoodsB = 30020;
const QDate kDecBegin(2026, 12, 1), kDecEnd(2026, 12, 31);

// A screen the order screens open, standing in for it: it keeps the lists it was given.
struct StandIn {
    static std::vector<std::pair<QString, TkvParams>>& Runs() {
        static std::vector<std::pair<QString, TkvParams>> runs;
        return runs;
    }
    struct Handler : TkvActionHandler {
        void ExecuteWithParams(const TkvParams& params) override { Runs().emplace_back(ActionName(), params); }
    };
};

class OrderReports : public QueriesClient {
protected:
    void SetUp() override {
        Start(false);
        if (HasFatalFailure()) return;
        att_ = server.Attach();
        book_ = std::make_unique<Book>(att_);
        supplier = book_->partner("订单测试供应商");
        otherSupplier = book_->partner("订单测试供应商乙");
        customer = book_->partner("订单测试客户");
        // two open purchase orders, one stopped by hand, one of another supplier; a sale order
        po1 = Order("PurchaseOrder", "CGDD-T1", supplier, {{kGoodsA, 10, "5"}, {kGoodsB, 4, "8"}}, "2026-12-01", "2026-12-05");
        po2 = Order("PurchaseOrder", "CGDD-T2", supplier, {{kGoodsA, 3, "5"}}, "2026-12-02", "2026-12-20");
        po3 = Order("PurchaseOrder", "CGDD-T3", supplier, {{kGoodsB, 2, "8"}}, "2026-12-03", "2026-12-10");
        Execute("UPDATE BILL SET FORCESTOPED = 1, REFCOMPLETED = 1 WHERE ID_ = " + std::to_string(po3));
        po4 = Order("PurchaseOrder", "CGDD-T4", otherSupplier, {{kGoodsA, 7, "6"}}, "2026-12-04", "2026-12-06");
        so1 = Order("SaleOrder", "XSDD-T1", customer, {{kGoodsA, 5, "9"}, {kGoodsB, 1, "12"}}, "2026-12-03", "2026-12-08");
        Framework().GetLookupInterface().LoadAllLookups();
        StandIn::Runs().clear();
        ActionController().SetBillOpener([this](std::int64_t bill, int) {
            opened.push_back(bill);
            return true;
        });
    }
    void TearDown() override {
        ActionController().SetBillOpener(nullptr);
        book_.reset();
        if (att_.attached()) att_.detach();
        QueriesClient::TearDown();
    }
    // A posted order as the bill screen saves it: lines at their price with tax, the expected date.
    std::int64_t Order(const char* type, const char* code, std::int64_t partner, std::vector<Line> lines, const char* date, const char* hope) {
        Bill b{.type = type, .code = code, .partner = partner, .store = kStore, .date = std::string(date) + " 10:00:00", .lines = std::move(lines)};
        const std::int64_t id = book_->save(b);
        const std::string i = std::to_string(id);
        Execute("UPDATE BILLDETAIL SET TAXPRICE = PRICE, TAXRATE = 0, DISCRATE = 100 WHERE BILL_ID = " + i);
        Execute(std::string("UPDATE BILL SET HOPEDATE = '") + hope + "', OPERATOR_ID = 10101, BILLMAKER_ID = 10101 WHERE ID_ = " + i);
        book_->post(id);
        return id;
    }
    static void December(TfmQueryAction& form) {
        form.edBeginDate->setDate(kDecBegin);
        form.edEndDate->setDate(kDecEnd);
    }
    // Fields of the rows shown (the filter applied), each row's cells joined by "|", numbers normalised.
    static Rows Fields(TfmQueryAction& form, std::initializer_list<const char*> fields) {
        Rows out;
        auto& ds = form.Rows();
        for (std::size_t r = 0; r < ds.recordCount(); ++r) {
            std::string line;
            for (const char* f : fields) {
                const int i = ds.fieldIndex(f);
                line += (line.empty() ? "" : "|") + (i < 0 ? std::string("<no field>") : Norm(ds.visibleRow(r).values[static_cast<std::size_t>(i)].asString()));
            }
            out.push_back(line);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    Rows NormSql(const std::string& sql) {
        Rows rows = Sql(sql);
        for (auto& r : rows) {
            std::string out;
            const QStringList cells = QString::fromStdString(r).split('|', Qt::KeepEmptyParts);
            for (int i = 0; i < cells.size(); ++i) out += (i ? "|" : "") + Norm(cells[i].toStdString());
            r = out;
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    int RowOf(TfmQueryAction& form, std::int64_t bill) {
        auto& ds = form.Rows();
        const int f = ds.fieldIndex("BILL_ID");
        for (std::size_t r = 0; r < ds.recordCount(); ++r)
            if (ds.visibleRow(r).values[static_cast<std::size_t>(f)].asInt64() == bill) return static_cast<int>(r);
        return -1;
    }
    // A click on the check box of a row's "选中".
    static void ClickTick(TfmQueryAction& form, int row) {
        auto* view = form.gdQuery;
        const QModelIndex index = view->model()->index(row, form.ColumnOf(QStringLiteral("CHECKED")));
        view->scrollTo(index);
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.rect = view->visualRect(index);
        option.features = QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
    }
    static int Ticked(TfmQueryAction& form) {
        auto& ds = form.Rows();
        const int f = ds.fieldIndex("CHECKED");
        int n = 0;
        for (const auto& row : ds.rows()) n += row.values[static_cast<std::size_t>(f)].asInt64() == 1;
        return n;
    }
    // The dialog's choice, made once it shows.
    static void WhenOptionsShow(std::function<void(TfmBuildBillOptions&)> choose) {
        QTimer::singleShot(0, [choose] {
            if (auto* dialog = qobject_cast<TfmBuildBillOptions*>(QApplication::activeModalWidget())) choose(*dialog);
        });
    }
    std::int64_t LastId() { return std::stoll(Sql("SELECT MAX(ID_) FROM BILL").at(0)); }

    std::int64_t supplier = 0, otherSupplier = 0, customer = 0, po1 = 0, po2 = 0, po3 = 0, po4 = 0, so1 = 0;
    std::vector<std::int64_t> opened;
    std::unique_ptr<Book> book_;

private:
    zembra::fb::Attachment att_;
};

// Each statistic and analysis shows what the posted orders' lines of its kind add up to, for the
// conditions chosen (the session's shop, the partner, the operator, the expected date on or before).
TEST_F(OrderReports, StatisticsAndAnalysesAddUpThePostedOrdersLines) {
    struct Case {
        const char* screen;
        const char* what;
        std::function<void(TfmQueryAction&)> set;
        std::string where;  // on BILL B
    };
    const std::string s = std::to_string(supplier);
    const Case cases[] = {
        {"采购订单执行分析", "every purchase order", [](TfmQueryAction&) {}, "B.BILLTYPE_ID = 106"},
        {"采购订单执行分析", "one supplier", [&](TfmQueryAction& f) { f.LookupEdit(QStringLiteral("edPartner"))->SetValue(supplier); },
         "B.BILLTYPE_ID = 106 AND B.PARTNER_ID = " + s},
        {"采购订单执行分析", "expected on 12-10 or before, one operator",
         [](TfmQueryAction& f) {
             static_cast<TfmOrderBillQuery&>(f).edHopeDate->setDate(QDate(2026, 12, 10));
             f.LookupEdit(QStringLiteral("edEmployee"))->SetValue(10101);
         },
         "B.BILLTYPE_ID = 106 AND B.HOPEDATE < '2026-12-11' AND B.OPERATOR_ID = 10101"},
        {"销售订单执行分析", "every sale order", [](TfmQueryAction&) {}, "B.BILLTYPE_ID = 108"},
        {"采购订单统计", "every purchase order", [](TfmQueryAction&) {}, "B.BILLTYPE_ID = 106"},
        {"采购订单统计", "another supplier", [&](TfmQueryAction& f) { f.LookupEdit(QStringLiteral("edPartner"))->SetValue(otherSupplier); },
         "B.BILLTYPE_ID = 106 AND B.PARTNER_ID = " + std::to_string(otherSupplier)},
        {"销售订单统计", "every sale order", [](TfmQueryAction&) {}, "B.BILLTYPE_ID = 108"},
    };
    const std::string period = " AND B.BILLSTATUS = 1 AND B.SRCSHOP_ID = 2 AND B.BILLDATE >= '2026-12-01' AND B.BILLDATE < '2027-01-01'";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + ": " + c.what);
        auto* form = Open(QString::fromUtf8(c.screen));
        ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
        December(*form);
        c.set(*form);
        ASSERT_TRUE(form->RunQuery()) << tips.join(' ').toStdString();
        const bool perOrder = QString::fromUtf8(c.screen).contains(QStringLiteral("执行分析"));
        // the session's shop
        const auto* shop = form->ParamObject().Find(perOrder ? QStringLiteral("A.SRCShop_Id") : QStringLiteral("C.SRCShop_Id"));
        ASSERT_NE(shop, nullptr);
        EXPECT_EQ(shop->value.toLongLong(), ClientConfig().ShopId > 0 ? ClientConfig().ShopId : 2);
        if (perOrder) {
            EXPECT_EQ(Fields(*form, {"CODE_", "TOTALMONEY", "TOTALMONEY2", "TOTALMONEY3", "STOPEDMONEY", "REFCOMPLETED"}),
                      NormSql("SELECT B.CODE_, SUM(D.TOTALMONEY), SUM(D.TAXPRICE * COALESCE(D.QTY2, 0)), "
                              "SUM(D.TOTALMONEY) - SUM(D.TAXPRICE * COALESCE(D.QTY2, 0)), "
                              "IIF(B.FORCESTOPED = 1, SUM(D.TOTALMONEY) - SUM(D.TAXPRICE * COALESCE(D.QTY2, 0)), 0), B.REFCOMPLETED "
                              "FROM BILL B JOIN BILLDETAIL D ON D.BILL_ID = B.ID_ WHERE " + c.where + period +
                              " GROUP BY B.ID_, B.CODE_, B.FORCESTOPED, B.REFCOMPLETED"));
        } else {
            EXPECT_EQ(Fields(*form, {"CODE_", "QTY", "QTY2", "QTY3", "TOTALMONEY", "STOPEDQTY"}),
                      NormSql("SELECT G.CODE_, SUM(D.QTY), SUM(COALESCE(D.QTY2, 0)), SUM(COALESCE(D.QTY3, 0)), SUM(D.TOTALMONEY), "
                              "SUM(IIF(B.FORCESTOPED = 1, COALESCE(D.QTY3, 0), 0)) FROM BILL B JOIN BILLDETAIL D ON D.BILL_ID = B.ID_ "
                              "JOIN GOODS G ON G.ID_ = D.GOODS_ID WHERE " + c.where + period + " GROUP BY G.CODE_"));
        }
        EXPECT_FALSE(form->Rows().empty());
        ActionController().CloseAction(QString::fromUtf8(c.screen), false);
    }
}

// The show modes narrow the rows to completed or open orders and hold for the next query; a stopped
// order counts as completed, and its open money as stopped.
TEST_F(OrderReports, ShowModesKeepCompletedOrOpenOrders) {
    auto* form = dynamic_cast<TfmOrderBillQuery*>(Open(QStringLiteral("采购订单执行分析")));
    ASSERT_NE(form, nullptr);
    December(*form);
    form->LookupEdit(QStringLiteral("edPartner"))->SetValue(supplier);
    ASSERT_TRUE(form->RunQuery());
    EXPECT_EQ(Fields(*form, {"CODE_"}), (Rows{"CGDD-T1", "CGDD-T2", "CGDD-T3"}));
    EXPECT_EQ(Fields(*form, {"CODE_", "STOPEDMONEY", "REFCOMPLETED"}), (Rows{"CGDD-T1|0.0000|0.0000", "CGDD-T2|0.0000|0.0000", "CGDD-T3|16.0000|1.0000"}));
    form->actShowCompleted->trigger();
    EXPECT_EQ(Fields(*form, {"CODE_"}), (Rows{"CGDD-T3"}));
    form->actShowUnCompleted->trigger();
    EXPECT_EQ(Fields(*form, {"CODE_"}), (Rows{"CGDD-T1", "CGDD-T2"}));
    ASSERT_TRUE(form->RunQuery());
    EXPECT_EQ(Fields(*form, {"CODE_"}), (Rows{"CGDD-T1", "CGDD-T2"})) << "the mode holds for the next query";
    EXPECT_EQ(form->FooterText(QStringLiteral("CODE_")), QStringLiteral("共计:2个条目"));
    form->actShowAll->trigger();
    EXPECT_EQ(form->Rows().recordCount(), 3u);
    // the menu of the tool bar holds the three modes
    auto* modes = form->findChild<QToolButton*>(QStringLiteral("bsiShowMode"));
    ASSERT_NE(modes, nullptr);
    EXPECT_EQ(modes->text(), QStringLiteral("显示方式"));

    auto* stats = Open(QStringLiteral("采购订单统计"));
    ASSERT_NE(stats, nullptr);
    December(*stats);
    stats->LookupEdit(QStringLiteral("edPartner"))->SetValue(supplier);
    ASSERT_TRUE(stats->RunQuery());
    auto& orderStats = dynamic_cast<TfmOrderQuery&>(*stats);
    orderStats.actShowUnCompleted->trigger();
    EXPECT_EQ(Fields(*stats, {"NAME_", "COMPLETED"}).size(), 2u);
    for (const auto& row : Fields(*stats, {"COMPLETED"})) EXPECT_EQ(row, "0.0000");
}

// Ticked orders become bills through the bill service, as the dialog chooses: one bill per order or
// one for all, of the order's kind (its lines refer to the order lines) or of the other kind (they
// do not). A completed order is not ticked; nothing ticked or the dialog left builds nothing; after
// building the rows show unfiltered and keep their ticks.
TEST_F(OrderReports, TickedOrdersAreBuiltIntoBillsAsTheDialogChooses) {
    auto* form = dynamic_cast<TfmOrderBillQuery*>(Open(QStringLiteral("采购订单执行分析")));
    ASSERT_NE(form, nullptr);
    December(*form);
    form->LookupEdit(QStringLiteral("edPartner"))->SetValue(supplier);
    ASSERT_TRUE(form->RunQuery());
    ASSERT_EQ(form->Rows().recordCount(), 3u);
    form->UpdateActions();
    EXPECT_TRUE(form->actBuildBill->isEnabled());

    // nothing ticked
    std::int64_t before = LastId();
    EXPECT_EQ(form->BuildBills(), 0);
    EXPECT_EQ(tips.last(), QStringLiteral("请至少选中一张订单！"));
    // the stopped order is refused, the others ticked by a click
    ClickTick(*form, RowOf(*form, po3));
    EXPECT_EQ(tips.last(), QStringLiteral("已完成的订单不能够被选中"));
    EXPECT_EQ(Ticked(*form), 0);
    ClickTick(*form, RowOf(*form, po1));
    ASSERT_EQ(Ticked(*form), 1) << "a click ticks the row";
    ASSERT_TRUE(form->TickRow(RowOf(*form, po2), QStringLiteral("Checked"), true));
    ASSERT_EQ(Ticked(*form), 2);
    Screenshot(form, QStringLiteral("kvQueries-order-analysis-ticked-1024"));

    // the dialog left: nothing built
    WhenOptionsShow([](TfmBuildBillOptions& d) {
        EXPECT_TRUE(d.rbPurchaseType->isChecked()) << "the purchase screen offers a purchase";
        EXPECT_TRUE(d.rbUnMerge->isChecked());
        d.btnExit->click();
    });
    EXPECT_EQ(form->BuildBills(), 0);
    EXPECT_EQ(LastId(), before);

    struct Case {
        const char* what;
        bool sale, merge;
        Rows linesPerBill;  // the bills made, by their number of lines
        bool refersToOrder;
    };
    const Case cases[] = {
        {"a purchase per order", false, false, {"1", "2"}, true},
        {"one purchase for both", false, true, {"3"}, true},
        {"a sale per order", true, false, {"1", "2"}, false},
    };
    const std::string orders = std::to_string(po1) + ", " + std::to_string(po2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        form->actShowUnCompleted->trigger();
        before = LastId();
        WhenOptionsShow([c](TfmBuildBillOptions& d) {
            (c.sale ? d.rbSaleType : d.rbPurchaseType)->setChecked(true);
            (c.merge ? d.rbMerge : d.rbUnMerge)->setChecked(true);
            Screenshot(&d, QStringLiteral("kvQueries-build-bill-options"));
            d.btnOK->click();
        });
        EXPECT_EQ(form->BuildBills(), 2);
        EXPECT_EQ(tips.last(), QStringLiteral("生成单据成功!"));
        const std::string made = " FROM BILL B WHERE B.ID_ > " + std::to_string(before);
        // drafts of the kind chosen, numbered at once (the shop numbers bills at saving)
        EXPECT_EQ(Sql("SELECT MIN(B.BILLTYPE_ID), MAX(B.BILLTYPE_ID), MAX(B.BILLSTATUS)" + made).at(0), c.sale ? "109|109|0" : "41|41|0");
        EXPECT_EQ(Sql("SELECT COUNT(*)" + made + " AND COALESCE(TRIM(B.CODE_), '') = ''").at(0), "0");
        Rows lines = Sql("SELECT COUNT(*) FROM BILLDETAIL D JOIN BILL B ON B.ID_ = D.BILL_ID WHERE B.ID_ > " + std::to_string(before) +
                         " GROUP BY B.ID_");
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, c.linesPerBill);
        // the lines: every open order line once, in the bill of its order (or the one bill)
        EXPECT_EQ(NormSql("SELECT D.GOODS_ID, D.QTY, D.TOTALMONEY, D.INOUT, COALESCE(D.REFBILLDETAIL_ID, 0)"
                          " FROM BILLDETAIL D JOIN BILL B ON B.ID_ = D.BILL_ID WHERE B.ID_ > " + std::to_string(before)),
                  NormSql("SELECT O.GOODS_ID, O.QTY - O.QTY2, O.TOTALMONEY, " + std::string(c.sale ? "-1" : "1") + ", " +
                          (c.refersToOrder ? "O.ID_" : "0") + " FROM BILLDETAIL O WHERE O.BILL_ID IN (" + orders + ")"));
        EXPECT_EQ(form->ShowMode(), TfmOrderQuery::TkvShowMode::All) << "shown unfiltered after building";
        EXPECT_FALSE(form->Rows().filtered());
        EXPECT_EQ(Ticked(*form), 2) << "the ticks stay";
        // nothing is executed until a bill is posted
        EXPECT_EQ(Sql("SELECT SUM(QTY2) FROM BILLDETAIL WHERE BILL_ID IN (" + orders + ")").at(0), "0.0000");
    }

    // a failure half way: what was built before it stays built, the clerk reads the server's text
    Execute("DELETE FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(po2));
    Execute("DELETE FROM BILL WHERE ID_ = " + std::to_string(po2));
    before = LastId();
    WhenOptionsShow([](TfmBuildBillOptions& d) { d.btnOK->click(); });
    EXPECT_EQ(form->BuildBills(), 1);
    EXPECT_TRUE(tips.last().contains(QStringLiteral("订单不存在！"))) << tips.last().toStdString();
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM BILL WHERE ID_ > " + std::to_string(before) + " AND REFBILL_ID = " + std::to_string(po1)).at(0), "1");
}

// An order partly received: the bill built from it, changed and posted through the bill service,
// executes it; the analysis shows the money received, and "执行明细" opens the order's execution
// detail, whose quantities add up to what the order has received.
TEST_F(OrderReports, AnOrderPartlyReceivedShowsItsExecutionDetail) {
    auto* form = dynamic_cast<TfmOrderBillQuery*>(Open(QStringLiteral("采购订单执行分析")));
    ASSERT_NE(form, nullptr);
    December(*form);
    form->LookupEdit(QStringLiteral("edPartner"))->SetValue(supplier);
    ASSERT_TRUE(form->RunQuery());
    ASSERT_TRUE(form->TickRow(RowOf(*form, po1), QStringLiteral("Checked"), true));
    const std::int64_t before = LastId();
    WhenOptionsShow([](TfmBuildBillOptions& d) { d.btnOK->click(); });
    ASSERT_EQ(form->BuildBills(), 1);
    const std::string bill = Sql("SELECT ID_ FROM BILL WHERE ID_ > " + std::to_string(before)).at(0);
    // six of the ten received, the second goods not yet
    Execute("DELETE FROM BILLDETAIL WHERE BILL_ID = " + bill + " AND GOODS_ID = " + std::to_string(kGoodsB));
    Execute("UPDATE BILLDETAIL SET QTY = 6, TOTALMONEY = 30 WHERE BILL_ID = " + bill);
    Execute("UPDATE BILL SET TOTALMONEY = 30, LEFTMONEY = 30, PARTNER_ID = " + std::to_string(supplier) + " WHERE ID_ = " + bill);
    ::kvLibrary::BillPostInfo post;
    post.BillId = std::stoll(bill);
    post.IgnorOverCredit = true;
    ServiceProxy().GetBillService().PostBill(post);
    ASSERT_EQ(Sql("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + bill).at(0), "1");
    EXPECT_EQ(NormSql("SELECT GOODS_ID, QTY2, QTY3 FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(po1)),
              NormSql("SELECT " + std::to_string(kGoodsA) + ", 6, 4 FROM RDB$DATABASE UNION ALL SELECT " + std::to_string(kGoodsB) +
                      ", 0, 4 FROM RDB$DATABASE"));

    ASSERT_TRUE(form->RunQuery());
    form->SetCurrentRow(RowOf(*form, po1));
    EXPECT_EQ(Norm(form->RowValue(QStringLiteral("TOTALMONEY2")).toString().toStdString()), "30.0000");
    EXPECT_EQ(form->RowValue(QStringLiteral("REFCOMPLETED")).toInt(), 0);
    ASSERT_TRUE(form->RunDrill(QStringLiteral("actShowRefDetail"))) << tips.join(' ').toStdString();
    auto* detail = Shown(QStringLiteral("订单执行明细"));
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(detail->Result().Active());
    EXPECT_EQ(detail->ParamObject().Find(QStringLiteral("B.REFORDERBILL_Id"))->value.toLongLong(), po1);
    EXPECT_EQ(Fields(*detail, {"BILLID", "BILLCODE", "BILLTYPENAME", "QTY", "TOTALMONEY"}),
              NormSql("SELECT B.ID_, B.CODE_, T.NAME_, 6, 30 FROM BILL B JOIN BILLTYPE T ON T.ID_ = B.BILLTYPE_ID WHERE B.ID_ = " + bill));
    EXPECT_NEAR(Sum(*detail, "QTY"), std::stod(Sql("SELECT SUM(QTY2) FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(po1)).at(0)), 1e-9);
    EXPECT_EQ(detail->FooterText(QStringLiteral("BILLCODE")), QStringLiteral("共计:1条明细"));
    // a double-click opens the bill of the row
    detail->SetCurrentRow(0);
    emit detail->gdQuery->doubleClicked(detail->gdQuery->model()->index(0, 1));
    ASSERT_FALSE(opened.empty()) << tips.join(' ').toStdString();
    EXPECT_EQ(opened.back(), std::stoll(bill));
    ScreenshotsAtBothSizes(detail, QStringLiteral("kvQueries-order-execution-detail"));
    ScreenshotsAtBothSizes(form, QStringLiteral("kvQueries-order-analysis"));

    // opened with a list whose first value is named otherwise, it queries that value all the same
    TkvParams list;
    list.AddParam(QStringLiteral("BillId"), QVariant(qint64(po2)));
    ASSERT_TRUE(ActionController().ExecuteWithParams(QStringLiteral("订单执行明细"), list));
    EXPECT_EQ(detail->ParamObject().Find(QStringLiteral("B.REFORDERBILL_Id"))->value.toLongLong(), po2);
    EXPECT_TRUE(detail->Rows().empty());
}

// The partners whose ordering cycle has run out, as the alarm window opens the screen ("RunQuery"):
// already queried, equal to plain SQL; from a row the latest sale opens, and the sales of the last
// three, six or twelve months in "单据查询" once that screen is there.
TEST_F(OrderReports, OverduePartnersOpenAlreadyQueriedAndLeadToTheirSales) {
    const std::string c = std::to_string(customer), s = std::to_string(supplier);
    Execute("UPDATE PARTNER SET ORDERDAYS = 10, LINKMAN = '王经理', MOBILPHONE = '13800000000' WHERE ID_ = " + c);
    Execute("UPDATE PARTNER SET ORDERDAYS = 60 WHERE ID_ = " + s);
    std::vector<std::int64_t> sales;
    for (const auto& [partner, days] : {std::pair{customer, 40}, std::pair{customer, 30}, std::pair{supplier, 30}}) {
        sales.push_back(std::stoll(Sql("SELECT GEN_ID(GEN_KESTREL_ID, 1) FROM RDB$DATABASE").at(0)));
        Execute("INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, PARTNER_ID, BILLSTATUS, TOTALMONEY) VALUES (" +
                std::to_string(sales.back()) + ", 'XSCKD-T" + std::to_string(sales.size()) + "', DATEADD(-" + std::to_string(days) +
                " DAY TO CAST(CURRENT_DATE AS TIMESTAMP)), 109, 2, " + std::to_string(partner) + ", 1, 10)");
    }
    // the alarm window's line opens the screen
    ASSERT_TRUE(ActionController().ExecuteAction(QStringLiteral("系统报警")));
    // kvSystem's window, reached by the names of its parts
    QWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("fmWarnInfo") && w->isVisible()) window = w;
    ASSERT_NE(window, nullptr);
    auto* warnings = window->findChild<QListWidget*>(QStringLiteral("lvWarn"));
    auto* details = window->findChild<QPushButton*>(QStringLiteral("btnDetails"));
    ASSERT_TRUE(warnings && details);
    const auto lines = warnings->findItems(QStringLiteral("往来单位订货日期超期提醒"), Qt::MatchExactly);
    ASSERT_EQ(lines.size(), 1);
    const int line = warnings->row(lines.front());
    warnings->setCurrentRow(line);
    EXPECT_TRUE(details->isEnabled()) << "the line's screen is there";
    details->click();
    delete window;
    auto* form = dynamic_cast<TfmOrderOverDaysQuery*>(Shown(QStringLiteral("往来单位订货超期提醒")));
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->Result().Active()) << "opened already queried";
    EXPECT_FALSE(form->plDateInput->isVisible());
    EXPECT_EQ(Fields(*form, {"PARTNER_ID", "ORDERDAYS", "LINKMAN"}),
              NormSql("SELECT P.ID_, P.ORDERDAYS, P.LINKMAN FROM PARTNER P WHERE P.ORDERDAYS > 0 AND (SELECT MAX(B.BILLDATE) FROM BILL B "
                      "WHERE B.PARTNER_ID = P.ID_ AND B.BILLTYPE_ID = 109 AND B.BILLSTATUS = 1) < DATEADD(-P.ORDERDAYS DAY TO CURRENT_DATE)"));
    ASSERT_TRUE(form->LocateRow(QStringLiteral("PARTNER_ID"), QVariant(qint64(customer))));
    EXPECT_FALSE(form->LocateRow(QStringLiteral("PARTNER_ID"), QVariant(qint64(supplier)))) << "within its cycle";
    ASSERT_TRUE(form->LocateRow(QStringLiteral("PARTNER_ID"), QVariant(qint64(customer))));
    EXPECT_EQ(form->RowValue(QStringLiteral("RECENTSALEDATE")).toString().left(10),
              QDate::currentDate().addDays(-30).toString(QStringLiteral("yyyy-MM-dd")));

    // the latest sale of the row's partner
    form->UpdateActions();
    ASSERT_TRUE(form->actOpenRecentSaleBill->isEnabled());
    form->actOpenRecentSaleBill->trigger();
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back(), sales[1]);

    // without "单据查询" its three commands are off and a double-click says what is missing
    if (!ActionRepository().FindAction(QStringLiteral("单据查询"))) {
        form->UpdateActions();
        EXPECT_FALSE(form->actThreeMonthSaleBill->isEnabled());
        emit form->gdQuery->doubleClicked(form->gdQuery->model()->index(form->CurrentRow(), 1));
        ASSERT_FALSE(tips.isEmpty());
        EXPECT_EQ(tips.last(), QStringLiteral("找不到功能“单据查询”，请确认提供它的模块已经安装。"));
        ActionRepository().RegisterAction(0x0AFC504D01049F8C, QStringLiteral("单据查询"), QStringLiteral("TkvTestScreen"), QString(), 10,
                                          [] { return std::make_unique<StandIn::Handler>(); });
    }
    form->UpdateActions();
    struct Period {
        QAction* action;
        int days;
    };
    for (const auto& p : {Period{form->actThreeMonthSaleBill, 90}, Period{form->actSixMonthSaleBill, 180}, Period{form->actTwelveMonthSaleBill, 365}}) {
        SCOPED_TRACE(p.days);
        ASSERT_TRUE(p.action->isEnabled());
        StandIn::Runs().clear();
        p.action->trigger();
        if (StandIn::Runs().empty()) continue;  // the real bill search took the list
        const auto& list = StandIn::Runs().back().second;
        EXPECT_EQ(list.Value(QStringLiteral("partner_id")).toLongLong(), customer);
        EXPECT_EQ(list.Value(QStringLiteral("endDate")).toDate(), QDate::currentDate());
        EXPECT_EQ(list.Value(QStringLiteral("StartDate")).toDate(), QDate::currentDate().addDays(-p.days));
        EXPECT_EQ(list.Value(QStringLiteral("billtype_id")).toLongLong(), 109);
    }
    ScreenshotsAtBothSizes(form, QStringLiteral("kvQueries-order-overdue"));
}

// Quotation lines of either kind or both, narrowed to a partner or a goods only when one is chosen;
// a quotation without an operator is listed; Enter opens the row's quotation.
TEST_F(OrderReports, QuotationLinesForTheConditionsChosen) {
    const auto quote = [&](const char* type, const char* code, std::int64_t partner, std::vector<Line> lines) {
        Bill b{.type = type, .code = code, .partner = partner, .store = kStore, .date = "2026-12-03 09:00:00", .lines = std::move(lines)};
        return book_->save(b);
    };
    const std::int64_t bought = quote("PurchasePrice", "CGBJD-T1", supplier, {{kGoodsA, 2, "4.5"}, {kGoodsB, 1, "7"}});
    const std::int64_t sold = quote("SalePrice", "XSBJD-T1", customer, {{kGoodsB, 3, "12"}});
    Execute("UPDATE BILL SET OPERATOR_ID = 10101 WHERE ID_ = " + std::to_string(bought));
    Execute("UPDATE BILL SET OPERATOR_ID = NULL, BILLMAKER_ID = NULL WHERE ID_ = " + std::to_string(sold));  // nobody's
    struct Case {
        const char* what;
        int kind;  // 0 all, 1 purchase, 2 sale
        std::int64_t partner, goods;
        std::string where;
    };
    const Case cases[] = {
        {"every quotation", 0, 0, 0, "B.BILLTYPE_ID IN (1668, 1669)"},
        {"purchase quotations", 1, 0, 0, "B.BILLTYPE_ID = 1668"},
        {"sale quotations of one goods", 2, 0, kGoodsB, "B.BILLTYPE_ID = 1669 AND D.BASEGOODSID = " + std::to_string(kGoodsB)},
        {"one supplier's", 0, supplier, 0, "B.BILLTYPE_ID IN (1668, 1669) AND B.PARTNER_ID = " + std::to_string(supplier)},
    };
    auto* form = dynamic_cast<TfmBillPriceQuery*>(Open(QStringLiteral("报价单查询")));
    ASSERT_NE(form, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        December(*form);
        (c.kind == 0 ? form->rbAllPrice : c.kind == 1 ? form->rbPurchasePrice : form->rbSalePrice)->setChecked(true);
        form->LookupEdit(QStringLiteral("edPartner"))->SetValue(c.partner ? std::optional<std::int64_t>(c.partner) : std::nullopt);
        form->LookupEdit(QStringLiteral("edGoods"))->SetValue(c.goods ? std::optional<std::int64_t>(c.goods) : std::nullopt);
        ASSERT_TRUE(form->RunQuery()) << tips.join(' ').toStdString();
        // only what was chosen is sent
        QStringList sent;
        for (const auto& e : form->ParamObject().Entries()) sent << e.name;
        QStringList expected{QStringLiteral("b.BillDate")};
        if (c.partner) expected << QStringLiteral("b.partner_id");
        if (c.goods) expected << QStringLiteral("d.basegoodsid");
        if (c.kind) expected << QStringLiteral("b.billtype_id");
        EXPECT_EQ(sent, expected);
        EXPECT_EQ(Fields(*form, {"BILLID", "CODE_", "GOODS_ID", "QTY", "PRICE", "OPERATORNAME"}),
                  NormSql("SELECT B.ID_, B.CODE_, D.GOODS_ID, D.QTY, D.PRICE, E.NAME_ FROM BILL B JOIN BILLDETAIL D ON D.BILL_ID = B.ID_ "
                          "LEFT JOIN EMPLOYEES E ON E.ID_ = B.OPERATOR_ID WHERE " + c.where +
                          " AND B.BILLDATE >= '2026-12-01' AND B.BILLDATE < '2027-01-01'"));
    }
    form->rbAllPrice->setChecked(true);
    form->LookupEdit(QStringLiteral("edPartner"))->SetValue(std::nullopt);
    ASSERT_TRUE(form->RunQuery());
    ASSERT_TRUE(form->LocateRow(QStringLiteral("BILLID"), QVariant(qint64(sold))));
    form->gdQuery->setFocus();
    QTest::keyClick(form->gdQuery, Qt::Key_Return);
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back(), sold);
    ScreenshotsAtBothSizes(form, QStringLiteral("kvQueries-quotations"));
}

} // namespace
} // namespace kvqueriestest
