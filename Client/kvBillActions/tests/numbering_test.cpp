// When a bill gets its number: a sale screen left open while "系统配置" switches the shop to
// numbers given at posting saves its next sale without a number, and posting numbers it; switched
// back, the next save numbers again. Checked by plain SQL on BILL.CODE_.
#include "BillFixture.hpp"

#include "fuSysConfig.hpp"

#include <QRadioButton>

namespace {

using namespace kvbilltest;
using kv::sysmodule::TfmSysConfig;

constexpr std::int64_t kSysConfigAction = 0x6DE94DEF00FFC2B4;

class BillNumbering : public BillClient {
protected:
    // "系统配置" saved with the numbering choice, as the clerk clicks it.
    void SaveNumbering(const char* choice) {
        TfmSysConfig dialog;
        dialog.InitForm();
        QRadioButton* chosen = nullptr;
        for (auto* radio : dialog.Control("rbNewBillNumberAfterPost")->findChildren<QRadioButton*>())
            if (radio->text() == QString::fromUtf8(choice)) chosen = radio;
        ASSERT_TRUE(chosen) << choice;
        chosen->click();
        ASSERT_TRUE(dialog.Save()) << dialogs.LastTip().toStdString();
    }
    // A one-line sale entered on the open screen's engine and saved.
    std::int64_t SaveSale(TkvBillActionHandler& e, std::int64_t goods) {
        e.NewBill();
        e.SetHeader("PARTNER_ID", kCustomer);
        e.SetHeader("DESTSTOREHOUSE_ID", kStore);
        e.AddGoods({goods});
        e.SetLine(0, "QTY", billmath::Num(1.0));
        e.SaveBill();
        return e.BillId();
    }
    std::string Code(std::int64_t bill) { return One("SELECT COALESCE(CODE_, '') FROM BILL WHERE ID_ = " + std::to_string(bill)); }
};

TEST_F(BillNumbering, AnOpenSaleScreenFollowsTheNumberingTheConfigurationJustSaved) {
    // the clerk may run "系统配置"
    Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " +
            std::to_string(kClerk) + ", " + std::to_string(kSysConfigAction) + ", 0, 1)");
    LoginAs("10101", "123456");
    Framework().GetLookupInterface().LoadAllLookups();
    const auto goods = SaleGoods(1);
    ASSERT_EQ(goods.size(), 1u);
    ASSERT_TRUE(ActionController().ExecuteAction(QStringLiteral("销售出库单"))) << dialogs.LastTip().toStdString();
    auto* action = dynamic_cast<TkvBillAction*>(ActionController().OpenAction(QStringLiteral("销售出库单")));
    ASSERT_TRUE(action && action->BillForm());
    TkvBillActionHandler& engine = action->BillForm()->Engine();

    SaveNumbering("审核后产生单据编号");
    EXPECT_EQ(One("SELECT CURVALUE FROM SYSCONFIG WHERE SHOPID = 2 AND NAME_ = 'NewBillNumberAfterPost'"), "1");
    const std::int64_t atPosting = SaveSale(engine, goods[0].Id);
    EXPECT_EQ(Code(atPosting), "") << "saved while numbers are given at posting";
    engine.PostBill();
    EXPECT_EQ(engine.State(), TkvBillState::Posted) << dialogs.LastTip().toStdString();
    const std::string posted = Code(atPosting);
    EXPECT_FALSE(posted.empty());
    EXPECT_EQ(engine.Code().toStdString(), posted);

    SaveNumbering("保存后产生单据编号");
    EXPECT_EQ(One("SELECT CURVALUE FROM SYSCONFIG WHERE SHOPID = 2 AND NAME_ = 'NewBillNumberAfterPost'"), "0");
    const std::int64_t atSaving = SaveSale(engine, goods[0].Id);
    const std::string saved = Code(atSaving);
    EXPECT_FALSE(saved.empty());
    EXPECT_NE(saved, posted);
    engine.PostBill();
    EXPECT_EQ(Code(atSaving), saved) << "posting keeps the number given at saving";
}

} // namespace
