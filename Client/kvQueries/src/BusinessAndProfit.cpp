// The firm's business at a glance, as declarations: income, expenditure and profit per day and per
// closed month in a banded table with a pie, a bar and a line chart, and the profit made per
// employee and per customer on their class trees. Cost figures come only to a user who may see
// cost (the procedures leave them empty for the others).
#include "QueryScreen.hpp"
#include "fuQueryAction.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"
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
    // The base constructor has to come first: rbPie, rbBar and the figure buttons used below are
    // its work. ChartValueButtons.front() also needs at least one figure, so a screen that makes
    // this form must fill chartValues, as Business does.
    TfmBusinessQuery(TkvQueryAction& action, const TkvQueryScreen& screen) : TfmQueryAction(action, screen) {
        rbLine = new QRadioButton(QStringLiteral("走势图"));
        rbLine->setObjectName(QStringLiteral("rbLine"));
        // The layout gives rbLine the same parent as rbPie. Qt's radio buttons under one parent
        // exclude each other, so checking the line unchecks the pie without a button group.
        rbPie->parentWidget()->layout()->addWidget(rbLine);
        // the option box holds the figures for the pie and the line, or the bars' one option
        gbOptions = qobject_cast<QGroupBox*>(ChartValueButtons.front()->parentWidget());
        // The bars' option gets a parent of its own inside the box. That keeps rbProfitRate out of
        // the figures' exclusive set: it can stay checked while one of them is checked too.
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
        // Called once by hand, because no toggled signal has come yet and both sets of options
        // would show together.
        ShowOptions();
        // A change of mode toggles two buttons, the one left and the one chosen, so ShowOptions
        // runs twice. It reads only rbBar's state and sets everything from it, so the repeat
        // changes nothing.
        for (auto* mode : {rbPie, rbBar, rbLine}) connect(mode, &QRadioButton::toggled, this, [this] { ShowOptions(); });
    }

    QRadioButton* rbLine;
    QRadioButton* rbProfitRate;
    QGroupBox* gbOptions;
    QWidget* plBarOptions;

    // Bars: their option in a low box; a pie or a line: the list of figures in a tall one.
    void ShowOptions() {
        const bool bars = rbBar->isChecked();
        // Hiding a figure button leaves its check alone, so going from the pie to the bars and
        // back finds the same figure chosen.
        for (auto* value : ChartValueButtons) value->setVisible(!bars);
        plBarOptions->setVisible(bars);
        gbOptions->setFixedHeight(bars ? 104 : 291);
    }

    // The figure the pie and the line show: the checked one, else the gross profit.
    QString ChartField() const {
        // Button i belongs to chartValues[i], so the two lists must keep one order. With the third
        // button checked, i is 2 and a business summary yields INCOMETOTAL. The double bound stops
        // at the shorter list.
        for (std::size_t i = 0; i < ChartValueButtons.size() && i < Screen().chartValues.size(); ++i)
            if (ChartValueButtons[i]->isChecked()) return QString::fromLatin1(Screen().chartValues[i].field);
        // SALEPROFIT is not among the figures Business offers, but it is one of the columns, so
        // the chart still has a field to read when no button is checked.
        return QStringLiteral("SALEPROFIT");
    }

    void DrawChart() override {
        // Without an active result there are no rows to read, and the chart is left as it stands.
        if (!Result().Active()) return;
        namespace zr = zembra::report;
        zr::ChartSpec spec;
        spec.title = GetActionName();
        spec.labelField = QString::fromLatin1(Screen().chartLabel);
        RunCommand([&] {
            if (rbBar->isChecked()) {
                spec.kind = zr::ChartKind::Bar;
                // The bars have a single figure, so the field is fixed here and rbProfitRate is
                // not asked.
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
            // This is the form's own dataset, not a copy, so the filter set below must be gone
            // again before the rows are used for anything else.
            auto& rows = Rows();
            // For the chosen figure PROFIT the filter reads "PROFIT<> 0".
            rows.setFilter((spec.valueField + QStringLiteral("<> 0")).toStdString());
            rows.setFiltered(true);
            // Has to be taken while the filter is on, since the zero rows are back two lines
            // later.
            const auto shown = ReportDataOf(rows);
            rows.setFiltered(false);
            rows.setFilter("");
            // The line's filter took the place of the one the form had set, so the form's row
            // filters are applied anew.
            ApplyRowFilters();
            dbctQuery->draw(*shown, spec);
        });
    }
};

// Declares what the daily and the monthly summary share. The key column (day or month) comes first
// in the table and also labels the chart.
TkvQueryScreen Business(const char* caption, const char* actionClass, const char* formClass, std::int64_t id, const char* procedure,
                        TkvQueryColumn key) {
    TkvQueryScreen s = NamedScreen({.caption = caption, .actionClass = actionClass, .formClass = formClass, .id = id, .logicalName = procedure}, 9);
    s.params = {{.name = "ShopId", .source = "@shop"}};
    // The order of the columns is tied to the bands below. The profits carry the cost style like
    // the cost itself, because income less profit gives the cost away: 100 sold with a profit of
    // 30 means a cost of 70. The rate has no footer sum, as percentages do not add up.
    s.columns = {key,
                 {.field = "SALEINCOME", .caption = "销售收入", .style = "StyleMoney", .footer = F::Sum},
                 {.field = "OTHERINCOME", .caption = "其它收入", .style = "StyleMoney", .footer = F::Sum},
                 {.field = "INCOMETOTAL", .caption = "收入小计", .style = "StyleMoney", .footer = F::Sum},
                 {.field = "COSTSUM", .caption = "销售成本", .style = "StyleCostSum", .footer = F::Sum},
                 {.field = "FEEOUTCOME", .caption = "费用支出", .style = "StyleMoney", .footer = F::Sum},
                 {.field = "OUTCOMETOTAL", .caption = "支出小计", .style = "StyleMoney", .footer = F::Sum},
                 {.field = "PROFIT", .caption = "纯利", .style = "StyleCostSum", .footer = F::Sum},
                 {.field = "BACKMONEY", .caption = "回款金额", .style = "StyleMoney", .footer = F::Sum},
                 {.field = "PAY", .caption = "付款金额", .style = "StyleMoney", .footer = F::Sum},
                 {.field = "SALEPROFIT", .caption = "销售毛利", .style = "StyleCostSum", .footer = F::Sum},
                 {.field = "SALEPROFITPERCENT", .caption = "毛利率(%)", .style = "StyleProfitRate"}};
    // The bands take the columns from the left by count: 1 + 3 + 3 + 1 + 4 = 12, the key and the
    // eleven figures. A column added, removed or moved above needs its band's count changed too.
    s.bands = {{.caption = "", .columns = 1}, {.caption = "收入", .columns = 3}, {.caption = "支出", .columns = 3}, {.caption = "收益", .columns = 1}, {.caption = "其它信息", .columns = 4}};
    s.showChart = true;
    s.chartLabel = key.field;
    // The position here is what ChartField uses to find the field of a checked button.
    s.chartValues = {{.caption = "销售收入", .field = "SALEINCOME"}, {.caption = "其他收入", .field = "OTHERINCOME"}, {.caption = "收入小计", .field = "INCOMETOTAL"},
                     {.caption = "销售成本", .field = "COSTSUM"},     {.caption = "费用支出", .field = "FEEOUTCOME"},  {.caption = "支出小计", .field = "OUTCOMETOTAL"},
                     {.caption = "纯利", .field = "PROFIT"},          {.caption = "回款金额", .field = "BACKMONEY"},   {.caption = "付款金额", .field = "PAY"}};
    // Both summaries get this one form class, whatever name their formClass gives.
    s.makeForm = [](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* { return new TfmBusinessQuery(action, screen); };
    return s;
}

// Declares what the employee and the customer profit share: the class tree, the period and the
// figures. It sets no makeForm, so the line chart and the bars' profit rate of TfmBusinessQuery
// are not part of these screens.
TkvQueryScreen Profit(const char* caption, const char* actionClass, const char* formClass, std::int64_t id, const char* procedure, int treeKind,
                      const char* codeCaption, const char* nameCaption) {
    TkvQueryScreen s = NamedScreen({.caption = caption, .actionClass = actionClass, .formClass = formClass, .id = id, .logicalName = procedure}, 9);
    s.treeKind = treeKind;
    s.params = {{.name = "ASTARTDATE", .source = "@begin"}, {.name = "AENDDATE", .source = "@end"}, {.name = "ATREEID", .source = "@tree"}};
    s.columns = {{.field = "ISTYPE", .caption = "类标识"},
                 {.field = "ACODE", .caption = codeCaption, .footer = F::Count, .footerText = "共计:0个条目"},
                 {.field = "ANAME", .caption = nameCaption},
                 {.field = "ASALESUM", .caption = "销售金额", .style = "StyleMoney", .footer = F::Sum},
                 {.field = "ACOSTSUM", .caption = "成本金额", .style = "StyleCostSum", .footer = F::Sum},
                 {.field = "APROFIT", .caption = "毛利", .style = "StyleCostSum", .footer = F::Sum},
                 {.field = "AOTHERINCOME", .caption = "其它收入", .style = "StyleMoney", .footer = F::Sum},
                 {.field = "AFEESUM", .caption = "费用合计", .style = "StyleMoney", .footer = F::Sum},
                 {.field = "APROFITSUM", .caption = "本期创利", .style = "StyleCostSum", .footer = F::Sum}};
    // Called before OBJECTID is added, so it receives just the nine columns above. Moved below the
    // next line, it would be handed the hidden id as well.
    ShowExtendedColumns(s.columns, false);
    s.columns.push_back({.field = "OBJECTID", .caption = "OBJECTID", .visible = false});
    s.showChart = true;
    s.chartLabel = "ANAME";
    s.chartValues = {{.caption = "销售金额", .field = "ASALESUM"}, {.caption = "成本金额", .field = "ACOSTSUM"}, {.caption = "毛利", .field = "APROFIT"},
                     {.caption = "其他收入", .field = "AOTHERINCOME"}, {.caption = "费用合计", .field = "AFEESUM"}, {.caption = "本期创利", .field = "APROFITSUM"}};
    return s;
}

} // namespace

void DeclareBusinessAndProfit() {
    auto perDay = Business("每日经营状况表", "TkvBusinessPerDayQueryAction", "TfmBusinessPerDayQuery", 0x6E0EE4EC01064B2C, "P_REPORT_BUSINESSPERDAY",
                           {.field = "BILLDATE", .caption = "日期", .footer = F::Count, .footerText = "共计:0个条目", .dateOnly = true});
    // The period is added here and not in Business, because the monthly summary takes none. The
    // daily procedure thus gets ShopId, BEGINDATE and ENDDATE.
    perDay.params.push_back({.name = "BEGINDATE", .source = "@begin"});
    perDay.params.push_back({.name = "ENDDATE", .source = "@end"});
    AddQueryScreen(std::move(perDay));
    auto perMonth = Business("每月经营状况表", "TkvBusinessPerMonthQueryAction", "TfmBusinessPerMonthQuery", 0x314E075201064B2C,
                             "P_REPORT_BUSINESSPERMONTH", {.field = "MONTHBALANCENAME", .caption = "月份", .footer = F::Count, .footerText = "共计:0个条目"});
    // The months come without a period: ShopId stays the only parameter, and no source here reads
    // the begin or end date.
    perMonth.dates = false;
    AddQueryScreen(std::move(perMonth));

    // Tree kind 3 is the employees' tree, as in the expenses per employee; the rows may be
    // departments or people, hence the double captions.
    AddQueryScreen(Profit("职员创利统计", "TkvProfitEmployeeAction", "TfmProfitEmployee", 0x341379C200EEC280, "P_REPORT_PROFIT_EMPLOYEE", 3,
                          "经手人编码/部门编码", "经手人名称/部门名称"));
    // Tree kind 0 is the partners' tree, with classes and single partners in the same columns.
    AddQueryScreen(Profit("客户创利统计", "TkvProfitPartnerAction", "TfmProfitPartner", 0x63D94ADA00EEC280, "P_REPORT_PROFIT_PARTNER", 0,
                          "往来单位编码/类编码", "往来单位名称/类名称"));
}

} // namespace kv::queries
