/*
 * Lists promotions and creates, edits, checks, saves and deletes them through the promotion
 * service. For a new or edited promotion, TkvPromotionAction makes a TkvPromotion, which loads the
 * data tables of the framework's promotion interface, runs the wizard and saves if the clerk
 * confirms; the list then runs its query again. The header and goods are kept as table rows, while
 * partners and storehouses live in two plain lists that become link rows at Save. Load must
 * therefore come before anything that reads the tables or saves them. TfmPromotionList fetches its
 * own rows and works out each promotion's status on the client.
 */
#include "Promotion.hpp"

#include "SessionShop.hpp"
#include "fuPromotionWizard.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/GoodsSelector.hpp"
#include "kv/client/Progress.hpp"
#include "kv/client/ServiceProxy.hpp"

#include "zembra/data/stream.hpp"

#include <QTableView>

#include <algorithm>
#include <stdexcept>

namespace kv::billactions {

using namespace kv::client;
using namespace kv::queries;
namespace zd = zembra::data;
namespace rm = zembra::remoting;

namespace {

// The cast gives null both for an unknown name and for an object of another type, and either one
// throws here, so the table pointers of TkvPromotionDBObject need no further null checks.
TkvDataTable* PromotionTable(const char* name) {
    auto* table = qobject_cast<TkvDataTable*>(Framework().GetPromotionInterface().GetDataTableByName(QString::fromLatin1(name)));
    if (!table) throw std::runtime_error(std::string("促销数据模块没有数据表 ") + name);
    return table;
}

// Copies the date and time fields as they stand, down to the millisecond, with no time zone
// conversion. The time must be valid: an invalid QDateTime has no usable date or hour to pass on.
rm::DateTime ToRemote(const QDateTime& t) {
    const QDate d = t.date();
    const QTime h = t.time();
    return rm::DateTime::fromCivil(d.year(), unsigned(d.month()), unsigned(d.day()), unsigned(h.hour()), unsigned(h.minute()),
                                   unsigned(h.second()), unsigned(h.msec()));
}

zd::Value Int64(std::int64_t v) { return zd::Value(v); }

// Fills the table with the dataset of its LogicalName among `sets`.
void FillFrom(TkvDataTable& table, std::vector<zd::Dataset>& sets) {
    for (auto& d : sets)
        if (zd::equalsNoCase(d.name(), table.LogicalName().toStdString())) {
            // The dataset is moved out of the reply, so each one can fill a single table.
            table.Fill(std::move(d));
            return;
        }
    // A table missing from the reply stops the work, so rows of an earlier promotion are not taken
    // for the new one's.
    throw std::runtime_error("服务器的应答中没有数据表 " + table.LogicalName().toStdString());
}

// Every row of the table deleted; the deletions travel with the next save.
void ClearRows(TkvDataTable& table) {
    auto& ds = table.Data();
    // An edit in progress is dropped rather than posted, because its row is about to be deleted
    // anyway.
    if (ds.mode() != zd::EditMode::Browse) ds.cancel();
    // recordCount leaves out deleted rows, so removing the first row again and again ends at zero,
    // while the deletions stay in the change log for makeDelta.
    while (ds.recordCount() > 0) {
        ds.first();
        ds.remove();
    }
    table.Source().Reset();
}

// An id that is not in the list changes nothing.
void RemoveById(std::vector<TkvEntity>& list, std::int64_t id) {
    list.erase(std::remove_if(list.begin(), list.end(), [id](const TkvEntity& e) { return e.Id == id; }), list.end());
}

bool ListHas(const std::vector<TkvEntity>& list, std::int64_t id) {
    return std::any_of(list.begin(), list.end(), [id](const TkvEntity& e) { return e.Id == id; });
}

} // namespace

// --- the data tables ------------------------------------------------------------------------------

TkvPromotionDBObject::TkvPromotionDBObject()
    : Adapter(qobject_cast<TkvRemoteDataAdapter*>(Framework().GetPromotionInterface().GetDataTableByName(QStringLiteral("DataAdapter")))),
      cdsPartner(PromotionTable("cdsPartner")),
      cdsStorehouse(PromotionTable("cdsStorehouse")),
      cdsPromotionPartner(PromotionTable("cdsPromotionPartner")),
      cdsPromotionStorehouse(PromotionTable("cdsPromotionStorehouse")),
      cdsPromotion(PromotionTable("cdsPromotion")),
      cdsPromotionGoods(PromotionTable("cdsPromotionGoods")),
      cdsIds(PromotionTable("cdsIds")),
      cdsPromotionCheck(PromotionTable("cdsPromotionCheck")) {
    // Checked before the first use, since the cast in the initialiser gives null when the object
    // is missing or of another type.
    if (!Adapter) throw std::runtime_error("促销数据模块没有数据适配器");
    Adapter->DataRequest.MethodName = QStringLiteral("GetData");
    Adapter->DataRequest.RefreshParams();
    // The partner and storehouse names are fetched up front because Load looks up the name of each
    // linked id in these two tables.
    cdsPartner->Close();
    Adapter->Fill({cdsPartner});
    cdsStorehouse->Close();
    Adapter->Fill({cdsStorehouse});
}

// --- the promotion --------------------------------------------------------------------------------

TkvPromotion::TkvPromotion() = default;

// PromotionType and the table rows are left as they are; Load replaces the rows, and the type too
// when the promotion has a header.
void TkvPromotion::Clear() {
    PromotionId = -1;
    StorehouseList.clear();
    PartnerList.clear();
}

// Fills the four tables from one reply, then rebuilds the partner and storehouse lists from the
// link rows. An id the server does not know yet is allowed: New relies on it to get empty tables
// with their fields in place.
void TkvPromotion::Load(std::int64_t id) {
    Clear();
    PromotionId = id;
    auto& db = DBObject;
    auto sets = zd::readDatasets(ServiceProxy().GetPromotionService().GetPromotion(id, std::nullopt));
    for (auto* t : {db.cdsPromotion, db.cdsPromotionGoods, db.cdsPromotionPartner, db.cdsPromotionStorehouse}) FillFrom(*t, sets);
    auto& header = db.cdsPromotion->Data();
    // A new promotion has no header row yet; PromotionType then keeps the value it had.
    if (header.recordCount() > 0) {
        header.first();
        PromotionType = header.isNull("PROMOTIONTYPE") ? 0 : static_cast<int>(header.value("PROMOTIONTYPE").asInt64());
    }
    const auto rebuild = [](TkvDataTable& links, const char* field, TkvDataTable& names, std::vector<TkvEntity>& list) {
        auto& ds = links.Data();
        for (std::size_t i = 0; i < ds.recordCount(); ++i) {
            // value() reads the current row, so the cursor has to be moved to each link in turn.
            ds.moveTo(i);
            // This id is the linked partner or storehouse and hides the promotion's id of the
            // outer method.
            const std::int64_t id = ds.value(field).asInt64();
            list.push_back({id, names.NameOf(id)});
        }
    };
    rebuild(*db.cdsPromotionPartner, "PARTNERID", *db.cdsPartner, PartnerList);
    rebuild(*db.cdsPromotionStorehouse, "STOREHOUSEID", *db.cdsStorehouse, StorehouseList);
}

// Takes a fresh id, loads it to empty the tables, adds a header with default values and opens the
// wizard. If the clerk cancels, nothing has been sent to the server and the result is false; the
// unsaved header stays in the table until the next Load.
bool TkvPromotion::New() {
    const std::int64_t id = Framework().GetId();
    Load(id);
    auto& header = DBObject.cdsPromotion->Data();
    const QDate today = QDate::currentDate();
    const QDate first(today.year(), today.month(), 1);
    // Going one month on and one day back finds the last day whatever the month's length: from 1
    // February 2024 to 1 March and back to 29 February.
    const QDate last = first.addMonths(1).addDays(-1);
    header.append();
    header.setValue("ID_", Int64(id));
    header.setValue("PROMOTIONTYPE", zd::Value(PromotionType));  // required; the wizard's kind at the finish
    header.setValue("DATEKIND", zd::Value(0));
    header.setValue("FLAG", zd::Value(1));
    header.setValue("BEGINDATE", zd::Value(zd::Timestamp::fromFields(first.year(), unsigned(first.month()), 1)));
    // the end of the month, and the day after it
    const QDate end = last.addDays(1);
    // The last argument counts ten-thousandths of a second, so 9990 is 999 milliseconds, as
    // DateTimeOf reads it back. For February 2024 the value is 1 March 23:59:59.999.
    header.setValue("ENDDATE", zd::Value(zd::Timestamp::fromFields(end.year(), unsigned(end.month()), unsigned(end.day()), 23, 59, 59, 9990)));
    header.setValue("SHOPID", Int64(kv::baseforms::SessionShop()));
    // Posted before the wizard opens, so the wizard starts on a complete row and not on a
    // half-made insert.
    header.post();
    DBObject.cdsPromotion->Source().Reset();
    TkvPromotionWizard wizard(0);
    wizard.SetPromotion(*this);
    const bool finished = wizard.Execute();
    if (finished) Save();
    return finished;
}

// Cancelling returns false and sends nothing; whatever was changed in the tables is replaced by
// the next Load.
bool TkvPromotion::Edit(std::int64_t id) {
    Load(id);
    TkvPromotionWizard wizard(1);
    wizard.SetPromotion(*this);
    const bool confirmed = wizard.Execute();
    if (confirmed) Save();
    return confirmed;
}

// Completes the header, rewrites the link rows from the two lists, and sends the changes of all
// four tables in one call. The change logs are merged last, once the server has accepted them.
void TkvPromotion::Save() {
    auto& db = DBObject;
    auto& header = db.cdsPromotion->Data();
    // The operator, the shop and the all-day times are written only while the header is in an open
    // edit; a header that was already posted passes this block unchanged.
    if (header.mode() != zd::EditMode::Browse) {
        const auto kind = header.isNull("DATEKIND") ? 0 : header.value("DATEKIND").asInt64();
        if (kind == 1 || kind == 2) {
            // a week or month promotion runs all day: the empty date-time and the second before it
            header.setValue("BEGINTIME", zd::Value(zd::Timestamp::fromFields(1899, 12, 30)));
            // In the list these two values read 00:00:00 and 23:59:59, because FetchRows shows
            // just their time part.
            header.setValue("ENDTIME", zd::Value(zd::Timestamp::fromFields(1899, 12, 29, 23, 59, 59)));
        }
        header.setValue("OPERATOR", Int64(ClientConfig().UserId));
        header.setValue("SHOPID", Int64(kv::baseforms::SessionShop()));
        header.post();
    }
    // The links are not compared with the lists: all old rows are deleted and one new row is added
    // per entry, so the stored links end up equal to the lists, including when a list is empty.
    ClearRows(*db.cdsPromotionPartner);
    ClearRows(*db.cdsPromotionStorehouse);
    const auto append = [this](TkvDataTable& links, const char* field, const std::vector<TkvEntity>& list) {
        auto& ds = links.Data();
        for (const auto& e : list) {
            ds.append();
            // Each link row gets an id of its own, even when the same partner or storehouse was
            // linked before the save.
            ds.setValue("ID_", Int64(Framework().GetId()));
            ds.setValue("PROMOTIONID", Int64(PromotionId));
            ds.setValue(field, Int64(e.Id));
            ds.post();
        }
        links.Source().Reset();
    };
    append(*db.cdsPromotionPartner, "PARTNERID", PartnerList);
    append(*db.cdsPromotionStorehouse, "STOREHOUSEID", StorehouseList);
    auto& goods = db.cdsPromotionGoods->Data();
    // Here a pending edit is posted, not cancelled as in ClearRows, so the goods line the clerk
    // was still typing in is saved too.
    if (goods.mode() != zd::EditMode::Browse) goods.post();
    std::vector<zd::Delta> deltas;
    // The header and the goods are sent when they have changes. The two link tables always go
    // along, since they have just been rewritten.
    if (header.hasChanges()) deltas.push_back(zd::makeDelta(header));
    deltas.push_back(zd::makeDelta(db.cdsPromotionPartner->Data()));
    deltas.push_back(zd::makeDelta(db.cdsPromotionStorehouse->Data()));
    if (goods.hasChanges()) deltas.push_back(zd::makeDelta(goods));
    ServiceProxy().GetPromotionService().SavePromotion(PromotionId, zd::writeDeltas(deltas));
    // Merging after the call matters: if SavePromotion throws, the changes are still in the logs
    // and the save can be tried again.
    for (auto* t : {db.cdsPromotion, db.cdsPromotionPartner, db.cdsPromotionStorehouse, db.cdsPromotionGoods}) t->Data().mergeChangeLog();
}

// Ids stay unique in the list; adding one that is already there keeps the old entry with its name.
// AddPartner follows the same rule.
void TkvPromotion::AddStorehouse(const TkvEntity& e) {
    if (!HasStorehouse(e.Id)) StorehouseList.push_back(e);
}

void TkvPromotion::AddPartner(const TkvEntity& e) {
    if (!HasPartner(e.Id)) PartnerList.push_back(e);
}

bool TkvPromotion::HasStorehouse(std::int64_t id) const { return ListHas(StorehouseList, id); }

bool TkvPromotion::HasPartner(std::int64_t id) const { return ListHas(PartnerList, id); }

void TkvPromotion::RemoveStorehouse(std::int64_t id) { RemoveById(StorehouseList, id); }

void TkvPromotion::RemovePartner(std::int64_t id) { RemoveById(PartnerList, id); }

void TkvPromotion::ClearGoods() { ClearRows(*DBObject.cdsPromotionGoods); }

// The position counts visible rows from zero. One outside the rows, such as -1 for no selection,
// or an empty table leaves the goods as they are.
void TkvPromotion::DeleteGoods(int position) {
    auto& ds = DBObject.cdsPromotionGoods->Data();
    // The pending edit is posted first so that what was typed in another line is not lost when the
    // cursor moves.
    if (ds.mode() != zd::EditMode::Browse) ds.post();
    if (ds.recordCount() == 0 || position < 0 || static_cast<std::size_t>(position) >= ds.recordCount()) return;
    ds.moveTo(static_cast<std::size_t>(position));
    ds.remove();
    DBObject.cdsPromotionGoods->Source().Reset();
}

// Lets the clerk pick goods and adds those the promotion does not have yet. The choice is checked
// as a whole before anything is added, so one good in conflict refuses them all.
void TkvPromotion::SelectGoods(QWidget* parent) {
    TkvGoodsSelectorRequest request;
    request.MultiSelect = true;
    const auto chosen = kv::client::SelectGoods(request, parent);
    if (chosen.empty() || !CheckSelectedGoods(chosen)) return;
    // An optional, so that the progress display, shown for more than one good, lasts until the
    // method returns and not just to the end of the if.
    std::optional<TkvProgress> progress;
    if (chosen.size() > 1) progress.emplace(QStringLiteral("正在从服务器获取商品信息..."));
    IkvBaseInfo::GoodsInfoListRequest r;
    // Each id stands between tildes and the entries are parted by semicolons: 12 and 34 give
    // "~12~;~34~".
    for (const auto id : chosen) r.GoodsIdList += (r.GoodsIdList.empty() ? "~" : ";~") + std::to_string(id) + "~";
    r.PartnerId = -1;
    r.StoreHouseId = -1;
    r.BillDate = r.StockCheckDate = rm::DateTime::now();
    r.ShopId = kv::baseforms::SessionShop();
    r.InOutFlag = 0;
    r.Qty = 1.0;
    r.UseDefaultUnit = true;
    const auto goods = Framework().GetBaseInfoInterface().GetGoodsInfoList(r);
    auto& ds = DBObject.cdsPromotionGoods->Data();
    if (ds.mode() != zd::EditMode::Browse) ds.post();
    // A null answer counts as no goods. The expression yields an array of its own, which the loop
    // keeps alive until it ends.
    for (const auto& g : goods ? *goods : ::kvLibrary::GoodsArray{}) {
        bool present = false;
        // rows() also holds deleted rows, hence the test of the state: a good removed earlier can
        // be added again. Rows appended by this loop are seen as well, so a good that comes twice
        // in the answer is added once.
        for (const auto& row : ds.rows())
            if (row.state != zd::RowState::Deleted && !row.values[ds.requireField("GOODSID")].isNull() &&
                row.values[ds.requireField("GOODSID")].asInt64() == g.id)
                present = true;
        if (present) continue;
        ds.append();
        ds.setValue("ID_", Int64(Framework().GetId()));
        ds.setValue("PROMOTIONID", Int64(PromotionId));
        ds.setValue("GOODSID", Int64(g.id));
        ds.setValue("GOODSCODE", zd::Value(g.code));
        ds.setValue("BARCODE", zd::Value(g.barcode));
        ds.setValue("GOODSUNIT", zd::Value(g.unitname));
        ds.setValue("GOODSNAME", zd::Value(g.name));
        ds.setValue("PRICE", zd::Value(zd::Numeric(0, 4)));
        ds.setValue("DISCOUNT", zd::Value(zd::Numeric(1000, 1)));
        ds.post();
    }
    DBObject.cdsPromotionGoods->Source().Reset();
}

bool TkvPromotion::CheckSelectedGoods(const std::vector<std::int64_t>& goodsIds) { return CheckGoods(goodsIds); }

// Checks the goods already in the table. Rows are read with visibleRow, which needs no cursor
// move, so the current line stays where it is.
bool TkvPromotion::CheckPromotionGoods() {
    std::vector<std::int64_t> ids;
    const auto& ds = DBObject.cdsPromotionGoods->Data();
    const int goods = ds.fieldIndex("GOODSID");
    // Without a GOODSID field there are no goods to check, which counts as passed.
    if (goods < 0) return true;
    for (std::size_t i = 0; i < ds.recordCount(); ++i) {
        const auto& v = ds.visibleRow(i).values[static_cast<std::size_t>(goods)];
        if (!v.isNull()) ids.push_back(v.asInt64());
    }
    return CheckGoods(ids);
}

// Tells whether the goods may join this promotion. It uploads the ids under a session number, asks
// the service for clashes over the header's period, and shows those found in one message. The
// header must be loaded with both dates set, since they go straight into the request.
bool TkvPromotion::CheckGoods(const std::vector<std::int64_t>& goodsIds) {
    auto& db = DBObject;
    const std::int64_t session = Framework().GetId();
    // the lists under the session's number: the promotion itself (which the check leaves out), its
    // storehouses, partners and the goods
    zd::Dataset ids("PROMOTION_IDS", {zd::Field{"SESSION_ID", zd::FieldType::BigInt, 0, 0, true},
                                      zd::Field{"KEYID", zd::FieldType::BigInt, 0, 0, true},
                                      zd::Field{"IDTYPE", zd::FieldType::Integer, 0, 0, true}});
    // Filling with an empty dataset drops the rows of the previous check, so the delta below
    // carries nothing but this session's inserts.
    db.cdsIds->Fill(std::move(ids));
    auto& rows = db.cdsIds->Data();
    const auto add = [&](std::int64_t key, int type) {
        rows.append();
        rows.setValue("SESSION_ID", Int64(session));
        rows.setValue("KEYID", Int64(key));
        rows.setValue("IDTYPE", zd::Value(type));
        rows.post();
    };
    // IDTYPE tells the kinds apart: 0 the promotion, 1 a storehouse, 2 a partner, 3 a good. One
    // storehouse, two partners and three goods make seven rows.
    add(PromotionId, 0);
    for (const auto& s : StorehouseList) add(s.Id, 1);
    for (const auto& p : PartnerList) add(p.Id, 2);
    for (const auto g : goodsIds) add(g, 3);
    auto& service = ServiceProxy().GetPromotionService();
    // The ids must be on the server before the check is called, because the check itself is given
    // just the session number, the type and the dates.
    service.UpdateData(zd::writeDeltas(std::vector<zd::Delta>{zd::makeDelta(rows)}));
    rows.mergeChangeLog();

    db.cdsPromotionCheck->Close();
    auto sets = zd::readDatasets(service.GoodsPromotionCheck(session, PromotionType, ToRemote(GetBeginDate()), ToRemote(GetEndDate())));
    FillFrom(*db.cdsPromotionCheck, sets);
    auto& check = db.cdsPromotionCheck->Data();
    if (check.recordCount() == 0) return true;
    check.first();
    // A first row that names this very promotion is accepted at once, without reading the rest.
    if (!check.isNull("APROMOTIONID") && check.value("APROMOTIONID").asInt64() == PromotionId) return true;
    QStringList lines;
    for (std::size_t i = 0; i < check.recordCount(); ++i) {
        check.moveTo(i);
        // Rows not marked with 1 are no clash; if none is marked, the check passes without a
        // message.
        if (check.isNull("AINPROMOTION") || check.value("AINPROMOTION").asInt64() != 1) continue;
        const auto text = [&](const char* f) { return check.isNull(f) ? QString() : QString::fromStdString(check.value(f).asString()); };
        // Both names go in through one arg call, so a "%2" inside a good's name is not taken for
        // the second placeholder.
        lines << QStringLiteral("商品：(%1)在促销设置<%2>中正在促销，不能再次对此商品进行促销！").arg(text("AGOODSNAME"), text("APROMOTIONNAME"));
    }
    if (lines.isEmpty()) return true;
    ShowTip(lines.join(QLatin1Char('\n')));
    return false;
}

// Reads the header's current row. Without a header, or with an empty BEGINDATE, the result is an
// invalid QDateTime, which callers have to expect. GetEndDate does the same for ENDDATE.
QDateTime TkvPromotion::GetBeginDate() const {
    auto& ds = DBObject.cdsPromotion->Data();
    if (ds.recordCount() == 0) return {};
    return DateTimeOf(ds.value("BEGINDATE"));
}

QDateTime TkvPromotion::GetEndDate() const {
    auto& ds = DBObject.cdsPromotion->Data();
    if (ds.recordCount() == 0) return {};
    return DateTimeOf(ds.value("ENDDATE"));
}

// A null value becomes an invalid QDateTime. The result is in local time, so it can be compared
// with currentDateTime in FetchRows.
QDateTime DateTimeOf(const zd::Value& v) {
    if (v.isNull()) return {};
    const auto ts = v.asTimestamp();
    const auto d = ts.date();
    const auto t = ts.time();
    // The fraction is in ten-thousandths of a second and QTime wants milliseconds: 9990 becomes
    // 999.
    return {QDate(d.year(), int(d.month()), int(d.day())),
            QTime(int(t.hour()), int(t.minute()), int(t.second()), int(t.fraction10k() / 10))};
}

// A missing limit is left out of the first test, but an active or stopped promotion needs both.
// The flag counts only strictly between the limits; any flag other than 0 or 1, such as the -1
// FetchRows passes for an empty one, gives an empty text there.
QString PromotionStatus(const QDateTime& now, const QDateTime& begin, const QDateTime& end, int flag) {
    if ((begin.isValid() && now < begin) || (end.isValid() && now > end)) return QStringLiteral("已过期");
    if (begin.isValid() && end.isValid() && begin < now && now < end) {
        if (flag == 0) return QStringLiteral("已中止");
        if (flag == 1) return QStringLiteral("有效");
    }
    return {};
}

// --- the list screen ------------------------------------------------------------------------------

const TkvQueryScreen& PromotionScreen() {
    // Built once, on the first call, and kept until the program ends, so the reference returned
    // stays valid.
    static const TkvQueryScreen screen = [] {
        TkvQueryScreen s;
        s.caption = "促销设置";
        s.actionClass = "TkvPromotionAction";
        s.formClass = "TfmPromotionList";
        s.actionType = 11;
        s.id = 0x353F14E300F49378;
        s.logicalName = "PROMOTION";
        s.controls = {{.name = "edStorehouse", .caption = "仓库：", .kind = TkvControlKind::Storehouse},
                      {.name = "edPartner", .caption = "往来单位：", .kind = TkvControlKind::Partner},
                      {.name = "edGoods", .caption = "商品：", .kind = TkvControlKind::Goods}};
        // ISVALID is not in the service's answer: FetchRows adds it, working it out from the
        // hidden FLAG and the two dates.
        s.columns = {{.field = "NAME_", .caption = "促销名称", .footer = TkvFooterKind::Count, .footerText = "总共0条促销明细"},
                     {.field = "OPERATORNAME", .caption = "制定人"},
                     {.field = "BEGINDATE", .caption = "开始日期", .dateOnly = true},
                     {.field = "ENDDATE", .caption = "结束日期", .dateOnly = true},
                     {.field = "BEGINTIME", .caption = "开始时间"},
                     {.field = "ENDTIME", .caption = "结束时间"},
                     {.field = "DATEKINDNAME", .caption = "促销类型"},
                     {.field = "FLAG", .caption = "状态", .visible = false},
                     {.field = "ISVALID", .caption = "促销状态"}};
        s.firstFocus = "edGoods";
        // The cast is unchecked, so this screen has to be run by a TkvPromotionAction. The new
        // form is handed over to the caller.
        s.makeForm = [](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* {
            return new TfmPromotionList(static_cast<TkvPromotionAction&>(action), screen);
        };
        return s;
    }();
    return screen;
}

bool TkvPromotionAction::NewPromotion() {
    TkvPromotion promotion;
    const bool made = promotion.New();
    if (made)
        if (auto* form = QueryForm()) form->RunQuery();
    return made;
}

// The answer is true whether or not the clerk confirmed; what depends on the confirmation is the
// refresh of the list.
bool TkvPromotionAction::EditPromotion(std::int64_t id) {
    TkvPromotion promotion;
    if (promotion.Edit(id))
        if (auto* form = QueryForm()) form->RunQuery();
    return true;
}

// Deletes without asking; the form puts the question before it calls this. If the service throws,
// the list is not queried again.
void TkvPromotionAction::DeletePromotion(std::int64_t id) {
    ServiceProxy().GetPromotionService().DeletePromotion(id);
    if (auto* form = QueryForm()) form->RunQuery();
}

TfmPromotionList::TfmPromotionList(TkvPromotionAction& action, const TkvQueryScreen& screen)
    : TfmQueryAction(action, screen), promotion_(action) {
    setWindowTitle(QStringLiteral("促销单列表"));
    actNew = NewAction(QStringLiteral("actNew"), QStringLiteral("新增"));
    actEdit = NewAction(QStringLiteral("actEdit"), QStringLiteral("修改"));
    actDelete = NewAction(QStringLiteral("actDelete"), QStringLiteral("删除"));
    connect(actNew, &QAction::triggered, this, [this] { RunCommand([this] { promotion_.NewPromotion(); }); });
    // "导出": the list as shown into a spreadsheet
    actExport->setVisible(true);
    connect(actExport, &QAction::triggered, this, [this] { QuickExport(); });
    connect(actEdit, &QAction::triggered, this, [this] {
        // The enabled state may be older than the rows, so it is worked out again before the row's
        // id is read; without rows there is no id to take.
        UpdateActions();
        if (!actEdit->isEnabled()) return;
        const std::int64_t id = RowId({"ID_"});
        RunCommand([this, id] { promotion_.EditPromotion(id); });
    });
    connect(actDelete, &QAction::triggered, this, [this] {
        UpdateActions();
        if (!actDelete->isEnabled()) return;
        if (!Ask(QStringLiteral("您确认要删除此促销信息吗？"))) return;
        // Read after the clerk's answer and copied into the command, so the deletion keeps to that
        // id even if the current row changes.
        const std::int64_t id = RowId({"ID_"});
        RunCommand([this, id] { promotion_.DeletePromotion(id); });
    });
}

void TfmPromotionList::InitToolBar() {
    AddActionButtons({actNew, actEdit, actDelete});
    AddActionButtons({actPrint, actPrintPreview, actPrintStyles}, true);
    AddActionButtons({actExport, actQuery}, true);
    AddActionButtons({actLocate, actGridColumnCustomize}, true);
    AddActionButton(actExit, true);
}

void TfmPromotionList::InitOnShow() {
    TfmQueryAction::InitOnShow();
    if (shown_) return;
    // Set before the query, so a query that throws is not started again at the next show; from
    // then on the list is refreshed on request or after a change.
    shown_ = true;
    RunQuery();
}

void TfmPromotionList::UpdateActions() {
    TfmQueryAction::UpdateActions();
    // Active is tested first, so the rows are not touched before a query has given a result.
    const bool rows = Result().Active() && Rows().recordCount() > 0;
    actEdit->setEnabled(rows);
    actDelete->setEnabled(rows);
    actExport->setEnabled(rows);
}

// Goes through the edit action, so a double click follows the same checks and the same path as the
// button.
void TfmPromotionList::GridDoubleClicked(const QModelIndex&) {
    UpdateActions();
    if (actEdit->isEnabled()) actEdit->trigger();
}

// Asks the service for the promotions of the chosen period and filters, then copies them into a
// new dataset with the status added and the daily times turned into text.
zd::Dataset TfmPromotionList::FetchRows(const TkvQueryParamObject&) {
    TkvProgress progress(QStringLiteral("正在查询数据，请稍候..."));
    const auto id = [this](const char* source) -> std::int64_t {
        const QVariant v = SourceValue(QString::fromLatin1(source));
        // A filter left empty is sent as -1.
        return v.isValid() && !v.isNull() ? v.toLongLong() : -1;
    };
    const QDate begin = edBeginDate->date();
    // The end goes out as the start of the following day, so that the chosen last day is covered:
    // 31 March is sent as 1 April.
    const QDate end = edEndDate->date().addDays(1);
    auto sets = zd::readDatasets(ServiceProxy().GetPromotionService().GetPromotions(
        rm::DateTime::fromCivil(begin.year(), unsigned(begin.month()), unsigned(begin.day())),
        rm::DateTime::fromCivil(end.year(), unsigned(end.month()), unsigned(end.day())), id("edGoods"), id("edStorehouse"),
        id("edPartner"), kv::baseforms::SessionShop()));
    if (sets.empty()) throw std::runtime_error("查询没有返回数据");
    zd::Dataset rows = std::move(sets.front());
    // the status of each promotion now, and the daily times as times of day
    auto fields = rows.fields();
    for (auto& field : fields)
        if (zd::equalsNoCase(field.name, "BEGINTIME") || zd::equalsNoCase(field.name, "ENDTIME")) {
            // The type has to change along with the values, which become text like "08:30:00"
            // below, eight characters long.
            field.type = zd::FieldType::String;
            field.size = 8;
        }
    zd::Dataset out(rows.name(), fields);
    // Added after all the fields of the answer, because each row's status is put at the end of its
    // values.
    out.addField(zd::Field{"ISVALID", zd::FieldType::String, 40, 0, false, true, false, false});
    // Taken once, so all rows are judged at the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    const std::size_t b = rows.requireField("BEGINDATE"), e = rows.requireField("ENDDATE"), f = rows.requireField("FLAG");
    for (const auto& r : rows.rows()) {
        auto values = r.values;
        const int flag = values[f].isNull() ? -1 : static_cast<int>(values[f].asInt64());
        // The status looks at the start and end dates alone; the daily hours play no part in it.
        values.push_back(zd::Value(PromotionStatus(now, DateTimeOf(values[b]), DateTimeOf(values[e]), flag).toStdString()));
        for (const char* t : {"BEGINTIME", "ENDTIME"}) {
            const std::size_t i = rows.requireField(t);
            // Empty times stay null. The others lose their date, which for an all-day promotion is
            // a day of 1899.
            if (!values[i].isNull()) values[i] = zd::Value(DateTimeOf(values[i]).time().toString(QStringLiteral("HH:mm:ss")).toStdString());
        }
        out.appendLoadedRow(std::move(values));
    }
    out.loaded();
    return out;
}

} // namespace kv::billactions
