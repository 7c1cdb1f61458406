/*
 * Serves goods records, prices and stock reads from schema datasets, mostly by building a
 * condition and handing it to Stream, or by opening a dataset and filling a result from it. The
 * dedicated writes check the user's right in the same transaction scope that makes the change and
 * commit last; UpdateData checks the rights first and leaves the writing to ApplyDeltas.
 * SaveGoodsInfo is the longest path and leans on CheckPriceRows, CheckMatrixRows and
 * ValidatePushMoneyPlan. The shop and the user come from the session object, not from call
 * arguments. Helpers that use Transaction() directly, such as IdsOf and MatrixCells, need a scope
 * the caller has already opened.
 */
#include "kv/goods/GoodsService.hpp"

#include "kv/app/ValueConversion.hpp"
#include "kv/goods/GoodsCommon.hpp"
#include "kv/goods/GoodsRights.hpp"
#include "kv/server/SessionObjectList.hpp"
#include "kv/shared/Text.hpp"

#include "zembra/data/business_processor.hpp"
#include "zembra/data/fill.hpp"
#include "zembra/data/stream.hpp"

#include <algorithm>
#include <charconv>
#include <set>
#include <stdexcept>

namespace kv::goods {

namespace rm = zembra::remoting;
namespace data = zembra::data;
namespace fb = zembra::fb;
using W = data::WhereExpr;
using Op = W::Op;

namespace {

// The object type under which EditedElsewhere looks up the session that holds a goods.
constexpr int kGoodsBaseInfoType = 7;

W Eq(std::string column, data::Value value) { return W::condition(std::move(column), Op::Equal, std::move(value)); }

// The goods editor's deltas and the order in which a save adds and changes their rows; rows are
// deleted in the reverse order (a matrix cell before its colour or size).
constexpr const char* kGoodsSaveOrder[] = {"GOODS",      "GOODSUNITS", "GOODSPRICES", "GOODSDISCS",  "GOODSCODES",
                                           "GOODSPUSHMONEYPLAN", "GOODSCOLOS", "GOODSSIZES", "MATRIXGOODS", "GOODSMATRIX",
                                           "MATRIXPRICES"};
// The deltas whose rows name in GOODSID a unit of the goods, or the goods itself (its colours and sizes).
struct DetailDelta {
    const char* name;
    // True: GOODSID must be the saved goods itself. False: it may be any unit row of that goods,
    // including one the same save inserts.
    bool ofGoodsOnly;
};
constexpr DetailDelta kGoodsDetailDeltas[] = {{"GOODSPRICES", false}, {"GOODSDISCS", false}, {"GOODSCODES", false},
                                              {"GOODSPUSHMONEYPLAN", false}, {"GOODSCOLOS", true}, {"GOODSSIZES", true}};

// What the commission-plan check answers, by its FLAG ("%s" takes OBJECTNAME).
struct PlanMessage {
    // Compared with the FLAG column of P_VALIDATEPUSHMONEYPLAN. A flag without a row in
    // kPlanMessages gives an empty message, which the save takes as valid, so a new flag needs a
    // row there to stop a save.
    int flag;
    const char* text;
};
constexpr PlanMessage kPlanMessages[] = {
    {1, "上下限区间不连续或出现交叉"},
    {2, "商品“%s”已使用了此方案，提成类别不能改为职员方式!"},
    {3, "商品所选的提成方案的起止日期有重叠!"},
    {4, "职员“%s”已使用了此方案，提成类别不能改为商品方式!"},
    {5, "职员所选的提成方案的起止日期有重叠!"},
};

// The datasets a delta sent to UpdateData may change, and the right each asks.
struct DirectWrite {
    const char* dataset;
    const GoodsRight* right;
};
// Holds addresses of the rights, so it does not depend on whether those objects are already
// constructed when this table is initialised. Adding a dataset here opens it to UpdateData, which
// refuses names that are not listed.
const DirectWrite kDirectWrites[] = {
    {"PRICENAMES", &kEditPriceLists},
    {"DISCNAMES", &kEditPriceLists},
    {"GOODSPHOTO", &kModifyGoods},
};

// Replaces the first "%s" only. Text without one, such as the overlap messages for flags 3 and 5,
// comes back unchanged and the value is dropped.
std::string Fill(const char* text, const std::string& value) {
    std::string out(text);
    if (const auto at = out.find("%s"); at != std::string::npos) out.replace(at, 2, value);
    return out;
}

// The value of a delta field in a change: the new one, or the old one (deletes, or unchanged).
std::optional<data::Value> DeltaValue(const data::Delta& delta, const data::DeltaChange& change, std::string_view field,
                                      bool old) {
    // No value means that the delta has no such field or that the row carries too few values; a
    // null value means that the field is there but empty. Callers that must tell the two apart
    // test both, the others go through AsId.
    const int i = delta.fieldIndex(field);
    if (i < 0) return std::nullopt;
    // The || binds tighter than the ?:, so a delete reads the old values even when the caller asks
    // for new ones.
    const auto& values = old || change.kind == data::ChangeKind::Delete ? change.oldValues : change.newValues;
    if (static_cast<std::size_t>(i) >= values.size()) return std::nullopt;
    return values[static_cast<std::size_t>(i)];
}

// Folds a missing field, a null and a stored 0 into 0. The ownership checks rely on this: a row
// that names no owner is compared as id 0 instead of raising a conversion error.
std::int64_t AsId(const std::optional<data::Value>& v) {
    return v && !v->isNull() ? v->asInt64() : 0;
}

// A date as yyyy-mm-dd, whatever the server's locale.
std::string DateText(const data::Value& v) {
    if (v.isNull()) return {};
    const auto ymd = v.asDate().ymd();
    char text[16];
    // A four-digit year gives ten characters plus the terminator, so the 16-byte buffer has room
    // to spare, and snprintf would cut longer text rather than overrun it.
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
    return text;
}

} // namespace

// --- helpers ------------------------------------------------------------------------------------

rm::Binary TkvGoodsService::Stream(const char* dataset, const W& where, const data::ParamValues& params) {
    // Reads one dataset into one reply within its own scope. Methods that need several datasets in
    // a reply, such as GetGoodsInfoById, repeat these steps with one writer instead of calling
    // this repeatedly.
    TransactionScope scope(*this);
    data::DatasetStreamWriter out;
    data::streamDataset(out, Connection(), scope.Transaction(), Schema().dataset(dataset), params, where);
    scope.Commit();
    return out.finish();
}

std::optional<std::string> TkvGoodsService::EditedElsewhere(std::int64_t goodsId) const {
    // The caller's own session id goes into the lookup so that a user's own editing mark does not
    // block the user.
    const auto own = SessionObject().SessionId();
    auto holder = kv::server::SessionObjectList().GetSessionObject(kGoodsBaseInfoType, goodsId, &own);
    // Goods ids are meaningful only within one account set. A holder with a different connection
    // name is editing another set's goods with the same number and does not count.
    if (!holder || !kv::SameText(holder->ConnectionName(), SessionObject().ConnectionName())) return std::nullopt;
    return holder->UserName();
}

// A row in the answer means used, whatever the row holds. It opens a scope itself, so IsGoodsUsed
// can call it alone while the delete and matrix checks call it inside theirs.
bool TkvGoodsService::GoodsUsed(std::int64_t goodsId) {
    TransactionScope scope(*this);
    auto used = data::openDataset(Connection(), scope.Transaction(), Schema().dataset("GOODSUSED"), {{"AGOODSID", goodsId}});
    scope.Commit();
    return !used.empty();
}

// Serves the refusal messages; a goods that no longer exists gives an empty name, not an error, so
// the refusal itself still gets through.
std::string TkvGoodsService::GoodsName(std::int64_t goodsId) {
    TransactionScope scope(*this);
    auto goods = data::openDataset(Connection(), scope.Transaction(), Schema().dataset("GOODS"), {}, Eq("ID_", goodsId));
    scope.Commit();
    return goods.empty() ? std::string() : goods.value("NAME_").asString();
}

std::string TkvGoodsService::ValidatePushMoneyPlan(std::int64_t planId, std::int64_t goodsId, std::int64_t employeeId) {
    // Ids of 0 or less become null parameters, which leaves that part out of the check.
    // SaveGoodsInfo passes (0, goods, 0) to check the goods alone.
    auto id = [](std::int64_t v) { return v > 0 ? data::Value(v) : data::Value(); };
    auto check = data::openDataset(Connection(), Transaction(), Schema().dataset("P_VALIDATEPUSHMONEYPLAN"),
                                   {{"APLANID", id(planId)}, {"AGOODSID", id(goodsId)}, {"AEMPLOYEEID", id(employeeId)}});
    if (check.empty() || check.isNull("FLAG")) return {};
    const auto flag = check.value("FLAG").asInt64();
    for (const auto& m : kPlanMessages)
        if (m.flag == flag) return Fill(m.text, check.value("OBJECTNAME").asString());
    return {};
}

// Expects a query with the parameter :ID and an id in its first column. Null ids are skipped,
// repeated ones collapse, and the set comes back in ascending order.
std::set<std::int64_t> TkvGoodsService::IdsOf(const std::string& sql, std::int64_t id) {
    std::set<std::int64_t> ids;
    fb::Statement st(Connection(), Transaction(), sql);
    st.set("ID", id).open(Transaction());
    while (st.fetch())
        if (!st.isNull(0)) ids.insert(st.getInt64(0));
    st.close();
    return ids;
}

// Empty for a goods that is not a style, so the delete methods can call it for ordinary goods too.
// A cell is found through its GOODSMATRIX link and in no other way.
std::vector<std::int64_t> TkvGoodsService::MatrixCells(std::int64_t styleId) {
    const auto cells = IdsOf("SELECT GOODSID FROM GOODSMATRIX WHERE STYLEID = :ID", styleId);
    return {cells.begin(), cells.end()};
}

// Must run before any delta is applied: it reads the stored members, replays the delta's inserts
// and deletes on those sets in memory, and checks the rows against the result. It writes nothing,
// and the first row that does not fit ends the save with an exception.
void TkvGoodsService::CheckMatrixRows(const std::vector<data::Delta>& deltas, std::int64_t styleId) {
    const auto foreign = [] { return data::DataError("保存的数据不属于这个商品！"); };
    // the style's colours, sizes and cells as they will be after the save
    auto colours = IdsOf("SELECT ID_ FROM GOODSCOLOS WHERE GOODSID = :ID", styleId);
    auto sizes = IdsOf("SELECT ID_ FROM GOODSSIZES WHERE GOODSID = :ID", styleId);
    auto cells = IdsOf("SELECT GOODSID FROM GOODSMATRIX WHERE STYLEID = :ID", styleId);
    // Pairs a delta name with the set it edits, so one loop serves both. With stored colours {1,
    // 2}, an insert of 3 and a delete of 2 leave {1, 3}, and a link naming colour 2 is then
    // refused below.
    const std::pair<const char*, std::set<std::int64_t>*> members[] = {{"GOODSCOLOS", &colours}, {"GOODSSIZES", &sizes}};
    for (const auto& [name, ids] : members)
        for (const auto& d : deltas) {
            if (!data::equalsNoCase(d.name, name)) continue;
            for (const auto& c : d.changes) {
                if (c.kind == data::ChangeKind::Insert) ids->insert(AsId(DeltaValue(d, c, "ID_", false)));
                if (c.kind == data::ChangeKind::Delete) ids->erase(AsId(DeltaValue(d, c, "ID_", true)));
            }
        }
    // The cells' goods rows: new ones are goods of their own (their base goods is themselves);
    // changed and deleted ones are cells of this style; a cell used by a bill stays.
    std::set<std::int64_t> newCells;
    for (const auto& d : deltas) {
        if (!data::equalsNoCase(d.name, "MATRIXGOODS")) continue;
        for (const auto& c : d.changes) {
            // An inserted row has its id in the new values; changed and deleted rows are
            // identified by the old one, so a change cannot pass by sending a different ID_.
            const std::int64_t id = AsId(DeltaValue(d, c, "ID_", c.kind != data::ChangeKind::Insert));
            if (c.kind == data::ChangeKind::Insert) {
                // The id must be positive because a missing ID_ and a missing BASEGOODSID would
                // both read as 0 and otherwise count as equal.
                if (id <= 0 || AsId(DeltaValue(d, c, "BASEGOODSID", false)) != id) throw foreign();
                newCells.insert(id);
                continue;
            }
            // Here cells still holds the stored cells only, less those deleted so far. New ones
            // wait in newCells until the loop is done.
            if (!cells.contains(id)) throw foreign();
            if (c.kind == data::ChangeKind::Delete) {
                if (GoodsUsed(id)) throw std::runtime_error("商品“" + GoodsName(id) + "”已被单据使用，不能删除！");
                // Dropping the cell here makes the later checks refuse a link or a price row that
                // still names it after the save.
                cells.erase(id);
            } else if (d.fieldIndex("BASEGOODSID") >= 0 && AsId(DeltaValue(d, c, "BASEGOODSID", false)) != id) {
                throw foreign();
            }
        }
    }
    // Joined only now, so that links and prices below may name stored and new cells alike, while
    // newCells goes on tracking which new ones still lack a link.
    cells.insert(newCells.begin(), newCells.end());
    // Each link is of this style and names its colour, its size and one of its cells; every new
    // cell is linked.
    for (const auto& d : deltas) {
        if (!data::equalsNoCase(d.name, "GOODSMATRIX")) continue;
        for (const auto& c : d.changes) {
            if (c.kind != data::ChangeKind::Insert) {
                // The style is read from the stored link, since the delta could claim another. An
                // ID_ that finds no stored link has no owner to compare and goes on to the checks
                // of its new values.
                const auto stored = IdsOf("SELECT STYLEID FROM GOODSMATRIX WHERE ID_ = :ID", AsId(DeltaValue(d, c, "ID_", true)));
                if (!stored.empty() && !stored.contains(styleId)) throw foreign();
            }
            // A deleted link has no values after the save, so the checks of colour, size and cell
            // do not apply to it.
            if (c.kind == data::ChangeKind::Delete) continue;
            const std::int64_t cell = AsId(DeltaValue(d, c, "GOODSID", false));
            if (AsId(DeltaValue(d, c, "STYLEID", false)) != styleId || !colours.contains(AsId(DeltaValue(d, c, "COLORID", false))) ||
                !sizes.contains(AsId(DeltaValue(d, c, "SIZEID", false))) || !cells.contains(cell))
                throw foreign();
            newCells.erase(cell);
        }
    }
    // What is left was inserted without a link. Example: new cells 7 and 8 with one link naming 7
    // leave {8}, and the save is refused. Such a goods row would be out of reach of MatrixCells,
    // so deleting the style would leave it behind.
    if (!newCells.empty()) throw foreign();
    // A cell's price row names one of the style's cells, before and after the save.
    const auto wasCell = IdsOf("SELECT GOODSID FROM GOODSMATRIX WHERE STYLEID = :ID", styleId);
    for (const auto& d : deltas) {
        if (!data::equalsNoCase(d.name, "MATRIXPRICES")) continue;
        for (const auto& c : d.changes) {
            if (c.kind != data::ChangeKind::Insert) {
                // The stored row is compared with wasCell, not cells, so that prices of a cell
                // deleted in this save can go with it. If cell 7 is being deleted, its old price
                // row may be deleted, but a new price row for 7 fails the next check because 7 has
                // left cells.
                const auto stored = IdsOf("SELECT GOODSID FROM GOODSPRICES WHERE ID_ = :ID", AsId(DeltaValue(d, c, "ID_", true)));
                if (!stored.empty() && !wasCell.contains(*stored.begin())) throw foreign();
            }
            if (c.kind != data::ChangeKind::Delete && !cells.contains(AsId(DeltaValue(d, c, "GOODSID", false)))) throw foreign();
        }
    }
}

// --- goods records and prices ----------------------------------------------------------------------

rm::Binary TkvGoodsService::GetGoodsPriceInfo(const std::int64_t& AGoodsid, const std::int64_t&) {
    // A shop sees its own prices: the session's shop, whatever shop the caller names.
    return Stream("PRICEANDDISCOUNTDICT", W::allOf({Eq("GOODSID", AGoodsid), Eq("SHOPID", ShopOf(SessionObject()))}));
}

// Loads what the goods editor shows, in one transaction and one reply, in the order of the array
// below. The list of table names the caller passes is not used.
rm::Binary TkvGoodsService::GetGoodsInfoById(const std::int64_t& AGoodsId, const std::optional<::kvLibrary::StringArray>&) {
    const std::int64_t shop = ShopOf(SessionObject());
    // Prices, discounts, commission plans and cell prices are narrowed to the session's shop; the
    // other parts of the goods are shared by the shops. COLORS and SIZES have an empty condition
    // because the editor needs the full pick lists, not just the style's own entries.
    const std::pair<const char*, W> parts[] = {
        {"GOODS", Eq("ID_", AGoodsId)},
        {"GOODSPRICES", W::allOf({Eq("BASEGOODSID", AGoodsId), Eq("SHOPID", shop)})},
        {"GOODSDISCS", W::allOf({Eq("BASEGOODSID", AGoodsId), Eq("SHOPID", shop)})},
        {"GOODSUNITS", Eq("BASEGOODSID", AGoodsId)},
        {"GOODSPUSHMONEYPLAN", W::allOf({Eq("GOODSID", AGoodsId), Eq("SHOPID", shop)})},
        {"GOODSCODES", Eq("GOODSID", AGoodsId)},
        {"GOODSCOLOS", Eq("GOODSID", AGoodsId)},
        {"COLORS", W{}},
        {"GOODSSIZES", Eq("GOODSID", AGoodsId)},
        {"SIZES", W{}},
        {"GOODSMATRIX", Eq("STYLEID", AGoodsId)},
        {"MATRIXGOODS", Eq("STYLEID", AGoodsId)},
        {"MATRIXPRICES", W::allOf({Eq("STYLEID", AGoodsId), Eq("SHOPID", shop)})},
    };
    TransactionScope scope(*this);
    data::DatasetStreamWriter out;
    for (const auto& [name, where] : parts)
        data::streamDataset(out, Connection(), scope.Transaction(), Schema().dataset(name), {}, where);
    scope.Commit();
    return out.finish();
}

// Works in three stages within one scope: check the right and the ownership of the rows, write
// them table by table, then run the checks that need the written rows. A failure at any stage
// throws before Commit. New checks on sent rows belong before the apply calls, because the stored
// rows they compare with change afterwards.
void TkvGoodsService::SaveGoodsInfo(const std::int64_t& AGoodsId, const rm::Binary& ADeltas) {
    std::vector<data::Delta> deltas = data::readDeltas(ADeltas);
    for (const auto& d : deltas) {
        bool known = false;
        // Refuses unknown datasets up front. Without this, a delta whose name is not in
        // kGoodsSaveOrder would be skipped silently by the apply loops and the client would
        // believe it saved.
        for (const char* name : kGoodsSaveOrder) known = known || data::equalsNoCase(d.name, name);
        if (!known) throw data::DataError("商品资料的保存不接受数据集：" + d.name);
    }
    TransactionScope scope(*this);
    auto& att = Connection();
    auto& tr = scope.Transaction();

    // The goods' unit rows as stored: whether it is new, and which rows the deltas may touch.
    auto units = data::openDataset(att, tr, Schema().dataset("GOODSUNITS"), {}, Eq("BASEGOODSID", AGoodsId));
    std::set<std::int64_t> unitIds;
    // The goods itself is one of its own unit rows: goods 100 with one further unit gives {100,
    // 101}. That is why finding AGoodsId in the set means the goods exists and the modify right is
    // asked, not the right to create.
    for (units.first(); !units.eof(); units.next()) unitIds.insert(units.value("ID_").asInt64());
    CheckGoodsRight(att, tr, SessionObject().UserId(), unitIds.contains(AGoodsId) ? kModifyGoods : kNewGoods);

    // Every row of the deltas belongs to this goods: unit rows by their base goods, the other
    // rows by the unit they name.
    const auto foreign = [] { return data::DataError("保存的数据不属于这个商品！"); };
    for (const auto& d : deltas) {
        const bool unitRows = data::equalsNoCase(d.name, "GOODS") || data::equalsNoCase(d.name, "GOODSUNITS");
        if (!unitRows) continue;
        for (const auto& c : d.changes) {
            // Changed and deleted rows must already be units of this goods; the old id decides, so
            // a row of another goods cannot be reached by its number.
            if (c.kind != data::ChangeKind::Insert && !unitIds.contains(AsId(DeltaValue(d, c, "ID_", true)))) throw foreign();
            if (c.kind != data::ChangeKind::Delete && d.fieldIndex("BASEGOODSID") >= 0 &&
                AsId(DeltaValue(d, c, "BASEGOODSID", false)) != AGoodsId)
                throw foreign();
            // A new unit joins the set at once, so detail rows of the same save may name it. With
            // {100, 101} stored and 102 inserted, a price for 102 passes the next loop. Deleted
            // units stay in the set, so their prices and codes can be deleted along with them.
            if (c.kind == data::ChangeKind::Insert) unitIds.insert(AsId(DeltaValue(d, c, "ID_", false)));
        }
    }
    for (const auto& d : deltas) {
        const DetailDelta* detail = nullptr;
        for (const auto& k : kGoodsDetailDeltas)
            if (data::equalsNoCase(d.name, k.name)) detail = &k;
        // Unit rows were checked above and the matrix rows are checked by CheckMatrixRows, so both
        // are passed over here.
        if (!detail) continue;
        const std::set<std::int64_t> owners = detail->ofGoodsOnly ? std::set<std::int64_t>{AGoodsId} : unitIds;
        // A changed or deleted row is found by its ID_: the goods it belongs to is the stored row's,
        // whatever the delta says of it.
        const std::string table = Schema().dataset(d.name).table;
        for (const auto& c : d.changes) {
            if (c.kind != data::ChangeKind::Insert) {
                // The table name is the schema's, not text from the delta, because a dataset may
                // be named differently from its table; the id goes in as a parameter.
                fb::Statement st(att, tr, "SELECT GOODSID FROM " + table + " WHERE ID_ = :ID");
                st.set("ID", AsId(DeltaValue(d, c, "ID_", true))).open(tr);
                const bool found = st.fetch();
                const std::int64_t stored = found && !st.isNull(0) ? st.getInt64(0) : 0;
                st.close();
                // If no row is stored under the ID_, there is no owner to compare. For changed
                // rows the test of the sent GOODSID below still applies.
                if (found && !owners.contains(stored)) throw foreign();
            }
            if (c.kind != data::ChangeKind::Delete && !owners.contains(AsId(DeltaValue(d, c, "GOODSID", false)))) throw foreign();
        }
        // Belonging to the goods is not enough for a price row; it must also pass the shop and
        // price-list test. MATRIXPRICES is not a detail delta and gets the same test in the loop
        // after this one.
        if (data::equalsNoCase(d.name, "GOODSPRICES")) CheckPriceRows(d);
    }
    for (const auto& d : deltas)
        if (data::equalsNoCase(d.name, "MATRIXPRICES")) CheckPriceRows(d);

    CheckMatrixRows(deltas, AGoodsId);

    // Writes one kind of change of one dataset: deletions, or insertions and updates together. The
    // part keeps the delta's name and field list because the values of a change are matched to
    // fields by position.
    const auto apply = [&](const char* name, bool deletes) {
        for (const auto& d : deltas) {
            if (!data::equalsNoCase(d.name, name)) continue;
            data::Delta part{d.name, d.fields, {}};
            for (const auto& c : d.changes)
                if ((c.kind == data::ChangeKind::Delete) == deletes) part.changes.push_back(c);
            // A delta with no change of the wanted kind is left out, so a save that deletes
            // nothing runs no processor in the second pass.
            if (!part.changes.empty()) MakeBusinessProcessor(Schema().dataset(name)).apply(att, tr, part);
        }
    };
    // Insertions and updates of all tables come before the first deletion. A link can thus move
    // from colour 2 to a new colour 3: the colour is inserted, then the link is changed, and only
    // in the second pass is colour 2 deleted, when nothing names it any more.
    for (const char* name : kGoodsSaveOrder) apply(name, false);
    for (auto it = std::rbegin(kGoodsSaveOrder); it != std::rend(kGoodsSaveOrder); ++it) apply(*it, true);

    // Needs the rows as written, so it runs after both passes and in the same transaction. The
    // message takes the first repeat found, and KIND tells whether a code or a barcode is
    // repeated.
    auto repeats = data::openDataset(att, tr, Schema().dataset("MATRIXREPEATS"), {{"STYLEID", AGoodsId}});
    if (!repeats.empty())
        throw data::DataError(std::string(repeats.value("KIND").asString() == "CODE_" ? "颜色尺码商品的编码重复：" : "颜色尺码商品的条码重复：") +
                              repeats.value("CODE").asString());

    // Also needs the written rows, since overlapping plan periods show only once the new plans are
    // in place. An empty message means valid.
    if (const std::string message = ValidatePushMoneyPlan(0, AGoodsId, 0); !message.empty()) throw std::runtime_error(message);
    scope.Commit();
}

// All checks come before the first deletion: editing elsewhere, the right, then use by a bill of
// the goods and its matrix cells. One used cell keeps the whole style.
void TkvGoodsService::DeleteGoods(const std::int64_t& AGoodsId) {
    if (EditedElsewhere(AGoodsId)) throw std::runtime_error("此商品正在被编辑，不能删除！");
    TransactionScope scope(*this);
    CheckGoodsRight(Connection(), scope.Transaction(), SessionObject().UserId(), kDeleteGoods);
    // a style goes with the goods rows of its colour and size matrix
    std::vector<std::int64_t> goods = MatrixCells(AGoodsId);
    // The style comes last, so its cells are deleted before it.
    goods.push_back(AGoodsId);
    for (const std::int64_t id : goods)
        if (GoodsUsed(id)) throw std::runtime_error("商品“" + GoodsName(id) + "”已被单据使用，不能删除！");
    for (const std::int64_t id : goods)
        data::executeCommand(Connection(), scope.Transaction(), Schema().command("DeleteGoods"), {{"GOODSID", id}});
    scope.Commit();
}

// Answers how many goods were skipped, not how many were deleted: of five ids with one in use and
// one being edited, it returns 2 and three are gone. Goods that cannot be deleted are passed over
// here, where DeleteGoods would throw. The deletions share one transaction, so an error in one
// ends the batch before Commit.
std::int32_t TkvGoodsService::BatchDeleteGoods(const std::optional<::kvLibrary::LargeIntArray>& AGoodsIdArray) {
    if (!AGoodsIdArray || AGoodsIdArray->empty()) return 0;
    CheckRequestCount(AGoodsIdArray->size(), kMaxIdsPerRequest, "商品");
    TransactionScope scope(*this);
    CheckGoodsRight(Connection(), scope.Transaction(), SessionObject().UserId(), kDeleteGoods);
    const auto& command = Schema().command("DeleteGoods");
    std::int32_t skipped = 0;
    for (const std::int64_t id : *AGoodsIdArray) {
        std::vector<std::int64_t> goods = MatrixCells(id);
        goods.push_back(id);
        // A style and its cells stand or fall together: one used cell skips them all and adds 1 to
        // the count, not one per cell.
        if (EditedElsewhere(id) || std::any_of(goods.begin(), goods.end(), [&](std::int64_t g) { return GoodsUsed(g); })) {
            ++skipped;
            continue;
        }
        for (const std::int64_t g : goods) data::executeCommand(Connection(), scope.Transaction(), command, {{"GOODSID", g}});
    }
    scope.Commit();
    return skipped;
}

double TkvGoodsService::HasCode(const std::string& sCode) {
    TransactionScope scope(*this);
    auto found = data::openDataset(Connection(), scope.Transaction(), Schema().dataset("GOODSCODEUSED"), {{"ACODE", sCode}});
    scope.Commit();
    // The interface answers with a number, 1 for taken and 0 for free. A row whose ID_ is null
    // counts as free.
    return found.empty() || found.isNull("ID_") ? 0 : 1;
}

rm::Binary TkvGoodsService::GetGoodsByName(const std::string& AGoodsName) {
    // An exact match on the name, kept to rows of rate 1, so units of the goods with another rate
    // are not returned.
    return Stream("GOODS", W::allOf({Eq("NAME_", AGoodsName), Eq("RATE", std::int64_t(1))}));
}

double TkvGoodsService::GetNewGoodsPosIndex() {
    TransactionScope scope(*this);
    auto next = data::openDataset(Connection(), scope.Transaction(), Schema().dataset("NEWGOODSPOSINDEX"));
    scope.Commit();
    // Without a stored position, numbering starts at 1.
    return next.empty() || next.isNull("POSINDEX") ? 1.0 : next.value("POSINDEX").asDouble();
}

// Turns the text into clean ids, stores them through InsertSelectedIds and passes the number that
// returns to the command as SESSIONID, so one command changes the whole list. The new class must
// exist; otherwise nothing is changed.
void TkvGoodsService::ChangeGoodsClass(const std::string& AGoodsIdList, const std::int64_t& ANewClassId) {
    // One id list, one parser: the ids are read as numbers here, and only those go on.
    std::string ids;
    for (const auto& item : kv::CreateStringListFromString(RemoveTilde(AGoodsIdList))) {
        const std::string text = kv::Trim(item);
        if (text.empty()) continue;
        std::int64_t id = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
        // Both tests are needed: ec reports text that is no number or overflows 64 bits, and end
        // reports trailing characters, as in "12x", where 12 alone would parse.
        if (ec != std::errc() || end != text.data() + text.size()) throw data::DataError("商品编号有误：" + text);
        // Items "12", " 15 " and "" become "12;15": blanks are trimmed, empty items dropped.
        ids += (ids.empty() ? "" : ";") + std::to_string(id);
    }
    // An empty list is not an error; it returns before the right or the class is looked at.
    if (ids.empty()) return;
    TransactionScope scope(*this);
    CheckGoodsRight(Connection(), scope.Transaction(), SessionObject().UserId(), kModifyGoods);
    auto cls = data::openDataset(Connection(), scope.Transaction(), Schema().dataset("GOODSCLASSBYID"), {}, Eq("ID_", ANewClassId));
    if (cls.empty()) throw data::DataError("指定的商品类别不存在！");
    const std::int64_t list = InsertSelectedIds(ids);
    data::executeCommand(Connection(), scope.Transaction(), Schema().command("ChangeGoodsClass"),
                         {{"CLASSID", ANewClassId}, {"SESSIONID", list}});
    scope.Commit();
}

// The database procedure decides. A missing row, a null or a value other than 1 means no, and
// AMessage is overwritten in each case, so it is empty when there is no answer.
bool TkvGoodsService::CanChangeSequenceFlag(const std::int64_t& AGoodsId, const bool& ANewCan, std::string& AMessage) {
    TransactionScope scope(*this);
    auto answer = data::openDataset(Connection(), scope.Transaction(), Schema().dataset("P_CANCHANGE_SEQUENCEMANAGE"),
                                    {{"AGOODSID", AGoodsId}, {"ANEWMANAGE", std::int64_t(ANewCan ? 1 : 0)}});
    scope.Commit();
    AMessage = answer.empty() ? std::string() : answer.value("AMESSAGE").asString();
    return !answer.empty() && !answer.isNull("ACANCHANGE") && answer.value("ACANCHANGE").asInt64() == 1;
}

// Reads the answer by the same rule as CanChangeSequenceFlag: a plain 1 is yes, everything else
// no.
bool TkvGoodsService::CanChangeCostEcc(const std::int64_t& AGoodsId, std::string& AMessage) {
    TransactionScope scope(*this);
    auto answer = data::openDataset(Connection(), scope.Transaction(), Schema().dataset("P_CANCHANGE_COSTECC"),
                                    {{"AGOODSID", AGoodsId}});
    scope.Commit();
    AMessage = answer.empty() ? std::string() : answer.value("AMESSAGE").asString();
    return !answer.empty() && !answer.isNull("ACANCHANGE") && answer.value("ACANCHANGE").asInt64() == 1;
}

bool TkvGoodsService::IsGoodsUsed(const std::int64_t& AGoodsId) { return GoodsUsed(AGoodsId); }

rm::Binary TkvGoodsService::GetPrePrices(const std::int64_t& AGoodsId) {
    // The procedure gets the user and shop of the session, so a caller cannot ask for the preset
    // prices of another user or shop.
    return Stream("P_GETPREPRICES", {},
                  {{"AGOODSID", AGoodsId}, {"AUSERID", SessionObject().UserId()}, {"ASHOPID", ShopOf(SessionObject())}});
}

rm::Binary TkvGoodsService::GetPreDiscs(const std::int64_t& AGoodsId) {
    return Stream("P_GETPREDISCS", {},
                  {{"AGOODSID", AGoodsId}, {"AUSERID", SessionObject().UserId()}, {"ASHOPID", ShopOf(SessionObject())}});
}

rm::Binary TkvGoodsService::GetAllGoodsPrices() { return Stream("GOODSALLPRICES", Eq("SHOPID", ShopOf(SessionObject()))); }

void TkvGoodsService::SaveAdjustedPrices(const rm::Binary& ABinary) {
    std::vector<data::Delta> deltas = data::readDeltas(ABinary);
    data::Delta* prices = nullptr;
    for (auto& d : deltas)
        if (data::equalsNoCase(d.name, "GOODSPRICES")) prices = &d;
    // Deltas of other datasets are ignored here, not refused, and a call without price rows ends
    // quietly before the right is asked.
    if (!prices) return;
    TransactionScope scope(*this);
    auto& att = Connection();
    auto& tr = scope.Transaction();
    CheckGoodsRight(att, tr, SessionObject().UserId(), kAdjustPrices);
    // Runs before the rows are applied, because it compares them with what is still stored.
    CheckPriceRows(*prices);
    MakeBusinessProcessor(Schema().dataset("GOODSPRICES")).apply(att, tr, *prices);
    scope.Commit();
}

// Shared by SaveGoodsInfo and SaveAdjustedPrices, inside their scopes. Checking the stored row as
// well as the sent one stops a change from taking over a price of another shop or list by sending
// acceptable new values.
void TkvGoodsService::CheckPriceRows(const data::Delta& prices) {
    TransactionScope scope(*this);
    auto& att = Connection();
    auto& tr = scope.Transaction();
    const std::int64_t user = SessionObject().UserId();
    const std::int64_t shop = ShopOf(SessionObject());
    // Read once for the whole delta; the rows are then tested in memory.
    const PriceListsOfUser lists = PriceListsOf(att, tr, user);
    // Each price row, as sent and as stored, is of the caller's shop and in a list the user may use.
    const auto check = [&](std::int64_t priceId, std::int64_t shopId) {
        if (shopId != shop) throw data::DataError("只能调整本店的价格！");
        if (!lists.Allows(priceId)) throw data::DataError("您没有使用此价格的权限！");
    };
    const auto& ds = Schema().dataset("GOODSALLPRICES");
    for (const auto& c : prices.changes) {
        if (c.kind != data::ChangeKind::Insert) {
            auto stored = data::openDataset(att, tr, ds, {}, Eq("ID_", AsId(DeltaValue(prices, c, "ID_", true))));
            if (!stored.empty()) check(AsId(stored.value("PRICEID")), AsId(stored.value("SHOPID")));
        }
        if (c.kind != data::ChangeKind::Delete) {
            // a field the delta leaves unchanged keeps its stored value, read above
            const auto priceId = DeltaValue(prices, c, "PRICEID", false);
            const auto shopId = DeltaValue(prices, c, "SHOPID", false);
            // An insert is tested even if it lacks both ids, since it has no stored row to vouch
            // for it: a missing shop reads as 0, which ShopOf cannot return, so it is refused. An
            // update that sends neither id was fully covered by the stored row above.
            if (c.kind == data::ChangeKind::Insert || (priceId && !priceId->isNull()) || (shopId && !shopId->isNull()))
                check(AsId(priceId), AsId(shopId));
        }
    }
    scope.Commit();
}

rm::Binary TkvGoodsService::GetGoodsPhoto(const std::int64_t& AGoodsId) { return Stream("GOODSPHOTO", Eq("GOODSID", AGoodsId)); }

// --- stock, batches and serial numbers ----------------------------------------------------------------

// The storehouses a read of stock names: the one given (the call gate has checked it), or for 0 or
// less every storehouse the user may use, never another shop's.
W TkvGoodsService::Storehouses(std::int64_t storehouse) {
    if (storehouse > 0) return Eq("STOREHOUSE_ID", storehouse);
    // When UsableStorehouses gives no condition, the empty expression adds none to the caller's
    // query.
    auto usable = UsableStorehouses("STOREHOUSE_ID");
    return usable ? std::move(*usable) : W{};
}

rm::Binary TkvGoodsService::GetGoodsBatch(const std::int64_t& AGoodsId, const std::int64_t& AStorehouseId,
                                          const bool& AIncludeZeroQty) {
    std::vector<W> where{Eq("GOODSID", AGoodsId), Storehouses(AStorehouseId)};
    // Leaves out batches with a negative quantity as well as those at zero.
    if (!AIncludeZeroQty) where.push_back(W::condition("QTY", Op::Greater, std::int64_t(0)));
    return Stream("STOCK_BATCH", W::allOf(std::move(where)));
}

rm::Binary TkvGoodsService::GetGoodsBatchForSelect(const std::int64_t& AGoodsId, const std::int64_t& AStorehouse_id) {
    {
        // The existence check has a scope of its own, closed before Stream opens the next. It lets
        // the client tell an unknown goods from one without stock, which would give an empty
        // reply.
        TransactionScope scope(*this);
        auto goods = data::openDataset(Connection(), scope.Transaction(), Schema().dataset("GOODS"), {}, Eq("ID_", AGoodsId));
        scope.Commit();
        if (goods.empty()) throw std::runtime_error("指定商品不存在！");
    }
    // the batches' cost only for a user who may see cost
    return Stream("STOCK_BATCH_SELECT",
                  W::allOf({Eq("GOODSID", AGoodsId), Eq("STOREHOUSE_ID", AStorehouse_id), W::condition("QTY", Op::Greater, std::int64_t(0))}),
                  {{"SESSIONUSERID", data::Value(SessionObject().UserId())}});
}

// Fills three independent lists joined by semicolons. They come from separate datasets, so the
// third code and the third area need not belong to the same batch.
void TkvGoodsService::GetGoodsBatchInfos(const std::int64_t& AGoodsId, const std::int64_t& AStorehouseId,
                                         std::string& ABatchCodeList, std::string& AAreaList, std::string& AMadeDateList) {
    const std::pair<const char*, std::string*> lists[] = {
        {"BATCHAREAS", &AAreaList}, {"BATCHCODES", &ABatchCodeList}, {"BATCHMADEDATES", &AMadeDateList}};
    TransactionScope scope(*this);
    for (const auto& [dataset, list] : lists) {
        // The lists arrive as in-out strings, so text the caller sent has to go before values are
        // appended.
        list->clear();
        auto values = data::openDataset(Connection(), scope.Transaction(), Schema().dataset(dataset),
                                        {{"GOODSID", AGoodsId}, {"STOREHOUSE_ID", AStorehouseId}});
        for (values.first(); !values.eof(); values.next()) {
            const auto& v = values.value("BATCHVALUE");
            // The three datasets share the column name BATCHVALUE but not its type, so the kind of
            // the value picks the conversion.
            const std::string text = v.kind() == fb::ValueKind::Date ? DateText(v) : v.asString();
            // The separator depends on the text so far, not on the row count: values "A" and ""
            // give "A;", while "" and "A" give just "A".
            if (!list->empty()) *list += ';';
            *list += text;
        }
    }
    scope.Commit();
}

rm::Binary TkvGoodsService::GetSequenceBatch(const std::int64_t& AGoodsId, const std::int64_t& AStorehouseId,
                                             const std::int64_t& ABatchId) {
    std::vector<W> where{Eq("GOODSID", AGoodsId), Eq("STOREHOUSEID", AStorehouseId)};
    // A batch id of 0 or less asks for the serial numbers of every batch in the storehouse.
    if (ABatchId > 0) where.push_back(Eq("BATCH_ID", ABatchId));
    return Stream("SEQUENCESTOCK", W::allOf(std::move(where)));
}

std::optional<::kvLibrary::GoodsBatchInfo> TkvGoodsService::GetGoodsBatchInfoById(const std::int64_t& abatchid) {
    TransactionScope scope(*this);
    auto batch = data::openDataset(Connection(), scope.Transaction(), Schema().dataset("STOCK_BATCH"), {}, Eq("ID_", abatchid));
    // An unknown batch is answered with no record, not an exception.
    if (batch.empty()) return std::nullopt;
    ::kvLibrary::GoodsBatchInfo info;
    info.goodsid = AsId(batch.value("GOODSID"));
    info.batchid = abatchid;
    info.batchcode = batch.value("BATCH_CODE").asString();
    // A batch without a made date leaves the field at its default; null quantity and cost below
    // become zero in the same way.
    if (!batch.isNull("MADE_DATE")) info.madedate = kv::app::ToDateTime(batch.value("MADE_DATE").asTimestamp());
    info.qty = batch.isNull("QTY") ? 0.0 : batch.value("QTY").asDouble();
    info.costprice = batch.isNull("COSTPRICE") ? rm::Currency{} : rm::Currency::fromDouble(batch.value("COSTPRICE").asDouble());
    info.storehouseid = AsId(batch.value("STOREHOUSE_ID"));
    // The batch holds only the goods id, so the names and codes come from a second read. If the
    // goods row is missing, the batch is still returned, without these texts.
    auto goods = data::openDataset(Connection(), scope.Transaction(), Schema().dataset("GOODS"), {}, Eq("ID_", info.goodsid));
    if (!goods.empty()) {
        info.area = goods.value("AREA").asString();
        info.GoodsName = goods.value("NAME_").asString();
        info.goodscode = goods.value("CODE_").asString();
        info.barcode = goods.value("BARCODE").asString();
    }
    scope.Commit();
    return info;
}

// Goes from the serial number to its stock row and from there to the goods. The storehouse is
// matched exactly, so 0 does not widen the search as it does in GetGoodsStock.
std::optional<::kvLibrary::GoodsInfo> TkvGoodsService::GetGoodsInfoBySeqCode(const std::string& ASeqCode,
                                                                             const std::int64_t& AStorehouseId) {
    TransactionScope scope(*this);
    auto serial = data::openDataset(Connection(), scope.Transaction(), Schema().dataset("SEQUENCESTOCK"), {},
                                    W::allOf({Eq("SEQUENCECODE", ASeqCode), Eq("STOREHOUSEID", AStorehouseId)}));
    if (serial.empty()) return std::nullopt;
    const std::int64_t goodsId = AsId(serial.value("GOODSID"));
    auto goods = data::openDataset(Connection(), scope.Transaction(), Schema().dataset("GOODS"), {}, Eq("ID_", goodsId));
    scope.Commit();
    // A serial number whose goods row is gone gives the same answer as an unknown one.
    if (goods.empty()) return std::nullopt;
    ::kvLibrary::GoodsInfo info;
    info.id = goodsId;
    info.code = goods.value("CODE_").asString();
    info.name = goods.value("NAME_").asString();
    info.barcode = goods.value("BARCODE").asString();
    info.unitname = goods.value("UNIT").asString();
    info.Special = goods.value("SPECIAL").asString();
    info.BaseGoodsId = AsId(goods.value("BASEGOODSID"));
    info.UnitRate = goods.isNull("RATE") ? 0.0 : goods.value("RATE").asDouble();
    info.SequenceManage = !goods.isNull("SEQUENCEMANAGE") && goods.value("SEQUENCEMANAGE").asInt64() == 1;
    info.CostEcc = goods.isNull("COSTECC") ? 0 : static_cast<std::int32_t>(goods.value("COSTECC").asInt64());
    // The batch comes from the serial number's stock row; the other fields besides the id come
    // from the goods.
    info.BatchId = AsId(serial.value("BATCH_ID"));
    return info;
}

double TkvGoodsService::GetGoodsStock(const std::int64_t& AGoodsId, const std::int64_t& AStorehouseId) {
    // With a storehouse of 0 or less the total runs over the storehouses the user may use.
    std::vector<W> where{Eq("GOODSID", AGoodsId), Storehouses(AStorehouseId)};
    TransactionScope scope(*this);
    auto stock = data::openDataset(Connection(), scope.Transaction(), Schema().dataset("STOCK"), {}, W::allOf(std::move(where)));
    scope.Commit();
    double qty = 0;
    // The rows are already in memory, so they can be summed after Commit. Null quantities are
    // skipped: 5, null and 2.5 give 7.5.
    for (stock.first(); !stock.eof(); stock.next())
        if (!stock.isNull("QTY")) qty += stock.value("QTY").asDouble();
    return qty;
}

// One reply with two datasets, first the batches to choose from, then the stock-check details. The
// two name the storehouse column differently, STOREHOUSE_ID and STOREHOUSEID.
rm::Binary TkvGoodsService::GetGoodsBatchForStockCheck(const std::int64_t& AGoodsID, const std::int64_t& AStoreHouse_ID) {
    TransactionScope scope(*this);
    data::DatasetStreamWriter out;
    data::streamDataset(out, Connection(), scope.Transaction(), Schema().dataset("STOCKCHECKBATCHSELECT"), {},
                        W::allOf({Eq("GOODSID", AGoodsID), Eq("STOREHOUSE_ID", AStoreHouse_ID)}));
    data::streamDataset(out, Connection(), scope.Transaction(), Schema().dataset("STOCKCHECK_DETAIL"), {},
                        W::allOf({Eq("GOODSID", AGoodsID), Eq("STOREHOUSEID", AStoreHouse_ID)}));
    scope.Commit();
    return out.finish();
}

rm::Binary TkvGoodsService::GetGoodsSeqFromStock(const std::int64_t& AGoodsID, const std::int64_t& AStoreHouse_ID) {
    return Stream("SEQUENCESTOCK", W::allOf({Eq("GOODSID", AGoodsID), Eq("STOREHOUSEID", AStoreHouse_ID)}));
}

rm::Binary TkvGoodsService::GetSeqDetail(const std::int64_t& AGoodsID, const std::int64_t& ABillID,
                                         const std::int64_t& ABillDetailID) {
    return Stream("SEQUENCEDETAIL",
                  W::allOf({Eq("GOODSID", AGoodsID), Eq("BILLID", ABillID), Eq("BILLDETAILID", ABillDetailID)}));
}

void TkvGoodsService::GetCostPriceInfo(const std::int64_t& AGoodsId, const std::int64_t& AStorehouseId,
                                       rm::Currency& ARecentPrice, rm::Currency& ACostPrice) {
    // Set first, so the early returns below hand back zeros and not what the caller had in the
    // variables.
    ARecentPrice = {};
    ACostPrice = {};
    if (AGoodsId == 0) return;
    TransactionScope scope(*this);
    {
        // both prices are costs: nothing for a user who may not see cost
        fb::Statement may(Connection(), scope.Transaction(), "SELECT F_RPT_VIEWCOST(:U) FROM RDB$DATABASE");
        may.set("U", SessionObject().UserId()).open(scope.Transaction());
        const bool viewCost = may.fetch() && !may.isNull(0) && may.getInt64(0) == 1;
        may.close();
        // Without the cost right both prices stay zero and no error is raised. The scope is
        // committed here because the function ends at this point.
        if (!viewCost) return scope.Commit();
    }
    auto goods = data::openDataset(Connection(), scope.Transaction(), Schema().dataset("GOODS"), {}, Eq("ID_", AGoodsId));
    if (!goods.empty() && !goods.isNull("RECENTPRICE"))
        ARecentPrice = rm::Currency::fromDouble(goods.value("RECENTPRICE").asDouble());
    std::vector<W> where{Eq("GOODSID", AGoodsId), Storehouses(AStorehouseId)};
    auto stock = data::openDataset(Connection(), scope.Transaction(), Schema().dataset("STOCK"), {}, W::allOf(std::move(where)));
    scope.Commit();
    // The average over the sums, in exact ten-thousandths: Σ cost / Σ quantity.
    double q = 0;
    // Summing cost and quantity weights the rows: 10 pieces for 50 and 30 pieces for 90 give 140 /
    // 40 = 3.50, whereas the mean of the unit prices 5 and 3 would be 4.
    rm::Currency c;
    for (stock.first(); !stock.eof(); stock.next()) {
        if (!stock.isNull("QTY")) q += stock.value("QTY").asDouble();
        if (!stock.isNull("COSTSUM")) c = c + rm::Currency::fromDouble(stock.value("COSTSUM").asDouble());
    }
    // Quantities are doubles, so movements that cancel out may leave a tiny remainder; within 1e-9
    // it counts as no stock and the price stays zero. Negative stock still has a price: -10 over
    // -2 gives 5.
    if (q > 1e-9 || q < -1e-9) ACostPrice = rm::Currency::fromDouble(c.toDouble() / q);
}

rm::Binary TkvGoodsService::GetGoodsBatchCodes(const std::int64_t& AGoodsId, const std::int64_t& AStorehouseId) {
    // A given storehouse goes in as the query's parameter. Otherwise that parameter is null and
    // the condition from Storehouses does the narrowing instead.
    return Stream("GoodsBatchCodes", AStorehouseId > 0 ? W{} : Storehouses(AStorehouseId),
                  {{"GOODSID", AGoodsId}, {"STOREHOUSE_ID", AStorehouseId > 0 ? data::Value(AStorehouseId) : data::Value()}});
}

// --- the generic writes -------------------------------------------------------------------------

rm::Binary TkvGoodsService::UpdateData(const rm::Binary& aDelta) {
    const std::vector<data::Delta> deltas = data::readDeltas(aDelta);
    // Collected for the whole packet first, so one dataset that is not allowed refuses the packet
    // before a right is asked or a row written.
    std::vector<const GoodsRight*> rights;
    for (const auto& d : deltas) {
        const DirectWrite* write = nullptr;
        for (const auto& w : kDirectWrites)
            if (data::equalsNoCase(w.dataset, d.name)) write = &w;
        if (!write) throw data::DataError("商品资料只能通过商品的保存和删除操作修改：" + d.name);
        rights.push_back(write->right);
    }
    {
        // The rights are settled in a short scope of their own, which is closed before ApplyDeltas
        // takes the original packet. One missing right stops all of its deltas.
        TransactionScope scope(*this);
        for (const auto* right : rights) CheckGoodsRight(Connection(), scope.Transaction(), SessionObject().UserId(), *right);
        scope.Commit();
    }
    return ApplyDeltas(aDelta);
}

std::int32_t TkvGoodsService::ExecuteCommandEx(const std::string& aCommandName,
                                               const std::optional<::kvLibrary::DataParameterArray>& aInputParameters,
                                               std::optional<::kvLibrary::DataParameterArray>& aOutputParameters) {
    // Has to stay ahead of RunCommand, because commands bypass the dataset list and the rights
    // that UpdateData checks.
    RequireAdministratorForSql();
    return RunCommand(aCommandName, aInputParameters, aOutputParameters);
}

} // namespace kv::goods
