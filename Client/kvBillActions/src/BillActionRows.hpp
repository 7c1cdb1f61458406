// The bill-entry module's registrations in their order, as data. A row goes live when its screen
// is built (a declaration of its bill type exists, or a screen factory for its caption); the others
// stay unregistered, so no menu shows a command that does nothing.
#pragma once

#include <cstdint>
#include <iterator>

namespace kv::billactions {

struct TkvBillActionRow {
    int Position;
    const char* ActionClass;
    const char* Caption;
    int ActionType;  // 2 purchase, 3 sale, 4 stock and production, 5 finance, 11 prices and promotions
    const char* FormClass;
    std::int64_t ActionId;
    const char* BillTypeCode;        // "" for screens that are not bills
    const char* SecondBillTypeCode;  // the sale return's second code
    int BillFlag;                    // -1 not set
    bool InheritedFirst;             // the base registration runs before the row's own
};

inline constexpr TkvBillActionRow kBillActionRows[] = {
    {1, "TkvPurchaseAction", "采购入库单", 2, "TfmPurchase", 0x5A7D446001049F8C, "Purchase", "", 1, true},
    {2, "TkvPurchaseReturnAction", "采购退货单", 2, "TfmPurchaseReturn", 0x736CEDE801049F8C, "PurchaseReturn", "", 1, true},
    {3, "TkvSaleAction", "销售出库单", 3, "TfmSale", 0x14EFB33201049FD0, "Sale", "", 1, true},
    {4, "TkvSaleReturnAction", "销售退货单", 3, "TfmSaleReturn", 0x071DB69101049FD0, "SaleReturn", "Sale", 1, false},
    {5, "TkvCostChangeAction", "成本调整单", 4, "TfmCostChange", 0x66EBB82501049FD0, "COSTCHANGE", "", 1, false},
    {6, "TkvIniGoodsStockAction", "商品期初入库单", 4, "TfmIniGoodsStock", 0x24C461FE011F5488, "IniGoodsStock", "", 1, false},
    {7, "TkvLossAction", "报损单", 4, "TfmLoss", 0x7B5BB4B601049F8C, "Loss", "", 1, false},
    {8, "TkvMoveAction", "调拨单", 4, "TfmMove", 0x6249210301049FD0, "MOVEGOODS", "", 1, false},
    {9, "TkvOverflowAction", "报溢单", 4, "TfmOverflow", 0x703EEC7701049FD0, "OVERFLOW", "", 1, false},
    {10, "TkvSplitAction", "拆装单", 4, "TfmSplit", 0x770C50CE01049FD0, "SPLIT", "", 1, false},
    {11, "TkvSplitTemplateAction", "拆装模板", 4, "TfmSplitTemplate", 0x69C6B35C01135078, "", "", -1, false},
    {12, "TkvStockCheckAction", "盘点单", 4, "TfmStockCheck", 0x78301B9101049F8C, "StockCheck", "", 1, true},
    {13, "TkvStockWarnConfigAction", "商品库存上下限报警设置", 4, "TfmStockWarnConfig", 0x6BFFB944011F5488, "", "", -1, true},
    {14, "TkvAccountCredenceAction", "会计凭证", 5, "TfmAccountCredence", 0x24F93B5100FFC2E0, "AccountCredence", "", -1, false},
    {15, "TkvCommonFeeAction", "一般费用单", 5, "TfmCommonFee", 0x680B1C1B00FFC2E0, "CommonFee", "", -1, false},
    {16, "TkvDecreaseMoneyAction", "资金减少", 5, "TfmDecreaseMoney", 0x5183DB2F01064890, "DecreaseMoney", "", -1, false},
    {17, "TkvEquipmentBuyAction", "固定资产购买", 5, "TfmEquipmentBuy", 0x4DF6CF4200FFC2E0, "EquipmentBuy", "", -1, false},
    {18, "TkvEquipmentDepreciationAction", "固定资产折旧", 5, "TfmEquipmentDepreciation", 0x7FA17B6200FFC2E0, "EquipmentDepreciation", "", -1, false},
    {19, "TkvEquipmentSaleAction", "固定资产变卖", 5, "TfmEquipmentSale", 0x27F4D5B500FFC2E0, "EquipmentSale", "", -1, false},
    {20, "TkvIncreaseMoneyAction", "资金增加", 5, "TfmIncreaseMoney", 0x330D4F7F01064890, "IncreaseMoney", "", -1, false},
    {21, "TkvOtherIncomeAction", "其它收入单", 5, "TfmOtherIncome", 0x3F75464901064B2C, "OtherIncome", "", -1, false},
    {22, "TkvPayAction", "付款单", 5, "TfmPay", 0x4885BDAF010EC2E0, "Pay", "", 0, true},
    {23, "TkvPayDecreaseAction", "应付款减少", 5, "TfmPayDecrease", 0x2087BB4501064890, "PayDecrease", "", -1, false},
    {24, "TkvPayIncreaseAction", "应付款增加", 5, "TfmPayIncrease", 0x17A7E04701064890, "PayIncrease", "", -1, false},
    {25, "TkvReceiveAction", "收款单", 5, "TfmReceive", 0x4BE325D600FFC2EC, "Receive", "", 0, true},
    {26, "TkvRecieveDecreaseAction", "应收款减少", 5, "TfmRecieveDecrease", 0x0651C7B501064890, "RecieveDecrease", "", -1, false},
    {27, "TkvRecieveIncreaseAction", "应收款增加", 5, "TfmRecieveIncrease", 0x469E967701064890, "RecieveIncrease", "", -1, false},
    {28, "TkvShareFeeDeCreaseAction", "待摊费用摊销", 5, "TfmShareFeeDecrease", 0x2CED29E301064890, "ShareFeeDeCrease", "", -1, false},
    {29, "TkvShareFeeIncreaseAction", "待摊费用发生", 5, "TfmShareFeeIncrease", 0x6B8E407C01064890, "ShareFeeIncrease", "", -1, false},
    {30, "TkvShiftMoneyAction", "内部转款单", 5, "TfmShiftMoney", 0x4CB7062B00FFC2E0, "ShiftMoney", "", -1, false},
    {31, "TkvOtherInAction", "其他入库单", 4, "TfmOtherIn", 0x7BC8BBE201049FD0, "OtherIn", "", 1, false},
    {32, "TkvOtherOutAction", "其他出库单", 4, "TfmOtherOut", 0x5D4E2CB201049FD0, "OTHEROUT", "", 1, false},
    {33, "TkvMaterialRequestAction", "领料单", 4, "TfmMaterialRequest", 0x5D2F61BE01754DF8, "MATERIALREQUEST", "", 1, true},
    {34, "TkvEndProductInAction", "成品入库单", 4, "TfmEndProductIn", 0x66963D67017A4DF8, "ENDPRODUCTIN", "", 1, true},
    {35, "TkvMaterialReturnAction", "退料单", 4, "TfmMaterialReturn", 0x2D5A2C0F021E4DF8, "MATERIALRETURN", "", 1, true},
    {36, "TkvGoodsBatchAction", "批次调整单", 4, "TfmGoodsBatch", 0x69B8F4E601225078, "GOODSBATCHCHANGE", "", 1, true},
    {37, "TkvBorrowMoneyAction", "借款单", 5, "TfmBorrowMoney", 0x49388131017B4DF8, "BorrowMoney", "", -1, false},
    {38, "TkvSendInAction", "获赠单", 4, "TfmSendIn", 0x04214CF600F0A294, "SendIn", "", 1, false},
    {39, "TkvSendOutAction", "赠送单", 4, "TfmSendOut", 0x313B3FBF00F0A294, "SendOut", "", 1, false},
    {40, "TkvReturnMoneyAction", "还款单", 5, "TfmReturnMoney", 0x5DDF6EA8017B4DF8, "ReturnMoney", "", -1, false},
    {41, "TkvPurchaseOrderAction", "采购订单", 2, "TfmPurchaseOrder", 0x753ABE9301049F7C, "PurchaseOrder", "", 1, true},
    {42, "TkvSaleOrderAction", "销售订单", 3, "TfmSaleOrder", 0x63282BDC01049FD0, "SaleOrder", "", 1, false},
    {43, "TkvPurchasePriceAction", "采购报价单", 11, "TfmPurchasePrice", 0x3D9D181800C7974C, "PurchasePrice", "", 1, true},
    {44, "TkvSalePriceAction", "销售报价单", 11, "TfmSalePrice", 0x7E7257ED00C79B24, "SalePrice", "", 1, true},
    {45, "TkvPromotionAction", "促销设置", 11, "TfmPromotionList", 0x353F14E300F49378, "", "", -1, true},
    {46, "TkvPricePriorityAcion", "价格/折扣优先级设置", 11, "TfmPricePriority", 0x5EA80EA400C7974C, "", "", -1, false},
    {47, "TkvSaleAndReturnAction", "销售退换货单", 3, "TfmSaleAndReturn", 0x098285A900D3D028, "SaleAndReturn", "", 1, false},
};

// A row's position is its place in the table, counted from 1: a new row goes at the end (or where
// the menu wants it, the positions after it renumbered), and the build refuses a table out of step.
constexpr bool PositionsFollowTheRows() {
    for (std::size_t i = 0; i < std::size(kBillActionRows); ++i)
        if (kBillActionRows[i].Position != static_cast<int>(i) + 1) return false;
    return true;
}
static_assert(PositionsFollowTheRows(), "kBillActionRows: each row's Position must be its place in the table");

} // namespace kv::billactions
