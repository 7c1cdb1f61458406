#include "BillDeclarations.hpp"
#include "BillShapes.hpp"

// The bills of money: lines that each book an amount on an account, with a remark. The simple
// finance bills name in their header the cash or bank account the money leaves or enters, or the
// partner whose balance it moves, or both; the server books the lines against that account or
// against the bill type's own (docs/posting.md, Bill types).

namespace kv::billactions {

using namespace kv::client;
using K = TkvBillFieldKind;
using C = TkvBillColumnKind;
using F = TkvBillFooter;
using R = TkvBillRule;

namespace {

// What sets one simple finance bill apart from another on its form.
struct MoneyBillTexts {
    const char* caption = "";
    bool partner = false;        // the partner ("往来单位")
    const char* account = "";    // the header's cash or bank account; empty: none
    const char* paid = "";       // the amount paid or received at once (CURMONEY); empty: none
    const char* total = "金额";  // the bill's amount; empty: not shown
    const char* lineAccount = "";  // the line's account column
    QStringList parents = {};      // the codes whose leaf accounts the lines take
    const char* emptyLines = "";
    const char* moveMode = "";   // the direction of a loan (MOVEMODE) and its two choices
    QStringList moveModes = {};
};

// The footers under the money lines: the number of lines under the account, the sums under the
// amounts.
constexpr const char* kLineCount = "共计0条明细";
constexpr const char* kMoneySum = "共计 ￥,%1;￥-,%1 ";  // %1: the shop's money format

const QStringList kExpenses{QStringLiteral("5506")};
const QStringList kIncome{QStringLiteral("5104")};
const QStringList kAssets{QStringLiteral("1501")};
const QStringList kCashAndBank{QStringLiteral("1001"), QStringLiteral("1002")};

TkvBillDeclaration MoneyBill(const MoneyBillTexts& t) {
    TkvBillDeclaration d = DeclarationOf(t.caption);
    d.GoodsBill = false;
    d.EmptyLinesMessage = QString::fromUtf8(t.emptyLines);
    d.PaidCaption = QString::fromUtf8(t.paid);
    const QString head = QStringLiteral("单据表头");
    d.Header = {
        BillCodeField(),
        {.Field = "BILLDATE", .Kind = K::Date},
        {.Field = "CUSTOMCODE", .Kind = K::Text},
    };
    if (t.partner) d.Header.push_back({.Field = "PARTNER_ID", .Kind = K::Partner, .Group = head});
    if (*t.account) d.Header.push_back({.Field = "ACCOUNT_ID", .Caption = t.account, .Kind = K::Account, .Group = head});
    if (*t.moveMode) d.Header.push_back({.Field = "MOVEMODE", .Caption = t.moveMode, .Kind = K::Choice, .Group = head, .Choices = t.moveModes});
    if (*t.total) d.Header.push_back({.Field = "TOTALMONEY", .Caption = t.total, .Kind = K::ReadOnlyMoney, .Group = head});
    if (*t.paid) d.Header.push_back({.Field = "CURMONEY", .Caption = t.paid, .Kind = K::Money, .Group = head});
    d.Header.push_back({.Field = "BILLMAKER_ID", .Caption = "制单人", .Kind = K::Employee, .Group = head});
    d.Header.push_back({.Field = "OPERATOR_ID", .Kind = K::Employee, .Group = head});
    d.Header.push_back({.Field = "REMARK", .Kind = K::Text, .Group = QStringLiteral("备注和说明")});
    d.Columns = {
        {.Field = "ACCOUNT_ID", .Caption = t.lineAccount, .Kind = C::Account, .Footer = F::Count, .FooterFormat = kLineCount, .Parents = t.parents},
        {.Field = "TOTALMONEY", .Caption = "金额", .Kind = C::Number, .Footer = F::Sum, .FooterFormat = kMoneySum},
        {.Field = "REMARK", .Kind = C::Text},
    };
    auto& o = d.Options;
    o.MoneyLines = true;
    o.RecalcOnDetailChange = false;  // an amount is what was typed
    o.GetRecentPrice = o.GetTrackInfo = o.GetOtherPriceInfo = o.GetStockInfo = false;
    return d;
}

// The checks of most members: the header's account (when the bill has one), lines, their accounts
// and amounts.
std::vector<TkvBillRule> AccountAndLines() { return {R::AccountRequired, R::LinesRequired, R::MoneyLinesValid}; }
std::vector<TkvBillRule> PartnerAndLines() { return {R::PartnerRequired, R::LinesRequired, R::MoneyLinesValid}; }
std::vector<TkvBillRule> LinesOnly() { return {R::LinesRequired, R::MoneyLinesValid}; }

} // namespace

TkvBillDeclaration CommonFeeBill() {
    auto d = MoneyBill({.caption = "一般费用单",
                        .partner = true,
                        .account = "付款账户",
                        .lineAccount = "科目名称",
                        .parents = kExpenses,
                        .emptyLines = "此一般费用单没有录入费用信息，请先录入费用信息再保存！ "});
    d.Rules = AccountAndLines();
    d.Money.AccountMessage = QStringLiteral("请选择付款账户！");
    d.Options.NeedsDefaultPayment = true;
    return d;
}

TkvBillDeclaration OtherIncomeBill() {
    auto d = MoneyBill({.caption = "其它收入单",
                        .partner = true,
                        .account = "收款帐户",
                        .lineAccount = "科目名称",
                        .parents = kIncome,
                        .emptyLines = "此一般费用单没有录入费用信息，请先录入费用信息再保存！ "});
    d.Rules = AccountAndLines();
    d.Money.AccountMessage = QStringLiteral("请选择付款账户！");
    d.Options.NeedsDefaultPayment = true;
    return d;
}

TkvBillDeclaration IncreaseMoneyBill() {
    auto d = MoneyBill({.caption = "资金增加", .account = "收款账户", .lineAccount = "收入名称", .parents = kIncome, .emptyLines = "请先录入账户信息再保存！ "});
    d.Rules = AccountAndLines();
    d.Money.AccountMessage = QStringLiteral("请选择收款账户！");
    return d;
}

TkvBillDeclaration DecreaseMoneyBill() {
    auto d = MoneyBill({.caption = "资金减少", .account = "付款账户", .lineAccount = "费用名称", .parents = kExpenses, .emptyLines = "请先录入账户信息再保存！ "});
    d.Rules = AccountAndLines();
    d.Money.AccountMessage = QStringLiteral("请选择付款账户！");
    return d;
}

TkvBillDeclaration ShiftMoneyBill() {
    auto d = MoneyBill({.caption = "内部转款单",
                        .account = "转出帐户",
                        .lineAccount = "转入帐户",
                        .parents = kCashAndBank,
                        .emptyLines = "此内部转款单没有录入明细信息，请先录入明细信息再保存！ "});
    d.Rules = AccountAndLines();
    d.Money.AccountMessage = QStringLiteral("请选择转出账户！");
    d.Money.StrictAmounts = true;
    d.Money.SameAccountMessage = QStringLiteral("转入帐户不能与转出帐户相同！");
    d.Options.NeedsDefaultPayment = true;
    return d;
}

TkvBillDeclaration PayIncreaseBill() {
    auto d = MoneyBill({.caption = "应付款增加", .partner = true, .lineAccount = "费用名称", .parents = kExpenses, .emptyLines = "请先录入账户信息再保存！ "});
    d.Rules = {R::LinesRequired, R::PartnerRequired, R::MoneyLinesValid};  // the lines are asked for first
    return d;
}

TkvBillDeclaration PayDecreaseBill() {
    auto d = MoneyBill({.caption = "应付款减少", .partner = true, .lineAccount = "收入名称", .parents = kIncome, .emptyLines = "请先录入账户信息再保存！ "});
    d.Rules = PartnerAndLines();
    return d;
}

TkvBillDeclaration RecieveIncreaseBill() {
    auto d = MoneyBill({.caption = "应收款增加", .partner = true, .lineAccount = "收入名称", .parents = kIncome, .emptyLines = "请先录入账户信息再保存！ "});
    d.Rules = PartnerAndLines();
    return d;
}

TkvBillDeclaration RecieveDecreaseBill() {
    auto d = MoneyBill({.caption = "应收款减少", .partner = true, .lineAccount = "费用名称", .parents = kExpenses, .emptyLines = "请先录入账户信息再保存！ "});
    d.Rules = PartnerAndLines();
    return d;
}

// A fixed asset bought or sold: the part paid or received at once on the bill's account, the rest
// owed by or to the partner.
TkvBillDeclaration EquipmentBuyBill() {
    auto d = MoneyBill({.caption = "固定资产购买",
                        .partner = true,
                        .account = "付款账户",
                        .paid = "付款金额",
                        .total = "",
                        .lineAccount = "科目名称",
                        .parents = kAssets,
                        .emptyLines = "请先录入单据明细信息再保存！ "});
    d.Rules = {R::AccountRequired, R::LinesRequired, R::MoneyLinesValid, R::PaidInRange};
    d.Money.AccountMessage = QStringLiteral("请选择付款账户！");
    d.Money.StrictAmounts = true;
    d.Money.PaidRangeText = QStringLiteral("付款金额必须在“0”与“");
    d.Money.ZeroPaidQuestion = QStringLiteral("付款金额为零，是否继续？");
    return d;
}

TkvBillDeclaration EquipmentSaleBill() {
    auto d = MoneyBill({.caption = "固定资产变卖",
                        .partner = true,
                        .account = "收款账户",
                        .paid = "收款金额",
                        .lineAccount = "科目名称",
                        .parents = kAssets,
                        .emptyLines = "请先录入单据明细信息再保存！ "});
    d.Rules = {R::AccountRequired, R::LinesRequired, R::MoneyLinesValid, R::PaidInRange};
    d.Money.AccountMessage = QStringLiteral("请选择收款账户！");
    d.Money.StrictAmounts = true;
    d.Money.PaidRangeText = QStringLiteral("收款金额必须在“0”与“");
    d.Money.ZeroPaidQuestion = QStringLiteral("收款金额为零，是否继续？");
    return d;
}

TkvBillDeclaration EquipmentDepreciationBill() {
    auto d = MoneyBill({.caption = "固定资产折旧", .lineAccount = "科目名称", .parents = kAssets, .emptyLines = "请先录入单据明细信息再保存！ "});
    d.Rules = LinesOnly();
    d.Money.StrictAmounts = true;
    return d;
}

TkvBillDeclaration ShareFeeIncreaseBill() {
    auto d = MoneyBill({.caption = "待摊费用发生", .lineAccount = "账户名称", .parents = kCashAndBank, .emptyLines = "请先录入账户信息再保存！ "});
    d.Rules = LinesOnly();
    return d;
}

TkvBillDeclaration ShareFeeDecreaseBill() {
    auto d = MoneyBill({.caption = "待摊费用摊销",
                        .lineAccount = "费用名称",
                        .parents = kExpenses,
                        .emptyLines = "此一般费用单没有录入费用信息，请先录入费用信息再保存！ "});
    d.Rules = LinesOnly();
    return d;
}

// Money lent or borrowed, and paid back: the lines are the cash or bank accounts it goes through.
TkvBillDeclaration BorrowMoneyBill() {
    auto d = MoneyBill({.caption = "借款单",
                        .partner = true,
                        .total = "借款金额",
                        .lineAccount = "科目名称",
                        .parents = kCashAndBank,
                        .emptyLines = "此借款单没有录入金额信息，请先录入金额信息再保存！ ",
                        .moveMode = "借款方式",
                        .moveModes = {QStringLiteral("借出"), QStringLiteral("借入")}});
    d.Rules = PartnerAndLines();
    d.Options.NarrowEdits = true;
    return d;
}

TkvBillDeclaration ReturnMoneyBill() {
    auto d = MoneyBill({.caption = "还款单",
                        .partner = true,
                        .total = "还款金额",
                        .lineAccount = "科目名称",
                        .parents = kCashAndBank,
                        .emptyLines = "此还款单没有录入金额信息，请先录入金额信息再保存！ ",
                        .moveMode = "还款方式",
                        .moveModes = {QStringLiteral("还入"), QStringLiteral("还出")}});
    d.Rules = PartnerAndLines();
    d.Options.NarrowEdits = true;
    return d;
}

// The accounting voucher: each line debits or credits its account, naming the partner on a
// receivable or payable account; the debits and the credits balance.
TkvBillDeclaration VoucherBill() {
    TkvBillDeclaration d = DeclarationOf("会计凭证");
    d.GoodsBill = false;
    d.EmptyLinesMessage = QStringLiteral("此会计凭证没有录入凭证信息，请先录入凭证信息再保存！ ");
    const QString head = QStringLiteral("单据表头");
    d.Header = {
        BillCodeField(),
        {.Field = "BILLDATE", .Kind = K::Date},
        {.Field = "OPERATOR_ID", .Kind = K::Employee, .Group = head},
        {.Field = "BILLMAKER_ID", .Caption = "制单人", .Kind = K::Employee, .Group = head},
    };
    d.Columns = {
        {.Field = "ACCOUNT_ID", .Caption = "科目名称", .Kind = C::Account, .Footer = F::Count, .FooterFormat = kLineCount},
        {.Field = "PARTNER_ID", .Kind = C::Partner},
        {.Field = "TOTALMONEY", .Caption = "借方金额", .Kind = C::Number, .Footer = F::Sum, .FooterFormat = kMoneySum, .Style = "StylePrice"},
        {.Field = "TOTALMONEY2", .Caption = "贷方金额", .Kind = C::Number, .Footer = F::Sum, .FooterFormat = kMoneySum, .Style = "StylePrice"},
        {.Field = "REMARK", .Kind = C::Text},
    };
    auto& o = d.Options;
    o.MoneyLines = o.VoucherLines = true;
    o.RecalcOnDetailChange = false;
    o.GetRecentPrice = o.GetTrackInfo = o.GetOtherPriceInfo = o.GetStockInfo = false;
    d.Rules = {R::LinesRequired, R::VoucherBalanced};
    return d;
}

namespace {
// A receipt or a payment: the cash or bank lines the money comes in or goes out by, the partner's
// open bills it settles below them, and the allowance written off on top of the money.
TkvBillDeclaration SettlingBill(const char* caption, const char* accountCaption, const char* moneyCaption, const char* accountCode,
                                const char* missingAccount) {
    TkvBillDeclaration d = DeclarationOf(caption);
    d.GoodsBill = false;
    const QString head = QStringLiteral("单据表头");
    d.Header = {
        BillCodeField(),
        {.Field = "BILLDATE", .Kind = K::Date},
        {.Field = "CUSTOMCODE", .Kind = K::Text},
        {.Field = "PARTNER_ID", .Kind = K::Partner, .Group = head},
        {.Field = "GIVEUPMONEY", .Caption = "整单折让", .Kind = K::Money, .Group = head},
        {.Field = "BILLMAKER_ID", .Caption = "制单人", .Kind = K::Employee, .Group = head},
        {.Field = "OPERATOR_ID", .Kind = K::Employee, .Group = head},
        {.Field = "REMARK", .Kind = K::Text, .Group = QStringLiteral("备注和说明")},
    };
    d.Columns = {
        {.Field = "ACCOUNT_ID", .Caption = accountCaption, .Kind = C::Account, .Footer = F::Count, .FooterFormat = kLineCount, .Parents = kCashAndBank},
        {.Field = "TOTALMONEY", .Caption = moneyCaption, .Kind = C::Number, .Footer = F::Sum, .FooterFormat = "金额￥：%1"},
        {.Field = "REMARK", .Kind = C::Text},
        // figures of a settled bill the lines do not carry: shown empty
        {.Field = "REFBILLMONEY", .Caption = "单据总金额", .Kind = C::ReadOnlyNumber},
        {.Field = "OLDMONEY", .Caption = "已付金额", .Kind = C::ReadOnlyNumber},
    };
    auto& o = d.Options;
    o.MoneyLines = o.UseBillDiscount = o.AllowEmptyDetail = o.NeedsDefaultPayment = true;
    o.RecalcOnDetailChange = false;
    o.GetRecentPrice = o.GetTrackInfo = o.GetOtherPriceInfo = o.GetStockInfo = false;
    o.SettlementAccount = QString::fromLatin1(accountCode);
    d.Rules = {R::PartnerRequired, R::LineAccountsRequired};
    d.Money.LineAccountMessage = QString::fromUtf8(missingAccount);
    return d;
}
} // namespace

TkvBillDeclaration ReceiveBill() { return SettlingBill("收款单", "收款账户", "收款金额", "1131", "请输入收款账户！"); }
TkvBillDeclaration PayBill() { return SettlingBill("付款单", "付款账户", "付款金额", "2121", "请输入付款账户！"); }

} // namespace kv::billactions
