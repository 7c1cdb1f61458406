// The settlement of bills, as declarations: the purchase, sale and retail bills of a period with
// what is left to settle on each (settled ones green and bold), shown all, settled or open, and the
// settlements of one bill with what was left after each.
#include "QueryScreen.hpp"
#include "fuQueryAction.hpp"

#include "kv/client/Framework.hpp"
#include "kv/client/GridDisplay.hpp"
#include "kv/client/ServiceProxy.hpp"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace kv::queries {

using namespace kv::client;

namespace {

using F = TkvFooterKind;

// "单据结算查询": the bill type chosen by name, the display mode from the tool bar.
class TfmBillPaymentQuery : public TfmQueryAction {
public:
    TfmBillPaymentQuery(TkvQueryAction& action, const TkvQueryScreen& screen) : TfmQueryAction(action, screen) {
        cbBillType = new QComboBox;
        cbBillType->setObjectName(QStringLiteral("cbBillType"));
        for (const char* type : {"全部", "采购入库单", "采购退货单", "销售出库单", "销售退货单", "零售单", "零售退货单"})
            cbBillType->addItem(QString::fromUtf8(type));
        cbBillType->setMaximumWidth(260);
        ConditionsLayout()->addWidget(new QLabel(QStringLiteral("单据类型")), 0, 4);
        ConditionsLayout()->addWidget(cbBillType, 0, 5);
        // the display modes are the declaration's row filters, chosen from the tool bar's menu
        actShowMode = NewAction(QStringLiteral("actShowMode"), QStringLiteral("显示方式"));
        if (!RowFilterButtons.empty()) RowFilterButtons.front()->parentWidget()->hide();
        for (std::size_t i = 0; i < RowFilterButtons.size(); ++i) {
            auto* mode = NewAction(QStringLiteral("actShowMode%1").arg(i), RowFilterButtons[i]->text());
            mode->setCheckable(true);
            mode->setChecked(i == 0);
            auto* radio = RowFilterButtons[i];
            connect(mode, &QAction::triggered, this, [this, radio] { ChooseMode(radio); });
            modes_.push_back(mode);
        }
    }

    QComboBox* cbBillType;
    QAction* actShowMode;

    // Shows all bills, the settled ones or the open ones (the mode's caption); false for none.
    bool ChooseMode(const QString& caption) {
        for (auto* radio : RowFilterButtons)
            if (radio->text() == caption) {
                ChooseMode(radio);
                return true;
            }
        return false;
    }

protected:
    void InitOnShow() override {
        if (cbBillType->findText(QStringLiteral("销售退换货单")) < 0) cbBillType->addItem(QStringLiteral("销售退换货单"));
        TfmQueryAction::InitOnShow();
    }

    void InitToolBar() override {
        AddActionButtons({actPrint, actPrintPreview, actPrintStyles, actQuickExport});
        AddActionButtons({actExport, actQuery}, true);
        if (modes_.size() == 3) AddDropDownButton(actShowMode, {modes_[0], modes_[1], modes_[2]}, true);
        AddActionButton(DrillAction(QStringLiteral("actShowAssignDetail")));
        AddActionButtons({actLocate, actGridColumnCustomize}, true);
        AddActionButton(actExit, true);
    }

    bool BindQueryParams(TkvQueryParamObject& params) override {
        if (!TfmQueryAction::BindQueryParams(params)) return false;
        // "全部" sets no condition; a type is found by its name
        if (cbBillType->currentIndex() > 0) {
            const std::int64_t type = ServiceProxy().GetFrameworkService().ObjectNameToId("BillType", cbBillType->currentText().toStdString());
            params.AddParamMap(QStringLiteral("BILL.BILLTYPE_ID"), TkvCondition::Equal, QVariant(qint64(type)));
        }
        return true;
    }

private:
    void ChooseMode(QRadioButton* radio) {
        radio->setChecked(true);
        for (std::size_t i = 0; i < modes_.size(); ++i) modes_[i]->setChecked(RowFilterButtons[i] == radio);
    }
    std::vector<QAction*> modes_;
};

// "单据结算明细查询": the bill's number shown, its settlements in the dates received.
class TfmBillPaymentDetailQuery : public TfmQueryAction {
public:
    TfmBillPaymentDetailQuery(TkvQueryAction& action, const TkvQueryScreen& screen) : TfmQueryAction(action, screen) {
        edBillCode = new QLineEdit;
        edBillCode->setObjectName(QStringLiteral("edBillCode"));
        edBillCode->setReadOnly(true);
        edBillCode->setMaximumWidth(260);
        // a whole bill number, also where a small screen narrows the edits
        edBillCode->setMinimumWidth(BillNumberWidth(edBillCode->fontMetrics()) + 16);
        edBillCode->setProperty(kv::baseforms::kKeepWidth, true);
        ConditionsLayout()->addWidget(new QLabel(QStringLiteral("单据编号")), 0, 0);
        ConditionsLayout()->addWidget(edBillCode, 0, 1);
    }

    QLineEdit* edBillCode;

    void ApplyIncoming(const TkvParams& params) override {
        TfmQueryAction::ApplyIncoming(params);
        edBillCode->setText(SourceValue(QStringLiteral("@field:BILLCODE")).toString());
    }
};

} // namespace

void DeclareBillSettlement() {
    TkvQueryScreen bills = NamedScreen({.caption = "单据结算查询", .actionClass = "TkvBillPaymentQueryAction", .formClass = "TfmBillPaymentQuery", .id = 0x1B92D4CD01054B2C, .logicalName = "BillPayment"}, 9);
    bills.method = "ExecuteQuery";
    bills.controls = {{.name = "edPartner", .kind = TkvControlKind::Partner}, {.name = "edOperator", .kind = TkvControlKind::Employee}};
    bills.params = {{.name = "BILL.PARTNER_ID", .source = "edPartner"}, {.name = "BILL.OPERATOR_ID", .source = "edOperator"}, {.name = "BILL.BILLDATE", .source = "@range"},
                    {.name = "BILL.SRCSHOP_ID", .source = "@shop"}};
    bills.columns = {{.field = "BILLDATE", .dateOnly = true},
                     {.field = "BILLTYPENAME"},
                     {.field = "BILLCODE", .footer = F::Count, .footerText = "共计:0个条目", .width = 150},
                     {.field = "PARTNERNAME", .width = 160},
                     {.field = "OPERATORNAME"},
                     {.field = "TOTALMONEY", .caption = "单据金额", .style = "StyleMoney", .footer = F::Sum, .withheld = true},
                     {.field = "LEFTMONEY", .caption = "未结金额", .style = "StyleMoney", .footer = F::Sum, .withheld = true},
                     {.field = "REMARK"},
                     {.field = "BILLID", .caption = "BILLID", .visible = false}};
    bills.rowFilters = {{"显示所有", ""}, {"显示已结清单据", "LeftMoney = 0"}, {"显示未结清单据", "LeftMoney <> 0"}};
    bills.settledField = "LEFTMONEY";
    bills.drills = {{.action = "actShowAssignDetail", .caption = "结算明细", .target = "单据结算明细查询",
                     .params = {"@row:BILLID", "@row:BILLCODE", "@begin", "@end", "@row:TOTALMONEY", "=6"}, .objectRowsOnly = false}};
    bills.firstFocus = "edPartner";
    bills.makeForm = [](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* { return new TfmBillPaymentQuery(action, screen); };
    AddQueryScreen(std::move(bills));

    // opened from a bill: its id, number, the dates, its total and the fast-date entry to take;
    // what is left after each settlement is the server's, counted from everything settled before
    TkvQueryScreen history = NamedScreen({.caption = "单据结算明细查询", .actionClass = "TkvBillPaymentDetailQueryAction", .formClass = "TfmBillPaymentDetailQuery", .id = 0x631FE47000C7974C, .logicalName = "P_BILLPAYMENTHISTORY"}, 9);
    history.params = {{.name = "ABillId", .source = "@field:BILLID"}, {.name = "STARTDATE", .source = "@begin"}, {.name = "ENDDATE", .source = "@end"}};
    history.columns = {{.field = "BILLDATE", .dateOnly = true},
                       {.field = "BILLTYPENAME"},
                       {.field = "BILLCODE", .footer = F::Count, .footerText = "共计0张单据", .width = 150},
                       {.field = "OPERATORNAME"},
                       {.field = "MONEY", .caption = "结算金额", .style = "StyleMoney", .footer = F::Sum},
                       {.field = "LEFTMONEY", .caption = "未结金额", .style = "StyleMoney", .withheld = true},
                       {.field = "PAYDATE", .caption = "结算日期", .dateOnly = true},
                       {.field = "BILLID", .caption = "BILLID", .visible = false}};
    history.drillIn = {"@fastdate0", "@field:BILLID", "@field:BILLCODE", "@begin", "@end", "@field:TOTALMONEY", "@pickdate"};
    history.standalone = false;
    history.makeForm = [](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* {
        return new TfmBillPaymentDetailQuery(action, screen);
    };
    AddQueryScreen(std::move(history));
}

} // namespace kv::queries
