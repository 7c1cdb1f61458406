// The rules a settlement row sent by a client must meet before it is written (docs/rights.md,
// Settlement rows). The database keeps the open money and refuses an amount past it; these are the
// rules about which bills a row may join and who may write it.
#pragma once

#include "kv/finance/SettlementKinds.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/fb/attachment.hpp"
#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"

#include <cstdint>
#include <initializer_list>
#include <set>
#include <vector>

namespace kv::finance {

inline constexpr const char* kNotSettling = "结算记录只能属于未红冲的收款单或付款单！";
inline constexpr const char* kForeignRef = "结算的单据不属于该单据的往来单位！";
inline constexpr const char* kNotOpenBill = "只能结算已审核、未红冲且有未结金额的单据！";
inline constexpr const char* kOverPayable = "可结算金额不能小于0，请检查！";

class TkvSettlementRows {
public:
    // `withheld`: the settled bill types whose money the user is not sent (a purchase's, without
    // "查看成本").
    TkvSettlementRows(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t user, std::int64_t sessionShop,
                      std::set<std::int64_t> withheld = {});

    // Checks one change of a settlement dataset (`dataset` BILLASSIGN or MaterialFlowBillAssign):
    // the settling bill as sent and as stored is a receipt or payment of its kind, not reversed, of
    // a shop the user may act for, and one he may save (posted: post or reverse; made by another:
    // "修改其它人单据"); a written row's settled bill is of the same partner (and logistics company),
    // of a shop he may act for, of a kind the settling bill settles, posted and not reversed (a
    // reversed one only in a row of no money). Sets OPERATOR to the user. A row of a bill whose
    // money the user is not sent writes none of its figures (REFBILLMONEY, REFBILLTOTALMONEY,
    // OLDMONEY: the database takes them from the bill and the open money the row was made from).
    void Check(const char* dataset, const char* table, const zembra::data::Delta& delta, zembra::data::DeltaChange& change);
    // After the rows are written: no settling bill checked here settles more than it pays (its
    // total with the allowance), "可结算金额不能小于0，请检查！".
    void CheckPayable();

private:
    struct Bill {
        std::int64_t id = 0, type = 0, status = 0, special = 0, partner = 0, company = 0, maker = 0;
        bool found = false;
    };
    Bill Read(std::int64_t id);
    const SettlementKind& KindOf(const char* dataset, const Bill& settling) const;

    zembra::fb::Attachment& att_;
    zembra::fb::Transaction& tr_;
    std::int64_t user_, shop_;
    std::set<std::int64_t> withheld_;
    zembra::fb::Statement bill_;
    std::set<std::int64_t> settlingChecked_, settledChecked_;  // bills whose shop (and rights) passed
    std::vector<std::pair<const char*, std::int64_t>> settling_;  // table and bill, for CheckPayable
};

} // namespace kv::finance
