// A bill type as data: its registration, the engine's options for it (docs/bills.md says what each
// option does), the header fields and line columns its form shows, the checks its save runs and the
// reports a line opens. One engine and one form serve every declaration; a new bill type of a family
// adds a declaration, not a form.
#pragma once

#include "kv/client/FieldCaptions.hpp"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <source_location>
#include <vector>

namespace kv::client {

// What a line's amount (TOTALMONEY) is.
enum class TkvBillLineAmount {
    Trade,         // the price chain's QTY × TAXPRICE (typed back into the price)
    QtyCostPrice,  // QTY × COSTPRICE (goods leaving or found at their cost)
    QtyPrice,      // QTY × PRICE
    CostChange,    // (COSTPRICE2 − COSTPRICE) × QTY; empty while either price is
    Move,          // TOTALMONEY = COSTPRICE × QTY (out), TOTALMONEY2 = PRICE × QTY (in), TOTALMONEY3 = QTY × PRICE2
                   // (retail); the line amount is their difference, counted in the header only at MOVEMODE 1
};

// The engine's options of a bill type.
struct TkvBillConfiguration {
    int InOut = 0;                      // a line's direction: 1 goods come in, -1 go out, 0 the line says
    bool RecalcOnDetailChange = true;   // a line's figures follow each field change (TkvBillReCalc)
    bool UsePayment = false;            // the paid-now box (BILLPAYMENT rows; CURMONEY their sum)
    bool UseBillDiscount = false;       // the whole-bill discount (DISCRATE into every line) and allowance (GIVEUPMONEY)
    bool CheckMinSaleDiscount = false;  // discounts and allowances within the user's "最低销售折扣权限"
    bool CheckMinSalePrice = false;     // no line below the goods' minimum sale price without "允许低于最低售价"
    bool UseHopeDate = false;           // the due date, filled from the partner's limit days
    bool FillRetailInfo = false;        // lines carry the retail price (PRICE2) and amount (TOTALMONEY2)
    bool TradeOption = false;           // a trade bill with a partner: the partner is required, balances kept in BILLEXTRA
    bool StockLinesOption = false;      // lines move stock: a storehouse is required
    bool AllowEmptyDetail = false;      // a bill may be saved without lines
    bool NeedMultiInfo = false;         // lines carry the multi-unit description
    bool UseBatch = false;              // batch columns (batch code, made date, shelf life) on incoming lines
    bool BatchOnEntry = false;          // a goods entered on a line that picks its batch opens the batch cell's list at once
    bool UseCostPrice = false;          // the cost-price columns are shown (purchases)
    bool UseDefaultPartner = false;     // a new bill takes the user's default partner
    bool UseDefaultItems = false;       // "默认选择设置": the user keeps a partner, storehouse and operator for new bills of the type
    int SequenceMode = 0;               // serial numbers: 0 none, 1 coming in (new numbers), 2 going out (numbers in stock),
                                        // 3 both, each line by its INOUT (the return and exchange), 4 counted (a stock take: the
                                        // numbers found; posting moves those it differs by)
    bool ReturnBill = false;            // money goes back (returns): the open amounts LEFTMONEY and LEFTMATERIALFLOWMONEY are negated
    bool PricesOnly = false;            // a quotation: goods with prices and quantities, nothing moved or owed; no bill search,
                                        // voucher or settlement commands
    bool OrderLines = false;            // an order: lines carry what was received (QTY2) and what is still open (QTY3 = QTY − QTY2)
    // goods information fetched with each goods (GetGoodsInfoList)
    bool GetRecentPrice = true;
    bool GetTrackInfo = true;
    bool GetOtherPriceInfo = true;
    bool GetPromotionInfo = false;
    bool GetStockInfo = true;
    QStringList RefBillTypes;           // bill types that "调单" calls in
    QString QuotationBillType;          // the quotation bill type of "调用报价单"
    int PriceDirection = 0;             // whose recent prices a goods brings: 1 purchase, -1 sale, 0 the line direction (InOut)
    bool SalePrices = false;            // lines carry sale prices: they change only for a clerk with "可修改销售单价", and a
                                        // double click on a price or discount shows where it came from
    bool ImportsOrderSheet = false;     // "导入" reads a spreadsheet of orders against goods instead of an exported bill
    bool CountedLines = false;          // a stock take: QTY is what was counted, QTY2 the book stock and COSTPRICE the cost at the
                                        // cut-off date (HOPEDATE, today on a new bill); QTY3 = QTY − QTY2 and TOTALMONEY = QTY3 ×
                                        // COSTPRICE; the book figures are read anew when the storehouse or the cut-off date changes
    bool SplitLines = false;            // a split: consumed lines (INOUT −1, "拆装前") leave the header's SRCSTOREHOUSE_ID at their
                                        // cost, produced lines (INOUT 1, "拆装后") enter DESTSTOREHOUSE_ID at PRICE (the goods' cost
                                        // when chosen); a line's TOTALMONEY = QTY × (PRICE, else COSTPRICE), the header's = produced −
                                        // consumed
    TkvBillLineAmount LineAmount = TkvBillLineAmount::Trade;  // a line's amount; the header's TOTALMONEY is their sum
    QStringList StockCostFields;        // the line fields a chosen goods (and "刷新成本") takes its storehouse's stock cost
                                        // into, per line unit (GetGoodsStockInfo); none: the goods' recent prices
    bool RefreshCost = false;           // "刷新成本": every line's stock cost read again (a draft)
    bool MoveLines = false;             // a move: each line goes from its SRCSTOREHOUSE_ID to its DESTSTOREHOUSE_ID (the
                                        // header's "调出仓库" and "调入仓库" by default); the source gives the cost; the
                                        // header's "调拨方式" MOVEMODE: 0 "同价调拨" (no price, no difference), 1 "变价调拨"
    bool StockQtyLines = false;         // a cost change: a chosen goods (or batch) takes its stock quantity into QTY2 and QTY;
                                        // goods without stock in the storehouse are refused
    bool LayerLines = false;            // each line of goods kept in layers (cost method other than 2) names the layer of its
                                        // storehouse it works on, picked in its batch cell (cost change, batch change)
    bool LayerGoodsOnly = false;        // goods on the moving average are refused ("“…”不是批次批号管理商品！")
    bool OpeningStock = false;          // entered only while the books are not opened (SYSCONFIG BusinessOpened)
    bool AmountGivesPrice = false;      // a line amount typed gives the price (amount ÷ quantity); the discount stays
    bool MoneyLines = false;            // lines of an account (ACCOUNT_ID), an amount (TOTALMONEY) and a remark, no goods: a line
                                        // is made by typing into the grid's empty row; TOTALMONEY = the lines' sum (an allowance
                                        // GIVEUPMONEY settles on top of it), LEFTMONEY = TOTALMONEY − CURMONEY
    bool VoucherLines = false;          // a voucher: each line debits TOTALMONEY or credits TOTALMONEY2 on its account; the profit
                                        // account "3142" is refused and a line keeps a partner only on a receivable or payable account
    bool NeedsDefaultPayment = false;   // the screen opens only while a default payment type is configured
    bool NarrowEdits = false;           // the header's edits other than names, dates and the bill number narrow on a small
                                        // screen (narrower than 1024) as any screen's do; else they keep their width
    QString SettlementAccount;          // a receipt ("1131") or payment ("2121"): its money settles the partner's open bills under
                                        // that account in the settlement grid below the lines (BILLASSIGN rows)
    bool ExchangeLines = false;         // a sale with return and exchange: lines brought back (INOUT 1, "退货明细") come into the
                                        // header's SRCSTOREHOUSE_ID, lines handed out (INOUT −1, "换货明细") leave DESTSTOREHOUSE_ID,
                                        // each line's storehouse in its DESTSTOREHOUSE_ID (a header storehouse changed asks to
                                        // move that side's lines); the header's TOTALMONEY = out − back − GIVEUPMONEY, negative
                                        // when money goes back
    bool NoBillFiles = false;           // the form offers no bill exchange files ("导入导出")
    bool NoVoucher = false;             // posting books no voucher: no "查看凭证" (a batch change)
    bool MovementsButton = false;       // "出入库记录" on the tool bar beside "实时库存" (a cost change, a move)
};

// What a header field is, which decides its editor.
enum class TkvBillFieldKind {
    Text, ReadOnlyText, Date, Money, ReadOnlyMoney, Rate, Partner, Storehouse, Employee, Payment, MaterialFlowCompany, MoveMode,
    Account,  // a cash or bank account: the leaf accounts under "1001" and "1002"
    Choice,   // one of the field's Choices, stored as its index
};

// The lookup table (kvSystem's, by LogicalName) that names the ids of a header field of that kind
// ("PARTNER", "STOREHOUSE", "EMPLOYEES"); nullptr for a field that is no lookup.
inline const char* LookupTableOf(TkvBillFieldKind kind) {
    switch (kind) {
    case TkvBillFieldKind::Partner: return "PARTNER";
    case TkvBillFieldKind::Storehouse: return "STOREHOUSE";
    case TkvBillFieldKind::Employee: return "EMPLOYEES";
    case TkvBillFieldKind::MaterialFlowCompany: return "MATERIALFLOWCOMPANY";
    case TkvBillFieldKind::Account: return "ACCOUNT";
    default: return nullptr;
    }
}

struct TkvBillHeaderField {
    const char* Field = "";  // BILL's column
    QString Caption = QString::fromUtf8(CaptionOf(Field));  // left out: the dictionary's (FieldCaptions.hpp)
    TkvBillFieldKind Kind = TkvBillFieldKind::Text;
    QString Group = {};      // the header group that holds it ("单据表头", "支付和折扣", "备注和说明"); empty: the top row
    QStringList Choices = {};  // a Choice field's captions, by the value each stores (0, 1, ...)
};

// How a line column shows and edits.
enum class TkvBillColumnKind {
    GoodsCode,   // typed code, name, pinyin or bar code picks the goods
    GoodsField,  // a field of the goods shown from the goods cache (Goods); not editable
    Unit,        // the goods' units of the line's base goods
    Number,      // an editable figure
    ReadOnlyNumber,
    Text,
    ReadOnlyText,
    Date,
    Storehouse,  // a storehouse of the line; picked from the storehouses
    LineAmount,  // the line's amount as its LineAmount option makes it (the move's difference); read-only
    Account,     // an account picked by name among the leaf accounts under the column's Parents
    Partner,     // a partner picked by name
};

// What a line column shows in the footer row.
enum class TkvBillFooter { None, Sum, Count };

struct TkvBillColumn {
    const char* Field = "";  // BILLDETAIL's column, or a goods field for GoodsField ("CODE", "BARCODE", "NAME", "UNITNAME",
                             // "SPECIAL", "EXPPROPERTY1".."EXPPROPERTY4", "HELPUNIT")
    QString Caption = QString::fromUtf8(CaptionOf(Field));  // left out: the dictionary's (FieldCaptions.hpp)
    TkvBillColumnKind Kind = TkvBillColumnKind::Text;
    bool Visible = true;
    TkvBillFooter Footer = TkvBillFooter::None;  // the column's total or the number of lines
    const char* FooterFormat = nullptr;  // money lines: the footer's format (FormatFloat) of that figure, shown under the
                                         // column ("共计0条明细", "共计 ￥,%1;￥-,%1 ", "%1" the shop's MoneyFormat, so that a
                                         // sum reads at the shop's decimals); none: the goods form's wording
    QStringList Parents = {};  // an Account column: the codes whose leaf accounts it offers; none: every leaf account
    const char* Style = nullptr;  // the edit style of kvSystem that shows and edits it ("StylePrice"); none: the grid's own
    int Width = 0;  // the width the column starts at, in digits of the grid's font (never narrower than its caption); 0: its
                    // kind's on a bill of goods (a figure eight digits, a unit four), the grid's default on lines of money
};

// A check of the pre-save validation, run in the order declared.
enum class TkvBillRule {
    PartnerRequired,      // "请选择往来单位！"
    StorehouseRequired,   // "请选择仓库！"
    AllowanceNotEmpty,    // "整单折让金额不能为空值,请检查！"
    LinesRequired,        // the declaration's EmptyLinesMessage
    ManualBatchChosen,    // an outgoing line of a goods costed by hand names its batch
    SerialCount,          // a serial-number goods line has as many numbers as its quantity
    SaleLinePrices,       // line discount within the right; a negative price refused; a zero price asked
    PurchaseLinePrices,   // a negative price refused; a zero price asked
    MinSalePrice,         // no price below the goods' minimum sale price (option CheckMinSalePrice)
    WholeBillDiscount,    // allowance plus line discounts within the user's discount right
    PaidNotAboveTotal,    // the amount paid now is not above the bill's total
    LogisticsComplete,    // a logistics company and its amount come together ("请选择物流公司！", "请输入<FlowCaption>！")
    CutOffDate,           // a stock take's cut-off date is given and not before the books' opening ("请录入截止日期！")
    ExchangeSides,        // a return and exchange: maker, operator, due date, goods, quantity, storehouse and price on every
                          // line of both sides, neither side empty
    PaidWithinTotal,      // the amount paid now (with the logistics amount) lies between 0 and the bill's total, either sign
    BillDateInPeriod,     // the bill date is not before the current period's start ("制单日期不能小于本期开始日期:…")
    SplitSides,           // a split: both storehouses, goods and a quantity on every line, a batch for a consumed goods costed
                          // by hand, neither side empty, a produced line's zero price asked about
    MoveStorehouses,      // each line names its source and destination, and they differ
    MovePrices,           // at "变价调拨" (MOVEMODE 1) every line's price is above 0
    CostPricesSet,        // a line of goods not costed on the moving average has a cost price above 0 ("请输入正确的成本价！")
    PositivePrices,       // every line's price is above 0 (the declaration's NegativePriceMessage)
    LayerChosen,          // a line of goods kept in layers names its layer ("按照批次管理的商品，请选择批次！")
    CostChangeLines,      // stock above 0, a new cost not below 0 (0 asked about), adjusted quantities per goods and
                          // batch within the stock
    AccountRequired,      // the header's ACCOUNT_ID is chosen (Money.AccountMessage)
    MoneyLinesValid,      // lines of money: each names its account (the only line: "请选择%s!"; else asked whether to delete
                          // it) and an amount above 0; none on the header's account where Money.SameAccountMessage says so
    PaidInRange,          // CURMONEY within 0 and TOTALMONEY (Money.PaidRangeText), 0 asked about (Money.ZeroPaidQuestion)
    LineAccountsRequired, // every line names its account (Money.LineAccountMessage), nothing asked
    VoucherBalanced,      // a voucher: accounts, partners on partner accounts, one side per line, debits equal to credits
};

// The texts of the money bills' checks.
struct TkvMoneyChecks {
    QString AccountMessage;      // AccountRequired: "请选择付款账户！"
    bool StrictAmounts = false;  // MoneyLinesValid: "请输入金额！" for an empty amount, "金额输入不正确，请输入大于0的金额！" for
                                 // one not above 0; else "金额不对，请输入大于零的值！" for both
    QString SameAccountMessage;  // MoneyLinesValid: a line on the header's own account is refused with it (none: allowed)
    QString PaidRangeText;       // PaidInRange: "付款金额必须在“0”与“" + TOTALMONEY + "”之间！"
    QString ZeroPaidQuestion;    // PaidInRange: asked when nothing is paid now; no refuses
    QString LineAccountMessage;  // LineAccountsRequired: "请输入收款账户！"
};

struct TkvBillDeclaration {
    // registration
    QString Code;            // BILLTYPE.CODE_
    QString SecondCode;
    QString Caption;         // also the action's name
    QString FormCaption;     // the screen's title where it differs from the caption ("商品拆分单")
    const char* ActionClass = "";
    const char* FormClass = "";
    std::int64_t ActionId = 0;
    int ActionType = 0;      // 2 purchase, 3 sale, 4 stock, 5 finance, 11 prices
    bool GoodsBill = true;
    // engine
    TkvBillConfiguration Options;
    std::vector<TkvBillRule> Rules;
    // form
    std::vector<TkvBillHeaderField> Header;
    std::vector<TkvBillColumn> Columns;
    QString PaidCaption;        // "收款金额" / "付款金额"
    QString HopeDateCaption;    // "收款日期" / "付款日期"
    QString RefBillCaption;     // caption of "调单" ("调用销售订单")
    QString EmptyLinesMessage;  // LinesRequired's message
    QString ZeroPriceQuestion;  // "销售单价为空或等于0，是否继续？"
    QString NegativePriceMessage;
    QString FlowCaption;        // the logistics amount: "物流代收金额" (the company collects) / "物流代付金额" (it pays)
    QString StorehouseMessage = QStringLiteral("请选择仓库！");  // StorehouseRequired's message
    QString StorehouseFirstMessage;  // goods chosen before the header's storehouse (the move's source) are refused with it
    QString PartnerMessage;     // PartnerRequired's message; empty: "请选择往来单位！"
    QString AllowanceRightMessage;  // WholeBillDiscount's message with the user's rate (%1) and the allowance left (%2); empty: the sale's
    QString DeleteLineQuestion;  // asked before "删除明细" deletes a line; empty: deleted at once
    QString PrintLineOrder;      // the printed lines' order ("INOUT DESC;MD_"); empty: as stored
    // Header fields and line columns that show "***" to a user without "查看成本": the cost figures
    // and purchase money the server withholds from him. Of them, the prices he types and what they
    // make (`TypedCostFields`, `TypedCostColumns`) show on a new bill, which he types in full; once
    // stored, the server sends them no more and they show "***" too.
    QStringList CostFields;
    QStringList CostColumns;
    QStringList TypedCostFields;
    QStringList TypedCostColumns;
    QStringList LineReports;    // the reports a line opens, by action caption
    TkvMoneyChecks Money;       // the money bills' check texts
    std::source_location Where = std::source_location::current();  // the declaring source
};

} // namespace kv::client
