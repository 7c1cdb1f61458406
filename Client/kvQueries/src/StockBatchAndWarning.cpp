// "库存批次查询" (a goods' stock per batch and storehouse), "商品库存上下限报警" (goods whose stock
// passes a storehouse's upper or lower limit) and "商品保质期到期查询" (the batches of a goods class
// past their shelf life), as declarations.
#include "QueryScreen.hpp"

namespace kv::queries {

void DeclareStockBatchAndWarning() {
    using F = TkvFooterKind;
    TkvQueryScreen batch{.caption = "库存批次查询", .actionClass = "TkvStockBatchReportAction", .formClass = "TfmStockBatchReport", .actionType = 8, .id = 0x5735B2EA00E35078, .logicalName = "P_REPORT_STOCKBATCH"};
    batch.controls = {{.name = "edStorehouse", .caption = "仓库", .kind = TkvControlKind::Storehouse},
                      {.name = "edGoods", .caption = "商品", .kind = TkvControlKind::Goods},
                      {.name = "cbxHideZeroQty", .caption = "隐藏零库存批次", .kind = TkvControlKind::Check, .checked = false}};
    // the zero-stock batches come along unless hidden
    batch.params = {{.name = "AGoodsId", .source = "edGoods"}, {.name = "AStorehouseId", .source = "edStorehouse"}, {.name = "AZEROQTY", .source = "!cbxHideZeroQty"}};
    batch.columns = {{.field = "BATCHID", .caption = "批次", .visible = false},
                     {.field = "STOREHOUSE", .caption = "仓库"},
                     {.field = "INSTOCKDATE", .caption = "入库日期", .dateOnly = true},
                     {.field = "UNIT"},
                     {.field = "AREA"},
                     {.field = "MADE_DATE", .caption = "生产日期", .dateOnly = true},
                     {.field = "BATCH_CODE", .caption = "批号"},
                     {.field = "GUARANTEEDAYS", .caption = "保质期(天)"},
                     {.field = "OVERDATE", .caption = "到期日期", .dateOnly = true},
                     {.field = "INIQTY", .caption = "初始数量", .style = "StyleQty", .footer = F::Sum},
                     {.field = "QTY", .caption = "库存数量", .style = "StyleQty", .footer = F::Sum},
                     {.field = "INIHELPQTY", .caption = "初始辅助数量", .style = "StyleQty", .visible = false},
                     {.field = "HELPQTY", .caption = "辅助数量", .style = "StyleQty", .visible = false},
                     {.field = "COSTPRICE", .caption = "成本价", .style = "StyleCostPrice"},
                     {.field = "INICOSTSUM", .caption = "初始成本金额", .style = "StyleCostSum"},
                     {.field = "COSTSUM", .caption = "成本金额", .style = "StyleCostSum", .footer = F::Sum}};
    batch.drillIn = {"StorehouseId=edStorehouse", "GoodsId=edGoods"};
    // a batch's lines: a double-click opens the goods' in/out detail of that batch
    batch.drills = {{.action = "actShowDetail", .caption = "出入库明细", .target = "商品出入库明细表",
                     .params = {"BatchId=@row:BATCHID", "goods_id=@row:GOODSID", "storehouse_id=@row:STOREHOUSE_ID"}, .objectRowsOnly = false}};
    batch.firstFocus = "edStorehouse";
    AddQueryScreen(std::move(batch));

    TkvQueryScreen warn{.caption = "商品库存上下限报警", .actionClass = "TkvStockWarnReportAction", .formClass = "TfmStockWarnReport", .actionType = 8, .id = 0x19464E2D01054B2C, .logicalName = "P_REPORT_STOCKWARN"};
    warn.controls = {{.name = "edStoreHouse", .caption = "仓库：", .kind = TkvControlKind::Storehouse}};
    // every storehouse when none is chosen
    warn.params = {{.name = "ASTOREHOUSE_ID", .source = "edStoreHouse??-1"}};
    warn.columns = {{.field = "GOODSCODE"},
                    {.field = "BARCODE"},
                    {.field = "GOODSNAME", .footer = F::Count, .footerText = "总共 0 条记录"},
                    {.field = "GOODSUNIT"},
                    {.field = "SPECIAL"},
                    {.field = "WARNQTY", .caption = "报警数量", .style = "StyleQty"},
                    {.field = "STOCKQTY", .caption = "库存数量", .style = "StyleQty"},
                    {.field = "WARNTYPENAME", .caption = "报警类型"},
                    {.field = "STOREHOUSENAME", .caption = "仓库"}};
    warn.rowFilters = {{"显示上下限报警", ""}, {"只显示上限报警", "WarnType=0"}, {"只显示下限报警", "WarnType=1"}};
    warn.drillIn = {"edStoreHouse"};
    warn.firstFocus = "edStoreHouse";
    AddQueryScreen(std::move(warn));

    TkvQueryScreen over{.caption = "商品保质期到期查询", .actionClass = "TkvGoodsOverReportAction", .formClass = "TfmGoodsOverDateReport", .actionType = 8, .id = 0x4FAD498500E35078,
                        .logicalName = "P_REPORT_GOODSDATEOVER"};
    over.treeKind = 1;
    over.controls = {{.name = "edStoreHouseId", .caption = "仓库", .kind = TkvControlKind::Storehouse}};
    // the search by name, code and size does not narrow this report: its flag goes as 0 whatever the page
    // the batches whose shelf life runs out within the period, each in its storehouse
    over.params = {{.name = "TREE_ID", .source = "@tree"}, {.name = "ASHOPID", .source = "@shop"}, {.name = "ASTOREHOUSE_ID", .source = "edStoreHouseId"}, {.name = "ASearch", .source = "=0"},
                   {.name = "STARTDATE", .source = "@begin"}, {.name = "ENDDATE", .source = "@end"}};
    over.columns = {{.field = "ISTYPE", .caption = "类别"},
                    {.field = "OBJECTID", .caption = "商品", .visible = false},
                    {.field = "OBJECTCODE", .caption = "编码"},
                    {.field = "OBJECTNAME", .caption = "商品名称"},
                    {.field = "BARCODE", .caption = "条形码"},
                    {.field = "UNIT"},
                    {.field = "SPECAIL"},
                    {.field = "BATCHID", .caption = "批次", .visible = false},
                    {.field = "BATCHCODE", .caption = "批号"},
                    {.field = "MADEDATE", .caption = "生产日期", .dateOnly = true},
                    {.field = "GUARANTEEDAYS", .caption = "保质期（天）"},
                    {.field = "OVERDATE", .caption = "到期日期", .dateOnly = true},
                    {.field = "STOREHOUSENAME", .caption = "仓库"},
                    {.field = "QTY", .caption = "库存数量", .style = "StyleQty"}};
    over.firstFocus = "edStoreHouseId";
    AddQueryScreen(std::move(over));
}

} // namespace kv::queries
