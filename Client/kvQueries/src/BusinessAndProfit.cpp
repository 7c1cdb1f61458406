// The firm's business at a glance, as declarations: income, expenditure and profit per day and per
// closed month in a banded table with a pie, a bar and a line chart, and the profit made per
// employee and per customer on their class trees. Cost figures come only to a user who may see
// cost (the procedures leave them empty for the others).
#include "QueryScreen.hpp"
#include "fuQueryAction.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/Printing.hpp"

#include "zembra/report/chart.hpp"

#include <QGroupBox>
#include <QLayout>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kv::queries {

using namespace kv::client;

namespace {

using F = TkvFooterKind;

// The business summaries' chart: a pie or a line of one chosen figure, or bars of the profit rate.
// The line leaves out the days (months) whose figure is 0.
class TfmBusinessQuery : public TfmQueryAction {
public:
    TfmBusinessQuery(TkvQueryAction& action, const TkvQueryScreen& screen) : TfmQueryAction(action, screen) {
        rbLine = new QRadioButton(QStringLiteral("走势图"));
        rbLine->setObjectName(QStringLiteral("rbLine"));
        rbPie->parentWidget()->layout()->addWidget(rbLine);
        // the option box holds the figures for the pie and the line, or the bars' one option
        gbOptions = qobject_cast<QGroupBox*>(ChartValueButtons.front()->parentWidget());
        plBarOptions = new QWidget;
        plBarOptions->setObjectName(QStringLiteral("plBarOptions"));
        auto* barLayout = new QVBoxLayout(plBarOptions);
        barLayout->setContentsMargins(0, 0, 0, 0);
        rbProfitRate = new QRadioButton(QStringLiteral("毛利率"));
        rbProfitRate->setObjectName(QStringLiteral("rbProfitRate"));
        rbProfitRate->setChecked(true);
        barLayout->addWidget(rbProfitRate);
        barLayout->addStretch();
        gbOptions->layout()->addWidget(plBarOptions);
        ShowOptions();
        for (auto* mode : {rbPie, rbBar, rbLine}) connect(mode, &QRadioButton::toggled, this, [this] { ShowOptions(); });
    }

    QRadioButton* rbLine;
    QRadioButton* rbProfitRate;
    QGroupBox* gbOptions;
    QWidget* plBarOptions;

    // Bars: their option in a low box; a pie or a line: the list of figures in a tall one.
    void ShowOptions() {
        const bool bars = rbBar->isChecked();
        for (auto* value : ChartValueButtons) value->setVisible(!bars);
        plBarOptions->setVisible(bars);
        gbOptions->setFixedHeight(bars ? 104 : 291);
    }

    // The figure the pie and the line show: the checked one, else the gross profit.
    QString ChartField() const {
        for (std::size_t i = 0; i < ChartValueButtons.size() && i < Screen().chartValues.size(); ++i)
            if (ChartValueButtons[i]->isChecked()) return QString::fromLatin1(Screen().chartValues[i].field);
        return QStringLiteral("SALEPROFIT");
    }

    void DrawChart() override {
        if (!Result().Active()) return;
        namespace zr = zembra::report;
        zr::ChartSpec spec;
        spec.title = GetActionName();
        spec.labelField = QString::fromLatin1(Screen().chartLabel);
        try {
            if (rbBar->isChecked()) {
                spec.kind = zr::ChartKind::Bar;
                spec.valueField = QStringLiteral("SALEPROFITPERCENT");
                dbctQuery->draw(*ReportDataOf(Rows()), spec);
                return;
            }
            spec.valueField = ChartField();
            if (rbPie->isChecked()) {
                spec.kind = zr::ChartKind::Pie;
                dbctQuery->draw(*ReportDataOf(Rows()), spec);
                return;
            }
            spec.kind = zr::ChartKind::Line;
            auto& rows = Rows();
            rows.setFilter((spec.valueField + QStringLiteral("<> 0")).toStdString());
            rows.setFiltered(true);
            const auto shown = ReportDataOf(rows);
            rows.setFiltered(false);
            rows.setFilter("");
            ApplyRowFilters();
            dbctQuery->draw(*shown, spec);
        } catch (const std::exception& e) {
            ShowError(GetErrorMessage(e));
        }
    }
};

TkvQueryScreen Business(const char* caption, const char* actionClass, const char* formClass, std::int64_t id, const char* procedure,
                        TkvQueryColumn key) {
    TkvQueryScreen s = NamedScreen({caption, actionClass, formClass, id, procedure}, 9);
    s.params = {{"ShopId", "@shop"}};
    s.columns = {key,
                 {"SALEINCOME", "销售收入", "StyleMoney", F::Sum},
                 {"OTHERINCOME", "其它收入", "StyleMoney", F::Sum},
                 {"INCOMETOTAL", "收入小计", "StyleMoney", F::Sum},
                 {"COSTSUM", "销售成本", "StyleCostSum", F::Sum},
                 {"FEEOUTCOME", "费用支出", "StyleMoney", F::Sum},
                 {"OUTCOMETOTAL", "支出小计", "StyleMoney", F::Sum},
                 {"PROFIT", "纯利", "StyleCostSum", F::Sum},
                 {"BACKMONEY", "回款金额", "StyleMoney", F::Sum},
                 {"PAY", "付款金额", "StyleMoney", F::Sum},
                 {"SALEPROFIT", "销售毛利", "StyleCostSum", F::Sum},
                 {"SALEPROFITPERCENT", "毛利率(%)", "StyleProfitRate"}};
    s.bands = {{"", 1}, {"收入", 3}, {"支出", 3}, {"收益", 1}, {"其它信息", 4}};
    s.showChart = true;
    s.chartLabel = key.field;
    s.chartValues = {{"销售收入", "SALEINCOME"}, {"其他收入", "OTHERINCOME"}, {"收入小计", "INCOMETOTAL"},
                     {"销售成本", "COSTSUM"},     {"费用支出", "FEEOUTCOME"},  {"支出小计", "OUTCOMETOTAL"},
                     {"纯利", "PROFIT"},          {"回款金额", "BACKMONEY"},   {"付款金额", "PAY"}};
    s.makeForm = [](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* { return new TfmBusinessQuery(action, screen); };
    return s;
}

TkvQueryScreen Profit(const char* caption, const char* actionClass, const char* formClass, std::int64_t id, const char* procedure, int treeKind,
                      const char* codeCaption, const char* nameCaption) {
    TkvQueryScreen s = NamedScreen({caption, actionClass, formClass, id, procedure}, 9);
    s.treeKind = treeKind;
    s.params = {{"ASTARTDATE", "@begin"}, {"AENDDATE", "@end"}, {"ATREEID", "@tree"}};
    s.columns = {{"ISTYPE", "类标识"},
                 {"ACODE", codeCaption, nullptr, F::Count, "共计:0个条目"},
                 {"ANAME", nameCaption},
                 {"ASALESUM", "销售金额", "StyleMoney", F::Sum},
                 {"ACOSTSUM", "成本金额", "StyleCostSum", F::Sum},
                 {"APROFIT", "毛利", "StyleCostSum", F::Sum},
                 {"AOTHERINCOME", "其它收入", "StyleMoney", F::Sum},
                 {"AFEESUM", "费用合计", "StyleMoney", F::Sum},
                 {"APROFITSUM", "本期创利", "StyleCostSum", F::Sum}};
    ShowExtendedColumns(s.columns, false);
    s.columns.push_back({"OBJECTID", "OBJECTID", nullptr, F::None, nullptr, false});
    s.showChart = true;
    s.chartLabel = "ANAME";
    s.chartValues = {{"销售金额", "ASALESUM"}, {"成本金额", "ACOSTSUM"}, {"毛利", "APROFIT"},
                     {"其他收入", "AOTHERINCOME"}, {"费用合计", "AFEESUM"}, {"本期创利", "APROFITSUM"}};
    return s;
}

} // namespace

void DeclareBusinessAndProfit() {
    auto perDay = Business("每日经营状况表", "TkvBusinessPerDayQueryAction", "TfmBusinessPerDayQuery", 0x6E0EE4EC01064B2C, "P_REPORT_BUSINESSPERDAY",
                           {"BILLDATE", "日期", nullptr, F::Count, "共计:0个条目", true, 0, true});
    perDay.params.push_back({"BEGINDATE", "@begin"});
    perDay.params.push_back({"ENDDATE", "@end"});
    AddQueryScreen(std::move(perDay));
    auto perMonth = Business("每月经营状况表", "TkvBusinessPerMonthQueryAction", "TfmBusinessPerMonthQuery", 0x314E075201064B2C,
                             "P_REPORT_BUSINESSPERMONTH", {"MONTHBALANCENAME", "月份", nullptr, F::Count, "共计:0个条目"});
    perMonth.dates = false;
    AddQueryScreen(std::move(perMonth));

    AddQueryScreen(Profit("职员创利统计", "TkvProfitEmployeeAction", "TfmProfitEmployee", 0x341379C200EEC280, "P_REPORT_PROFIT_EMPLOYEE", 3,
                          "经手人编码/部门编码", "经手人名称/部门名称"));
    AddQueryScreen(Profit("客户创利统计", "TkvProfitPartnerAction", "TfmProfitPartner", 0x63D94ADA00EEC280, "P_REPORT_PROFIT_PARTNER", 0,
                          "往来单位编码/类编码", "往来单位名称/类名称"));
}

} // namespace kv::queries
