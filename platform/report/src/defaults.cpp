#include "zembra/report/defaults.hpp"

#include <algorithm>
#include <functional>
#include <numeric>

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

// The caption row, the detail row and the sums of a table of columns.
void addTable(ReportTemplate& t, const QString& dataset, const std::vector<ListColumn>& columns) {
    const std::vector<double> widths = fitColumns(columns, t.page);
    Band header = band(BandKind::PageHeader, 7), detail = band(BandKind::Detail, kRow), summary = band(BandKind::Summary, kRow);
    detail.dataset = dataset;
    bool anySum = false;
    double x = 0;
    for (size_t c = 0; c < columns.size(); ++c) {
        const ListColumn& col = columns[c];
        Item caption = text(x, 0, widths[c], 7, escapeBrackets(col.caption), HAlign::Center);
        caption.frame = QStringLiteral("all");
        caption.font.bold = true;
        header.items.push_back(caption);
        Item cell = text(x, 0, widths[c], kRow, QStringLiteral("[%1.%2]").arg(dataset, col.field), col.align);
        cell.frame = QStringLiteral("all");
        cell.format = col.format;
        detail.items.push_back(cell);
        Item total = text(x, 0, widths[c], kRow, {}, col.align);
        total.frame = QStringLiteral("all");
        total.format = col.format;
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
                         const std::function<void(Band& head, double usable)>& fillHead) {
    ReportTemplate t;
    t.name = title;
    addTable(t, dataset, columns);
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
                            const QStringList& headerLines) {
    ReportTemplate t = withTable(title, escapeBrackets(title), dataset, columns, [&](Band& head, double usable) {
        for (const QString& line : headerLines) {
            head.items.push_back(text(0, head.height, usable, kRow, line));
            head.height += kRow;
        }
    });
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
