// An open sale screen follows "系统配置" as soon as it is saved. When a bill gets its number: a sale
// screen left open while the shop switches to numbers given at posting saves its next sale without a
// number, and posting numbers it; switched back, the next save numbers again (checked by plain SQL
// on BILL.CODE_). The display formats: the open bill rounds new figures by them and shows its
// lines and sums in them.
#include "BillFixture.hpp"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

using namespace kvbilltest;

constexpr std::int64_t kSysConfigAction = 0x6DE94DEF00FFC2B4;

class BillNumbering : public BillClient {
protected:
    void SetUp() override {
        BillClient::SetUp();
        if (HasFatalFailure()) return;
        // the clerk may run "系统配置"
        SetPermit(kClerk, kSysConfigAction, 1);
        controller->RegisterModuleActions();  // kvSystem's screens, the configuration among them
        LoginAs("10101", "123456");
        Framework().GetLookupInterface().LoadAllLookups();
    }
    // "系统配置" run as the clerk runs it: `edit` fills the dialog, then "保 存" is clicked; the save
    // must go through and close the dialog.
    void SaveConfiguration(const std::function<void(QDialog&)>& edit) {
        bool saved = false;
        kvsystemtest::ModalSteps steps({[&](QWidget* w) {
            auto* dialog = qobject_cast<QDialog*>(w);
            if (!dialog || dialog->objectName() != QStringLiteral("fmSysConfig")) {
                ADD_FAILURE() << "not the configuration: " << w->windowTitle().toStdString();
                if (dialog) dialog->reject();
                return;
            }
            const bool failedBefore = HasFatalFailure();
            edit(*dialog);
            auto* save = dialog->findChild<QPushButton*>(QStringLiteral("btnSave"));
            if (!save) ADD_FAILURE() << "no button 保 存";
            else if (HasFatalFailure() == failedBefore) save->click();
            saved = !dialog->isVisible() && dialog->result() == QDialog::Accepted;
            if (dialog->isVisible()) dialog->reject();
        }});
        ASSERT_TRUE(ActionController().ExecuteAction(QStringLiteral("系统配置"))) << dialogs.LastTip().toStdString();
        ASSERT_EQ(steps.Done(), 1u) << "the configuration did not open";
        ASSERT_TRUE(saved) << dialogs.LastTip().toStdString();
    }
    // "系统配置" saved with the numbering choice, as the clerk clicks it.
    void SaveNumbering(const char* choice) {
        SaveConfiguration([choice](QDialog& dialog) {
            QRadioButton* chosen = nullptr;
            if (auto* group = dialog.findChild<QWidget*>(QStringLiteral("rbNewBillNumberAfterPost")))
                for (auto* radio : group->findChildren<QRadioButton*>())
                    if (radio->text() == QString::fromUtf8(choice)) chosen = radio;
            ASSERT_TRUE(chosen) << choice;
            chosen->click();
        });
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
    // "系统配置" saved with new price and money formats, typed as the clerk types them.
    void SaveFormats(const char* price, const char* money) {
        SaveConfiguration([price, money](QDialog& dialog) {
            auto* priceFormat = dialog.findChild<QLineEdit*>(QStringLiteral("edPriceFormat"));
            auto* moneyFormat = dialog.findChild<QLineEdit*>(QStringLiteral("edMoneyFormat"));
            ASSERT_TRUE(priceFormat && moneyFormat);
            priceFormat->setText(QString::fromLatin1(price));
            moneyFormat->setText(QString::fromLatin1(money));
        });
    }
    std::string Code(std::int64_t bill) { return One("SELECT COALESCE(CODE_, '') FROM BILL WHERE ID_ = " + std::to_string(bill)); }
};

TEST_F(BillNumbering, AnOpenSaleScreenFollowsTheNumberingTheConfigurationJustSaved) {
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

TEST_F(BillNumbering, AnOpenSaleScreenRoundsAndShowsInTheFormatsTheConfigurationJustSaved) {
    const auto goods = SaleGoods(2);
    ASSERT_EQ(goods.size(), 2u);
    ASSERT_TRUE(ActionController().ExecuteAction(QStringLiteral("销售出库单"))) << dialogs.LastTip().toStdString();
    auto* action = dynamic_cast<TkvBillAction*>(ActionController().OpenAction(QStringLiteral("销售出库单")));
    ASSERT_TRUE(action && action->BillForm());
    TfmBillWithGoodsActionForm& form = *action->BillForm();
    TkvBillActionHandler& engine = form.Engine();
    engine.NewBill();
    engine.SetHeader("PARTNER_ID", kCustomer);
    engine.SetHeader("DESTSTOREHOUSE_ID", kStore);
    // three at 1.234 each, in the demo's formats "0.00": the price is 1.23 and the amount 3.69
    const auto line = [&](int row, std::int64_t id) {
        engine.AddGoods({id});
        engine.SetLine(row, "QTY", billmath::Num(3.0));
        engine.SetLine(row, "PRICE", billmath::Num(1.234));
    };
    line(0, goods[0].Id);
    EXPECT_EQ(engine.Line(0, "TOTALMONEY").asString().substr(0, 4), "3.69");

    SaveFormats("0.000", "0.0");
    // the next line keeps the price to three places and its amount to one: 3 × 1.234 = 3.702 → 3.7
    line(1, goods[1].Id);
    EXPECT_EQ(std::stod(engine.Line(1, "PRICE").asString()), 1.234);
    EXPECT_EQ(std::stod(engine.Line(1, "TOTALMONEY").asString()), 3.7);
    // the lines and the sum show in the new money format: 3.69 as "3.7", the sum 7.39 as "7.4"
    const int money = form.Lines()->ColumnOf(QStringLiteral("TOTALMONEY"));
    ASSERT_GE(money, 0);
    EXPECT_EQ(form.Lines()->index(0, money).data().toString(), QStringLiteral("3.7"));
    EXPECT_TRUE(WaitFor([&] { return form.Footer()->text().contains(QStringLiteral("￥7.4")); }, 60000))
        << form.Footer()->text().toStdString();
    engine.SaveBill();
    EXPECT_EQ(One("SELECT CAST(TOTALMONEY AS NUMERIC(18,2)) FROM BILL WHERE ID_ = " + std::to_string(engine.BillId())), "7.39");
    EXPECT_EQ(One("SELECT CURVALUE FROM SYSCONFIG WHERE SHOPID = 2 AND NAME_ = 'MoneyFormat'"), "0.0");
}

} // namespace
