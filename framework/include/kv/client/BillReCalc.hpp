// A bill's arithmetic as one rule set: what a line's other figures become when one of them changes,
// and the header's totals from the lines. Every figure is an exact decimal (the columns are
// NUMERIC(18,4)); prices, quantities and amounts are rounded to the shop's display formats, so that
// what the clerk sees is what is stored.
#pragma once

#include "zembra/data/dataset.hpp"

#include <QString>

#include <string_view>
#include <vector>

namespace kv::client {

using zembra::data::Numeric;

// Exact decimal helpers at the columns' four places.
namespace billmath {
inline constexpr int kScale = 4;
Numeric Num(const zembra::data::Value& v);  // NULL as 0, at four places
Numeric Num(double v);
Numeric Mul(const Numeric& a, const Numeric& b, int decimals = kScale);
// a / b rounded to `decimals`; 0 when b is 0.
Numeric Div(const Numeric& a, const Numeric& b, int decimals = kScale);
// Rounded to `decimals` places, kept at four.
Numeric Round(const Numeric& a, int decimals);
Numeric Percent(const Numeric& a, const Numeric& rate, int decimals);  // a × rate / 100
bool IsZero(const Numeric& a);
// Without trailing zeros: 24.0000 as "24", 1.5000 as "1.5".
QString Plain(const Numeric& n);
} // namespace billmath

// A line's quantity told in the units of its base goods ("辅助单位", "辅助单位数量"): the relation
// of every larger unit to the base unit, largest first ("1箱=24瓶,1提=6瓶"), and the quantity in
// base units broken down into them ("2箱1提3瓶"; a negative quantity with "-" in front).
struct TkvUnitRate {
    QString Unit;
    Numeric Rate;  // base units in one of it
};
struct TkvMultiUnitText {
    QString Relation, Qty;
};
TkvMultiUnitText MultiUnitText(std::vector<TkvUnitRate> largerUnits, const QString& baseUnit, const Numeric& baseQty);
// The larger units and the base unit back from a relation text; false when it holds none.
bool ParseUnitRelation(const QString& relation, std::vector<TkvUnitRate>& largerUnits, QString& baseUnit);

// The decimals of a display format: "0.00" gives 2, "0.##" 2, "0" 0 (at most 4).
int DecimalsOfFormat(const QString& format);

struct TkvBillRounding {
    int Price = 2;
    int Qty = 4;
    int Money = 2;
    // From the client configuration's PriceFormat, QtyFormat and MoneyFormat.
    static TkvBillRounding FromClientConfig();
};

class TkvBillReCalc {
public:
    explicit TkvBillReCalc(TkvBillRounding rounding = {}) : r_(rounding) {}
    const TkvBillRounding& Rounding() const { return r_; }

    // The current line of `lines` (in edit) after `field` changed: the price chain
    //   DISCPRICE = PRICE × DISCRATE / 100, TAXPRICE = DISCPRICE × (100 + TAXRATE) / 100,
    //   TOTALMONEY = QTY × TAXPRICE, TAX = TOTALMONEY − QTY × DISCPRICE
    // runs forward from PRICE, QTY, DISCRATE or TAXRATE, and backward from DISCPRICE (a new
    // DISCRATE), TAXPRICE (a new DISCPRICE and DISCRATE) or TOTALMONEY (a new TAXPRICE, then back).
    // A retail price (PRICE2) gives the retail amount TOTALMONEY2 = QTY × PRICE2. Other fields
    // change nothing. Returns whether the field is one of the chain's.
    bool LineChanged(zembra::data::Dataset& lines, std::string_view field) const;
    // Writes the figures of the current line anew from PRICE, QTY, DISCRATE and TAXRATE.
    void Forward(zembra::data::Dataset& lines) const;
    // The header's totals from every line: TOTALMONEY = Σ line TOTALMONEY − GIVEUPMONEY (the final
    // amount), TAXMONEY = Σ TAX, LEFTMONEY = TOTALMONEY − CURMONEY − MATERIALFLOWMONEY,
    // LEFTMATERIALFLOWMONEY = MATERIALFLOWMONEY; both open amounts negated on a return (`returned`:
    // the money goes back to the partner). The header must be in edit.
    void Totals(zembra::data::Dataset& bill, zembra::data::Dataset& lines, bool returned = false) const;
    // Σ of one line field over every line.
    static Numeric Sum(zembra::data::Dataset& lines, std::string_view field);

private:
    void Set(zembra::data::Dataset& d, std::string_view field, const Numeric& v) const;
    TkvBillRounding r_;
};

} // namespace kv::client
