/*
 * Answers, for one bill, the questions asked before it is posted: serial numbers, negative stock,
 * missing or undercut cost prices, and the partner's credit limits. PreparePostKindFor turns a
 * type code into a row of a constant table, and that row steers a TkvBillPostProcessor, whose
 * methods branch on the row's enum values rather than on the type code. The queries run on the
 * caller's attachment and transaction, so they see the bill as that transaction sees it.
 * FillCostPrice writes to the bill's lines and CheckNegativeStock clears its own work rows; the
 * other methods just read.
 */
#include "kv/posting/PreparePost.hpp"

#include "zembra/data/fill.hpp"
#include "zembra/fb/statement.hpp"

#include <array>
#include <cstdio>
#include <stdexcept>
#include <strings.h>

namespace kv::posting {

namespace fb = zembra::fb;
namespace data = zembra::data;

namespace {

using D = PayReceiveDeltas;
using S = SerialChecks;
using N = NoCostQuery;
using G = NegativeStockQuery;

// Registration order of the bill types that have pre-posting answers of their own.
const std::array<PreparePostKind, 23> kKinds{{
    {"Purchase", "TkvPurchasePP", D::PayIsTotal, false, N::PriceOut},
    {"PurchaseReturn", "TkvPurchaseReturnPP", D::ReceiveIsTotal},
    {"Sale", "TkvSalePP", D::PayIsTotal, false, N::Base, G::Sale},
    {"SaleReturn", "TkvSaleReturnPP", D::ReceiveIsTotal, true, N::OutAndIn},
    {"SaleAndReturn", "TkvSaleAndReturnPP", D::ReceiveIsTotal, true, N::OutAndIn},
    {"Loss", "TkvLossPP"},
    {"Overflow", "TkvOverflowPP", D::None, true, N::OutAndIn},
    {"SendIn", "TkvSendInPP", D::None, false, N::PriceOut},
    {"SendOut", "TkvSendOutPP"},
    {"StockCheck", "TkvStockCheckPP", D::None, false, N::StockCheck, G::StockCheck, S::StockPasses},
    {"MoveGoods", "TkvMovePP", D::None, false, N::OutAndIn, G::Base, S::Move, true},
    {"Split", "TkvSplitPP", D::None, false, N::Base, G::Base, S::Split, true},
    {"CostChange", "TkvCostChangePP", D::None, false, N::OutAndIn, G::Base, S::AllPass},
    {"SequenceChange", "TkvSequenceChangePP", D::None, false, N::Base, G::Base, S::SequenceChange},
    {"GOODSBATCHCHANGE", "TkvBatchChangePP", D::None, false, N::Base, G::Base, S::AllPass},
    {"INIGOODSSTOCK", "TkvIniGoodsStockPP", D::None, false, N::Base, G::Base, S::OpeningStock},
    {"Retail", "TkvRetailPP"},
    {"RetailReturn", "TkvRetailReturnPP", D::None, true},
    {"OtherIn", "TkvOtherInPP"},
    {"OtherOut", "TkvOtherOutPP"},
    {"MATERIALREQUEST", "TkvMaterialRequestPP"},
    {"MATERIALRETURN", "TkvMaterialReturnPP", D::None, false, N::PriceAny},
    {"ENDPRODUCTIN", "TkvEndProductInPP"},
}};

// Passes each check: AllPass skips the serial queries, None leaves the partner's balances alone,
// and the final false (Registered) makes FillCostPrice return 0 and the dataset checks answer with
// empty datasets. It stays outside kKinds so that an empty type code cannot find it.
const PreparePostKind kDefault{"", "TkvNoPreparePostPP", D::None, false, N::Base, G::Base, S::AllPass, false, false};

// The bill types that have no pre-posting answers of their own, each with the reason; the default
// answers for them. A type neither here nor in the registry gets no answer at all.
constexpr const char* kMoneyOnly = "moves no stock: money lines only";
constexpr const char* kMovesNothing = "an order, a quotation or a record: moves no stock";
// A type code belongs either here or in kKinds. If it stood in both, the kKinds row would win,
// because PreparePostKindFor searches that table first.
const NoPreparePost kWithoutAnswers[] = {
    {"PurchaseOrder", kMovesNothing},
    {"SaleOrder", kMovesNothing},
    {"PurchasePrice", kMovesNothing},
    {"SalePrice", kMovesNothing},
    {"RepairIn", kMovesNothing},
    {"DoRepair", "its materials get their direction at posting, which refuses negative stock itself"},
    {"RepairOver", "its materials get their direction at posting, which refuses negative stock itself"},
    {"AccountCredence", kMoneyOnly},
    {"Receive", kMoneyOnly},
    {"Pay", kMoneyOnly},
    {"CommonFee", kMoneyOnly},
    {"OtherIncome", kMoneyOnly},
    {"IncreaseMoney", kMoneyOnly},
    {"DecreaseMoney", kMoneyOnly},
    {"ShiftMoney", kMoneyOnly},
    {"RecieveIncrease", kMoneyOnly},
    {"RecieveDecrease", kMoneyOnly},
    {"PayIncrease", kMoneyOnly},
    {"PayDecrease", kMoneyOnly},
    {"EquipmentBuy", kMoneyOnly},
    {"EquipmentDepreciation", kMoneyOnly},
    {"EquipmentSale", kMoneyOnly},
    {"ShareFeeIncrease", kMoneyOnly},
    {"ShareFeeDeCrease", kMoneyOnly},
    {"BorrowMoney", kMoneyOnly},
    {"ReturnMoney", kMoneyOnly},
    {"MaterialFlowReceive", kMoneyOnly},
    {"MaterialFlowPay", kMoneyOnly},
};

// "%s" placeholders filled in order.
std::string Fill(const char* format, std::initializer_list<std::string> values) {
    std::string out;
    auto next = values.begin();
    for (const char* p = format; *p; ++p) {
        // A "%s" met after the values have run out is copied as it stands, and values left over
        // are dropped, so a mismatch between format and values shows in the text instead of
        // reading past the list.
        if (p[0] == '%' && p[1] == 's' && next != values.end()) {
            out += *next++;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// A NULL reads as 0, so callers that must tell NULL from 0 test isNull first, as FillCostPrice
// does for COSTECC and GOODSRATE.
std::int64_t Int(const fb::Statement& st, int c) { return st.isNull(c) ? 0 : st.getInt64(c); }
double Dbl(const fb::Statement& st, int c) { return st.isNull(c) ? 0.0 : st.getValue(c).asDouble(); }

} // namespace

// Searches the table from the top, ignoring case, so "purchase" finds "Purchase". The pointer
// leads into a constant table and stays valid for the life of the program; an unknown or empty
// code gives nullptr.
const PreparePostKind* FindPreparePostKind(std::string_view typeCode) {
    for (const auto& kind : kKinds) {
        const std::string_view code = kind.TypeCode;
        // The lengths are compared first because strncasecmp looks at code.size() characters only:
        // without that test "SaleReturn" would match the row "Sale" on its first four. It also
        // keeps the comparison inside a view that need not end in a zero.
        if (code.size() == typeCode.size() && strncasecmp(code.data(), typeCode.data(), code.size()) == 0) return &kind;
    }
    return nullptr;
}

const PreparePostKind& DefaultPreparePostKind() { return kDefault; }

const NoPreparePost* FindNoPreparePost(std::string_view typeCode) {
    for (const auto& declared : kWithoutAnswers)
        if (std::string_view(declared.TypeCode).size() == typeCode.size() &&
            strncasecmp(declared.TypeCode, typeCode.data(), typeCode.size()) == 0)
            return &declared;
    return nullptr;
}

// Tries the registry, then the declared exceptions, and throws for a type in neither. A new bill
// type therefore has to be entered in one of the two tables before it can get past this call.
const PreparePostKind& PreparePostKindFor(std::string_view typeCode) {
    if (const auto* kind = FindPreparePostKind(typeCode)) return *kind;
    if (FindNoPreparePost(typeCode)) return kDefault;
    throw std::runtime_error("单据类型<" + std::string(typeCode) + ">没有审核前检查规则！");
}

// Keeps references to the kind, schema, attachment and transaction, so these must outlive the
// processor. The kind normally comes from the constant tables above.
TkvBillPostProcessor::TkvBillPostProcessor(const PreparePostKind& kind, const data::Schema& schema, fb::Attachment& att,
                                           fb::Transaction& tr, std::int64_t billId, bool redWord, std::int64_t shopId)
    : kind_(kind), schema_(schema), att_(att), tr_(tr), billId_(billId), redWord_(redWord), shopId_(shopId) {}

// Copies the selected rows into a Dataset of its own and closes the statement, so the result no
// longer depends on the rows in the database. CheckNegativeStock relies on this when it deletes
// its work rows after reading them.
data::Dataset TkvBillPostProcessor::OpenWhere(fb::Attachment& att, fb::Transaction& tr, const data::SchemaDataset& dataset,
                                              const std::string& where, std::int64_t id) {
    fb::Statement st(att, tr, dataset.selectSql(where));
    // The parameter is bound only where the condition names it: "0=1", used for an answer that
    // must be empty but still carry its fields, has no :ID to set.
    if (where.find(":ID") != std::string::npos) st.set("ID", id);
    st.open(tr);
    data::Dataset result(dataset.name, dataset.datasetFields());
    data::fillDataset(result, st);
    st.close();
    return result;
}

// --- serial numbers ---------------------------------------------------------------------------

std::optional<SerialCheckFailure> TkvBillPostProcessor::FirstFailure(const std::string& sql, const char* format, bool twoNames) {
    // Shared runner of the serial checks. Each query must name :BILLID and return three columns in
    // this order: goods name, second text (serial number or ''), line id. No row means that the
    // check passed.
    fb::Statement st(att_, tr_, sql);
    st.set("BILLID", billId_);
    // With a red-word bill the flag is -1 and turns each line's direction round: a line with INOUT
    // 1 counts as -1 and is checked as going out.
    if (sql.find(":FLAG") != std::string::npos) st.set("FLAG", redWord_ ? -1 : 1);
    st.open(tr_);
    if (!st.fetch()) return std::nullopt;
    SerialCheckFailure failure;
    const std::string name = st.isNull(0) ? std::string() : st.getString(0);
    failure.Message = twoNames ? Fill(format, {name, st.isNull(1) ? std::string() : st.getString(1)}) : Fill(format, {name});
    failure.DetailId = Int(st, 2);
    st.close();
    return failure;
}

std::optional<SerialCheckFailure> TkvBillPostProcessor::CheckSequenceGoods() {
    // A serial change bill carries its old and new numbers on the line itself, not in
    // SEQUENCEDETAIL, so the only question here is whether each line's goods are managed by serial
    // number at all.
    if (kind_.Serials == S::SequenceChange)
        return FirstFailure("SELECT FIRST 1 G.NAME_, '', D.ID_ FROM BILLDETAIL D JOIN GOODS G ON G.ID_ = D.BASEGOODSID "
                            "WHERE D.BILL_ID = :BILLID AND COALESCE(G.SEQUENCEMANAGE, 0) = 0 ORDER BY D.ID_ + 0",
                            "商品<%s>不是序列号商品！", false);
    // Looks for numbers entered against goods without serial management; a NULL SEQUENCEMANAGE
    // counts as 0. The reverse case, serial goods with no number on the line, is asked only when
    // this one finds nothing.
    if (auto f = FirstFailure("SELECT FIRST 1 G.NAME_, '', S.BILLDETAILID FROM SEQUENCEDETAIL S "
                              "JOIN GOODS G ON G.ID_ = S.GOODSID WHERE S.BILLID = :BILLID "
                              "AND COALESCE(G.SEQUENCEMANAGE, 0) = 0 ORDER BY S.BILLDETAILID, S.ID_",
                              "商品<%s>不是序列号商品，但在明细中录入了序列号！", false))
        return f;
    // Bills of type 1673 are left out of this test, so their serial goods may come without
    // numbers. Adding 0 to the id in ORDER BY keeps Firebird from walking the index for the order
    // while the sort stays the same.
    return FirstFailure("SELECT FIRST 1 G.NAME_, '', D.ID_ FROM BILLDETAIL D JOIN BILL B ON B.ID_ = D.BILL_ID "
                        "JOIN GOODS G ON G.ID_ = D.BASEGOODSID WHERE D.BILL_ID = :BILLID AND G.SEQUENCEMANAGE = 1 "
                        "AND B.BILLTYPE_ID <> 1673 AND NOT EXISTS (SELECT 1 FROM SEQUENCEDETAIL S WHERE S.BILLDETAILID = D.ID_) "
                        "ORDER BY D.ID_ + 0",
                        "商品<%s>是序列号商品，但在明细中没有录入序列号！", false);
}

namespace {

// The serial numbers of the bill with their line, as the start of a check's query.
const std::string kSerialRows = "SELECT FIRST 1 G.NAME_, S.SEQUENCECODE, D.ID_ FROM SEQUENCEDETAIL S "
                                "JOIN BILLDETAIL D ON D.ID_ = S.BILLDETAILID JOIN BILL B ON B.ID_ = D.BILL_ID "
                                "LEFT JOIN GOODS G ON G.ID_ = S.GOODSID WHERE S.BILLID = :BILLID ";
// the storehouses a line moves: its own, else the bill's (the database's one rule)
const std::string kDest = "F_BILLLINE_STOREHOUSE(D.DESTSTOREHOUSE_ID, B.DESTSTOREHOUSE_ID)";
const std::string kSrc = "F_BILLLINE_STOREHOUSE(D.SRCSTOREHOUSE_ID, B.SRCSTOREHOUSE_ID)";
const std::string kOrder = " ORDER BY D.ID_, S.ID_";
// Builds the EXISTS test for a serial number lying in one storehouse. The argument is an SQL
// expression over the aliases D and B, so it fits only into queries that use those aliases, as
// kSerialRows does.
std::string InStore(const std::string& store) {
    return "EXISTS (SELECT 1 FROM SEQUENCESTOCK K WHERE K.GOODSID = S.GOODSID AND K.SEQUENCECODE = S.SEQUENCECODE "
           "AND K.STOREHOUSEID = " + store + ")";
}
const char* kHasStock = "商品<%s>的序列号<%s>已有库存记录！";
const char* kNoStock = "商品<%s>的序列号<%s>已无库存！";

} // namespace

// Finds the first number that is about to come in although stock already holds it. For a red-word
// bill the direction is reversed, and with it the storehouse or the column that is looked at.
std::optional<SerialCheckFailure> TkvBillPostProcessor::CheckSequenceNotInStock() {
    switch (kind_.Serials) {
    // A move brings numbers into its destination, and a reversed move brings them back into the
    // source, so only that one storehouse must be without them.
    case S::Move:
        return FirstFailure(kSerialRows + "AND " + InStore(redWord_ ? kSrc : kDest) + kOrder, kHasStock, true);
    case S::SequenceChange:
        // Posting brings in the new number, and reversing brings back the old one. The same choice
        // is made twice, for the column shown in the message and for the one looked up, and the
        // two must agree.
        return FirstFailure(std::string("SELECT FIRST 1 G.NAME_, D.") + (redWord_ ? "OLDSEQUENCECODE" : "NEWSEQUENCECODE") +
                                ", D.ID_ FROM BILLDETAIL D JOIN BILL B ON B.ID_ = D.BILL_ID LEFT JOIN GOODS G ON G.ID_ = D.BASEGOODSID "
                                "WHERE D.BILL_ID = :BILLID AND EXISTS (SELECT 1 FROM SEQUENCESTOCK K WHERE K.GOODSID = D.BASEGOODSID "
                                "AND K.SEQUENCECODE = D." + (redWord_ ? "OLDSEQUENCECODE" : "NEWSEQUENCECODE") +
                                " AND K.STOREHOUSEID = " + kDest + ") ORDER BY D.ID_ + 0",
                            kHasStock, true);
    default:
        // Takes the lines that the in-stock check does not: with flag 1 a line with INOUT 1 is
        // tested here, with flag -1 it becomes -1 and is left to CheckSequenceInStock. No
        // storehouse is named, so a record in any of them is a failure. A NULL INOUT meets neither
        // condition.
        return FirstFailure(kSerialRows + "AND D.INOUT * :FLAG NOT IN (-1, 2, -2) AND EXISTS (SELECT 1 FROM SEQUENCESTOCK K "
                                          "WHERE K.GOODSID = S.GOODSID AND K.SEQUENCECODE = S.SEQUENCECODE)" + kOrder,
                            kHasStock, true);
    }
}

// The mirror of CheckSequenceNotInStock: finds the first number that is about to leave a
// storehouse that does not hold it. Both use the same direction values, so they must be changed
// together.
std::optional<SerialCheckFailure> TkvBillPostProcessor::CheckSequenceInStock() {
    switch (kind_.Serials) {
    case S::Move:
        return FirstFailure(kSerialRows + "AND NOT " + InStore(redWord_ ? kDest : kSrc) + kOrder, kNoStock, true);
    // Outgoing lines of a split are looked up in the source storehouse, whereas the default case
    // below uses the destination column for outgoing lines too.
    case S::Split:
        return FirstFailure(kSerialRows + "AND D.INOUT * :FLAG IN (-1, 2, -2) AND NOT " + InStore(kSrc) + kOrder, kNoStock, true);
    case S::SequenceChange:
        return FirstFailure(std::string("SELECT FIRST 1 G.NAME_, D.") + (redWord_ ? "NEWSEQUENCECODE" : "OLDSEQUENCECODE") +
                                ", D.ID_ FROM BILLDETAIL D JOIN BILL B ON B.ID_ = D.BILL_ID LEFT JOIN GOODS G ON G.ID_ = D.BASEGOODSID "
                                "WHERE D.BILL_ID = :BILLID AND NOT EXISTS (SELECT 1 FROM SEQUENCESTOCK K WHERE K.GOODSID = D.BASEGOODSID "
                                "AND K.SEQUENCECODE = D." + (redWord_ ? "NEWSEQUENCECODE" : "OLDSEQUENCECODE") +
                                " AND K.STOREHOUSEID = " + kDest + ") ORDER BY D.ID_ + 0",
                            kNoStock, true);
    default:
        return FirstFailure(kSerialRows + "AND D.INOUT * :FLAG IN (-1, 2, -2) AND NOT " + InStore(kDest) + kOrder, kNoStock, true);
    }
}

// Runs the checks in order and stops at the first failure, so a user sees one message at a time.
// Goods management comes first, since the stock questions make sense only for goods that carry
// numbers.
std::optional<SerialCheckFailure> TkvBillPostProcessor::CheckSequence() {
    switch (kind_.Serials) {
    case S::AllPass:
        return std::nullopt;
    case S::OpeningStock:
        // A number already in stock is refused only if another bill has a movement of it as well.
        // Stock that comes from this bill alone does not count against it.
        return FirstFailure(kSerialRows + "AND EXISTS (SELECT 1 FROM SEQUENCESTOCK K WHERE K.GOODSID = S.GOODSID "
                                          "AND K.SEQUENCECODE = S.SEQUENCECODE) AND EXISTS (SELECT 1 FROM SEQUENCESTOCKIO IO "
                                          "WHERE IO.GOODSID = S.GOODSID AND IO.SEQUENCECODE = S.SEQUENCECODE "
                                          "AND IO.BILL_ID <> S.BILLID)" + kOrder,
                            kHasStock, true);
    default:
        break;
    }
    if (auto f = CheckSequenceGoods()) return f;
    // These kinds are asked only whether numbers and goods fit together; where the numbers lie is
    // not looked at.
    if (kind_.Serials == S::StockPasses) return std::nullopt;
    if (auto f = CheckSequenceNotInStock()) return f;
    return CheckSequenceInStock();
}

// --- cost prices ------------------------------------------------------------------------------

std::int64_t TkvBillPostProcessor::BaseGoods(std::int64_t goodsId) {
    fb::Statement st(att_, tr_, "select basegoodsid from goods where id_ = :goodsid");
    st.set("goodsid", goodsId).open(tr_);
    // Goods without a row or without a base of their own stand for themselves, so the result can
    // be used directly as a key into stock, which is kept by base goods.
    const std::int64_t base = st.fetch() && !st.isNull(0) ? st.getInt64(0) : goodsId;
    st.close();
    return base;
}

// The cost of one base unit in a storehouse times the line's rate: with a stock cost of 2.5 and a
// rate of 12 the answer is 30. No row, a NULL or a zero cost all give 0, which FillCostPrice takes
// as nothing to write.
double TkvBillPostProcessor::StockCost(std::int64_t goodsId, std::int64_t storehouseId, double rate) {
    fb::Statement st(att_, tr_, "select costprice from stock where goodsid = :goodsid and storehouse_id = :storehouseid");
    st.set("goodsid", BaseGoods(goodsId)).set("storehouseid", storehouseId).open(tr_);
    double cost = 0;
    if (st.fetch() && Dbl(st, 0) != 0) cost = Dbl(st, 0) * rate;
    st.close();
    return cost;
}

double TkvBillPostProcessor::OutgoingCost(std::int64_t batchId, double rate, std::int64_t storehouseId, std::int64_t goodsId) {
    const std::int64_t base = BaseGoods(goodsId);
    // A batch has a cost of its own, found by its id alone; without one the cost comes from the
    // goods' row in the given storehouse. Only the parameters of the chosen query may be bound.
    fb::Statement st = batchId > 0
                           ? fb::Statement(att_, tr_, "select costprice from stock_batch where id_ = :batch")
                           : fb::Statement(att_, tr_, "select costprice from stock where goodsid = :goods and storehouse_id = :store");
    if (batchId > 0) st.set("batch", batchId);
    else st.set("goods", base).set("store", storehouseId);
    st.open(tr_);
    if (!st.fetch()) return 0;
    const double cost = Dbl(st, 0) * rate;
    // A second row would leave the choice of cost to chance, so it raises an error instead of
    // taking the first.
    if (st.fetch()) {
        char buffer[160];
        std::snprintf(buffer, sizeof buffer, "取商品成本时发生错误，出现多个成本(ID=%lld)", static_cast<long long>(goodsId));
        throw std::runtime_error(buffer);
    }
    st.close();
    return cost;
}

// Writes a cost price on the lines that take theirs from stock and returns how many it wrote.
// Red-word bills and unregistered kinds are left untouched.
int TkvBillPostProcessor::FillCostPrice() {
    if (redWord_ || !kind_.Registered) return 0;
    struct Line {
        std::int64_t id, goods, baseGoods, batch, ownSrc, src, dest;  // src, dest: the storehouses posting moves
        int inout, costEcc;
        double rate;
    };
    // The lines are read to the end before the first UPDATE, so the cursor does not run over the
    // table while its rows are being changed.
    std::vector<Line> lines;
    {
        fb::Statement st(att_, tr_,
                         "SELECT D.ID_, D.GOODS_ID, D.BASEGOODSID, D.BATCH_ID, D.SRCSTOREHOUSE_ID, " + kSrc + ", " + kDest +
                             ", D.INOUT, D.COSTECC, D.GOODSRATE FROM BILLDETAIL D JOIN BILL B ON B.ID_ = D.BILL_ID "
                             "WHERE D.BILL_ID = :BILLID ORDER BY D.ID_ + 0");
        st.set("BILLID", billId_).open(tr_);
        while (st.fetch())
            lines.push_back({Int(st, 0), Int(st, 1), Int(st, 2), Int(st, 3), Int(st, 4), Int(st, 5), Int(st, 6),
                             static_cast<int>(Int(st, 7)), st.isNull(8) ? -1 : static_cast<int>(Int(st, 8)),
                             st.isNull(9) ? 1.0 : Dbl(st, 9)});
        st.close();
    }
    fb::Statement write(att_, tr_, "UPDATE BILLDETAIL SET COSTPRICE = :COST WHERE ID_ = :ID");
    int written = 0;
    for (const auto& l : lines) {
        double cost = 0;
        if (l.inout == 1) {
            // An incoming line takes its cost from stock only for kinds such as SaleReturn and
            // only with COSTECC 2. A NULL COSTECC was read as -1 and so skips the line.
            if (!kind_.IncomingStockCost || l.costEcc != 2) continue;
            // The line's own source storehouse goes first here, without falling back to the bill's
            // source; if it is NULL or 0 the storehouse that receives the goods supplies the cost.
            cost = StockCost(l.goods, l.ownSrc > 0 ? l.ownSrc : l.dest, l.rate);
        } else {
            const std::int64_t store = kind_.MovesBetweenStorehouses ? (redWord_ ? l.dest : l.src) : l.dest;
            cost = OutgoingCost(l.batch, l.rate, store, l.baseGoods);
        }
        // Without a known cost the line keeps what it has; writing 0 would wipe out a price
        // entered earlier.
        if (cost == 0) continue;
        write.set("COST", cost).set("ID", l.id).execute(tr_);
        ++written;
    }
    return written;
}

// --- answers as datasets ----------------------------------------------------------------------

data::Dataset TkvBillPostProcessor::CheckNegativeStock() {
    const auto& dataset = schema_.dataset("BILLGOODSCHECK");
    if (!kind_.Registered) return OpenWhere(att_, tr_, dataset, "0=1", 0);
    // Tells the procedure which side of a move loses stock: 1 for an ordinary move or split, 0 for
    // a reversed one and for bills that move between no storehouses.
    const int storehouseType = kind_.MovesBetweenStorehouses ? (redWord_ ? 0 : 1) : 0;
    fb::Statement prepare(att_, tr_, "select * from P_PREPARE_GOODSCHECK(:ABILLID, :ISREDWORD, :ASTOREHOUSETYPE)");
    prepare.set("ABILLID", billId_).set("ISREDWORD", redWord_ ? 1 : 0).set("ASTOREHOUSETYPE", storehouseType).open(tr_);
    const std::int64_t session = prepare.fetch() ? Int(prepare, 0) : 0;
    prepare.close();
    std::string where;
    std::int64_t id = session;
    switch (kind_.Negative) {
    case G::Sale:
        where = redWord_ ? "0=1" : "A.BILL_ID = :ID AND A.BILLQTY + A.STOCKQTY < 0";
        id = billId_;
        break;
    case G::StockCheck:
        where = redWord_ ? "A.SESSION_ID = :ID AND (A.STOCKQTY - A.BILLQTY3 < 0)" : "A.SESSION_ID = :ID AND (A.STOCKQTY + A.BILLQTY3 < 0)";
        break;
    case G::Base:
        where = "A.SESSION_ID = :ID AND A.BILLQTY < 0 AND A.BILLQTY + A.STOCKQTY < 0";
        break;
    }
    data::Dataset result = OpenWhere(att_, tr_, dataset, where, id);
    // The work rows must go only after the result has been read, since the session conditions
    // above select from them.
    fb::Statement clear(att_, tr_, "delete from BILLGOODSCHECK where session_id = :sessionid");
    clear.set("sessionid", session).execute(tr_);
    return result;
}

data::Dataset TkvBillPostProcessor::CheckNoCostPrice() {
    const auto& dataset = schema_.dataset("BILLDETAILWITHPRICE");
    if (!kind_.Registered) return OpenWhere(att_, tr_, dataset, "1=0", 0);
    // Each case adds one condition in brackets or joined by AND, so the restriction to this bill
    // holds for the whole of it. An OR without brackets would let in lines of other bills.
    std::string where = "A.BILL_ID = :ID AND ";
    switch (kind_.NoCost) {
    case N::Base:
        where += "(A.COSTPRICE IS NULL OR A.COSTPRICE <= 0) AND (A.INOUT = -1 AND A.COSTECC = 2)";
        break;
    case N::OutAndIn:
        where += "(A.COSTPRICE IS NULL OR A.COSTPRICE <= 0) AND (A.INOUT = 1 OR (A.INOUT = -1 AND COALESCE(A.COSTECC, 2) = 2))";
        break;
    case N::PriceOut:
        where += "(A.PRICE IS NULL OR A.PRICE <= 0) AND (A.INOUT = -1 AND A.COSTECC = 2)";
        break;
    case N::PriceAny:
        where += "(A.PRICE IS NULL OR A.PRICE <= 0)";
        break;
    case N::StockCheck:
        where += "(A.COSTPRICE IS NULL OR A.COSTPRICE <= 0) AND A.COSTECC = 2 AND A.QTY IS NOT NULL";
        break;
    }
    return OpenWhere(att_, tr_, dataset, where, billId_);
}

data::Dataset TkvBillPostProcessor::CheckBelowCostPrice(bool costVisible) {
    const auto& dataset = schema_.dataset("BILLDETAILWITHPRICE");
    // which lines sell below cost says where the cost lies (a price moved until a line leaves the
    // list finds it): no line for a user who may not see cost
    if (!kind_.Registered || !costVisible) return OpenWhere(att_, tr_, dataset, "1=0", 0);
    return OpenWhere(att_, tr_, dataset,
                     "A.BILL_ID = :ID AND A.INOUT = -1 AND A.COSTPRICE IS NOT NULL AND A.COSTPRICE > A.DISCPRICE", billId_);
}

// --- credit limits ----------------------------------------------------------------------------

OverPayReceive TkvBillPostProcessor::CheckReceivePay(std::int64_t partnerId, bool payableVisible) {
    // Works out what posting would add to the partner's balances and compares the result with the
    // limits, without writing anything.
    double pay = 0, receive = 0;
    if (kind_.Deltas != D::None) {
        // the bill's final amount: TOTALMONEY is after the allowance already
        fb::Statement bill(att_, tr_, "SELECT TOTALMONEY FROM BILL WHERE ID_ = :ID");
        bill.set("ID", billId_).open(tr_);
        double total = bill.fetch() ? Dbl(bill, 0) : 0;
        bill.close();
        if (redWord_) total = -total;
        // The two deltas are opposite: a total of 100 under PayIsTotal gives pay 100 and receive
        // -100, and the red-word bill gives -100 and 100.
        pay = kind_.Deltas == D::PayIsTotal ? total : -total;
        receive = -pay;
    }
    // With nothing to add, the partner is not looked up, so a bill that leaves the balances alone
    // passes even if the partner has no row for this shop.
    if (pay == 0 && receive == 0) return OverPayReceive::None;
    fb::Statement st(att_, tr_,
                     "select PAY, RECIEVE, MAXPAY, MAXRECIEVE, MAXDELTA from PartnerFinacial "
                     "where Partner_Id = :PartnerId and shop_id = :shopid");
    st.set("PartnerId", partnerId).set("shopid", shopId_).open(tr_);
    if (!st.fetch()) throw std::runtime_error("找不到对应的往来单位应收应付信息！");
    const double newPay = Dbl(st, 0) + pay, newReceive = Dbl(st, 1) + receive;
    const double maxPay = Dbl(st, 2), maxReceive = Dbl(st, 3), maxDelta = Dbl(st, 4);
    st.close();
    // A limit of 0, NULL or less means no limit, and reaching it exactly is allowed. The two tests
    // that would reveal the payable balance are left out when the user may not see it.
    if (payableVisible && maxPay > 0 && newPay > maxPay) return OverPayReceive::OverPay;
    if (maxReceive > 0 && newReceive > maxReceive) return OverPayReceive::OverReceive;
    // Limits the net debt: with a new receivable of 900, a payable of 200 and a limit of 600, the
    // difference of 700 is too much. It comes last, so a single exceeded limit is reported first.
    if (payableVisible && maxDelta > 0 && newReceive - newPay > maxDelta) return OverPayReceive::OverDelta;
    return OverPayReceive::None;
}

} // namespace kv::posting
