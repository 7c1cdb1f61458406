/*
 * Carries a till bill from a set of empty tables through saving, holding and pickup to posting,
 * and answers the prices, cards and terminal registrations the till needs on the way. A save
 * writes the client's deltas first and then checks the bill as it stands in the open transaction,
 * so a check that fails has to throw before the commit. Saving with posting and posting alone meet
 * in PostInTransaction, which leaves locks, commit and rollback to its caller. TillPrices holds
 * the promotion rule for both the price quoted to the till and the check of the saved lines.
 * Registered tills are kept in the server object's list per connection name and belong to a
 * session, not to a user.
 */
#include "kv/retail/RetailService.hpp"

#include "kv/baseinfo/BaseInfoCache.hpp"
#include "kv/posting/BillChecks.hpp"
#include "kv/server/MessageBroker.hpp"
#include "kv/server/ServerObject.hpp"

#include "zembra/data/business_processor.hpp"
#include "zembra/data/fill.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/data/where.hpp"
#include "zembra/fb/statement.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>

namespace kv::retail {

namespace fb = zembra::fb;
namespace data = zembra::data;
namespace rm = zembra::remoting;
using namespace kv::posting::checks;
using kv::server::ServerLockGuard;
using kv::server::ServerObject;
using kv::TkvOnlinePos;
using W = data::WhereExpr;
using Op = W::Op;

namespace {

const char* kBusy = "系统忙，请稍后再试！";
const char* kNoCode = "生成零售单号失败！";
const char* kNoPos = "零售配置不正确，指定的POS机不存在！请先配置后再处理零售单据！";
// Fill puts the holder's name in the place of the mark here, and the till's name and then its
// shop's in the next message, so the order of the marks matters.
const char* kPosTaken = "您当前配置的POS机已经被用户<%s>使用，请重新选择POS机！";
const char* kOtherShopPos = "POS机“%s”属于门店“%s”，您没有该门店的权限！";
const char* kNotHolder = "POS机没有被您使用，不能清除它的挂单！";
const char* kNotRetail = "零售单据只能是零售单或零售退货单！";
const char* kHeldNotPosted = "挂单不能审核，请先提单结算！";
const char* kGenericWrite = "单据数据只能通过单据的保存、作废和审核操作修改！";
// The two bill types accepted here, a sale and a return; several limits below hold for the sale
// only. ClearHangUpBill spells 1670 out in its SQL, so the two must be kept equal.
constexpr std::int64_t kRetail = 1670;
constexpr std::int64_t kRetailReturn = 1671;

// The deltas a till save sends, the table each writes and the column naming the bill of its rows.
struct RetailDelta {
    // The name a delta bears in the client's stream. NewRetailBill gives its empty datasets the
    // same names, so what the client fills in comes back under a name the save finds.
    const char* Name;
    const char* Dataset;
    // For the header this is its own key; the other tables point to the header through it.
    const char* OwnerColumn;
};
// The header stands first because a save walks this table and not the client's stream: the bill's
// row is written before the rows that name it, whatever order they were sent in.
constexpr RetailDelta kSaveOrder[] = {{"Bill", "BILL", "ID_"},
                                      {"BillDetail", "BILLDETAIL", "BILL_ID"},
                                      {"BillPayment", "BILLPAYMENT", "BILL_ID"},
                                      {"RETAILPAYMENT", "RETAILPAYMENT", "BILL_ID"},
                                      {"SequenceDetail", "SEQUENCEDETAIL", "BILLID"}};

W Eq(std::string column, data::Value value) { return W::condition(std::move(column), Op::Equal, std::move(value)); }

// Rounds to four decimals, so 12.34567 becomes 12.3457. The tolerance of 0.00005 used in the
// comparisons is half of that last place.
double Money(double v) { return std::round(v * 10000.0) / 10000.0; }

// Turns the logic_error of a missing broker into an empty optional, so that registering or
// releasing a till still succeeds and only the broadcast is left out. The pointer is borrowed and
// must not be deleted.
std::optional<kv::server::IServerMessageBroker*> Broker() {
    try {
        return &kv::server::ServerMessageBroker();
    } catch (const std::logic_error&) {
        return std::nullopt;  // a server without clients to tell
    }
}

// Answers -1 for a bill that is missing or has no status, which the save's test for a held bill
// (3) then takes as not held.
std::int64_t BillStatusOf(fb::Attachment& att, fb::Transaction& tr, std::int64_t billId) {
    fb::Statement st(att, tr, "SELECT BILLSTATUS FROM BILL WHERE ID_ = :ID");
    st.set("ID", billId).open(tr);
    const std::int64_t status = st.fetch() && !st.isNull(0) ? st.getInt64(0) : -1;
    st.close();
    return status;
}

// The bill types a save's header delta gives: those of new rows and of changed types.
void CheckDeltaTypes(const data::Delta& delta) {
    const int column = delta.fieldIndex("BILLTYPE_ID");
    for (const auto& change : delta.changes) {
        if (change.kind == data::ChangeKind::Delete) continue;
        // Without the type column a new row cannot show what it is and is refused, while an edited
        // row keeps its stored type, which the save has tested before it applies the deltas.
        if (column < 0) {
            if (change.kind == data::ChangeKind::Insert) throw std::runtime_error(kNotRetail);
            continue;
        }
        const auto at = static_cast<std::size_t>(column);
        if (change.kind == data::ChangeKind::Insert || change.changed(at)) {
            const auto type = AsId(change.newValues.at(at));
            if (type != kRetail && type != kRetailReturn) throw std::runtime_error(kNotRetail);
        }
    }
}

// The prices the till offers a goods: the price procedure's row, with a promotion price below the
// goods' minimum sale price (`minimum`, price list 7 of the shop; 0 for none) raised to it when the
// user may not sell below it; the promotion then wins only while it is still the lowest price.
struct TillPrices {
    double retail = 0;
    // Empty means the price procedure gave no such price, which is not the same as a price of 0: a
    // 0 would count as the lowest price.
    std::optional<double> vip, promotion;
    int type = 0;  // 0 retail, 1 member, 2 promotion
    // Falls back to the retail price when the type names a price that is absent, as type 1 without
    // a member price.
    double Offered() const { return type == 1 && vip ? *vip : type == 2 && promotion ? *promotion : retail; }
    // With retail 10, member 9 and promotion 6, a minimum of 8 lifts the promotion to 8 and it
    // still wins. A minimum of 9.5 lifts it to 9.5, above the member price, so the type turns to 1
    // and Offered() gives 9. On a tie the promotion loses.
    void HoldPromotionAtMinimum(double minimum) {
        if (type != 2 || !promotion || minimum <= 0 || *promotion >= minimum - 0.00005) return;
        promotion = minimum;
        // The price the promotion has to beat: the member price counts only where it is below
        // retail.
        const double other = vip && *vip < retail ? *vip : retail;
        if (*promotion >= other - 0.00005) type = vip && *vip < retail ? 1 : 0;
    }
};

// Whether the user is held to the goods' minimum sale price: he has "允许低于最低售价" set off.
bool HeldToMinimumPrice(fb::Attachment& att, fb::Transaction& tr, std::int64_t user) {
    // The comparison with false holds only for an option that is set and off; an absent option
    // compares unequal, so such a user is not held.
    return user != 0 && UserOption(att, tr, user, "允许低于最低售价") == false;
}

// Answers 0 both for no row and for a null price, which HoldPromotionAtMinimum reads as no
// minimum.
double MinimumSalePrice(fb::Attachment& att, fb::Transaction& tr, std::int64_t shop, std::int64_t goods) {
    fb::Statement st(att, tr, "SELECT FIRST 1 PRICE FROM GOODSPRICES WHERE GOODSID = :G AND PRICEID = 7 AND SHOPID = :SHOP");
    st.set("G", goods).set("SHOP", shop).open(tr);
    const double minimum = st.fetch() && !st.isNull(0) ? st.getDouble(0) : 0.0;
    st.close();
    return minimum;
}

// The user's price and allowance limits on a till bill as stored after the save: a line sold at
// another price than the till's price procedure offers needs "零售价格修改" and, on a sale, may not
// fall below "最低销售折扣权限" percent of the retail price; a sale line may not go below the goods'
// minimum sale price through a promotion unless the user holds "允许低于最低售价"; an allowance needs
// "允许零售折让" and may not exceed "零售最高折让金额". An option the user has no row for restricts
// nothing.
void CheckTillLimits(fb::Attachment& att, fb::Transaction& tr, std::int64_t user, std::int64_t shop, std::int64_t billId) {
    if (user == 0) return;
    fb::Statement head(att, tr, "SELECT BILLTYPE_ID, COALESCE(GIVEUPMONEY, 0), CARD_ID FROM BILL WHERE ID_ = :ID");
    head.set("ID", billId).open(tr);
    // Without a header there is no type, card or allowance to judge, so the check ends quietly.
    if (!head.fetch()) {
        head.close();
        return;
    }
    const std::int64_t type = head.isNull(0) ? 0 : head.getInt64(0);
    const double giveup = head.getDouble(1);
    const std::int64_t card = head.isNull(2) ? 0 : head.getInt64(2);
    head.close();

    // The tolerance keeps rounding noise from refusing an allowance equal to the limit: with a
    // limit of 5, an allowance of 5.00 passes and 5.01 does not. A user without a limit stored
    // passes with any amount here.
    if (giveup > 0.00005) {
        if (UserOption(att, tr, user, "允许零售折让") == false) throw std::runtime_error("您没有零售折让的权限！");
        const auto most = UserOptionValue(att, tr, user, "零售最高折让金额");
        if (most && giveup > *most + 0.00005) throw std::runtime_error("您输入的折让金额已超过您的零售折让最高金额！");
    }

    // Only a user whose options restrict prices has his lines compared with the offered prices.
    const std::optional<bool> mayChange = UserOption(att, tr, user, "零售价格修改");
    const std::optional<double> lowest = UserOptionValue(att, tr, user, "最低销售折扣权限");
    // Returns are left out, so goods bought under a promotion can be taken back at the price paid.
    const bool heldToMinimum = type == kRetail && HeldToMinimumPrice(att, tr, user);
    // Leaves before the query, which runs the price procedure for each line. A return by a user
    // who may change prices ends here even if he has a discount limit, since that limit is for
    // sales.
    if (mayChange != false && !(lowest && type == kRetail) && !heldToMinimum) return;
    // each line at the prices of the storehouse posting moves: the line's own, else the bill's
    fb::Statement lines(att, tr,
                        "SELECT D.GOODS_ID, COALESCE(D.DISCPRICE, D.PRICE, 0), "
                        "P.RETAILPRICE, P.VIPPRICE, P.PROMOTIONPRICE, P.PRICETYPE, "
                        "(SELECT FIRST 1 M.PRICE FROM GOODSPRICES M WHERE M.GOODSID = D.GOODS_ID AND M.PRICEID = 7 AND M.SHOPID = :SHOP) "
                        "FROM BILLDETAIL D JOIN BILL B ON B.ID_ = D.BILL_ID "
                        "LEFT JOIN P_GETRETAILPRICEINFO(:SHOP, F_BILLLINE_STOREHOUSE(D.DESTSTOREHOUSE_ID, B.DESTSTOREHOUSE_ID), "
                        "D.GOODS_ID, :CARD) P ON 1 = 1 WHERE D.BILL_ID = :ID AND D.GOODS_ID > 0 ORDER BY D.ID_ + 0");
    // A bill without a card passes null. The left join keeps a line for which the procedure
    // answers no row, and the loop then skips it by its null retail price. Adding 0 to the sort
    // key leaves the order as it is but keeps Firebird from walking an index for it.
    lines.set("SHOP", shop).set("CARD", card > 0 ? data::Value(card) : data::Value()).set("ID", billId).open(tr);
    while (lines.fetch()) {
        // The discounted price where the line has one, else its plain price, else 0.
        const double sold = lines.getDouble(1);
        if (lines.isNull(2)) continue;  // no such goods: nothing to compare with
        TillPrices prices;
        prices.retail = lines.getDouble(2);
        if (!lines.isNull(3)) prices.vip = lines.getDouble(3);
        if (!lines.isNull(4)) prices.promotion = lines.getDouble(4);
        prices.type = lines.isNull(5) ? 0 : static_cast<int>(lines.getInt64(5));
        const double minimum = lines.isNull(6) ? 0.0 : lines.getDouble(6);
        // Tested against the stored minimum before the promotion is lifted. With a promotion of 6
        // and a minimum of 8, a line sold at 6 is refused here; one sold at 8 goes on and matches
        // the lifted promotion below, provided that still wins.
        if (heldToMinimum && prices.type == 2 && minimum > 0 && Money(sold) < Money(minimum) - 0.00005) {
            lines.close();
            char quoted[64];
            std::snprintf(quoted, sizeof quoted, "\"%.2f\"", minimum);
            throw std::runtime_error(std::string("销售单价不能低于此商品的最低售价") + quoted);
        }
        // Lifts the promotion as GetRetailPriceInfo does, so the line is compared with the price
        // the till was quoted and not with the procedure's raw one.
        if (heldToMinimum) prices.HoldPromotionAtMinimum(minimum);
        const double offered = prices.Offered();
        // A line at the offered price passes whatever the options below say. With retail 10,
        // member price 7 and a lowest discount of 80 percent, selling to the member at 7 is
        // accepted, while a price typed in as 7.5 is 75 percent and is refused.
        if (std::fabs(Money(sold) - Money(offered)) < 0.00005) continue;
        if (mayChange == false) {
            lines.close();
            throw std::runtime_error("您没有权限修改商品零售价格！");
        }
        // A goods without a retail price has no percentage to compare; the test on retail also
        // keeps the division from a zero.
        if (type == kRetail && lowest && prices.retail > 0.00005 && sold / prices.retail * 100.0 < *lowest - 0.00005) {
            lines.close();
            throw std::runtime_error("输入的零售价已低于允许的最低销售折扣！");
        }
    }
    lines.close();
}

} // namespace

// --- bills ------------------------------------------------------------------------------------

rm::Binary TkvRetailService::NewRetailBill(std::int64_t& ABillId, const std::optional<::kvLibrary::StringArray>&) {
    // No row is written for the id here. A save knows a new bill by finding no row under it, so an
    // id that is never saved leaves nothing behind.
    ABillId = GetId();
    TransactionScope scope(*this, Access::ReadOnly);
    data::DatasetStreamWriter out;
    for (const auto& d : kSaveOrder) {
        const auto& dataset = Schema().dataset(d.Dataset);
        data::Dataset empty(d.Name, dataset.datasetFields());
        out.add(empty);
    }
    scope.Commit();
    return out.finish();
}

// Takes the lock, tests the stored bill, applies the deltas, completes and checks what they wrote,
// tries the posting if asked, and commits once at the end. Whatever throws outside the posting
// part leaves the bill as it was. The auditor the client sends is ignored; posting uses the
// session's user.
void TkvRetailService::SaveRetailBill(const std::int64_t& ABillId, const rm::Binary& ABillData, const bool& APostFlag,
                                      const std::string& ABillCode, const std::int64_t&) {
    // Read before the lock is taken, so a stream that cannot be read fails without holding up
    // other saves.
    std::vector<data::Delta> deltas = data::readDeltas(ABillData);
    const std::int64_t user = SessionObject().UserId();
    // Locals are destroyed in reverse order, so this guard and the two optional ones must stay
    // declared above the scope: that way the transaction ends before a lock is let go.
    ServerLockGuard saving(kv::server::lkSaveBill, AccountSetLocks(), kBusy);
    std::optional<ServerLockGuard> posting, retail;  // held until the transaction has ended
    TransactionScope scope(*this);
    auto& att = Connection();
    auto& tr = scope.Transaction();
    bool newBill = true;
    {
        fb::Statement st(att, tr,
                         "SELECT B.BILLSTATUS, B.BILLTYPE_ID, E.NAME_, B.MD_ FROM BILL B "
                         "LEFT JOIN EMPLOYEES E ON E.ID_ = B.AUDITOR_ID WHERE B.ID_ = :ID");
        st.set("ID", ABillId).open(tr);
        if (st.fetch()) {
            newBill = false;
            const std::int64_t status = st.isNull(0) ? 0 : st.getInt64(0);
            const std::int64_t type = st.isNull(1) ? 0 : st.getInt64(1);
            const std::string auditor = st.isNull(2) ? std::string() : st.getString(2);
            // Cut to 19 characters, the length of a date and time down to the second.
            const std::string changed = st.isNull(3) ? std::string() : st.getValue(3).asTimestamp().toString().substr(0, 19);
            st.close();
            // A held bill (3) is not stopped here, since picking it up and saving it again is how
            // it gets paid.
            if (status == 1 || status == 2)
                throw std::runtime_error(Fill("当前单据已被\"%s\"于\"%s\"审核(红冲)，不能再进行保存操作！", auditor, changed));
            // Tests the type in the database, not the one in the delta, so a bill of another kind
            // cannot be edited through the till by sending a retail type for it.
            if (type != kRetail && type != kRetailReturn) throw std::runtime_error(kNotRetail);
            CheckBillRight(att, tr, user, type, kModifyRight);
            CheckBillShop(att, tr, user, SessionObject().GetShopId(), ABillId);  // as stored: a held bill of another shop
            // Sets the status to itself only to write the row: in Firebird another transaction
            // then cannot change this bill until this one ends, and the status just tested stays
            // true.
            fb::Statement lockRow(att, tr, "UPDATE BILL SET BILLSTATUS = BILLSTATUS WHERE ID_ = :ID");
            lockRow.set("ID", ABillId).execute(tr);
        } else {
            st.close();
        }
    }
    for (const auto& target : kSaveOrder)
        for (auto& delta : deltas) {
            // Each delta of a matching name is applied, even if the stream holds several; one
            // whose name is not in the table is passed over without an error.
            if (!SameText(delta.name, target.Name)) continue;
            const auto& dataset = Schema().dataset(target.Dataset);
            // Comes before the apply, while nothing of this delta has been written, and ties its
            // rows to ABillId through the owner column.
            CheckDeltaBelongsToBill(att, tr, dataset, delta, target.OwnerColumn, ABillId, true);
            auto processor = MakeBusinessProcessor(dataset);
            // Type, maker and auditor are columns of the header, so only its delta gets the type
            // test and the hook.
            if (SameText(target.Name, "Bill")) {
                CheckDeltaTypes(delta);
                processor.setBeforeChange(KeepMakerAndAuditor(user, &kv::app::TkvSuperService::StampChange));
            }
            processor.apply(att, tr, delta);
        }
    // What a new bill is can be read only after its header has been written, so the right to make
    // it is checked this late; a refusal still comes before the commit and undoes the rows.
    if (newBill) {
        const std::int64_t type = BillTypeOfBill(att, tr, ABillId);
        if (type != 0 && type != kRetail && type != kRetailReturn) throw std::runtime_error(kNotRetail);
        if (type != 0) CheckBillRight(att, tr, user, type, kNewRight);
        FillBillShop(att, tr, SessionObject().GetShopId(), ABillId);
        // Overwrites what the client's header said: the maker is the session's user, and a new
        // bill has no auditor until it is posted.
        fb::Statement st(att, tr, "UPDATE BILL SET BILLMAKER_ID = :U, AUDITOR_ID = NULL WHERE ID_ = :ID");
        st.set("U", user).set("ID", ABillId).execute(tr);
    }
    // Runs for new and existing bills alike and has to follow the deltas and FillBillShop. An
    // existing bill was checked as stored above, but the deltas may have moved it to another
    // storehouse, partner or shop.
    CheckBillScope(att, tr, user, SessionObject().GetShopId(), ABillId);
    CheckSerialsOnBillLines(att, tr, ABillId);  // posting reads the serial numbers by line
    CheckLineUnits(att, tr, ABillId);           // and moves each line's quantity times its unit's rate
    // A session without a shop is priced as the main shop 2, the same fallback GetRetailPriceInfo
    // uses for its quote.
    CheckTillLimits(att, tr, user, SessionObject().GetShopId() > 0 ? SessionObject().GetShopId() : 2, ABillId);

    // The sale is paid and saved whatever becomes of its posting: a posting refused here is undone
    // alone (to the savepoint) and logged, and the batch audit posts the bill later. A held bill
    // is not paid yet and is not posted.
    if (APostFlag && BillStatusOf(att, tr, ABillId) != 3) {
        try {
            // Locked inside the try, so a busy lock also ends in the log with the bill saved but
            // not posted. The guards go into the outer optionals because guards local to this
            // block would be let go before the commit.
            posting.emplace(kv::server::lkPostBill, AccountSetLocks(), kBusy);
            retail.emplace(kv::server::lkRetailPost, AccountSetLocks(), kBusy);
            att.executeImmediate(tr, "SAVEPOINT TILL_POSTING");
            try {
                PostInTransaction(ABillId, ABillCode, true);
            } catch (...) {
                // Undoes the posting before passing the error on to the outer handler, which logs
                // it. An exception not derived from std::exception goes past that handler, and
                // then the save is not committed either.
                att.executeImmediate(tr, "ROLLBACK TO SAVEPOINT TILL_POSTING");
                throw;
            }
        } catch (const std::exception& e) {
            LogIt("零售单保存后审核失败：" + MessageOf(e));
        }
    }
    // One commit for the bill and, where it succeeded, its posting.
    scope.Commit();
}

void TkvRetailService::PostRetailBill(const std::int64_t& ABillId, const std::string& ABillCode, const std::int64_t&) {
    // The same order as in a posting save. If one of the two took these locks the other way round,
    // each could hold one and wait for the other.
    ServerLockGuard posting(kv::server::lkPostBill, AccountSetLocks(), kBusy);
    ServerLockGuard retail(kv::server::lkRetailPost, AccountSetLocks(), kBusy);
    TransactionScope scope(*this);
    try {
        PostInTransaction(ABillId, ABillCode, false);
        scope.Commit();
    } catch (const kv::server::EServerBusy&) {
        // Has to stand before the general handler, which would turn it into a plain runtime_error;
        // this way the caller can still tell a busy server from a refused bill.
        throw;
    } catch (const std::exception& e) {
        scope.Rollback();
        throw std::runtime_error(MessageOf(e));
    }
}

// Works in the transaction the caller has opened and reports failure only by throwing. It reads
// the header afresh rather than trusting the save, since PostRetailBill comes here with nothing
// but an id. The last test passed, the P_AUDITBILL_EX command does the posting itself.
void TkvRetailService::PostInTransaction(std::int64_t billId, const std::string& clientCode, bool scopeChecked) {
    auto& att = Connection();
    auto& tr = Transaction();
    const std::int64_t auditor = SessionObject().UserId();  // the caller, whatever the client wrote
    fb::Statement bill(att, tr, "SELECT BILLTYPE_ID, BILLSTATUS, BILLDATE, CODE_ FROM BILL WHERE ID_ = :ID");
    bill.set("ID", billId).open(tr);
    if (!bill.fetch()) throw std::runtime_error("指定的审核单据不存在！");
    const std::int64_t type = bill.isNull(0) ? 0 : bill.getInt64(0);
    const std::int64_t status = bill.isNull(1) ? 0 : bill.getInt64(1);
    const bool dated = !bill.isNull(2);
    const fb::Timestamp date = dated ? bill.getValue(2).asTimestamp() : fb::Timestamp();
    const std::string stored = bill.isNull(3) ? std::string() : bill.getString(3);
    bill.close();
    if (type != kRetail && type != kRetailReturn) throw std::runtime_error(kNotRetail);
    // SaveRetailBill does not call this for a held bill, so the test is for PostRetailBill, which
    // does not look at the status itself.
    if (status == 3) throw std::runtime_error(kHeldNotPosted);
    CheckBillRight(att, tr, auditor, type, kPostRight);
    if (!scopeChecked) CheckBillScope(att, tr, auditor, SessionObject().GetShopId(), billId);
    const auto begin = PeriodBegin(att, tr, SessionObject().GetShopId());
    // A bill dated exactly at the period's beginning passes, and so does one without a date or in
    // a shop for which no beginning is found.
    if (begin && dated && date < *begin) throw std::runtime_error("单据日期不能小于本期开始日期！");
    CheckLineUnits(att, tr, billId);  // a line may have been written past the save
    // The code the bill was saved with stays; the client's only names a bill saved without one.
    data::executeCommand(att, tr, Schema().command("P_AUDITBILL_EX"),
                         {{"ABILLID", billId},
                          {"ISREDWORD", 0},
                          {"BILLCODE", stored.empty() ? clientCode : std::string()},
                          {"AUDITOR_ID", auditor},
                          {"IGNOROVERCREDIT", 1}});
}

// Ignores the current code the client sends. Each successful call uses up a number, even if the
// bill it was meant for is never saved.
std::string TkvRetailService::GetRetailBillCode(const std::string&, const std::int64_t& APosId, const bool& AIsReturn) {
    // a till's numbering moves only for who may work at it; one the set does not hold numbers nothing
    (void)TillOfUsersShops(APosId);
    // The number is reserved when it is handed out: numbering commits at once, one at a time.
    ServerLockGuard numbering(kv::server::lkBillCode, AccountSetLocks(), kBusy);
    TransactionScope scope(*this);
    auto ds = data::openDataset(Connection(), scope.Transaction(), Schema().dataset("P_NEW_RETAILBILLCODE"),
                                {{"APOSID", APosId}, {"AISRETURN", std::int64_t(AIsReturn ? 1 : 0)}});
    ds.first();
    const std::string code = ds.eof() || ds.isNull("ARETAILCODE") ? std::string() : ds.value("ARETAILCODE").asString();
    // Thrown before the commit, so a failed numbering changes nothing.
    if (code.empty()) throw std::runtime_error(kNoCode);
    scope.Commit();
    return code;
}

rm::Binary TkvRetailService::GetRetailBill(const std::int64_t& ABillId, const std::optional<::kvLibrary::StringArray>&) {
    TransactionScope scope(*this);
    auto& att = Connection();
    auto& tr = scope.Transaction();
    CheckBillShop(att, tr, SessionObject().UserId(), SessionObject().GetShopId(), ABillId);
    CheckBillRead(att, tr, SessionObject().UserId(), BillTypeOfBill(att, tr, ABillId), BillRead::OwnScreen);
    // Stands for a bill without a card. It is meant to match no card, so the client still gets the
    // VIPCARD dataset, only without rows.
    std::int64_t card = -1;
    {
        fb::Statement st(att, tr, "SELECT CARD_ID FROM BILL WHERE ID_ = :ID");
        st.set("ID", ABillId).open(tr);
        if (st.fetch() && !st.isNull(0)) card = st.getInt64(0);
        st.close();
    }
    data::DatasetStreamWriter out;
    // the cost figures the cashier may not see withheld (docs/rights.md)
    for (const auto& [name, key] : {std::pair<const char*, const char*>{"BILL", "ID_"}, {"BILLDETAIL", "BILL_ID"}}) {
        const auto& ds = Schema().dataset(name);
        const auto withheld = CostWithheld(ds);
        // A null pointer means no columns are withheld; otherwise the list has to live until the
        // call returns, which is why it is kept in a local.
        data::streamDataset(out, att, tr, ds, {}, Eq(key, ABillId), -1, withheld ? &*withheld : nullptr);
    }
    data::streamDataset(out, att, tr, Schema().dataset("RETAILPAYMENT"), {}, Eq("BILL_ID", ABillId));
    data::streamDataset(out, att, tr, Schema().dataset("RetailGoods"), {{"ABILL_ID", ABillId}});
    data::streamDataset(out, att, tr, Schema().dataset("VIPCARD"), {}, Eq("ID_", card));
    // Opened rather than streamed like the others because it must be renamed first: the client
    // gets it under the name SaveRetailBill looks for when the changes come back.
    auto payments = data::openDataset(att, tr, Schema().dataset("BILLPAYMENT"), {}, Eq("BILL_ID", ABillId));
    payments.setName("BillPayment");
    out.add(payments);
    scope.Commit();
    return out.finish();
}

// A receipt is guarded like the bill on the screen: first its shop, then the right to read its
// type.
rm::Binary TkvRetailService::GetRetailBillPrint(const std::int64_t& ABillId, const std::optional<::kvLibrary::StringArray>&) {
    TransactionScope scope(*this);
    auto& att = Connection();
    auto& tr = scope.Transaction();
    CheckBillShop(att, tr, SessionObject().UserId(), SessionObject().GetShopId(), ABillId);
    CheckBillRead(att, tr, SessionObject().UserId(), BillTypeOfBill(att, tr, ABillId), BillRead::OwnScreen);
    data::DatasetStreamWriter out;
    data::streamDataset(out, att, tr, Schema().dataset("RETAIL_PRINT"), {{"ABILLID", ABillId}});
    data::streamDataset(out, att, tr, Schema().dataset("RETAILDETAIL_PRINT"), {{"ABILLID", ABillId}});
    data::streamDataset(out, att, tr, Schema().dataset("RETAILPAYMENT_PRINT"), {}, Eq("BILL_ID", ABillId));
    scope.Commit();
    return out.finish();
}

// Makes the same two checks as GetRetailBill, since the goods alone already tell what was sold.
rm::Binary TkvRetailService::GetRetailGoods(const std::int64_t& ABillId) {
    TransactionScope scope(*this);
    CheckBillShop(Connection(), scope.Transaction(), SessionObject().UserId(), SessionObject().GetShopId(), ABillId);
    CheckBillRead(Connection(), scope.Transaction(), SessionObject().UserId(), BillTypeOfBill(Connection(), scope.Transaction(), ABillId),
                  BillRead::OwnScreen);
    data::DatasetStreamWriter out;
    data::streamDataset(out, Connection(), scope.Transaction(), Schema().dataset("RetailGoods"), {{"ABILL_ID", ABillId}});
    scope.Commit();
    return out.finish();
}

rm::Binary TkvRetailService::GetBillGoodsForSelect(const std::int64_t& ABillId) { return GetRetailGoods(ABillId); }

// Opens a transaction of its own, so both callers ask before they open theirs. A user without the
// option stored may view others' bills; only an option set to off forbids it.
bool TkvRetailService::MayViewOthers() {
    if (SessionObject().UserId() == 0) return true;
    TransactionScope scope(*this);
    const bool may = UserOption(Connection(), scope.Transaction(), SessionObject().UserId(), "查看其它人单据") != false;
    scope.Commit();
    return may;
}

// Asking for another cashier without the right is not refused but answered with the caller's own
// bills: if user 5 asks for those of user 9, he gets those of user 5.
rm::Binary TkvRetailService::GetBillToPickup(const std::int64_t& AUserId, const std::optional<::kvLibrary::StringArray>&) {
    // Another cashier's held bills only for a user who may see other users' bills.
    // Held bills of the shops he may act for only (a bill of no shop is the main shop 2's).
    const std::int64_t maker = AUserId == SessionObject().UserId() || MayViewOthers() ? AUserId : SessionObject().UserId();
    // Bills and details are read with the same parameters, so that the lines belong to the bills
    // sent with them.
    const data::ParamValues params{{"BILLMAKER_ID", maker},
                                   {"SESSIONUSERID", SessionObject().UserId()},
                                   {"SESSIONSHOPID", SessionObject().GetShopId()}};
    TransactionScope scope(*this);
    data::DatasetStreamWriter out;
    data::streamDataset(out, Connection(), scope.Transaction(), Schema().dataset("RetailBillToPick"), params);
    data::streamDataset(out, Connection(), scope.Transaction(), Schema().dataset("RetailDetailToPick"), params);
    scope.Commit();
    return out.finish();
}

// Steps to the nearest id on one side: the least above the current one, or the greatest below it.
// With bills 10, 14 and 20, going on from 14 gives 20, going back gives 10, and going on from 20
// gives -1. The current bill itself need not exist.
std::int64_t TkvRetailService::Browse(std::int64_t current, bool canViewOther, bool canDoReturn, bool next) {
    // The client's flags only narrow what the user's own options allow.
    const bool others = canViewOther && MayViewOthers();
    // Fetched before the scope below is opened, as the right to view others is.
    const std::vector<std::int64_t> shopsOfUser = ShopsOfUser();
    TransactionScope scope(*this);
    auto& att = Connection();
    auto& tr = scope.Transaction();
    const std::int64_t user = SessionObject().UserId();
    // Needs both the client's flag and the user's option. An option without a row allows returns,
    // and user 0 is not asked.
    const bool returns = canDoReturn && (user == 0 || UserOption(att, tr, user, "允许零售退货") != false);
    std::string sql = std::string("SELECT ") + (next ? "MIN" : "MAX") + "(ID_) FROM BILL WHERE ID_ " + (next ? ">" : "<") +
                      " :ID AND BILLTYPE_ID IN (SELECT ID_ FROM BILLTYPE WHERE CODE_ IN ('RETAIL'" +
                      (returns ? ", 'RETAILRETURN'" : "") + "))";
    // The parameter is in the text only with this clause, so the binding below has to be made
    // under the same condition.
    if (!others) sql += " AND BILLMAKER_ID = :U";
    // among the bills of the shops the user may act for (a bill of no shop is the main shop 2's), as
    // the bill screens step: another shop's bill is one he may not open
    if (user != 0) {
        // The ids are integers, so they can be written into the text; shops 2 and 7 give IN (2,
        // 7).
        std::string shops;
        for (const std::int64_t shop : shopsOfUser) shops += (shops.empty() ? "" : ", ") + std::to_string(shop);
        sql += " AND COALESCE(NULLIF(SRCSHOP_ID, 0), 2) IN (" + shops + ")";
    }
    fb::Statement st(att, tr, sql);
    st.set("ID", current);
    if (!others) st.set("U", user);
    st.open(tr);
    // MIN and MAX over no rows still give one row holding null, so the null test is what tells
    // that there is no further bill.
    const std::int64_t id = st.fetch() && !st.isNull(0) ? st.getInt64(0) : 0;
    st.close();
    scope.Commit();
    return id == 0 ? -1 : id;
}

std::int64_t TkvRetailService::GetPrevBillId(const std::int64_t& ACurrentBillId, const bool& ACanViewOtherBill, const bool& ACanDoReturn) {
    return Browse(ACurrentBillId, ACanViewOtherBill, ACanDoReturn, false);
}

std::int64_t TkvRetailService::GetNextBillId(const std::int64_t& ACurrentBillId, const bool& ACanViewOtherBill, const bool& ACanDoReturn) {
    return Browse(ACurrentBillId, ACanViewOtherBill, ACanDoReturn, true);
}

void TkvRetailService::ClearHangUpBill(const std::int64_t& APosId) {
    const auto holder = ServerObject().PosList(SessionObject().ConnectionName()).FindPos(APosId);
    // Compares sessions, not users: the same user logged in a second time cannot clear the bills
    // of the till his first session holds.
    if (!holder || holder->SessionId != SessionObject().SessionId().toString()) throw std::runtime_error(kNotHolder);
    TransactionScope scope(*this);
    auto& att = Connection();
    auto& tr = scope.Transaction();
    // The lines go first because they are found through their bill's row. With the bills deleted
    // before them, the EXISTS would match nothing and the lines would be left without a bill.
    fb::Statement lines(att, tr,
                        "DELETE FROM BILLDETAIL WHERE CD_ >= CURRENT_TIMESTAMP - 30 AND EXISTS (SELECT 1 FROM BILL WHERE "
                        "CD_ >= CURRENT_TIMESTAMP - 30 AND BILLTYPE_ID = 1670 AND BILL.ID_ = BILLDETAIL.BILL_ID AND "
                        "BILLSTATUS = 3 AND POSID = :POS)");
    lines.set("POS", APosId).execute(tr);
    // Repeats the conditions on the bill used above, and the two must change together. Subtracting
    // 30 from a timestamp goes back thirty days in Firebird, so older held bills stay.
    fb::Statement bills(att, tr,
                        "DELETE FROM BILL WHERE CD_ >= CURRENT_TIMESTAMP - 30 AND BILLTYPE_ID = 1670 AND BILLSTATUS = 3 "
                        "AND POSID = :POS");
    bills.set("POS", APosId).execute(tr);
    scope.Commit();
}

// --- prices and cards -------------------------------------------------------------------------

bool TkvRetailService::GetVIPPrice(const std::int64_t& AGoodsId, const std::int64_t& AVIPId, rm::Currency& ARETAILPRICE,
                                   rm::Currency& AVIPPRICE, double& ADISCOUNTRATE) {
    TransactionScope scope(*this, Access::ReadOnly);
    // Gives no shop or storehouse to the procedure, unlike GetRetailPriceInfo, and answers the
    // procedure's prices without holding a promotion to the minimum.
    auto ds = data::openDataset(Connection(), scope.Transaction(), Schema().dataset("P_GETRETAILPRICEINFO"),
                                {{"GOODSID", AGoodsId}, {"CARDID", AVIPId}});
    scope.Commit();
    ds.first();
    // The output arguments keep the caller's values in this case, so they may be read only after
    // true.
    if (ds.eof()) return false;
    const auto money = [&](const char* f) { return rm::Currency::fromDouble(ds.isNull(f) ? 0.0 : ds.value(f).asDouble()); };
    ARETAILPRICE = money("RETAILPRICE");
    AVIPPRICE = money("VIPPRICE");
    // Goes through Currency like the prices and back to double, so it takes on that type's
    // rounding.
    ADISCOUNTRATE = money("DISCOUNTRATE").toDouble();
    return true;
}

// Reports a goods without a price row not as a failure but as zero prices with type 0. The rows
// stay readable after the commit, so the transaction is closed before they are looked at.
void TkvRetailService::GetRetailPriceInfo(const std::int64_t& AStorehouseId, const std::int64_t& AGoodsId, const std::int64_t& ACardId,
                                          rm::Currency& ARetailPrice, rm::Currency& AVIPPrice, rm::Currency& APromotionPrice,
                                          double& ADiscountRate, std::int32_t& APriceType) {
    const std::int64_t shop = SessionObject().GetShopId() > 0 ? SessionObject().GetShopId() : 2;
    // a read only: its commit writes nothing to the disk, which a till waits for at every scan
    TransactionScope scope(*this, Access::ReadOnly);
    auto ds = data::openDataset(Connection(), scope.Transaction(), Schema().dataset("P_GETRETAILPRICEINFO"),
                                {{"SHOPID", shop}, {"STOREHOUSEID", AStorehouseId}, {"GOODSID", AGoodsId}, {"CARDID", ACardId}});
    scope.Commit();
    ds.first();
    const bool row = !ds.eof();
    const auto money = [&](const char* f) { return rm::Currency::fromDouble(!row || ds.isNull(f) ? 0.0 : ds.value(f).asDouble()); };
    ARetailPrice = money("RETAILPRICE");
    AVIPPrice = money("VIPPRICE");
    APromotionPrice = money("PROMOTIONPRICE");
    ADiscountRate = money("DISCOUNTRATE").toDouble();
    APriceType = !row || ds.isNull("PRICETYPE") ? 0 : static_cast<std::int32_t>(ds.value("PRICETYPE").asInt64());
    // Only a promotion can be lifted to the minimum; the other types return here and spare the
    // till a second transaction.
    if (APriceType != 2) return;
    // A promotion takes a user who may not sell below the minimum sale price down to it, not below.
    TransactionScope limits(*this, Access::ReadOnly);
    if (HeldToMinimumPrice(Connection(), limits.Transaction(), SessionObject().UserId())) {
        // The member price is taken as absent when its column is null, not from AVIPPrice, which
        // is 0 then. With retail 10 and a promotion lifted to 8, a member price of 0 would seem
        // lower and turn the type to 1.
        TillPrices prices{.retail = ARetailPrice.toDouble(),
                          .vip = ds.isNull("VIPPRICE") ? std::nullopt : std::optional<double>(AVIPPrice.toDouble()),
                          .promotion = APromotionPrice.toDouble(),
                          .type = 2};
        prices.HoldPromotionAtMinimum(MinimumSalePrice(Connection(), limits.Transaction(), shop, AGoodsId));
        // The lifted price goes back even when it no longer wins, and the type tells which one
        // applies. Retail 10, promotion 6 and minimum 8 give 8 with type 2; a minimum of 11 gives
        // 11 with type 0, so the till sells at 10.
        APromotionPrice = rm::Currency::fromDouble(*prices.promotion);
        APriceType = prices.type;
    }
    limits.Commit();
}

rm::Binary TkvRetailService::GetVipDataByCode(const std::string& ACode) {
    TransactionScope scope(*this, Access::ReadOnly);
    // the database's today, as the card's validity is compared in the database
    fb::Statement today(Connection(), scope.Transaction(), "SELECT CAST(CURRENT_DATE AS TIMESTAMP) FROM RDB$DATABASE");
    today.open(scope.Transaction());
    today.fetch();
    const data::Value day = today.getValue(0);
    today.close();
    data::DatasetStreamWriter out;
    // A card is still good on its VALIDDAY itself. An expired or unknown code gives a dataset
    // without rows, not an error.
    data::streamDataset(out, Connection(), scope.Transaction(), Schema().dataset("VIPCARD"), {},
                        W::allOf({Eq("CODE_", ACode), W::condition("VALIDDAY", Op::GreaterOrEqual, day)}));
    scope.Commit();
    return out.finish();
}

// Counts bills of every type, status and shop, so a held bill or a return also makes the card
// used.
bool TkvRetailService::IsVIPUsed(const std::int64_t& AVIPCardId) {
    TransactionScope scope(*this, Access::ReadOnly);
    fb::Statement st(Connection(), scope.Transaction(), "SELECT COUNT(1) FROM BILL WHERE CARD_ID = :CARD");
    st.set("CARD", AVIPCardId).open(scope.Transaction());
    const bool used = st.fetch() && st.getInt64(0) > 0;
    st.close();
    scope.Commit();
    return used;
}

// --- online terminals -------------------------------------------------------------------------

std::string TkvRetailService::GetOnlinePosList() {
    auto& session = SessionObject();
    return ServerObject().PosList(session.ConnectionName()).ToXML(session.SessionId().toString());
}

std::optional<kv::baseinfo::TkvCachedPos> TkvRetailService::TillOfUsersShops(std::int64_t posId) {
    // Handed over as a callback, so the terminals are read from the database only if Terminals
    // calls it. It opens its own scope, and GetRetailBillCode therefore asks for the till before
    // opening one.
    const auto terminals = kv::baseinfo::ServerBaseInfoManager(SessionObject().ConnectionName()).Terminals([this] {
        TransactionScope scope(*this, Access::ReadOnly);
        auto rows = kv::baseinfo::ReadTerminals(Connection(), scope.Transaction());
        scope.Commit();
        return rows;
    });
    const auto terminal = std::find_if(terminals.begin(), terminals.end(), [&](const auto& t) { return t.Id == posId; });
    // The callers treat this differently: RegisterPos refuses an unknown till, while
    // GetRetailBillCode goes on to the numbering procedure.
    if (terminal == terminals.end()) return std::nullopt;
    // a till stands in its shop (one of none in the main shop 2): it serves a shop the user may act
    // for, and the refusal names the till and its shop
    const std::int64_t shop = terminal->ShopId > 0 ? terminal->ShopId : 2;
    if (!MayActForShop(shop)) {
        TransactionScope scope(*this, Access::ReadOnly);
        fb::Statement st(Connection(), scope.Transaction(), "SELECT COALESCE(NAME_, CODE_, '') FROM SHOP WHERE ID_ = :S");
        st.set("S", shop).open(scope.Transaction());
        // A shop that has no row is named by its number, so the refusal can still say which one it
        // is.
        const std::string shopName = st.fetch() && !st.isNull(0) ? st.getString(0) : std::to_string(shop);
        st.close();
        scope.Commit();
        throw std::runtime_error(Fill(kOtherShopPos, terminal->Name, shopName));
    }
    return *terminal;
}

void TkvRetailService::RegisterPos(const std::int64_t& APosId) {
    auto& session = SessionObject();
    if (!TillOfUsersShops(APosId)) throw std::runtime_error(kNoPos);
    // The session id stored here is what ClearHangUpBill and UnregisterPos later compare with
    // their own session.
    TkvOnlinePos entry{APosId, session.UserId(), session.UserCode(), session.UserName(), session.SessionId().toString()};
    // Testing and adding are one call, so two sessions cannot both find the till free between
    // them. An answer means it was taken, and by whom.
    if (const auto holder = ServerObject().PosList(session.ConnectionName()).AddPosIfFree(entry))
        throw std::runtime_error(Fill(kPosTaken, holder->UserName));
    // Told to the others only once the till is held. The last argument is 0 for a till taken and
    // 1, in UnregisterPos, for one released.
    if (auto broker = Broker()) (*broker)->BroadcastOnlinePosChanged(session.SessionId(), entry, 0);
}

// Removes the entry only if this session holds the till. For another's till, or one nobody holds,
// it does nothing and raises no error, so it can be called twice.
void TkvRetailService::UnregisterPos(const std::int64_t& APosId) {
    auto& session = SessionObject();
    const auto removed = ServerObject().PosList(session.ConnectionName()).RemovePosOfSession(APosId, session.SessionId().toString());
    if (removed)
        if (auto broker = Broker()) (*broker)->BroadcastOnlinePosChanged(session.SessionId(), *removed, 1);
}

bool TkvRetailService::IsPosRegistered(const std::int64_t& APosId, std::string& AUserName) {
    const auto entry = ServerObject().PosList(SessionObject().ConnectionName()).FindPos(APosId);
    if (!entry) return false;
    // Set only when the till is held; on false the caller's string is left as it was.
    AUserName = entry->UserName;
    return true;
}

// --- generic writes ---------------------------------------------------------------------------

rm::Binary TkvRetailService::UpdateData(const rm::Binary& aDelta) {
    // Comes before the delta is applied, because none of the checks SaveRetailBill makes on types,
    // shops, units and prices is called on this path.
    RequireAdministrator(kGenericWrite);
    return ApplyDeltas(aDelta);
}

std::int32_t TkvRetailService::ExecuteCommandEx(const std::string& aCommandName,
                                                const std::optional<::kvLibrary::DataParameterArray>& aInputParameters,
                                                std::optional<::kvLibrary::DataParameterArray>& aOutputParameters) {
    // Stands before the command runs, since a schema command such as the posting one would
    // otherwise go past the tests in PostInTransaction.
    RequireAdministrator(kGenericWrite);
    return RunCommand(aCommandName, aInputParameters, aOutputParameters);
}

} // namespace kv::retail
