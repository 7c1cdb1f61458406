// Everything a template makes the report do is bounded: each attribute the report reads has its row
// in limits.hpp, kept when a style is saved and when a stored one is read, and formatting counts
// against the work budget as expressions do.
#include "zembra/report/defaults.hpp"
#include "zembra/report/limits.hpp"
#include "zembra/report/receipt.hpp"
#include "zembra/report/report.hpp"

#include "PdfText.hpp"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDate>
#include <QImage>

#include <map>
#include <string>
#include <vector>

using namespace zembra::report;

namespace {

// Row i, counted from 1, has the quantity i and the amount 2.5 × i, so the last of 40 rows prints
// 100.00, which a later test relies on. PHOTO holds no bytes here.
std::shared_ptr<TableData> saleLines(int count) {
    auto t = std::make_shared<TableData>(QStringList{"GOODSNAME", "QTY", "TOTALMONEY", "PHOTO"});
    for (int i = 0; i < count; ++i) t->addRow({QStringLiteral("商品%1").arg(i + 1), i + 1, 2.5 * (i + 1), QByteArray()});
    return t;
}

// The dataset's name has to match the dataset attribute of the templates in these tests. Passing a
// copy of the pointer leaves the caller's table usable for further reports.
ReportSources sourcesWith(std::shared_ptr<TableData> lines) {
    ReportSources s;
    s.add(QStringLiteral("单据明细"), std::move(lines));
    return s;
}

// A plain gray picture encoded in memory. As a PNG, one a pixel too wide stays small in bytes, so
// what is refused is its side and not the length of its data.
std::string picture(int width, int height, const char* format = "PNG") {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

// Templates hold a picture as base64 text in the image element's content.
std::string base64(const std::string& bytes) { return QByteArray::fromStdString(bytes).toBase64().toStdString(); }

// An attribute's or a content's text in XML; a control character as a character reference.
std::string escaped(const std::string& text) {
    // The reference is put in after the escaping; done before it, its ampersand would be turned
    // into &amp; and the reader would see plain text.
    return QString::fromStdString(text).toHtmlEscaped().replace(QChar(1), QStringLiteral("&#1;")).toStdString();
}

// A template with a line of goods on every row and a summary band that holds one element of each
// kind; `element`'s `attribute` (empty: its content) set to `value`.
std::string probe(const std::string& element, const std::string& attribute, const std::string& value) {
    using Attributes = std::map<std::string, std::string>;
    // The defaults stand for a template without faults, and a probe changes one value of it.
    // Whatever is then refused or left out can be put down to that value.
    std::map<std::string, Attributes> attributes = {
        {"report", {{"name", "界限"}}},
        {"font", {}},
        {"page", {{"paper", "A4"}, {"width", "2000"}, {"height", "2000"}}},
        {"band", {{"kind", "summary"}, {"height", "6"}}},
        {"text", {{"x", "0"}, {"y", "0"}, {"width", "40"}, {"height", "6"}}},
        {"line", {{"x", "0"}, {"y", "0"}, {"width", "40"}}},
        {"image", {{"x", "40"}, {"y", "0"}, {"width", "6"}, {"height", "6"}}},
        {"barcode", {{"x", "50"}, {"y", "0"}, {"width", "40"}, {"height", "6"}}},
    };
    // The image gets a real 2×2 picture and the bar code plain digits, so that these elements
    // raise no message of their own while another one is probed.
    std::map<std::string, std::string> contents = {{"text", "合计"}, {"barcode", "123456"}, {"image", base64(picture(2, 2))}, {"line", ""}};
    // The assignment replaces a default or adds an attribute that has none, such as format or the
    // unknown color.
    if (attribute.empty()) contents[element] = value;
    else attributes[element][attribute] = value;
    // The tag is left without its closing bracket, so the caller can end it as an empty element or
    // go on with content.
    const auto open = [&](const std::string& name) {
        std::string out = "<" + name;
        for (const auto& [a, v] : attributes[name]) out += " " + a + "=\"" + escaped(v) + "\"";
        return out;
    };
    // The detail band is written out literally and not from the maps. Probing band or text
    // therefore changes the summary band alone, and the goods names stay available as the sign
    // that the rest still prints.
    std::string xml = open("report") + ">" + open("font") + "/>" + open("page") + "/>";
    xml += "<band kind=\"detail\" height=\"6\" dataset=\"单据明细\"><text x=\"0\" y=\"0\" width=\"60\" height=\"6\">[GOODSNAME]</text></band>";
    xml += open("band") + ">";
    for (const char* item : {"text", "line", "image", "barcode"}) xml += open(item) + ">" + escaped(contents[item]) + "</" + item + ">";
    return xml + "</band></report>";
}

// Values of a row's kind: one at its bound, and ones past it (too long or large, or not of its kind).
struct Values {
    std::string within;
    std::vector<std::string> past;
};

// It repeats whole strings, not bytes: 20 times 名 is 20 characters but 60 bytes in UTF-8.
std::string repeated(const std::string& s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// The probe values are derived from the row itself, so a new row or a changed bound in the table
// is tested without a change here. Without a '|' in the choices, find gives npos and the whole
// text is the first choice.
Values valuesOf(const AttributeBound& row) {
    const auto most = static_cast<std::size_t>(row.most);
    const std::string first(row.choices.substr(0, row.choices.find('|')));
    switch (row.kind) {
    case ValueKind::Number: {
        // For a bound of 20 this gives 20 as within and 40 as past, followed by a number far too
        // large, one that is not a number, a negative one and one with letters after its digits.
        const std::string at = std::to_string(static_cast<long long>(row.most));
        return {at, {std::to_string(static_cast<long long>(row.most * 2)), "1e300", "nan", "-1", "12abc"}};
    }
    case ValueKind::Flag: return {"true", {"yes", repeated("true", 100)}};
    // The repeated choice starts with a valid one, so a check that compared beginnings alone would
    // let it through.
    case ValueKind::Choice: return {first, {"x" + first, repeated(first, 1000)}};
    // Naming the same choice twice is within the bounds, while a single unknown entry after a
    // valid one must refuse the list.
    case ValueKind::Choices: return {first + "," + first, {first + ",diagonal", repeated("x", 1000)}};
    case ValueKind::Name: return {repeated("名", most), {repeated("名", most + 1), "a\x01b"}};
    case ValueKind::Expression:
        // The quotes count towards the length: most - 2 letters and two quotes make exactly the
        // bound, one letter more is past it. The nested sums are short and go past by the work
        // they would take.
        return {"'" + repeated("a", most - 2) + "'", {"'" + repeated("a", most - 1) + "'", "Sum(Sum(Sum(单据明细.QTY)))"}};
    case ValueKind::Text:
        // The last two are refused for the expression in their brackets: with an even bound, the
        // chain of 1+ and its final 1 is one character longer than an expression may be, and the
        // nested sums take too much work.
        return {repeated("合", most), {repeated("合", most + 1), "[" + repeated("1+", kMaxExpressionLength / 2) + "1]", "[Sum(Sum(Sum(单据明细.QTY)))]"}};
    // Three different faults: a real picture one pixel too wide, valid base64 of bytes that are no
    // picture, and text that is not base64.
    case ValueKind::Picture: return {base64(picture(2, 2)), {base64(picture(kMaxPictureSide + 1, 1)), base64("not a picture"), "not base64!"}};
    }
    return {};
}

// Splits the row's element names at single blanks, so one row can stand for several elements.
std::vector<std::string> elementsOf(const AttributeBound& row) {
    std::vector<std::string> out;
    std::string_view rest = row.elements;
    while (!rest.empty()) {
        // At the last word find gives npos, which min turns into the length of what is left.
        const std::size_t end = std::min(rest.find(' '), rest.size());
        out.emplace_back(rest.substr(0, end));
        // For "text line" the first step removes five characters, the second removes min(5, 4) =
        // 4. Without min it would remove more than the view holds, which is undefined.
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return out;
}

// Walks a table of what the report reads: for each attribute of each element, a value at its bound is
// saved and read as it is; each value past it is refused at the save naming the element and the
// attribute, and read from a stored style either fails the template (the page, the fonts, a value
// not of its kind) or is left out with a message while the rest prints. What does not hold is a gap.
std::vector<std::string> boundGaps(std::span<const AttributeBound> table) {
    // Gaps are collected and not asserted on the spot, so that the walk can also be run on a table
    // with planted mistakes, where gaps are what the test expects.
    std::vector<std::string> gaps;
    const auto lines = saleLines(3);
    for (const AttributeBound& row : table)
        for (const std::string& element : elementsOf(row)) {
            // Each gap starts with this name, and the planted test finds its gaps by that
            // beginning; a change of the form has to be made in both places.
            const std::string name = "<" + element + " " + std::string(row.attribute.empty() ? "(content)" : row.attribute) + ">";
            const Values values = valuesOf(row);
            const std::string within = probe(element, std::string(row.attribute), values.within);
            if (const std::string fault = templateBoundsFault(within); !fault.empty()) gaps.push_back(name + " refused at its bound: " + fault);
            // Reading can go wrong in two ways, by a message in problems while the template is
            // still returned, or by a TemplateError. At its bound a value may cause neither.
            try {
                if (const ReportTemplate t = parseTemplate(QString::fromStdString(within)); !t.problems.isEmpty())
                    gaps.push_back(name + " left out at its bound: " + t.problems.join(u' ').toStdString());
            } catch (const TemplateError& e) {
                gaps.push_back(name + " unreadable at its bound: " + e.what());
            }
            for (const std::string& value : values.past) {
                const std::string xml = probe(element, std::string(row.attribute), value);
                // The first 30 bytes are enough to recognise a value that may be many thousands
                // long.
                const std::string said = name + " = “" + value.substr(0, 30) + "”";
                const std::string fault = templateBoundsFault(xml);
                // The fault has to name both the element and the attribute's caption. No fault at
                // all, or a refusal for another reason, is a gap as well.
                if (fault.find("<" + element + "> ") == std::string::npos || fault.find(row.caption) == std::string::npos)
                    gaps.push_back(said + " not refused at the save as beyond its bound: " + fault);
                // A TemplateError from the parsing, the building of the report or its rows counts
                // as held, since such a style does not print at all.
                try {
                    const ReportTemplate t = parseTemplate(QString::fromStdString(xml));
                    // A picture may pass the parsing without a message; it then has to be named in
                    // the report's own problems below. For other kinds silence here means the
                    // value was taken, and printing it would show nothing more.
                    if (t.problems.isEmpty() && !(row.kind == ValueKind::Picture)) {
                        gaps.push_back(said + " read from a stored style");
                        continue;
                    }
                    const Report report(t, sourcesWith(lines));
                    const QStringList left = report.problems();
                    if (left.isEmpty() || !left.join(u' ').contains(QString::fromUtf8(row.caption.data(), static_cast<qsizetype>(row.caption.size()))))
                        gaps.push_back(said + " printed from a stored style: " + left.join(u' ').toStdString());
                    // 商品3 is the last of the three lines, so finding it shows that the detail band
                    // ran to its end.
                    if (!zembra::report::testing::texts(report.rows()).contains(QStringLiteral("商品3")))
                        gaps.push_back(said + " stopped the rest of the print");
                } catch (const TemplateError&) {
                    // the template does not print at all
                }
            }
        }
    return gaps;
}

} // namespace

TEST(ReportBoundsWalk, EveryAttributeTheReportReadsHasABoundKeptAtTheSaveAndWhenAStoredStyleIsRead) {
    const std::vector<std::string> gaps = boundGaps(templateAttributes());
    // The lambda joins the gaps into one message, so a single run shows every attribute that does
    // not hold.
    EXPECT_TRUE(gaps.empty()) << [&] {
        std::string all;
        for (const auto& g : gaps) all += g + "\n";
        return all;
    }();
    // the reader asks for nothing without a row (it would stop with a logic error), and the save
    // refuses what has none
    EXPECT_NO_THROW(parseTemplate(QString::fromStdString(probe("text", "format", "0.00"))));
    // No row of the table names color, so the refusal must come for each kind of element, with
    // both names in the message.
    for (const char* element : {"report", "font", "page", "band", "text", "line", "image", "barcode"}) {
        const std::string fault = templateBoundsFault(probe(element, "color", "red"));
        EXPECT_NE(fault.find(std::string("<") + element + "> 没有属性“color”"), std::string::npos) << element << ": " << fault;
    }
    // These faults belong to the structure and have no row in the table, so the walk cannot meet
    // them: unknown elements at three depths, missing parts of a band and a wrong root.
    const struct {
        const char* xml;
        const char* fault;
    } structure[] = {
        {"<report><chart/></report>", "没有元素 <chart>"},
        {"<report><band kind=\"detail\"><circle/></band></report>", "没有元素 <circle>"},
        {"<report><band kind=\"detail\"><text>a<b/></text></band></report>", "没有元素 <b>"},
        {"<report><band height=\"6\"/></report>", "没有区域类型"},
        {"<report><band kind=\"groupheader\"/></report>", "没有分组条件"},
        {"<layout/>", "没有 <report>"},
    };
    for (const auto& c : structure)
        EXPECT_NE(templateBoundsFault(c.xml).find(c.fault), std::string::npos) << c.xml << " → " << templateBoundsFault(c.xml);
}

TEST(ReportBoundsWalk, AnAttributeWithoutABoundOfItsOwnOrOneTheReportDoesNotKeepIsCaught) {
    // the display format as it was, bounded by the template's 4 MiB alone, and an attribute declared
    // but neither checked at the save nor read
    std::vector<AttributeBound> planted(templateAttributes().begin(), templateAttributes().end());
    // The changes go to a copy. With the bound raised to a million, the value taken to be at its
    // bound is one the real check refuses, which the walk must report.
    for (AttributeBound& row : planted)
        if (row.attribute == "format") row.most = 1'000'000;
    // The report knows no such attribute, so the probe is refused even at the planted bound.
    planted.push_back({"text", "color", "颜色", ValueKind::Name, 20});
    const std::vector<std::string> gaps = boundGaps(planted);
    // rfind from position 0 can match only at the beginning, so a name quoted later in a message
    // does not count.
    const auto caught = [&](const std::string& what) {
        return std::any_of(gaps.begin(), gaps.end(), [&](const std::string& g) { return g.rfind(what, 0) == 0; });
    };
    for (const char* element : {"text", "line", "image", "barcode"})
        EXPECT_TRUE(caught(std::string("<") + element + " format>")) << element;
    EXPECT_TRUE(caught("<text color>"));
    // The counterpart: a row left as it was gives no gap, so the walk does not simply complain
    // about everything.
    EXPECT_FALSE(caught("<text x>"));
}

TEST(ReportBoundsTest, AFormatOfEightHundredThousandLettersIsRefusedAtTheSaveAndAStoredOneIsLeftOutOfThePrint) {
    // Applied to 40 rows, a format this long would write 32 million characters.
    const std::string format(800'000, 'y');
    const std::string xml = "<report name=\"长格式\"><band kind=\"detail\" height=\"6\" dataset=\"单据明细\">"
                            "<text x=\"0\" y=\"0\" width=\"60\" height=\"6\">[GOODSNAME]</text>"
                            "<text x=\"60\" y=\"0\" width=\"60\" height=\"6\" format=\"" + format + "\">[TOTALMONEY]</text>"
                            "<text x=\"120\" y=\"0\" width=\"40\" height=\"6\" format=\"0.00\">[TOTALMONEY]</text></band></report>";
    // The message gives the length found, the bound and just the start of the value, so it stays
    // short however long the format is.
    EXPECT_EQ(templateBoundsFault(xml), "报表模板中 <text> 的格式太长（800000 个字符，最多 64 个）：“yyyyyyyyyyyyyyyyyyyyyyyy…”");

    const Report report(parseTemplate(QString::fromStdString(xml)), sourcesWith(saleLines(40)));
    // ASSERT and not EXPECT, because front() on an empty list would end the whole run.
    ASSERT_EQ(report.problems().size(), 1);
    EXPECT_TRUE(report.problems().front().startsWith(QStringLiteral("报表项目未打印：报表模板中 <text> 的格式太长（800000 个字符")))
        << report.problems().front().toStdString();
    const auto rows = report.rows();
    ASSERT_EQ(rows.size(), 40u);
    EXPECT_EQ(rows[39].size(), 2u) << "the name and the amount in 0.00; the long format's column is gone";
    EXPECT_EQ(rows[39][1].text, QStringLiteral("100.00"));
    // the page is the names and amounts alone: a step for each part evaluated and each character formatted and printed
    EXPECT_LT(report.lastWork(), 40 * 40);
    // Painting is a pass of its own with its own count, so the bound is checked again after it.
    report.pageImage(0, 30);
    EXPECT_LT(report.lastWork(), 40 * 40);
}

TEST(ReportBoundsTest, FormattingCountsAgainstTheWorkBudgetInProportionToTheFormatAndTheTextItMakes) {
    const auto lines = saleLines(100);
    // A new report for each measurement, with its budget set before the rows are read. When the
    // budget runs out, rows() throws and the lambda with it.
    const auto work = [&](const QString& format, std::int64_t budget = kMaxWork) {
        const QString xml = QStringLiteral(R"(<report><band kind="detail" height="6" dataset="单据明细">
            <text x="0" y="0" width="60" height="6" format="%1">[TOTALMONEY]</text></band></report>)").arg(format);
        Report report(parseTemplate(xml), sourcesWith(lines));
        report.setWorkBudget(budget);
        report.rows();
        return report.lastWork();
    };
    // The work without a format is taken off below, which leaves the share of the formatting.
    const std::int64_t none = work({});
    for (const QString& format : {QStringLiteral("0"), QStringLiteral("0.00"), QStringLiteral("#,##0.0000;-#,##0.0000"),
                                  QStringLiteral("0.00") + QString(kMaxFormatLength - 4, u'元')}) {
        // the format adds at least its characters for each value it writes
        const std::int64_t formatted = work(format);
        // For 0.00 this means at least 400 steps over the 100 rows. The last format of the list is
        // exactly as long as the bound allows.
        EXPECT_GE(formatted - none, 100 * format.size()) << format.toStdString();
        // one step short of what it takes, the reading stops
        EXPECT_THROW(work(format, formatted - 1), TemplateError) << format.toStdString();
        // The count is the same on a second run, and a budget equal to it is enough; the limit is
        // passed by the step after it.
        EXPECT_EQ(work(format, formatted), formatted);
    }
    // twice the format, about twice its share of the work
    const std::int64_t shortOne = work(QString(30, u'元') + u'0') - none, longOne = work(QString(60, u'元') + u'0') - none;
    EXPECT_GT(longOne, shortOne * 18 / 10) << shortOne << " → " << longOne;
    EXPECT_LT(longOne, shortOne * 22 / 10) << shortOne << " → " << longOne;
}

TEST(ReportBoundsTest, PicturesAreReadOnlyInAKnownFormatAndWithinTheirSize) {
    // The entries that are a header alone contain zero bytes, so they are built with an explicit
    // length. As no pixels follow, the sizes in their messages can come from the header only.
    const struct {
        std::string bytes;
        const char* fault;   // empty: it is read
    } cases[] = {
        {picture(20, 10), ""},
        {picture(kMaxPictureSide, 1), ""},
        {picture(20, 10, "BMP"), ""},
        {picture(20, 10, "JPG"), ""},
        {picture(kMaxPictureSide + 1, 1), "图片太大（4097×1 像素"},
        {picture(1, kMaxPictureSide + 1, "BMP"), "图片太大（1×4097 像素"},
        {picture(kMaxPictureSide + 1, 2, "JPG"), "图片太大（4097×2 像素"},
        // a header that promises a picture of ten thousand million pixels
        {std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\x01\x86\xa0\0\x01\x86\xa0\x08\x02\0\0\0", 29), "图片太大（100000×100000 像素"},
        {std::string("GIF89a\x10\x27\x10\x27", 10), "图片太大（10000×10000 像素"},
        {"<svg width='100000' height='100000'/>", "不是 PNG、JPEG、GIF 或 BMP"},
        {"", "不是 PNG、JPEG、GIF 或 BMP"},
    };
    for (const auto& c : cases) {
        const std::string fault = pictureFault(c.bytes);
        // An empty expected text is found in any message, so it is this comparison that tells a
        // picture read from one refused.
        EXPECT_EQ(fault.empty(), !*c.fault) << fault;
        EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    }

    // a stored picture beyond them is left out of a print; a field's picture beyond them is not read
    const QString xml = QStringLiteral(R"(<report><band kind="detail" height="6" dataset="单据明细">
        <text x="0" y="0" width="60" height="6">[GOODSNAME]</text><image x="60" y="0" width="6" height="6">%1</image>
        <image x="70" y="0" width="6" height="6" field="PHOTO"/></band></report>)")
                            .arg(QString::fromStdString(base64(picture(kMaxPictureSide + 1, 1))));
    auto lines = std::make_shared<TableData>(QStringList{"GOODSNAME", "PHOTO"});
    lines->addRow({QStringLiteral("小图"), QByteArray::fromStdString(picture(30, 30))});
    lines->addRow({QStringLiteral("大图"), QByteArray::fromStdString(picture(kMaxPictureSide + 1, 1))});
    Report report(parseTemplate(xml), sourcesWith(lines));
    // Before anything is painted the stored picture is already reported. The large photo of the
    // second row is not in this list, as it belongs to the data and not to the template.
    ASSERT_EQ(report.problems().size(), 1);
    EXPECT_TRUE(report.problems().front().contains(QStringLiteral("图片太大"))) << report.problems().front().toStdString();
    report.pageImage(0, 30);
    // the small photo read, a step for each of its pixels and bytes; the large one's bytes counted, its pixels never
    const std::int64_t both = report.lastWork();
    // The least is 900 steps for the 30×30 pixels and the bytes of the large photo. The upper
    // limit adds the small photo's bytes and 10,000 steps for the remaining work.
    EXPECT_GE(both, 30 * 30 + static_cast<std::int64_t>(picture(kMaxPictureSide + 1, 1).size()));
    EXPECT_LT(both, 30 * 30 + 10'000 + static_cast<std::int64_t>(picture(kMaxPictureSide + 1, 1).size() + picture(30, 30).size()));
}

TEST(ReportBoundsTest, TheTemplatesTheProgramsMakeAreWithinTheBounds) {
    // Long names, growing figures and a date give the list template real widths to fit its columns
    // to.
    auto rows = std::make_shared<TableData>(QStringList{"CODE_", "NAME_", "QTY", "PRICE", "MONEY", "MADE"});
    for (int i = 0; i < 300; ++i)
        rows->addRow({QStringLiteral("G%1").arg(i), QStringLiteral("一个名字相当长的商品，规格型号齐全，%1").arg(i), i * 1000.5, 12.3456, i * 12345.67, QDate(2026, 1, 1)});
    std::vector<ListColumn> columns = {
        {"CODE_", "编码", 80},
        {"NAME_", "名称", 200},
        {"QTY", "数量", 60, HAlign::Right, "#,##0.####", true},
        {"PRICE", "单价", 60, HAlign::Right, "0.0000"},
        {"MONEY", "金额", 80, HAlign::Right, "¥#,##0.00;(¥#,##0.00);-", true},
        {"MADE", "生产日期", 80, HAlign::Left, "yyyy年MM月dd日"},
    };
    // With these there are 46 columns, so the generated templates are also tried with far more
    // items than a usual list has.
    for (int i = 0; i < 40; ++i) columns.push_back({"QTY", QStringLiteral("扩展属性%1").arg(i), 60, HAlign::Right, "0.00", true});
    const std::vector<FormField> header = {{"单据编号：", "[单据主体.CODE_]", {}}, {"日期：", "[单据主体.DATE_]", "yyyy-MM-dd"}};
    const std::vector<FormField> footer = {{"制单人：", "[单据主体.MAKER]", {}}, {"大写：", "[MoneyToChinese(Sum(单据明细.MONEY))]", {}}};
    const struct {
        const char* name;
        ReportTemplate made;
    } made[] = {
        {"list", listTemplate(QStringLiteral("商品列表"), QStringLiteral("list"), columns, {{"仓库：", "hd_Storehouse"}}, rows.get())},
        {"list without rows", listTemplate(QStringLiteral("商品列表"), QStringLiteral("list"), columns)},
        {"form", formTemplate(QStringLiteral("[单据主体.BILLTYPENAME]"), header, QStringLiteral("单据明细"), columns, footer)},
        {"receipt 58", receiptTemplate(58, QStringLiteral("欢迎光临"), header, QStringLiteral("单据明细"), columns, footer)},
        {"receipt 80", receiptTemplate(80, QStringLiteral("欢迎光临"), header, QStringLiteral("单据明细"), columns, footer)},
    };
    for (const auto& m : made) {
        // The templates go through their written form, and are then checked both as at a save and
        // as when a stored style is read.
        const QString xml = writeTemplate(m.made);
        EXPECT_EQ(templateBoundsFault(xml.toStdString()), "") << m.name;
        EXPECT_TRUE(parseTemplate(xml).problems.isEmpty()) << m.name;
    }
}

TEST(ReportBoundsTest, BandsAndGroupsBeyondTheirCountsAreRefusedAtTheSaveAndDoNotPrint) {
    // Each band gets a condition, though it is the group header that requires one, so the same
    // builder serves both kinds.
    const auto bands = [](int count, const char* kind) {
        std::string xml = "<report>";
        for (int i = 0; i < count; ++i) xml += std::string("<band kind=\"") + kind + "\" height=\"1\" condition=\"单据明细.GOODSNAME\"/>";
        return xml + "</report>";
    };
    // The pairs stand at the limit and one past it: 100 and 101 bands, 16 and 17 group levels.
    const struct {
        std::string xml;
        const char* fault;
    } cases[] = {
        {bands(kMaxTemplateBands, "summary"), ""},
        {bands(kMaxTemplateBands + 1, "summary"), "区域超过 100 个"},
        {bands(kMaxGroupLevels, "groupheader"), ""},
        {bands(kMaxGroupLevels + 1, "groupheader"), "分组超过 16 层"},
    };
    for (const auto& c : cases) {
        const std::string fault = templateBoundsFault(c.xml);
        EXPECT_EQ(fault.empty(), !*c.fault) << fault;
        EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
        if (*c.fault) {
            try {
                parseTemplate(QString::fromStdString(c.xml));
                ADD_FAILURE() << c.fault << ": read";
            } catch (const TemplateError& e) {
                // Reading a stored style must fail with the same reason that the save gives.
                EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
            }
        } else {
            // At the limit the template must not only be read but also print its rows.
            EXPECT_NO_THROW(Report(parseTemplate(QString::fromStdString(c.xml)), sourcesWith(saleLines(3))).rows());
        }
    }
}
