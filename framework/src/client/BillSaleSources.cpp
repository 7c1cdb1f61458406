/*
 * Gathers the prices or discounts a goods line can be sold at, ranks them, and puts the chosen one
 * on the bill. LoadSaleSources fetches the goods and preset lists and hands them to
 * SaleSourceRows, which builds, sorts and ticks the rows; TickSaleSource moves the tick, and
 * ApplySaleSource writes the choice to the lines. The goods sale info kept with the bill links the
 * steps: applying a source records its priority and list there, and the next load ticks the row
 * from it.
 */
#include "kv/client/BillSaleSources.hpp"

#include "kv/client/Framework.hpp"

#include <algorithm>

namespace kv::client {

namespace data = zembra::data;
namespace rm = zembra::remoting;
namespace kvl = ::kvLibrary;
using namespace billmath;

namespace {

// The order is shared with the arrays in FromClientConfig and ToClientConfig, which pair keys and
// fields by index; a change has to be made in all three.
const char* const kPriorityKeys[] = {"PromotionPricePriority", "TracePricePriority", "PrePricePriority"};

// Kinds other than these numbers give no value, which keeps a missing price distinct from a price
// of zero.
std::optional<Numeric> ValueOf(const rm::Variant& v) {
    if (const auto* d = v.get<double>()) return Num(*d);
    if (const auto* i = v.get<std::int32_t>()) return Numeric(*i, 0).rescaled(kScale);
    if (const auto* i = v.get<std::int64_t>()) return Numeric(*i, 0).rescaled(kScale);
    if (const auto* c = v.get<rm::Currency>()) return Num(c->toDouble());
    return std::nullopt;
}

std::int64_t IdOf(const data::Value& v) { return v.isNull() ? 0 : v.asInt64(); }

} // namespace

// A setting that is absent, not a number or outside 1 to 3 leaves that priority at its default.
TkvSalePriorities TkvSalePriorities::FromClientConfig() {
    TkvSalePriorities p;
    if (!TkvFramework::Initialized()) return p;
    int* fields[] = {&p.Promotion, &p.Tracked, &p.Preset};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const int v = ClientConfig().DBValue(QString::fromLatin1(kPriorityKeys[i])).trimmed().toInt(&ok);
        if (ok && v >= 1 && v <= 3) *fields[i] = v;
    }
    return p;
}

// Values are written as they stand; the range is applied when they are read.
void TkvSalePriorities::ToClientConfig() const {
    const int values[] = {Promotion, Tracked, Preset};
    for (int i = 0; i < 3; ++i) ClientConfig().SetDBValue(QString::fromLatin1(kPriorityKeys[i]), QString::number(values[i]));
}

// Builds the rows for one kind, lowest priority number first. With priorities 1, 2 and 3 for
// promotion, tracked and preset, a selected priority of 2 ticks the tracked row, while 3 ticks the
// preset whose list id was remembered. When nothing matches, no row is ticked.
std::vector<TkvSaleSource> SaleSourceRows(TkvSaleSourceKind kind, const TkvGoodsSaleInfo& info, const std::vector<TkvPresetValue>& presets,
                                          const TkvSalePriorities& priorities) {
    const bool price = kind == TkvSaleSourceKind::Price;
    std::vector<TkvSaleSource> rows;
    auto promotion = ValueOf(price ? info.PromotionPrice : info.PromotionDiscount);
    auto tracked = ValueOf(price ? info.TrackedPrice : info.TrackedDiscount);
    if (!price) {  // no discount reads 100
        if (!promotion) promotion = Numeric(100, 0).rescaled(kScale);
        if (!tracked) tracked = Numeric(100, 0).rescaled(kScale);
    }
    rows.push_back({false, price ? QStringLiteral("促销价") : QStringLiteral("促销折扣"), promotion, priorities.Promotion, 0, true});
    rows.push_back({false, price ? QStringLiteral("往来跟踪价") : QStringLiteral("往来跟踪折扣"), tracked, priorities.Tracked, 0, false});
    for (const auto& p : presets) {
        // Only prices are merged by name, and the comparison is exact. Discount lists are appended
        // even when a name is already there. Among price lists of one name, the last one wins.
        auto same = price ? std::find_if(rows.begin(), rows.end(), [&](const TkvSaleSource& r) { return r.Name == p.Name; }) : rows.end();
        if (same == rows.end()) {
            rows.push_back({false, p.Name, p.Value, priorities.Preset, p.ListId, false});
        } else {  // the list takes the row's place (its promotion mark stays)
            same->Checked = false;
            same->Value = p.Value;
            same->Priority = priorities.Preset;
            same->ListId = p.ListId;
        }
    }
    // The stable sort keeps promotion before tracked, and presets in list order, where priorities
    // are equal.
    std::stable_sort(rows.begin(), rows.end(), [](const TkvSaleSource& a, const TkvSaleSource& b) { return a.Priority < b.Priority; });
    const int selected = price ? info.SelectedPricePriority : info.SelectedDiscountPriority;
    const std::int64_t presetId = price ? info.SelectedPrePriceId : info.SelectedPreDiscountId;
    auto current = rows.end();
    // The preset lists share one priority, so the list id has to tell them apart. The search comes
    // after the sort because sorting moves rows under an iterator.
    if (selected == priorities.Preset)
        current = std::find_if(rows.begin(), rows.end(), [&](const TkvSaleSource& r) { return r.ListId != 0 && r.ListId == presetId; });
    else
        current = std::find_if(rows.begin(), rows.end(), [&](const TkvSaleSource& r) { return r.Priority == selected; });
    if (current != rows.end()) current->Checked = true;
    return rows;
}

// Ticks by name, ignoring case, and clears the others, so rows of the same name are ticked
// together. A row out of range changes nothing.
void TickSaleSource(std::vector<TkvSaleSource>& rows, int row) {
    if (row < 0 || row >= static_cast<int>(rows.size())) return;
    const QString name = rows[static_cast<std::size_t>(row)].Name;
    for (auto& r : rows) r.Checked = r.Name.compare(name, Qt::CaseInsensitive) == 0;
}

// Throws when the line has no goods or the server returns none for it. The query uses the line's
// quantity and storehouse and the bill's partner and date, so these should be set beforehand.
TkvSaleSourceList LoadSaleSources(TkvBillActionHandler& bill, int row, TkvSaleSourceKind kind) {
    const bool price = kind == TkvSaleSourceKind::Price;
    TkvSaleSourceList list;
    list.Kind = kind;
    list.GoodsId = IdOf(bill.Line(row, "GOODS_ID"));
    if (list.GoodsId <= 0) throw TkvBillError(QStringLiteral("请先录入商品！"), QStringLiteral("GOODSINPUT"), row);
    const Numeric qty = Num(bill.Line(row, "QTY"));
    const std::int64_t store = bill.LineStorehouse(row);
    list.PartnerId = IdOf(bill.Header("PARTNER_ID"));
    const auto& svc = bill.Services();
    const auto& o = bill.Config();
    const int inout = o.PriceDirection;
    const auto date = bill.BillDate();
    const auto goods = svc.BaseInfo->GetGoodsInfoList("~" + std::to_string(list.GoodsId) + "~", list.PartnerId, store, date, date,
                                                      bill.User().ShopId, inout, o.GetRecentPrice, o.GetTrackInfo, o.GetOtherPriceInfo,
                                                      o.GetPromotionInfo, o.GetStockInfo, o.NeedMultiInfo, qty.toDouble(), true);
    if (!goods || goods->empty()) throw TkvBillError(QStringLiteral("没有找到商品信息！"));
    const auto& fetched = goods->front();
    // The default list comes from the fresh answer, not from the info kept with the bill, where
    // ApplySaleSource may have replaced it by the user's choice.
    list.DefaultPresetId = price ? fetched.SelectedPrePriceId : fetched.SelectedPreDiscountId;
    const auto* known = bill.Goods().Find(list.GoodsId);
    list.GoodsName = QString::fromStdString(known ? known->name : fetched.name);
    // Info already kept with the bill takes precedence over the fetched one, so an earlier choice
    // remains ticked; the fetched one is stored only for goods not known yet.
    auto* info = bill.Goods().FindGoodsSaleInfo(list.GoodsId);
    if (!info) info = &bill.Goods().AddGoodsSaleInfo(fetched);
    // Read from the raw field, because SaleSourceRows shows a missing tracked discount as 100 and
    // the row no longer tells the difference.
    list.HasTracked = !(price ? info->TrackedPrice : info->TrackedDiscount).isNull();
    std::vector<TkvPresetValue> presets;
    if (svc.Goods) {
        auto tables = data::readDatasets(price ? svc.Goods->GetPrePrices(list.GoodsId) : svc.Goods->GetPreDiscs(list.GoodsId));
        if (!tables.empty()) {
            auto& t = tables.front();
            for (t.first(); !t.eof(); t.next())
                presets.push_back({QString::fromStdString(t.value(price ? "PRICENAME" : "DISCNAME").asString()),
                                   Num(t.value(price ? "PRICE" : "DISCRATE")), IdOf(t.value(price ? "PRICEID" : "DISCID"))});
        }
    }
    list.Rows = SaleSourceRows(kind, *info, presets, TkvSalePriorities::FromClientConfig());
    return list;
}

// Writes the source to one line or to each line with the same goods. If a line raises, the lines
// handled before it keep the new value, and the remembered choice is not updated.
void ApplySaleSource(TkvBillActionHandler& bill, int row, TkvSaleSourceKind kind, const TkvSaleSource& source, bool everyLineOfGoods) {
    const bool price = kind == TkvSaleSourceKind::Price;
    const char* field = price ? "PRICE" : "DISCRATE";
    const char* flag = price ? "ISPROMOTIONPRICE" : "ISPROMOTIONDISCOUNT";
    const std::int64_t goodsId = IdOf(bill.Line(row, "GOODS_ID"));
    std::vector<int> rows{row};
    if (everyLineOfGoods) {
        rows.clear();
        for (int r = 0; r < bill.LineCount(); ++r)
            if (IdOf(bill.Line(r, "GOODS_ID")) == goodsId) rows.push_back(r);
    }
    // A source without a value is applied as zero.
    const Numeric value = source.Value ? *source.Value : Numeric(0, kScale);
    for (const int r : rows) {
        bill.SetLine(r, field, value);  // a refused value leaves the line as it was and raises
        // Written for other sources too, so that leaving a promotion clears its mark.
        if (bill.Data().Detail.fieldIndex(flag) >= 0) bill.SetLine(r, flag, std::int64_t(source.IsPromotion ? 1 : 0));
    }
    if (auto* info = bill.Goods().FindGoodsSaleInfo(goodsId)) {
        (price ? info->SelectedPricePriority : info->SelectedDiscountPriority) = source.Priority;
        // Promotion and tracked rows carry list id 0 and leave the remembered preset list as it
        // was.
        if (source.ListId != 0) (price ? info->SelectedPrePriceId : info->SelectedPreDiscountId) = source.ListId;
    }
}

} // namespace kv::client
