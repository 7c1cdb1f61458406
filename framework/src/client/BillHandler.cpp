/*
 * Runs one bill on the client, from creation or opening through editing and checking to saving,
 * posting, reversal or discarding. The declaration's options and rules choose the calculations and
 * checks, and state_ decides which commands are allowed. An edit moves to a line, changes and
 * posts it, then recalculates the header and reports the change. Many helpers work on the current
 * row of Detail, so callers must move there first and, where a field is written, have the row in
 * edit. Saving and posting end with OpenBill, which replaces the local data with what the server
 * stored.
 */
#include "kv/client/BillHandler.hpp"
#include "kv/client/Deltas.hpp"

#include "kv/client/BillSaleSources.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/Progress.hpp"
#include "kv/client/SystemInterfaces.hpp"
#include "zembra/remoting/runtime_errors.hpp"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <optional>

namespace kv::client {

namespace data = zembra::data;
namespace rm = zembra::remoting;
namespace kvl = ::kvLibrary;
using namespace billmath;

namespace {

// Ticks are tenths of a millisecond, hence the factor 10: half past midnight is 1,800,000 ms and
// so 18,000,000 ticks.
data::Timestamp ToTimestamp(const QDateTime& t) {
    const QDate d = t.date();
    const data::Date day(std::chrono::sys_days(std::chrono::year(d.year()) / d.month() / d.day()));
    const auto ms = t.time().msecsSinceStartOfDay();
    return data::Timestamp(day, data::Time(data::Time::Ticks(std::int64_t(ms) * 10)));
}

// Drops the time of day so that dates compare by day. Null gives an invalid QDate, which callers
// rule out with isNull or isValid before they compare.
QDate DayOf(const data::Value& v) {
    if (v.isNull()) return {};
    const auto days = v.asTimestamp().date().sysDays();
    const std::chrono::year_month_day ymd(days);
    return QDate(int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
}

// For messages only: it goes through double and shows two decimals, so its result must not flow
// back into a calculation.
QString Money(const Numeric& n) { return QString::number(n.toDouble(), 'f', 2); }

// A number the server sent as a variant; none for empty, null or text.
std::optional<double> NumberOf(const rm::Variant& v) {
    if (const auto* d = v.get<double>()) return *d;
    if (const auto* i = v.get<std::int32_t>()) return *i;
    if (const auto* i = v.get<std::int64_t>()) return static_cast<double>(*i);
    if (const auto* c = v.get<rm::Currency>()) return c->toDouble();
    // Having no number differs from 0 here: InitialPrice and InitialDiscount then go on to their
    // next source.
    return std::nullopt;
}

bool SameName(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

// A line's expiry: its made date plus the goods' shelf life; a line without either keeps what it has.
void UpdateOverDate(data::Dataset& l) {
    if (l.fieldIndex("OVERDATE") < 0 || l.isNull("MADE_DATE") || l.isNull("GUARANTEEDAYS")) return;
    const std::int64_t days = l.value("GUARANTEEDAYS").asInt64();
    // Zero or negative days mean no shelf life was given, so an expiry already on the line stays.
    // Otherwise goods made on 1 March with 30 days expire on 31 March at midnight.
    if (days <= 0) return;
    const QDate made = DayOf(l.value("MADE_DATE"));
    l.setValue("OVERDATE", ToTimestamp(QDateTime(made.addDays(days), QTime(0, 0))));
}

} // namespace

QString BillStateName(TkvBillState state) {
    switch (state) {
    case TkvBillState::Empty: return QStringLiteral("Empty");
    case TkvBillState::New: return QStringLiteral("New");
    case TkvBillState::Loaded: return QStringLiteral("Loaded");
    case TkvBillState::Changed: return QStringLiteral("Changed");
    case TkvBillState::Saved: return QStringLiteral("Saved");
    case TkvBillState::Posted: return QStringLiteral("Posted");
    case TkvBillState::Reversed: return QStringLiteral("Reversed");
    case TkvBillState::Discarded: return QStringLiteral("Discarded");
    }
    return {};
}

// Collects the addresses of services that belong to the proxy. The handler keeps plain pointers,
// so the proxy's services must outlive it.
TkvBillServices TkvBillServices::FromFramework() {
    auto& p = ServiceProxy();
    return {&p.GetBillService(),   &p.GetSystemService(), &p.GetBaseInfoService(),
            &p.GetLookupService(), &p.GetGoodsService(),  &p.GetFrameworkService()};
}

TkvBillUser TkvBillUser::FromFramework(std::int64_t actionId) {
    TkvBillUser u;
    // Without a login the defaults of TkvBillUser are returned unchanged, before any permit is
    // read.
    if (!LoginObject().LoggedIn()) return u;
    const auto& permit = UserPermit();
    u.UserId = permit.UserId();
    u.ShopId = ClientConfig().ShopId;
    // -1 has every bit set, so an administrator passes a test of any permit flag.
    u.PermitFlags = permit.IsAdministrator() ? -1 : permit.PermitFlags(actionId);
    if (permit.IsAdministrator()) {
        u.CanModifyOtherBill = u.CanResupplyBill = u.CanBelowMinSalePrice = u.CanModifySalePrice = u.CanViewCost = true;
        // This is the lowest discount rate the user may grant, with 100 meaning full price. At 0
        // no rate falls below it; at 80 a line at 75 is refused.
        u.LowestDiscount = Numeric(0, 0);
        return u;
    }
    // an option the user has no row for restricts nothing, as on the server
    const auto on = [&](const char* name) { return permit.UserOption(QString::fromUtf8(name), QStringLiteral("1")).trimmed() == QLatin1String("1"); };
    u.CanModifyOtherBill = on("修改其它人单据");
    u.CanResupplyBill = on("可补单");
    u.CanBelowMinSalePrice = on("允许低于最低售价");
    u.CanModifySalePrice = on("可修改销售单价");
    u.CanViewCost = permit.CanViewCost();
    const QString lowest = permit.UserOption(QStringLiteral("最低销售折扣权限")).trimmed();
    try {
        u.LowestDiscount = lowest.isEmpty() ? Numeric(0, 0) : Numeric::parse(lowest.toStdString());
    } catch (const std::exception&) {
        // An option text that is not a number is treated like an empty one and sets no lower
        // limit.
        u.LowestDiscount = Numeric(0, 0);
    }
    return u;
}

const kvl::GoodsInfo* TkvBillGoodsList::Find(std::int64_t goodsId) const {
    auto it = goods_.find(goodsId);
    return it == goods_.end() ? nullptr : &it->second;
}

// Prefers the goods whose own id is the base id. Failing that, it takes the first loaded unit that
// belongs to this base, which is enough to name the goods in a message.
const kvl::GoodsInfo* TkvBillGoodsList::FindByBase(std::int64_t baseGoodsId) const {
    if (auto* g = Find(baseGoodsId)) return g;
    for (const auto& [id, g] : goods_)
        if (g.BaseGoodsId == baseGoodsId) return &g;
    return nullptr;
}

TkvGoodsSaleInfo* TkvBillGoodsList::FindGoodsSaleInfo(std::int64_t goodsId) {
    auto it = saleInfo_.find(goodsId);
    return it == saleInfo_.end() ? nullptr : &it->second;
}

// Overwrites what was kept for these goods, so adding them again starts with fresh price sources.
// FillLines passes the returned reference on to InitialPrice and InitialDiscount, which record
// their choice in it.
TkvGoodsSaleInfo& TkvBillGoodsList::AddGoodsSaleInfo(const kvl::GoodsInfo& goods) {
    auto& info = saleInfo_[goods.id];
    info = TkvGoodsSaleInfo{goods.PromotionPrice, goods.PromotionDiscount, goods.TrackedPrice, goods.TrackedDiscount};
    info.SelectedPrePriceId = goods.SelectedPrePriceId;
    info.SelectedPreDiscountId = goods.SelectedPreDiscountId;
    return info;
}

// --- the datasets ----------------------------------------------------------------------------

void TkvBillDataObject::Load(const rm::Binary& stream) {
    auto tables = data::readDatasets(stream);
    for (auto* d : {&Bill, &Detail, &Payment, &Extra, &Sequence}) {
        // The name is copied first because the next statement replaces the dataset. A table the
        // server did not send ends as a dataset without fields, which the rest of the handler
        // takes as "this bill has no such table".
        const std::string name = d->name();
        *d = data::Dataset(name);
        for (auto& t : tables)
            if (data::equalsNoCase(t.name(), name)) {
                *d = std::move(t);
                // Restores the handler's own spelling, since tables are matched without regard to
                // case and the server's spelling may differ.
                d->setName(name);
                d->first();
            }
    }
    // Batch does not come from the stream. Its fields are created on the first load, and its rows
    // are dropped on each load so that none of an earlier bill remain.
    if (Batch.fields().empty())
        for (const char* f : {"ID_", "BILLDETAIL_ID", "BATCH_ID", "QTY"}) Batch.addField({f, data::FieldType::BigInt});
    Batch.clear();
}

// The header's delta comes first and the dependent tables follow. Tables without fields or without
// changes are left out.
std::vector<data::Delta> TkvBillDataObject::Deltas() const {
    std::vector<data::Delta> deltas;
    for (const auto* d : {&Bill, &Detail, &Payment, &Extra, &Sequence})
        if (!d->fields().empty() && d->hasChanges()) deltas.push_back(data::makeDelta(*d));
    return deltas;
}

// Turns the data into the deletion of the stored bill. Pending edits are cancelled first, so that
// the deletes are made from the stored rows, and the dependent rows are removed before the header.
std::vector<data::Delta> TkvBillDataObject::DiscardDeltas() {
    for (auto* d : {&Payment, &Extra, &Detail, &Bill}) {
        if (d->fields().empty()) continue;
        d->cancelUpdates();
        d->first();
        while (!d->empty()) d->remove();
    }
    return Deltas();
}

// --- the handler -----------------------------------------------------------------------------

TkvBillActionHandler::TkvBillActionHandler(const TkvBillDeclaration& declaration, TkvBillServices services, TkvBillUser user,
                                           TkvBillRounding rounding)
    : decl_(declaration), svc_(services), user_(user), recalc_(rounding) {}

// Opening stock is in force from its saving: once the books are opened it is read only.
static bool ChangesOpeningStock(TkvBillCommand command) {
    return command == TkvBillCommand::NewBill || command == TkvBillCommand::Save || command == TkvBillCommand::Discard ||
           command == TkvBillCommand::EditLines;
}

bool TkvBillActionHandler::Allows(TkvBillCommand command) const {
    if (ChangesOpeningStock(command) && BooksOpened()) return false;
    // States is a bit mask indexed by the numeric value of the state: bit 3 set means the command
    // is allowed in the state with value 3. Renumbering the states would therefore change the
    // rules. A command without a rule is not allowed.
    for (const auto& rule : kBillCommandRules)
        if (rule.Command == command) return (rule.States >> static_cast<int>(state_)) & 1;
    return false;
}

// Throws where the state forbids the command, with the rule's own text or a general one. Editing
// methods call it first, so a refused command leaves the bill untouched.
void TkvBillActionHandler::Require(TkvBillCommand command) const {
    if (ChangesOpeningStock(command) && BooksOpened()) throw TkvBillError(QStringLiteral("已经开账，不能再录入或修改期初库存！"));
    for (const auto& rule : kBillCommandRules)
        if (rule.Command == command && !((rule.States >> static_cast<int>(state_)) & 1))
            throw TkvBillError(QString::fromUtf8(*rule.Refusal ? rule.Refusal : "当前没有打开的单据！"));
}

// A missing bill or a null status counts as 0, a draft. StateFromStatus reads 1 as posted and 2 as
// reversed.
int TkvBillActionHandler::Status() const {
    if (data_.Bill.empty()) return 0;
    const auto& v = data_.Bill.value("BILLSTATUS");
    return v.isNull() ? 0 : static_cast<int>(v.asInt64());
}

QString TkvBillActionHandler::Code() const {
    if (data_.Bill.empty()) return {};
    return QString::fromStdString(data_.Bill.value("CODE_").asString());
}

bool TkvBillActionHandler::CanModifyBill() const {
    if (user_.UserId < 0) return false;  // nobody logged in changes nothing
    // A bill without a maker may be changed by whoever is logged in; otherwise it takes the maker
    // or the right to modify other people's bills.
    if (data_.Bill.empty() || data_.Bill.isNull("BILLMAKER_ID")) return true;
    return data_.Bill.value("BILLMAKER_ID").asInt64() == user_.UserId || user_.CanModifyOtherBill;
}

const data::Value& TkvBillActionHandler::Header(const char* field) {
    // Gives the function something to refer to when there is no bill or no such field. In the
    // other case the reference points into the dataset, so copy the value before changing the
    // header.
    static const data::Value null;
    if (data_.Bill.empty() || data_.Bill.fieldIndex(field) < 0) return null;
    data_.Bill.first();
    return data_.Bill.value(field);
}

// Makes the row current as a side effect. Copy the value if the line is edited afterwards, because
// the result refers into the dataset.
const data::Value& TkvBillActionHandler::Line(int row, const char* field) {
    MoveTo(row);
    return data_.Detail.value(field);
}

void TkvBillActionHandler::MoveTo(int row) {
    if (row < 0 || row >= LineCount()) throw TkvBillError(QStringLiteral("没有第%1行明细！").arg(row + 1));
    data_.Detail.moveTo(static_cast<std::size_t>(row));
}

void TkvBillActionHandler::Changed() {
    // A new bill stays New however much it is edited, since nothing of it is stored yet. SaveBill,
    // Refresh and DiscardBill depend on that distinction.
    if (state_ == TkvBillState::Loaded || state_ == TkvBillState::Saved) state_ = TkvBillState::Changed;
    if (OnChanged) OnChanged();
}

// Leaves an edit or insert already under way alone, so it may be called by code that does not know
// whether the header is open. PostHeader is its counterpart and does nothing in Browse.
void TkvBillActionHandler::EditHeader() {
    data_.Bill.first();
    if (data_.Bill.mode() == data::EditMode::Browse) data_.Bill.edit();
}

void TkvBillActionHandler::PostHeader() {
    if (data_.Bill.mode() != data::EditMode::Browse) data_.Bill.post();
}

void TkvBillActionHandler::RecalcTotals() {
    if (moneyWithheld_) return;  // the stored money stands: nothing of it can be worked out here
    EditHeader();
    // The payments are summed before the totals, because the amounts left to pay are worked out by
    // subtracting CURMONEY.
    if (decl_.Options.UsePayment && !data_.Payment.fields().empty())
        data_.Bill.setValue("CURMONEY", TkvBillReCalc::Sum(data_.Payment, "MONEY"));
    recalc_.Totals(data_.Bill, data_.Detail, decl_.Options.ReturnBill);
    if (decl_.Options.SplitLines) {  // what was made less what went into it
        // Example: products worth 500 (INOUT 1) made from goods worth 450 give a bill total of 50.
        // A line without INOUT counts as consumed.
        Numeric net(0, kScale);
        const auto& l = data_.Detail;
        for (std::size_t p = 0; p < l.recordCount(); ++p) {
            const auto& row = l.visibleRow(p).values;
            const auto& io = row.at(l.requireField("INOUT"));
            const Numeric money = Num(row.at(l.requireField("TOTALMONEY")));
            net += !io.isNull() && io.asInt64() == 1 ? money : -money;
        }
        data_.Bill.setValue("TOTALMONEY", net);  // the header is in edit
    }
    if (decl_.Options.LineAmount == TkvBillLineAmount::Move) {
        // a move at the same price books no difference; at a new price the lines' differences
        auto& b = data_.Bill;
        Numeric total(0, kScale);
        // With MOVEMODE 1 a line moved at cost 80 and priced 90 adds 10; in other modes the lines
        // add nothing. Dereferencing LineAmount is sound here because it returns a value in every
        // case for the Move option.
        if (!b.isNull("MOVEMODE") && b.value("MOVEMODE").asInt64() == 1)
            for (int row = 0; row < LineCount(); ++row) total += *LineAmount(row);
        total -= Num(b.value("GIVEUPMONEY"));  // the final amount, after the allowance
        b.setValue("TOTALMONEY", total);
        b.setValue("LEFTMONEY", total - Num(b.value("CURMONEY")));
    }
    if (decl_.Options.MoneyLines) {  // the lines' money; an allowance settles on top of it
        const Numeric total = TkvBillReCalc::Sum(data_.Detail, "TOTALMONEY");
        data_.Bill.setValue("TOTALMONEY", total);
        if (data_.Bill.fieldIndex("LEFTMONEY") >= 0) data_.Bill.setValue("LEFTMONEY", total - Num(data_.Bill.value("CURMONEY")));
    }
    // Runs last among the totals so that its signed figures replace the general ones, and before
    // PostHeader because it writes to a header that is in edit.
    if (decl_.Options.ExchangeLines) ExchangeTotals();
    PostHeader();
}

// Returns what the line adds to the bill, or nothing when its amount has not been worked out. A
// move adds the difference between its new value and its cost value.
std::optional<Numeric> TkvBillActionHandler::LineAmount(int row) {
    MoveTo(row);
    auto& l = data_.Detail;
    if (decl_.Options.LineAmount == TkvBillLineAmount::Move) return Num(l.value("TOTALMONEY2")) - Num(l.value("TOTALMONEY"));
    if (l.isNull("TOTALMONEY")) return std::nullopt;
    return Num(l.value("TOTALMONEY"));
}

// Works on the current line, which must be in edit. Trade lines are left alone, as their amounts
// come from the price calculation in recalc_.
void TkvBillActionHandler::ApplyLineAmount() {
    auto& l = data_.Detail;
    const auto money = [&](const Numeric& a, const Numeric& b) { return Round(Mul(a, b), recalc_.Rounding().Money); };
    const Numeric qty = Num(l.value("QTY"));
    switch (decl_.Options.LineAmount) {
    case TkvBillLineAmount::Trade: return;
    case TkvBillLineAmount::QtyCostPrice: l.setValue("TOTALMONEY", money(qty, Num(l.value("COSTPRICE")))); return;
    case TkvBillLineAmount::QtyPrice: l.setValue("TOTALMONEY", money(qty, Num(l.value("PRICE")))); return;
    case TkvBillLineAmount::CostChange:
        // A missing quantity or cost leaves the amount null, so an unfinished line is not taken
        // for a change worth zero. Otherwise 10 pieces going from 5.00 to 5.50 give 5.00.
        if (l.isNull("COSTPRICE2") || l.isNull("COSTPRICE") || l.isNull("QTY")) l.setValue("TOTALMONEY", data::Value());
        else l.setValue("TOTALMONEY", money(qty, Num(l.value("COSTPRICE2")) - Num(l.value("COSTPRICE"))));
        return;
    case TkvBillLineAmount::Move:
        // The same quantity is valued twice: 10 pieces at cost 8 and price 9 give 80 and 90, and
        // LineAmount reports 10.
        l.setValue("TOTALMONEY", money(qty, Num(l.value("COSTPRICE"))));
        l.setValue("TOTALMONEY2", money(qty, Num(l.value("PRICE"))));
        if (l.fieldIndex("TOTALMONEY3") >= 0) l.setValue("TOTALMONEY3", money(qty, Num(l.value("PRICE2"))));
        return;
    }
}

const char* TkvBillActionHandler::StockStorehouseField() const {
    // a move's goods leave their source; a split's consumed goods leave the "before" storehouse
    const bool source = decl_.Options.MoveLines || (decl_.Options.SplitLines && LineInOut() == -1);
    return source ? "SRCSTOREHOUSE_ID" : "DESTSTOREHOUSE_ID";
}

// The line's own storehouse goes before the header's, and -1 means that neither is set. Callers
// test for a positive id before asking the server for stock.
std::int64_t TkvBillActionHandler::CostStorehouse() const {
    const char* field = StockStorehouseField();
    if (qstrcmp(field, "DESTSTOREHOUSE_ID") == 0) return LineStorehouse();
    if (!data_.Detail.empty() && !data_.Detail.isNull(field)) return data_.Detail.value(field).asInt64();
    if (!data_.Bill.empty() && !data_.Bill.isNull(field)) return data_.Bill.value(field).asInt64();
    return -1;
}

std::int64_t TkvBillActionHandler::StockStorehouse(int row) {
    // A row outside the bill gives -1 instead of the exception MoveTo would throw, so callers can
    // ask about a line that may not exist.
    if (row < 0 || row >= LineCount()) return -1;
    MoveTo(row);
    return CostStorehouse();
}

Numeric TkvBillActionHandler::StockCost(const std::optional<::kvLibrary::goodsStockInfo>& info) {
    // The raw integer is used directly as units at kScale. That is right only while kScale equals
    // the scale of Currency, which FillExtra reads as 4. Without stock information the cost is 0.
    return info ? Numeric(info->CostPrice.raw(), kScale) : Numeric(0, kScale);
}

// Fills the current line, in edit, with the cost from its storehouse. Bill types without
// StockCostFields return at once and do not reach ApplyLineAmount, which is why callers run that
// themselves. With fresh set, the stock quantity also replaces a quantity already on the line.
void TkvBillActionHandler::ReadStockCost(bool fresh) {
    auto& l = data_.Detail;
    if (decl_.Options.StockCostFields.isEmpty() || l.isNull("GOODS_ID")) return;
    const std::int64_t store = CostStorehouse();
    const std::int64_t batch = l.fieldIndex("BATCH_ID") < 0 || l.isNull("BATCH_ID") ? 0 : l.value("BATCH_ID").asInt64();
    // the storehouse's cost of the line's unit (the server multiplies by the unit's rate)
    const auto info = store > 0 ? svc_.BaseInfo->GetGoodsStockInfo(l.value("GOODS_ID").asInt64(), store, BillDate(), batch) : std::nullopt;
    const Numeric cost = StockCost(info);
    for (const auto& f : decl_.Options.StockCostFields) {
        const std::string field = f.toStdString();
        l.setValue(field, cost);
        // A cost that lands in PRICE changes what is derived from the price, so those fields are
        // worked out again at once.
        if (field == "PRICE") recalc_.Forward(l);
    }
    if (decl_.Options.StockQtyLines) {
        // the cost changes on what is in stock: a new line (or a new batch or storehouse) all of it,
        // unless the clerk says less
        const Numeric qty = info ? Round(Num(info->Qty), recalc_.Rounding().Qty) : Numeric(0, kScale);
        l.setValue("QTY2", qty);
        // Example: with 12 in stock a new line gets QTY 12. If the clerk then types 5 and the
        // costs are reread without fresh, QTY2 is renewed and the 5 stays.
        if (fresh || l.isNull("QTY")) l.setValue("QTY", qty);
    }
    ApplyLineAmount();
}

// Returns the reason why these goods cannot go on the bill, or nothing if they can. It reports
// instead of throwing so that FillLines can skip one of several goods and still add the others.
std::optional<QString> TkvBillActionHandler::StockRefusal(const kvl::GoodsInfo& g) {
    const QString name = QStringLiteral("\"%1\"").arg(QString::fromStdString(g.name));
    if (decl_.Options.LayerGoodsOnly && g.CostEcc == 2) return QStringLiteral("“%1”不是批次批号管理商品！").arg(QString::fromStdString(g.name));
    if (!decl_.Options.StockQtyLines) return std::nullopt;
    const std::int64_t store = CostStorehouse();
    const auto info = store > 0 ? svc_.BaseInfo->GetGoodsStockInfo(g.id, store, BillDate(), 0) : std::nullopt;
    if (!info) return name + QStringLiteral(" 在指定仓库中没有库存,不能作成本调整!");
    if (info->Qty <= 0) return name + QStringLiteral(" 在指定仓库中是负库存,不能作成本调整!");
    return std::nullopt;
}

bool TkvBillActionHandler::BooksOpened() const {
    // The setting matters only to opening stock bills, so for other bill types the books never
    // count as opened here.
    if (!decl_.Options.OpeningStock || !TkvFramework::Initialized()) return false;
    const QString v = ClientConfig().DBValue(QStringLiteral("BusinessOpened")).trimmed();
    return v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

void TkvBillActionHandler::RefreshGoodsCostPrice() {
    Require(TkvBillCommand::EditLines);
    for (int row = 0; row < LineCount(); ++row) {
        MoveTo(row);
        data_.Detail.edit();
        // Called without fresh, so the quantities on the lines are kept and only the costs and
        // what follows from them are renewed.
        ReadStockCost();
        data_.Detail.post();
    }
    RecalcTotals();
    Changed();
}

void TkvBillActionHandler::LoadStream(const rm::Binary& stream) {
    // While loading_ is set, code that reacts to storehouse changes, such as ExchangeStorehouse,
    // does not take the incoming data for the clerk's edits.
    loading_ = true;
    data_.Load(stream);
    loading_ = false;
}

void TkvBillActionHandler::StateFromStatus() {
    switch (Status()) {
    case 1: state_ = TkvBillState::Posted; break;
    case 2: state_ = TkvBillState::Reversed; break;
    default: state_ = TkvBillState::Loaded; break;
    }
}

// Costs, stock and prices are asked for as of the bill's own date, so a back-dated bill does not
// use today's. Today stands in when there is no bill or no date.
rm::DateTime TkvBillActionHandler::BillDate() const {
    const QDate d = data_.Bill.empty() || data_.Bill.isNull("BILLDATE") ? QDate::currentDate() : DayOf(data_.Bill.value("BILLDATE"));
    return rm::DateTime::fromCivil(d.year(), unsigned(d.month()), unsigned(d.day()));
}

// --- commands --------------------------------------------------------------------------------

void TkvBillActionHandler::NewBill() {
    Require(TkvBillCommand::NewBill);
    std::optional<kvl::BillInfo> info;
    kvl::StringArray tables{"BillPayment"};
    if (decl_.Options.SequenceMode != 0) tables.push_back("SequenceDetail");
    const auto stream = svc_.Bill->NewBill(decl_.Code.toStdString(), info, tables);
    // Checked before LoadStream, so a failed request leaves the previous bill's data in place.
    if (!info) throw TkvBillError(QStringLiteral("新建单据失败！"));
    LoadStream(stream);
    moneyWithheld_ = figuresTaken_ = false;  // a new bill the clerk types in full, prices included
    goods_.Clear();
    billId_ = info->BillId;
    billTypeId_ = info->BillTypeId;
    auto& b = data_.Bill;
    b.append();
    b.setValue("ID_", billId_);
    // The empty code marks the bill as not yet numbered; SaveBill tests it to decide whether to
    // ask for a number.
    b.setValue("CODE_", std::string());
    b.setValue("BILLDATE", ToTimestamp(QDateTime(QDate::currentDate(), QTime(0, 0))));
    b.setValue("BILLTYPE_ID", billTypeId_);
    if (user_.ShopId > 0) b.setValue("SRCSHOP_ID", user_.ShopId);  // the session's shop
    // Compared with >= 0 because the administrator's id is 0; a negative id means nobody is logged
    // in.
    if (user_.UserId >= 0) {
        b.setValue("BILLMAKER_ID", user_.UserId);
        b.setValue("OPERATOR_ID", user_.UserId);
    }
    b.setValue("BILLSTATUS", std::int64_t(0));
    for (const char* f : {"TOTALMONEY", "GIVEUPMONEY", "CURMONEY", "LEFTMONEY", "TAXMONEY", "MATERIALFLOWMONEY", "TAXRATE"})
        if (b.fieldIndex(f) >= 0) b.setValue(f, Numeric(0, kScale));
    // A rate of 100 is the full price, so this means no discount, whereas 0 would make everything
    // free.
    b.setValue("DISCRATE", Numeric(100, 0));
    if (decl_.Options.CountedLines) b.setValue("HOPEDATE", ToTimestamp(QDateTime(QDate::currentDate(), QTime(0, 0))));  // counted today
    if (decl_.Options.MoveLines) b.setValue("MOVEMODE", std::int64_t(0));  // "同价调拨"
    for (const auto& f : decl_.Header)  // a choice starts at its first
        if (f.Kind == TkvBillFieldKind::Choice && b.fieldIndex(f.Field) >= 0) b.setValue(f.Field, std::int64_t(0));
    b.post();
    // Set before the defaults go in, because SetHeader requires a state that allows editing. The
    // bill stays New through those calls, since Changed leaves that state alone.
    state_ = TkvBillState::New;
    if (decl_.Options.UseDefaultPartner && user_.UserId > 0) {
        const std::int64_t partner = svc_.BaseInfo->GetUserDefaultPartner(user_.UserId);
        if (partner > 0) SetHeader("PARTNER_ID", partner);
    }
    if (decl_.Options.UseDefaultItems && user_.UserId >= 0) {
        // what the user keeps for the bill type comes before the employee's own default partner
        const auto items = DefaultItems();
        // A default that is not set is 0 and is skipped, so it does not wipe out what the header
        // already holds.
        if (items.PartnerId > 0) SetHeader("PARTNER_ID", items.PartnerId);
        if (items.StorehouseId > 0) SetHeader("DESTSTOREHOUSE_ID", items.StorehouseId);
        if (items.OperatorId > 0) SetHeader("OPERATOR_ID", items.OperatorId);
    }
    state_ = TkvBillState::New;
    if (OnChanged) OnChanged();
}

void TkvBillActionHandler::OpenBill(std::int64_t billId) {
    Require(TkvBillCommand::OpenBill);
    const auto stream = svc_.Bill->GetBillData(billId, kvl::StringArray{"BillPayment", "SequenceDetail"});
    // Read into a separate object so that a bill deleted meanwhile raises the error while the open
    // one is still intact. Only then is data_ replaced, which drops unsaved edits.
    TkvBillDataObject loaded;
    loaded.Load(stream);
    if (loaded.Bill.empty()) throw TkvBillError(QStringLiteral("单据不存在，可能已被删除！"));
    loading_ = true;
    data_ = std::move(loaded);
    loading_ = false;
    // the goods of the lines are read unless the open bill is read back with all of them known
    bool known = billId == billId_;
    for (std::size_t p = 0; known && p < data_.Detail.recordCount(); ++p) {
        const auto& g = data_.Detail.visibleRow(p).values.at(data_.Detail.requireField("GOODS_ID"));
        // A line without goods needs no lookup and does not spoil the shortcut. A single unknown
        // goods makes the whole list be read again.
        known = g.isNull() || goods_.Find(g.asInt64());
    }
    billId_ = billId;
    data_.Bill.first();
    billTypeId_ = data_.Bill.isNull("BILLTYPE_ID") ? 0 : data_.Bill.value("BILLTYPE_ID").asInt64();
    // a stored bill's total is never empty but where the server withheld it
    moneyWithheld_ = !user_.CanViewCost && data_.Bill.fieldIndex("TOTALMONEY") >= 0 && data_.Bill.isNull("TOTALMONEY");
    // The prices taken from a called bill are now part of what was read back, so moneyWithheld_
    // alone decides what must be hidden.
    figuresTaken_ = false;
    if (known) {
        StateFromStatus();
        if (OnChanged) OnChanged();
        return;
    }
    goods_.Clear();
    if (auto goods = svc_.Bill->GetBillGoodsInfo(billId))
        for (const auto& base : *goods) {
            // The service sends only the base part of the goods. It is copied into the fuller type
            // with a unit rate of 1, and the remaining members keep their defaults.
            kvl::GoodsInfo g;
            static_cast<kvl::GoodsBaseInfo&>(g) = base;
            g.UnitRate = 1;
            goods_.Add(g);
        }
    StateFromStatus();
    if (OnChanged) OnChanged();
}

void TkvBillActionHandler::Refresh() {
    Require(TkvBillCommand::Refresh);
    if (state_ == TkvBillState::New) return;  // nothing stored yet
    OpenBill(billId_);
}

namespace {
// The checks that read the bill's money or prices, which a clerk without "查看成本" is not sent of
// a bill whose money is a cost or a purchase price.
bool ChecksMoney(TkvBillRule rule) {
    // A new rule that reads prices or money belongs in this list if it is to be skipped for
    // withheld figures. Under default it would run on fields the server left empty.
    switch (rule) {
    case TkvBillRule::AllowanceNotEmpty:
    case TkvBillRule::SaleLinePrices:
    case TkvBillRule::PurchaseLinePrices:
    case TkvBillRule::MinSalePrice:
    case TkvBillRule::WholeBillDiscount:
    case TkvBillRule::PaidNotAboveTotal:
    case TkvBillRule::LogisticsComplete:
    case TkvBillRule::MovePrices:
    case TkvBillRule::CostPricesSet:
    case TkvBillRule::PositivePrices:
        return true;
    default:
        return false;
    }
}
} // namespace

// Runs the declared rules in their declared order and throws at the first failure, naming the
// field and, for a line, its row. It is not purely a check: confirming a zero price writes to the
// line, so SaveBill recalculates afterwards.
void TkvBillActionHandler::Validate() {
    auto& b = data_.Bill;
    auto& l = data_.Detail;
    b.first();
    const Numeric lowest = user_.LowestDiscount.rescaled(kScale);
    for (const auto rule : decl_.Rules) {
        if (moneyWithheld_ && ChecksMoney(rule)) continue;  // the stored money stands; the clerk cannot see it
        switch (rule) {
        case TkvBillRule::PartnerRequired:
            if (b.isNull("PARTNER_ID") || b.value("PARTNER_ID").asInt64() <= 0)
                throw TkvBillError(decl_.PartnerMessage.isEmpty() ? QStringLiteral("请选择往来单位！") : decl_.PartnerMessage,
                                   QStringLiteral("PARTNER_ID"));
            break;
        case TkvBillRule::StorehouseRequired:
            if (b.isNull("DESTSTOREHOUSE_ID") || b.value("DESTSTOREHOUSE_ID").asInt64() <= 0)
                throw TkvBillError(decl_.StorehouseMessage, QStringLiteral("DESTSTOREHOUSE_ID"));
            break;
        case TkvBillRule::MoveStorehouses:
            for (int row = 0; row < LineCount(); ++row) {
                MoveTo(row);
                const auto id = [&](const char* f) { return l.isNull(f) ? std::int64_t(0) : l.value(f).asInt64(); };
                if (id("SRCSTOREHOUSE_ID") <= 0) throw TkvBillError(QStringLiteral("请选择调出仓库！"), QStringLiteral("SRCSTOREHOUSE_ID"), row);
                if (id("DESTSTOREHOUSE_ID") <= 0) throw TkvBillError(QStringLiteral("请选择调入仓库！"), QStringLiteral("DESTSTOREHOUSE_ID"), row);
                // Compared line by line, since lines carry their own storehouses and may differ
                // from the header and from each other.
                if (id("SRCSTOREHOUSE_ID") == id("DESTSTOREHOUSE_ID"))
                    throw TkvBillError(QStringLiteral("调出仓库与调入仓库不能相同！"), QStringLiteral("SRCSTOREHOUSE_ID"), row);
            }
            break;
        case TkvBillRule::MovePrices:
        case TkvBillRule::PositivePrices:
            // A move at the same price has no price of its own to check, so the rule ends here.
            // Sharing the loop, PositivePrices is not affected by the mode.
            if (rule == TkvBillRule::MovePrices && (b.isNull("MOVEMODE") || b.value("MOVEMODE").asInt64() != 1)) break;
            for (int row = 0; row < LineCount(); ++row) {
                MoveTo(row);
                if (Num(l.value("PRICE")).units() <= 0)
                    throw TkvBillError(rule == TkvBillRule::MovePrices ? QStringLiteral("调拨单价输入不正确，请输入大于0的价格！")
                                                                       : decl_.NegativePriceMessage,
                                       QStringLiteral("PRICE"), row);
            }
            break;
        case TkvBillRule::CostPricesSet:
            // goods on the moving average may come in at no cost; the others make a layer that needs one
            for (int row = 0; row < LineCount(); ++row) {
                MoveTo(row);
                // An unknown cost method (-1) also needs a cost here, since only method 2, the
                // moving average, is exempt.
                if (LineCostMethod() != 2 && Num(l.value("COSTPRICE")).units() <= 0)
                    throw TkvBillError(QStringLiteral("请输入正确的成本价！"), QStringLiteral("COSTPRICE"), row);
            }
            break;
        case TkvBillRule::LayerChosen:
            for (int row = 0; row < LineCount(); ++row) {
                MoveTo(row);
                const int method = LineCostMethod();
                // An unknown cost method (-1) is let through here, unlike in the check of cost
                // prices. A batch id of 0 counts as no batch.
                if (method >= 0 && method != 2 && (l.isNull("BATCH_ID") || l.value("BATCH_ID").asInt64() == 0))
                    throw TkvBillError(QStringLiteral("按照批次管理的商品，请选择批次！"), QStringLiteral("BATCH_CODE"), row);
            }
            break;
        case TkvBillRule::CostChangeLines: {
            // what is adjusted of one goods (and batch) together stays within its stock
            std::map<QString, std::pair<Numeric, Numeric>> adjusted;  // stock, adjusted
            for (int row = 0; row < LineCount(); ++row) {
                MoveTo(row);
                if (Num(l.value("QTY2")).units() <= 0)
                    throw TkvBillError(QStringLiteral("不允许选择零库存或负库存的商品!"), QStringLiteral("GOODSINPUT"), row);
                if (Num(l.value("COSTPRICE2")).units() < 0)
                    throw TkvBillError(QStringLiteral("请输入正确的调后价格！"), QStringLiteral("COSTPRICE2"), row);
                // Zero may be intended, so the clerk is asked. A refusal stops the save with an
                // error that has no text but still names the field and row.
                if (Num(l.value("COSTPRICE2")).units() == 0 && !AskWithCancel(QStringLiteral("调后价格为零，确认吗？")))
                    throw TkvBillError(QString(), QStringLiteral("COSTPRICE2"), row);
                const std::int64_t batch = l.isNull("BATCH_ID") ? 0 : l.value("BATCH_ID").asInt64();
                const QString key = batch > 0 ? QStringLiteral("%1;%2").arg(l.value("GOODS_ID").asInt64()).arg(batch)
                                              : QString::number(l.value("GOODS_ID").asInt64());
                // The first line of a goods and batch sets the stock, and later ones only add to
                // the quantity. With 10 in stock, lines of 6 and 5 pass the first and fail at the
                // second, since 11 exceeds 10.
                auto [it, first] = adjusted.try_emplace(key, Num(l.value("QTY2")), Numeric(0, kScale));
                it->second.second += Num(l.value("QTY"));
                if (it->second.first < it->second.second)
                    throw TkvBillError(QStringLiteral("调整数量不能大于库存数量！"), QStringLiteral("QTY"), row);
            }
            break;
        }
        case TkvBillRule::AllowanceNotEmpty:
            if (b.isNull("GIVEUPMONEY"))
                throw TkvBillError(QStringLiteral("整单折让金额不能为空值,请检查！"), QStringLiteral("GIVEUPMONEY"));
            break;
        case TkvBillRule::LinesRequired:
            if (l.empty() && !decl_.Options.AllowEmptyDetail) throw TkvBillError(decl_.EmptyLinesMessage);
            break;
        case TkvBillRule::ManualBatchChosen:
        case TkvBillRule::SerialCount:
            for (int row = 0; row < LineCount(); ++row) {
                MoveTo(row);
                // The lookup gives null for a line without goods or with goods not loaded. The
                // name in the message is then empty, and the serial number check is skipped for
                // that line.
                const auto* g = goods_.Find(l.isNull("GOODS_ID") ? 0 : l.value("GOODS_ID").asInt64());
                const QString name = g ? QString::fromStdString(g->name) : QString();
                if (rule == TkvBillRule::ManualBatchChosen && LineCostMethod() == 3 && LeavesStock() &&
                    (l.isNull("BATCH_ID") || l.value("BATCH_ID").asInt64() == 0))
                    throw TkvBillError(QStringLiteral("手工指定商品请选择出库批次!") + name, QStringLiteral("BATCH_CODE"), row);
                if (rule == TkvBillRule::SerialCount && g && g->SequenceManage && decl_.Options.SequenceMode != 0) {
                    // Serial numbers count base units: 2 boxes of 24 need 48 numbers.
                    const Numeric need = Mul(Num(l.value("QTY")), Num(l.value("GOODSRATE")));
                    const Numeric have(static_cast<std::int64_t>(Serials(row).size()), 0);
                    if (need == have) continue;
                    // a whole quantity with numbers still to scan says how many; any other count is wrong
                    const Numeric whole = Round(need, 0);
                    // With 48 needed and 45 scanned the message says 3 are missing. Scanning 50,
                    // or needing a fraction such as 1.5, gets the general mismatch message
                    // instead.
                    if (whole == need && have < need)
                        throw TkvBillError(QStringLiteral("商品<%1>的数量是%2，只录入了%3个序列号，还差%4个！")
                                               .arg(name)
                                               .arg(whole.rescaled(0).units())
                                               .arg(have.units())
                                               .arg((whole - have).rescaled(0).units()),
                                           QStringLiteral("QTY"), row);
                    throw TkvBillError(QStringLiteral("商品<%1>的序列号个数<%2>与数量<%3>不符！").arg(name).arg(have.units()).arg(Plain(need)),
                                       QStringLiteral("QTY"), row);
                }
            }
            break;
        case TkvBillRule::SaleLinePrices:
        case TkvBillRule::PurchaseLinePrices:
            for (int row = 0; row < LineCount(); ++row) {
                MoveTo(row);
                // a called line whose price the server withheld goes without one: the save takes the called line's
                if (l.isNull("PRICE") && !user_.CanViewCost && l.fieldIndex("REFBILLDETAIL_ID") >= 0 && !l.isNull("REFBILLDETAIL_ID")) continue;
                const Numeric price = Num(l.value("PRICE"));
                if (price.units() > 0) {
                    // The discount right is tested only for lines with a positive price; a
                    // give-away line has no meaningful discount rate.
                    if (rule == TkvBillRule::SaleLinePrices && decl_.Options.CheckMinSaleDiscount && Num(l.value("DISCRATE")) < lowest)
                        throw TkvBillError(QStringLiteral("对不起，单品折扣超出您的最低打折权限 %1％").arg(Money(lowest)),
                                           QStringLiteral("DISCRATE"), row);
                } else if (price.units() < 0) {
                    throw TkvBillError(decl_.NegativePriceMessage, QStringLiteral("PRICE"), row);
                } else {
                    if (!AskWithCancel(decl_.ZeroPriceQuestion)) throw TkvBillError(QString(), QStringLiteral("PRICE"), row);
                    // Goes through SetLine so that an empty price becomes a real 0 and the line's
                    // amounts and the totals follow. The loop moves to its next row itself, so the
                    // row changes made in there do no harm.
                    SetLine(row, "PRICE", Numeric(0, kScale));  // a give-away line
                }
            }
            break;
        case TkvBillRule::MinSalePrice:
            if (!decl_.Options.CheckMinSalePrice || user_.CanBelowMinSalePrice) break;
            for (int row = 0; row < LineCount(); ++row) {
                MoveTo(row);
                const auto* g = goods_.Find(l.isNull("GOODS_ID") ? 0 : l.value("GOODS_ID").asInt64());
                // Goods that are not loaded have no known lowest price and are passed over, as are
                // goods whose lowest price is 0 or less.
                if (!g) continue;
                const Numeric min = Num(g->MinPrice);
                if (min.units() <= 0) continue;
                const QString quoted = QStringLiteral("\"%1\"").arg(Money(min));
                if (Num(l.value("PRICE")) < min)
                    throw TkvBillError(QStringLiteral("销售单价不能低于此商品的最低售价") + quoted, QStringLiteral("PRICE"), row);
                // The list price may be high enough while the discount brings the line below the
                // limit, so the discounted and the taxed price are tested as well.
                if (Num(l.value("DISCPRICE")) < min)
                    throw TkvBillError(QStringLiteral("折后单价不能低于此商品的最低售价") + quoted, QStringLiteral("PRICE"), row);
                if (Num(l.value("TAXPRICE")) < min)
                    throw TkvBillError(QStringLiteral("含税单价不能低于此商品的最低售价") + quoted, QStringLiteral("PRICE"), row);
            }
            break;
        case TkvBillRule::WholeBillDiscount: {
            if (!decl_.Options.CheckMinSaleDiscount) break;
            // gross: the lines at their undiscounted prices; what the lines' discounts and the
            // allowance give away together stays within the user's discount right
            Numeric gross(0, kScale);
            for (int row = 0; row < LineCount(); ++row) {
                MoveTo(row);
                gross += Percent(Mul(Num(l.value("PRICE")), Num(l.value("QTY"))), Numeric(100, 0) + Num(l.value("TAXRATE")), kScale);
            }
            const Numeric net = TkvBillReCalc::Sum(l, "TOTALMONEY");
            const Numeric allowed = Percent(gross, Numeric(100, 0) - lowest, kScale);
            // Example: gross 1000 and a lowest rate of 80 allow 200 to be given away. If the lines
            // come to 900, they already give 100, so an allowance of 150 makes 250 and is refused,
            // with 100 named as what is left.
            const Numeric given = Num(b.value("GIVEUPMONEY")) + (gross - net);
            if (given > allowed) {
                const Numeric left = allowed - (gross - net);
                if (!decl_.AllowanceRightMessage.isEmpty())
                    throw TkvBillError(decl_.AllowanceRightMessage.arg(Money(lowest), Money(left)), QStringLiteral("GIVEUPMONEY"));
                // When the line discounts alone exceed the right, the remainder is negative and is
                // shown as 0.
                throw TkvBillError(QStringLiteral("已超出该操作员的最高打折权限，整单折让最多只能为 ￥%1 ！")
                                       .arg(Money(left.units() < 0 ? Numeric(0, kScale) : left)),
                                   QStringLiteral("GIVEUPMONEY"));
            }
            break;
        }
        case TkvBillRule::LogisticsComplete: {
            if (b.fieldIndex("MATERIALFLOWMONEY") < 0) break;
            const std::int64_t company = b.isNull("MATERIALFLOWCOMPANY_ID") ? 0 : b.value("MATERIALFLOWCOMPANY_ID").asInt64();
            // Company and freight belong together: either one without the other is refused, and
            // having neither is fine.
            const bool money = Num(b.value("MATERIALFLOWMONEY")).units() != 0;
            if (company <= 0 && money) throw TkvBillError(QStringLiteral("请选择物流公司！"), QStringLiteral("MATERIALFLOWCOMPANY_ID"));
            if (company > 0 && !money)
                throw TkvBillError(QStringLiteral("请输入%1！").arg(decl_.FlowCaption), QStringLiteral("MATERIALFLOWMONEY"));
            break;
        }
        case TkvBillRule::CutOffDate: {
            if (b.isNull("HOPEDATE")) throw TkvBillError(QStringLiteral("请录入截止日期！"), QStringLiteral("HOPEDATE"));
            // the books' opening: no stock is known before it
            const QDate opening = TkvFramework::Initialized() && ClientConfig().BooksOpened ? ClientConfig().PeriodBeginDate : QDate();
            if (opening.isValid() && DayOf(b.value("HOPEDATE")) < opening)
                throw TkvBillError(QStringLiteral("截止日期不能小于开账日期“%1”！").arg(opening.toString(QStringLiteral("yyyy-MM-dd"))),
                                   QStringLiteral("HOPEDATE"));
            break;
        }
        case TkvBillRule::BillDateInPeriod: {
            const QDate begin = TkvFramework::Initialized() ? ClientConfig().PeriodBeginDate : QDate();
            // Without an initialized framework the start date is invalid and the rule passes. The
            // day the period begins is itself allowed.
            if (begin.isValid() && !b.isNull("BILLDATE") && DayOf(b.value("BILLDATE")) < begin)
                throw TkvBillError(QStringLiteral("制单日期不能小于本期开始日期:\r“%1”!").arg(begin.toString(QStringLiteral("yyyy-MM-dd"))));
            break;
        }
        case TkvBillRule::SplitSides:
            CheckSplitSides();
            break;
        case TkvBillRule::AccountRequired:
        case TkvBillRule::MoneyLinesValid:
        case TkvBillRule::PaidInRange:
        case TkvBillRule::LineAccountsRequired:
        case TkvBillRule::VoucherBalanced:
            CheckMoneyRule(rule);
            break;
        case TkvBillRule::ExchangeSides:
            CheckExchangeSides();
            break;
        case TkvBillRule::PaidWithinTotal:
            CheckExchangePaid();
            break;
        case TkvBillRule::PaidNotAboveTotal: {
            const Numeric paid = Num(b.value("CURMONEY"));
            const Numeric flow = b.fieldIndex("MATERIALFLOWMONEY") >= 0 ? Num(b.value("MATERIALFLOWMONEY")) : Numeric(0, kScale);
            const Numeric total = Num(b.value("TOTALMONEY"));  // the final amount
            // Paying exactly the total is allowed. Freight counts as part of what is paid, and
            // where the field does not exist it is taken as 0.
            if (paid + flow > total) {
                if (flow.units() != 0)
                    throw TkvBillError(QStringLiteral("%1与%2之和￥%3, 不能大于最终成交金额￥%4，请检查！")
                                           .arg(decl_.PaidCaption, decl_.FlowCaption, Money(paid + flow), Money(total)),
                                       QStringLiteral("CURMONEY"));
                throw TkvBillError(QStringLiteral("%1￥%2, 不能大于最终成交金额￥%3，请检查！").arg(decl_.PaidCaption, Money(paid), Money(total)),
                                   QStringLiteral("CURMONEY"));
            }
            break;
        }
        }
    }
}

// An order's lines: what was received (none yet: 0) and what is still open.
void TkvBillActionHandler::OrderLinesBeforeSave() {
    auto& l = data_.Detail;
    if (l.fieldIndex("QTY2") < 0 || l.fieldIndex("QTY3") < 0) return;
    for (int row = 0; row < LineCount(); ++row) {
        MoveTo(row);
        const Numeric received = l.isNull("QTY2") ? Numeric(0, kScale) : Num(l.value("QTY2"));
        const Numeric open = Num(l.value("QTY")) - received;
        // Lines that already agree are not edited, so they do not turn up as changes in the delta.
        // Otherwise an order of 10 with 4 received gets 6 as its open quantity.
        if (!l.isNull("QTY2") && !l.isNull("QTY3") && Num(l.value("QTY3")) == open) continue;
        l.edit();
        l.setValue("QTY2", received);
        l.setValue("QTY3", open);
        l.post();
    }
}

// An option of its own goes before the stock direction, because a return of bought goods leaves
// the stock but is priced as a purchase. 1 stands for purchase prices and -1 for sale prices.
int TkvBillActionHandler::PriceDirection() const {
    return decl_.Options.PriceDirection != 0 ? decl_.Options.PriceDirection : decl_.Options.InOut;
}

// A user without the cost right still sees the cost fields he types himself. Once the bill holds
// money withheld from him or prices taken from a called bill, those fields are hidden too.
QStringList TkvBillActionHandler::CostPermitFields() const {
    if (user_.CanViewCost) return {};
    if (moneyWithheld_ || figuresTaken_) return decl_.CostFields;
    QStringList hidden;
    for (const auto& f : decl_.CostFields)
        if (!decl_.TypedCostFields.contains(f, Qt::CaseInsensitive)) hidden << f;
    return hidden;
}

bool TkvBillActionHandler::CostColumnHidden(const QString& column) const {
    if (user_.CanViewCost || !decl_.CostColumns.contains(column, Qt::CaseInsensitive)) return false;
    // Follows the same reasoning as CostPermitFields, for grid columns, so both must be changed
    // together.
    return moneyWithheld_ || figuresTaken_ || !decl_.TypedCostColumns.contains(column, Qt::CaseInsensitive);
}

bool TkvBillActionHandler::OrderCompleted() const {
    if (data_.Bill.empty()) return false;
    const auto flag = [&](const char* f) { return data_.Bill.fieldIndex(f) >= 0 && !data_.Bill.isNull(f) && data_.Bill.value(f).asInt64() != 0; };
    return flag("REFCOMPLETED") || flag("FORCESTOPED");
}

void TkvBillActionHandler::StopOrder() {
    if (!decl_.Options.OrderLines || state_ != TkvBillState::Posted || OrderCompleted())
        throw TkvBillError(QStringLiteral("只有已审核且未完成的订单才能终止！"));
    if (!CanModifyBill()) throw TkvBillError(QStringLiteral("您没有修改其他人单据的权限！"));
    svc_.Bill->StopOrderBill(billId_);
    // The stop is recorded by the server, so the bill is read back to pick up its flags;
    // OrderCompleted then sees them.
    OpenBill(billId_);
}

void TkvBillActionHandler::FillExtra() {
    auto& b = data_.Bill;
    // Writes the partner's balances once, as they stood at the first save. A bill that already has
    // the row keeps it, so later saves do not replace the earlier picture.
    if (data_.Extra.fields().empty() || !data_.Extra.empty() || b.isNull("PARTNER_ID")) return;
    rm::Currency receive, pay, remain;
    svc_.BaseInfo->GetPartnerFinanceInfo(b.value("PARTNER_ID").asInt64(), user_.ShopId, receive, pay, remain);
    const auto now = ToTimestamp(QDateTime::currentDateTime());
    auto& e = data_.Extra;
    e.append();
    e.setValue("ID_", svc_.System->GetId());
    e.setValue("CD_", now);
    e.setValue("MD_", now);
    e.setValue("BILL_ID", billId_);
    // Currency carries its value as an integer with four decimals, so the raw value is paired with
    // scale 4.
    e.setValue("CURRENTPAY", Numeric(pay.raw(), 4));
    e.setValue("CURRENTRECEIVE", Numeric(receive.raw(), 4));
    e.setValue("CURRENTREMAIN", Numeric(remain.raw(), 4));
    e.post();
}

bool NumberAtPosting() {
    if (!TkvFramework::Initialized()) return false;
    const QString v = ClientConfig().DBValue(QStringLiteral("NewBillNumberAfterPost")).trimmed();
    return v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// Order matters: the date is settled first, then the totals are brought up to date for the checks,
// then the checks run, and the deltas are taken last so that they contain what the earlier steps
// wrote.
void TkvBillActionHandler::SaveBill() {
    Require(TkvBillCommand::Save);
    if (!CanModifyBill()) throw TkvBillError(QStringLiteral("您没有修改其他人单据的权限！"));
    auto& b = data_.Bill;
    b.first();
    const QDate date = DayOf(b.value("BILLDATE"));
    const QDate today = QDate::currentDate();
    if (date.isValid() && date > today &&
        !Ask(QStringLiteral("单据日期(%1)大于当前日期(%2)，确认并继续吗？")
                 .arg(date.toString(QStringLiteral("yyyy-MM-dd")), today.toString(QStringLiteral("yyyy-MM-dd")))))
        throw TkvSilentAbort();
    // A new bill counts as moved when its date is not today, a stored one when the date differs
    // from the one it was read with. So an old draft can be saved again on its old date without
    // the right to adjust dates.
    const bool dateMoved = b.currentState() == data::RowState::Inserted
                               ? date != today
                               : b.currentState() == data::RowState::Modified &&
                                     DayOf(b.currentRow().original.at(b.requireField("BILLDATE"))) != date;
    if (dateMoved && !user_.CanResupplyBill)
        throw TkvBillError(QStringLiteral("您没有调整单据日期的权限！"), QStringLiteral("BILLDATE"));
    // Rules such as PaidNotAboveTotal read the header, so the totals must match the lines before
    // Validate runs.
    RecalcTotals();
    if (decl_.Options.OrderLines) OrderLinesBeforeSave();
    Validate();
    RecalcTotals();  // a give-away line confirmed by the checks changes the totals
    FillExtra();
    if (state_ != TkvBillState::New) {
        // the header goes with every save, carrying the stamp it was read with, so that the server
        // sees a change another client saved in between
        EditHeader();
        b.setValue("MD_", ToTimestamp(QDateTime::currentDateTime()));
        PostHeader();
    }
    const auto deltas = data_.Deltas();
    // a new bill is numbered when it is saved, unless the shop numbers bills at posting
    const bool number = Code().isEmpty() && !NumberAtPosting();
    svc_.Bill->SaveBillData(billId_, data::writeDeltas(deltas), number);
    // Reading back brings in what the server assigned, such as the number and new stamps. Without
    // it the next save would carry outdated original values.
    OpenBill(billId_);
    // OpenBill leaves a draft as Loaded. Saved is set on top of that to tell a bill just saved
    // here from one merely opened.
    state_ = TkvBillState::Saved;
    if (OnChanged) OnChanged();
}

void TkvBillActionHandler::PostBill(bool ignoreOverCredit) {
    Require(TkvBillCommand::Post);
    if (!CanModifyBill()) throw TkvBillError(QStringLiteral("您没有修改其他人单据的权限！"));
    if (data_.Detail.empty()) throw TkvBillError(QStringLiteral("单据没有明细，不能审核！"));
    // a stored line of goods costed by hand going out without its batch (saved elsewhere, or before
    // its goods were costed so) cannot leave the stock
    if (std::find(decl_.Rules.begin(), decl_.Rules.end(), TkvBillRule::ManualBatchChosen) != decl_.Rules.end())
        for (int row = 0; row < LineCount(); ++row) {
            MoveTo(row);
            const auto& l = data_.Detail;
            // Passes over lines that are not costed by hand, do not leave the stock or already
            // have a batch. If the goods of a remaining line are not loaded, it goes on to the
            // server without this check.
            if (LineCostMethod() != 3 || !LeavesStock() || (!l.isNull("BATCH_ID") && l.value("BATCH_ID").asInt64() != 0)) continue;
            const auto* g = goods_.FindByBase(l.isNull("BASEGOODSID") ? 0 : l.value("BASEGOODSID").asInt64());
            if (g) throw TkvBillError(QStringLiteral("商品<%1>是手工指定商品，请选择出库批次！").arg(QString::fromStdString(g->name)), QStringLiteral("BATCH_CODE"), row);
        }
    kvl::BillPostInfo info;
    info.BillId = billId_;
    info.IsRedWord = false;
    info.IgnorOverCredit = ignoreOverCredit;
    info.NewBillNumberAfterPost = NumberAtPosting();
    info.BillTypeId = billTypeId_;
    try {
        svc_.Bill->PostBill(info);
    } catch (const std::exception& e) {
        // The reread handles its own exceptions, so the bare throw afterwards still passes on the
        // service's refusal and the caller can show its reason.
        RereadAfterRefusal(e);
        throw;
    }
    OpenBill(billId_);
}

void TkvBillActionHandler::RereadAfterRefusal(const std::exception& e) {
    // a lost connection says nothing of the bill; changes not saved are the clerk's to keep
    if (dynamic_cast<const zembra::remoting::ChannelError*>(&e) || billId_ <= 0 || state_ == TkvBillState::New ||
        state_ == TkvBillState::Changed)
        return;
    try {
        // OpenBill sets the state from the stored status, so the earlier state is remembered to
        // put Saved back if the bill turns out to be the same draft.
        const TkvBillState before = state_;
        OpenBill(billId_);
        if (before == TkvBillState::Saved && state_ == TkvBillState::Loaded) state_ = before;  // the same draft still
    } catch (const TkvBillError&) {
        // gone from the server: discarded in another session
        data_ = TkvBillDataObject();
        // Everything local is dropped and the bill becomes Discarded, as if it had been discarded
        // here, so that commands no longer act on a bill that does not exist.
        goods_.Clear();
        state_ = TkvBillState::Discarded;
        if (OnChanged) OnChanged();
    } catch (const std::exception&) {
    }
}

void TkvBillActionHandler::RedWordBill() {
    Require(TkvBillCommand::RedWord);
    if (!CanModifyBill()) throw TkvBillError(QStringLiteral("您没有修改其他人单据的权限！"));
    kvl::BillPostInfo info;
    info.BillId = billId_;
    info.IsRedWord = true;
    // The reversal is a bill of its own and needs a new id, while BillId names the bill being
    // reversed. The credit limit is waived for it.
    info.RedWordBillId = svc_.System->GetId();
    info.IgnorOverCredit = true;
    info.BillTypeId = billTypeId_;
    try {
        svc_.Bill->PostBill(info);
    } catch (const std::exception& e) {
        RereadAfterRefusal(e);
        throw;
    }
    OpenBill(billId_);
}

void TkvBillActionHandler::DiscardBill() {
    Require(TkvBillCommand::Discard);
    // A new bill was never sent, so there is nothing to delete on the server and dropping the
    // local data is enough.
    if (state_ != TkvBillState::New) {
        if (!CanModifyBill()) throw TkvBillError(QStringLiteral("您没有修改其他人单据的权限！"));
        // the stored rows, not the pending edits, are what is deleted
        OpenBill(billId_);
        // DiscardDeltas empties data_ while it builds the deletes. If the service refuses, the
        // handler is therefore left holding those pending deletes and not the lines.
        svc_.Bill->SaveDiscardedBillData(billId_, data::writeDeltas(data_.DiscardDeltas()));
    }
    data_ = TkvBillDataObject();
    goods_.Clear();
    state_ = TkvBillState::Discarded;
    if (OnChanged) OnChanged();
}

// --- the header ------------------------------------------------------------------------------

void TkvBillActionHandler::SetHeader(const char* field, const data::Value& value) {
    Require(TkvBillCommand::EditLines);
    const QString f = QString::fromLatin1(field);
    EditHeader();
    // The old value is copied before the write, because ExchangeStorehouse compares it with the
    // new one to see whether anything moved.
    const data::Value before = data_.Bill.value(field);
    data::Value v = value;
    if (!v.isNull() && (SameName(f, "GIVEUPMONEY") || SameName(f, "CURMONEY") || SameName(f, "MATERIALFLOWMONEY")))
        v = Round(Num(v), recalc_.Rounding().Money);
    data_.Bill.setValue(field, v);
    PostHeader();
    if (SameName(f, "DISCRATE") && decl_.Options.UseBillDiscount) {
        // the whole-bill discount becomes every line's discount
        const Numeric rate = v.isNull() ? Numeric(100, 0) : Num(v);
        for (int row = 0; row < LineCount(); ++row) {
            MoveTo(row);
            data_.Detail.edit();
            data_.Detail.setValue("DISCRATE", rate.rescaled(kScale));
            recalc_.Forward(data_.Detail);
            data_.Detail.post();
        }
    }
    if (decl_.Options.ExchangeLines && (SameName(f, "SRCSTOREHOUSE_ID") || SameName(f, "DESTSTOREHOUSE_ID"))) {
        // The source storehouse belongs to the goods brought back (side 1) and the destination to
        // those handed out (side -1). The clerk is asked in there whether the lines should follow.
        ExchangeStorehouse(SameName(f, "SRCSTOREHOUSE_ID") ? 1 : -1, before, v);
        RecalcTotals();
        Changed();
        return;
    }
    const bool source = decl_.Options.MoveLines && SameName(f, "SRCSTOREHOUSE_ID");
    // A header storehouse is copied to the lines, replacing their own. The source storehouse takes
    // this path only for moves; splits handle it in a block of their own below.
    if (SameName(f, "DESTSTOREHOUSE_ID") || source)
        for (int row = 0; row < LineCount(); ++row) {
            MoveTo(row);
            if (decl_.Options.SplitLines && LineInOut() != 1) continue;  // consumed lines leave the other storehouse
            data_.Detail.edit();
            // a line going out leaves from a batch of its storehouse: one of another storehouse is chosen anew
            if ((source || LineInOut() == -1) && (source ? CostStorehouse() : LineStorehouse()) != (v.isNull() ? -1 : v.asInt64()))
                ForgetBatch();
            data_.Detail.setValue(field, v);
            // the goods leave at the cost of the storehouse they leave now
            if (!v.isNull() && (source || !decl_.Options.MoveLines)) ReadStockCost(true);
            data_.Detail.post();
        }
    if (decl_.Options.SplitLines && SameName(f, "SRCSTOREHOUSE_ID")) {
        for (int row = 0; row < LineCount(); ++row) {
            MoveTo(row);
            if (LineInOut() != -1) continue;
            data_.Detail.edit();
            // The batch is dropped only when the storehouse really changes, so choosing the same
            // one again keeps the batches already picked.
            if (data_.Detail.isNull("SRCSTOREHOUSE_ID") || data_.Detail.value("SRCSTOREHOUSE_ID") != v) ForgetBatch();
            data_.Detail.setValue("SRCSTOREHOUSE_ID", v);
            data_.Detail.post();
        }
        if (!v.isNull() && !loading_) {
            RefreshSplitCosts();
            // Leaves the rest to RefreshSplitCosts; the recalculation at the end of this method is
            // not reached on this path.
            return;
        }
    }
    // a stock take's book figures belong to its storehouse and cut-off date
    if (decl_.Options.CountedLines && (SameName(f, "DESTSTOREHOUSE_ID") || SameName(f, "HOPEDATE")) && !loading_) {
        RefreshBookStock();
        return;
    }
    RecalcTotals();
    Changed();
}

void TkvBillActionHandler::SetPaid(const Numeric& money, std::int64_t paymentTypeId) {
    Require(TkvBillCommand::EditLines);
    auto& p = data_.Payment;
    const Numeric m = Round(money, recalc_.Rounding().Money);
    if (p.fields().empty()) {
        // A bill without a payment table keeps the paid amount directly in the header, where
        // SetHeader rounds it and recalculates.
        SetHeader("CURMONEY", m);
        return;
    }
    p.first();
    if (p.empty()) {
        // Treats the payment as a single row: an amount creates it or changes the first row, and 0
        // removes the rows altogether. No row is stored for a payment of nothing.
        if (m.units() != 0) {
            p.append();
            p.setValue("ID_", svc_.System->GetId());
            p.setValue("BILL_ID", billId_);
            p.setValue("PAYMENTTYPE_ID", paymentTypeId);
            p.setValue("MONEY", m);
            p.post();
        }
    } else if (m.units() == 0) {
        while (!p.empty()) p.remove();
    } else {
        p.edit();
        p.setValue("PAYMENTTYPE_ID", paymentTypeId);
        p.setValue("MONEY", m);
        p.post();
    }
    RecalcTotals();
    Changed();
}

// --- lines -----------------------------------------------------------------------------------

std::vector<TkvBillActionHandler::GoodsMatch> TkvBillActionHandler::FindGoods(const QString& text) {
    const QString t = text.trimmed();
    std::vector<GoodsMatch> all, exact, base;
    if (t.isEmpty()) return all;
    auto rows = data::readDatasets(svc_.Lookup->GetGoodsByName(t.toStdString(), true, 0, false));
    if (rows.empty()) return all;
    auto& d = rows.front();
    const auto text_ = [&](const char* f) { return QString::fromStdString(d.value(f).asString()); };
    for (d.first(); !d.eof(); d.next()) {
        if (!d.isNull("STOPED") && d.value("STOPED").asInt64() != 0) continue;
        GoodsMatch m{d.value("GOODS_ID").asInt64(), text_("CODE_"), text_("NAME_"), text_("UNIT"), text_("BARCODE")};
        // The lookup may return the same goods more than once, so goods already in the list are
        // passed over.
        if (std::any_of(all.begin(), all.end(), [&](const GoodsMatch& x) { return x.Id == m.Id; })) continue;
        all.push_back(m);
        if (m.Code.compare(t, Qt::CaseInsensitive) == 0 || m.Barcode == t) exact.push_back(m);
        if (!d.isNull("BASEGOODSID") && d.value("BASEGOODSID").asInt64() == m.Id) base.push_back(m);
    }
    // The narrowest useful answer wins: matches by full code or barcode, else the goods in their
    // base unit, else everything found. Scanning a barcode thus gives its goods even when the text
    // also occurs in other names.
    if (!exact.empty()) return exact;
    return base.empty() ? all : base;
}

std::int64_t TkvBillActionHandler::LineStorehouse(int row) {
    MoveTo(row);
    return LineStorehouse();
}

int TkvBillActionHandler::LineInOut() const {
    const auto& l = data_.Detail;
    // The line's own direction goes before the bill type's, so one bill can hold lines in both
    // directions.
    return l.fieldIndex("INOUT") < 0 || l.isNull("INOUT") ? decl_.Options.InOut : static_cast<int>(l.value("INOUT").asInt64());
}

int TkvBillActionHandler::LineCostMethod() const {
    const auto& l = data_.Detail;
    // The method stored on the line goes first, then that of the loaded goods, and -1 means
    // unknown. Method 2 is the moving average and 3 is goods whose batch is picked by hand.
    if (l.fieldIndex("COSTECC") >= 0 && !l.isNull("COSTECC")) return static_cast<int>(l.value("COSTECC").asInt64());
    const auto* g = goods_.Find(l.isNull("GOODS_ID") ? 0 : l.value("GOODS_ID").asInt64());
    return g ? g->CostEcc : -1;
}

// Reads the current line first and falls back to the header, giving -1 when neither names a
// storehouse. The overload with a row moves there first.
std::int64_t TkvBillActionHandler::LineStorehouse() const {
    if (!data_.Detail.empty() && data_.Detail.fieldIndex("DESTSTOREHOUSE_ID") >= 0 && !data_.Detail.isNull("DESTSTOREHOUSE_ID"))
        return data_.Detail.value("DESTSTOREHOUSE_ID").asInt64();
    if (!data_.Bill.empty() && !data_.Bill.isNull("DESTSTOREHOUSE_ID")) return data_.Bill.value("DESTSTOREHOUSE_ID").asInt64();
    return -1;
}

// Reads the goods from the server before a line is touched, so a failed read changes nothing on
// the bill. Returns the position of the first line filled, or -1 for an empty list.
int TkvBillActionHandler::AddGoods(const std::vector<std::int64_t>& goodsIds, int fillRow, const Numeric& qty) {
    Require(TkvBillCommand::EditLines);
    if (goodsIds.empty()) return -1;
    data_.Bill.first();
    // a split's produced goods take their cost from the consumed ones' storehouse later
    if (!decl_.StorehouseFirstMessage.isEmpty() && !(decl_.Options.SplitLines && NewLineInOut == 1)) {
        // the goods' cost comes from the storehouse they leave (or come into): chosen first
        const char* field = decl_.Options.MoveLines || decl_.Options.SplitLines ? "SRCSTOREHOUSE_ID" : "DESTSTOREHOUSE_ID";
        if (data_.Bill.isNull(field) || data_.Bill.value(field).asInt64() <= 0) throw TkvBillError(decl_.StorehouseFirstMessage, QString::fromLatin1(field));
    }
    const std::int64_t partner = data_.Bill.isNull("PARTNER_ID") ? 0 : data_.Bill.value("PARTNER_ID").asInt64();
    // several goods at once: the clerk watches them come from the server and fill their lines
    // (unless a larger piece of work that adds them shows its own progress)
    std::optional<TkvProgress> progress;
    if (goodsIds.size() > 1 && !TkvProgress::Active()) progress.emplace(QStringLiteral("正在从服务器获取商品信息..."));
    // the stock and price of the storehouse the goods go to: the line's they fill, else the one new lines take
    std::int64_t store = fillRow >= 0 && fillRow < LineCount() ? StockStorehouse(fillRow) : -1;
    if (store <= 0) {
        const char* field = decl_.Options.MoveLines ? "SRCSTOREHOUSE_ID" : StorehouseFieldFor(NewLineInOut);
        data_.Bill.first();
        // A storehouse not yet chosen is passed on as -1, and the goods are read all the same
        // where the bill type does not insist on having one first.
        store = data_.Bill.isNull(field) ? -1 : data_.Bill.value(field).asInt64();
    }
    const auto goods = ReadGoods(goodsIds, partner, store, qty);
    if (progress) progress->Restart(QStringLiteral("正在填充商品,请稍候..."), static_cast<int>(goods.size()));
    return FillLines(goods, fillRow, qty, progress ? &*progress : nullptr);
}

std::vector<kvl::GoodsInfo> TkvBillActionHandler::ReadGoods(const std::vector<std::int64_t>& goodsIds, std::int64_t partner,
                                                            std::int64_t storehouse, const Numeric& qty) {
    std::string list;
    // Builds the list with each id between tildes and semicolons in between: 12 and 15 become
    // ~12~;~15~.
    for (const auto id : goodsIds) list += (list.empty() ? "~" : ";~") + std::to_string(id) + "~";
    const auto& o = decl_.Options;
    const auto goods = svc_.BaseInfo->GetGoodsInfoList(list, partner, storehouse, BillDate(), BillDate(), user_.ShopId, PriceDirection(),
                                                       o.GetRecentPrice, o.GetTrackInfo, o.GetOtherPriceInfo, o.GetPromotionInfo,
                                                       o.GetStockInfo, o.NeedMultiInfo, qty.toDouble(), true);
    if (!goods || goods->empty()) throw TkvBillError(QStringLiteral("没有找到商品信息！"));
    return *goods;
}

// --- calling bills in ------------------------------------------------------------------------

namespace {

bool IsOrderCode(const QString& code) {
    return code.compare(QLatin1String("PurchaseOrder"), Qt::CaseInsensitive) == 0 ||
           code.compare(QLatin1String("SaleOrder"), Qt::CaseInsensitive) == 0;
}

// A field of a row of a called bill; null when the dataset has no such field.
data::Value RefValue(const data::Dataset& d, std::size_t row, const char* field) {
    // Reads by row number without moving the dataset's position, so the called bill can stay
    // const.
    const int i = d.fieldIndex(field);
    return i < 0 ? data::Value() : d.visibleRow(row).values.at(static_cast<std::size_t>(i));
}

// A line's base goods: its BASEGOODSID, else its goods.
std::int64_t BaseGoodsOf(const data::Value& base, const data::Value& goods) {
    if (!base.isNull() && base.asInt64() > 0) return base.asInt64();
    return goods.isNull() ? 0 : goods.asInt64();
}

// How many base units one of a line's unit holds (GOODSRATE; 1 when not given).
Numeric UnitRate(const data::Value& rate) {
    const Numeric r = Num(rate);
    // Falling back to 1 also keeps a division by the rate from meeting zero.
    return r.units() > 0 ? r : Numeric(1, 0).rescaled(kScale);
}

std::int64_t RefId(const data::Dataset& d, std::size_t row, const char* field) {
    const auto v = RefValue(d, row, field);
    return v.isNull() ? 0 : v.asInt64();
}

} // namespace

bool TkvBillActionHandler::RefBill(const QStringList& billTypes) {
    Require(TkvBillCommand::EditLines);
    // Returns false both for an empty list and for a cancelled choice; true means lines were
    // taken. Only the first bill type in the list is offered.
    if (billTypes.isEmpty()) return false;
    if (!CanModifyBill()) throw TkvBillError(QStringLiteral("您没有修改其他人单据的权限！"));
    const QString code = billTypes.front();
    TkvRefBillTarget target;
    const bool chosen = ChooseRefBill ? ChooseRefBill(code, target) : Framework().GetBillSupportInterface().SelectRefBill(code, target);
    if (!chosen) return false;
    TakeRefBill(code, target);
    return true;
}

// Takes the ticked lines of another bill in four steps: decide what each line becomes, read the
// goods, set the header, then write the lines. The first two change nothing, so an exhausted bill
// or unknown goods are refused with this bill intact. A quotation gives prices only to lines
// already present and adds the others as new lines.
void TkvBillActionHandler::TakeRefBill(const QString& billTypeCode, const TkvRefBillTarget& target) {
    Require(TkvBillCommand::EditLines);
    if (target.Bill.recordCount() == 0) throw TkvBillError(QStringLiteral("请先选择要调用的单据！"));
    const QString quotationType = decl_.Options.QuotationBillType;
    const bool quotation = !quotationType.isEmpty() && billTypeCode.compare(quotationType, Qt::CaseInsensitive) == 0;
    const bool order = IsOrderCode(billTypeCode);
    const std::int64_t refBill = RefId(target.Bill, 0, "ID_");
    auto& l = data_.Detail;
    // Without a reference field, or for a quotation, the link is not recorded. Such lines can then
    // be called in repeatedly.
    const bool keepsReference = !quotation && l.fieldIndex("REFBILLDETAIL_ID") >= 0;

    // What each ticked line becomes: a new line, or for a quotation new prices of a line of its goods.
    struct Taken {
        std::size_t From;  // row of target.Lines
        Numeric Qty;
        int Row = -1;      // the line of the same goods that takes a quotation's price
    };
    std::vector<Taken> taken;
    std::vector<std::int64_t> referred;  // the source lines this bill has already called in
    for (int row = 0; keepsReference && row < LineCount(); ++row)
        if (const auto& v = Line(row, "REFBILLDETAIL_ID"); !v.isNull()) referred.push_back(v.asInt64());
    const auto& lines = target.Lines;
    for (std::size_t i = 0; i < lines.recordCount(); ++i) {
        if (RefId(lines, i, "GOODS_ID") <= 0) continue;
        Numeric qty = Num(RefValue(lines, i, "QTY"));
        if (order) qty = qty - Num(RefValue(lines, i, "QTY2"));  // what the order still has open
        if (quotation) {
            // the line of the same goods, else of another unit of the same base goods
            int same = -1, sameBase = -1;
            // Keeps looking for the same goods to the end, even after a line with another unit was
            // found. That line is remembered only as the second choice.
            for (int row = 0; row < LineCount() && same < 0; ++row) {
                if (Line(row, "GOODS_ID").isNull()) continue;
                if (Line(row, "GOODS_ID").asInt64() == RefId(lines, i, "GOODS_ID")) same = row;
                else if (sameBase < 0 && BaseGoodsOf(Line(row, "BASEGOODSID"), Line(row, "GOODS_ID")) ==
                                             BaseGoodsOf(RefValue(lines, i, "BASEGOODSID"), RefValue(lines, i, "GOODS_ID")))
                    sameBase = row;
            }
            // A quotation line without a quantity is taken as 1, because here the price is what
            // counts.
            taken.push_back({i, qty.units() > 0 ? qty : Numeric(1, 0), same >= 0 ? same : sameBase});
            continue;
        }
        if (qty.units() <= 0) continue;
        // Stops a source line from being called into this bill twice. Where no reference is kept
        // the list is empty and nothing is skipped.
        if (std::find(referred.begin(), referred.end(), RefId(lines, i, "ID_")) != referred.end()) continue;
        taken.push_back({i, qty});
    }
    if (taken.empty()) throw TkvBillError(QStringLiteral("所选明细已经全部调入本单或已执行完毕！"));

    // the goods of the new lines, read before anything changes
    data_.Bill.first();
    std::int64_t partner = data_.Bill.isNull("PARTNER_ID") ? 0 : data_.Bill.value("PARTNER_ID").asInt64();
    const std::int64_t refPartner = RefId(target.Bill, 0, "PARTNER_ID");
    // The called bill's partner replaces the present one, but a quotation's does so only when the
    // bill has none. The goods are then read with the partner the bill is going to have.
    if (refPartner > 0 && (!quotation || partner <= 0)) partner = refPartner;
    const std::int64_t refStore = quotation ? 0 : RefId(target.Bill, 0, "DESTSTOREHOUSE_ID");
    std::vector<std::int64_t> ids;
    for (const auto& t : taken)
        if (t.Row < 0) ids.push_back(RefId(lines, t.From, "GOODS_ID"));
    std::vector<kvl::GoodsInfo> goods;
    if (!ids.empty()) {
        // Each goods is asked for once, then the result is laid out in the order of ids, repeats
        // included: for 7, 5, 7 two goods are read and three entries made. The later loop relies
        // on that order to match new lines with called ones.
        std::vector<std::int64_t> unique = ids;
        std::sort(unique.begin(), unique.end());
        unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
        const auto read = ReadGoods(unique, partner, refStore > 0 ? refStore : LineStorehouse(), Numeric(1, 0));
        for (const auto id : ids) {
            const auto it = std::find_if(read.begin(), read.end(), [id](const kvl::GoodsInfo& g) { return g.id == id; });
            if (it == read.end()) throw TkvBillError(QStringLiteral("没有找到商品信息！"));
            goods.push_back(*it);
        }
    }

    // the header: the called bill's partner and storehouse (a quotation's partner only for a bill without one)
    if (partner > 0 && (Header("PARTNER_ID").isNull() || Header("PARTNER_ID").asInt64() != partner)) SetHeader("PARTNER_ID", partner);
    // Must come before the lines are added, because FillLines gives new lines the header's
    // storehouse. SetHeader also passes the storehouse on to lines already on the bill.
    if (refStore > 0 && (Header("DESTSTOREHOUSE_ID").isNull() || Header("DESTSTOREHOUSE_ID").asInt64() != refStore))
        SetHeader("DESTSTOREHOUSE_ID", refStore);
    if (!quotation && data_.Bill.fieldIndex("REFBILL_ID") >= 0) {
        EditHeader();
        // The header holds a single reference, so calling in a second bill replaces it. The lines
        // keep the reference to their own source.
        data_.Bill.setValue("REFBILL_ID", refBill);
        PostHeader();
    }

    // the lines: goods and unit from the goods read, figures and references from the called line
    int next = goods.empty() ? LineCount() : AddGoodsInfo(goods, -1, Numeric(1, 0));
    const auto copy = [&](std::size_t from, const char* field) {
        const auto v = RefValue(lines, from, field);
        if (!v.isNull() && l.fieldIndex(field) >= 0) l.setValue(field, v);
    };
    for (const auto& t : taken) {
        const bool added = t.Row < 0;
        // a called line whose money the server withheld: its prices are the called bill's, not his
        if (!user_.CanViewCost && lines.fieldIndex("TOTALMONEY") >= 0 && RefValue(lines, t.From, "TOTALMONEY").isNull()) figuresTaken_ = true;
        // a called price the server withheld is not sent: a new line goes without it (and without
        // what follows from it), the save taking the called line's; a quotation's leaves the line's own
        const bool priceWithheld = RefValue(lines, t.From, "PRICE").isNull() && !user_.CanViewCost;
        if (priceWithheld && !added) continue;
        // New lines stand in the order in which they were taken, so next moves on only for them. A
        // quotation's existing line is addressed by its own row.
        MoveTo(added ? next++ : t.Row);
        l.edit();
        const auto rate = RefValue(lines, t.From, "DISCRATE");
        // a quoted price is for the quoted unit: a line of another unit of the goods takes it per its own
        Numeric price = Num(RefValue(lines, t.From, "PRICE"));
        // Example: a box of 24 quoted at 48 gives a line counted in bottles (rate 1) the price 48
        // × 1 / 24 = 2.
        if (!added) price = Div(Mul(price, UnitRate(l.value("GOODSRATE"))), UnitRate(RefValue(lines, t.From, "GOODSRATE")));
        l.setValue("PRICE", Round(price, recalc_.Rounding().Price));
        l.setValue("DISCRATE", rate.isNull() ? Numeric(100, 0).rescaled(kScale) : Num(rate));
        if (added) {
            l.setValue("QTY", Round(t.Qty, recalc_.Rounding().Qty));
            l.setValue("TAXRATE", Num(RefValue(lines, t.From, "TAXRATE")));
        }
        if (added && !quotation) {
            if (keepsReference) {
                l.setValue("REFBILL_ID", refBill);
                l.setValue("REFBILLDETAIL_ID", RefId(lines, t.From, "ID_"));
            }
            // A called line without a storehouse leaves the one FillLines filled in from the
            // header.
            if (RefId(lines, t.From, "DESTSTOREHOUSE_ID") > 0) copy(t.From, "DESTSTOREHOUSE_ID");
            for (const char* f : {"AREA", "BATCH_CODE", "MADE_DATE", "GUARANTEEDAYS", "OVERDATE", "REMARK"}) copy(t.From, f);
            // goods going back out leave from the batch they came in with
            if (decl_.Options.InOut == -1 && RefId(lines, t.From, "BATCH_ID") > 0) copy(t.From, "BATCH_ID");
        }
        if (priceWithheld) {
            // The derived amounts are cleared with the price. FillLines had worked them out from a
            // price of its own, and keeping them would show figures that do not belong to the
            // called line.
            for (const char* f : {"PRICE", "DISCPRICE", "TAXPRICE", "TAX", "TOTALMONEY"})
                if (l.fieldIndex(f) >= 0) l.setValue(f, zembra::data::Value());
        } else {
            recalc_.Forward(l);
        }
        UpdateMultiUnit();
        l.post();
    }
    RecalcTotals();
    Changed();
}

// Returns the price a new line starts with, or nothing when the clerk has to type it. For sales it
// also records in chosen which source supplied it.
std::optional<Numeric> TkvBillActionHandler::InitialPrice(const kvl::GoodsInfo& g, TkvGoodsSaleInfo& chosen) const {
    if (PriceDirection() == 1) {  // bought goods (purchases and their returns): the partner's last price, else the recent cost
        if (auto t = NumberOf(g.TrackedPrice)) return Round(Num(*t), recalc_.Rounding().Price);
        // neither is sent to a user without "查看成本": the price is his to type
        if (!user_.CanViewCost) return std::nullopt;
        return Round(Num(g.RecentCostPrice), recalc_.Rounding().Price);
    }
    // going out: the first source in the configured priorities that has a price, else retail
    const auto p = TkvSalePriorities::FromClientConfig();
    struct Source {
        int priority;
        std::optional<double> price;
    };
    std::vector<Source> sources{{p.Promotion, NumberOf(g.PromotionPrice)}, {p.Tracked, NumberOf(g.TrackedPrice)}, {p.Preset, NumberOf(g.PrePrice)}};
    // A stable sort keeps the listed order for equal priorities: promotion, then the tracked
    // price, then the preset one. A lower number goes first.
    std::stable_sort(sources.begin(), sources.end(), [](const Source& a, const Source& b) { return a.priority < b.priority; });
    for (const auto& s : sources)
        if (s.price && *s.price > 0) {
            chosen.SelectedPricePriority = s.priority;
            return Round(Num(*s.price), recalc_.Rounding().Price);
        }
    // 0 records that no configured source had a positive price and the retail price was used.
    chosen.SelectedPricePriority = 0;
    return Round(Num(g.RetailPrice), recalc_.Rounding().Price);
}

Numeric TkvBillActionHandler::InitialDiscount(const kvl::GoodsInfo& g, TkvGoodsSaleInfo& chosen) const {
    const Numeric header = data_.Bill.empty() || data_.Bill.isNull("DISCRATE") ? Numeric(100, 0) : Num(data_.Bill.value("DISCRATE"));
    // A whole-bill discount in the header goes before the goods' own discounts, so lines added
    // later match those SetHeader has already changed. At 100 it counts as not set.
    if (decl_.Options.UseBillDiscount && header != Numeric(100, 0)) return header.rescaled(kScale);
    if (PriceDirection() != -1) return Numeric(100, 0).rescaled(kScale);
    // going out: the discount sources in the same priorities as the prices
    const auto p = TkvSalePriorities::FromClientConfig();
    struct Source {
        int priority;
        std::optional<double> rate;
    };
    std::vector<Source> sources{{p.Promotion, NumberOf(g.PromotionDiscount)}, {p.Tracked, NumberOf(g.TrackedDiscount)},
                                {p.Preset, NumberOf(g.PreDiscount)}};
    std::stable_sort(sources.begin(), sources.end(), [](const Source& a, const Source& b) { return a.priority < b.priority; });
    for (const auto& s : sources)
        if (s.rate && *s.rate > 0) {
            chosen.SelectedDiscountPriority = s.priority;
            return Num(*s.rate);
        }
    chosen.SelectedDiscountPriority = 0;
    // No source gave a positive rate, so the line starts at full price; 0 is recorded as the
    // source.
    return Numeric(100, 0).rescaled(kScale);
}

int TkvBillActionHandler::AddGoodsInfo(const std::vector<kvl::GoodsInfo>& goods, int fillRow, const Numeric& qty) {
    return FillLines(goods, fillRow, qty, nullptr);
}

// Adds a line for each accepted goods, or puts the first goods on fillRow. New fields are filled
// in a fixed order: identity, price and discount, storehouse and batch, and then the calculations
// that read them. The totals are worked out once, after the last line.
int TkvBillActionHandler::FillLines(const std::vector<kvl::GoodsInfo>& goods, int fillRow, const Numeric& qty, TkvProgress* progress) {
    Require(TkvBillCommand::EditLines);
    if (goods.empty()) return -1;
    // Reserves as many ids as there are goods in a single call and then counts upwards, which
    // saves a request for each line.
    std::int64_t nextId = svc_.System->GetStepId(static_cast<std::int32_t>(goods.size()));
    auto& l = data_.Detail;
    data_.Bill.first();
    const char* storeField = StorehouseFieldFor(NewLineInOut);
    const data::Value store = data_.Bill.isNull(storeField) ? data::Value() : data_.Bill.value(storeField);
    const data::Value source = !decl_.Options.MoveLines || data_.Bill.isNull("SRCSTOREHOUSE_ID") ? data::Value() : data_.Bill.value("SRCSTOREHOUSE_ID");
    int first = -1;
    QString refused;  // the first goods the bill type does not take, said after the others went in
    for (std::size_t i = 0; i < goods.size(); ++i) {
        const auto& g = goods[i];
        if (auto why = StockRefusal(g)) {
            // Goods that cannot be taken are skipped and the rest still go in. Only the first
            // reason is kept for the message at the end.
            if (refused.isEmpty()) refused = *why;
            if (progress) progress->Step();
            continue;
        }
        goods_.Add(g);
        auto& sale = goods_.AddGoodsSaleInfo(g);
        // Only the first of the goods can replace an existing line; the others are appended. If
        // the first is refused, the existing line stays as it is.
        if (i == 0 && fillRow >= 0 && fillRow < LineCount()) {
            MoveTo(fillRow);
            l.edit();
            // other goods on the line: the batch and shelf life of the goods before go with them
            if (!l.isNull("BASEGOODSID") && l.value("BASEGOODSID").asInt64() != (g.BaseGoodsId > 0 ? g.BaseGoodsId : g.id)) {
                ForgetBatch();
                if (l.fieldIndex("GUARANTEEDAYS") >= 0) l.setValue("GUARANTEEDAYS", data::Value());
            }
        } else {
            l.append();
        }
        // A line being refilled already has an id and keeps it, so serial numbers and references
        // that point to it still match.
        if (l.isNull("ID_")) l.setValue("ID_", nextId);
        ++nextId;
        l.setValue("BILL_ID", billId_);
        l.setValue("BILLTYPE_ID", billTypeId_);
        l.setValue("GOODS_ID", g.id);
        l.setValue("BASEGOODSID", g.BaseGoodsId > 0 ? g.BaseGoodsId : g.id);
        l.setValue("GOODSRATE", Num(g.UnitRate > 0 ? g.UnitRate : 1.0));
        l.setValue("QTY", qty.rescaled(kScale));
        const auto price = InitialPrice(g, sale);
        // A null price is stored as null and not as 0, so it stays visible that the price has yet
        // to be typed.
        l.setValue("PRICE", price ? data::Value(*price) : data::Value());
        l.setValue("DISCRATE", InitialDiscount(g, sale));
        l.setValue("TAXRATE", Numeric(0, kScale));
        // The bill type's direction goes first. Bill types holding both directions leave it at 0,
        // and NewLineInOut then says which side the new line belongs to.
        if (const int io = decl_.Options.InOut != 0 ? decl_.Options.InOut : NewLineInOut; io != 0) l.setValue("INOUT", std::int64_t(io));
        // Fills only an empty storehouse, so a refilled line stays in the storehouse chosen for
        // it.
        if (l.fieldIndex("DESTSTOREHOUSE_ID") >= 0 && l.isNull("DESTSTOREHOUSE_ID")) l.setValue("DESTSTOREHOUSE_ID", store);
        if (decl_.Options.MoveLines && l.isNull("SRCSTOREHOUSE_ID")) l.setValue("SRCSTOREHOUSE_ID", source);
        if (l.fieldIndex("COSTECC") >= 0) l.setValue("COSTECC", std::int64_t(g.CostEcc));
        if (decl_.Options.UseCostPrice && l.fieldIndex("COSTPRICE") >= 0) l.setValue("COSTPRICE", Num(g.RecentCostPrice));
        if (decl_.Options.FillRetailInfo && l.fieldIndex("PRICE2") >= 0) l.setValue("PRICE2", Num(g.RetailPrice));
        if (g.BatchId > 0 && l.fieldIndex("BATCH_ID") >= 0 && decl_.Options.InOut == -1) l.setValue("BATCH_ID", g.BatchId);
        if (l.fieldIndex("AREA") >= 0 && !g.Area.empty()) l.setValue("AREA", g.Area);
        if (l.fieldIndex("GUARANTEEDAYS") >= 0 && g.GUARANTEEDAYS > 0) l.setValue("GUARANTEEDAYS", std::int64_t(g.GUARANTEEDAYS));
        if (decl_.Options.NeedMultiInfo && l.fieldIndex("MULTIUNITQTY") >= 0) {  // the server's text for this quantity
            l.setValue("MULTIUNITDESCRIPT", g.MULTIUNITDESCRIPT);
            l.setValue("MULTIUNITQTY", g.MULTIUNITQTY);
        }
        if (decl_.Options.CountedLines) {
            if (!bookGiven_) ReadBookStock();
            CountLine();
        } else if (decl_.Options.SplitLines) {
            ReadSplitCost(true);
            SplitLine();
        } else {
            // The price calculation goes first. The stock's cost may then replace the price, or
            // cost fields and quantity, and the line amount is worked out from the final figures.
            recalc_.Forward(l);
            ReadStockCost(true);
            ApplyLineAmount();
        }
        l.post();
        if (first < 0) first = l.recNo();
        if (progress) progress->Step();
    }
    RecalcTotals();
    Changed();
    // Thrown after the totals are done, so the accepted goods remain on the bill although the
    // caller gets an exception and no line number.
    if (!refused.isEmpty()) throw TkvBillError(refused);
    return first;
}

// Changes one field of a line and brings its dependent fields up to date while the line is in
// edit. Nothing is posted until the discount right has been checked, so a refused value can be
// cancelled together with what followed from it. It then recalculates the header.
void TkvBillActionHandler::SetLine(int row, const char* field, const data::Value& value) {
    Require(TkvBillCommand::EditLines);
    MoveTo(row);
    auto& l = data_.Detail;
    l.edit();
    const data::Value before = l.value(field);
    l.setValue(field, value);
    if (decl_.Options.VoucherLines && SameName(QString::fromLatin1(field), "ACCOUNT_ID")) VoucherAccountChosen(row);
    if (decl_.Options.AmountGivesPrice && SameName(QString::fromLatin1(field), "TOTALMONEY")) {
        // the amount typed is the line's worth: its price follows, the quantity and discount stay
        const Numeric qty = Num(l.value("QTY")), price = Num(l.value("PRICE"));
        if (price.units() == 0 || qty.units() == 0) {
            // The edit is cancelled before throwing; otherwise the line would stay in edit with
            // the refused amount in it.
            l.cancel();
            throw price.units() == 0 ? TkvBillError(QStringLiteral("请先录入成本价！"), QStringLiteral("PRICE"), row)
                                     : TkvBillError(QStringLiteral("请先录入数量！"), QStringLiteral("QTY"), row);
        }
        // Example: an amount of 100 for 8 pieces gives a price of 12.5. Because the price is
        // rounded before the line is worked out again, the amount may come back slightly different
        // from what was typed.
        l.setValue("PRICE", Round(Div(Num(value), qty), recalc_.Rounding().Price));
        recalc_.Forward(l);
    } else if (decl_.Options.RecalcOnDetailChange) {
        recalc_.LineChanged(l, field);
    }
    if (SameName(QString::fromLatin1(field), StockStorehouseField()) && before != value) {
        // the goods now leave (or come into) another storehouse: a batch of the old one is not
        // there, and the cost and stock are the new one's
        if (LeavesStock() || decl_.Options.LayerLines) ForgetBatch();
        if (decl_.Options.SplitLines) ReadSplitCost(false);
        else if (decl_.Options.CountedLines) ReadBookStock();
        else if (!value.isNull()) ReadStockCost(true);
    }
    // Runs after the cost has been reread, since for some bill types the amount depends on the
    // cost and the quantity.
    ApplyLineAmount();
    if (SameName(QString::fromLatin1(field), "MADE_DATE") || SameName(QString::fromLatin1(field), "GUARANTEEDAYS")) UpdateOverDate(l);
    if (QString::fromLatin1(field).compare(QLatin1String("QTY"), Qt::CaseInsensitive) == 0) {
        UpdateMultiUnit();
        // the count quantity: the base quantity in count units, 0 for goods counted in none
        if (l.fieldIndex("HELPQTY") >= 0) {
            const auto* g = l.isNull("GOODS_ID") ? nullptr : goods_.Find(l.value("GOODS_ID").asInt64());
            // HelpRate2 is preferred when it is set. 2 boxes of 24 are 48 base units, which at 12
            // to a count unit makes 4.
            const double help = g ? (g->HelpRate2 > 0 ? g->HelpRate2 : g->HelpRate) : 0;
            const double rate = l.isNull("GOODSRATE") ? 1.0 : l.value("GOODSRATE").asDouble();
            const double qty = l.isNull("QTY") ? 0.0 : l.value("QTY").asDouble();
            l.setValue("HELPQTY", Round(Num(help > 0 ? qty * rate / help : 0.0), recalc_.Rounding().Qty));
        }
    }
    if (decl_.Options.CountedLines) CountLine();
    if (decl_.Options.SplitLines) SplitLine();
    // the discount right binds what gives a discount: the discount itself, a discounted or taxed price, an amount
    const QString f = QString::fromLatin1(field).toUpper();
    const bool discounting = f == QLatin1String("DISCRATE") || f == QLatin1String("DISCPRICE") || f == QLatin1String("TAXPRICE") ||
                             f == QLatin1String("TOTALMONEY");
    // Applies to goods going out with a positive price. With a lowest rate of 80, an input that
    // brings the rate to 75 is refused, whether it was typed as a rate, a price or an amount.
    if (discounting && decl_.Options.CheckMinSaleDiscount && decl_.Options.InOut == -1 && Num(l.value("PRICE")).units() > 0 &&
        Num(l.value("DISCRATE")) < user_.LowestDiscount.rescaled(kScale)) {
        l.cancel();
        throw TkvBillError(QStringLiteral("已超出该操作员的最高打折权限 ％%1 !").arg(Money(user_.LowestDiscount)),
                           QString::fromLatin1(field), row);
    }
    l.post();
    RecalcTotals();
    Changed();
}

void TkvBillActionHandler::ChangeUnit(int row, std::int64_t goodsId) {
    Require(TkvBillCommand::EditLines);
    MoveTo(row);
    auto& l = data_.Detail;
    const std::int64_t base = l.value("BASEGOODSID").asInt64();
    const kvl::GoodsInfo* unit = nullptr;
    // Only the units of the line's own base goods are accepted, so a unit change cannot turn the
    // line into other goods.
    for (const auto& u : Units(base))
        if (u.id == goodsId) unit = goods_.Find(u.id);
    if (!unit) throw TkvBillError(QStringLiteral("该商品没有这个单位！"));
    MoveTo(row);
    const Numeric oldRate = Num(l.value("GOODSRATE"));
    const Numeric newRate = Num(unit->UnitRate > 0 ? unit->UnitRate : 1.0);
    l.edit();
    l.setValue("GOODS_ID", goodsId);
    l.setValue("GOODSRATE", newRate);
    // the price per base unit stays: a box of 24 costs 24 bottles
    if (!IsZero(oldRate)) l.setValue("PRICE", Round(Div(Mul(Num(l.value("PRICE")), newRate), oldRate), recalc_.Rounding().Price));
    if (decl_.Options.CountedLines) {
        ReadBookStock();  // the book stock and cost in the new unit
        CountLine();
    } else {
        recalc_.Forward(l);
        // Called without fresh, so the quantity stays as typed and now counts in the new unit. The
        // cost must be reread because it is given per unit.
        ReadStockCost();  // the stock's cost of the new unit
        ApplyLineAmount();
    }
    UpdateMultiUnit();
    l.post();
    RecalcTotals();
    Changed();
}

// The current line (in edit): its quantity told in the units of its base goods.
void TkvBillActionHandler::UpdateMultiUnit() {
    auto& l = data_.Detail;
    // Does nothing unless the bill type shows quantities in several units and the line has base
    // goods.
    if (!decl_.Options.NeedMultiInfo || l.fieldIndex("MULTIUNITQTY") < 0 || l.isNull("BASEGOODSID")) return;
    const std::int64_t base = l.value("BASEGOODSID").asInt64();
    std::vector<TkvUnitRate> larger;
    QString baseUnit;
    // the units come from the relation the line already carries (the server wrote it with the
    // goods), so that a quantity typed costs no call; without one, from the base goods' unit list
    const bool known = !l.isNull("MULTIUNITDESCRIPT");
    const QString relation = known ? QString::fromStdString(l.value("MULTIUNITDESCRIPT").asString()) : QString();
    const auto* self = l.isNull("GOODS_ID") ? nullptr : goods_.Find(l.value("GOODS_ID").asInt64());
    if (known && relation.isEmpty() && self && self->id == base) {
        // An empty relation on goods that are their own base means there is no larger unit, so no
        // request to the server is needed.
        baseUnit = QString::fromStdString(self->unitname);  // a goods of one unit
    } else if (!ParseUnitRelation(relation, larger, baseUnit)) {
        larger.clear();
        for (const auto& u : Units(base)) {
            if (u.id == base) baseUnit = QString::fromStdString(u.unitname);
            else larger.push_back({QString::fromStdString(u.unitname), Num(u.UnitRate)});
        }
    }
    // The quantity is turned into base units first: 3 boxes of 24 are passed on as 72.
    const auto text = MultiUnitText(larger, baseUnit, Mul(Num(l.value("QTY")), Num(l.value("GOODSRATE"))));
    l.setValue("MULTIUNITDESCRIPT", text.Relation.toStdString());
    l.setValue("MULTIUNITQTY", text.Qty.toStdString());
}

std::vector<kvl::GoodsInfo> TkvBillActionHandler::Units(std::int64_t baseGoodsId) {
    auto it = units_.find(baseGoodsId);
    // Units are fetched once for each base goods and then served from the cache, so typing does
    // not cause a request each time. A later change of partner, storehouse or date does not
    // refresh them.
    if (it != units_.end()) return it->second;
    data_.Bill.first();
    const std::int64_t partner = data_.Bill.isNull("PARTNER_ID") ? 0 : data_.Bill.value("PARTNER_ID").asInt64();
    auto list = svc_.BaseInfo->GetGoodsBaseInfoList(baseGoodsId, partner, std::max<std::int64_t>(LineStorehouse(), 0), BillDate(),
                                                    PriceDirection());
    std::vector<kvl::GoodsInfo> units = list ? *list : std::vector<kvl::GoodsInfo>{};
    // Goods already loaded are not replaced, because their entry may carry prices and stock
    // details from ReadGoods.
    for (const auto& u : units)
        if (!goods_.Find(u.id)) goods_.Add(u);
    units_[baseGoodsId] = units;
    return units;
}

void TkvBillActionHandler::DeleteLine(int row) {
    Require(TkvBillCommand::EditLines);
    MoveTo(row);
    // The id is copied before the line is removed, as it is still needed to find the serial
    // numbers belonging to it.
    const auto lineId = data_.Detail.value("ID_");
    data_.Detail.remove();
    auto& s = data_.Sequence;
    // Serial numbers go with their line, or they would be saved pointing to a line that is gone.
    // After a removal the next row is already current, so the loop moves on only when nothing was
    // removed.
    if (!s.fields().empty())
        for (s.first(); !s.eof();)
            if (s.value("BILLDETAILID") == lineId) s.remove();
            else s.next();
    RecalcTotals();
    Changed();
}

QStringList TkvBillActionHandler::Serials(int row) {
    MoveTo(row);
    const auto lineId = data_.Detail.value("ID_");
    QStringList codes;
    auto& s = data_.Sequence;
    if (s.fields().empty()) return codes;
    // Reads the rows by number, so the position in the serial number table stays put; the current
    // line does move to the row asked for.
    for (std::size_t p = 0; p < s.recordCount(); ++p) {
        const auto& r = s.visibleRow(p);
        if (r.values.at(s.requireField("BILLDETAILID")) == lineId)
            codes << QString::fromStdString(r.values.at(s.requireField("SEQUENCECODE")).asString());
    }
    return codes;
}

// Replaces the line's serial numbers with the given list. Blank entries are dropped, and a
// repeated number is refused before anything is changed.
void TkvBillActionHandler::SetSerials(int row, const QStringList& codes) {
    Require(TkvBillCommand::EditLines);
    auto& s = data_.Sequence;
    if (s.fields().empty()) throw TkvBillError(QStringLiteral("此单据不使用序列号！"));
    QStringList clean;
    for (const auto& c : codes) {
        const QString t = c.trimmed();
        if (t.isEmpty()) continue;
        if (clean.contains(t)) throw TkvBillError(QStringLiteral("序列号<%1>重复录入！").arg(t));
        clean << t;
    }
    MoveTo(row);
    const auto lineId = data_.Detail.value("ID_");
    const auto goodsId = data_.Detail.value("GOODS_ID");
    const Numeric rate = Num(data_.Detail.value("GOODSRATE"));
    for (s.first(); !s.eof();)
        if (s.value("BILLDETAILID") == lineId) s.remove();
        else s.next();
    // One request reserves an id for each number. An empty list only removes the old numbers and
    // needs none.
    std::int64_t id = clean.isEmpty() ? 0 : svc_.System->GetStepId(static_cast<std::int32_t>(clean.size()));
    for (const auto& c : clean) {
        s.append();
        s.setValue("ID_", id++);
        s.setValue("GOODSID", goodsId);
        s.setValue("BILLID", billId_);
        s.setValue("BILLDETAILID", lineId);
        s.setValue("SEQUENCECODE", c.toStdString());
        s.post();
    }
    // a line coming in (or counted) is as many goods as its numbers; one going out keeps the
    // quantity typed, and a number scanned beyond it adds to it
    const Numeric count = Div(Numeric(static_cast<std::int64_t>(clean.size()), 0), IsZero(rate) ? Numeric(1, 0) : rate, kScale);
    // 48 numbers at a rate of 24 make a quantity of 2. An outgoing line typed as 3 stays at 3, and
    // one typed as 1 rises to 2. SetLine reports the change itself, so Changed is called only when
    // the quantity stays.
    if (!clean.isEmpty() && (!SerialsLeaveStock() || Num(data_.Detail.value("QTY")) < count)) SetLine(row, "QTY", count);
    else Changed();
}

bool TkvBillActionHandler::SerialsLeaveStock() const {
    // Mode 2 means serial numbers of goods going out. In mode 3 it depends on the direction of the
    // current line, so the caller must have moved there.
    return decl_.Options.SequenceMode == 2 || (decl_.Options.SequenceMode == 3 && LineInOut() == -1);
}

// For a batch typed by the clerk: it writes the code and dates and leaves BATCH_ID alone. An
// invalid date keeps the made date on the line, and the expiry follows from whichever date stands.
void TkvBillActionHandler::SetBatch(int row, const QString& batchCode, const QDate& madeDate) {
    Require(TkvBillCommand::EditLines);
    MoveTo(row);
    auto& l = data_.Detail;
    l.edit();
    l.setValue("BATCH_CODE", batchCode.trimmed().toStdString());
    if (madeDate.isValid()) l.setValue("MADE_DATE", ToTimestamp(QDateTime(madeDate, QTime(0, 0))));
    UpdateOverDate(l);
    l.post();
    Changed();
}

bool TkvBillActionHandler::TakesBatch(int row) {
    if (row < 0 || row >= LineCount()) return false;
    MoveTo(row);
    const int method = LineCostMethod();
    // A new batch can be named only for goods coming in that are not on the moving average.
    // Unknown cost methods are left out.
    return !data_.Detail.isNull("GOODS_ID") && method >= 0 && method != 2 && LineInOut() == 1;
}

std::optional<QStringList> TkvBillActionHandler::BatchCodes(int row) {
    // TakesBatch must be tested before LineCostMethod, because it is what moves to the row.
    // Nothing returned means batch codes do not apply here, while an empty list means there are
    // none yet.
    if (!svc_.Goods || !TakesBatch(row) || LineCostMethod() != 3) return std::nullopt;
    const auto& base = data_.Detail.value("BASEGOODSID");
    const std::int64_t store = LineStorehouse();
    if (base.isNull() || store <= 0) return std::nullopt;
    QStringList codes;
    for (auto& d : data::readDatasets(svc_.Goods->GetGoodsBatchCodes(base.asInt64(), store)))
        for (d.first(); !d.eof(); d.next())
            if (!d.isNull("BATCH_CODE") && !d.value("BATCH_CODE").asString().empty())
                codes << QString::fromStdString(d.value("BATCH_CODE").asString());
    return codes;
}

// Clears the batch and what describes it on the current line, which must be in edit. Code and
// dates go together with the id, so that they do not describe a batch the line no longer has.
void TkvBillActionHandler::ForgetBatch() {
    auto& l = data_.Detail;
    for (const char* f : {"BATCH_ID", "BATCH_CODE", "MADE_DATE", "OVERDATE"})
        if (l.fieldIndex(f) >= 0) l.setValue(f, data::Value());
}

// Tells whether the line picks a batch out of existing stock, whereas TakesBatch is about naming
// one for goods coming in. It also makes the row current, which StockBatches and ChooseBatch rely
// on.
bool TkvBillActionHandler::ChoosesBatch(int row) {
    if (row < 0 || row >= LineCount()) return false;
    MoveTo(row);
    const int method = LineCostMethod();
    if (data_.Detail.isNull("GOODS_ID")) return false;
    return (method == 3 && LeavesStock()) || (decl_.Options.LayerLines && method >= 0 && method != 2);
}

bool TkvBillActionHandler::LeavesStock() const {
    // a moved line leaves its source storehouse
    return LineInOut() == -1 || (decl_.Options.MoveLines && LineInOut() == 2);
}

// The batches with stock of the current line's goods in its storehouse, as the goods service sends them.
std::optional<data::Dataset> TkvBillActionHandler::ReadStockBatches() {
    const auto& base = data_.Detail.value("BASEGOODSID");
    // Uses the storehouse the goods leave, which for a move is the source and not the destination.
    const std::int64_t store = CostStorehouse();
    if (!svc_.Goods || base.isNull() || store <= 0) return std::nullopt;
    auto sets = data::readDatasets(svc_.Goods->GetGoodsBatchForSelect(base.asInt64(), store));
    if (sets.empty()) return std::nullopt;
    return std::move(sets.front());
}

std::vector<TkvBillActionHandler::StockBatch> TkvBillActionHandler::StockBatches(int row) {
    std::vector<StockBatch> out;
    if (!ChoosesBatch(row)) return out;
    // Works on the row that ChoosesBatch has just made current. Missing service, goods or
    // storehouse ends in an empty list instead of an error.
    auto d = ReadStockBatches();
    if (!d) return out;
    for (d->first(); !d->eof(); d->next())
        out.push_back({d->value("ID_").asInt64(), QString::fromStdString(d->value("BATCH_CODE").asString()), DayOf(d->value("MADE_DATE")),
                       DayOf(d->value("OVERDATE")), d->isNull("QTY") ? 0.0 : d->value("QTY").asDouble()});
    std::sort(out.begin(), out.end(), [](const StockBatch& a, const StockBatch& b) { return a.Id < b.Id; });  // in the order they came in
    return out;
}

void TkvBillActionHandler::ChooseBatch(int row, std::int64_t batchId) {
    Require(TkvBillCommand::EditLines);
    if (!ChoosesBatch(row)) return;
    // The batches are read again when one is chosen, so a batch used up since the list was shown
    // is refused instead of being put on the line.
    auto d = ReadStockBatches();
    if (!d || !d->locate("ID_", data::Value(batchId)))
        throw TkvBillError(QStringLiteral("所选批次在该仓库已没有库存，请重新选择批次！"), QStringLiteral("BATCH_CODE"), row);
    MoveTo(row);
    auto& l = data_.Detail;
    l.edit();
    l.setValue("BATCH_ID", batchId);
    for (const char* f : {"BATCH_CODE", "MADE_DATE", "OVERDATE"}) l.setValue(f, d->value(f));
    // Batches without a shelf life of their own leave the one that came with the goods.
    if (!d->isNull("GUARANTEEDAYS")) l.setValue("GUARANTEEDAYS", d->value("GUARANTEEDAYS"));
    // Must follow the setting of BATCH_ID, which it reads from the line to ask for the cost of
    // that batch.
    ReadStockCost(true);  // the batch's own cost (and stock)
    l.post();
    RecalcTotals();
    Changed();
}

// The user's defaults of the bill type: one USERBILLITEMS row, which the server keeps for the
// session's own user whatever the row says.
namespace {
data::Dataset ReadDefaultItems(kvl::IkvBillService& bill, std::int64_t user, std::int64_t billType) {
    auto sets = data::readDatasets(bill.GetUserBillItems(user, billType));
    // A reply without a dataset is an error. One without rows is the normal case of a user who has
    // saved no defaults.
    if (sets.empty()) throw TkvBillError(QStringLiteral("读取单据默认设置失败！"));
    return std::move(sets.front());
}

void WriteDefaultItems(kvl::IkvBillService& bill, const data::Dataset& rows) {
    ApplyDelta<TkvBillError>(bill, data::makeDelta(rows));
}

std::int64_t IdOf(const data::Dataset& rows, const char* field) {
    return rows.fieldIndex(field) < 0 || rows.isNull(field) ? 0 : rows.value(field).asInt64();
}
} // namespace

TkvBillDefaultItems TkvBillActionHandler::DefaultItems() {
    if (billTypeId_ <= 0) return {};
    // Read once and then kept. The empty entry is created before the rows are looked at, so having
    // no defaults is remembered as well and not asked for again.
    if (!defaults_) {
        auto rows = ReadDefaultItems(*svc_.Bill, user_.UserId, billTypeId_);
        defaults_.emplace();
        if (!rows.empty()) {
            rows.first();
            defaults_ = TkvBillDefaultItems{IdOf(rows, "PARTNER_ID"), IdOf(rows, "STOREHOUSE_ID"), IdOf(rows, "OPERATOR_ID")};
        }
    }
    return *defaults_;
}

void TkvBillActionHandler::SaveDefaultItems(const TkvBillDefaultItems& items) {
    if (billTypeId_ <= 0) throw TkvBillError(QStringLiteral("请先新建或打开一张单据！"));
    auto rows = ReadDefaultItems(*svc_.Bill, user_.UserId, billTypeId_);
    // The stored row is read first to tell an insert from a change, so repeated saving keeps to
    // one row for the user and bill type.
    if (rows.empty()) rows.append();
    else {
        rows.first();
        rows.edit();
    }
    // Ids of 0 or less are stored as null, meaning no default. IdOf turns null back into 0 when
    // the row is read.
    const auto id = [](std::int64_t v) { return v > 0 ? data::Value(v) : data::Value(); };
    rows.setValue("USER_ID", user_.UserId);
    rows.setValue("BILLTYPE_ID", billTypeId_);
    rows.setValue("PARTNER_ID", id(items.PartnerId));
    rows.setValue("STOREHOUSE_ID", id(items.StorehouseId));
    rows.setValue("OPERATOR_ID", id(items.OperatorId));
    rows.post();
    WriteDefaultItems(*svc_.Bill, rows);
    // The cached copy is replaced only after the server has accepted the row, so a failed save
    // leaves the old defaults in use.
    defaults_ = items;
}

void TkvBillActionHandler::DiscardDefaultItems() {
    if (billTypeId_ <= 0) return;
    auto rows = ReadDefaultItems(*svc_.Bill, user_.UserId, billTypeId_);
    while (!rows.empty()) {
        rows.first();
        rows.remove();
    }
    WriteDefaultItems(*svc_.Bill, rows);
    // Empty defaults are cached rather than the cache being dropped, which spares the next new
    // bill a request.
    defaults_ = TkvBillDefaultItems{};
}

data::Dataset TkvBillActionHandler::StockMovements(int row) {
    const auto& id = Line(row, "ID_");
    // A line without an id cannot have movements, so an empty dataset of the same name is returned
    // and the server is not asked.
    if (id.isNull()) return data::Dataset("BILLDETAILBATCH");
    kvl::TableRequestInfo request;
    request.MaxRecords = -1;
    request.Parameters = kvl::DataParameterArray{{"BILLDETAILID", rm::Variant(id.asInt64())}};
    auto sets = data::readDatasets(svc_.Bill->GetData(kvl::StringArray{"BILLDETAILBATCH"}, kvl::TableRequestInfoArray{request}));
    if (sets.empty()) throw TkvBillError(QStringLiteral("读取出入库记录失败！"));
    return std::move(sets.front());
}

std::optional<TkvBillActionHandler::CostPriceInfo> TkvBillActionHandler::CostPrice(int row) {
    if (row < 0 || row >= LineCount() || !svc_.Goods) return std::nullopt;
    const auto& goods = Line(row, "GOODS_ID");
    if (goods.isNull() || goods.asInt64() <= 0) return std::nullopt;
    const std::int64_t store = LineStorehouse(row);
    // Without a positive storehouse id there is no cost to look up, and the result is nothing,
    // just as when the server returns no row.
    if (store <= 0) return std::nullopt;
    // Batch 0 stands for the goods without a particular batch, as it does in ReadStockCost.
    const std::int64_t batch = data_.Detail.fieldIndex("BATCH_ID") >= 0 && !Line(row, "BATCH_ID").isNull() ? Line(row, "BATCH_ID").asInt64() : 0;
    kvl::TableRequestInfo request;
    request.MaxRecords = -1;
    request.Parameters = kvl::DataParameterArray{{"GOODSID", rm::Variant(goods.asInt64())},
                                                 {"STOREHOUSEID", rm::Variant(store)},
                                                 {"BATCHID", rm::Variant(batch)}};
    auto sets = data::readDatasets(svc_.Goods->GetData(kvl::StringArray{"GOODSCOSTPRICE"}, kvl::TableRequestInfoArray{request}));
    if (sets.empty() || sets.front().empty()) return std::nullopt;
    auto& d = sets.front();
    d.first();
    const auto text = [&](const char* f) { return d.isNull(f) ? QString() : QString::fromStdString(d.value(f).asString()); };
    const auto number = [&](const char* f) { return d.isNull(f) ? std::optional<double>() : d.value(f).asDouble(); };
    CostPriceInfo info;
    info.GoodsName = text("GOODSNAME");
    info.Unit = text("UNIT");
    info.Storehouse = text("STOREHOUSENAME");
    // A missing quantity is shown as 0, while a missing cost stays empty, so that an unknown cost
    // can be told from a cost of zero.
    info.Qty = number("QTY").value_or(0);
    info.CostPrice = number("COSTPRICE");
    info.CostSum = number("COSTSUM");
    return info;
}

} // namespace kv::client
