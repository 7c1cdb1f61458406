// Bills of money on the bill engine (option MoneyLines): each line books an amount on an account,
// with a remark; the finance bills (expenses, income, transfers, receivables and payables, fixed
// assets, loans) and the voucher, whose lines debit or credit their accounts (option VoucherLines).
// The server turns them into vouchers when they are posted (docs/posting.md).
#include "kv/client/BillHandler.hpp"

#include "kv/client/ClientMessages.hpp"

namespace kv::client {

namespace data = zembra::data;
using namespace billmath;

namespace {

// The receivable and payable accounts a voucher line names its partner on, and the profit account
// no voucher may book.
const QStringList kPartnerAccounts{"1131", "2121", "11420001", "11420002", "21230001", "21230002"};
const QString kProfitAccount = QStringLiteral("3142");

QString MoneyText(const Numeric& n) { return QString::number(n.toDouble(), 'f', 2); }

std::int64_t IdOf(const data::Dataset& d, const char* field) { return d.isNull(field) ? 0 : d.value(field).asInt64(); }

} // namespace

int TkvBillActionHandler::AddMoneyLine() {
    Require(TkvBillCommand::EditLines);
    auto& l = data_.Detail;
    l.append();
    l.setValue("ID_", svc_.System->GetId());
    l.setValue("BILL_ID", billId_);
    l.setValue("BILLTYPE_ID", billTypeId_);
    l.setValue("TOTALMONEY", Numeric(0, kScale));
    if (decl_.Options.VoucherLines) l.setValue("TOTALMONEY2", Numeric(0, kScale));
    l.post();
    const int row = l.recNo();
    RecalcTotals();
    Changed();
    return row;
}

QString TkvBillActionHandler::AccountCode(std::int64_t accountId) {
    if (accountId <= 0) return {};
    auto it = accountCodes_.find(accountId);
    if (it != accountCodes_.end()) return it->second;
    const QString code = svc_.Framework ? QString::fromStdString(svc_.Framework->ObjectIdToCode("account", accountId)).trimmed() : QString();
    accountCodes_[accountId] = code;
    return code;
}

bool TkvBillActionHandler::IsPartnerAccount(int row) {
    if (row < 0 || row >= LineCount()) return false;
    MoveTo(row);
    const QString code = AccountCode(IdOf(data_.Detail, "ACCOUNT_ID"));
    return !code.isEmpty() && kPartnerAccounts.contains(code);
}

// The line is in edit with its new account. The profit account is refused and leaves the line
// without one (-1); a line whose account takes no partner keeps none.
void TkvBillActionHandler::VoucherAccountChosen(int row) {
    auto& l = data_.Detail;
    const QString code = AccountCode(IdOf(l, "ACCOUNT_ID"));
    if (code == kProfitAccount) {
        l.setValue("ACCOUNT_ID", std::int64_t(-1));
        l.post();
        Changed();
        throw TkvBillError(QStringLiteral("“利润”科目不允许调整，请选择其它科目！"), QStringLiteral("ACCOUNT_ID"), row);
    }
    if (!kPartnerAccounts.contains(code)) l.setValue("PARTNER_ID", data::Value());
}

bool TkvBillActionHandler::DropLineWithoutAccount(int row, bool onlyLine) {
    QString caption;
    for (const auto& c : decl_.Columns)
        if (QString::fromLatin1(c.Field).compare(QLatin1String("ACCOUNT_ID"), Qt::CaseInsensitive) == 0) caption = c.Caption;
    if (onlyLine) throw TkvBillError(QStringLiteral("请选择%1!").arg(caption), QStringLiteral("ACCOUNT_ID"), row);
    if (!AskWithCancel(QStringLiteral("单据明细中存在没有选择“%1”的行，是否删除此行信息？").arg(caption)))
        throw TkvBillError(QString(), QStringLiteral("ACCOUNT_ID"), row);
    DeleteLine(row);
    if (LineCount() == 0) throw TkvSilentAbort();  // nothing left to save
    return true;
}

void TkvBillActionHandler::CheckMoneyRule(TkvBillRule rule) {
    auto& b = data_.Bill;
    auto& l = data_.Detail;
    const auto& m = decl_.Money;
    switch (rule) {
    case TkvBillRule::AccountRequired:
        b.first();
        if (IdOf(b, "ACCOUNT_ID") <= 0) throw TkvBillError(m.AccountMessage, QStringLiteral("ACCOUNT_ID"));
        break;
    case TkvBillRule::LineAccountsRequired:
        for (int row = 0; row < LineCount(); ++row) {
            MoveTo(row);
            if (IdOf(l, "ACCOUNT_ID") <= 0) throw TkvBillError(m.LineAccountMessage, QStringLiteral("ACCOUNT_ID"), row);
        }
        break;
    case TkvBillRule::MoneyLinesValid: {
        b.first();
        const std::int64_t own = IdOf(b, "ACCOUNT_ID");
        const bool onlyLine = LineCount() == 1;  // as the bill came to the check
        for (int row = 0; row < LineCount();) {
            MoveTo(row);
            if (IdOf(l, "ACCOUNT_ID") <= 0) {
                DropLineWithoutAccount(row, onlyLine);
                continue;  // the line that followed is now at this row
            }
            if (!m.SameAccountMessage.isEmpty() && IdOf(l, "ACCOUNT_ID") == own)
                throw TkvBillError(m.SameAccountMessage, QStringLiteral("ACCOUNT_ID"), row);
            // an amount as the grid shows it, at the money's places: 0.004 reads 0.00 and is none
            const bool empty = l.isNull("TOTALMONEY");
            if (empty || Round(Num(l.value("TOTALMONEY")), recalc_.Rounding().Money).units() <= 0) {
                if (!m.StrictAmounts) throw TkvBillError(QStringLiteral("金额不对，请输入大于零的值！"), QStringLiteral("TOTALMONEY"), row);
                throw TkvBillError(empty ? QStringLiteral("请输入金额！") : QStringLiteral("金额输入不正确，请输入大于0的金额！"),
                                   QStringLiteral("TOTALMONEY"), row);
            }
            ++row;
        }
        break;
    }
    case TkvBillRule::PaidInRange: {
        b.first();
        const Numeric paid = Num(b.value("CURMONEY")), total = Num(b.value("TOTALMONEY"));
        if (paid.units() < 0 || paid > total) throw TkvBillError(m.PaidRangeText + MoneyText(total) + QStringLiteral("”之间！"), QStringLiteral("CURMONEY"));
        if (paid.units() == 0 && !m.ZeroPaidQuestion.isEmpty() && !AskWithCancel(m.ZeroPaidQuestion))
            throw TkvBillError(QString(), QStringLiteral("CURMONEY"));
        break;
    }
    case TkvBillRule::VoucherBalanced: CheckVoucher(); break;
    default: break;
    }
}

void TkvBillActionHandler::CheckVoucher() {
    auto& l = data_.Detail;
    Numeric debits(0, kScale), credits(0, kScale);
    const bool onlyLine = LineCount() == 1;  // as the voucher came to the check
    for (int row = 0; row < LineCount();) {
        MoveTo(row);
        if (IdOf(l, "ACCOUNT_ID") <= 0) {
            DropLineWithoutAccount(row, onlyLine);
            continue;
        }
        if (IsPartnerAccount(row) && IdOf(l, "PARTNER_ID") <= 0)
            throw TkvBillError(QStringLiteral("应收和应付账款类科目请输入往来单位名称！"), QStringLiteral("PARTNER_ID"), row);
        MoveTo(row);
        const Numeric debit = Num(l.value("TOTALMONEY")), credit = Num(l.value("TOTALMONEY2"));
        if (debit.units() == 0 && credit.units() == 0)
            throw TkvBillError(QStringLiteral("请输入借方金额或贷方金额！"), QStringLiteral("TOTALMONEY"), row);
        if (debit.units() > 0 && credit.units() > 0)
            throw TkvBillError(QStringLiteral("借方金额和贷方金额不能同时大于0 ！"), QStringLiteral("TOTALMONEY"), row);
        debits += debit;
        credits += credit;
        ++row;
    }
    if (debits != credits) throw TkvBillError(QStringLiteral("借方金额总额和贷方金额总额不相等， 请检查！"));
}

} // namespace kv::client
