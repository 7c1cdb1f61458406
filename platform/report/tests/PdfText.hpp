// Reading back what a PDF says, for tests: poppler's pdftotext and pdfinfo.
#pragma once

#include "zembra/report/report.hpp"
#include "zembra/report/template.hpp"

#include <QFont>
#include <QHash>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <vector>

namespace zembra::report::testing {

inline QString runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The CJK fonts draw a radical and its ideograph with one glyph, and a PDF's text layer names a
// glyph by the first character that has it: a reader copies "金" as the radical "⾦". Each radical
// is read back as the ideograph of the same glyph.
inline QString ideographsForRadicals(const QString& text) {
    static const QHash<QChar, QChar> map = [] {
        QHash<QChar, QChar> m;
        const QRawFont font = QRawFont::fromFont(QFont(QStringLiteral("Noto Sans CJK SC")));
        QHash<quint32, QChar> byGlyph;
        for (char16_t u = 0x4E00; u <= 0x9FFF; ++u) {
            const QString s(QChar{u});
            const auto g = font.glyphIndexesForString(s);
            if (!g.isEmpty() && g.front() && !byGlyph.contains(g.front())) byGlyph.insert(g.front(), QChar{u});
        }
        for (char16_t u = 0x2E80; u <= 0x2FDF; ++u) {
            const auto g = font.glyphIndexesForString(QString(QChar{u}));
            if (!g.isEmpty() && byGlyph.contains(g.front())) m.insert(QChar{u}, byGlyph.value(g.front()));
        }
        return m;
    }();
    QString out = text;
    for (QChar& c : out) c = map.value(c, c);
    return out;
}

// The text of a PDF's pages (all, or first..last, 1-based) as laid out.
inline QString pdfText(const QString& pdf, int first = 0, int last = 0) {
    QStringList args{QStringLiteral("-layout")};
    if (first > 0) args << QStringLiteral("-f") << QString::number(first) << QStringLiteral("-l") << QString::number(last);
    return ideographsForRadicals(runTool(QStringLiteral("pdftotext"), args << pdf << QStringLiteral("-")));
}

// A word of a PDF page with its box in millimetres from the sheet's top left corner.
struct PdfWord {
    QString text;
    double left = 0, top = 0, right = 0, bottom = 0;
};

// The words of one page (1-based) as pdftotext -bbox reads them.
inline std::vector<PdfWord> pdfWords(const QString& pdf, int page) {
    const QString html = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                                                               QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")});
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    const double mm = 25.4 / 72;
    std::vector<PdfWord> out;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        QString text = m.captured(5);
        text.replace(QStringLiteral("&amp;"), QStringLiteral("&")).replace(QStringLiteral("&lt;"), QStringLiteral("<")).replace(QStringLiteral("&gt;"), QStringLiteral(">"));
        out.push_back({ideographsForRadicals(text), m.captured(1).toDouble() * mm, m.captured(2).toDouble() * mm,
                       m.captured(3).toDouble() * mm, m.captured(4).toDouble() * mm});
    }
    return out;
}

// The figures (numbers as printed, "2,765.01", "-3") among the words.
inline bool isFigure(const QString& word) {
    static const QRegularExpression figure(QStringLiteral(R"(^-?[\d,]*\d(\.\d+)?%?$)"));
    return figure.match(word).hasMatch();
}

// The figures of a printed page that do not lie whole inside the cell of the template's table
// (the columns of its detail band) they stand in, as "text [left, right] in [cell left, cell
// right]" (mm), and those that ran into a neighbour's; the page footer is left out.
inline QStringList figuresOutsideTheirCells(const ReportTemplate& t, const QString& pdf, int page) {
    const Band* detail = nullptr;
    double footer = 0;
    for (const Band& b : t.bands) {
        if (b.kind == BandKind::Detail && !detail) detail = &b;
        if (b.kind == BandKind::PageFooter) footer += b.height;
    }
    QStringList out;
    if (!detail) return {QStringLiteral("no table")};
    const double bottom = t.page.height - t.page.bottom - footer;
    static const QRegularExpression figureText(QStringLiteral(R"(^[-\d,.%]*\d[-\d,.%]*$)"));
    for (const PdfWord& w : pdfWords(pdf, page)) {
        if (!figureText.match(w.text).hasMatch() || (w.top + w.bottom) / 2 > bottom) continue;
        if (!isFigure(w.text)) {
            // figures that ran into each other across a cell's edge read as one word
            out << QStringLiteral("%1 runs over its cell").arg(w.text);
            continue;
        }
        const double centre = (w.left + w.right) / 2;
        const Item* cell = nullptr;
        for (const Item& i : detail->items)
            if (centre >= t.page.left + i.x && centre <= t.page.left + i.x + i.width) cell = &i;
        const double l = cell ? t.page.left + cell->x : 0, r = cell ? l + cell->width : 0;
        if (!cell || w.left < l - 0.05 || w.right > r + 0.05)
            out << QStringLiteral("%1 [%2, %3] in [%4, %5]").arg(w.text).arg(w.left, 0, 'f', 2).arg(w.right, 0, 'f', 2).arg(l, 0, 'f', 2).arg(r, 0, 'f', 2);
    }
    return out;
}

// A report's rows as "cell|cell" lines.
inline QStringList texts(const std::vector<CellRow>& rows) {
    QStringList out;
    for (const auto& row : rows) {
        QStringList cells;
        for (const auto& c : row) cells << c.text;
        out << cells.join(u'|');
    }
    return out;
}

inline int pdfPages(const QString& pdf) {
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(runTool(QStringLiteral("pdfinfo"), {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace zembra::report::testing
