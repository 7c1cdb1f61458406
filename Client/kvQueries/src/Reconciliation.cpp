/*
 * Fills the balances of two reconciliation screens and stores the flags their rows are ticked
 * with. After a query, the shared base form fetches the balances before the begin date, runs them
 * through the received rows with `Running` and writes them into the dataset, then merges the
 * change log so that these writes do not count as edits. A tick goes the other way: `TickRow` asks
 * the subclass's `TargetOf` where the flag belongs, sends it, and changes the row only once the
 * command has succeeded. The declaring function at the end ties each form to its columns, whose
 * names must match the form's balance fields.
 */
#include "SessionShop.hpp"
#include "Reconciliation.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/Deltas.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/GridDisplay.hpp"
#include "kv/client/ServiceProxy.hpp"

#include "zembra/data/stream.hpp"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>

#include <cmath>
#include <optional>
#include <span>

namespace kv::queries {

using namespace kv::client;
namespace zd = zembra::data;

namespace {

using F = TkvFooterKind;

// Rounds to four decimals, halves away from zero, so that binary remainders do not pile up over a
// long list: 0.1 + 0.2 gives 0.30000000000000004 and comes back as 0.3.
double Round4(double v) { return std::round(v * 10000) / 10000; }

rm::DateTime Remote(const QDate& d) { return rm::DateTime::fromCivil(d.year(), unsigned(d.month()), unsigned(d.day())); }

// A movement of a row; none where the server withheld it (a purchase's money, "查看成本").
std::optional<double> Movement(const zd::Dataset& ds, std::size_t row, int field) {
    // The index is cast to an unsigned type, so the field must have been found first; the loop in
    // `DoAfterQueryData` does not run when either movement field is missing (-1).
    const auto& v = ds.visibleRow(row).values[static_cast<std::size_t>(field)];
    if (v.isNull()) return std::nullopt;
    return v.asDouble();
}

// A balance run through the rows: none once a movement of it is withheld, to the last row (the
// balances before and after a withheld movement would tell it).
struct Running {
    // An empty optional means withheld, which is not the same as 0. Once empty it stays empty,
    // because `Add` needs both a value and a movement: 100, then +50, then a withheld movement,
    // then +20 gives 150, none, none.
    std::optional<double> value;
    void Add(const std::optional<double>& movement) {
        if (value && movement) value = Round4(*value + *movement);
        else value.reset();
    }
};

// Turns a withheld figure into a null cell, so that the dataset never carries a 0 that could be
// read as a real balance.
zd::Value Figure(const std::optional<double>& v) { return v ? zd::Value(*v) : zd::Value(); }
// The difference is withheld as soon as one side is: with the receivable 100 shown and the payable
// hidden, showing a remainder of 70 would give away the payable of 30.
std::optional<double> Less(const std::optional<double>& a, const std::optional<double>& b) {
    if (!a || !b) return std::nullopt;
    return Round4(*a - *b);
}

// Gives 0 for a missing field as well as for a null cell. The `TargetOf` methods take 0 as "no
// such id", so a dataset without the field leads to the tip in `TickRow` instead of a failed
// lookup.
std::int64_t Id(const zd::Dataset& ds, std::size_t row, const char* field) {
    const int f = ds.fieldIndex(field);
    if (f < 0) return 0;
    const auto& v = ds.visibleRow(row).values[static_cast<std::size_t>(f)];
    return v.isNull() ? 0 : v.asInt64();
}

// The partner and the employee (经手人) a reconciliation is of.
std::vector<TkvConditionControl> PartyLookups() {
    // These names are looked up as strings by `PartnerId`, `EmployeeId` and `ApplyIncoming`, and
    // the screen by detail also names them as parameter sources. Renaming one here means renaming
    // it in all those places.
    return {{.name = "edPartner", .kind = TkvControlKind::Partner}, {.name = "edEmployeeId", .kind = TkvControlKind::Employee}};
}

} // namespace

// --- what both share ------------------------------------------------------------------------------

TfmPartnerReconciliation::TfmPartnerReconciliation(TkvQueryAction& action, const TkvQueryScreen& screen, TkvBalanceFields fields)
    : TfmQueryAction(action, screen), fields_(fields) {
    // The box is created without a parent and gets one when it is added to the conditions' layout
    // at the end. It takes row 1 of that layout, across six columns.
    auto* box = new QGroupBox(QStringLiteral("此前余额："));
    box->setObjectName(QStringLiteral("gbPreRemain"));
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(6, 2, 6, 2);
    // Builds one caption and one read-only field and returns the field for the member to keep. The
    // layout already belongs to the box, so adding the widgets makes the box their parent and
    // nothing has to delete them by hand.
    const auto edit = [&](const char* name, const char* caption) {
        layout->addWidget(new QLabel(QString::fromUtf8(caption)));
        auto* e = new QLineEdit;
        e->setObjectName(QString::fromLatin1(name));
        e->setReadOnly(true);
        e->setAlignment(Qt::AlignRight);
        e->setMaximumWidth(120);
        layout->addWidget(e);
        return e;
    };
    edPreRecieve = edit("edPreRecieve", "应收");
    edPrePay = edit("edPrePay", "应付");
    edPreRemain = edit("edPreRemain", "核销后");
    ConditionsLayout()->addWidget(box, 1, 0, 1, 6, Qt::AlignLeft);
    // the flag is a cell of its own: the grid selects cells, not rows
    gdQuery->setSelectionBehavior(QAbstractItemView::SelectItems);
}

// Folds "nothing chosen" and any id that is not positive into 0, so callers need just one test, `>
// 0`. `EmployeeId` keeps the same rule.
std::int64_t TfmPartnerReconciliation::PartnerId() const {
    const auto v = LookupEdit(QStringLiteral("edPartner"))->Value();
    return v && *v > 0 ? *v : 0;
}

std::int64_t TfmPartnerReconciliation::EmployeeId() const {
    const auto v = LookupEdit(QStringLiteral("edEmployeeId"))->Value();
    return v && *v > 0 ? *v : 0;
}

// The items are read by position, not by name: the first value says which lookup is meant, the
// second is the id. Both lookups are cleared beforehand, so a partner left from an earlier opening
// cannot narrow an employee's list. With fewer than two items, or an id of 0 or less, both stay
// empty and the query runs without a partner or an employee.
void TfmPartnerReconciliation::ApplyIncoming(const TkvParams& params) {
    auto* partner = LookupEdit(QStringLiteral("edPartner"));
    auto* employee = LookupEdit(QStringLiteral("edEmployeeId"));
    partner->SetValue(std::nullopt);
    employee->SetValue(std::nullopt);
    const auto& items = params.Items();
    if (items.size() >= 2) {
        const bool isPartner = items[0].value.toString().compare(QLatin1String("Partner"), Qt::CaseInsensitive) == 0;
        const std::int64_t id = items[1].value.toLongLong();
        (isPartner ? partner : employee)->SetValue(id > 0 ? std::optional<std::int64_t>(id) : std::nullopt);
    }
    ChooseFastDate(6);  // 本年
    RunQuery();
}

// Computes the balances row by row. With 100 receivable and 30 payable before the period, a row
// that moves 50 and 20 gets the balances 150 and 50, the remainder 100 and, where the screen has a
// delta field, the delta 30.
void TfmPartnerReconciliation::DoAfterQueryData() {
    // Painting is held back while every row is edited in turn. The guard below turns it on again
    // on every way out, an exception from the service call included; without it the grid would
    // stay frozen.
    gdQuery->setUpdatesEnabled(false);
    struct Resume {
        QWidget* grid;
        ~Resume() { grid->setUpdatesEnabled(true); }
    } resume{gdQuery};
    // the balances before the period, of the partner (or every partner) and the employee's bills
    const std::int64_t shop = kv::baseforms::SessionShop();
    // The service is given -1 for "no partner" or "no employee", while the two helpers say 0,
    // hence the conversion. If no result comes back, both balances start from 0.
    const auto before = ServiceProxy().GetFinanceService().GetPartnerAccountPremain(
        Remote(edBeginDate->date()), PartnerId() > 0 ? PartnerId() : -1, EmployeeId() > 0 ? EmployeeId() : -1, shop);
    // the payable before the period is a supplier's payable: withheld (the server sends 0) from who
    // neither may see cost nor pays suppliers, and so is every payable balance run from it
    Running receive{before ? before->Recieve.toDouble() : 0.0};
    Running pay{SeesSuppliersPayable() ? std::optional<double>(before ? before->Pay.toDouble() : 0.0) : std::nullopt};
    const auto shown = [](const std::optional<double>& v) {
        return v ? DisplayText(zd::Value(*v), TkvNumberKind::Money) : QStringLiteral("***");
    };
    edPreRecieve->setText(shown(receive.value));
    edPrePay->setText(shown(pay.value));
    // With the payable withheld, `Less` yields none and this field shows the asterisks as well.
    edPreRemain->setText(shown(Less(receive.value, pay.value)));
    // then through every row in the order received, the hidden reversed bills' too
    auto& ds = Rows();
    // With the filter on, `recordCount` and `visibleRow` would cover just the rows shown, and the
    // balances would leave out the movements of the hidden ones. It has to be off before the loop
    // starts.
    ds.setFiltered(false);
    const int receiveSum = ds.fieldIndex(fields_.receiveSum), paySum = ds.fieldIndex(fields_.paySum);
    for (std::size_t r = 0; receiveSum >= 0 && paySum >= 0 && r < ds.recordCount(); ++r) {
        const auto inReceive = Movement(ds, r, receiveSum), inPay = Movement(ds, r, paySum);
        receive.Add(inReceive);
        pay.Add(inPay);
        ds.moveTo(r);
        ds.edit();
        ds.setValue(fields_.receive, Figure(receive.value));
        ds.setValue(fields_.pay, Figure(pay.value));
        ds.setValue(fields_.remain, Figure(Less(receive.value, pay.value)));
        // `delta` is null for the screen by bill, which has no such column. It is the difference
        // of this row's movements, not of the balances, so a withheld movement blanks this cell in
        // its own row only.
        if (fields_.delta) ds.setValue(fields_.delta, Figure(Less(inReceive, inPay)));
        ds.post();
    }
    // the balances are the screen's own: only the flags are ever sent back
    ds.mergeChangeLog();
    if (!ds.empty()) ds.first();
    TfmQueryAction::DoAfterQueryData();
    SetCurrentRow(0);
}

// `row` is a position among the rows currently visible, as are the index given to `TargetOf` and
// the one given to `moveTo`. Fields other than ISCHECKED are left to the base form.
bool TfmPartnerReconciliation::TickRow(int row, const QString& field, bool on) {
    if (field.compare(QLatin1String("ISCHECKED"), Qt::CaseInsensitive) != 0) return TfmQueryAction::TickRow(row, field, on);
    if (!Result().Active()) return false;
    auto& ds = Rows();
    if (row < 0 || static_cast<std::size_t>(row) >= ds.recordCount()) return false;
    const auto target = TargetOf(static_cast<std::size_t>(row));
    if (!target) {
        ShowTip(QStringLiteral("找不到设置对账标志的目标ID"));
        return false;
    }
    // The server comes first: if the command fails, the method returns before the dataset is
    // touched, and the row keeps its old flag. Only after success is the new value written
    // locally.
    if (!RunCommand([&] {
        ServiceProxy().GetQueryService().SetCheckedFlag(on ? 1 : 0, target->id, target->type);
    })) return false;
    ds.moveTo(static_cast<std::size_t>(row));
    ds.edit();
    ds.setValue("ISCHECKED", zd::Value(on ? 1 : 0));
    ds.post();
    // If it stayed in the change log, `SaveFlags` would send the same flag a second time and the
    // save action would stay enabled.
    ds.mergeChangeLog();  // stored already
    gdQuery->viewport()->update();
    return true;
}

// --- by bill --------------------------------------------------------------------------------------

TfmCheckPartnerAccountByBillQuery::TfmCheckPartnerAccountByBillQuery(TkvQueryAction& action, const TkvQueryScreen& screen)
    : TfmPartnerReconciliation(action, screen, {.receiveSum = "RECIEVESUM", .paySum = "PAYSUM", .receive = "PARTNERRECIEVE", .pay = "PARTNERPAY", .remain = "REMAIN"}) {
    actShowAll = NewAction(QStringLiteral("actShowAll"), QStringLiteral("显示所有"));
    actShowChecked = NewAction(QStringLiteral("actShowChecked"), QStringLiteral("显示已对账"));
    actShowUnChecked = NewAction(QStringLiteral("actShowUnChecked"), QStringLiteral("显示未对账"));
    actSaveFlags = NewAction(QStringLiteral("actSaveCheckFlag"), QStringLiteral("保存对账标志"));
    connect(actShowAll, &QAction::triggered, this, [this] { SetShowMode(TkvShowMode::All); });
    connect(actShowChecked, &QAction::triggered, this, [this] { SetShowMode(TkvShowMode::Checked); });
    connect(actShowUnChecked, &QAction::triggered, this, [this] { SetShowMode(TkvShowMode::UnChecked); });
    connect(actSaveFlags, &QAction::triggered, this, [this] { SaveFlags(); });
}

// Partner and employee are not in the declared parameters of this screen; they are added here as
// text conditions. For partner 12 the text is " And A.PARTNER_ID = 12"; without one it is " And
// A.PARTNER_ID > 0 ", which keeps lines without a partner out. Without an employee no condition is
// added.
bool TfmCheckPartnerAccountByBillQuery::BindQueryParams(TkvQueryParamObject& params) {
    if (!TfmPartnerReconciliation::BindQueryParams(params)) return false;
    params.AddTextCondition(PartnerId() > 0 ? QStringLiteral(" And A.PARTNER_ID = %1").arg(PartnerId()) : QStringLiteral(" And A.PARTNER_ID > 0 "));
    if (EmployeeId() > 0) params.AddTextCondition(QStringLiteral(" And B.OPERATOR_ID = %1").arg(EmployeeId()));
    params.AddTextCondition(QStringLiteral(" and D.Code_ in ('2121', '1131', '11420001', '21230001')"));
    return true;
}

void TfmCheckPartnerAccountByBillQuery::DoAfterQueryData() {
    // a new query shows every row again, the red-word filter aside
    mode_ = TkvShowMode::All;
    TfmPartnerReconciliation::DoAfterQueryData();
}

// The two narrowed modes build the whole filter themselves, so they must add the red-word
// condition on their own; ticked box and checked mode give "IsChecked = 1 and BILLSTATUS = 1". In
// the mode for all rows the base form's text is used.
std::string TfmCheckPartnerAccountByBillQuery::RowFilterText() {
    const bool hideRedWord = ckShowUnRedWord && ckShowUnRedWord->isChecked();
    switch (mode_) {
    case TkvShowMode::Checked: return hideRedWord ? " IsChecked = 1 and BILLSTATUS = 1" : "IsChecked = 1";
    case TkvShowMode::UnChecked: return hideRedWord ? " IsChecked = 0 and BILLSTATUS = 1" : "IsChecked = 0";
    case TkvShowMode::All: break;
    }
    return TfmPartnerReconciliation::RowFilterText();
}

void TfmCheckPartnerAccountByBillQuery::SetShowMode(TkvShowMode mode) {
    mode_ = mode;
    if (mode == TkvShowMode::All && ckShowUnRedWord) {
        // every row: the red-word box unticked without filtering by it first
        const QSignalBlocker quiet(ckShowUnRedWord);
        ckShowUnRedWord->setChecked(false);
    }
    ApplyRowFilters();
    UpdateActions();
}

bool TfmCheckPartnerAccountByBillQuery::SaveFlags() {
    if (!Result().Active()) return false;
    auto& ds = Rows();
    // A row still being edited is posted first, so that its change is in the log when `hasChanges`
    // looks there.
    if (ds.mode() != zd::EditMode::Browse) ds.post();
    if (!ds.hasChanges()) return false;
    if (!RunCommand([&] {
        ApplyDelta(ServiceProxy().GetQueryService(), zd::makeDelta(ds));
    })) return false;
    // Merged only after the server has accepted the delta. After a failure the changes stay in the
    // log and can be sent again.
    ds.mergeChangeLog();
    UpdateActions();
    return true;
}

void TfmCheckPartnerAccountByBillQuery::UpdateActions() {
    TfmPartnerReconciliation::UpdateActions();
    const bool rows = Result().Active() && Rows().recordCount() > 0;
    // Enabled under the conditions in which `SaveFlags` can have something to send: a row still in
    // edit, or changes already logged.
    actSaveFlags->setEnabled(rows && (Rows().mode() != zd::EditMode::Browse || Rows().hasChanges()));
    for (auto* a : {actShowAll, actShowChecked, actShowUnChecked}) a->setEnabled(Result().Active());
}

void TfmCheckPartnerAccountByBillQuery::InitToolBar() {
    AddActionButtons({actPrint, actPrintPreview, actPrintStyles, actQuickExport});
    AddActionButtons({actExport, actQuery}, true);
    AddActionButton(actSaveFlags, true);
    ToolBar()->addSeparator();
    AddSubItem(QStringLiteral("显示方式"), {actShowAll, actShowChecked, actShowUnChecked}, false)->setObjectName(QStringLiteral("bsiShowMode"));
    AddActionButtons({actLocate, actGridColumnCustomize}, true);
    AddActionButton(actExit, true);
}

// ID_ is a hidden column but still needed here, as the id the flag is stored under. The cast is
// there because this method is const while `Rows()` is called on a non-const form.
auto TfmCheckPartnerAccountByBillQuery::TargetOf(std::size_t row) const -> std::optional<FlagTarget> {
    const std::int64_t credence = Id(const_cast<TfmCheckPartnerAccountByBillQuery*>(this)->Rows(), row, "ID_");
    if (credence <= 0) return std::nullopt;
    return FlagTarget{.id = credence, .type = 2};
}

// --- by detail ------------------------------------------------------------------------------------

TfmCheckPartnerAccountByDetailQuery::TfmCheckPartnerAccountByDetailQuery(TkvQueryAction& action, const TkvQueryScreen& screen)
    : TfmPartnerReconciliation(action, screen, {.receiveSum = "RECEIVESUM", .paySum = "PAYSUM", .receive = "RECEIVE", .pay = "PAY", .remain = "DELTAREMAIN", .delta = "DELTASUM"}) {
    // a goods line without its prices is a purchase's the user may not see; a bill's row has none
    SetCellText([this](const zd::Row& row, const QString& field) -> std::optional<QString> {
        // Returning no text leaves the cell to its normal display. The asterisks appear only when
        // the row has a DETAILID and its price is null; a row without a DETAILID keeps an empty
        // price, since it has nothing to hide.
        if (field != QLatin1String("DISCPRICE") && field != QLatin1String("TAXPRICE")) return std::nullopt;
        const int line = Rows().fieldIndex("DETAILID"), price = Rows().fieldIndex(field.toStdString());
        if (line < 0 || price < 0 || row.values[static_cast<std::size_t>(line)].isNull() || !row.values[static_cast<std::size_t>(price)].isNull())
            return std::nullopt;
        return QStringLiteral("***");
    });
}

void TfmCheckPartnerAccountByDetailQuery::InitToolBar() {
    AddActionButtons({actPrint, actPrintPreview, actPrintStyles, actQuickExport});
    AddActionButtons({actExport, actQuery}, true);
    AddActionButton(actGridColumnCustomize, true);
    AddActionButton(actExit, true);
}

auto TfmCheckPartnerAccountByDetailQuery::TargetOf(std::size_t row) const -> std::optional<FlagTarget> {
    const auto& ds = const_cast<TfmCheckPartnerAccountByDetailQuery*>(this)->Rows();
    // The order matters: a row may carry both ids, and the bill line wins. DETAILID 7 with
    // CREDENCEID 3 gives id 7 of type 1; with DETAILID null it gives id 3 of type 2. With neither,
    // `TickRow` shows its tip.
    if (const std::int64_t line = Id(ds, row, "DETAILID"); line > 0) return FlagTarget{.id = line, .type = 1};
    if (const std::int64_t credence = Id(ds, row, "CREDENCEID"); credence > 0) return FlagTarget{.id = credence, .type = 2};
    return std::nullopt;
}

// --- the declarations -----------------------------------------------------------------------------

void DeclareReconciliation() {
    TkvQueryScreen byBill = NamedScreen({.caption = "往来对账(按单据)", .actionClass = "TkvCheckPartnerAccountByBillQueryAction", .formClass = "TfmCheckPartnerAccountByBillQuery",
                                         .id = 0x095A426301064B2C, .logicalName = "CheckPartnerAccountByBill"},
                                        9);
    byBill.method = "ExecuteQuery";
    byBill.controls = PartyLookups();
    // Only the period and the shop are bound from here; the form's `BindQueryParams` adds partner,
    // employee and account codes.
    byBill.params = {{.name = "B.BILLDATE", .source = "@range"}, {.name = "A.Shop_Id", .source = "@shop"}};
    // PARTNERRECIEVE, PARTNERPAY and REMAIN are filled on the client after each query. The hidden
    // BILLSTATUS and ID_ must stay in the data: the row filter tests the one and `TargetOf` reads
    // the other.
    byBill.columns = {{.field = "BILLDATE", .dateOnly = true},
                      {.field = "BILLCODE", .footer = F::Count, .footerText = "共计0条明细", .width = 150},
                      {.field = "CUSTOMCODE"},
                      {.field = "BILLTYPENAME"},
                      {.field = "PARTNERNAME", .width = 140},
                      {.field = "OPERATORNAME"},
                      {.field = "RECIEVESUM", .caption = "应收发生额", .style = "StyleMoney", .footer = F::Sum, .withheld = true},
                      {.field = "PARTNERRECIEVE", .caption = "应收余额", .style = "StyleMoney", .withheld = true},
                      {.field = "PAYSUM", .caption = "应付发生额", .style = "StyleMoney", .footer = F::Sum, .withheld = true},
                      {.field = "PARTNERPAY", .caption = "应付余额", .style = "StyleMoney", .withheld = true},
                      {.field = "REMAIN", .caption = "核销后余额", .style = "StyleMoney", .withheld = true},
                      {.field = "REMARK"},
                      {.field = "REMARK2", .caption = "摘要"},
                      {.field = "ISCHECKED", .caption = "对账标志", .check = true, .editable = true},
                      {.field = "BILLSTATUS", .caption = "BILLSTATUS", .visible = false},
                      {.field = "SPECIAL_ID", .caption = "SPECIAL_ID", .visible = false},
                      {.field = "ID_", .caption = "ID_", .visible = false},
                      {.field = "BILL_ID", .caption = "BILL_ID", .visible = false}};
    byBill.redWordFilter = true;
    byBill.checkedField = "ISCHECKED";
    // Each running balance follows from the row above it; in another order of rows the column
    // would no longer add up from line to line.
    byBill.sortable = false;
    byBill.firstFocus = "edPartner";
    byBill.makeForm = [](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* {
        return new TfmCheckPartnerAccountByBillQuery(action, screen);
    };
    AddQueryScreen(std::move(byBill));

    TkvQueryScreen byDetail = NamedScreen({.caption = "往来对账(按明细)", .actionClass = "TkvCheckPartnerAccountByDetailQueryAction", .formClass = "TfmCheckPartnerAccountByDetailQuery",
                                           .id = 0x51F0D5BA01064B2C, .logicalName = "P_REPORT_PARTNERACCOUNTBYDETAIL"},
                                          9);
    byDetail.controls = PartyLookups();
    // Unlike the screen by bill, partner and employee are bound by name from their lookups here,
    // so this form needs no `BindQueryParams` of its own.
    byDetail.params = {{.name = "BeginDate", .source = "@begin"}, {.name = "EndDate", .source = "@end"}, {.name = "PartnerId", .source = "edPartner"}, {.name = "EmployeeId", .source = "edEmployeeId"},
                       {.name = "AMULTIUNITDESCRIPT", .source = "@multiunit"}, {.name = "ShopId", .source = "@shop"}};
    // RECEIVE, PAY, DELTASUM and DELTAREMAIN are written by the form after each query, and their
    // names must agree with those passed in its constructor. DETAILID and CREDENCEID are not
    // columns here, yet the form reads them from the dataset by name.
    byDetail.columns = {{.field = "BILLDATE", .dateOnly = true},
                        {.field = "PARTNERNAME", .width = 140},
                        {.field = "BILLMAKERNAME", .caption = "制单人"},
                        {.field = "OPERATORNAME"},
                        {.field = "BILLTYPENAME"},
                        {.field = "BILLCODE", .footer = F::Count, .footerText = "共计:0条明细", .width = 150},
                        {.field = "BILLCUSTOMCODE", .caption = "自定义编号"},
                        {.field = "GOODSCODE"},
                        {.field = "BARCODE"},
                        {.field = "GOODSNAME"},
                        {.field = "UNITNAME", .caption = "商品单位"},
                        {.field = "SPECIAL", .caption = "商品规格"},
                        {.field = "QTY", .caption = "商品数量", .style = "StyleQty"},
                        {.field = "BASEQTY", .caption = "基本单位数量", .style = "StyleQty"},
                        {.field = "DISCPRICE", .caption = "折后价", .style = "StyleMoney"},
                        {.field = "TAXPRICE", .caption = "含税价", .style = "StyleMoney"},
                        {.field = "MASTERREMARK", .caption = "表头备注"},
                        {.field = "DETAILREMARK", .caption = "明细备注"},
                        {.field = "ACCOUNTCODE", .caption = "科目编码"},
                        {.field = "ACCOUNTNAME", .caption = "科目名称"},
                        {.field = "RECEIVESUM", .caption = "应收发生额", .style = "StyleMoney", .footer = F::Sum, .withheld = true},
                        {.field = "RECEIVE", .caption = "应收余额", .style = "StyleMoney", .withheld = true},
                        {.field = "PAYSUM", .caption = "应付发生额", .style = "StyleMoney", .footer = F::Sum, .withheld = true},
                        {.field = "PAY", .caption = "应付余额", .style = "StyleMoney", .withheld = true},
                        {.field = "DELTASUM", .caption = "核销后发生额", .style = "StyleMoney", .footer = F::Sum, .withheld = true},
                        {.field = "DELTAREMAIN", .caption = "核销后余额", .style = "StyleMoney", .withheld = true},
                        {.field = "ISCHECKED", .caption = "对账标志", .check = true, .editable = true},
                        {.field = "SPECIAL_ID", .caption = "SPECIAL_ID", .visible = false},
                        {.field = "BILLSTATUS", .caption = "BILLSTATUS", .visible = false}};
    byDetail.redWordFilter = true;
    byDetail.checkedField = "ISCHECKED";
    byDetail.firstFocus = "edPartner";
    byDetail.makeForm = [](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* {
        return new TfmCheckPartnerAccountByDetailQuery(action, screen);
    };
    AddQueryScreen(std::move(byDetail));
}

} // namespace kv::queries
