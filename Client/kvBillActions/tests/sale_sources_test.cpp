// Where a sale line's price and discount come from: the picker's rows from a goods' sale
// information and preset lists, the choice written into the lines (every line of the goods, or
// refused by the clerk's discount right), the pickers opened from the sale screen by a double-click,
// and the priority dialog that orders the sources and stores the order for the shop.
#include "BillFixture.hpp"

#include "fuSaleSources.hpp"

#include "kv/client/BillSaleSources.hpp"
#include "kv/client/ClientConfig.hpp"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

namespace {

using namespace kvbilltest;
using kvsystemtest::ModalSteps;
namespace rm = zembra::remoting;

// Keeps the rows' order, so a comparison with the result checks the priority order as well as the
// names.
std::vector<QString> Names(const std::vector<TkvSaleSource>& rows) {
    std::vector<QString> out;
    for (const auto& r : rows) out.push_back(r.Name);
    return out;
}

// Joins the names of the ticked rows with commas: an empty string means nothing is ticked, and a
// name appears twice when two rows of that name are both ticked.
QString Ticked(const std::vector<TkvSaleSource>& rows) {
    QString out;
    for (const auto& r : rows)
        if (r.Checked) out += (out.isEmpty() ? QString() : QStringLiteral(",")) + r.Name;
    return out;
}

// Runs SaleSourceRows on hand-made values, with no bill behind it, so each rule of ordering,
// naming and ticking can be checked by itself. TickSaleSource is then tried on the rows it
// returns.
TEST(SaleSourceRows, ListTheSourcesInPriorityWithTheLinesCurrentOneTicked) {
    TkvSalePriorities p;  // promotion 1, tracked 2, preset 3
    const std::vector<TkvPresetValue> prices{{QStringLiteral("预设售价1"), billmath::Num(12.5), 1},
                                             {QStringLiteral("预设售价2"), billmath::Num(11.0), 2}};
    // Only the price selection is set: priority 3 with preset list 2. The discount cases therefore
    // expect no tick, and so does the price case whose single preset list has id 4, since that id
    // is not the selected one.
    TkvGoodsSaleInfo none;  // no promotion, never sold to the partner
    none.SelectedPricePriority = 3;
    none.SelectedPrePriceId = 2;
    // Priorities are written in the order promotion, tracked, preset. In the last case {1, 3, 3}
    // gives the tracked row and the preset lists the same priority 3, so the priority alone cannot
    // decide the tick; list id 2 does, and "预设售价2" is expected.
    const struct {
        const char* what;
        TkvSaleSourceKind kind;
        TkvGoodsSaleInfo info;
        std::vector<TkvPresetValue> presets;
        TkvSalePriorities priorities;
        std::vector<QString> names;
        QString ticked;
        QString promotionValue;  // empty: no value
    } cases[] = {
        {"no promotion: an empty price row", TkvSaleSourceKind::Price, none, prices, p,
         {QStringLiteral("促销价"), QStringLiteral("往来跟踪价"), QStringLiteral("预设售价1"), QStringLiteral("预设售价2")},
         QStringLiteral("预设售价2"), QString()},
        {"no promotion discount reads 100", TkvSaleSourceKind::Discount, none,
         {{QStringLiteral("预设折扣1"), billmath::Num(90.0), 1}}, p,
         {QStringLiteral("促销折扣"), QStringLiteral("往来跟踪折扣"), QStringLiteral("预设折扣1")}, QString(), QStringLiteral("100.0000")},
        {"a preset price list named like the promotion takes its row", TkvSaleSourceKind::Price, none,
         {{QStringLiteral("促销价"), billmath::Num(9.0), 4}}, p, {QStringLiteral("往来跟踪价"), QStringLiteral("促销价")}, QString(),
         QStringLiteral("9.0000")},
        {"a preset discount list never takes a row", TkvSaleSourceKind::Discount, none,
         {{QStringLiteral("促销折扣"), billmath::Num(80.0), 4}}, p,
         {QStringLiteral("促销折扣"), QStringLiteral("往来跟踪折扣"), QStringLiteral("促销折扣")}, QString(), QStringLiteral("100.0000")},
        // the preset priority selected: the list the line took, though the tracked row shares it
        {"the preset list the line took", TkvSaleSourceKind::Price, none, prices, TkvSalePriorities{1, 3, 3},
         {QStringLiteral("促销价"), QStringLiteral("往来跟踪价"), QStringLiteral("预设售价1"), QStringLiteral("预设售价2")},
         QStringLiteral("预设售价2"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto rows = SaleSourceRows(c.kind, c.info, c.presets, c.priorities);
        EXPECT_EQ(Names(rows), c.names);
        EXPECT_EQ(Ticked(rows), c.ticked);
        // Only rows flagged as the promotion are compared. A row without a value reads as an empty
        // string here, which is how an empty promotionValue in the table stands for "no value".
        for (const auto& r : rows)
            if (r.IsPromotion) EXPECT_EQ(r.Value ? QString::fromStdString(r.Value->toString()) : QString(), c.promotionValue);
    }
    // the promotion first when it leads, the first row of the selected priority ticked
    TkvGoodsSaleInfo promoted;
    // The promotion price is present and still must not win. With {2, 1, 3} the tracked source
    // holds priority 1, so it comes first, and the selected priority 1 ticks it rather than the
    // promotion.
    promoted.PromotionPrice = rm::Variant(8.0);
    promoted.TrackedPrice = rm::Variant(10.0);
    promoted.SelectedPricePriority = 1;
    const auto rows = SaleSourceRows(TkvSaleSourceKind::Price, promoted, prices, TkvSalePriorities{2, 1, 3});
    EXPECT_EQ(Names(rows).front(), QStringLiteral("往来跟踪价"));
    EXPECT_EQ(Ticked(rows), QStringLiteral("往来跟踪价"));

    // ticking a row unticks the rows of other names, not a row of the same name
    auto discs = SaleSourceRows(TkvSaleSourceKind::Discount, none, {{QStringLiteral("促销折扣"), billmath::Num(80.0), 4}}, p);
    // The rows are promotion, tracked, and a preset list that shares the promotion's name, with
    // none ticked at first. Ticking row 1 leaves only the tracked one; ticking row 0 then clears
    // row 1 and ticks rows 0 and 2 together, because rows are matched by name and not by index.
    TickSaleSource(discs, 1);
    EXPECT_EQ(Ticked(discs), QStringLiteral("往来跟踪折扣"));
    TickSaleSource(discs, 0);
    EXPECT_EQ(Ticked(discs), QStringLiteral("促销折扣,促销折扣"));
}

// Works on the test database: each test starts with known preset lists for goods[0], while
// goods[1] serves as the neighbour whose line must stay untouched.
class SaleSources : public BillClient {
protected:
    void SetUp() override {
        BillClient::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the code below would run on a half-prepared fixture.
        if (HasFatalFailure()) return;
        goods = SaleGoods(2);
        ASSERT_EQ(goods.size(), 2u);
        const std::string g = std::to_string(goods[0].Id);
        // two preset price lists and one preset discount list of the first goods in the shop
        Execute("DELETE FROM GOODSPRICES WHERE GOODSID = " + g + " AND PRICEID BETWEEN 1 AND 4");
        // Old rows go before the inserts, so an earlier run cannot leave a duplicate list.
        // Discounts are cleared completely, prices only for lists 1 to 4, which also removes lists
        // 3 and 4 from the picker's expected rows.
        Execute("DELETE FROM GOODSDISCS WHERE GOODSID = " + g);
        Execute("INSERT INTO GOODSPRICES (ID_, GOODSID, PRICEID, PRICE, SHOPID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " + g + ", 1, 12.5, 2)");
        Execute("INSERT INTO GOODSPRICES (ID_, GOODSID, PRICEID, PRICE, SHOPID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " + g + ", 2, 11, 2)");
        Execute("INSERT INTO GOODSDISCS (ID_, GOODSID, DISCID, DISCRATE, SHOPID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " + g + ", 1, 90, 2)");
    }
    std::unique_ptr<TkvBillActionHandler> Sale(double lowestDiscount) {
        auto user = TkvBillUser::FromFramework(SaleBill().ActionId);
        // Replaces the limit that came with the clerk, so the outcome does not depend on what the
        // database grants him.
        user.LowestDiscount = billmath::Num(lowestDiscount);
        auto e = std::make_unique<TkvBillActionHandler>(SaleBill(), TkvBillServices::FromFramework(), user);
        e->NewBill();
        e->SetHeader("PARTNER_ID", kCustomer);
        e->SetHeader("DESTSTOREHOUSE_ID", kStore);
        // the first goods twice, the second between
        e->AddGoods({goods[0].Id, goods[1].Id, goods[0].Id});
        return e;
    }
    // Returns a reference into the list, so the list must outlive it; passing a temporary would
    // leave it dangling. A missing name throws, which fails the test at once instead of handing
    // back some other row.
    static const TkvSaleSource& Row(const TkvSaleSourceList& list, const QString& name) {
        for (const auto& r : list.Rows)
            if (r.Name == name) return r;
        throw std::runtime_error("no row " + name.toStdString());
    }
    std::vector<DemoGoods> goods;
};

TEST_F(SaleSources, AChosenPresetPriceGoesIntoEveryLineOfTheGoodsAndIsTickedNextTime) {
    auto e = Sale(0);
    // Taken before any choice is applied, to prove later that the other goods' line kept its
    // price.
    const auto second = e->Line(1, "PRICE").asNumeric();
    auto prices = LoadSaleSources(*e, 2, TkvSaleSourceKind::Price);
    EXPECT_EQ(prices.GoodsId, goods[0].Id);
    EXPECT_EQ(prices.PartnerId, kCustomer);
    EXPECT_EQ(prices.GoodsName, QString::fromStdString(goods[0].Name));
    EXPECT_EQ(Row(prices, QStringLiteral("预设售价1")).Value->toString(), "12.5000");
    EXPECT_EQ(Row(prices, QStringLiteral("预设售价2")).ListId, 2);
    // Equal neighbours are allowed because all preset lists of the goods share one priority.
    for (std::size_t i = 1; i < prices.Rows.size(); ++i) EXPECT_LE(prices.Rows[i - 1].Priority, prices.Rows[i].Priority);

    // "CanMultiInfo": both lines of the goods take it, the other goods' line keeps its price
    ApplySaleSource(*e, 2, TkvSaleSourceKind::Price, Row(prices, QStringLiteral("预设售价2")), true);
    EXPECT_EQ(e->Line(0, "PRICE").asNumeric().toString(), "11.0000");
    EXPECT_EQ(e->Line(2, "PRICE").asNumeric().toString(), "11.0000");
    EXPECT_EQ(e->Line(1, "PRICE").asNumeric(), second);
    EXPECT_EQ(Ticked(LoadSaleSources(*e, 0, TkvSaleSourceKind::Price).Rows), QStringLiteral("预设售价2"));
    // without it only the line the clerk is on
    ApplySaleSource(*e, 0, TkvSaleSourceKind::Price, Row(prices, QStringLiteral("预设售价1")), false);
    EXPECT_EQ(e->Line(0, "PRICE").asNumeric().toString(), "12.5000");
    EXPECT_EQ(e->Line(2, "PRICE").asNumeric().toString(), "11.0000");

    e->SaveBill();
    const std::string b = std::to_string(e->BillId());
    // Ordering by ID_ returns the two lines of the goods in the order they were added. The total
    // equals the price because each has a quantity of 1, and the mark is 0 because a preset list
    // is not a promotion.
    EXPECT_EQ(Sql("SELECT PRICE || '|' || COALESCE(ISPROMOTIONPRICE, 0) || '|' || TOTALMONEY FROM BILLDETAIL WHERE BILL_ID = " + b +
                  " AND GOODS_ID = " + std::to_string(goods[0].Id) + " ORDER BY ID_"),
              (std::vector<std::string>{"12.5000|0|12.5000", "11.0000|0|11.0000"}));
}

TEST_F(SaleSources, ADiscountBelowTheClerksRightIsRefusedAndTheLineKeepsItsDiscountAndMark) {
    auto e = Sale(95);
    auto discs = LoadSaleSources(*e, 0, TkvSaleSourceKind::Discount);
    EXPECT_EQ(Row(discs, QStringLiteral("促销折扣")).Value->toString(), "100.0000");
    EXPECT_EQ(Row(discs, QStringLiteral("往来跟踪折扣")).Value->toString(), "100.0000");
    // Refers into discs and is used again after the refusal, so discs must not be reloaded or
    // changed in between.
    const auto& preset = Row(discs, QStringLiteral("预设折扣1"));
    EXPECT_EQ(preset.Value->toString(), "90.0000");
    // Set beforehand so that a refused choice which had already cleared the mark would be noticed:
    // a valid preset choice would turn this 1 into 0.
    e->SetLine(0, "ISPROMOTIONDISCOUNT", std::int64_t(1));
    EXPECT_EQ(RefusalOf([&] { ApplySaleSource(*e, 0, TkvSaleSourceKind::Discount, preset, true); }),
              QStringLiteral("已超出该操作员的最高打折权限 ％95.00 !"));
    EXPECT_EQ(e->Line(0, "DISCRATE").asNumeric().toString(), "100.0000");
    EXPECT_EQ(e->Line(0, "ISPROMOTIONDISCOUNT").asInt64(), 1);
    // The refused call asked for all lines of the goods, so the other line must be unchanged too,
    // not just the one the clerk was on.
    EXPECT_EQ(e->Line(2, "DISCRATE").asNumeric().toString(), "100.0000");

    // within the right: the discount and its mark (not a promotion) on both lines of the goods
    e->User().LowestDiscount = billmath::Num(85.0);
    ApplySaleSource(*e, 0, TkvSaleSourceKind::Discount, preset, true);
    e->SaveBill();
    // Comparing DISCPRICE with the rounded 90 percent of PRICE inside the query keeps the check
    // independent of what the goods cost. The middle 0 shows that the mark set to 1 above was
    // replaced on saving the accepted choice.
    EXPECT_EQ(Sql("SELECT DISCRATE || '|' || ISPROMOTIONDISCOUNT || '|' || IIF(DISCPRICE = ROUND(PRICE * 0.9, 2), 1, 0) FROM BILLDETAIL "
                  "WHERE BILL_ID = " + std::to_string(e->BillId()) + " AND GOODS_ID = " + std::to_string(goods[0].Id) + " ORDER BY ID_"),
              (std::vector<std::string>(2, "90.0000|0|1")));
}

TEST_F(SaleSources, TheSaleScreenOpensThePickersByADoubleClickOnPriceAndDiscount) {
    ASSERT_TRUE(ActionController().ExecuteAction(QStringLiteral("销售出库单")));
    auto* form = dynamic_cast<TkvBillAction*>(ActionController().OpenAction(QStringLiteral("销售出库单")))->BillForm();
    ASSERT_TRUE(form);
    form->resize(1024, 768);
    form->show();
    // Lets the form lay itself out, since the later clicks are aimed with the grid's real cell
    // rectangles.
    QCoreApplication::processEvents();
    auto& e = form->Engine();
    e.SetHeader("PARTNER_ID", kCustomer);
    e.SetHeader("DESTSTOREHOUSE_ID", kStore);
    e.AddGoods({goods[0].Id});
    QCoreApplication::processEvents();
    auto* grid = form->GetDetailGrid();
    const QModelIndex price = form->Lines()->index(0, form->Lines()->ColumnOf(QStringLiteral("PRICE")));
    EXPECT_EQ(price.data(Qt::ToolTipRole).toString(), QStringLiteral("双击此处可查看价格/折扣来源"));

    // the price picker: the hint box, then a double-click on "预设售价2" picks it
    QString title, hint;
    // Must be in place before the double-click, because the picker is modal and the click does not
    // return until it closes. The step itself only looks and schedules the choice with Later, so
    // that it has finished before the dialog goes away.
    ModalSteps steps({[&](QWidget* dialog) {
        title = dialog->windowTitle();
        hint = dialog->findChild<QLabel*>(QStringLiteral("lbSaled"))->text();
        Screenshot(dialog, QStringLiteral("kvBillActions-price-sources"));
        auto* rows = dialog->findChild<QTableWidget*>(QStringLiteral("cvPriceSelect"));
        ASSERT_TRUE(rows);
        // The row is found by name in column 1, so the test does not depend on where the
        // priorities place it.
        for (int r = 0; r < rows->rowCount(); ++r)
            if (rows->item(r, 1)->text() == QStringLiteral("预设售价2"))
                ModalSteps::Later([rows, r] { emit rows->cellDoubleClicked(r, 1); });
    }});
    // visualRect is in viewport coordinates, so a column scrolled out of sight would make the
    // click miss its cell.
    grid->scrollTo(price);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(price).center());
    EXPECT_EQ(steps.Done(), 1u);
    EXPECT_EQ(title, QStringLiteral("价格来源 -【") + QString::fromStdString(goods[0].Name) + QStringLiteral("】"));
    EXPECT_EQ(hint, QStringLiteral("<无销售记录>"));
    EXPECT_EQ(e.Line(0, "PRICE").asNumeric().toString(), "11.0000");
    // The double-click must open the picker only, without also starting the cell's own editor.
    EXPECT_FALSE(grid->Editing());

    // the discount picker closed with nothing ticked changes nothing
    const QModelIndex disc = form->Lines()->index(0, form->Lines()->ColumnOf(QStringLiteral("DISCRATE")));
    // Unticks every row first, whatever was ticked on opening, then confirms with OK. The QPointer
    // covers the case that the dialog is already gone when the delayed click runs.
    ModalSteps none({[&](QWidget* dialog) {
        title = dialog->windowTitle();
        auto* rows = dialog->findChild<QTableWidget*>(QStringLiteral("cvDiscountSelect"));
        ASSERT_TRUE(rows);
        for (int r = 0; r < rows->rowCount(); ++r) rows->item(r, 0)->setCheckState(Qt::Unchecked);
        ModalSteps::Later([dialog = QPointer<QWidget>(dialog)] {
            if (dialog) QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        });
    }});
    grid->scrollTo(disc);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(disc).center());
    EXPECT_EQ(none.Done(), 1u);
    EXPECT_TRUE(title.startsWith(QStringLiteral("折扣来源")));
    EXPECT_EQ(e.Line(0, "DISCRATE").asNumeric().toString(), "100.0000");
    ActionController().CloseAction(QStringLiteral("销售出库单"), false);
}

// The picker by keys: Enter on the grid takes the focused row, Esc takes none; "历史记录" sits at
// the left of "确定" and "退出".
TEST_F(SaleSources, ThePickerTakesTheFocusedRowOnEnterAndNoneOnEsc) {
    auto e = Sale(0);
    // Shown with show() rather than run modally, so the test can send keys straight to it without
    // ModalSteps.
    TfmSaleInfoSelect picker(LoadSaleSources(*e, 0, TkvSaleSourceKind::Price));
    picker.show();
    int row = -1;
    for (std::size_t r = 0; r < picker.List().Rows.size(); ++r)
        if (picker.List().Rows[r].Name == QStringLiteral("预设售价2")) row = static_cast<int>(r);
    ASSERT_GE(row, 0);
    std::vector<QPushButton*> order;
    for (const char* name : {"btnHistory", "btnOK", "btnExit"}) order.push_back(picker.findChild<QPushButton*>(QString::fromLatin1(name)));
    // Positions are mapped to the picker because x() alone is relative to each button's own
    // parent.
    for (std::size_t i = 1; i < order.size(); ++i) EXPECT_LT(order[i - 1]->mapTo(&picker, QPoint()).x(), order[i]->mapTo(&picker, QPoint()).x()) << i;
    picker.Grid()->setFocus();
    picker.Grid()->setCurrentCell(row, 1);
    QTest::keyClick(picker.Grid(), Qt::Key_Return);
    EXPECT_FALSE(picker.isVisible());
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    // The same number indexes List().Rows and the table, so the table has to keep the list's
    // order.
    EXPECT_EQ(picker.ChosenRow(), row);

    TfmSaleInfoSelect none(LoadSaleSources(*e, 0, TkvSaleSourceKind::Price));
    none.show();
    QTest::keyClick(none.Grid(), Qt::Key_Escape);
    EXPECT_FALSE(none.isVisible());
    EXPECT_EQ(none.result(), QDialog::Rejected);
    EXPECT_EQ(none.ChosenRow(), -1);
}

TEST_F(SaleSources, ThePriorityDialogMovesASourceAndStoresAllThreeOnOkOnly) {
    SetPermit(kClerk, 0x5EA80EA400C7974C, 1);  // the clerk may open it, and so change the shop's priorities
    LoginAs("10101", "123456");
    // Reads the three stored priorities of shop 2 as one string sorted by name, so a single
    // comparison covers them all.
    const auto stored = [&] {
        return One("SELECT LIST(NAME_ || '=' || CURVALUE, ',') FROM (SELECT NAME_, CURVALUE FROM SYSCONFIG WHERE SHOPID = 2 AND NAME_ IN "
                   "('PromotionPricePriority', 'TracePricePriority', 'PrePricePriority') ORDER BY NAME_)");
    };
    const std::string before = stored();
    std::vector<QString> order;
    // Wraps one visit to the dialog. act is captured by value because the step runs when the
    // dialog opens, after this lambda has returned. The caller must keep the returned object alive
    // until the action has finished.
    const auto drive = [&](const std::function<void(TfmPricePriority*)>& act) {
        return ModalSteps({[&, act](QWidget* dialog) {
            auto* d = qobject_cast<TfmPricePriority*>(dialog);
            ASSERT_TRUE(d);
            act(d);
        }});
    };
    {
        // moving the first up changes nothing; the third goes up (the list then has no selection,
        // so a second press does nothing); exit stores nothing
        auto steps = drive([&](TfmPricePriority* d) {
            Screenshot(d, QStringLiteral("kvBillActions-price-priority"));
            d->MoveUp();
            EXPECT_EQ(d->List()->topLevelItem(0)->text(0), QStringLiteral("促销价/折扣"));
            d->List()->setCurrentItem(d->List()->topLevelItem(2));
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("btnUp")), Qt::LeftButton);
            // If the moved row were still selected, this would carry the preset source on to the
            // top and the order checked below would differ.
            d->MoveUp();
            // Copied while the dialog is open, as the list cannot be read once it has closed.
            for (int i = 0; i < d->List()->topLevelItemCount(); ++i) order.push_back(d->List()->topLevelItem(i)->text(0));
            ModalSteps::Later([d] { QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("btnExit")), Qt::LeftButton); });
        });
        ASSERT_TRUE(ActionController().ExecuteAction(QStringLiteral("价格/折扣优先级设置")));
        EXPECT_EQ(steps.Done(), 1u);
    }
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("促销价/折扣"), QStringLiteral("预设售价/折扣"), QStringLiteral("跟踪价/折扣")}));
    EXPECT_EQ(stored(), before);
    {
        auto steps = drive([&](TfmPricePriority* d) {
            // The dialog starts again from the stored order, promotion, tracked, preset. Moving
            // the promotion down gives tracked 1, promotion 2, preset 3. Had the order abandoned
            // by exit survived, the preset source would have come out as 1.
            d->List()->setCurrentItem(d->List()->topLevelItem(0));
            d->MoveDown();
            ModalSteps::Later([d] { QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton); });
        });
        ASSERT_TRUE(ActionController().ExecuteAction(QStringLiteral("价格/折扣优先级设置")));
        EXPECT_EQ(steps.Done(), 1u);
    }
    EXPECT_EQ(stored(), "PrePricePriority=3,PromotionPricePriority=2,TracePricePriority=1");
    // The running client must see the new order as well, without another login, not only the
    // database.
    const auto p = TkvSalePriorities::FromClientConfig();
    EXPECT_EQ(std::vector<int>({p.Promotion, p.Tracked, p.Preset}), std::vector<int>({2, 1, 3}));
}

} // namespace
