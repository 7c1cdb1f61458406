// "执行情况" of an order bill: hidden while no module brings "订单执行明细"; with kvQueries it opens
// that screen on the order, listing the purchase that received part of it.
#include "BillFixture.hpp"

#include "fuQueryAction.hpp"
#include "fuQueryAction.hpp"

#include "kv/client/ServiceProxy.hpp"

namespace {

using namespace kvbilltest;
using billmath::Num;

// Takes one purchase order through saving, posting and a partial receipt, then opens the detail
// screen from the order's own command. The order lives on a form, while the purchase that receives
// it is changed and posted on a second engine; both meet in the order's BILLDETAIL row. The order
// screen is closed before kvQueries is loaded and opened again after the new login, so the form
// under test is built with the module and the rights in place.
constexpr std::int64_t kExecutionDetail = 0x1DEF1DC101054B2C;

class OrderExecution : public BillClient {
protected:
    TfmBillWithGoodsActionForm* OpenOrder() { return OpenBillScreen("采购订单"); }
};

TEST_F(OrderExecution, AnOrdersExecutionOpensTheBillsThatReceivedIt) {
    const auto goods = SaleGoods(1);
    auto* form = OpenOrder();
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->CommandAction("actShowRefDetail")->isVisible()) << "no module brings the screen";
    ActionController().CloseAction(QStringLiteral("采购订单"), false);

    UseModule("kvQueries");
    SetPermit(kClerk, kExecutionDetail, 0xFF);
    SetOption(kClerk, "查看成本", "1");  // he changes the money of the purchase built from the order
    LoginAs("10101", "123456");
    form = OpenOrder();
    ASSERT_TRUE(form);
    auto* command = form->CommandAction("actShowRefDetail");
    ASSERT_TRUE(command->isVisible());
    EXPECT_EQ(command->text(), QStringLiteral("执行情况"));
    form->Engine().SetHeader("PARTNER_ID", kSupplier);
    form->Engine().SetHeader("DESTSTOREHOUSE_ID", kStore);
    form->Engine().AddGoods({goods[0].Id});
    form->Engine().SetLine(0, "QTY", Num(8.0));
    form->Engine().SetLine(0, "PRICE", Num(5.0));
    form->Run("actSave");
    form->UpdateActions();
    EXPECT_FALSE(command->isEnabled()) << "a draft has executed nothing";
    form->Run("actAudit");
    ASSERT_EQ(form->Engine().State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    const std::int64_t order = form->Engine().BillId();

    // three of the eight received: a purchase built from the order, changed and posted on the engine
    const std::int64_t receipt = Framework().GetId();
    // The id is drawn beforehand because the call takes it for the new bill, and OpenBill below
    // loads the purchase by the same id.
    ServiceProxy().GetBillService().BuildBillFromOrderBill(receipt, order, 41, false, true, kClerk, true, 2);
    TkvBillActionHandler purchase(PurchaseBill(), TkvBillServices::FromFramework(), TkvBillUser::FromFramework(PurchaseBill().ActionId));
    purchase.OpenBill(receipt);
    purchase.SetLine(0, "QTY", Num(3.0));
    purchase.SaveBill();
    purchase.PostBill();
    // Of eight ordered, three received leave five: QTY2 is expected at 3 and QTY3 at 5 on the
    // order's one line, and the detail row must report the same three.
    ASSERT_EQ(One("SELECT QTY2 || '|' || QTY3 FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(order)), "3.0000|5.0000");

    // The purchase was posted on another engine, so the form is told to look at its commands again
    // before the state is read.
    form->UpdateActions();
    ASSERT_TRUE(command->isEnabled());
    form->Run("actShowRefDetail");
    QCoreApplication::processEvents();
    auto* opened = ActionController().OpenAction(QStringLiteral("订单执行明细"));
    ASSERT_TRUE(opened && opened->Form()) << dialogs.LastTip().toStdString();
    auto* detail = qobject_cast<kv::queries::TfmQueryAction*>(opened->Form());
    ASSERT_TRUE(detail);
    detail->show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(detail->Result().Active());
    ASSERT_EQ(detail->Rows().recordCount(), 1u);
    EXPECT_EQ(detail->RowValue(QStringLiteral("BILLID")).toLongLong(), receipt);
    EXPECT_DOUBLE_EQ(detail->RowValue(QStringLiteral("QTY")).toDouble(), 3.0);
    EXPECT_EQ(detail->RowValue(QStringLiteral("BILLCODE")).toString().toStdString(), One("SELECT CODE_ FROM BILL WHERE ID_ = " + std::to_string(receipt)));
    ActionController().CloseAction(QStringLiteral("订单执行明细"), false);
}

} // namespace
