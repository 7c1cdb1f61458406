/*
 * Refuses a bill whose header or lines name ledger accounts its type may not use. The type code
 * selects a row of one rule table, and that row drives the whole check: the header account first,
 * then the lines in ID order, each account looked up and tested against the parents and amount
 * rule of the row. Voucher rows add tests on partners, on the two sides of a line and on the
 * balance of the whole bill. It reads the bill as stored in the caller's transaction, so the rows
 * must be written before the check runs. Nothing is changed here; the first violation ends the
 * check with an exception.
 */
#include "kv/posting/BillAccounts.hpp"

#include "kv/posting/BillChecks.hpp"

#include "zembra/fb/statement.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace kv::posting {

namespace fb = zembra::fb;
using namespace checks;

namespace {

// Parent codes: expenses, income, fixed assets, cash and bank.
const std::vector<const char*> kExpenses{"5506"}, kIncome{"5104"}, kAssets{"1501"}, kCashAndBank{"1001", "1002"};

// Every bill type of the account set has a row: the accounts its lines and header may name, or why
// it names none a posting books (a type without a row may not name any account at all).
constexpr const char* kGoodsLines = "goods lines: posting books the type's own accounts, none that the bill names";
constexpr const char* kNoMoney = "a quotation, an order or a repair record: moves no money";
constexpr const char* kTill = "till bills: the money goes to the payment types' accounts (BILLPAYMENT), none that the bill names";

// The rows take their parents from the vectors above, which are built at run time in order of
// definition, so this table must stay below them. A row without a HeaderCaption leaves the bill's
// header account unread.
const BillAccountRule kRules[] = {
    {.TypeCode = "CommonFee", .LineCaption = "科目名称", .LineParents = kExpenses, .HeaderCaption = "付款账户", .Amounts = LineAmounts::Positive},
    {.TypeCode = "OtherIncome", .LineCaption = "科目名称", .LineParents = kIncome, .HeaderCaption = "收款帐户", .Amounts = LineAmounts::Positive},
    {.TypeCode = "IncreaseMoney", .LineCaption = "收入名称", .LineParents = kIncome, .HeaderCaption = "收款账户", .Amounts = LineAmounts::Positive},
    {.TypeCode = "DecreaseMoney", .LineCaption = "费用名称", .LineParents = kExpenses, .HeaderCaption = "付款账户", .Amounts = LineAmounts::Positive},
    {.TypeCode = "ShiftMoney", .LineCaption = "转入帐户", .LineParents = kCashAndBank, .HeaderCaption = "转出帐户", .LineNotHeader = true, .Amounts = LineAmounts::PositiveStrict},
    {.TypeCode = "PayIncrease", .LineCaption = "费用名称", .LineParents = kExpenses, .Amounts = LineAmounts::Positive},
    {.TypeCode = "PayDecrease", .LineCaption = "收入名称", .LineParents = kIncome, .Amounts = LineAmounts::Positive},
    {.TypeCode = "RecieveIncrease", .LineCaption = "收入名称", .LineParents = kIncome, .Amounts = LineAmounts::Positive},
    {.TypeCode = "RecieveDecrease", .LineCaption = "费用名称", .LineParents = kExpenses, .Amounts = LineAmounts::Positive},
    {.TypeCode = "EquipmentBuy", .LineCaption = "科目名称", .LineParents = kAssets, .HeaderCaption = "付款账户", .Amounts = LineAmounts::PositiveStrict},
    {.TypeCode = "EquipmentSale", .LineCaption = "科目名称", .LineParents = kAssets, .HeaderCaption = "收款账户", .Amounts = LineAmounts::PositiveStrict},
    {.TypeCode = "EquipmentDepreciation", .LineCaption = "科目名称", .LineParents = kAssets, .Amounts = LineAmounts::PositiveStrict},
    {.TypeCode = "ShareFeeIncrease", .LineCaption = "账户名称", .LineParents = kCashAndBank, .Amounts = LineAmounts::Positive},
    {.TypeCode = "ShareFeeDeCrease", .LineCaption = "费用名称", .LineParents = kExpenses, .Amounts = LineAmounts::Positive},
    {.TypeCode = "BorrowMoney", .LineCaption = "科目名称", .LineParents = kCashAndBank, .Amounts = LineAmounts::Positive},
    {.TypeCode = "ReturnMoney", .LineCaption = "科目名称", .LineParents = kCashAndBank, .Amounts = LineAmounts::Positive},
    {.TypeCode = "Receive", .LineCaption = "收款账户", .LineParents = kCashAndBank},
    {.TypeCode = "Pay", .LineCaption = "付款账户", .LineParents = kCashAndBank},
    // a logistics receipt or payment: each line a cash or bank account; a bill without lines of
    // money books its own account, a cash or bank account too
    {.TypeCode = "MaterialFlowReceive", .LineCaption = "收款账户", .LineParents = kCashAndBank, .HeaderCaption = "收款账户"},
    {.TypeCode = "MaterialFlowPay", .LineCaption = "付款账户", .LineParents = kCashAndBank, .HeaderCaption = "付款账户"},
    {.TypeCode = "AccountCredence", .LineCaption = "科目名称", .LineParents = {}, .Voucher = true},

    {.TypeCode = "Purchase", .NotGoverned = kGoodsLines},
    {.TypeCode = "PurchaseReturn", .NotGoverned = kGoodsLines},
    {.TypeCode = "Sale", .NotGoverned = kGoodsLines},
    {.TypeCode = "SaleReturn", .NotGoverned = kGoodsLines},
    {.TypeCode = "SaleAndReturn", .NotGoverned = kGoodsLines},
    {.TypeCode = "Loss", .NotGoverned = kGoodsLines},
    {.TypeCode = "MOVEGOODS", .NotGoverned = kGoodsLines},
    {.TypeCode = "OVERFLOW", .NotGoverned = kGoodsLines},
    {.TypeCode = "StockCheck", .NotGoverned = kGoodsLines},
    {.TypeCode = "SendIn", .NotGoverned = kGoodsLines},
    {.TypeCode = "SendOut", .NotGoverned = kGoodsLines},
    {.TypeCode = "OtherIn", .NotGoverned = kGoodsLines},
    {.TypeCode = "OTHEROUT", .NotGoverned = kGoodsLines},
    {.TypeCode = "MATERIALREQUEST", .NotGoverned = kGoodsLines},
    {.TypeCode = "ENDPRODUCTIN", .NotGoverned = kGoodsLines},
    {.TypeCode = "MATERIALRETURN", .NotGoverned = kGoodsLines},
    {.TypeCode = "GOODSBATCHCHANGE", .NotGoverned = kGoodsLines},
    {.TypeCode = "SPLIT", .NotGoverned = kGoodsLines},
    {.TypeCode = "COSTCHANGE", .NotGoverned = kGoodsLines},
    {.TypeCode = "IniGoodsStock", .NotGoverned = kGoodsLines},
    {.TypeCode = "SequenceChange", .NotGoverned = kGoodsLines},
    {.TypeCode = "DoRepair", .NotGoverned = kGoodsLines},
    {.TypeCode = "RepairOver", .NotGoverned = kGoodsLines},
    {.TypeCode = "RETAIL", .NotGoverned = kTill},
    {.TypeCode = "RETAILRETURN", .NotGoverned = kTill},
    {.TypeCode = "PurchaseOrder", .NotGoverned = kNoMoney},
    {.TypeCode = "SaleOrder", .NotGoverned = kNoMoney},
    {.TypeCode = "PurchasePrice", .NotGoverned = kNoMoney},
    {.TypeCode = "SalePrice", .NotGoverned = kNoMoney},
    {.TypeCode = "RepairIn", .NotGoverned = kNoMoney},
};

// The receivable and payable accounts, whose voucher lines name a partner; the profit account no
// voucher adjusts.
constexpr const char* kPartnerAccounts[] = {"1131", "2121", "11420001", "11420002", "21230001", "21230002"};
// Compared as a prefix, so the accounts below 3142 are barred from vouchers along with it.
constexpr const char* kProfitAccount = "3142";

constexpr const char* kNoSuchAccount = "科目不存在，请选择%s！";
// The first %s takes the account's name and the second the quoted caption; Fill replaces them in
// that order.
constexpr const char* kNotOffered = "“%s”不是%s可以选择的科目，请选择其它科目！";
constexpr const char* kNoRule = "单据类型<%s>没有科目规则，不能保存科目明细！";

// An account as a bill names it.
struct Account {
    // Both stay false for an id without an ACCOUNT row, so `leaf` says something only when `found`
    // is true.
    bool found = false, leaf = false;
    std::string code, name;
};

// Looks accounts up by id through one statement that is opened again for each lookup, so a bill
// with many lines does not prepare a query per line. It keeps a reference to the transaction,
// which must outlive it.
class AccountReader {
public:
    // The code is trimmed because it is later compared whole with the partner accounts, where
    // trailing blanks would spoil the match.
    AccountReader(fb::Attachment& att, fb::Transaction& tr)
        : tr_(tr), st_(att, tr, "SELECT TRIM(A.CODE_), A.NAME_, (SELECT COUNT(*) FROM ACCOUNT C WHERE C.PARENT_ID = A.ID_) "
                                "FROM ACCOUNT A WHERE A.ID_ = :ID") {}
    Account Read(std::int64_t id) {
        Account a;
        st_.set("ID", id).open(tr_);
        if (st_.fetch()) {
            a.found = true;
            a.code = st_.isNull(0) ? std::string() : st_.getString(0);
            a.name = st_.isNull(1) ? std::string() : st_.getString(1);
            // An account that no other account names as its parent is a leaf. COUNT never gives
            // null, so this column needs no null test.
            a.leaf = st_.getInt64(2) == 0;
        }
        // Closed after each lookup so that the next Read can open the same statement with another
        // id.
        st_.close();
        return a;
    }

private:
    fb::Transaction& tr_;
    fb::Statement st_;
};

// An account the field may take: a leaf account under the parents (any leaf account without them).
void CheckOffered(const Account& a, const std::vector<const char*>& parents, const char* caption) {
    const std::string quoted = std::string("“") + caption + "”";
    if (!a.found) throw std::runtime_error(Fill(kNoSuchAccount, quoted));
    // `rfind(p, 0) == 0` matches only at the start of the code: 550601 passes for parent 5506,
    // while 15506 does not. The parent itself also matches, and is then accepted only if it is a
    // leaf.
    const bool under = parents.empty() || std::any_of(parents.begin(), parents.end(), [&](const char* p) { return a.code.rfind(p, 0) == 0; });
    if (!a.leaf || !under) throw std::runtime_error(Fill(kNotOffered, a.name, quoted));
}

// A line's amount as the type's screen takes it: above 0, an empty one refused too.
void CheckAmount(LineAmounts rule, bool empty, double amount) {
    // Both positive rules refuse the same amounts: empty, zero and negative. They differ only in
    // the message, since PositiveStrict tells an empty amount from a wrong one.
    if (rule == LineAmounts::Any || (!empty && amount > 0)) return;
    if (rule == LineAmounts::Positive) throw std::runtime_error("金额不对，请输入大于零的值！");
    throw std::runtime_error(empty ? "请输入金额！" : "金额输入不正确，请输入大于0的金额！");
}

} // namespace

// Scans the table without regard to case and returns the first match, so a second row for the same
// code would never be reached. The pointer refers to the static table and is not to be freed.
const BillAccountRule* FindBillAccountRule(std::string_view typeCode) {
    for (const auto& r : kRules)
        if (SameText(typeCode, r.TypeCode)) return &r;
    return nullptr;
}

// Must run after the bill's rows are written in `tr` and before the commit, so that the exception
// can still keep a refused bill out of the books.
void CheckBillAccounts(fb::Attachment& att, fb::Transaction& tr, std::string_view typeCode, std::int64_t billId) {
    const BillAccountRule* rule = FindBillAccountRule(typeCode);
    if (!rule) {
        // a type without a rule books no account a client names: a bill of it naming one is refused
        fb::Statement st(att, tr,
                         "SELECT FIRST 1 1 FROM BILL B WHERE B.ID_ = :ID AND (COALESCE(B.ACCOUNT_ID, 0) NOT IN (0, -1) OR EXISTS ("
                         "SELECT 1 FROM BILLDETAIL D WHERE D.BILL_ID = :L AND COALESCE(D.ACCOUNT_ID, 0) NOT IN (0, -1)))");
        st.set("ID", billId).set("L", billId).open(tr);
        const bool names = st.fetch();
        st.close();
        if (names) throw std::runtime_error(Fill(kNoRule, std::string(typeCode)));
        return;
    }
    // Such a row carries only its reason, so the bill passes without a query.
    if (rule->NotGoverned) return;
    AccountReader accounts(att, tr);

    std::int64_t header = 0;
    if (*rule->HeaderCaption) {
        fb::Statement st(att, tr, "SELECT ACCOUNT_ID FROM BILL WHERE ID_ = :ID");
        st.set("ID", billId).open(tr);
        // Stays 0 when the bill is absent or its account is null. Only a positive id is looked up
        // below, always against cash and bank whatever the line parents are.
        header = st.fetch() && !st.isNull(0) ? st.getInt64(0) : 0;
        st.close();
        if (header > 0) CheckOffered(accounts.Read(header), kCashAndBank, rule->HeaderCaption);
    }

    // TOTALMONEY is read twice: column 2 turns null into 0 for the arithmetic, and column 4 keeps
    // the null so that CheckAmount can tell an empty amount from a zero. The order by ID_ makes
    // the first offending line the one reported.
    fb::Statement lines(att, tr,
                        "SELECT ACCOUNT_ID, PARTNER_ID, COALESCE(TOTALMONEY, 0), COALESCE(TOTALMONEY2, 0), TOTALMONEY FROM BILLDETAIL "
                        "WHERE BILL_ID = :ID ORDER BY ID_");
    lines.set("ID", billId).open(tr);
    double debit = 0, credit = 0;
    while (lines.fetch()) {
        // a line without an account (-1: the profit account taken away on the screen)
        if (lines.isNull(0) || lines.getInt64(0) == -1) throw std::runtime_error(Fill("请选择%s!", rule->LineCaption));
        const std::int64_t id = lines.getInt64(0);
        const Account a = accounts.Read(id);
        // Comes before CheckOffered because a voucher row has no parents, so a leaf profit account
        // would pass there.
        if (rule->Voucher && a.found && a.code.rfind(kProfitAccount, 0) == 0) throw std::runtime_error("“利润”科目不允许调整，请选择其它科目！");
        CheckOffered(a, rule->LineParents, rule->LineCaption);
        // Needs the header read above; a header of 0 matches no real account id.
        if (rule->LineNotHeader && id == header) throw std::runtime_error("转入帐户不能与转出帐户相同！");
        CheckAmount(rule->Amounts, lines.isNull(4), lines.getDouble(2));
        // What follows concerns vouchers alone, whose lines carry a debit in TOTALMONEY and a
        // credit in TOTALMONEY2.
        if (!rule->Voucher) continue;
        // Whole codes are compared here, not prefixes, so an account below a listed one counts
        // only if it is listed itself.
        const bool partnerAccount =
            std::any_of(std::begin(kPartnerAccounts), std::end(kPartnerAccounts), [&](const char* c) { return a.code == c; });
        if (partnerAccount && (lines.isNull(1) || lines.getInt64(1) == 0)) throw std::runtime_error("应收和应付账款类科目请输入往来单位名称！");
        const double d = lines.getDouble(2), c = lines.getDouble(3);
        if (d == 0 && c == 0) throw std::runtime_error("请输入借方金额或贷方金额！");
        // Only two positive sides clash: 100 against 100 is refused, while -100 against 0 passes
        // and enters the totals as negative.
        if (d > 0 && c > 0) throw std::runtime_error("借方金额和贷方金额不能同时大于0 ！");
        debit += d;
        credit += c;
    }
    lines.close();
    // The sums are doubles, so an exact comparison could refuse a balanced voucher: 0.1 + 0.2 is
    // not quite 0.3. The tolerance is half of the fourth decimal place, so a difference of 0.0001
    // is still refused.
    if (rule->Voucher && std::abs(debit - credit) > 0.00005) throw std::runtime_error("借方金额总额和贷方金额总额不相等， 请检查！");
}

} // namespace kv::posting
