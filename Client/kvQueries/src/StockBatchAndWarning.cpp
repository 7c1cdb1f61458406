// "库存批次查询" (a goods' stock per batch and storehouse), "商品库存上下限报警" (goods whose stock
// passes a storehouse's upper or lower limit) and "商品保质期到期查询" (the batches of a goods class
// past their shelf life), as declarations.
#include "QueryScreen.hpp"

namespace kv::queries {

void DeclareStockBatchAndWarning() {
    using F = TkvFooterKind;
    TkvQueryScreen batch{"库存批次查询", "TkvStockBatchReportAction", "TfmStockBatchReport", 8, 0x5735B2EA00E35078, "P_REPORT_STOCKBATCH"};
    batch.controls = {{"edStorehouse", "仓库", TkvControlKind::Storehouse},
                      {"edGoods", "商品", TkvControlKind::Goods},
                      {"cbxHideZeroQty", "隐藏零库存批次", TkvControlKind::Check, false}};
    // the zero-stock batches come along unless hidden
    batch.params = {{"AGoodsId", "edGoods"}, {"AStorehouseId", "edStorehouse"}, {"AZEROQTY", "!cbxHideZeroQty"}};
    batch.columns = {{"BATCHID", "批次", nullptr, F::None, nullptr, false},
                     {"STOREHOUSE", "仓库"},
                     {"INSTOCKDATE", "入库日期", nullptr, F::None, nullptr, true, 0, true},
                     {"UNIT", "单位"},
                     {"AREA", "产地"},
                     {"MADE_DATE", "生产日期", nullptr, F::None, nullptr, true, 0, true},
                     {"BATCH_CODE", "批号"},
                     {"GUARANTEEDAYS", "保质期(天)"},
                     {"OVERDATE", "到期日期", nullptr, F::None, nullptr, true, 0, true},
                     {"INIQTY", "初始数量", "StyleQty", F::Sum},
                     {"QTY", "库存数量", "StyleQty", F::Sum},
                     {"INIHELPQTY", "初始辅助数量", "StyleQty", F::None, nullptr, false},
                     {"HELPQTY", "辅助数量", "StyleQty", F::None, nullptr, false},
                     {"COSTPRICE", "成本价", "StyleCostPrice"},
                     {"INICOSTSUM", "初始成本金额", "StyleCostSum"},
                     {"COSTSUM", "成本金额", "StyleCostSum", F::Sum}};
    batch.drillIn = {"StorehouseId=edStorehouse", "GoodsId=edGoods"};
    // a batch's lines: a double-click opens the goods' in/out detail of that batch
    batch.drills = {{"actShowDetail", "出入库明细", "商品出入库明细表",
                     {"BatchId=@row:BATCHID", "goods_id=@row:GOODSID", "storehouse_id=@row:STOREHOUSE_ID"}, false}};
    batch.firstFocus = "edStorehouse";
    AddQueryScreen(std::move(batch));

    TkvQueryScreen warn{"商品库存上下限报警", "TkvStockWarnReportAction", "TfmStockWarnReport", 8, 0x19464E2D01054B2C, "P_REPORT_STOCKWARN"};
    warn.controls = {{"edStoreHouse", "仓库：", TkvControlKind::Storehouse}};
    // every storehouse when none is chosen
    warn.params = {{"ASTOREHOUSE_ID", "edStoreHouse??-1"}};
    warn.columns = {{"GOODSCODE", "商品编码"},
                    {"BARCODE", "商品条码"},
                    {"GOODSNAME", "商品名称", nullptr, F::Count, "总共 0 条记录"},
                    {"GOODSUNIT", "单位"},
                    {"SPECIAL", "规格"},
                    {"WARNQTY", "报警数量", "StyleQty"},
                    {"STOCKQTY", "库存数量", "StyleQty"},
                    {"WARNTYPENAME", "报警类型"}};
    warn.rowFilters = {{"显示上下限报警", ""}, {"只显示上限报警", "WarnType=0"}, {"只显示下限报警", "WarnType=1"}};
    warn.drillIn = {"edStoreHouse"};
    warn.firstFocus = "edStoreHouse";
    AddQueryScreen(std::move(warn));

    TkvQueryScreen over{"商品保质期到期查询", "TkvGoodsOverReportAction", "TfmGoodsOverDateReport", 8, 0x4FAD498500E35078,
                        "P_REPORT_GOODSDATEOVER"};
    over.treeKind = 1;
    over.controls = {{"edStoreHouseId", "仓库", TkvControlKind::Storehouse}};
    // the search by name, code and size does not narrow this report: its flag goes as 0 whatever the page
    over.params = {{"TREE_ID", "@tree"}, {"ASHOPID", "=2"}, {"ASTOREHOUSE_ID", "edStoreHouseId"}, {"ASearch", "=0"}};
    over.columns = {{"ISTYPE", "类别"},
                    {"OBJECTID", "商品", nullptr, F::None, nullptr, false},
                    {"OBJECTCODE", "编码"},
                    {"OBJECTNAME", "商品名称"},
                    {"BARCODE", "条形码"},
                    {"UNIT", "单位"},
                    {"SPECAIL", "规格"},
                    {"BATCHID", "批次", nullptr, F::None, nullptr, false},
                    {"BATCHCODE", "批号"},
                    {"MADEDATE", "生产日期", nullptr, F::None, nullptr, true, 0, true},
                    {"GUARANTEEDAYS", "保质期（天）"},
                    {"OVERDATE", "到期日期", nullptr, F::None, nullptr, true, 0, true}};
    over.firstFocus = "edStoreHouseId";
    AddQueryScreen(std::move(over));
}

} // namespace kv::queries
