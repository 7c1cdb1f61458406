// The bill arithmetic alone: one line's figures after each kind of change, rounded to the display
// formats, and the header totals.
#include "kv/client/BillReCalc.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kv::client;
namespace data = zembra::data;

// An empty line dataset with just the numeric columns that the arithmetic reads and writes. Each
// column has scale 4, which is why the expected texts have four decimals even where a figure was
// rounded to two.
data::Dataset Lines() {
    data::Dataset d("BILLDETAIL");
    for (const char* f : {"QTY", "PRICE", "DISCRATE", "DISCPRICE", "TAXRATE", "TAXPRICE", "TAX", "TOTALMONEY", "PRICE2", "TOTALMONEY2"})
        d.addField({f, data::FieldType::Numeric, 0, 4});
    return d;
}

// Tells a null apart from a zero, so a figure that was never computed fails a comparison with
// "0.0000".
std::string Text(const data::Dataset& d, const char* f) { return d.value(f).isNull() ? "null" : d.value(f).asNumeric().toString(); }

// One typed change: the line before it, the field and value typed, and the six figures afterwards.
// Numbers are kept as text so that they are parsed as exact decimals and never pass through a
// double.
struct Case {
    const char* what;
    // starting line: qty, price, discount, tax rate
    const char *qty, *price, *disc, *tax;
    const char* field;  // the field the clerk typed
    const char* typed;
    // expected: price, discount, discounted price, tax price, tax, total
    const char *ePrice, *eDisc, *eDiscPrice, *eTaxPrice, *eTax, *eTotal;
};

// Forward, the chain goes price, discount, tax, amount: 100 at 90 percent is 90, with 17 percent
// tax 105.30, and two pieces give tax 30.60 and total 210.60. Backward, a taxed price of 88 at 10
// percent is 80 before tax, which against a price of 100 is a discount of 80.
TEST(BillReCalc, EachChangeRunsThePriceChainForwardOrBackward) {
    // The amount row pins the rounding order. 25 over 3 is 8.3333, and the discount comes from
    // that (83.3330), not from the shown 8.33, which would give 83.3000. The typed 25 also stays,
    // although 3 times 8.33 is 24.99. Where the price is 0 there is nothing to take a discount
    // from, so the typed figure sets the price and the discount stays 100.
    const Case cases[] = {
        {"a quantity", "1", "10", "100", "0", "QTY", "3", "10.0000", "100.0000", "10.0000", "10.0000", "0.0000", "30.0000"},
        {"a discount", "3", "10", "100", "0", "DISCRATE", "95", "10.0000", "95.0000", "9.5000", "9.5000", "0.0000", "28.5000"},
        {"a price rounds to two places", "2", "1", "100", "0", "PRICE", "3.456", "3.4600", "100.0000", "3.4600", "3.4600", "0.0000", "6.9200"},
        {"a tax rate", "2", "100", "90", "0", "TAXRATE", "17", "100.0000", "90.0000", "90.0000", "105.3000", "30.6000", "210.6000"},
        {"a discounted price gives the discount", "4", "50", "100", "0", "DISCPRICE", "40", "50.0000", "80.0000", "40.0000", "40.0000", "0.0000", "160.0000"},
        {"a discounted price without a price becomes the price", "2", "0", "100", "0", "DISCPRICE", "7", "7.0000", "100.0000", "7.0000", "7.0000", "0.0000", "14.0000"},
        {"a taxed price goes back through the tax", "1", "100", "100", "10", "TAXPRICE", "88", "100.0000", "80.0000", "80.0000", "88.0000", "8.0000", "88.0000"},
        {"an amount gives the unit price", "3", "10", "100", "0", "TOTALMONEY", "25", "10.0000", "83.3330", "8.3300", "8.3300", "0.0000", "25.0000"},
        {"an amount without a price sets it", "4", "0", "100", "0", "TOTALMONEY", "10", "2.5000", "100.0000", "2.5000", "2.5000", "0.0000", "10.0000"},
        {"a give-away line", "5", "12", "100", "0", "PRICE", "0", "0.0000", "100.0000", "0.0000", "0.0000", "0.0000", "0.0000"},
    };
    // With these settings prices and amounts come out at two places, while the discount keeps
    // more.
    const TkvBillReCalc recalc(TkvBillRounding{2, 4, 2});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto l = Lines();
        l.append();
        l.setValue("QTY", data::Numeric::parse(c.qty));
        l.setValue("PRICE", data::Numeric::parse(c.price));
        l.setValue("DISCRATE", data::Numeric::parse(c.disc));
        l.setValue("TAXRATE", data::Numeric::parse(c.tax));
        // Fills the derived figures first, so that the typed change meets a complete line as it
        // would on a screen.
        recalc.Forward(l);
        l.setValue(c.field, data::Numeric::parse(c.typed));
        EXPECT_TRUE(recalc.LineChanged(l, c.field));
        EXPECT_EQ(Text(l, "PRICE"), c.ePrice);
        EXPECT_EQ(Text(l, "DISCRATE"), c.eDisc);
        EXPECT_EQ(Text(l, "DISCPRICE"), c.eDiscPrice);
        EXPECT_EQ(Text(l, "TAXPRICE"), c.eTaxPrice);
        EXPECT_EQ(Text(l, "TAX"), c.eTax);
        EXPECT_EQ(Text(l, "TOTALMONEY"), c.eTotal);
    }
}

TEST(BillReCalc, OtherFieldsChangeNothingAndRetailAmountsFollowTheQuantity) {
    const TkvBillReCalc recalc(TkvBillRounding{2, 4, 2});
    auto l = Lines();
    l.addField({"REMARK", data::FieldType::String, 100});
    l.append();
    l.setValue("QTY", data::Numeric::parse("2"));
    l.setValue("PRICE", data::Numeric::parse("3"));
    l.setValue("PRICE2", data::Numeric::parse("4.5"));
    recalc.Forward(l);
    EXPECT_EQ(Text(l, "TOTALMONEY2"), "9.0000");
    EXPECT_EQ(Text(l, "DISCRATE"), "100.0000");  // no discount given means none
    l.setValue("REMARK", std::string("x"));
    // False means the field takes no part in the arithmetic; the amount below must still be 2
    // times 3.
    EXPECT_FALSE(recalc.LineChanged(l, "REMARK"));
    EXPECT_EQ(Text(l, "TOTALMONEY"), "6.0000");
}

TEST(BillReCalc, TotalsTakeTheAllowanceThePaymentAndTheLogisticsAmount) {
    const TkvBillReCalc recalc(TkvBillRounding{2, 4, 2});
    auto l = Lines();
    for (const char* total : {"100.50", "20.25"}) {
        l.append();
        l.setValue("TOTALMONEY", data::Numeric::parse(total));
        l.setValue("TAX", data::Numeric::parse("1.5"));
        l.post();
    }
    data::Dataset b("BILL");
    for (const char* f : {"TOTALMONEY", "GIVEUPMONEY", "CURMONEY", "LEFTMONEY", "TAXMONEY", "MATERIALFLOWMONEY", "LEFTMATERIALFLOWMONEY"})
        b.addField({f, data::FieldType::Numeric, 0, 4});
    b.append();
    b.setValue("GIVEUPMONEY", data::Numeric::parse("0.75"));
    b.setValue("CURMONEY", data::Numeric::parse("50"));
    b.setValue("MATERIALFLOWMONEY", data::Numeric::parse("20"));
    // The lines sum to 120.75, less the allowance of 0.75 is 120.
    recalc.Totals(b, l);
    EXPECT_EQ(Text(b, "TOTALMONEY"), "120.0000");  // the lines less the allowance
    EXPECT_EQ(Text(b, "TAXMONEY"), "3.0000");
    // 120 less the 50 paid and the 20 for logistics; the logistics amount is left open separately
    // below.
    EXPECT_EQ(Text(b, "LEFTMONEY"), "50.0000");
    EXPECT_EQ(Text(b, "LEFTMATERIALFLOWMONEY"), "20.0000");
}

TEST(BillReCalc, DisplayFormatsGiveTheirDecimals) {
    // Optional places (#) count like fixed ones, only the first section of a format with several
    // counts, and six places are cut to four.
    const std::pair<const char*, int> formats[] = {{"0.00", 2}, {"0.##", 2}, {"0", 0}, {"#,##0.000", 3}, {"0.00;-0.00;0", 2}, {"0.000000", 4}};
    for (const auto& [format, decimals] : formats) EXPECT_EQ(DecimalsOfFormat(QString::fromLatin1(format)), decimals) << format;
}

// A quantity in base units told in the goods' units, largest first, and the relation read back.
TEST(BillReCalc, MultiUnitTextBreaksTheQuantityIntoTheUnitsAndReadsBack) {
    // Numeric takes the digits and the scale, so (5, 1) is 0.5. The units are deliberately not in
    // order of size, since the result must be largest first.
    const std::vector<TkvUnitRate> units{{QStringLiteral("提"), Numeric(6, 0)}, {QStringLiteral("箱"), Numeric(24, 0)},
                                         {QStringLiteral("半瓶"), Numeric(5, 1)}};  // below one base unit: left out
    struct Case {
        Numeric qty;
        const char* text;
    };
    // 57 is 2 times 24, then 1 times 6, then 3. Units that come to zero are skipped unless the
    // whole quantity is zero, a minus sign stands once in front, and a fraction stays with the
    // base unit.
    const Case cases[] = {
        {Numeric(57, 0), "2箱1提3瓶"}, {Numeric(48, 0), "2箱"},  {Numeric(5, 0), "5瓶"},      {Numeric(0, 0), "0瓶"},
        {Numeric(-30, 0), "-1箱1提"},  {Numeric(65, 1), "1提0.5瓶"},
    };
    for (const auto& c : cases) {
        const auto t = MultiUnitText(units, QStringLiteral("瓶"), c.qty);
        EXPECT_EQ(t.Relation, QStringLiteral("1箱=24瓶,1提=6瓶"));
        EXPECT_EQ(t.Qty, QString::fromUtf8(c.text)) << c.qty.toString();
    }
    // Without larger units the quantity is told in the base unit alone and the relation is empty.
    EXPECT_EQ(MultiUnitText({}, QStringLiteral("个"), Numeric(3, 0)).Qty, QStringLiteral("3个"));
    EXPECT_EQ(MultiUnitText({}, QStringLiteral("个"), Numeric(3, 0)).Relation, QString());

    std::vector<TkvUnitRate> back;
    QString base;
    // The rates may have decimals, and the units come back in the order of the text.
    ASSERT_TRUE(ParseUnitRelation(QStringLiteral("1箱=24瓶,1提=6.5瓶"), back, base));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].Unit, QStringLiteral("箱"));
    EXPECT_EQ(back[0].Rate, Numeric(24, 0));
    EXPECT_EQ(back[1].Rate, Numeric(65, 1));
    EXPECT_EQ(base, QStringLiteral("瓶"));
    // Refused in turn: an empty text, no leading 1, no equals sign, no rate. Only the return value
    // is checked, not what the outputs then hold.
    for (const char* bad : {"", "箱=24瓶", "1箱24瓶", "1箱=瓶"}) EXPECT_FALSE(ParseUnitRelation(QString::fromUtf8(bad), back, base)) << bad;
}

} // namespace
