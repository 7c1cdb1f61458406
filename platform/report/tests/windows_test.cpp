// The report layer's windows and devices: the preview, the designer, charts and receipts.
#include "zembra/report/chart.hpp"
#include "zembra/report/designer.hpp"
#include "zembra/report/limits.hpp"
#include "zembra/report/preview.hpp"
#include "zembra/report/receipt.hpp"

#include "PdfText.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCategoryAxis>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGraphicsRectItem>
#include <QGraphicsView>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPrinter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <iconv.h>
#include "zembra/testing/TestPaths.hpp"

using namespace zembra::report;
using zembra::report::testing::pdfPages;
using zembra::report::testing::pdfText;
using zembra::report::testing::texts;

namespace {

// Creates the folder on each call, so a test can write into it without any set-up; mkpath also
// succeeds when the folder is already there. TestPath aborts the program when it was built without
// the name ReportOutput.
QString outputDir() {
    const QString dir = QString::fromUtf8(zembra::testing::TestPath("ReportOutput"));
    QDir().mkpath(dir);
    return dir;
}

// Row i holds quantity i + 1 and amount 2 × (i + 1), so expected values can be worked out by hand:
// four rows give the amounts 2, 4, 6 and 8, which sum to 20. The tests below rely on these
// figures, so a change here changes what they expect.
ReportSources saleSources(int count) {
    auto lines = std::make_shared<TableData>(QStringList{"GOODSNAME", "QTY", "PRICE", "TOTALMONEY"});
    for (int i = 0; i < count; ++i) lines->addRow({QStringLiteral("商品%1").arg(i + 1), i + 1, 2.0, 2.0 * (i + 1)});
    ReportSources s;
    s.add(QStringLiteral("单据明细"), lines);
    auto head = std::make_shared<TableData>(QStringList{"CODE_"});
    head->addRow({QStringLiteral("R-0001")});
    s.add(QStringLiteral("单据主体"), head);
    return s;
}

// The order of the columns fixes the item indexes in the detail band that the designer tests use:
// 0 is the goods name, 1 the quantity, 2 the amount. The amount's format 0.00 is why the value 8
// is later looked for as "8.00".
ReportTemplate saleList() {
    return listTemplate(QStringLiteral("销售清单"), QStringLiteral("单据明细"),
                        {{QStringLiteral("GOODSNAME"), QStringLiteral("商品名称"), 200, HAlign::Left, {}, false},
                         {QStringLiteral("QTY"), QStringLiteral("数量"), 60, HAlign::Right, {}, true},
                         {QStringLiteral("TOTALMONEY"), QStringLiteral("金额"), 80, HAlign::Right, QStringLiteral("0.00"), true}});
}

// Saves one picture per window width, such as report-preview-1024.png, and leaves the widget at
// 1366 × 768. The events are processed after each resize so that the layout has settled before the
// grab.
void shoot(QWidget& w, const QString& name) {
    for (QSize size : {QSize(1024, 768), QSize(1366, 768)}) {
        w.resize(size);
        QApplication::processEvents();
        w.grab().save(outputDir() + QStringLiteral("/%1-%2.png").arg(name).arg(size.width()));
    }
}

// Encodes the expected receipt text through iconv, apart from the report library, so that the
// receipt test compares the library's bytes with an independent encoding.
QByteArray gb18030(const QString& s) {
    const QByteArray in = s.toUtf8();
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    // Twice the UTF-8 length is enough for any text: an ASCII character stays one byte, and a
    // character of two to four UTF-8 bytes takes at most four in GB18030.
    QByteArray out(in.size() * 2, '\0');
    char* src = const_cast<char*>(in.constData());
    char* dst = out.data();
    size_t inLeft = static_cast<size_t>(in.size()), outLeft = static_cast<size_t>(out.size());
    iconv(cd, &src, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    // iconv moves dst forward as it writes, so its distance from the start of the buffer is the
    // encoded length; the unused zero bytes behind it are cut off.
    out.truncate(static_cast<int>(dst - out.data()));
    return out;
}

} // namespace

TEST(ReportPreviewTest, PagesNavigateZoomPrintAndExport) {
    const Report report(saleList(), saleSources(200));
    // The test needs more than three pages, so that page 3 below is neither the first nor the last
    // and a clamped jump cannot be taken for a plain one.
    ASSERT_GT(report.pageCount(), 3);
    int printed = 0;
    PreviewWindow preview(report, nullptr, [&] { ++printed; });
    preview.show();
    QApplication::processEvents();
    EXPECT_EQ(preview.pageCount(), report.pageCount());
    EXPECT_EQ(preview.currentPage(), 1);
    preview.goToPage(3);
    EXPECT_EQ(preview.currentPage(), 3);
    preview.goToPage(999);
    EXPECT_EQ(preview.currentPage(), report.pageCount()) << "past the end stops at the last page";
    preview.goToPage(0);
    EXPECT_EQ(preview.currentPage(), 1);
    const double before = preview.zoom();
    preview.zoomIn();
    EXPECT_GT(preview.zoom(), before);
    // Two steps out against one step in: a single step could merely return to the starting zoom,
    // and the check below asks for less than that.
    preview.zoomOut();
    preview.zoomOut();
    EXPECT_LT(preview.zoom(), before);
    shoot(preview, QStringLiteral("report-preview"));

    // Printing into a PDF file needs no real printer and lets the page count and the text of the
    // print be read back.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = outputDir() + "/preview-print.pdf";
    printer.setOutputFileName(pdf);
    preview.printTo(printer);
    // The callback runs once for the whole print job, not once per page: the report has more than
    // three pages and the count is still 1.
    EXPECT_EQ(printed, 1) << "the print is reported (the print log of bills)";
    EXPECT_EQ(pdfPages(pdf), report.pageCount());
    EXPECT_TRUE(pdfText(pdf, 1, 1).contains(QStringLiteral("销售清单")));

    for (auto [kind, suffix] : {std::pair{ExportKind::Pdf, ".pdf"}, std::pair{ExportKind::Xlsx, ".xlsx"},
                                std::pair{ExportKind::Html, ".html"}, std::pair{ExportKind::Csv, ".csv"},
                                std::pair{ExportKind::Xml, ".xml"}, std::pair{ExportKind::Rtf, ".rtf"}}) {
        const QString file = outputDir() + "/preview-export" + suffix;
        // A file left by an earlier run would satisfy the size check even if this export wrote
        // nothing.
        QFile::remove(file);
        EXPECT_TRUE(preview.exportTo(kind, file)) << suffix;
        EXPECT_GT(QFileInfo(file).size(), 100) << suffix;
    }
    preview.close();
}

TEST(ReportPreviewTest, AReportPastItsWorkBudgetStopsThePreviewWithItsMessage) {
    Report report(saleList(), saleSources(200));
    // The budget is far below what 200 rows need, so laying out the report runs into it.
    report.setWorkBudget(50);
    try {
        // The layout error has to leave the constructor; the failure on the next line is reached
        // only when it does not.
        PreviewWindow preview(report);
        ADD_FAILURE() << "the preview opened";
    } catch (const TemplateError& e) {
        // The expected message is built by printWorkFault from the same number, so the test checks
        // that the budget in force is the one named, without repeating the wording.
        EXPECT_EQ(std::string(e.what()), printWorkFault(50));
    }
    // what stopped it was the budget: the same report within it previews every page
    report.setWorkBudget(kMaxWork);
    // This uses the same Report object that was refused above, so it also shows that a layout
    // stopped by the budget does not spoil the report for a later attempt.
    PreviewWindow preview(report);
    EXPECT_EQ(preview.pageCount(), report.pageCount());
}

TEST(ReportDesignerTest, AFieldMovedAndABandAddedAreSavedAndPrinted) {
    ReportTemplate t = saleList();
    // The template's own summary band is taken out so that the one added through the designer
    // further down is the only source of the totals.
    std::erase_if(t.bands, [](const Band& b) { return b.kind == BandKind::Summary; });
    // Declared before the designer because the save callback keeps a reference to it. The
    // callback's return value of true tells the designer that the template was stored.
    QString saved;
    ReportDesigner designer(t, saleSources(4), [&](const QString& xml) {
        saved = xml;
        return true;
    });
    designer.show();
    QApplication::processEvents();
    EXPECT_TRUE(designer.previewError().isEmpty());
    EXPECT_FALSE(designer.previewImage().isNull()) << "the live preview";

    // Band indexes are looked up in the local template and then used on the designer's, which
    // works because the designer starts from the same bands in the same order.
    int detail = -1;
    for (int b = 0; b < static_cast<int>(t.bands.size()); ++b)
        if (t.bands[b].kind == BandKind::Detail) detail = b;
    ASSERT_GE(detail, 0);
    // the amount field by numbers
    designer.selectItem(detail, 2);
    // The first argument is the new x in millimetres; the printed report is later searched for an
    // amount at exactly this position.
    designer.placeSelected(150, 0, 30, 6);
    EXPECT_EQ(designer.currentTemplate().bands[detail].items[2].x, 150);
    // the quantity field by dragging it 10 mm to the right on the canvas
    const Item before = designer.currentTemplate().bands[detail].items[1];
    QGraphicsView* canvas = designer.canvas();
    QGraphicsItem* shape = nullptr;   // the quantity's box: the detail band's rows are 6 mm, the captions 7
    // The shape is recognised by its geometry: the canvas draws 3 pixels to the millimetre, so its
    // left edge, width and height must be three times the item's, within half a pixel. Only
    // movable rectangles are considered.
    for (QGraphicsItem* g : canvas->scene()->items())
        if (auto* box = dynamic_cast<QGraphicsRectItem*>(g); box && (g->flags() & QGraphicsItem::ItemIsMovable)) {
            const QRectF r = box->rect();
            // The height tells the quantity from its caption, which can share its left edge and
            // width: 6 mm makes 18 pixels, 7 mm makes 21, well beyond the tolerance.
            if (std::abs(r.left() - before.x * 3) < 0.5 && std::abs(r.width() - before.width * 3) < 0.5 && std::abs(r.height() - before.height * 3) < 0.5)
                shape = g;
        }
    ASSERT_NE(shape, nullptr);
    // Mouse events reach a graphics view through its viewport, in viewport coordinates, so the
    // centre of the shape is mapped from the scene first.
    const QPoint from = canvas->mapFromScene(shape->sceneBoundingRect().center());
    QTest::mousePress(canvas->viewport(), Qt::LeftButton, {}, from);
    // The move is built by hand so that it carries the left button as held down, which a drag
    // requires. The button argument itself is NoButton because a move neither presses nor releases
    // one.
    QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(30, 0)), canvas->viewport()->mapToGlobal(QPointF(from + QPoint(30, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas->viewport(), &move);
    QTest::mouseRelease(canvas->viewport(), Qt::LeftButton, {}, from + QPoint(30, 0));
    QApplication::processEvents();
    EXPECT_NEAR(designer.currentTemplate().bands[detail].items[1].x, before.x + 10, 0.5) << "dragged 30 pixels = 10 mm";

    // These three calls build on one another: addItem and setSelectedText name no target, so they
    // depend on the selection left by the call before. Changing their order would put the text
    // somewhere else.
    designer.addBand(BandKind::Summary);
    designer.addItem(ItemKind::Text);
    designer.setSelectedText(QStringLiteral("共 [Count()] 行，金额 [Sum(单据明细.TOTALMONEY)]"));
    shoot(designer, QStringLiteral("report-designer"));
    ASSERT_TRUE(designer.save());
    EXPECT_FALSE(designer.modified());

    // The report is printed from the XML handed to the callback, not from the designer's template
    // in memory, so writing and parsing the template are tested along with the edits.
    const Report printed(parseTemplate(saved), saleSources(4));
    const QString pdf = outputDir() + "/designed.pdf";
    ASSERT_TRUE(printed.toPdf(pdf));
    const QString text = pdfText(pdf);
    // Count is 4 and the sum is 2 + 4 + 6 + 8 = 20. It prints without decimals because the
    // expression carries no format, unlike the amount column.
    EXPECT_TRUE(text.contains(QStringLiteral("共 4 行，金额 20"))) << text.toStdString();
    bool moved = false;
    // "8.00" is the amount of the fourth row, 2 × 4. Text and position are checked on the same
    // piece of text, so a match elsewhere on the page does not count.
    for (const TextLine& line : printed.textLines())
        for (const PlacedText& p : line.texts)
            if (p.text == u"8.00" && p.x == 150) moved = true;
    EXPECT_TRUE(moved) << "the amount prints where it was put";

    designer.setPreviewShown(false);
    EXPECT_TRUE(designer.previewImage().isNull()) << "no data shown without the preview";
    designer.setPreviewShown(true);
    EXPECT_FALSE(designer.previewImage().isNull());

    // a template that does not print cannot be saved
    designer.setSelectedText(QStringLiteral("[NoSuchField]"));
    EXPECT_FALSE(designer.previewError().isEmpty());
    // Emptied so that the last check can tell whether the refused save called the callback after
    // all.
    saved.clear();
    // The refused save opens a message box that waits in its own event loop. The timer has to be
    // queued before save is called: it fires inside that loop and closes the box, without which
    // the test would hang.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QMessageBox")) w->close();
    });
    EXPECT_FALSE(designer.save());
    EXPECT_TRUE(saved.isEmpty());
}

// The designer lists each dataset's fields under their aliases, hidden ones left out; a double click
// puts the field into the selected text by its alias, quoted where the alias is no plain name, and
// the template prints the field's values; a template naming a field by its alias prints it too.
TEST(ReportDesignerTest, FieldsAreListedAndPutIntoATextByTheirAliases) {
    ReportSources sources = saleSources(3);
    // An entry reads field=alias, and a leading minus hides the field. TOTALMONEY has no entry and
    // therefore appears under its own name.
    sources.setAliases(QStringLiteral("单据明细"), {QStringLiteral("-PRICE=PRICE"), QStringLiteral("GOODSNAME=商品名称/类名称"),
                                                   QStringLiteral("QTY=数量")});
    ReportTemplate t = saleList();
    std::erase_if(t.bands, [](const Band& b) { return b.kind == BandKind::Summary; });
    QString saved;
    ReportDesigner designer(t, sources, [&](const QString& xml) {
        saved = xml;
        return true;
    });
    designer.show();
    QApplication::processEvents();
    QTreeWidgetItem* lines = nullptr;
    for (int i = 0; i < designer.fieldList()->topLevelItemCount(); ++i)
        if (designer.fieldList()->topLevelItem(i)->text(0) == QStringLiteral("单据明细")) lines = designer.fieldList()->topLevelItem(i);
    ASSERT_NE(lines, nullptr);
    QStringList shown;
    for (int i = 0; i < lines->childCount(); ++i) shown << lines->child(i)->text(0);
    EXPECT_EQ(shown, (QStringList{"商品名称/类名称", "数量", "TOTALMONEY"})) << "aliases first, hidden PRICE left out";

    int detail = -1;
    for (int b = 0; b < static_cast<int>(t.bands.size()); ++b)
        if (t.bands[b].kind == BandKind::Detail) detail = b;
    ASSERT_GE(detail, 0);
    designer.selectItem(detail, 0);
    // The text is emptied first so that the inserted field is the whole text and can be compared
    // exactly.
    designer.setSelectedText(QString());
    designer.fieldList()->setCurrentItem(lines->child(0));
    // Emitting the signal by hand runs the double-click handling without depending on where the
    // tree draws the row.
    emit designer.fieldList()->itemDoubleClicked(lines->child(0), 0);
    EXPECT_EQ(designer.currentTemplate().bands[detail].items[0].text, QStringLiteral("[单据明细.\"商品名称/类名称\"]"));
    designer.selectItem(detail, 1);
    // Here the text is not empty, which shows that a field is added after what is already there.
    // This alias is a plain name, so it goes in without the quotes the slash made necessary above.
    designer.setSelectedText(QStringLiteral("共"));
    designer.insertField(QStringLiteral("单据明细"), QStringLiteral("数量"));
    EXPECT_EQ(designer.currentTemplate().bands[detail].items[1].text, QStringLiteral("共[单据明细.数量]"));
    EXPECT_TRUE(designer.previewError().isEmpty()) << designer.previewError().toStdString();
    shoot(designer, QStringLiteral("report-designer-fields"));
    ASSERT_TRUE(designer.save());

    // The saved template names fields by alias, so it has to be printed with the sources that
    // declare those aliases.
    const Report printed(parseTemplate(saved), sources);
    // Title, captions and three products make five rows. Taking up to six means that an unexpected
    // row after the last product would make the comparison fail.
    EXPECT_EQ(texts(printed.rows()).mid(0, 6).join(u'/'), QStringLiteral("销售清单||/商品名称|数量|金额/商品1|共1|2.00/商品2|共2|4.00/商品3|共3|6.00"))
        << texts(printed.rows()).join(u'/').toStdString();
    // an alias names its field in any case; an alias nobody declared is an error of the template
    const Report byAlias(parseTemplate(QStringLiteral(R"(<report><band kind="detail" dataset="单据明细">
        <text x="0" width="40" height="6">[单据明细."数量" * 2]</text></band></report>)")), sources);
    EXPECT_EQ(texts(byAlias.rows()), (QStringList{"2", "4", "6"}));
    // Parsing, construction and rows() stand in one expression, so the test accepts the error from
    // whichever of them detects the unknown alias.
    EXPECT_THROW(Report(parseTemplate(QStringLiteral(R"(<report><band kind="detail" dataset="单据明细">
        <text x="0" width="40" height="6">[单据明细."单价"]</text></band></report>)")), sources).rows(), TemplateError);
}

TEST(ReportChartTest, PieAndBarsOfALabelAndAValueAreSavedAndPrinted) {
    auto data = std::make_shared<TableData>(QStringList{"GOODSNAME", "QTY"});
    data->addRow({QStringLiteral("可乐"), 30.0});
    data->addRow({QStringLiteral("雪碧"), 20.0});
    data->addRow({QStringLiteral("芬达"), 10.0});
    // This row has a label but no numeric value. It must add neither a point nor a share, or the
    // counts and percentages below would change.
    data->addRow({QStringLiteral("(无效)"), QStringLiteral("abc")});
    ReportChart chart;
    chart.resize(640, 480);
    chart.draw(*data, {ChartKind::Pie, QStringLiteral("GOODSNAME"), QStringLiteral("QTY"), QStringLiteral("销售数量")});
    EXPECT_EQ(chart.pointCount(), 3) << "a value that is not a number is left out";
    const QString png = outputDir() + "/chart-pie.png";
    ASSERT_TRUE(chart.savePng(png, QSize(640, 480)));
    const QImage pie(png);
    ASSERT_EQ(pie.size(), QSize(640, 480));
    int coloured = 0;
    // Every fourth pixel in both directions gives 160 × 120 = 19200 samples. White, grey and black
    // have next to no saturation, so the ones counted come from coloured areas.
    for (int x = 0; x < pie.width(); x += 4)
        for (int y = 0; y < pie.height(); y += 4)
            if (QColor(pie.pixel(x, y)).hsvSaturation() > 60) ++coloured;
    EXPECT_GT(coloured, 500) << "the slices are drawn";

    // The same chart object is drawn again and again; the single series found after each of the
    // next two draws shows that the earlier drawing was replaced, not added to.
    chart.draw(*data, {ChartKind::Bar, QStringLiteral("GOODSNAME"), QStringLiteral("QTY"), QStringLiteral("销售数量")});
    EXPECT_EQ(chart.chart()->series().size(), 1);
    EXPECT_EQ(chart.chart()->axes().size(), 2) << "categories and values";
    ASSERT_TRUE(chart.savePng(outputDir() + "/chart-bar.png", QSize(640, 480)));

    // a line through the values in order, each point marked with its label and its share
    chart.draw(*data, {ChartKind::Line, QStringLiteral("GOODSNAME"), QStringLiteral("QTY"), QStringLiteral("销售数量")});
    ASSERT_EQ(chart.chart()->series().size(), 1);
    auto* line = qobject_cast<QLineSeries*>(chart.chart()->series().front());
    ASSERT_NE(line, nullptr);
    // The x value is the position of the row, counted from 0, and y is the quantity.
    EXPECT_EQ(line->points(), (QList<QPointF>{{0, 30}, {1, 20}, {2, 10}}));
    auto* marks = qobject_cast<QCategoryAxis*>(chart.chart()->axes(Qt::Horizontal).front());
    ASSERT_NE(marks, nullptr);
    // Shares are taken of the valid total, 30 + 20 + 10 = 60: 30 / 60 is 50.0%, 20 / 60 is 33.3%
    // and 10 / 60 is 16.7%.
    EXPECT_EQ(marks->categoriesLabels(), (QStringList{"可乐 50.0%", "雪碧 33.3%", "芬达 16.7%"}));
    ASSERT_TRUE(chart.savePng(outputDir() + "/chart-line.png", QSize(640, 480)));
    // days label their points as days
    auto days = std::make_shared<TableData>(QStringList{"BILLDATE", "QTY"});
    // One day is given as a date with midnight as its time and the other as a plain date; both
    // must be labelled the same way. The shares are 3 / 4 and 1 / 4.
    days->addRow({QDateTime(QDate(2026, 3, 1), QTime(0, 0)), 3.0});
    days->addRow({QDate(2026, 3, 2), 1.0});
    chart.draw(*days, {ChartKind::Line, QStringLiteral("BILLDATE"), QStringLiteral("QTY"), {}});
    EXPECT_EQ(qobject_cast<QCategoryAxis*>(chart.chart()->axes(Qt::Horizontal).front())->categoriesLabels(),
              (QStringList{"2026-03-01 75.0%", "2026-03-02 25.0%"}));

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(outputDir() + "/chart.pdf");
    chart.print(printer);
    EXPECT_EQ(pdfPages(outputDir() + "/chart.pdf"), 1);

    // The data has no column called NAME, which is an error of the request and throws, while a
    // file that cannot be written is reported by a false result.
    EXPECT_THROW(chart.draw(*data, {ChartKind::Pie, QStringLiteral("NAME"), QStringLiteral("QTY"), {}}), TemplateError);
    EXPECT_FALSE(chart.savePng(QStringLiteral("/nonexistent-folder/chart.png")));
}

TEST(ReceiptTest, An80mmReceiptIsTheReferenceEscPosBytesOnADeviceAndANetworkPrinter) {
    ReportSources s;
    auto lines = std::make_shared<TableData>(QStringList{"GOODSNAME", "QTY", "TOTALMONEY"});
    lines->addRow({QStringLiteral("可口可乐 330ml"), 2, 7.0});
    lines->addRow({QStringLiteral("旺旺雪饼"), 1, 12.8});
    s.add(QStringLiteral("单据明细"), lines);
    auto head = std::make_shared<TableData>(QStringList{"CODE_"});
    head->addRow({QStringLiteral("R-0001")});
    s.add(QStringLiteral("单据主体"), head);
    const ReportTemplate t = receiptTemplate(80, QStringLiteral("超市小票"), {{QStringLiteral("单号："), QStringLiteral("[单据主体.CODE_]")}},
                                             QStringLiteral("单据明细"),
                                             {{QStringLiteral("GOODSNAME"), QStringLiteral("商品"), 200, HAlign::Left, {}, false},
                                              {QStringLiteral("QTY"), QStringLiteral("数量"), 60, HAlign::Right, QStringLiteral("0.##"), false},
                                              {QStringLiteral("TOTALMONEY"), QStringLiteral("金额"), 80, HAlign::Right, QStringLiteral("0.00"), false}},
                                             {{QStringLiteral("合计："), QStringLiteral("[Sum(单据明细.TOTALMONEY)]")}, {{}, QStringLiteral("谢谢惠顾")}});
    const Report report(t, s);
    EXPECT_EQ(receiptColumns(80), 48);
    EXPECT_EQ(receiptColumns(58), 32);

    // 48 columns: goods 0-27, quantity right-aligned in 28-36, amount right-aligned in 37-47
    const QByteArray rule(48, '-');
    QByteArray reference;
    // The lengths of the command sequences are passed explicitly because some of them contain zero
    // bytes, at which a plain C string would end. A changed sequence needs its length changed too.
    reference += QByteArray("\x1B\x40\x1C\x26", 4);
    reference += QByteArray("\x1B\x45\x01\x1B\x61\x01\x1D\x21\x11", 9) + QByteArray("\xB3\xAC\xCA\xD0\xD0\xA1\xC6\xB1") +
                 QByteArray("\x1D\x21\x00\x1B\x61\x00\n\x1B\x45\x00", 10);
    reference += gb18030(QStringLiteral("单号：R-0001")) + '\n';
    reference += rule + '\n';
    // A Chinese character fills two columns: 4 for the first caption, 29 spaces, 4, 7 spaces and 4
    // make 48. The spaces differ from row to row because the padding depends on the printed width,
    // not on the number of characters.
    reference += gb18030(QStringLiteral("商品") + QString(29, u' ') + QStringLiteral("数量") + QString(7, u' ') + QStringLiteral("金额")) + '\n';
    // The name takes 8 + 1 + 5 = 14 columns, and 22 spaces put the quantity in column 36; 7 spaces
    // and the four characters of the amount then end in column 47.
    reference += gb18030(QStringLiteral("可口可乐 330ml") + QString(22, u' ') + u'2' + QString(7, u' ') + QStringLiteral("7.00")) + '\n';
    reference += gb18030(QStringLiteral("旺旺雪饼") + QString(28, u' ') + u'1' + QString(6, u' ') + QStringLiteral("12.80")) + '\n';
    reference += rule + '\n';
    // 7.0 + 12.8 = 19.8; the total has no format of its own, so it shows one decimal while the
    // amounts above show two.
    reference += gb18030(QStringLiteral("合计：19.8")) + '\n';
    reference += gb18030(QStringLiteral("谢谢惠顾")) + '\n';
    reference += QByteArray("\x1B\x64\x03\x1D\x56\x42\x00", 7);
    const QByteArray bytes = escposReceipt(report, 80);
    // Compared as spaced hex text so that a failure shows which bytes differ instead of
    // unprintable characters.
    EXPECT_EQ(bytes.toHex(' ').toStdString(), reference.toHex(' ').toStdString());

    // a network printer: a stand-in listening on 127.0.0.1
    QTcpServer printer;
    // Port 0 lets the system choose a free port, which serverPort() then reports, so parallel test
    // runs do not collide.
    ASSERT_TRUE(printer.listen(QHostAddress::LocalHost, 0));
    QString error;
    // Sending comes before accepting, in a single thread. This works because the system completes
    // connections to a listening socket by itself and holds the bytes until they are read.
    ASSERT_TRUE(sendToNetworkPrinter(bytes, QStringLiteral("127.0.0.1"), printer.serverPort(), 5000, &error)) << error.toStdString();
    ASSERT_TRUE(printer.waitForNewConnection(5000));
    QTcpSocket* peer = printer.nextPendingConnection();
    QByteArray received;
    // The loop goes on after the sender has disconnected until the buffer is empty, so the end of
    // the receipt is not lost. Two seconds without data end it as well, so a connection left open
    // cannot block the test.
    while (peer->state() == QAbstractSocket::ConnectedState || peer->bytesAvailable() > 0) {
        if (peer->bytesAvailable() == 0 && !peer->waitForReadyRead(2000)) break;
        received += peer->readAll();
    }
    EXPECT_EQ(received, reference);

    // a device file
    const QString device = outputDir() + "/receipt.bin";
    QFile::remove(device);
    // The temporary object creates an empty file and closes it at the end of the statement, so
    // that the path exists before the send, as a device's would.
    QFile(device).open(QIODevice::WriteOnly);
    ASSERT_TRUE(sendToDevice(bytes, device, &error));
    QFile written(device);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), reference);

    // nobody listening, no such device: the reason, no crash
    printer.close();
    // A closed server reports port 0, so the attempt goes to port 9 instead, where the test
    // expects nothing to listen.
    EXPECT_FALSE(sendToNetworkPrinter(bytes, QStringLiteral("127.0.0.1"), printer.serverPort() ? printer.serverPort() : 9, 1000, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("无法连接"))) << error.toStdString();
    EXPECT_FALSE(sendToDevice(bytes, QStringLiteral("/nonexistent-folder/lp0"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("无法写入"))) << error.toStdString();

    // the same template prints on a printer as an endless roll 80 mm wide
    const QImage roll = report.pageImage(0, 203);
    // At 203 dots per inch, 80 mm is 80 × 203 / 25.4, about 639 pixels; the tolerance of 2 leaves
    // room for rounding.
    EXPECT_NEAR(roll.width(), 80 * 203 / 25.4, 2);
    EXPECT_LT(roll.height(), roll.width() * 2) << "as long as the receipt, not a sheet";
    roll.save(outputDir() + "/receipt-80mm.png");
}
