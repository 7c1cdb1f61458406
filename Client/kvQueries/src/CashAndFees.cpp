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
#include "zembra/remoting/errors.hpp"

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

// A figure of a withheld account (a cost the user may not see) comes from the server as NULL: it
// reads "***", and so does a footer summing it.
TkvCellText WithheldFigures(TfmQueryAction& form, QStringList fields) {
    return [&form, fields](const zd::Row& row, const QString& field) -> std::optional<QString> {
        if (!fields.contains(field, Qt::CaseInsensitive)) return std::nullopt;
        const int f = form.Rows().fieldIndex(field.toStdString());
        if (f < 0 || !row.values[static_cast<std::size_t>(f)].isNull()) return std::nullopt;
        return QString::fromLatin1(kWithheldFigure);
    };
}

// The balance tables: the account tree, and "每期比较" beside "明细查询".
class TfmAccountBalanceReport : public TfmTreeQuery {
public:
    TfmAccountBalanceReport(TkvQueryAction& action, const TkvQueryScreen& screen) : TfmTreeQuery(action, screen) {
        actShowCompare = NewAction(QStringLiteral("actShowCompare"), QStringLiteral("每期比较"));
        connect(actShowCompare, &QAction::triggered, this, [this] { ShowCompare(); });
        GridPopupMenu()->addAction(actShowCompare);
        SetCellText(WithheldFigures(*this, {QStringLiteral("PRESUM"), QStringLiteral("DELTASUM"), QStringLiteral("TOTALSUM")}));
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
        SetCellText(WithheldFigures(*this, {QStringLiteral("INCMONEY"), QStringLiteral("DECMONEY"), QStringLiteral("REMAIN")}));
    }

    TkvStyledEdit* edPreRemain;

protected:
    void DoAfterQueryData() override {
        const std::int64_t account = *LookupEdit(QStringLiteral("edAccount"))->Value();
        const QDate begin = edBeginDate->date();
        auto& ds = Rows();
        ds.setFiltered(false);
        const int inc = ds.fieldIndex("INCMONEY"), dec = ds.fieldIndex("DECMONEY");
        const auto figure = [&ds](std::size_t row, int f) {
            const auto& v = ds.visibleRow(row).values[static_cast<std::size_t>(f)];
            return v.isNull() ? TkvFigure() : TkvFigure(v.asDouble());
        };
        // the lines of an account whose figures are withheld come without them, and so does the
        // balance before them: the server refuses it to a user who may not see cost
        const bool withheld = inc >= 0 && ds.recordCount() > 0 && !figure(0, inc);
        if (withheld) {
            edPreRemain->SetWithheld();
        } else {
            try {
                const auto before = ServiceProxy().GetFinanceService().GetPreRemain(
                    account, rm::DateTime::fromCivil(begin.year(), unsigned(begin.month()), unsigned(begin.day())), 1);
                edPreRemain->SetValue(before.toDouble());
            } catch (const rm::RemoteException&) {
                if (MayViewCost()) throw;
                edPreRemain->SetWithheld();  // an account without lines in the period, its figures withheld
            }
        }
        // the balance runs on from what the edit holds
        TkvFigure balance = edPreRemain->Value();
        for (std::size_t r = 0; inc >= 0 && dec >= 0 && r < ds.recordCount(); ++r) {
            balance = Minus(Plus(balance, figure(r, inc)), figure(r, dec));
            if (balance) balance = std::round(*balance * 10000) / 10000;
            ds.moveTo(r);
            ds.edit();
            ds.setValue("REMAIN", balance ? zd::Value(*balance) : zd::Value());
            ds.post();
        }
        if (!ds.empty()) ds.first();
        TfmQueryAction::DoAfterQueryData();
    }
};

// 现金银行余额表 / 费用统计表: the accounts below `roots` as a tree of their own.
TkvQueryScreen BalanceTable(const char* caption, const char* actionClass, const char* formClass, std::int64_t id, const char* procedure,
                            const char* roots, const char* detail) {
    TkvQueryScreen s = NamedScreen({.caption = caption, .actionClass = actionClass, .formClass = formClass, .id = id, .logicalName = procedure}, 9);
    s.treeKind = 4;
    s.accountRoots = roots;
    s.params = {{.name = "STARTDATE", .source = "@begin"}, {.name = "ENDDATE", .source = "@end"}, {.name = "TREE_ID", .source = "@tree"}};
    s.columns = {{.field = "ISTYPE", .caption = "类标识"},
                 {.field = "OBJECTCODE", .caption = "科目编码", .footer = F::Count, .footerText = "共计：0 个条目"},
                 {.field = "OBJECTNAME", .caption = "科目名称"},
                 {.field = "PRESUM", .caption = "此前余额", .style = "StyleMoney", .footer = F::Sum},
                 {.field = "DELTASUM", .caption = "发生额", .style = "StyleMoney", .footer = F::Sum},
                 {.field = "TOTALSUM", .caption = "累计余额", .style = "StyleMoney", .footer = F::Sum},
                 {.field = "OBJECTID", .caption = "OBJECTID", .visible = false}};
    s.toolbar = TkvToolbarLayout::B;
    s.drills = {{.action = "actShowDetail", .caption = "明细查询", .target = detail, .params = {"@row:OBJECTID", "@fastdate", "@begin", "@end"}}};
    s.makeForm = [](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* { return new TfmAccountBalanceReport(action, screen); };
    return s;
}

// 现金银行明细查询 / 费用明细查询: the voucher lines of one leaf account below `roots`.
TkvQueryScreen AccountDetail(const char* caption, const char* actionClass, const char* formClass, std::int64_t id, const char* roots,
                             bool withPartner) {
    TkvQueryScreen s = NamedScreen({.caption = caption, .actionClass = actionClass, .formClass = formClass, .id = id, .logicalName = "P_REPORT_CREDENCE_DT"}, 9);
    s.accountRoots = roots;
    s.controls = {{.name = "edAccount", .caption = "科目名称", .kind = TkvControlKind::Account, .required = "请先选择科目名称"}};
    s.params = {{.name = "STARTDATE", .source = "@begin"}, {.name = "ENDDATE", .source = "@end"}, {.name = "ACCOUNT_ID", .source = "edAccount"}};
    s.columns = {{.field = "BILLDATE", .dateOnly = true},
                 {.field = "BILLCODE", .footer = F::Count, .footerText = "共计:0条明细", .width = 150},
                 {.field = "PARTNERNAME", .visible = withPartner, .width = 160},
                 {.field = "BILLTYPENAME"},
                 {.field = "OPERATORNAME"},
                 {.field = "INCMONEY", .caption = "金额增加", .style = "StyleMoney"},
                 {.field = "DECMONEY", .caption = "金额减少", .style = "StyleMoney"},
                 {.field = "REMAIN", .caption = "余额", .style = "StyleMoney"},
                 {.field = "REMARK"},
                 {.field = "BILLSTATUS", .caption = "BILLSTATUS", .visible = false},
                 {.field = "SPECIAL_ID", .caption = "SPECIAL_ID", .visible = false},
                 {.field = "BILLID", .caption = "BILLID", .visible = false}};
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
                                    {{.field = "FEE", .caption = "发生额", .style = "StyleMoney", .footer = F::Sum}, {.field = "OBJECTID", .caption = "OBJECTID", .visible = false}}, detail,
                                    objectParam);
    s.showChart = true;
    s.chartLabel = "NAME_";
    s.chartValues = {{.caption = "发生额", .field = "FEE"}};
    return s;
}

} // namespace

void DeclareCashAndFees() {
    AddQueryScreen(BalanceTable("现金银行余额表", "TkvCashBankReportAction", "TfmCashBankReport", 0x7360C52400C7974C, "P_REPORT_CASHBANK",
                                "1001,1002", "现金银行明细查询"));
    auto fees = BalanceTable("费用统计表", "TkvFeeReportAction", "TfmFeeReport", 0x33A8DFD500C7974C, "P_REPORT_FEE", "5506", "费用明细查询");
    fees.showChart = true;
    fees.chartLabel = "OBJECTNAME";
    fees.chartValues = {{.caption = "发生额", .field = "DELTASUM"}};
    AddQueryScreen(std::move(fees));
    AddQueryScreen(AccountDetail("现金银行明细查询", "TkvCashBankDetailQueryAction", "TfmCashBankDetailQuery", 0x3276442100C7974C, "1001,1002", true));
    AddQueryScreen(AccountDetail("费用明细查询", "TkvFeeDetailQueryAction", "TfmFeeDetailQuery", 0x183412A600C7974C, "5506", false));

    AddQueryScreen(FeeByPerson({.caption = "单位费用统计", .actionClass = "TkvFeeByPartnerQueryAction", .formClass = "TfmFeeByPartnerQuery", .id = 0x745BB39A01135078, .logicalName = "P_REPORT_FEEBYPARTNER"}, 0,
                               "单位编号/类编号", "单位名称/类名称", "费用明细查询(按往来单位)", "PartnerId=@row:OBJECTID"));
    AddQueryScreen(FeeByPerson({.caption = "职员费用统计", .actionClass = "TkvFeeByEmployeeQueryAction", .formClass = "TfmFeeByEmployeeQuery", .id = 0x4E71C51401135078, .logicalName = "P_REPORT_FEEBYEMPLOYEE"}, 3,
                               "部门编号/经手人编号", "部门名称/经手人名称", "费用明细查询(按职员)", "EmployeeId=@row:OBJECTID"));
    AddQueryScreen(PersonBills({.caption = "费用明细查询(按往来单位)", .actionClass = "TkvFeeByPartnerDetailQueryAction", .formClass = "TfmFeeByPartnerDetailQuery", .id = 0x017EB12301135078,
                                .logicalName = "P_REPORT_FEEBYPARTNER_DT"},
                               {.name = "edPartner", .kind = TkvControlKind::Partner, .required = "请选择往来单位"}, "Partner_Id",
                               {{.field = "FEE", .caption = "发生金额", .style = "StyleMoney", .footer = F::Sum}}));
    AddQueryScreen(PersonBills({.caption = "费用明细查询(按职员)", .actionClass = "TkvFeeByEmployeeDetailQueryAction", .formClass = "TfmFeeByEmployeeDetailQuery", .id = 0x3E7183FB01135078,
                                .logicalName = "P_REPORT_FEEBYEMPLOYEE_DT"},
                               {.name = "edEmployee", .caption = "职员", .kind = TkvControlKind::Employee, .required = "请选择职员!"}, "EMPLOYEEID",
                               {{.field = "FEE", .caption = "发生额", .style = "StyleMoney", .footer = F::Sum}}));
}

} // namespace kv::queries
