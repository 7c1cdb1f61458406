// The report layer: templates, expressions, paging, PDF, bar codes and the exports.
#include "zembra/report/barcode.hpp"
#include "zembra/report/defaults.hpp"
#include "zembra/report/export.hpp"
#include "zembra/report/limits.hpp"
#include "zembra/report/report.hpp"

#include "PdfText.hpp"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include "zembra/testing/TestPaths.hpp"

using namespace zembra::report;

// GoogleTest finds this by argument-dependent lookup, which searches the namespace of QString. It
// therefore stands in the global namespace and not in the unnamed one below, and failed
// comparisons show the text instead of raw bytes.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// mkpath also succeeds when the folder exists, so any test can call this first. The path has no
// slash at its end; callers add one with the file name.
QString outputDir() {
    const QString dir = QString::fromUtf8(zembra::testing::TestPath("ReportOutput"));
    QDir().mkpath(dir);
    return dir;
}

QString run(const QString& program, const QStringList& args) { return zembra::report::testing::runTool(program, args); }
using zembra::report::testing::pdfPages;
using zembra::report::testing::pdfText;
using zembra::report::testing::texts;

// Goods lines of a sale: class, name, quantity, price, amount.
std::shared_ptr<TableData> saleLines(int count) {
    // The first half of the rows is in one class and the second in the other, so equal classes lie
    // together and form two groups; of 4 rows each group gets 2. The price is constant, which
    // makes QTY * PRICE equal to TOTALMONEY.
    auto t = std::make_shared<TableData>(QStringList{"CLASSNAME", "GOODSNAME", "QTY", "PRICE", "TOTALMONEY", "MADE_DATE"});
    for (int i = 0; i < count; ++i)
        t->addRow({i < count / 2 ? QStringLiteral("饮料") : QStringLiteral("零食"), QStringLiteral("商品%1").arg(i + 1), i + 1,
                   2.5, 2.5 * (i + 1), QDate(2026, 1, 15)});
    return t;
}

ReportSources sourcesWith(std::shared_ptr<TableData> lines) {
    // The sources hold two datasets, one variable and one function, which is what the templates
    // and expressions in these tests refer to.
    ReportSources s;
    s.add(QStringLiteral("单据明细"), std::move(lines));
    auto head = std::make_shared<TableData>(QStringList{"CODE_", "PARTNER_NAME"});
    head->addRow({QStringLiteral("XSCKD-20260115-0001"), QStringLiteral("华联超市")});
    s.add(QStringLiteral("单据主体"), head);
    s.variables.insert(QStringLiteral("Title"), QStringLiteral("销售明细"));
    // The name is compared without regard to case, so moneytochinese works too. For other names an
    // invalid QVariant is returned, and a test expects the report to refuse such a function by its
    // name.
    s.functions = [](const QString& name, const QVariantList& args) -> QVariant {
        if (name.compare(QStringLiteral("MoneyToChinese"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("金额%1").arg(args.value(0).toDouble());
        return {};
    };
    return s;
}

// Tests address these bands by index: title 0, page header 1, group header 2, detail 3, group
// footer 4, summary 5, page footer 6. A band or item put in between shifts what they check.
const char* kGroupedTemplate = R"(<report name="分组">
  <page paper="A4" left="10" top="10" right="10" bottom="10"/>
  <band kind="title" height="10"><text x="0" y="0" width="190" height="10">[Title]：[单据主体.CODE_]</text></band>
  <band kind="pageheader" height="6"><text x="0" y="0" width="60" height="6">商品</text><text x="100" y="0" width="40" height="6">金额</text></band>
  <band kind="groupheader" height="6" condition="单据明细.CLASSNAME"><text x="0" y="0" width="60" height="6">类别：[单据明细.CLASSNAME]</text></band>
  <band kind="detail" height="6" dataset="单据明细">
    <text x="0" y="0" width="60" height="6">[GOODSNAME]</text>
    <text x="100" y="0" width="40" height="6" format="0.00" align="right">[QTY * PRICE]</text>
  </band>
  <band kind="groupfooter" height="6"><text x="0" y="0" width="60" height="6">小计 [Count()] 行</text><text x="100" y="0" width="40" height="6" format="0.00">[Sum(单据明细.TOTALMONEY)]</text></band>
  <band kind="summary" height="6"><text x="0" y="0" width="60" height="6">[MoneyToChinese(Sum(单据明细.TOTALMONEY))]</text><text x="100" y="0" width="40" height="6" format="#,##0.00">[Sum(单据明细.TOTALMONEY)]</text></band>
  <band kind="pagefooter" height="6"><text x="0" y="0" width="190" height="6" align="right">第 [Page] 页 共 [TotalPages] 页</text></band>
</report>)";

} // namespace

TEST(ReportTemplateTest, WhatIsWrittenReadsBackTheSame) {
    ReportTemplate t = parseTemplate(QString::fromUtf8(kGroupedTemplate));
    // The template text above has nothing but text items, so a line, a bar code and a picture are
    // added to carry the other kinds through writing and reading.
    Item line;
    line.kind = ItemKind::Line;
    line.width = 190;
    line.lineWidth = 0.5;
    Item code;
    code.kind = ItemKind::Barcode;
    code.barcodeType = QStringLiteral("ean13");
    code.text = QStringLiteral("[单据主体.CODE_]");
    Item picture;
    picture.kind = ItemKind::Image;
    // Ten bytes that are no complete picture: the round trip has to return them unchanged, byte
    // for byte.
    picture.imageData = QByteArray("\x89PNG-bytes", 10);
    // The title band has one text, so the added items get the indexes 1 to 3, which the checks at
    // the end use.
    t.bands.front().items.insert(t.bands.front().items.end(), {line, code, picture});
    t.bands[3].items[1].font = Font{QStringLiteral("Noto Serif CJK SC"), 12, true, true};
    t.bands[3].items[1].wrap = true;
    t.bands[3].items[1].frame = QStringLiteral("left,bottom");
    t.page.endless = true;

    const ReportTemplate back = parseTemplate(writeTemplate(t));
    // Comparing the two written forms covers whatever the writer puts out. A property that the
    // writer itself leaves out would not show here, which is why single properties are checked as
    // well.
    EXPECT_EQ(writeTemplate(back), writeTemplate(t));
    // The bands are addressed by index from here on, so a wrong count has to stop the test.
    ASSERT_EQ(back.bands.size(), 7u);
    EXPECT_EQ(back.bands[2].condition, QStringLiteral("单据明细.CLASSNAME"));
    const Item& amount = back.bands[3].items[1];
    EXPECT_EQ(amount.text, QStringLiteral("[QTY * PRICE]"));
    EXPECT_EQ(amount.format, QStringLiteral("0.00"));
    EXPECT_EQ(amount.align, HAlign::Right);
    EXPECT_TRUE(amount.font.bold && amount.font.italic && amount.wrap);
    EXPECT_EQ(amount.font.size, 12);
    EXPECT_EQ(back.bands.front().items[2].barcodeType, QStringLiteral("ean13"));
    EXPECT_EQ(back.bands.front().items[3].imageData, picture.imageData);
    EXPECT_TRUE(back.page.endless);
}

TEST(ReportTemplateTest, FaultyTemplatesAreRefusedWithTheirFault) {
    // Each entry pairs a template with a part of the message that names the culprit. The margins
    // of 150 and 70 add up to 220, more than the 210 mm width of an A4 sheet.
    const struct {
        const char* xml;
        const char* says;
    } cases[] = {
        {"<report><band kind=\"detail\"", "报表模板无法读取"},
        {"<layout/>", "<report>"},
        {"<report><band kind=\"sidebar\"/></report>", "sidebar"},
        {"<report><band kind=\"detail\"><circle/></band></report>", "circle"},
        {"<report><band kind=\"detail\" height=\"abc\"/></report>", "abc"},
        {"<report><band kind=\"groupheader\"/></report>", "分组条件"},
        {"<report><page paper=\"A4\" left=\"150\" right=\"70\"/></report>", "页边距"},
        {"<report><page paper=\"Folio\"/></report>", "Folio"},
        {"<report><band kind=\"detail\"><barcode type=\"qr\"/></band></report>", "qr"},
    };
    for (const auto& c : cases) {
        try {
            // Reaching the line after the call means that the template was taken, so the failure
            // is added there and not in the catch.
            parseTemplate(QString::fromUtf8(c.xml));
            ADD_FAILURE() << c.xml << " was accepted";
        } catch (const TemplateError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.says))) << c.xml << " → " << e.what();
        }
    }
}

TEST(ReportExpressionTest, TextsComputeFieldsSumsFunctionsAndFormats) {
    // Four rows: the quantities add up to 10 and the amounts to 25, from which the expected texts
    // follow.
    const Report report(parseTemplate(QString::fromUtf8(kGroupedTemplate)), sourcesWith(saleLines(4)));
    // No page is being laid out, so Page and TotalPages are both 1, and a field takes its
    // dataset's first row: QTY * PRICE + 1 is 1 × 2.5 + 1 = 3.5. The sum over the count is 25 / 4
    // = 6.25. A doubled opening bracket prints a single one.
    const struct {
        const char* text;
        const char* printed;
    } cases[] = {
        {"[单据主体.CODE_]", "XSCKD-20260115-0001"},
        {"[单据明细.GOODSNAME]", "商品1"},                      // a dataset outside any row reads its first
        {"[QTY * PRICE + 1]", "3.5"},                           // the band's dataset without its name
        {"[Sum(单据明细.TOTALMONEY)]", "25"},
        {"[Sum(单据明细.QTY * 单据明细.PRICE) / Count()]", "6.25"},
        {"[Max(单据明细.QTY)]-[Min(单据明细.QTY)]", "4-1"},
        {"[MoneyToChinese(Sum(单据明细.TOTALMONEY))]", "金额25"},
        {"[moneytochinese(10)]", "金额10"},
        {"[单据明细.MADE_DATE]", "2026-01-15"},
        {"[Title] [[备注]", "销售明细 [备注]"},
        {"['甲' + '乙']", "甲乙"},
        {"[-(2 - 5) * 2]", "6"},
        {"第 [Page] 页 共 [TotalPages] 页", "第 1 页 共 1 页"},
    };
    for (const auto& c : cases) EXPECT_EQ(report.evaluate(QString::fromUtf8(c.text)), QString::fromUtf8(c.printed)) << c.text;

    // The second text is what the message must contain: the unknown name itself, or the words for
    // a wrong, superfluous or unclosed part.
    const char* faults[][2] = {
        {"[单据明细.NOSUCH]", "NOSUCH"}, {"[其它数据.CODE_]", "其它数据"}, {"[Frobnicate(1)]", "Frobnicate"},
        {"[Sum(1 +)]", "不正确"},        {"[1 2]", "多余"},              {"金额 [Sum(x)", "没有对应"},
        {"[Nothing]", "Nothing"},
    };
    for (const auto& f : faults) {
        try {
            report.evaluate(QString::fromUtf8(f[0]));
            ADD_FAILURE() << f[0] << " evaluated";
        } catch (const TemplateError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(f[1]))) << f[0] << " → " << e.what();
        }
    }
}

TEST(ReportLimitsTest, ExpressionsBeyondTheBoundsAreRefusedByTheCheckerAndTheParserAlike) {
    // With two rows the quantities are 1 and 2. The nested sum is therefore 1 × 3 + 2 × 3 = 9, and
    // the last case 3 × 2 + 2 × 1.5 - 1 = 8.
    const Report report(parseTemplate(QString::fromUtf8(kGroupedTemplate)), sourcesWith(saleLines(2)));
    // Puts depth pairs of brackets around the inner text, so the nesting is exactly depth.
    auto nested = [](int depth, const QString& inner) { return QString(depth, u'(') + inner + QString(depth, u')'); };
    // Length is judged before depth, as 20,000 brackets are reported as too long and not as too
    // deep. The bracket of a function call counts as a level, so Sum leaves one less for its
    // argument. The signs before the 1 fill the length exactly and add no depth.
    const struct {
        QString expression;
        const char* fault;     // empty: within the bounds
        const char* printed;   // what the report prints of it
    } cases[] = {
        {nested(kMaxExpressionDepth, QStringLiteral("1 + 2")), "", "3"},
        {nested(kMaxExpressionDepth + 1, QStringLiteral("1")), "嵌套超过", nullptr},
        {nested(20000, QStringLiteral("1")), "太长", nullptr},
        {QStringLiteral("Sum(") + nested(kMaxExpressionDepth - 1, QStringLiteral("单据明细.QTY")) + u')', "", "3"},
        {QStringLiteral("'") + QString(40, u'(') + QStringLiteral("' + 'x'"), "", nullptr},   // brackets inside a text count for nothing
        {QString(kMaxExpressionLength - 1, u'-') + u'1', "", "-1"},
        {QStringLiteral("1") + QStringLiteral("+1").repeated(kMaxExpressionLength / 2), "太长", nullptr},
        // an aggregate inside an aggregate walks every row for each of its rows where nothing is kept
        {QStringLiteral("Sum(单据明细.QTY * Sum(单据明细.QTY))"), "", "9"},
        {QStringLiteral("Sum(Sum(Sum(单据明细.QTY)))"), "计算量", nullptr},
        {QStringLiteral("Sum(").repeated(30) + QStringLiteral("单据明细.QTY") + QString(30, u')'), "计算量", nullptr},
        {QStringLiteral("Sum(单据明细.QTY) * Max(单据明细.QTY) + Count() * Avg(单据明细.QTY) - Min(单据明细.QTY)"), "", "8"},
    };
    for (const auto& c : cases) {
        const std::string fault = expressionBoundsFault(c.expression.toStdString());
        // Any text contains an empty one, so for the entries within the bounds it is the next line
        // that decides.
        EXPECT_EQ(QString::fromStdString(fault).contains(QString::fromUtf8(c.fault)), true) << c.expression.left(60).toStdString() << " → " << fault;
        EXPECT_EQ(fault.empty(), !*c.fault) << c.expression.left(60).toStdString();
        // The checker takes the bare expression, while the report takes a text in which an
        // expression stands in square brackets.
        const QString text = u'[' + c.expression + u']';
        if (*c.fault) {
            try {
                report.evaluate(text);
                ADD_FAILURE() << c.expression.left(60).toStdString() << " evaluated";
            } catch (const TemplateError& e) {
                // The report has to refuse for the same reason as the checker, or a style could
                // pass the save and fail at the print.
                EXPECT_EQ(std::string(e.what()).find(c.fault) != std::string::npos, true) << e.what();
            }
        } else if (c.printed) {
            // Entries without a printed text are judged by the checker alone and are not
            // evaluated.
            EXPECT_EQ(report.evaluate(text), QString::fromUtf8(c.printed));
        }
    }
}

TEST(ReportLimitsTest, AnItemBeyondTheBoundsIsLeftOutWithAMessageAndTheRestOfThePagePrints) {
    // Far past both the length and the depth allowed. It goes into a title text and a detail text,
    // while the group condition gets one that is just a level too deep.
    const QString deep = QString(20000, u'(') + u'1' + QString(20000, u')');
    const QString xml = QStringLiteral(R"(<report name="深">
  <band kind="title" height="10"><text x="0" y="0" width="90" height="10">[Title]：[单据主体.CODE_]</text>
    <text x="100" y="0" width="90" height="10">[%1]</text></band>
  <band kind="groupheader" height="6" condition="%2"><text x="0" y="0" width="60" height="6">类别</text></band>
  <band kind="detail" height="6" dataset="单据明细"><text x="0" y="0" width="60" height="6">[GOODSNAME]</text>
    <text x="100" y="0" width="40" height="6">合计 [1 + %3]</text></band>
</report>)").arg(deep, QString(kMaxExpressionDepth + 1, u'(') + u'1' + QString(kMaxExpressionDepth + 1, u')'), deep);

    const std::string fault = templateBoundsFault(xml.toStdString());
    EXPECT_NE(fault.find("报表表达式"), std::string::npos) << fault;

    const Report report(parseTemplate(xml), sourcesWith(saleLines(3)));
    // One message for each unusable expression: the group condition and the two texts.
    ASSERT_EQ(report.problems().size(), 3) << report.problems().join(u'\n').toStdString();
    EXPECT_EQ(report.problems().filter(QStringLiteral("分组条件未使用")).size(), 1);
    EXPECT_EQ(report.problems().filter(QStringLiteral("报表项目未打印")).size(), 2);
    // The group header still prints, once, although its condition is not used; the two texts that
    // cannot be computed are gone, and the title and the goods names stay.
    EXPECT_EQ(texts(report.rows()), (QStringList{QStringLiteral("销售明细：XSCKD-20260115-0001"), QStringLiteral("类别"),
                                                 QStringLiteral("商品1"), QStringLiteral("商品2"), QStringLiteral("商品3")}));
    const QString pdf = outputDir() + "/deep.pdf";
    ASSERT_TRUE(report.toPdf(pdf));
    const QString printed = pdfText(pdf);
    EXPECT_TRUE(printed.contains(QStringLiteral("XSCKD-20260115-0001")) && printed.contains(QStringLiteral("商品3"))) << printed.toStdString();

    // The blanks alone use up the permitted size, so the tags around them push the template past
    // it.
    const std::string big = "<report>" + std::string(kMaxTemplateBytes, ' ') + "</report>";
    EXPECT_NE(templateBoundsFault(big).find("太大"), std::string::npos);
    EXPECT_THROW(parseTemplate(QString::fromStdString(big)), TemplateError);
    std::string many = "<report><band kind=\"detail\">";
    // The loop runs to and including the limit, which makes one line item too many.
    for (int i = 0; i <= kMaxTemplateItems; ++i) many += "<line/>";
    many += "</band></report>";
    EXPECT_NE(templateBoundsFault(many).find("项目超过"), std::string::npos);
    EXPECT_THROW(parseTemplate(QString::fromStdString(many)), TemplateError);
}

TEST(ReportLimitsTest, TheWorkReckonedForAStyleIsWhatTheReportCountsWhereNothingIsKept) {
    // datasets of the rows a style is reckoned on
    const Report report(parseTemplate(QString::fromUtf8(kGroupedTemplate)), sourcesWith(saleLines(kWorkRows)));
    const struct {
        const char* expression;
        bool nested;   // an aggregate inside an aggregate: the report keeps the inner one's value
    } cases[] = {
        {"1", false},
        {"-单据明细.QTY", false},
        {"QTY * PRICE + 1", false},
        {"'甲' + Title", false},
        {"Count()", false},
        {"Sum(单据明细.TOTALMONEY)", false},
        {"Max(单据明细.QTY, 5)", false},   // an aggregate evaluates its first argument only
        {"MoneyToChinese(Sum((单据明细.QTY + 1) * 单据明细.PRICE)) + Count(单据明细.QTY)", false},
        {"Sum(单据明细.QTY * Sum(单据明细.QTY))", true},
        {"Max(单据明细.QTY - Avg(单据明细.QTY)) / Sum(单据明细.QTY)", true},
        {"Avg(单据明细.QTY / Sum(单据明细.QTY) + Max(单据明细.PRICE))", true},
    };
    for (const auto& c : cases) {
        const QString text = u'[' + QString::fromUtf8(c.expression) + u']';
        report.evaluate(text);
        // lastWork tells of the latest evaluation, so it is read directly after evaluate and
        // before the next one replaces it.
        const std::int64_t counted = report.lastWork(), reckoned = expressionWork(c.expression);
        if (!c.nested) {
            EXPECT_EQ(counted, reckoned) << c.expression;
        } else {
            // reckoned as every row walking all rows again; computed as each aggregate walking them once
            EXPECT_GT(reckoned, std::int64_t{kWorkRows} * kWorkRows) << c.expression;
            // The inner aggregate is computed once and its value kept, so the cost is a few walks
            // over the rows and not their square. The reckoning stays on the high side for such
            // expressions.
            EXPECT_LT(counted, 10 * kWorkRows) << c.expression;
        }
    }
}

TEST(ReportLimitsTest, AggregatesOnEveryLineAndInsideEachOtherWalkTheirRowsOnceSoThePrintGrowsWithItsRows) {
    // each line's share of the total, an aggregate inside an aggregate on every line and in each
    // group's footer, and an aggregate that names the page
    const QString xml = QStringLiteral(R"(<report name="占比">
  <band kind="groupheader" height="6" condition="单据明细.CLASSNAME"><text x="0" y="0" width="60" height="6">[CLASSNAME]</text></band>
  <band kind="detail" height="6" dataset="单据明细">
    <text x="0" y="0" width="30" height="6">[GOODSNAME]</text>
    <text x="30" y="0" width="30" height="6" format="0.0000">[TOTALMONEY / Sum(TOTALMONEY) * 100]</text>
    <text x="60" y="0" width="40" height="6">[Sum(QTY * Sum(QTY))]</text>
    <text x="100" y="0" width="30" height="6">[QTY - Avg(单据明细.QTY)]</text>
    <text x="130" y="0" width="30" height="6">[Sum(单据明细.QTY * Page)]</text>
  </band>
  <band kind="groupfooter" height="6"><text x="0" y="0" width="60" height="6">[Sum(QTY * Sum(QTY))]</text></band>
</report>)");
    // Keyed by the number of rows, to compare the growth at the end.
    std::map<int, std::int64_t> work;
    for (const int n : {50, 400}) {
        const Report report(parseTemplate(xml), sourcesWith(saleLines(n)));
        const std::vector<CellRow> rows = report.rows();
        work[n] = report.lastWork();
        // The sum of the quantities 1 to n, for 50 rows 1275.
        const double total = n * (n + 1) / 2.0;
        ASSERT_GE(rows.size(), 2u);
        const CellRow& first = rows[1];   // after the first group's header
        ASSERT_EQ(first.size(), 5u);
        EXPECT_EQ(first[0].text, QStringLiteral("商品1"));
        // The constant price cancels out: 2.5 / (2.5 × 1275) × 100 is 100 / 1275, printed as
        // 0.0784 for 50 rows.
        EXPECT_EQ(first[1].text, QString::number(100.0 / total, 'f', 4));
        // The inner sum is the same for every row, so the outer one is the total times itself, for
        // 50 rows 1275 × 1275 = 1,625,625.
        EXPECT_EQ(first[2].value.toDouble(), total * total);
        // The first quantity less the average, for 50 rows 1 - 25.5 = -24.5.
        EXPECT_EQ(first[3].value.toDouble(), 1 - total / n);
        // Row 0 is the group's header and rows 1 to n / 2 its lines, so its footer is at n / 2 +
        // 1. For 50 rows it holds 325 × 1275: the outer sum is limited to the group, the inner one
        // is not.
        EXPECT_EQ(rows[static_cast<std::size_t>(n / 2 + 1)][0].value.toDouble(), (n / 2) * (n / 2 + 1) / 2.0 * total)
            << "the first group's footer: its own rows, each times all rows";
    }
    // eight times the rows, about eight times the work (computed again for each line and level, 64 or 512 times)
    EXPECT_LT(work[400], 10 * work[50]) << work[50] << " → " << work[400];

    // an aggregate that names the page is computed for each page
    const Report paged(parseTemplate(xml), sourcesWith(saleLines(60)));
    // Two pages are needed, because the sum is the same on the first page whether or not the page
    // number is taken anew.
    ASSERT_EQ(paged.pageCount(), 2);
    const QString pdf = outputDir() + "/paged-sum.pdf";
    ASSERT_TRUE(paged.toPdf(pdf));
    // The quantities 1 to 60 add up to 1830. Times the page number this is 1830 on page one and
    // 3660 on page two; a value kept from one page for the other would print the wrong one.
    EXPECT_TRUE(pdfText(pdf, 1, 1).contains(QStringLiteral("1830"))) << pdfText(pdf, 1, 1).toStdString();
    EXPECT_FALSE(pdfText(pdf, 1, 1).contains(QStringLiteral("3660")));
    EXPECT_TRUE(pdfText(pdf, 2, 2).contains(QStringLiteral("3660"))) << pdfText(pdf, 2, 2).toStdString();
}

TEST(ReportLimitsTest, APrintPastItsWorkBudgetStopsWithAMessage) {
    const QString xml = QStringLiteral(R"(<report name="预算">
  <band kind="detail" height="6" dataset="单据明细">
    <text x="0" y="0" width="60" height="6">[GOODSNAME]</text><text x="60" y="0" width="60" height="6">[QTY * PRICE / Sum(TOTALMONEY)]</text>
  </band>
</report>)");
    const auto lines = saleLines(300);
    // The steps needed are measured first with a report of its own, so the limits below stay exact
    // when the counting changes.
    std::int64_t needed = 0;
    {
        const Report report(parseTemplate(xml), sourcesWith(lines));
        report.rows();
        needed = report.lastWork();
    }
    // The budget is inclusive: exactly the steps needed are enough, one less stops the print.
    const struct {
        std::int64_t budget;
        bool stops;
    } cases[] = {{needed, false}, {needed - 1, true}, {kMaxWork, false}};
    for (const auto& c : cases) {
        Report report(parseTemplate(xml), sourcesWith(lines));
        report.setWorkBudget(c.budget);
        try {
            // rows() throws before the comparison when the budget runs out, so the check after it
            // is reached only by a print that was completed.
            EXPECT_EQ(report.rows().size(), 300u);
            EXPECT_FALSE(c.stops) << c.budget << " steps were enough";
        } catch (const TemplateError& e) {
            EXPECT_TRUE(c.stops) << e.what();
            // The message is made from the budget that was set, not from the default one.
            EXPECT_EQ(std::string(e.what()), printWorkFault(c.budget));
        }
    }
    // 1 亿 is a hundred million, the number of steps the default budget is described with.
    EXPECT_NE(printWorkFault(kMaxWork).find("计算量超过 1 亿步"), std::string::npos) << printWorkFault(kMaxWork);

    // a page is one pass: painting stops as the reading does
    Report report(parseTemplate(xml), sourcesWith(lines));
    // Ten steps cannot be enough for 300 rows. toPdf then throws, where for other failures the
    // tests look at its return value.
    report.setWorkBudget(10);
    EXPECT_THROW(report.toPdf(outputDir() + "/over-budget.pdf"), TemplateError);
}

TEST(ReportExpressionTest, NumberFormatsPrintAsTheGridsDo) {
    auto t = std::make_shared<TableData>(QStringList{"V"});
    // The values cover a half to be rounded, a negative, a zero, a value below one and one long
    // enough for several thousands separators.
    for (double v : {1234.5, -2.0, 0.0, 0.125, 1234567.891}) t->addRow({v});
    ReportSources s;
    s.add(QStringLiteral("d"), t);
    // The band is left without items; each format below gets a copy of this template with a single
    // item, so no format affects the next.
    const ReportTemplate tpl = parseTemplate(QStringLiteral("<report><band kind=\"detail\" dataset=\"d\"/></report>"));
    // Halves are rounded away from zero, 1234.5 to 1235 and 0.125 to 0.13. A # prints no digit
    // where there is none. With three sections, the second is for negative values and writes them
    // without the sign, the third for zero.
    const struct {
        const char* format;
        const char* printed[5];
    } cases[] = {
        {"0.00", {"1234.50", "-2.00", "0.00", "0.13", "1234567.89"}},
        {"0.##", {"1234.5", "-2", "0", "0.13", "1234567.89"}},
        {"#,##0.00", {"1,234.50", "-2.00", "0.00", "0.13", "1,234,567.89"}},
        {"0", {"1235", "-2", "0", "0", "1234568"}},
        {"¥0.00;(¥0.00);-", {"¥1234.50", "(¥2.00)", "-", "¥0.13", "¥1234567.89"}},
    };
    for (const auto& c : cases) {
        ReportTemplate one = tpl;
        Item i;
        i.width = 40;
        i.height = 5;
        i.text = QStringLiteral("[V]");
        i.format = QString::fromUtf8(c.format);
        one.bands.front().items = {i};
        const auto rows = Report(one, s).rows();
        // A row for each value, in the order in which they were added, so row r belongs to the
        // text r of the case.
        ASSERT_EQ(rows.size(), 5u);
        for (int r = 0; r < 5; ++r) EXPECT_EQ(rows[r][0].text, QString::fromUtf8(c.printed[r])) << c.format << " row " << r;
    }
}

TEST(ReportLayoutTest, GroupsPrintTheirHeadersFootersAndOwnSums) {
    const Report report(parseTemplate(QString::fromUtf8(kGroupedTemplate)), sourcesWith(saleLines(4)));
    // texts joins the cells of a row with bars and pads short rows to the widest, hence the bars
    // at the end. The same Sum gives 7.50 and 17.50 in the group footers and 25.00 in the summary.
    // The page header comes once, and the page footer is not among the rows.
    EXPECT_EQ(texts(report.rows()), (QStringList{
                                        "销售明细：XSCKD-20260115-0001|",
                                        "商品|金额",
                                        "类别：饮料|",
                                        "商品1|2.50",
                                        "商品2|5.00",
                                        "小计 2 行|7.50",
                                        "类别：零食|",
                                        "商品3|7.50",
                                        "商品4|10.00",
                                        "小计 2 行|17.50",
                                        "金额25|25.00",
                                    }));
    EXPECT_EQ(report.pageCount(), 1);
}

TEST(ReportLayoutTest, FiveThousandRowsPageWithHeadersAndFootersOnEveryPage) {
    const Report report(parseTemplate(QString::fromUtf8(kGroupedTemplate)), sourcesWith(saleLines(5000)));
    // A4 less the margins and the page footer, after the page header; the title and the two group
    // headers and footers and the summary take rows of their own.
    const int perPage = static_cast<int>((297.0 - 20 - 6 - 6) / 6);   // 44 six-millimetre bands
    // The title counts as one band although it is 10 mm high. The last page has room to spare, so
    // this does not change the number of pages.
    const int bands = 1 + 2 + 5000 + 2 + 1;
    // Division rounded up: 5006 bands at 44 to a page give 114 pages.
    const int expected = (bands + perPage - 1) / perPage;
    ASSERT_EQ(report.pageCount(), expected);

    const QString pdf = outputDir() + "/five-thousand.pdf";
    ASSERT_TRUE(report.toPdf(pdf));
    // The number of pages is compared in the written file too, as the layout and the painting have
    // to agree on it.
    EXPECT_EQ(pdfPages(pdf), expected);
    // The last page is the one that holds the last line and the summary, so it shows that nothing
    // was cut off at the end.
    const QString last = pdfText(pdf, expected, expected);
    EXPECT_TRUE(last.contains(QStringLiteral("第 %1 页 共 %1 页").arg(expected))) << last.toStdString();
    EXPECT_TRUE(last.contains(QStringLiteral("商品5000"))) << last.toStdString();
    EXPECT_TRUE(last.contains(QStringLiteral("31,256,250.00"))) << "the sum of 2.5 × 1..5000";
    const QString second = pdfText(pdf, 2, 2);
    EXPECT_TRUE(second.contains(QStringLiteral("商品"))) << "the page header repeats";
    EXPECT_TRUE(second.contains(QStringLiteral("第 2 页 共 %1 页").arg(expected)));
    EXPECT_FALSE(second.contains(QStringLiteral("销售明细："))) << "the title is on the first page only";
}

TEST(ReportPdfTest, ChineseIsWrittenWithAnEmbeddedCjkFontAndPrintsAsText) {
    // The form is built from header fields, columns and footer fields, not from a written
    // template, so this also covers what formTemplate generates. Columns marked as summed get a
    // total.
    const ReportTemplate t = formTemplate(
        QStringLiteral("销售出库单"),
        {{QStringLiteral("单据编号："), QStringLiteral("[单据主体.CODE_]")}, {QStringLiteral("往来单位："), QStringLiteral("[单据主体.PARTNER_NAME]")}},
        QStringLiteral("单据明细"),
        {{QStringLiteral("GOODSNAME"), QStringLiteral("商品名称"), 200, HAlign::Left, {}, false},
         {QStringLiteral("QTY"), QStringLiteral("数量"), 60, HAlign::Right, QStringLiteral("0.##"), true},
         {QStringLiteral("TOTALMONEY"), QStringLiteral("金额"), 80, HAlign::Right, QStringLiteral("0.00"), true}},
        {{QStringLiteral("大写金额："), QStringLiteral("[MoneyToChinese(Sum(单据明细.TOTALMONEY))]")}});
    const Report report(t, sourcesWith(saleLines(3)));
    const QString pdf = outputDir() + "/form.pdf";
    ASSERT_TRUE(report.toPdf(pdf));
    const QString text = pdfText(pdf);
    // 7.50 is the third line's amount and 15.00 the total of 2.5, 5 and 7.5, which the footer's
    // function receives unformatted and returns as 金额15.
    for (const char* expected : {"销售出库单", "XSCKD-20260115-0001", "华联超市", "商品名称", "商品3", "7.50", "15.00", "金额15"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << " in\n" << text.toStdString();
    // The command line tools pdffonts and pdftoppm have to be installed for this test. The font is
    // recognised by CJK in its name.
    const QString fonts = run(QStringLiteral("pdffonts"), {pdf});
    const auto cjk = fonts.split(u'\n').filter(QStringLiteral("CJK"));
    ASSERT_FALSE(cjk.isEmpty()) << fonts.toStdString();
    EXPECT_TRUE(cjk.front().contains(QStringLiteral(" yes "))) << "embedded: " << cjk.front().toStdString();
    // the first page as a picture, to look at
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"), QStringLiteral("-singlefile"), pdf,
                                     outputDir() + "/form-page1"});
    EXPECT_TRUE(QFile::exists(outputDir() + "/form-page1.png"));
}

namespace {

// The widths of the bars and spaces along the middle row of a painted bar code.
std::vector<int> runsOf(const QImage& image) {
    // The result alternates between bar and space and starts with a bar, so even indexes are bars.
    // The widths are in pixels, not yet in modules.
    std::vector<int> runs;
    // The bars are upright, so a single row of pixels shows them all; it is taken a third of the
    // way down the picture.
    const int y = image.height() / 3;
    bool dark = false;
    int length = 0;
    int x = 0;
    while (x < image.width() && qGray(image.pixel(x, y)) > 128) ++x;   // to the first bar
    for (; x < image.width(); ++x) {
        const bool d = qGray(image.pixel(x, y)) < 128;
        // On the first dark pixel the length is still 0 while dark is false. Without the test of
        // the length an empty run would come first and shift all that follow.
        if (length && d != dark) {
            runs.push_back(length);
            length = 0;
        }
        dark = d;
        ++length;
    }
    // A last bar that reaches the picture's edge is still added; a light run at the end is the
    // margin and is left out.
    if (dark) runs.push_back(length);
    return runs;
}

} // namespace

TEST(ReportBarcodeTest, PaintedBarsReadBackAsTheSymbolsOfTheContent) {
    // "Zembra-1" in code set B: start B (104), the characters, the check symbol, stop.
    const QString content = QStringLiteral("Zembra-1");
    const std::vector<bool> modules = code128Modules(content);
    // The start, the characters, the check symbol and the stop have 11 modules each, and the stop
    // has a final bar of 2 more. For 8 characters this is 11 × 11 + 2 = 123.
    EXPECT_EQ(modules.size(), static_cast<size_t>(11 * (content.size() + 3) + 2));

    ReportTemplate t = parseTemplate(QStringLiteral(
        "<report><page width=\"120\" height=\"40\" left=\"5\" top=\"5\" right=\"5\" bottom=\"5\"/>"
        "<band kind=\"title\" height=\"20\"><barcode x=\"0\" y=\"0\" width=\"110\" height=\"12\">Zembra-1</barcode></band></report>"));
    // At 600 dots per inch a millimetre is about 23.6 pixels. The cut begins below the top margin
    // of 5 mm and takes 6 of the 12 mm of the bar code, so the row read by runsOf lies inside the
    // bars.
    const QImage image = Report(t, {}).pageImage(0, 600).copy(QRect(0, 5 * 600 / 25.4, 120 * 600 / 25.4, 6 * 600 / 25.4));
    const std::vector<int> runs = runsOf(image);
    // A symbol is three bars and three spaces, the stop has one bar more: 6 × 10 + 7 = 67 runs.
    // The indexes below count on this.
    ASSERT_EQ(runs.size(), static_cast<size_t>(6 * (content.size() + 2) + 7)) << "bars and spaces of every symbol";
    // The 110 mm of the bar code are about 2598 pixels, so each of the 123 modules is some 21
    // pixels wide.
    const double module = 110.0 * 600 / 25.4 / static_cast<double>(modules.size());
    // Divides the runs by the width of a module and rounds, which evens out a pixel lost or gained
    // at an edge. A run of 42 pixels becomes a 2.
    auto symbolAt = [&](size_t first, size_t count) {
        QString widths;
        for (size_t i = first; i < first + count; ++i) widths += QString::number(std::lround(runs[i] / module));
        return widths;
    };
    EXPECT_EQ(symbolAt(0, 6), QStringLiteral("211214")) << "start B";
    EXPECT_EQ(symbolAt(6, 6), QStringLiteral("312311")) << "'Z' is symbol 58";
    EXPECT_EQ(symbolAt(runs.size() - 7, 7), QStringLiteral("2331112")) << "stop";
    // The start symbol's number plus each character's number times its position, which starts at
    // 1. A character's number in set B is its code less 32. Here the sum is 1822, and 1822 modulo
    // 103 is 71.
    int check = 104;
    for (int i = 0; i < content.size(); ++i) check += (i + 1) * (content[i].unicode() - 32);
    EXPECT_EQ(check % 103, 71) << "the check symbol of this content";
    // The stop takes the last 7 runs and the check symbol the 6 before it, so it begins 13 from
    // the end.
    EXPECT_EQ(symbolAt(runs.size() - 13, 6), QStringLiteral("122114")) << "symbol 71 before the stop";

    // The digits at odd places add up to 20 and those at even places to 23, which count three
    // times: 20 + 69 = 89, and 1 is missing to the next ten.
    EXPECT_EQ(ean13CheckDigit(QStringLiteral("400638133393")), 1);
    // With twelve digits the check digit is added, with thirteen it is verified, so both give the
    // same bars.
    EXPECT_EQ(ean13Modules(QStringLiteral("400638133393")), ean13Modules(QStringLiteral("4006381333931")));
    EXPECT_EQ(ean13Modules(QStringLiteral("4006381333931")).size(), 95u);
    // A wrong check digit and a wrong number of digits are refused, and so is a text that Code 128
    // has no symbols for; none of them is painted as a different code.
    EXPECT_THROW(ean13Modules(QStringLiteral("4006381333932")), TemplateError);
    EXPECT_THROW(ean13Modules(QStringLiteral("40063813")), TemplateError);
    EXPECT_THROW(code128Modules(QStringLiteral("商品")), TemplateError);
    // Six digits are written as three symbols of two digits. With start, check and stop this makes
    // 6 × 11 + 2 = 68 modules.
    EXPECT_EQ(code128Modules(QStringLiteral("123456")).size(), static_cast<size_t>(11 * (3 + 3) + 2)) << "digits in pairs";
}

namespace {

// The cells of the first sheet of an .xlsx: text of shared strings, numbers as written.
std::map<std::pair<int, int>, QString> readXlsx(const QString& file) {
    // Cells are keyed by row and column, both counted from 0 as in the report's rows. A file that
    // cannot be opened gives an empty map, and the caller's checks then fail.
    int error = 0;
    zip_t* z = zip_open(file.toUtf8().constData(), ZIP_RDONLY, &error);
    if (!z) return {};
    // An .xlsx file is a zip archive of XML parts. A part that is missing comes back as an empty
    // text.
    auto read = [&](const char* name) {
        std::string bytes;
        if (zip_file_t* f = zip_fopen(z, name, 0)) {
            char buffer[8192];
            zip_int64_t n;
            while ((n = zip_fread(f, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
            zip_fclose(f);
        }
        return bytes;
    };
    const std::string sheet = read("xl/worksheets/sheet1.xml"), shared = read("xl/sharedStrings.xml");
    // Both parts have been copied to strings by now, so the archive can be closed before they are
    // parsed.
    zip_close(z);
    pugi::xml_document s, w;
    s.load_string(shared.c_str());
    w.load_string(sheet.c_str());
    std::vector<QString> strings;
    // The order has to be kept, as cells refer to these texts by their position.
    for (auto si : s.child("sst").children("si")) strings.push_back(QString::fromUtf8(si.child("t").text().get()));
    std::map<std::pair<int, int>, QString> cells;
    for (auto row : w.child("worksheet").child("sheetData").children("row"))
        for (auto c : row.children("c")) {
            // A reference has the column in letters and the row in digits, for instance B7, and
            // both are taken apart here.
            const QString ref = QString::fromUtf8(c.attribute("r").value());
            const auto m = QRegularExpression(QStringLiteral("^([A-Z]+)(\\d+)$")).match(ref);
            int col = 0;
            // Letters count as digits to the base 26 that run from 1 to 26: AB is 1 × 26 + 2 = 28,
            // the column of index 27.
            for (QChar ch : m.captured(1)) col = col * 26 + (ch.unicode() - 'A' + 1);
            const QString v = QString::fromUtf8(c.child("v").text().get());
            // A cell of type s holds the position of a shared text, others hold their value
            // directly. at() throws for a position outside the list.
            cells[{m.captured(2).toInt() - 1, col - 1}] =
                QString::fromUtf8(c.attribute("t").value()) == u"s" ? strings.at(v.toUInt()) : v;
        }
    return cells;
}

} // namespace

TEST(ReportExportTest, SpreadsheetHtmlAndCsvHoldEveryCellOfTheReport) {
    auto lines = saleLines(60);
    // This name has what HTML and CSV have to escape: angle brackets, an ampersand, quotes and a
    // comma. Its class is that of the last rows, so it joins the second group and starts no third.
    lines->addRow({QStringLiteral("零食"), QStringLiteral("<礼盒>, \"特\"&装"), 1, 9.99, 9.99, QDate(2026, 2, 1)});
    const Report report(parseTemplate(QString::fromUtf8(kGroupedTemplate)), sourcesWith(lines));
    const auto rows = report.rows();
    // The title, the page header, 61 lines, a header and a footer for each of the two groups and
    // the summary: 68 rows.
    ASSERT_EQ(rows.size(), 1u + 1 + 61 + 2 * 2 + 1);

    const QString xlsx = outputDir() + "/export.xlsx";
    ASSERT_TRUE(exportXlsx(report, xlsx));
    const auto cells = readXlsx(xlsx);
    size_t filled = 0;
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c) {
            const Cell& cell = rows[r][c];
            // Cells without text are not looked for. They are not counted either, so one that was
            // written would show in the comparison of the counts.
            if (cell.text.isEmpty()) continue;
            ++filled;
            const auto it = cells.find({static_cast<int>(r), static_cast<int>(c)});
            ASSERT_NE(it, cells.end()) << "row " << r << " column " << c;
            // Numbers have to arrive as numbers with their full value, not as the formatted text,
            // so that a spreadsheet can calculate with them.
            if (cell.value.typeId() == QMetaType::Double)
                EXPECT_DOUBLE_EQ(it->second.toDouble(), cell.value.toDouble()) << "row " << r;
            else
                EXPECT_EQ(it->second, cell.text) << "row " << r;
        }
    // The loop shows that nothing is missing, the equal counts that nothing was added.
    EXPECT_EQ(cells.size(), filled) << "nothing more than the report";

    const QString html = outputDir() + "/export.html";
    ASSERT_TRUE(exportHtml(report, html));
    QFile h(html);
    ASSERT_TRUE(h.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(h.readAll());
    // One table row for each row of the report, headings and group rows included.
    EXPECT_EQ(page.count(QStringLiteral("<tr>")), static_cast<int>(rows.size()));
    EXPECT_TRUE(page.contains(QStringLiteral("&lt;礼盒&gt;, &quot;特&quot;&amp;装")));
    EXPECT_FALSE(page.contains(QStringLiteral("<礼盒>")));
    // Cells with numbers carry the class n and the formatted text.
    EXPECT_TRUE(page.contains(QStringLiteral("<td class=\"n\">9.99</td>")));

    const QString csv = outputDir() + "/export.csv";
    ASSERT_TRUE(exportCsv(report, csv));
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The file begins with the UTF-8 byte order mark, by which spreadsheet programs recognise the
    // encoding. It is 3 bytes long and is cut off before the lines are split.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList csvLines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    EXPECT_EQ(csvLines.size(), static_cast<int>(rows.size()));
    // The name has a comma and quotes, so the field is quoted and its quotes are doubled; the
    // plain number next to it stays bare.
    EXPECT_TRUE(csvLines.contains(QStringLiteral("\"<礼盒>, \"\"特\"\"&装\",9.99")));
    // The second group has the quantities 31 to 60 and the added line: 2.5 × 1365 + 9.99 =
    // 3422.49, over 31 rows.
    EXPECT_TRUE(csvLines.contains(QStringLiteral("小计 31 行,3422.49")));

    // A file that cannot be created is reported by the return value and not by an exception.
    EXPECT_FALSE(exportXlsx(report, QStringLiteral("/nonexistent-folder/x.xlsx")));
    EXPECT_FALSE(exportCsv(report, QStringLiteral("/nonexistent-folder/x.csv")));
}

TEST(ReportExportTest, CsvWritesTextsAFormulaWouldStartWithAsTextAndNumbersAsNumbers) {
    auto t = std::make_shared<TableData>(QStringList{"NAME", "AMOUNT", "SHOWN"});
    // A text that starts like a formula, blanks before it or not, gets an apostrophe in front.
    // What reads as a number keeps its sign without one, such as -1,234.50, +12 and " -12", and so
    // does a lone dash, while -2+3 is marked. Quoting for commas and quotes comes on top of this.
    const struct {
        QVariant name, amount, shown;
        const char* line;   // the CSV line written
    } cases[] = {
        {QStringLiteral("=1+1"), -30.0, QStringLiteral("-1,234.50"), "'=1+1,-30.00,\"-1,234.50\""},
        {QStringLiteral("=HYPERLINK(\"http://x\",\"点我\")"), 5.0, QStringLiteral("-"), "\"'=HYPERLINK(\"\"http://x\"\",\"\"点我\"\")\",5.00,-"},
        {QStringLiteral("+SUM(A1)"), -0.5, QStringLiteral("+12"), "'+SUM(A1),-0.50,+12"},
        {QStringLiteral("@SUM(A1)"), 0.0, QStringLiteral("-2+3"), "'@SUM(A1),0.00,'-2+3"},
        {QStringLiteral("华联-超市"), 1.0, QStringLiteral("\tcmd"), "华联-超市,1.00,'\tcmd"},
        // blanks before the formula: a spreadsheet trims them and runs what follows
        {QStringLiteral(" =1+1"), 2.0, QStringLiteral("\t=1+1"), "' =1+1,2.00,'\t=1+1"},
        {QStringLiteral("\u3000@SUM(A1)"), 3.0, QStringLiteral("  +SUM(A1)"), "'\u3000@SUM(A1),3.00,'  +SUM(A1)"},
        {QStringLiteral(" -12"), 4.0, QStringLiteral(" - "), " -12,4.00, - "},
    };
    for (const auto& c : cases) t->addRow({c.name, c.amount, c.shown});
    ReportSources sources;
    sources.add(QStringLiteral("d"), t);
    // The three columns take their cells from the table without further text, so each line written
    // shows directly how its values were treated.
    const Report report(parseTemplate(QStringLiteral(R"(<report><band kind="detail" dataset="d">
        <text x="0" width="40" height="6">[NAME]</text><text x="40" width="40" height="6" format="0.00">[AMOUNT]</text>
        <text x="80" width="40" height="6">[SHOWN]</text></band></report>)")), sources);
    const QString csv = outputDir() + "/formulas.csv";
    ASSERT_TRUE(exportCsv(report, csv));
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The first 3 bytes are the byte order mark; left in, they would spoil the comparison of the
    // first line.
    const QStringList lines = QString::fromUtf8(f.readAll().mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), static_cast<int>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(lines[static_cast<int>(i)], QString::fromUtf8(cases[i].line));
}

namespace {

// The table of an RTF file read back: per \row the text of each \cell, with \uN escapes decoded
// (their \ucN fallback characters skipped), escaped symbols unescaped and the font table and
// document information left out.
std::vector<QStringList> readRtfTable(const QByteArray& rtf) {
    // A small reader made for the constructs a report's export uses. It works through the bytes
    // once and keeps the open row and cell text until \cell and \row close them.
    std::vector<QStringList> rows;
    QStringList row;
    QString text;
    // A depth that cannot occur, which stands for nothing being skipped.
    constexpr int kNone = std::numeric_limits<int>::max();
    int depth = 0, skipFrom = kNone, fallback = 1, toSkip = 0;
    auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    for (qsizetype i = 0; i < rtf.size();) {
        const char c = rtf[i];
        // The depth is compared before it is lowered. With the font table opened at depth 2, inner
        // groups close at 3 or more and do not match; its own bracket closes at 2 and ends the
        // skipping.
        if (c == '{' || c == '}') {
            if (c == '{') ++depth;
            else if (depth-- == skipFrom) skipFrom = kNone;
            ++i;
            continue;
        }
        // Line breaks in the file only lay out the source; breaks in the text are written as
        // \line.
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            if (skipFrom == kNone) {
                if (toSkip) --toSkip;
                else text += QChar(char16_t(static_cast<unsigned char>(c)));
            }
            ++i;
            continue;
        }
        if (!isLetter(rtf.at(i + 1))) {   // a control symbol: \\ \{ \}
            if (skipFrom == kNone) {
                if (toSkip) --toSkip;
                else text += QChar(char16_t(rtf.at(i + 1)));
            }
            i += 2;
            continue;
        }
        qsizetype j = i + 1;
        while (j < rtf.size() && isLetter(rtf[j])) ++j;
        // A control word is a run of letters, followed by an optional number that may be negative.
        // Without a number param is 0.
        const QByteArray word = rtf.mid(i + 1, j - i - 1);
        const qsizetype digits = j;
        if (j < rtf.size() && rtf[j] == '-') ++j;
        while (j < rtf.size() && rtf[j] >= '0' && rtf[j] <= '9') ++j;
        const int param = rtf.mid(digits, j - digits).toInt();
        // One blank after a control word ends the word and is not text; a second blank would be.
        if (j < rtf.size() && rtf[j] == ' ') ++j;
        i = j;
        // This stands before the skipping test, so the word that opens such a group is itself
        // recognised and sets the depth.
        if (word == "fonttbl" || word == "info") skipFrom = depth;
        if (skipFrom != kNone) continue;
        if (word == "u") {
            // The number is a signed 16-bit one, so units above 32767 come as negative: -26890 +
            // 65536 is 38646, the character 零. A character outside the basic plane comes as two
            // such units, which join up again in the QString.
            text += QChar(static_cast<char16_t>(static_cast<int16_t>(param)));
            toSkip = fallback;
        } else if (word == "uc") {
            fallback = param;
        } else if (word == "cell") {
            // The text is cleared here, so an empty cell still adds an entry and the columns stay
            // in place.
            row << text;
            text.clear();
        } else if (word == "row") {
            rows.push_back(row);
            row.clear();
        } else if (word == "line") {
            text += u'\n';
        } else if (word == "tab") {
            text += u'\t';
        }
    }
    return rows;
}

} // namespace

TEST(ReportExportTest, XmlAndRtfReadBackAsEveryCellOfTheReport) {
    auto lines = saleLines(6);
    lines->addRow({QStringLiteral("零食"), QStringLiteral("<礼盒>, \"特\"&装 {𠮷}\\C:\\"), 1, 9.99, 9.99, QDate(2026, 2, 1)});
    const Report report(parseTemplate(QString::fromUtf8(kGroupedTemplate)), sourcesWith(lines));
    const auto rows = report.rows();
    size_t columns = 0;
    // The number of cells in the widest row, which the RTF table is expected to use throughout.
    for (const CellRow& row : rows) columns = std::max(columns, row.size());
    // The name has what each format must escape: brackets, quotes and an ampersand for XML, braces
    // and backslashes for RTF, and a character that needs two UTF-16 units.
    const QString odd = QStringLiteral("<礼盒>, \"特\"&装 {𠮷}\\C:\\");

    const QString xml = outputDir() + "/export.xml";
    ASSERT_TRUE(exportXml(report, xml));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(xml.toLocal8Bit().constData()));
    const auto root = doc.child("report");
    EXPECT_EQ(QString::fromUtf8(root.attribute("name").value()), QStringLiteral("分组"));
    // r and c follow the nodes of the file through the report's rows. The assertions against the
    // sizes come before each access, and the counts are compared afterwards, so neither a surplus
    // nor a missing cell goes unnoticed.
    size_t r = 0;
    bool sawOdd = false;
    for (auto rowNode : root.children("row")) {
        ASSERT_LT(r, rows.size());
        size_t c = 0;
        for (auto cellNode : rowNode.children("cell")) {
            ASSERT_LT(c, rows[r].size()) << "row " << r;
            const Cell& cell = rows[r][c];
            EXPECT_EQ(QString::fromUtf8(cellNode.text().get()), cell.text) << "row " << r << " column " << c;
            // Without this the test would also pass if the odd name never reached the report's
            // cells.
            sawOdd = sawOdd || cell.text == odd;
            const auto type = cell.value.typeId();
            // A number carries its type and its unformatted value besides the printed text; other
            // cells must have no type at all.
            if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::Double) {
                EXPECT_STREQ(cellNode.attribute("type").value(), "number") << "row " << r;
                EXPECT_DOUBLE_EQ(cellNode.attribute("value").as_double(), cell.value.toDouble()) << "row " << r;
            } else {
                EXPECT_TRUE(cellNode.attribute("type").empty()) << "row " << r << " column " << c;
            }
            ++c;
        }
        EXPECT_EQ(c, rows[r].size()) << "row " << r;
        ++r;
    }
    EXPECT_EQ(r, rows.size());
    EXPECT_TRUE(sawOdd) << "the odd goods name is one of the cells";

    const QString rtfFile = outputDir() + "/export.rtf";
    ASSERT_TRUE(exportRtf(report, rtfFile));
    QFile f(rtfFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray rtf = f.readAll();
    EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
    EXPECT_TRUE(std::all_of(rtf.begin(), rtf.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; }))
        << "Chinese goes as \\uN escapes, never as raw bytes";
    // 零 is 38646 and 食 39135; less 65536 this gives the two negative numbers. The question mark is
    // the one fallback character.
    EXPECT_TRUE(rtf.contains("\\u-26890?\\u-26401?")) << "零食: one unit each, above 32767 written negative";
    EXPECT_TRUE(rtf.contains("\\u-10174?\\u-8265?")) << "𠮷 as its two surrogate units";
    const auto table = readRtfTable(rtf);
    ASSERT_EQ(table.size(), rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(static_cast<size_t>(table[r].size()), columns) << "every row as wide as the widest, row " << r;
        // Rows with fewer cells are filled up with empty ones in RTF, so beyond the report's own
        // cells an empty text is expected.
        for (size_t c = 0; c < columns; ++c)
            EXPECT_EQ(table[r][c], c < rows[r].size() ? rows[r][c].text : QString()) << "row " << r << " column " << c;
    }

    EXPECT_FALSE(exportXml(report, QStringLiteral("/nonexistent-folder/x.xml")));
    EXPECT_FALSE(exportRtf(report, QStringLiteral("/nonexistent-folder/x.rtf")));
}

// A statistic as wide as the sale statistic by customer: a code and a name, four extended
// properties nobody filled in, and seventeen columns of figures whose totals run into thousands.
struct WideStatistic {
    std::vector<ListColumn> columns;
    std::shared_ptr<TableData> rows;
};

// The column list and the field list are built side by side, and each row has to give its values
// in the same order, as values are assigned to fields by position.
WideStatistic wideStatistic(int count) {
    WideStatistic w;
    w.columns = {{QStringLiteral("CODE_"), QStringLiteral("往来单位编码"), 80}, {QStringLiteral("NAME_"), QStringLiteral("往来单位名称"), 120}};
    // The properties are given as columns like the others, and their values are left empty in the
    // rows below.
    for (int p = 1; p <= 4; ++p) w.columns.push_back({QStringLiteral("P%1").arg(p), QStringLiteral("扩展属性%1").arg(p), 80});
    const QStringList figures{"销售数量", "销售金额", "销售退货数量", "销售退货金额", "零售数量", "零售金额", "零售退货数量", "零售退货金额",
                              "数量合计", "金额合计", "含税金额", "税额", "成本金额", "毛利", "毛利率", "赠送数量", "优惠金额"};
    QStringList fields{"CODE_", "NAME_", "P1", "P2", "P3", "P4"};
    for (int f = 0; f < figures.size(); ++f) {
        fields << QStringLiteral("F%1").arg(f);
        w.columns.push_back({QStringLiteral("F%1").arg(f), figures[f], 60, HAlign::Right, QStringLiteral("0.00"), true});
    }
    w.rows = std::make_shared<TableData>(fields);
    for (int r = 0; r < count; ++r) {
        // Empty comes in two forms here, as values not set and as an empty text, and both have to
        // count as nothing filled in.
        QVariantList row{QStringLiteral("KH%1").arg(r, 4, 10, QLatin1Char('0')), QStringLiteral("客户%1有限公司").arg(r), QVariant(), QVariant(), QString(), QVariant()};
        // Columns 0, 3, 6 and so on are negative, so the minus sign is part of the width to be
        // fitted. F0 of the first row is -1234.56.
        for (int f = 0; f < figures.size(); ++f) row << (f % 3 == 0 ? -1 : 1) * (1234.56 + 97.17 * r + f);
        w.rows->addRow(row);
    }
    return w;
}

// Fitted to its rows, the widest statistic prints every figure whole inside its cell on a turned
// A4 sheet: the empty extended properties are left out, the captions wrap and the figures keep their
// width; laid out by the grid's proportions alone, the same list cuts its figures.
TEST(ReportDefaultsTest, AWideStatisticFittedToItsRowsPrintsEveryFigureInsideItsCell) {
    const WideStatistic w = wideStatistic(30);
    ReportSources sources;
    sources.add(QStringLiteral("frdsQuery"), w.rows);
    // Passing the rows is what makes the template fit its columns to the data; the table is handed
    // over as a plain pointer and stays owned by w.
    const ReportTemplate fitted = listTemplate(QStringLiteral("销售统计(按客户)"), QStringLiteral("frdsQuery"), w.columns, {}, w.rows.get());
    EXPECT_GT(fitted.page.width, fitted.page.height) << "landscape";
    const Band* caption = fitted.bandsOf(BandKind::PageHeader).front();
    QStringList captions;
    for (const Item& i : caption->items) captions << i.text;
    // Code, name and the seventeen figures; the four empty properties are gone.
    EXPECT_EQ(captions.size(), 19);
    EXPECT_FALSE(captions.join(u' ').contains(QStringLiteral("扩展属性"))) << captions.join(u' ').toStdString();
    double right = 0;
    for (const Item& i : fitted.bandsOf(BandKind::Detail).front()->items) right = std::max(right, i.x + i.width);
    // The width between the margins, with a tiny allowance for the rounding of sums of fractions.
    EXPECT_LE(right, fitted.page.width - fitted.page.left - fitted.page.right + 1e-6) << "the columns fit the sheet";

    const QString pdf = outputDir() + QStringLiteral("/wide-statistic.pdf");
    ASSERT_TRUE(Report(fitted, sources).toPdf(pdf));
    // The cells' places come from the template and the figures' places from the written file, so a
    // figure that reaches out of its column is found on whichever page it stands.
    for (int page = 1; page <= pdfPages(pdf); ++page)
        EXPECT_EQ(zembra::report::testing::figuresOutsideTheirCells(fitted, pdf, page), QStringList()) << "page " << page;
    // the totals row: the first column's sum of the thirty rows, whole
    double total = 0;
    // 30 × 1234.56 + 97.17 × 435 is 79305.75, here with a minus sign. 435 is the sum of 0 to 29.
    for (int r = 0; r < 30; ++r) total += -(1234.56 + 97.17 * r);
    EXPECT_TRUE(pdfText(pdf).contains(QString::number(total, 'f', 2)));
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"), QStringLiteral("-singlefile"),
                                     QStringLiteral("-f"), QStringLiteral("1"), pdf, outputDir() + QStringLiteral("/wide-statistic")});

    // The same call without the rows leaves the template nothing to measure.
    const ReportTemplate unfitted = listTemplate(QStringLiteral("销售统计(按客户)"), QStringLiteral("frdsQuery"), w.columns);
    const QString cut = outputDir() + QStringLiteral("/wide-statistic-unfitted.pdf");
    ASSERT_TRUE(Report(unfitted, sources).toPdf(cut));
    // The counter-check: if the unfitted list showed no cut figure either, the empty results above
    // would prove nothing.
    EXPECT_FALSE(zembra::report::testing::figuresOutsideTheirCells(unfitted, cut, 1).isEmpty()) << "the check sees a cut figure";
}

// A long list is measured on a sample and on its widest values: a row far down the list whose
// figures are wider than every other's still prints them whole, on a sheet the figures fill.
TEST(ReportDefaultsTest, TheWidestValuesFarDownALongListPrintWhole) {
    WideStatistic w = wideStatistic(1000);
    for (auto& c : w.columns) c.sum = false;   // no total wider than the rows
    QVariantList last{QStringLiteral("KH9999"), QStringLiteral("客户9999有限公司"), QVariant(), QVariant(), QString(), QVariant()};
    // Seventeen figures, one for each column, so that the last row is the widest in every one of
    // them.
    for (int f = 0; f < 17; ++f) last << -98765432.25;
    // Added after a thousand ordinary rows, so measuring the first rows alone would miss it.
    w.rows->addRow(last);
    ReportSources sources;
    sources.add(QStringLiteral("frdsQuery"), w.rows);
    const ReportTemplate fitted = listTemplate(QStringLiteral("销售统计(按客户)"), QStringLiteral("frdsQuery"), w.columns, {}, w.rows.get());
    const QString pdf = outputDir() + QStringLiteral("/long-list.pdf");
    ASSERT_TRUE(Report(fitted, sources).toPdf(pdf));
    const int pages = pdfPages(pdf);
    EXPECT_TRUE(pdfText(pdf).contains(QStringLiteral("-98765432.25")));
    // The wide row is the last of the list and therefore on the last page.
    EXPECT_EQ(zembra::report::testing::figuresOutsideTheirCells(fitted, pdf, pages), QStringList()) << "the last page";
}

TEST(ReportDefaultsTest, AListTemplateFromGridColumnsPrintsEveryColumnAndTurnsWhenWide) {
    auto lines = saleLines(3);
    // The third caption has brackets in it. In a template's text these would start an expression,
    // so the list template has to write them in such a way that they print as they are.
    std::vector<ListColumn> columns{{QStringLiteral("GOODSNAME"), QStringLiteral("商品名称"), 150, HAlign::Left, {}, false},
                                    {QStringLiteral("QTY"), QStringLiteral("数量"), 60, HAlign::Right, {}, true},
                                    {QStringLiteral("TOTALMONEY"), QStringLiteral("金额[元]"), 80, HAlign::Right, QStringLiteral("0.00"), true}};
    // the header lines' captions and values print as they are, brackets and all
    ReportSources sources = sourcesWith(lines);
    // The variable's value looks like an expression. It has to print as text, since a value taken
    // from data must not be computed again.
    sources.variables.insert(QStringLiteral("StoreName"), QStringLiteral("[Sum(单据明细.QTY)]"));
    // The header lines name where their value comes from, the first a field of a dataset and the
    // second a variable.
    const Report narrow(listTemplate(QStringLiteral("商品列表"), QStringLiteral("单据明细"), columns,
                                     {{QStringLiteral("客户"), QStringLiteral("单据主体.PARTNER_NAME")}, {QStringLiteral("仓库[1+1]"), QStringLiteral("StoreName")}}),
                        sources);
    EXPECT_LT(narrow.reportTemplate().page.width, narrow.reportTemplate().page.height);
    // The columns marked as summed give the last row, 1 + 2 + 3 = 6 and 2.5 + 5 + 7.5 = 15.00. The
    // quantity has no format and prints without decimals.
    EXPECT_EQ(texts(narrow.rows()), (QStringList{"商品列表||", "客户：华联超市||", "仓库[1+1]：[Sum(单据明细.QTY)]||", "商品名称|数量|金额[元]", "商品1|1|2.50",
                                                 "商品2|2|5.00", "商品3|3|7.50", "合计|6|15.00"}));

    std::vector<ListColumn> wide;
    // Twelve columns of 90 are 1080 wide in the grid, against 290 for the list above, which stayed
    // upright.
    for (int i = 0; i < 12; ++i) wide.push_back({QStringLiteral("GOODSNAME"), QStringLiteral("列%1").arg(i), 90, HAlign::Left, {}, false});
    const ReportTemplate turned = listTemplate(QStringLiteral("宽表"), QStringLiteral("单据明细"), wide);
    EXPECT_GT(turned.page.width, turned.page.height) << "landscape";
    double right = 0;
    // The right edge of the outermost column, whichever item that is.
    for (const Item& i : turned.bandsOf(BandKind::Detail).front()->items) right = std::max(right, i.x + i.width);
    EXPECT_LE(right, turned.page.width - turned.page.left - turned.page.right + 1e-6) << "the columns fit the sheet";
}
