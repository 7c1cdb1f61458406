// Checks that every service writing bills shares (the bill services and the point of sale's retail
// service): the rows a save may touch, the user's rights on a bill screen, on the bill's
// storehouses and partners and among his options, and the start of the books' period.
#pragma once

#include "zembra/data/business_processor.hpp"
#include "zembra/data/schema.hpp"
#include "zembra/fb/attachment.hpp"
#include "zembra/fb/transaction.hpp"
#include "zembra/fb/types.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kv::posting::checks {

// The text an operator reads: a database exception's own message, else the error's.
std::string MessageOf(const std::exception& e);
// The format with its first and second "%s" filled.
std::string Fill(std::string format, const std::string& a, const std::string& b = {});
bool SameText(std::string_view a, std::string_view b);
std::int64_t AsId(const zembra::data::Value& v);

// Refuses a delta row that belongs to another bill, as sent or as stored (kForeignRow), and a status
// that a save would set; a held status (3) passes when `heldAllowed`. Its figures are checked first
// (CheckDeltaFigures).
extern const char* const kForeignRow;  // "保存的数据不属于当前单据，不能保存！"
void CheckDeltaBelongsToBill(zembra::fb::Attachment& att, zembra::fb::Transaction& tr,
                             const zembra::data::SchemaDataset& dataset, const zembra::data::Delta& delta,
                             const char* ownerColumn, std::int64_t billId, bool heldAllowed = false);

// The serial-number rows of a bill (SEQUENCEDETAIL by `BILLID`) each name a line of that bill
// (`BILLDETAILID`), which posting reads them by: a row naming another bill's line, or none, is
// refused ("保存的数据不属于当前单据，不能保存！").
void CheckSerialsOnBillLines(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t billId);

// A line of goods kept by serial number whose numbers leave the stock (`INOUT` −1, 2 or −2) holds
// as many of them as its quantity in base units, checked for the lines that hold numbers and, when
// the save sends the serial-number table (`serialsSent`), for all of them: fewer than a whole
// quantity are refused with how many are missing ("商品<%s>的数量是%d，只录入了%d个序列号，还差%d个！"),
// any other count with posting's text ("商品<%s>的序列号个数<%d>与数量<%s>不符！").
void CheckOutgoingSerialCount(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t billId, bool serialsSent);

// A line that names an order line (`REFBILLDETAIL_ID`) executes it: the order line must be one the
// line may execute, a line of a posted order (not stopped) of the bill's shop and partner, for the same
// goods, of the bill's kind (a purchase a purchase order's, a sale a sale order's); the first line
// that may not is refused with the database's reason (P_ORDERLINE_REFUSAL, which posting asks too).
void CheckOrderLinesExecutable(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t billId);

// A line called in from a bill whose money `userId` is not sent (a purchase order into a purchase, a
// purchase into its return: F_BILL_MONEYVISIBLE) comes without a price, the screen having none to
// send; the save takes the called line's (`REFBILLDETAIL_ID`, per the line's unit), of a bill of a shop
// the user may act for (CheckBillShop), and works out the line's figures and the bill's totals as
// the bill screen does (DISCPRICE, TAXPRICE to the shop's PriceFormat places, TOTALMONEY, TAX to its
// MoneyFormat places; TOTALMONEY of the bill the lines' less the allowance, TAXMONEY, LEFTMONEY
// what neither the payment nor the logistics company covers, negative on a return). Answers
// whether it filled a line.
bool TakeCalledPrices(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t userId, std::int64_t sessionShop,
                      std::int64_t billId);

// Every goods line of a bill moves its quantity times its rate (`GOODSRATE`) of its base goods
// (`BASEGOODSID`): the rate must be the rate of the line's unit (`GOODS.RATE` of `GOODS_ID`, to the
// line's four places; NULL, which posting reads as that rate, passes) and the base goods the unit's.
// The first line that breaks either is refused, at the save and again at posting: a unit's rate
// saved as 1 with "商品"%s"出现异常，请与厂商或代理商联系", another base goods with
// "商品%s出现异常，其basegoodsid不正确！", any other rate with "商品<%s>的换算率%s不是其单位“%s”的换算率%s！".
void CheckLineUnits(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t billId);

// The largest quantity and amount a bill row may carry: the books keep four decimals in a 64-bit
// integer, and the database multiplies a quantity by a price with eight, so that a line of
// 1e8 × 1e4 is about the most a trigger can work out. A row beyond them is refused before anything is written:
// a quantity (a field named ...QTY...) above kMaxQuantity with "对不起，您输入的数量过大！", an
// amount, price, cost, tax or rate above kMaxMoney, or a quantity times a price above it, with
// "对不起，您输入的金额过大！".
inline constexpr double kMaxQuantity = 1e8;
inline constexpr double kMaxMoney = 1e10;
inline constexpr const char* kQuantityTooLarge = "对不起，您输入的数量过大！";
inline constexpr const char* kMoneyTooLarge = "对不起，您输入的金额过大！";
void CheckDeltaFigures(const zembra::data::Delta& delta);

// A save never chooses who made a bill or who audited it: a new header's maker is `user` and it has
// no auditor; in a changed header both keep the values they had. `stamp` runs first (the times).
zembra::data::BusinessProcessor::BeforeChange KeepMakerAndAuditor(std::int64_t user,
                                                                  const zembra::data::BusinessProcessor::BeforeChange& stamp);

// The rights of the bill screens that the bill-writing operations ask: the permit types any one of
// which grants the right, and the name the refusal gives it.
constexpr std::uint64_t Permit(std::int64_t type) { return std::uint64_t(1) << type; }
struct BillRight {
    const char* Name;
    std::uint64_t Permits;
};
inline constexpr BillRight kNewRight{"新建", Permit(1)};               // a new bill, also built or copied
inline constexpr BillRight kModifyRight{"修改", Permit(2)};            // a draft changed, merged into, an order stopped
inline constexpr BillRight kSaveRight{"保存", Permit(1) | Permit(2)};  // a saved bill numbered
inline constexpr BillRight kVoidRight{"作废", Permit(3)};
inline constexpr BillRight kDeleteRight{"删除", Permit(3)};            // also stock takes merged away
inline constexpr BillRight kPostRight{"审核", Permit(6)};              // also cost prices filled before posting
inline constexpr BillRight kRedWordRight{"红冲", Permit(7)};

// A flag among the user's other rights (USERPERMIT, on when stored "1"); none while the user has no
// row for it, which leaves the option at its default and restricts nothing.
std::optional<bool> UserOption(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t userId, const char* name);
// A value among the user's other rights (USERPERMIT "VALUE" as a number); none without a row or a number.
std::optional<double> UserOptionValue(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t userId,
                                      const char* name);

// A bill type that no screen governs (its BILLTYPE.ACTIONID empty), declared with why: only the
// administrator writes its bills, until the shop gives the type a screen, whose rights then govern
// it. Every other type of the account set has a screen.
struct BillTypeWithoutScreen {
    const char* TypeCode;
    const char* Reason;
};
// The declaration of a type code (any case); nullptr for a type without one.
const BillTypeWithoutScreen* FindBillTypeWithoutScreen(std::string_view typeCode);

// The session user's right on the bill screen of a bill type (docs/rights.md); the administrator
// (user 0) holds every right. A type without a screen is the administrator's when it is declared
// (FindBillTypeWithoutScreen): "您没有此单据的%s权限！"; a type neither governed nor declared is
// refused to every other user: "单据类型<%s>没有权限规则！". Retail returns also need "允许零售退货".
void CheckBillRight(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t userId, std::int64_t billTypeId,
                    const BillRight& right);
// Reading a bill: the right to open the screen of its type (BILLTYPE.ACTIONID; the type's governing
// permit type where it has one, as the till's), or, for a bill called into another ("调单", "调用报价单":
// GetRefBill, GetRefBillDetail), a declared call-in of a screen the user may save bills on; its
// voucher, that screen's "查看凭证". The administrator reads every bill; a type without a screen is
// read by the administrator alone, as it is written. Refusal: "您没有此单据的使用权限！" ("…查看凭证权限！";
// "单据类型<%s>没有权限规则！" for a type no rule knows).
inline constexpr BillRight kOpenRight{"使用", Permit(0)};
inline constexpr BillRight kVoucherRight{"查看凭证", Permit(10)};
// Printing a bill asks, beside opening its screen, "打印" or "打印预览": the print data serve both, and
// the print style the preview's right keeps ("您没有此单据的打印权限！").
inline constexpr BillRight kPrintRight{"打印", Permit(4) | Permit(5)};
enum class BillRead {
    OwnScreen,  // loaded in the screen of its own type
    Print,      // printed or previewed from the screen of its own type
    CalledIn,   // listed or read line by line to be called into a bill of another type
    Voucher,    // its voucher shown from the screen of its own type
};
// A bill type whose screen calls in bills of another type, declared with why.
struct BillCallIn {
    const char* ReadingType;  // the type of the bill being made
    const char* ReadType;     // the type of the bill called in
    const char* Reason;
};
// The call-ins of a read type (any case); empty for a type no screen calls in.
std::vector<const BillCallIn*> CallInsOf(std::string_view readType);
void CheckBillRead(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t userId, std::int64_t billTypeId,
                   BillRead read);
// Reading what bills of some types would settle (a receipt's open sales, with their money): the
// right to open the screen of at least one of those types, as a read of one of their bills asks;
// the administrator reads everything. Refusal: "您没有此单据的使用权限！". MayOpenAnyBillScreen
// answers the same without refusing.
bool MayOpenAnyBillScreen(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t userId,
                          const std::vector<std::int64_t>& billTypeIds);
void CheckAnyBillScreenOpen(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t userId,
                            const std::vector<std::int64_t>& billTypeIds);
// A bill of another shop, or one with a storehouse of another shop, is refused unless the user's
// PERMIT_SHOP rows grant that shop; the administrator acts for every shop (docs/rights.md).
extern const char* const kOtherShopBill;        // "这是门店“%s”的单据，您没有该门店的权限！"
extern const char* const kOtherShopStorehouse;  // "仓库“%s”属于门店“%s”，您没有该门店的权限！"
// Whether CheckBillShop reads the lines' storehouses too, or leaves them to the caller, who reads the
// lines anyway and hands their storehouses to CheckLineStorehouseShops in the same transaction.
enum class BillLines { Checked, LeftToCaller };
void CheckBillShop(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t userId, std::int64_t sessionShop,
                   std::int64_t billId, BillLines lines = BillLines::Checked);
// Storehouses read from a bill's lines: none of a shop the user may not act for (the smallest refused
// named, kOtherShopStorehouse); an id of 0 or less, or naming no storehouse, passes.
void CheckLineStorehouseShops(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t userId, std::int64_t sessionShop,
                              const std::set<std::int64_t>& storehouses);
// A new bill saved without a shop is the session's (2 for a session without one).
void FillBillShop(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t sessionShop, std::int64_t billId);
// The storehouses and partners of a bill, as stored, that the user may use, after its shops
// (CheckBillShop) (docs/rights.md).
void CheckBillScope(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t userId, std::int64_t sessionShop,
                    std::int64_t billId);
std::int64_t BillTypeOfBill(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t billId);
// The start of the books' current period for a shop; none while the books are not opened.
std::optional<zembra::fb::Timestamp> PeriodBegin(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t shopId);

// A stored bill made by another user changes only for a user whose "修改其它人单据" is not off
// ("您没有修改其他人单据的权限！"); the administrator always.
void CheckBillMaker(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t userId, std::int64_t maker);
// A bill dated another day than today (a new bill), or whose date a save moves, needs "可补单"
// unless the option is not stored ("您没有调整单据日期的权限！").
void CheckBillDate(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t userId, std::int64_t billId,
                   const std::optional<zembra::fb::Date>& storedDate);
// A save whose bill header was read before another save changed it is refused
// ("单据已被其他用户修改，请刷新后再保存！"): the header's MD_ as the client read it must be the stored one.
void CheckHeaderUnchanged(const zembra::data::Delta* bill, const std::optional<zembra::fb::Timestamp>& storedStamp);
// Which lines of a bill type the sale limits bind: a condition on a line `D`, or none with the
// reason. Every bill type has a row.
struct SaleLimitKind {
    const char* TypeCode;
    const char* Lines;                  // nullptr: the limits bind no line of the type
    const char* NotGoverned = nullptr;  // why not
};
// The row of a bill type code (any case); nullptr for a type without one.
const SaleLimitKind* FindSaleLimitKind(std::string_view typeCode);

// The sale limits of the user's rights, as the sale screens check them: no line discount below
// "最低销售折扣权限", the lines' discounts and the allowance together within it, and no price below
// the goods' minimum sale price (price list 7 of the bill's shop) unless "允许低于最低售价". They
// bind the lines of a sale and a sale order and the lines a return and exchange hands out (a
// negative `INOUT`); a bill of a type declared unbound passes, one of a type without a row
// (`typeCode`) is refused ("单据类型<%s>没有销售限价规则，不能保存！"). The administrator is never
// restricted.
void CheckSaleLimits(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::int64_t userId, std::int64_t shopId,
                     std::int64_t billId, const std::string& typeCode);

} // namespace kv::posting::checks
