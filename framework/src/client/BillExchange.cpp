// A sale with return and exchange on the bill engine (option ExchangeLines): one bill of the goods a
// customer brings back (INOUT 1, "退货明细", into the header's SRCSTOREHOUSE_ID, "退回仓库") and the
// goods handed out in their place (INOUT −1, "换货明细", out of DESTSTOREHOUSE_ID, "换出仓库"); each
// line keeps its storehouse in its own DESTSTOREHOUSE_ID. The bill's amount is what went out less
// what came back, so it is negative when money goes back to the customer.
#include "kv/client/BillHandler.hpp"

#include "kv/client/ClientMessages.hpp"

namespace kv::client {

namespace data = zembra::data;
using namespace billmath;

namespace {
QString Money(const Numeric& n) { return QString::number(n.toDouble(), 'f', 2); }
} // namespace

void TkvBillActionHandler::ExchangeTotals() {
    auto& b = data_.Bill;
    const auto& l = data_.Detail;
    Numeric total(0, kScale), tax(0, kScale);
    for (std::size_t p = 0; p < l.recordCount(); ++p) {
        const auto& row = l.visibleRow(p).values;
        const auto& io = row.at(l.requireField("INOUT"));
        const bool back = !io.isNull() && io.asInt64() == 1;
        const Numeric money = Num(row.at(l.requireField("TOTALMONEY"))), lineTax = Num(row.at(l.requireField("TAX")));
        total += back ? -money : money;
        tax += back ? -lineTax : lineTax;
    }
    total -= Num(b.value("GIVEUPMONEY"));
    const Numeric flow = Num(b.value("MATERIALFLOWMONEY"));
    b.setValue("TOTALMONEY", total);  // the header is in edit
    b.setValue("TAXMONEY", tax);
    b.setValue("LEFTMONEY", total - Num(b.value("CURMONEY")) - flow);
    b.setValue("LEFTMATERIALFLOWMONEY", flow);
}

void TkvBillActionHandler::ExchangeStorehouse(int side, const data::Value& before, const data::Value& store) {
    if (loading_ || before == store) return;
    std::vector<int> rows;
    for (int row = 0; row < LineCount(); ++row) {
        MoveTo(row);
        if (LineInOut() == side) rows.push_back(row);
    }
    if (rows.empty()) return;
    if (!Ask(side == 1 ? QStringLiteral("是否批量修改退货明细中的仓库？") : QStringLiteral("是否批量修改换货明细中的仓库？"))) return;
    for (const int row : rows) {
        MoveTo(row);
        data_.Detail.edit();
        if (side == -1 && (data_.Detail.isNull("DESTSTOREHOUSE_ID") || data_.Detail.value("DESTSTOREHOUSE_ID") != store)) ForgetBatch();
        data_.Detail.setValue("DESTSTOREHOUSE_ID", store);
        data_.Detail.post();
    }
}

void TkvBillActionHandler::CheckExchangeSides() {
    auto& b = data_.Bill;
    auto& l = data_.Detail;
    b.first();
    // the administrator is employee 0: a maker or operator of id 0 is one
    const auto none = [&](const char* f) { return b.isNull(f) || b.value(f).asInt64() < 0; };
    if (none("BILLMAKER_ID")) throw TkvBillError(QStringLiteral("请选择制单人！"), QStringLiteral("BILLMAKER_ID"));
    if (none("OPERATOR_ID")) throw TkvBillError(QStringLiteral("请选择经手人！"), QStringLiteral("OPERATOR_ID"));
    const auto day = [&](const char* f) { return b.value(f).asTimestamp().date().sysDays(); };
    if (!b.isNull("HOPEDATE") && !b.isNull("BILLDATE") && day("HOPEDATE") < day("BILLDATE"))
        throw TkvBillError(QStringLiteral("收款日期不能小于制单日期"), QStringLiteral("HOPEDATE"));
    int back = 0, out = 0;
    for (int row = 0; row < LineCount(); ++row) {
        MoveTo(row);
        const bool returned = LineInOut() == 1;
        ++(returned ? back : out);
        if (l.isNull("GOODS_ID") || l.value("GOODS_ID").asInt64() <= 0)
            throw TkvBillError(returned ? QStringLiteral("请选择退货商品！") : QStringLiteral("请选择换货商品！"), QStringLiteral("GOODSINPUT"), row);
        if (Num(l.value("QTY")).units() <= 0) throw TkvBillError(QStringLiteral("数量必须大于0,请重新输入！"), QStringLiteral("QTY"), row);
        if (l.isNull("DESTSTOREHOUSE_ID") || l.value("DESTSTOREHOUSE_ID").asInt64() <= 0)
            throw TkvBillError(QStringLiteral("请选择仓库！"), QStringLiteral("DESTSTOREHOUSE_ID"), row);
        if (Num(l.value("PRICE")).units() != 0) continue;
        if (!AskWithCancel((returned ? QStringLiteral("退货单价") : QStringLiteral("换货单价")) + QStringLiteral("为空或等于0，是否继续？")))
            throw TkvBillError(QString(), QStringLiteral("PRICE"), row);
        SetLine(row, "PRICE", Numeric(0, kScale));
    }
    if (back == 0) throw TkvBillError(QStringLiteral("“退货”明细不能为空！"), QStringLiteral("GOODSINPUT"));
    if (out == 0) throw TkvBillError(QStringLiteral("“换货”明细不能为空！"), QStringLiteral("GOODSINPUT"));
}

void TkvBillActionHandler::CheckExchangePaid() {
    auto& b = data_.Bill;
    b.first();
    const Numeric total = Num(b.value("TOTALMONEY")), paid = Num(b.value("CURMONEY")), flow = Num(b.value("MATERIALFLOWMONEY"));
    const Numeric both = paid + flow, zero(0, kScale);
    const bool within = total.units() >= 0 ? both >= zero && both <= total : both >= total && both <= zero;
    if (within) return;
    if (flow.units() != 0)
        throw TkvBillError(QStringLiteral("%1与%2之和%3, 必须在0与%4之间，请检查！").arg(decl_.PaidCaption, decl_.FlowCaption, Money(both), Money(total)),
                           QStringLiteral("CURMONEY"));
    throw TkvBillError(QStringLiteral("%1%2, 必须在0与%3之间，请检查！").arg(decl_.PaidCaption, Money(paid), Money(total)), QStringLiteral("CURMONEY"));
}

} // namespace kv::client
