// The order screens: "采购订单统计" and "销售订单统计" (ordered goods with what was received or
// delivered), "采购订单执行分析" and "销售订单执行分析" (posted orders, ticked and built into bills),
// "订单执行明细" (the bills that executed one order), "往来单位订货超期提醒" (partners whose ordering
// cycle has run out) and "报价单查询" (quotation lines), as declarations with their forms.
#include "SessionShop.hpp"
#include "OrderReports.hpp"

#include "kv/client/BillHandler.hpp"
#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/ServiceProxy.hpp"

#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kv::queries {

using namespace kv::client;
namespace zd = zembra::data;

namespace {

// The shop the client works in (the main shop 2 when the session names none).
using kv::baseforms::SessionShop;

} // namespace

// --- 生成单据选项 -----------------------------------------------------------------------------------

TfmBuildBillOptions::TfmBuildBillOptions(QWidget* parent) : QDialog(parent) {
    // The buttons are made without a parent; adding them to a group box's layout makes that box
    // their parent. Qt keeps radio buttons exclusive among siblings, so the two boxes give two
    // independent choices, the bill type and the merging. Put into one box, the four buttons would
    // cancel each other.
    setObjectName(QStringLiteral("TfmBuildBillOptions"));
    setWindowTitle(QStringLiteral("生成单据选项"));
    auto* layout = new QVBoxLayout(this);
    auto* kind = new QGroupBox(QStringLiteral("目标单据类型"));
    auto* kindLayout = new QHBoxLayout(kind);
    rbPurchaseType = new QRadioButton(QStringLiteral("采购入库单"));
    rbPurchaseType->setObjectName(QStringLiteral("rbPurchaseType"));
    rbSaleType = new QRadioButton(QStringLiteral("销售出库单"));
    rbSaleType->setObjectName(QStringLiteral("rbSaleType"));
    // One button of each pair is checked from the start, so both questions have an answer even
    // when the user goes straight to 确定. BuildBills replaces this choice with the order's own kind
    // before it shows the dialog.
    rbPurchaseType->setChecked(true);
    kindLayout->addWidget(rbPurchaseType);
    kindLayout->addWidget(rbSaleType);
    auto* other = new QGroupBox(QStringLiteral("其它"));
    auto* otherLayout = new QVBoxLayout(other);
    rbUnMerge = new QRadioButton(QStringLiteral("一张订单生成一张单据"));
    rbUnMerge->setObjectName(QStringLiteral("rbUnMerge"));
    rbMerge = new QRadioButton(QStringLiteral("多张订单合并成一张单据"));
    rbMerge->setObjectName(QStringLiteral("rbMerge"));
    rbUnMerge->setChecked(true);
    otherLayout->addWidget(rbUnMerge);
    otherLayout->addWidget(rbMerge);
    layout->addWidget(kind);
    layout->addWidget(other);
    auto* buttons = new QHBoxLayout;
    btnOK = new QPushButton(QStringLiteral("确定"));
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnExit = new QPushButton(QStringLiteral("退出"));
    btnExit->setObjectName(QStringLiteral("btnExit"));
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnExit);
    layout->addLayout(buttons);
    // The buttons just end exec() with a result. The choices stay in the radio buttons, and
    // BuildBills reads them through DestBillType and IsMerge after an accepted dialog.
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnExit, &QPushButton::clicked, this, &QDialog::reject);
}

// Turns the chosen button into the bill type number that BuildBills hands to the bill service: 41
// for 采购入库单, 109 for 销售出库单. With neither button checked the result is -1, which the checked
// default and the exclusive pair keep from happening in normal use.
int TfmBuildBillOptions::DestBillType() const {
    if (rbPurchaseType->isChecked()) return 41;
    if (rbSaleType->isChecked()) return 109;
    return -1;
}

bool TfmBuildBillOptions::IsMerge() const { return rbMerge->isChecked(); }

// --- the show modes ---------------------------------------------------------------------------------

TfmOrderQuery::TfmOrderQuery(TkvQueryAction& action, const TkvQueryScreen& screen, QString completedField)
    : TfmQueryAction(action, screen), completedField_(std::move(completedField)) {
    // The three actions are made once and shared by the grid's popup menu here and the 显示方式 button
    // in InitToolBar. They must exist before either is filled. Each one passes a fixed mode to
    // SetShowMode.
    actShowAll = NewAction(QStringLiteral("actShowAll"), QStringLiteral("显示所有"));
    actShowCompleted = NewAction(QStringLiteral("actShowCompleted"), QStringLiteral("显示已完成"));
    actShowUnCompleted = NewAction(QStringLiteral("actShowUnCompleted"), QStringLiteral("显示未完成"));
    connect(actShowAll, &QAction::triggered, this, [this] { SetShowMode(TkvShowMode::All); });
    connect(actShowCompleted, &QAction::triggered, this, [this] { SetShowMode(TkvShowMode::Completed); });
    connect(actShowUnCompleted, &QAction::triggered, this, [this] { SetShowMode(TkvShowMode::UnCompleted); });
    auto* popup = GridPopupMenu();
    popup->addSeparator();
    for (auto* a : {actShowAll, actShowCompleted, actShowUnCompleted}) popup->addAction(a);
}

// The mode is stored before it is applied, so a choice made while there is no result is not lost:
// DoAfterQueryData applies it to the next one.
void TfmOrderQuery::SetShowMode(TkvShowMode mode) {
    mode_ = mode;
    ApplyShowMode();
}

// Narrows the rows already fetched by a filter on the data set, without another query. The
// completion field's name comes from the constructor, so the statistics and the execution analyses
// share this code.
void TfmOrderQuery::ApplyShowMode() {
    if (!Result().Active()) return;
    gdQuery->setUpdatesEnabled(false);
    auto& ds = Rows();
    // The previous filter is switched off and emptied first. For the mode All this is the whole
    // job, and for the other two the new filter starts from the full result instead of adding to
    // the old one.
    ds.setFiltered(false);
    ds.setFilter("");
    if (mode_ != TkvShowMode::All) {
        // With completedField_ "RefCompleted" the mode Completed gives "RefCompleted = 1" and
        // UnCompleted gives "RefCompleted = 0".
        ds.setFilter((completedField_ + (mode_ == TkvShowMode::Completed ? QStringLiteral(" = 1") : QStringLiteral(" = 0"))).toStdString());
        ds.setFiltered(true);
    }
    // The grid is brought in line with the changed row set while painting is still off, so the
    // states in between don't show. The actions come last because some of them depend on the
    // number of visible rows, such as 生成单据 in TfmOrderBillQuery.
    RefreshGrid();
    gdQuery->setUpdatesEnabled(true);
    UpdateActions();
}

// A new result arrives without the show mode, so the chosen mode is applied again after the base
// class has done its own work.
void TfmOrderQuery::DoAfterQueryData() {
    TfmQueryAction::DoAfterQueryData();
    ApplyShowMode();
}

// The order of the calls is the order of the buttons. AddOwnButtons stands between the show modes
// and the locate button, and it is the place where TfmOrderBillQuery puts its drill and 生成单据
// without repeating the rest of the bar.
void TfmOrderQuery::InitToolBar() {
    AddActionButtons({actPrint, actPrintPreview, actPrintStyles, actQuickExport});
    AddActionButtons({actExport, actQuery}, true);
    ToolBar()->addSeparator();
    AddSubItem(QStringLiteral("显示方式"), {actShowAll, actShowCompleted, actShowUnCompleted}, false)->setObjectName(QStringLiteral("bsiShowMode"));
    AddOwnButtons();
    AddActionButtons({actLocate, actGridColumnCustomize}, true);
    AddActionButton(actExit, true);
}

// --- the execution analyses -------------------------------------------------------------------------

TfmOrderBillQuery::TfmOrderBillQuery(TkvQueryAction& action, const TkvQueryScreen& screen, bool purchase)
    : TfmOrderQuery(action, screen, QStringLiteral("RefCompleted")), purchase_(purchase) {
    // 到货日期 beside the lookups; the lowest date stands for none
    edHopeDate = new QDateEdit;
    edHopeDate->setObjectName(QStringLiteral("edHopeDate"));
    edHopeDate->setCalendarPopup(true);
    edHopeDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // Qt shows the special value text in place of the date while the editor stands at its minimum,
    // so a single blank makes "no date" look empty. The text must not be an empty string, since Qt
    // would then show the minimum date itself.
    edHopeDate->setSpecialValueText(QStringLiteral(" "));
    // BindQueryParams compares with this same minimum to recognise "no date", so a change of the
    // editor's minimum or of this start value has to keep the two equal.
    edHopeDate->setDate(edHopeDate->minimumDate());
    edHopeDate->setMaximumWidth(160);
    auto* grid = ConditionsLayout();
    grid->addWidget(new QLabel(purchase ? QStringLiteral("到货日期") : QStringLiteral("发货日期")), 0, 4);
    grid->addWidget(edHopeDate, 0, 5);
    actBuildBill = NewAction(QStringLiteral("actBuildBill"), QStringLiteral("生成单据"));
    connect(actBuildBill, &QAction::triggered, this, [this] { BuildBills(); });
    GridPopupMenu()->addAction(actBuildBill);
}

// The action name must match the drill declared in OrderExecution, which is where 执行明细 gets its
// target and its parameter.
void TfmOrderBillQuery::AddOwnButtons() {
    AddActionButtons({DrillAction(QStringLiteral("actShowRefDetail")), actBuildBill}, true);
}

// Adds to the declared parameters the two that belong to the form: the expected date and the bill
// date range. The base class goes first, and when it refuses, nothing more is added and the
// refusal is passed on.
bool TfmOrderBillQuery::BindQueryParams(TkvQueryParamObject& params) {
    if (!TfmQueryAction::BindQueryParams(params)) return false;
    // the date typed and not yet confirmed counts
    edHopeDate->interpretText();
    const QDate hope = edHopeDate->date();
    // The parameter is added in both cases, with an empty value when the editor stands at its
    // minimum. Otherwise the lowest date itself would be sent as a real limit.
    params.AddParamMap(QStringLiteral("A.HOPEDATE"), TkvCondition::Less, hope == edHopeDate->minimumDate() ? QVariant() : QVariant(hope), true);
    params.AddBetweenMap(QStringLiteral("A.BILLDATE"), edBeginDate->date(), edEndDate->date());
    return true;
}

// The count is that of the visible rows, so a show mode that leaves no row also disables 生成单据.
void TfmOrderBillQuery::UpdateActions() {
    TfmOrderQuery::UpdateActions();
    actBuildBill->setEnabled(Result().Active() && Rows().recordCount() > 0);
}

// Keeps completed orders from being ticked, and so from being built into bills again. The check
// applies just to setting the Checked column; clearing a tick and all other fields go straight to
// the base class. A row whose RefCompleted is 1 gives the tip and false, while null or 0 counts as
// not completed.
bool TfmOrderBillQuery::TickRow(int row, const QString& field, bool on) {
    if (on && field.compare(QLatin1String("Checked"), Qt::CaseInsensitive) == 0) {
        auto& ds = Rows();
        const int completed = ds.fieldIndex("RefCompleted");
        if (completed >= 0 && row >= 0 && static_cast<std::size_t>(row) < ds.recordCount()) {
            // The grid's row number is a position among the rows the filter lets through, so the
            // value is read with visibleRow and not by a position in the full result.
            const auto& v = ds.visibleRow(static_cast<std::size_t>(row)).values[static_cast<std::size_t>(completed)];
            if (!v.isNull() && v.asInt64() == 1) {
                ShowTip(QStringLiteral("已完成的订单不能够被选中"));
                return false;
            }
        }
    }
    return TfmOrderQuery::TickRow(row, field, on);
}

// Builds bills from the ticked orders. The data set is filtered to the ticks, the user chooses
// type and merging, then each order goes to the bill service in turn. The result is the number of
// orders handled, and 0 when there is no result, no tick or the dialog is cancelled. Once the
// filter is set, every path has to reach the end of the method, where filter and painting are
// restored.
int TfmOrderBillQuery::BuildBills() {
    if (!Result().Active()) return 0;
    TfmBuildBillOptions options(this);
    (purchase_ ? options.rbPurchaseType : options.rbSaleType)->setChecked(true);
    auto& ds = Rows();
    // The tick filter is a working tool of this method and not something to show, so the grid
    // isn't painted until the full result is back.
    gdQuery->setUpdatesEnabled(false);
    ds.setFiltered(false);
    // This replaces the show mode's filter instead of adding to it, so orders that were ticked and
    // then hidden by a show mode are built as well.
    ds.setFilter("Checked = 1");
    ds.setFiltered(true);
    // The count is taken under the tick filter and serves both as the loop's end and the progress
    // maximum. The filter must therefore stay as it is until the loop is done.
    const int count = static_cast<int>(ds.recordCount());
    int built = 0;
    if (count == 0) {
        ShowTip(QStringLiteral("请至少选中一张订单！"));
    } else if (options.exec() == QDialog::Accepted) {
        const int type = options.DestBillType();
        const bool merge = options.IsMerge();
        // the lines refer to the orders (and posting executes them) when the bill is the order's own kind
        const bool refBill = purchase_ ? type == 41 : type == 109;
        // The service is asked for a new code just when numbers are not given at posting.
        const bool newCode = !NumberAtPosting();
        const std::int64_t maker = ClientConfig().UserId, shop = SessionShop();
        const int billField = ds.fieldIndex("Bill_Id"), codeField = ds.fieldIndex("Code_");
        QProgressDialog progress(this);
        progress.setWindowTitle(QStringLiteral("生成单据"));
        // Without a cancel button the run can't be stopped from the dialog halfway through the
        // orders. The minimum duration of 0 makes the dialog appear without Qt's usual waiting
        // time, even for a few orders.
        progress.setCancelButton(nullptr);
        progress.setMinimumDuration(0);
        progress.setMaximum(count);
        progress.setValue(0);
        try {
            // Declared outside the loop because merged orders keep using the bill id that the
            // first one fetched.
            std::int64_t dest = 0;
            for (int r = 0; r < count; ++r) {
                const auto& row = ds.visibleRow(static_cast<std::size_t>(r)).values;
                const std::int64_t order = row[static_cast<std::size_t>(billField)].asInt64();
                // the first order always opens a bill; merged, the others go into it
                if (r == 0 || !merge) dest = Framework().GetId();
                progress.setLabelText(QStringLiteral("正在为 \"%1\" 生成单据").arg(QString::fromStdString(row[static_cast<std::size_t>(codeField)].asString())));
                // The eighth-from-last choice is the flag "r > 0 && merge", which tells a further
                // order from the one that opens the bill. Three orders merged share one dest and
                // pass false, true, true; unmerged they get three ids and pass false each time.
                ServiceProxy().GetBillService().BuildBillFromOrderBill(dest, order, type, r > 0 && merge, newCode, maker, refBill, shop);
                // Counted after the service call has returned, so an order whose call throws is
                // not included. Orders are counted, not bills: three orders merged into one bill
                // give 3.
                ++built;
                progress.setValue(r + 1);
            }
            progress.close();
            ShowTip(QStringLiteral("生成单据成功!"));
        } catch (const std::exception& e) {
            // what was built before stays built
            progress.close();
            // The first failure leaves the loop, so the orders after it are not tried. The method
            // still returns the number done before it.
            ShowTip(GetErrorMessage(e));
        }
    }
    // the result unfiltered again, whatever was shown before; the ticks stay
    SetShowMode(TkvShowMode::All);
    // SetShowMode normally has painting on again already, but ApplyShowMode returns early when
    // there is no active result, and this line covers that path too.
    gdQuery->setUpdatesEnabled(true);
    return built;
}

// --- 往来单位订货超期提醒 ---------------------------------------------------------------------------------

TfmOrderOverDaysQuery::TfmOrderOverDaysQuery(TkvQueryAction& action, const TkvQueryScreen& screen) : TfmQueryAction(action, screen) {
    // The three sales actions differ just in the number given to OpenSales, which is an index into
    // its table of periods: 0, 1 and 2 for three, six and twelve months.
    actOpenRecentSaleBill = NewAction(QStringLiteral("actOpenRecentSaleBill"), QStringLiteral("打开最近销售单"));
    actThreeMonthSaleBill = NewAction(QStringLiteral("actThreeMonthSaleBill"), QStringLiteral("最近三个月销售记录"));
    actSixMonthSaleBill = NewAction(QStringLiteral("actSixMonthSaleBill"), QStringLiteral("最近六个月销售记录"));
    actTwelveMonthSaleBill = NewAction(QStringLiteral("actTwelveMonthSaleBill"), QStringLiteral("最近十二个月销售记录"));
    connect(actOpenRecentSaleBill, &QAction::triggered, this, [this] { OpenRecentSaleBill(); });
    connect(actThreeMonthSaleBill, &QAction::triggered, this, [this] { OpenSales(0); });
    connect(actSixMonthSaleBill, &QAction::triggered, this, [this] { OpenSales(1); });
    connect(actTwelveMonthSaleBill, &QAction::triggered, this, [this] { OpenSales(2); });
    auto* popup = GridPopupMenu();
    popup->addSeparator();
    for (auto* a : {actOpenRecentSaleBill, actThreeMonthSaleBill, actSixMonthSaleBill, actTwelveMonthSaleBill}) popup->addAction(a);
}

// The recent bill needs just a row, the three sales lists also need the action 单据查询. It is looked
// up at each update, so a module registered later is noticed the next time. The framework test
// comes first because the repository is asked only once the framework is initialized.
void TfmOrderOverDaysQuery::UpdateActions() {
    TfmQueryAction::UpdateActions();
    const bool rows = Result().Active() && Rows().recordCount() > 0;
    actOpenRecentSaleBill->setEnabled(rows);
    // the sales open in the bill search, once its module is there
    const bool search = TkvFramework::Initialized() && ActionRepository().FindAction(QStringLiteral("单据查询"));
    for (auto* a : {actThreeMonthSaleBill, actSixMonthSaleBill, actTwelveMonthSaleBill}) a->setEnabled(rows && search);
}

// Asks the service for the partner's latest sale bill and opens it. An id of 0 or less is taken as
// "no such bill" and gives a tip. The result stays false unless OpenBill itself reports success,
// so an empty result and a missing bill both return false.
bool TfmOrderOverDaysQuery::OpenRecentSaleBill() {
    if (!Result().Active() || Rows().recordCount() == 0) return false;
    bool opened = false;
    RunCommand([&] {
        const std::int64_t bill = ServiceProxy().GetQueryService().GetRecentSaleBillId(RowValue(QStringLiteral("partner_id")).toLongLong());
        if (bill > 0) opened = ActionController().OpenBill(bill);
        else ShowTip(QStringLiteral("当前往来单位没有相关的销售单！"));
    });
    return opened;
}

// Opens the bill search for the current partner's sale bills, from a number of days ago up to
// today. The periods are fixed days and not calendar months: mode 0 on 2024-07-01 starts at
// 2024-04-02, 90 days earlier. A mode outside 0 to 2 is clamped, so 5 gives 365 days.
bool TfmOrderOverDaysQuery::OpenSales(int mode) {
    if (!Result().Active() || Rows().recordCount() == 0) return false;
    static constexpr int kDays[] = {90, 180, 365};
    // Read once, so that both ends of the range come from the same day even around midnight.
    const QDate today = QDate::currentDate();
    TkvParams list;
    list.AddParam(QStringLiteral("partner_id"), QVariant(qint64(RowValue(QStringLiteral("partner_id")).toLongLong())));
    list.AddParam(QStringLiteral("endDate"), today);
    list.AddParam(QStringLiteral("StartDate"), today.addDays(-kDays[std::clamp(mode, 0, 2)]));
    // 109 is the same type number that TfmBuildBillOptions uses for 销售出库单.
    list.AddParam(QStringLiteral("billtype_id"), QVariant(qint64(109)));
    return ActionController().ExecuteWithParams(QStringLiteral("单据查询"), list);
}

// A double click is the short way to the three-month list. The index is not used, since OpenSales
// reads the partner through RowValue.
void TfmOrderOverDaysQuery::GridDoubleClicked(const QModelIndex&) { OpenSales(0); }

// --- 报价单查询 -------------------------------------------------------------------------------------------

TfmBillPriceQuery::TfmBillPriceQuery(TkvQueryAction& action, const TkvQueryScreen& screen) : TfmQueryAction(action, screen) {
    // The untitled group box is the parent that makes the three radio buttons exclusive among
    // themselves. It takes row 0 of the conditions from column 4 on and spans two columns.
    auto* group = new QGroupBox;
    group->setObjectName(QStringLiteral("rgPriceType"));
    auto* layout = new QHBoxLayout(group);
    layout->setContentsMargins(4, 0, 4, 0);
    rbAllPrice = new QRadioButton(QStringLiteral("所有报价单"));
    rbPurchasePrice = new QRadioButton(QStringLiteral("采购报价单"));
    rbSalePrice = new QRadioButton(QStringLiteral("销售报价单"));
    rbAllPrice->setChecked(true);
    for (auto* r : {rbAllPrice, rbPurchasePrice, rbSalePrice}) layout->addWidget(r);
    ConditionsLayout()->addWidget(group, 0, 4, 1, 2);
}

// The declaration binds just the bill date; partner, goods and quotation type are added here
// because each is a condition that may be absent. The source names must match the controls
// declared for 报价单查询.
bool TfmBillPriceQuery::BindQueryParams(TkvQueryParamObject& params) {
    if (!TfmQueryAction::BindQueryParams(params)) return false;
    // a partner and a goods only when chosen
    if (const QVariant partner = SourceValue(QStringLiteral("edPartner")); partner.isValid() && !partner.isNull())
        params.AddParamMap(QStringLiteral("b.partner_id"), TkvCondition::Equal, partner);
    if (const QVariant goods = SourceValue(QStringLiteral("edGoods")); goods.isValid() && !goods.isNull())
        params.AddParamMap(QStringLiteral("d.basegoodsid"), TkvCondition::Equal, goods);
    // 所有报价单 adds no type condition at all. Otherwise the purchase button gives type 1668, and the
    // remaining case, the sale button, gives 1669.
    if (!rbAllPrice->isChecked())
        params.AddParamMap(QStringLiteral("b.billtype_id"), TkvCondition::Equal, QVariant(qint64(rbPurchasePrice->isChecked() ? 1668 : 1669)));
    return true;
}

// --- the declarations -------------------------------------------------------------------------------

namespace {

using F = TkvFooterKind;

// One declaration serves both statistics, so a change to the columns reaches the purchase and the
// sale screen alike. They differ in identity, bill type, some captions and the styles of price and
// money.
TkvQueryScreen OrderStatistics(bool purchase) {
    TkvQueryScreen s = purchase ? NamedScreen({.caption = "采购订单统计", .actionClass = "TkvPurchaseOrderQueryAction", .formClass = "TfmPurchaseOrderQuery", .id = 0x12443A0E01054B2C, .logicalName = "ORDER"}, 6)
                                : NamedScreen({.caption = "销售订单统计", .actionClass = "TkvSaleOrderQueryAction", .formClass = "TfmSaleOrderQuery", .id = 0x4C3D6F3101054B2C, .logicalName = "ORDER"}, 7);
    s.method = "ExecuteQuery";
    s.controls = {{.name = "edPartner", .kind = TkvControlKind::Partner}};
    // The bill type is what separates the two screens in the query: 106 for purchase orders, 108
    // for sale orders. The source edPartner refers to the control declared above by its name.
    s.params = {{.name = "C.SRCShop_Id", .source = "@shop"}, {.name = "C.Partner_Id", .source = "edPartner"}, {.name = "C.BillType_Id", .source = purchase ? "=106" : "=108"}, {.name = "C.BILLDATE", .source = "@range"}};
    const char* money = purchase ? "StyleCostSum" : "StyleMoney";
    s.columns = {{.field = "CODE_", .caption = purchase ? "商品编码" : "商品编号"},
                 {.field = "NAME_", .caption = "商品名称", .footer = F::Count, .footerText = "共计:0个条目"},
                 {.field = "BARCODE"},
                 {.field = "UNIT"},
                 {.field = "AREA"},
                 {.field = "SPECIAL"},
                 {.field = "QTY", .caption = "订单数量", .style = "StyleQty", .footer = F::Sum},
                 {.field = "PRICE", .caption = "均价", .style = purchase ? "StyleCostPrice" : "StylePrice"},
                 {.field = "TOTALMONEY", .caption = "订单金额", .style = money, .footer = F::Sum},
                 {.field = "QTY2", .caption = purchase ? "已到货数量" : "已发货数量", .style = "StyleQty", .footer = F::Sum},
                 {.field = "QTY3", .caption = purchase ? "未到货数量" : "未发货数量", .style = "StyleQty", .footer = F::Sum},
                 {.field = "STOPEDQTY", .caption = "终止数量", .style = "StyleQty", .footer = F::Sum},
                 {.field = "COMPLETED", .caption = "是否完成", .check = true}};
    s.firstFocus = "edPartner";
    // The form filters on Completed, the field behind the 是否完成 column. The execution analyses use
    // RefCompleted instead, so the name has to follow the columns of each screen.
    s.makeForm = [](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* {
        return new TfmOrderQuery(action, screen, QStringLiteral("Completed"));
    };
    return s;
}

// The pair of analyses lists whole orders, where OrderStatistics lists goods. Two columns carry
// the building of bills: the editable CHECKED holds the ticks that BuildBills filters on, and the
// hidden BILL_ID identifies the order for the service and for the drill.
TkvQueryScreen OrderExecution(bool purchase) {
    TkvQueryScreen s =
        purchase ? NamedScreen({.caption = "采购订单执行分析", .actionClass = "TkvPurchaseOrderBillQueryAction", .formClass = "TfmPurchaseOrderBillQuery", .id = 0x594B798201054B2C, .logicalName = "OrderBill"}, 6)
                 : NamedScreen({.caption = "销售订单执行分析", .actionClass = "TkvSaleOrderBillQueryAction", .formClass = "TfmSaleOrderBillQuery", .id = 0x6A0A24DE01054B2C, .logicalName = "OrderBill"}, 7);
    s.method = "ExecuteQuery";
    s.controls = {{.name = "edPartner", .kind = TkvControlKind::Partner}, {.name = "edEmployee", .kind = TkvControlKind::Employee}};
    // then the expected date and the bill dates (the form's)
    s.params = {{.name = "A.SRCShop_Id", .source = "@shop"}, {.name = "A.Partner_Id", .source = "edPartner"}, {.name = "A.Operator_Id", .source = "edEmployee"},
                {.name = "A.BillType_Id", .source = purchase ? "=106" : "=108"}};
    const char* money = purchase ? "StyleCostSum" : "StyleMoney";
    // the dates and the check boxes narrow, so that "选中" shows on a 1024-pixel screen
    s.columns = {{.field = "BILLDATE", .dateOnly = true, .width = 88},
                 {.field = "CODE_", .caption = CaptionOf("BILLCODE"), .footer = F::Count, .footerText = "共计:0个条目"},
                 {.field = "PARTNERNAME"},
                 {.field = "OPERATORNAME"},
                 {.field = "HOPEDATE", .caption = purchase ? "到货日期" : "发货日期", .dateOnly = true, .width = 88},
                 {.field = "TOTALMONEY", .caption = "订单金额", .style = money, .footer = F::Sum},
                 {.field = "TOTALMONEY2", .caption = purchase ? "到货金额" : "发货金额", .style = money, .footer = F::Sum},
                 {.field = "TOTALMONEY3", .caption = purchase ? "未到货金额" : "未发货金额", .style = money, .footer = F::Sum},
                 {.field = "STOPEDMONEY", .caption = "终止金额", .style = money, .footer = F::Sum},
                 {.field = "REFCOMPLETED", .caption = "是否完成", .width = 64, .check = true},
                 {.field = "CHECKED", .caption = "选中", .width = 48, .check = true, .editable = true},
                 {.field = "BILL_ID", .caption = "单据", .visible = false}};
    // The row's BILL_ID travels as RefOrderBillId, the name under which 订单执行明细 reads it in its own
    // parameters. The action name is also used by AddOwnButtons, so a new name has to be set in
    // both places.
    s.drills = {{.action = "actShowRefDetail", .caption = "执行明细", .target = "订单执行明细", .params = {"RefOrderBillId=@row:BILL_ID"}, .objectRowsOnly = false}};
    s.firstFocus = "edPartner";
    // The flag is captured by value because the form is made later, when this function and its
    // argument are gone. The form needs it for its labels and for the preselected bill type.
    s.makeForm = [purchase](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* {
        return new TfmOrderBillQuery(action, screen, purchase);
    };
    return s;
}

} // namespace

// Registers the seven order screens. The drill of the analyses names its target by caption, so the
// caption of 订单执行明细 must stay equal to the target in OrderExecution.
void DeclareOrderReports() {
    AddQueryScreen(OrderStatistics(true));
    AddQueryScreen(OrderStatistics(false));
    AddQueryScreen(OrderExecution(true));
    AddQueryScreen(OrderExecution(false));

    // the bills that executed one order: opened from the analyses and the order bills with the order
    TkvQueryScreen detail = NamedScreen(
        {.caption = "订单执行明细", .actionClass = "TkvOrderBillRefDetailQueryAction", .formClass = "TfmOrderBillRefDetailQuery", .id = 0x1DEF1DC101054B2C, .logicalName = "ORDERBILLREFBILLDETAIL"}, 6);
    detail.method = "ExecuteQuery";
    detail.params = {{.name = "B.SRCShop_Id", .source = "@shop"}, {.name = "B.REFORDERBILL_Id", .source = "@field:RefOrderBillId??0"}};
    detail.columns = {{.field = "BILLDATE", .dateOnly = true},
                      {.field = "BILLCODE", .footer = F::Count, .footerText = "共计:0条明细"},
                      {.field = "BILLTYPENAME"},
                      {.field = "PARTNERNAME"},
                      {.field = "OPERATORNAME"},
                      {.field = "QTY", .caption = "执行数量", .style = "StyleQty", .footer = F::Sum},
                      {.field = "TOTALMONEY", .caption = "执行金额", .style = "StyleMoney", .footer = F::Sum},
                      {.field = "BILLID", .caption = "单据", .visible = false}};
    // the first value of the list is the order, whatever it is called
    detail.drillIn = {"@field:RefOrderBillId"};
    // The list is bound to a single order and has no date parameter, so it goes without a date
    // range. It is also not offered on its own, as it needs an order to be given.
    detail.dates = false;
    detail.standalone = false;
    AddQueryScreen(std::move(detail));

    // partners whose ordering cycle has run out; the alarm window opens it already queried
    TkvQueryScreen over =
        NamedScreen({.caption = "往来单位订货超期提醒", .actionClass = "TkvOrderOverDaysQueryAction", .formClass = "TfmOrderOverDaysQuery", .id = 0x77B1D88B02114DF8, .logicalName = "OrderDaysOver"}, 10);
    over.method = "ExecuteQuery";
    // PARTNER_ID is hidden but must stay in the list: TfmOrderOverDaysQuery reads it from the row
    // to find the recent bill and the sales.
    over.columns = {{.field = "PARTNER_ID", .visible = false},
                    {.field = "PARTNERNAME"},
                    {.field = "ORDERDAYS", .caption = "订货周期（天）"},
                    {.field = "RECENTSALEDATE", .caption = "最近订货日期", .dateOnly = true},
                    {.field = "LINKMAN", .caption = "联系人"},
                    {.field = "TELEPHONE1", .caption = "固定电话"},
                    {.field = "TELEPHONE2", .caption = "传真"},
                    {.field = "MOBILPHONE", .caption = "移动电话"}};
    // The screen declares no parameters, so there is no range for date editors to fill.
    over.dates = false;
    over.queryOnIncoming = true;
    over.makeForm = [](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* { return new TfmOrderOverDaysQuery(action, screen); };
    AddQueryScreen(std::move(over));

    // quotation lines; the optional columns are offered by 列配置
    TkvQueryScreen price = NamedScreen({.caption = "报价单查询", .actionClass = "TkvBillPriceQueryAction", .formClass = "TfmBillPriceQuery", .id = 0x57A2043F02114E48, .logicalName = "PriceBillQuery"}, 10);
    price.method = "ExecuteQuery";
    // TfmBillPriceQuery reads these two controls by name in BindQueryParams, which is why they
    // don't appear among the parameters below.
    price.controls = {{.name = "edPartner", .kind = TkvControlKind::Partner}, {.name = "edGoods", .caption = "商品", .kind = TkvControlKind::Goods}};
    price.params = {{.name = "b.BillDate", .source = "@range"}};
    // Shortens the columns that start out hidden. The style may be left out and is then null, as
    // for CUSTOMCODE, while TAXRATE passes one.
    const auto optional = [](const char* field, const char* caption, const char* style = nullptr) {
        return TkvQueryColumn{.field = field, .caption = caption, .style = style, .visible = false};
    };
    price.columns = {{.field = "BILLDATE", .dateOnly = true},
                     {.field = "CODE_", .caption = "单据编码"},
                     optional("CUSTOMCODE", "自定义编码"),
                     {.field = "BILLTYPENAME", .caption = "单据类别"},
                     {.field = "OPERATORNAME"},
                     {.field = "BILLMAKERNAME", .caption = "制单人"},
                     {.field = "PARTNERNAME"},
                     optional("GOODSCODE", "商品编码"),
                     optional("BARCODE", "条形码"),
                     {.field = "GOODSNAME"},
                     {.field = "UNIT"},
                     {.field = "QTY", .caption = "数量", .style = "StyleQty"},
                     {.field = "PRICE", .caption = "单价", .style = "StylePrice"},
                     {.field = "DISCRATE", .caption = "折扣率(%)", .style = "StyleRate"},
                     {.field = "DISCPRICE", .caption = "折后价", .style = "StylePrice"},
                     {.field = "TOTALMONEY", .caption = "金额", .style = "StylePrice"},
                     optional("TAXRATE", "税率", "StyleRate"),
                     optional("TAXPRICE", "含税价", "StylePrice"),
                     optional("MULTIUNITDESCRIPT", "多单位"),
                     optional("MULTIUNITQTY", "多单位数量"),
                     {.field = "BILLREMARK", .caption = "单据备注"},
                     optional("BILLREMARK2", "单据摘要"),
                     {.field = "DETAILREMARK", .caption = "明细备注"},
                     optional("REMARK1", "明细备注一"),
                     optional("REMARK2", "明细备注二"),
                     optional("REMARK3", "明细备注三"),
                     optional("REMARK4", "明细备注四"),
                     {.field = "BILLID", .caption = "单据", .visible = false}};
    price.enterOpensBill = true;
    price.makeForm = [](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* { return new TfmBillPriceQuery(action, screen); };
    // The declaration is moved into the registry, so price must be complete by now and is not to
    // be used after this call.
    AddQueryScreen(std::move(price));
}

} // namespace kv::queries
