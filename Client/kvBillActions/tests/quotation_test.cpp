// The quotations on their screens against the demo server, checked by plain SQL: what they show and
// refuse, and "调用报价单" taking a sale quotation's prices into a sale and a purchase quotation's into
// a purchase order, each price per the unit of the line that takes it; a quotation reversed.
#include "BillFixture.hpp"

#include <QLabel>
#include <QTableView>

namespace {

using namespace kvbilltest;
using billmath::Num;

constexpr std::int64_t kSalePriceAction = 0x7E7257ED00C79B24;
constexpr std::int64_t kPurchasePriceAction = 0x3D9D181800C7974C;

class Quotations : public BillClient {
protected:
    void SetUp() override {
        BillClient::SetUp();
        if (HasFatalFailure()) return;
        SetPermit(kClerk, kSalePriceAction, 0xFF);
        SetPermit(kClerk, kPurchasePriceAction, 0xFF);
        SetOption(kClerk, "查看成本", "1");
        LoginAs("10101", "123456");
        // a goods with a larger unit, and another one
        for (const auto& g : SaleGoods(20)) {
            if (!boxed.Id && LargerUnit(g.Id)) boxed = g;
            else if (!plain.Id) plain = g;
        }
        box = boxed.Id ? LargerUnit(boxed.Id) : 0;
        rate = box ? std::stod(One("SELECT RATE FROM GOODS WHERE ID_ = " + std::to_string(box))) : 0;
    }
    // A quotation entered and posted on its screen: the partner (none when 0), then each line's goods
    // (a unit's goods id), quantity and price.
    struct Quoted {
        std::int64_t goods;
        double qty, price;
    };
    std::int64_t Quote(const char* caption, std::int64_t partner, const std::vector<Quoted>& lines, const QString& shots) {
        auto* form = OpenBillScreen(caption);
        EXPECT_TRUE(form);
        if (!form) return 0;
        auto& e = form->Engine();
        if (partner) PickHeader(form, "PARTNER_ID", QString::fromStdString(One("SELECT NAME_ FROM PARTNER WHERE ID_ = " + std::to_string(partner))));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const int row = e.AddGoods({lines[i].goods});
            TypeCell(form, row, "QTY", QString::number(lines[i].qty));
            TypeCell(form, row, "PRICE", QString::number(lines[i].price));
        }
        ShotsAtTwoSizes(form, shots);
        form->Run("actSave");
        form->Run("actAudit");
        EXPECT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
        const std::int64_t id = e.BillId();
        ActionController().CloseAction(QString::fromUtf8(caption), false);
        return id;
    }
    DemoGoods boxed{}, plain{};
    std::int64_t box = 0;
    double rate = 0;
};

// Both quotations: no storehouse and no money in the header, no search, voucher, settlement or call
// of a bill; the purchase quotation's lines have a storehouse column (hidden), the sale quotation's
// none. A quotation saves without a partner; no lines, a negative price and a zero price refused
// are refused; a zero price confirmed saves 0. Posted, it moves nothing; reversed, it is a draft
// again.
TEST_F(Quotations, AQuotationHoldsPricesOnlyAndIsCheckedAsItsPartWords) {
    const auto goods = SaleGoods(1);
    struct Screen {
        const char* caption;
        const char* price;
        bool storehouseColumn;
        const char* noLines;
        const char* zeroPrice;
        const char* negativePrice;
    } screens[] = {
        {"采购报价单", "采购单价", true, "此采购报价单没有录入商品信息，请先录入商品信息再保存！ ", "采购单价为空或等于0，是否继续？",
         "采购单价输入不正确，价格不能小于 0 ！"},
        {"销售报价单", "销售单价", false, "此销售报价单没有录入商品信息，请先录入商品信息再保存！ ", "销售单价为空或等于0，是否继续？",
         "销售单价输入不正确，价格不能小于 0 ！"},
    };
    for (const auto& s : screens) {
        SCOPED_TRACE(s.caption);
        auto* form = OpenBillScreen(s.caption);
        ASSERT_TRUE(form);
        auto& e = form->Engine();
        EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("lblBillType"))->text(), QString::fromUtf8(s.caption));
        for (const char* field : {"DESTSTOREHOUSE_ID", "CURMONEY", "TOTALMONEY", "GIVEUPMONEY"})
            EXPECT_EQ(form->HeaderEditor(QString::fromLatin1(field)), nullptr) << field;
        EXPECT_NE(form->HeaderEditor(QStringLiteral("PARTNER_ID")), nullptr);
        for (const char* hidden : {"actSearchBill", "actCredenceView", "actShowAssignDetail", "actRefBill", "actRefPriceBill", "actSequenceView", "actStopOrder"})
            EXPECT_FALSE(form->CommandAction(hidden)->isVisible()) << hidden;
        EXPECT_TRUE(form->CommandAction("actRedWord")->isVisible());
        const int price = form->Lines()->ColumnOf(QStringLiteral("PRICE"));
        EXPECT_EQ(form->Lines()->headerData(price, Qt::Horizontal).toString(), QString::fromUtf8(s.price));
        EXPECT_EQ(form->Lines()->ColumnOf(QStringLiteral("DESTSTOREHOUSE_ID")) >= 0, s.storehouseColumn);

        e.SetHeader("PARTNER_ID", zd::Value());
        EXPECT_EQ(RefusalOf([&] { e.SaveBill(); }), QString::fromUtf8(s.noLines));
        e.AddGoods({goods[0].Id});
        e.SetLine(0, "QTY", Num(6.0));
        e.SetLine(0, "PRICE", Num(-1.0));
        EXPECT_EQ(RefusalOf([&] { e.SaveBill(); }), QString::fromUtf8(s.negativePrice));
        e.SetLine(0, "PRICE", Num(0.0));
        dialogs.answers = {TkvAnswer::No};
        RefusalOf([&] { e.SaveBill(); });
        EXPECT_EQ(One("SELECT COUNT(*) FROM BILL WHERE ID_ = " + std::to_string(e.BillId())), "0") << "refused by the clerk: nothing saved";
        EXPECT_EQ(dialogs.questions.last(), QString::fromUtf8(s.zeroPrice));
        dialogs.questions.clear();
        const double stock = std::stod(One("SELECT COALESCE(SUM(QTY), 0) FROM STOCK WHERE GOODSID = " + std::to_string(goods[0].Id)));
        form->Run("actSave");
        ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
        EXPECT_EQ(dialogs.questions, QStringList{QString::fromUtf8(s.zeroPrice)}) << "asked once";
        const std::string b = std::to_string(e.BillId());
        EXPECT_EQ(One("SELECT COALESCE(B.PARTNER_ID, 0) || '|' || D.PRICE || '|' || D.QTY FROM BILL B JOIN BILLDETAIL D ON D.BILL_ID = B.ID_ WHERE B.ID_ = " + b),
                  "0|0.0000|6.0000");
        form->Run("actAudit");
        ASSERT_EQ(e.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
        EXPECT_EQ(One("SELECT COALESCE(SUM(QTY), 0) FROM STOCK WHERE GOODSID = " + std::to_string(goods[0].Id)), One("SELECT CAST(" + std::to_string(stock) + " AS NUMERIC(18,4)) FROM RDB$DATABASE"));
        EXPECT_EQ(One("SELECT COUNT(*) FROM CREDENCE WHERE BILL_ID = " + b), "0");
        form->UpdateActions();
        form->Run("actRedWord");
        EXPECT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + b), "0") << dialogs.LastTip().toStdString();
        ActionController().CloseAction(QString::fromUtf8(s.caption), false);
    }
}

// A sale quotation of a box of one goods and a piece of another, called into a sale that has the
// first goods by the piece: the piece takes the box's price over its rate, its quantity kept; the
// other goods comes as a new line at its quoted price and quantity.
TEST_F(Quotations, ASaleQuotationGivesASaleItsPricesPerTheLinesUnit) {
    ASSERT_TRUE(box) << "no demo goods with a larger unit";
    const std::int64_t quotation = Quote("销售报价单", kCustomer, {{box, 1, 48}, {plain.Id, 4, 3}}, QStringLiteral("kvBillActions-sale-quotation"));
    ASSERT_TRUE(quotation);

    auto* form = OpenBillScreen("销售出库单");
    ASSERT_TRUE(form);
    auto& e = form->Engine();
    e.SetHeader("PARTNER_ID", kCustomer);
    e.SetHeader("DESTSTOREHOUSE_ID", kStore);
    TypeCell(form, 0, "GOODSINPUT", QString::fromStdString(boxed.Code));
    TypeCell(form, 0, "QTY", QStringLiteral("3"));
    ASSERT_EQ(e.Line(0, "GOODS_ID").asInt64(), boxed.Id);
    {
        // the lines offered show what was quoted: "订货数量" 1 and 4, "已到货数量" 0, no column without a caption
        QStringList quoted;
        auto steps = ChooseInDialogs(quotation, {}, QStringLiteral("kvBillActions-sale-quotation-call"), [&](QTableView* lines) {
            const auto* m = lines->model();
            int ordered = -1, arrived = -1;
            for (int c = 0; c < m->columnCount(); ++c) {
                if (lines->isColumnHidden(c)) continue;
                const QString title = m->headerData(c, Qt::Horizontal).toString();
                EXPECT_FALSE(title.isEmpty()) << "column " << c << " has no caption";
                if (title == QStringLiteral("订货数量")) ordered = c;
                if (title == QStringLiteral("已到货数量")) arrived = c;
            }
            ASSERT_TRUE(ordered >= 0 && arrived >= 0);
            for (int r = 0; r < m->rowCount(); ++r)
                quoted << QStringLiteral("%1/%2").arg(m->index(r, ordered).data().toString().toDouble()).arg(m->index(r, arrived).data().toString().toDouble());
        });
        form->Run("actRefPriceBill");
        EXPECT_EQ(steps->Done(), 2u);
        EXPECT_EQ(quoted, (QStringList{QStringLiteral("1/0"), QStringLiteral("4/0")}));
    }
    ASSERT_EQ(e.LineCount(), 2) << dialogs.LastTip().toStdString();
    EXPECT_EQ(Num(e.Line(0, "QTY")), Num(3.0));
    EXPECT_EQ(Num(e.Line(0, "PRICE")), Num(48.0 / rate));
    EXPECT_EQ(e.Line(1, "GOODS_ID").asInt64(), plain.Id);
    EXPECT_EQ(Num(e.Line(1, "QTY")), Num(4.0));
    EXPECT_EQ(Num(e.Line(1, "PRICE")), Num(3.0));
    form->Run("actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    const std::string b = std::to_string(e.BillId());
    EXPECT_EQ(Sql("SELECT GOODS_ID, QTY, PRICE, COALESCE(REFBILLDETAIL_ID, 0) FROM BILLDETAIL WHERE BILL_ID = " + b + " ORDER BY ID_"),
              (std::vector<std::string>{std::to_string(boxed.Id) + "|3.0000|" + One("SELECT CAST(48 / " + std::to_string(rate) + " AS NUMERIC(18,2)) || '00' FROM RDB$DATABASE") + "|0",
                                        std::to_string(plain.Id) + "|4.0000|3.0000|0"}));
}

// A purchase quotation of one goods by the piece called into a purchase order that has it by the
// box: the box takes the piece's price times its rate.
TEST_F(Quotations, APurchaseQuotationGivesAPurchaseOrderItsPricePerTheLinesUnit) {
    ASSERT_TRUE(box) << "no demo goods with a larger unit";
    const std::int64_t quotation = Quote("采购报价单", kSupplier, {{boxed.Id, 10, 2.5}}, QStringLiteral("kvBillActions-purchase-quotation"));
    ASSERT_TRUE(quotation);

    auto* form = OpenBillScreen("采购订单");
    ASSERT_TRUE(form);
    auto& e = form->Engine();
    e.SetHeader("PARTNER_ID", kSupplier);
    e.SetHeader("DESTSTOREHOUSE_ID", kStore);
    e.AddGoods({box});
    e.SetLine(0, "QTY", Num(2.0));
    {
        auto steps = ChooseInDialogs(quotation);
        form->Run("actRefPriceBill");
        EXPECT_EQ(steps->Done(), 2u);
    }
    EXPECT_EQ(dialogCaptions, QStringList{QStringLiteral("调用采购报价单")});
    ASSERT_EQ(e.LineCount(), 1) << dialogs.LastTip().toStdString();
    EXPECT_EQ(Num(e.Line(0, "PRICE")), Num(2.5 * rate));
    form->Run("actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    EXPECT_EQ(std::stod(One("SELECT PRICE FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(e.BillId()))), 2.5 * rate);
    EXPECT_EQ(std::stod(One("SELECT TOTALMONEY FROM BILL WHERE ID_ = " + std::to_string(e.BillId()))), 5 * rate);
}

} // namespace
