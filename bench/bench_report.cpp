// A 5,000-row list to PDF through the report layer (template compiled, laid out, painted with page
// headers, footers and sums), against writing the same rows' text page by page with QPainter alone.
#include "ratio_reporter.hpp"

#include "zembra/report/defaults.hpp"
#include "zembra/report/report.hpp"

#include <QApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

namespace bench = zembra::bench;
namespace zr = zembra::report;

namespace {

constexpr int kRows = 5000;

// The order here must match the fields of Rows(), since the baseline reads values by column index.
// BM_QPainterAlone takes only the captions and the count from this list; its own widths are these
// at 96 to the inch, in rounded millimetres: 90 / 96 * 25.4 = 23.8, so 24.
const std::vector<zr::ListColumn> kColumns = {
    {"GOODSCODE", "商品编码", 90, zr::HAlign::Left, {}, false},
    {"GOODSNAME", "商品名称", 200, zr::HAlign::Left, {}, false},
    {"QTY", "数量", 60, zr::HAlign::Right, "0.##", true},
    {"PRICE", "单价", 70, zr::HAlign::Right, "0.00", false},
    {"TOTALMONEY", "金额", 90, zr::HAlign::Right, "0.00", true},
};

// Builds the table on the first call and hands the same one to both PDF benchmarks. They call it
// ahead of their loops, so building the rows is never timed. Row i = 20 gets quantity 20 % 17 + 1
// = 4 and total 14.
std::shared_ptr<zr::TableData> Rows() {
    static auto rows = [] {
        auto t = std::make_shared<zr::TableData>(QStringList{"GOODSCODE", "GOODSNAME", "QTY", "PRICE", "TOTALMONEY"});
        for (int i = 0; i < kRows; ++i)
            t->addRow({QStringLiteral("SP%1").arg(i + 1, 6, 10, QChar(u'0')), QStringLiteral("商品名称%1号").arg(i + 1), i % 17 + 1, 3.5,
                       3.5 * (i % 17 + 1)});
        return t;
    }();
    return rows;
}

// The directory lives until the program exits and then goes with its contents. Iterations of one
// benchmark overwrite the same file.
QString OutputFile(const char* name) {
    static QTemporaryDir dir;
    return dir.filePath(QString::fromLatin1(name));
}

void BM_QPainterAlone(benchmark::State& state) {
    const auto rows = Rows();
    const QString file = OutputFile("painter.pdf");
    for (auto _ : state) {
        QPdfWriter writer(file);
        writer.setResolution(600);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // With no margins the origin is the paper's corner, so the millimetre offsets below are
        // measured from the edge.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPointSizeF(9);
        font.setStyleStrategy(QFont::PreferNoShaping);
        painter.setFont(font);
        // Device dots per millimetre: 600 / 25.4 is about 23.6. Every rectangle is laid out in
        // millimetres and scaled by this.
        const double mm = writer.logicalDpiX() / 25.4;
        const double widths[] = {24, 53, 16, 18.5, 24};
        int page = 1;
        double y = 30;
        // Draws the captions at the current y and moves y below them, so rows can follow directly.
        auto header = [&] {
            double x = 10;
            for (size_t c = 0; c < kColumns.size(); ++c) {
                painter.drawText(QRectF(x * mm, y * mm, widths[c] * mm, 7 * mm), Qt::AlignCenter, kColumns[c].caption);
                x += widths[c];
            }
            y += 7;
        };
        header();
        for (int r = 0; r < rows->rowCount(); ++r) {
            // Tested before a row is drawn, so none crosses 280 mm. The first page starts at 30
            // and holds 40 rows, later ones start at 10 and hold 43. The footer has to be drawn
            // before newPage(), which moves the painter to the next sheet.
            if (y + 6 > 280) {
                painter.drawText(QRectF(10 * mm, 281 * mm, 190 * mm, 6 * mm), Qt::AlignRight, QStringLiteral("第 %1 页").arg(page++));
                writer.newPage();
                y = 10;
                header();
            }
            double x = 10;
            for (int c = 0; c < 5; ++c) {
                const QVariant v = rows->value(r, c);
                // Prices and totals are doubles and get two decimals, 14 becoming "14.00"; the
                // integer quantity stays "4".
                const QString text = v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'f', 2) : v.toString();
                painter.drawText(QRectF((x + 0.6) * mm, y * mm, (widths[c] - 1.2) * mm, 6 * mm), Qt::AlignVCenter | Qt::AlignLeft, text);
                x += widths[c];
            }
            y += 6;
        }
        painter.end();
    }
}

// The template is built and serialized once, outside the loop. Parsing it, constructing the report
// and writing the PDF are all timed.
void BM_ReportToPdf(benchmark::State& state) {
    zr::ReportSources sources;
    sources.add(QStringLiteral("商品"), Rows());
    const QString xml = zr::writeTemplate(zr::listTemplate(QStringLiteral("商品销售清单"), QStringLiteral("商品"), kColumns));
    const QString file = OutputFile("report.pdf");
    int pages = 0;
    for (auto _ : state) {
        const zr::Report report(zr::parseTemplate(xml), sources);
        report.toPdf(file);
        pages = report.pageCount();
    }
    state.counters["pages"] = pages;
}

// A statistic of 100,000 rows as wide as the sale statistic by customer: codes, names and
// seventeen figures.
constexpr int kLongRows = 100000;
// Two text columns and seventeen figures make nineteen, built once. LongRows() takes its field
// names from here, so both keep the same order.
const std::vector<zr::ListColumn>& LongColumns() {
    static const auto columns = [] {
        std::vector<zr::ListColumn> c{{"CODE_", "往来单位编码", 80, zr::HAlign::Left, {}, false}, {"NAME_", "往来单位名称", 120, zr::HAlign::Left, {}, false}};
        for (int f = 0; f < 17; ++f) c.push_back({QStringLiteral("F%1").arg(f), QStringLiteral("金额%1").arg(f), 60, zr::HAlign::Right, "0.00", true});
        return c;
    }();
    return columns;
}
std::shared_ptr<zr::TableData> LongRows() {
    static auto rows = [] {
        QStringList fields;
        for (const auto& c : LongColumns()) fields << c.field;
        auto t = std::make_shared<zr::TableData>(fields);
        for (int r = 0; r < kLongRows; ++r) {
            QVariantList row{QStringLiteral("KH%1").arg(r, 6, 10, QChar(u'0')), QStringLiteral("客户%1有限公司").arg(r)};
            // Every third figure, from f = 0, is negative, so fitted widths must allow for a minus
            // sign. Row 2, f = 3 gives -(12.5 + 194.34 + 3) = -209.84.
            for (int f = 0; f < 17; ++f) row << (f % 3 == 0 ? -1 : 1) * (12.5 + 97.17 * (r % 977) + f);
            t->addRow(row);
        }
        return t;
    }();
    return rows;
}

// The baseline: every value of the long list read once.
void BM_ReadLongRows(benchmark::State& state) {
    const auto rows = LongRows();
    for (auto _ : state) {
        double sum = 0;
        for (int r = 0; r < rows->rowCount(); ++r)
            for (int f = 0; f < rows->fields().size(); ++f) {
                const QVariant v = rows->value(r, f);
                // Text adds its length, so string columns are converted too and count in the
                // baseline.
                sum += v.typeId() == QMetaType::Double ? v.toDouble() : v.toString().size();
            }
        benchmark::DoNotOptimize(sum);
    }
}

// The list template fitted to the long list: the columns' widths from its values.
void BM_FitListToLongRows(benchmark::State& state) {
    const auto rows = LongRows();
    for (auto _ : state) {
        // Passing the rows is what lets the widths follow the values; BM_ReportToPdf calls
        // listTemplate without them. The raw pointer stays valid because the local shared pointer
        // holds the table.
        const zr::ReportTemplate t = zr::listTemplate(QStringLiteral("销售统计(按客户)"), QStringLiteral("frdsQuery"), LongColumns(), {}, rows.get());
        benchmark::DoNotOptimize(t.bands.size());
    }
}

BENCHMARK(BM_QPainterAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLongRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitListToLongRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportToPdf)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Must run before QApplication is constructed, which reads the variable to choose its platform
    // plugin. A value already set is kept; otherwise no display is needed.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    // Qt is shown only the program name, which leaves the benchmark flags in argv for
    // initialize(). QApplication keeps a reference to this count, so it must outlive app.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    bench::initialize(argc, argv, 5);
    const auto medians = bench::runBenchmarks();
    // The names must match the registered functions exactly, as medians are looked up by them.
    bench::printRatios(medians, "BM_QPainterAlone", {"BM_ReportToPdf"},
                       "A 5,000-row report to PDF, as a ratio to the same rows' text written with QPainter alone (goal at most 2 x):");
    bench::printRatios(medians, "BM_ReadLongRows", {"BM_FitListToLongRows"},
                       "Fitting a list to 100,000 rows of nineteen columns, as a ratio to reading every value once (goal at most 8 x):");
    return 0;
}
