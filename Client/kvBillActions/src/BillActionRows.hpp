// The bill-entry module's registrations in their order, as data. A row goes live when its screen
// is built (a declaration of its bill type exists, or a screen factory for its caption); the others
// stay unregistered, so no menu shows a command that does nothing.
#pragma once

#include <cstdint>
#include <iterator>

namespace kv::billactions {

// A row's registration position is its place in the table: a new row goes at the end, or where the
// menu wants it.
struct TkvBillActionRow {
    // The rows fill these members by position. A new member in the middle would shift every row,
    // and two neighbouring strings swapped by mistake would still compile.
    const char* ActionClass;
    // DeclarationOf finds a row by this text, compared exactly, so each caption must be unique and
    // a changed one must be changed at its callers too.
    const char* Caption;
    // The types are not grouped in the table: 其他入库单 has type 4 but follows a run of finance rows.
    // Code that wants one type has to filter by it and cannot rely on a contiguous range.
    int ActionType;  // 2 purchase, 3 sale, 4 stock and production, 5 finance, 11 prices and promotions
    const char* FormClass;
    // The ids use nearly the whole signed range, so a narrower integer would cut them. The first
    // hex digit must stay at 7 or below, because a larger constant does not fit std::int64_t and
    // brace initialization rejects it.
    std::int64_t ActionId;
    // The spelling varies between rows, such as Purchase and COSTCHANGE, and DeclarationOf copies
    // it unchanged. Treat it as data and do not even out the case.
    const char* BillTypeCode;        // "" for screens that are not bills
    // Only 销售退货单 fills this, with Sale next to its own SaleReturn; the other rows leave it empty.
    const char* SecondBillTypeCode;  // the sale return's second code
    // A value of -1 does not mean that the screen is no bill: 会计凭证 has -1 and still has a bill
    // code. Test BillTypeCode for that. The payment and receipt rows, 付款单 and 收款单, are the ones
    // with 0.
    int BillFlag;                    // -1 not set
    // The value is set row by row and does not follow from the type: among the sale rows 销售出库单 has
    // true and 销售退货单 has false. DeclarationOf copies neither this member nor BillFlag, so code
    // that needs them must read the row itself.
    bool InheritedFirst;             // the base registration runs before the row's own
};

// Being inline, the table is one object shared by the files that include it, and its length
// follows from its rows, so adding one needs no count to be updated. The strings within a row need
// not agree in spelling: ShareFeeDeCrease belongs to the form class TfmShareFeeDecrease. Copy
// names exactly instead of deriving one from another.
inline constexpr TkvBillActionRow kBillActionRows[] = {
    {"TkvPurchaseAction", "采购入库单", 2, "TfmPurchase", 0x5A7D446001049F8C, "Purchase", "", 1, true},
    {"TkvPurchaseReturnAction", "采购退货单", 2, "TfmPurchaseReturn", 0x736CEDE801049F8C, "PurchaseReturn", "", 1, true},
    {"TkvSaleAction", "销售出库单", 3, "TfmSale", 0x14EFB33201049FD0, "Sale", "", 1, true},
    {"TkvSaleReturnAction", "销售退货单", 3, "TfmSaleReturn", 0x071DB69101049FD0, "SaleReturn", "Sale", 1, false},
    {"TkvCostChangeAction", "成本调整单", 4, "TfmCostChange", 0x66EBB82501049FD0, "COSTCHANGE", "", 1, false},
    {"TkvIniGoodsStockAction", "商品期初入库单", 4, "TfmIniGoodsStock", 0x24C461FE011F5488, "IniGoodsStock", "", 1, false},
    {"TkvLossAction", "报损单", 4, "TfmLoss", 0x7B5BB4B601049F8C, "Loss", "", 1, false},
    {"TkvMoveAction", "调拨单", 4, "TfmMove", 0x6249210301049FD0, "MOVEGOODS", "", 1, false},
    {"TkvOverflowAction", "报溢单", 4, "TfmOverflow", 0x703EEC7701049FD0, "OVERFLOW", "", 1, false},
    {"TkvSplitAction", "拆装单", 4, "TfmSplit", 0x770C50CE01049FD0, "SPLIT", "", 1, false},
    {"TkvSplitTemplateAction", "拆装模板", 4, "TfmSplitTemplate", 0x69C6B35C01135078, "", "", -1, false},
    {"TkvStockCheckAction", "盘点单", 4, "TfmStockCheck", 0x78301B9101049F8C, "StockCheck", "", 1, true},
    {"TkvStockWarnConfigAction", "商品库存上下限报警设置", 4, "TfmStockWarnConfig", 0x6BFFB944011F5488, "", "", -1, true},
    {"TkvAccountCredenceAction", "会计凭证", 5, "TfmAccountCredence", 0x24F93B5100FFC2E0, "AccountCredence", "", -1, false},
    {"TkvCommonFeeAction", "一般费用单", 5, "TfmCommonFee", 0x680B1C1B00FFC2E0, "CommonFee", "", -1, false},
    {"TkvDecreaseMoneyAction", "资金减少", 5, "TfmDecreaseMoney", 0x5183DB2F01064890, "DecreaseMoney", "", -1, false},
    {"TkvEquipmentBuyAction", "固定资产购买", 5, "TfmEquipmentBuy", 0x4DF6CF4200FFC2E0, "EquipmentBuy", "", -1, false},
    {"TkvEquipmentDepreciationAction", "固定资产折旧", 5, "TfmEquipmentDepreciation", 0x7FA17B6200FFC2E0, "EquipmentDepreciation", "", -1, false},
    {"TkvEquipmentSaleAction", "固定资产变卖", 5, "TfmEquipmentSale", 0x27F4D5B500FFC2E0, "EquipmentSale", "", -1, false},
    {"TkvIncreaseMoneyAction", "资金增加", 5, "TfmIncreaseMoney", 0x330D4F7F01064890, "IncreaseMoney", "", -1, false},
    {"TkvOtherIncomeAction", "其它收入单", 5, "TfmOtherIncome", 0x3F75464901064B2C, "OtherIncome", "", -1, false},
    {"TkvPayAction", "付款单", 5, "TfmPay", 0x4885BDAF010EC2E0, "Pay", "", 0, true},
    {"TkvPayDecreaseAction", "应付款减少", 5, "TfmPayDecrease", 0x2087BB4501064890, "PayDecrease", "", -1, false},
    {"TkvPayIncreaseAction", "应付款增加", 5, "TfmPayIncrease", 0x17A7E04701064890, "PayIncrease", "", -1, false},
    {"TkvReceiveAction", "收款单", 5, "TfmReceive", 0x4BE325D600FFC2EC, "Receive", "", 0, true},
    {"TkvRecieveDecreaseAction", "应收款减少", 5, "TfmRecieveDecrease", 0x0651C7B501064890, "RecieveDecrease", "", -1, false},
    {"TkvRecieveIncreaseAction", "应收款增加", 5, "TfmRecieveIncrease", 0x469E967701064890, "RecieveIncrease", "", -1, false},
    {"TkvShareFeeDeCreaseAction", "待摊费用摊销", 5, "TfmShareFeeDecrease", 0x2CED29E301064890, "ShareFeeDeCrease", "", -1, false},
    {"TkvShareFeeIncreaseAction", "待摊费用发生", 5, "TfmShareFeeIncrease", 0x6B8E407C01064890, "ShareFeeIncrease", "", -1, false},
    {"TkvShiftMoneyAction", "内部转款单", 5, "TfmShiftMoney", 0x4CB7062B00FFC2E0, "ShiftMoney", "", -1, false},
    {"TkvOtherInAction", "其他入库单", 4, "TfmOtherIn", 0x7BC8BBE201049FD0, "OtherIn", "", 1, false},
    {"TkvOtherOutAction", "其他出库单", 4, "TfmOtherOut", 0x5D4E2CB201049FD0, "OTHEROUT", "", 1, false},
    {"TkvMaterialRequestAction", "领料单", 4, "TfmMaterialRequest", 0x5D2F61BE01754DF8, "MATERIALREQUEST", "", 1, true},
    {"TkvEndProductInAction", "成品入库单", 4, "TfmEndProductIn", 0x66963D67017A4DF8, "ENDPRODUCTIN", "", 1, true},
    {"TkvMaterialReturnAction", "退料单", 4, "TfmMaterialReturn", 0x2D5A2C0F021E4DF8, "MATERIALRETURN", "", 1, true},
    {"TkvGoodsBatchAction", "批次调整单", 4, "TfmGoodsBatch", 0x69B8F4E601225078, "GOODSBATCHCHANGE", "", 1, true},
    {"TkvBorrowMoneyAction", "借款单", 5, "TfmBorrowMoney", 0x49388131017B4DF8, "BorrowMoney", "", -1, false},
    {"TkvSendInAction", "获赠单", 4, "TfmSendIn", 0x04214CF600F0A294, "SendIn", "", 1, false},
    {"TkvSendOutAction", "赠送单", 4, "TfmSendOut", 0x313B3FBF00F0A294, "SendOut", "", 1, false},
    {"TkvReturnMoneyAction", "还款单", 5, "TfmReturnMoney", 0x5DDF6EA8017B4DF8, "ReturnMoney", "", -1, false},
    {"TkvPurchaseOrderAction", "采购订单", 2, "TfmPurchaseOrder", 0x753ABE9301049F7C, "PurchaseOrder", "", 1, true},
    {"TkvSaleOrderAction", "销售订单", 3, "TfmSaleOrder", 0x63282BDC01049FD0, "SaleOrder", "", 1, false},
    {"TkvPurchasePriceAction", "采购报价单", 11, "TfmPurchasePrice", 0x3D9D181800C7974C, "PurchasePrice", "", 1, true},
    {"TkvSalePriceAction", "销售报价单", 11, "TfmSalePrice", 0x7E7257ED00C79B24, "SalePrice", "", 1, true},
    {"TkvPromotionAction", "促销设置", 11, "TfmPromotionList", 0x353F14E300F49378, "", "", -1, true},
    {"TkvPricePriorityAcion", "价格/折扣优先级设置", 11, "TfmPricePriority", 0x5EA80EA400C7974C, "", "", -1, false},
    {"TkvSaleAndReturnAction", "销售退换货单", 3, "TfmSaleAndReturn", 0x098285A900D3D028, "SaleAndReturn", "", 1, false},
};

} // namespace kv::billactions
