/*
 * Runs a retail bill at the till: finding goods, pricing lines, rounding the total and starting
 * the commands. The bill lives twice, as the line list goods_ and as rows of the detail table,
 * joined by LineId and ID_. AddGoods prices a new line and appends its row; later changes are made
 * in the list, and SyncDetailRows carries them to the rows. Money figures gather in money_, where
 * the total is taken afresh before it is rounded. Keys and buttons reach the commands through the
 * shortcut table, with a check of the user's rights first.
 */
#include "SessionShop.hpp"
#include "RetailBill.hpp"

#include "RetailCommands.hpp"
#include "duRetail.hpp"
#include "hckvRetailController.hpp"
#include "fuRetailAction.hpp"
#include "fuRetailInput.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"

#include "zembra/data/stream.hpp"

#include <QDateTime>

#include <chrono>

namespace kv::retail::bill {

using namespace kv::client;
namespace data = zembra::data;
namespace rm = zembra::remoting;
using kv::client::billmath::Num;
namespace billmath = kv::client::billmath;

namespace {

// The raw currency value is taken as a count of ten-thousandths, so 125000 becomes 12.5000 without
// passing through floating point.
Numeric FromCurrency(const rm::Currency& c) { return Numeric(c.raw(), 4); }
QString Text(const std::string& s) { return QString::fromStdString(s); }

} // namespace

// A column the table does not have is skipped, so one caller can fill tables with differing
// columns.
void SetField(data::Dataset& d, std::string_view field, const data::Value& v) {
    if (d.fieldIndex(field) >= 0) d.setValue(field, v);
}

Numeric NumField(const data::Dataset& d, std::string_view field) {
    return d.fieldIndex(field) >= 0 && !d.empty() ? Num(d.value(field)) : Numeric(0, 4);
}

// A missing column, an empty table and a null value all give the fallback, so callers cannot tell
// them apart.
std::int64_t IdField(const data::Dataset& d, std::string_view field, std::int64_t fallback) {
    if (d.fieldIndex(field) < 0 || d.empty() || d.value(field).isNull()) return fallback;
    return d.value(field).asInt64();
}

// Local time of this machine in whole seconds; the milliseconds are dropped.
data::Value Now() {
    const auto now = QDateTime::currentDateTime();
    const auto d = now.date();
    const auto t = now.time();
    return data::Timestamp::fromFields(d.year(), unsigned(d.month()), unsigned(d.day()), unsigned(t.hour()), unsigned(t.minute()),
                                       unsigned(t.second()));
}

// --- rounding ---------------------------------------------------------------------------------

Numeric RoundRetailAmount(TkvRetailRoundType type, int decimals, Numeric& fraction, const Numeric& amount) {
    // The mask and the cap bring any input into 0 to 4, which keeps the kept unit below between 1
    // and 10000 and never zero as a divisor.
    decimals &= 0x7F;
    if (decimals > 4) decimals = 4;
    const Numeric a = amount.rescaled(4);
    const std::int64_t u = a.units();
    std::int64_t q = 1;  // the kept unit in ten-thousandths of a yuan
    // One factor of ten for each decimal place given up: one decimal gives 1000, a tenth of a
    // yuan; four decimals give 1.
    for (int i = decimals; i < 4; ++i) q *= 10;
    // Integer division cuts toward zero: 12.36 at one decimal is 123600 / 1000 * 1000 = 123000, or
    // 12.30, and -12.36 gives -12.30.
    const std::int64_t kept = u / q * q;  // the integer part of amount × 10^decimals, scaled back
    std::int64_t r = 0;
    switch (type) {
    case TkvRetailRoundType::rrtNone: fraction = Numeric(0, 4); return a;
    // Halves go away from zero, the same way for both signs: 12.35 at one decimal becomes (123500
    // + 500) / 1000 * 1000 = 124000, so 12.40, and -12.35 becomes -12.40.
    case TkvRetailRoundType::rrtRoundUpDown: r = (u >= 0 ? u + q / 2 : u - q / 2) / q * q; break;
    // At one decimal 12.305 has a remainder of 50, and 500 is below 1000, so it stays 12.30. For
    // 12.31 the remainder is 100, and 1000 is not below 1000, so it goes up to 12.40.
    case TkvRetailRoundType::rrtRoundUp:
        // a remainder below a tenth of the kept unit is dropped
        r = (u - kept) * 10 < q ? kept : (u + q) / q * q;
        break;
    case TkvRetailRoundType::rrtRoundDown: r = kept; break;
    default: return a;
    }
    // The fraction is the exact amount less the rounded one, so the two results add up to the
    // amount again: 12.35 rounded to 12.40 leaves -0.05, 12.36 cut to 12.30 leaves 0.06.
    fraction = Numeric(u - r, 4);
    return Numeric(r, 4);
}

// --- lines ------------------------------------------------------------------------------------

Numeric TkvRetailGoods::Amount() const { return billmath::Mul(DiscPrice, Qty, 2); }

// A retail price of zero cannot be divided by, so the rate is then 100.0000. Otherwise the price
// is multiplied by 100 before the division, which keeps the four decimals: 80 against 100 gives
// 80.0000.
void TkvRetailGoods::RecalcDiscRate() {
    DiscRate = billmath::IsZero(RetailPrice) ? Numeric(1000000, 4) : billmath::Div(billmath::Mul(DiscPrice, Numeric(100, 0)), RetailPrice, 4);
}

// Copies what the server told about the goods; the prices, the batch and the serial number are
// left for the caller. Keep the line's id and not the reference when the list may change, as
// AddGoods does.
TkvRetailGoods& TkvRetailGoodsList::NewLine(const ::kvLibrary::GoodsInfo& goods, std::int64_t lineId) {
    TkvRetailGoods line;
    line.LineId = lineId;
    line.GoodsId = goods.id;
    line.GoodsCode = Text(goods.code);
    line.GoodsName = Text(goods.name);
    line.SequenceManage = goods.SequenceManage;
    line.BaseGoodsId = goods.BaseGoodsId;
    line.BarCode = Text(goods.barcode);
    line.UnitName = Text(goods.unitname);
    // A unit rate that is missing or not positive counts as 1.0000, one base unit.
    line.UnitRate = goods.UnitRate > 0 ? Num(goods.UnitRate) : Numeric(10000, 4);
    line.Special = Text(goods.Special);
    line.CostEcc = goods.CostEcc;
    lines_.push_back(std::move(line));
    return lines_.back();
}

TkvRetailGoods* TkvRetailGoodsList::FindLine(std::int64_t lineId) {
    for (auto& l : lines_)
        if (l.LineId == lineId) return &l;
    return nullptr;
}

// Goods and batch must both match, so the same goods from two batches stand on two lines. Batch 0
// means the line has no batch.
TkvRetailGoods* TkvRetailGoodsList::FindGoodsLine(std::int64_t batchId, std::int64_t goodsId) {
    for (auto& l : lines_)
        if (l.GoodsId == goodsId && l.BatchId == batchId) return &l;
    return nullptr;
}

// Touches the list alone; the row in the detail table goes at the next SyncDetailRows, which
// removes rows without a line.
void TkvRetailGoodsList::RemoveLine(std::int64_t lineId) {
    std::erase_if(lines_, [&](const TkvRetailGoods& l) { return l.LineId == lineId; });
}

// Starts from the retail price, so discounts replace each other and do not pile up: a price of 100
// at 90 and then at 80 ends at 80, not at 72. Member and promotion prices on the lines are
// overwritten as well.
void TkvRetailGoodsList::ApplyWholeDiscount(const Numeric& rate, int moneyDecimals) {
    for (auto& l : lines_) {
        l.DiscRate = rate.rescaled(4);
        l.DiscPrice = billmath::Percent(l.RetailPrice, rate, moneyDecimals);
    }
}

// Adds the line amounts, each already at two decimals, so the total agrees with the amounts
// SyncDetailRows puts in the rows.
Numeric TkvRetailGoodsList::TotalAmount() const {
    Numeric sum(0, 4);
    for (const auto& l : lines_) sum += l.Amount();
    return sum;
}

Numeric TkvRetailGoodsList::TotalQty() const {
    Numeric sum(0, 4);
    for (const auto& l : lines_) sum += l.Qty;
    return sum;
}

// Replaces the whole list and moves the table's cursor to its end. The column names are not those
// of the detail table; missing ones give empty text or zero. Batch and serial number are not read
// and keep the line's defaults.
void TkvRetailGoodsList::BuildFromTable(data::Dataset& table) {
    lines_.clear();
    const auto text = [&](const char* f) { return table.fieldIndex(f) >= 0 ? Text(table.value(f).asString()) : QString(); };
    for (table.first(); !table.eof(); table.next()) {
        TkvRetailGoods l;
        l.LineId = IdField(table, "ItemId", 0);
        l.GoodsId = IdField(table, "GoodsId", 0);
        l.GoodsCode = text("GoodsCode");
        l.GoodsName = text("GoodsName");
        l.BaseGoodsId = IdField(table, "BaseGoodsId", 0);
        l.BarCode = text("BarCode");
        l.UnitName = text("Unit");
        l.UnitRate = NumField(table, "Rate");
        l.Special = text("Special");
        l.DiscRate = NumField(table, "DiscRate");
        l.DiscPrice = NumField(table, "DiscPrice");
        l.RetailPrice = NumField(table, "Price");
        l.Qty = NumField(table, "Qty");
        lines_.push_back(std::move(l));
    }
}

// --- the controller ---------------------------------------------------------------------------

TkvRetailController::TkvRetailController(TkvRetailAction& action)
    : action_(action), config_(std::make_unique<TkvRetailConfig>()), rounding_(TkvBillRounding::FromClientConfig()) {
    shopId_ = kv::baseforms::SessionShop();
    // This throws when a bill type is missing. It must come before the registration below: the
    // destructor does not run for an unfinished object, and the registered callback would keep a
    // dead pointer.
    LoadBillTypes();
    // a change of goods on the server makes the remembered scans stale
    goodsChanged_ = &BaseInfoSelectController().Register(QStringLiteral("GOODS"), [this](bool) { scanned_.clear(); });
}

TkvRetailController::~TkvRetailController() {
    // The callback holds this object, so it has to be taken back; once the framework has gone,
    // there is no controller left to ask.
    if (goodsChanged_ && TkvFramework::Initialized()) BaseInfoSelectController().Unregister(*goodsChanged_);
}

std::optional<::kvLibrary::GoodsInfo> TkvRetailController::SelectGoods(const QString& typed, QWidget* parent) {
    const QString text = typed.trimmed();
    // A remembered scan skips both server calls. The key is in upper case, so the case typed does
    // not matter.
    if (const auto known = scanned_.find(text.toUpper()); known != scanned_.end()) return known->second;
    auto rows = data::readDatasets(ServiceProxy().GetLookupService().GetGoodsByName(text.toStdString(), true, 0, false));
    std::vector<TkvGoodsChoice> all, exact, base;
    if (!rows.empty()) {
        auto& d = rows.front();
        const auto t = [&](const char* f) { return d.fieldIndex(f) < 0 ? QString() : Text(d.value(f).asString()); };
        for (d.first(); !d.eof(); d.next()) {
            if (IdField(d, "STOPED", 0) != 0) continue;
            TkvGoodsChoice c{d.value("GOODS_ID").asInt64(), t("CODE_"), t("NAME_"), t("UNIT"), t("BARCODE")};
            // The lookup can give several rows for one goods id; only the first of them is kept,
            // so nobody has to choose between equal entries.
            if (std::any_of(all.begin(), all.end(), [&](const auto& x) { return x.Id == c.Id; })) continue;
            all.push_back(c);
            if (c.Code.compare(text, Qt::CaseInsensitive) == 0 || c.Barcode == text) exact.push_back(c);
            // Goods that name themselves as their base goods are the base unit of their group.
            if (IdField(d, "BASEGOODSID", 0) == c.Id) base.push_back(c);
        }
    }
    // An exact code or barcode wins over base units, and those win over the rest. If a typed name
    // matches a base unit and its other packings, only the base unit is offered.
    const auto& found = !exact.empty() ? exact : !base.empty() ? base : all;
    if (found.empty()) return std::nullopt;
    // A single candidate is taken without asking; a negative answer from the picker means nothing
    // was chosen.
    const int chosen = found.size() == 1 ? 0 : PickGoods(found, parent);
    if (chosen < 0) return std::nullopt;
    const auto today = rm::DateTime::now();
    const auto goods = ServiceProxy().GetBaseInfoService().GetGoodsInfoList(
        "~" + std::to_string(found[std::size_t(chosen)].Id) + "~", IdField(Tables().RetailDataSet->Data(), "PARTNER_ID", 0),
        GetStorehouseId(), today, today, shopId_, -1, false, false, false, false, false, false, 1, true);
    if (!goods || goods->empty()) return std::nullopt;
    // Only a text with one exact match is remembered. A text that needed a choice has to ask again
    // next time, or the first pick would be repeated silently.
    if (exact.size() == 1) scanned_[text.toUpper()] = goods->front();
    return goods->front();
}

TdmRetail& TkvRetailController::Tables() { return RetailData(); }

TkvRetailShortcuts& TkvRetailController::Shortcuts() { return config_->Shortcuts(); }

// The bill types are fetched once and stay in the shared table, so a further controller finds it
// active and only looks up the two ids.
void TkvRetailController::LoadBillTypes() {
    auto& types = *Tables().cdsBillTypes;
    if (!types.Active()) {
        ::kvLibrary::TableRequestInfo all;
        all.MaxRecords = -1;
        auto sets = data::readDatasets(ServiceProxy().GetRetailService().GetData(::kvLibrary::StringArray{"BILLTYPE"},
                                                                               ::kvLibrary::TableRequestInfoArray{all}));
        if (!sets.empty()) types.Fill(std::move(sets.front()));
    }
    auto& d = types.Data();
    const auto find = [&](const char* code, std::int64_t& id, QString& typeCode, const char* missing) {
        // A filter left on the table could hide the row being looked for. When a type is missing
        // the user has already seen the tip, so the abort carries no message of its own.
        d.setFiltered(false);
        if (!d.locate("CODE_", data::Value(code), {.caseInsensitive = true})) {
            ShowTip(QString::fromUtf8(missing));
            throw TkvSilentAbort();
        }
        id = d.value("ID_").asInt64();
        typeCode = Text(d.value("CODE_").asString());
    };
    find("RETAIL", retailTypeId_, retailTypeCode_, "找不到零售单据类别！");
    find("RETAILRETURN", returnTypeId_, returnTypeCode_, "找不到零售退货单单据类别！");
}

bool TkvRetailController::IsReturnMode() { return action_.IsReturn(); }

std::int64_t TkvRetailController::GetCurrentBillTypeId() { return IsReturnMode() ? returnTypeId_ : retailTypeId_; }

std::int64_t TkvRetailController::GetStorehouseId() { return IdField(Tables().RetailDataSet->Data(), "DESTSTOREHOUSE_ID", -1); }

// Goes from the table's current row to the list by id. The result is null with no rows, past the
// end, or when the row's line has been removed.
TkvRetailGoods* TkvRetailController::CurrentLine() {
    auto& d = Tables().DetailDataSet->Data();
    if (d.empty() || d.eof()) return nullptr;
    return goods_.FindLine(IdField(d, "ID_", 0));
}

void TkvRetailController::SetEditing(bool editing) {
    editing_ = editing;
    if (auto* form = GetFormInterface()) form->SetHeaderReadOnly(!editing);
}

// The total is taken from the unrounded sum on every call; rounding an already rounded total would
// lose the fraction.
Numeric TkvRetailController::GetTotal() {
    money_.Total = GetUnroundedTotal();
    RoundTotal();
    return money_.Total;
}

void TkvRetailController::RoundTotal() {
    // The order of TkvRetailRoundRange doubles as the number of decimals kept: rrrYuan 0, rrrJiao
    // 1, rrrFen 2. A reordered enum would change the rounding.
    money_.Total = RoundRetailAmount(config_->RoundType, static_cast<int>(config_->RoundRange), money_.Fraction, money_.Total);
}

void TkvRetailController::ClearBill() {
    ResetVip();
    goods_.Clear();
    money_.Reset();
    billId_ = -1;
    billCode_.clear();
    editing_ = true;
}

// Returns the id of the line that took the goods, whether new or already there. Without a batch
// the batch id is 0, which is also what the search for an existing line uses.
std::int64_t TkvRetailController::AddGoods(const ::kvLibrary::GoodsInfo& goods, const TkvGoodsBatchItem* batch, const QString& serial) {
    const std::int64_t batchId = batch ? batch->Id : 0;
    std::int64_t lineId = 0;
    // Goods with serial numbers get a line for each piece, since a line holds one serial number;
    // other goods just count one more, 10000 ten-thousandths being 1.
    if (auto* existing = goods_.FindGoodsLine(batchId, goods.id); existing && !goods.SequenceManage) {
        existing->Qty += Numeric(10000, 4);
        lineId = existing->LineId;
    } else {
        // Refused before a line is made, so the list and the table stay as they were.
        if (goods.SequenceManage && serial.isEmpty()) {
            ShowTip(QStringLiteral("序列号商品请输入序列号！"));
            throw TkvSilentAbort();
        }
        auto& line = goods_.NewLine(goods, NewRowId());
        lineId = line.LineId;
        line.SequenceCode = serial;
        line.BatchId = batchId;
        rm::Currency retail, member, promotion;
        double rate = 100;
        std::int32_t priceType = 0;
        ServiceProxy().GetRetailService().GetRetailPriceInfo(GetStorehouseId(), goods.id, vip_.Id, retail, member, promotion, rate, priceType);
        auto* l = goods_.FindLine(lineId);  // the price call may not move the list, but stay safe
        // The price type picks the selling price: 0 the retail price itself, 1 the member price, 2
        // the promotion price. The retail price is kept beside it, as the whole discount starts
        // from it. Another type leaves the new line's prices alone.
        switch (priceType) {
        case 0: l->RetailPrice = l->DiscPrice = FromCurrency(retail); break;
        case 1:
            l->RetailPrice = FromCurrency(retail);
            l->DiscPrice = FromCurrency(member);
            l->DiscRate = Num(rate);
            break;
        case 2:
            l->RetailPrice = FromCurrency(retail);
            l->DiscPrice = FromCurrency(promotion);
            l->DiscRate = Num(rate);
            break;
        default: break;
        }
        if (batch) {
            l->BatchCode = batch->BatchCode;
            l->Area = batch->Area;
            l->MadeDate = batch->MadeDate;
            l->CostPrice = batch->CostPrice;
        }
        AppendDetailRow(*l, Numeric(10000, 4));
    }
    Refresh();
    UpdateView();
    return lineId;
}

void TkvRetailController::AppendDetailRow(const TkvRetailGoods& line, const Numeric& qty) {
    auto& d = Tables().DetailDataSet->Data();
    d.append();
    SetField(d, "ID_", line.LineId);
    SetField(d, "CD_", Now());
    SetField(d, "MD_", Now());
    SetField(d, "BILL_ID", billId_);
    SetField(d, "GOODS_ID", line.GoodsId);
    SetField(d, "BASEGOODSID", line.BaseGoodsId);
    SetField(d, "GOODSRATE", line.UnitRate);
    SetField(d, "QTY", qty);
    SetField(d, "QTY2", Numeric(0, 4));
    SetField(d, "PRICE", line.RetailPrice);
    SetField(d, "TAXRATE", Numeric(0, 4));
    SetField(d, "TAXPRICE", line.DiscPrice);
    SetField(d, "TAX", Numeric(0, 4));
    SetField(d, "BILLTYPE_ID", GetCurrentBillTypeId());
    SetField(d, "DISCRATE", line.DiscRate);
    SetField(d, "DISCPRICE", line.RetailPrice);
    SetField(d, "TOTALMONEY", billmath::Mul(line.RetailPrice, line.Qty, rounding_.Money));
    // No storehouse is stored as null, so the -1 that GetStorehouseId gives never lands in a row.
    SetField(d, "DESTSTOREHOUSE_ID", GetStorehouseId() > 0 ? data::Value(GetStorehouseId()) : data::Value());
    // The sign tells which way the stock moves: a return brings goods in, a sale takes them out.
    SetField(d, "INOUT", IsReturnMode() ? 1 : -1);
    SetField(d, "BATCH_ID", line.BatchId);
    SetField(d, "BATCH_CODE", line.BatchCode.toStdString());
    SetField(d, "AREA", line.Area.toStdString());
    SetField(d, "MADE_DATE", line.MadeDate);
    SetField(d, "NEWSEQUENCECODE", line.SequenceCode.toStdString());
    SetField(d, "COSTECC", line.CostEcc);
    SetField(d, "BARCODE", line.BarCode.toStdString());
    // The line's cost price is filled from the batch, so without one there is nothing to write.
    if (line.BatchId > 0) SetField(d, "COSTPRICE", line.CostPrice);
    d.post();
}

// Copies in one direction, from the list to the table: matching rows are rewritten and rows
// without a line removed. A line without a row is not added here; that is AppendDetailRow's work.
void TkvRetailController::SyncDetailRows() {
    auto& table = *Tables().DetailDataSet;
    auto& d = table.Data();
    if (d.empty()) return;
    auto* form = GetFormInterface();
    if (form) form->BeginUpdate();
    // The loop below moves the cursor, so the user's row is noted to be found again afterwards.
    const std::int64_t current = IdField(d, "ID_", -1);
    try {
        d.first();
        while (!d.eof()) {
            if (const auto* line = goods_.FindLine(IdField(d, "ID_", 0))) {
                d.edit();
                d.setValue("PRICE", line->RetailPrice);
                d.setValue("QTY", line->Qty);
                d.setValue("TOTALMONEY", line->Amount());
                d.setValue("DISCRATE", line->DiscRate);
                d.setValue("DISCPRICE", line->DiscPrice);
                d.setValue("TAXPRICE", line->DiscPrice);
                d.post();
                d.next();
            } else {
                // There is no next() after a removal: the loop counts on the cursor then standing
                // on the following row, and a further step would skip it.
                d.remove();
            }
        }
        // If the row the user stood on was removed, the cursor goes to the last row.
        if (current > 0 && !d.locate("ID_", data::Value(current))) d.last();
    } catch (...) {
        // A half-finished edit is dropped before the views are told to reload, and the form's
        // update is ended here too, or the form would stay in its updating state.
        if (d.mode() != data::EditMode::Browse) d.cancel();
        table.Source().Reset();
        if (form) form->EndUpdate();
        throw;
    }
    table.Source().Reset();
    if (form) form->EndUpdate();
}

void TkvRetailController::UpdateView() {
    if (auto* form = GetFormInterface()) form->RefreshTotals();
}

void TkvRetailController::ToggleMode() { action_.SetMode(!IsReturnMode(), true); }

// Ids are taken in blocks of 32 to spare a request for each line. If a block starts at 1000, the
// calls give 1000 to 1031 and the 33rd asks again. If the request throws, the count stays 0 and
// the next call tries once more.
std::int64_t TkvRetailController::NewRowId() {
    constexpr int kBlock = 32;
    if (rowIdsLeft_ == 0) {
        nextRowId_ = Framework().GetStepId(kBlock);
        rowIdsLeft_ = kBlock;
    }
    --rowIdsLeft_;
    return nextRowId_++;
}

QString TkvRetailController::FetchBillCode() {
    return Text(ServiceProxy().GetRetailService().GetRetailBillCode("", config_->PosId, IsReturnMode()));
}

// Always fetched anew, unlike the bill types. When the server sends no table, this one stays
// closed; otherwise the filter leaves only the payment types of the session's shop.
void TkvRetailController::OpenPaymentTypes() {
    auto& types = *Tables().cdsPaymentType;
    types.Close();
    ::kvLibrary::TableRequestInfo all;
    all.MaxRecords = -1;
    auto sets = data::readDatasets(ServiceProxy().GetRetailService().GetData(::kvLibrary::StringArray{"PAYMENTTYPE"},
                                                                           ::kvLibrary::TableRequestInfoArray{all}));
    if (sets.empty()) return;
    types.Fill(std::move(sets.front()));
    types.SetFilter(QStringLiteral("SHOP_ID = %1").arg(shopId_));
}

bool TkvRetailController::Setup() {
    OpenPaymentTypes();
    const bool done = config_->ShowSetup();
    if (done) {
        Refresh();
        UpdateView();
    }
    return done;
}

namespace {
// The wait cursor for one command, ended on every way out.
struct CommandWait {
    CommandWait() { BeginWait(); }
    ~CommandWait() { EndWait(); }
};
} // namespace

// False means that no command has this key, so the caller may treat it otherwise. Once a command
// was found and allowed the answer is true, whatever Execute returned.
bool TkvRetailController::ExecuteCommandByShortcut(const QString& shortcutText, const TkvParams* params) {
    const auto* record = Shortcuts().FindByShortcut(shortcutText);
    if (!record) return false;
    TkvRetailCommand command(*this, *record->Command);
    if (!command.CanExecute()) {
        ShowNoRight(command.Caption());
        throw TkvSilentAbort();
    }
    CommandWait wait;
    command.Execute(params);
    return true;
}

// Unlike the call by shortcut, this passes on the command's own result, so false can mean an
// unknown caption or a command that did not succeed. A missing right ends in an exception in both.
bool TkvRetailController::ExecuteCommand(const QString& caption, const TkvParams* params) {
    const auto* row = Shortcuts().FindByCaption(caption);
    if (!row) return false;
    TkvRetailCommand command(*this, *row);
    CommandWait wait;
    if (!command.CanExecute()) {
        ShowNoRight(command.Caption());
        throw TkvSilentAbort();
    }
    return command.Execute(params);
}

void TkvRetailController::ShowNoRight(const QString& caption) { ShowTip(QStringLiteral("您没有权限执行此功能：%1").arg(caption)); }

IkvRetailForm* TkvRetailController::GetFormInterface() { return action_.RetailForm(); }

// --- what the settlement gets -----------------------------------------------------------------

void TkvRetailController::SetPayment(const Numeric& cash, const Numeric& card, const Numeric& change) {
    money_.CashMoney = cash.rescaled(4);
    money_.CardMoney = card.rescaled(4);
    // Called for its effect on money_: the total and the fraction are brought up to date along
    // with the payment.
    GetTotal();
    money_.ChangeMoney = change.rescaled(4);
}

data::Dataset& TkvRetailController::Payments() { return Tables().cdsPayment->Data(); }

void TkvRetailController::ClearPayments() {
    for (auto* t : {Tables().cdsPayment, Tables().cdsRetailPay}) {
        auto& d = t->Data();
        // Removes from the front until the table is empty, with no step between, since each
        // removal shortens the table.
        for (d.first(); !d.empty();) d.remove();
        t->Source().Reset();
    }
}

// The caption is the key into the command table and must match it exactly; ExecuteCommand answers
// an unknown one with false, which is not looked at here. Going this way keeps the check of rights
// in force for saves from the settlement.
void TkvRetailController::SaveBill() { ExecuteCommand(QStringLiteral("保存单据")); }

void TkvRetailController::PrintReceipt() { RunReceipt(TkvReceiptJob::Print, *this); }

void TkvRetailController::NewBill() { ExecuteCommand(QStringLiteral("新单")); }

QWidget* TkvRetailController::Screen() {
    auto* form = GetFormInterface();
    return form ? form->Widget() : nullptr;
}

} // namespace kv::retail::bill
