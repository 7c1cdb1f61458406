// The demo account set's clerks: each may open the reports of his own work and not those of
// another's, the promotion and the stock limits have clerks who keep them, and its sale return
// leaves what it owes the customer negative, as every return does.
#include "QueriesFixture.hpp"

#include "kv/client/MenuController.hpp"

namespace kvqueriestest {
namespace {

class DemoClerks : public QueriesClient {
protected:
    void SetUp() override { Start(false); }
};

TEST_F(DemoClerks, EachClerkMayOpenTheReportsOfHisOwnWork) {
    UseModule("kvBillActions");
    UseModule("kvRetail");
    const struct {
        std::int64_t user;
        std::vector<const char*> may, mayNot;
    } cases[] = {
        {10101,
         {"单位应收应付查询", "单据结算查询", "单据结算明细查询", "订单执行明细", "销售订单执行分析", "销售统计(按商品)", "销售统计(按职员)",
          "销售明细查询(按客户)", "销售退货统计(按客户)", "促销设置"},
         {"损益表", "采购统计(按商品)", "商品库存上下限报警设置"}},
        {10102, {"单位应收应付查询", "单据结算查询", "订单执行明细", "销售统计(按职员)"}, {"促销设置", "现金银行余额表"}},
        {10103, {"单位应收应付查询", "单据结算查询", "订单执行明细", "采购统计(按供应商)", "采购订单执行分析", "商品库存上下限报警设置"},
         {"销售统计(按商品)", "损益表"}},
        {10104, {"单位应收应付查询", "往来对账(按单据)", "单据结算明细查询", "回款明细查询(按职员)", "损益表", "现金银行余额表"},
         {"采购统计(按商品)", "促销设置"}},
        {10105, {"零售收银报表", "库存数量查询", "促销设置"}, {"损益表", "单位应收应付查询"}},
        {10106, {"库存数量查询", "调拨单统计", "商品库存上下限报警", "商品库存上下限报警设置"}, {"单位应收应付查询", "促销设置"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        LoginAs(c.user, {});
        for (const char* caption : c.may) EXPECT_TRUE(TkvMenuController::CanRun(QString::fromUtf8(caption))) << caption;
        for (const char* caption : c.mayNot) EXPECT_FALSE(TkvMenuController::CanRun(QString::fromUtf8(caption))) << caption;
    }
    // and a sales clerk's balances open and list his customers
    LoginAs(10101, {});
    auto* balances = Open(QStringLiteral("单位应收应付查询"));
    ASSERT_NE(balances, nullptr) << tips.join(' ').toStdString();
    ASSERT_TRUE(balances->RunQuery()) << tips.join(' ').toStdString();
    EXPECT_FALSE(balances->Rows().empty());
}

TEST_F(DemoClerks, TheSaleReturnLeavesWhatItOwesTheCustomerNegative) {
    EXPECT_EQ(Norm(One("SELECT LEFTMONEY FROM BILL WHERE CODE_ = 'XSTHD-20260108-0001'")), "-15.7500");
    EXPECT_EQ(One("SELECT COUNT(*) FROM BILL WHERE BILLTYPE_ID IN (107, 110) AND BILLSTATUS = 1 AND LEFTMONEY > 0"), "0");
}

} // namespace
} // namespace kvqueriestest
