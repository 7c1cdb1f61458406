#include "Reconciliation.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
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
#include <span>

namespace kv::queries {

using namespace kv::client;
namespace zd = zembra::data;

namespace {

using F = TkvFooterKind;

double Round4(double v) { return std::round(v * 10000) / 10000; }

rm::DateTime Remote(const QDate& d) { return rm::DateTime::fromCivil(d.year(), unsigned(d.month()), unsigned(d.day())); }

// A field of a row shown as a number (0 when empty).
double Number(const zd::Dataset& ds, std::size_t row, int field) {
    const auto& v = ds.visibleRow(row).values[static_cast<std::size_t>(field)];
    return v.isNull() ? 0.0 : v.asDouble();
}

std::int64_t Id(const zd::Dataset& ds, std::size_t row, const char* field) {
    const int f = ds.fieldIndex(field);
    if (f < 0) return 0;
    const auto& v = ds.visibleRow(row).values[static_cast<std::size_t>(f)];
    return v.isNull() ? 0 : v.asInt64();
}

// The partner and the employee (经手人) a reconciliation is of.
std::vector<TkvConditionControl> PartyLookups() {
    return {{"edPartner", "往来单位", TkvControlKind::Partner}, {"edEmployeeId", "经手人", TkvControlKind::Employee}};
}

} // namespace

// --- what both share ------------------------------------------------------------------------------

TfmPartnerReconciliation::TfmPartnerReconciliation(TkvQueryAction& action, const TkvQueryScreen& screen, TkvBalanceFields fields)
    : TfmQueryAction(action, screen), fields_(fields) {
    auto* box = new QGroupBox(QStringLiteral("此前余额："));
    box->setObjectName(QStringLiteral("gbPreRemain"));
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(6, 2, 6, 2);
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

std::int64_t TfmPartnerReconciliation::PartnerId() const {
    const auto v = LookupEdit(QStringLiteral("edPartner"))->Value();
    return v && *v > 0 ? *v : 0;
}

std::int64_t TfmPartnerReconciliation::EmployeeId() const {
    const auto v = LookupEdit(QStringLiteral("edEmployeeId"))->Value();
    return v && *v > 0 ? *v : 0;
}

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

void TfmPartnerReconciliation::DoAfterQueryData() {
    gdQuery->setUpdatesEnabled(false);
    struct Resume {
        QWidget* grid;
        ~Resume() { grid->setUpdatesEnabled(true); }
    } resume{gdQuery};
    // the balances before the period, of the partner (or every partner) and the employee's bills
    const std::int64_t shop = TkvFramework::Initialized() && ClientConfig().ShopId > 0 ? ClientConfig().ShopId : 2;
    const auto before = ServiceProxy().GetFinanceService().GetPartnerAccountPremain(
        Remote(edBeginDate->date()), PartnerId() > 0 ? PartnerId() : -1, EmployeeId() > 0 ? EmployeeId() : -1, shop);
    double receive = before ? before->Recieve.toDouble() : 0.0, pay = before ? before->Pay.toDouble() : 0.0;
    edPreRecieve->setText(DisplayText(zd::Value(receive), TkvNumberKind::Money));
    edPrePay->setText(DisplayText(zd::Value(pay), TkvNumberKind::Money));
    edPreRemain->setText(DisplayText(zd::Value(Round4(receive - pay)), TkvNumberKind::Money));
    // then through every row in the order received, the hidden reversed bills' too
    auto& ds = Rows();
    ds.setFiltered(false);
    const int receiveSum = ds.fieldIndex(fields_.receiveSum), paySum = ds.fieldIndex(fields_.paySum);
    for (std::size_t r = 0; receiveSum >= 0 && paySum >= 0 && r < ds.recordCount(); ++r) {
        const double inReceive = Number(ds, r, receiveSum), inPay = Number(ds, r, paySum);
        receive = Round4(receive + inReceive);
        pay = Round4(pay + inPay);
        ds.moveTo(r);
        ds.edit();
        ds.setValue(fields_.receive, zd::Value(receive));
        ds.setValue(fields_.pay, zd::Value(pay));
        ds.setValue(fields_.remain, zd::Value(Round4(receive - pay)));
        if (fields_.delta) ds.setValue(fields_.delta, zd::Value(Round4(inReceive - inPay)));
        ds.post();
    }
    // the balances are the screen's own: only the flags are ever sent back
    ds.mergeChangeLog();
    if (!ds.empty()) ds.first();
    TfmQueryAction::DoAfterQueryData();
    SetCurrentRow(0);
}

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
    try {
        ServiceProxy().GetQueryService().SetCheckedFlag(on ? 1 : 0, target->id, target->type);
    } catch (const std::exception& e) {
        ShowError(GetErrorMessage(e));
        return false;
    }
    ds.moveTo(static_cast<std::size_t>(row));
    ds.edit();
    ds.setValue("ISCHECKED", zd::Value(on ? 1 : 0));
    ds.post();
    ds.mergeChangeLog();  // stored already
    gdQuery->viewport()->update();
    return true;
}

// --- by bill --------------------------------------------------------------------------------------

TfmCheckPartnerAccountByBillQuery::TfmCheckPartnerAccountByBillQuery(TkvQueryAction& action, const TkvQueryScreen& screen)
    : TfmPartnerReconciliation(action, screen, {"RECIEVESUM", "PAYSUM", "PARTNERRECIEVE", "PARTNERPAY", "REMAIN"}) {
    actShowAll = NewAction(QStringLiteral("actShowAll"), QStringLiteral("显示所有"));
    actShowChecked = NewAction(QStringLiteral("actShowChecked"), QStringLiteral("显示已对账"));
    actShowUnChecked = NewAction(QStringLiteral("actShowUnChecked"), QStringLiteral("显示未对账"));
    actSaveFlags = NewAction(QStringLiteral("actSaveCheckFlag"), QStringLiteral("保存对账标志"));
    connect(actShowAll, &QAction::triggered, this, [this] { SetShowMode(TkvShowMode::All); });
    connect(actShowChecked, &QAction::triggered, this, [this] { SetShowMode(TkvShowMode::Checked); });
    connect(actShowUnChecked, &QAction::triggered, this, [this] { SetShowMode(TkvShowMode::UnChecked); });
    connect(actSaveFlags, &QAction::triggered, this, [this] { SaveFlags(); });
}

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
    if (ds.mode() != zd::EditMode::Browse) ds.post();
    if (!ds.hasChanges()) return false;
    try {
        const zd::Delta delta = zd::makeDelta(ds);
        const auto answer = ServiceProxy().GetQueryService().UpdateData(zd::writeDeltas(std::span<const zd::Delta>(&delta, 1)));
        for (const auto& d : zd::readDeltas(answer))
            for (const auto& c : d.changes)
                if (c.status == zd::ChangeStatus::Failed) throw std::runtime_error(c.message);
    } catch (const std::exception& e) {
        ShowError(GetErrorMessage(e));
        return false;
    }
    ds.mergeChangeLog();
    UpdateActions();
    return true;
}

void TfmCheckPartnerAccountByBillQuery::UpdateActions() {
    TfmPartnerReconciliation::UpdateActions();
    const bool rows = Result().Active() && Rows().recordCount() > 0;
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

auto TfmCheckPartnerAccountByBillQuery::TargetOf(std::size_t row) const -> std::optional<FlagTarget> {
    const std::int64_t credence = Id(const_cast<TfmCheckPartnerAccountByBillQuery*>(this)->Rows(), row, "ID_");
    if (credence <= 0) return std::nullopt;
    return FlagTarget{credence, 2};
}

// --- by detail ------------------------------------------------------------------------------------

TfmCheckPartnerAccountByDetailQuery::TfmCheckPartnerAccountByDetailQuery(TkvQueryAction& action, const TkvQueryScreen& screen)
    : TfmPartnerReconciliation(action, screen, {"RECEIVESUM", "PAYSUM", "RECEIVE", "PAY", "DELTAREMAIN", "DELTASUM"}) {}

void TfmCheckPartnerAccountByDetailQuery::InitToolBar() {
    AddActionButtons({actPrint, actPrintPreview, actPrintStyles, actQuickExport});
    AddActionButtons({actExport, actQuery}, true);
    AddActionButton(actGridColumnCustomize, true);
    AddActionButton(actExit, true);
}

auto TfmCheckPartnerAccountByDetailQuery::TargetOf(std::size_t row) const -> std::optional<FlagTarget> {
    const auto& ds = const_cast<TfmCheckPartnerAccountByDetailQuery*>(this)->Rows();
    if (const std::int64_t line = Id(ds, row, "DETAILID"); line > 0) return FlagTarget{line, 1};
    if (const std::int64_t credence = Id(ds, row, "CREDENCEID"); credence > 0) return FlagTarget{credence, 2};
    return std::nullopt;
}

// --- the declarations -----------------------------------------------------------------------------

void DeclareReconciliation() {
    TkvQueryScreen byBill = NamedScreen({"往来对账(按单据)", "TkvCheckPartnerAccountByBillQueryAction", "TfmCheckPartnerAccountByBillQuery",
                                         0x095A426301064B2C, "CheckPartnerAccountByBill"},
                                        9);
    byBill.method = "ExecuteQuery";
    byBill.controls = PartyLookups();
    byBill.params = {{"B.BILLDATE", "@range"}, {"A.Shop_Id", "@shop"}};
    byBill.columns = {{"BILLDATE", "单据日期", nullptr, F::None, nullptr, true, 0, true},
                      {"BILLCODE", "单据编号", nullptr, F::Count, "共计0条明细", true, 0, false, 150},
                      {"CUSTOMCODE", "自定义编号"},
                      {"BILLTYPENAME", "单据类型"},
                      {"PARTNERNAME", "往来单位", nullptr, F::None, nullptr, true, 0, false, 140},
                      {"OPERATORNAME", "经手人"},
                      {"RECIEVESUM", "应收发生额", "StyleMoney", F::Sum},
                      {"PARTNERRECIEVE", "应收余额", "StyleMoney"},
                      {"PAYSUM", "应付发生额", "StyleMoney", F::Sum},
                      {"PARTNERPAY", "应付余额", "StyleMoney"},
                      {"REMAIN", "核销后余额", "StyleMoney"},
                      {"REMARK", "备注"},
                      {"REMARK2", "摘要"},
                      {"ISCHECKED", "对账标志", nullptr, F::None, nullptr, true, 0, false, 0, true, true},
                      {"BILLSTATUS", "BILLSTATUS", nullptr, F::None, nullptr, false},
                      {"SPECIAL_ID", "SPECIAL_ID", nullptr, F::None, nullptr, false},
                      {"ID_", "ID_", nullptr, F::None, nullptr, false},
                      {"BILL_ID", "BILL_ID", nullptr, F::None, nullptr, false}};
    byBill.redWordFilter = true;
    byBill.checkedField = "ISCHECKED";
    byBill.sortable = false;
    byBill.firstFocus = "edPartner";
    byBill.makeForm = [](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* {
        return new TfmCheckPartnerAccountByBillQuery(action, screen);
    };
    AddQueryScreen(std::move(byBill));

    TkvQueryScreen byDetail = NamedScreen({"往来对账(按明细)", "TkvCheckPartnerAccountByDetailQueryAction", "TfmCheckPartnerAccountByDetailQuery",
                                           0x51F0D5BA01064B2C, "P_REPORT_PARTNERACCOUNTBYDETAIL"},
                                          9);
    byDetail.controls = PartyLookups();
    byDetail.params = {{"BeginDate", "@begin"}, {"EndDate", "@end"}, {"PartnerId", "edPartner"}, {"EmployeeId", "edEmployeeId"},
                       {"AMULTIUNITDESCRIPT", "@multiunit"}, {"ShopId", "@shop"}};
    byDetail.columns = {{"BILLDATE", "单据日期", nullptr, F::None, nullptr, true, 0, true},
                        {"PARTNERNAME", "往来单位", nullptr, F::None, nullptr, true, 0, false, 140},
                        {"BILLMAKERNAME", "制单人"},
                        {"OPERATORNAME", "经手人"},
                        {"BILLTYPENAME", "单据类型"},
                        {"BILLCODE", "单据编号", nullptr, F::Count, "共计:0条明细", true, 0, false, 150},
                        {"BILLCUSTOMCODE", "自定义编号"},
                        {"GOODSCODE", "商品编码"},
                        {"BARCODE", "商品条码"},
                        {"GOODSNAME", "商品名称"},
                        {"UNITNAME", "商品单位"},
                        {"SPECIAL", "商品规格"},
                        {"QTY", "商品数量", "StyleQty"},
                        {"BASEQTY", "基本单位数量", "StyleQty"},
                        {"DISCPRICE", "折后价", "StyleMoney"},
                        {"TAXPRICE", "含税价", "StyleMoney"},
                        {"MASTERREMARK", "表头备注"},
                        {"DETAILREMARK", "明细备注"},
                        {"ACCOUNTCODE", "科目编码"},
                        {"ACCOUNTNAME", "科目名称"},
                        {"RECEIVESUM", "应收发生额", "StyleMoney", F::Sum},
                        {"RECEIVE", "应收余额", "StyleMoney"},
                        {"PAYSUM", "应付发生额", "StyleMoney", F::Sum},
                        {"PAY", "应付余额", "StyleMoney"},
                        {"DELTASUM", "核销后发生额", "StyleMoney", F::Sum},
                        {"DELTAREMAIN", "核销后余额", "StyleMoney"},
                        {"ISCHECKED", "对账标志", nullptr, F::None, nullptr, true, 0, false, 0, true, true},
                        {"SPECIAL_ID", "SPECIAL_ID", nullptr, F::None, nullptr, false},
                        {"BILLSTATUS", "BILLSTATUS", nullptr, F::None, nullptr, false}};
    byDetail.redWordFilter = true;
    byDetail.checkedField = "ISCHECKED";
    byDetail.firstFocus = "edPartner";
    byDetail.makeForm = [](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* {
        return new TfmCheckPartnerAccountByDetailQuery(action, screen);
    };
    AddQueryScreen(std::move(byDetail));
}

} // namespace kv::queries
