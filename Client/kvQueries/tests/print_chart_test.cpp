// Printing a report screen and its chart page: the list made from the grid prints every shown row
// and the footers' sums under the page-header fields of the header file; its exports carry the
// same; a style stored for one screen prints there and nowhere else; the chart draws the result's
// rows as a pie or as bars.
#include "QueriesFixture.hpp"

#include "PdfText.hpp"

#include "kv/client/EditStyles.hpp"
#include "kv/client/Spreadsheet.hpp"
#include "zembra/report/chart.hpp"

#include <QFile>
#include <QHeaderView>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include "zembra/testing/TestPaths.hpp"

namespace kvqueriestest {
namespace {

namespace zr = zembra::report;
using zembra::report::testing::pdfText;

class QueryPrinting : public QueriesClient {
protected:
    QString File(const char* name) const { return QString::fromStdString((data.Path() / name).string()); }
    QString PrintToPdf(TfmQueryAction& form, const char* name) {
        QPrinter pdf(QPrinter::HighResolution);
        pdf.setOutputFormat(QPrinter::PdfFormat);
        pdf.setOutputFileName(File(name));
        form.Printer().PrintTo(pdf);
        return File(name);
    }
    static QString Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The sale statistic by customer over March in list mode, with a header file naming two of its
    // conditions.
    TfmQueryAction* SaleByCustomer() {
        auto* form = Open(QStringLiteral("销售统计(按客户)"));
        if (!form) return nullptr;
        March(*form);
        static_cast<TfmTreeQuery*>(form)->SetLineMode(1);
        QFile header(File("kvQueryHeaderFooter.xml"));
        if (!header.open(QIODevice::WriteOnly)) return nullptr;
        header.write("<Root><Action name=\"TkvCustomerSaleReportAction\"><Header>"
                     "<F name=\"BeginDay\" Caption=\"起始日期\" ControlName=\"edBeginDate\" DataType=\"String\" Size=\"10\" ValueProperties=\"Text\"/>"
                     "<F name=\"EndDay\" Caption=\"结束日期\" ControlName=\"edEndDate\" DataType=\"String\" Size=\"10\" ValueProperties=\"Text\"/>"
                     "</Header></Action></Root>");
        header.close();
        form->SetPagerFile(File("kvQueryHeaderFooter.xml"));
        return form->RunQuery() ? form : nullptr;
    }
    // The shown rows' names and the summed footers' texts, which every output must carry.
    static QStringList Expected(TfmQueryAction& form) {
        QStringList texts;
        auto& ds = form.Rows();
        const int name = ds.fieldIndex("OBJECTNAME");
        for (std::size_t r = 0; r < ds.recordCount(); ++r) texts << QString::fromStdString(ds.visibleRow(r).values[static_cast<std::size_t>(name)].asString());
        for (const auto& c : form.Screen().columns)
            if (c.footer == TkvFooterKind::Sum && form.ColumnVisible(QString::fromLatin1(c.field)))
                texts << form.FooterText(QString::fromLatin1(c.field));
        return texts;
    }
};

// Page 1 of a printed PDF as a picture beside the screenshots, to be looked at.
void PageOnePicture(const QString& pdf, const QString& name) {
    const QString dir = QString::fromUtf8(zembra::testing::TestPath("Screenshots"));
    QDir().mkpath(dir);
    QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"), QStringLiteral("-singlefile"),
                                                   QStringLiteral("-f"), QStringLiteral("1"), pdf, dir + QStringLiteral("/kvQueries-print-") + name});
}

TEST_F(QueryPrinting, TheListPrintsEveryRowTheSumsAndThePageHeaderFieldsAndExportsTheSame) {
    auto* form = SaleByCustomer();
    ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
    ASSERT_GT(form->Rows().recordCount(), 1u);
    const QStringList expected = Expected(*form);
    EXPECT_EQ(form->Printer().CurrentStyle().Id, 0) << "no stored style: the list made from the grid";

    const QString pdf = PrintToPdf(*form, "sale-by-customer.pdf");
    const QString text = pdfText(pdf).simplified();
    EXPECT_TRUE(text.contains(QStringLiteral("销售统计(按客户)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("起始日期：2026-03-01"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("结束日期：2026-03-31"))) << text.toStdString();
    for (const auto& t : expected) EXPECT_TRUE(text.contains(t)) << t.toStdString() << " in " << text.toStdString();
    // the sixteen measures need the sheet turned: the PDF's page is wider than high
    const auto size = QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+)"))
                          .match(zembra::report::testing::runTool(QStringLiteral("pdfinfo"), {pdf}));
    ASSERT_TRUE(size.hasMatch());
    EXPECT_GT(size.captured(1).toDouble(), size.captured(2).toDouble());
    // a hidden column is not printed: its caption is nowhere
    form->SetColumnVisible(QStringLiteral("OBJECTCODE"), false);
    const QString caption = form->gdQuery->model()->headerData(form->ColumnOf(QStringLiteral("OBJECTCODE")), Qt::Horizontal).toString();
    EXPECT_FALSE(pdfText(PrintToPdf(*form, "without-code.pdf")).contains(caption)) << caption.toStdString();
    form->SetColumnVisible(QStringLiteral("OBJECTCODE"), true);
    PageOnePicture(pdf, QStringLiteral("sale-by-customer"));

    // the exports of the preview: the same texts in CSV, HTML and the spreadsheet's strings
    struct ExportCase {
        zr::ExportKind kind;
        const char* file;
    };
    for (const auto& e : {ExportCase{zr::ExportKind::Csv, "report.csv"}, ExportCase{zr::ExportKind::Html, "report.html"},
                          ExportCase{zr::ExportKind::Xlsx, "report.xlsx"}}) {
        SCOPED_TRACE(e.file);
        ASSERT_TRUE(form->Printer().Export(e.kind, File(e.file)));
        QString content = Read(File(e.file));
        if (e.kind == zr::ExportKind::Xlsx) {
            QProcess unzip;
            unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), File(e.file)});
            unzip.waitForFinished();
            content = QString::fromUtf8(unzip.readAllStandardOutput());
        }
        EXPECT_TRUE(content.contains(QStringLiteral("2026-03-01"))) << content.toStdString();
        for (const auto& t : expected) {
            if (e.kind == zr::ExportKind::Xlsx && t.contains(QRegularExpression(QStringLiteral("^-?[0-9,.]+$")))) continue;  // numbers stay numbers
            EXPECT_TRUE(content.contains(t)) << t.toStdString();
        }
    }
    // the quick export writes the grid as shown
    ASSERT_TRUE(form->ExportToExcel(File("quick.xlsx")));
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), File("quick.xlsx")});
    unzip.waitForFinished();
    const QString sheet = QString::fromUtf8(unzip.readAllStandardOutput());
    for (const auto& t : expected.mid(0, static_cast<int>(form->Rows().recordCount()))) EXPECT_TRUE(sheet.contains(t)) << t.toStdString();
}

// The sale statistics by customer (23 columns) and by goods (the widest list, 29) print on A4 with
// every figure whole inside its cell on every page: the extended properties nobody filled in are
// left out, the captions wrap and the font gives way before a figure does.
TEST_F(QueryPrinting, TheWidestStatisticsPrintEveryFigureWholeInsideItsCell) {
    for (const char* caption : {"销售统计(按客户)", "销售统计(按商品)"}) {
        SCOPED_TRACE(caption);
        auto* form = Open(QString::fromUtf8(caption));
        ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
        March(*form);
        static_cast<TfmTreeQuery*>(form)->SetLineMode(1);
        ASSERT_TRUE(form->RunQuery()) << tips.join(' ').toStdString();
        ASSERT_GT(form->Rows().recordCount(), 1u);
        const zr::ReportTemplate made = zr::parseTemplate(form->Printer().CurrentStyle().Template);
        EXPECT_GT(made.page.width, made.page.height) << "landscape A4";
        EXPECT_NEAR(made.page.width, 297, 1e-6);
        QStringList captions;
        for (const auto& i : made.bandsOf(zr::BandKind::PageHeader).front()->items) captions << i.text;
        // the report fixture's goods carry a first extended property and nothing else does
        const bool byGoods = QString::fromUtf8(caption).contains(QStringLiteral("商品"));
        const QString printed = captions.join(u' ');
        EXPECT_EQ(printed.contains(QStringLiteral("扩展属性一")), byGoods) << printed.toStdString();
        for (const char* empty : {"扩展属性二", "扩展属性三", "扩展属性四"}) EXPECT_FALSE(printed.contains(QString::fromUtf8(empty))) << printed.toStdString();
        const QString name = QStringLiteral("widest-%1.pdf").arg(byGoods ? "goods" : "customer");
        const QString pdf = PrintToPdf(*form, name.toUtf8().constData());
        const int pages = zembra::report::testing::pdfPages(pdf);
        ASSERT_GE(pages, 1);
        for (int page = 1; page <= pages; ++page)
            EXPECT_EQ(zembra::report::testing::figuresOutsideTheirCells(made, pdf, page), QStringList()) << "page " << page;
        // the footers' sums print whole
        const QString text = pdfText(pdf).simplified();
        for (const auto& t : Expected(*form))
            if (t.contains(QRegularExpression(QStringLiteral("^-?[0-9,.]+$")))) EXPECT_TRUE(text.contains(t)) << t.toStdString();
        PageOnePicture(pdf, name.chopped(4));
        ActionController().CloseAction(QString::fromUtf8(caption), false);
    }
}

TEST_F(QueryPrinting, AStoredStyleIsTheScreensOwnAndAFaultyHeaderFileStopsThePrintWithItsReason) {
    auto* form = SaleByCustomer();
    ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
    // a designed style of this screen: the header dataset and the rows by field
    const QString xml = QStringLiteral(
        "<report name=\"客户销售\"><band kind=\"title\" height=\"10\"><text x=\"0\" y=\"0\" width=\"150\" height=\"8\">自定样式 [fdsHeader.BeginDay] 至 [EndDay]</text></band>"
        "<band kind=\"detail\" height=\"6\" dataset=\"frdsQuery\"><text x=\"0\" y=\"0\" width=\"100\" height=\"6\">客户[OBJECTNAME]</text></band></report>");
    const std::int64_t id = form->Printer().Styles().Save({0, QStringLiteral("客户销售"), true, xml});
    ASSERT_GT(id, 0);
    EXPECT_EQ(form->Printer().CurrentStyle().Id, id);
    const QString text = pdfText(PrintToPdf(*form, "designed.pdf")).simplified();
    EXPECT_TRUE(text.contains(QStringLiteral("自定样式 2026-03-01 至 2026-03-31"))) << text.toStdString();
    auto& ds = form->Rows();
    for (std::size_t r = 0; r < ds.recordCount(); ++r) {
        const QString name = QStringLiteral("客户") + QString::fromStdString(ds.visibleRow(r).values[static_cast<std::size_t>(ds.fieldIndex("OBJECTNAME"))].asString());
        EXPECT_TRUE(text.contains(name)) << name.toStdString();
    }
    // another screen keeps the list made from its grid
    auto* other = Open(QStringLiteral("销售统计(按商品)"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->Printer().CurrentStyle().Id, 0);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PRINTSTYLES WHERE OWNER = " + std::to_string(form->Screen().id)).at(0), "1");

    // a header file naming a control the screen lacks: the print says so and prints nothing
    QFile header(File("kvQueryHeaderFooter.xml"));
    ASSERT_TRUE(header.open(QIODevice::WriteOnly | QIODevice::Truncate));
    header.write("<Root><Action name=\"TkvCustomerSaleReportAction\"><Header>"
                 "<F name=\"X\" Caption=\"x\" ControlName=\"edNoSuch\" DataType=\"String\" Size=\"1\"/></Header></Action></Root>");
    header.close();
    tips.clear();
    EXPECT_FALSE(form->RunPrintCommand(TfmQueryAction::TkvPrintCommand::Preview));
    EXPECT_TRUE(tips.join(' ').contains(QStringLiteral("找不到控件<edNoSuch> ！"))) << tips.join(' ').toStdString();
    // and a missing file prints without header fields
    form->SetPagerFile(File("none.xml"));
    form->Printer().ChooseStyle(0);
    const QString plain = pdfText(PrintToPdf(*form, "plain.pdf")).simplified();
    EXPECT_TRUE(plain.contains(QStringLiteral("销售统计(按客户)")));
    EXPECT_FALSE(plain.contains(QStringLiteral("起始日期：")));
}

TEST_F(QueryPrinting, TheChartPageDrawsTheResultAsAPieOrBarsOfTheChosenValue) {
    // a screen without a chart shows its data page alone
    auto* detail = Open(QStringLiteral("销售统计(按单据)"));
    ASSERT_NE(detail, nullptr);
    EXPECT_FALSE(detail->pcQuery->isTabVisible(1));
    EXPECT_FALSE(detail->pcQuery->tabBar()->isVisible());

    auto* form = SaleByCustomer();
    ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
    EXPECT_TRUE(form->pcQuery->isTabVisible(1));
    EXPECT_EQ(form->pcQuery->tabText(0), QStringLiteral("表单数据"));
    EXPECT_EQ(form->pcQuery->tabText(1), QStringLiteral("图形数据"));
    ASSERT_FALSE(form->ChartValueButtons.empty());
    EXPECT_EQ(form->ChartValueButtons.size(), form->Screen().chartValues.size());
    form->pcQuery->setCurrentIndex(1);
    // each value: as many points as rows with a name and a value
    for (std::size_t v = 0; v < form->ChartValueButtons.size(); ++v) {
        const char* field = form->Screen().chartValues[v].field;
        SCOPED_TRACE(field);
        form->ChartValueButtons[v]->setChecked(true);
        for (auto* mode : {form->rbPie, form->rbBar}) {
            mode->setChecked(true);
            form->cxButton1->click();
            auto& ds = form->Rows();
            const int name = ds.fieldIndex("OBJECTNAME"), value = ds.fieldIndex(field);
            ASSERT_GE(value, 0);
            int points = 0;
            for (std::size_t r = 0; r < ds.recordCount(); ++r) {
                const auto& row = ds.visibleRow(r).values;
                if (!row[static_cast<std::size_t>(value)].isNull() && !row[static_cast<std::size_t>(name)].asString().empty()) ++points;
            }
            EXPECT_GT(points, 0);
            EXPECT_EQ(form->dbctQuery->pointCount(), points);
        }
    }
    form->ChartValueButtons.front()->setChecked(true);
    form->rbBar->setChecked(true);
    form->cxButton1->click();
    for (const QSize size : {QSize(1024, 768), QSize(1366, 768)}) {
        form->resize(size);
        QCoreApplication::processEvents();
        Screenshot(form, QStringLiteral("kvQueries-chart-%1").arg(size.width()));
    }
    form->pcQuery->setCurrentIndex(0);
}

// "生成电子表格" of a trade statistic, read back with the sheet reader: the captions, every row with
// each summed figure a number (read back plain, as a number reads) in the grid's format, and the
// footer's sums and count as the last row.
TEST_F(QueryPrinting, TheQuickExportWritesFiguresAsNumbersInTheGridsFormatsWithTheFooterRow) {
    auto* form = SaleByCustomer();
    ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
    const auto& ds = form->Rows();
    ASSERT_GT(ds.recordCount(), 1u);
    ASSERT_TRUE(form->ExportToExcel(File("quick.xlsx")));
    const auto sheet = kv::client::ReadSpreadsheet(File("quick.xlsx"));
    std::vector<int> shown;  // the grid's columns as shown
    const auto* header = form->gdQuery->horizontalHeader();
    for (int v = 0; v < header->count(); ++v)
        if (!form->gdQuery->isColumnHidden(header->logicalIndex(v))) shown.push_back(header->logicalIndex(v));
    ASSERT_EQ(sheet.size(), ds.recordCount() + 2);  // captions, rows, footer
    ASSERT_EQ(sheet.front().size(), static_cast<qsizetype>(shown.size()));
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(sheet.front()[static_cast<qsizetype>(i)], form->gdQuery->model()->headerData(shown[i], Qt::Horizontal).toString());
    // the sheet's own cells: a number has no type "s" (shared text) and a style whose number format
    // is the grid's ("1,234.50" is "#,##0.00", "12.50" is "0.00"; Excel numbers its own formats)
    const auto part = [&](const char* name) {
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), File("quick.xlsx"), QString::fromLatin1(name)});
        unzip.waitForFinished();
        return QString::fromUtf8(unzip.readAllStandardOutput());
    };
    const QString xml = part("xl/worksheets/sheet1.xml"), styles = part("xl/styles.xml");
    std::map<QString, QString> codes{{"0", "General"}, {"1", "0"}, {"2", "0.00"}, {"3", "#,##0"}, {"4", "#,##0.00"}};
    for (auto m = QRegularExpression(QStringLiteral("<numFmt numFmtId=\"(\\d+)\" formatCode=\"([^\"]*)\"")).globalMatch(styles); m.hasNext();) {
        const auto f = m.next();
        codes[f.captured(1)] = f.captured(2);
    }
    QStringList formats;  // the number format of each cell style, by index
    const auto xfs = styles.section(QStringLiteral("<cellXfs"), 1).section(QStringLiteral("</cellXfs>"), 0, 0);
    for (auto m = QRegularExpression(QStringLiteral("<xf numFmtId=\"(\\d+)\"")).globalMatch(xfs); m.hasNext();) formats << codes[m.next().captured(1)];
    const auto cellFormat = [&](int sheetColumn, int sheetRow) {
        QString ref;
        for (int n = sheetColumn + 1; n > 0; n = (n - 1) / 26) ref.prepend(QChar(u'A' + (n - 1) % 26));
        const auto m = QRegularExpression(QStringLiteral("<c r=\"%1%2\"([^>]*)>").arg(ref).arg(sheetRow + 1)).match(xml);
        if (!m.hasMatch() || m.captured(1).contains(QStringLiteral("t=\"s\""))) return QStringLiteral("text");
        const auto style = QRegularExpression(QStringLiteral("s=\"(\\d+)\"")).match(m.captured(1));
        return style.hasMatch() ? formats.value(style.captured(1).toInt()) : QStringLiteral("General");
    };
    // the format of a text as the grid shows it
    const auto formatOf = [](const QString& text) {
        const int dot = text.lastIndexOf(u'.');
        return QString(text.contains(u',') ? "#,##0" : "0") + (dot < 0 ? QString() : "." + QString(text.size() - dot - 1, u'0'));
    };
    int figures = 0;
    for (const auto& c : form->Screen().columns) {
        const QString field = QString::fromLatin1(c.field);
        if (c.footer != TkvFooterKind::Sum || !form->ColumnVisible(field)) continue;
        const int at = static_cast<int>(std::find(shown.begin(), shown.end(), form->ColumnOf(field)) - shown.begin());
        ASSERT_LT(at, static_cast<int>(shown.size()));
        const int f = ds.fieldIndex(c.field);
        for (std::size_t r = 0; r < ds.recordCount(); ++r) {
            const auto& v = ds.visibleRow(r).values[static_cast<std::size_t>(f)];
            const QString read = sheet[r + 1].value(at);
            const QModelIndex cell = form->gdQuery->model()->index(static_cast<int>(r), shown[static_cast<std::size_t>(at)]);
            const auto* styled = qobject_cast<const kv::client::TkvEditStyleDelegate*>(form->gdQuery->itemDelegateForColumn(cell.column()));
            const QString grid = styled ? styled->CellText(cell) : cell.data().toString();
            if (v.isNull()) {
                EXPECT_TRUE(read.isEmpty()) << field.toStdString() << " row " << r;
                continue;
            }
            bool number = false;
            EXPECT_NEAR(read.toDouble(&number), v.asDouble(), 0.00005) << field.toStdString() << " row " << r << ": " << read.toStdString();
            EXPECT_TRUE(number && !read.contains(u',')) << read.toStdString();
            EXPECT_EQ(cellFormat(at, static_cast<int>(r) + 1), formatOf(grid)) << field.toStdString() << " " << grid.toStdString();
            ++figures;
        }
        // the footer's sum, a number too
        const QString sum = form->FooterText(field);
        const QString read = sheet.back().value(at);
        bool number = false;
        QString plain = sum;
        EXPECT_NEAR(read.toDouble(&number), plain.remove(u',').toDouble(), 0.00005) << field.toStdString() << " " << sum.toStdString();
        EXPECT_TRUE(number) << read.toStdString();
        EXPECT_EQ(cellFormat(at, static_cast<int>(sheet.size()) - 1), formatOf(sum)) << sum.toStdString();
    }
    EXPECT_GT(figures, 0);
    // a count under a column stays its text
    for (const auto& c : form->Screen().columns)
        if (c.footer == TkvFooterKind::Count && form->ColumnVisible(QString::fromLatin1(c.field))) {
            const int at = static_cast<int>(std::find(shown.begin(), shown.end(), form->ColumnOf(QString::fromLatin1(c.field))) - shown.begin());
            EXPECT_EQ(sheet.back().value(at), form->FooterText(QString::fromLatin1(c.field)));
        }
}

} // namespace
} // namespace kvqueriestest
