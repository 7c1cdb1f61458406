// Checks that every operation writing bills shares: which rows a save may touch, the user's
// rights on a bill screen and on the bill's storehouses and partners, the start of the period.
#include "kv/posting/BillChecks.hpp"

#include "kv/shared/Text.hpp"
#include "zembra/fb/error.hpp"
#include "zembra/fb/statement.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <initializer_list>
#include <cstdio>
#include <cmath>
#include <optional>
#include <set>
#include <stdexcept>
#include <strings.h>
#include <vector>

namespace kv::posting::checks {

namespace fb = zembra::fb;
namespace data = zembra::data;

const char* const kForeignRow = "保存的数据不属于当前单据，不能保存！";

namespace {
const char* kStatusByDelta = "单据的审核状态只能由审核操作改变，不能保存！";
} // namespace

const char* const kOtherShopBill = "这是门店“%s”的单据，您没有该门店的权限！";
const char* const kOtherShopStorehouse = "仓库“%s”属于门店“%s”，您没有该门店的权限！";

// The text an operator reads: a database exception's own message, else the error's.
std::string MessageOf(const std::exception& e) {
    if (const auto* f = dynamic_cast<const fb::Error*>(&e); f && f->isUserException() && !f->userMessage().empty())
        return f->userMessage();
    return e.what();
}


std::string Fill(std::string format, const std::string& a, const std::string& b) {
    if (auto p = format.find("%s"); p != std::string::npos) format.replace(p, 2, a);
    if (auto p = format.find("%s"); p != std::string::npos) format.replace(p, 2, b);
    return format;
}

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}


std::int64_t AsId(const data::Value& v) { return v.isNull() ? 0 : v.asInt64(); }


// Refuses a delta row that belongs to another bill, as sent or as stored, and a status that a
// save would set.
void CheckDeltaFigures(const data::Delta& delta) {
    // the figures of a bill row by their names: quantities, else amounts, prices, costs and rates
    enum class Figure { None, Quantity, Money, Price };
    std::vector<Figure> kinds;
    bool any = false;
    for (const auto& f : delta.fields) {
        std::string name = f.name;
        for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        auto has = [&](const char* part) { return name.find(part) != std::string::npos; };
        Figure kind = Figure::None;
        if (has("QTY")) kind = Figure::Quantity;
        else if (has("PRICE")) kind = Figure::Price;
        else if (has("MONEY") || has("TAX") || has("COST") || has("SUM") || has("FEE") || has("SCORE") || has("CURRENT") || has("RATE"))
            kind = Figure::Money;
        any = any || kind != Figure::None;
        kinds.push_back(kind);
    }
    if (!any) return;
    for (const auto& change : delta.changes) {
        if (change.kind == data::ChangeKind::Delete) continue;
        double quantity = 0, price = 0;
        for (std::size_t i = 0; i < kinds.size() && i < change.newValues.size(); ++i) {
            const data::Value& v = change.newValues[i];
            if (kinds[i] == Figure::None || v.isNull()) continue;
            double d = 0;
            if (v.kind() == fb::ValueKind::Text) {
                // a text the database would read as a number
                const std::string text = kv::Trim(v.asString());
                char* end = nullptr;
                d = std::strtod(text.c_str(), &end);
                if (text.empty() || end != text.c_str() + text.size()) continue;
            } else if (v.kind() == fb::ValueKind::Int || v.kind() == fb::ValueKind::Numeric || v.kind() == fb::ValueKind::Double) {
                d = v.asDouble();
            } else {
                continue;
            }
            d = std::fabs(d);
            if (std::isnan(d)) d = std::numeric_limits<double>::infinity();
            if (kinds[i] == Figure::Quantity) {
                if (d > kMaxQuantity) throw std::runtime_error(kQuantityTooLarge);
                quantity = std::max(quantity, d);
            } else {
                if (d > kMaxMoney) throw std::runtime_error(kMoneyTooLarge);
                if (kinds[i] == Figure::Price) price = std::max(price, d);
            }
        }
        if (quantity * price > kMaxMoney) throw std::runtime_error(kMoneyTooLarge);
    }
}

void CheckDeltaBelongsToBill(fb::Attachment& att, fb::Transaction& tr, const data::SchemaDataset& dataset,
                             const data::Delta& delta, const char* ownerColumn, std::int64_t billId, bool heldAllowed) {
    CheckDeltaFigures(delta);
    const int owner = delta.fieldIndex(ownerColumn);
    const int key = delta.fieldIndex("ID_");
    const int status = SameText(ownerColumn, "ID_") ? delta.fieldIndex("BILLSTATUS") : -1;
    std::optional<fb::Statement> stored;  // prepared for the first stored row: most saves only insert
    for (const auto& change : delta.changes) {
        if (change.kind != data::ChangeKind::Delete) {
            if (owner < 0 || AsId(change.newValues.at(static_cast<std::size_t>(owner))) != billId)
                if (change.kind == data::ChangeKind::Insert || (owner >= 0 && change.changed(static_cast<std::size_t>(owner))) || owner < 0)
                    throw std::runtime_error(kForeignRow);
            if (status >= 0 && (change.kind == data::ChangeKind::Insert || change.changed(static_cast<std::size_t>(status)))) {
                const auto& v = change.newValues.at(static_cast<std::size_t>(status));
                if (!v.isNull() && v.asInt64() != 0 && !(heldAllowed && v.asInt64() == 3)) throw std::runtime_error(kStatusByDelta);
            }
        }
        if (change.kind == data::ChangeKind::Insert) continue;
        if (key < 0) throw std::runtime_error(kForeignRow);
        if (!stored) stored.emplace(att, tr, "SELECT " + std::string(ownerColumn) + " FROM " + dataset.table + " WHERE ID_ = :ID");
        stored->set("ID", AsId(change.oldValues.at(static_cast<std::size_t>(key)))).open(tr);
        const bool ours = stored->fetch() && !stored->isNull(0) && stored->getInt64(0) == billId;
        stored->close();
        if (!ours) throw std::runtime_error(kForeignRow);
    }
}


void CheckSerialsOnBillLines(fb::Attachment& att, fb::Transaction& tr, std::int64_t billId) {
    fb::Statement st(att, tr,
                     "SELECT FIRST 1 1 FROM SEQUENCEDETAIL S WHERE S.BILLID = :B AND NOT EXISTS ("
                     "SELECT 1 FROM BILLDETAIL D WHERE D.ID_ = S.BILLDETAILID AND D.BILL_ID = :L)");
    st.set("B", billId).set("L", billId).open(tr);
    const bool foreign = st.fetch();
    st.close();
    if (foreign) throw std::runtime_error(kForeignRow);
}

void CheckOutgoingSerialCount(fb::Attachment& att, fb::Transaction& tr, std::int64_t billId, bool serialsSent) {
    // "+ 0": the bill's lines by its index
    fb::Statement st(att, tr,
                     "SELECT FIRST 1 G.NAME_, ABS(COALESCE(D.QTY, 0) * COALESCE(NULLIF(D.GOODSRATE, 0), 1)), "
                     "(SELECT COUNT(*) FROM SEQUENCEDETAIL S WHERE S.BILLDETAILID = D.ID_) FROM BILLDETAIL D "
                     "JOIN BILL B ON B.ID_ = D.BILL_ID JOIN GOODS G ON G.ID_ = D.BASEGOODSID "
                     "WHERE D.BILL_ID = :B AND G.SEQUENCEMANAGE = 1 AND D.INOUT IN (-1, 2, -2) AND B.BILLTYPE_ID <> 1673 "
                     "AND (:SENT = 1 OR EXISTS (SELECT 1 FROM SEQUENCEDETAIL S WHERE S.BILLDETAILID = D.ID_)) "
                     "AND ABS(ABS(COALESCE(D.QTY, 0) * COALESCE(NULLIF(D.GOODSRATE, 0), 1)) - "
                     "(SELECT COUNT(*) FROM SEQUENCEDETAIL S WHERE S.BILLDETAILID = D.ID_)) > 0.00005 ORDER BY D.ID_ + 0");
    st.set("B", billId).set("SENT", std::int64_t(serialsSent ? 1 : 0)).open(tr);
    if (!st.fetch()) {
        st.close();
        return;
    }
    const std::string name = st.isNull(0) ? std::string() : st.getString(0);
    const double qty = st.isNull(1) ? 0.0 : st.getDouble(1);
    const std::int64_t numbers = st.getInt64(2);
    st.close();
    const double whole = std::round(qty);
    if (std::fabs(qty - whole) < 0.00005 && numbers < whole) {
        const auto need = static_cast<std::int64_t>(whole);
        throw std::runtime_error("商品<" + name + ">的数量是" + std::to_string(need) + "，只录入了" + std::to_string(numbers) +
                                 "个序列号，还差" + std::to_string(need - numbers) + "个！");
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", qty);
    std::string shown = text;
    while (shown.back() == '0') shown.pop_back();
    if (shown.back() == '.') shown.pop_back();
    throw std::runtime_error("商品<" + name + ">的序列号个数<" + std::to_string(numbers) + ">与数量<" + shown + ">不符！");
}

void CheckOrderLinesExecutable(fb::Attachment& att, fb::Transaction& tr, std::int64_t billId) {
    // "+ 0": the bill's lines by its index, not every line that names an order line
    fb::Statement st(att, tr,
                     "SELECT FIRST 1 R.MESSAGE FROM BILLDETAIL D LEFT JOIN P_ORDERLINE_REFUSAL(D.ID_) R ON 1 = 1 "
                     "WHERE D.BILL_ID = :ID AND D.REFBILLDETAIL_ID + 0 > 0 AND R.MESSAGE IS NOT NULL ORDER BY D.ID_ + 0");
    st.set("ID", billId).open(tr);
    const std::string refusal = st.fetch() ? st.getString(0) : std::string();
    st.close();
    if (!refusal.empty()) throw std::runtime_error(refusal);
}

namespace {
// The places of a display format of the shop's settings ("0.00" two, "#,##0.0000" four), as the bill
// screen rounds to them; `fallback` where the shop keeps none.
int PlacesOf(fb::Attachment& att, fb::Transaction& tr, std::int64_t shop, const char* setting, int fallback) {
    fb::Statement st(att, tr, "SELECT FIRST 1 CURVALUE FROM SYSCONFIG WHERE NAME_ = :N ORDER BY IIF(SHOPID = :S, 0, 1), ID_");
    st.set("N", std::string(setting)).set("S", shop > 0 ? shop : 2).open(tr);
    std::string format = st.fetch() && !st.isNull(0) ? st.getString(0) : std::string();
    st.close();
    format = format.substr(0, format.find(';'));
    const auto dot = format.find('.');
    if (format.empty()) return fallback;
    if (dot == std::string::npos) return 0;
    int places = 0;
    for (auto i = dot + 1; i < format.size() && (format[i] == '0' || format[i] == '#'); ++i) ++places;
    return std::min(places, 4);
}
} // namespace

bool TakeCalledPrices(fb::Attachment& att, fb::Transaction& tr, std::int64_t userId, std::int64_t sessionShop, std::int64_t billId) {
    // the lines sent without a price that call in a line whose money the user is not sent
    std::vector<std::int64_t> lines, calledBills;
    {
        fb::Statement st(att, tr,
                         "SELECT D.ID_, R.BILL_ID FROM BILLDETAIL D JOIN BILLDETAIL R ON R.ID_ = D.REFBILLDETAIL_ID "
                         "JOIN BILL RB ON RB.ID_ = R.BILL_ID WHERE D.BILL_ID = :ID AND D.PRICE IS NULL "
                         "AND F_BILL_MONEYVISIBLE(:U, RB.BILLTYPE_ID) = 0 ORDER BY D.ID_ + 0");
        st.set("ID", billId).set("U", userId).open(tr);
        while (st.fetch()) {
            lines.push_back(st.getInt64(0));
            calledBills.push_back(st.getInt64(1));
        }
        st.close();
    }
    if (lines.empty()) return false;
    for (const auto called : calledBills) CheckBillShop(att, tr, userId, sessionShop, called);
    const std::int64_t shop = sessionShop > 0 ? sessionShop : 2;
    const std::string price = std::to_string(PlacesOf(att, tr, shop, "PriceFormat", 2));
    const std::string money = std::to_string(PlacesOf(att, tr, shop, "MoneyFormat", 2));
    // each step reads what the one before wrote
    const std::string steps[] = {
        "UPDATE BILLDETAIL D SET D.PRICE = (SELECT ROUND(R.PRICE * COALESCE(NULLIF(D.GOODSRATE, 0), 1) / COALESCE(NULLIF(R.GOODSRATE, 0), 1), " +
            price + ") FROM BILLDETAIL R WHERE R.ID_ = D.REFBILLDETAIL_ID), D.DISCRATE = COALESCE(D.DISCRATE, 100) WHERE D.ID_ = :L",
        "UPDATE BILLDETAIL SET DISCPRICE = ROUND(PRICE * DISCRATE / 100, " + price + ") WHERE ID_ = :L",
        "UPDATE BILLDETAIL SET TAXPRICE = ROUND(DISCPRICE * (100 + COALESCE(TAXRATE, 0)) / 100, " + price + ") WHERE ID_ = :L",
        "UPDATE BILLDETAIL SET TOTALMONEY = ROUND(COALESCE(QTY, 0) * TAXPRICE, " + money + ") WHERE ID_ = :L",
        "UPDATE BILLDETAIL SET TAX = TOTALMONEY - ROUND(COALESCE(QTY, 0) * DISCPRICE, " + money + ") WHERE ID_ = :L"};
    for (const auto& sql : steps) {
        fb::Statement st(att, tr, sql);
        for (const auto line : lines) st.set("L", line).execute(tr);
    }
    // the bill's totals from its lines, as the screen works them out
    fb::Statement totals(att, tr,
                         "UPDATE BILL B SET B.TOTALMONEY = (SELECT COALESCE(SUM(D.TOTALMONEY), 0) FROM BILLDETAIL D WHERE D.BILL_ID = B.ID_) "
                         "- COALESCE(B.GIVEUPMONEY, 0), B.TAXMONEY = (SELECT COALESCE(SUM(D.TAX), 0) FROM BILLDETAIL D WHERE D.BILL_ID = B.ID_) "
                         "WHERE B.ID_ = :ID");
    totals.set("ID", billId).execute(tr);
    fb::Statement left(att, tr,
                       "UPDATE BILL B SET B.LEFTMONEY = IIF((SELECT UPPER(T.CODE_) FROM BILLTYPE T WHERE T.ID_ = B.BILLTYPE_ID) LIKE '%RETURN', -1, 1) "
                       "* (B.TOTALMONEY - COALESCE(B.CURMONEY, 0) - COALESCE(B.MATERIALFLOWMONEY, 0)) WHERE B.ID_ = :ID");
    left.set("ID", billId).execute(tr);
    return true;
}

namespace {
// A rate as the books print it: up to eight places, no trailing zeros ("24", "0.5").
std::string RateText(const fb::Value& v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.8f", v.asDouble());
    std::string text = buffer;
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}
} // namespace

void CheckLineUnits(fb::Attachment& att, fb::Transaction& tr, std::int64_t billId) {
    // one pass over the bill's lines: a unit's rate saved as 1 first, then a line whose base goods
    // is not its unit's, then any other rate ("+ 0" keeps the engine off the goods indexes of every
    // line ever stored for the "> 0" conditions)
    fb::Statement st(att, tr,
                     "SELECT FIRST 1 G.NAME_, G.UNIT, A.GOODSRATE, G.RATE, "
                     "CASE WHEN A.GOODSRATE <> G.RATE AND A.GOODS_ID + 0 > 0 AND A.BASEGOODSID + 0 > 0 "
                     "AND A.GOODS_ID <> A.BASEGOODSID AND A.GOODSRATE = 1 THEN 1 "
                     "WHEN A.BASEGOODSID <> G.BASEGOODSID THEN 2 ELSE 3 END AS KIND "
                     "FROM BILLDETAIL A JOIN GOODS G ON G.ID_ = A.GOODS_ID WHERE A.BILL_ID = :ID AND "
                     "(A.BASEGOODSID <> G.BASEGOODSID OR ABS(A.GOODSRATE - G.RATE) >= 0.0001) ORDER BY 5, A.ID_ + 0");
    st.set("ID", billId).open(tr);
    if (!st.fetch()) return;
    const std::string name = st.isNull(0) ? std::string() : st.getString(0);
    const std::string unit = st.isNull(1) ? std::string() : st.getString(1);
    const std::string rate = RateText(st.getValue(2)), unitRate = st.isNull(3) ? std::string() : RateText(st.getValue(3));
    const std::int64_t kind = st.getInt64(4);
    st.close();
    if (kind == 1) throw std::runtime_error(Fill("商品\"%s\"出现异常，请与厂商或代理商联系", name));
    if (kind == 2) throw std::runtime_error(Fill("商品%s出现异常，其basegoodsid不正确！", name));
    throw std::runtime_error("商品<" + name + ">的换算率" + rate + "不是其单位“" + unit + "”的换算率" + unitRate + "！");
}

// A permit type read from the database: a bit of the 64-bit flags, or a refusal.
std::uint64_t StoredPermit(std::int64_t type) {
    if (type < 0 || type > 62) throw std::runtime_error("单据类型的权限设置无效：" + std::to_string(type));
    return Permit(type);
}


namespace {

// The texts of the user's other rights named (USERPERMIT), read by one statement (a statement
// prepared costs the engine more than reading a few rows): none for a name the user has no row
// for, "" for a row without a value.
std::vector<std::optional<std::string>> UserOptionTexts(fb::Attachment& att, fb::Transaction& tr, std::int64_t userId,
                                                        std::initializer_list<const char*> names) {
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < names.size(); ++i)
        sql += std::string(i ? ", " : "") + "(SELECT FIRST 1 COALESCE(TRIM(\"VALUE\"), '') FROM USERPERMIT WHERE USERID = :U AND NAME_ = :N" +
               std::to_string(i) + " ORDER BY ID_)";
    fb::Statement st(att, tr, sql + " FROM RDB$DATABASE");
    st.set("U", userId);
    int i = 0;
    for (const char* name : names) st.set("N" + std::to_string(i++), std::string(name));
    st.open(tr);
    st.fetch();
    std::vector<std::optional<std::string>> texts;
    for (i = 0; i < static_cast<int>(names.size()); ++i)
        texts.push_back(st.isNull(i) ? std::nullopt : std::optional<std::string>(st.getString(i)));
    st.close();
    return texts;
}

// A flag is on when stored "1"; none while the user has no row for it.
std::optional<bool> OptionOn(const std::optional<std::string>& text) {
    return text ? std::optional<bool>(*text == "1") : std::nullopt;
}

// A number; none without a row or a number in it.
std::optional<double> OptionNumber(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    try {
        return std::stod(*text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// A flag among the user's other rights (USERPERMIT, on when stored "1"); none while the user has no
// row for it, which leaves the option at its default and restricts nothing.
std::optional<bool> UserOption(fb::Attachment& att, fb::Transaction& tr, std::int64_t userId, const char* name) {
    return OptionOn(UserOptionTexts(att, tr, userId, {name})[0]);
}

std::optional<double> UserOptionValue(fb::Attachment& att, fb::Transaction& tr, std::int64_t userId, const char* name) {
    return OptionNumber(UserOptionTexts(att, tr, userId, {name})[0]);
}

namespace {
// The types whose bills no screen makes. The repair bills are for the repair desk, which has no
// screen: a repair-in records the customer's item, the repair and the finished repair are built
// from its lines (BuildDoRepairBill, BuildRepairOverBill, which ask the built type's right).
constexpr BillTypeWithoutScreen kWithoutScreen[] = {
    {"RepairIn", "records a customer's item for repair: no screen makes it"},
    {"DoRepair", "the materials of a repair, built from a repair-in line: no screen makes it"},
    {"RepairOver", "a finished repair and its charge, built from a repair-in line: no screen makes it"},
};
} // namespace

const BillTypeWithoutScreen* FindBillTypeWithoutScreen(std::string_view typeCode) {
    for (const auto& t : kWithoutScreen)
        if (SameText(t.TypeCode, typeCode)) return &t;
    return nullptr;
}

namespace {
// A bill type's screen as the user holds it: whether the type has one, the permit type that governs
// every operation on it (ACTIONPERMIT, the till's), the user's first PERMIT row's flags on it.
struct TypeScreen {
    bool screen = false;
    std::optional<std::uint64_t> governing;
    std::uint64_t flags = 0;
    std::string code;
};
std::optional<TypeScreen> ScreenOfType(fb::Attachment& att, fb::Transaction& tr, std::int64_t userId, std::int64_t billTypeId) {
    fb::Statement st(att, tr,
                     "SELECT T.ACTIONID, T.ACTIONPERMIT, (SELECT FIRST 1 P.PERMITFLAGS FROM PERMIT P WHERE P.USER_ID = :U "
                     "AND P.ACTIONID = T.ACTIONID AND COALESCE(P.OWNER_TYPE, 0) = 0 ORDER BY P.ID_), TRIM(T.CODE_) "
                     "FROM BILLTYPE T WHERE T.ID_ = :T");
    st.set("U", userId).set("T", billTypeId).open(tr);
    if (!st.fetch()) return std::nullopt;
    TypeScreen t;
    t.screen = !st.isNull(0);
    if (t.screen && !st.isNull(1)) t.governing = StoredPermit(st.getInt64(1));
    t.flags = static_cast<std::uint64_t>(t.screen && !st.isNull(2) ? st.getInt64(2) : 0);
    t.code = st.isNull(3) ? std::string() : st.getString(3);
    st.close();
    if (!t.screen && !FindBillTypeWithoutScreen(t.code)) throw std::runtime_error(Fill("单据类型<%s>没有权限规则！", t.code));
    return t;
}
// Whether the user holds a right on the type's screen: its governing permit type where it has one.
bool Holds(const TypeScreen& type, const BillRight& right) { return (type.flags & type.governing.value_or(right.Permits)) != 0; }
} // namespace

// The session user's right on the bill screen of a bill type, checked before anything is written.
// The administrator (user 0) holds every right. A type without a screen action id has no right a
// user could hold: one declared without a screen is the administrator's alone, one not declared is
// refused to everyone else as a type no rule knows. A type whose screen has one governing permit
// type (ACTIONPERMIT: the point of sale's right to open it) asks that one for every operation. A
// missing PERMIT row grants nothing. Retail returns also need the user's "允许零售退货", as the
// point of sale's return mode does. No type to check (no bill, or a bill without a type) asks nothing.
void CheckBillRight(fb::Attachment& att, fb::Transaction& tr, std::int64_t userId, std::int64_t billTypeId,
                    const BillRight& right) {
    if (userId == 0) return;
    const auto type = ScreenOfType(att, tr, userId, billTypeId);
    if (!type) return;
    if (!Holds(*type, right)) throw std::runtime_error(Fill("您没有此单据的%s权限！", right.Name));
    if (SameText(type->code, "RETAILRETURN") && UserOption(att, tr, userId, "允许零售退货") == false)
        throw std::runtime_error("您没有零售退货的权限！");
}

namespace {
constexpr const char* kCallsInOrder = "调单: the bill executes the lines of the order it calls in";
constexpr const char* kCallsInQuotation = "调用报价单: the bill takes its prices from the quotation it calls in";
constexpr const char* kCallsInReturned = "调单: a return reads the lines of the posted bill whose goods it takes back";
// The bill screens that call in bills of another type (the bill declarations' "调单" and
// "调用报价单"); a type not read here is read in its own screen only.
constexpr BillCallIn kCallIns[] = {
    {"Sale", "SaleOrder", kCallsInOrder},
    {"Sale", "SalePrice", kCallsInQuotation},
    {"SaleOrder", "SalePrice", kCallsInQuotation},
    {"SaleReturn", "Sale", kCallsInReturned},
    {"Purchase", "PurchaseOrder", kCallsInOrder},
    {"Purchase", "PurchasePrice", kCallsInQuotation},
    {"PurchaseOrder", "PurchasePrice", kCallsInQuotation},
    {"PurchaseReturn", "Purchase", kCallsInReturned},
};
} // namespace

std::vector<const BillCallIn*> CallInsOf(std::string_view readType) {
    std::vector<const BillCallIn*> rows;
    for (const auto& c : kCallIns)
        if (SameText(c.ReadType, readType)) rows.push_back(&c);
    return rows;
}

// The session user's right to read a bill of a type. The bill's own screen opened reads it; a bill
// called into another type passes too when the user may save bills (新建 or 修改, with the screen
// opened) on a screen that calls that type in, as the call-in command of the bill screen asks. Its
// voucher asks the screen's "查看凭证", as the screen's command does; its print data "打印" or
// "打印预览" beside the screen opened. No type (no bill) asks nothing:
// the read answers nothing.
void CheckBillRead(fb::Attachment& att, fb::Transaction& tr, std::int64_t userId, std::int64_t billTypeId, BillRead read) {
    if (userId == 0) return;
    const auto type = ScreenOfType(att, tr, userId, billTypeId);
    if (!type) return;
    if (read == BillRead::Print) {
        for (const BillRight* r : {&kOpenRight, &kPrintRight})
            if (!Holds(*type, *r)) throw std::runtime_error(Fill("您没有此单据的%s权限！", r->Name));
        return;
    }
    const BillRight& right = read == BillRead::Voucher ? kVoucherRight : kOpenRight;
    if (Holds(*type, right)) return;
    const std::string& code = type->code;
    if (read == BillRead::CalledIn) {
        fb::Statement calling(att, tr,
                              "SELECT FIRST 1 1 FROM BILLTYPE T WHERE UPPER(TRIM(T.CODE_)) = UPPER(:C) AND T.ACTIONID IS NOT NULL "
                              "AND (SELECT FIRST 1 BIN_AND(P.PERMITFLAGS, 7) FROM PERMIT P WHERE P.USER_ID = :U "
                              "AND P.ACTIONID = T.ACTIONID AND COALESCE(P.OWNER_TYPE, 0) = 0 ORDER BY P.ID_) IN (3, 5, 7)");
        for (const auto* in : CallInsOf(code)) {
            calling.set("U", userId).set("C", std::string(in->ReadingType)).open(tr);
            const bool may = calling.fetch();
            calling.close();
            if (may) return;
        }
    }
    throw std::runtime_error(Fill("您没有此单据的%s权限！", right.Name));
}

bool MayOpenAnyBillScreen(fb::Attachment& att, fb::Transaction& tr, std::int64_t userId, const std::vector<std::int64_t>& billTypeIds) {
    if (userId == 0) return true;
    for (const auto id : billTypeIds)
        if (const auto type = ScreenOfType(att, tr, userId, id); type && Holds(*type, kOpenRight))
            return true;
    return false;
}

void CheckAnyBillScreenOpen(fb::Attachment& att, fb::Transaction& tr, std::int64_t userId, const std::vector<std::int64_t>& billTypeIds) {
    if (!MayOpenAnyBillScreen(att, tr, userId, billTypeIds)) throw std::runtime_error(Fill("您没有此单据的%s权限！", kOpenRight.Name));
}

// The shops a bill touches, as stored: its own shop (SRCSHOP_ID; a bill without one is the main
// shop 2's, as posting takes it) and the storehouses of its header and of its lines. The bill's shop
// must be one the user may act for (F_USER_MAY_ACT_FOR_SHOP: the session's shop or one the user's
// PERMIT_SHOP rows grant), each storehouse one he may use (F_USER_MAY_USE_STOREHOUSE: of such a
// shop; the call gate asks the same of a storehouse argument); the administrator acts for every
// shop. A bill not stored yet touches none. One statement that finds the first refusal.
void CheckBillShop(fb::Attachment& att, fb::Transaction& tr, std::int64_t userId, std::int64_t sessionShop, std::int64_t billId,
                   BillLines lines) {
    if (userId == 0) return;
    const std::string lineStores =
        lines == BillLines::Checked
            // the lines read once: their pairs of storehouses, each pair then as its two storehouses
            ? "UNION SELECT IIF(X.N = 1, P.SRC, P.DEST) FROM (SELECT D.SRCSTOREHOUSE_ID SRC, D.DESTSTOREHOUSE_ID DEST "
              "FROM BILLDETAIL D WHERE D.BILL_ID = :L GROUP BY 1, 2) P "
              "LEFT JOIN (SELECT 1 N FROM RDB$DATABASE UNION ALL SELECT 2 FROM RDB$DATABASE) X ON 1 = 1"
            : "";
    fb::Statement st(att, tr,
                     "SELECT FIRST 1 K.STORE, (SELECT H.NAME_ FROM SHOP H WHERE H.ID_ = K.SHOP), "
                     "(SELECT S.NAME_ FROM STOREHOUSE S WHERE S.ID_ = K.STORE) FROM ("
                     "SELECT COALESCE(NULLIF(B.SRCSHOP_ID, 0), 2) SHOP, CAST(NULL AS BIGINT) STORE, "
                     "F_USER_MAY_ACT_FOR_SHOP(:U, :OWN, COALESCE(NULLIF(B.SRCSHOP_ID, 0), 2)) MAY FROM BILL B WHERE B.ID_ = :B "
                     "UNION ALL SELECT F_STOREHOUSE_SHOP(U.STORE), U.STORE, F_USER_MAY_USE_STOREHOUSE(:V, :SELF, U.STORE) FROM ("
                     "SELECT B.SRCSTOREHOUSE_ID STORE FROM BILL B WHERE B.ID_ = :H1 UNION SELECT B.DESTSTOREHOUSE_ID FROM BILL B WHERE B.ID_ = :H2 " +
                         lineStores + ") U WHERE U.STORE > 0) K WHERE K.MAY = 0 ORDER BY 1 NULLS FIRST");
    st.set("U", userId).set("OWN", sessionShop).set("B", billId).set("V", userId).set("SELF", sessionShop);
    for (const char* p : {"H1", "H2"}) st.set(p, billId);
    if (lines == BillLines::Checked) st.set("L", billId);
    st.open(tr);
    if (!st.fetch()) return;
    const bool storehouse = !st.isNull(0);
    const std::string shop = st.isNull(1) ? std::string() : st.getString(1);
    const std::string store = st.isNull(2) ? std::string() : st.getString(2);
    st.close();
    if (storehouse) throw std::runtime_error(Fill(kOtherShopStorehouse, store, shop));
    throw std::runtime_error(Fill(kOtherShopBill, shop));
}

void CheckLineStorehouseShops(fb::Attachment& att, fb::Transaction& tr, std::int64_t userId, std::int64_t sessionShop,
                              const std::set<std::int64_t>& storehouses) {
    if (userId == 0 || storehouses.empty()) return;
    fb::Statement st(att, tr,
                     "SELECT F_USER_MAY_USE_STOREHOUSE(:U, :SELF, S.ID_), S.NAME_, "
                     "(SELECT H.NAME_ FROM SHOP H WHERE H.ID_ = F_STOREHOUSE_SHOP(S.ID_)) FROM STOREHOUSE S WHERE S.ID_ = :ID");
    for (const std::int64_t id : storehouses) {  // the smallest refused named, as CheckBillShop names it
        if (id <= 0) continue;
        st.set("U", userId).set("SELF", sessionShop).set("ID", id).open(tr);
        const bool denied = st.fetch() && st.getInt64(0) == 0;  // naming no storehouse: nothing of it to hand out
        const std::string store = denied && !st.isNull(1) ? st.getString(1) : std::string();
        const std::string shop = denied && !st.isNull(2) ? st.getString(2) : std::string();
        st.close();
        if (denied) throw std::runtime_error(Fill(kOtherShopStorehouse, store, shop));
    }
}

void FillBillShop(fb::Attachment& att, fb::Transaction& tr, std::int64_t sessionShop, std::int64_t billId) {
    fb::Statement st(att, tr, "UPDATE BILL SET SRCSHOP_ID = :S WHERE ID_ = :ID AND SRCSHOP_ID IS NULL");
    st.set("S", sessionShop > 0 ? sessionShop : 2).set("ID", billId).execute(tr);
}

namespace {

// While the "StorehouseControl" of the session's shop (a user without a shop answers to the bill's
// shop) is on, every storehouse of the bill and of its lines (source and destination) needs a
// PERMIT_STOREHOUSE row of the user.
void CheckBillStorehouseRights(fb::Attachment& att, fb::Transaction& tr, std::int64_t userId, std::int64_t sessionShop,
                               std::int64_t billId) {
    std::int64_t shopId = sessionShop;
    if (shopId <= 0) {
        fb::Statement st(att, tr, "SELECT COALESCE(SRCSHOP_ID, 2) FROM BILL WHERE ID_ = :B");
        st.set("B", billId).open(tr);
        shopId = st.fetch() ? st.getInt64(0) : 2;
        st.close();
    }
    fb::Statement config(att, tr, "SELECT FIRST 1 TRIM(CURVALUE) FROM SYSCONFIG WHERE UPPER(NAME_) = 'STOREHOUSECONTROL' AND SHOPID = :S");
    config.set("S", shopId).open(tr);
    const bool on = config.fetch() && !config.isNull(0) && config.getString(0) == "1";
    config.close();
    if (!on) return;
    std::set<std::int64_t> storeIds;
    fb::Statement used(att, tr,
                       "SELECT SRCSTOREHOUSE_ID, DESTSTOREHOUSE_ID FROM BILL WHERE ID_ = :B UNION "
                       "SELECT SRCSTOREHOUSE_ID, DESTSTOREHOUSE_ID FROM BILLDETAIL WHERE BILL_ID = :L");
    used.set("B", billId).set("L", billId).open(tr);
    while (used.fetch())
        for (int c = 0; c < 2; ++c)
            if (!used.isNull(c) && used.getInt64(c) > 0) storeIds.insert(used.getInt64(c));
    used.close();
    fb::Statement st(att, tr,
                     "SELECT S.NAME_, (SELECT COUNT(*) FROM PERMIT_STOREHOUSE P WHERE P.USER_ID = :U "
                     "AND P.STOREHOUSE_ID = S.ID_) FROM STOREHOUSE S WHERE S.ID_ = :ID");
    for (const auto id : storeIds) {
        st.set("U", userId).set("ID", id).open(tr);
        const bool denied = st.fetch() && st.getInt64(1) == 0;
        const std::string name = denied && !st.isNull(0) ? st.getString(0) : std::string();
        st.close();
        if (denied) throw std::runtime_error(Fill("您没有使用仓库\"%s\"的权限！", name));
    }
}

// Every partner of the bill and of its lines must be one the user may use (F_USER_MAY_USE_PARTNER:
// the session shop's "PartnerControl" and his "只允许使用本人创建的往来单位", as the call gate and
// the partner lists ask).
void CheckBillPartners(fb::Attachment& att, fb::Transaction& tr, std::int64_t userId, std::int64_t sessionShop, std::int64_t billId) {
    fb::Statement st(att, tr,
                     "SELECT FIRST 1 P.NAME_ FROM (SELECT B.PARTNER_ID FROM BILL B WHERE B.ID_ = :B UNION "
                     "SELECT D.PARTNER_ID FROM BILLDETAIL D WHERE D.BILL_ID = :L) K JOIN PARTNER P ON P.ID_ = K.PARTNER_ID "
                     "WHERE F_USER_MAY_USE_PARTNER(:U, :S, P.ID_) = 0 ORDER BY P.ID_");
    st.set("B", billId).set("L", billId).set("U", userId).set("S", sessionShop).open(tr);
    const bool denied = st.fetch();
    const std::string name = denied && !st.isNull(0) ? st.getString(0) : std::string();
    st.close();
    if (denied) throw std::runtime_error(Fill("您没有使用往来单位\"%s\"的权限！", name));
}

} // namespace

// The shops, storehouses and partners of a bill, as stored, that the session user may use, checked
// before the writing transaction commits; the administrator is never restricted.
void CheckBillScope(fb::Attachment& att, fb::Transaction& tr, std::int64_t userId, std::int64_t sessionShop, std::int64_t billId) {
    if (userId == 0) return;
    CheckBillShop(att, tr, userId, sessionShop, billId);
    CheckBillStorehouseRights(att, tr, userId, sessionShop, billId);
    CheckBillPartners(att, tr, userId, sessionShop, billId);
}

std::int64_t BillTypeOfBill(fb::Attachment& att, fb::Transaction& tr, std::int64_t billId) {
    fb::Statement st(att, tr, "SELECT BILLTYPE_ID FROM BILL WHERE ID_ = :ID");
    st.set("ID", billId).open(tr);
    const std::int64_t type = st.fetch() && !st.isNull(0) ? st.getInt64(0) : 0;
    st.close();
    return type;
}


// The start of the books' current period for a shop, as the configuration holds it (a day number
// since 1899-12-30); none while the books are not opened.
std::optional<fb::Timestamp> PeriodBegin(fb::Attachment& att, fb::Transaction& tr, std::int64_t shopId) {
    fb::Statement st(att, tr,
                     "SELECT CURVALUE FROM SYSCONFIG WHERE NAME_ = 'PeromidBeginDate' "
                     "ORDER BY IIF(SHOPID = :SHOP, 0, 1), SHOPID");
    st.set("SHOP", shopId).open(tr);
    std::string text;
    while (text.empty() && st.fetch()) text = st.isNull(0) ? std::string() : st.getString(0);
    st.close();
    if (text.empty()) return std::nullopt;
    double days = 0;
    try {
        days = std::stod(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const auto whole = static_cast<long>(std::floor(days));
    const fb::Date day(std::chrono::sys_days(std::chrono::year(1899) / 12 / 30) + std::chrono::days(whole));
    const auto ticks = static_cast<std::int64_t>(std::llround((days - static_cast<double>(whole)) * 864000000.0));
    return fb::Timestamp(day, fb::Time(fb::Time::Ticks(ticks)));
}

// A save never chooses who made a bill or who audited it: a new bill header's maker is the caller
// and it has no auditor; in a changed header both keep the values they had.
data::BusinessProcessor::BeforeChange KeepMakerAndAuditor(std::int64_t user, const data::BusinessProcessor::BeforeChange& stamp) {
    return [user, stamp](data::Delta& delta, data::DeltaChange& change) {
        stamp(delta, change);
        for (const char* field : {"BILLMAKER_ID", "AUDITOR_ID"}) {
            const int i = delta.fieldIndex(field);
            if (i < 0) continue;
            const auto at = static_cast<std::size_t>(i);
            const bool maker = field[0] == 'B';
            if (change.kind == data::ChangeKind::Update) change.newValues[at] = change.oldValues[at];
            else if (change.kind == data::ChangeKind::Insert) change.newValues[at] = maker ? data::Value(user) : data::Value();
        }
    };
}

void CheckBillMaker(fb::Attachment& att, fb::Transaction& tr, std::int64_t userId, std::int64_t maker) {
    if (userId == 0 || maker == userId) return;
    if (UserOption(att, tr, userId, "修改其它人单据") == false) throw std::runtime_error("您没有修改其他人单据的权限！");
}

void CheckBillDate(fb::Attachment& att, fb::Transaction& tr, std::int64_t userId, std::int64_t billId,
                   const std::optional<fb::Date>& storedDate) {
    if (userId == 0 || UserOption(att, tr, userId, "可补单") != false) return;
    fb::Statement st(att, tr, "SELECT CAST(BILLDATE AS DATE), CURRENT_DATE FROM BILL WHERE ID_ = :ID");
    st.set("ID", billId).open(tr);
    if (!st.fetch() || st.isNull(0)) return;
    const fb::Date date = st.getValue(0).asDate(), today = st.getValue(1).asDate();
    st.close();
    if (storedDate ? date != *storedDate : date != today) throw std::runtime_error("您没有调整单据日期的权限！");
}

void CheckHeaderUnchanged(const data::Delta* bill, const std::optional<fb::Timestamp>& storedStamp) {
    if (!bill || !storedStamp) return;
    const int md = bill->fieldIndex("MD_");
    if (md < 0) return;
    using std::chrono::milliseconds;
    const auto ms = [](const fb::Timestamp& t) { return std::chrono::floor<milliseconds>(t.toSysTime()); };
    for (const auto& change : bill->changes) {
        if (change.kind != data::ChangeKind::Update) continue;
        const auto& read = change.oldValues.at(static_cast<std::size_t>(md));
        if (!read.isNull() && ms(read.asTimestamp()) != ms(*storedStamp))
            throw std::runtime_error("单据已被其他用户修改，请刷新后再保存！");
    }
}

namespace {

// Exact decimals at four places, as NUMERIC(18,4) columns hold them.
using Units = __int128;
Units U(const fb::Value& v) { return v.isNull() ? 0 : v.asNumeric().rescaled(4).units(); }
Units DivRound(Units n, Units d) {
    const bool negative = (n < 0) != (d < 0);
    if (n < 0) n = -n;
    if (d < 0) d = -d;
    Units q = n / d;
    if ((n % d) * 2 >= d) ++q;
    return negative ? -q : q;
}
std::string Text2(Units units) {  // four places shown with two
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(DivRound(units, 100)) / 100.0);
    return buf;
}

} // namespace

namespace {
constexpr const char* kMovesInside = "moves stock inside the shop: sold to no customer";
constexpr const char* kFromSupplier = "bought from (or returned to) a supplier: no sale price";
constexpr const char* kMoneyLines = "lines hold accounts, not goods";

// The bills the sale limits bind, and which of their lines: every line of a sale and of a sale
// order; of a return and exchange every line posting hands out (a negative `INOUT`), not those
// brought back. Every other bill type is declared with the reason the limits do not bind it.
constexpr SaleLimitKind kSaleLimitKinds[] = {
    {"Sale", "1 = 1"},
    {"SaleOrder", "1 = 1"},
    {"SaleAndReturn", "D.INOUT < 0"},
    {"SaleReturn", nullptr, "takes goods back from a customer"},
    {"SalePrice", nullptr, "a quotation: sells nothing (the sale made from it is held to the limits)"},
    {"RETAIL", nullptr, "the till's own price checks (CheckTillLimits of the retail service)"},
    {"RETAILRETURN", nullptr, "takes goods back at the till"},
    {"RepairIn", nullptr, "records the customer's item: sells nothing"},
    {"DoRepair", nullptr, "materials used by a repair: sold at no price"},
    {"RepairOver", nullptr, "bills a repair charge, not goods at a sale price"},
    {"Purchase", nullptr, kFromSupplier},
    {"PurchaseOrder", nullptr, kFromSupplier},
    {"PurchaseReturn", nullptr, kFromSupplier},
    {"PurchasePrice", nullptr, kFromSupplier},
    {"SendOut", nullptr, "goods given away: no sale price"},
    {"SendIn", nullptr, kMovesInside},
    {"Loss", nullptr, kMovesInside},
    {"MOVEGOODS", nullptr, kMovesInside},
    {"OVERFLOW", nullptr, kMovesInside},
    {"StockCheck", nullptr, kMovesInside},
    {"OtherIn", nullptr, kMovesInside},
    {"OTHEROUT", nullptr, kMovesInside},
    {"MATERIALREQUEST", nullptr, kMovesInside},
    {"ENDPRODUCTIN", nullptr, kMovesInside},
    {"MATERIALRETURN", nullptr, kMovesInside},
    {"GOODSBATCHCHANGE", nullptr, kMovesInside},
    {"SPLIT", nullptr, kMovesInside},
    {"COSTCHANGE", nullptr, kMovesInside},
    {"IniGoodsStock", nullptr, kMovesInside},
    {"SequenceChange", nullptr, kMovesInside},
    {"AccountCredence", nullptr, kMoneyLines},
    {"Receive", nullptr, kMoneyLines},
    {"Pay", nullptr, kMoneyLines},
    {"CommonFee", nullptr, kMoneyLines},
    {"OtherIncome", nullptr, kMoneyLines},
    {"IncreaseMoney", nullptr, kMoneyLines},
    {"DecreaseMoney", nullptr, kMoneyLines},
    {"ShiftMoney", nullptr, kMoneyLines},
    {"RecieveIncrease", nullptr, kMoneyLines},
    {"RecieveDecrease", nullptr, kMoneyLines},
    {"PayIncrease", nullptr, kMoneyLines},
    {"PayDecrease", nullptr, kMoneyLines},
    {"EquipmentBuy", nullptr, kMoneyLines},
    {"EquipmentDepreciation", nullptr, kMoneyLines},
    {"EquipmentSale", nullptr, kMoneyLines},
    {"ShareFeeIncrease", nullptr, kMoneyLines},
    {"ShareFeeDeCrease", nullptr, kMoneyLines},
    {"BorrowMoney", nullptr, kMoneyLines},
    {"ReturnMoney", nullptr, kMoneyLines},
    {"MaterialFlowReceive", nullptr, kMoneyLines},
    {"MaterialFlowPay", nullptr, kMoneyLines},
};
} // namespace

const SaleLimitKind* FindSaleLimitKind(std::string_view typeCode) {
    for (const auto& k : kSaleLimitKinds)
        if (SameText(k.TypeCode, typeCode)) return &k;
    return nullptr;
}

void CheckSaleLimits(fb::Attachment& att, fb::Transaction& tr, std::int64_t userId, std::int64_t shopId, std::int64_t billId,
                     const std::string& typeCode) {
    if (userId == 0) return;
    const SaleLimitKind* kind = FindSaleLimitKind(typeCode);
    if (!kind) throw std::runtime_error(Fill("单据类型<%s>没有销售限价规则，不能保存！", typeCode));
    if (!kind->Lines) return;
    const std::string lines = std::string(" AND ") + kind->Lines;
    const auto options = UserOptionTexts(att, tr, userId, {"最低销售折扣权限", "允许低于最低售价"});
    if (const auto lowest = OptionNumber(options[0])) {
        const Units limit = static_cast<Units>(std::llround(*lowest * 10000));
        fb::Statement st(att, tr, "SELECT D.PRICE, D.QTY, D.DISCRATE, D.TAXRATE, D.TOTALMONEY FROM BILLDETAIL D WHERE D.BILL_ID = :ID" +
                                      lines + " ORDER BY D.ID_ + 0");
        st.set("ID", billId).open(tr);
        Units gross = 0, net = 0;
        while (st.fetch()) {
            const Units price = U(st.getValue(0)), qty = U(st.getValue(1)), rate = st.isNull(2) ? 1000000 : U(st.getValue(2));
            if (price > 0 && rate < limit) throw std::runtime_error("对不起，单品折扣超出您的最低打折权限 " + Text2(limit) + "％");
            // price × qty × (100 + tax rate) / 100, each step rounded to four places as the sale screen does
            const Units amount = DivRound(price * qty, 10000);
            gross += DivRound(DivRound(amount * (1000000 + U(st.getValue(3))), 10000), 100);
            net += U(st.getValue(4));
        }
        st.close();
        fb::Statement head(att, tr, "SELECT GIVEUPMONEY FROM BILL WHERE ID_ = :ID");
        head.set("ID", billId).open(tr);
        const Units allowance = head.fetch() ? U(head.getValue(0)) : 0;
        head.close();
        const Units allowed = DivRound(DivRound(gross * (1000000 - limit), 10000), 100);
        if (allowance + (gross - net) > allowed) {
            const Units left = allowed - (gross - net);
            throw std::runtime_error("已超出该操作员的最高打折权限，整单折让最多只能为 ￥" + Text2(left < 0 ? 0 : left) + " ！");
        }
    }
    if (OptionOn(options[1]) != false) return;
    fb::Statement st(att, tr,
                     "SELECT D.PRICE, D.DISCPRICE, D.TAXPRICE, P.PRICE FROM BILLDETAIL D JOIN BILL B ON B.ID_ = D.BILL_ID "
                     "JOIN GOODSPRICES P ON P.GOODSID = D.GOODS_ID AND P.PRICEID = 7 AND P.SHOPID = COALESCE(B.SRCSHOP_ID, :SHOP) "
                     "WHERE D.BILL_ID = :ID AND P.PRICE > 0" + lines + " ORDER BY D.ID_ + 0");
    st.set("SHOP", shopId).set("ID", billId).open(tr);
    while (st.fetch()) {
        const Units min = U(st.getValue(3));
        const std::string quoted = "\"" + Text2(min) + "\"";
        if (U(st.getValue(0)) < min) throw std::runtime_error("销售单价不能低于此商品的最低售价" + quoted);
        if (U(st.getValue(1)) < min) throw std::runtime_error("折后单价不能低于此商品的最低售价" + quoted);
        if (U(st.getValue(2)) < min) throw std::runtime_error("含税单价不能低于此商品的最低售价" + quoted);
    }
    st.close();
}

} // namespace kv::posting::checks
