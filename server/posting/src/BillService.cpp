#include "kv/posting/BillService.hpp"

#include "kv/posting/BillAccounts.hpp"
#include "kv/posting/BillChecks.hpp"
#include "kv/posting/BillCode.hpp"
#include "kv/posting/PreparePost.hpp"

#include "kv/app/GoodsBaseInfo.hpp"
#include "kv/app/ValueConversion.hpp"
#include "kv/server/MessageBroker.hpp"
#include "kv/shared/Text.hpp"

#include "zembra/data/business_processor.hpp"
#include "zembra/data/fill.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/fb/error.hpp"
#include "zembra/fb/statement.hpp"

#include <ibase.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <strings.h>

namespace kv::posting {

namespace fb = zembra::fb;
namespace data = zembra::data;
namespace rm = zembra::remoting;
using kv::server::ServerLockGuard;
using namespace kv::posting::checks;

namespace {

const char* kSaveBusy = "服务器正在处理其它客户端的保存操作，请稍后再试！";
const char* kPostBusy = "服务器正在处理其它客户端的审核操作，请稍后再试！";
const char* kCodeBusy = "获取单据编号失败，系统忙，可能其它用户正在进行操作，请稍后再试！";
const char* kCopyBusy = "其它用户正在拷贝单据，请稍后再试！";
const char* kVoidDeletesOnly = "作废单据只能删除单据的数据，不能修改或增加！";
const char* kMoneyWithheld = "您没有“查看成本”的权限，看不到这张单据的金额，不能修改它的金额、数量和商品行！";

std::string Seconds(const fb::Timestamp& t) { return t.toString().substr(0, 19); }

bool IsReversibleType(const std::string& code) {
    for (const char* c : {"PurchasePrice", "PurchaseOrder", "SalePrice", "SaleOrder"})
        if (SameText(code, c)) return false;
    return true;
}

// A delta of a bill table, the column that names the bill its rows belong to, the table.
struct BillDeltaTarget {
    const char* Name;
    const char* OwnerColumn;
};
const BillDeltaTarget kSaveOrder[] = {{"Bill", "ID_"},          {"BillDetail", "BILL_ID"}, {"BillPayment", "BILL_ID"},
                                      {"RetailPayment", "BILL_ID"}, {"BillExtra", "BILL_ID"},  {"SequenceDetail", "BILLID"}};

// Screens other than bill screens whose rights a call of the bill services asks.
struct ScreenRight {
    const char* Caption;
    std::int64_t ActionId;
};
constexpr ScreenRight kVipScoreScreen{"VIP积分管理", 0x4B84B4C400D3D028};
constexpr ScreenRight kSplitTemplateScreen{"拆装模板", 0x69C6B35C01135078};
const BillRight kUseRight{"使用", Permit(0)};  // a dialog's only right: to open it

// The session user's right on a screen, from the user's PERMIT row for the screen's action id; the
// administrator holds every right, a missing row grants nothing.
void CheckScreenRight(fb::Attachment& att, fb::Transaction& tr, std::int64_t userId, const ScreenRight& screen,
                      const BillRight& right) {
    if (userId == 0) return;
    fb::Statement st(att, tr,
                     "SELECT FIRST 1 PERMITFLAGS FROM PERMIT WHERE USER_ID = :U AND ACTIONID = :A "
                     "AND COALESCE(OWNER_TYPE, 0) = 0 ORDER BY ID_");
    st.set("U", userId).set("A", screen.ActionId).open(tr);
    const auto flags = static_cast<std::uint64_t>(st.fetch() && !st.isNull(0) ? st.getInt64(0) : 0);
    st.close();
    if ((flags & right.Permits) == 0) throw std::runtime_error(Fill("您没有“%s”的%s权限！", screen.Caption, right.Name));
}

// The bill types a save's header delta gives: those of new rows and of changed types.
std::vector<std::int64_t> DeltaBillTypes(const std::vector<std::pair<data::Delta*, const BillDeltaTarget*>>& present) {
    std::vector<std::int64_t> types;
    for (const auto& [delta, target] : present) {
        if (!SameText(target->Name, "Bill")) continue;
        const int column = delta->fieldIndex("BILLTYPE_ID");
        if (column < 0) continue;
        const auto index = static_cast<std::size_t>(column);
        for (const auto& change : delta->changes)
            if (change.kind == data::ChangeKind::Insert || (change.kind != data::ChangeKind::Delete && change.changed(index)))
                types.push_back(AsId(change.newValues.at(index)));
    }
    return types;
}

data::Dataset Open(fb::Attachment& att, fb::Transaction& tr, const data::Schema& schema, const char* dataset,
                   const std::string& where, std::int64_t id) {
    return TkvBillPostProcessor::OpenWhere(att, tr, schema.dataset(dataset), where, id);
}

// A dataset of the schema whose condition takes the id as :ID, written straight into the stream
// with the cost figures the session's user may not see withheld (docs/rights.md); `billType`, when
// given, is the bill type of every row. With `storehouses` the storehouses (source and destination)
// of each row written are gathered into it, read in the same pass; whether the rows name both.
bool StreamTable(kv::app::TkvSuperService& service, data::DatasetStreamWriter& out, const char* dataset, const std::string& where,
                 std::int64_t id, std::optional<std::int64_t> billType, std::set<std::int64_t>* storehouses = nullptr) {
    const auto& ds = service.Schema().dataset(dataset);
    const auto withheld = service.CostWithheld(ds, billType);
    fb::Statement st(service.Connection(), service.Transaction(), ds.selectSql(where));
    if (where.find(":ID") != std::string::npos) st.set("ID", id);
    st.open(service.Transaction());
    const std::optional<int> from = storehouses ? st.findColumn("SRCSTOREHOUSE_ID") : std::nullopt;
    const std::optional<int> to = storehouses ? st.findColumn("DESTSTOREHOUSE_ID") : std::nullopt;
    const auto gather = [&](fb::Statement& row) {
        for (const int c : {*from, *to})
            if (!row.isNull(c)) storehouses->insert(row.getInt64(c));
    };
    if (from && to) data::streamRows(out, ds.name, ds.datasetFields(), st, -1, withheld ? &*withheld : nullptr, gather);
    else data::streamRows(out, ds.name, ds.datasetFields(), st, -1, withheld ? &*withheld : nullptr);
    st.close();
    return from && to;
}

// A stored bill whose money was withheld from the user (docs/rights.md, Cost figures): what he
// sends back of it cannot have been worked out from its money, so his save may change its other
// fields but not write a withheld column, a line's quantity, nor add or remove a row of the bill or
// its lines.
void CheckWithheldMoneyKept(const data::SchemaDataset& dataset, const data::Delta& delta) {
    if (!SameText(dataset.name, "BILL") && !SameText(dataset.name, "BILLDETAIL")) return;
    const auto named = [](const std::vector<std::string>& names, const std::string& field) {
        return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, field); });
    };
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < delta.fields.size(); ++i) {
        const std::string& field = delta.fields[i].name;
        if (named(dataset.cost, field) || named(dataset.billMoney, field) || SameText(field, "QTY")) kept.push_back(i);
    }
    for (const auto& change : delta.changes) {
        if (change.kind != data::ChangeKind::Update) throw std::runtime_error(kMoneyWithheld);
        for (const std::size_t i : kept)
            if (change.changed(i)) throw std::runtime_error(kMoneyWithheld);
    }
}

std::optional<kv::server::IServerMessageBroker*> Broker() {
    try {
        return &kv::server::ServerMessageBroker();
    } catch (const std::logic_error&) {
        return std::nullopt;  // a server without clients to tell
    }
}

} // namespace

// --- activation and helpers -------------------------------------------------------------------

std::int64_t TkvBillService::Scalar(const std::string& sql, std::int64_t id, std::int64_t none) {
    TransactionScope scope(*this);
    fb::Statement st(Connection(), scope.Transaction(), sql);
    st.set("ID", id).open(scope.Transaction());
    const std::int64_t v = st.fetch() && !st.isNull(0) ? st.getInt64(0) : none;
    st.close();
    scope.Commit();
    return v;
}

std::string TkvBillService::BillTypeCodeOfBill(std::int64_t billId) {
    TransactionScope scope(*this);
    fb::Statement st(Connection(), scope.Transaction(),
                     "select code_ from billtype where id_ = (select billtype_id from bill where id_ = :ID)");
    st.set("ID", billId).open(scope.Transaction());
    std::string code = st.fetch() && !st.isNull(0) ? st.getString(0) : std::string();
    st.close();
    scope.Commit();
    return code;
}

RoundLine<TkvBillService::NumberRequest>& TkvBillService::Numbers() {
    static RoundLine<NumberRequest> line;
    return line;
}

TakenBillNumber TkvBillService::TakeNumber(std::int64_t billId, HeldBillNumbers& held) { return TakeNumber(billId, std::nullopt, held); }

TakenBillNumber TkvBillService::TakeNumber(std::int64_t billId, const std::optional<BillToNumber>& read, HeldBillNumbers& held) {
    try {
        RoundTicket<NumberRequest> ticket;
        ticket.Work = {read ? *read : ReadBillToNumber(Connection(), Transaction(), billId), &held, {}};
        Numbers().Join(AccountSetLocks().Name, ticket, [this](const NumberTickets& tickets) { NumberRound(tickets); },
                       std::chrono::milliseconds(kv::server::ServerLocks().DefaultWaitMs()),
                       [] { return std::make_exception_ptr(kv::server::EServerBusy(kCodeBusy, kv::server::lkBillCode)); });
        return ticket.Work.Taken;
    } catch (const kv::server::EServerBusy&) {
        throw;  // busy travels as itself: the client may try again
    } catch (const std::exception& e) {
        throw std::runtime_error("获取单据编号发生错误!" + MessageOf(e));
    }
}

std::string TkvBillService::NumberBill(std::int64_t billId, HeldBillNumbers& held) {
    const TakenBillNumber taken = TakeNumber(billId, held);
    WriteBillNumber(Connection(), Transaction(), billId, taken.Number);
    return taken.Code;
}

// The bills of one round are numbered one after the other in one numbering transaction, committed
// once: each sees the numbers handed out before it (the counter written, the numbers held). A bill
// that cannot be numbered (its type is gone) fails alone; it has written nothing.
void TkvBillService::NumberRound(const NumberTickets& tickets) {
    ServerLockGuard numbering(kv::server::lkBillCode, AccountSetLocks(), kCodeBusy);
    fb::Transaction own(Connection());
    for (auto* ticket : tickets) {
        try {
            ticket->Work.Taken = TakeBillNumber(Connection(), own, ticket->Work.Bill, AccountSetLocks().Name, *ticket->Work.Held);
        } catch (const std::exception&) {
            ticket->Error = std::current_exception();
        }
    }
    own.commit();
}

void TkvBillService::WriteBillCode(std::int64_t billId, const std::string& code) {
    fb::Statement st(Connection(), Transaction(), "UPDATE BILL SET CODE_ = :CODE WHERE ID_ = :ID");
    st.set("CODE", code).set("ID", billId).execute(Transaction());
}

rm::Binary TkvBillService::BillTables(std::int64_t billId, bool payments, bool serials) {
    TransactionScope scope(*this, Access::ReadOnly);
    auto& att = Connection();
    auto& tr = scope.Transaction();
    const std::int64_t user = SessionObject().UserId(), shop = SessionObject().GetShopId();
    // The bill's shop and its header's storehouses before anything is read; its lines' storehouses
    // gathered from the lines as they are streamed and checked before the answer leaves, in the same
    // transaction: a bill of many lines is read once.
    CheckBillShop(att, tr, user, shop, billId, BillLines::LeftToCaller);
    const std::int64_t type = BillTypeOfBill(att, tr, billId);
    CheckBillRead(att, tr, user, type, BillRead::OwnScreen);
    data::DatasetStreamWriter out;
    std::set<std::int64_t> lineStorehouses;
    StreamTable(*this, out, "BILL", "ID_ = :ID", billId, type);
    const bool gathered = StreamTable(*this, out, "BILLDETAIL", "BILL_ID = :ID", billId, type, user == 0 ? nullptr : &lineStorehouses);
    if (gathered) CheckLineStorehouseShops(att, tr, user, shop, lineStorehouses);
    else CheckBillShop(att, tr, user, shop, billId);
    if (payments) StreamTable(*this, out, "BILLPAYMENT", "BILL_ID = :ID", billId, type);
    if (serials) StreamTable(*this, out, "SEQUENCEDETAIL", "BILLID = :ID", billId, type);
    StreamTable(*this, out, "BILLEXTRA", "BILL_ID = :ID", billId, type);
    scope.Commit();
    return out.finish();
}

// --- new, save, load --------------------------------------------------------------------------

rm::Binary TkvBillService::GetBillData(const std::int64_t& ABillId, const std::optional<::kvLibrary::StringArray>& names) {
    bool payments = false, serials = false;
    if (names)
        for (const auto& n : *names) {
            payments = payments || SameText(n, "BillPayment");
            serials = serials || SameText(n, "SequenceDetail");
        }
    return BillTables(ABillId, payments, serials);
}

rm::Binary TkvBillService::NewBill(const std::string& ABillTypeCode, std::optional<::kvLibrary::BillInfo>& ABillInfo,
                                   const std::optional<::kvLibrary::StringArray>& aTableNameArray) {
    ::kvLibrary::BillInfo info;
    info.BillTypeCode = ABillTypeCode;
    info.BillTypeId = BillTypeCodeToId(ABillTypeCode);
    info.BillId = GetId();  // 64 bits, as every record id
    ABillInfo = info;
    return GetBillData(info.BillId, aTableNameArray);
}

std::string TkvBillService::SaveBillData(const std::int64_t& ABillId, const rm::Binary& ADeltas, const bool& AFillCode) {
    std::vector<data::Delta> deltas = data::readDeltas(ADeltas);
    std::vector<std::pair<data::Delta*, const BillDeltaTarget*>> present;
    for (const auto& target : kSaveOrder)
        for (auto& d : deltas)
            if (SameText(d.name, target.Name)) present.emplace_back(&d, &target);

    // Saves of one account set run side by side: the bill's own row keeps two saves, or a save and
    // a posting, of one bill apart. Only opening stock, which the shop's stock procedures rework,
    // takes the save lock, until the transaction has ended.
    std::optional<ServerLockGuard> saving;
    HeldBillNumbers numbering;  // until the transaction has ended
    TransactionScope scope(*this);
    auto& att = Connection();
    auto& tr = scope.Transaction();

    // The bill's state as stored, read with its row locked, so that a posting cannot slip between
    // the check and the write; then the user's right to make or change it.
    const std::int64_t user = SessionObject().UserId();
    bool newBill = false;
    bool moneyWithheld = false;  // a stored bill whose money the user is not sent
    std::optional<fb::Date> storedDate;
    {
        fb::Statement st(att, tr,
                         "SELECT B.BILLSTATUS, B.BILLTYPE_ID, E.NAME_, B.MD_, B.BILLMAKER_ID, B.BILLDATE FROM BILL B "
                         "LEFT JOIN EMPLOYEES E ON E.ID_ = B.AUDITOR_ID WHERE B.ID_ = :ID");
        st.set("ID", ABillId).open(tr);
        if (st.fetch()) {
            const std::int64_t type = st.isNull(1) ? 0 : st.getInt64(1);
            const std::int64_t status = (type == 106 || type == 108 || st.isNull(0)) ? 0 : st.getInt64(0);
            const std::string auditor = st.isNull(2) ? std::string() : st.getString(2);
            const std::string changed = st.isNull(3) ? std::string() : Seconds(st.getValue(3).asTimestamp());
            const auto stamp = st.isNull(3) ? std::optional<fb::Timestamp>() : st.getValue(3).asTimestamp();
            const std::int64_t maker = st.isNull(4) ? user : st.getInt64(4);
            if (!st.isNull(5)) storedDate = st.getValue(5).asTimestamp().date();
            st.close();
            if (status != 0) throw std::runtime_error(Fill("当前单据已被\"%s\"于\"%s\"审核(红冲)，不能再进行保存操作！", auditor, changed));
            CheckBillRight(att, tr, user, type, kModifyRight);
            CheckBillShop(att, tr, user, SessionObject().GetShopId(), ABillId);  // as stored: a draft of another shop
            moneyWithheld = BillMoneyWithheld(type);
            CheckBillMaker(att, tr, user, maker);
            for (const auto& [delta, target] : present)
                if (SameText(target->Name, "Bill")) CheckHeaderUnchanged(delta, stamp);
            for (const auto other : DeltaBillTypes(present))
                if (other != type) CheckBillRight(att, tr, user, other, kModifyRight);
            fb::Statement lockRow(att, tr, "UPDATE BILL SET BILLSTATUS = BILLSTATUS WHERE ID_ = :ID");
            try {
                lockRow.set("ID", ABillId).execute(tr);
            } catch (const fb::Error& e) {
                // another save or a posting of this bill came first: the client may send it again
                if (e.hasGds(isc_update_conflict) || e.hasGds(isc_deadlock))
                    throw kv::server::EServerBusy(kSaveBusy, kv::server::lkSaveBill);
                throw;
            }
        } else {
            st.close();
            newBill = true;
            for (const auto type : DeltaBillTypes(present)) CheckBillRight(att, tr, user, type, kNewRight);
        }
    }

    for (auto& [delta, target] : present) {
        const auto& dataset = Schema().dataset(target->Name);
        CheckDeltaBelongsToBill(att, tr, dataset, *delta, target->OwnerColumn, ABillId);
        if (moneyWithheld) CheckWithheldMoneyKept(dataset, *delta);
        auto processor = MakeBusinessProcessor(dataset);
        if (SameText(target->Name, "Bill")) processor.setBeforeChange(KeepMakerAndAuditor(user, &kv::app::TkvSuperService::StampChange));
        processor.apply(att, tr, *delta);
    }
    if (newBill) FillBillShop(att, tr, SessionObject().GetShopId(), ABillId);
    TakeCalledPrices(att, tr, user, SessionObject().GetShopId(), ABillId);
    CheckBillScope(att, tr, user, SessionObject().GetShopId(), ABillId);
    CheckBillDate(att, tr, user, ABillId, storedDate);

    // The bill as saved: its type's code for the checks, its type and date for its number (each
    // statement prepared costs about as much as writing a line, so one reads all three).
    std::string typeCode;
    std::optional<BillToNumber> toNumber;
    {
        fb::Statement st(att, tr,
                         "SELECT T.CODE_, B.BILLTYPE_ID, B.BILLDATE FROM BILL B LEFT JOIN BILLTYPE T ON T.ID_ = B.BILLTYPE_ID "
                         "WHERE B.ID_ = :ID");
        st.set("ID", ABillId).open(tr);
        if (st.fetch()) {
            typeCode = st.isNull(0) ? std::string() : st.getString(0);
            toNumber = BillToNumber{ABillId, st.isNull(1) ? 0 : st.getInt64(1),
                                    st.isNull(2) ? fb::Timestamp() : st.getValue(2).asTimestamp()};
        }
        st.close();
    }
    CheckSaleLimits(att, tr, user, SessionObject().GetShopId(), ABillId, typeCode);
    const bool serialsSent =
        std::any_of(present.begin(), present.end(), [](const auto& p) { return SameText(p.second->Name, "SequenceDetail"); });
    if (serialsSent) CheckSerialsOnBillLines(att, tr, ABillId);
    CheckOutgoingSerialCount(att, tr, ABillId, serialsSent);
    CheckOrderLinesExecutable(att, tr, ABillId);
    CheckBillAccounts(att, tr, typeCode, ABillId);
    if (SameText(typeCode, "INIGOODSSTOCK")) {
        // opening stock is in force from its saving: once the shop's books are opened it stays as it is
        fb::Statement opened(att, tr, "SELECT CURVALUE FROM SYSCONFIG WHERE NAME_ = 'BusinessOpened' AND SHOPID = :S");
        opened.set("S", SessionObject().GetShopId()).open(tr);
        const bool booksOpened = opened.fetch() && !opened.isNull(0) && kv::Trim(opened.getString(0)) == "1";
        opened.close();
        if (booksOpened) throw std::runtime_error("已经开账，不能再录入或修改期初库存！");
        saving.emplace(kv::server::lkSaveBill, AccountSetLocks(), kSaveBusy);
        fb::Statement lines(att, tr,
                            "SELECT D.ID_, F_BILLLINE_STOREHOUSE(D.DESTSTOREHOUSE_ID, B.DESTSTOREHOUSE_ID) FROM BILLDETAIL D "
                            "JOIN BILL B ON B.ID_ = D.BILL_ID WHERE D.BILL_ID = :ID ORDER BY D.ID_ + 0");
        fb::Statement check(att, tr,
                            "SELECT AMESSAGE FROM P_CHECKSEQUENCECODE(:ADETAILID, :ASTOREHOUSEID, 1, 'INIGOODSSTOCK', 0)");
        std::vector<std::pair<std::int64_t, std::int64_t>> ids;
        lines.set("ID", ABillId).open(tr);
        while (lines.fetch()) ids.emplace_back(lines.getInt64(0), lines.isNull(1) ? 0 : lines.getInt64(1));
        lines.close();
        for (const auto& [detail, store] : ids) {
            check.set("ADETAILID", detail).set("ASTOREHOUSEID", store).open(tr);
            const std::string message = check.fetch() && !check.isNull(0) ? check.getString(0) : std::string();
            check.close();
            if (!message.empty()) throw std::runtime_error(message);
        }
        const data::ParamValues shop{{"ASHOPID", SessionObject().GetShopId()}};
        data::executeCommand(att, tr, Schema().command("P_BEFORE_SAVEINISTOCK"), shop);
        data::executeCommand(att, tr, Schema().command("P_AFTER_SAVEINISTOCK"), shop);
    }

    // each goods line's rate and base goods are its unit's: posting moves what they say
    CheckLineUnits(att, tr, ABillId);

    // The bill's row is wide: what the save itself writes to it (the maker of a new bill, who is
    // the caller whatever the delta said, with no auditor, which only posting writes; the number)
    // goes in one statement.
    std::string code;
    std::optional<TakenBillNumber> number;
    if (AFillCode) {
        number = TakeNumber(ABillId, toNumber, numbering);
        code = number->Code;
    }
    if (newBill || number) {
        std::string sets;
        if (newBill) sets = "BILLMAKER_ID = :U, AUDITOR_ID = NULL";
        if (number) sets += std::string(sets.empty() ? "" : ", ") + "BILLNO = :NO, CODE_ = :CODE";
        fb::Statement st(att, tr, "UPDATE BILL SET " + sets + " WHERE ID_ = :ID");
        if (newBill) st.set("U", user);
        if (number) st.set("NO", number->Number).set("CODE", number->Code);
        st.set("ID", ABillId).execute(tr);
    }
    scope.Commit();
    return code;
}

void TkvBillService::SaveDiscardedBillData(const std::int64_t& ABillId, const rm::Binary& ADeltas) {
    try {
        std::vector<data::Delta> deltas = data::readDeltas(ADeltas);
        const bool opening = SameText(BillTypeCodeOfBill(ABillId), "INIGOODSSTOCK");
        TransactionScope scope(*this);
        auto& att = Connection();
        auto& tr = scope.Transaction();
        {
            fb::Statement st(att, tr, "SELECT BILLSTATUS, BILLMAKER_ID FROM BILL WHERE ID_ = :ID");
            st.set("ID", ABillId).open(tr);
            const bool found = st.fetch();
            const bool posted = found && !st.isNull(0) && st.getInt64(0) != 0;
            const std::int64_t maker = found && !st.isNull(1) ? st.getInt64(1) : SessionObject().UserId();
            st.close();
            if (posted) throw std::runtime_error("已审核的单据不能作废");
            CheckBillMaker(att, tr, SessionObject().UserId(), maker);
        }
        CheckBillRight(att, tr, SessionObject().UserId(), BillTypeOfBill(att, tr, ABillId), kVoidRight);
        // the bill as stored: its shop, storehouses and partners are the user's to act for
        CheckBillScope(att, tr, SessionObject().UserId(), SessionObject().GetShopId(), ABillId);
        // a void deletes the stored rows; a row it would change or add would be a save past the save's checks
        for (const auto& d : deltas)
            for (const auto& change : d.changes)
                if (change.kind != data::ChangeKind::Delete) throw std::runtime_error(kVoidDeletesOnly);
        fb::Statement clear(att, tr, "delete from billgoodscheck where bill_id = :billid");
        clear.set("billid", ABillId).execute(tr);
        const data::ParamValues shop{{"ASHOPID", SessionObject().GetShopId()}};
        if (opening) data::executeCommand(att, tr, Schema().command("P_BEFORE_SAVEINISTOCK"), shop);
        for (const auto& [name, owner] : {std::pair<const char*, const char*>{"BillPayment", "BILL_ID"},
                                          {"BillExtra", "BILL_ID"}, {"BillDetail", "BILL_ID"}, {"Bill", "ID_"}})
            for (auto& d : deltas)
                if (SameText(d.name, name)) {
                    const auto& dataset = Schema().dataset(name);
                    CheckDeltaBelongsToBill(att, tr, dataset, d, owner, ABillId);
                    MakeBusinessProcessor(dataset).apply(att, tr, d);
                }
        if (opening) data::executeCommand(att, tr, Schema().command("P_AFTER_SAVEINISTOCK"), shop);
        scope.Commit();
    } catch (const kv::server::EServerBusy&) {
        throw;  // busy travels as itself: the client may try again
    } catch (const std::exception& e) {
        throw std::runtime_error("作废单据发生错误!" + MessageOf(e));
    }
}

// --- numbering --------------------------------------------------------------------------------

std::string TkvBillService::GetBillCode(const std::int64_t& ABillId) {
    HeldBillNumbers numbering;  // until the transaction has ended
    TransactionScope scope(*this);
    CheckBillRight(Connection(), scope.Transaction(), SessionObject().UserId(), BillTypeOfBill(Connection(), scope.Transaction(), ABillId),
                   kSaveRight);
    // numbering writes the bill: its shop, storehouses and partners are the user's, as for a save
    CheckBillScope(Connection(), scope.Transaction(), SessionObject().UserId(), SessionObject().GetShopId(), ABillId);
    const std::string code = NumberBill(ABillId, numbering);
    scope.Commit();
    return code;
}

// --- posting ----------------------------------------------------------------------------------

namespace {

// How often a posting that met another transaction's change of a row it writes is made: the
// first time and twice again; then the caller hears the busy message.
constexpr int kPostAttempts = 3;

// The engine refused a write because another transaction changed the row since, or holds it.
bool IsConcurrentUpdate(const std::exception& e) {
    const auto* error = dynamic_cast<const fb::Error*>(&e);
    return error && (error->hasGds(isc_update_conflict) || error->hasGds(isc_deadlock) || error->hasGds(isc_lock_conflict));
}

} // namespace

RoundLine<TkvBillService::PostingRequest>& TkvBillService::Postings() {
    static RoundLine<PostingRequest> line;
    return line;
}

// A posting joins its account set's line (RoundLine.hpp): it is made in a round with the
// postings that wait at the same time, and the round's one commit writes them all.
void TkvBillService::PostBill(const std::optional<::kvLibrary::BillPostInfo>& ABillPostInfo) {
    if (!ABillPostInfo) throw std::invalid_argument("没有审核信息");
    RoundTicket<PostingRequest> ticket;
    // the caller posts, whatever the client wrote as the auditor
    ticket.Work = {*ABillPostInfo, SessionObject().UserId(), SessionObject().GetShopId(), {}};
    Postings().Join(AccountSetLocks().Name, ticket, [this](const RoundTickets& tickets) { PostRound(tickets); },
                    std::chrono::milliseconds(kv::server::ServerLocks().DefaultWaitMs()),
                    [] { return std::make_exception_ptr(kv::server::EServerBusy(kPostBusy, kv::server::lkPostBill)); });
    const PostingResult& result = ticket.Work.Result;
    if (auto broker = Broker()) {
        const auto& session = SessionObject().SessionId();
        if (result.Partner > 0) (*broker)->NotifyPartnerChanged(session, result.Partner);
        if (result.FlowCompany > 0) (*broker)->NotifyBaseInfoChangedByLogicalName(session, "MaterialFlowCompany");
    }
}

// The ledgers (stock, cost layers, vouchers, accounts, balances) are rows that most postings
// share, which each posting holds until its transaction ends: the posting lock lets one round at a
// time write them (retail postings take the same lock). Each posting of the round runs under a
// savepoint: one that fails is undone alone and answered with its own error; one that met another
// transaction's change of a row it writes (a save of its bill, a settlement) is undone and made
// again on the rows as they now are, at most three times, then answered busy.
void TkvBillService::PostRound(const RoundTickets& tickets) {
    HeldBillNumbers numbering;  // until the round's transaction has ended
    ServerLockGuard ledgers(kv::server::lkPostBill, AccountSetLocks(), kPostBusy);
    RoundConnectionScope own(*this);  // the account set's round connection, not a pooled one
    TransactionScope scope(*this);
    auto& att = Connection();
    auto& tr = scope.Transaction();
    for (auto* ticket : tickets) {
        for (int attempt = 1;; ++attempt) {
            att.executeImmediate(tr, "SAVEPOINT POSTING");
            try {
                ticket->Work.Result = PostInRound(ticket->Work, numbering);
                att.executeImmediate(tr, "RELEASE SAVEPOINT POSTING ONLY");
                break;
            } catch (const std::exception& e) {
                att.executeImmediate(tr, "ROLLBACK TO SAVEPOINT POSTING");
                const bool concurrent = IsConcurrentUpdate(e);
                if (concurrent && attempt < kPostAttempts) continue;
                if (concurrent) ticket->Error = std::make_exception_ptr(kv::server::EServerBusy(kPostBusy, kv::server::lkPostBill));
                else if (dynamic_cast<const kv::server::EServerBusy*>(&e)) ticket->Error = std::current_exception();
                else ticket->Error = std::make_exception_ptr(std::runtime_error(MessageOf(e)));
                break;
            }
        }
    }
    try {
        scope.Commit();
    } catch (const std::exception& e) {
        throw std::runtime_error(MessageOf(e));
    }
}

// Locks the bill's row first (so that a save of the bill cannot slip in), reads and checks the
// bill, numbers it when asked and, for a red-word reversal, writes the reversing copy; then
// P_AUDITBILL_EX writes the ledgers.
TkvBillService::PostingResult TkvBillService::PostInRound(const PostingRequest& request, HeldBillNumbers& numbering) {
    const ::kvLibrary::BillPostInfo& info = request.Info;
    const std::int64_t auditor = request.Auditor;
    PostingResult result;
    auto& att = Connection();
    auto& tr = Transaction();
    // The bill's row locked and read by one statement (each statement prepared costs about as much
    // as writing a line): what the checks need, its type and whom the posting concerns, which
    // posting leaves as they are.
    fb::Statement bill(att, tr,
                       "UPDATE BILL SET BILLSTATUS = BILLSTATUS WHERE ID_ = :ID RETURNING CODE_, BILLDATE, BILLSTATUS, MD_, "
                       "BILLMAKER_ID, BILLTYPE_ID, (SELECT T.CODE_ FROM BILLTYPE T WHERE T.ID_ = BILL.BILLTYPE_ID), PARTNER_ID, "
                       "MATERIALFLOWCOMPANY_ID");
    bill.set("ID", info.BillId).execute(tr);
    if (bill.affectedRows() == 0) throw std::runtime_error("指定的审核单据不存在！");
    const std::string code = bill.isNull(0) ? std::string() : bill.getString(0);
    const bool dated = !bill.isNull(1);
    const fb::Timestamp billDate = dated ? bill.getValue(1).asTimestamp() : fb::Timestamp();
    const std::int64_t status = bill.isNull(2) ? 0 : bill.getInt64(2);
    const std::string changed = bill.isNull(3) ? std::string() : Seconds(bill.getValue(3).asTimestamp());
    const std::int64_t maker = bill.isNull(4) ? auditor : bill.getInt64(4);
    const std::int64_t type = bill.isNull(5) ? 0 : bill.getInt64(5);
    const std::string typeCode = bill.isNull(6) ? std::string() : bill.getString(6);
    result.Partner = bill.isNull(7) ? 0 : bill.getInt64(7);
    result.FlowCompany = bill.isNull(8) ? 0 : bill.getInt64(8);
    CheckBillRight(att, tr, auditor, type, info.IsRedWord ? kRedWordRight : kPostRight);
    CheckBillMaker(att, tr, auditor, maker);
    CheckBillScope(att, tr, auditor, request.Shop, info.BillId);

    const auto begin = PeriodBegin(att, tr, request.Shop);
    if (begin && dated && billDate < *begin) throw std::runtime_error("单据日期不能小于本期开始日期！");

    if (!info.IsRedWord) {
        // a line called in from an order takes no more than the order line still has open
        fb::Statement over(att, tr, "SELECT FIRST 1 MESSAGE FROM P_AUDITBILL_CHECKQTY(:ID, 0) WHERE OPENQTY IS NOT NULL");
        over.set("ID", info.BillId).open(tr);
        if (over.fetch()) throw std::runtime_error(over.getString(0));
        over.close();
    }

    // the discount right and the minimum sale price bind the one who posts a sale as they bound the
    // one who saved it
    if (!info.IsRedWord) CheckSaleLimits(att, tr, auditor, request.Shop, info.BillId, typeCode);
    if (!info.IsRedWord) CheckBillAccounts(att, tr, typeCode, info.BillId);
    if (!info.IsRedWord) CheckLineUnits(att, tr, info.BillId);  // a line may have been written past the save
    std::string newCode;
    if ((info.NewBillNumberAfterPost && !info.IsRedWord) || code.empty()) newCode = NumberBill(info.BillId, numbering);

    std::int64_t posted = info.BillId;
    if (info.IsRedWord && IsReversibleType(typeCode)) {
        if (status == 2) throw std::runtime_error("此单已经被红冲！红冲时间 \"" + changed + "\" ");
        posted = info.RedWordBillId > 0 && Scalar("SELECT COUNT(*) FROM BILL WHERE ID_ = :ID", info.RedWordBillId, 0) == 0
                     ? info.RedWordBillId
                     : GetId();
        fb::Statement mark(att, tr, "update bill set billstatus = :billstatus where id_ = :id");
        mark.set("billstatus", 2).set("id", info.BillId).execute(tr);
        const auto& s = Schema();
        data::executeCommand(att, tr, s.command("cmdCopyBill"), {{"DESTBILL_ID", posted}, {"BILL_ID", info.BillId}, {"AUDITOR_ID", auditor}});
        data::executeCommand(att, tr, s.command("cmdCopyBillDetail"), {{"SRCBILL_ID", info.BillId}, {"DESTBILL_ID", posted}, {"INOUT", -1}});
        data::executeCommand(att, tr, s.command("cmdCopyBillPayment"), {{"SRCBILL_ID", info.BillId}, {"DESTBILL_ID", posted}});
        data::executeCommand(att, tr, s.command("cmdCopySequenceDetail"), {{"SRCBILL_ID", info.BillId}, {"DESTBILL_ID", posted}});
    }

    data::executeCommand(att, tr, Schema().command("P_AUDITBILL_EX"),
                         {{"ABILLID", posted},
                          {"AUDITOR_ID", auditor},
                          {"ISREDWORD", info.IsRedWord ? 1 : 0},
                          {"IGNOROVERCREDIT", info.IgnorOverCredit ? 1 : 0},
                          {"BILLCODE", newCode}});
    return result;
}

// --- pre-posting checks -----------------------------------------------------------------------

template <class Check>
auto TkvBillService::WithProcessor(std::int64_t billId, bool redWord, Check check) {
    const std::string typeCode = BillTypeCodeOfBill(billId);
    const PreparePostKind& kind = PreparePostKindFor(typeCode);
    // the caller's shop; a user without one answers for the bill's shop
    std::int64_t shop = SessionObject().GetShopId();
    if (shop <= 0) shop = Scalar("SELECT COALESCE(SRCSHOP_ID, 2) FROM BILL WHERE ID_ = :ID", billId, 2);
    TransactionScope scope(*this);
    TkvBillPostProcessor processor(kind, Schema(), Connection(), scope.Transaction(), billId, redWord, shop);
    auto result = check(processor);
    scope.Commit();
    return result;
}

std::optional<::kvLibrary::AuditedError> TkvBillService::PostBill_CheckSequence(const std::int64_t& ABillId, const bool& AIsRedword) {
    auto failure = WithProcessor(ABillId, AIsRedword, [](TkvBillPostProcessor& p) { return p.CheckSequence(); });
    if (!failure) return std::nullopt;
    ::kvLibrary::AuditedError error;
    error.ErrorText = failure->Message;
    error.Param1 = rm::Variant(failure->DetailId);
    return error;
}

void TkvBillService::PostBill_FillCostPrice(const std::int64_t& ABillId, const bool& AIsRedword) {
    {
        // the cost prices go into the bill's lines: the posting right's business
        TransactionScope scope(*this);
        CheckBillRight(Connection(), scope.Transaction(), SessionObject().UserId(),
                       BillTypeOfBill(Connection(), scope.Transaction(), ABillId), AIsRedword ? kRedWordRight : kPostRight);
        CheckBillScope(Connection(), scope.Transaction(), SessionObject().UserId(), SessionObject().GetShopId(), ABillId);
        scope.Commit();
    }
    WithProcessor(ABillId, AIsRedword, [](TkvBillPostProcessor& p) { return p.FillCostPrice(); });
}

rm::Binary TkvBillService::PostBill_CheckNegativeStock(const std::int64_t& ABillId, const bool& AIsRedword) {
    return data::writeDataset(WithProcessor(ABillId, AIsRedword, [](TkvBillPostProcessor& p) { return p.CheckNegativeStock(); }));
}

rm::Binary TkvBillService::PostBill_CheckNoCostPrice(const std::int64_t& ABillId, const bool& AIsRedword) {
    return data::writeDataset(WithProcessor(ABillId, AIsRedword, [](TkvBillPostProcessor& p) { return p.CheckNoCostPrice(); }));
}

rm::Binary TkvBillService::PostBill_CheckBelowCostPrice(const std::int64_t& ABillId, const bool& AIsRedword) {
    const bool cost = MayViewCost();
    return data::writeDataset(WithProcessor(ABillId, AIsRedword, [cost](TkvBillPostProcessor& p) { return p.CheckBelowCostPrice(cost); }));
}

bool TkvBillService::PostBill_CheckMaterialFlow(const std::int64_t& ABillId, const bool& AIsRedword) {
    if (!AIsRedword) return true;
    const std::string code = BillTypeCodeOfBill(ABillId);
    if (SameText(code, "MaterialFlowReceive") || SameText(code, "MaterialFlowPay")) return true;
    return Scalar("select 1 from MATERIALFLOWBILLASSIGN where money <> 0 and refbillid = :ID", ABillId, 0) == 0;
}

::kvLibrary::BillOverPayReceive TkvBillService::PostBill_CheckReceivePay(const std::int64_t& ABillId, const bool& AIsRedword) {
    using R = ::kvLibrary::BillOverPayReceive;
    if (AIsRedword) return R::boprNone;
    const std::int64_t partner = Scalar("select partner_id from bill where id_ = :ID", ABillId, -1);
    if (partner <= 0) return R::boprNone;
    if (!FindPreparePostKind(BillTypeCodeOfBill(ABillId))) return R::boprNone;
    const bool payableVisible = !PayableWithheld();
    switch (WithProcessor(ABillId, false, [&](TkvBillPostProcessor& p) { return p.CheckReceivePay(partner, payableVisible); })) {
    case OverPayReceive::OverPay: return R::boprOverPay;
    case OverPayReceive::OverReceive: return R::boprOverReceive;
    case OverPayReceive::OverDelta: return R::boprOverDelta;
    case OverPayReceive::None: break;
    }
    return R::boprNone;
}

// --- reads ------------------------------------------------------------------------------------

std::int64_t TkvBillService::BillTypeCodeToId(const std::string& ATypeCode) {
    TransactionScope scope(*this, Access::ReadOnly);
    fb::Statement st(Connection(), scope.Transaction(), "SELECT ID_ FROM BILLTYPE WHERE UPPER(CODE_) = UPPER(:CODE)");
    st.set("CODE", ATypeCode).open(scope.Transaction());
    if (!st.fetch()) throw std::runtime_error("找不到单据类别！" + ATypeCode);
    const std::int64_t id = st.getInt64(0);
    st.close();
    scope.Commit();
    return id;
}

namespace {
std::int64_t Navigate(kv::app::TkvSuperService& service, const char* procedure, std::int64_t billId, const std::string& code) {
    kv::app::TkvSuperService::TransactionScope scope(service);
    fb::Statement st(service.Connection(), scope.Transaction(),
                     std::string("SELECT RESULTID FROM ") + procedure + "(:ABILLID, :ABILLTYPECODE, :ACURUSERID, :ASESSIONSHOP)");
    st.set("ABILLID", billId).set("ABILLTYPECODE", code).set("ACURUSERID", service.SessionObject().UserId())
        .set("ASESSIONSHOP", service.SessionObject().GetShopId()).open(scope.Transaction());
    const std::int64_t id = st.fetch() && !st.isNull(0) ? st.getInt64(0) : 0;
    st.close();
    scope.Commit();
    return id;
}
} // namespace

std::int64_t TkvBillService::NextBillId(const std::int64_t& ABillId, const std::string& ABillTypeCode) {
    return Navigate(*this, "P_NEXTBILLID_EX", ABillId, ABillTypeCode);
}

std::int64_t TkvBillService::PrevBillId(const std::int64_t& ABillId, const std::string& ABillTypecode) {
    return Navigate(*this, "P_PREVBILLID_EX", ABillId, ABillTypecode);
}

// A bill's summary, asked before its screen is known (to open a stored bill in the screen of its
// type, or a query row's partner, maker or operator card): a bill of the user's shops (the gate's
// scope="billshop"); its money left at 0 where the bill type's money is a cost he may not see.
std::optional<::kvLibrary::BillInfo> TkvBillService::GetBillInfo(const std::int64_t& ABillId) {
    TransactionScope scope(*this);
    data::Dataset d = Open(Connection(), scope.Transaction(), Schema(), "BillInfo", "A.ID_ = :ID", ABillId);
    scope.Commit();
    ::kvLibrary::BillInfo info;
    if (d.empty()) return info;
    const bool moneyWithheld = !d.isNull("BILLTYPE_ID") && BillMoneyWithheld(d.value("BILLTYPE_ID").asInt64());
    auto text = [&](const char* f) { return d.isNull(f) ? std::string() : d.value(f).asString(); };
    auto id = [&](const char* f) { return d.isNull(f) ? std::int64_t(0) : d.value(f).asInt64(); };
    auto money = [&](const char* f) { return rm::Currency::fromDouble(d.isNull(f) || moneyWithheld ? 0.0 : d.value(f).asDouble()); };
    info.BillId = id("ID_");
    info.BillCode = text("CODE_");
    if (!d.isNull("BILLDATE")) info.BillDate = kv::app::ToDateTime(d.value("BILLDATE").asTimestamp());
    info.BillTypeCode = text("BILLTYPECODE");
    info.BillTypeId = id("BILLTYPE_ID");
    info.BillTypeName = text("BILLTYPENAME");
    info.BillMakerId = id("BILLMAKER_ID");
    info.BillMakerName = text("BILLMAKERNAME");
    info.TotalMoney = money("TOTALMONEY");
    info.CurMoney = money("CURMONEY");
    info.LeftMoney = money("LEFTMONEY");
    info.TaxMoney = money("TAXMONEY");
    info.PosId = d.isNull("POSID") ? -1 : id("POSID");
    info.OperatorId = id("OPERATOR_ID");
    info.PartnerId = id("PARTNER_ID");
    info.CardId = id("CARD_ID");
    return info;
}

std::int64_t TkvBillService::GetBillTypeIdByBillId(const std::int64_t& ABillId) {
    // the till asks it before it loads a bill: a bill of the user's shops (the gate's scope="billshop"),
    // as the load asks; read from the bill itself: a bill without a maker still has its type
    return Scalar("SELECT BILLTYPE_ID FROM BILL WHERE ID_ = :ID", ABillId, 0);
}

bool TkvBillService::CheckBillExists(const std::int64_t& ABillId) {
    return Scalar("SELECT COUNT(*) FROM BILL WHERE ID_ = :ID", ABillId, 0) > 0;
}

namespace {
rm::Binary OneDataset(kv::app::TkvSuperService& service, const char* dataset, const std::string& where, std::int64_t id) {
    kv::app::TkvSuperService::TransactionScope scope(service);
    data::DatasetStreamWriter out;
    StreamTable(service, out, dataset, where, id, std::nullopt);
    scope.Commit();
    return out.finish();
}
} // namespace

rm::Binary TkvBillService::GetBillPaymentType(const std::int64_t& ABillId) {
    // the bill read as its own screen reads it, at the gate (scope="bill")
    return OneDataset(*this, "BILLPAYMENT", "BILL_ID = :ID", ABillId);
}
rm::Binary TkvBillService::GetStyles(const std::int64_t& AObjectId) { return OneDataset(*this, "PRINTSTYLES", "OWNER = :ID", AObjectId); }
rm::Binary TkvBillService::GetStyle(const std::int64_t& AStyleId) { return OneDataset(*this, "PRINTSTYLES", "ID_ = :ID", AStyleId); }

rm::Binary TkvBillService::GetBillCredence(const std::int64_t& ABillId) {
    const std::int64_t reversal = Scalar("SELECT FIRST 1 ID_ FROM BILL WHERE SPECIAL_ID = :ID ORDER BY ID_ + 0", ABillId, 0);
    // a bill of the user's shops (the gate's scope="billshop") whose vouchers he may see; the amounts
    // he may not see come as NULL (the schema's CREDENCE)
    TransactionScope scope(*this, Access::ReadOnly);
    CheckBillRead(Connection(), scope.Transaction(), SessionObject().UserId(), BillTypeOfBill(Connection(), scope.Transaction(), ABillId),
                  BillRead::Voucher);
    const auto& ds = Schema().dataset("CREDENCE");
    fb::Statement st(Connection(), scope.Transaction(), ds.selectSql("C.BILL_ID = :ID"));
    st.set("ID", reversal > 0 ? reversal : ABillId).set(kSessionUserParam, SessionObject().UserId());
    st.open(scope.Transaction());
    data::DatasetStreamWriter out;
    data::streamRows(out, ds.name, ds.datasetFields(), st);
    st.close();
    scope.Commit();
    return out.finish();
}

rm::Binary TkvBillService::GetUserBillItems(const std::int64_t&, const std::int64_t& ABillTypeId) {
    // The caller's own defaults, whichever user the client names.
    TransactionScope scope(*this);
    const auto& dataset = Schema().dataset("USERBILLITEMS");
    fb::Statement st(Connection(), scope.Transaction(), dataset.selectSql("USER_ID = :U AND BILLTYPE_ID = :T"));
    st.set("U", SessionObject().UserId()).set("T", ABillTypeId).open(scope.Transaction());
    data::Dataset d(dataset.name, dataset.datasetFields());
    data::fillDataset(d, st);
    st.close();
    scope.Commit();
    return data::writeDataset(d);
}

void TkvBillService::ClearImportGoods(const std::int64_t& ASessionId) {
    // Import work rows are keyed by a number that the server handed out to this session; another
    // session's rows are not the caller's to clear.
    if (!SessionObject().IssuedNumber(ASessionId)) throw std::runtime_error("导入数据不属于当前会话，不能清除！");
    TransactionScope scope(*this);
    fb::Statement st(Connection(), scope.Transaction(), "delete from import_goods_temp where session_id = :asessionid");
    st.set("asessionid", ASessionId).execute(scope.Transaction());
    scope.Commit();
}

// --- derived bills and maintenance ------------------------------------------------------------

void TkvBillService::BuildBillFromOrderBill(const std::int64_t& ADestBillId, const std::int64_t& ASrcBillId,
                                            const std::int64_t& ADestBillTypeId, const bool& AIsMerge,
                                            const bool& AIsNewBillCodeAfterSave, const std::int64_t&, const bool& AIsRefBill,
                                            const std::int64_t&) {
    try {
        HeldBillNumbers numbering;  // until the transaction has ended
        TransactionScope scope(*this);
        // lines into an existing draft change it; otherwise a new bill of the destination type
        const std::int64_t user = SessionObject().UserId();
        if (const std::int64_t stored = BillTypeOfBill(Connection(), scope.Transaction(), ADestBillId); stored != 0)
            CheckBillRight(Connection(), scope.Transaction(), user, stored, kModifyRight);
        else
            CheckBillRight(Connection(), scope.Transaction(), user, ADestBillTypeId, kNewRight);
        CheckBillShop(Connection(), scope.Transaction(), user, SessionObject().GetShopId(), ASrcBillId);
        data::executeCommand(Connection(), scope.Transaction(), Schema().command("P_BUILDBILLFROMORDERBILL"),
                             {{"ADESTBILLID", ADestBillId},
                              {"ASRCBILLID", ASrcBillId},
                              {"ADESTBILLTYPEID", ADestBillTypeId},
                              {"ABILLMAKERID", SessionObject().UserId()},
                              {"AISMERGE", AIsMerge ? 1 : 0},
                              {"AISREFBILL", AIsRefBill ? 1 : 0}});
        CheckBillScope(Connection(), scope.Transaction(), user, SessionObject().GetShopId(), ADestBillId);
        if (AIsNewBillCodeAfterSave && !AIsMerge) WriteBillCode(ADestBillId, NumberBill(ADestBillId, numbering));
        scope.Commit();
    } catch (const kv::server::EServerBusy&) {
        throw;  // busy travels as itself: the client may try again
    } catch (const std::exception& e) {
        throw std::runtime_error("生成单据数据发生错误!" + MessageOf(e));
    }
}

void TkvBillService::CopyBillToDraft(const std::int64_t& ADestBillId, const std::int64_t& ASrcBillId, const bool& ANeedBuildCode,
                                     const std::int64_t&) {
    ServerLockGuard copying(kv::server::lkCopyBillDraft, AccountSetLocks(), kCopyBusy);
    if (!CheckBillExists(ASrcBillId)) return;
    CopyBillDraftBatch(ANeedBuildCode, ::kvLibrary::LargeIntArray{ADestBillId}, ::kvLibrary::LargeIntArray{ASrcBillId}, std::nullopt);
}

void TkvBillService::CopyBillDraftBatch(const bool& ANeedFillCode, const std::optional<::kvLibrary::LargeIntArray>& ADestBillIds,
                                        const std::optional<::kvLibrary::LargeIntArray>& ASrcBillIds,
                                        const std::optional<::kvLibrary::LargeIntArray>&) {
    const std::size_t count = ADestBillIds ? ADestBillIds->size() : 0;
    CheckRequestCount(count, kMaxIdsPerRequest, "单据");
    ServerLockGuard copying(kv::server::lkCopyBillDraft, AccountSetLocks(), kCopyBusy);
    if (count != (ASrcBillIds ? ASrcBillIds->size() : 0)) throw std::invalid_argument("源单据和目标单据的个数不一致");
    HeldBillNumbers numbering;  // until the transaction has ended
    TransactionScope scope(*this);
    try {
        const std::int64_t user = SessionObject().UserId();
        for (std::size_t i = 0; i < count; ++i) {
            const std::int64_t dest = (*ADestBillIds)[i];
            // a draft of the source's type; a source that does not exist copies nothing
            if (const std::int64_t type = BillTypeOfBill(Connection(), scope.Transaction(), (*ASrcBillIds)[i]); type != 0)
                CheckBillRight(Connection(), scope.Transaction(), user, type, kNewRight);
            CheckBillShop(Connection(), scope.Transaction(), user, SessionObject().GetShopId(), (*ASrcBillIds)[i]);
            data::executeCommand(Connection(), scope.Transaction(), Schema().command("P_COPYBILLDRAFT"),
                                 {{"SRCBILL_ID", (*ASrcBillIds)[i]},
                                  {"DESTBILL_ID", dest},
                                  {"BILLMAKER_ID", SessionObject().UserId()},
                                  {"BILLCODE", std::string()}});
            CheckBillScope(Connection(), scope.Transaction(), user, SessionObject().GetShopId(), dest);
            if (ANeedFillCode) WriteBillCode(dest, NumberBill(dest, numbering));
        }
        scope.Commit();
    } catch (const kv::server::EServerBusy&) {
        throw;  // busy travels as itself: the client may try again
    } catch (const std::exception& e) {
        scope.Rollback();
        throw std::runtime_error(MessageOf(e));
    }
}

// Only a posted order that is not complete is stopped, of the caller's shop, by a user who may post
// it (its screen's right and, for another's order, "修改其它人单据").
void TkvBillService::StopOrderBill(const std::int64_t& ABillId) {
    try {
        TransactionScope scope(*this);
        auto& att = Connection();
        auto& tr = scope.Transaction();
        const std::int64_t user = SessionObject().UserId();
        fb::Statement order(att, tr,
                            "SELECT B.BILLTYPE_ID, UPPER(TRIM(T.CODE_)), COALESCE(B.BILLSTATUS, 0), B.BILLMAKER_ID, "
                            "COALESCE(B.REFCOMPLETED, 0) FROM BILL B LEFT JOIN BILLTYPE T ON T.ID_ = B.BILLTYPE_ID WHERE B.ID_ = :ID");
        order.set("ID", ABillId).open(tr);
        if (!order.fetch()) throw std::runtime_error("订单不存在！");
        const std::int64_t type = order.isNull(0) ? 0 : order.getInt64(0);
        const std::string code = order.isNull(1) ? std::string() : order.getString(1);
        const bool posted = order.getInt64(2) == 1;
        const std::int64_t maker = order.isNull(3) ? user : order.getInt64(3);
        const bool completed = order.getInt64(4) != 0;
        order.close();
        CheckBillShop(att, tr, user, SessionObject().GetShopId(), ABillId);
        CheckBillRight(att, tr, user, type, kPostRight);
        CheckBillMaker(att, tr, user, maker);
        if ((code != "PURCHASEORDER" && code != "SALEORDER") || !posted) throw std::runtime_error("只能终止已审核的订单！");
        if (completed) throw std::runtime_error("订单已经完成，不能再终止！");
        // the order as read: a posting or stop in between leaves it to the one that came first
        fb::Statement st(att, tr,
                         "UPDATE BILL SET REFCOMPLETED = 1, FORCESTOPED = 1 WHERE ID_ = :ID AND BILLSTATUS = 1 "
                         "AND COALESCE(REFCOMPLETED, 0) = 0");
        st.set("ID", ABillId).execute(tr);
        if (st.affectedRows() == 0) throw std::runtime_error("订单已经完成，不能再终止！");
        scope.Commit();
    } catch (const kv::server::EServerBusy&) {
        throw;  // busy travels as itself: the client may try again
    } catch (const std::exception& e) {
        throw std::runtime_error("订单终止错误:" + MessageOf(e));
    }
}

void TkvBillService::BatchDeleteBills(const std::optional<::kvLibrary::LargeIntArray>& ABillIds) {
    if (ABillIds) CheckRequestCount(ABillIds->size(), kMaxIdsPerRequest, "单据");
    TransactionScope scope(*this);
    try {
        if (ABillIds)
            for (const auto id : *ABillIds) {
                CheckBillRight(Connection(), scope.Transaction(), SessionObject().UserId(),
                               BillTypeOfBill(Connection(), scope.Transaction(), id), kDeleteRight);
                // the bill as stored: its shop, storehouses and partners are the user's to act for
                CheckBillScope(Connection(), scope.Transaction(), SessionObject().UserId(), SessionObject().GetShopId(), id);
                data::executeCommand(Connection(), scope.Transaction(), Schema().command("P_DELETE_BILL"), {{"ABILLID", id}});
            }
        scope.Commit();
    } catch (const kv::server::EServerBusy&) {
        throw;  // busy travels as itself: the client may try again
    } catch (const std::exception& e) {
        scope.Rollback();
        throw std::runtime_error(MessageOf(e));
    }
}

void TkvBillService::ModifyVIPScore(const std::int64_t& ACardID, const double& ADeltaScore, const std::int64_t&,
                                    const std::string& AProcessDescript) {
    try {
        if (!std::isfinite(ADeltaScore)) throw std::runtime_error("积分必须是有效的数字！");
        TransactionScope scope(*this);
        // The operator is the caller, whoever the client names.
        const std::int64_t operatorId = SessionObject().UserId();
        CheckScreenRight(Connection(), scope.Transaction(), operatorId, kVipScoreScreen, kModifyRight);
        CheckRowsOf("VIPCARD", std::span(&ACardID, 1));  // a card of a shop he may act for
        fb::Statement st(Connection(), scope.Transaction(), "Select CurScore from Vipcard where Id_ = :ID");
        st.set("ID", ACardID).open(scope.Transaction());
        if (!st.fetch()) throw std::runtime_error("该VIP已被删除，请刷新重试！");
        const double current = st.isNull(0) ? 0.0 : st.getValue(0).asDouble();
        st.close();
        if (current + ADeltaScore < -1e-9) throw std::runtime_error("手工冲减积分出现负数!");
        data::executeCommand(Connection(), scope.Transaction(), Schema().command("P_DEALWITHVIPSCORE"),
                             {{"CARDID", ACardID},
                              {"DELTASCORE", ADeltaScore},
                              {"BILLID", -1},
                              {"OPERATORID", operatorId},
                              {"TOTALMONEY", 0},
                              {"PROCESSDESCRIPT", AProcessDescript}});
        scope.Commit();
    } catch (const kv::server::EServerBusy&) {
        throw;  // busy travels as itself: the client may try again
    } catch (const std::exception& e) {
        throw std::runtime_error("错误:" + MessageOf(e));
    }
}

// --- procedures of the account set ------------------------------------------------------------

namespace {

// The rows of a selectable procedure (or any query of the service's own text) as a dataset whose
// fields are the result's columns.
template <class Bind>
data::Dataset SelectRows(kv::app::TkvSuperService& service, const char* name, const std::string& sql, Bind bind) {
    kv::app::TkvSuperService::TransactionScope scope(service);
    fb::Statement st(service.Connection(), scope.Transaction(), sql);
    bind(st);
    st.open(scope.Transaction());
    data::Dataset d(name);
    data::fillDataset(d, st);
    st.close();
    scope.Commit();
    return d;
}

std::string Text(const data::Dataset& d, const char* f) { return d.isNull(f) ? std::string() : d.value(f).asString(); }
std::int64_t Id(const data::Dataset& d, const char* f) { return d.isNull(f) ? 0 : d.value(f).asInt64(); }
rm::DateTime When(const data::Dataset& d, const char* f) {
    return d.isNull(f) ? rm::DateTime() : kv::app::ToDateTime(d.value(f).asTimestamp());
}

} // namespace

// The goods of a bill's lines: the bill read as its own screen reads it, at the gate (scope="bill").
std::optional<::kvLibrary::GoodsBaseInfoArray> TkvBillService::GetBillGoodsInfo(const std::int64_t& ABillId) {
    data::Dataset d = SelectRows(*this, "GoodsInfo", "SELECT * FROM P_BILL_GOODSINFO(:ID)", [&](fb::Statement& st) { st.set("ID", ABillId); });
    if (d.empty()) return std::nullopt;
    ::kvLibrary::GoodsBaseInfoArray out;
    for (d.first(); !d.eof(); d.next()) {
        out.push_back(kv::app::ReadGoodsBaseInfo(d, kv::app::kBillGoodsInfoColumns));
    }
    return out;
}

// The book stock at a stock-take date of one storehouse (one the caller may use: the call gate asks
// it of the argument), or (0) of every storehouse he may use (F_USER_STOREHOUSES); the cost
// price goes only to a user who may see cost.
rm::Binary TkvBillService::GetBillDataByStock(const std::int64_t& AStoreHouseId, const rm::DateTime& AStockCheckDate) {
    const bool cost = MayViewCost();
    TransactionScope scope(*this, Access::ReadOnly);
    auto& tr = scope.Transaction();
    fb::Statement st(Connection(), tr,
                     "SELECT P.GOODS_ID, P.DESTSTOREHOUSE_ID, IIF(:COST = 1, P.COSTPRICE, NULL) AS COSTPRICE, P.QTY2, P.HELPQTY2, "
                     "P.SELECTED FROM P_BILLDETAILFROMSTOCK(:ADATE, :ASTORE) P "
                     "WHERE :ALL = 1 OR POSITION(',' || P.DESTSTOREHOUSE_ID || ',', "
                     "(SELECT F_USER_STOREHOUSES(:U, :OWN) FROM RDB$DATABASE)) > 0 ORDER BY P.DESTSTOREHOUSE_ID, P.GOODS_ID");
    st.set("ADATE", kv::app::ToTimestamp(AStockCheckDate)).set("ALL", std::int64_t(SessionObject().UserId() == 0 ? 1 : 0))
        .set("U", SessionObject().UserId()).set("OWN", SessionObject().GetShopId())
        .set("COST", std::int64_t(cost ? 1 : 0));
    if (AStoreHouseId > 0) st.set("ASTORE", AStoreHouseId);
    else st.set("ASTORE", fb::Value());
    st.open(tr);
    data::Dataset d("P_BILLDETAILFROMSTOCK");
    data::fillDataset(d, st);
    st.close();
    scope.Commit();
    return data::writeDataset(d);
}

std::optional<::kvLibrary::MultiUnitInfo> TkvBillService::GetMultiInfo(const std::int64_t& ABaseGoodsId, const double& ABaseGoodsQty) {
    const std::int64_t session = SessionObject().GenSessionId();
    data::Dataset d = SelectRows(*this, "P_BUILDUNITSRELATION_EX", "SELECT * FROM P_BUILDUNITSRELATION_EX(:S, :G, :Q)",
                                 [&](fb::Statement& st) { st.set("S", session).set("G", ABaseGoodsId).set("Q", ABaseGoodsQty); });
    ::kvLibrary::MultiUnitInfo info;
    if (!d.empty()) {
        d.first();
        info.MultiUnitDescript = Text(d, "RELATIONDESCRIPT");
        info.MultiUnitQty = Text(d, "QTYDESCRIPT");
    }
    return info;
}

std::optional<::kvLibrary::SequenceGoodsArray> TkvBillService::GetSequenceGoods(const std::string& ASequenceCode,
                                                                                const std::int64_t& AStoreHouseId) {
    data::Dataset d = SelectRows(*this, "P_GETSEQUENCEGOODSINFOLIST", "SELECT * FROM P_GETSEQUENCEGOODSINFOLIST(:C, :S)",
                                 [&](fb::Statement& st) { st.set("C", ASequenceCode).set("S", AStoreHouseId); });
    ::kvLibrary::SequenceGoodsArray out;
    for (d.first(); !d.empty() && !d.eof(); d.next())
        out.push_back({Id(d, "GOODSID"), Text(d, "GOODSNAME"), Text(d, "SEQUENCECODE"), Id(d, "BATCHID"), Text(d, "REMARK")});
    return out;
}

std::optional<::kvLibrary::GoodsRepairInfo> TkvBillService::GetGoodsRepairInfo(const std::int64_t& AGoodsId, const std::string& ASequenceCode) {
    data::Dataset d = SelectRows(*this, "P_GOODSREPAIRINFO", "SELECT * FROM P_GOODSREPAIRINFO(:G, :C)",
                                 [&](fb::Statement& st) { st.set("G", AGoodsId).set("C", ASequenceCode); });
    ::kvLibrary::GoodsRepairInfo info;
    if (!d.empty()) {
        d.first();
        info.ABuyDate = When(d, "ABUYDATE");
        info.AWarranty = static_cast<std::int32_t>(Id(d, "AWARRANTY"));
        info.AInvoice = Text(d, "AINVOICE");
    }
    return info;
}

rm::Binary TkvBillService::GetMaterialsData(const std::int64_t& ARepairInBillDetailId) {
    // the line is read as its bill at the gate (scope="billdetail")
    return data::writeDataset(SelectRows(*this, "P_GETMATERIALS", "SELECT * FROM P_GETMATERIALS(:D)",
                                         [&](fb::Statement& st) { st.set("D", ARepairInBillDetailId); }));
}

namespace {
// Merging stock takes deletes the merged drafts and makes the destination (of the first one's type)
// or changes it. Ids that name no bill are left to the procedure, which refuses them, as it refuses
// a merged bill that is not a draft stock take. A stored destination, its row locked so that no
// posting slips in, is a draft stock take that the caller may change as he may save it: of his
// shop, and another's only with "修改其它人单据".
void CheckMergeRights(fb::Attachment& att, fb::Transaction& tr, std::int64_t user, std::int64_t shop,
                      const std::vector<std::int64_t>& ids, std::int64_t dest) {
    fb::Statement stored(att, tr,
                         "UPDATE BILL SET BILLSTATUS = BILLSTATUS WHERE ID_ = :ID RETURNING COALESCE(BILLSTATUS, 0), "
                         "(SELECT UPPER(TRIM(T.CODE_)) FROM BILLTYPE T WHERE T.ID_ = BILL.BILLTYPE_ID), BILLMAKER_ID");
    stored.set("ID", dest).execute(tr);
    if (stored.affectedRows() != 0) {
        const bool draft = stored.getInt64(0) == 0;
        const std::string code = stored.isNull(1) ? std::string() : stored.getString(1);
        const std::int64_t maker = stored.isNull(2) ? user : stored.getInt64(2);
        if (!draft || code != "STOCKCHECK") throw std::runtime_error("只能合并到未审核的盘点单！");
        CheckBillShop(att, tr, user, shop, dest);
        CheckBillMaker(att, tr, user, maker);
    }
    if (user == 0) return;
    std::int64_t firstType = 0;
    for (const std::int64_t id : ids) {
        const std::int64_t type = id == dest ? 0 : BillTypeOfBill(att, tr, id);
        if (type == 0) continue;
        if (firstType == 0) firstType = type;
        CheckBillRight(att, tr, user, type, kDeleteRight);
        CheckBillShop(att, tr, user, shop, id);
    }
    if (const std::int64_t stored = BillTypeOfBill(att, tr, dest); stored != 0) CheckBillRight(att, tr, user, stored, kModifyRight);
    else if (firstType != 0) CheckBillRight(att, tr, user, firstType, kNewRight);
}
} // namespace

void TkvBillService::MergeStockCheckBill(const std::string& ABillIdListStr, const rm::DateTime& AStockCheckDate,
                                         const std::int64_t& ADestBillId, const bool& ANeedFillCode) {
    try {
        // The list is read once, here: the rights are checked on these ids and the procedure
        // gets exactly them.
        const std::vector<std::int64_t> ids = kv::ParseIdList(ABillIdListStr);
        HeldBillNumbers numbering;  // until the transaction has ended
        TransactionScope scope(*this);
        CheckMergeRights(Connection(), scope.Transaction(), SessionObject().UserId(), SessionObject().GetShopId(), ids, ADestBillId);
        fb::Statement st(Connection(), scope.Transaction(), "EXECUTE PROCEDURE P_MERGESTOCKCHECKBILL(:L, :D, :B, :U)");
        st.set("L", kv::FormatIdList(ids)).set("D", kv::app::ToTimestamp(AStockCheckDate)).set("B", ADestBillId)
            .set("U", SessionObject().UserId()).execute(scope.Transaction());
        CheckBillScope(Connection(), scope.Transaction(), SessionObject().UserId(), SessionObject().GetShopId(), ADestBillId);
        if (ANeedFillCode) WriteBillCode(ADestBillId, NumberBill(ADestBillId, numbering));
        scope.Commit();
    } catch (const kv::server::EServerBusy&) {
        throw;  // busy travels as itself: the client may try again
    } catch (const std::exception& e) {
        throw std::runtime_error("发生错误:" + MessageOf(e));
    }
}

namespace {
// A repair bill (1677) or repair-finished bill (1678) of a repair-in line: the one already built,
// else a new one from the procedure.
std::int64_t BuildRepairBill(TkvBillService& service, int type, const char* procedure, std::int64_t repairInBill,
                             std::int64_t repairInLine, const std::function<void(std::int64_t)>& number) {
    kv::app::TkvSuperService::TransactionScope scope(service);
    fb::Statement existing(service.Connection(), scope.Transaction(),
                           "SELECT FIRST 1 ID_ FROM BILL WHERE BILLTYPE_ID = :T AND REFBILL_ID = :B AND REFORDERBILL_ID = :L");
    existing.set("T", type).set("B", repairInBill).set("L", repairInLine).open(scope.Transaction());
    if (existing.fetch()) {
        const std::int64_t id = existing.getInt64(0);
        existing.close();
        scope.Commit();
        return id;
    }
    existing.close();
    const std::int64_t user = service.SessionObject().UserId();
    CheckBillRight(service.Connection(), scope.Transaction(), user, type, kNewRight);
    const std::int64_t id = service.GetId();
    fb::Statement build(service.Connection(), scope.Transaction(), std::string("EXECUTE PROCEDURE ") + procedure + "(:N, :O, :L)");
    build.set("N", id).set("O", user).set("L", repairInLine).execute(scope.Transaction());
    CheckBillScope(service.Connection(), scope.Transaction(), user, service.SessionObject().GetShopId(), id);
    number(id);
    scope.Commit();
    return id;
}
} // namespace

std::int64_t TkvBillService::BuildRepair(int type, const char* procedure, std::int64_t repairInBill, std::int64_t repairInLine,
                                         bool needCode) {
    try {
        HeldBillNumbers numbering;  // until the transaction has ended
        return BuildRepairBill(*this, type, procedure, repairInBill, repairInLine, [&](std::int64_t id) {
            if (needCode) WriteBillCode(id, NumberBill(id, numbering));
        });
    } catch (const kv::server::EServerBusy&) {
        throw;  // busy travels as itself: the client may try again
    } catch (const std::exception& e) {
        throw std::runtime_error("发生错误:" + MessageOf(e));
    }
}

std::int64_t TkvBillService::BuildDoRepairBill(const std::int64_t& ARepairInBillId, const std::int64_t& ARepairInBillDetailId,
                                               const bool& ANeedBuildCode) {
    return BuildRepair(1677, "P_REPAIR_BUILDDOREPAIRBILL", ARepairInBillId, ARepairInBillDetailId, ANeedBuildCode);
}

std::int64_t TkvBillService::BuildRepairOverBill(const std::int64_t& ARepairInBillId, const std::int64_t& ARepairInBillDetailId,
                                                 const bool& ANeedBuildCode) {
    return BuildRepair(1678, "P_REPAIR_BUILDREPAIROVERBILL", ARepairInBillId, ARepairInBillDetailId, ANeedBuildCode);
}

// --- split templates and stock ----------------------------------------------------------------

rm::Binary TkvBillService::GetSplitTemplete() {
    const std::int64_t shop = SessionObject().GetShopId() > 0 ? SessionObject().GetShopId() : 2;
    return OneDataset(*this, "SPLITTEMPLETE", "SHOPID = :ID", shop);
}

namespace {
// A split template belongs to its shop (SHOPID; one stored without a shop is the main shop 2's, as a
// bill's): the templates named here, as stored in the caller's open transaction, must be of shops
// the session's user may act for (CheckShopOfCall). Those not stored are passed over (a line of no
// stored template is refused by the table's own key).
void CheckTemplateShops(kv::app::TkvSuperService& service, const std::set<std::int64_t>& templates) {
    if (service.SessionObject().UserId() == 0) return;
    kv::app::TkvSuperService::TransactionScope scope(service, kv::app::TkvSuperService::Access::ReadOnly);
    for (const std::int64_t id : templates) {
        fb::Statement st(service.Connection(), scope.Transaction(), "SELECT COALESCE(SHOPID, 2) FROM SPLITTEMPLETE WHERE ID_ = :T");
        st.set("T", id).open(scope.Transaction());
        const std::optional<std::int64_t> shop = st.fetch() ? std::optional(st.getInt64(0)) : std::nullopt;
        st.close();
        if (shop) service.CheckShopOfCall(*shop);
    }
    scope.Commit();
}

// A field's value in a change, as sent (`sent`) or as the row was read; none when it is not there.
std::optional<std::int64_t> IdOf(const data::Delta& delta, const data::DeltaChange& change, const char* field, bool sent) {
    const int at = delta.fieldIndex(field);
    const auto& values = sent ? change.newValues : change.oldValues;
    if (at < 0 || static_cast<std::size_t>(at) >= values.size() || values[static_cast<std::size_t>(at)].isNull()) return std::nullopt;
    return values[static_cast<std::size_t>(at)].asInt64();
}
} // namespace

rm::Binary TkvBillService::GetSplitTempleteDetail(const std::int64_t& ATempleteId) {
    CheckTemplateShops(*this, {ATempleteId});
    return OneDataset(*this, "SPLITTEMPLETEDETAIL", "A.TEMPLETEID = :ID", ATempleteId);
}

// The templates and their lines are written for the session's shop: every template a change touches
// is checked as stored before the writes and as stored after them, so that a clerk can neither
// change nor delete another shop's template or its lines, nor move a template or a line into
// another shop's; a new template saved without a shop is the session's.
void TkvBillService::SaveSplitTemplete(const rm::Binary& ADeltas) {
    std::vector<data::Delta> deltas = data::readDeltas(ADeltas);
    TransactionScope scope(*this);
    CheckScreenRight(Connection(), scope.Transaction(), SessionObject().UserId(), kSplitTemplateScreen, kUseRight);
    std::set<std::int64_t> before, after, inserted;
    for (const auto& d : deltas) {
        const bool templates = SameText(d.name, "SplitTemplete"), lines = SameText(d.name, "SplitTempleteDetail");
        for (const auto& change : d.changes) {
            if (change.kind != data::ChangeKind::Insert) {
                if (templates) {
                    if (const auto id = IdOf(d, change, "ID_", false)) before.insert(*id);
                } else if (lines) {
                    // the stored line's template, whatever the change says of it
                    const auto id = IdOf(d, change, "ID_", false);
                    if (const std::int64_t of = id ? Scalar("SELECT TEMPLETEID FROM SPLITTEMPLETEDETAIL WHERE ID_ = :ID", *id, 0) : 0)
                        before.insert(of);
                }
            }
            if (change.kind == data::ChangeKind::Delete) continue;
            const bool update = change.kind == data::ChangeKind::Update;
            const auto id = IdOf(d, change, templates ? "ID_" : "TEMPLETEID", true);
            const auto old = update ? IdOf(d, change, templates ? "ID_" : "TEMPLETEID", false) : std::nullopt;
            if (templates) {
                if (id) after.insert(*id);
                if (old) after.insert(*old);
                if (id && change.kind == data::ChangeKind::Insert) inserted.insert(*id);
            } else if (lines) {
                // a line's template is the one it names, or the one it keeps
                if (const auto of = id ? id : old) after.insert(*of);
            }
        }
    }
    CheckTemplateShops(*this, before);
    for (const char* name : {"SplitTemplete", "SplitTempleteDetail"})
        for (auto& d : deltas)
            if (SameText(d.name, name)) MakeBusinessProcessor(Schema().dataset(name)).apply(Connection(), scope.Transaction(), d);
    const std::int64_t shop = SessionObject().GetShopId() > 0 ? SessionObject().GetShopId() : 2;
    for (const std::int64_t id : inserted) {
        fb::Statement st(Connection(), scope.Transaction(), "UPDATE SPLITTEMPLETE SET SHOPID = :S WHERE ID_ = :T AND SHOPID IS NULL");
        st.set("S", shop).set("T", id).execute(scope.Transaction());
    }
    CheckTemplateShops(*this, after);
    scope.Commit();
}

rm::Binary TkvBillService::LoadStore(const std::int64_t& AStoreHouseID) {
    return OneDataset(*this, "LOADSTORE", "A.STOREHOUSE_ID = :ID", AStoreHouseID);
}

// --- reference bills and goods of a line ------------------------------------------------------

rm::Binary TkvBillService::GetRefBill(const std::string& ABillTypeCode, const rm::DateTime& ABeginDate, const rm::DateTime& AEnddate,
                                      const std::int64_t& AShopId, const std::int64_t& ABillMakerId, const std::int64_t& AOperatorId,
                                      const std::int64_t& APartnerId, const std::int32_t& ACompletedStatus, const std::string& ARemark,
                                      const std::int32_t& ABillStatus) {
    CheckShopOfCall(AShopId);
    const std::int64_t type = BillTypeCodeToId(ABillTypeCode);
    std::string where = "A.BILLTYPE_ID = :TYPE AND A.BILLDATE >= :BEGINDATE AND A.BILLDATE <= :ENDDATE AND A.BILLSTATUS = :STATUS "
                        "AND A.SRCSHOP_ID = :SHOP";
    if (ACompletedStatus != 2) where += " AND A.REFCOMPLETED = :COMPLETED";
    if (ABillMakerId >= 0) where += " AND A.BILLMAKER_ID = :MAKER";
    if (AOperatorId >= 0) where += " AND A.OPERATOR_ID = :OPERATOR";
    if (APartnerId >= 0) where += " AND A.PARTNER_ID = :PARTNER";
    const bool remark = ARemark.find_first_not_of(" \t") != std::string::npos;
    if (remark) where += " AND A.REMARK LIKE :REMARK";
    const auto& dataset = Schema().dataset("RefBill");
    TransactionScope scope(*this);
    CheckBillRead(Connection(), scope.Transaction(), SessionObject().UserId(), type, BillRead::CalledIn);
    fb::Statement st(Connection(), scope.Transaction(), dataset.selectSql(where));
    st.set("TYPE", type).set("BEGINDATE", kv::app::ToTimestamp(ABeginDate)).set("ENDDATE", kv::app::ToTimestamp(AEnddate))
        .set("STATUS", ABillStatus).set("SHOP", AShopId).set("SESSIONUSERID", SessionObject().UserId());
    if (ACompletedStatus != 2) st.set("COMPLETED", ACompletedStatus);
    if (ABillMakerId >= 0) st.set("MAKER", ABillMakerId);
    if (AOperatorId >= 0) st.set("OPERATOR", AOperatorId);
    if (APartnerId >= 0) st.set("PARTNER", APartnerId);
    if (remark) st.set("REMARK", ARemark);
    st.open(scope.Transaction());
    data::Dataset d(dataset.name, dataset.datasetFields());
    data::fillDataset(d, st);
    st.close();
    scope.Commit();
    return data::writeDataset(d);
}

rm::Binary TkvBillService::GetBillPrintData(const std::int64_t& ABillId, const std::optional<::kvLibrary::StringArray>&) {
    const std::int64_t partner = Scalar("SELECT COALESCE(PARTNER_ID, -1) FROM BILL WHERE ID_ = :ID", ABillId, -1);
    TransactionScope scope(*this);
    auto& att = Connection();
    auto& tr = scope.Transaction();
    CheckBillShop(att, tr, SessionObject().UserId(), SessionObject().GetShopId(), ABillId);
    const std::int64_t type = BillTypeOfBill(att, tr, ABillId);
    CheckBillRead(att, tr, SessionObject().UserId(), type, BillRead::Print);
    data::DatasetStreamWriter out;
    for (const char* name : {"BILL_PRINT", "BILLDETAIL_PRINT"}) {
        const auto& ds = Schema().dataset(name);
        const auto withheld = CostWithheld(ds, type);
        data::streamDataset(out, att, tr, ds, {{"ABILLID", ABillId}}, {}, -1, withheld ? &*withheld : nullptr);
    }
    StreamTable(*this, out, "PARTNER", "ID_ = :ID", partner, type);
    StreamTable(*this, out, "BILLEXTRA_PRINT", "BILL_ID = :ID", ABillId, type);
    scope.Commit();
    return out.finish();
}

rm::Binary TkvBillService::GetRefBillDetail(const std::int64_t& ARefBillId) {
    // a bill of the user's shops (the gate's scope="billshop") of a type he may read or call in; the
    // figures the session's user may see (the dataset reads the user's cost right)
    const auto& dataset = Schema().dataset("RefBillDetail");
    TransactionScope scope(*this);
    CheckBillRead(Connection(), scope.Transaction(), SessionObject().UserId(), BillTypeOfBill(Connection(), scope.Transaction(), ARefBillId),
                  BillRead::CalledIn);
    fb::Statement st(Connection(), scope.Transaction(), dataset.selectSql("A.BILL_ID = :ID"));
    st.set("ID", ARefBillId).set("SESSIONUSERID", SessionObject().UserId()).open(scope.Transaction());
    data::Dataset d(dataset.name, dataset.datasetFields());
    data::fillDataset(d, st);
    st.close();
    scope.Commit();
    return data::writeDataset(d);
}

std::optional<::kvLibrary::GoodsBaseInfo> TkvBillService::GetBillGoodsBaseInfo(const std::int64_t& ABillDetailId) {
    const std::int64_t goods = Scalar("select basegoodsid from billdetail where id_ = :ID", ABillDetailId, -1);
    if (goods < 0) throw std::runtime_error("单据明细中没有商品信息!");  // a line read as its bill at the gate (scope="billdetail")
    const std::int64_t shop = SessionObject().GetShopId() > 0 ? SessionObject().GetShopId() : 2;
    TransactionScope scope(*this);
    const auto& dataset = Schema().dataset("GoodsBaseInfo");
    fb::Statement st(Connection(), scope.Transaction(), dataset.selectSql("A.ID_ = :ID"));
    st.set("ID", goods).set("ASHOPID", shop).open(scope.Transaction());
    data::Dataset d(dataset.name, dataset.datasetFields());
    data::fillDataset(d, st);
    st.close();
    scope.Commit();
    if (d.empty()) throw std::runtime_error("没有找到对应的商品！");
    d.first();
    return kv::app::ReadGoodsBaseInfo(d, kv::app::kGoodsTableColumns);
}


// --- the data service's generic writes ---------------------------------------------------------

namespace {
// A delta or schema command could write any bill past every check of the bill operations.
void RefuseGenericWrite(const kv::app::TkvSuperService& service) {
    if (service.SessionObject().UserId() != 0) throw std::runtime_error("单据数据只能通过单据的保存、作废和审核操作修改！");
}

// A user's defaults of bill types ("默认选择设置"): each changed row replaces what the session's own
// user keeps for its bill type (a deleted row forgets it), whatever user the row names.
rm::Binary SaveUserBillItems(kv::app::TkvSuperService& service, fb::Attachment& connection, fb::Transaction& transaction,
                             std::vector<data::Delta> deltas) {
    const std::int64_t user = service.SessionObject().UserId();
    const auto id = [](const data::Value& v) { return v.isNull() ? fb::Value() : fb::Value(v.asInt64()); };
    for (auto& delta : deltas) {
        const int type = delta.fieldIndex("BILLTYPE_ID");
        if (type < 0) throw std::runtime_error("单据默认设置缺少单据类型！");
        for (auto& change : delta.changes) {
            const auto& values = change.kind == data::ChangeKind::Delete ? change.oldValues : change.newValues;
            const data::Value& billType = values.at(static_cast<std::size_t>(type));
            if (billType.isNull()) throw std::runtime_error("单据默认设置缺少单据类型！");
            fb::Statement(connection, transaction, "DELETE FROM USERBILLITEMS WHERE USER_ID = :U AND BILLTYPE_ID = :T")
                .set("U", user)
                .set("T", billType.asInt64())
                .execute(transaction);
            if (change.kind != data::ChangeKind::Delete) {
                const auto field = [&](const char* name) {
                    const int i = delta.fieldIndex(name);
                    return i < 0 ? fb::Value() : id(values.at(static_cast<std::size_t>(i)));
                };
                fb::Statement(connection, transaction,
                              "INSERT INTO USERBILLITEMS (USER_ID, BILLTYPE_ID, PARTNER_ID, STOREHOUSE_ID, OPERATOR_ID) "
                              "VALUES (:U, :T, :P, :S, :O)")
                    .set("U", user)
                    .set("T", billType.asInt64())
                    .set("P", field("PARTNER_ID"))
                    .set("S", field("STOREHOUSE_ID"))
                    .set("O", field("OPERATOR_ID"))
                    .execute(transaction);
            }
            change.status = data::ChangeStatus::Applied;
        }
    }
    return data::writeDeltas(deltas);
}
} // namespace

rm::Binary TkvBillService::UpdateData(const rm::Binary& aDelta) {
    auto deltas = data::readDeltas(aDelta);
    const bool defaultsOnly = !deltas.empty() && std::all_of(deltas.begin(), deltas.end(), [](const data::Delta& d) {
        return strcasecmp(d.name.c_str(), "USERBILLITEMS") == 0;
    });
    if (defaultsOnly && SessionObject().UserId() >= 0) {
        TransactionScope scope(*this);
        auto answer = SaveUserBillItems(*this, Connection(), scope.Transaction(), std::move(deltas));
        scope.Commit();
        return answer;
    }
    RefuseGenericWrite(*this);
    return ApplyDeltas(std::move(deltas));
}

std::int32_t TkvBillService::ExecuteCommandEx(const std::string& aCommandName,
                                              const std::optional<::kvLibrary::DataParameterArray>& aInputParameters,
                                              std::optional<::kvLibrary::DataParameterArray>& aOutputParameters) {
    RefuseGenericWrite(*this);
    return RunCommand(aCommandName, aInputParameters, aOutputParameters);
}

rm::Binary TkvBillServiceEx::UpdateData(const rm::Binary& aDelta) {
    RefuseGenericWrite(*this);
    return ApplyDeltas(aDelta);
}

std::int32_t TkvBillServiceEx::ExecuteCommandEx(const std::string& aCommandName,
                                                const std::optional<::kvLibrary::DataParameterArray>& aInputParameters,
                                                std::optional<::kvLibrary::DataParameterArray>& aOutputParameters) {
    RefuseGenericWrite(*this);
    return RunCommand(aCommandName, aInputParameters, aOutputParameters);
}

// --- kvBillServiceEx --------------------------------------------------------------------------

rm::Binary TkvBillServiceEx::GetBillData(const std::int64_t& ABillId, const std::optional<::kvLibrary::StringArray>&) {
    TransactionScope scope(*this);
    auto& att = Connection();
    auto& tr = scope.Transaction();
    CheckBillShop(att, tr, SessionObject().UserId(), SessionObject().GetShopId(), ABillId);
    const std::int64_t type = BillTypeOfBill(att, tr, ABillId);
    CheckBillRead(att, tr, SessionObject().UserId(), type, BillRead::OwnScreen);
    data::DatasetStreamWriter out;
    for (const auto& [dataset, where] : {std::pair<const char*, const char*>{"BILL", "ID_ = :ID"}, {"BILLDETAIL", "BILL_ID = :ID"},
                                         {"BILLPAYMENT", "BILL_ID = :ID"}, {"BILLEXTRA", "BILL_ID = :ID"},
                                         {"SEQUENCEDETAIL", "BILLID = :ID"}})
        StreamTable(*this, out, dataset, where, ABillId, type);
    scope.Commit();
    return out.finish();
}

std::int64_t TkvBillServiceEx::GetNextBillId(const std::int64_t& ABillId, const std::string& ABillTypeCode) {
    return Navigate(*this, "P_NEXTBILLID_EX", ABillId, ABillTypeCode);
}

std::int64_t TkvBillServiceEx::GetPrevBillId(const std::int64_t& ABillId, const std::string& ABillTypeCode) {
    return Navigate(*this, "P_PREVBILLID_EX", ABillId, ABillTypeCode);
}

// No client saves or discards through this service; both answer as they always have.
void TkvBillServiceEx::SaveBill(const rm::Binary&) {}
void TkvBillServiceEx::DiscardBill(const std::int64_t&) {}

namespace {
template <class Key>
fb::Value Lookup(kv::app::TkvSuperService& service, const std::string& sql, const Key& key, const std::string& missing) {
    kv::app::TkvSuperService::TransactionScope scope(service);
    fb::Statement st(service.Connection(), scope.Transaction(), sql);
    st.set("KEY", key).open(scope.Transaction());
    if (!st.fetch()) throw std::runtime_error(missing);
    fb::Value v = st.getValue(0);
    st.close();
    scope.Commit();
    return v;
}
} // namespace

// A bill of a shop the user may not act for is none to him.
std::string TkvBillServiceEx::BillIdToCode(const std::int64_t& ABillId) {
    const std::string shops = ShopRowsOf("SRCSHOP_ID");
    const auto v = Lookup(*this, "select code_ from bill where id_ = :KEY" + (shops.empty() ? "" : " and " + shops), ABillId,
                          "单据Id：" + std::to_string(ABillId) + "不存在！");
    return v.isNull() ? std::string() : v.asString();
}

std::int64_t TkvBillServiceEx::BillCodeToId(const std::string& ABillCode) {
    const std::string shops = ShopRowsOf("SRCSHOP_ID");
    return Lookup(*this, "select id_ from bill where code_ = :KEY" + (shops.empty() ? "" : " and " + shops), ABillCode,
                  "单据编号：" + ABillCode + "不存在！")
        .asInt64();
}

std::string TkvBillServiceEx::BillTypeIdToCode(const std::int64_t& ABillTypeId) {
    const auto v = Lookup(*this, "select code_ from billtype where id_ = :KEY", ABillTypeId,
                          "单据类别ID：" + std::to_string(ABillTypeId) + "不存在！");
    return v.isNull() ? std::string() : v.asString();
}

std::int64_t TkvBillServiceEx::BillTypeCodeToId(const std::string& ABillTypeCode) {
    return Lookup(*this, "select id_ from billtype where code_ = :KEY", ABillTypeCode, "单据类别编码：" + ABillTypeCode + "不存在！").asInt64();
}

} // namespace kv::posting
