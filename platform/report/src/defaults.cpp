#include "zembra/report/defaults.hpp"

#include "expression.hpp"

#include <QFont>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <optional>

namespace zembra::report {

namespace {

constexpr double kMmPerPixel = 25.4 / 96;
constexpr double kRow = 6;

Item text(double x, double y, double w, double h, const QString& content, HAlign align = HAlign::Left) {
    return textItem(x, y, w, h, content, align);
}

QString escapeBrackets(QString s) { return s.replace(u'[', QStringLiteral("[[")); }

Band band(BandKind kind, double height) {
    Band b;
    b.kind = kind;
    b.height = height;
    return b;
}

// The widths of the columns in millimetres on a usable width, and whether the sheet turns.
std::vector<double> fitColumns(const std::vector<ListColumn>& columns, Page& page) {
    std::vector<double> mm;
    for (const auto& c : columns) mm.push_back(std::max(8.0, c.width * kMmPerPixel));
    double total = std::accumulate(mm.begin(), mm.end(), 0.0);
    double usable = page.width - page.left - page.right;
    if (total > usable * 1.15) {
        std::swap(page.width, page.height);
        usable = page.width - page.left - page.right;
    }
    // the table fills the sheet's width, the columns in the grid's proportions
    for (double& w : mm) w *= usable / total;
    return mm;
}

// How a table prints that was fitted to its rows: the columns kept, their widths (mm), the font
// size of the table and the lines its captions wrap onto.
struct FittedTable {
    std::vector<ListColumn> columns;
    std::vector<double> widths;
    double fontSize = 0;
    int captionLines = 1;
};

constexpr double kMinFontSize = 6;
constexpr double kPad = 1.2 + 0.4;       // a cell's text keeps 0.6 mm from either edge, and a little more
constexpr double kTextColumnLeast = 14;   // a column of names may be narrower than its longest name

// Widths in ems: how wide a text prints in a font of em size 1.
class EmMeasure {
public:
    EmMeasure(const QString& family, bool bold) {
        QFont f(family);
        f.setPixelSize(kPixels);
        f.setBold(bold);
        metrics_.emplace(f);
    }
    double width(const QString& text) const { return metrics_->horizontalAdvance(text) / kPixels; }

private:
    static constexpr int kPixels = 1000;
    std::optional<QFontMetricsF> metrics_;
};

// What a column needs in ems: its widest text (each value and its sum as printed), its caption on
// one to three lines; whether it shows figures, numbers or dates (those are never cut).
struct ColumnNeed {
    double text = 0;
    double caption[3] = {0, 0, 0};
    bool figures = false;
};

// The rows a column is measured on: the first kSampleRows and the kWidestKept rows whose values
// would print widest by an estimate that formats and shapes nothing (characters, a wide one
// counting two; a number's digits, sign and decimals), so that fitting a long list walks its rows
// once and measures a bounded number of texts.
constexpr int kSampleRows = 200;
constexpr std::size_t kWidestKept = 12;

double estimatedWidth(const QVariant& v, bool formatted) {
    if (v.isNull() || !v.isValid()) return 0;
    if (isNumber(v)) {
        const double d = v.toDouble();
        const double a = std::fabs(d);
        double digits = a >= 1 ? std::floor(std::log10(a)) + 1 : 1;
        digits += digits / 3;   // a thousands separator a format may put in
        if (!formatted && v.typeId() == QMetaType::Double && a < 1e12) {
            auto fraction = static_cast<long long>(std::llround(a * 1e6)) % 1000000;
            int decimals = fraction ? 6 : 0;
            while (fraction && fraction % 10 == 0) fraction /= 10, --decimals;
            digits += decimals ? decimals + 1 : 0;
        }
        return digits + (d < 0 ? 1 : 0);
    }
    if (v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::Bool) return 1;
    const QString t = v.toString();
    double w = 0;
    for (const QChar c : t) w += c.unicode() < 0x2E80 ? 1 : 2;
    return w;
}

// One walk over a column: the rows worth measuring (the sample, then the widest by the estimate),
// the sum of its numbers and whether it holds figures.
struct ColumnScan {
    std::vector<int> rows;
    double sum = 0;
    bool figures = false;
};

ColumnScan scan(const ReportData& rows, int field, bool formatted) {
    ColumnScan out;
    const int n = rows.rowCount();
    // the widest by the estimate past the sample: a min-heap of (estimate, row)
    std::vector<std::pair<double, int>> widest;
    const auto greater = [](const auto& a, const auto& b) { return a.first > b.first; };
    for (int r = 0; r < n; ++r) {
        const QVariant v = rows.value(r, field);
        const bool number = isNumber(v);
        if (number) out.sum += v.toDouble();
        out.figures = out.figures || number || v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime;
        if (r < kSampleRows) {
            out.rows.push_back(r);
            continue;
        }
        const double w = estimatedWidth(v, formatted);
        if (widest.size() < kWidestKept) {
            widest.emplace_back(w, r);
            std::push_heap(widest.begin(), widest.end(), greater);
        } else if (w > widest.front().first) {
            std::pop_heap(widest.begin(), widest.end(), greater);
            widest.back() = {w, r};
            std::push_heap(widest.begin(), widest.end(), greater);
        }
    }
    for (const auto& [_, r] : widest) out.rows.push_back(r);
    return out;
}

ColumnNeed measure(const ListColumn& col, bool first, const ReportData& rows, const EmMeasure& plain, const EmMeasure& bold) {
    ColumnNeed n;
    n.figures = col.align == HAlign::Right;   // a grid's numbers stand right, also where it hands them over as text
    const int f = rows.fieldIndex(col.field);
    double sum = 0;
    if (f >= 0) {
        const ColumnScan seen = scan(rows, f, !col.format.isEmpty());
        sum = seen.sum;
        n.figures = n.figures || seen.figures;
        for (const int r : seen.rows) n.text = std::max(n.text, plain.width(formatValue(rows.value(r, f), col.format)));
    }
    if (col.sum) n.text = std::max(n.text, plain.width(formatValue(sum, col.format)));
    else if (first) n.text = std::max(n.text, plain.width(QStringLiteral("合计")));
    // the caption broken into k lines of about as many characters each (captions wrap anywhere)
    for (int k = 1; k <= 3; ++k) {
        const int per = std::max(1, static_cast<int>((col.caption.size() + k - 1) / k));
        for (int at = 0; at < col.caption.size(); at += per) n.caption[k - 1] = std::max(n.caption[k - 1], bold.width(col.caption.mid(at, per)));
    }
    return n;
}

bool hasValue(const ReportData& rows, int field) {
    for (int r = 0; r < rows.rowCount(); ++r) {
        const QVariant v = rows.value(r, field);
        if (v.isValid() && !v.isNull() && !v.toString().trimmed().isEmpty()) return true;
    }
    return false;
}

// The widths (mm) the columns need at a font size with captions on `lines` lines; a column of names
// may give up what it needs beyond kTextColumnLeast when `squeeze`.
std::vector<double> needs(const std::vector<ColumnNeed>& columns, double size, int lines, bool squeeze) {
    const double em = size * 25.4 / 72 * 1.03;   // a little more than the font's own advance, for the printer's rounding
    std::vector<double> mm;
    for (const auto& c : columns) {
        double text = c.text * em + kPad;
        if (squeeze && !c.figures) text = std::min(text, kTextColumnLeast);
        mm.push_back(std::max({8.0, text, c.caption[lines - 1] * em + kPad}));
    }
    return mm;
}

// A table fitted to the rows it prints: columns without a value left out; the sheet, the font size
// and the captions' lines chosen so that every column shows its widest figure and its sum whole:
// upright at the template's size when that fits, else turned, the captions wrapped onto up to three
// lines and the font made smaller step by step (not below 6 points), names giving way before
// figures; the room left over shared in the grid's proportions.
FittedTable fitToRows(std::vector<ListColumn> columns, const ReportData& rows, double fontSize, const QString& family, Page& page) {
    if (rows.rowCount() > 0) {
        std::vector<ListColumn> kept;
        for (const auto& c : columns)
            if (const int f = rows.fieldIndex(c.field); f < 0 || hasValue(rows, f)) kept.push_back(c);
        if (!kept.empty()) columns = std::move(kept);
    }
    const EmMeasure plain(family, false), bold(family, true);
    std::vector<ColumnNeed> need;
    for (size_t c = 0; c < columns.size(); ++c) need.push_back(measure(columns[c], c == 0, rows, plain, bold));

    FittedTable out{columns, {}, fontSize, 1};
    const auto usable = [&page] { return page.width - page.left - page.right; };
    const auto sum = [](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); };
    std::optional<std::vector<double>> found;
    const auto tryFit = [&](double size, int lines, bool squeeze) {
        auto mm = needs(need, size, lines, squeeze);
        if (sum(mm) > usable() + 1e-9) return false;
        found = std::move(mm);
        out.fontSize = size;
        out.captionLines = lines;
        return true;
    };
    // upright when everything fits at the full size, captions on up to two lines
    if (!tryFit(fontSize, 1, false) && !tryFit(fontSize, 2, false)) {
        std::swap(page.width, page.height);
        bool done = false;
        for (double size = fontSize; !done && size >= kMinFontSize - 1e-9; size -= 0.5)
            for (const bool squeeze : {false, true})
                for (int lines = 1; !done && lines <= 3; ++lines) done = tryFit(size, lines, squeeze);
        if (!done) {
            // wider than a turned sheet at the smallest size: the columns as narrow as they may be, cut to the sheet
            auto mm = needs(need, kMinFontSize, 3, true);
            const double scale = usable() / sum(mm);
            for (double& w : mm) w *= scale;
            found = std::move(mm);
            out.fontSize = kMinFontSize;
            out.captionLines = 3;
        }
    }
    // the room left over goes to the columns in the grid's proportions
    std::vector<double> mm = *found;
    const double spare = usable() - sum(mm);
    double grid = 0;
    for (const auto& c : columns) grid += std::max(1.0, c.width);
    for (size_t c = 0; c < columns.size() && spare > 0; ++c) mm[c] += spare * std::max(1.0, columns[c].width) / grid;
    out.widths = std::move(mm);
    return out;
}

// The caption row, the detail row and the sums of a table of columns; fitted to `rows` when given.
void addTable(ReportTemplate& t, const QString& dataset, const std::vector<ListColumn>& given, const ReportData* rows = nullptr) {
    FittedTable fit;
    if (rows) {
        fit = fitToRows(given, *rows, t.font.size, t.font.family, t.page);
    } else {
        fit.columns = given;
        fit.widths = fitColumns(given, t.page);
    }
    const std::vector<ListColumn>& columns = fit.columns;
    const std::vector<double>& widths = fit.widths;
    const double size = fit.fontSize;   // 0: the template's
    const double captionHeight = std::max(7.0, fit.captionLines * (size > 0 ? size : t.font.size) * 25.4 / 72 * 1.3 + 1.5);
    Band header = band(BandKind::PageHeader, captionHeight), detail = band(BandKind::Detail, kRow), summary = band(BandKind::Summary, kRow);
    detail.dataset = dataset;
    bool anySum = false;
    double x = 0;
    for (size_t c = 0; c < columns.size(); ++c) {
        const ListColumn& col = columns[c];
        Item caption = text(x, 0, widths[c], captionHeight, escapeBrackets(col.caption), HAlign::Center);
        caption.frame = QStringLiteral("all");
        caption.font.bold = true;
        caption.font.size = size;
        caption.wrap = fit.captionLines > 1;
        header.items.push_back(caption);
        Item cell = text(x, 0, widths[c], kRow, QStringLiteral("[%1.%2]").arg(dataset, col.field), col.align);
        cell.frame = QStringLiteral("all");
        cell.format = col.format;
        cell.font.size = size;
        detail.items.push_back(cell);
        Item total = text(x, 0, widths[c], kRow, {}, col.align);
        total.frame = QStringLiteral("all");
        total.format = col.format;
        total.font.size = size;
        if (col.sum) {
            total.text = QStringLiteral("[Sum(%1.%2)]").arg(dataset, col.field);
            anySum = true;
        } else if (c == 0) {
            total.text = QStringLiteral("合计");
        }
        summary.items.push_back(total);
        x += widths[c];
    }
    t.bands.push_back(header);
    t.bands.push_back(detail);
    if (anySum) t.bands.push_back(summary);
}

void addPageFooter(ReportTemplate& t) {
    const double usable = t.page.width - t.page.left - t.page.right;
    Band footer = band(BandKind::PageFooter, 7);
    footer.items.push_back(text(0, 1, usable / 2, 5, QStringLiteral("打印日期：[Date]")));
    footer.items.push_back(text(usable / 2, 1, usable / 2, 5, QStringLiteral("第 [Page] 页 共 [TotalPages] 页"), HAlign::Right));
    t.bands.push_back(footer);
}

// Fields `perLine` to a line, as rows of a band from `top`.
double addFields(Band& b, double top, double usable, const std::vector<FormField>& fields, int perLine) {
    const double w = usable / perLine;
    for (size_t i = 0; i < fields.size(); ++i) {
        const double x = w * static_cast<double>(i % perLine);
        const double y = top + kRow * static_cast<double>(i / perLine);
        Item field = text(x, y, w, kRow, escapeBrackets(fields[i].caption) + fields[i].text);
        field.format = fields[i].format;
        b.items.push_back(field);
    }
    return top + kRow * static_cast<double>((fields.size() + perLine - 1) / perLine);
}

Band titleBand(const QString& title, double usable) {
    Band b = band(BandKind::Title, 12);
    Item i = text(0, 0, usable, 10, title, HAlign::Center);
    i.font.size = 16;
    i.font.bold = true;
    b.items.push_back(i);
    return b;
}

// A template whose table is made first (the columns decide the sheet's orientation), with a
// title band over the usable width.
ReportTemplate withTable(const QString& title, const QString& heading, const QString& dataset, const std::vector<ListColumn>& columns,
                         const std::function<void(Band& head, double usable)>& fillHead, const ReportData* rows = nullptr) {
    ReportTemplate t;
    t.name = title;
    addTable(t, dataset, columns, rows);
    std::vector<Band> table;
    table.swap(t.bands);
    const double usable = t.page.width - t.page.left - t.page.right;
    Band head = titleBand(heading, usable);
    fillHead(head, usable);
    t.bands.push_back(head);
    for (Band& b : table) t.bands.push_back(std::move(b));
    return t;
}

} // namespace

Item textItem(double x, double y, double width, double height, const QString& text, HAlign align) {
    Item i;
    i.x = x;
    i.y = y;
    i.width = width;
    i.height = height;
    i.text = text;
    i.align = align;
    return i;
}

ReportTemplate listTemplate(const QString& title, const QString& dataset, const std::vector<ListColumn>& columns,
                            const std::vector<HeaderLine>& headerLines, const ReportData* rows) {
    ReportTemplate t = withTable(title, escapeBrackets(title), dataset, columns, [&](Band& head, double usable) {
        for (const HeaderLine& line : headerLines) {
            head.items.push_back(text(0, head.height, usable, kRow, QStringLiteral("%1：[%2]").arg(escapeBrackets(line.caption), line.value)));
            head.height += kRow;
        }
    }, rows);
    addPageFooter(t);
    return t;
}

ReportTemplate formTemplate(const QString& title, const std::vector<FormField>& header, const QString& linesDataset,
                            const std::vector<ListColumn>& lines, const std::vector<FormField>& footer) {
    ReportTemplate t = withTable(title, title, linesDataset, lines, [&](Band& head, double usable) {
        head.height = addFields(head, head.height, usable, header, 2) + 1;
    });
    if (!footer.empty()) {
        const double usable = t.page.width - t.page.left - t.page.right;
        Band* summary = nullptr;
        for (Band& b : t.bands)
            if (b.kind == BandKind::Summary) summary = &b;
        if (!summary) {
            t.bands.push_back(band(BandKind::Summary, 0));
            summary = &t.bands.back();
        }
        summary->height = addFields(*summary, summary->height + 1, usable, footer, 2);
    }
    addPageFooter(t);
    return t;
}

} // namespace zembra::report
