#include "hckvQueriesController.hpp"

#include "AccountStatements.hpp"
#include "QueryScreen.hpp"
#include "fuQueryAction.hpp"

#include "kv/client/Framework.hpp"

#include <deque>

namespace kv::queries {

using namespace kv::client;

const TkvQueryActionRow kQueryActions[116] = {
    {"采购明细查询(按商品)", "TkvPurchaseGoodsDetailQueryAction", "TfmPurchaseDetailReport_Goods", 6, 0x4960D86701054B2C},
    {"采购明细查询(按供应商)", "TkvPurchasePartnerDetailQueryAction", "TfmPurchaseDetailReport_Partner", 6, 0x7C1D1B2D01054B2C},
    {"采购统计(按商品)", "TkvGoodsPurchaseReportAction", "TfmPurchaseReport_Goods", 6, 0x4CD25A3401254814},
    {"采购统计(按仓库)", "TkvStoreHousePurchaseReportAction", "TfmPurchaseReport_Storehouse", 6, 0x045F428F01064B2C},
    {"采购统计(按供应商)", "TkvVendorPurchaseReportAction", "TfmPurchaseReport_Vendor", 6, 0x2B07C27401254814},
    {"采购退货明细查询(按商品)", "TkvPurchaseReturnGoodsDetailQueryAction", "TfmPurchaseReturnDetailReport_Goods", 6, 0x4DD1C30701054B2C},
    {"采购退货明细查询(按供应商)", "TkvPurchaseReturnPartnerDetailQueryAction", "TfmPurchaseReturnDetailReport_Partner", 6, 0x141A486501054B2C},
    {"采购退货统计(按商品)", "TkvGoodsPurchaseReturnReportAction", "TfmPurchaseReturnReport_Goods", 6, 0x32472DDA01054B2C},
    {"采购退货统计(按供应商)", "TkvPartnerPurchaseReturnReportAction", "TfmPurchaseReturnReport_Partner", 6, 0x5CE7371F01054B2C},
    {"采购退货统计(按仓库)", "TkvStoreHousePurchaseReturnReportAction", "TfmPurchaseReturnReport_StoreHouse", 6, 0x5A42C45201054B2C},
    {"采购退货明细查询(按仓库)", "TkvPurchaseReturnStoreHouseDetailQueryAction", "TfmPurchaseReturnDetailReport_StoreHouse", 6, 0x6FE5175201054B2C},
    {"采购明细查询(按仓库)", "TkvPurchaseStoreHouseDetailQueryAction", "TfmPurchaseDetailReport_StoreHouse", 6, 0x56BD927901054B2C},
    {"销售统计(按仓库)", "TkvStoreHouseSaleReportAction", "TfmSaleReport_StoreHouse", 7, 0x71E52C4F011770D8},
    {"销售统计(按商品)", "TkvGoodsSaleReportAction", "TfmSaleReport_Goods", 7, 0x3964B31F011770D8},
    {"销售统计(按客户)", "TkvCustomerSaleReportAction", "TfmSaleReport_Customer", 7, 0x45E54A580119BD20},
    {"销售退货统计(按商品)", "TkvGoodsSaleReturnReportAction", "TfmSaleReturnReport_Goods", 7, 0x2EF6534301054B2C},
    {"销售退货统计(按客户)", "TkvPartnerSaleReturnReportAction", "TfmSaleReturnReport_Partner", 7, 0x47ADB81B01054B2C},
    {"销售退货统计(按仓库)", "TkvStoreHouseSaleReturnReportAction", "TfmSaleReturnReport_StoreHouse", 7, 0x23D7442201054B2C},
    {"销售明细查询(按商品)", "TkvSaleGoodsDetailQueryAction", "TfmSaleDetailReport_Goods", 7, 0x4D3A1A2101054B2C},
    {"销售明细查询(按客户)", "TkvSalePartnerDetailQueryAction", "TfmSaleDetailReport_Partner", 7, 0x2729066B01054B2C},
    {"销售明细查询(按仓库)", "TkvSaleStoreHouseDetailQueryAction", "TfmSaleDetailReport_StoreHouse", 7, 0x4F08DAF901054B2C},
    {"销售退货明细查询(按商品)", "TkvSaleReturnGoodsDetailQueryAction", "TfmSaleReturnDetailReport_Goods", 7, 0x35A6B79B01054B2C},
    {"销售退货明细查询(按客户)", "TkvSaleReturnPartnerDetailQueryAction", "TfmSaleReturnDetailReport_Partner", 7, 0x7634B11501054B2C},
    {"销售退货明细查询(按仓库)", "TkvSaleReturnStoreHouseDetailQueryAction", "TfmSaleReturnDetailReport_StoreHouse", 7, 0x28C34B1A01054B2C},
    {"畅销商品统计", "TkvBriskSaleReportAction", "TfmBriskSaleReport", 7, 0x19F3B50501244E48},
    {"滞销商品统计", "TkvUnmarketableGoodsReportAction", "TfmUnmarketableGoodsReport", 7, 0x6D1818A501244E48},
    {"库存批次查询", "TkvStockBatchReportAction", "TfmStockBatchReport", 8, 0x5735B2EA00E35078},
    {"报损单统计", "TkvLossReportAction", "TfmLossReport", 8, 0x4A00CED8010EC2E0},
    {"调拨单统计", "TkvMoveGoodsReportAction", "TfmMoveGoodsReport", 8, 0x1597332C010EC2E0},
    {"报溢单统计", "TkvOverflowReportAction", "TfmOverflowReport", 8, 0x79E7B1B4010EC2E0},
    {"库存数量查询", "TkvStockReportAction", "TfmStockReport", 8, 0x7BCE6FAC0119BD20},
    {"库存明细查询", "TkvStockQueryDetailAction", "TfmStockQueryDetail", 8, 0x765A43B900EEC0FC},
    {"成本调价统计", "TkvCostChangeReportAction", "TfmCostChangeReport", 8, 0x1536D37401054B2C},
    {"成本调价明细", "TkvCostChangeDetailQueryAction", "TfmCostChangeDetailQuery", 8, 0x77C69CE6010551B0},
    {"拆装统计", "TkvSplitReportAction", "TfmSplitReport", 8, 0x287204B201054B2C},
    {"拆装明细查询", "TkvSplitDetailReportAction", "TfmSplitDetailReport", 8, 0x2BA90BAB01054B2C},
    {"库存分布查询", "TkvStockDistributeReportReportAction", "TfmStockDistributeReport", 8, 0x0E0CB86800C7974C},
    {"报损明细查询", "TkvLossDetailReportAction", "TfmLossDetailReport", 8, 0x4C6B8A8900C7974C},
    {"报溢明细查询", "TkvOverFlowDetailReportAction", "TfmOverFlowDetailReport", 8, 0x6718167100C7974C},
    {"调拨明细查询", "TkvMoveGoodsDetailReportAction", "TfmMoveGoodsDetailReport", 8, 0x56768A0100C7974C},
    {"商品库存上下限报警", "TkvStockWarnReportAction", "TfmStockWarnReport", 8, 0x19464E2D01054B2C},
    {"商品保质期到期查询", "TkvGoodsOverReportAction", "TfmGoodsOverDateReport", 8, 0x4FAD498500E35078},
    {"其他入库单统计", "TkvOtherInReportAction", "TfmOtherInReport", 8, 0x123C722B01244E48},
    {"其他出库单统计", "TkvOtherOutReportAction", "TfmOtherOutReport", 8, 0x07DC2D6A01244E48},
    {"其他入库明细查询", "TkvOtherInDetailReportAction", "TfmOtherInDetailReport", 8, 0x0DECCC3501244E48},
    {"其他出库明细查询", "TkvOtherOutDetailReportAction", "TfmOtherOutDetailReport", 8, 0x6111AFFC01244E48},
    {"其他出库明细查询", "TkvOtherOutDetailReportAction", "TfmOtherOutDetailReport", 8, 0x6111AFFC01244E48},
    {"往来单位订货超期提醒", "TkvOrderOverDaysQueryAction", "TfmOrderOverDaysQuery", 10, 0x77B1D88B02114DF8},
    {"成品入库明细查询", "TkvReportEndProductInDTAction", "TfmReportEndProductInDT", 8, 0x6744DB2500E54E48},
    {"成品入库单统计", "TkvReportEndProductInAction", "TfmReportEndProductIn", 8, 0x551E59F200E54E48},
    {"领料单统计", "TkvReportMaterialRequestAction", "TfmReportMaterialRequest", 8, 0x7672057800E54E48},
    {"领料明细查询", "TkvReportMaterialRequestDtAction", "TfmReportMaterrialReQusetDT", 8, 0x40C80D0F00E54E48},
    {"退料单统计", "TkvMaterialReturnReportAction", "TfmMaterialReturnReport", 8, 0x7023464B021C4DF8},
    {"退料单明细查询", "TkvMaterialReturnDetailAction", "TfmMaterialReturnReportDetail", 8, 0x0C3343DE02234DF8},
    {"往来对账(按明细)", "TkvCheckPartnerAccountByDetailQueryAction", "TfmCheckPartnerAccountByDetailQuery", 9, 0x51F0D5BA01064B2C},
    {"单据查询", "TkvBillSearchQueryAction", "TfmBillSearch", 10, 0x0AFC504D01049F8C},
    {"客户创利统计", "TkvProfitPartnerAction", "TfmProfitPartner", 9, 0x63D94ADA00EEC280},
    {"职员创利统计", "TkvProfitEmployeeAction", "TfmProfitEmployee", 9, 0x341379C200EEC280},
    {"单位应收应付查询", "TkvPartnerAccountQueryAction", "TfmPartnerAccountQuery", 9, 0x1566BECF010649EC},
    {"往来对账(按单据)", "TkvCheckPartnerAccountByBillQueryAction", "TfmCheckPartnerAccountByBillQuery", 9, 0x095A426301064B2C},
    {"往来单位回款统计", "TkvBackMoneyByPartnerQueryAction", "TfmBackMoneyByPartnerQuery", 9, 0x4E168BBB010649E4},
    {"回款明细查询(按往来单位)", "TkvBackMoneyByPartnerDetailQueryAction", "TfmBackMoneyByPartnerDetailQuery", 9, 0x07A35B3E01064B2C},
    {"职员回款统计", "TkvBackMoneyByEmployeeQueryAction", "TfmBackMoneyByEmployeeQuery", 9, 0x7219FBBB010649E4},
    {"回款明细查询(按职员)", "TkvBackMoneyByEmployeeDetailQueryAction", "TfmBackMoneyByEmployeeDetailQuery", 9, 0x4A154F3901064B2C},
    {"费用统计表", "TkvFeeReportAction", "TfmFeeReport", 9, 0x33A8DFD500C7974C},
    {"费用明细查询", "TkvFeeDetailQueryAction", "TfmFeeDetailQuery", 9, 0x183412A600C7974C},
    {"现金银行余额表", "TkvCashBankReportAction", "TfmCashBankReport", 9, 0x7360C52400C7974C},
    {"现金银行明细查询", "TkvCashBankDetailQueryAction", "TfmCashBankDetailQuery", 9, 0x3276442100C7974C},
    {"资产负债表", "TkvAssetDebtAction", "TfmAssetDebt", 9, 0x75A5CFB800F5A06C},
    {"资产平衡表", "TkvAssetBalanceAction", "TfmAssetBalance", 9, 0x3C79C76E00F5A018},
    {"损益表", "TkvLostWinAction", "TfmLostWin", 9, 0x45A9D0AB00F5A06C},
    {"往来账超期报警", "TkvOverLimitDayWarnAction", "TfmOverLimitDayWarnReport", 9, 0x4E8A6888011F5488},
    {"往来单位信用额度报警", "TkvPartnerAccountWarnAction", "TfmPartnerAccountWarnReport", 9, 0x6CFFF3E9011F5488},
    {"销售统计(按单据)", "TkvSaleReport_BillAction", "TfmSaleReport_Bill", 7, 0x3DC5CCB301054B2C},
    {"销售成本明细", "TkvSaleCostReportAction", "TfmSaleCostReport", 7, 0x5E39E0FF01054B2C},
    {"职员应收应付查询", "TkvEmployeeAccountQueryAction", "TfmEmployeeAccountQuery", 9, 0x427489E601135078},
    {"单位费用统计", "TkvFeeByPartnerQueryAction", "TfmFeeByPartnerQuery", 9, 0x745BB39A01135078},
    {"费用明细查询(按往来单位)", "TkvFeeByPartnerDetailQueryAction", "TfmFeeByPartnerDetailQuery", 9, 0x017EB12301135078},
    {"职员费用统计", "TkvFeeByEmployeeQueryAction", "TfmFeeByEmployeeQuery", 9, 0x4E71C51401135078},
    {"费用明细查询(按职员)", "TkvFeeByEmployeeDetailQueryAction", "TfmFeeByEmployeeDetailQuery", 9, 0x3E7183FB01135078},
    {"单据结算查询", "TkvBillPaymentQueryAction", "TfmBillPaymentQuery", 9, 0x1B92D4CD01054B2C},
    {"单据结算明细查询", "TkvBillPaymentDetailQueryAction", "TfmBillPaymentDetailQuery", 9, 0x631FE47000C7974C},
    {"采购统计(按职员)", "TkvEmployeePurchaseReportAction", "TfmPurchaseReport_Employes", 6, 0x3B70BFFD01254814},
    {"采购退货统计(按职员)", "TkvEmployeePurchaseReturnReportAction", "TfmPurchaseReturnReport_Employee", 6, 0x7DDC9ECB01054B2C},
    {"销售统计(按职员)", "TkvEmployeeSaleReportAction", "TfmSaleReport_Employee", 7, 0x40D8E829011770D8},
    {"销售退货统计(按职员)", "TkvEmployeeSaleReturnReportAction", "TfmSaleReturnReport_Employee", 7, 0x53CEBF0201054B2C},
    {"采购明细查询(按职员)", "TkvPurchaseEmployeeDetailQueryAction", "TfmPurchaseDetailReport_Employee", 6, 0x0041CA3201054B2C},
    {"采购退货明细查询(按职员)", "TkvPurchaseReturnEmployeeDetailQueryAction", "TfmPurchaseReturnDetailReport_Employee", 6, 0x459B4B7401054B2C},
    {"销售明细查询(按职员)", "TkvSaleEmployeeDetailQueryAction", "TfmSaleDetailReport_Employee", 7, 0x46E326CB01054B2C},
    {"销售退货明细查询(按职员)", "TkvSaleReturnEmployeeDetailQueryAction", "TfmSaleReturnDetailReport_Employee", 7, 0x6BCAA0AD01054B2C},
    {"销售历史价格查询", "TkvSalePriceHistoryReportAction", "TfmSalePriceHistoryReport", 11, 0x44517A1600C7974C},
    {"采购历史价格查询", "TkvPurchasePriceHistoryReportAction", "TfmPurchasePriceHistoryReport", 11, 0x77D5045401135078},
    {"采购订单统计", "TkvPurchaseOrderQueryAction", "TfmPurchaseOrderQuery", 6, 0x12443A0E01054B2C},
    {"采购订单执行分析", "TkvPurchaseOrderBillQueryAction", "TfmPurchaseOrderBillQuery", 6, 0x594B798201054B2C},
    {"销售订单统计", "TkvSaleOrderQueryAction", "TfmSaleOrderQuery", 7, 0x4C3D6F3101054B2C},
    {"销售订单执行分析", "TkvSaleOrderBillQueryAction", "TfmSaleOrderBillQuery", 7, 0x6A0A24DE01054B2C},
    {"订单执行明细", "TkvOrderBillRefDetailQueryAction", "TfmOrderBillRefDetailQuery", 6, 0x1DEF1DC101054B2C},
    {"获赠单统计", "TkvSendInReportAction", "TfmSendInReport", 8, 0x764F5975010EC2E0},
    {"赠送单统计", "TkvSendOutReportAction", "TfmSendOutReport", 8, 0x05CC4FA2010EC2E0},
    {"获赠明细查询", "TkvSendInDetailReportAction", "TfmSendInDetailReport", 8, 0x677FBE6900C7974C},
    {"赠送明细查询", "TkvSendOutDetailReportAction", "TfmSendOutDetailReport", 8, 0x4E81693F00C7974C},
    {"报价单查询", "TkvBillPriceQueryAction", "TfmBillPriceQuery", 10, 0x57A2043F02114E48},
    {"销售优惠统计(按职员)", "TkvSaleGiveUpByEmployeeQueryAction", "TfmSaleGiveUpByEmployeeQuery", 7, 0x558ECC2F01054B2C},
    {"销售优惠统计(按客户)", "TkvSaleGiveUpByPartnerQueryAction", "TfmSaleGiveUpByPartnerQuery", 7, 0x6A6096FC01054B2C},
    {"销售优惠明细(按职员)", "TkvSaleGiveUpByEmployeeDetailQueryAction", "TfmSaleGiveUpByEmployeeDetailQuery", 7, 0x43B8BFE601054B2C},
    {"销售优惠明细(按客户)", "TkvSaleGiveUpByPartnerDetailQueryAction", "TfmSaleGiveUpByPartnerDetailQuery", 7, 0x6C70B67301054B2C},
    {"每日经营状况表", "TkvBusinessPerDayQueryAction", "TfmBusinessPerDayQuery", 9, 0x6E0EE4EC01064B2C},
    {"每月经营状况表", "TkvBusinessPerMonthQueryAction", "TfmBusinessPerMonthQuery", 9, 0x314E075201064B2C},
    {"商品进销分析", "TkvGoodsIoAnalyzeReportAction", "TfmGoodsIoAnalyzeReport", 8, 0x6FE74CB500D3D028},
    {"销售明细列表", "TkvSaleBillDetailQueryAction", "TfmSaleBillDetailQuery", 7, 0x392F6C3200D3D028},
    {"采购明细列表", "TkvPurchaseBillDetailQueryAction", "TfmPurchaseBillDetailQuery", 6, 0x122113CF00D3D028},
    {"商品出入库明细表", "TkvGoodsInOutDetailAction", "TfmGoodsInOutDetail", 10, 0x4EAA503200E54E48},
    {"销售统计(按商品)(草稿)", "TkvGoodsSaleReportAction_Draft", "TfmSaleReport_Goods_Draft", 7, 0x7D69C40F01135078},
    {"销售退货统计(按商品)(草稿)", "TkvGoodsSaleReturnReportAction_Draft", "TfmSaleReturnReport_Goods_Draft", 7, 0x4D0212E801135078},
    {"销售明细查询(按商品)(草稿)", "TkvSaleGoodsDetailQueryAction_Draft", "TfmSaleDetailReport_Goods_Draft", 7, 0x4C648E9901135078},
    {"销售退货明细查询(按商品)(草稿)", "TkvSaleReturnGoodsDetailQueryAction_Draft", "TfmSaleReturnDetailReport_Goods_Draft", 7, 0x1B3E886801135078},
};

namespace {

TkvQueriesController* g_controller = nullptr;

std::deque<TkvQueryScreen>& Screens() {
    static std::deque<TkvQueryScreen> screens;
    return screens;
}

} // namespace

void AddQueryScreen(TkvQueryScreen screen) { Screens().push_back(std::move(screen)); }
const std::deque<TkvQueryScreen>& QueryScreens() { return Screens(); }
void ClearQueryScreens() { Screens().clear(); }

const TkvQueryScreen* FindQueryScreen(const QString& caption) {
    for (const auto& s : Screens())
        if (caption == QString::fromUtf8(s.caption)) return &s;
    return nullptr;
}

void TkvQueriesController::RegisterModuleActions() {
    for (const auto& row : kQueryActions) {
        const QString caption = QString::fromUtf8(row.caption);
        const TkvQueryScreen* screen = FindQueryScreen(caption);
        if (!screen) {
            // the account statements have a form of their own
            if (const TkvStatementDecl* statement = FindStatement(caption)) {
                if (const auto* known = ActionRepository().FindAction(caption); known && known->Id == row.id) continue;
                ActionRepository().RegisterAction(row.id, caption, QString::fromLatin1(row.actionClass), QString::fromLatin1(row.formClass),
                                                  row.actionType, [statement] { return std::make_unique<TkvAccountDetailAction>(*statement); });
            }
            continue;  // its screen is not declared yet
        }
        // a class registering itself a second time with the same caption and id changes nothing
        if (const auto* known = ActionRepository().FindAction(caption); known && known->Id == row.id) continue;
        auto& info = ActionRepository().RegisterAction(row.id, caption, QString::fromLatin1(row.actionClass),
                                                       QString::fromLatin1(row.formClass), row.actionType,
                                                       [screen] { return std::make_unique<TkvQueryAction>(*screen); });
        info.Standalone = screen->standalone;
    }
}

TkvQueriesController* StartQueriesModule() {
    if (g_controller) return g_controller;
    // declared once per process: the actions registered before keep pointing at them
    if (Screens().empty()) {
        DeclareTradeStatistics();
        DeclareTradeDetails();
        DeclareStockReport();
        DeclareStockDistribute();
        DeclareSaleByBill();
        DeclareStockBatchAndWarning();
        DeclareReceivables();
        DeclarePriceHistoryAndSaleRanks();
        DeclareBillDetailLists();
        DeclareStockBillReports();
        DeclareStockAnalysis();
        DeclareCashAndFees();
        DeclareBusinessAndProfit();
        DeclareBillSettlement();
        DeclareSaleGiveUp();
        DeclareBillSearch();
        // copies of the trade screens by goods, declared above
        DeclareDraftSaleReports();
        DeclareOrderReports();
        DeclareReconciliation();
    }
    g_controller = new TkvQueriesController;
    return g_controller;
}

void StopQueriesModule() {
    delete g_controller;
    g_controller = nullptr;
}

} // namespace kv::queries
