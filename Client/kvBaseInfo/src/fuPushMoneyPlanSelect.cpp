/*
 * Shows the commission plans of the current shop in a read-only table and lets one be picked or
 * edited. OpenPlans chooses between goods and employee plans and starts the query; Refresh loads
 * the rows into plans_, which the grid model displays, and selects the first. Picked turns the
 * table's current row into a row number of plans_, so model, table and dataset must stay in step.
 * EditPlan hands that row's id to an editor found through a factory and reloads after a change.
 */
#include "fuPushMoneyPlanSelect.hpp"

#include "kv/client/BaseInfo.hpp"
#include "kv/client/ClientConfig.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/ServiceProxy.hpp"

#include "zembra/data/stream.hpp"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace kv::baseinfo {

using namespace kv::client;
namespace zd = zembra::data;

namespace {
constexpr int kPushMoneyPlanType = 19;   // the plan editor's base-info type
}

// Only the place of the MD_ column differs. With dateFirst it goes in at index 0, before the name;
// without it at index 2, giving NAME_, MAKERNAME, MD_, BEGINDATE and so on.
std::vector<TkvColumnDecl> PushMoneyPlanColumns(bool dateFirst) {
    std::vector<TkvColumnDecl> columns{{.name = "clName", .caption = "提成方案名称", .field = "NAME_"},
                                       {.name = "clMaker", .caption = "制定人", .field = "MAKERNAME"},
                                       {.name = "clBegin", .caption = "开始日期", .field = "BEGINDATE"},
                                       {.name = "clEnd", .caption = "结束日期", .field = "ENDDATE"},
                                       {.name = "clType", .caption = "方案类型", .field = "TYPENAME"},
                                       {.name = "clState", .caption = "状态", .field = "STATE"},
                                       {.name = "clRemark", .field = "REMARK"}};
    columns.insert(columns.begin() + (dateFirst ? 0 : 2), TkvColumnDecl{.name = "clMD", .caption = "制定日期", .field = "MD_"});
    return columns;
}

TfmPushMoneyPlanSelect::TfmPushMoneyPlanSelect(QWidget* parent)
    : TkvPickDialog(parent, QStringLiteral("确定"), QStringLiteral("取消[&X]")) {
    setObjectName(QStringLiteral("TfmPushMoneyPlanSelect"));
    setWindowTitle(QStringLiteral("选择提成方案"));
    resize(720, 420);
    auto* rows = new QWidget(this);
    cvPushMoneyPlan = new QTableView(rows);
    cvPushMoneyPlan->setObjectName(QStringLiteral("cvPushMoneyPlan"));
    cvPushMoneyPlan->setSelectionBehavior(QAbstractItemView::SelectRows);
    cvPushMoneyPlan->setSelectionMode(QAbstractItemView::SingleSelection);
    cvPushMoneyPlan->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cvPushMoneyPlan->verticalHeader()->setDefaultSectionSize(22);
    cvPushMoneyPlan->horizontalHeader()->setStretchLastSection(true);
    // The model is made over the member plans_, so Refresh assigns into that same member and then
    // resets the model rather than building a new one.
    model_ = new TkvGridModel(plans_, PushMoneyPlanColumns(false), this);
    cvPushMoneyPlan->setModel(model_);
    lblCount = new QLabel(rows);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    auto* layout = new QVBoxLayout(rows);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(cvPushMoneyPlan, 1);
    layout->addWidget(lblCount);
    btnGridCustomize = AddButton(QStringLiteral("列配置"));
    btnEditPlan = AddButton(QStringLiteral("编辑"));
    btnOK = OkButton();
    btnExit = CancelButton();
    // Enter belongs to no button here
    SetEnterPicks(false);
    for (auto* b : {btnGridCustomize, btnEditPlan, btnOK, btnExit}) b->setAutoDefault(false);
    // the plan editor is another screen's: "编辑" only where one is registered
    btnEditPlan->setEnabled(BaseInfoEditorFactory().Has(kPushMoneyPlanType));
    SetRows(rows, {});
    connect(btnEditPlan, &QPushButton::clicked, this, &TfmPushMoneyPlanSelect::EditPlan);
    // The menu is built anew at each click, so its ticks show which columns are hidden at that
    // moment. Each action captures its own column index and hides or shows that column as soon as
    // it is toggled.
    connect(btnGridCustomize, &QPushButton::clicked, this, [this] {
        QMenu menu(this);
        for (int c = 0; c < model_->columnCount(); ++c) {
            auto* a = menu.addAction(model_->headerData(c, Qt::Horizontal).toString());
            a->setCheckable(true);
            a->setChecked(!cvPushMoneyPlan->isColumnHidden(c));
            connect(a, &QAction::toggled, cvPushMoneyPlan, [this, c](bool on) { cvPushMoneyPlan->setColumnHidden(c, !on); });
        }
        menu.exec(QCursor::pos());
    });
    // a double click on a plan picks it
    connect(cvPushMoneyPlan, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        if (i.isValid()) Pick();
    });
}

// Keeps the kind in goodsPlans_ so that the reload after EditPlan queries the same kind again.
void TfmPushMoneyPlanSelect::OpenPlans(bool goodsPlans) {
    goodsPlans_ = goodsPlans;
    Refresh();
}

void TfmPushMoneyPlanSelect::Refresh() {
    // the shop's plans of the kind: 0 and 1 are goods plans, 2 and 3 employee plans
    const QString where = QStringLiteral("SHOPID = %1 AND TYPE %2").arg(ClientConfig().ShopId).arg(goodsPlans_ ? QStringLiteral("<= 1") : QStringLiteral(">= 2"));
    auto sets = zd::readDatasets(ServiceProxy().GetBaseInfoService().QueryAnyBaseInfo("PushMoneyPlan", "", "", where.toStdString()));
    // An answer without datasets becomes an empty table. The model has to be reset after the
    // assignment and before its rows are counted or selected.
    plans_ = sets.empty() ? zd::Dataset() : std::move(sets.front());
    model_->Reset();
    cvPushMoneyPlan->resizeColumnsToContents();
    lblCount->setText(QStringLiteral("总共%1条方案").arg(model_->rowCount()));
    if (model_->rowCount() > 0) cvPushMoneyPlan->selectRow(0);
}

std::optional<std::size_t> TfmPushMoneyPlanSelect::Picked() const {
    const QModelIndex current = cvPushMoneyPlan->currentIndex();
    if (!current.isValid() || static_cast<std::size_t>(current.row()) >= plans_.recordCount()) return std::nullopt;
    return static_cast<std::size_t>(current.row());
}

// The id is read before the editor runs, because Refresh replaces the rows and moves the selection
// to row 0. The loop then looks the plan up by id: if plan 42 was in row 3 and now stands in row
// 5, row 5 is selected; if it is no longer listed, row 0 stays. When Execute returns false the
// list is not read again.
void TfmPushMoneyPlanSelect::EditPlan() {
    RunCommand([this] {
        auto editor = BaseInfoEditorFactory().Create(kPushMoneyPlanType);
        if (!editor) return;
        const auto row = Picked();
        const std::int64_t id = row ? plans_.visibleRow(*row).values[plans_.requireField("ID_")].asInt64() : -1;
        if (!editor->Execute(id)) return;
        Refresh();
        for (std::size_t r = 0; r < plans_.recordCount(); ++r)
            if (plans_.visibleRow(r).values[plans_.requireField("ID_")].asInt64() == id) cvPushMoneyPlan->selectRow(static_cast<int>(r));
    });
}

} // namespace kv::baseinfo
