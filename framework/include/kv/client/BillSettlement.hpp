// The settlement of a receipt or a payment: which of the partner's open bills its money settles and
// by how much, one BILLASSIGN row per settled bill, kept by the finance service. Open bills are the
// partner's posted sales, sale returns, till and return-and-exchange bills for a receipt (account
// "1131"), purchases and purchase returns for a payment ("2121"), oldest first; a return bill's
// money is negative. The database keeps each settled bill's open money (docs/posting.md,
// Settlement); this holds the rows while the clerk settles and sends them when he saves.
#pragma once

#include "kvLibrary.hpp"
#include "kv/client/BillReCalc.hpp"

#include "zembra/data/dataset.hpp"

#include <QString>

#include <cstdint>

namespace kv::client {

class TkvBillSettlement {
public:
    TkvBillSettlement(::kvLibrary::IkvFinanceService& finance, ::kvLibrary::IkvSystemService& system, QString accountCode)
        : finance_(finance), system_(system), accountCode_(std::move(accountCode)) {}

    zembra::data::Dataset& Rows() { return rows_; }
    const QString& AccountCode() const { return accountCode_; }
    // The rows of a stored bill (none for a new one).
    void Load(std::int64_t billId);
    // The partner's open bills of the shop that are not settled by this bill yet, appended as rows of
    // it (the maker the user; their ids from one block when they are saved). Their number.
    int AddOpenBills(std::int64_t billId, std::int64_t partnerId, std::int64_t shopId, std::int64_t userId);
    // Every row deleted (sent with Save).
    void Clear();
    // What the rows settle (MONEY) together.
    Numeric Assigned() const;
    // The clerk's amount on a row: 0 when empty, between 0 and what is open of the bill (a return:
    // between its open money and 0); else refused with the bounds. What is open of a bill is the
    // row's REFBILLLEFTMONEY, which every user who settles it is sent (a purchase's money and what
    // was paid of it before are not, to a user without "查看成本").
    void SetMoney(int row, const std::optional<Numeric>& money);
    bool IsRedWord(int row) const;
    // "自动结算": the payable total spread over the rows in order: a return still owed back takes its
    // open amount first (which the others then may take too), then each bill what is open of it
    // until nothing is left. A reversed bill is passed over, or stops it when `redWordShown`.
    void AutoAssign(const Numeric& payable, bool redWordShown);
    // "重新结算": the rows of bills still open take their present figures; bills newly open are added.
    void Resettle(std::int64_t billId, std::int64_t partnerId, std::int64_t shopId, std::int64_t userId);
    bool HasChanges() const { return rows_.hasChanges(); }
    // Sends the changes: a row's CURLEFTMONEY is what stays open (not past 0), REFRESHING 0, AUDITED as
    // the bill is posted; rows added since the last save take their ids from one block. `leftToSettle`
    // below 0 refuses ("可结算金额不能小于0，请检查！"); a refusal of the server drops the unsent changes
    // and raises its text (`billWord`: "收款单" / "付款单").
    void Save(bool posted, const Numeric& leftToSettle, const QString& billWord);

private:
    zembra::data::Dataset OpenBills(std::int64_t billId, std::int64_t partnerId, std::int64_t shopId);
    // What is open of a row's bill before the row's own amount.
    Numeric Open(std::size_t row) const;
    int AddRows(const zembra::data::Dataset& open, std::int64_t billId, std::int64_t userId);

    ::kvLibrary::IkvFinanceService& finance_;
    ::kvLibrary::IkvSystemService& system_;
    QString accountCode_;
    zembra::data::Dataset rows_{"BILLASSIGN"};
};

} // namespace kv::client
