/*
 * Compiles a report template against its data, lays its bands out on pages and delivers the result
 * as painted pages, table rows or text lines. The constructor compiles first and then fixes the
 * page layout, which records where each band goes and for which rows but evaluates only the group
 * conditions. Item texts are evaluated later, when a page is painted or rows() and textLines()
 * read the report, both from a fresh layout on one endless page. The passes share one counter of
 * evaluation steps and one moment in time. Positions are in millimetres until painting scales them
 * to the device.
 */
#include "zembra/report/report.hpp"

#include "expression.hpp"
#include "zembra/report/barcode.hpp"

#include <QBuffer>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace zembra::report {

namespace {

// A template item with its texts compiled and its font made once.
struct CompiledItem {
    // Points into Impl::tpl, so the template must not be changed once compile() has run.
    const Item* item;
    // Empty for a line and for a picture stored in the template.
    std::optional<TextTemplate> text;
    QImage picture;   // a picture stored in the template, read once
    QFont font;
    int flags = 0;
    bool frameLeft = false, frameTop = false, frameRight = false, frameBottom = false;
};

struct CompiledBand {
    const Band* band;
    const ReportData* data = nullptr;   // the rows it walks (detail) or reads first (others)
    std::optional<TextTemplate> condition;
    std::vector<CompiledItem> items;
};

// A band put on a page: where, for which row, and which rows its aggregates walk.
struct Placed {
    const CompiledBand* band;
    double y;
    // Rows count from 0; first is included and last is not, so 0, 0, 5 stands on row 0 and spans
    // rows 0 to 4.
    int row, first, last;
};

using PageBands = std::vector<Placed>;

// Family and size fall back to the report's font, and the size to 9 points if that has none. Bold
// and italic come from the item alone.
QFont makeFont(const Font& base, const Font& own) {
    QFont f(own.family.isEmpty() ? base.family : own.family);
    f.setPointSizeF(own.size > 0 ? own.size : base.size > 0 ? base.size : 9);
    f.setBold(own.bold);
    f.setItalic(own.italic);
    // Shaping would pick contextual digit forms that have no character of their own, so a PDF
    // reader could not copy them; plain glyphs print the same.
    f.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::PreferNoShaping));
    return f;
}

// A picture read from a field (a goods' photo): read only when its format is one Qt reads and its size
// within kMaxPictureSide, counted a step for each pixel.
QImage fieldPicture(const QByteArray& bytes, const EvalContext& c) {
    c.charge(bytes.size());
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // The size comes from the picture's header, so one that is too large is turned away before its
    // pixels are decoded.
    const QSize size = reader.size();
    if (!size.isValid() || !pictureSizeFault(size.width(), size.height()).empty()) return {};
    // Widened before multiplying, so the product is not formed in int.
    c.charge(static_cast<std::int64_t>(size.width()) * size.height());
    return reader.read();
}

} // namespace

struct Report::Impl {
    ReportTemplate tpl;
    ReportSources sources;
    // The lists below and every Placed hold pointers to these elements, so nothing may be added or
    // removed after compile().
    std::vector<CompiledBand> bands;
    // several bands of one kind print one under the other
    std::vector<const CompiledBand*> titles, pageHeaders, pageFooters, summaries;
    const CompiledBand* detail = nullptr;
    std::vector<const CompiledBand*> groupHeaders, groupFooters;
    const ReportData* detailData = nullptr;
    std::vector<PageBands> pages;
    double pageHeight = 0;   // the endless page's length
    // Taken once, so the pages of one report agree on the time however late they are painted.
    QDateTime now = QDateTime::currentDateTime();
    QStringList problems;   // what compile() left out, and why
    mutable EvalWork work;  // each pass (the layout, a page, a reading) starts its count of steps again

    void compile();
    std::vector<PageBands> layout(bool flow) const;
    EvalContext context(const Placed& p, int page) const;
    void paintBand(QPainter& painter, const Placed& p, int page, double ppm) const;
};

Report::Report(ReportTemplate report, ReportSources sources) : d(std::make_unique<Impl>()) {
    d->tpl = std::move(report);
    d->sources = std::move(sources);
    d->compile();
    d->work.steps = 0;
    d->pages = d->layout(false);
}

Report::~Report() = default;
// Moving hands over the Impl without relocating it, so the pointers inside it stay good.
Report::Report(Report&&) noexcept = default;
Report& Report::operator=(Report&&) noexcept = default;

// Works in two rounds: the first compiles every band with its items, the second sorts the bands by
// kind. A missing dataset stops the report with an exception, while a faulty condition or item is
// noted in problems and the rest goes on.
void Report::Impl::compile() {
    problems = tpl.problems;   // what reading the template left out
    bands.reserve(tpl.bands.size());
    for (const Band& b : tpl.bands) {
        CompiledBand cb{&b, nullptr, std::nullopt, {}};
        if (!b.dataset.isEmpty()) {
            cb.data = sources.dataset(b.dataset);
            if (!cb.data) throw TemplateError(QStringLiteral("报表数据集“%1”不存在").arg(b.dataset).toStdString());
        }
        // layout() reads the condition of every group header without testing for it, so each one
        // must get a template here. The empty one gives the same key for every row.
        if (b.kind == BandKind::GroupHeader && b.condition.isEmpty()) {
            cb.condition.emplace(QString());   // one left out when the template was read: one group
        } else if (!b.condition.isEmpty()) {
            try {
                // A bare condition is made an expression: sale.date becomes [sale.date].
                cb.condition.emplace(b.condition.contains(u'[') ? b.condition : u'[' + b.condition + u']');
            } catch (const TemplateError& e) {
                // the band prints as one group
                problems << QStringLiteral("分组条件未使用：%1").arg(QString::fromUtf8(e.what()));
                cb.condition.emplace(QString());
            }
        }
        for (const Item& i : b.items) {
            CompiledItem ci{&i, std::nullopt, {}, makeFont(tpl.font, i.font), 0};
            if (i.kind == ItemKind::Image && !i.imageData.isEmpty()) {
                // Checked before decoding; a faulty picture costs its item, not the report.
                const std::string fault = pictureFault(std::string_view(i.imageData.constData(), static_cast<std::size_t>(i.imageData.size())));
                if (!fault.empty()) {
                    problems << QStringLiteral("报表项目未打印：%1").arg(QString::fromStdString(fault));
                    continue;
                }
                ci.picture.loadFromData(i.imageData);
            }
            try {
                // An image's text names the field that holds the picture, so it gets brackets
                // where it has none; without them the name itself would be taken as plain text.
                // Lines and stored pictures have nothing to compile.
                if (i.kind != ItemKind::Line && !(i.kind == ItemKind::Image && i.text.isEmpty()))
                    ci.text.emplace(i.kind == ItemKind::Image && !i.text.contains(u'[') ? u'[' + i.text + u']' : i.text);
            } catch (const TemplateError& e) {
                // an item that cannot be read is left out; the rest of the page prints
                problems << QStringLiteral("报表项目未打印：%1").arg(QString::fromUtf8(e.what()));
                continue;
            }
            ci.flags = Qt::AlignVCenter | (i.align == HAlign::Center ? Qt::AlignHCenter : i.align == HAlign::Right ? Qt::AlignRight : Qt::AlignLeft);
            // Breaks between any two characters, so a long text without spaces wraps as well.
            if (i.wrap) ci.flags |= Qt::TextWrapAnywhere;
            // Matched by substring in lower case, so "Left,Top" sets two edges and "All" sets
            // four.
            const QString frame = i.frame.toLower();
            const bool all = frame.contains(u"all");
            ci.frameLeft = all || frame.contains(u"left");
            ci.frameTop = all || frame.contains(u"top");
            ci.frameRight = all || frame.contains(u"right");
            ci.frameBottom = all || frame.contains(u"bottom");
            cb.items.push_back(std::move(ci));
        }
        bands.push_back(std::move(cb));
    }
    // Addresses are taken only now that the vector has stopped growing; within the loop above they
    // could go stale.
    for (const CompiledBand& cb : bands) {
        switch (cb.band->kind) {
        case BandKind::Title: titles.push_back(&cb); break;
        case BandKind::PageHeader: pageHeaders.push_back(&cb); break;
        case BandKind::PageFooter: pageFooters.push_back(&cb); break;
        // The first detail band is the one printed; a later one is not placed.
        case BandKind::Detail: if (!detail) detail = &cb; break;
        case BandKind::Summary: summaries.push_back(&cb); break;
        case BandKind::GroupHeader: groupHeaders.push_back(&cb); break;
        case BandKind::GroupFooter: groupFooters.push_back(&cb); break;
        }
    }
    detailData = detail ? detail->data : nullptr;
    // bands other than the detail read the detail's rows first (a bill's lines, a list's rows)
    for (CompiledBand& cb : bands)
        if (!cb.data) cb.data = detailData;
}

// Walks the detail rows once, opening and closing groups around them and starting a new page when
// a band no longer fits. With flow set, everything lands on one page with page headers once and no
// page footers, which is what the readers of rows and lines need.
std::vector<PageBands> Report::Impl::layout(bool flow) const {
    const Page& pg = tpl.page;
    const bool endless = flow || pg.endless;
    const double top = pg.top, bottom = pg.height - pg.bottom;
    double footer = 0;
    if (!flow)
        for (const CompiledBand* f : pageFooters) footer += f->band->height;
    // A detail band without a dataset prints once; a report without a detail band has no rows, yet
    // still gets its titles, page headers and summaries.
    const int rows = detail ? (detailData ? detailData->rowCount() : 1) : 0;

    std::vector<PageBands> out;
    double y = top;
    int pageFirstRow = 0, lastRow = 0;
    bool pageHasBody = false;

    auto startPage = [&] {
        out.emplace_back();
        y = top;
        pageFirstRow = lastRow;
        pageHasBody = false;
        // Titles belong to the first page only, above its page headers.
        if (out.size() == 1)
            for (const CompiledBand* t : titles) {
                out.back().push_back({t, y, 0, 0, rows});
                y += t->band->height;
            }
        if (out.size() == 1 || !flow)
            for (const CompiledBand* h : pageHeaders) {
                out.back().push_back({h, y, pageFirstRow, 0, rows});
                y += h->band->height;
            }
    };
    auto finishPage = [&] {
        if (flow) return;
        // Footers stand at the foot of a fixed page but follow directly after the last band on an
        // endless one.
        double at = endless ? y : bottom - footer;
        for (const CompiledBand* f : pageFooters) {
            out.back().push_back({f, at, std::max(pageFirstRow, lastRow - 1), pageFirstRow, lastRow});
            at += f->band->height;
        }
    };
    auto place = [&](const CompiledBand* b, int row, int first, int last) {
        // On a 297 mm page with a 10 mm margin and 8 mm of footers the limit is 279, so a 5 mm
        // band at 275 moves to a new page. The small tolerance keeps a band that fits exactly from
        // being pushed over by rounding. Without pageHasBody, a band taller than the page would
        // leave an empty page before it.
        if (!endless && pageHasBody && y + b->band->height > bottom - footer + 1e-6) {
            finishPage();
            startPage();
        }
        out.back().push_back({b, y, row, first, last});
        y += b->band->height;
        pageHasBody = true;
    };

    startPage();
    // group keys per level and row; a group ends where its key or an outer one changes
    const size_t levels = groupHeaders.size();
    // Computed for all rows beforehand, because groupEnd() has to look ahead of the row being
    // placed.
    std::vector<std::vector<QString>> keys(levels, std::vector<QString>(static_cast<size_t>(rows)));
    for (size_t l = 0; l < levels; ++l) {
        EvalContext c{&sources, detailData, 0, 0, rows, 0, 0, now, &work};
        for (int r = 0; r < rows; ++r) {
            c.row = r;
            keys[l][r] = groupHeaders[l]->condition->text(c, {});
        }
    }
    // With outer keys A, A, B and inner keys x, y, y the rows give 0, 1 and 0: row 2 opens a new
    // inner group although its key stays y, since the outer one changed. A row that opens nothing
    // gives the number of levels.
    auto changedLevel = [&](int r) {   // the outermost level whose group starts at row r
        if (r == 0) return 0;
        for (size_t l = 0; l < levels; ++l)
            if (keys[l][r] != keys[l][r - 1]) return static_cast<int>(l);
        return static_cast<int>(levels);
    };
    // One past the group's last row. For the keys above, level 0 from row 0 ends at 2 and level 1
    // ends at 1.
    auto groupEnd = [&](size_t level, int r) {
        int e = r + 1;
        while (e < rows && changedLevel(e) > static_cast<int>(level)) ++e;
        return e;
    };
    std::vector<int> groupStart(levels, 0);
    for (int r = 0; r < rows; ++r) {
        const int from = changedLevel(r);
        // Groups close from the innermost outwards, before the new headers open. A footer stands
        // on the last row of its group, r - 1, and spans the rows from groupStart up to r. Headers
        // and footers are paired by their order in the template, and a header may lack a footer.
        if (r > 0)
            for (int l = static_cast<int>(levels) - 1; l >= from; --l)
                if (static_cast<size_t>(l) < groupFooters.size()) place(groupFooters[l], r - 1, groupStart[l], r);
        for (size_t l = static_cast<size_t>(from); l < levels; ++l) {
            groupStart[l] = r;
            // The header gets its group's full range, so it can show totals before the rows are
            // placed.
            place(groupHeaders[l], r, r, groupEnd(l, r));
        }
        lastRow = r + 1;
        place(detail, r, 0, rows);
    }
    // No later row closes the last groups, so they are closed here.
    if (rows > 0)
        for (int l = static_cast<int>(levels) - 1; l >= 0; --l)
            if (static_cast<size_t>(l) < groupFooters.size()) place(groupFooters[l], rows - 1, groupStart[l], rows);
    // Summaries stand on the last row, or on row 0 when there is none, and span all rows.
    for (const CompiledBand* s : summaries) place(s, std::max(0, rows - 1), 0, rows);
    finishPage();
    return out;
}

// Pages count from 0 inside and from 1 for the reader. The total is that of the printed layout,
// even for rows() and textLines().
EvalContext Report::Impl::context(const Placed& p, int page) const {
    return EvalContext{&sources, p.band->data, p.row, p.first, p.last, page + 1, static_cast<int>(pages.size()), now, &work};
}

// ppm is device pixels per millimetre. Items are drawn in template order, with the frames of the
// texts last.
void Report::Impl::paintBand(QPainter& painter, const Placed& p, int page, double ppm) const {
    const EvalContext c = context(p, page);
    const double left = tpl.page.left;
    QList<QLineF> frames;
    double frameWidth = 0;
    for (const CompiledItem& ci : p.band->items) {
        const Item& i = *ci.item;
        const QRectF r((left + i.x) * ppm, (p.y + i.y) * ppm, i.width * ppm, i.height * ppm);
        switch (i.kind) {
        case ItemKind::Line: {
            painter.setPen(QPen(Qt::black, std::max(1.0, i.lineWidth * ppm)));
            // The box's diagonal: height 0 gives a horizontal line, width 0 a vertical one.
            painter.drawLine(QPointF(r.left(), r.top()), QPointF(r.left() + r.width(), r.top() + r.height()));
            break;
        }
        case ItemKind::Text: {
            // the band's frames are stroked together after its texts: one path, not one per edge
            if (ci.frameLeft) frames.push_back({r.topLeft(), r.bottomLeft()});
            if (ci.frameTop) frames.push_back({r.topLeft(), r.topRight()});
            if (ci.frameRight) frames.push_back({r.topRight(), r.bottomRight()});
            if (ci.frameBottom) frames.push_back({r.bottomLeft(), r.bottomRight()});
            // The band's frames share one pen, as wide as the widest asked for.
            if (ci.frameLeft || ci.frameTop || ci.frameRight || ci.frameBottom) frameWidth = std::max(frameWidth, i.lineWidth);
            const QString text = ci.text->text(c, i.format);
            c.charge(text.size());
            if (text.isEmpty()) break;
            if (painter.pen().color() != Qt::black || painter.pen().style() != Qt::SolidLine) painter.setPen(Qt::black);
            if (painter.font() != ci.font) painter.setFont(ci.font);
            // Keeps the text 0.6 mm away from a frame on either side.
            const double pad = 0.6 * ppm;
            painter.drawText(r.adjusted(pad, 0, -pad, 0), ci.flags, text);
            break;
        }
        case ItemKind::Image: {
            const QImage image = ci.text ? fieldPicture(ci.text->value(c).toByteArray(), c) : ci.picture;
            if (image.isNull()) break;
            // Fitted inside the box and kept at its top left: a square picture in a 40 by 20 mm
            // box is drawn 20 by 20.
            const QSizeF size = QSizeF(image.size()).scaled(r.size(), Qt::KeepAspectRatio);
            painter.drawImage(QRectF(r.topLeft(), size), image);
            break;
        }
        case ItemKind::Barcode: {
            const QString content = ci.text->text(c, {}).trimmed();
            c.charge(content.size());
            if (content.isEmpty()) break;
            const std::vector<bool> modules = i.barcodeType == u"ean13" ? ean13Modules(content) : code128Modules(content);
            // The caption takes the bottom 3 mm, so a 10 mm code has 7 mm bars; below 8 mm the
            // bars get the full height.
            const bool caption = i.height >= 8;
            const double textHeight = caption ? 3.0 * ppm : 0;
            const double quiet = 0;
            const double module = (r.width() - 2 * quiet) / static_cast<double>(modules.size());
            // An outline would widen the bars and upset their proportions.
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            for (size_t m = 0; m < modules.size(); ++m) {
                if (!modules[m]) continue;
                // Dark modules side by side are drawn as one bar, so antialiasing leaves no seams
                // between them. Modules 1, 1, 0, 1 give a bar two wide at 0 and one of single
                // width at 3.
                size_t run = m;
                while (run + 1 < modules.size() && modules[run + 1]) ++run;
                painter.drawRect(QRectF(r.left() + quiet + static_cast<double>(m) * module, r.top(),
                                        static_cast<double>(run - m + 1) * module, r.height() - textHeight));
                m = run;
            }
            painter.setBrush(Qt::NoBrush);
            if (caption) {
                painter.setPen(Qt::black);
                QFont f = ci.font;
                f.setPointSizeF(std::min(f.pointSizeF(), 7.0));
                painter.setFont(f);
                painter.drawText(QRectF(r.left(), r.bottom() - textHeight, r.width(), textHeight), Qt::AlignCenter, content);
            }
            break;
        }
        }
    }
    if (!frames.isEmpty()) {
        painter.setPen(QPen(Qt::black, std::max(1.0, frameWidth * ppm)));
        painter.drawLines(frames);
    }
}

const ReportTemplate& Report::reportTemplate() const { return d->tpl; }
const QStringList& Report::problems() const { return d->problems; }
// Holds for passes started after this call; the layout made in the constructor has already run.
void Report::setWorkBudget(std::int64_t steps) { d->work.budget = steps; }
// After paint() this is the count for the last page, as paintPage() starts it afresh.
std::int64_t Report::lastWork() const { return d->work.steps; }
int Report::pageCount() const { return static_cast<int>(d->pages.size()); }

void Report::paintPage(QPainter& painter, int page, double ppm) const {
    if (page < 0 || page >= pageCount()) return;
    d->work.steps = 0;
    for (const Placed& p : d->pages[page]) d->paintBand(painter, p, page, ppm);
}

namespace {

// The sheet of a page: an endless page is as long as what it holds.
QSizeF sheetSize(const ReportTemplate& t, const PageBands& page) {
    if (!t.page.endless) return {t.page.width, t.page.height};
    // Starting at the top margin gives a page without bands a valid size. With the lowest band
    // ending at 120.5 and a bottom margin of 2 the sheet is 122.5 mm long.
    double end = t.page.top;
    for (const auto& p : page) end = std::max(end, p.y + p.band->band->height);
    return {t.page.width, end + t.page.bottom};
}

// A page size is named upright; a sheet wider than high is that size turned (a landscape layout
// turns the size it is given, so it gets the upright one).
QPageLayout sheetLayout(const QSizeF& mm) {
    // A sheet of 297 by 210 is passed as 210 by 297 with Landscape. ExactMatch keeps an odd size,
    // such as a receipt's, from snapping to a standard one nearby.
    const bool landscape = mm.width() > mm.height();
    const QPageSize size(landscape ? mm.transposed() : mm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    return QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

} // namespace

void Report::paint(QPagedPaintDevice& device, int first, int last) const {
    // A negative or too large last means up to the final page; first must be 0 or more.
    if (last < 0 || last >= pageCount()) last = pageCount() - 1;
    if (first > last) return;
    // Set before the painter begins, since that opens the first page; for later pages it is set
    // before newPage(), which takes up the new size.
    device.setPageLayout(sheetLayout(sheetSize(d->tpl, d->pages[first])));
    QPainter painter(&device);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int p = first; p <= last; ++p) {
        if (p > first) {
            device.setPageLayout(sheetLayout(sheetSize(d->tpl, d->pages[p])));
            device.newPage();
        }
        // At 600 dpi this is about 23.6 pixels per millimetre.
        paintPage(painter, p, device.logicalDpiX() / 25.4);
    }
}

void Report::print(QPrinter& printer) const {
    // Puts the origin at the sheet's corner; otherwise the printer's own margins would be added to
    // the template's.
    printer.setFullPage(true);
    paint(printer);
}

bool Report::toPdf(const QString& path) const {
    QPdfWriter writer(path);
    writer.setResolution(600);
    writer.setCreator(QStringLiteral("Zembra"));
    writer.setTitle(d->tpl.name);
    if (pageCount() == 0) return false;
    paint(writer);
    return true;
}

QImage Report::pageImage(int page, double dpi) const {
    if (page < 0 || page >= pageCount()) return {};
    const QSizeF mm = sheetSize(d->tpl, d->pages[page]);
    const double ppm = dpi / 25.4;
    // Rounded up so the last part of a pixel is kept: 210 mm at 96 dpi is 793.7 and becomes 794.
    QImage image(QSize(static_cast<int>(std::ceil(mm.width() * ppm)), static_cast<int>(std::ceil(mm.height() * ppm))), QImage::Format_RGB32);
    image.setDotsPerMeterX(static_cast<int>(ppm * 1000));
    image.setDotsPerMeterY(static_cast<int>(ppm * 1000));
    // A new QImage holds undefined pixels, and the report paints no background.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paintPage(painter, page, ppm);
    return image;
}

// Gives the report as a table. Columns come from the left edges of the texts across all bands but
// page footers, so texts at the same x share a column, and each distinct top within a band makes a
// row.
std::vector<CellRow> Report::rows() const {
    d->work.steps = 0;
    const std::vector<PageBands> flow = d->layout(true);
    // every text's left edge, to the half millimetre, is a column
    std::map<int, int> columns;
    for (const CompiledBand& b : d->bands)
        for (const CompiledItem& ci : b.items)
            if (b.band->kind != BandKind::PageFooter)
                if (ci.item->kind == ItemKind::Text) columns[static_cast<int>(std::lround(ci.item->x * 2))] = 0;
    int n = 0;
    // The map is sorted, so the numbers run from left to right: edges at 0, 38 and 57 mm have keys
    // 0, 76 and 114 and become 0, 1 and 2.
    for (auto& [x, index] : columns) index = n++;

    std::vector<CellRow> out;
    for (const Placed& p : flow.empty() ? PageBands{} : flow.front()) {
        const EvalContext c = d->context(p, 0);
        std::map<int, CellRow> lines;   // by the item's top, to the tenth of a millimetre
        for (const CompiledItem& ci : p.band->items) {
            if (ci.item->kind != ItemKind::Text) continue;
            CellRow& line = lines[static_cast<int>(std::lround(ci.item->y * 10))];
            // Gives every line the full number of columns, with empty cells where the band has no
            // text.
            line.resize(static_cast<size_t>(n));
            Cell& cell = line[static_cast<size_t>(columns[static_cast<int>(std::lround(ci.item->x * 2))])];
            cell.text = ci.text->text(c, ci.item->format);
            c.charge(cell.text.size());
            // A cell that is one expression keeps its typed value, so a number can stay a number;
            // mixed text is passed on as a string.
            cell.value = ci.text->isSingleExpression() ? ci.text->value(c) : QVariant(cell.text);
        }
        for (auto& [y, line] : lines) out.push_back(std::move(line));
    }
    return out;
}

// Like rows(), but keeps each text's place, width, alignment and size, from which escposReceipt()
// works out its columns.
std::vector<TextLine> Report::textLines() const {
    d->work.steps = 0;
    const std::vector<PageBands> flow = d->layout(true);
    std::vector<TextLine> out;
    for (const Placed& p : flow.empty() ? PageBands{} : flow.front()) {
        const EvalContext c = d->context(p, 0);
        std::map<int, TextLine> lines;   // by the item's top, to the tenth of a millimetre
        for (const CompiledItem& ci : p.band->items) {
            const Item& i = *ci.item;
            // Any item makes an entry here, so a picture or barcode can leave a line without
            // texts, which escposReceipt() skips.
            TextLine& line = lines[static_cast<int>(std::lround(i.y * 10))];
            if (i.kind == ItemKind::Line && i.height == 0) line.rule = true;
            if (i.kind != ItemKind::Text) continue;
            line.texts.push_back({i.x, i.width, ci.text->text(c, i.format), i.align, i.font.bold, ci.font.pointSizeF()});
            c.charge(line.texts.back().text.size());
        }
        for (auto& [y, line] : lines) {
            // escposReceipt() fills a line from left to right, while template order can be any.
            std::sort(line.texts.begin(), line.texts.end(), [](const PlacedText& a, const PlacedText& b) { return a.x < b.x; });
            out.push_back(std::move(line));
        }
    }
    return out;
}

QString Report::evaluate(const QString& text) const {
    // the text's expression lives for this call only: what it computes is kept for it alone
    EvalWork work;
    work.budget = d->work.budget;
    const EvalContext c{&d->sources, d->detailData, 0, 0, -1, 1, pageCount(), d->now, &work};
    const QString out = TextTemplate(text).text(c, {});
    // Copied back so that lastWork() covers this call too; an exception above leaves the earlier
    // count.
    d->work.steps = work.steps;
    return out;
}

} // namespace zembra::report
