/*
 * Works out the money of a bill: exact decimal helpers, quantity texts in mixed units, and the
 * rules that keep price, discount, tax and amount of a line in step. When a field is edited,
 * LineChanged picks the direction: price, quantity and rates run forward through Forward, while a
 * discounted price, taxed price or amount is worked back to the discount. Totals then sums the
 * lines into the bill header, so it has to run after the lines are recalculated. Results travel at
 * kScale places even when rounded to fewer, with the places for price, money and quantity held in
 * the rounding settings r_.
 */
#include "kv/client/BillReCalc.hpp"

#include "kv/client/Framework.hpp"

#include <algorithm>

namespace kv::client {

namespace data = zembra::data;

namespace billmath {

namespace {
// Indexed by kScale to turn whole numbers into units, so kScale can't go above 4 without a longer
// table.
constexpr std::int64_t kPow[] = {1, 10, 100, 1000, 10000};

// n / d rounded half away from zero.
__int128 DivRound(__int128 n, __int128 d) {
    // The sign is set aside and the magnitudes are divided, because integer division cuts toward
    // zero: 25 / 10 gives 3 and -25 / 10 gives -3. The divisor must not be zero.
    const bool negative = (n < 0) != (d < 0);
    if (n < 0) n = -n;
    if (d < 0) d = -d;
    __int128 q = n / d;
    if ((n % d) * 2 >= d) ++q;
    return negative ? -q : q;
}

// Narrows a 128-bit intermediate back to the 64-bit units of a Numeric, and throws
// std::overflow_error rather than letting a large amount wrap around.
Numeric FromUnits(__int128 units, int scale) {
    if (units > INT64_MAX || units < INT64_MIN) throw std::overflow_error("数值超出范围");
    return Numeric(static_cast<std::int64_t>(units), scale);
}
} // namespace

// Brings a field value of any kind to kScale places, so sums and comparisons work on like units.
// Null and empty text count as zero; other text has to parse as a number.
Numeric Num(const data::Value& v) {
    switch (v.kind()) {
    case data::ValueKind::Null: return Numeric(0, kScale);
    case data::ValueKind::Numeric: return v.get<Numeric>().rescaled(kScale);
    case data::ValueKind::Int: return FromUnits(static_cast<__int128>(v.get<std::int64_t>()) * kPow[kScale], kScale);
    case data::ValueKind::Double: return Numeric::fromDouble(v.get<double>(), kScale);
    case data::ValueKind::Bool: return Numeric(v.get<bool>() ? kPow[kScale] : 0, kScale);
    case data::ValueKind::Text: {
        const auto& t = v.get<std::string>();
        return t.empty() ? Numeric(0, kScale) : Numeric::parse(t).rescaled(kScale);
    }
    default: return v.asNumeric().rescaled(kScale);
    }
}

Numeric Num(double v) { return Numeric::fromDouble(v, kScale); }

// Multiplies the raw units in 128 bits and rounds once, at the end, to the wanted places. For
// example 3 × 1.25 at one place: 3 × 125 = 375 at two places, shift is 1, and 375 / 10 rounds to
// 38, which is 3.8.
Numeric Mul(const Numeric& a, const Numeric& b, int decimals) {
    __int128 p = static_cast<__int128>(a.units()) * b.units();  // at a.scale + b.scale places
    int shift = a.scale() + b.scale() - decimals;
    for (; shift < 0; ++shift) p *= 10;
    __int128 d = 1;
    for (; shift > 0; --shift) d *= 10;
    return FromUnits(DivRound(p, d), decimals).rescaled(kScale);
}

// A zero divisor yields zero instead of an error, so callers for whom that would be a wrong answer
// test for it first, as LineChanged does with price and quantity.
Numeric Div(const Numeric& a, const Numeric& b, int decimals) {
    if (b.units() == 0) return Numeric(0, kScale);
    // a / b at `decimals` places: a.units × 10^(decimals + b.scale − a.scale) / b.units
    const int shift = decimals + b.scale() - a.scale();
    // Only one of the two loops runs: a positive shift enlarges the dividend, a negative one the
    // divisor. 10 / 3 at two places becomes 1000 / 3 = 333, read as 3.33.
    __int128 n = a.units();
    for (int i = 0; i < shift; ++i) n *= 10;
    __int128 d = b.units();
    for (int i = 0; i < -shift; ++i) d *= 10;
    return FromUnits(DivRound(n, d), decimals).rescaled(kScale);
}

Numeric Round(const Numeric& a, int decimals) { return a.rescaled(decimals).rescaled(kScale); }

// The product is held at kScale places and only the division by 100 rounds to the requested
// places.
Numeric Percent(const Numeric& a, const Numeric& rate, int decimals) {
    return Div(Mul(a, rate, kScale), Numeric(100, 0), decimals);
}

bool IsZero(const Numeric& a) { return a.units() == 0; }

QString Plain(const Numeric& n) {
    QString t = QString::fromStdString(n.rescaled(kScale).toString());
    // Zeros are trimmed only behind a decimal point; otherwise 100 would shrink to 1.
    if (t.contains(QLatin1Char('.'))) {
        while (t.endsWith(QLatin1Char('0'))) t.chop(1);
        if (t.endsWith(QLatin1Char('.'))) t.chop(1);
    }
    return t;
}

} // namespace billmath

// Splits a quantity greedily from the largest unit down. With a box of 24 and a pack of 6, a
// quantity of 57 gives 2 boxes (48), 1 pack (6) and 3 base units, and Relation lists both rates.
// Relation has the form that ParseUnitRelation reads back.
TkvMultiUnitText MultiUnitText(std::vector<TkvUnitRate> largerUnits, const QString& baseUnit, const Numeric& baseQty) {
    using namespace billmath;
    // Units no larger than the base unit add nothing to the split, and dropping them also keeps
    // zero rates out of the division below.
    std::erase_if(largerUnits, [](const TkvUnitRate& u) { return u.Rate <= Numeric(1, 0); });
    std::stable_sort(largerUnits.begin(), largerUnits.end(), [](const TkvUnitRate& a, const TkvUnitRate& b) { return a.Rate > b.Rate; });
    TkvMultiUnitText out;
    const Numeric zero(0, kScale);
    Numeric rest = baseQty.rescaled(kScale);
    const bool negative = rest < zero;
    if (negative) rest = -rest;
    for (const auto& u : largerUnits) {
        const Numeric rate = u.Rate.rescaled(kScale);
        out.Relation += (out.Relation.isEmpty() ? QString() : QStringLiteral(",")) + QStringLiteral("1") + u.Unit + QStringLiteral("=") +
                        Plain(rate) + baseUnit;
        // Both sides are at kScale, so the integer quotient is the count of whole units.
        const std::int64_t n = rest.units() / rate.units();
        if (n > 0) {
            out.Qty += QString::number(n) + u.Unit;
            rest -= Numeric(n * rate.units(), kScale);
        }
    }
    // A zero quantity still prints as 0 with the base unit, not as an empty text.
    if (rest > zero || out.Qty.isEmpty()) out.Qty += Plain(rest) + baseUnit;
    if (negative) out.Qty.prepend(QLatin1Char('-'));
    return out;
}

// Reads parts such as 1box=24pc,1pack=6pc; the base unit is taken from the last part. On false the
// outputs may already hold the parts read before the bad one, so they are to be used only on true.
bool ParseUnitRelation(const QString& relation, std::vector<TkvUnitRate>& largerUnits, QString& baseUnit) {
    largerUnits.clear();
    if (relation.trimmed().isEmpty()) return false;
    for (const QString& part : relation.split(QLatin1Char(','))) {
        const int eq = part.indexOf(QLatin1Char('='));
        // The equals sign must be at index 2 or later, which leaves at least one character for the
        // unit name after the 1.
        if (!part.startsWith(QLatin1Char('1')) || eq < 2) return false;
        const QString unit = part.mid(1, eq - 1);
        const QString rest = part.mid(eq + 1);
        int digits = 0;
        while (digits < rest.size() && (rest[digits].isDigit() || rest[digits] == QLatin1Char('.'))) ++digits;
        if (digits == 0) return false;
        try {
            largerUnits.push_back({unit, Numeric::parse(rest.left(digits).toStdString())});
        } catch (const std::exception&) {
            return false;
        }
        baseUnit = rest.mid(digits);
    }
    return true;
}

// Counts the 0 and # places straight after the point: #,##0.00 gives 2 and a format without a
// point gives 0. The cap at kScale matches the precision the values are kept in.
int DecimalsOfFormat(const QString& format) {
    // the numeric section before any ";" (a format may carry positive;negative;zero sections)
    const QString section = format.section(QLatin1Char(';'), 0, 0);
    const int dot = section.indexOf(QLatin1Char('.'));
    if (dot < 0) return 0;
    int n = 0;
    for (int i = dot + 1; i < section.size() && (section[i] == QLatin1Char('0') || section[i] == QLatin1Char('#')); ++i) ++n;
    return std::min(n, billmath::kScale);
}

// Without an initialized framework the default places of the struct stay in force.
TkvBillRounding TkvBillRounding::FromClientConfig() {
    TkvBillRounding r;
    if (!TkvFramework::Initialized()) return r;
    r.Price = DecimalsOfFormat(ClientConfig().PriceFormat);
    r.Money = DecimalsOfFormat(ClientConfig().MoneyFormat);
    r.Qty = std::max(DecimalsOfFormat(ClientConfig().QtyFormat), 0);
    return r;
}

using namespace billmath;

// Fields the dataset lacks are skipped, which lets one set of rules serve bills with different
// columns.
void TkvBillReCalc::Set(data::Dataset& d, std::string_view field, const Numeric& v) const {
    if (d.fieldIndex(field) >= 0) d.setValue(field, v);
}

// Each unit price is rounded before it is used further, so the amount agrees with the price shown.
// At two places, price 100, discount 85, tax 13 and quantity 3 give 85.00, then 96.05, then
// 288.15, with tax 288.15 - 255.00 = 33.15.
void TkvBillReCalc::Forward(data::Dataset& l) const {
    const Numeric price = Num(l.value("PRICE")), qty = Num(l.value("QTY"));
    // An empty discount means full price, whereas an entered 0 really makes the price zero.
    const Numeric rate = l.isNull("DISCRATE") ? Numeric(100, 0) : Num(l.value("DISCRATE"));
    const Numeric tax = Num(l.value("TAXRATE"));
    const Numeric disc = Percent(price, rate, r_.Price);
    const Numeric taxPrice = Percent(disc, Numeric(100, 0) + tax, r_.Price);
    const Numeric total = Mul(qty, taxPrice, r_.Money);
    Set(l, "DISCRATE", rate.rescaled(kScale));
    Set(l, "DISCPRICE", disc);
    Set(l, "TAXPRICE", taxPrice);
    Set(l, "TOTALMONEY", total);
    // Tax is the difference of two rounded amounts, so net and tax add up to the total exactly.
    Set(l, "TAX", total - Mul(qty, disc, r_.Money));
    if (l.fieldIndex("PRICE2") >= 0 && !l.isNull("PRICE2")) Set(l, "TOTALMONEY2", Mul(qty, Num(l.value("PRICE2")), r_.Money));
}

// Returns true when the field takes part in the calculation and the line was brought up to date;
// for other fields it returns false and leaves the line alone.
bool TkvBillReCalc::LineChanged(data::Dataset& l, std::string_view f) const {
    using zembra::data::equalsNoCase;
    const Numeric hundred(100, 0);
    const auto is = [&](const char* name) { return equalsNoCase(f, name); };
    if (is("PRICE") || is("QTY") || is("DISCRATE") || is("TAXRATE") || is("PRICE2")) {
        // The entered price or quantity is rounded in the line itself first, since Forward reads
        // it back from there. A null stays null.
        for (const char* name : {"PRICE", "QTY"})
            if (is(name) && !l.isNull(name))
                Set(l, name, Round(Num(l.value(name)), is("QTY") ? r_.Qty : r_.Price));
        Forward(l);
        return true;
    }
    const Numeric price = Num(l.value("PRICE")), qty = Num(l.value("QTY")), taxRate = Num(l.value("TAXRATE"));
    // a new discounted price gives the discount; with no price it becomes the price itself
    const auto fromDiscPrice = [&](const Numeric& disc) {
        if (IsZero(price)) {
            Set(l, "PRICE", disc);
            Set(l, "DISCRATE", hundred.rescaled(kScale));
        } else {
            Set(l, "DISCRATE", Div(Mul(disc, hundred), price, kScale));
        }
        const Numeric taxPrice = Percent(disc, hundred + taxRate, r_.Price);
        const Numeric total = Mul(qty, taxPrice, r_.Money);
        Set(l, "DISCPRICE", disc);
        Set(l, "TAXPRICE", taxPrice);
        Set(l, "TOTALMONEY", total);
        Set(l, "TAX", total - Mul(qty, disc, r_.Money));
    };
    if (is("DISCPRICE")) {
        fromDiscPrice(Round(Num(l.value("DISCPRICE")), r_.Price));
        return true;
    }
    if (is("TAXPRICE")) {
        const Numeric taxPrice = Round(Num(l.value("TAXPRICE")), r_.Price);
        // Working back can miss the entered price by a cent: 11.34 at 13% tax gives 10.04 net,
        // which comes forward again as 11.35. The entered price is therefore written back and the
        // amount and tax are computed from it.
        fromDiscPrice(Div(Mul(taxPrice, hundred), hundred + taxRate, r_.Price));
        Set(l, "TAXPRICE", taxPrice);
        const Numeric total = Mul(qty, taxPrice, r_.Money);
        Set(l, "TOTALMONEY", total);
        Set(l, "TAX", total - Mul(qty, Num(l.value("DISCPRICE")), r_.Money));
        return true;
    }
    if (is("TOTALMONEY")) {
        const Numeric total = Round(Num(l.value("TOTALMONEY")), r_.Money);
        // Without a quantity no unit price can be derived, so just the amount is kept.
        if (IsZero(qty)) {
            Set(l, "TOTALMONEY", total);
            return true;
        }
        // An amount of 100 for quantity 3 stays 100, although the taxed price is stored as 33.33
        // and would multiply to 99.99. Discount and tax come from the finer values, and only the
        // stored prices are rounded.
        const Numeric taxPrice = Div(total, qty, kScale);  // the exact unit price behind the amount
        const Numeric disc = Div(Mul(taxPrice, hundred), hundred + taxRate, kScale);
        if (IsZero(price)) {
            Set(l, "PRICE", Round(disc, r_.Price));
            Set(l, "DISCRATE", hundred.rescaled(kScale));
        } else {
            Set(l, "DISCRATE", Div(Mul(disc, hundred), price, kScale));
        }
        Set(l, "DISCPRICE", Round(disc, r_.Price));
        Set(l, "TAXPRICE", Round(taxPrice, r_.Price));
        Set(l, "TOTALMONEY", total);
        Set(l, "TAX", total - Mul(qty, disc, r_.Money));
        return true;
    }
    return false;
}

// Walks the visible rows by index instead of stepping the dataset's current record. A missing
// field sums to zero.
Numeric TkvBillReCalc::Sum(data::Dataset& lines, std::string_view field) {
    Numeric sum(0, kScale);
    const int i = lines.fieldIndex(field);
    if (i < 0) return sum;
    for (std::size_t p = 0; p < lines.recordCount(); ++p) {
        const auto& row = lines.visibleRow(p);
        sum += Num(row.values.at(static_cast<std::size_t>(i)));
    }
    return sum;
}

// Lines of 288.15 less an allowance of 8.15 make a total of 280.00; with 100 paid and 50 through
// the logistics company, 130 is left. A return flips the sign of the two remaining amounts, but
// not of the total or the tax.
void TkvBillReCalc::Totals(data::Dataset& bill, data::Dataset& lines, bool returned) const {
    // TOTALMONEY is the final amount, the lines' sum less the allowance; what is left to settle is
    // what neither the payment now nor the logistics company covers
    const Numeric total = Sum(lines, "TOTALMONEY") - Num(bill.value("GIVEUPMONEY"));
    const Numeric flow = bill.fieldIndex("MATERIALFLOWMONEY") >= 0 ? Num(bill.value("MATERIALFLOWMONEY")) : Numeric(0, kScale);
    Set(bill, "TOTALMONEY", total);
    Set(bill, "TAXMONEY", Sum(lines, "TAX"));
    const Numeric left = total - Num(bill.value("CURMONEY")) - flow;
    Set(bill, "LEFTMONEY", returned ? -left : left);
    Set(bill, "LEFTMATERIALFLOWMONEY", returned ? -flow : flow);
}

} // namespace kv::client
