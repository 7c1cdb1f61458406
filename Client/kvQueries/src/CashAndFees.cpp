// The money accounts and the expenses, as declarations: the cash and bank balance table and the
// expense table (an account tree with each account's balance before the period, its movement and
// its balance, compared across periods by "每期比较"), their detail lists (the vouchers of one
// account with a running balance from the balance before the period), and the expenses per
// partner and per employee with the expense bills behind each.
#include "AccountHistory.hpp"
#include "QueryScreen.hpp"
#include "fuQueryAction.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/GridDisplay.hpp"
#include "kv/client/ServiceProxy.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include <cmath>

namespace kv::queries {

using namespace kv::client;
namespace zd = zembra::data;

namespace {

using F = TkvFooterKind;

// The balance tables: the account tree, and "每期比较" beside "明细查询".
class TfmAccountBalanceReport : public TfmTreeQuery {
public:
    TfmAccountBalanceReport(TkvQueryAction& action, const TkvQueryScreen& screen) : TfmTreeQuery(action, screen) {
        actShowCompare = NewAction(QStringLiteral("actShowCompare"), QStringLiteral("每期比较"));
        connect(actShowCompare, &QAction::triggered, this, [this] { ShowCompare(); });
        GridPopupMenu()->addAction(actShowCompare);
    }

    QAction* actShowCompare;

    // The current row's account across the periods; false on an empty result.
    bool ShowCompare() {
        UpdateActions();
        if (!actShowCompare->isEnabled()) return false;
        TfmAccountHistory history(RowValue(QStringLiteral("OBJECTCODE")).toString(), RowValue(QStringLiteral("OBJECTNAME")).toString(), this);
        history.exec();
        return true;
    }

    void UpdateActions() override {
        TfmTreeQuery::UpdateActions();
        actShowCompare->setEnabled(Result().Active() && !Rows().empty());
    }

protected:
    void InitToolBar() override {
        AddActionButtons({actPrint, actPrintPreview, actPrintStyles, actQuickExport});
        AddActionButtons({actExport, actQuery}, true);
        AddActionButtons({actShowCompare, DrillAction(QStringLiteral("actShowDetail"))}, true);
        AddActionButtons({actLocate, actGridColumnCustomize}, true);
        AddActionButton(actExit, true);
    }
};

// The detail lists: the balance before the begin date, then each voucher line's balance after it.
// The balance runs over every line, the hidden reversed bills' too.
class TfmAccountDetailQuery : public TfmQueryAction {
public:
    TfmAccountDetailQuery(TkvQueryAction& action, const TkvQueryScreen& screen) : TfmQueryAction(action, screen) {
        auto* strip = new QWidget;
        auto* layout = new QHBoxLayout(strip);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new QLabel(QStringLiteral("此前余额")));
        edPreRemain = new TkvStyledEdit(QStringLiteral("StyleMoney"));
        edPreRemain->setObjectName(QStringLiteral("edPreRemain"));
        edPreRemain->setMaximumWidth(140);
        layout->addWidget(edPreRemain);
        layout->addStretch();
        auto* grid = ConditionsLayout();
        grid->addWidget(strip, 0, 2, 1, 2);
    }

    TkvStyledEdit* edPreRemain;

protected:
    void DoAfterQueryData() override {
        const std::int64_t account = *LookupEdit(QStringLiteral("edAccount"))->Value();
        const QDate begin = edBeginDate->date();
        const auto before = ServiceProxy().GetFinanceService().GetPreRemain(
            account, rm::DateTime::fromCivil(begin.year(), unsigned(begin.month()), unsigned(begin.day())), 1);
        edPreRemain->SetValue(before.toDouble());
        // the balance runs on from what the edit holds
        double balance = edPreRemain->Value().value_or(0);
        auto& ds = Rows();
        ds.setFiltered(false);
        const int inc = ds.fieldIndex("INCMONEY"), dec = ds.fieldIndex("DECMONEY");
        const auto number = [&ds](std::size_t row, int f) {
            const auto& v = ds.visibleRow(row).values[static_cast<std::size_t>(f)];
            return v.isNull() ? 0.0 : v.asDouble();
        };
        for (std::size_t r = 0; inc >= 0 && dec >= 0 && r < ds.recordCount(); ++r) {
            balance = std::round((balance + number(r, inc) - number(r, dec)) * 10000) / 10000;
            ds.moveTo(r);
            ds.edit();
            ds.setValue("REMAIN", zd::Value(balance));
            ds.post();
        }
        if (!ds.empty()) ds.first();
        TfmQueryAction::DoAfterQueryData();
    }
};

// 现金银行余额表 / 费用统计表: the accounts below `roots` as a tree of their own.
TkvQueryScreen BalanceTable(const char* caption, const char* actionClass, const char* formClass, std::int64_t id, const char* procedure,
                            const char* roots, const char* detail) {
    TkvQueryScreen s = NamedScreen({caption, actionClass, formClass, id, procedure}, 9);
    s.treeKind = 4;
    s.accountRoots = roots;
    s.params = {{"STARTDATE", "@begin"}, {"ENDDATE", "@end"}, {"TREE_ID", "@tree"}};
    s.columns = {{"ISTYPE", "类标识"},
                 {"OBJECTCODE", "科目编码", nullptr, F::Count, "共计：0 个条目"},
                 {"OBJECTNAME", "科目名称"},
                 {"PRESUM", "此前余额", "StyleMoney", F::Sum},
                 {"DELTASUM", "发生额", "StyleMoney", F::Sum},
                 {"TOTALSUM", "累计余额", "StyleMoney", F::Sum},
                 {"OBJECTID", "OBJECTID", nullptr, F::None, nullptr, false}};
    s.toolbar = TkvToolbarLayout::B;
    s.drills = {{"actShowDetail", "明细查询", detail, {"@row:OBJECTID", "@fastdate", "@begin", "@end"}}};
    s.makeForm = [](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* { return new TfmAccountBalanceReport(action, screen); };
    return s;
}

// 现金银行明细查询 / 费用明细查询: the voucher lines of one leaf account below `roots`.
TkvQueryScreen AccountDetail(const char* caption, const char* actionClass, const char* formClass, std::int64_t id, const char* roots,
                             bool withPartner) {
    TkvQueryScreen s = NamedScreen({caption, actionClass, formClass, id, "P_REPORT_CREDENCE_DT"}, 9);
    s.accountRoots = roots;
    s.controls = {{"edAccount", "科目名称", TkvControlKind::Account, true, nullptr, false, false, "请先选择科目名称"}};
    s.params = {{"STARTDATE", "@begin"}, {"ENDDATE", "@end"}, {"ACCOUNT_ID", "edAccount"}};
    s.columns = {{"BILLDATE", "单据日期", nullptr, F::None, nullptr, true, 0, true},
                 {"BILLCODE", "单据编号", nullptr, F::Count, "共计:0条明细", true, 0, false, 150},
                 {"PARTNERNAME", "往来单位", nullptr, F::None, nullptr, withPartner, 0, false, 160},
                 {"BILLTYPENAME", "单据类型"},
                 {"OPERATORNAME", "经手人"},
                 {"INCMONEY", "金额增加", "StyleMoney"},
                 {"DECMONEY", "金额减少", "StyleMoney"},
                 {"REMAIN", "余额", "StyleMoney"},
                 {"REMARK", "备注"},
                 {"BILLSTATUS", "BILLSTATUS", nullptr, F::None, nullptr, false},
                 {"SPECIAL_ID", "SPECIAL_ID", nullptr, F::None, nullptr, false},
                 {"BILLID", "BILLID", nullptr, F::None, nullptr, false}};
    s.redWordFilter = true;
    s.enterOpensBill = true;
    s.drillIn = {"edAccount", "@pickdate", "@begin", "@end"};
    s.firstFocus = "edAccount";
    s.makeForm = [](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* { return new TfmAccountDetailQuery(action, screen); };
    return s;
}

// 单位费用统计 / 职员费用统计: the expenses of each partner or employee in his class tree.
TkvQueryScreen FeeByPerson(const TkvScreenName& name, int treeKind, const char* codeCaption, const char* nameCaption, const char* detail,
                           const char* objectParam) {
    TkvQueryScreen s = PersonTotals(name, treeKind, codeCaption, nameCaption,
                                    {{"FEE", "发生额", "StyleMoney", F::Sum}, {"OBJECTID", "OBJECTID", nullptr, F::None, nullptr, false}}, detail,
                                    objectParam);
    s.showChart = true;
    s.chartLabel = "NAME_";
    s.chartValues = {{"发生额", "FEE"}};
    return s;
}

} // namespace

void DeclareCashAndFees() {
    AddQueryScreen(BalanceTable("现金银行余额表", "TkvCashBankReportAction", "TfmCashBankReport", 0x7360C52400C7974C, "P_REPORT_CASHBANK",
                                "1001,1002", "现金银行明细查询"));
    auto fees = BalanceTable("费用统计表", "TkvFeeReportAction", "TfmFeeReport", 0x33A8DFD500C7974C, "P_REPORT_FEE", "5506", "费用明细查询");
    fees.showChart = true;
    fees.chartLabel = "OBJECTNAME";
    fees.chartValues = {{"发生额", "DELTASUM"}};
    AddQueryScreen(std::move(fees));
    AddQueryScreen(AccountDetail("现金银行明细查询", "TkvCashBankDetailQueryAction", "TfmCashBankDetailQuery", 0x3276442100C7974C, "1001,1002", true));
    AddQueryScreen(AccountDetail("费用明细查询", "TkvFeeDetailQueryAction", "TfmFeeDetailQuery", 0x183412A600C7974C, "5506", false));

    AddQueryScreen(FeeByPerson({"单位费用统计", "TkvFeeByPartnerQueryAction", "TfmFeeByPartnerQuery", 0x745BB39A01135078, "P_REPORT_FEEBYPARTNER"}, 0,
                               "单位编号/类编号", "单位名称/类名称", "费用明细查询(按往来单位)", "PartnerId=@row:OBJECTID"));
    AddQueryScreen(FeeByPerson({"职员费用统计", "TkvFeeByEmployeeQueryAction", "TfmFeeByEmployeeQuery", 0x4E71C51401135078, "P_REPORT_FEEBYEMPLOYEE"}, 3,
                               "部门编号/经手人编号", "部门名称/经手人名称", "费用明细查询(按职员)", "EmployeeId=@row:OBJECTID"));
    AddQueryScreen(PersonBills({"费用明细查询(按往来单位)", "TkvFeeByPartnerDetailQueryAction", "TfmFeeByPartnerDetailQuery", 0x017EB12301135078,
                                "P_REPORT_FEEBYPARTNER_DT"},
                               {"edPartner", "往来单位", TkvControlKind::Partner, true, nullptr, false, false, "请选择往来单位"}, "Partner_Id",
                               {{"FEE", "发生金额", "StyleMoney", F::Sum}}));
    AddQueryScreen(PersonBills({"费用明细查询(按职员)", "TkvFeeByEmployeeDetailQueryAction", "TfmFeeByEmployeeDetailQuery", 0x3E7183FB01135078,
                                "P_REPORT_FEEBYEMPLOYEE_DT"},
                               {"edEmployee", "职员", TkvControlKind::Employee, true, nullptr, false, false, "请选择职员!"}, "EMPLOYEEID",
                               {{"FEE", "发生额", "StyleMoney", F::Sum}}));
}

} // namespace kv::queries
