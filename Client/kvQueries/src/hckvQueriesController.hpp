// kvQueries' module controller: the captions of the module's report screens in their order of
// registration. Who each screen is, its declaration says (QueryScreen.hpp, or the account statements'
// TkvStatementDecl); a row goes live when its screen is declared.
#pragma once

#include "kv/client/ActionDecl.hpp"
#include "kv/client/ModuleManager.hpp"


namespace kv::queries {

// In registration order, group by group. A new report's caption goes where the menu wants it; the
// table is as long as its rows.
inline constexpr kv::client::TkvActionRow kQueryActions[] = {
    {"采购明细查询(按商品)"}, {"采购明细查询(按供应商)"}, {"采购统计(按商品)"}, {"采购统计(按仓库)"}, {"采购统计(按供应商)"}, {"采购退货明细查询(按商品)"}, {"采购退货明细查询(按供应商)"},
    {"采购退货统计(按商品)"}, {"采购退货统计(按供应商)"}, {"采购退货统计(按仓库)"}, {"采购退货明细查询(按仓库)"}, {"采购明细查询(按仓库)"}, {"销售统计(按仓库)"}, {"销售统计(按商品)"},
    {"销售统计(按客户)"}, {"销售退货统计(按商品)"}, {"销售退货统计(按客户)"}, {"销售退货统计(按仓库)"}, {"销售明细查询(按商品)"}, {"销售明细查询(按客户)"}, {"销售明细查询(按仓库)"},
    {"销售退货明细查询(按商品)"}, {"销售退货明细查询(按客户)"}, {"销售退货明细查询(按仓库)"}, {"畅销商品统计"}, {"滞销商品统计"}, {"库存批次查询"}, {"报损单统计"}, {"调拨单统计"},
    {"报溢单统计"}, {"库存数量查询"}, {"库存明细查询"}, {"成本调价统计"}, {"成本调价明细"}, {"拆装统计"}, {"拆装明细查询"}, {"库存分布查询"}, {"报损明细查询"}, {"报溢明细查询"},
    {"调拨明细查询"}, {"商品库存上下限报警"}, {"商品保质期到期查询"}, {"其他入库单统计"}, {"其他出库单统计"}, {"其他入库明细查询"}, {"其他出库明细查询"}, {"往来单位订货超期提醒"},
    {"成品入库明细查询"}, {"成品入库单统计"}, {"领料单统计"}, {"领料明细查询"}, {"退料单统计"}, {"退料单明细查询"}, {"往来对账(按明细)"}, {"单据查询"}, {"客户创利统计"}, {"职员创利统计"},
    {"单位应收应付查询"}, {"往来对账(按单据)"}, {"往来单位回款统计"}, {"回款明细查询(按往来单位)"}, {"职员回款统计"}, {"回款明细查询(按职员)"}, {"费用统计表"}, {"费用明细查询"},
    {"现金银行余额表"}, {"现金银行明细查询"}, {"资产负债表"}, {"资产平衡表"}, {"损益表"}, {"往来账超期报警"}, {"往来单位信用额度报警"}, {"销售统计(按单据)"}, {"销售成本明细"},
    {"职员应收应付查询"}, {"单位费用统计"}, {"费用明细查询(按往来单位)"}, {"职员费用统计"}, {"费用明细查询(按职员)"}, {"单据结算查询"}, {"单据结算明细查询"}, {"采购统计(按职员)"},
    {"采购退货统计(按职员)"}, {"销售统计(按职员)"}, {"销售退货统计(按职员)"}, {"采购明细查询(按职员)"}, {"采购退货明细查询(按职员)"}, {"销售明细查询(按职员)"}, {"销售退货明细查询(按职员)"},
    {"销售历史价格查询"}, {"采购历史价格查询"}, {"采购订单统计"}, {"采购订单执行分析"}, {"销售订单统计"}, {"销售订单执行分析"}, {"订单执行明细"}, {"获赠单统计"}, {"赠送单统计"},
    {"获赠明细查询"}, {"赠送明细查询"}, {"报价单查询"}, {"销售优惠统计(按职员)"}, {"销售优惠统计(按客户)"}, {"销售优惠明细(按职员)"}, {"销售优惠明细(按客户)"}, {"每日经营状况表"},
    {"每月经营状况表"}, {"商品进销分析"}, {"销售明细列表"}, {"采购明细列表"}, {"商品出入库明细表"}, {"销售统计(按商品)(草稿)"}, {"销售退货统计(按商品)(草稿)"}, {"销售明细查询(按商品)(草稿)"},
    {"销售退货明细查询(按商品)(草稿)"},
};

class TkvQueriesController : public kv::client::TkvClientModuleController {
public:
    QString ModuleName() const override { return QStringLiteral("kvQueries"); }
    int GetModuleIndex() const override { return 3; }
    void RegisterModuleActions() override;
    std::vector<kv::client::TkvScreenListing> ListScreens() const override;
};

// The module's start-up: the screens declared, the controller made.
TkvQueriesController* StartQueriesModule();
void StopQueriesModule();

} // namespace kv::queries
