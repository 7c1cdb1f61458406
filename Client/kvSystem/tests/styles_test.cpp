// Edit styles, display styles, the input checks and amounts in Chinese capitals: tables of cases.
#include "SystemFixture.hpp"

#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QStandardItemModel>
#include <QTableView>

namespace kvsystemtest {
namespace {

// A sign is optional and so are digits before the point, but digits must follow a point: "+.5"
// passes and "1." does not. A comma never counts as a decimal point, and an empty text is no
// number.
TEST(InputChecks, TheNumberCheckTakesSignedDecimalsOnly) {
    struct Case {
        const char* text;
        bool number;
    };
    const Case cases[] = {{"12", true},  {"-3.5", true}, {"+.5", true},  {"0.25", true}, {"1.", false},
                          {"abc", false}, {"1,5", false}, {"", false},    {"--1", false}, {"1.2.3", false}};
    for (const auto& c : cases) EXPECT_EQ(IsNumber(QString::fromUtf8(c.text)), c.number) << c.text;
}

// A styled grid column: what an edit leaves in the model and which tip it shows.
struct EditResult {
    QString value;
    QStringList tips;
};

// Plays the part of the view by hand: it asks the column's delegate for an editor, fills it, types
// and commits, so the style's check runs without a window or key events. Each call has its own
// model, view and recorder, so neither values nor tips carry over between cases.
EditResult EditCell(const TdmUI& ui, const char* style, const QString& typed) {
    Recorder recorder;
    QStandardItemModel model(1, 1);
    // The starting value is none of the inputs the table types, so a cell that still reads "7"
    // afterwards proves the input was refused.
    model.setData(model.index(0, 0), 7.0);
    QTableView view;
    view.setModel(&model);
    // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that returns
    // void.
    EXPECT_TRUE(ui.SetColumnEditingStyle(&view, 0, QString::fromLatin1(style)));
    auto* delegate = view.itemDelegateForColumn(0);
    QWidget* editor = delegate->createEditor(&view, QStyleOptionViewItem(), model.index(0, 0));
    delegate->setEditorData(editor, model.index(0, 0));
    // setText puts the text in without asking a validator, so refused input does reach the check
    // made on commit.
    qobject_cast<QLineEdit*>(editor)->setText(typed);
    delegate->setModelData(editor, &model, model.index(0, 0));
    // The view did not open this editor and will not close it either.
    delete editor;
    return {model.data(model.index(0, 0)).toString(), recorder.tips};
}

// A refused input must do two things at once: leave the old 7 in the model and show one tip.
TEST(EditStyles, CheckedStylesKeepRefusedInputOutOfTheData) {
    TdmUI ui;
    struct Case {
        const char* style;
        const char* typed;
        const char* stored;
        const char* tip;  // empty: none
    };
    // The same "-0.01" separates two styles: it is a number, so StylePrice stores it, while
    // StylePositivePrice refuses it with a tip of its own. Zero still passes there, and the spaces
    // around " 12.5 " are dropped before storing.
    const Case cases[] = {
        {"StylePositivePrice", "-0.01", "7", "价格必须是大于或等于零的数字！"},
        {"StylePositivePrice", "0", "0", ""},
        {"StylePositivePrice", " 12.5 ", "12.5", ""},
        {"StylePrice", "-0.01", "-0.01", ""},
        {"StylePrice", "1,5", "7", "输入的数据格式不正确！"},
        {"StyleMoney", "abc", "7", "输入的数据格式不正确！"},
        {"StyleQty", "", "7", "输入的数据格式不正确！"},
        {"StyleScore", "3", "3", ""},
    };
    for (const auto& c : cases) {
        const EditResult r = EditCell(ui, c.style, QString::fromUtf8(c.typed));
        EXPECT_EQ(r.value, QString::fromUtf8(c.stored)) << c.style << " " << c.typed;
        // The whole list is compared, so a second tip for the same input fails as well.
        EXPECT_EQ(r.tips, *c.tip ? QStringList{QString::fromUtf8(c.tip)} : QStringList()) << c.style << " " << c.typed;
    }
}

TEST(EditStyles, FormatsShowValuesAsTheStylesSay) {
    struct Case {
        const char* format;
        double value;
        const char* shown;
    };
    // Sections are split by semicolons: positive, negative, zero. The negative section brings its
    // own sign, so -3 in "(0.00)" gives "(3.00)" and not "(-3.00)". A value that rounds to zero
    // loses its minus: -0.004 in "0.00" shows "0.00".
    const Case cases[] = {
        {"0.0000;-0.0000", -1.5, "-1.5000"}, {"0.0000;-0.0000", 2, "2.0000"}, {"0.00", 3.14159, "3.14"},
        {"0.00", -0.004, "0.00"},            {"0.0", 85, "85.0"},              {"0.000", 1.23456, "1.235"},
        {"0.00000000", 0.125, "0.12500000"}, {"", 2.5, "2.5"},                 {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"0.00;(0.00);零", 0, "零"},          {"0.00;(0.00)", -3, "(3.00)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(QString::fromUtf8(c.format), c.value), QString::fromUtf8(c.shown)) << c.format << " " << c.value;

    TdmUI ui;
    struct StyleCase {
        const char* style;
        double value;
        // Null means that no style of this name may be found.
        const char* shown;
    };
    // money and prices at the shop's decimals (here the configuration's defaults), the others at their own
    const StyleCase styles[] = {{"StyleMoneyEx", -2, "-2.00"}, {"StylePrice", 3.5, "3.50"}, {"StyleMoney", 3.456, "3.46"},
                                {"StyleRate", 85, "85.0"},       {"StyleGoodsRate", 0.5, "0.500"}, {"StyleHelpRate", 1, "1.00000000"},
                                {"stylequantity", 0, nullptr}};
    for (const auto& s : styles) {
        const TkvEditStyle* style = ui.GetBillRepositoryItem(QString::fromLatin1(s.style));
        if (!s.shown) {
            EXPECT_EQ(style, nullptr) << s.style;
            continue;
        }
        // Fatal, since the next line goes through the pointer; the remaining styles are then not
        // tried.
        ASSERT_NE(style, nullptr) << s.style;
        EXPECT_EQ(style->DisplayText(s.value), QString::fromUtf8(s.shown)) << s.style;
    }
    EXPECT_EQ(ui.GetBillRepositoryItem("styleAliTradeType")->Items.size(), 2u);
}

// The lookup ignores case but returns the style under its registered spelling: "colodd" finds
// "ColOdd". An unknown name gives null.
TEST(EditStyles, DisplayStylesAreFoundInAnyCase) {
    TdmUI ui;
    const TkvDisplayStyle* odd = ui.GetEditStyleByName("colodd");
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->Name, QStringLiteral("ColOdd"));
    EXPECT_EQ(odd->Color, QColor(255, 255, 204));
    EXPECT_EQ(ui.GetEditStyleByName("STYLESELECTED")->TextColor, QColor(Qt::white));
    EXPECT_EQ(ui.GetEditStyleByName("ColNone"), nullptr);
    // As many captions as the stock view in the next test has columns.
    EXPECT_EQ(TdmUI::StockQueryCaptions().size(), 9);
}

// The view's columns are fixed and find their fields by name. Barcode, unit, wholesale and retail
// price have no field in this list and stay blank, while GOODS_ID is in the list but gets no
// column.
TEST(EditStyles, TheStockQueryViewShowsAStockListInItsColumnsAndStyles) {
    TdmUI ui;
    namespace zd = zembra::data;
    // Field names as the server writes them, in another order and case, and one the view does not show.
    zd::Dataset stock("STOCK", {{"QTY", zd::FieldType::Double},     {"GOODSNAME", zd::FieldType::String, 40},
                                {"CODE_", zd::FieldType::String, 20}, {"COSTPRICE", zd::FieldType::Double},
                                {"STOREHOUSE", zd::FieldType::String, 40}, {"GOODS_ID", zd::FieldType::BigInt}});
    // The values follow the order of the fields above, so 12.5 is QTY and 0.8 is COSTPRICE.
    stock.appendLoadedRow({zd::Value(12.5), zd::Value("矿泉水"), zd::Value("100101"), zd::Value(0.8), zd::Value("总仓"), zd::Value(30010)});
    stock.loaded();
    QWidget parent;
    QTableView* view = ui.CreateStockQueryView(stock, &parent);
    QStringList headers, cells;
    for (int c = 0; c < view->model()->columnCount(); ++c) {
        headers << view->model()->headerData(c, Qt::Horizontal).toString();
        const QModelIndex i = view->model()->index(0, c);
        auto* d = qobject_cast<QStyledItemDelegate*>(view->itemDelegateForColumn(c));
        // The text is taken as the delegate would paint it: the model holds 0.8 and the column's
        // style makes it "0.80". A column without such a delegate gives its plain data.
        cells << (d ? d->displayText(i.data(), QLocale()) : i.data().toString());
    }
    EXPECT_EQ(headers, (QStringList{"商品编码", "条形码", "商品名称", "单位", "所在仓库", "库存数量", "库存成本价", "批发价", "零售价"}));
    EXPECT_EQ(cells, (QStringList{"100101", "", "矿泉水", "", "总仓", "12.5", "0.80", "", ""}));
    EXPECT_EQ(view->editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST(MoneyWords, AmountsInChineseCapitals) {
    struct Case {
        // Kept as text so that the amount is parsed as a decimal and never passes through a
        // double.
        const char* amount;
        const char* words;
    };
    // A run of zeros between digits is read as one 零, so 1001 and 100001 each have just one. 整
    // closes an amount that ends in yuan or jiao, but not one that ends in fen. Below one yuan the
    // yuan part is left out: 0.05 is 伍分, whereas 1.05 needs 零 for its missing jiao.
    const Case cases[] = {
        {"0", "零元整"},
        {"1", "壹元整"},
        {"10", "壹拾元整"},
        {"15.5", "壹拾伍元伍角整"},
        {"0.05", "伍分"},
        {"0.35", "叁角伍分"},
        {"1.05", "壹元零伍分"},
        {"1001", "壹仟零壹元整"},
        {"10010", "壹万零壹拾元整"},
        {"100001", "壹拾万零壹元整"},
        {"1000000001", "壹拾亿零壹元整"},
        {"12345.67", "壹万贰仟叁佰肆拾伍元陆角柒分"},
        {"100000000", "壹亿元整"},
        {"-20.1", "负贰拾元壹角整"},
        {"1.2399", "壹元贰角叁分"},  // below a fen is dropped
    };
    for (const auto& c : cases)
        EXPECT_EQ(MoneyToChinese(rm::Currency::parse(c.amount)), QString::fromUtf8(c.words)) << c.amount;

    // Master-data reports round to two decimals first; query reports convert the amount as it is.
    TkvReport master("Report", true), query("QueryReport", false);
    // Rounded first, 1.235 becomes 1.24 and ends in 肆分; the query report below cuts it to 1.23 and
    // ends in 叁分. The two spellings also show that the function's name is matched in any case.
    EXPECT_EQ(master.UserFunction("moneytochinese", {1.235}).toString(), QStringLiteral("壹元贰角肆分"));
    EXPECT_EQ(query.UserFunction("MoneyToChinese", {1.235}).toString(), QStringLiteral("壹元贰角叁分"));
    // A name the report does not know yields a null value.
    EXPECT_TRUE(query.UserFunction("OtherFunction", {1.235}).isNull());
}

} // namespace
} // namespace kvsystemtest
